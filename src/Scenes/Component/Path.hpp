#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AbstractRibbon.hpp"
#include "Base/PixelFactory/Color.hpp"

namespace Ovl::Graphics::Material
{
	class PathResource;
}

namespace Ovl::Scenes::Component
{
	/**
	 * @brief Draws a curve of its entity's space as a ribbon (a route, a trajectory line) with its own path material: the
	 * curve is tessellated into a polyline whose points carry, in w, the length from the first point. A slot is copied
	 * only when the render-state revision moved since the slot last took it: new points, shown or hidden, a new debug
	 * mode, a debug colour (even the same one).
	 * @note Threads and refusals as AbstractRibbon. Without resources to draw with (no running renderer) or when the
	 * material cannot be made, the path has no material and no instance: it keeps its curve and its slots, and draws
	 * nothing.
	 */
	class Path final : public AbstractRibbon
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("Path", AbstractRibbon);

			using Color = Base::PixelFactory::Color< float >;

			/** @brief The vertices the ribbon's shaders make per segment (the quad, then the bevel at its start). */
			static constexpr uint32_t VerticesPerSegment{9};

			/** @brief The slot's material parameters without a material: half width, in pixels, round joins, miter limit. */
			static constexpr std::array< float, 4 > DefaultStyle{0.05F, 0.0F, 0.0F, 4.0F};

			/**
			 * @brief An empty polyline, shown, white debug colour, tolerance 0.01. Its material and instance come from the
			 * resources given (when they have a renderer), else from the resource manager of the scene's running renderer.
			 */
			Path (std::string name, AbstractEntity & parentEntity, Resources::AbstractServiceProvider * resources = nullptr) noexcept;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			/** @brief Nothing per cycle: the curve changes through the setters. */
			void processLogics (Scene & /*scene*/) noexcept override { }

			/** @brief The debug overlay draws the path instead of the scene; the revision moves only when the flag changes. */
			void setDebugMode (bool state) noexcept;

			/** @brief The colour of the debug overlay (with its opacity); the revision moves even for the same colour. */
			void setDebugColor (const Color & color) noexcept;

			/**
			 * @brief After the material's own setters ran under the scene's exclusive access (a console command): one new
			 * revision, and the material's style taken as followed, so that the next publication does not move it again.
			 */
			void noteMaterialChange () noexcept;

			/**
			 * @brief The polyline's box widened on every side by the larger of 0.001 and the material's half width when
			 * that width is in world units (else 0.001); stored, with its sphere, and notified (ComponentBoundsModified)
			 * only when a bound moves by more than 2^-23. Nothing with an empty polyline.
			 */
			void updateBounds () noexcept;

			[[nodiscard]] bool isDebugMode () const noexcept { return m_debugMode; }
			/** @brief The tessellated polyline: x, y, z and the length from the first point. */
			[[nodiscard]] const std::vector< Vector4 > & polyline () const noexcept { return m_polyline; }
			/** @brief The length of the polyline (what its last point carries); 0 when empty. */
			[[nodiscard]] float length () const noexcept { return m_polyline.empty() ? 0.0F : m_polyline.back()[3]; }
			[[nodiscard]] const Color & debugColor () const noexcept { return m_debugColor; }
			/** @brief The path material; empty when it could not be made. */
			[[nodiscard]] const std::shared_ptr< Graphics::Material::PathResource > & material () const noexcept { return m_material; }

		private:

			/** @brief The polyline with its lengths, a new revision and the bounds. */
			void onCurveChanged () noexcept override;

			/** @brief The polyline (none while hidden), the debug colour and mode, the material's style (DefaultStyle without one), the vertices to draw. */
			void writeSlot (Slot & slot, bool shown) const noexcept override;

			/** @brief A new style of the material moves the revision and refits the bounds. */
			void followMaterial () noexcept override;

			/** @brief The material's style, DefaultStyle without a material. */
			[[nodiscard]] std::array< float, 4 > style () const noexcept;

			std::vector< Vector4 > m_polyline;
			std::shared_ptr< Graphics::Material::PathResource > m_material;
			/* The material's style that the bounds and the revision last followed. */
			std::array< float, 4 > m_followedStyle{DefaultStyle};
			Color m_debugColor{1.0F, 1.0F, 1.0F, 1.0F};
			bool m_debugMode{false};
	};
}
