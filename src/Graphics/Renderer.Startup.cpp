/*
 * Start-up takes two steps around the choice of the device: readStartupSettings() stores the
 * wanted switches before one exists, and initializeOptionalComponents() later builds what the
 * device allows, once the descriptor pool, the swap chain and the frame scopes are there. The
 * ray-tracing parts, the profiler and the batch builder are built in locals and moved into their
 * members on success, so a null member means the feature is off. Multi-Draw Indirect also has an
 * atomic switch, turned back off when its builder cannot be made. createDefaultResources() fills
 * the shared fallback textures, and clearDefaultResources() undoes it so that both can run again.
 */
#include "Renderer.hpp"
#include "Renderer.FrameState.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BindlessTextureManager.hpp"
#include "Compute/IBLBaker.hpp"
#include "CubemapResource.hpp"
#include "IBLTexture.hpp"
#include "IrradianceProbes/IrradianceProbeVolume.hpp"
#include "GrabPass.hpp"
#include "MDI/BatchBuilder.hpp"
#include "PlaceholderTextures.hpp"
#include "PostProcessor.hpp"
#include "RenderTarget/SwapChain.hpp"
#include "PrimaryServices.hpp"
#include "Resources/Manager.hpp"
#include "Settings.hpp"
#include "SkinnedGeometryProcessor.hpp"
#include "TextureResource/TextureCubemap.hpp"
#include "Tracer.hpp"
#include "Vulkan/AccelerationStructureBuilder.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/GPUProfiler.hpp"
#include "Vulkan/MemoryRegion.hpp"
#include "Vulkan/PhysicalDevice.hpp"

/* The optional parts of the start-up: the switches read from the settings, the services and components the renderer
 * can run without (each traces why it is missing), the ray-tracing descriptor set and the default resources. */
namespace Ovl::Graphics
{
	namespace
	{
		constexpr auto CutFrameAroundTranslucencyKey{"Core/Graphics/PostProcessing/CutFrameAroundTranslucency"};
		constexpr auto DeferredPunctualLightsKey{"Core/Graphics/DeferredPunctualLights/Enabled"};
		constexpr auto PreExposureOverrideKey{"Core/Graphics/PostProcessing/PreExposure/Override"};
		constexpr auto DepthOfFieldKey{"Core/Graphics/PostProcessing/DepthOfField/Enabled"};
		constexpr auto MotionBlurKey{"Core/Graphics/PostProcessing/MotionBlur/Enabled"};
		constexpr auto ShadowMappingKey{"Core/Graphics/ShadowMapping/Enabled"};
		constexpr auto LightingLaneKey{"Core/Graphics/PostProcessing/LightingLane"};
		constexpr auto GPUProfilerKey{"Core/Graphics/GPUProfiler/Enabled"};

		/* The placeholder bound where a scene has no ray-tracing data. */
		constexpr VkDeviceSize RTStandInBufferSize{64};
	}

	// Anything but a finite positive number collapses to 0, which is also the setting's default:
	// 2.5 stays 2.5, while -1, NaN and infinity all give 0.
	float
	Renderer::sanitizePreExposureOverride (float value) noexcept
	{
		return std::isfinite(value) && value > 0.0F ? value : 0.0F;
	}

	// Runs before the device is chosen, so the values are requests only. The Multi-Draw Indirect
	// switch, for one, may be cleared later by configureMultiDrawIndirect().
	void
	Renderer::readStartupSettings ()
	{
		auto & settings = m_primaryServices.settings();

		const auto frameRateLimit = settings.getOrSetDefault< uint32_t >(FrameRateLimitKey, 0);
		m_frameState->framePeriod = framePeriodFor(frameRateLimit);

		if ( frameRateLimit > 0 )
		{
			// The period is in nanoseconds, hence the division: 16,666,667 is traced as about
			// 16.67 ms.
			TraceInfo{TracerTag} << "Frame rate limiter enabled: " << frameRateLimit << " FPS (frame duration: " << static_cast< double >(m_frameState->framePeriod) / 1'000'000.0 << " ms)";
		}

		m_cutFrameAroundTranslucency.store(settings.getOrSetDefault< bool >(CutFrameAroundTranslucencyKey, true), std::memory_order_release);
		m_deferredPunctualLights.store(settings.getOrSetDefault< bool >(DeferredPunctualLightsKey, true), std::memory_order_release);
		m_preExposureOverride.store(sanitizePreExposureOverride(settings.getOrSetDefault< float >(PreExposureOverrideKey, 0.0F)), std::memory_order_release);
		m_depthOfField.store(settings.getOrSetDefault< bool >(DepthOfFieldKey, false), std::memory_order_release);
		m_motionBlur.store(settings.getOrSetDefault< bool >(MotionBlurKey, false), std::memory_order_release);
		m_shadowMapping.store(settings.getOrSetDefault< bool >(ShadowMappingKey, true), std::memory_order_release);
		m_mdiEnabled.store(settings.getOrSetDefault< bool >(MDIEnabledKey, false), std::memory_order_release);
	}

	// Needs the descriptor pool, the swap chain and the frame scopes, because the descriptor sets,
	// the batch builder and the profiler are sized by frameScopeCount(). It returns nothing: a
	// failure here costs a feature and does not stop the renderer.
	void
	Renderer::initializeOptionalComponents ()
	{
		if ( m_device->rayTracingEnabled() && !this->createRTDescriptorSet() )
		{
			TraceWarning{TracerTag} << "Unable to create RT descriptor set. Ray tracing reflections will be unavailable.";
		}

		this->createRayTracingComponents();

		/* The transmissive materials' copy of the frame, then the chain over the swap chain until a scene needs more. */
		static_cast< void >(this->refreshGrabPass());

		if ( m_postProcessor->usable() && !m_postProcessor->configure(m_swapChain, false, false, false, false, false, false) )
		{
			TraceError{TracerTag} << "Unable to configure the post-processor with the swap chain!";
		}

		this->configureMultiDrawIndirect();

		if ( m_primaryServices.settings().getOrSetDefault< bool >(GPUProfilerKey, false) )
		{
			auto profiler = std::make_unique< Vulkan::GPUProfiler >(m_device, this->frameScopeCount());

			/* A profiler that cannot be made on this device is dropped silently (it traced its reason). */
			if ( profiler->createOnHardware() )
			{
				m_gpuProfiler = std::move(profiler);
			}
		}
	}

	// Runs only when the lighting lane is exactly "Auto" or "RayTracing"; the default
	// "ScreenSpace" and any other text leave all three members null. The builder is required by
	// the rest of the method, while the skinned geometry processor and the probe volume may each
	// fail without stopping the other.
	void
	Renderer::createRayTracingComponents ()
	{
		const auto lane = m_primaryServices.settings().getOrSetDefault< std::string >(LightingLaneKey, "ScreenSpace");

		if ( lane != "Auto" && lane != "RayTracing" )
		{
			return;
		}

		if ( !m_device->rayTracingEnabled() )
		{
			TraceInfo{TracerTag} << "The device has no ray tracing: skinned meshes are posed by their vertex shaders only (no skinned geometry processor).";

			return;
		}

		auto builder = std::make_unique< Vulkan::AccelerationStructureBuilder >(m_device);

		if ( !builder->initialize() )
		{
			TraceWarning{TracerTag} << "Unable to initialize the acceleration structure builder. Ray tracing will be unavailable.";

			return;
		}

		// Stored before the two components below are initialized with the renderer, and kept even
		// if both of them fail.
		m_accelerationStructureBuilder = std::move(builder);

		auto processor = std::make_unique< SkinnedGeometryProcessor >();

		if ( processor->initialize(*this) )
		{
			m_skinnedGeometryProcessor = std::move(processor);
		}
		else
		{
			TraceWarning{TracerTag} << "Unable to initialize the skinned geometry processor. Skinned meshes will be absent from ray-traced effects.";
		}

		auto volume = std::make_unique< IrradianceProbeVolume >();

		if ( volume->initialize(*this) )
		{
			m_irradianceProbeVolume = std::move(volume);
		}
		else
		{
			TraceWarning{TracerTag} << "Unable to initialize the irradiance probe volume. The ray-traced reflections will be unavailable.";
		}
	}

	// Success is the one enabled path that returns early. An old Vulkan version, a missing
	// shaderDrawParameters feature and a failed builder all fall through to the last line, which
	// clears the switch, so the flag stays true only with a builder in place.
	void
	Renderer::configureMultiDrawIndirect ()
	{
		if ( !m_mdiEnabled.load(std::memory_order_acquire) )
		{
			return;
		}

		if ( m_device->apiVersion() < VK_API_VERSION_1_2 )
		{
			TraceInfo{TracerTag} << "'" << MDIEnabledKey << "' is enabled, but the targeted Vulkan version draws the overlay only: Multi-Draw Indirect is disabled.";
		}
		else if ( m_device->physicalDevice()->vulkan11Features().shaderDrawParameters == VK_FALSE )
		{
			TraceError{TracerTag} << "'" << MDIEnabledKey << "' is enabled, but the device does not support 'shaderDrawParameters' (gl_DrawID). Multi-Draw Indirect is disabled: it would index its per-draw data wrongly.";
		}
		else if ( this->createMDIBatchBuilder() )
		{
			return;
		}

		m_mdiEnabled.store(false, std::memory_order_release);
	}

	// Called at start-up and again by createRenderingSystem() when the number of frame scopes
	// changes. The old builder is dropped first, so after a failure the member is null and the
	// caller has to clear the Multi-Draw Indirect switch.
	bool
	Renderer::createMDIBatchBuilder ()
	{
		{
			// The inner block releases the lock before the new resources are created, so other
			// threads do not wait for that work. It also lets the mutex be taken again below:
			// std::mutex is not recursive. Between the two locks, whoever takes the mutex finds a
			// null builder.
			const std::lock_guard< std::mutex > lock{m_frameState->mdiBatchBuilderLock};

			m_mdiBatchBuilder.reset();
		}

		auto builder = std::make_unique< MDI::BatchBuilder >(m_device, this->frameScopeCount());

		if ( !builder->createResources() )
		{
			TraceWarning{TracerTag} << "MDI batch builder initialization failed. Falling back to individual draws.";

			return false;
		}

		const std::lock_guard< std::mutex > lock{m_frameState->mdiBatchBuilderLock};

		m_mdiBatchBuilder = std::move(builder);

		return true;
	}

	// Builds one layout, one zeroed buffer and one descriptor set per frame scope, all in locals.
	// The members are assigned only at the very end, so a failure leaves them untouched and each
	// exit destroys what was made so far.
	bool
	Renderer::createRTDescriptorSet ()
	{
		auto layout = std::make_shared< Vulkan::DescriptorSetLayout >(m_device, "RTDescriptorSet");
		constexpr VkShaderStageFlags stages = VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;

		// Binding 0 takes the acceleration structure and bindings 1 to 4 a storage buffer each,
		// one descriptor per binding. The shaders must use the same numbers and types, and only
		// the fragment and compute stages see them.
		bool declared = layout->declare({0, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1, stages, nullptr});

		// The test on declared ends the loop at the first refused binding, so a later success
		// cannot hide the failure.
		for ( uint32_t binding = 1; declared && binding <= 4; ++binding )
		{
			declared = layout->declare({binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, stages, nullptr});
		}

		if ( !declared )
		{
			TraceError{TracerTag} << "Unable to declare RT descriptor set layout bindings!";

			return false;
		}

		if ( !layout->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create RT descriptor set layout!";

			return false;
		}

		auto buffer = std::make_shared< Vulkan::Buffer >(m_device, 0, RTStandInBufferSize, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);
		std::array< std::byte, RTStandInBufferSize > zeros{};

		if ( !buffer->createOnHardware() || !buffer->writeData({zeros.data(), 0, zeros.size()}) )
		{
			TraceError{TracerTag} << "Unable to create the RT stand-in storage buffer !";

			buffer->destroyFromHardware();
			layout->destroyFromHardware();

			return false;
		}

		std::vector< std::unique_ptr< Vulkan::DescriptorSet > > sets;

		for ( uint32_t index = 0; index < this->frameScopeCount(); ++index )
		{
			auto set = std::make_unique< Vulkan::DescriptorSet >(m_descriptorPool, layout);

			if ( !set->create() )
			{
				TraceError{TracerTag} << "Unable to create RT descriptor set for frame " << index << "!";

				// The sets made for earlier frames go before the layout they were created with. If
				// frame 2 fails, the sets of frames 1 and 0 are destroyed in that order.
				while ( !sets.empty() )
				{
					sets.back()->destroy();
					sets.pop_back();
				}

				buffer->destroyFromHardware();
				layout->destroyFromHardware();

				return false;
			}

			sets.push_back(std::move(set));
		}

		m_rtDescriptorSetLayout = std::move(layout);
		m_rtStandInBuffer = std::move(buffer);
		m_rtDescriptorSets = std::move(sets);

		return true;
	}

	// Must run while the descriptor pool still exists, since the sets came from it; onTerminate()
	// resets the pool right after. The empty and null tests let it run when nothing was created,
	// or a second time.
	void
	Renderer::releaseRTDescriptorSet () noexcept
	{
		while ( !m_rtDescriptorSets.empty() )
		{
			m_rtDescriptorSets.back()->destroy();
			m_rtDescriptorSets.pop_back();
		}

		if ( m_rtDescriptorSetLayout != nullptr )
		{
			m_rtDescriptorSetLayout->destroyFromHardware();
			m_rtDescriptorSetLayout.reset();
		}

		if ( m_rtStandInBuffer != nullptr )
		{
			m_rtStandInBuffer->destroyFromHardware();
			m_rtStandInBuffer.reset();
		}
	}

	// Switching off is accepted on every device. A refused request returns false and leaves the
	// current state as it was.
	bool
	Renderer::enableTBNSpaceRendering (bool state) noexcept
	{
		if ( state && !this->isTBNSpaceRenderingAvailable() )
		{
			TraceWarning{TracerTag} << "The TBN space rendering needs the geometry shader stage, which the device does not enable: request refused.";

			return false;
		}

		m_tbnSpaceRendering.store(state, std::memory_order_release);

		return true;
	}

	// Also false while there is no device, that is before initialization and after termination.
	bool
	Renderer::isTBNSpaceRenderingAvailable () const noexcept
	{
		return m_device != nullptr && m_device->geometryShaderEnabled();
	}

	// The cubemap comes first because it is wanted on every Vulkan version; below 1.2 the method
	// stops there and the baker, the BRDF table and the placeholders stay null. The baker must
	// exist before createBRDFLut(), which uses it without a test.
	void
	Renderer::createDefaultResources (Resources::Manager & resourceManager)
	{
		this->createDefaultCubemap(resourceManager);

		if ( m_device == nullptr || m_device->apiVersion() < VK_API_VERSION_1_2 )
		{
			return;
		}

		m_iblBaker = std::make_unique< Compute::IBLBaker >(m_device, *m_shaderManager);

		/* The table is read only by image-based lighting, which no first frame draws: it is baked at its first use,
		 * unless the bindless table must hold it from the start. */
		if ( m_bindlessTextureManager->usable() )
		{
			this->createBRDFLut();
		}

		const auto createPlaceholder = [this] (auto & texture, bool cubemap, const char * failure) {
			// The member's own type chooses the class to create. As texture is a reference,
			// decltype gives a reference type, and decay_t removes it so that element_type can be
			// reached.
			texture = std::make_shared< typename std::decay_t< decltype(texture) >::element_type >(cubemap);

			if ( !texture->create(*this) )
			{
				TraceError{TracerTag} << failure;

				// A texture that failed is dropped, so users need only test for null and never
				// meet a half-created one.
				texture.reset();
			}
		};

		createPlaceholder(m_dummyShadowTexture2D, false, "Unable to create the dummy 2D shadow texture !");
		createPlaceholder(m_dummyShadowTextureCube, true, "Unable to create the dummy cubemap shadow texture !");

		m_ltcTexture = std::make_shared< LTCTexture >();

		if ( !m_ltcTexture->create(*this) )
		{
			TraceError{TracerTag} << "Unable to create the LTC tables texture: line lights will not light anything !";

			m_ltcTexture.reset();
		}

		createPlaceholder(m_dummyColorProjection2D, false, "Unable to create the dummy 2D color projection texture !");
		createPlaceholder(m_dummyColorProjectionCube, true, "Unable to create the dummy cubemap color projection texture !");

		/* What the bindless table writes where a scene's texture is missing or gone. */
		m_bindlessTextureManager->setFallbackTextures(m_defaultTextureCubemap, m_dummyColorProjection2D);
	}

	// Bakes the table on the first call that finds a baker, and tries only once. The returned
	// pointer is null without a baker or after a failed bake, so callers must test it. The
	// reference is to the member itself and turns null after clearDefaultResources().
	const std::shared_ptr< IBLTexture > &
	Renderer::brdfLut ()
	{
		if ( m_brdfLut == nullptr && !m_brdfLutAttempted && m_iblBaker != nullptr )
		{
			this->createBRDFLut();
		}

		return m_brdfLut;
	}

	void
	Renderer::createBRDFLut ()
	{
		// Set before the work, so that a failed bake is not repeated at each call of brdfLut().
		m_brdfLutAttempted = true;

		auto brdfLut = std::make_shared< IBLTexture >(IBLTexture::Role::BRDFLut);

		if ( !brdfLut->create(*this) || !m_iblBaker->generateBRDFLut(*brdfLut) )
		{
			TraceError{TracerTag} << "Unable to create the BRDF LUT: image-based lighting will miss its specular scale !";

			return;
		}

		// Assigned only once the table's content is generated. A failure to publish it below
		// leaves it usable through brdfLut().
		m_brdfLut = std::move(brdfLut);

		if ( !m_bindlessTextureManager->usable() )
		{
			return;
		}

		if ( m_bindlessTextureManager->updateTexture2D(BindlessTextureManager::BRDFLUTSlot, *m_brdfLut) )
		{
			TraceSuccess{TracerTag} << "Bindless BRDF LUT slot initialized.";
		}
		else
		{
			TraceError{TracerTag} << "Unable to publish the BRDF LUT to the bindless table !";
		}
	}

	// Makes a black cubemap with faces of 16 by 16 and, if the bindless table runs, writes it into
	// slots 0 to 14 so that they have content before a scene supplies its own.
	void
	Renderer::createDefaultCubemap (Resources::Manager & resourceManager)
	{
		constexpr auto Name{"+DefaultTextureCubemap"};
		constexpr uint32_t FaceSize{16};

		/* A resource manager without the cubemap containers (a renderer tried on its own) leaves the cubemap out. */
		const auto declared = [&resourceManager] (std::string_view classId) {
			return std::ranges::any_of(resourceManager.containers(), [classId] (const Resources::ContainerInterface * container) { return classId == container->resourceClassId(); });
		};

		if ( !declared(CubemapResource::ClassId) || !declared(TextureResource::TextureCubemap::ClassId) )
		{
			TraceWarning{TracerTag} << "The default cubemap '" << Name << "' is missing: the resource manager has no cubemap containers.";

			return;
		}

		auto * textures = resourceManager.container< TextureResource::TextureCubemap >();
		auto * cubemaps = resourceManager.container< CubemapResource >();

		// Two resources of the same name are made in two containers: the texture's creation
		// callback first gets the pixel cubemap, then loads itself from it. If the inner one
		// fails, the callback returns false and the texture fails too.
		m_defaultTextureCubemap = textures->getOrCreateResourceSync(Name, [cubemaps] (TextureResource::TextureCubemap & texture) {
			const auto cubemap = cubemaps->getOrCreateResourceSync(Name, [] (CubemapResource & resource) {
				return resource.load(Base::PixelFactory::Color< float >{0.0F, 0.0F, 0.0F, 1.0F}, FaceSize);
			});

			return cubemap != nullptr && cubemap->name() == Name && texture.load(cubemap);
		});

		// A non-null result is not enough: a resource with another name is not this cubemap, and
		// one that is not created has nothing on the GPU to bind. Either way the member is reset,
		// and the slots are left alone.
		if ( m_defaultTextureCubemap == nullptr || m_defaultTextureCubemap->name() != Name || !m_defaultTextureCubemap->isCreated() )
		{
			TraceError{TracerTag} << "Unable to create the default cubemap '" << Name << "' !";

			m_defaultTextureCubemap.reset();

			return;
		}

		if ( !m_bindlessTextureManager->usable() )
		{
			return;
		}

		constexpr uint32_t IBLSlots{15};
		uint32_t published = 0;

		for ( uint32_t slot = 0; slot < IBLSlots; ++slot )
		{
			published += m_bindlessTextureManager->updateTextureCube(slot, *m_defaultTextureCubemap) ? 1 : 0;
		}

		if ( published == IBLSlots )
		{
			TraceSuccess{TracerTag} << "Bindless IBL slots (" << IBLSlots << ") initialized with the default cubemap.";
		}
	}

	void
	Renderer::clearDefaultResources () noexcept
	{
		// The manager lets go of the fallbacks before the textures behind them are released.
		m_bindlessTextureManager->setFallbackTextures(nullptr, nullptr);
		m_dummyColorProjectionCube.reset();
		m_dummyColorProjection2D.reset();
		m_ltcTexture.reset();
		m_brdfLut.reset();
		// Without this, brdfLut() would return null for good after a restart whose start-up does
		// not bake the table.
		m_brdfLutAttempted = false;
		m_iblBaker.reset();
		m_dummyShadowTextureCube.reset();
		m_dummyShadowTexture2D.reset();
		m_defaultTextureCubemap.reset();
	}
}
