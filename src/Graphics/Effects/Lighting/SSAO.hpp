#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <volk.h>

#include "Graphics/Effects/Lighting/DenoisedTerm.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	/**
	 * @brief Screen-space ambient occlusion: how much of the hemisphere above each surface the depth buffer's nearby
	 * geometry blocks, estimated at half resolution into an 8-bit term, blurred by the shared denoise pass (5 taps each
	 * way) and multiplied into the chain colour by the shared combine pass, weighed by the surface's AO response and
	 * lessened by its emissive fraction. It never writes the chain colour itself.
	 * @note Rendering thread only. Failures are traced as errors under "SSAOEffect" and create() answers false. Until its
	 * first recorded pass after create() the effect hands empty contributions: a new target holds zeros, which would
	 * blacken the frame; afterwards a frame that records nothing combines the term the target last held.
	 */
	class SSAO final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag, also the effect's label. */
			static constexpr auto TracerTag{"SSAOEffect"};

			/** @name Settings, read by every create(). */
			/** @{ */
			static constexpr auto RadiusKey{"Core/Graphics/PostProcessing/AmbientOcclusion/ScreenSpace/Radius"};
			/** @brief Shared with the ray-traced occupant of the slot. */
			static constexpr auto IntensityKey{"Core/Graphics/PostProcessing/AmbientOcclusion/Intensity"};
			static constexpr auto BiasKey{"Core/Graphics/PostProcessing/AmbientOcclusion/ScreenSpace/Bias"};
			static constexpr auto SampleCountKey{"Core/Graphics/PostProcessing/AmbientOcclusion/ScreenSpace/SampleCount"};
			/** @} */

			/** @brief The format of the three targets: one 8-bit channel. */
			static constexpr VkFormat TargetFormat{VK_FORMAT_R8_UNORM};

			/** @brief The binding of the frame's view-reconstruction block, after the three samplers. */
			static constexpr uint32_t ViewReconstructionBinding{3};

			/** @brief What the estimator works with. */
			struct Parameters
			{
				/** @brief View-space metres around the surface that are searched. */
				float radius{0.5F};
				/** @brief How far the combine takes the term (1: fully). */
				float intensity{1.0F};
				/** @brief Metres a sample must lie behind the depth buffer to count. */
				float bias{0.025F};
				uint32_t sampleCount{32};
			};

			/** @brief The AO pass's push constants (24 bytes, both stages). */
			struct PushConstants
			{
				float texelSizeX;
				float texelSizeY;
				float radius;
				/** @brief Declared by the shader, applied only by the combine. */
				float intensity;
				float bias;
				uint32_t sampleCount;
			};

			/** @brief The size of the three targets for a frame: its integer halves, at least 1 × 1. Pure. */
			[[nodiscard]]
			static VkExtent2D targetExtent (uint32_t width, uint32_t height) noexcept;

			/** @brief The GLSL 450 fragment stage "SSAO_AO_FS" of the estimator. Pure. */
			[[nodiscard]]
			static std::string fragmentShaderSource ();

			/** @brief The constructor's parameters; creates nothing. */
			explicit SSAO (Renderer & renderer) noexcept;

			/** @brief Releases what is held, as destroy(). */
			~SSAO () override;

			SSAO (const SSAO & copy) = delete;
			SSAO (SSAO && other) = delete;
			SSAO & operator= (const SSAO & copy) = delete;
			SSAO & operator= (SSAO && other) = delete;

			[[nodiscard]]
			const char * label () const noexcept override { return TracerTag; }

			[[nodiscard]] bool requiresDepth () const noexcept override { return true; }
			[[nodiscard]] bool requiresNormals () const noexcept override { return true; }
			[[nodiscard]] bool requiresMaterialProperties () const noexcept override { return true; }
			[[nodiscard]] bool producesOverlay () const noexcept override { return true; }
			[[nodiscard]] bool usesSharedDenoise () const noexcept override { return true; }

			/**
			 * @brief Reads the settings (out-of-range ones replaced by their defaults with the settings warning), then makes
			 * the three half-size targets, the pipeline and the per-frame sets.
			 * @return false at the first step that fails, with an Error for a target or the shaders (what was made stays until destroy()).
			 */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases the sets, the pipeline and its layout, then the targets; the contributions are empty again. Safe on an effect that holds none. */
			void destroy () noexcept override;

			[[nodiscard]]
			EffectSlot slot () const noexcept override { return EffectSlot::AmbientOcclusion; }

			/**
			 * @brief Records the estimator into "SSAO_AO". Records nothing when the frame lacks its view-reconstruction
			 * block or material properties, the effect is not created, or the frame slot has no set.
			 */
			void recordPreDenoisePasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/** @brief "ssao": the term through "SSAO_BlurH" into "SSAO_BlurV"; empty before the first recorded pass. */
			[[nodiscard]]
			DenoiseContribution denoiseContribution (const FrameContext & context) override;

			/** @brief "ssao": the chain colour times the blurred term; empty before the first recorded pass. */
			[[nodiscard]]
			CombineContribution combineContribution (const FrameContext & context) const override;

			[[nodiscard]]
			const Parameters & parameters () const noexcept { return m_parameters; }

			/** @name The targets (readable by a copy): the raw term, the horizontal blur and the blurred term. */
			/** @{ */
			[[nodiscard]] const IntermediateRenderTarget & occlusionTarget () const noexcept { return m_term.raw(); }
			[[nodiscard]] const IntermediateRenderTarget & blurHTarget () const noexcept { return m_term.blurH(); }
			[[nodiscard]] const IntermediateRenderTarget & blurVTarget () const noexcept { return m_term.blurV(); }
			/** @} */

		private:

			/** @brief The layouts, the two stages and the pipeline; false, with an Error when a stage fails. */
			bool createPipeline ();

			Parameters m_parameters;
			DenoisedTerm m_term;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_inputLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_pipeline;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_descriptorSets;
	};
}
