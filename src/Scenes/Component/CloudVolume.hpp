#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Abstract.hpp"
#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Base/Thread.hpp"
#include "Scenes/RenderStateSlotCount.hpp"

namespace Ovl::Graphics
{
	class CloudShapeResource;
}

namespace Ovl::Scenes::Component
{
	/**
	 * @brief A volumetric cloud: a box of the entity's space (half extents in entity units, scaled by the entity's
	 * world frame) filled by a cloud shape, with the look the volumetric-clouds pass draws it with. The scene's cloud
	 * set holds it while its entity carries it.
	 * @note The shape reaches the shaders through the bindless 3D array: its slot stays NoShapeSlot until the shape is
	 * on the GPU and registered in the scene's bindless set, and for ever on a device without the bindless table (traced
	 * once per scene). The look and the box are published into each render-state slot all the same.
	 * setLook, setHalfExtents and the readers take any thread (the console's writer holds the scene's exclusive access);
	 * processLogics and publishStateForRendering run on the logics thread; the published readers on the rendering thread
	 * for the slot the hand-off gave it; createOnHardware and destroyFromHardware on the thread that adds or removes the
	 * volume from the scene's cloud set. The log tag is "CloudVolume".
	 */
	class CloudVolume final : public Abstract
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("CloudVolume", Abstract);

			using Vector3 = Base::Math::Vector< 3, float >;

			/** @brief The slot of a shape that has none (all 32 bits set). */
			static constexpr uint32_t NoShapeSlot{0xFFFFFFFF};

			/** @brief How the cloud looks; the defaults are those of a new cloud. */
			struct Look
			{
				/** @brief Vertical optical depth across the full height at full density, 0 or more (~10 is a thin cumulus). */
				float opticalThickness{30.0F};
				/** @brief How deeply the detail noise erodes the shell, 0 to 1. */
				float erosion{0.55F};
				/** @brief Detail noise cells across the cloud's width, more than 0. */
				float detailFrequency{4.0F};
				/** @brief Drift of the detail noise, cells per second, 0 or more. */
				float boilingSpeed{0.04F};
				/** @brief How much the cloud takes the hue of the sky's irradiance, 0 (white) to 1. */
				float skyTint{0.0F};
				/** @brief The single-scattering albedo (RGB; alpha carried along). */
				Base::PixelFactory::Color< float > scatteringAlbedo{1.0F, 1.0F, 1.0F, 1.0F};

				[[nodiscard]] bool operator== (const Look & other) const noexcept = default;

				/** @brief Whether every value (the albedo's four channels included) is a finite number. */
				[[nodiscard]] bool isFinite () const noexcept;
			};

			/**
			 * @brief A cloud filling a box of half extents (entity units) with a shape (may be empty: nothing is drawn). A
			 * non-finite half extent is refused as setHalfExtents refuses it, and the box keeps 1 on every axis.
			 */
			CloudVolume (std::string name, AbstractEntity & parentEntity, std::shared_ptr< Graphics::CloudShapeResource > shape, const Vector3 & halfExtents) noexcept;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			/** @brief A copy of the look. Any thread. */
			[[nodiscard]] Look look () const noexcept;

			/** @brief Replaces the look whole, drawn from the next publication; a non-finite value refuses it all (traced). Any thread. */
			void setLook (const Look & look) noexcept;

			/** @brief The box's half extents along the entity's X, Y and Z axes, entity units. Any thread. */
			[[nodiscard]] Vector3 halfExtents () const noexcept;

			/** @brief Replaces the half extents, from the next publication; a non-finite one refuses the three (traced). Any thread. */
			void setHalfExtents (const Vector3 & halfExtents) noexcept;

			/** @brief The shape the box is filled with; empty when none was given. Any thread. */
			[[nodiscard]] const std::shared_ptr< Graphics::CloudShapeResource > & shape () const noexcept { return m_shape; }

			/** @brief The shape's index in the bindless 3D array, NoShapeSlot until registered. Any thread. */
			[[nodiscard]] uint32_t shapeSlot () const noexcept { return m_shapeSlot.load(); }

			/**
			 * @brief The cloud joins a scene: its shape is registered in the scene's bindless set now when it is on the
			 * GPU, else at a later logic cycle once it is. @return Whether the shape has its slot now. A device without
			 * the bindless table is traced once per scene.
			 */
			bool createOnHardware (Scene & scene) noexcept;

			/** @brief The cloud leaves a scene: the shape's slot is freed unless another cloud of the scene's set shows that shape. */
			void destroyFromHardware (Scene & scene) noexcept;

			/** @brief Registers the shape once it is on the GPU, while the cloud is in a scene without its slot. Logics thread. */
			void processLogics (Scene & scene) noexcept override;

			void move (const Base::Math::CartesianFrame< float > & /*worldCoordinates*/) noexcept override { }

			/** @brief Copies the look and the half extents into the slot; a slot past the three is a contract violation. Logics thread. */
			void publishStateForRendering (uint32_t slot) noexcept override;

			/** @brief The look published into a slot (the defaults before the first publication); past the three slots, a contract violation. Rendering thread. */
			[[nodiscard]] const Look & lookForRendering (uint32_t slot) const noexcept;

			/** @brief The half extents published into a slot; past the three slots, a contract violation. Rendering thread. */
			[[nodiscard]] const Vector3 & halfExtentsForRendering (uint32_t slot) const noexcept;

			/** @brief The entity's world frame published into a slot (position, Y and Z axes, scale). Rendering thread. */
			[[nodiscard]] Base::Math::CartesianFrame< float > worldFrameForRendering (uint32_t slot) const noexcept;

		private:

			/** @brief Gives the shape its bindless slot when the table exists and the shape is on the GPU. */
			bool registerShape (Scene & scene) noexcept;

			const std::shared_ptr< Graphics::CloudShapeResource > m_shape;
			mutable Base::Mutex m_mutex;
			Look m_look;
			Vector3 m_halfExtents{1.0F, 1.0F, 1.0F};
			std::array< Look, RenderStateSlotCount > m_publishedLooks{};
			std::array< Vector3, RenderStateSlotCount > m_publishedHalfExtents{};
			std::atomic< uint32_t > m_shapeSlot{NoShapeSlot};
			/** @brief In a scene's cloud set (between createOnHardware and destroyFromHardware). */
			std::atomic_bool m_inScene{false};
			/** @brief The scene's bindless set refused the shape (its 3D array is full): not asked again. */
			std::atomic_bool m_slotRefused{false};
	};
}
