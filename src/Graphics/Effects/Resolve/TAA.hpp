#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <volk.h>

#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Resolve
{
	/**
	 * @brief Temporal anti-aliasing. The scene is drawn with a sub-pixel jitter of its projection; each frame the pixel
	 * centre's colour is reconstructed from the current jittered samples, an accumulated history is reprojected along the
	 * motion vectors and kept where it still shows the same surface (its depth, a motion mark, a reactive mark and, on
	 * flagged frames, a large change of brightness), clipped to the current neighbourhood's colour box where it does not,
	 * and blended in. The history doubles as the output; its alpha carries the signed linear depth of its surface.
	 * @note Rendering thread only. Failures are traced as errors under "TAAEffect" and create() answers false.
	 */
	class TAA final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag, also the effect's label and the owner label of its pipelines and sets. */
			static constexpr auto TracerTag{"TAAEffect"};

			/** @brief The format of the history and debug-view targets. */
			static constexpr VkFormat TargetFormat{VK_FORMAT_R16G16B16A16_SFLOAT};

			/** @name The settings read at each create(). */
			/** @{ */
			static constexpr auto AlphaKey{"Core/Graphics/PostProcessing/TemporalAA/Alpha"};
			static constexpr float DefaultGraphicsPPTemporalAAAlpha{0.1F};
			static constexpr float MinGraphicsPPTemporalAAAlpha{0.0F};
			static constexpr float MaxGraphicsPPTemporalAAAlpha{1.0F};
			static constexpr auto VarianceGammaKey{"Core/Graphics/PostProcessing/TemporalAA/VarianceGamma"};
			static constexpr float DefaultGraphicsPPTemporalAAVarianceGamma{1.0F};
			static constexpr float MinGraphicsPPTemporalAAVarianceGamma{0.0F};
			static constexpr float MaxGraphicsPPTemporalAAVarianceGamma{10.0F};
			static constexpr auto LargeChangeThresholdKey{"Core/Graphics/PostProcessing/TemporalAA/LargeChangeThreshold"};
			static constexpr float DefaultGraphicsPPTemporalAALargeChangeThreshold{0.25F};
			static constexpr float MinGraphicsPPTemporalAALargeChangeThreshold{0.0F};
			static constexpr float MaxGraphicsPPTemporalAALargeChangeThreshold{1.0F};
			static constexpr auto LumaWeightingKey{"Core/Graphics/PostProcessing/TemporalAA/LumaWeighting"};
			static constexpr bool DefaultGraphicsPPTemporalAALumaWeighting{true};
			static constexpr auto DebugNonFiniteKey{"Core/Graphics/PostProcessing/DebugNonFinite"};
			static constexpr bool DefaultGraphicsPPDebugNonFinite{false};
			static constexpr auto DebugViewKey{"Core/Graphics/PostProcessing/TemporalAA/DebugView"};
			static constexpr uint32_t DefaultGraphicsPPTemporalAADebugView{0};
			/** @brief Larger debug views draw this one. */
			static constexpr uint32_t LastDebugView{3};
			/** @} */

			/** @brief The push constants of the resolve (52 bytes); the switches travel as 1.0 or 0.0. */
			struct PushConstants
			{
				float texelSizeX{0.0F};
				float texelSizeY{0.0F};
				float alpha{1.0F};
				float varianceGamma{0.0F};
				float lumaWeighting{0.0F};
				float jitterUVX{0.0F};
				float jitterUVY{0.0F};
				float debugNonFinite{0.0F};
				float displayExposure{0.0F};
				float debugView{0.0F};
				float reactiveEnabled{0.0F};
				float historyRescale{1.0F};
				float largeChangeThreshold{0.0F};
			};

			static_assert(sizeof(PushConstants) == 52, "The resolve pushes 52 bytes.");

			/** @brief An effect of that renderer; the settings are read at create(). */
			explicit TAA (Renderer & renderer) noexcept : IndirectPostProcessEffect{renderer} { }

			/** @brief Releases what is held, as destroy(). */
			~TAA () override;

			TAA (const TAA & copy) = delete;
			TAA (TAA && other) = delete;
			TAA & operator= (const TAA & copy) = delete;
			TAA & operator= (TAA && other) = delete;

			[[nodiscard]]
			const char * label () const noexcept override { return TracerTag; }

			[[nodiscard]] bool requiresDepth () const noexcept override { return true; }
			[[nodiscard]] bool requiresHDR () const noexcept override { return true; }
			[[nodiscard]] bool requiresVelocity () const noexcept override { return true; }
			/** @brief The renderer jitters the projection while an enabled TAA is in the chain. */
			[[nodiscard]] bool requiresJitter () const noexcept override { return true; }

			/**
			 * @brief Reads the settings, makes the two histories (and the debug view when one is asked), compiles the two
			 * resolve variants and makes their pipelines and the per-frame sets. The history starts invalid.
			 * @return false, with an Error, at the first step that fails; what was made stays until destroy().
			 */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases the sets, the pipelines and layout, then the targets; drops the history. Safe on an effect that holds none. */
			void destroy () noexcept override;

			[[nodiscard]]
			EffectSlot slot () const noexcept override { return EffectSlot::TemporalAA; }

			/**
			 * @brief Resolves the frame into this frame's history, which becomes the next frame's history.
			 * @return the history written (the debug view when one is drawn); the input itself, with nothing recorded, without
			 * a view-reconstruction block, when not created or when the frame slot has no set.
			 */
			const Vulkan::TextureInterface & execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/**
			 * @brief The resolve's values for a frame of a history of that size: the blend weight (1 without a usable history:
			 * none yet, or no depth or velocity), the jitter in UV units, the history's rescale from its pre-exposure to this
			 * frame's. Pure but for reading the effect's fields.
			 */
			[[nodiscard]]
			PushConstants pushConstants (uint32_t width, uint32_t height, const FrameContext & context) const noexcept;

			[[nodiscard]] float alpha () const noexcept { return m_alpha; }
			[[nodiscard]] float varianceGamma () const noexcept { return m_varianceGamma; }
			[[nodiscard]] float largeChangeThreshold () const noexcept { return m_largeChangeThreshold; }
			[[nodiscard]] uint32_t debugView () const noexcept { return m_debugView; }
			[[nodiscard]] bool lumaWeighting () const noexcept { return m_lumaWeighting; }
			[[nodiscard]] bool debugNonFinite () const noexcept { return m_debugNonFinite; }
			[[nodiscard]] bool isHistoryValid () const noexcept { return m_historyValid; }
			/** @brief The history the next execute() writes. */
			[[nodiscard]] uint32_t writeIndex () const noexcept { return m_writeIndex; }

			/** @brief Whether a frame with those flags runs the variant with the large-change test. */
			[[nodiscard]]
			bool usesLargeChangePipeline (const FrameContext & context) const noexcept { return context.temporalDiscontinuity && m_largeChangeThreshold < 1.0F; }

		private:

			/** @brief The fragment source of the resolve, with or without the large-change test. */
			[[nodiscard]]
			static std::string resolveSource (bool largeChange);

			float m_alpha{DefaultGraphicsPPTemporalAAAlpha};
			float m_varianceGamma{DefaultGraphicsPPTemporalAAVarianceGamma};
			float m_largeChangeThreshold{DefaultGraphicsPPTemporalAALargeChangeThreshold};
			uint32_t m_debugView{DefaultGraphicsPPTemporalAADebugView};
			bool m_lumaWeighting{DefaultGraphicsPPTemporalAALumaWeighting};
			bool m_debugNonFinite{DefaultGraphicsPPDebugNonFinite};
			std::array< IntermediateRenderTarget, 2 > m_historyTargets;
			IntermediateRenderTarget m_debugViewTarget;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_resolvePipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_largeChangePipeline;
			std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_descriptorSets;
			uint32_t m_writeIndex{0};
			bool m_historyValid{false};
			float m_previousPreExposure{0.0F};
	};
}
