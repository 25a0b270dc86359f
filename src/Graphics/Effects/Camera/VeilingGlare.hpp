#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <volk.h>

#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Camera
{
	/**
	 * @brief The camera's bloom: the light a lens scatters around very bright sources. The frame's light above a
	 * threshold (in nits) is extracted at half size, blurred down a five-level pyramid and back up four levels, then added
	 * to the frame; or, folded, left in the last upsample level for the tone mapping to add before it exposes the frame.
	 * @note Rendering thread only (creation, destruction, recording and the folded flag). Failures are traced as errors
	 * under "VeilingGlareEffect" and create() answers false.
	 */
	class VeilingGlare final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag, also the effect's label and the owner label of its pipelines and sets. */
			static constexpr auto TracerTag{"VeilingGlareEffect"};

			/** @brief The levels of the two pyramids. */
			static constexpr uint32_t DownsampleLevels{5};
			static constexpr uint32_t UpsampleLevels{4};

			/** @brief The format of every target. */
			static constexpr VkFormat TargetFormat{VK_FORMAT_R16G16B16A16_SFLOAT};

			/** @brief What the stack gives at construction. Threshold and intensity serve only frames without a camera. */
			struct Parameters
			{
				/** @brief In nits. */
				float threshold{1000.0F};
				float softKnee{0.5F};
				float intensity{0.03F};
				/** @brief The upsample tent's reach, in texels of the level written. */
				float spread{1.0F};
			};

			/** @brief The push constants of every pass (36 bytes). */
			struct PushConstants
			{
				float texelSizeX{0.0F};
				float texelSizeY{0.0F};
				/** @brief In the chain's pre-exposed units; 0 past the first pass. */
				float threshold{0.0F};
				float softKnee{0.0F};
				float intensity{0.0F};
				float spread{0.0F};
				/** @brief The ceiling of every pass's output. */
				float fireflyClamp{0.0F};
				uint32_t firstPass{0};
				/** @brief Takes a group's chain luminance to the displayed scale of the anti-firefly weights. */
				float karisLuminanceScale{0.0F};
			};

			static_assert(sizeof(PushConstants) == 36, "The glare passes push 36 bytes.");

			/**
			 * @brief The sizes of the downsample levels of a frame: the first half the frame, each next half the one before,
			 * never below 1 (1920 × 1080: 960×540 down to 60×33). The upsample levels take them back in reverse, the last one
			 * the first level's size. Pure.
			 */
			[[nodiscard]]
			static std::array< VkExtent2D, DownsampleLevels > downsampleSizes (uint32_t width, uint32_t height) noexcept;

			/**
			 * @brief The values pushed to the first pass of a frame (the texel size left 0): the camera's current bloom
			 * threshold and intensity (the parameters' without a camera), the threshold and the firefly ceiling
			 * max(1, threshold) × 64 in the chain's pre-exposed units, and the luminance scale of the anti-firefly weights
			 * (the context's exposure when above 0, else the inverse pre-exposure). Pure.
			 */
			[[nodiscard]]
			static PushConstants firstPassValues (const Parameters & parameters, const FrameContext & context) noexcept;

			/** @brief Stores the parameters; not folded; creates nothing. */
			VeilingGlare (Renderer & renderer, const Parameters & parameters) noexcept;

			/** @brief Releases what is held, as destroy(). */
			~VeilingGlare () override;

			VeilingGlare (const VeilingGlare & copy) = delete;
			VeilingGlare (VeilingGlare && other) = delete;
			VeilingGlare & operator= (const VeilingGlare & copy) = delete;
			VeilingGlare & operator= (VeilingGlare && other) = delete;

			[[nodiscard]]
			const char * label () const noexcept override { return TracerTag; }

			[[nodiscard]]
			bool requiresHDR () const noexcept override { return true; }

			/** @brief Its blue channel says how much of a pixel blooms and how emissive it is. */
			[[nodiscard]]
			bool requiresMaterialProperties () const noexcept override { return true; }

			/**
			 * @brief Makes the nine pyramid targets, the output, the three pipelines and the sets at that frame size.
			 * @return false, with an Error, at the first step that fails (what was made stays until destroy()).
			 */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases the sets, the pipelines and layouts, then the targets. Safe on an effect that holds none. */
			void destroy () noexcept override;

			[[nodiscard]]
			EffectSlot slot () const noexcept override { return EffectSlot::Glare; }

			/**
			 * @brief Records the pyramid over the input and, unless folded, the composite into the output.
			 * @return the output; the input itself when folded, when the effect is not created, when the frame slot has no
			 * set or when the frame has no material properties (nothing is recorded then).
			 */
			const Vulkan::TextureInterface & execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/** @brief Folded, the effect only builds its pyramid: the tone mapping adds the glare. Takes effect at the next execute(). */
			void setFolded (bool state) noexcept { m_folded = state; }

			[[nodiscard]]
			bool isFolded () const noexcept { return m_folded; }

			/** @brief The last upsample level: the glare at half size, which the tone mapping samples when folded. */
			[[nodiscard]]
			const IntermediateRenderTarget & glare () const noexcept { return m_upsample.back(); }

			[[nodiscard]]
			const Parameters & parameters () const noexcept { return m_parameters; }

		private:

			/** @brief The pyramid targets, then the output. */
			bool createTargets (uint32_t width, uint32_t height);

			/** @brief The three stages compiled and their pipelines made; false, with an Error. */
			bool createPipelines ();

			/** @brief The sets, the fixed ones written; false, with an Error. */
			bool createDescriptorSets ();

			/** @brief One fullscreen pass into the target with the set and the push constants. */
			void recordPass (const Vulkan::CommandBuffer & commandBuffer, const IntermediateRenderTarget & target, const Vulkan::GraphicsPipeline & pipeline, const Vulkan::PipelineLayout & layout, const Vulkan::DescriptorSet & set, const PushConstants & pushConstants) const;

			/* A set made once per frame slot, like every set of the effect; the pyramid's are written once at creation. */
			using DescriptorSets = std::vector< std::unique_ptr< Vulkan::DescriptorSet > >;

			Parameters m_parameters;
			bool m_folded{false};
			std::array< IntermediateRenderTarget, DownsampleLevels > m_downsample;
			std::array< IntermediateRenderTarget, UpsampleLevels > m_upsample;
			IntermediateRenderTarget m_output;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_downsamplePipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_upsamplePipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_compositePipeline;
			std::shared_ptr< Vulkan::PipelineLayout > m_downsampleLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_upsampleLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_compositeLayout;
			std::array< DescriptorSets, DownsampleLevels > m_downsampleSets;
			std::array< DescriptorSets, UpsampleLevels > m_upsampleSets;
			DescriptorSets m_compositeSets;
	};
}
