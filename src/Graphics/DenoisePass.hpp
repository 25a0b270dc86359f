#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <volk.h>

#include "Base/ExactKey.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Vulkan
{
	class DescriptorSet;
	class DescriptorSetLayout;
	class Framebuffer;
	class GraphicsPipeline;
	class ImageView;
	class PipelineLayout;
	class RenderPass;
	class UniformBufferObject;
}

namespace Ovl::Graphics
{
	/**
	 * @brief The post-processor's shared denoise pass: blurs the noisy results of several effects together as one
	 * separable filter, a horizontal fullscreen pass into each contribution's targetA, then a vertical one into its
	 * targetB, each writing one colour attachment per contribution. One program, render pass, pipeline, per-frame sets
	 * and dynamics buffers per distinct group, and a pair of framebuffers rebuilt when a target of the group changes,
	 * all cached until destroy().
	 * @note Rendering thread only. Failures are traced as errors under "DenoisePass"; record() then answers false.
	 */
	class DenoisePass final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"DenoisePass"};

			/** @brief The contributions one render pass filters: the attachment lists of a render pass and a framebuffer hold 8. */
			static constexpr size_t MaxContributionsPerPass{8};

			/** @brief The dynamics block holds one vec4 per contribution. */
			static constexpr uint64_t DynamicsBytesPerContribution{4 * sizeof(float)};

			/** @brief What one distinct group of at most MaxContributionsPerPass contributions is filtered with. */
			struct Variant
			{
				/** @brief One subpass, one colour attachment per contribution in targetA's format, ending in the shader read layout. */
				std::shared_ptr< Vulkan::RenderPass > renderPass;
				/** @brief Empty while the variant is incomplete, and for good once it failed. */
				std::shared_ptr< Vulkan::GraphicsPipeline > pipeline;
				std::shared_ptr< Vulkan::PipelineLayout > pipelineLayout;
				/** @brief One per frame in flight each. */
				std::vector< std::unique_ptr< Vulkan::DescriptorSet > > horizontalSets;
				std::vector< std::unique_ptr< Vulkan::DescriptorSet > > verticalSets;
				/** @brief One per frame in flight, DynamicsBytesPerContribution per contribution, bound in both sets. */
				std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > dynamicsBuffers;
				/** @brief Over the targetA views (horizontal) and the targetB views (vertical). */
				std::unique_ptr< Vulkan::Framebuffer > horizontalFramebuffer;
				std::unique_ptr< Vulkan::Framebuffer > verticalFramebuffer;
				/**
				 * @brief The views the framebuffers were built from, held with them: a view made after one of them was
				 * destroyed may be given the same handle, never the same object while it is held.
				 */
				std::vector< std::shared_ptr< Vulkan::ImageView > > horizontalViews;
				std::vector< std::shared_ptr< Vulkan::ImageView > > verticalViews;
				/** @brief The combined-image-sampler bindings; the dynamics block sits at this binding. */
				uint32_t samplerCount{0};
				/** @brief The size of the first contribution's targetA. */
				VkExtent2D extent{};
			};

			/** @brief One group of the contributions of a flush: same targetA extent, in their order. */
			using Group = std::vector< DenoiseContribution >;

			/** @brief No variant yet. */
			explicit DenoisePass (Renderer & renderer) noexcept;

			DenoisePass (const DenoisePass & copy) = delete;
			DenoisePass (DenoisePass && other) = delete;
			DenoisePass & operator= (const DenoisePass & copy) = delete;
			DenoisePass & operator= (DenoisePass && other) = delete;

			/** @brief Releases what the pass holds, as destroy(). */
			~DenoisePass () override;

			/** @brief Nothing is sized in advance: always true. */
			bool create (uint32_t /*width*/, uint32_t /*height*/) override { return true; }

			/** @brief Releases every variant. Safe on a pass that holds nothing. */
			void destroy () noexcept override;

			/** @brief The internal slot: the pass is driven by the post-processor, never filed in a stack. */
			[[nodiscard]]
			EffectSlot slot () const noexcept override { return EffectSlot::Internal; }

			/**
			 * @brief The post-processor's grouping of a flush's contributions by the extent of their targetA: groups in
			 * the order of their first members, each keeping the contributions' order. A contribution without targetA is
			 * dropped with an Error naming it, under the post-processor's tag.
			 */
			[[nodiscard]]
			static std::vector< Group > groupByExtent (std::vector< DenoiseContribution > contributions);

			/**
			 * @brief Records the horizontal then the vertical pass of the group (by runs of MaxContributionsPerPass when
			 * it holds more). The targets are left in the shader read layout.
			 * @return true when every pass was recorded (also for an empty group); false, traced, when a contribution lacks
			 * its source or a target, its targets are not created, or its targetA has not the first one's extent, or its
			 * targetB not its targetA's extent and format (nothing recorded then), or when a run cannot be recorded.
			 */
			bool record (const Vulkan::CommandBuffer & commandBuffer, std::span< const DenoiseContribution > group, const FrameContext & context);

			/** @brief The key of a run of at most MaxContributionsPerPass contributions, rebuilt in the scratch key (valid until the next call). */
			const Base::ExactKey & buildLookupKey (std::span< const DenoiseContribution > group);

			/**
			 * @brief The variant cached under the key, built on first use for that run (one that record() accepts: its
			 * targets made, at most MaxContributionsPerPass contributions).
			 * @return null when it cannot be built (traced once: a failed variant stays cached and answers null silently).
			 */
			Variant * getOrCreateVariant (const Base::ExactKey & key, std::span< const DenoiseContribution > group);

			/** @brief The GLSL 450 fragment stage that filters the run, one output per contribution. */
			[[nodiscard]]
			static std::string buildFragmentShaderSource (std::span< const DenoiseContribution > group);

			/** @brief The render pass of the run (its targetA set, at most MaxContributionsPerPass): one attachment per contribution; null, traced, on failure. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::RenderPass > createRenderPass (std::span< const DenoiseContribution > group) const;

			/**
			 * @brief Keeps the variant's framebuffers when they were built over the views of these targets; otherwise builds
			 * the pair again and retires the old one through the renderer's deferred destructor.
			 * @return false, traced, when the new pair cannot be made (the old pair stays).
			 */
			bool updateFramebuffers (Variant & variant, std::span< const DenoiseContribution > group) const;

		private:

			/** @brief Whether every contribution of the group can be recorded with the first one's extent; traced with the first one that cannot. */
			[[nodiscard]]
			static bool isConsistent (std::span< const DenoiseContribution > group);

			/** @brief The two passes of one run of at most MaxContributionsPerPass contributions. */
			bool recordRun (const Vulkan::CommandBuffer & commandBuffer, std::span< const DenoiseContribution > run, const FrameContext & context);

			/** @brief The two stages, the layouts and the pipeline of a new variant; false, traced when the shader fails. */
			bool createPipeline (Variant & variant, const std::shared_ptr< Vulkan::DescriptorSetLayout > & setLayout, std::span< const DenoiseContribution > run,
				const std::string & shaderName) const;

			/** @brief The per-frame sets and dynamics buffers of a new variant, each buffer written into both sets of its frame. */
			bool createPerFrameResources (Variant & variant, const std::shared_ptr< Vulkan::DescriptorSetLayout > & setLayout, std::span< const DenoiseContribution > run,
				const std::string & shaderName) const;

			/** @brief Points the frame's two sets at the guides, the sources (horizontal) and the targetA (vertical); false, traced. */
			static bool bindTextures (const Vulkan::DescriptorSet & horizontalSet, const Vulkan::DescriptorSet & verticalSet, std::span< const DenoiseContribution > run,
				const FrameContext & context);

			/** @brief Uploads the run's dynamics into the buffer; false, traced. */
			bool uploadDynamics (const Vulkan::UniformBufferObject & buffer, std::span< const DenoiseContribution > run);

			std::unordered_map< Base::ExactKey, Variant > m_variants;
			Base::ExactKey m_lookupKey;
			/* The dynamics of one run, kept to save an allocation a frame. */
			std::vector< float > m_dynamics;
	};
}
