#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <volk.h>

#include "Base/ExactKey.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Vulkan
{
	class DescriptorSet;
	class DescriptorSetLayout;
	class GraphicsPipeline;
	class PipelineLayout;
	class UniformBufferObject;
}

namespace Ovl::Graphics
{
	/**
	 * @brief The post-processor's shared combine pass: folds the contributions of a batch of overlay effects into the
	 * chain colour in one fullscreen draw, into one of its two targets. It generates one fragment program per distinct
	 * layout of contributions (names, texture suffixes, needs and code; never the values) and keeps the pipeline, the
	 * per-frame descriptor sets and dynamics buffers built for it until destroy().
	 * @note Rendering thread only. Failures are traced as errors under "CombinePass"; record() then answers its input,
	 * so that the chain goes on without the contributions of that frame.
	 */
	class CombinePass final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"CombinePass"};

			/** @brief The format of the two output targets. */
			static constexpr VkFormat TargetFormat{VK_FORMAT_R16G16B16A16_SFLOAT};

			/** @brief The dynamics block holds two vec4 per contribution. */
			static constexpr uint64_t DynamicsBytesPerContribution{2 * 4 * sizeof(float)};

			/** @brief What one distinct layout of contributions is drawn with. */
			struct Variant
			{
				/** @brief Empty while the variant is incomplete, and for good once it failed. */
				std::shared_ptr< Vulkan::GraphicsPipeline > pipeline;
				std::shared_ptr< Vulkan::PipelineLayout > pipelineLayout;
				/** @brief One per frame in flight. */
				std::vector< std::unique_ptr< Vulkan::DescriptorSet > > descriptorSets;
				/** @brief One per frame in flight, DynamicsBytesPerContribution per contribution. */
				std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > dynamicsBuffers;
				/** @brief The combined-image-sampler bindings; the dynamics block sits at this binding. */
				uint32_t samplerCount{0};
			};

			/** @brief No variant, no target yet. */
			explicit CombinePass (Renderer & renderer) noexcept;

			CombinePass (const CombinePass & copy) = delete;
			CombinePass (CombinePass && other) = delete;
			CombinePass & operator= (const CombinePass & copy) = delete;
			CombinePass & operator= (CombinePass && other) = delete;

			/** @brief Releases what the pass holds, as destroy(). */
			~CombinePass () override;

			/**
			 * @brief Makes the two output targets "CombineGroup0" and "CombineGroup1" at that size (readable by a copy too).
			 * @return false, with an Error naming the target, when one cannot be made.
			 */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases every variant, then the two targets. Safe on a pass that holds nothing. */
			void destroy () noexcept override;

			/** @brief The internal slot: the pass is driven by the post-processor, never filed in a stack. */
			[[nodiscard]]
			EffectSlot slot () const noexcept override { return EffectSlot::Internal; }

			/**
			 * @brief Adds the contributions onto the input in one fullscreen pass into target (outputIndex & 1).
			 * @return that target; the input itself when the list is empty, the pass is not created, or the contributions
			 * cannot be combined this frame (traced, except a variant that failed before).
			 */
			const Vulkan::TextureInterface & record (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input,
				std::span< const CombineContribution > contributions, const FrameContext & context, uint32_t outputIndex);

			/** @brief The key of the contributions' layout, rebuilt in the pass's scratch key (valid until the next call). */
			const Base::ExactKey & buildLookupKey (std::span< const CombineContribution > contributions);

			/**
			 * @brief The variant cached under the key, built on first use for those contributions.
			 * @return null when it cannot be built (traced once: a failed variant stays cached and answers null silently).
			 */
			const Variant * getOrCreateVariant (const Base::ExactKey & key, std::span< const CombineContribution > contributions);

			/** @brief The GLSL 450 fragment stage that combines those contributions. */
			[[nodiscard]]
			static std::string buildFragmentShaderSource (std::span< const CombineContribution > contributions);

			/** @brief One of the two output targets (index & 1). */
			[[nodiscard]]
			const IntermediateRenderTarget & target (uint32_t index) const noexcept { return m_targets[index & 1U]; }

		private:

			/** @brief The two stages, the layouts and the pipeline of a new variant; false, traced when the shader fails. */
			bool createPipeline (Variant & variant, const std::shared_ptr< Vulkan::DescriptorSetLayout > & setLayout, std::span< const CombineContribution > contributions,
				const std::string & shaderName);

			/** @brief The per-frame sets and dynamics buffers of a new variant, each buffer written into its frame's set. */
			bool createPerFrameResources (Variant & variant, const std::shared_ptr< Vulkan::DescriptorSetLayout > & setLayout, std::span< const CombineContribution > contributions,
				const std::string & shaderName) const;

			/** @brief Points the frame's set at the input, the context samplers and the contributions' textures; false, traced. */
			static bool bindTextures (const Vulkan::DescriptorSet & set, const Vulkan::TextureInterface & input,
				std::span< const CombineContribution > contributions, const FrameContext & context);

			/** @brief Uploads the contributions' dynamics into the buffer; false, traced. */
			bool uploadDynamics (const Vulkan::UniformBufferObject & buffer, std::span< const CombineContribution > contributions);

			std::array< IntermediateRenderTarget, 2 > m_targets;
			std::unordered_map< Base::ExactKey, Variant > m_variants;
			Base::ExactKey m_lookupKey;
			/* The dynamics of one frame, kept to save an allocation a frame. */
			std::vector< float > m_dynamics;
	};
}
