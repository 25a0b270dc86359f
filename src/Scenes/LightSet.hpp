#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/ObservableTrait.hpp"
#include "Base/PixelFactory/Color.hpp"

namespace Ovl::Vulkan
{
	class DescriptorSetLayout;
	class LayoutManager;
}

namespace Ovl::Scenes::Component
{
	class AbstractLightEmitter;
	class DirectionalLight;
	class PointLight;
	class SpotLight;
	class LineLight;
}

namespace Ovl::Scenes
{
	class Scene;

	/**
	 * @brief The scene's register of light components, by type, with its main directional light, its ambient light, a
	 * lighting revision and the lights removed but not yet released from the GPU.
	 * @note One mutex guards the sets, the ambient colour and the retirement list: the main thread adds, removes and
	 * changes the ambient light, the logics thread takes the emission steps, the rendering thread retires and reads.
	 * Notifications are sent after its release. The revision and the ambient intensity are atomics read without it.
	 * The GPU side (the four shared uniform buffers and the ray-tracing light buffers) is not built yet:
	 * createOnHardware() traces so and answers false, so lights are only recorded.
	 */
	class LightSet final : public Base::ObservableTrait
	{
		public:

			/* The class identifier is also the trace tag and the name of the lights' descriptor-set layout. */
			OVL_DECLARE_CLASS_IDENTITY("LightSet");

			/** @brief The notifications; the payload is the light as a shared pointer of its own type, empty for AmbientLightChanged. */
			enum NotificationCode : int32_t
			{
				DirectionalLightAdded = 0,
				PointLightAdded = 1,
				SpotLightAdded = 2,
				DirectionalLightRemoved = 3,
				PointLightRemoved = 4,
				SpotLightRemoved = 5,
				AmbientLightChanged = 6,
				LineLightAdded = 7,
				LineLightRemoved = 8
			};

			static constexpr float DefaultAmbientLightIntensity{0.1F};

			/** @brief The lights whose GPU creation failed, by type (filled by createOnHardware()). */
			struct RefusedLights
			{
				std::vector< std::shared_ptr< Component::DirectionalLight > > directionalLights;
				std::vector< std::shared_ptr< Component::PointLight > > pointLights;
				std::vector< std::shared_ptr< Component::SpotLight > > spotLights;
				std::vector< std::shared_ptr< Component::LineLight > > lineLights;
			};

			LightSet () noexcept = default;

			LightSet (const LightSet & copy) = delete;
			LightSet (LightSet && other) = delete;
			LightSet & operator= (const LightSet & copy) = delete;
			LightSet & operator= (LightSet && other) = delete;

			~LightSet () override = default;

			/**
			 * @brief The layout every light is bound with, named "LightSet" and cached by the layout manager: binding 0 a
			 * uniform buffer with a dynamic offset (vertex and fragment stages, task and mesh as well when the device has
			 * mesh shaders), binding 1 a combined image sampler (fragment). Null when its creation fails. Any thread.
			 */
			[[nodiscard]]
			static std::shared_ptr< Vulkan::DescriptorSetLayout > getDescriptorSetLayout (Vulkan::LayoutManager & layoutManager) noexcept;

			/** @brief The same layout: one serves the lights with and without shadow maps. */
			[[nodiscard]]
			static std::shared_ptr< Vulkan::DescriptorSetLayout > getDescriptorSetLayoutWithShadow (Vulkan::LayoutManager & layoutManager) noexcept;

			/* Lifetime with the scene's enable and disable. Main thread. */

			/**
			 * @brief Disabled: traces whether lights were added for nothing and answers true. Enabled: createOnHardware(),
			 * then the refused lights are notified as removed, and its result is answered.
			 */
			bool initialize (Scene & scene) noexcept;

			/** @brief Would create the four shared uniform buffers, the lights' GPU sides and the ray-tracing buffers: traces that they are not built and answers false. */
			bool createOnHardware (Scene & scene, RefusedLights & refusedLights) noexcept;

			/** @brief Disabled: true. Enabled: releases the GPU side; false when a buffer to release is missing (none is built yet). */
			bool terminate (Scene & scene) noexcept;

			/* The register. Main thread (the scene's notification handling), or any thread. */

			/**
			 * @brief Records a light (twice changes nothing but the revision and the notification) after its GPU creation
			 * once the set is on the GPU; a directional light becomes the main one when there is none alive. Then the
			 * revision goes up and the added code is notified. A light whose GPU creation fails is not added (traced).
			 */
			void add (Scene & scene, const std::shared_ptr< Component::DirectionalLight > & light) noexcept;
			void add (Scene & scene, const std::shared_ptr< Component::PointLight > & light) noexcept;
			void add (Scene & scene, const std::shared_ptr< Component::SpotLight > & light) noexcept;
			void add (Scene & scene, const std::shared_ptr< Component::LineLight > & light) noexcept;

			/** @brief Erases a light, raises the revision, notifies the removed code and retires the light; the main directional light stays. */
			void remove (Scene & scene, const std::shared_ptr< Component::DirectionalLight > & light) noexcept;
			void remove (Scene & scene, const std::shared_ptr< Component::PointLight > & light) noexcept;
			void remove (Scene & scene, const std::shared_ptr< Component::SpotLight > & light) noexcept;
			void remove (Scene & scene, const std::shared_ptr< Component::LineLight > & light) noexcept;

			/** @brief Keeps a removed light until no frame in flight may read its GPU side. Any thread. */
			void retireLight (const std::shared_ptr< Component::AbstractLightEmitter > & light) noexcept;

			/**
			 * @brief Counts a frame start and releases, outside the mutex, the GPU side of the lights retired more than
			 * delayFrames frame starts ago. Rendering thread, at each frame start, with the frames in flight.
			 */
			void destroyRetiredLights (Scene & scene, uint32_t delayFrames) noexcept;

			/** @brief Empties every set and the retirement list (without GPU release) and blackens the ambient colour; the intensity and the main light stay. */
			void removeAllLights () noexcept;

			/** @brief The number of lights recorded, all types. Any thread. */
			[[nodiscard]]
			size_t lightCount () const noexcept;

			/** @brief The number of lights retired and not yet released. Any thread. */
			[[nodiscard]]
			size_t retiredLightCount () const noexcept;

			/* Lighting changes. */

			/** @brief Raises the revision when the ambient emission changed by a step since the previous one (AbstractLightEmitter::emissionStepped()). */
			void noteAmbientStep (const Base::Math::Vector< 3, float > & previousEmission) noexcept;

			/** @brief Takes every light's emission step, then raises the revision once when one stepped. Logics thread, once per publication. */
			void takeEmissionSteps () noexcept;

			/** @brief Whether a point or spot light has a visible source in the render-state slot; false from slot 3 on. Rendering thread. */
			[[nodiscard]]
			bool hasVisibleSource (uint32_t slot) const noexcept;

			/* The switches and the ambient light. */

			/** @brief Switches the scene's lighting; call it before the scene is enabled. */
			void enable (bool state) noexcept { m_enabled = state; }

			[[nodiscard]] bool isEnabled () const noexcept { return m_enabled; }
			[[nodiscard]] bool isCreatedOnHardware () const noexcept { return m_createdOnHardware; }

			/** @brief The main directional light, null when none or gone. Any thread. */
			[[nodiscard]]
			std::shared_ptr< Component::DirectionalLight > mainDirectionalLight () const noexcept;

			/* The sets by type; hold mutex() while reading them. */
			[[nodiscard]] const std::set< std::shared_ptr< Component::DirectionalLight > > & directionalLights () const noexcept { return m_directionalLights; }
			[[nodiscard]] const std::set< std::shared_ptr< Component::PointLight > > & pointLights () const noexcept { return m_pointLights; }
			[[nodiscard]] const std::set< std::shared_ptr< Component::SpotLight > > & spotLights () const noexcept { return m_spotLights; }
			[[nodiscard]] const std::set< std::shared_ptr< Component::LineLight > > & lineLights () const noexcept { return m_lineLights; }
			[[nodiscard]] std::mutex & mutex () const noexcept { return m_mutex; }

			/** @brief The lighting revision: a change between two reads means the lighting changed. Any thread. */
			[[nodiscard]] uint64_t revision () const noexcept { return m_revision.load(); }

			[[nodiscard]] Base::PixelFactory::Color< float > ambientLightColor () const noexcept;

			/** @brief The ambient colour normalised to a unit luminance, (0, 0, 0) for a black one. */
			[[nodiscard]] Base::Math::Vector< 3, float > ambientLightEmission () const noexcept;

			[[nodiscard]] float ambientLightIntensity () const noexcept { return m_ambientLightIntensity.load(); }

			/** @brief Stores the colour and its unit-luminance emission, notes the step and notifies AmbientLightChanged. Any thread. */
			void setAmbientLightColor (const Base::PixelFactory::Color< float > & color) noexcept;

			/** @brief Stores the intensity, notes the step and notifies AmbientLightChanged. Any thread. */
			void setAmbientLightIntensity (float intensity) noexcept;

		private:

			/** @brief The emission times the intensity. */
			[[nodiscard]]
			Base::Math::Vector< 3, float > ambientRadianceNoLock () const noexcept;

			/** @brief The steps shared by the four add overloads: GPU creation when due, the record, the revision, the notification. */
			template< typename light_t >
			bool addLight (Scene & scene, const std::shared_ptr< light_t > & light, std::set< std::shared_ptr< light_t > > & typeSet, const char * what, int32_t addedCode) noexcept;

			template< typename light_t >
			void removeLight (const std::shared_ptr< light_t > & light, std::set< std::shared_ptr< light_t > > & typeSet, int32_t removedCode) noexcept;

			/** @brief Traces once that the GPU side of the set is not built. */
			void traceGPUSideNotBuilt (const Scene & scene) noexcept;

			friend std::ostream & operator<< (std::ostream & out, const LightSet & lightSet);

			std::set< std::shared_ptr< Component::AbstractLightEmitter > > m_lights;
			std::set< std::shared_ptr< Component::DirectionalLight > > m_directionalLights;
			std::set< std::shared_ptr< Component::PointLight > > m_pointLights;
			std::set< std::shared_ptr< Component::SpotLight > > m_spotLights;
			std::set< std::shared_ptr< Component::LineLight > > m_lineLights;
			std::weak_ptr< Component::DirectionalLight > m_mainDirectionalLight;
			mutable std::mutex m_mutex;
			std::vector< std::pair< std::shared_ptr< Component::AbstractLightEmitter >, uint64_t > > m_retiredLights;
			uint64_t m_retireCounter{0};
			Base::PixelFactory::Color< float > m_ambientLightColor{0.0F, 0.0F, 0.0F, 1.0F};
			Base::Math::Vector< 3, float > m_ambientLightEmission{0.0F, 0.0F, 0.0F};
			std::atomic< float > m_ambientLightIntensity{DefaultAmbientLightIntensity};
			std::atomic< uint64_t > m_revision{0};
			bool m_createdOnHardware{false};
			bool m_enabled{false};
			bool m_GPUSideTraced{false};
	};

	/** @brief The ambient light, then the directional, point and spot lights with their colour, emission and intensity. */
	std::ostream & operator<< (std::ostream & out, const LightSet & lightSet);

	/** @brief The text of operator<<. */
	[[nodiscard]]
	std::string to_string (const LightSet & lightSet);
}
