#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <volk.h>

#include "Base/Math/Matrix.hpp"
#include "Graphics/CloudBlock.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief The clouds' shadow map for the sun: a square target whose texels hold, along the light ray through them,
	 * where the clouds begin (R, metres along the light), their mean extinction over their thickness (G) and their total
	 * optical depth (B), A 1; a texel without cloud holds (range, 0, 0, 1). A receiver at depth d along the light gets
	 * the transmittance exp(−min(B, G × max(d − R, 0))). One fullscreen pass marches every texel's ray through the cloud
	 * boxes it crosses, reading the shapes through the bindless 3D array.
	 * @note Rendering thread only. The owner sets the resolution and the coverage before create(); it builds a new map
	 * rather than resizing this one. Failures are traced as errors under "CloudShadowMap".
	 */
	class CloudShadowMap final : public IndirectPostProcessEffect
	{
		public:

			static constexpr auto TracerTag{"CloudShadowMap"};

			static constexpr VkFormat TargetFormat{VK_FORMAT_R16G16B16A16_SFLOAT};

			/** @brief The march steps per texel over the crossed intervals. */
			static constexpr float StepCount{48.0F};

			/** @brief The least depth range either side of the map plane, metres. */
			static constexpr float MinimumRange{2000.0F};

			/** @brief The uniform block "OvCloudShadow" (std140, 3680 bytes). */
			struct ShadowBlock
			{
				/** @brief (u, v, depth, 1) to the world. */
				std::array< float, 16 > mapToWorld{};
				/** @brief xyz the direction the light travels in, w the cloud count. */
				std::array< float, 4 > lightDirection{};
				/** @brief x the depth range either side of the map plane, y the step count. */
				std::array< float, 4 > parameters{};
				std::array< CloudBlock, MaxCloudBlocks > clouds{};
			};

			static_assert(sizeof(ShadowBlock) == 3680, "The cloud shadow block is 3680 bytes.");

			/**
			 * @brief The map's march, after CloudBlockGLSL and the block "ovShadow": it reads `float
			 * ovCloudShadowDensity(OvCloud cloud, vec3 uvw)` (the shape's density, defined after it) and writes outBeer.
			 */
			static const std::string_view MarchGLSL;

			/** @brief The GLSL of the block's members, between the braces of its declaration. */
			static const std::string_view BlockMembersGLSL;

			/** @brief The fragment stage "CloudShadowMap_FS": the block at set 0, the march, the bindless shape read at set 1. */
			[[nodiscard]]
			static std::string fragmentShaderSource ();

			/**
			 * @brief The block of a recording: the guarded inverse of the world-to-map matrix, the light direction from its
			 * third row, the count held to 32, the range raised to MinimumRange, the clouds as given. Pure.
			 */
			[[nodiscard]]
			static ShadowBlock shadowBlock (const std::array< CloudBlock, MaxCloudBlocks > & clouds, uint32_t count, const Base::Math::Matrix< 4, float > & worldToMap, float range) noexcept;

			/** @brief A map of no resolution and no coverage yet; creates nothing. */
			explicit CloudShadowMap (Renderer & renderer) noexcept;

			~CloudShadowMap () override;

			CloudShadowMap (const CloudShadowMap & copy) = delete;
			CloudShadowMap (CloudShadowMap && other) = delete;
			CloudShadowMap & operator= (const CloudShadowMap & copy) = delete;
			CloudShadowMap & operator= (CloudShadowMap && other) = delete;

			[[nodiscard]] const char * label () const noexcept override { return TracerTag; }

			[[nodiscard]] EffectSlot slot () const noexcept override { return EffectSlot::Internal; }

			/** @brief Makes the resolution² target, its pipeline and the per-frame sets and buffers; the arguments are not used. False, traced, on failure. */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases the buffers, the sets, the pipeline and its layout, then the target. */
			void destroy () noexcept override;

			/**
			 * @brief Records the map's pass for the clouds (the first count of them, at most 32) seen through the
			 * world-to-map matrix, over range metres either side of the map plane. False when not created or the upload
			 * fails (the map keeps its previous content).
			 */
			bool record (const Vulkan::CommandBuffer & commandBuffer, const std::array< CloudBlock, MaxCloudBlocks > & clouds, uint32_t count, const Base::Math::Matrix< 4, float > & worldToMap, float range);

			void setResolution (uint32_t resolution) noexcept { m_resolution = resolution; }
			void setCoverage (float coverage) noexcept { m_coverage = coverage; }

			[[nodiscard]] uint32_t resolution () const noexcept { return m_resolution; }
			[[nodiscard]] float coverage () const noexcept { return m_coverage; }

			/** @brief The map itself, shared so that the bindless set can hold it. */
			[[nodiscard]] const std::shared_ptr< IntermediateRenderTarget > & target () const noexcept { return m_target; }

		private:

			std::shared_ptr< IntermediateRenderTarget > m_target{std::make_shared< IntermediateRenderTarget >()};
			std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_pipeline;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_descriptorSets;
			std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > m_uniformBuffers;
			uint32_t m_resolution{0};
			float m_coverage{0.0F};
	};
}
