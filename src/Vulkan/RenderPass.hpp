#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <volk.h>

#include "AbstractDeviceDependentObject.hpp"
#include "Base/StaticVector.hpp"
#include "RenderSubPass.hpp"

namespace Ovl::Vulkan
{
	/**
	 * @brief A Vulkan render pass declared in steps (attachments, subpasses, dependencies, multiview) then created once.
	 * @note Built and created by one thread before it is shared, only read afterwards. The classic creation call is used
	 * unless a subpass resolves its depth/stencil attachment, which needs vkCreateRenderPass2.
	 */
	class RenderPass final : public AbstractDeviceDependentObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanRenderPass"};

			static constexpr size_t MaxAttachments{8};
			static constexpr size_t MaxSubPasses{4};
			static constexpr size_t MaxDependencies{8};

			/** @brief What a depth-stencil attachment does with its stencil. */
			enum class StencilOps : uint8_t
			{
				/** @brief Neither loaded nor stored. */
				DontCare,
				/** @brief Loaded and stored with the depth's operations. */
				AsDepth
			};

			/** @brief One side of an external dependency: pipeline stages and the accesses made in them. Combined with |. */
			struct Scope
			{
				VkPipelineStageFlags stages;
				VkAccessFlags access;
			};

			/* The uses of the images outside a pass. */
			/** @brief Fragment shaders sample the images (shadow maps, render-to-texture targets). */
			static constexpr Scope FragmentShaderRead{VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT};
			/** @brief A copy reads the images (capture, atlas copies, the swap chain's blits). */
			static constexpr Scope TransferRead{VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT};
			/** @brief A copy or a clear writes the images. */
			static constexpr Scope TransferWrite{VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT};

			/* How a pass touches its attachments (a pass before or after it touches them the same way). */
			/** @brief Colour attachments cleared or written. */
			static constexpr Scope ColorWrite{VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT};
			/** @brief Colour attachments loaded (or blended) and written. */
			static constexpr Scope ColorReadWrite{VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT};
			/** @brief The first depth access of a pass that clears its depth: the clear and the early tests. */
			static constexpr Scope EarlyDepthWrite{VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT};
			/** @brief The first depth access of a pass that loads its depth: the load and the early tests. */
			static constexpr Scope EarlyDepthReadWrite{VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT};
			/** @brief The last depth access of a pass: the late tests and the store. */
			static constexpr Scope LateDepthWrite{VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT};

			/**
			 * @brief A colour attachment (its stencil operations don't care).
			 * @note A depth or stencil format, or VK_FORMAT_UNDEFINED, is a contract violation: the process aborts.
			 */
			[[nodiscard]]
			static VkAttachmentDescription colorAttachment (VkFormat format, VkAttachmentLoadOp load, VkAttachmentStoreOp store, VkImageLayout initialLayout, VkImageLayout finalLayout, VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT) noexcept;

			/**
			 * @brief A depth-stencil attachment; its stencil is left alone unless asked to follow the depth's operations.
			 * @note A format without depth or stencil aspect is a contract violation: the process aborts.
			 */
			[[nodiscard]]
			static VkAttachmentDescription depthStencilAttachment (VkFormat format, VkAttachmentLoadOp load, VkAttachmentStoreOp store, VkImageLayout initialLayout, VkImageLayout finalLayout, VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT, StencilOps stencil = StencilOps::DontCare) noexcept;

			/** @brief The dependency before the pass: from the outside scope (what came last) to the scope of subpass 0 (what it does first), no flags. */
			[[nodiscard]]
			static VkSubpassDependency dependencyBefore (Scope outside, Scope pass) noexcept;

			/** @brief The dependency after the pass: from the scope of subpass 0 (what it does last) to the outside scope (what comes next), no flags. */
			[[nodiscard]]
			static VkSubpassDependency dependencyAfter (Scope pass, Scope outside) noexcept;

			/** @brief The second-generation description with every array it points to. */
			struct CreateInfo2
			{
				std::vector< VkAttachmentDescription2 > attachments;
				/* One list of references per subpass: inputs, colours, resolves, then the depth/stencil and its resolve. */
				std::vector< std::vector< VkAttachmentReference2 > > references;
				std::vector< VkSubpassDescriptionDepthStencilResolve > depthStencilResolves;
				std::vector< VkSubpassDescription2 > subpasses;
				std::vector< VkSubpassDependency2 > dependencies;
				uint32_t correlatedViewMask{0};
				VkRenderPassCreateInfo2 createInfo{};
			};

			/** @brief Nothing is created on the device yet. */
			explicit RenderPass (std::shared_ptr< Device > device) noexcept;

			RenderPass (const RenderPass & copy) = delete;
			RenderPass (RenderPass && other) = delete;
			RenderPass & operator= (const RenderPass & copy) = delete;
			RenderPass & operator= (RenderPass && other) = delete;

			~RenderPass () override;

			/** @brief Appends an attachment (in attachment-index order); a ninth throws the length error. */
			void addAttachment (const VkAttachmentDescription & attachment) { m_attachments.emplace_back(attachment); }

			/** @brief Appends a subpass (in subpass-index order); a fifth throws the length error. */
			void addSubPass (const RenderSubPass & subPass) { m_subPasses.emplace_back(subPass); }

			/** @brief Appends a dependency; a ninth throws the length error. */
			void addSubPassDependency (const VkSubpassDependency & dependency) { m_dependencies.emplace_back(dependency); }

			/**
			 * @brief Appends the two dependencies of a pass that continues its colour and depth images where a pass or a
			 * copy left them (it loads them) and hands them on to a copy or a later pass: post-processing, compositing.
			 */
			void addContinuationDependencies ();

			/** @brief Six views (one per cube face), for a render pass of one subpass. Call once, before creation. */
			void enableMultiview () noexcept { this->enableMultiview(6); }

			/** @brief n views (1 to 32), for a render pass of one subpass. Call once, before creation. */
			void enableMultiview (uint32_t viewCount) noexcept;

			/** @brief Whether a subpass resolves its depth/stencil attachment. */
			[[nodiscard]]
			bool needsRenderPass2 () const noexcept;

			/** @brief The classic descriptions, one per subpass in order, pointing into the subpasses. */
			[[nodiscard]]
			Base::StaticVector< VkSubpassDescription, MaxSubPasses > getSubPassDescriptions () const noexcept;

			/** @brief The second-generation description of the declared render pass (used by the creation, exposed for checks). */
			[[nodiscard]]
			std::unique_ptr< CreateInfo2 > buildCreateInfo2 () const;

			/** @brief Creates the render pass; false with an Error on failure (missing attachments or subpasses are only warned about). */
			bool createOnHardware () override;

			/** @brief Destroys the render pass at once and forgets the declaration; false without a device. */
			bool destroyFromHardware () override;

			[[nodiscard]]
			VkRenderPass handle () const noexcept { return m_handle; }

			/**
			 * @brief A number given at each creation, never given twice in the process (0 before the first creation):
			 * unlike the handle, it cannot name another render pass once this one is destroyed. Caches key on it.
			 */
			[[nodiscard]]
			uint64_t serial () const noexcept { return m_serial.load(std::memory_order_acquire); }

			[[nodiscard]]
			const VkRenderPassCreateInfo & createInfo () const noexcept { return m_createInfo; }

			[[nodiscard]]
			const Base::StaticVector< VkAttachmentDescription, MaxAttachments > & attachments () const noexcept { return m_attachments; }

			[[nodiscard]]
			const Base::StaticVector< RenderSubPass, MaxSubPasses > & subPasses () const noexcept { return m_subPasses; }

			[[nodiscard]]
			const Base::StaticVector< VkSubpassDependency, MaxDependencies > & dependencies () const noexcept { return m_dependencies; }

			/** @brief The number of colour attachments of the first subpass (0 without subpass). */
			[[nodiscard]]
			uint32_t firstSubPassColorAttachmentCount () const noexcept;

			[[nodiscard]]
			bool isMultiviewEnabled () const noexcept { return m_multiview; }

			[[nodiscard]]
			uint32_t viewMask () const noexcept { return m_viewMask; }

			[[nodiscard]]
			uint32_t correlationMask () const noexcept { return m_correlationMask; }

		private:

			bool createOnHardwareV2 ();

			void clearDeclaration () noexcept;

			VkRenderPass m_handle{VK_NULL_HANDLE};
			std::atomic_uint64_t m_serial{0};
			VkRenderPassCreateInfo m_createInfo{};
			Base::StaticVector< VkAttachmentDescription, MaxAttachments > m_attachments;
			Base::StaticVector< RenderSubPass, MaxSubPasses > m_subPasses;
			Base::StaticVector< VkSubpassDependency, MaxDependencies > m_dependencies;
			VkRenderPassMultiviewCreateInfo m_multiviewCreateInfo{};
			uint32_t m_viewMask{0};
			uint32_t m_correlationMask{0};
			bool m_multiview{false};
	};

	/** @brief The union of two scopes: both stage sets and both access sets. */
	[[nodiscard]]
	constexpr RenderPass::Scope
	operator| (RenderPass::Scope left, RenderPass::Scope right) noexcept
	{
		return {left.stages | right.stages, left.access | right.access};
	}
}
