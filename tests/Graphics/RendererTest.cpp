/*
 * Starts a renderer through a test harness and checks what it holds while running and what is gone
 * after stop(). Settings are written to the harness's platform before start(), because the
 * start-up reads them, and a trace capture is opened ahead of the step it watches so that messages
 * can be matched by severity, tag and text. The renderer's getters then confirm the effect behind
 * each message. The image count drives the rest: createRenderingSystem() changes the frames in
 * flight, and with them the semaphores and the per-slot draw buffers. Tests that need a renderer
 * build their own harness, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "Graphics/MDI/BatchBuilder.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/SharedUBOManager.hpp"
#include "Graphics/TextureCache.hpp"
#include "Graphics/VertexBufferFormatManager.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/GPUProfiler.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/Sync/Semaphore.hpp"

namespace Ovl::Graphics
{
	TEST(RendererStartUp, AWindowedAndAWindowlessRunGetTheDeviceTheQueueTheServicesAndThePool)
	{
		// The argument list doubles as the case marker: an empty list means windowed, so the label
		// and the expected isWindowless() both follow from items.empty().
		for ( const auto & items : {std::vector< std::string >{}, std::vector< std::string >{"--window-less"}} )
		{
			SCOPED_TRACE(items.empty() ? "windowed" : "window-less");

			Tests::RendererHarness harness{items};

			// A fatal assertion, because the lines below dereference what the start-up creates.
			ASSERT_TRUE(harness.start());

			auto & renderer = harness.renderer();

			EXPECT_EQ(renderer.isWindowless(), !items.empty());
			ASSERT_NE(renderer.device(), nullptr);
			EXPECT_NE(renderer.graphicsQueue(), nullptr);
			ASSERT_NE(renderer.descriptorPool(), nullptr);
			EXPECT_TRUE(renderer.descriptorPool()->isCreated());

			// The services have different concrete types, so they are cast to their common base to
			// share one list; the name in the message then tells which one was not usable.
			for ( const ServiceInterface * service : {static_cast< ServiceInterface * >(&renderer.shaderManager()), static_cast< ServiceInterface * >(&renderer.transferManager()), static_cast< ServiceInterface * >(&renderer.layoutManager()), static_cast< ServiceInterface * >(&renderer.sharedUBOManager()), static_cast< ServiceInterface * >(&renderer.vertexBufferFormatManager())} )
			{
				EXPECT_TRUE(service->usable()) << service->name();
			}

			EXPECT_GE(renderer.framesInFlight(), 1U);
			EXPECT_LE(renderer.framesInFlight(), Renderer::MaxFrames);

			// Indices below framesInFlight() have a semaphore and the index equal to it gives
			// null: with 3 frames, 0 to 2 answer and 3 is out of range without being an error.
			for ( uint32_t index = 0; index < renderer.framesInFlight(); ++index )
			{
				ASSERT_NE(renderer.presentSemaphore(index), nullptr);
				EXPECT_TRUE(renderer.presentSemaphore(index)->isCreated());
			}

			EXPECT_EQ(renderer.presentSemaphore(renderer.framesInFlight()), nullptr);

			harness.stop();

			// The renderer belongs to the harness and outlives stop(), so the reference is still
			// valid here. The device getter turns null, while shaderManager() still returns an
			// object that merely reports itself unusable.
			EXPECT_FALSE(renderer.usable());
			EXPECT_EQ(renderer.device(), nullptr);
			EXPECT_FALSE(renderer.shaderManager().usable());
		}
	}

	TEST(RendererStartUp, TheRenderingSystemRefusesZeroAndMoreThanFiveImages)
	{
		Tests::RendererHarness harness;

		ASSERT_TRUE(harness.start());

		auto & renderer = harness.renderer();
		// Kept to show that a refused call leaves the running system as it was, rather than
		// tearing it down before the count is checked.
		const auto before = renderer.framesInFlight();

		for ( const uint32_t count : {0U, 6U} )
		{
			// Opened inside the loop, so a count is matched against the traces of its own call.
			Tests::TraceCapture traces;

			EXPECT_FALSE(renderer.createRenderingSystem(count));
			EXPECT_TRUE(traces.anyContains("A swap-chain of " + std::to_string(count) + " images cannot be rendered: the renderer handles 1 to 5 !")) << count;
			EXPECT_EQ(renderer.framesInFlight(), before);
		}

		// Five is the upper bound and is accepted, its last semaphore sitting at index 4. Coming
		// after the two refusals, it also shows that they do not block a later valid request.
		EXPECT_TRUE(renderer.createRenderingSystem(5));
		EXPECT_EQ(renderer.framesInFlight(), 5U);
		EXPECT_NE(renderer.presentSemaphore(4), nullptr);
	}

	TEST(RendererStartUp, PreExposureOverridesThatAreNotPositiveAndFiniteMeanNone)
	{
		// Pairs of input and expected result, where 0 stands for no override. Negative, infinite
		// and NaN inputs fall back to it, while the smallest denormal is still positive and finite
		// and so passes through unchanged.
		const std::vector< std::pair< float, float > > cases{
			{4.0F, 4.0F}, {0.25F, 0.25F}, {0.0F, 0.0F}, {-1.0F, 0.0F},
			{std::numeric_limits< float >::infinity(), 0.0F}, {-std::numeric_limits< float >::infinity(), 0.0F},
			{std::numeric_limits< float >::quiet_NaN(), 0.0F}, {std::numeric_limits< float >::denorm_min(), std::numeric_limits< float >::denorm_min()}
		};

		for ( const auto & [value, expected] : cases )
		{
			// Exact equality is intended: an accepted value must come back untouched. NaN appears
			// as an input but not as an expectation, since it would not compare equal even to
			// itself.
			EXPECT_EQ(Renderer::sanitizePreExposureOverride(value), expected) << value;
		}
	}

	TEST(RendererStartUp, SwitchesComeFromTheSettingsAndTheirDefaultsAreWrittenBack)
	{
		Tests::RendererHarness harness{{"--window-less"}};
		auto & settings = harness.platform().settings();
		// These four values are stored before start(); the keys left alone are the ones whose
		// defaults are checked further down.
		settings.set< uint32_t >("Core/Video/FrameRateLimit", 60);
		settings.set< float >("Core/Graphics/PostProcessing/PreExposure/Override", -1.0F);
		settings.set< bool >("Core/Graphics/ShadowMapping/Enabled", false);
		settings.set< bool >("Core/Graphics/PostProcessing/MotionBlur/Enabled", true);

		Tests::TraceCapture traces;

		ASSERT_TRUE(harness.start());

		auto & renderer = harness.renderer();

		EXPECT_EQ(traces.count(Base::Severity::Info, Renderer::TracerTag, "Frame rate limiter enabled: 60 FPS (frame duration: 16.6667 ms)"), 1U);
		// The period is in whole nanoseconds with the fraction dropped: 1,000,000,000 / 60 =
		// 16,666,666.67 becomes 16,666,666, which the trace above prints as 16.6667 ms.
		EXPECT_EQ(renderer.framePeriod(), 16'666'666);
		// The stored -1 reads back as 0, so the setting goes through the same rule as
		// sanitizePreExposureOverride().
		EXPECT_EQ(renderer.preExposureOverride(), 0.0F);
		EXPECT_FALSE(renderer.shadowMappingEnabled());
		EXPECT_TRUE(renderer.motionBlurEnabled());
		// From here on the switches were not set by this test and show their defaults: depth of
		// field and multi-draw off, the translucency cut and deferred punctual lights on.
		EXPECT_FALSE(renderer.depthOfFieldEnabled());
		EXPECT_TRUE(renderer.cutFrameAroundTranslucency());
		EXPECT_TRUE(renderer.deferredPunctualLightsEnabled());
		EXPECT_FALSE(renderer.isMDIEnabled());

		// This test wrote none of these keys, so finding them after the start-up means that the
		// defaults were stored along the way.
		for ( const auto * key : {"Core/Graphics/PostProcessing/CutFrameAroundTranslucency", "Core/Graphics/DeferredPunctualLights/Enabled", "Core/Graphics/PostProcessing/DepthOfField/Enabled", "Core/Graphics/MDI/Enabled", "Core/Graphics/PostProcessing/LightingLane", "Core/Graphics/GPUProfiler/Enabled"} )
		{
			EXPECT_TRUE(settings.variableExists(key)) << key;
		}

		/* The compressor starts after the vertex formats; its failure would only warn. */
		EXPECT_EQ(traces.count(Base::Severity::Success, Renderer::TracerTag, "TextureCompressorService service up!"), 1U);
		EXPECT_TRUE(renderer.textureCompressor().usable());
		EXPECT_EQ(traces.count(Base::Severity::Warning, Renderer::TracerTag, "TextureCompressorService service failed to execute! Textures will not be BC7 compressed."), 0U);

		/* What this build does not have is visible as missing, never as an error of the start-up. */
		EXPECT_EQ(traces.count(Base::Severity::Success, Renderer::TracerTag, "TextureCacheService service up!"), 1U);
		/* This harness's file system has no cache directory: the cache runs, writing nothing (never beside the program). */
		EXPECT_FALSE(renderer.textureCache().isEnabled());
		EXPECT_EQ(traces.count(Base::Severity::Warning, TextureCache::TracerTag, "No cache directory ! Textures will be compressed at every launch."), 1U);

		/* The post-processor starts among the optional sub-services; the camera input is off by default. */
		EXPECT_EQ(traces.count(Base::Severity::Success, Renderer::TracerTag, "PostProcessorService service up!"), 1U);
		EXPECT_TRUE(renderer.postProcessor().usable());
		EXPECT_EQ(traces.count(Base::Severity::Warning, Renderer::TracerTag, "PostProcessorService service failed or disabled at startup!"), 0U);
		EXPECT_EQ(traces.count(Base::Severity::Warning, Renderer::TracerTag, "GraphicsExternalInputService service failed or disabled at startup!"), 0U);
		EXPECT_EQ(traces.count(Base::Severity::Info, Renderer::TracerTag, "GraphicsExternalInputService service disabled (Core/Video/Capture/Enable = false)."), 1U);

		// Called while the capture is still open, so the creation of the default resources is held
		// to the same no-error rule as the start-up.
		renderer.createDefaultResources(renderer.resourceManager());
		EXPECT_TRUE(traces.anyContains("'+DefaultTextureCubemap'"));

		// Severities are compared by their order, so warnings such as the missing cache directory
		// are accepted and an Error or worse fails the test with its tag and text.
		for ( const auto & entry : traces.entries() )
		{
			EXPECT_LT(entry.severity, Base::Severity::Error) << entry.tag << ": " << entry.message;
		}
	}

	TEST(RendererStartUp, OptionalComponentsFollowTheirSettingsAndTheDevice)
	{
		Tests::RendererHarness harness{{"--window-less"}};
		auto & settings = harness.platform().settings();
		// The lane is requested although the device is expected to lack ray tracing; the fatal
		// assertion on rayTracingEnabled() below guards that premise.
		settings.set< std::string >("Core/Graphics/PostProcessing/LightingLane", "RayTracing");
		settings.set< bool >("Core/Graphics/MDI/Enabled", true);
		settings.set< bool >("Core/Graphics/GPUProfiler/Enabled", true);

		Tests::TraceCapture traces;

		ASSERT_TRUE(harness.start());

		auto & renderer = harness.renderer();
		const auto & device = *renderer.device();

		/* Asking for ray tracing on a device without it builds nothing and is no error. */
		ASSERT_FALSE(device.rayTracingEnabled());
		// Null getters show that nothing was built, and the absence of the related traces shows
		// that nothing was attempted either.
		EXPECT_EQ(renderer.accelerationStructureBuilder(), nullptr);
		EXPECT_EQ(renderer.rtDescriptorSet(0), nullptr);
		EXPECT_FALSE(traces.anyContains("RT descriptor set"));
		EXPECT_FALSE(traces.anyContains("acceleration structure builder"));
		// The skinned geometry processor depends on the same device feature. Its absence is
		// explained once at Info level, and the message for a failed initialization must not
		// appear.
		EXPECT_EQ(renderer.skinnedGeometryProcessor(), nullptr);
		EXPECT_EQ(traces.count(Base::Severity::Info, Renderer::TracerTag, "The device has no ray tracing: skinned meshes are posed by their vertex shaders only (no skinned geometry processor)."), 1U);
		EXPECT_FALSE(traces.anyContains("Unable to initialize the skinned geometry processor"));

		// The profiler is the contrast: its setting is on and it is ready on this device, and
		// stop() then makes its getter return null.
		ASSERT_NE(renderer.gpuProfiler(), nullptr);
		EXPECT_TRUE(renderer.gpuProfiler()->isReady());

		harness.stop();

		EXPECT_EQ(renderer.gpuProfiler(), nullptr);
	}

	TEST(RendererStartUp, TheMultiDrawBatchBuilderIsMadeOnlyWhenTheSettingAsksForIt)
	{
		// The setting has three states: true, false, and nullopt for a key that is not written at
		// all, which puts the default itself to the test.
		struct Case
		{
			const char * label;
			std::optional< bool > setting;
			bool expectBuilder;
		};

		const std::vector< Case > cases{{"on", true, true}, {"off", false, false}, {"absent (default off)", std::nullopt, false}};

		for ( const auto & [label, setting, expectBuilder] : cases )
		{
			SCOPED_TRACE(label);

			Tests::RendererHarness harness{{"--window-less"}};
			auto & settings = harness.platform().settings();

			if ( setting.has_value() )
			{
				settings.set< bool >("Core/Graphics/MDI/Enabled", *setting);
			}

			Tests::TraceCapture traces;

			ASSERT_TRUE(harness.start());

			auto & renderer = harness.renderer();

			/* lavapipe runs Vulkan 1.3 with draw parameters: nothing keeps the builder from being made when asked for. */
			ASSERT_GE(renderer.device()->apiVersion(), VK_API_VERSION_1_2);
			ASSERT_EQ(renderer.device()->physicalDevice()->vulkan11Features().shaderDrawParameters, VK_TRUE);

			EXPECT_EQ(renderer.isMDIEnabled(), expectBuilder);
			// The fallback given to get() is the opposite of the expected value, so a missing key
			// fails the check. In the absent case the fallback is true and false is expected,
			// which can come back only if the start-up stored it.
			EXPECT_EQ(settings.get< bool >("Core/Graphics/MDI/Enabled", !setting.value_or(false)), setting.value_or(false)) << "the default is written back";
			EXPECT_FALSE(traces.anyContains("MDI batch builder initialization failed"));

			if ( !expectBuilder )
			{
				EXPECT_EQ(renderer.mdiBatchBuilder(), nullptr);
				EXPECT_FALSE(traces.anyContains("MDI resources created"));

				// Without a builder there are no buffers to examine, and the next case starts from
				// a new harness.
				continue;
			}

			/* One pair of buffers per frame scope, each per-draw buffer reachable by its device address. */
			const auto * builder = renderer.mdiBatchBuilder();
			ASSERT_NE(builder, nullptr);
			EXPECT_TRUE(builder->isReady());
			ASSERT_GE(renderer.frameScopeCount(), 1U);
			EXPECT_EQ(builder->framesInFlight(), renderer.frameScopeCount());

			// An address of 0 means none, so a real one must differ from it; the slot just past
			// the last is then expected to answer 0.
			for ( uint32_t slot = 0; slot < renderer.frameScopeCount(); ++slot )
			{
				EXPECT_NE(builder->perDrawSSBOAddress(slot), 0U) << slot;
			}

			EXPECT_EQ(builder->perDrawSSBOAddress(renderer.frameScopeCount()), 0U);
			EXPECT_EQ(traces.count(Base::Severity::Success, MDI::BatchBuilder::TracerTag, "MDI resources created successfully (per-draw SSBO + indirect buffers)."), 1U);

			/* A rendering system of another image count remakes the builder with one slot per new frame scope. */
			const uint32_t otherCount = renderer.frameScopeCount() == 5 ? 2 : 5;
			// The new count has to differ from the current one for the remake to show: 5 becomes 2
			// and any other count becomes 5. The builder is fetched again afterwards, because the
			// earlier pointer may refer to the one that was replaced.
			ASSERT_TRUE(renderer.createRenderingSystem(otherCount));
			ASSERT_NE(renderer.mdiBatchBuilder(), nullptr);
			EXPECT_EQ(renderer.mdiBatchBuilder()->framesInFlight(), otherCount);
			EXPECT_NE(renderer.mdiBatchBuilder()->perDrawSSBOAddress(otherCount - 1), 0U);
			EXPECT_EQ(renderer.mdiBatchBuilder()->perDrawSSBOAddress(otherCount), 0U);
			EXPECT_TRUE(renderer.isMDIEnabled());

			harness.stop();

			EXPECT_EQ(renderer.mdiBatchBuilder(), nullptr);

			// Read after stop(), so the remake and the shutdown are covered along with the
			// start-up.
			for ( const auto & entry : traces.entries() )
			{
				EXPECT_LT(entry.severity, Base::Severity::Error) << entry.tag << ": " << entry.message;
			}
		}
	}

	TEST(RendererStartUp, TangentSpaceDisplayNeedsTheGeometryStage)
	{
		Tests::RendererHarness harness{{"--window-less"}};
		// The renderer can be asked before start(); at this point it exists without a device.
		auto & renderer = harness.renderer();

		{
			// The inner block ends this capture before start(), so it holds the traces of the
			// refused request and not those of the start-up.
			Tests::TraceCapture traces;

			/* No device yet: nothing enables the geometry stage. */
			EXPECT_FALSE(renderer.isTBNSpaceRenderingAvailable());
			EXPECT_FALSE(renderer.enableTBNSpaceRendering(true));
			EXPECT_FALSE(renderer.isTBNSpaceRenderingEnabled());
			EXPECT_EQ(traces.count(Base::Severity::Warning, Renderer::TracerTag, "The TBN space rendering needs the geometry shader stage, which the device does not enable: request refused."), 1U);
			// Turning the display off succeeds even without the stage: the return value tells
			// whether the request was met, not whether the display is on.
			EXPECT_TRUE(renderer.enableTBNSpaceRendering(false));
		}

		ASSERT_TRUE(harness.start());

		// The device decides the outcome, so its own answer is the expected value. With the
		// geometry stage, enabling returns true and stays on; without it, both the request and the
		// state are false.
		EXPECT_EQ(renderer.isTBNSpaceRenderingAvailable(), renderer.device()->geometryShaderEnabled());
		EXPECT_EQ(renderer.enableTBNSpaceRendering(true), renderer.isTBNSpaceRenderingAvailable());
		EXPECT_EQ(renderer.isTBNSpaceRenderingEnabled(), renderer.isTBNSpaceRenderingAvailable());
		EXPECT_TRUE(renderer.enableTBNSpaceRendering(false));
		EXPECT_FALSE(renderer.isTBNSpaceRenderingEnabled());
	}
}
