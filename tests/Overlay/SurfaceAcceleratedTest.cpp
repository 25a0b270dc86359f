#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AcceleratedTesting.hpp"
#include "Graphics/Renderer.hpp"
#include "Overlay/Surface.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/TransferManager.hpp"

namespace Ovl::Overlay
{
	namespace
	{
		using Tests::AcceleratedSurface;
		using Tests::FramePainter;
		using Tests::Texel;
		using Tests::frameBytes;
		using Pixmap = Surface::Pixmap;
		using Placement = Surface::PopupPlacement;

		const FramePainter Gradient{[] (uint32_t x, uint32_t y) { return Texel{static_cast< uint8_t >(x * 2), static_cast< uint8_t >(y * 4), 0x5A, 0xFF}; }};
		const FramePainter Checker{[] (uint32_t x, uint32_t y) { return Texel{static_cast< uint8_t >(((x / 4 + y / 4) % 2) * 200), 0x33, static_cast< uint8_t >(y), 0x80}; }};

		/* A constant texel. */
		FramePainter
		solid (Texel texel)
		{
			return [texel] (uint32_t, uint32_t) { return texel; };
		}

		const Texel Blue{0, 0, 255, 255};
		const Texel Red{255, 0, 0, 255};

		/* The texel of the first painter inside the area, of the second elsewhere. */
		FramePainter
		within (uint32_t left, uint32_t top, uint32_t width, uint32_t height, FramePainter inside, FramePainter outside)
		{
			return [=] (uint32_t x, uint32_t y) {
				return x >= left && y >= top && x - left < width && y - top < height ? inside(x - left, y - top) : outside(x, y);
			};
		}

		TEST(SurfacePopupPlacementTest, PopupsAreKeptInsideTheTarget)
		{
			constexpr auto Max = std::numeric_limits< int32_t >::max();
			constexpr auto Min = std::numeric_limits< int32_t >::min();
			constexpr auto Huge = std::numeric_limits< uint32_t >::max();

			const struct
			{
				int32_t x;
				int32_t y;
				uint32_t targetWidth;
				uint32_t targetHeight;
				uint32_t popupWidth;
				uint32_t popupHeight;
				std::optional< Placement > expected;
			} cases[]{
				/* In place. */
				{10, 20, 1000, 500, 300, 100, Placement{10, 20, 300, 100}},
				/* Positions below 1 are the edge. */
				{-20, 0, 1000, 500, 300, 100, Placement{0, 0, 300, 100}},
				{1, -1, 1000, 500, 300, 100, Placement{1, 0, 300, 100}},
				{Min, Min, 1000, 500, 300, 100, Placement{0, 0, 300, 100}},
				/* Past the far edge: pulled back to end on it. */
				{900, 450, 1000, 500, 300, 100, Placement{700, 400, 300, 100}},
				{Max, Max, 1000, 500, 300, 100, Placement{700, 400, 300, 100}},
				{700, 400, 1000, 500, 300, 100, Placement{700, 400, 300, 100}},
				/* Larger than the target: at the origin, cut to the target. */
				{50, 10, 1000, 500, 1200, 600, Placement{0, 0, 1000, 500}},
				{-5, 0, 1000, 500, Huge, Huge, Placement{0, 0, 1000, 500}},
				/* Nothing lands. */
				{0, 0, 0, 500, 300, 100, std::nullopt},
				{0, 0, 1000, 0, 300, 100, std::nullopt},
				{10, 10, 1000, 500, 0, 100, std::nullopt},
				{10, 10, 1000, 500, 300, 0, std::nullopt},
			};

			for ( const auto & testCase : cases )
			{
				EXPECT_EQ(Surface::popupPlacement(testCase.x, testCase.y, testCase.targetWidth, testCase.targetHeight, testCase.popupWidth, testCase.popupHeight), testCase.expected)
					<< "popup " << testCase.popupWidth << "x" << testCase.popupHeight << " at " << testCase.x << "," << testCase.y << " on " << testCase.targetWidth << "x" << testCase.targetHeight;
			}
		}

		/* Accelerated surfaces on a started renderer (lavapipe, validation on) over a 200 × 100 px drawing space, fed by
		 * a provider with a device of its own. */
		class SurfaceAcceleratedTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(harness.start());
					properties.set(200, 100, 1.0F, 1.0F);

					provider = std::make_unique< Tests::FrameProvider >(harness.platform().instance(), harness.renderer().device()->physicalDevice());
					ASSERT_TRUE(provider->ready());
				}

				void
				TearDown () override
				{
					provider.reset();
				}

				/* An accelerated surface of 100 × 50 px created on the GPU, counting its redraw requests. */
				std::unique_ptr< AcceleratedSurface >
				createSurface (const std::string & name, bool transitionBufferMode = false)
				{
					auto surface = std::make_unique< AcceleratedSurface >(properties, name, Surface::Rectangle{0.0F, 0.0F, 0.5F, 0.5F}, true);
					surface->setTransitionBufferMode(transitionBufferMode);
					surface->setChangeCallback([this] { ++redraws; });
					EXPECT_TRUE(surface->createOnHardware(harness.renderer()));

					return surface;
				}

				/* The active image as the GPU holds it. */
				Pixmap
				download (const Surface & surface)
				{
					Pixmap pixmap;
					EXPECT_TRUE(harness.renderer().transferManager().downloadImage(*surface.activeFramebuffer().image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, pixmap));

					return pixmap;
				}

				/* Every byte of the active image is the painter's. */
				void
				expectShown (const Surface & surface, uint32_t width, uint32_t height, const FramePainter & painter)
				{
					const auto shown = this->download(surface);
					ASSERT_EQ(shown.width(), width);
					ASSERT_EQ(shown.height(), height);

					const auto expected = frameBytes(width, height, painter);
					size_t mismatches = 0;
					std::string first;

					for ( uint32_t y = 0; y < height; ++y )
					{
						for ( uint32_t x = 0; x < width; ++x )
						{
							const auto * actual = shown.row(y) + static_cast< size_t >(x) * 4;
							const auto * wanted = expected.data() + (static_cast< size_t >(y) * width + x) * 4;

							if ( !std::equal(actual, actual + 4, wanted) )
							{
								if ( mismatches++ == 0 )
								{
									first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(actual[0]) + "," + std::to_string(actual[1]) + "," + std::to_string(actual[2]) + "," +
										std::to_string(actual[3]) + " instead of " + std::to_string(wanted[0]) + "," + std::to_string(wanted[1]) + "," + std::to_string(wanted[2]) + "," + std::to_string(wanted[3]);
								}
							}
						}
					}

					EXPECT_EQ(mismatches, 0U) << "first: " << first;
				}

				/* The number of errors the surfaces traced. */
				static size_t
				surfaceErrors (const Ovl::Tests::TraceCapture & traces)
				{
					size_t errors = 0;

					for ( const auto & entry : traces.entries() )
					{
						errors += entry.severity == Base::Severity::Error && entry.tag == Surface::TracerTag ? 1 : 0;
					}

					return errors;
				}

				Ovl::Tests::RendererHarness harness{{"-W"}};
				FramebufferProperties properties;
				std::unique_ptr< Tests::FrameProvider > provider;
				int redraws{0};
		};

		TEST_F(SurfaceAcceleratedTest, AnExternalFrameFromAnotherDeviceIsShown)
		{
			const auto surface = this->createSurface("browser");
			this->expectShown(*surface, 100, 50, solid({0, 0, 0, 0}));

			ASSERT_TRUE(surface->importAcceleratedFrame(provider->paint(100, 50, Gradient)));
			EXPECT_EQ(redraws, 1);
			this->expectShown(*surface, 100, 50, Gradient);

			/* Blue-green-red content is copied raw: the screen's colour order flag shows it right. */
			ASSERT_TRUE(surface->importAcceleratedFrame(provider->paint(100, 50, Checker, VK_FORMAT_B8G8R8A8_UNORM)));
			EXPECT_EQ(redraws, 2);
			this->expectShown(*surface, 100, 50, Checker);

			/* The frames draw it. */
			ASSERT_TRUE(surface->processUpdates(harness.renderer()));
			EXPECT_EQ(surface->drawnDescriptorSet(), surface->activeFramebuffer().descriptorSet.get());
		}

		TEST_F(SurfaceAcceleratedTest, CPUFramesReachTheImageAsTheyAre)
		{
			const auto surface = this->createSurface("cpu");

			/* Exactly width × height × 4 bytes. */
			auto bytes = frameBytes(100, 50, Gradient);
			ASSERT_EQ(bytes.size(), 20000U);
			ASSERT_TRUE(surface->uploadAcceleratedFrameFromCPU(bytes, 100, 50));
			EXPECT_EQ(redraws, 1);
			this->expectShown(*surface, 100, 50, Gradient);

			/* Extra bytes are ignored; the next frame replaces the whole image. */
			bytes = frameBytes(100, 50, Checker);
			bytes.resize(bytes.size() + 13, 0xEE);
			ASSERT_TRUE(surface->uploadAcceleratedFrameFromCPU(bytes, 100, 50));
			EXPECT_EQ(redraws, 2);
			this->expectShown(*surface, 100, 50, Checker);

			/* A frame of another size is dropped without a message outside transition buffer mode. */
			const Ovl::Tests::TraceCapture traces;
			EXPECT_FALSE(surface->uploadAcceleratedFrameFromCPU(frameBytes(60, 30, Gradient), 60, 30));
			EXPECT_EQ(surfaceErrors(traces), 0U);
			EXPECT_EQ(redraws, 2);
			this->expectShown(*surface, 100, 50, Checker);
		}

		TEST_F(SurfaceAcceleratedTest, AnExternalFrameOfAnotherSizeFillsTheCommonTopLeftArea)
		{
			const auto surface = this->createSurface("sized");
			ASSERT_TRUE(surface->uploadAcceleratedFrameFromCPU(frameBytes(100, 50, solid(Blue)), 100, 50));

			ASSERT_TRUE(surface->importAcceleratedFrame(provider->paint(60, 30, Gradient)));
			const auto afterSmall = within(0, 0, 60, 30, Gradient, solid(Blue));
			this->expectShown(*surface, 100, 50, afterSmall);

			/* Wider and flatter than the image: cut at its right edge. */
			ASSERT_TRUE(surface->importAcceleratedFrame(provider->paint(150, 20, Checker)));
			this->expectShown(*surface, 100, 50, within(0, 0, 100, 20, Checker, afterSmall));
			EXPECT_EQ(surface->activeFramebuffer().width(), 100U);
		}

		TEST_F(SurfaceAcceleratedTest, EachPreconditionFailsWithItsMessage)
		{
			Surface plain{properties, "plain", {0.0F, 0.0F, 0.5F, 0.5F}, true};
			AcceleratedSurface uncreated{properties, "uncreated", {0.0F, 0.0F, 0.5F, 0.5F}, true};
			const auto created = this->createSurface("created");
			const auto destroyed = this->createSurface("destroyed");
			destroyed->setAcceleratedPopupVisible(true);
			ASSERT_TRUE(destroyed->destroyFromHardware());

			const std::vector< uint8_t > short19999(19999, 0);
			const std::vector< uint8_t > full(20000, 0);
			/* Refused before any import: no file descriptor is needed. */
			const Vulkan::ExternalImageDescriptor frame{Vulkan::ExternalImageDescriptor::MemoryFdKind, 100, 50, VK_FORMAT_R8G8B8A8_UNORM, -1};
			auto wideTexels = frame;
			wideTexels.format = VK_FORMAT_R16G16B16A16_SFLOAT;

			const std::string notAccelerated{"The surface 'plain' is not in accelerated source mode !"};
			const std::string notCreated{"The surface 'uncreated' is not created on the GPU yet ! Unable to "};

			const struct
			{
				const char * what;
				std::function< bool () > call;
				std::string error;
			} cases[]{
				{"CPU frame, not accelerated", [&] { return plain.uploadAcceleratedFrameFromCPU(full, 100, 50); }, notAccelerated + " Call enableAcceleratedSource() before createOnHardware()."},
				{"external frame, not accelerated", [&] { return plain.importAcceleratedFrame(frame); }, notAccelerated + " Call enableAcceleratedSource() before createOnHardware()."},
				{"popup frame, not accelerated", [&] { return plain.importAcceleratedPopupFrame(frame); }, notAccelerated},
				{"CPU frame, not created", [&] { return uncreated.uploadAcceleratedFrameFromCPU(full, 100, 50); }, notCreated + "upload an accelerated frame."},
				{"external frame, not created", [&] { return uncreated.importAcceleratedFrame(frame); }, notCreated + "import an accelerated frame."},
				{"popup frame, not created", [&] { return uncreated.importAcceleratedPopupFrame(frame); }, notCreated + "import an accelerated popup frame."},
				{"one byte short", [&] { return created->uploadAcceleratedFrameFromCPU(short19999, 100, 50); }, "Invalid CPU frame for the surface 'created' (100x50, 19999 bytes) !"},
				{"no width", [&] { return created->uploadAcceleratedFrameFromCPU(full, 0, 50); }, "Invalid CPU frame for the surface 'created' (0x50, 20000 bytes) !"},
				{"no height", [&] { return created->uploadAcceleratedFrameFromCPU(full, 100, 0); }, "Invalid CPU frame for the surface 'created' (100x0, 20000 bytes) !"},
				{"overflowing size", [&] { return created->uploadAcceleratedFrameFromCPU(full, 0xFFFFFFFFU, 0xFFFFFFFFU); }, "Invalid CPU frame for the surface 'created' (4294967295x4294967295, 20000 bytes) !"},
				{"external frame, no image", [&] { return destroyed->importAcceleratedFrame(frame); }, "The surface 'destroyed' has no valid target image for the accelerated frame !"},
				{"popup frame, no image", [&] { return destroyed->importAcceleratedPopupFrame(frame); }, "The surface 'destroyed' has no valid active image for the accelerated popup frame !"},
				{"8-byte texels", [&] { return created->importAcceleratedFrame(wideTexels); },
					"The accelerated frame format " + std::to_string(VK_FORMAT_R16G16B16A16_SFLOAT) + " cannot be copied into the surface 'created' (4-byte colour formats only) !"},
			};

			for ( const auto & testCase : cases )
			{
				const Ovl::Tests::TraceCapture traces;
				EXPECT_FALSE(testCase.call()) << testCase.what;
				EXPECT_EQ(traces.count(Base::Severity::Error, Surface::TracerTag, testCase.error), 1U) << testCase.what;
				EXPECT_EQ(surfaceErrors(traces), 1U) << testCase.what;
			}

			/* A refused import ends the frame with the import's own message only. */
			const Ovl::Tests::TraceCapture traces;
			EXPECT_FALSE(created->importAcceleratedFrame(frame));
			EXPECT_EQ(traces.count(Base::Severity::Error, Vulkan::Image::TracerTag, "Invalid external image descriptor for a memory file descriptor import !"), 1U);
			EXPECT_EQ(surfaceErrors(traces), 0U);
			EXPECT_EQ(redraws, 0);
		}

		TEST_F(SurfaceAcceleratedTest, FramesAtTheTransitionSizeCommitTheTransition)
		{
			const auto surface = this->createSurface("transit", true);

			/* The window doubles: a transition buffer waits for the provider's frames. */
			properties.set(400, 200, 1.0F, 1.0F);
			surface->requestSizeEvaluation();
			ASSERT_TRUE(surface->processUpdates(harness.renderer()));
			ASSERT_TRUE(surface->isTransitionPending());
			ASSERT_TRUE(surface->isTransitionBufferReady());

			/* A frame of the active size still goes to the active image. */
			ASSERT_TRUE(surface->uploadAcceleratedFrameFromCPU(frameBytes(100, 50, Checker), 100, 50));
			EXPECT_TRUE(surface->isTransitionPending());
			this->expectShown(*surface, 100, 50, Checker);

			{
				const Ovl::Tests::TraceCapture traces;
				ASSERT_TRUE(surface->uploadAcceleratedFrameFromCPU(frameBytes(200, 100, Gradient), 200, 100));
				EXPECT_EQ(traces.count(Base::Severity::Success, Surface::TracerTag, "Surface 'transit' transition buffer committed by a CPU frame (200x100px)."), 1U);
			}

			EXPECT_FALSE(surface->isTransitionPending());
			EXPECT_EQ(surface->transitionState(), Surface::TransitionNone);
			this->expectShown(*surface, 200, 100, Gradient);

			/* The next frame draws the new buffer. */
			ASSERT_TRUE(surface->processUpdates(harness.renderer()));
			EXPECT_EQ(surface->drawnDescriptorSet(), surface->activeFramebuffer().descriptorSet.get());

			/* A late frame of the former size does not bring the former buffer back. */
			{
				const Ovl::Tests::TraceCapture traces;
				EXPECT_FALSE(surface->uploadAcceleratedFrameFromCPU(frameBytes(100, 50, Checker), 100, 50));
				EXPECT_EQ(surfaceErrors(traces), 0U);
				EXPECT_EQ(surface->activeFramebuffer().width(), 200U);
				ASSERT_TRUE(surface->processUpdates(harness.renderer()));
				EXPECT_FALSE(traces.anyContains("diverges"));
			}

			/* The provider paints at a size of its own: the CPU frame is dropped, its size requested. */
			{
				const Ovl::Tests::TraceCapture traces;
				EXPECT_FALSE(surface->uploadAcceleratedFrameFromCPU(frameBytes(150, 70, Checker), 150, 70));
				EXPECT_EQ(surfaceErrors(traces), 0U);
				ASSERT_TRUE(surface->processUpdates(harness.renderer()));
				EXPECT_TRUE(traces.anyContains("transition buffer size (100x50px) diverges from the content provider's painted size (150x70px)"));
			}

			/* An external frame of yet another size shows in the top-left area and asks for its size too. */
			{
				const Ovl::Tests::TraceCapture traces;
				ASSERT_TRUE(surface->importAcceleratedFrame(provider->paint(120, 60, Checker)));
				this->expectShown(*surface, 200, 100, within(0, 0, 120, 60, Checker, Gradient));
				ASSERT_TRUE(surface->processUpdates(harness.renderer()));
				EXPECT_TRUE(traces.anyContains("transition buffer size (150x70px) diverges from the content provider's painted size (120x60px)"));
			}

			/* The provider's frame at that size commits the rebuilt buffer. */
			const Ovl::Tests::TraceCapture traces;
			ASSERT_TRUE(surface->importAcceleratedFrame(provider->paint(120, 60, Gradient)));
			EXPECT_EQ(traces.count(Base::Severity::Success, Surface::TracerTag, "Surface 'transit' transition buffer committed by an accelerated frame (120x60px)."), 1U);
			this->expectShown(*surface, 120, 60, Gradient);
		}

		TEST_F(SurfaceAcceleratedTest, APopupIsCompositedIntoTheActiveImageAndTheNextFrames)
		{
			const auto surface = this->createSurface("popup");
			ASSERT_TRUE(surface->importAcceleratedFrame(provider->paint(100, 50, Gradient)));
			redraws = 0;

			/* Hidden: the frame is ignored. */
			const auto ignored = provider->paint(30, 20, solid(Red));
			EXPECT_TRUE(surface->importAcceleratedPopupFrame(ignored));
			EXPECT_EQ(redraws, 0);
			this->expectShown(*surface, 100, 50, Gradient);
			::close(ignored.memoryFd);

			/* Shown at x = -20: placed at the left edge. */
			surface->setAcceleratedPopupVisible(true);
			surface->setAcceleratedPopupPosition(-20, 10);
			ASSERT_TRUE(surface->importAcceleratedPopupFrame(provider->paint(30, 20, solid(Red))));
			EXPECT_EQ(redraws, 1);
			this->expectShown(*surface, 100, 50, within(0, 10, 30, 20, solid(Red), Gradient));

			/* The next main frames carry it, at the position of the moment (pulled back inside the image). */
			ASSERT_TRUE(surface->uploadAcceleratedFrameFromCPU(frameBytes(100, 50, solid(Blue)), 100, 50));
			this->expectShown(*surface, 100, 50, within(0, 10, 30, 20, solid(Red), solid(Blue)));

			surface->setAcceleratedPopupPosition(90, 40);
			ASSERT_TRUE(surface->importAcceleratedFrame(provider->paint(100, 50, Gradient)));
			this->expectShown(*surface, 100, 50, within(70, 30, 30, 20, solid(Red), Gradient));

			/* Hidden, then shown again: nothing until a new popup frame. */
			surface->setAcceleratedPopupVisible(false);
			ASSERT_TRUE(surface->uploadAcceleratedFrameFromCPU(frameBytes(100, 50, solid(Blue)), 100, 50));
			this->expectShown(*surface, 100, 50, solid(Blue));

			surface->setAcceleratedPopupVisible(true);
			ASSERT_TRUE(surface->uploadAcceleratedFrameFromCPU(frameBytes(100, 50, Checker), 100, 50));
			this->expectShown(*surface, 100, 50, Checker);

			/* A popup wider than the image is cut to it. */
			surface->setAcceleratedPopupPosition(5, 0);
			ASSERT_TRUE(surface->importAcceleratedPopupFrame(provider->paint(140, 10, Gradient)));
			this->expectShown(*surface, 100, 50, within(0, 0, 100, 10, Gradient, Checker));

			/* A popup frame whose import fails leaves nothing to composite (its new cache holds no frame). */
			EXPECT_FALSE(surface->importAcceleratedPopupFrame({Vulkan::ExternalImageDescriptor::MemoryFdKind, 40, 10, VK_FORMAT_R8G8B8A8_UNORM, -1}));
			ASSERT_TRUE(surface->uploadAcceleratedFrameFromCPU(frameBytes(100, 50, solid(Blue)), 100, 50));
			this->expectShown(*surface, 100, 50, solid(Blue));
		}
	}
}
