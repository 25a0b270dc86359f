#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <volk.h>

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class ComputePipeline;
	class DescriptorSet;
	class DescriptorSetLayout;
	class Framebuffer;
	class GraphicsPipeline;
	class ImageView;
	class PipelineLayout;
	class RenderPass;
	class Sampler;
	class ShaderStorageBufferObject;
}

namespace Ovl::Scenes
{
	class LightSet;
}

namespace Ovl::Scenes::Component
{
	class AbstractLightEmitter;
}

namespace Ovl::Graphics
{
	class Renderer;
	class SceneRenderTarget;
	class ViewMatricesInterface;

	/**
	 * @brief Shades the scene's unshadowed, unprojected point and spot lights in one screen-space pass over the
	 * geometry buffer of the scene render target: a compute pass builds a mask of the lights touching each 16 × 16 tile,
	 * then a fullscreen triangle adds the lights of its tile to each eligible pixel (bit 0 of the material properties)
	 * into the scene colour. The renderer owns one and drives it each frame: prepare() before the scene pass, the scene's
	 * opaque pass with both light lists, then record() outside the scene render pass.
	 * @note Rendering thread only, except enableTileCulling(), isTileCullingEnabled() and statistics(), which any thread
	 * may call. Failures are traced as errors under "DeferredLightResolve" and return false: the lights then go to the
	 * forward passes (prepare) or nothing is added (record).
	 */
	class DeferredLightResolve final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"DeferredLightResolve"};

			/** @brief The light budget of one frame, also the capacity of the light buffer and of a tile mask in bits. */
			static constexpr uint32_t MaxLights{1024};

			/** @brief The tile edge in pixels, also the culling workgroup edge. */
			static constexpr uint32_t TileSize{16};

			/** @brief The 32-bit words of one tile mask. */
			static constexpr uint32_t LightWordCount{MaxLights / 32};

			/** @brief The bytes of one frame's light buffer. */
			static constexpr uint64_t LightBufferBytes{65536};

			/** @brief The name of the descriptor set layout and of the sampler. */
			static constexpr auto LayoutName{"DeferredLightResolve"};

			static constexpr auto TileCullingShaderName{"DeferredLightTileCullCS"};
			static constexpr auto ResolveShaderName{"DeferredLightResolveFS"};

			using LightList = std::span< const Scenes::Component::AbstractLightEmitter * const >;

			/** @brief What the last prepare() did with the visible lights. */
			struct Statistics
			{
				uint32_t eligible{0};
				uint32_t outsideFrustum{0};
				uint32_t beyondDrawDistance{0};
				uint32_t resolved{0};
				/** @brief Visible lights beyond the budget: the farthest, drawn by nobody. */
				uint32_t dropped{0};
			};

			/** @brief One light of the light buffer (std430, four vec4). */
			struct DeferredLight
			{
				std::array< float, 4 > positionRadius{};
				std::array< float, 4 > colorIntensity{};
				std::array< float, 4 > directionType{};
				std::array< float, 4 > cone{};
			};

			/** @brief A light competing for the budget. */
			struct Candidate
			{
				const Scenes::Component::AbstractLightEmitter * light{nullptr};
				/** @brief The distance from the camera to the light's sphere (to the light without a radius). */
				float distance{0.0F};
				/** @brief The share of the intensity left by the fade before the draw distance. */
				float fade{1.0F};
				/** @brief The light's creation order (AbstractLightEmitter::creationOrder()): ties go to the earlier light. */
				uint64_t order{0};
				/** @brief 0 point, 1 spot. */
				uint8_t type{0};
				/** @brief The light's published values in world space (the fade not applied), packed in view space later. */
				DeferredLight world{};
			};

			/** @brief The push constants of both stages. */
			struct PushConstants
			{
				std::array< float, 16 > inverseProjection{};
				std::array< float, 2 > inverseExtent{};
				uint32_t lightCount{0};
				uint32_t tileCountX{0};
				uint32_t tileCullingEnabled{1};
				float preExposure{1.0F};
				uint32_t padding1{0};
				uint32_t padding2{0};
			};

			/** @brief Nothing on the GPU yet; tile culling on. */
			explicit DeferredLightResolve (Renderer & renderer) noexcept;

			DeferredLightResolve (const DeferredLightResolve & copy) = delete;
			DeferredLightResolve (DeferredLightResolve && other) = delete;
			DeferredLightResolve & operator= (const DeferredLightResolve & copy) = delete;
			DeferredLightResolve & operator= (DeferredLightResolve && other) = delete;

			/** @brief Releases everything, as destroy(). */
			~DeferredLightResolve ();

			/** @brief Whether the target has its colour, normals, material-properties, albedo and depth views. */
			[[nodiscard]]
			static bool hasGeometryBuffer (const SceneRenderTarget & target) noexcept;

			/**
			 * @brief Whether the set holds a point or spot light that the resolve shades once its GPU side is made: one
			 * without a colour projection and, while shadow mapping is on, without a shadow map it casts with (asked or
			 * granted). The scene render target holds the geometry buffer while this is true. Rendering thread.
			 */
			[[nodiscard]]
			static bool holdsResolvableLight (const Scenes::LightSet & lightSet, bool shadowMapping) noexcept;

			/**
			 * @brief How many point and spot lights active in the slot the resolve shades once its GPU side is made (as
			 * holdsResolvableLight() tells them). The renderer takes the internal path for the resolve when they are more
			 * than the forward passes take. Rendering thread.
			 */
			[[nodiscard]]
			static size_t countResolvableLights (const Scenes::LightSet & lightSet, bool shadowMapping, uint32_t slot) noexcept;

			/** @brief The sampler, the layout, the light buffers and their sets, the pipeline layout and the culling pipeline; false, traced. */
			bool createSharedResources ();

			/** @brief (Re)builds the tile masks, the render pass, the framebuffer and the resolve pipeline for the target; false, traced. */
			bool createTargetResources (const SceneRenderTarget & target);

			/**
			 * @brief Selects at most MaxLights eligible lights visible in the frame slot, packs them into the frame's light
			 * buffer and fills the resolved and skipped lists. @return true when at least one light is resolved and every
			 * resource is ready; false otherwise, the resolved list then empty (those lights take the forward passes).
			 */
			bool prepare (const SceneRenderTarget & target, const Scenes::LightSet & lightSet, uint32_t frameSlot, const ViewMatricesInterface & viewMatrices, bool shadowMapping);

			/**
			 * @brief Records the culling dispatch and the additive resolve draw, outside any render pass, with the target,
			 * slot and view matrices given to prepare(). @return false, recording nothing, when there is nothing prepared.
			 */
			bool record (const Vulkan::CommandBuffer & commandBuffer, const SceneRenderTarget & target, uint32_t frameSlot, const ViewMatricesInterface & viewMatrices);

			/** @brief The lights the resolve shades this frame, sorted by address; valid until the next prepare(). */
			[[nodiscard]]
			LightList resolvedLights () const noexcept { return m_resolvedLights; }

			/** @brief The lights nobody draws this frame, sorted by address; valid until the next prepare(). */
			[[nodiscard]]
			LightList skippedLights () const noexcept { return m_skippedLights; }

			/** @brief The counts of the last prepare() (a copy taken under a lock). Any thread. */
			[[nodiscard]]
			Statistics statistics () const noexcept;

			/**
			 * @brief Notes a frame of a scene that did not prepare the resolve: it took the direct path, the point and spot
			 * lights of the set active in the slot all left to the forward passes. The next prepare() clears the note.
			 * Rendering thread.
			 */
			void noteFrameDrawnForward (const Scenes::LightSet & lightSet, uint32_t slot) noexcept;

			/** @brief The active point and spot lights of the last frame when it was drawn forward only (noteFrameDrawnForward()), else none. Any thread. */
			[[nodiscard]]
			std::optional< size_t > lastFrameDrawnForward () const noexcept;

			/** @brief Switches the tile culling, effective at the next record(). Any thread. */
			void enableTileCulling (bool state) noexcept { m_tileCullingEnabled.store(state, std::memory_order_release); }

			[[nodiscard]]
			bool isTileCullingEnabled () const noexcept { return m_tileCullingEnabled.load(std::memory_order_acquire); }

			/** @brief Releases every GPU object at once and empties the lists; the switch and the warning flag stay. */
			void destroy () noexcept;

			/** @brief The tiles of the current target. */
			[[nodiscard]] uint32_t tileCountX () const noexcept { return m_tileCountX; }
			[[nodiscard]] uint32_t tileCountY () const noexcept { return m_tileCountY; }

			/** @brief The light buffer of a frame in flight (index modulo their count); null before the shared resources. */
			[[nodiscard]]
			const Vulkan::ShaderStorageBufferObject * lightBuffer (uint32_t frameIndex) const noexcept;

			/** @brief The tile mask buffer of a frame in flight (index modulo their count); null before the target resources. */
			[[nodiscard]]
			const Vulkan::ShaderStorageBufferObject * tileMaskBuffer (uint32_t frameIndex) const noexcept;

			/** @brief The GLSL 450 culling compute stage. */
			[[nodiscard]]
			static std::string tileCullingShaderSource ();

			/** @brief The GLSL 450 resolve fragment stage. */
			[[nodiscard]]
			static std::string resolveShaderSource ();

		private:

			/** @brief Reads the published lights of the slot into the candidates and the skipped list (under the light set's mutex). */
			void collectCandidates (const Scenes::LightSet & lightSet, uint32_t frameSlot, const ViewMatricesInterface & viewMatrices, bool shadowMapping, Statistics & statistics);

			/** @brief Keeps the MaxLights nearest candidates (ties to the earlier made) in creation order, the others going to the skipped list. */
			void applyBudget ();

			/** @brief The render pass over the target's colour alone, loading it; null, traced. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::RenderPass > createResolveRenderPass (const SceneRenderTarget & target) const;

			/** @brief The additive fullscreen pipeline; null, traced. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::GraphicsPipeline > createResolvePipeline (const SceneRenderTarget & target, const std::shared_ptr< Vulkan::RenderPass > & renderPass) const;

			/** @brief Whether the per-target objects were built for the target's current colour view. */
			[[nodiscard]]
			bool holdsTargetResources (const SceneRenderTarget & target) const noexcept;

			/** @brief The barriers that hand the geometry buffer to the shaders, or give it back to the scene passes. */
			static void recordGeometryBufferBarriers (const Vulkan::CommandBuffer & commandBuffer, const SceneRenderTarget & target, bool toShaders) noexcept;

			Renderer & m_renderer;
			std::shared_ptr< Vulkan::Sampler > m_sampler;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_descriptorSetLayout;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_descriptorSets;
			std::vector< std::unique_ptr< Vulkan::ShaderStorageBufferObject > > m_lightBuffers;
			std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
			std::shared_ptr< Vulkan::RenderPass > m_renderPass;
			std::shared_ptr< Vulkan::Framebuffer > m_framebuffer;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_resolvePipeline;
			std::unique_ptr< Vulkan::ComputePipeline > m_tileCullingPipeline;
			std::vector< std::unique_ptr< Vulkan::ShaderStorageBufferObject > > m_tileMaskBuffers;
			std::vector< const Scenes::Component::AbstractLightEmitter * > m_resolvedLights;
			std::vector< const Scenes::Component::AbstractLightEmitter * > m_skippedLights;
			std::vector< Candidate > m_candidates;
			std::weak_ptr< Vulkan::ImageView > m_targetColorView;
			mutable std::mutex m_statisticsAccess;
			Statistics m_statistics;
			std::optional< size_t > m_lastFrameDrawnForward;
			std::atomic_bool m_tileCullingEnabled{true};
			uint32_t m_tileCountX{0};
			uint32_t m_tileCountY{0};
			bool m_sharedResourcesReady{false};
			bool m_budgetWarningShown{false};
	};
}
