#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Graphics/OverlayPipeline.hpp"
#include "Graphics/RenderTarget/View.hpp"
#include "Graphics/Renderer.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/RenderPass.hpp"

/* The slot of an overlay's blended pipeline: kept for its render pass, built again for another one, the former retired. */

namespace Ovl::Graphics
{
	namespace
	{
		constexpr uint32_t ScreenSize{32};
		constexpr auto TracerTag{"OverlayProbe"};

		/* A triangle covering the screen, in one colour. */
		constexpr auto VertexSource{R"(#version 450
void main ()
{
	const vec2 corner = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
	gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)"};

		constexpr auto FragmentSource{R"(#version 450
layout(location = 0) out vec4 outColor;
void main ()
{
	outColor = vec4(1.0, 0.0, 0.0, 0.5);
}
)"};

		class OverlayPipelineSlotTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start());

					/* Two screens whose passes differ: the second one also holds a depth attachment. */
					m_screen = std::make_shared< RenderTarget::View2D >("Screen", ScreenSize, ScreenSize, FramebufferPrecisions{8, 8, 8, 8, 0, 0, 1}, 100.0F, false);
					m_depthScreen = std::make_shared< RenderTarget::View2D >("DepthScreen", ScreenSize, ScreenSize, FramebufferPrecisions{8, 8, 8, 8, 32, 0, 1}, 100.0F, false);
					ASSERT_TRUE(m_screen->createRenderTarget(this->renderer()));
					ASSERT_TRUE(m_depthScreen->createRenderTarget(this->renderer()));
					ASSERT_NE(m_screen->framebuffer()->renderPass()->handle(), m_depthScreen->framebuffer()->renderPass()->handle());

					m_layout = this->renderer().layoutManager().getPipelineLayout({});
					ASSERT_NE(m_layout, nullptr);
				}

				void
				TearDown () override
				{
					if ( this->renderer().device() != nullptr )
					{
						this->renderer().device()->waitIdle("OverlayPipelineSlotTest");
					}

					for ( const auto & screen : {m_screen, m_depthScreen} )
					{
						if ( screen != nullptr )
						{
							static_cast< void >(screen->destroyRenderTarget());
						}
					}

					this->renderer().deferredDestructor().flush();
				}

				Renderer & renderer () noexcept { return m_harness.renderer(); }

				Tests::RendererHarness m_harness{{"--window-less"}};
				std::shared_ptr< RenderTarget::View2D > m_screen;
				std::shared_ptr< RenderTarget::View2D > m_depthScreen;
				std::shared_ptr< Vulkan::PipelineLayout > m_layout;
		};
	}

	/* The same pass keeps the pipeline; another one gets a new pipeline and the former goes to the deferred destructor
	 * (the frames in flight may still draw with it), once per change. */
	TEST_F(OverlayPipelineSlotTest, APipelineIsKeptForItsPassAndRebuiltWithTheFormerRetired)
	{
		OverlayPipelineSlot slot{TracerTag, "OverlayProbe", "probe", {"OverlayProbeVS", VertexSource, "OverlayProbeFS", FragmentSource}};
		auto & destructor = this->renderer().deferredDestructor();

		const auto * first = slot.prepare(this->renderer(), *m_screen->framebuffer(), ScreenSize, ScreenSize, m_layout);
		ASSERT_NE(first, nullptr);
		const auto pending = destructor.pendingCount();

		EXPECT_EQ(slot.prepare(this->renderer(), *m_screen->framebuffer(), ScreenSize, ScreenSize, m_layout), first);
		EXPECT_EQ(destructor.pendingCount(), pending);

		const auto * second = slot.prepare(this->renderer(), *m_depthScreen->framebuffer(), ScreenSize, ScreenSize, m_layout);
		ASSERT_NE(second, nullptr);
		EXPECT_NE(second, first);
		EXPECT_EQ(destructor.pendingCount(), pending + 1);
		EXPECT_EQ(slot.prepare(this->renderer(), *m_depthScreen->framebuffer(), ScreenSize, ScreenSize, m_layout), second);
		EXPECT_EQ(destructor.pendingCount(), pending + 1);

		/* Reset drops the pipeline itself: the next one is built without retiring anything. */
		this->renderer().device()->waitIdle("OverlayPipelineSlotTest");
		slot.reset();
		EXPECT_NE(slot.prepare(this->renderer(), *m_screen->framebuffer(), ScreenSize, ScreenSize, m_layout), nullptr);
		EXPECT_EQ(destructor.pendingCount(), pending + 1);
	}

	/* A stage that does not compile gives no pipeline and says so under the overlay's tag, at every attempt. */
	TEST_F(OverlayPipelineSlotTest, AStageThatDoesNotCompileGivesNoPipelineAndATrace)
	{
		const Tests::TraceCapture traces;
		OverlayPipelineSlot slot{TracerTag, "OverlayProbe", "probe", {"OverlayProbeVS", VertexSource, "OverlayBrokenFS", "#version 450\nvoid main () { undeclared = 1.0; }\n"}};

		EXPECT_EQ(slot.prepare(this->renderer(), *m_screen->framebuffer(), ScreenSize, ScreenSize, m_layout), nullptr);
		EXPECT_EQ(slot.prepare(this->renderer(), *m_screen->framebuffer(), ScreenSize, ScreenSize, m_layout), nullptr);
		EXPECT_EQ(traces.count(Base::Severity::Error, TracerTag, "Unable to compile the probe shaders !"), 2U);
	}
}
