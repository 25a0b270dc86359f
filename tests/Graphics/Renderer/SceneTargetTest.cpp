/*
 * Checks which images the renderer draws the scene into: the swap chain's own, or those of a
 * separate scene target used while the internal path is on. The target is built by
 * recreateSceneTarget() from the requirements and the path flag set beforehand, so both setters
 * come before that call. Rendering frames without post-processing switches the path off again and
 * releases the target. Each test starts its own window-less renderer, and settings are written
 * before start(). The last test uses the same frame loop to check that the GPU profiler collects
 * timings.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Graphics/SceneRenderTarget.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/GPUProfiler.hpp"
#include "Vulkan/Image.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		// Called between building the harness and start(), so the 96 x 64 size is already in the
		// settings when the renderer comes up.
		void
		configure (Tests::RendererHarness & harness)
		{
			auto & settings = harness.platform().settings();
			settings.set< int >("Core/Video/Window/Width", 96);
			settings.set< int >("Core/Video/Window/Height", 64);
		}

		// The three null arguments give renderFrame() nothing to post-process, which the
		// retirement test relies on.
		void
		renderFrames (Renderer & renderer, uint32_t count)
		{
			for ( uint32_t frame = 0; frame < count; ++frame )
			{
				renderer.beginFrame();
				renderer.renderFrame(nullptr, nullptr, nullptr);
			}
		}

		// Expected attachments for one set of requirements. VK_FORMAT_UNDEFINED means the target
		// must not have that attachment. Colour is a flag rather than a format because the non-HDR
		// format is the swap chain's, known only at run time.
		struct TargetCase
		{
			const char * name;
			Renderer::PostProcessRequirements requirements;
			bool hdrColor;
			VkFormat normals;
			VkFormat materialProperties;
			VkFormat albedo;
			VkFormat velocity;
			VkFormat reactive;
		};
	}

	TEST(RendererSceneTargetTest, WithoutTheInternalPathTheSceneImagesAreTheSwapChains)
	{
		Tests::RendererHarness harness{{"--window-less"}};
		configure(harness);
		ASSERT_TRUE(harness.start());

		auto & renderer = harness.renderer();

		// Having no target to build counts as success: the call returns true and the pointer stays
		// null.
		EXPECT_TRUE(renderer.recreateSceneTarget());
		EXPECT_EQ(renderer.sceneRenderTarget(), nullptr);
		EXPECT_EQ(renderer.currentSceneColorImage(), renderer.currentSwapChainColorImage());
		// Rules out the equality above holding merely because both images are null.
		EXPECT_NE(renderer.currentSceneColorImage(), nullptr);
		EXPECT_EQ(renderer.currentSceneDepthImage(), renderer.currentSwapChainDepthStencilImage());
		EXPECT_EQ(renderer.currentSceneNormalsImage(), nullptr);
		EXPECT_EQ(renderer.currentSceneReactiveImage(), nullptr);
	}

	TEST(RendererSceneTargetTest, TheAttachmentsFollowTheRequirements)
	{
		Tests::RendererHarness harness{{"--window-less"}};
		configure(harness);
		ASSERT_TRUE(harness.start());

		auto & renderer = harness.renderer();
		const auto swapChainFormat = renderer.swapChainColorFormat();
		const auto extent = renderer.swapChain()->extent();

		Renderer::PostProcessRequirements depthOnly;
		depthOnly.depth = true;
		Renderer::PostProcessRequirements hdrVelocity;
		hdrVelocity.hdr = true;
		hdrVelocity.velocity = true;
		Renderer::PostProcessRequirements normals;
		normals.normals = true;

		// The last case asks for HDR and velocity only, yet expects normals, material properties,
		// albedo and reactive too. Depth adds no colour attachment; the depth format is checked in
		// every case.
		const TargetCase cases[]{
			{"depth only", depthOnly, false, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED},
			{"normals", normals, false, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED},
			{"HDR and velocity", hdrVelocity, true, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R8_UNORM}
		};

		// Set once for all the cases: no frame is rendered in this test, so nothing clears the
		// flag between them.
		renderer.setInternalPathInUse(true);

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);

			// A fresh capture per case, opened before the target is made, keeps the expected
			// message count at one.
			Tests::TraceCapture traces;
			renderer.setPostProcessRequirements(entry.requirements);

			ASSERT_TRUE(renderer.recreateSceneTarget());

			const auto & target = renderer.sceneRenderTarget();
			ASSERT_NE(target, nullptr);
			EXPECT_EQ(target->extent().width, extent.width);
			EXPECT_EQ(target->extent().height, extent.height);
			EXPECT_EQ(target->format(SceneRenderTarget::Color), entry.hdrColor ? VK_FORMAT_R16G16B16A16_SFLOAT : swapChainFormat);
			EXPECT_EQ(target->format(SceneRenderTarget::Normals), entry.normals);
			EXPECT_EQ(target->format(SceneRenderTarget::MaterialProperties), entry.materialProperties);
			EXPECT_EQ(target->format(SceneRenderTarget::Albedo), entry.albedo);
			EXPECT_EQ(target->format(SceneRenderTarget::Velocity), entry.velocity);
			EXPECT_EQ(target->format(SceneRenderTarget::Reactive), entry.reactive);
			EXPECT_EQ(target->depthStencilFormat(), renderer.swapChainDepthStencilFormat());

			EXPECT_EQ(renderer.currentSceneColorImage(), target->colorImage());
			EXPECT_EQ(renderer.currentSceneDepthImage(), target->depthStencilImage());
			// Compares presence, not handles: for "normals" both sides are true here and false in
			// the two checks below.
			EXPECT_EQ(renderer.currentSceneNormalsImage() != nullptr, entry.normals != VK_FORMAT_UNDEFINED);
			EXPECT_EQ(renderer.currentSceneVelocityImage() != nullptr, entry.velocity != VK_FORMAT_UNDEFINED);
			EXPECT_EQ(renderer.currentSceneReactiveImage() != nullptr, entry.reactive != VK_FORMAT_UNDEFINED);

			const std::string created = "Scene render target created (" + std::to_string(extent.width) + "x" + std::to_string(extent.height) + ", format: " + (entry.hdrColor ? "R16G16B16A16_SFLOAT" : "swapchain") + ").";
			EXPECT_EQ(traces.count(Base::Severity::Success, Renderer::TracerTag, created), 1U);
		}

		/* A recreation of the rendering system makes a new target of the same kind. */
		const auto before = renderer.sceneRenderTarget();
		// The requirements of the last case, HDR and velocity, are still in force, hence the
		// velocity format expected below.
		ASSERT_TRUE(renderer.recreateRenderingSubSystem(false));
		ASSERT_NE(renderer.sceneRenderTarget(), nullptr);
		// The copy in "before" keeps the old target alive, so the new one cannot reuse its address
		// and compare equal by chance.
		EXPECT_NE(renderer.sceneRenderTarget(), before);
		EXPECT_EQ(renderer.sceneRenderTarget()->format(SceneRenderTarget::Velocity), VK_FORMAT_R16G16_SFLOAT);
	}

	TEST(RendererSceneTargetTest, AFrameWithoutPostProcessingRetiresTheTargetAndFramesGoOn)
	{
		Tests::RendererHarness harness{{"--window-less"}};
		configure(harness);
		ASSERT_TRUE(harness.start());

		auto & renderer = harness.renderer();
		Renderer::PostProcessRequirements requirements;
		requirements.hdr = true;
		renderer.setPostProcessRequirements(requirements);
		renderer.setInternalPathInUse(true);
		ASSERT_TRUE(renderer.recreateSceneTarget());

		// Held weakly: a shared pointer here would itself keep the target alive and expired()
		// could never become true.
		const std::weak_ptr< SceneRenderTarget > retired = renderer.sceneRenderTarget();
		const auto presented = renderer.presentedFrames();

		// Enough frames for the target to be retired and for those still in flight to finish with
		// it.
		renderFrames(renderer, 12);

		EXPECT_EQ(renderer.sceneRenderTarget(), nullptr);
		EXPECT_FALSE(renderer.isInternalPathInUse());
		// Every frame is presented, including the one in which the target goes away.
		EXPECT_EQ(renderer.presentedFrames(), presented + 12);
		/* Destroyed once the frames that could use it retired. */
		EXPECT_TRUE(retired.expired());
		EXPECT_EQ(renderer.currentSceneColorImage(), renderer.currentSwapChainColorImage());
	}

	TEST(RendererSceneTargetTest, TheGPUProfilerTimesTheFrames)
	{
		Tests::RendererHarness harness{{"--window-less"}};
		configure(harness);
		harness.platform().settings().set< bool >("Core/Graphics/GPUProfiler/Enabled", true);
		ASSERT_TRUE(harness.start());

		auto & renderer = harness.renderer();
		ASSERT_NE(renderer.gpuProfiler(), nullptr);

		// With 2 frames in flight this renders 6, so frame slots come round again after the GPU
		// has finished their earlier work.
		renderFrames(renderer, 2 * renderer.framesInFlight() + 2);

		const auto timings = renderer.gpuProfiler()->snapshot();
		// Only the presence of timings is checked, since durations vary from run to run.
		ASSERT_FALSE(timings.empty());
	}
}
