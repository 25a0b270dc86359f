#include <gtest/gtest.h>

#include <thread>

#include "Base/PixelFactory/Color.hpp"
#include "Graphics/Renderer.hpp"
#include "Overlay/UIScreen.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/TransferManager.hpp"

namespace Ovl::Overlay
{
	namespace
	{
		using Pixmap = Surface::Pixmap;
		using Strings = std::vector< std::string >;

		const Base::PixelFactory::Color< float > Red{1.0F, 0.0F, 0.0F, 1.0F};

		/* A staging surface that records its buffer hooks with the buffer's size. */
		class RecordingSurface final : public Surface
		{
			public:

				using Surface::Surface;

				void onActiveBufferReady (Framebuffer & framebuffer) override { this->record("active", framebuffer); }

				void onTransitionBufferReady (Framebuffer & framebuffer) override { this->record("transition", framebuffer); }

				void onTransitionBufferMatchedToProvider (Framebuffer & framebuffer) override { this->record("matched", framebuffer); }

				Strings hooks;

			private:

				void
				record (const char * hook, const Framebuffer & framebuffer)
				{
					hooks.push_back(std::string{hook} + " " + std::to_string(framebuffer.width()) + "x" + std::to_string(framebuffer.height()));
				}
		};

		/* Surfaces on a started renderer (lavapipe, validation on), over a 200 × 100 px drawing space. */
		class SurfaceHardwareTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(harness.start());
					properties.set(200, 100, 1.0F, 1.0F);
				}

				/* The active image as the GPU holds it. */
				Pixmap
				download (const Surface & surface)
				{
					Pixmap pixmap;
					EXPECT_TRUE(harness.renderer().transferManager().downloadImage(*surface.activeFramebuffer().image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, pixmap));

					return pixmap;
				}

				/* The rows of the image whose first pixel has this red byte. */
				static std::vector< uint32_t >
				rowsWithRed (const Pixmap & pixmap, uint8_t red)
				{
					std::vector< uint32_t > rows;

					for ( uint32_t row = 0; row < pixmap.height(); ++row )
					{
						if ( pixmap.row(row)[0] == red )
						{
							rows.push_back(row);
						}
					}

					return rows;
				}

				static std::vector< uint32_t >
				range (uint32_t first, uint32_t last)
				{
					std::vector< uint32_t > rows;

					for ( auto row = first; row < last; ++row )
					{
						rows.push_back(row);
					}

					return rows;
				}

				Ovl::Tests::RendererHarness harness{{"-W"}};
				FramebufferProperties properties;
		};

		TEST_F(SurfaceHardwareTest, ADirtyBandUploadsOnlyItsRows)
		{
			RecordingSurface surface{properties, "band", {0.0F, 0.0F, 0.5F, 0.5F}, true};
			ASSERT_TRUE(surface.createOnHardware(harness.renderer()));
			EXPECT_EQ(surface.hooks, (Strings{"active 100x50"}));
			EXPECT_TRUE(rowsWithRed(this->download(surface), 255).empty());

			/* Rows 10 to 19 painted; rows 30 to 39 written behind the pixmap's back (outside the dirty rectangle). */
			surface.paint([] (Pixmap & pixmap) {
				for ( uint32_t row = 10; row < 20; ++row )
				{
					pixmap.setPixel(0, row, Red);
					pixmap.setPixel(99, row, Red);
				}

				for ( uint32_t row = 30; row < 40; ++row )
				{
					pixmap.row(row)[0] = 255;
				}
			});

			ASSERT_TRUE(surface.processUpdates(harness.renderer()));
			EXPECT_TRUE(surface.isContentUploaded());
			EXPECT_EQ(rowsWithRed(this->download(surface), 255), range(10, 20));

			auto counters = surface.takeUploadCounters();
			EXPECT_EQ(counters[Surface::Uploads], 1U);
			EXPECT_EQ(counters[Surface::BytesMoved], 10U * 100 * 4);
			EXPECT_EQ(counters[Surface::FullUploadBytes], 100U * 50 * 4);
			EXPECT_EQ(counters[Surface::PartialUploads], 1U);
			EXPECT_EQ(counters[Surface::BoundingBoxBytes], 10U * 100 * 4);

			/* Nothing to do while the content is uploaded. */
			ASSERT_TRUE(surface.processUpdates(harness.renderer()));
			EXPECT_EQ(surface.takeUploadCounters()[Surface::Uploads], 0U);

			/* Marked changed without a dirty rectangle: every row goes up, through the region path. */
			surface.paint([] (Pixmap &) { });
			ASSERT_TRUE(surface.processUpdates(harness.renderer()));
			auto rows = range(10, 20);
			const auto painted = range(30, 40);
			rows.insert(rows.end(), painted.begin(), painted.end());
			EXPECT_EQ(rowsWithRed(this->download(surface), 255), rows);

			counters = surface.takeUploadCounters();
			EXPECT_EQ(counters[Surface::BytesMoved], 100U * 50 * 4);
			EXPECT_EQ(counters[Surface::RegionLessUploads], 1U);
			EXPECT_EQ(counters[Surface::PartialUploads], 1U);
		}

		TEST_F(SurfaceHardwareTest, ABusySurfaceIsSkippedForTheFrame)
		{
			Surface surface{properties, "busy", {0.0F, 0.0F, 0.5F, 0.5F}, true};
			ASSERT_TRUE(surface.createOnHardware(harness.renderer()));
			surface.paint([] (Pixmap & pixmap) { pixmap.setPixel(0, 0, Red); });

			{
				const Base::MutexLock hostLock{surface.bufferMutex()};

				std::thread{[&] { EXPECT_TRUE(surface.processUpdates(harness.renderer())); }}.join();
				EXPECT_FALSE(surface.isContentUploaded());
			}

			ASSERT_TRUE(surface.processUpdates(harness.renderer()));
			EXPECT_TRUE(surface.isContentUploaded());
		}

		TEST_F(SurfaceHardwareTest, DirectMappingIsServedByStagingUploads)
		{
			for ( const auto mode : {Surface::MemoryMappingMode::Direct, Surface::MemoryMappingMode::Automatic} )
			{
				Surface surface{properties, "direct", {0.0F, 0.0F, 0.1F, 0.1F}, true};
				surface.setMemoryMappingMode(mode);

				ASSERT_TRUE(surface.createOnHardware(harness.renderer()));
				EXPECT_FALSE(surface.isDirectMapping());

				/* The frames in flight keep sampling the image: the host's pixels reach it through a transfer. */
				surface.paint([] (Pixmap & pixmap) { pixmap.setPixel(3, 4, Red); });
				ASSERT_TRUE(surface.processUpdates(harness.renderer()));
				EXPECT_EQ(this->download(surface).row(4)[12], 255);
			}
		}

		TEST_F(SurfaceHardwareTest, ScreensFollowTheFramebufferAndRefuseImpossibleSizes)
		{
			UIScreen screen{"HUD", properties, harness.renderer(), true, true, std::this_thread::get_id()};
			const auto surface = screen.createSurface< RecordingSurface >("panel", Surface::Rectangle{0.5F, 0.5F, 1.0F, 1.0F}, true);
			ASSERT_NE(surface, nullptr);

			struct Case
			{
				uint32_t width;
				uint32_t height;
				float scale;
				uint32_t expectedWidth;
				uint32_t expectedHeight;
				const char * error;
			};

			const auto limit = harness.renderer().device()->physicalDevice()->properties().properties.limits.maxImageDimension2D;
			const std::vector< Case > cases{
				{400, 300, 1.0F, 200, 150, nullptr},
				{400, 300, 2.0F, 200, 150, nullptr},
				{800, 600, 2.0F, 400, 300, nullptr},
				/* Refused sizes keep the buffer. */
				{0, 300, 1.0F, 400, 300, nullptr},
				{limit * 4, 100, 1.0F, 400, 300, "past the device limit of"},
			};

			for ( const auto & testCase : cases )
			{
				const Ovl::Tests::TraceCapture traces;
				surface->hooks.clear();

				properties.set(testCase.width, testCase.height, testCase.scale, testCase.scale);
				EXPECT_TRUE(screen.processSurfaceUpdates(true));

				EXPECT_EQ(surface->activeFramebuffer().width(), testCase.expectedWidth) << testCase.width;
				EXPECT_EQ(surface->activeFramebuffer().height(), testCase.expectedHeight) << testCase.width;
				EXPECT_TRUE(surface->activeFramebuffer().isValid());
				EXPECT_EQ(surface->appliedGeneration(), surface->requestedGeneration());

				if ( testCase.error != nullptr )
				{
					EXPECT_TRUE(traces.anyContains(testCase.error));
				}
			}

			/* The fresh buffer is uploaded by the next frame. */
			EXPECT_FALSE(surface->isContentUploaded());
			EXPECT_TRUE(screen.processSurfaceUpdates(false));
			EXPECT_TRUE(surface->isContentUploaded());
		}

		TEST_F(SurfaceHardwareTest, ATransitionBufferShowsTheNewSizeOnlyOnceCommitted)
		{
			RecordingSurface surface{properties, "transit", {0.0F, 0.0F, 0.5F, 0.5F}, true};
			surface.setTransitionBufferMode(true);
			ASSERT_TRUE(surface.createOnHardware(harness.renderer()));

			{
				const Ovl::Tests::TraceCapture traces;
				EXPECT_FALSE(surface.commitTransitionBuffer());
				EXPECT_EQ(traces.count(Base::Severity::Error, Surface::TracerTag, "The surface 'transit' transition buffer is invalid !"), 1U);
			}

			surface.paint([] (Pixmap & pixmap) { pixmap.setPixel(0, 0, Red); });
			ASSERT_TRUE(surface.processUpdates(harness.renderer()));

			/* The window doubles: the old buffer stays on screen while the transition buffer waits for the host. */
			surface.hooks.clear();
			properties.set(400, 200, 1.0F, 1.0F);
			surface.requestSizeEvaluation();
			ASSERT_TRUE(surface.processUpdates(harness.renderer()));
			EXPECT_EQ(surface.hooks, (Strings{"transition 200x100"}));
			EXPECT_EQ(surface.activeFramebuffer().width(), 100U);
			EXPECT_TRUE(surface.isTransitionPending());
			EXPECT_TRUE(surface.isTransitionBufferReady());

			/* The provider paints at its own size: the transition buffer follows it once. */
			{
				const Ovl::Tests::TraceCapture traces;
				surface.requestTransitionBufferResize(0, 600);
				surface.requestTransitionBufferResize(180, 90);
				ASSERT_TRUE(surface.processUpdates(harness.renderer()));
				EXPECT_TRUE(traces.anyContains("transition buffer size (200x100px) diverges from the content provider's painted size (180x90px)"));
				surface.requestTransitionBufferResize(180, 90);
				ASSERT_TRUE(surface.processUpdates(harness.renderer()));
				EXPECT_EQ(surface.hooks, (Strings{"transition 200x100", "matched 180x90"}));
			}

			surface.paintTransition([] (Pixmap & pixmap) { pixmap.fill(Red); });

			{
				const Ovl::Tests::TraceCapture traces;
				ASSERT_TRUE(surface.commitTransitionBuffer());
				EXPECT_EQ(traces.count(Base::Severity::Success, Surface::TracerTag, "Surface 'transit' transition buffer committed (180x90px, scale:1)."), 1U);
			}

			EXPECT_FALSE(surface.isTransitionPending());
			ASSERT_TRUE(surface.processUpdates(harness.renderer()));

			const auto shown = this->download(surface);
			EXPECT_EQ(shown.width(), 180U);
			EXPECT_EQ(rowsWithRed(shown, 255).size(), 90U);

			/* Back to the committed size before a new commit: the pending transition is abandoned. */
			properties.set(800, 400, 1.0F, 1.0F);
			surface.requestSizeEvaluation();
			ASSERT_TRUE(surface.processUpdates(harness.renderer()));
			EXPECT_TRUE(surface.isTransitionPending());

			surface.hooks.clear();
			properties.set(360, 180, 1.0F, 1.0F);
			surface.requestSizeEvaluation();

			const Ovl::Tests::TraceCapture traces;
			ASSERT_TRUE(surface.processUpdates(harness.renderer()));
			EXPECT_TRUE(traces.anyContains("came back to its active size (180x90px) before its transition was committed"));
			EXPECT_EQ(surface.hooks, (Strings{"active 180x90"}));
			EXPECT_FALSE(surface.isTransitionPending());

			Surface plain{properties, "plain", {0.0F, 0.0F, 0.5F, 0.5F}, true};
			EXPECT_FALSE(plain.commitTransitionBuffer());
			EXPECT_FALSE(plain.isTransitionBufferReady());
			EXPECT_EQ(traces.count(Base::Severity::Warning, Surface::TracerTag, "The surface 'plain' is not using the transition buffer mode !"), 2U);
		}
	}
}
