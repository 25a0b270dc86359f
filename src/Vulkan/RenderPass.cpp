/*
 * Turns a render pass declared in steps into a Vulkan object. Attachments, subpasses and
 * dependencies collect in fixed-capacity members, multiview hangs off the create info's pNext
 * chain, and createOnHardware() then reads it all at once, so a declaration made later has no
 * effect on the handle. One subpass with a depth/stencil resolve sends the whole pass through
 * buildCreateInfo2() and vkCreateRenderPass2; otherwise the classic structures are used. Both
 * routes end by publishing a fresh serial. Destruction drops the handle and the declaration
 * together, so a new creation needs a new declaration.
 */
#include "RenderPass.hpp"

#include "AttachmentFormats.hpp"
#include "Base/Contract.hpp"
#include "Device.hpp"
#include "Diagnostics.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		// Widens a classic reference to the second-generation form, which adds an aspect mask.
		// Vulkan reads that mask for input attachments only, so its value matters less for the
		// other roles.
		VkAttachmentReference2
		reference2 (const VkAttachmentReference & reference, VkImageAspectFlags aspects) noexcept
		{
			return {VK_STRUCTURE_TYPE_ATTACHMENT_REFERENCE_2, nullptr, reference.attachment, reference.layout, aspects};
		}

		/** @brief The next creation serial of the process (the first is 1). */
		uint64_t
		nextSerial () noexcept
		{
			// One counter serves both creation routes. Relaxed order is enough because only the
			// atomicity of fetch_add matters: two threads can't get the same number. The first
			// call reads 0 and returns 1, which keeps 0 for a pass that was never created.
			static std::atomic_uint64_t s_lastSerial{0};

			return s_lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
		}
	}

	VkAttachmentDescription
	RenderPass::colorAttachment (VkFormat format, VkAttachmentLoadOp load, VkAttachmentStoreOp store, VkImageLayout initialLayout, VkImageLayout finalLayout, VkSampleCountFlagBits samples) noexcept
	{
		// The aspects must equal the colour bit exactly; a mere bit test would let a format with
		// further aspects through.
		if ( format == VK_FORMAT_UNDEFINED || formatAspects(format) != VK_IMAGE_ASPECT_COLOR_BIT )
		{
			Base::abortOnContractViolation(TracerTag, "colorAttachment(), contract violation: the format is not a colour format ! Aborting.");
		}

		return {0, format, samples, load, store, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE, initialLayout, finalLayout};
	}

	VkAttachmentDescription
	RenderPass::depthStencilAttachment (VkFormat format, VkAttachmentLoadOp load, VkAttachmentStoreOp store, VkImageLayout initialLayout, VkImageLayout finalLayout, VkSampleCountFlagBits samples, StencilOps stencil) noexcept
	{
		if ( (formatAspects(format) & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)) == 0 )
		{
			Base::abortOnContractViolation(TracerTag, "depthStencilAttachment(), contract violation: the format has neither depth nor stencil ! Aborting.");
		}

		// With AsDepth, a depth loaded with LOAD and stored with STORE gives the stencil LOAD and
		// STORE too. With DontCare the stencil contents are undefined after the pass, whatever the
		// depth does.
		const bool followsDepth = stencil == StencilOps::AsDepth;

		return {
			0, format, samples, load, store,
			followsDepth ? load : VK_ATTACHMENT_LOAD_OP_DONT_CARE, followsDepth ? store : VK_ATTACHMENT_STORE_OP_DONT_CARE,
			initialLayout, finalLayout
		};
	}

	VkSubpassDependency
	RenderPass::dependencyBefore (Scope outside, Scope pass) noexcept
	{
		// The fields alternate source and destination: subpasses, then stages, then accesses.
		// Stage and access masks are both plain 32-bit flags, so a swapped pair would still
		// compile.
		return {VK_SUBPASS_EXTERNAL, 0, outside.stages, pass.stages, outside.access, pass.access, 0};
	}

	VkSubpassDependency
	RenderPass::dependencyAfter (Scope pass, Scope outside) noexcept
	{
		return {0, VK_SUBPASS_EXTERNAL, pass.stages, outside.stages, pass.access, outside.access, 0};
	}

	// Uses two of the eight dependency slots. With seven already declared, the first append fits
	// and the second throws, leaving only the dependency before the pass.
	void
	RenderPass::addContinuationDependencies ()
	{
		/* What wrote the images last (a pass or a copy) is done before they are loaded; what reads them next waits for the store. */
		this->addSubPassDependency(dependencyBefore(TransferWrite | ColorWrite | LateDepthWrite, ColorReadWrite | EarlyDepthReadWrite));
		this->addSubPassDependency(dependencyAfter(ColorWrite | LateDepthWrite, TransferRead | ColorReadWrite));
	}

	// Only sType needs setting: the member initialiser zeroes the rest, including the null pNext
	// that enableMultiview() later chains in front of.
	RenderPass::RenderPass (std::shared_ptr< Device > device) noexcept
		: AbstractDeviceDependentObject{std::move(device)}
	{
		m_createInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
	}

	RenderPass::~RenderPass ()
	{
		// A virtual call in a destructor stops at this class, which is final, so nothing is
		// bypassed. The declaration is cleared again afterwards because destroyFromHardware()
		// returns before clearing it when there is no device.
		this->destroyFromHardware();
		this->clearDeclaration();
	}

	void
	RenderPass::enableMultiview (uint32_t viewCount) noexcept
	{
		// One bit per view: 6 views give (1 << 6) - 1 = 63, bits 0 to 5. From 32 up the full mask
		// is written out, since shifting a 32-bit value by 32 is undefined behaviour.
		const auto mask = viewCount >= 32 ? 0xFFFFFFFFU : (1U << viewCount) - 1U;

		m_viewMask = mask;
		m_correlationMask = mask;

		m_multiviewCreateInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_MULTIVIEW_CREATE_INFO;
		m_multiviewCreateInfo.subpassCount = 1;
		// The record points at members of this object, and m_createInfo points at the record. This
		// holds because the class can be neither copied nor moved.
		m_multiviewCreateInfo.pViewMasks = &m_viewMask;
		m_multiviewCreateInfo.dependencyCount = 0;
		m_multiviewCreateInfo.pViewOffsets = nullptr;
		m_multiviewCreateInfo.correlationMaskCount = 1;
		m_multiviewCreateInfo.pCorrelationMasks = &m_correlationMask;

		/* A second call would chain the record to itself. */
		if ( !m_multiview )
		{
			m_multiviewCreateInfo.pNext = m_createInfo.pNext;
			m_createInfo.pNext = &m_multiviewCreateInfo;
		}

		m_multiview = true;
	}

	// The classic subpass description has no field for a depth/stencil resolve, so a single such
	// subpass decides for the whole pass.
	bool
	RenderPass::needsRenderPass2 () const noexcept
	{
		for ( const auto & subPass : m_subPasses )
		{
			if ( subPass.hasDepthStencilResolve() )
			{
				return true;
			}
		}

		return false;
	}

	Base::StaticVector< VkSubpassDescription, RenderPass::MaxSubPasses >
	RenderPass::getSubPassDescriptions () const noexcept
	{
		Base::StaticVector< VkSubpassDescription, MaxSubPasses > descriptions;

		// Iterating by reference is essential: each description points into the subpass it came
		// from, and a copied loop variable would leave those pointers dangling.
		for ( const auto & subPass : m_subPasses )
		{
			descriptions.emplace_back(subPass.generateSubPassDescription());
		}

		return descriptions;
	}

	uint32_t
	RenderPass::firstSubPassColorAttachmentCount () const noexcept
	{
		return m_subPasses.empty() ? 0 : static_cast< uint32_t >(m_subPasses[0].colorAttachments().size());
	}

	bool
	RenderPass::createOnHardware ()
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to create this render pass !";

			return false;
		}

		// This route builds its own structures and leaves the counts and array pointers of
		// m_createInfo unfilled. It skips the warnings below, though a pass that gets here has at
		// least one subpass.
		if ( this->needsRenderPass2() )
		{
			return this->createOnHardwareV2();
		}

		if ( m_attachments.empty() )
		{
			TraceWarning{TracerTag} << "There is no attachment for this render pass !";
		}

		m_createInfo.attachmentCount = static_cast< uint32_t >(m_attachments.size());
		m_createInfo.pAttachments = m_attachments.empty() ? nullptr : m_attachments.data();

		// Must stay in scope until vkCreateRenderPass returns, as pSubpasses points into it.
		const auto descriptions = this->getSubPassDescriptions();

		if ( descriptions.empty() )
		{
			TraceWarning{TracerTag} << "There is no sub-pass description for this render pass !";
		}

		m_createInfo.subpassCount = static_cast< uint32_t >(descriptions.size());
		m_createInfo.pSubpasses = descriptions.empty() ? nullptr : descriptions.data();
		m_createInfo.dependencyCount = static_cast< uint32_t >(m_dependencies.size());
		m_createInfo.pDependencies = m_dependencies.empty() ? nullptr : m_dependencies.data();

		const auto result = vkCreateRenderPass(this->device()->handle(), &m_createInfo, nullptr, &m_handle);

		/* The descriptions live on this stack frame only. */
		m_createInfo.subpassCount = 0;
		m_createInfo.pSubpasses = nullptr;

		if ( result != VK_SUCCESS )
		{
			// destroyFromHardware() decides by the handle whether there is something to destroy,
			// so a failed creation must leave it null.
			m_handle = VK_NULL_HANDLE;

			TraceError{TracerTag} << "Unable to create a render pass : " << vkResultToCString(result) << " !";

			return false;
		}

		// Stored only after success, so a failed attempt keeps the previous serial. The release
		// pairs with the acquire load in serial().
		m_serial.store(nextSerial(), std::memory_order_release);
		this->resetLifecycle();
		this->setCreated();

		return true;
	}

	// Translates the declaration into one heap block that owns nearly all the arrays it points to.
	// The preserve lists are the exception: they still point into m_subPasses, so the result is
	// valid only while this declaration stays unchanged.
	std::unique_ptr< RenderPass::CreateInfo2 >
	RenderPass::buildCreateInfo2 () const
	{
		auto info = std::make_unique< CreateInfo2 >();

		info->attachments.reserve(m_attachments.size());

		for ( const auto & attachment : m_attachments )
		{
			info->attachments.push_back({
				VK_STRUCTURE_TYPE_ATTACHMENT_DESCRIPTION_2, nullptr,
				attachment.flags, attachment.format, attachment.samples,
				attachment.loadOp, attachment.storeOp, attachment.stencilLoadOp, attachment.stencilStoreOp,
				attachment.initialLayout, attachment.finalLayout
			});
		}

		/* Every array is sized before any pointer into it is taken. */
		info->references.resize(m_subPasses.size());
		// Sized for every subpass so that the index matches, but linked only for those that
		// resolve depth/stencil. resize() zeroes the entries, so the other descriptions keep a
		// null pNext.
		info->depthStencilResolves.resize(m_subPasses.size());
		info->subpasses.resize(m_subPasses.size());

		constexpr VkImageAspectFlags DepthStencil{VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT};

		for ( size_t index = 0; index < m_subPasses.size(); ++index )
		{
			const auto & subPass = m_subPasses[index];
			auto & references = info->references[index];

			references.reserve(subPass.inputAttachments().size() + subPass.colorAttachments().size() + subPass.resolveAttachments().size() + 2);

			for ( const auto & input : subPass.inputAttachments() )
			{
				// The classic reference carries no aspects, so they come from the attachment's
				// format. VK_ATTACHMENT_UNUSED is the largest 32-bit value, so it fails the bound
				// check and is never used as an index.
				const auto format = input.attachment < m_attachments.size() ? m_attachments[input.attachment].format : VK_FORMAT_UNDEFINED;

				references.push_back(reference2(input, formatAspects(format)));
			}

			for ( const auto & color : subPass.colorAttachments() )
			{
				references.push_back(reference2(color, VK_IMAGE_ASPECT_COLOR_BIT));
			}

			for ( const auto & resolve : subPass.resolveAttachments() )
			{
				references.push_back(reference2(resolve, VK_IMAGE_ASPECT_COLOR_BIT));
			}

			// Both are appended even when the subpass has neither, which keeps their offsets
			// fixed. An unused one is simply not pointed to below.
			references.push_back(reference2(subPass.depthStencilAttachment(), DepthStencil));
			references.push_back(reference2(subPass.depthStencilResolveAttachment(), DepthStencil));

			const auto inputCount = static_cast< uint32_t >(subPass.inputAttachments().size());
			const auto colorCount = static_cast< uint32_t >(subPass.colorAttachments().size());
			const auto resolveCount = static_cast< uint32_t >(subPass.resolveAttachments().size());
			// Taken after the last push_back, so no reallocation can invalidate it. With 1 input,
			// 2 colours and 2 resolves, the colours start at 1, the resolves at 3, the
			// depth/stencil is at 5 and its resolve at 6.
			const auto * base = references.data();

			auto & description = info->subpasses[index];
			description.sType = VK_STRUCTURE_TYPE_SUBPASS_DESCRIPTION_2;
			description.flags = subPass.flags();
			description.pipelineBindPoint = subPass.bindPoint();
			// Here each subpass carries its view mask itself, in place of the chained multiview
			// record of the classic route. All subpasses get the same mask, as Vulkan wants them
			// all zero or all non-zero.
			description.viewMask = m_multiview ? m_viewMask : 0;
			description.inputAttachmentCount = inputCount;
			description.pInputAttachments = inputCount > 0 ? base : nullptr;
			description.colorAttachmentCount = colorCount;
			description.pColorAttachments = colorCount > 0 ? base + inputCount : nullptr;
			// Vulkan has no resolve count: it reads as many entries as there are colours, so a
			// non-empty resolve list must be as long as the colour list.
			description.pResolveAttachments = resolveCount > 0 ? base + inputCount + colorCount : nullptr;
			description.pDepthStencilAttachment = subPass.hasDepthStencilAttachment() ? base + inputCount + colorCount + resolveCount : nullptr;
			description.preserveAttachmentCount = static_cast< uint32_t >(subPass.preserveAttachments().size());
			description.pPreserveAttachments = subPass.preserveAttachments().empty() ? nullptr : subPass.preserveAttachments().data();

			if ( subPass.hasDepthStencilResolve() )
			{
				auto & resolve = info->depthStencilResolves[index];
				resolve.sType = VK_STRUCTURE_TYPE_SUBPASS_DESCRIPTION_DEPTH_STENCIL_RESOLVE;
				resolve.depthResolveMode = subPass.depthResolveMode();
				resolve.stencilResolveMode = subPass.stencilResolveMode();
				resolve.pDepthStencilResolveAttachment = base + inputCount + colorCount + resolveCount + 1;

				description.pNext = &resolve;
			}
		}

		info->dependencies.reserve(m_dependencies.size());

		for ( const auto & dependency : m_dependencies )
		{
			// The last 0 is the view offset, which matters only to view-local dependencies.
			info->dependencies.push_back({
				VK_STRUCTURE_TYPE_SUBPASS_DEPENDENCY_2, nullptr,
				dependency.srcSubpass, dependency.dstSubpass, dependency.srcStageMask, dependency.dstStageMask,
				dependency.srcAccessMask, dependency.dstAccessMask, dependency.dependencyFlags, 0
			});
		}

		info->correlatedViewMask = m_correlationMask;

		auto & createInfo = info->createInfo;
		createInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO_2;
		// m_createInfo.pNext is not carried over: the multiview record belongs to the classic
		// call, and its masks are already in the subpasses and the correlation field.
		createInfo.pNext = nullptr;
		createInfo.flags = m_createInfo.flags;
		createInfo.attachmentCount = static_cast< uint32_t >(info->attachments.size());
		createInfo.pAttachments = info->attachments.empty() ? nullptr : info->attachments.data();
		createInfo.subpassCount = static_cast< uint32_t >(info->subpasses.size());
		createInfo.pSubpasses = info->subpasses.empty() ? nullptr : info->subpasses.data();
		createInfo.dependencyCount = static_cast< uint32_t >(info->dependencies.size());
		createInfo.pDependencies = info->dependencies.empty() ? nullptr : info->dependencies.data();
		createInfo.correlatedViewMaskCount = m_multiview ? 1 : 0;
		createInfo.pCorrelatedViewMasks = m_multiview ? &info->correlatedViewMask : nullptr;

		return info;
	}

	bool
	RenderPass::createOnHardwareV2 ()
	{
		// Owns the arrays the driver reads, so it has to live until the call returns.
		const auto info = this->buildCreateInfo2();

		if ( const auto result = vkCreateRenderPass2(this->device()->handle(), &info->createInfo, nullptr, &m_handle); result != VK_SUCCESS )
		{
			m_handle = VK_NULL_HANDLE;

			TraceError{TracerTag} << "Unable to create a render pass (v2 with depth resolve) : " << vkResultToCString(result) << " !";

			return false;
		}

		m_serial.store(nextSerial(), std::memory_order_release);
		this->resetLifecycle();
		this->setCreated();

		return true;
	}

	// Forgets attachments, subpasses and dependencies only. The multiview state and the serial
	// stay, so a pass declared again after destruction is still multiview.
	void
	RenderPass::clearDeclaration () noexcept
	{
		m_attachments.clear();

		for ( auto & subPass : m_subPasses )
		{
			subPass.clear();
		}

		m_subPasses.clear();
		m_dependencies.clear();
	}

	bool
	RenderPass::destroyFromHardware ()
	{
		if ( !this->hasDevice() )
		{
			/* Nothing was ever made: nothing to release. */
			if ( m_handle == VK_NULL_HANDLE && !this->isCreated() )
			{
				return true;
			}

			TraceError{TracerTag} << "No device to destroy the render pass " << static_cast< const void * >(m_handle) << " () !";

			return false;
		}

		// A null handle skips the Vulkan call but not the rest, so destroying twice is harmless
		// and returns true while the device is there.
		if ( m_handle != VK_NULL_HANDLE )
		{
			vkDestroyRenderPass(this->device()->handle(), m_handle, nullptr);
			m_handle = VK_NULL_HANDLE;
		}

		this->clearDeclaration();
		this->setDestroyed();

		return true;
	}
}
