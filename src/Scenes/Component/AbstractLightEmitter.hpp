#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "Base/ClassIdentity.hpp"
#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Base/ScopedRegistration.hpp"
#include "Graphics/Types.hpp"
#include "Scenes/AVConsole/AbstractVirtualDevice.hpp"
#include "Scenes/Component/Abstract.hpp"
#include "Scenes/Component/LightUniformRecords.hpp"
#include "Scenes/RenderStateSlotCount.hpp"
#include "Vulkan/DescriptorSet.hpp"

namespace Ovl::Vulkan
{
	class DeferredDestructor;
	class DescriptorSet;
	class TextureInterface;
}

namespace Ovl::Graphics
{
	class SharedUniformBuffer;
}

namespace Ovl::Graphics::RenderTarget
{
	class Abstract;
}

namespace Ovl::Scenes
{
	class Scene;
}

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The base of the light components: the enabled switch, the colour and its chromaticity, the intensity,
	 * the shadow-map options fixed at construction and the colour projection, kept in the light's uniform record;
	 * and the publication of that record for the three render-state slots. A light is an input video device: it
	 * feeds its shadow map.
	 * @note Setters and publishStateForRendering() may run on the main and logics threads: they take the light's
	 * state mutex. The per-slot readers (isActiveForRendering(), writeUniformBlock() and the subclasses' published
	 * values) run on the rendering thread without a lock: the render-state hand-off never gives it the slot being
	 * published.
	 */
	class AbstractLightEmitter : public Abstract, public AVConsole::AbstractVirtualDevice
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("AbstractLightEmitter", Abstract);

			/** @brief The tag of the light's own warnings. */
			static constexpr auto TracerTag{"LightEmitter"};
			/** @brief The number of render-state slots. */
			static constexpr uint32_t SlotCount{RenderStateSlotCount};
			/** @brief The luminance under which a colour has no chromaticity. */
			static constexpr float MinimumLuminance{0.000001F};

			using Emission = Base::Math::Vector< 3, float >;

			/** @brief The projection a light gives its shadow map (AbstractVirtualDevice::updateVideoDeviceProperties()). */
			struct ShadowProjection
			{
				/** @brief The field of view in degrees (perspective) or the near distance (orthographic). */
				float fovOrNear{90.0F};
				float distanceOrFar{5000.0F};
				bool isOrthographic{false};
			};

			/** @brief The far distance of a shadow map whose light has no reach. */
			static constexpr float UnboundedShadowDistance{5000.0F};

			AbstractLightEmitter (const AbstractLightEmitter & copy) = delete;
			AbstractLightEmitter (AbstractLightEmitter && other) = delete;
			AbstractLightEmitter & operator= (const AbstractLightEmitter & copy) = delete;
			AbstractLightEmitter & operator= (AbstractLightEmitter && other) = delete;
			~AbstractLightEmitter () override = default;

			/**
			 * @brief The order the light was made in among the lights of the process (each a new number, rising): the
			 * stable key that breaks the ties between lights competing for a budget at the same distance, the same from run
			 * to run for a scene built the same way (never their addresses). Any thread.
			 */
			[[nodiscard]]
			uint64_t creationOrder () const noexcept { return m_creationOrder; }

			/* The common values. */

			[[nodiscard]]
			bool isEnabled () const noexcept;

			/** @brief Switches the light on or off and marks its record for rewriting either way. Never refuses. */
			void enable (bool state) noexcept;

			/** @brief enable() with the opposite of the current state. */
			void toggle () noexcept;

			/** @brief The colour as last set (red, green, blue, alpha), unclamped. */
			[[nodiscard]]
			LightVec4 color () const noexcept;

			/** @brief The chromaticity (red, green, blue) ÷ luminance of the colour, (0, 0, 0) for a black colour. */
			[[nodiscard]]
			Emission emission () const noexcept;

			/** @brief Lux for a directional light, candela for point and spot lights, nits for a line light. */
			[[nodiscard]]
			float intensity () const noexcept;

			/**
			 * @brief Stores the colour, unclamped, and hands its chromaticity to the light type; a NaN or infinite
			 * component is refused with the component's non-finite trace ("setColor"). The intensity does not change.
			 */
			void setColor (float red, float green, float blue, float alpha = 1.0F) noexcept;

			/** @brief setColor() with the components of a colour. */
			void setColor (const Base::PixelFactory::Color< float > & color) noexcept;

			/** @brief Stores the intensity unclamped; a NaN or infinite value is refused ("setIntensity"). */
			void setIntensity (float intensity) noexcept;

			/** @brief While the light is on, marks its record for rewriting at the next publication; off, does nothing. */
			void requestVideoMemoryUpdate () noexcept;

			/** @brief How many times the record was marked for rewriting. */
			[[nodiscard]]
			uint64_t uniformRevision () const noexcept;

			/* Shadows. */

			/**
			 * @brief The side of the light's shadow map: the one asked at construction until the scene's shadow-map budget
			 * is charged (createOnHardware()), then the one granted, which may be smaller; 0: the light has no shadow map
			 * (none asked, or the budget had none left). Any thread.
			 */
			[[nodiscard]]
			uint32_t shadowMapResolution () const noexcept { return m_shadowMapResolution.load(std::memory_order_acquire); }

			/** @brief The shadow-map side asked at construction (0: none), before the scene's shadow-map budget. Any thread. */
			[[nodiscard]]
			uint32_t requestedShadowMapResolution () const noexcept { return m_requestedShadowMapResolution; }

			/** @brief How many layers the light's shadow map has: 1, 6 for a cubemap, the cascades of a cascaded map. Any thread. */
			[[nodiscard]]
			virtual uint32_t shadowMapLayerCount () const noexcept { return 1; }

			[[nodiscard]]
			bool isShadowCastingEnabled () const noexcept;

			/** @brief Switches shadow casting; switching it on is refused (false) for a light without a shadow map. */
			bool enableShadowCasting (bool state) noexcept;

			[[nodiscard]]
			bool isShadowMapRenderedOnce () const noexcept;

			/**
			 * @brief Renders the shadow map once instead of every frame. @return false, with a warning and nothing
			 * changed, when asked for a map that follows the view (cascaded).
			 */
			bool setShadowMapRenderedOnce (bool state) noexcept;

			/** @brief Asks a map rendered once for one more render; nothing otherwise. */
			void refreshShadowMap () noexcept;

			/** @brief The filter radius of the shadow lookups. */
			[[nodiscard]]
			virtual float PCFRadius () const noexcept = 0;

			/** @brief The depth bias of the shadow lookups. */
			[[nodiscard]]
			virtual float shadowBias () const noexcept = 0;

			virtual void setPCFRadius (float radius) noexcept = 0;

			virtual void setShadowBias (float bias) noexcept = 0;

			/** @brief Whether the shadow map follows the view (a cascaded map): false unless a subclass says so. */
			[[nodiscard]]
			virtual bool shadowMapFollowsTheView () const noexcept { return false; }

			/* Colour projection. */

			/** @brief Attaches a colour projection texture (or detaches it with an empty pointer). */
			void setColorProjectionTexture (const std::shared_ptr< Vulkan::TextureInterface > & texture) noexcept;

			[[nodiscard]]
			std::shared_ptr< Vulkan::TextureInterface > colorProjectionTexture () const noexcept;

			[[nodiscard]]
			float colorProjectionBoost () const noexcept;

			/**
			 * @brief Stores the larger of the value and 0 as the colour projection boost, which the record carries; a
			 * NaN or infinite value is refused ("setColorProjectionBoost").
			 */
			void setColorProjectionBoost (float boost) noexcept;

			/** @brief The area of the light's visible source (0: no visible source); a non-finite value is refused. */
			void setVisibleSourceArea (float area) noexcept;

			[[nodiscard]]
			float visibleSourceArea () const noexcept;

			/* Draw distance. */

			/**
			 * @brief Stops drawing the light from that distance to the camera on (0: no limit), its intensity fading to 0
			 * over the last fadeRange metres before it. @return false, with a warning and nothing changed, for a negative
			 * or non-finite distance, or a fade range outside 0 to the distance.
			 */
			bool setDrawDistance (float distance, float fadeRange = 0.0F) noexcept;

			/** @brief The draw distance (0: no limit). */
			[[nodiscard]]
			float drawDistance () const noexcept;

			/** @brief The fade range before the draw distance. */
			[[nodiscard]]
			float drawFadeRange () const noexcept;

			/* Emission steps. */

			/**
			 * @brief Whether an emission changed by a step: all six components finite, the largest absolute component
			 * above 0, and in some channel max(|previous|, |current|) > 2 × min(|previous|, |current|) + 1 % of it.
			 */
			[[nodiscard]]
			static bool emissionStepped (const Emission & previous, const Emission & current) noexcept;

			/**
			 * @brief Compares the current emission (chromaticity × intensity, 0 while off) with the one of the previous
			 * step by emissionStepped() and keeps it. @return false at the first step.
			 */
			bool takeEmissionStep () noexcept;

			/* Publication (Component::Abstract). */

			/**
			 * @brief Copies the light's state into a render-state slot: its active flag and visible-source area every
			 * time, its uniform record when it was marked for rewriting since that slot last took it. A slot of 3 or
			 * more is a contract violation. Logics thread.
			 */
			void publishStateForRendering (uint32_t slot) noexcept override;

			/** @brief Whether the light was on when the slot was published; false for a slot never published or past 2. */
			[[nodiscard]]
			bool isActiveForRendering (uint32_t slot) const noexcept;

			/** @brief The visible-source area published for the slot; 0 past slot 2. */
			[[nodiscard]]
			float visibleSourceAreaForRendering (uint32_t slot) const noexcept;

			/** @brief The draw distance published for the slot (0: no limit); 0 past slot 2. */
			[[nodiscard]]
			float drawDistanceForRendering (uint32_t slot) const noexcept;

			/** @brief The fade range published for the slot; 0 past slot 2. */
			[[nodiscard]]
			float drawFadeRangeForRendering (uint32_t slot) const noexcept;

			/** @brief The size of the record writeUniformBlock() writes. */
			[[nodiscard]]
			virtual size_t uniformBlockBytes () const noexcept = 0;

			/**
			 * @brief Copies the uniform record published for the slot, in its std140 image, to the start of the buffer.
			 * @return false, writing nothing, for a buffer smaller than uniformBlockBytes() or a slot past 2.
			 */
			[[nodiscard]]
			virtual bool writeUniformBlock (uint32_t slot, std::span< std::byte > buffer) const noexcept = 0;

			/* The GPU side. */

			/** @brief The light's type: it chooses the light set's shared uniform buffer the light takes a seat in. */
			[[nodiscard]]
			virtual Graphics::LightType lightType () const noexcept = 0;

			/** @brief The suffix of the name of a light's shadow map after the light's name. */
			static constexpr auto ShadowMapSuffix{"ShadowMapSampler"};

			/**
			 * @brief Takes the light's element in its type's shared uniform buffer of the scene's light set; a light with
			 * a shadow-map resolution also charges its map to the scene's shadow-map budget, gets it at the side granted
			 * from the scene's creators, feeds it as its source and binds it in its own descriptor set. A map the budget
			 * refuses (warned by the budget) leaves the light without shadow casting, created all the same. A second
			 * call keeps what the light holds. @return false, traced, when the light set has no such buffer, the buffer
			 * has no free seat or the shadow map granted cannot be made (nothing is kept). Main thread.
			 */
			bool createOnHardware (Scene & scene) noexcept;

			/**
			 * @brief Frees the element at once and lets the shadow map go (unlinked, out of the scene's console, its GPU
			 * side released): call it only when no frame in flight may still read them. Any thread.
			 */
			void destroyFromHardware (Scene & scene) noexcept;

			/**
			 * @brief Hands the element (its seat and the buffer it lives in), the shadow map and its descriptor set to
			 * the deferred destructor, which frees them once the frames in flight are done; the light is left without a
			 * GPU side. The shadow map stays registered with the console (the scene being destroyed clears it). Any thread.
			 */
			void retireFromHardware (Vulkan::DeferredDestructor & deferredDestructor) noexcept;

			/** @brief The light's shadow map, null without one. Any thread. */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::Abstract > shadowMap () const noexcept;

			/**
			 * @brief Writes the uniform record published for the slot into the light's element of the frame region
			 * frameIndex. @return false, traced, without a GPU side or for a region the buffer lacks. Rendering thread.
			 */
			bool updateVideoMemory (uint32_t slot, uint32_t frameIndex) noexcept;

			/** @brief Whether the light holds an element in a shared uniform buffer. Any thread. */
			[[nodiscard]]
			bool hasSharedUniformBuffer () const noexcept;

			/** @brief The index of the light's element in its shared uniform buffer (0 without one). Any thread. */
			[[nodiscard]]
			uint32_t UBOOffset () const noexcept;

			/**
			 * @brief The dynamic offset the light's element is bound at for a frame region: the byte offset of its slot
			 * in its bank. 0 without a GPU side. Any thread.
			 */
			[[nodiscard]]
			uint32_t dynamicOffset (uint32_t frameIndex) const noexcept;

			/**
			 * @brief The light's descriptor set: without the shadow map, the set of the bank holding its element (bound
			 * with dynamicOffset()); with it, the light's own set binding its shadow map. Null without a uniform buffer,
			 * or without a shadow map when one is asked for. Rendering thread, while the light is on the GPU.
			 */
			[[nodiscard]]
			const Vulkan::DescriptorSet * descriptorSet (bool withShadowMap) const noexcept;

			/** @brief Whether the light's own descriptor set binding its shadow map exists. Any thread. */
			[[nodiscard]]
			bool hasShadowDescriptorSet () const noexcept;

			/* The video device (AVConsole::AbstractVirtualDevice). */

			[[nodiscard]]
			uint8_t videoType () const noexcept override { return 5; }

			[[nodiscard]]
			Base::Math::CartesianFrame< float > getWorldCoordinates () const noexcept override;

			/** @brief A light feeds others and is fed by nothing: nothing moves it but its entity. */
			void updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & /*worldCoordinates*/, const Base::Math::Vector< 3, float > & /*worldVelocity*/) noexcept override { }

			/** @brief A connected output (the shadow map) takes the light's projection, then its world frame. */
			void onOutputDeviceConnected (EngineContext & context, AbstractVirtualDevice & outputDevice) noexcept override;

			/** @brief The projection of the light's shadow map; none for a light that never has one. */
			[[nodiscard]]
			virtual std::optional< ShadowProjection > shadowProjection () const noexcept = 0;

			/** @brief The light follows its entity: the record takes the new world frame. */
			void move (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept override;

			/** @brief A light has no logic of its own per cycle: its state changes through its setters and its entity. */
			void processLogics (Scene & /*scene*/) noexcept override { }

		protected:

			/** @brief The light type's shadow map of that side made by the scene's creator of its kind, named as given; null on failure. */
			[[nodiscard]]
			virtual std::shared_ptr< Graphics::RenderTarget::Abstract > createShadowMap (Scene & /*scene*/, const std::string & /*name*/, uint32_t /*resolution*/) const noexcept { return nullptr; }

			/**
			 * @brief Writes into the light's record image what its shadow map holds for the render-state slot (the
			 * light-space matrices the lookups project with). Nothing by default. Rendering thread.
			 */
			virtual void writeShadowMatrices (const Graphics::RenderTarget::Abstract & /*shadowMap*/, uint32_t /*slot*/, std::span< std::byte > /*image*/) const noexcept { }

			/**
			 * @brief The matrix of a 2D shadow map that takes a world position to the map's texture space, as the light
			 * passes look it up: after the division by w, x and y of the covered region in [0, 1] (the projection's
			 * [-1, 1] halved and moved), z the depth the map holds. Rendering thread, for a published slot.
			 */
			[[nodiscard]]
			static Base::Math::Matrix< 4, float > shadowTextureMatrix (const Graphics::RenderTarget::Abstract & shadowMap, uint32_t slot) noexcept;

			/** @brief Gives the shadow map, when the light has one, the light's current shadowProjection() ranges. */
			void updateShadowMapProjection () const noexcept;

			/** @param intensity The light type's initial intensity, which its record already holds. */
			AbstractLightEmitter (const std::string & name, AbstractEntity & entity, uint32_t shadowMapResolution, float intensity) noexcept;

			/** @brief The light type stores the chromaticity in its record. Called under the state lock. */
			virtual void onColorChange (const Emission & chromaticity) noexcept = 0;

			/** @brief The light type stores the intensity in its record. Called under the state lock. */
			virtual void onIntensityChange (float intensity) noexcept = 0;

			/** @brief The light type takes its position and direction from the world frame. Called under the state lock. */
			virtual void onLocationChange (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept = 0;

			/**
			 * @brief The frame the shadow map looks from, for the light's world frame: the frame itself, unless the light
			 * type shines along another direction than its frame's forward axis. Called under the state lock.
			 */
			[[nodiscard]]
			virtual Base::Math::CartesianFrame< float > shadowViewFrame (const Base::Math::CartesianFrame< float > & worldCoordinates) const noexcept { return worldCoordinates; }

			/** @brief Gives the connected outputs (the shadow map) the frame they look from. Outside the state lock. */
			void updateOutputsFrame () noexcept;

			/** @brief The light type copies its record into the slot. Called under the state lock. */
			virtual void publishRecord (uint32_t slot) noexcept = 0;

			/** @brief The colour projection boost changed. Called under the state lock. */
			virtual void onColorProjectionBoostChange (float /*boost*/) noexcept { }

			/** @brief The state lock: held by the setters of the subclasses while they change the record. */
			[[nodiscard]]
			std::unique_lock< std::mutex > lockState () const noexcept { return std::unique_lock< std::mutex >{m_stateAccess}; }

			/**
			 * @brief Takes the entity's world frame into the record, so that a new light shines from where its entity
			 * stands before the entity first moves. The final light classes call it at the end of their constructor.
			 */
			void takeEntityLocation () noexcept;

			/** @brief requestVideoMemoryUpdate() with the state lock held. */
			void requestVideoMemoryUpdateLocked () noexcept;

			/** @brief The world frame last received, read under the state lock. */
			[[nodiscard]]
			const Base::Math::CartesianFrame< float > & worldCoordinatesLocked () const noexcept { return m_worldCoordinates; }

		private:

			static constexpr uint64_t NeverPublished{std::numeric_limits< uint64_t >::max()};

			/** @brief What a slot keeps besides the subclass's record. */
			struct SlotState
			{
				uint64_t revision{NeverPublished};
				float visibleSourceArea{0.0F};
				float drawDistance{0.0F};
				float drawFadeRange{0.0F};
				bool active{false};
			};

			/** @brief What the light holds on the GPU, released together. */
			struct GPUSide
			{
				/* Destroyed last: the map's bytes go back to the scene's budget once the map is released. */
				Base::ScopedRegistration shadowMapCharge;
				std::shared_ptr< Graphics::SharedUniformBuffer > sharedUniformBuffer;
				Base::ScopedRegistration seat;
				uint32_t elementIndex{0};
				std::shared_ptr< Graphics::RenderTarget::Abstract > shadowMap;
				/* The "LightSet" layout with the element's bank and the shadow map. */
				std::unique_ptr< Vulkan::DescriptorSet > shadowDescriptorSet;
			};

			/**
			 * @brief The shadow map's render flags follow the light: no rendering while it is off, every frame unless
			 * rendered once, and a render asked for then. The caller holds the state lock.
			 */
			void syncShadowMapRenderingLocked () const noexcept;

			/**
			 * @brief The map charged to the scene's budget, then made at the side granted, linked and bound for the element
			 * of a bank; true without a map when the budget refuses it (shadow casting is switched off); false, traced, on
			 * failure.
			 */
			bool createShadowSide (Scene & scene, GPUSide & side) noexcept;

			/** @brief Unlinks the shadow map, takes it out of the scene's console and releases its GPU side. */
			void releaseShadowMap (Scene & scene, const std::shared_ptr< Graphics::RenderTarget::Abstract > & shadowMap) noexcept;

			mutable std::mutex m_stateAccess;
			Base::Math::CartesianFrame< float > m_worldCoordinates;
			std::shared_ptr< Vulkan::TextureInterface > m_colorProjectionTexture;
			LightVec4 m_color{1.0F, 1.0F, 1.0F, 1.0F};
			Emission m_emission{1.0F, 1.0F, 1.0F};
			Emission m_previousEmissionStep{0.0F, 0.0F, 0.0F};
			uint64_t m_uniformRevision{0};
			std::array< SlotState, SlotCount > m_slots{};
			const uint64_t m_creationOrder;
			const uint32_t m_requestedShadowMapResolution;
			std::atomic< uint32_t > m_shadowMapResolution;
			float m_intensity{1.0F};
			float m_colorProjectionBoost{0.0F};
			float m_visibleSourceArea{0.0F};
			float m_drawDistance{0.0F};
			float m_drawFadeRange{0.0F};
			bool m_enabled{true};
			bool m_shadowCastingEnabled{false};
			bool m_shadowMapRenderedOnce{false};
			bool m_emissionStepTaken{false};
			/* Written by the main thread, read by the rendering thread: under the state lock. */
			GPUSide m_GPUSide;
	};
}
