/*
 * Builds the rendering stack in dependency order and takes it down again: device, graphics queue,
 * sub-services, descriptor pool, swap chain, then one frame scope and one present semaphore per
 * swap chain image. The constructor only makes the CPU-side helpers; the device appears in
 * onInitialize(). Essential steps return false at the first failure, and onInitialize() then calls
 * onTerminate(), which therefore has to cope with a stack built only in part. Optional services
 * merely trace their absence. Per-run state is reset on both sides, so the service can be
 * initialized again after it was terminated.
 */
#include "Renderer.hpp"

#include "Renderer.FrameState.hpp"

#include "Arguments.hpp"
#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/Compute/IBLBaker.hpp"
#include "Graphics/DeferredLightResolve.hpp"
#include "Graphics/ExternalInput.hpp"
#include "Graphics/GrabPass.hpp"
#include "Graphics/GraphicsPipelineCache.hpp"
#include "Graphics/IBLTexture.hpp"
#include "Graphics/MDI/BatchBuilder.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/ProgramCache.hpp"
#include "Graphics/Recorder.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Graphics/SamplerCache.hpp"
#include "Graphics/SceneRenderTarget.hpp"
#include "Graphics/SharedUBOManager.hpp"
#include "Graphics/IrradianceProbes/IrradianceProbeVolume.hpp"
#include "Graphics/SkinnedGeometryProcessor.hpp"
#include "Graphics/StoredPipelineCache.hpp"
#include "Graphics/TextureCache.hpp"
#include "Graphics/TextureCompressor.hpp"
#include "Graphics/VertexBufferFormatManager.hpp"
#include "Graphics/VideoMemoryUpdateQueues.hpp"
#include "PrimaryServices.hpp"
#include "Resources/Manager.hpp"
#include "Tracer.hpp"
#include "Vulkan/AccelerationStructureBuilder.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/GPUProfiler.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Semaphore.hpp"
#include "Settings.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Window.hpp"

namespace Ovl::Graphics
{
	// Members are initialized in the order the class declares them, whatever this list says.
	// m_textureCompressor must be declared before m_textureCache, and m_programCache before
	// m_pipelineCache, because the later one dereferences the earlier. The helpers given *this
	// receive a renderer still under construction, in which later members do not exist yet.
	Renderer::Renderer (PrimaryServices & primaryServices, Resources::Manager & resourceManager, Vulkan::Instance & vulkanInstance, Window & window) noexcept
		: ServiceInterface{ClassId},
		ControllableTrait{ClassId},
		m_primaryServices{primaryServices},
		m_resourceManager{resourceManager},
		m_vulkanInstance{vulkanInstance},
		m_window{window},
		m_shaderManager{std::make_unique< Tessaline::ShaderManager >(primaryServices)},
		m_sharedUBOManager{std::make_unique< SharedUBOManager >(this)},
		m_vertexBufferFormatManager{std::make_unique< VertexBufferFormatManager >()},
		m_textureCompressor{std::make_unique< TextureCompressor >(primaryServices.threadPool())},
		m_textureCache{std::make_unique< TextureCache >(primaryServices, *m_textureCompressor)},
		m_externalInput{std::make_unique< ExternalInput >(primaryServices)},
		m_recorder{std::make_unique< Recorder >(primaryServices, *this)},
		m_postProcessor{std::make_unique< PostProcessor >(primaryServices, *this)},
		m_deferredLightResolve{std::make_unique< DeferredLightResolve >(*this)},
		m_programCache{std::make_unique< ProgramCache >()},
		m_pipelineCache{std::make_unique< GraphicsPipelineCache >(m_deferredDestructor, *m_programCache)},
		m_samplerCache{std::make_unique< SamplerCache >(primaryServices.settings())},
		m_storedPipelineCache{std::make_unique< StoredPipelineCache >(primaryServices)},
		m_bindlessTextureManager{std::make_unique< BindlessTextureManager >(*this)},
		m_videoMemoryUpdates{std::make_unique< VideoMemoryUpdateQueues >()},
		m_frameState{std::make_unique< FrameState >()}
	{
		/* GPU resources reach the renderer through their service provider. */
		m_resourceManager.setGraphicsRenderer(this);
	}

	Renderer::~Renderer ()
	{
		// Termination has to happen here, while the members it releases are still alive.
		if ( this->usable() )
		{
			this->terminate();
		}

		// The provider is cleared only if it still points here, so that another renderer
		// registered since then stays in place.
		if ( m_resourceManager.graphicsRenderer() == this )
		{
			m_resourceManager.setGraphicsRenderer(nullptr);
		}
	}

	bool
	Renderer::isDeferredLightTileCulling () const noexcept
	{
		return m_deferredLightResolve->isTileCullingEnabled();
	}

	// Null before the swap chain is created and after it is released, so callers must test it.
	std::shared_ptr< RenderTarget::Abstract >
	Renderer::mainRenderTarget () const noexcept
	{
		return m_swapChain;
	}

	void
	Renderer::setSwapChainDegraded () noexcept
	{
		if ( m_swapChain != nullptr )
		{
			m_swapChain->setStatus(Vulkan::SwapChainStatus::Degraded);
		}
	}

	// Indexed by the swap chain image, not by the frame in flight: presentation may still wait on
	// a semaphore until its image is acquired again. The pointer stays owned by the renderer and
	// dangles once the rendering system is created anew or destroyed. An index out of range gives
	// null.
	Vulkan::Sync::Semaphore *
	Renderer::presentSemaphore (uint32_t imageIndex) const noexcept
	{
		return imageIndex < m_presentSemaphores.size() ? m_presentSemaphores[imageIndex].get() : nullptr;
	}

	bool
	Renderer::onInitialize ()
	{
		m_windowless = m_primaryServices.arguments().isSwitchPresent("-W", "--window-less");
		// A former run leaves some of these flags set, the shutdown request for instance, so each
		// start puts them back.
		m_frameState->shutdownRequested.store(false, std::memory_order_release);
		m_frameState->gaveUp.store(false, std::memory_order_release);
		m_frameState->videoMemoryExhausted.store(false, std::memory_order_release);
		m_frameState->swapChainRetry = SwapChainRetry{};
		m_frameState->imageAcquired = false;
		m_frameState->frameStarted = false;

		this->reserveCaches();
		this->readStartupSettings();

		if ( !m_vulkanInstance.usable() )
		{
			TraceFatal{TracerTag} << "The Vulkan instance is not usable to select a graphics device!";

			return false;
		}

		if ( this->initializeRenderingStack() )
		{
			return true;
		}

		// initializeRenderingStack() returns at its first failure without undoing the earlier
		// steps. With a device, onTerminate() releases whatever was made; without one, that method
		// had not gone far enough to create anything.
		if ( m_device != nullptr )
		{
			this->onTerminate();
		}

		return false;
	}

	bool
	Renderer::initializeRenderingStack ()
	{
		// A null window asks for a device without tying the choice to a surface.
		m_device = m_vulkanInstance.getGraphicsDevice(m_windowless ? nullptr : &m_window);

		if ( m_device == nullptr )
		{
			TraceFatal{TracerTag} << "Unable to find a suitable graphics device!";

			return false;
		}

		m_storedPipelineCache->load(m_device);

		// The device receives a plain pointer to a member of this object, so onTerminate() takes
		// it back before the deferred destructor is shut down.
		m_device->setDeferredDestructor(&m_deferredDestructor);

		if ( m_device->graphicsQueues().enabled() )
		{
			m_graphicsQueue = m_device->getPrimaryQueue(Vulkan::QueuePriority::High);
		}

		// One test covers both cases: a device without graphics queues, and one that gave no queue
		// for this priority.
		if ( m_graphicsQueue == nullptr )
		{
			TraceFatal{TracerTag} << "Unable to acquire a graphics queue for rendering!";

			return false;
		}

		if ( !this->initializeSubServices() )
		{
			TraceFatal{TracerTag} << "Unable to initialize renderer sub-services properly!";

			return false;
		}

		if ( !this->createDescriptorPool() )
		{
			TraceFatal{TracerTag} << "Unable to create the descriptor pool!";

			return false;
		}

		m_swapChain = std::make_shared< Vulkan::SwapChain >(*this, m_primaryServices.settings(), m_vulkanInstance.showInformation());

		if ( !m_swapChain->createOnHardware() )
		{
			TraceFatal{TracerTag} << "Unable to create the swap-chain!";

			m_swapChain.reset();

			return false;
		}

		// The chain must exist first, as its image count sets the number of frame scopes: 3 images
		// give 3 scopes and 3 present semaphores.
		if ( !this->createRenderingSystem(m_swapChain->imageCount()) )
		{
			this->releaseSwapChain();

			TraceFatal{TracerTag} << "Unable to create the swap-chain command pools and buffers!";

			return false;
		}

		this->publishSwapChainExtent();

		// Comes after the pool, the chain and the frame scopes, all of which it reads.
		this->initializeOptionalComponents();

		/* A resized window or a new content scale makes the chain be recreated before the next frame. */
		if ( !m_windowless )
		{
			this->observe(&m_window);
		}

		return true;
	}

	// Each service is given its device, or its target version for the shader manager, before
	// initialize() is called. The started ones are collected in m_subServices, whose order decides
	// the order of termination, so moving a block here also changes the shutdown. After a false
	// return the services already started are stopped by onTerminate().
	bool
	Renderer::initializeSubServices ()
	{
		const auto startEssential = [this] (ServiceInterface & service, const char * extraLine) {
			if ( !service.initialize(m_subServices) )
			{
				// The extra line is optional, and streaming a null character pointer is undefined,
				// hence the two branches.
				if ( extraLine != nullptr )
				{
					TraceFatal{TracerTag} << service.name() << " service failed to execute!" << '\n' << extraLine;
				}
				else
				{
					TraceFatal{TracerTag} << service.name() << " service failed to execute!";
				}

				return false;
			}

			TraceSuccess{TracerTag} << service.name() << " service up!";

			return true;
		};

		m_shaderManager->setTargetAPIVersion(m_device->apiVersion());

		if ( !startEssential(*m_shaderManager, "The engine is unable to produce GLSL shaders!") )
		{
			return false;
		}

		m_transferManager.setDevice(m_device);

		if ( !startEssential(m_transferManager, nullptr) )
		{
			return false;
		}

		m_layoutManager.setDevice(m_device);

		if ( !startEssential(m_layoutManager, nullptr) )
		{
			return false;
		}

		m_sharedUBOManager->setDevice(m_device);

		if ( !startEssential(*m_sharedUBOManager, nullptr) )
		{
			return false;
		}

		/* The bindless table is optional: without descriptor indexing the generators build their non-bindless variants. */
		if ( m_device->apiVersion() < VK_API_VERSION_1_2 )
		{
			TraceInfo{TracerTag} << BindlessTextureManager::ClassId << " not started: the targeted Vulkan version draws the overlay only.";
		}
		else if ( !m_device->bindlessAvailable() )
		{
			TraceInfo{TracerTag} << BindlessTextureManager::ClassId << " unavailable: the device lacks the descriptor-indexing features. The bindless texture table and what only it feeds are off.";
		}
		else
		{
			m_bindlessTextureManager->setDevice(m_device);

			// A device without the features skips the table and goes on, but a table that was
			// started and fails ends the initialization.
			if ( !startEssential(*m_bindlessTextureManager, nullptr) )
			{
				return false;
			}
		}

		if ( !startEssential(*m_vertexBufferFormatManager, nullptr) )
		{
			return false;
		}

		/* Without the compressor, textures are uploaded uncompressed. */
		if ( m_textureCompressor->initialize(m_subServices) )
		{
			TraceSuccess{TracerTag} << m_textureCompressor->name() << " service up!";
		}
		else
		{
			TraceWarning{TracerTag} << m_textureCompressor->name() << " service failed to execute! Textures will not be BC7 compressed.";
		}

		if ( m_textureCache->initialize(m_subServices) )
		{
			TraceSuccess{TracerTag} << m_textureCache->name() << " service up!";
		}
		else
		{
			TraceWarning{TracerTag} << m_textureCache->name() << " service failed to execute! Textures will be compressed at every launch.";
		}

		/* Without the post-processor every frame takes the direct path. */
		if ( m_postProcessor->initialize(m_subServices) )
		{
			TraceSuccess{TracerTag} << m_postProcessor->name() << " service up!";
		}
		else
		{
			traceOptionalServiceDown(TracerTag, *m_postProcessor);
		}

		/* The camera input is off unless the settings enable it. */
		if ( m_externalInput->initialize(m_subServices) )
		{
			TraceSuccess{TracerTag} << m_externalInput->name() << " service up!";
		}
		else
		{
			traceOptionalServiceDown(TracerTag, *m_externalInput);
		}

		/* The recorder is optional: the renderer runs without it. */
		if ( m_recorder->initialize(m_subServices) )
		{
			TraceSuccess{TracerTag} << m_recorder->name() << " service up!";
		}
		else
		{
			traceOptionalServiceDown(TracerTag, *m_recorder);
		}

		return true;
	}

	bool
	Renderer::createDescriptorPool ()
	{
		// These are totals for the whole pool, not per set. With 3 frame scopes, the ray-tracing
		// sets alone take 12 of the 64 storage buffers and 3 of the 16 acceleration structures.
		// New kinds of sets must fit in what remains.
		std::vector< VkDescriptorPoolSize > sizes{
			{VK_DESCRIPTOR_TYPE_SAMPLER, 16},
			{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 64},
			{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1024},
			{VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 128},
			{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 512},
			{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 64},
			{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 512},
			{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, 64},
			{VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, 32}
		};

		if ( m_device->rayTracingEnabled() )
		{
			// This type belongs to an extension, so it is asked for only when ray tracing is
			// enabled on the device.
			sizes.push_back({VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 16});
		}

		// The flag allows sets to be freed one by one, which Vulkan otherwise forbids.
		// releaseRTDescriptorSet() and the error path of createRTDescriptorSet() destroy single
		// sets.
		m_descriptorPool = std::make_shared< Vulkan::DescriptorPool >(m_device, std::move(sizes), 4096, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);

		if ( !m_descriptorPool->createOnHardware() )
		{
			m_descriptorPool.reset();

			return false;
		}

		return true;
	}

	// Replaces all per-frame objects, so the GPU must no longer use the old ones. After a failure
	// the frame count and the current index keep their former values, and the caller has to
	// release the rest.
	bool
	Renderer::createRenderingSystem (uint32_t imageCount) noexcept
	{
		if ( imageCount == 0 || imageCount > MaxFrames )
		{
			TraceError{TracerTag} << "A swap-chain of " << imageCount << " images cannot be rendered: the renderer handles 1 to " << MaxFrames << " !";

			return false;
		}

		/* The frames the deferred destructor holds objects for follow the frames in flight. */
		m_frameScopes.clear();
		// Clearing first makes each scope a new one; resize() alone would keep the old scopes up
		// to the new count.
		m_frameScopes.resize(imageCount);
		m_deferredDestructor.reopen(imageCount);

		for ( uint32_t index = 0; index < imageCount; ++index )
		{
			if ( !m_frameScopes[index].initialize(m_device, index) )
			{
				TraceError{TracerTag} << "Unable to create the render frame scope #" << index << "!";

				return false;
			}
		}

		m_presentSemaphores.clear();

		for ( uint32_t index = 0; index < imageCount; ++index )
		{
			auto semaphore = std::make_unique< Vulkan::Sync::Semaphore >(m_device, 0);

			if ( !semaphore->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create the present semaphore for swap-chain image #" << index << "!";

				m_presentSemaphores.clear();

				return false;
			}

			m_presentSemaphores.push_back(std::move(semaphore));
		}

		// Published only once every scope and semaphore exists, so that a reader of the count
		// never exceeds what was built. The frame index restarts at 0 because the former one may
		// lie beyond a smaller count.
		m_framesInFlight.store(imageCount, std::memory_order_release);
		m_currentFrameIndex.store(0, std::memory_order_release);

		/* The batch builder keeps one pair of buffers per frame scope; the device is idle here. */
		if ( m_mdiBatchBuilder != nullptr && m_mdiBatchBuilder->framesInFlight() != imageCount && !this->createMDIBatchBuilder() )
		{
			// The failed call has already removed the old builder, so the switch must go off with
			// it. The method still succeeds: draws are then issued one by one. At the first start
			// there is no builder yet and this test is skipped.
			m_mdiEnabled.store(false, std::memory_order_release);
		}

		return true;
	}

	void
	Renderer::releaseSwapChain () noexcept
	{
		if ( m_swapChain != nullptr )
		{
			m_swapChain->destroyFromHardware();
			m_swapChain.reset();
		}

		// Called after the reset, with m_swapChain already null, and also when there was no chain
		// at all.
		this->publishSwapChainExtent();
	}

	// The device must be idle: this destroys command buffers and semaphores that a submitted frame
	// could still be using.
	void
	Renderer::destroyRenderingSystem () noexcept
	{
		/* The sky pass's buffers come from the scopes' pools; the skies it kept go with their slots. */
		m_frameState->skyCommandBuffers = {};
		m_frameState->frameSkyAtmospheres = {};
		m_frameState->frameStarFields = {};
		m_frameScopes.clear();
		m_presentSemaphores.clear();
	}

	// The pointer leads into a vector that createRenderingSystem() clears and refills, so it must
	// not be kept across a change of the swap chain. Null for an index out of range.
	RendererFrameScope *
	Renderer::frameScope (uint32_t frameIndex) noexcept
	{
		return frameIndex < m_frameScopes.size() ? &m_frameScopes[frameIndex] : nullptr;
	}

	// Also called for a start that failed midway, which is why device, scopes and components are
	// tested before use. The order matters: stop new work, idle the device, release what was made
	// on it, stop the sub-services and let the device go last.
	bool
	Renderer::onTerminate ()
	{
		// The window is left first, so that no resize notice arrives during the teardown.
		this->forget(&m_window);

		if ( !this->isShutdownRequested() && m_device != nullptr )
		{
			this->requestShutdown();
		}

		/* An image acquired for a frame that never came gives its semaphore back before the device idles. */
		if ( m_device != nullptr && !m_frameScopes.empty() )
		{
			this->abandonFrame();
		}

		m_frameState->imageAcquired = false;

		/* From here the objects go at once: the device is idle and no frame will come. */
		if ( m_device != nullptr )
		{
			// Detached before the objects below are released: otherwise they would be queued for
			// frames that will not come.
			m_device->setDeferredDestructor(nullptr);
			m_device->waitIdle("Renderer::onTerminate()");
		}

		/* The materials still queued are held by the queue: they go now, while the device they were made on is there. */
		m_videoMemoryUpdates->dropMaterials();

		/* A capture still running gets its answer; the writer of one that completed finishes with the device still there. */
		m_frameCapture.abandon("The renderer is shutting down.");
		m_frameCapture.finishWriting();

		/* The saved cache holds what the restore gave the driver: the restore ends first. */
		m_storedPipelineCache->wait();
		m_storedPipelineCache->save(m_device.get());

		// Runs the destructions still waiting, now that the device is idle. The destructor then
		// stays shut until createRenderingSystem() reopens it.
		m_deferredDestructor.flush();
		m_deferredDestructor.shutdown();

		if ( m_gpuProfiler != nullptr )
		{
			m_gpuProfiler->destroyFromHardware();
			m_gpuProfiler.reset();
		}

		/* The volume holds a sampler of the cache. */
		m_irradianceProbeVolume.reset();

		this->clearCaches();
		this->clearDefaultResources();

		m_frameState->selectionOutline.reset();
		m_frameState->pathDebugOverlay.reset();
		m_frameState->finalPassEffects.fill(nullptr);
		m_deferredLightResolve->destroy();
		m_grabPass.reset();

		{
			const std::lock_guard< std::mutex > lock{m_frameState->mdiBatchBuilderLock};

			m_mdiBatchBuilder.reset();
		}

		m_skinnedGeometryProcessor.reset();
		m_accelerationStructureBuilder.reset();

		// The sets go back to the pool on the next line, so the two calls cannot be swapped.
		this->releaseRTDescriptorSet();
		m_descriptorPool.reset();

		this->destroyRenderingSystem();

		this->releaseSwapChain();

		if ( m_sceneRenderTarget != nullptr )
		{
			m_sceneRenderTarget->destroyRenderTarget();
			m_sceneRenderTarget.reset();
		}

		m_internalPathInUse.store(false, std::memory_order_release);

		/* The sub-services stop in the reverse order of their start; one that fails does not keep the others running. */
		uint32_t failures = 0;

		for ( auto service = m_subServices.rbegin(); service != m_subServices.rend(); ++service )
		{
			// A service that fails to terminate is counted and the loop goes on; the count only
			// decides the return value.
			if ( (*service)->terminate() )
			{
				TraceSuccess{TracerTag} << (*service)->name() << " sub-service terminated gracefully!";
			}
			else
			{
				TraceError{TracerTag} << (*service)->name() << " sub-service failed to terminate properly!";

				++failures;
			}
		}

		// Emptied so that a new initialization does not add to services already stopped.
		m_subServices.clear();

		// The queue was obtained from the device, so the pointer is dropped before the device is.
		m_graphicsQueue = nullptr;
		// Goes back to 1 rather than 0, so the count stays a valid number of frames without a swap
		// chain.
		m_framesInFlight.store(1, std::memory_order_release);
		m_tbnSpaceRendering.store(false, std::memory_order_release);
		// Last, because everything released above was created on this device. This drops the
		// renderer's share only; another holder of the pointer keeps the device alive.
		m_device.reset();

		// False reports a sub-service that failed to stop; the renderer's own resources are
		// released in either case.
		return failures == 0;
	}
}
