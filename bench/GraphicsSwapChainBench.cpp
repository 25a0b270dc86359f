/*
 * Frames per second of acquire, clear, present on a 320x240 window of the virtual display, on lavapipe without the
 * validation layer:
 * - through the engine: the renderer's swap chain (acquireNextImage(), its offscreen-composite pass and framebuffer,
 *   present()) with the engine's command buffer and queue wrappers;
 * - a bare Vulkan loop written here: its own chain on the same window surface, with the engine chain's format, extent,
 *   image count and present mode, its own render pass of the same two attachments (colour cleared and presented, depth
 *   cleared), raw command recording, vkQueueSubmit and vkQueuePresentKHR.
 * - the engine's empty frame: the renderer's beginFrame() and renderFrame() with no scene (the frame the engine draws
 *   before any scene exists), against the same bare loop.
 * - the same empty frame with "Core/Video/FrameRateLimit" at 30 and 60, paced by the renderer's limiter (it sleeps to an
 *   absolute moment short of the period's end, then yields for the rest), against the bare loop paced by a sleep to the
 *   same 1/30 s or 1/60 s deadlines: the rate each keeps, the spread of its frame periods, and the rendering thread's
 *   processor time per frame (cpu_ratio: the engine's over the bare loop's).
 * Both keep one frame in flight per image (a fence, an image-available semaphore and a command buffer per slot) and the
 * renderer's present semaphore per image. Vertical sync is off, so the present mode is IMMEDIATE where the surface offers it.
 */

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/RendererTesting.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Surface.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/Semaphore.hpp"
#include "Window.hpp"

namespace
{
	using namespace Ovl;

	constexpr int WindowWidth{320};
	constexpr int WindowHeight{240};
	constexpr uint64_t Timeout{5'000'000'000ULL};

	/* The calling thread's processor time: what each loop costs the rendering thread, whatever the machine's load. */
	double
	threadCPUSeconds ()
	{
		timespec time{};
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);

		return static_cast< double >(time.tv_sec) + static_cast< double >(time.tv_nsec) * 1e-9;
	}

	void
	ensureEnvironment ()
	{
		static Tests::GPUEnvironment environment;
		static const bool ready = (environment.SetUp(), true);

		static_cast< void >(ready);
	}

	/* A started renderer on a 320x240 window, vertical sync off, without the validation layer; frameRateLimit 0 leaves the
	 * limiter off. */
	std::unique_ptr< Tests::RendererHarness >
	startRenderer (uint32_t frameRateLimit = 0)
	{
		auto harness = std::make_unique< Tests::RendererHarness >(std::vector< std::string >{}, false);
		auto & settings = harness->platform().settings();
		settings.set< int >("Core/Video/Window/Width", WindowWidth);
		settings.set< int >("Core/Video/Window/Height", WindowHeight);
		settings.set< bool >(Vulkan::VideoEnableTripleBufferingKey, true);
		settings.set< bool >(Vulkan::VideoEnableVSyncKey, false);
		settings.set< uint32_t >("Core/Video/FrameRateLimit", frameRateLimit);

		if ( !harness->start() || harness->renderer().swapChain() == nullptr )
		{
			return nullptr;
		}

		return harness;
	}

	/* One frame in flight: its fence (created signalled), its image-available semaphore. */
	struct Slot
	{
		explicit Slot (const std::shared_ptr< Vulkan::Device > & device)
			: fence{device, VK_FENCE_CREATE_SIGNALED_BIT}, imageAvailable{device}
		{
			fence.createOnHardware();
			imageAvailable.createOnHardware();
		}

		Vulkan::Sync::Fence fence;
		Vulkan::Sync::Semaphore imageAvailable;
	};

	std::array< VkClearValue, 2 >
	clearValues (uint64_t frame)
	{
		VkClearValue color{};
		color.color = {{static_cast< float >(frame % 16) / 16.0F, 0.25F, 0.5F, 1.0F}};
		VkClearValue depth{};
		depth.depthStencil = {1.0F, 0};

		return {color, depth};
	}

	/* The engine's loop: the renderer's chain, its composite pass, the engine's command buffers and queue. */
	class EngineLoop final
	{
		public:

			explicit EngineLoop (Graphics::Renderer & renderer)
				: m_renderer{renderer},
				m_pool{std::make_shared< Vulkan::CommandPool >(renderer.device(), renderer.graphicsQueue()->familyIndex(), false, true)}
			{
				m_pool->createOnHardware();

				for ( uint32_t index = 0; index < renderer.swapChain()->imageCount(); ++index )
				{
					m_slots.push_back(std::make_unique< Slot >(renderer.device()));
					m_commandBuffers.push_back(std::make_unique< Vulkan::CommandBuffer >(m_pool));
				}
			}

			/* Frames through the engine's chain; false when an image could not be acquired. */
			bool
			run (uint64_t frames)
			{
				auto & swapChain = *m_renderer.swapChain();
				const auto * queue = m_renderer.graphicsQueue();

				for ( uint64_t frame = 0; frame < frames; ++frame )
				{
					const auto slotIndex = frame % m_slots.size();
					auto & slot = *m_slots[slotIndex];
					const auto & commandBuffer = *m_commandBuffers[slotIndex];

					slot.fence.waitAndReset(Timeout);

					const auto imageIndex = swapChain.acquireNextImage(&slot.imageAvailable, Timeout);

					if ( !imageIndex.has_value() )
					{
						return false;
					}

					commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
					commandBuffer.beginRenderPass(*swapChain.offscreenCompositeFramebuffer(), swapChain.renderArea(), clearValues(frame));
					commandBuffer.endRenderPass();
					commandBuffer.end();

					const std::array< VkSemaphore, 1 > waits{slot.imageAvailable.handle()};
					const std::array< VkPipelineStageFlags, 1 > stages{VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT};
					const std::array< VkSemaphore, 1 > signals{m_renderer.presentSemaphore(*imageIndex)->handle()};
					Vulkan::SynchInfo synchInfo{};
					synchInfo.waitSemaphores = waits;
					synchInfo.waitStages = stages;
					synchInfo.signalSemaphores = signals;
					synchInfo.fence = slot.fence.handle();

					queue->submit(commandBuffer.handle(), synchInfo);
					swapChain.present(*imageIndex, queue, signals[0]);
				}

				m_renderer.device()->waitIdle("EngineLoop");

				return true;
			}

		private:

			Graphics::Renderer & m_renderer;
			std::shared_ptr< Vulkan::CommandPool > m_pool;
			std::vector< std::unique_ptr< Slot > > m_slots;
			std::vector< std::unique_ptr< Vulkan::CommandBuffer > > m_commandBuffers;
	};

	/* The bare loop calls the driver through its own device-level entry points (the engine's are private to the library). */
	struct BareFunctions
	{
		void
		load (PFN_vkGetInstanceProcAddr getInstanceProcAddr, VkInstance instance, VkDevice device)
		{
			const auto getDeviceProcAddr = reinterpret_cast< PFN_vkGetDeviceProcAddr >(getInstanceProcAddr(instance, "vkGetDeviceProcAddr"));

			CreateSwapchainKHR = reinterpret_cast< PFN_vkCreateSwapchainKHR >(getDeviceProcAddr(device, "vkCreateSwapchainKHR"));
			DestroySwapchainKHR = reinterpret_cast< PFN_vkDestroySwapchainKHR >(getDeviceProcAddr(device, "vkDestroySwapchainKHR"));
			GetSwapchainImagesKHR = reinterpret_cast< PFN_vkGetSwapchainImagesKHR >(getDeviceProcAddr(device, "vkGetSwapchainImagesKHR"));
			AcquireNextImageKHR = reinterpret_cast< PFN_vkAcquireNextImageKHR >(getDeviceProcAddr(device, "vkAcquireNextImageKHR"));
			QueuePresentKHR = reinterpret_cast< PFN_vkQueuePresentKHR >(getDeviceProcAddr(device, "vkQueuePresentKHR"));
			CreateRenderPass = reinterpret_cast< PFN_vkCreateRenderPass >(getDeviceProcAddr(device, "vkCreateRenderPass"));
			DestroyRenderPass = reinterpret_cast< PFN_vkDestroyRenderPass >(getDeviceProcAddr(device, "vkDestroyRenderPass"));
			CreateCommandPool = reinterpret_cast< PFN_vkCreateCommandPool >(getDeviceProcAddr(device, "vkCreateCommandPool"));
			DestroyCommandPool = reinterpret_cast< PFN_vkDestroyCommandPool >(getDeviceProcAddr(device, "vkDestroyCommandPool"));
			CreateImageView = reinterpret_cast< PFN_vkCreateImageView >(getDeviceProcAddr(device, "vkCreateImageView"));
			DestroyImageView = reinterpret_cast< PFN_vkDestroyImageView >(getDeviceProcAddr(device, "vkDestroyImageView"));
			CreateFramebuffer = reinterpret_cast< PFN_vkCreateFramebuffer >(getDeviceProcAddr(device, "vkCreateFramebuffer"));
			DestroyFramebuffer = reinterpret_cast< PFN_vkDestroyFramebuffer >(getDeviceProcAddr(device, "vkDestroyFramebuffer"));
			AllocateCommandBuffers = reinterpret_cast< PFN_vkAllocateCommandBuffers >(getDeviceProcAddr(device, "vkAllocateCommandBuffers"));
			CreateFence = reinterpret_cast< PFN_vkCreateFence >(getDeviceProcAddr(device, "vkCreateFence"));
			DestroyFence = reinterpret_cast< PFN_vkDestroyFence >(getDeviceProcAddr(device, "vkDestroyFence"));
			CreateSemaphore = reinterpret_cast< PFN_vkCreateSemaphore >(getDeviceProcAddr(device, "vkCreateSemaphore"));
			DestroySemaphore = reinterpret_cast< PFN_vkDestroySemaphore >(getDeviceProcAddr(device, "vkDestroySemaphore"));
			DeviceWaitIdle = reinterpret_cast< PFN_vkDeviceWaitIdle >(getDeviceProcAddr(device, "vkDeviceWaitIdle"));
			WaitForFences = reinterpret_cast< PFN_vkWaitForFences >(getDeviceProcAddr(device, "vkWaitForFences"));
			ResetFences = reinterpret_cast< PFN_vkResetFences >(getDeviceProcAddr(device, "vkResetFences"));
			BeginCommandBuffer = reinterpret_cast< PFN_vkBeginCommandBuffer >(getDeviceProcAddr(device, "vkBeginCommandBuffer"));
			CmdBeginRenderPass = reinterpret_cast< PFN_vkCmdBeginRenderPass >(getDeviceProcAddr(device, "vkCmdBeginRenderPass"));
			CmdEndRenderPass = reinterpret_cast< PFN_vkCmdEndRenderPass >(getDeviceProcAddr(device, "vkCmdEndRenderPass"));
			EndCommandBuffer = reinterpret_cast< PFN_vkEndCommandBuffer >(getDeviceProcAddr(device, "vkEndCommandBuffer"));
			QueueSubmit = reinterpret_cast< PFN_vkQueueSubmit >(getDeviceProcAddr(device, "vkQueueSubmit"));
		}

		PFN_vkCreateSwapchainKHR CreateSwapchainKHR{nullptr};
		PFN_vkDestroySwapchainKHR DestroySwapchainKHR{nullptr};
		PFN_vkGetSwapchainImagesKHR GetSwapchainImagesKHR{nullptr};
		PFN_vkAcquireNextImageKHR AcquireNextImageKHR{nullptr};
		PFN_vkQueuePresentKHR QueuePresentKHR{nullptr};
		PFN_vkCreateRenderPass CreateRenderPass{nullptr};
		PFN_vkDestroyRenderPass DestroyRenderPass{nullptr};
		PFN_vkCreateCommandPool CreateCommandPool{nullptr};
		PFN_vkDestroyCommandPool DestroyCommandPool{nullptr};
		PFN_vkCreateImageView CreateImageView{nullptr};
		PFN_vkDestroyImageView DestroyImageView{nullptr};
		PFN_vkCreateFramebuffer CreateFramebuffer{nullptr};
		PFN_vkDestroyFramebuffer DestroyFramebuffer{nullptr};
		PFN_vkAllocateCommandBuffers AllocateCommandBuffers{nullptr};
		PFN_vkCreateFence CreateFence{nullptr};
		PFN_vkDestroyFence DestroyFence{nullptr};
		PFN_vkCreateSemaphore CreateSemaphore{nullptr};
		PFN_vkDestroySemaphore DestroySemaphore{nullptr};
		PFN_vkDeviceWaitIdle DeviceWaitIdle{nullptr};
		PFN_vkWaitForFences WaitForFences{nullptr};
		PFN_vkResetFences ResetFences{nullptr};
		PFN_vkBeginCommandBuffer BeginCommandBuffer{nullptr};
		PFN_vkCmdBeginRenderPass CmdBeginRenderPass{nullptr};
		PFN_vkCmdEndRenderPass CmdEndRenderPass{nullptr};
		PFN_vkEndCommandBuffer EndCommandBuffer{nullptr};
		PFN_vkQueueSubmit QueueSubmit{nullptr};
	};

	BareFunctions bare;

	/* The bare loop's own chain and objects, on the engine's device and window surface. */
	struct BareChain
	{
		BareChain (Graphics::Renderer & renderer, PFN_vkGetInstanceProcAddr getInstanceProcAddr)
			: device{renderer.device()}
		{
			auto & engineChain = *renderer.swapChain();
			createInfo = engineChain.createInfo();
			const auto depthFormat = engineChain.depthStencilFormat();

			/* A window surface takes one chain: the engine's goes first. */
			engineChain.destroyFromHardware();

			createInfo.surface = renderer.window().surface()->handle();
			createInfo.oldSwapchain = VK_NULL_HANDLE;

			const auto handle = device->handle();

			bare.load(getInstanceProcAddr, renderer.vulkanInstance().handle(), handle);

			if ( bare.CreateSwapchainKHR(handle, &createInfo, nullptr, &swapChain) != VK_SUCCESS )
			{
				return;
			}

			uint32_t count = 0;
			bare.GetSwapchainImagesKHR(handle, swapChain, &count, nullptr);
			images.resize(count);
			bare.GetSwapchainImagesKHR(handle, swapChain, &count, images.data());

			const std::array< VkAttachmentDescription, 2 > attachments{{
				{0, createInfo.imageFormat, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR},
				{0, depthFormat, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL}
			}};
			const VkAttachmentReference colorReference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
			const VkAttachmentReference depthReference{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
			VkSubpassDescription subpass{};
			subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
			subpass.colorAttachmentCount = 1;
			subpass.pColorAttachments = &colorReference;
			subpass.pDepthStencilAttachment = &depthReference;
			/* The dependencies of the engine's composite pass: the loops differ by the chain layer only. */
			const std::array< VkSubpassDependency, 2 > dependencies{{
				{VK_SUBPASS_EXTERNAL, 0,
					VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
					VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT,
					VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT,
					VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, 0},
				{0, VK_SUBPASS_EXTERNAL,
					VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
					VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
					VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
					VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, 0}
			}};
			VkRenderPassCreateInfo renderPassInfo{};
			renderPassInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
			renderPassInfo.attachmentCount = static_cast< uint32_t >(attachments.size());
			renderPassInfo.pAttachments = attachments.data();
			renderPassInfo.subpassCount = 1;
			renderPassInfo.pSubpasses = &subpass;
			renderPassInfo.dependencyCount = static_cast< uint32_t >(dependencies.size());
			renderPassInfo.pDependencies = dependencies.data();
			bare.CreateRenderPass(handle, &renderPassInfo, nullptr, &renderPass);

			VkCommandPoolCreateInfo poolInfo{};
			poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
			poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
			poolInfo.queueFamilyIndex = renderer.graphicsQueue()->familyIndex();
			bare.CreateCommandPool(handle, &poolInfo, nullptr, &commandPool);

			for ( const auto image : images )
			{
				VkImageViewCreateInfo viewInfo{};
				viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
				viewInfo.image = image;
				viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
				viewInfo.format = createInfo.imageFormat;
				viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
				VkImageView view = VK_NULL_HANDLE;
				bare.CreateImageView(handle, &viewInfo, nullptr, &view);
				views.push_back(view);

				/* The depth images are made with the engine's allocator: their creation is not measured. */
				auto depthImage = std::make_shared< Vulkan::Image >(device, VK_IMAGE_TYPE_2D, depthFormat, VkExtent3D{createInfo.imageExtent.width, createInfo.imageExtent.height, 1}, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
				depthImage->createOnHardware();
				auto depthView = std::make_shared< Vulkan::ImageView >(depthImage, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1});
				depthView->createOnHardware();

				const std::array< VkImageView, 2 > framebufferViews{view, depthView->handle()};
				VkFramebufferCreateInfo framebufferInfo{};
				framebufferInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
				framebufferInfo.renderPass = renderPass;
				framebufferInfo.attachmentCount = static_cast< uint32_t >(framebufferViews.size());
				framebufferInfo.pAttachments = framebufferViews.data();
				framebufferInfo.width = createInfo.imageExtent.width;
				framebufferInfo.height = createInfo.imageExtent.height;
				framebufferInfo.layers = 1;
				VkFramebuffer framebuffer = VK_NULL_HANDLE;
				bare.CreateFramebuffer(handle, &framebufferInfo, nullptr, &framebuffer);
				framebuffers.push_back(framebuffer);

				depthImages.push_back(std::move(depthImage));
				depthViews.push_back(std::move(depthView));

				VkCommandBufferAllocateInfo allocateInfo{};
				allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
				allocateInfo.commandPool = commandPool;
				allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
				allocateInfo.commandBufferCount = 1;
				VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
				bare.AllocateCommandBuffers(handle, &allocateInfo, &commandBuffer);
				commandBuffers.push_back(commandBuffer);

				VkFenceCreateInfo fenceInfo{};
				fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
				fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
				VkFence fence = VK_NULL_HANDLE;
				bare.CreateFence(handle, &fenceInfo, nullptr, &fence);
				fences.push_back(fence);

				VkSemaphoreCreateInfo semaphoreInfo{};
				semaphoreInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
				VkSemaphore semaphore = VK_NULL_HANDLE;
				bare.CreateSemaphore(handle, &semaphoreInfo, nullptr, &semaphore);
				imageAvailable.push_back(semaphore);
			}
		}

		BareChain (const BareChain &) = delete;
		BareChain & operator= (const BareChain &) = delete;

		~BareChain ()
		{
			const auto handle = device->handle();

			bare.DeviceWaitIdle(handle);

			for ( size_t index = 0; index < framebuffers.size(); ++index )
			{
				bare.DestroySemaphore(handle, imageAvailable[index], nullptr);
				bare.DestroyFence(handle, fences[index], nullptr);
				bare.DestroyFramebuffer(handle, framebuffers[index], nullptr);
				bare.DestroyImageView(handle, views[index], nullptr);
				depthViews[index]->destroyFromHardware();
				depthImages[index]->destroyFromHardware();
			}

			bare.DestroyCommandPool(handle, commandPool, nullptr);
			bare.DestroyRenderPass(handle, renderPass, nullptr);
			bare.DestroySwapchainKHR(handle, swapChain, nullptr);
		}

		std::shared_ptr< Vulkan::Device > device;
		VkSwapchainCreateInfoKHR createInfo{};
		VkSwapchainKHR swapChain{VK_NULL_HANDLE};
		VkRenderPass renderPass{VK_NULL_HANDLE};
		VkCommandPool commandPool{VK_NULL_HANDLE};
		std::vector< VkImage > images;
		std::vector< VkImageView > views;
		std::vector< std::shared_ptr< Vulkan::Image > > depthImages;
		std::vector< std::shared_ptr< Vulkan::ImageView > > depthViews;
		std::vector< VkFramebuffer > framebuffers;
		std::vector< VkCommandBuffer > commandBuffers;
		std::vector< VkFence > fences;
		std::vector< VkSemaphore > imageAvailable;
	};

	/* The periods between the starts of consecutive frames of a loop, to tell how evenly it is paced. */
	class FramePeriods final
	{
		public:

			void
			frameStarts ()
			{
				const auto now = std::chrono::steady_clock::now();

				if ( m_last != std::chrono::steady_clock::time_point{} )
				{
					const auto period = std::chrono::duration< double, std::milli >(now - m_last).count();

					m_sum += period;
					m_sumOfSquares += period * period;
					++m_count;
				}

				m_last = now;
			}

			/* A block starts after a pause (the other loop ran): its first frame has no period. */
			void restart () noexcept { m_last = {}; }

			[[nodiscard]]
			double
			deviationMilliseconds () const noexcept
			{
				if ( m_count < 2 )
				{
					return 0.0;
				}

				const auto mean = m_sum / static_cast< double >(m_count);

				return std::sqrt(std::max(m_sumOfSquares / static_cast< double >(m_count) - mean * mean, 0.0));
			}

		private:

			std::chrono::steady_clock::time_point m_last{};
			double m_sum{0.0};
			double m_sumOfSquares{0.0};
			uint64_t m_count{0};
	};

	/* The bare loop on its own chain; false when an image could not be acquired. With a period, each frame ends with a
	 * sleep to its start plus the period (absolute deadlines of the monotonic clock). */
	bool
	runBare (const BareChain & chain, Graphics::Renderer & renderer, uint64_t frames, int64_t periodNanoseconds = 0, FramePeriods * periods = nullptr)
	{
		const auto device = chain.device->handle();
		const auto queue = renderer.graphicsQueue()->handle();
		const VkRect2D renderArea{{0, 0}, chain.createInfo.imageExtent};

		for ( uint64_t frame = 0; frame < frames; ++frame )
		{
			timespec frameStart{};
			clock_gettime(CLOCK_MONOTONIC, &frameStart);

			if ( periods != nullptr )
			{
				periods->frameStarts();
			}

			const auto slot = frame % chain.fences.size();

			bare.WaitForFences(device, 1, &chain.fences[slot], VK_TRUE, Timeout);
			bare.ResetFences(device, 1, &chain.fences[slot]);

			uint32_t imageIndex = 0;

			if ( const auto result = bare.AcquireNextImageKHR(device, chain.swapChain, Timeout, chain.imageAvailable[slot], VK_NULL_HANDLE, &imageIndex); result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR )
			{
				return false;
			}

			const auto commandBuffer = chain.commandBuffers[slot];
			VkCommandBufferBeginInfo beginInfo{};
			beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
			beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
			bare.BeginCommandBuffer(commandBuffer, &beginInfo);

			const auto clears = clearValues(frame);
			VkRenderPassBeginInfo passInfo{};
			passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
			passInfo.renderPass = chain.renderPass;
			passInfo.framebuffer = chain.framebuffers[imageIndex];
			passInfo.renderArea = renderArea;
			passInfo.clearValueCount = static_cast< uint32_t >(clears.size());
			passInfo.pClearValues = clears.data();
			bare.CmdBeginRenderPass(commandBuffer, &passInfo, VK_SUBPASS_CONTENTS_INLINE);
			bare.CmdEndRenderPass(commandBuffer);
			bare.EndCommandBuffer(commandBuffer);

			const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
			const VkSemaphore renderFinished = renderer.presentSemaphore(imageIndex)->handle();
			VkSubmitInfo submitInfo{};
			submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
			submitInfo.waitSemaphoreCount = 1;
			submitInfo.pWaitSemaphores = &chain.imageAvailable[slot];
			submitInfo.pWaitDstStageMask = &stage;
			submitInfo.commandBufferCount = 1;
			submitInfo.pCommandBuffers = &commandBuffer;
			submitInfo.signalSemaphoreCount = 1;
			submitInfo.pSignalSemaphores = &renderFinished;
			bare.QueueSubmit(queue, 1, &submitInfo, chain.fences[slot]);

			VkPresentInfoKHR presentInfo{};
			presentInfo.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
			presentInfo.waitSemaphoreCount = 1;
			presentInfo.pWaitSemaphores = &renderFinished;
			presentInfo.swapchainCount = 1;
			presentInfo.pSwapchains = &chain.swapChain;
			presentInfo.pImageIndices = &imageIndex;
			bare.QueuePresentKHR(queue, &presentInfo);

			if ( periodNanoseconds > 0 )
			{
				const auto deadline = static_cast< int64_t >(frameStart.tv_sec) * 1'000'000'000 + frameStart.tv_nsec + periodNanoseconds;
				const timespec until{static_cast< time_t >(deadline / 1'000'000'000), static_cast< long >(deadline % 1'000'000'000)};

				while ( clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR )
				{
				}
			}
		}

		bare.DeviceWaitIdle(device);

		return true;
	}

	/*
	 * Each iteration runs a block of frames through the engine's chain and, on the same window, a block through the bare
	 * chain, the first one changing every iteration: both see the same machine load, which matters on a shared machine.
	 * The counters are the frames per second of each loop, their ratio, and the rendering thread's processor time per
	 * frame of each loop (the overhead of the engine's layer, less sensitive to the load than the rates). With a frame-rate
	 * limit, the renderer starts with it and the bare loop sleeps to the same deadlines; the standard deviation of each
	 * loop's frame periods is added.
	 */
	/* Frames through the engine, each start told to the periods: false when an image could not be acquired. */
	using EngineRunner = std::function< bool (uint64_t frames, FramePeriods & periods) >;

	/* Makes the engine's loop for a started renderer; the loop is released before the renderer stops. */
	using EngineRunnerFactory = std::function< EngineRunner (Graphics::Renderer & renderer) >;

	void
	compareWithBareLoop (benchmark::State & state, const EngineRunnerFactory & makeEngineRunner, uint32_t frameRateLimit = 0)
	{
		ensureEnvironment();

		auto harness = startRenderer(frameRateLimit);

		if ( harness == nullptr )
		{
			state.SkipWithError("The renderer did not start.");

			return;
		}

		auto & renderer = harness->renderer();
		const auto getInstanceProcAddr = harness->platform().platform().vulkanLoader().getInstanceProcAddr();
		const auto frames = static_cast< uint64_t >(state.range(0));
		const auto presentMode = renderer.swapChain()->presentMode();
		const auto period = Graphics::Renderer::framePeriodFor(frameRateLimit);
		const auto runEngine = makeEngineRunner(renderer);
		FramePeriods enginePeriods;
		FramePeriods barePeriods;
		double engineSeconds = 0.0;
		double bareSeconds = 0.0;
		double engineCPUSeconds = 0.0;
		double bareCPUSeconds = 0.0;
		uint64_t blocks = 0;

		/* The engine's block, timed; false when it gave no image. */
		const auto engineBlock = [&] () {
			const auto begin = std::chrono::steady_clock::now();
			const auto cpuBegin = threadCPUSeconds();

			enginePeriods.restart();

			if ( !runEngine(frames, enginePeriods) )
			{
				return false;
			}

			engineCPUSeconds += threadCPUSeconds() - cpuBegin;
			engineSeconds += std::chrono::duration< double >(std::chrono::steady_clock::now() - begin).count();

			return true;
		};

		/* The bare block on its own chain (the engine's chain is destroyed meanwhile and made again after), timed. */
		const auto bareBlock = [&] () {
			{
				const BareChain chain{renderer, getInstanceProcAddr};

				if ( chain.swapChain == VK_NULL_HANDLE || chain.images.size() != renderer.swapChain()->imageCount() )
				{
					return false;
				}

				const auto begin = std::chrono::steady_clock::now();
				const auto cpuBegin = threadCPUSeconds();

				barePeriods.restart();

				if ( !runBare(chain, renderer, frames, period, &barePeriods) )
				{
					return false;
				}

				bareCPUSeconds += threadCPUSeconds() - cpuBegin;
				bareSeconds += std::chrono::duration< double >(std::chrono::steady_clock::now() - begin).count();
			}

			return renderer.swapChain()->createOnHardware();
		};

		for ( auto _ : state )
		{
			/* Each loop goes first every other iteration. */
			const bool done = (blocks % 2 == 0) ? engineBlock() && bareBlock() : bareBlock() && engineBlock();

			if ( !done )
			{
				state.SkipWithError("A loop gave no image or its chain could not be made.");

				break;
			}

			++blocks;
		}

		if ( blocks > 0 )
		{
			const auto engineFPS = static_cast< double >(blocks * frames) / engineSeconds;
			const auto bareFPS = static_cast< double >(blocks * frames) / bareSeconds;

			state.counters["engine_fps"] = engineFPS;
			state.counters["bare_fps"] = bareFPS;
			state.counters["ratio"] = engineFPS / bareFPS;
			state.counters["engine_cpu_us"] = engineCPUSeconds * 1e6 / static_cast< double >(blocks * frames);
			state.counters["bare_cpu_us"] = bareCPUSeconds * 1e6 / static_cast< double >(blocks * frames);
			state.counters["cpu_ratio"] = engineCPUSeconds / bareCPUSeconds;

			if ( period > 0 )
			{
				state.counters["engine_period_sd_ms"] = enginePeriods.deviationMilliseconds();
				state.counters["bare_period_sd_ms"] = barePeriods.deviationMilliseconds();
			}

			state.SetLabel(std::string{Vulkan::SwapChain::presentModeName(presentMode)} + " " + std::to_string(WindowWidth) + "x" + std::to_string(WindowHeight));
		}
	}

	/* Acquire, clear, present through the engine's swap chain, with the benchmark's own command buffers. */
	void
	EngineVersusBareLoop (benchmark::State & state)
	{
		compareWithBareLoop(state, [] (Graphics::Renderer & renderer) -> EngineRunner {
			auto engine = std::make_shared< EngineLoop >(renderer);

			return [engine] (uint64_t frames, FramePeriods & /*periods*/) { return engine->run(frames); };
		});
	}

	/* The renderer's own frames with no scene, overlay or editor: beginFrame() and renderFrame() (frame scopes, fences,
	 * statistics, the direct path's passes, presentation and the frame-rate limiter). */
	EngineRunner
	emptyFrames (Graphics::Renderer & renderer)
	{
		return [&renderer] (uint64_t frames, FramePeriods & periods) {
			for ( uint64_t frame = 0; frame < frames; ++frame )
			{
				periods.frameStarts();

				if ( !renderer.beginFrame() )
				{
					/* A chain made again after the bare block is recovered by the renderer, as in the engine. */
					renderer.renderFrame(nullptr, nullptr, nullptr);

					if ( !renderer.beginFrame() )
					{
						return false;
					}
				}

				renderer.renderFrame(nullptr, nullptr, nullptr);
			}

			renderer.device()->waitIdle("EmptyFrameVersusBareLoop");

			return true;
		};
	}

	/* The engine's empty frame, the limiter off. */
	void
	EmptyFrameVersusBareLoop (benchmark::State & state)
	{
		compareWithBareLoop(state, emptyFrames);
	}

	/* The engine's empty frame with "Core/Video/FrameRateLimit" at the argument, against the bare loop sleeping to the
	 * same deadlines. */
	void
	EmptyFrameAtFPSLimitVersusSleepingBareLoop (benchmark::State & state)
	{
		compareWithBareLoop(state, emptyFrames, static_cast< uint32_t >(state.range(0)));
	}
}

BENCHMARK(EngineVersusBareLoop)->Arg(200)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EmptyFrameVersusBareLoop)->Arg(200)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();
/* One second of frames per loop and iteration. */
BENCHMARK(EmptyFrameAtFPSLimitVersusSleepingBareLoop)->Arg(30)->Arg(60)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
