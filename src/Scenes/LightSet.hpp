#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/ObservableTrait.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Graphics/Types.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"

namespace Ovl::Vulkan
{
	class DeferredDestructor;
	class DescriptorSet;
	class DescriptorSetLayout;
	class LayoutManager;
	class UniformBufferObject;
}

namespace Ovl::Graphics
{
	class Renderer;
	class SharedUniformBuffer;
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
	 * The GPU side, made by createOnHardware() and released by terminate() (main thread), is one shared uniform buffer
	 * per light type, in which each light holds an element of one region per frame in flight, and one ray-tracing light
	 * buffer per frame in flight. Before it exists lights are only recorded; after it, each is created as it is added.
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

			/** @brief The size of one frame's ray-tracing light buffer. */
			static constexpr uint64_t RTLightBufferBytes{8192};
			/** @brief The most records a frame's ray-tracing light list holds. */
			static constexpr uint32_t MaxRTLights{128};

			/** @brief The type word of a ray-tracing light record (vec4 2, w). */
			enum class RTLightType : uint32_t
			{
				Directional = 0,
				Point = 1,
				Spot = 2,
				LineSegment = 3
			};

			/**
			 * @brief One light of the ray-tracing light list, four vec4 (std430): colour and intensity; position (a
			 * segment's start) and reach (0 for a directional light); direction (a segment's vector) and type; the spot's
			 * inner and outer cone cosines (a segment's tube radius in x) and the shadow flag in z.
			 */
			struct RTLightRecord
			{
				std::array< float, 4 > colorIntensity{};
				std::array< float, 4 > positionRadius{};
				std::array< float, 4 > directionType{};
				std::array< float, 4 > parameters{};
			};

			/** @brief A positioned light competing for the list: its record, its distance from the camera to the edge of its reach, its place in the walk. */
			struct RTLightCandidate
			{
				RTLightRecord record{};
				float distance{0.0F};
				uint32_t order{0};
			};

			/**
			 * @brief Keeps the room best candidates (smaller distance first, then smaller order) in walk order; with no
			 * more candidates than room, all of them as they stand. One nth-element pass and one sort of the kept ones.
			 */
			static void selectRTLightCandidates (std::vector< RTLightCandidate > & candidates, size_t room) noexcept;

			/* The names of the shared uniform buffers follow the scene's name. */
			static constexpr auto DirectionalLightsSuffix{"DirectionalLights"};
			static constexpr auto PointLightsSuffix{"PointLights"};
			static constexpr auto SpotLightsSuffix{"SpotLights"};
			static constexpr auto LineLightsSuffix{"LineLights"};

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

			~LightSet () override;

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

			/**
			 * @brief The descriptor set of a bank of directional, point or spot light records: the bank at binding 0
			 * (dynamic offset), the renderer's dummy shadow texture at binding 1 (left unwritten, with a warning, when the
			 * renderer has none). Null, traced, when the set cannot be made or written. Any thread.
			 */
			[[nodiscard]]
			static std::unique_ptr< Vulkan::DescriptorSet > createDescriptorSet (Graphics::Renderer * renderer, const Vulkan::UniformBufferObject & uniformBufferObject) noexcept;

			/** @brief The same for a bank of line light records, with the renderer's LTC tables at binding 1: null without them. */
			[[nodiscard]]
			static std::unique_ptr< Vulkan::DescriptorSet > createLineLightDescriptorSet (Graphics::Renderer * renderer, const Vulkan::UniformBufferObject & uniformBufferObject) noexcept;

			/**
			 * @brief The size of one element of a type's shared uniform buffer, as the light generator lays its block
			 * out: the directional one is the larger of the plain block and the cascaded one with four cascades.
			 */
			[[nodiscard]]
			static uint32_t elementBytes (Graphics::LightType lightType);

			/* Lifetime with the scene's enable and disable. Main thread. */

			/**
			 * @brief Disabled: traces whether lights were added for nothing and answers true. Enabled: createOnHardware(),
			 * then the refused lights are notified as removed, and its result is answered.
			 */
			bool initialize (Scene & scene) noexcept;

			/**
			 * @brief Makes the four shared uniform buffers (regions for the renderer's frames in flight), creates each
			 * recorded light on them, refusing (into refusedLights, out of the sets) those that fail, and makes the
			 * ray-tracing light buffers. @return false, traced, when a buffer cannot be made.
			 */
			bool createOnHardware (Scene & scene, RefusedLights & refusedLights) noexcept;

			/**
			 * @brief Disabled: true. Enabled: releases the ray-tracing buffers and hands the shared uniform buffers back
			 * to the renderer's manager; false when one of the directional, point or spot buffers was missing.
			 */
			bool terminate (Scene & scene) noexcept;

			/**
			 * @brief Takes the shared uniform buffers' names out of the renderer's manager, the buffers kept for the frames
			 * still drawing them (terminate() releases them): a scene of the same name can make its own at once. Main thread.
			 */
			void letNamesGo (Scene & scene) noexcept;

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

			/**
			 * @brief Empties every set and the retirement list and blackens the ambient colour; the intensity and the
			 * main light stay. The lights' GPU sides, retired ones too, go to the deferred destructor: the frames in
			 * flight may still read them. Any thread.
			 */
			void removeAllLights (Vulkan::DeferredDestructor & deferredDestructor) noexcept;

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

			/**
			 * @brief Writes every light's record published for the read slot into its element of the frame region
			 * frameIndex, then the frame's ray-tracing light list: every enabled directional light, then the point,
			 * spot and line-segment lights nearest to the camera (the first of the walk without one), at most 128 in
			 * all. True at once while the set is disabled; false when a light's write failed, the frame has no
			 * ray-tracing light buffer (traced once) or the buffer cannot be mapped. Rendering thread, once per frame.
			 */
			bool updateVideoMemory (uint32_t readSlot, uint32_t frameIndex, const std::optional< Base::Math::Vector< 3, float > > & cameraPosition) const noexcept;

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

			/* The shared uniform buffers, null before createOnHardware() and after terminate(). Main thread, or while the
			 * GPU side stands. */
			[[nodiscard]] const std::shared_ptr< Graphics::SharedUniformBuffer > & directionalLightBuffer () const noexcept { return m_directionalLightBuffer; }
			[[nodiscard]] const std::shared_ptr< Graphics::SharedUniformBuffer > & pointLightBuffer () const noexcept { return m_pointLightBuffer; }
			[[nodiscard]] const std::shared_ptr< Graphics::SharedUniformBuffer > & spotLightBuffer () const noexcept { return m_spotLightBuffer; }
			[[nodiscard]] const std::shared_ptr< Graphics::SharedUniformBuffer > & lineLightBuffer () const noexcept { return m_lineLightBuffer; }

			/** @brief The shared uniform buffer of a light type. */
			[[nodiscard]]
			const std::shared_ptr< Graphics::SharedUniformBuffer > & sharedUniformBuffer (Graphics::LightType lightType) const noexcept;

			/** @brief The number of records in the last ray-tracing light buffer written. Any thread. */
			[[nodiscard]] uint32_t RTLightCount () const noexcept { return m_RTLightCount.load(); }

			/** @brief The ray-tracing light buffer of a frame in flight; null beyond them or without a GPU side. */
			[[nodiscard]]
			const Vulkan::ShaderStorageBufferObject * RTLightBuffer (uint32_t frameIndex) const noexcept;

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

			/**
			 * @brief Creates each light of a type set on the GPU; those that fail leave the set and m_lights for the
			 * refused list. The caller holds the mutex.
			 */
			template< typename light_t >
			void refuseUncreatedLights (Scene & scene, std::set< std::shared_ptr< light_t > > & typeSet, std::vector< std::shared_ptr< light_t > > & refused, const char * what) noexcept;

			/** @brief Drops the ray-tracing light buffers from the device. The caller holds the mutex. */
			void destroyRTLightBuffers () noexcept;

			/** @brief Writes the frame's ray-tracing light list; false on a missing buffer or a failed mapping. The caller holds the mutex. */
			bool writeRTLightList (uint32_t readSlot, uint32_t frameIndex, const std::optional< Base::Math::Vector< 3, float > > & cameraPosition) const noexcept;

			/** @brief Fills the candidate list with the enabled point, spot and line-segment lights of the read slot, in walk order. The caller holds the mutex. */
			void collectRTLightCandidates (uint32_t readSlot, const std::optional< Base::Math::Vector< 3, float > > & cameraPosition) const noexcept;

			friend std::ostream & operator<< (std::ostream & out, const LightSet & lightSet);

			std::set< std::shared_ptr< Component::AbstractLightEmitter > > m_lights;
			std::set< std::shared_ptr< Component::DirectionalLight > > m_directionalLights;
			std::set< std::shared_ptr< Component::PointLight > > m_pointLights;
			std::set< std::shared_ptr< Component::SpotLight > > m_spotLights;
			std::set< std::shared_ptr< Component::LineLight > > m_lineLights;
			std::weak_ptr< Component::DirectionalLight > m_mainDirectionalLight;
			std::shared_ptr< Graphics::SharedUniformBuffer > m_directionalLightBuffer;
			std::shared_ptr< Graphics::SharedUniformBuffer > m_pointLightBuffer;
			std::shared_ptr< Graphics::SharedUniformBuffer > m_spotLightBuffer;
			std::shared_ptr< Graphics::SharedUniformBuffer > m_lineLightBuffer;
			std::vector< std::unique_ptr< Vulkan::ShaderStorageBufferObject > > m_RTLightBuffers;
			/* Reused every frame, so that the list allocates nothing once grown. */
			mutable std::vector< RTLightCandidate > m_RTLightCandidates;
			mutable std::atomic< uint32_t > m_RTLightCount{0};
			mutable std::mutex m_mutex;
			std::vector< std::pair< std::shared_ptr< Component::AbstractLightEmitter >, uint64_t > > m_retiredLights;
			uint64_t m_retireCounter{0};
			Base::PixelFactory::Color< float > m_ambientLightColor{0.0F, 0.0F, 0.0F, 1.0F};
			Base::Math::Vector< 3, float > m_ambientLightEmission{0.0F, 0.0F, 0.0F};
			std::atomic< float > m_ambientLightIntensity{DefaultAmbientLightIntensity};
			std::atomic< uint64_t > m_revision{0};
			bool m_createdOnHardware{false};
			bool m_enabled{false};
			/* letNamesGo() took the shared buffers' names out of the manager. */
			bool m_namesLetGo{false};
			/* A missing buffer is traced once per GPU side, not every frame. */
			mutable bool m_missingRTLightBufferTraced{false};
	};

	/** @brief The ambient light, then the directional, point and spot lights with their colour, emission and intensity. */
	std::ostream & operator<< (std::ostream & out, const LightSet & lightSet);

	/** @brief The text of operator<<. */
	[[nodiscard]]
	std::string to_string (const LightSet & lightSet);
}
