/*
 * Checks the selection outline on a real device by rendering small frames and comparing the pixels
 * read back with an image computed on the CPU. A frame runs in two steps: a scene double draws a
 * depth rectangle into the outline's own depth target, then, if something was drawn, the outline
 * is composited into a 64 x 64 screen. The fixture owns the renderer, the screen, the outline and
 * the camera, so their state carries over between frames of one test. Projection, scissor and push
 * constant rules are also tested alone, as plain numbers. Device work has to be idle before a
 * target is destroyed or the deferred destructor is flushed.
 */
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/SelectionDepthTarget.hpp"
#include "Graphics/SelectionOutline.hpp"
#include "Graphics/SelectionOutlineTesting.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Settings.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Box = Base::Math::Space3D::AACuboid< float >;
		using Area = SelectionOutline::ScreenArea;
		using Colour = std::array< float, 3 >;

		constexpr uint32_t ScreenSize{64};
		// Half of 90 degrees has a tangent of 1, so the view reaches as far sideways as the
		// distance ahead. The worked projections below depend on this: at distance d, the screen
		// edge lies at x = d.
		constexpr float FieldOfView{90.0F};
		constexpr float FarDistance{100.0F};
		// Not black, so that blending shows in the result: the default red at half alpha gives 0.5
		// x 1.0 + 0.5 x 0.2 = 0.6, whereas a merely scaled colour would give 0.5.
		constexpr Colour Background{0.2F, 0.2F, 0.2F};
		// Has to equal the default style's first three channels, because most image tests never
		// set a colour. The setters test checks that style before changing it.
		constexpr Colour DefaultColour{1.0F, 0.6F, 0.1F};
		// Lies between the two scene depths used later, 0.2 and 0.9, so that one hides the
		// silhouette and the other does not.
		constexpr float SilhouetteDepth{0.5F};

		/** @brief A rectangle of whole pixels, [x0, x1) x [y0, y1). */
		struct PixelRectangle
		{
			uint32_t x0;
			uint32_t y0;
			uint32_t x1;
			uint32_t y1;

			// The coordinates are signed and 64 bits wide because callers probe beyond the screen.
			// The uint32_t bounds are converted to int64_t for the comparison, so x = -2 stays
			// below x0; with a 32-bit int it would turn into a huge unsigned value.
			[[nodiscard]]
			bool covers (int64_t x, int64_t y) const noexcept { return x >= x0 && x < x1 && y >= y0 && y < y1; }
		};

		/* Not square, so that a swapped axis shows. */
		constexpr PixelRectangle Silhouette{20, 26, 44, 38};

		/** @brief A camera at the origin looking down -Z, 90 degrees over a square screen, published in render state 0. */
		void
		placeCamera (ViewMatrices2DUBO & viewMatrices, uint32_t size = ScreenSize)
		{
			// The size is passed as width and height alike, which keeps the aspect ratio at 1 and
			// lets one formula serve both axes.
			viewMatrices.updatePerspectiveViewProperties(static_cast< float >(size), static_cast< float >(size), FieldOfView, FarDistance);
			viewMatrices.updateViewCoordinates(Base::Math::CartesianFrame< float >{}, {0.0F, 0.0F, 0.0F});
			// Publishing comes last, so that state 0 holds both the projection and the coordinates
			// set above. SilhouetteSource answers 0 as its read slot to match.
			viewMatrices.publishStateForRendering(0);
		}

		[[nodiscard]]
		Box
		box (float minX, float minY, float minZ, float maxX, float maxY, float maxZ) noexcept
		{
			// The cuboid takes its maximum corner first, the reverse of this function's
			// parameters. Tests should build boxes through here rather than brace them directly.
			return {{maxX, maxY, maxZ}, {minX, minY, minZ}};
		}

		/* In front of the camera, 5 m away, wider than the view: its area covers the whole screen. */
		const Box WideBox{box(-8.0F, -8.0F, -5.1F, 8.0F, 8.0F, -4.9F)};

		/**
		 * @brief Draws depth rectangles, given in pixels of the pass, into any depth-only pass through a pipeline made for
		 * that pass: the stand-in for the scene's depth pass over the highlighted entities.
		 */
		class DepthRectangles final
		{
			public:

				explicit DepthRectangles (Renderer & renderer) : m_device{renderer.device()}
				{
					m_layout = std::make_shared< Vulkan::PipelineLayout >(m_device, "depth-rectangles", Vulkan::PipelineLayout::SetLayouts{}, Vulkan::PipelineLayout::PushConstantRanges{VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(Push)}});
					// A constructor returns no value and cannot use the ASSERT macros, so a
					// failure here is reported without stopping the test.
					EXPECT_TRUE(m_layout->createOnHardware());
				}

				/** @brief Records the rectangle at that depth into the begun pass of the target. */
				void
				draw (const RenderTarget::Abstract & target, const Vulkan::CommandBuffer & commandBuffer, const PixelRectangle & rectangle, float depth)
				{
					// The target has to be created already, since its framebuffer is dereferenced
					// here and again for the pipeline.
					const auto & renderPass = target.framebuffer()->renderPass();

					// One pipeline is cached, keyed by the render pass it was made for, because
					// Vulkan requires a pipeline to be compatible with the pass it draws in.
					// Drawing into another pass replaces it and lets go of the previous one, so do
					// not draw into two different passes within one command buffer.
					if ( m_pipeline == nullptr || m_renderPass != renderPass->handle() )
					{
						const Vulkan::GraphicsPipeline::ShaderModules modules{Tests::makeShaderModule(m_device, Tests::ShaderStage::Vertex, VertexSource, VK_SHADER_STAGE_VERTEX_BIT)};

						// With a less-or-equal test, any depth up to 1.0 passes over a target
						// cleared to 1.0, including a rectangle drawn exactly at the far value.
						m_pipeline = Tests::makeIndexedPipeline(m_device, modules, *target.framebuffer(), m_layout, 0, VK_COMPARE_OP_LESS_OR_EQUAL);
						m_renderPass = renderPass->handle();
					}

					// Maps pixel edges, not centres, to clip space: of 64 pixels, edge 20 becomes
					// -1 + 40 / 64 = -0.375 and edge 44 becomes 0.375. The pixel centres between
					// the edges are then covered, which matches the half-open rectangle. Vulkan's
					// clip y points down, so y0 needs no flip.
					const auto toClip = [] (uint32_t pixel, uint32_t size) { return -1.0F + 2.0F * static_cast< float >(pixel) / static_cast< float >(size); };
					const Push push{
						{toClip(rectangle.x0, target.width()), toClip(rectangle.y0, target.height()), toClip(rectangle.x1, target.width()), toClip(rectangle.y1, target.height())},
						depth
					};

					commandBuffer.bind(*m_pipeline);
					// The clip coordinates above were computed from the target's full size, so the
					// viewport has to come from the same target.
					target.setViewport(commandBuffer);
					commandBuffer.pushConstants(*m_layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(Push), &push);
					// Six vertices make two triangles. No vertex buffer is bound, because the
					// shader finds each corner from gl_VertexIndex.
					commandBuffer.draw(6, 1, 0, 0);
				}

			private:

				// Mirrors the shader's push constant block byte for byte: the vec4 at offset 0 and
				// the float at offset 16, 20 bytes in all. A change on one side needs the same
				// change in the other.
				struct Push
				{
					std::array< float, 4 > bounds;
					float depth;
				};

				// Each corner of 0 or 1 picks between the minimum and maximum bounds through
				// mix(). Since w is 1, the perspective division leaves the depth unchanged, so the
				// pushed value is the one stored.
				static constexpr auto VertexSource{R"(#version 450
layout(push_constant) uniform Rectangle
{
	vec4 bounds;
	float depth;
} rectangle;
void main ()
{
	const vec2 corners[6] = vec2[](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
	gl_Position = vec4(mix(rectangle.bounds.xy, rectangle.bounds.zw, corners[gl_VertexIndex]), rectangle.depth, 1.0);
}
)"};

				std::shared_ptr< Vulkan::Device > m_device;
				std::shared_ptr< Vulkan::PipelineLayout > m_layout;
				std::unique_ptr< Vulkan::GraphicsPipeline > m_pipeline;
				// Only compared with the handle of the current pass to decide whether the pipeline
				// still fits; it owns nothing.
				VkRenderPass m_renderPass{VK_NULL_HANDLE};
		};

		/** @brief A scene double: the highlighted boxes it is given, and a depth pass that draws the silhouette (or nothing). */
		class SilhouetteSource final : public SelectionSource
		{
			public:

				// The rectangles are held by reference and have to outlive this object. The boxes
				// and the silhouette are independent of each other, so a test can report a box on
				// screen and still draw nothing, or draw outside the box it reports.
				SilhouetteSource (DepthRectangles & rectangles, std::vector< Box > boxes, std::optional< PixelRectangle > silhouette) noexcept
					: m_rectangles{rectangles}, m_boxes{std::move(boxes)}, m_silhouette{silhouette}
				{

				}

				[[nodiscard]] std::vector< Box > highlightedWorldBoundingBoxes () const noexcept override { return m_boxes; }

				[[nodiscard]] uint32_t renderReadSlot () const noexcept override { return 0; }

				bool
				renderSelectionDepth (RenderTarget::Abstract & target, const Vulkan::CommandBuffer & commandBuffer) noexcept override
				{
					// Counted before the early return, so passes() tells how often the scene was
					// asked, not how often it drew. The tests use this to tell a pass that was
					// never requested (0) from one that stayed empty (1).
					++m_passes;
					m_lastTarget = &target;

					if ( !m_silhouette.has_value() )
					{
						return false;
					}

					m_rectangles.draw(target, commandBuffer, *m_silhouette, SilhouetteDepth);

					return true;
				}

				[[nodiscard]] uint32_t passes () const noexcept { return m_passes; }

				[[nodiscard]] const RenderTarget::Abstract * lastTarget () const noexcept { return m_lastTarget; }

			private:

				// Shared with the fixture, so the cached pipeline survives from one source to the
				// next.
				DepthRectangles & m_rectangles;
				std::vector< Box > m_boxes;
				std::optional< PixelRectangle > m_silhouette;
				uint32_t m_passes{0};
				// Kept for comparing addresses only; it does not keep the target alive.
				const RenderTarget::Abstract * m_lastTarget{nullptr};
		};

		/**
		 * @brief The outline as the composite should draw it over a background, computed on the CPU: a pixel outside the
		 * silhouette within reach (width + 0.5) of a covered pixel takes the colour at clamp(reach − distance, 0, 1) x
		 * strength, blended over the background; pixels outside the scissor's columns [0, scissorX1) stay background.
		 */
		[[nodiscard]]
		std::vector< Colour >
		referenceOutline (const PixelRectangle & silhouette, float lineWidth, const Colour & colour, float strength, uint32_t scissorX1 = ScreenSize)
		{
			std::vector< Colour > pixels(static_cast< size_t >(ScreenSize) * ScreenSize, Background);
			// The extra half pixel gives the line a soft edge. For a width of 2 the reach is 2.5:
			// a pixel at distance 1 gets clamp(1.5) = 1, at distance 2 it gets 0.5, and at
			// distance 3 nothing.
			const float reach = lineWidth + 0.5F;
			// Searching ceil(width) pixels each way is enough: the next whole offset is at least
			// width + 1, which is beyond the reach of width + 0.5.
			const auto radius = static_cast< int64_t >(std::ceil(lineWidth));

			for ( int64_t y = 0; y < ScreenSize; ++y )
			{
				for ( int64_t x = 0; x < static_cast< int64_t >(scissorX1); ++x )
				{
					if ( silhouette.covers(x, y) )
					{
						continue;
					}

					// A value far above any reach stands for no covered pixel found, which the
					// check after the search turns into plain background.
					float nearest = 1.0e9F;

					for ( int64_t dy = -radius; dy <= radius; ++dy )
					{
						for ( int64_t dx = -radius; dx <= radius; ++dx )
						{
							const float distance = std::hypot(static_cast< float >(dx), static_cast< float >(dy));

							// The distance test makes the search round rather than square. At
							// width 2 the offset (2, 2) is 2.83 away and is rejected, while (2, 1)
							// at 2.24 counts and gives an alpha of about 0.26.
							if ( distance <= reach && silhouette.covers(x + dx, y + dy) )
							{
								nearest = std::min(nearest, distance);
							}
						}
					}

					if ( nearest > reach )
					{
						continue;
					}

					const float alpha = std::clamp(reach - nearest, 0.0F, 1.0F) * strength;
					auto & pixel = pixels[static_cast< size_t >(y) * ScreenSize + static_cast< size_t >(x)];

					for ( size_t channel = 0; channel < 3; ++channel )
					{
						pixel[channel] = alpha * colour[channel] + (1.0F - alpha) * Background[channel];
					}
				}
			}

			return pixels;
		}

		class SelectionOutlineTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// A fatal failure here leaves the members below null, and GoogleTest still
					// calls TearDown, hence the null checks there.
					ASSERT_TRUE(m_harness.start());

					m_painter = std::make_unique< Tests::TargetPainter >(this->renderer());
					m_rectangles = std::make_unique< DepthRectangles >(this->renderer());
					m_outline = std::make_unique< SelectionOutline >(this->renderer());
					// The fifth precision is the depth one. It is zero here, so the pass has a
					// colour attachment only; the test with a second render pass uses 32 instead.
					m_screen = std::make_shared< RenderTarget::View2D >("Screen", ScreenSize, ScreenSize, FramebufferPrecisions{8, 8, 8, 8, 0, 0, 1}, FarDistance, false);
					ASSERT_TRUE(m_screen->createRenderTarget(this->renderer()));

					placeCamera(m_viewMatrices);
				}

				void
				TearDown () override
				{
					if ( m_painter != nullptr )
					{
						// Comes before every destruction below, because Vulkan forbids destroying
						// objects that submitted work still uses. The painter serves as the sign
						// that the harness started.
						this->renderer().device()->waitIdle("SelectionOutlineTest");
					}

					if ( m_outline != nullptr )
					{
						m_outline->destroy();
					}

					if ( m_screen != nullptr )
					{
						static_cast< void >(m_screen->destroyRenderTarget());
					}

					this->renderer().deferredDestructor().flush();
				}

				Renderer & renderer () noexcept { return m_harness.renderer(); }

				/**
				 * @brief One frame as the renderer records it: the depth pass, then, only when it drew something, the
				 * composite inside the screen's pass (cleared to the background). The screen's RGB pixels, in 0 to 1.
				 * @return Empty (a test failure) when a step fails.
				 */
				std::vector< Colour >
				drawFrame (SelectionSource & source, bool & depthDrawn, const SelectionOutline::SceneDepth * sceneDepth = nullptr)
				{
					depthDrawn = false;

					const bool recorded = m_painter->recordAndWait([&] (const Vulkan::CommandBuffer & commandBuffer) {
						// Recorded before the screen's pass begins, since Vulkan render passes
						// cannot be nested and the composite reads the depth drawn here.
						depthDrawn = m_outline->recordDepth(commandBuffer, source, ScreenSize, ScreenSize, m_viewMatrices);

						const auto clears = Tests::TargetPainter::clearValues({Background[0], Background[1], Background[2], 1.0F});
						// Begun even when no depth was drawn, so the screen is still cleared and a
						// frame without an outline can be compared with a plain background.
						commandBuffer.beginRenderPass(*m_screen->framebuffer(), m_screen->renderArea(), clears);

						if ( depthDrawn )
						{
							m_outline->recordComposite(commandBuffer, *m_screen->framebuffer(), ScreenSize, ScreenSize, sceneDepth, m_viewMatrices, false);
						}

						commandBuffer.endRenderPass();
					});

					EXPECT_TRUE(recorded);
					m_screen->markRendered();

					if ( !recorded )
					{
						return {};
					}

					return Tests::SelectionOutlineTesting::capturedColours(*m_screen, this->renderer().transferManager(), ScreenSize);
				}

				/** @brief Every pixel against the reference, within two steps of 8 bits (blending rounds); the first misses named. */
				static void
				expectImage (const std::vector< Colour > & actual, const std::vector< Colour > & expected)
				{
					Tests::SelectionOutlineTesting::expectImage(actual, expected, ScreenSize);
				}

				[[nodiscard]]
				static const Colour &
				at (const std::vector< Colour > & pixels, uint32_t x, uint32_t y)
				{
					// Rows are stored one after the other, so pixel (19, 30) is at index 30 x 64 +
					// 19 = 1939. There is no bounds check: callers first make sure that the frame
					// is not empty, as drawFrame() returns an empty vector on failure.
					return pixels[static_cast< size_t >(y) * ScreenSize + x];
				}

				// Declared first so that it is destroyed last, after the members that were built
				// from its renderer.
				Tests::RendererHarness m_harness{{"--window-less"}};
				std::unique_ptr< Tests::TargetPainter > m_painter;
				std::unique_ptr< DepthRectangles > m_rectangles;
				std::unique_ptr< SelectionOutline > m_outline;
				std::shared_ptr< RenderTarget::View2D > m_screen;
				ViewMatrices2DUBO m_viewMatrices;
		};

		void
		expectColour (const Colour & actual, const Colour & expected, const std::string & where)
		{
			for ( size_t channel = 0; channel < 3; ++channel )
			{
				// The tolerance is one and a half steps of an 8-bit channel, about 0.006, which
				// absorbs the rounding of the stored colour.
				EXPECT_NEAR(actual[channel], expected[channel], 1.5F / 255.0F) << where << ", channel " << channel;
			}
		}
	}

	TEST_F(SelectionOutlineTest, SettersClampAndTheColourKeepsAnOpaqueAlpha)
	{
		auto & outline = *m_outline;

		const auto initial = outline.style();
		EXPECT_EQ(initial.color, (std::array< float, 4 >{1.0F, 0.6F, 0.1F, 1.0F}));
		EXPECT_FLOAT_EQ(initial.width, 2.0F);
		EXPECT_FLOAT_EQ(initial.hiddenOpacity, 0.35F);

		// Widths are held between 1 and 8. NAN has its own case because it compares false with
		// everything, so a plain clamp could let it through; it has to end up as 1. As the last
		// case, it also leaves the width at 1 for the check at the end.
		for ( const auto & [given, stored] : {std::pair{0.5F, 1.0F}, std::pair{12.0F, 8.0F}, std::pair{3.5F, 3.5F}, std::pair{NAN, 1.0F}} )
		{
			outline.setWidth(given);
			EXPECT_FLOAT_EQ(outline.style().width, stored) << given;
		}

		for ( const auto & [given, stored] : {std::pair{-1.0F, 0.0F}, std::pair{2.0F, 1.0F}, std::pair{0.5F, 0.5F}} )
		{
			outline.setHiddenOpacity(given);
			EXPECT_FLOAT_EQ(outline.style().hiddenOpacity, stored) << given;
		}

		// The red and green values lie outside 0 to 1 on opposite sides, so both limits are
		// exercised in one call, while blue passes unchanged.
		outline.setColor(2.0F, -1.0F, 0.25F);
		EXPECT_EQ(outline.style().color, (std::array< float, 4 >{1.0F, 0.0F, 0.25F, 1.0F}));

		/* Each setter changes its own value only. */
		EXPECT_FLOAT_EQ(outline.style().width, 1.0F);
		// This 0.5 is the last value of the opacity loop, just as the width of 1 above is what NAN
		// left behind.
		EXPECT_FLOAT_EQ(outline.style().hiddenOpacity, 0.5F);
	}

	TEST(SelectionOutlineComposite, PushConstantsConvertTheColourOnlyForAnSRGBOutput)
	{
		const SelectionOutline::Style style{};

		// The last argument asks for the sRGB to linear conversion: 0.6 becomes ((0.6 + 0.055) /
		// 1.055)^2.4, about 0.3185, and 0.1 becomes about 0.0100, while 1.0 maps to itself. The
		// fourth component carries the hidden opacity, which is not a colour and stays 0.35. The
		// unequal sizes would reveal swapped texel axes.
		const auto linear = SelectionOutline::compositeConstants(style, 256, 128, 0.1F, 100.0F, false, true);
		EXPECT_FLOAT_EQ(linear.colorHidden[0], 1.0F);
		EXPECT_NEAR(linear.colorHidden[1], 0.3185F, 0.0005F);
		EXPECT_NEAR(linear.colorHidden[2], 0.0100F, 0.0005F);
		EXPECT_FLOAT_EQ(linear.colorHidden[3], 0.35F);
		EXPECT_FLOAT_EQ(linear.texel[0], 1.0F / 256.0F);
		EXPECT_FLOAT_EQ(linear.texel[1], 1.0F / 128.0F);
		EXPECT_FLOAT_EQ(linear.width, 2.0F);
		EXPECT_FLOAT_EQ(linear.nearPlane, 0.1F);
		EXPECT_FLOAT_EQ(linear.farPlane, 100.0F);
		EXPECT_FLOAT_EQ(linear.sceneDepthEnabled, 0.0F);
		EXPECT_EQ(linear.padding, (std::array< float, 2 >{0.0F, 0.0F}));

		const auto displayed = SelectionOutline::compositeConstants(style, 256, 128, 0.1F, 100.0F, true, false);
		EXPECT_EQ((std::array< float, 3 >{displayed.colorHidden[0], displayed.colorHidden[1], displayed.colorHidden[2]}), DefaultColour);
		EXPECT_FLOAT_EQ(displayed.sceneDepthEnabled, 1.0F);
	}

	TEST(SelectionOutlineComposite, TheScissorGrowsTheAreaByTheWidthAndOnePixelWithinTheFramebuffer)
	{
		struct Case
		{
			const char * name;
			Area area;
			float width;
			std::optional< VkRect2D > scissor;
		};

		// The scissor is the area in pixels, widened to whole pixels, grown by the margin, then
		// cut to the framebuffer. In "fractional", 25.5 goes down to 25 and minus 4 gives 21,
		// while 49.5 goes up to 50 and plus 4 gives 54, hence a width of 33. In "past the edges",
		// the bottom is 10 + 3 = 13. In "off screen", the left edge is 110 - 3 = 107, past column
		// 100, so nothing remains.
		const std::array cases{
			/* 0.25 x 100 = 25 and 0.5 x 100 = 50; margin ceil(2) + 1 = 3. */
			Case{"inside", {0.25F, 0.5F, 0.5F, 0.75F}, 2.0F, VkRect2D{{22, 47}, {31, 31}}},
			/* A fractional width rounds the margin up: ceil(2.2) + 1 = 4; fractional bounds widen outwards. */
			Case{"fractional", {0.255F, 0.505F, 0.495F, 0.745F}, 2.2F, VkRect2D{{21, 46}, {33, 33}}},
			Case{"past the edges", {-5.0F, -0.5F, 7.0F, 0.1F}, 2.0F, VkRect2D{{0, 0}, {100, 13}}},
			Case{"empty", Area::empty(), 2.0F, std::nullopt},
			/* Entirely right of the screen beyond the margin. */
			Case{"off screen", {1.1F, 0.2F, 1.5F, 0.4F}, 2.0F, std::nullopt},
		};

		for ( const auto & [name, area, width, expected] : cases )
		{
			SCOPED_TRACE(name);

			const auto scissor = SelectionOutline::compositeScissor(area, 100, 100, width);
			// Fatal, because the comparisons below dereference the result whenever a scissor is
			// expected.
			ASSERT_EQ(scissor.has_value(), expected.has_value());

			if ( expected.has_value() )
			{
				EXPECT_EQ(scissor->offset.x, expected->offset.x);
				EXPECT_EQ(scissor->offset.y, expected->offset.y);
				EXPECT_EQ(scissor->extent.width, expected->extent.width);
				EXPECT_EQ(scissor->extent.height, expected->extent.height);
			}
		}

		// A framebuffer with no columns gives no scissor, even for an area covering the whole
		// screen.
		EXPECT_FALSE(SelectionOutline::compositeScissor(Area::whole(), 0, 100, 2.0F).has_value());
	}

	TEST(SelectionOutlineArea, BoxesProjectThroughTheReadStateAndUnsoundOnesCoverTheScreen)
	{
		ViewMatrices2DUBO viewMatrices;
		placeCamera(viewMatrices, 100);

		/* 90 degrees, square: a point (x, y, -d) lands at x / d x 0.5 + 0.5 across. */
		const auto centred = SelectionOutline::projectedArea(box(-1.0F, -1.0F, -4.0F, 1.0F, 1.0F, -2.0F), viewMatrices, 0);
		// The near face decides: at distance 2, x = -1 lands at -1 / 2 x 0.5 + 0.5 = 0.25. The far
		// face at distance 4 would only reach 0.375.
		EXPECT_NEAR(centred.minimumX, 0.25F, 1.0e-4F);
		EXPECT_NEAR(centred.maximumX, 0.75F, 1.0e-4F);
		EXPECT_NEAR(centred.minimumY, 0.25F, 1.0e-4F);
		EXPECT_NEAR(centred.maximumY, 0.75F, 1.0e-4F);

		// One millimetre deep rather than flat, because a box without thickness counts as unsound
		// and covers the screen. At distance 4, x = 1 lands at 0.625 and x = 2 at 0.75.
		const auto right = SelectionOutline::projectedArea(box(1.0F, -0.5F, -4.0F, 2.0F, 0.5F, -4.0F + 1.0e-3F), viewMatrices, 0);
		EXPECT_NEAR(right.minimumX, 0.625F, 1.0e-3F);
		EXPECT_NEAR(right.maximumX, 0.75F, 1.0e-3F);

		/* Entirely behind the camera. */
		EXPECT_TRUE(SelectionOutline::projectedArea(box(-1.0F, -1.0F, 2.0F, 1.0F, 1.0F, 4.0F), viewMatrices, 0).isEmpty());

		/* Through the camera plane: clipped where w crosses its limit, so large but finite. */
		const auto straddling = SelectionOutline::projectedArea(box(-1.0F, -1.0F, -4.0F, 1.0F, 1.0F, 4.0F), viewMatrices, 0);
		EXPECT_FALSE(straddling.isEmpty());

		for ( const float bound : {straddling.minimumX, straddling.minimumY, straddling.maximumX, straddling.maximumY} )
		{
			EXPECT_TRUE(std::isfinite(bound)) << bound;
		}

		EXPECT_LT(straddling.minimumX, 0.0F);
		EXPECT_GT(straddling.maximumX, 1.0F);

		/* Another render state holds another camera: the area follows the index it is given. */
		viewMatrices.updateViewCoordinates(Base::Math::CartesianFrame< float >{{0.0F, 0.0F, -10.0F}}, {0.0F, 0.0F, 0.0F});
		// The camera now sits at z = -10 and looks away from the box, which is therefore behind
		// it. State 0 keeps the camera at the origin, and the cases below still read that one.
		viewMatrices.publishStateForRendering(1);
		EXPECT_TRUE(SelectionOutline::projectedArea(box(-1.0F, -1.0F, -4.0F, 1.0F, 1.0F, -2.0F), viewMatrices, 1).isEmpty());

		struct Case
		{
			const char * name;
			std::vector< Box > boxes;
			std::optional< Area > area;
		};

		const auto infinite = box(-1.0F, -1.0F, -4.0F, INFINITY, 1.0F, -2.0F);
		const auto flat = box(-1.0F, -1.0F, -4.0F, 1.0F, -1.0F, -2.0F);

		// A box behind the camera adds nothing to the union, but a single unsound box turns the
		// whole result into the full screen, even beside a sound one. In "union", the second box
		// spans 0.625 to 0.75 across and lies within the first, so the expected area is the first
		// box's alone.
		const std::vector< Case > cases{
			{"none", {}, Area::empty()},
			{"behind only", {box(-1.0F, -1.0F, 2.0F, 1.0F, 1.0F, 4.0F)}, Area::empty()},
			{"one behind, one in front", {box(-1.0F, -1.0F, 2.0F, 1.0F, 1.0F, 4.0F), box(-1.0F, -1.0F, -4.0F, 1.0F, 1.0F, -2.0F)}, Area{0.25F, 0.25F, 0.75F, 0.75F}},
			{"union", {box(-1.0F, -1.0F, -4.0F, 1.0F, 1.0F, -2.0F), box(1.0F, -0.5F, -4.0F, 2.0F, 0.5F, -4.0F + 1.0e-3F)}, Area{0.25F, 0.25F, 0.75F, 0.75F}},
			{"an infinite bound", {box(-1.0F, -1.0F, -4.0F, 1.0F, 1.0F, -2.0F), infinite}, Area::whole()},
			{"flat on an axis", {flat}, Area::whole()},
			{"the empty box of an entity not yet published", {Box::empty()}, Area::whole()},
		};

		for ( const auto & [name, boxes, expected] : cases )
		{
			SCOPED_TRACE(name);

			const auto area = SelectionOutline::boxesArea(boxes, viewMatrices, 0);
			// Emptiness is compared first, as the bounds of an empty area are not meant to be
			// checked against numbers.
			EXPECT_EQ(area.isEmpty(), expected->isEmpty());

			if ( !expected->isEmpty() )
			{
				EXPECT_NEAR(area.minimumX, expected->minimumX, 1.0e-3F);
				EXPECT_NEAR(area.minimumY, expected->minimumY, 1.0e-3F);
				EXPECT_NEAR(area.maximumX, expected->maximumX, 1.0e-3F);
				EXPECT_NEAR(area.maximumY, expected->maximumY, 1.0e-3F);
			}
		}
	}

	TEST_F(SelectionOutlineTest, ALineOfTwoPixelsSurroundsTheSilhouetteAndNeverEntersIt)
	{
		SilhouetteSource source{*m_rectangles, {WideBox}, Silhouette};
		bool drawn = false;

		const auto pixels = this->drawFrame(source, drawn);
		ASSERT_TRUE(drawn);
		ASSERT_FALSE(pixels.empty());

		/* The scene drew into the outline's own depth target, of the frame's size, with the frame's view matrices. */
		ASSERT_NE(m_outline->depthTarget(), nullptr);
		// The addresses are compared, which proves that the scene was handed the outline's target
		// itself and not another of equal size.
		EXPECT_EQ(source.lastTarget(), m_outline->depthTarget().get());
		EXPECT_EQ(m_outline->depthTarget()->width(), ScreenSize);
		EXPECT_EQ(&m_outline->depthTarget()->viewMatrices(), &m_viewMatrices);

		this->expectImage(pixels, referenceOutline(Silhouette, 2.0F, DefaultColour, 1.0F));

		/* The named facts: full colour just outside each side, half at two pixels, nothing at three nor inside. */
		expectColour(at(pixels, Silhouette.x0 - 1, 30), DefaultColour, "left");
		// x1 is exclusive, so column 44 is already the first one outside, whereas the left side
		// needs x0 - 1 = 19. Row 30 and column 30 both cross the silhouette away from its corners,
		// so the nearest covered pixel lies straight across.
		expectColour(at(pixels, Silhouette.x1, 30), DefaultColour, "right");
		expectColour(at(pixels, 30, Silhouette.y0 - 1), DefaultColour, "top");
		expectColour(at(pixels, 30, Silhouette.y1), DefaultColour, "bottom");
		// At distance 2 the alpha is 2.5 - 2 = 0.5, so the colour is halfway between the line and
		// the background: 0.6 x 0.5 + 0.2 x 0.5 = 0.4 for green, for example.
		expectColour(at(pixels, Silhouette.x0 - 2, 30), {0.6F, 0.4F, 0.15F}, "two pixels out");
		expectColour(at(pixels, Silhouette.x0 - 3, 30), Background, "three pixels out");

		// The first and last covered pixels are the corners of the half-open rectangle, where a
		// line shifted by one pixel would enter first.
		for ( const auto & [x, y] : {std::pair{Silhouette.x0, Silhouette.y0}, std::pair{Silhouette.x1 - 1, Silhouette.y1 - 1}, std::pair{32U, 32U}} )
		{
			expectColour(at(pixels, x, y), Background, "inside at " + std::to_string(x) + ", " + std::to_string(y));
		}
	}

	TEST_F(SelectionOutlineTest, TheStyleChangesTheLineAtTheNextFrame)
	{
		SilhouetteSource source{*m_rectangles, {WideBox}, Silhouette};
		bool drawn = false;

		m_outline->setWidth(4.0F);
		m_outline->setColor(0.0F, 1.0F, 0.5F);

		const auto pixels = this->drawFrame(source, drawn);
		ASSERT_TRUE(drawn);
		this->expectImage(pixels, referenceOutline(Silhouette, 4.0F, {0.0F, 1.0F, 0.5F}, 1.0F));
	}

	TEST_F(SelectionOutlineTest, TheCompositeStaysWithinTheProjectedBoxes)
	{
		/* 5 m away, x from -3 to -1: the area ends at 0.5 - 0.5 / 4.9 of the width, pixel 25.5; with the margin of 3,
		 * the scissor stops before column 29 although the silhouette reaches column 43. */
		SilhouetteSource source{*m_rectangles, {box(-3.0F, -8.0F, -5.1F, -1.0F, 8.0F, -4.9F)}, Silhouette};
		bool drawn = false;

		const auto pixels = this->drawFrame(source, drawn);
		ASSERT_TRUE(drawn);
		// The right edge rounds up to 26, and the margin of 3 makes 29 the first column cut off.
		// On the left the scissor starts well before the line at column 18, so only the right side
		// is cut.
		this->expectImage(pixels, referenceOutline(Silhouette, 2.0F, DefaultColour, 1.0F, 29));
	}

	TEST_F(SelectionOutlineTest, NothingHighlightedOrNothingOnScreenRecordsNoPassAndNoComposite)
	{
		struct Case
		{
			const char * name;
			std::vector< Box > boxes;
		};

		for ( const auto & [name, boxes] : {Case{"nothing highlighted", {}}, Case{"behind the camera", {box(-1.0F, -1.0F, 2.0F, 1.0F, 1.0F, 4.0F)}}} )
		{
			SCOPED_TRACE(name);

			SilhouetteSource source{*m_rectangles, boxes, Silhouette};
			// Starts as true so that the check below proves that the frame wrote false.
			bool drawn = true;

			const auto pixels = this->drawFrame(source, drawn);
			EXPECT_FALSE(drawn);
			EXPECT_EQ(source.passes(), 0U);
			// The target is created only when a pass is needed. This has to be checked before the
			// wide box is drawn further down, since the fixture keeps one outline throughout.
			EXPECT_EQ(m_outline->depthTarget(), nullptr);
			// A strength of 0 makes every alpha 0, so the reference is the bare background.
			this->expectImage(pixels, referenceOutline(Silhouette, 2.0F, DefaultColour, 0.0F));
		}

		/* A zero size is refused before the scene is asked. */
		SilhouetteSource source{*m_rectangles, {WideBox}, Silhouette};
		EXPECT_TRUE(m_painter->recordAndWait([&] (const Vulkan::CommandBuffer & commandBuffer) {
			EXPECT_FALSE(m_outline->recordDepth(commandBuffer, source, 0, ScreenSize, m_viewMatrices));
		}));
		EXPECT_EQ(source.passes(), 0U);

		/* A scene that draws nothing into the pass answers false: the renderer then records no composite. */
		SilhouetteSource empty{*m_rectangles, {WideBox}, std::nullopt};
		bool drawn = true;
		const auto pixels = this->drawFrame(empty, drawn);
		EXPECT_EQ(empty.passes(), 1U);
		EXPECT_FALSE(drawn);
		this->expectImage(pixels, referenceOutline(Silhouette, 2.0F, DefaultColour, 0.0F));
	}

	TEST_F(SelectionOutlineTest, TheDepthTargetIsKeptAtOneSizeAndReplacedAtAnother)
	{
		SilhouetteSource source{*m_rectangles, {WideBox}, Silhouette};

		const auto recordAt = [&] (uint32_t size) {
			EXPECT_TRUE(m_painter->recordAndWait([&] (const Vulkan::CommandBuffer & commandBuffer) {
				EXPECT_TRUE(m_outline->recordDepth(commandBuffer, source, size, size, m_viewMatrices));
			}));
		};

		recordAt(ScreenSize);
		// This shared reference keeps the old target object alive after it is replaced, so its
		// state can still be read and its address cannot be reused by the new one.
		const auto first = m_outline->depthTarget();
		ASSERT_NE(first, nullptr);

		recordAt(ScreenSize);
		EXPECT_EQ(m_outline->depthTarget(), first);

		/* The old target goes to the deferred destructor, still created until the frames in flight retire. */
		recordAt(32);
		ASSERT_NE(m_outline->depthTarget(), first);
		EXPECT_EQ(m_outline->depthTarget()->width(), 32U);
		EXPECT_EQ(m_outline->depthTarget()->height(), 32U);

		this->renderer().device()->waitIdle("SelectionOutlineTest");
		// Flushed only once the device is idle. The old target then loses its framebuffer although
		// the test still holds a reference to it, so its resources are released by the destructor
		// queue and not by the last owner.
		this->renderer().deferredDestructor().flush();
		EXPECT_FALSE(first->isReadyForRendering());
		EXPECT_EQ(first->framebuffer(), nullptr);
	}

	TEST_F(SelectionOutlineTest, AnotherRenderPassGetsItsOwnCompositePipeline)
	{
		SilhouetteSource source{*m_rectangles, {WideBox}, Silhouette};
		bool drawn = false;

		// Draws a first frame with the colour-only screen, so that the outline already holds a
		// composite pipeline when the second pass arrives.
		ASSERT_FALSE(this->drawFrame(source, drawn).empty());
		ASSERT_TRUE(drawn);

		/* A screen whose pass also holds a depth attachment: a pipeline made for the first pass would not match it (the
		 * validation layer would fail the test). */
		this->renderer().device()->waitIdle("SelectionOutlineTest");
		static_cast< void >(m_screen->destroyRenderTarget());
		m_screen = std::make_shared< RenderTarget::View2D >("DepthScreen", ScreenSize, ScreenSize, FramebufferPrecisions{8, 8, 8, 8, 32, 0, 1}, FarDistance, false);
		ASSERT_TRUE(m_screen->createRenderTarget(this->renderer()));
		// Confirms that the two passes differ by the depth attachment alone, with the colour count
		// unchanged.
		ASSERT_EQ(m_screen->framebuffer()->renderPass()->firstSubPassColorAttachmentCount(), 1U);

		const auto pixels = this->drawFrame(source, drawn);
		ASSERT_TRUE(drawn);
		this->expectImage(pixels, referenceOutline(Silhouette, 2.0F, DefaultColour, 1.0F));
	}

	TEST_F(SelectionOutlineTest, TheSceneDepthDimsTheLineWhereItHidesTheEntity)
	{
		/* The scene's depth: a second depth-only target, drawn over the whole screen at one depth. */
		const auto scene = std::make_shared< SelectionDepthTarget >(ScreenSize, ScreenSize, FarDistance);
		ASSERT_TRUE(scene->createRenderTarget(this->renderer()));

		const auto sampler = this->renderer().getSampler("SelectionOutlineTestDepth", [] (Settings &, VkSamplerCreateInfo & createInfo) {
			createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
		});
		ASSERT_NE(sampler, nullptr);

		struct Case
		{
			const char * name;
			float sceneDepth;
			float hiddenOpacity;
			float strength;
		};

		/* The silhouette lies at depth 0.5; the scene in front of it (0.2) hides it, behind it (0.9) does not. */
		for ( const auto & [name, sceneDepth, hiddenOpacity, strength] : {
			Case{"hidden", 0.2F, 0.35F, 0.35F},
			Case{"hidden, visible parts only", 0.2F, 0.0F, 0.0F},
			Case{"hidden at full strength", 0.2F, 1.0F, 1.0F},
			Case{"in front of the scene", 0.9F, 0.35F, 1.0F},
		} )
		{
			SCOPED_TRACE(name);

			ASSERT_TRUE(m_painter->recordAndWait([&] (const Vulkan::CommandBuffer & commandBuffer) {
				// A single clear value, as the pass has the depth attachment only. Clearing to the
				// far value of 1.0 lets each case's depth pass the test, whatever the previous
				// case left there.
				const std::array< VkClearValue, 1 > clear{VkClearValue{.depthStencil = {1.0F, 0}}};
				commandBuffer.beginRenderPass(*scene->framebuffer(), scene->renderArea(), std::span< const VkClearValue >{clear});
				// Covers the whole screen, so each pixel of the line meets the same scene depth
				// and one strength describes the entire image.
				m_rectangles->draw(*scene, commandBuffer, {0, 0, ScreenSize, ScreenSize}, sceneDepth);
				commandBuffer.endRenderPass();
			}));

			m_outline->setHiddenOpacity(hiddenOpacity);

			// A hidden line is drawn at the hidden opacity and a visible one at full strength.
			// With 0.35, a pixel beside the silhouette has a red of 0.35 x 1.0 + 0.65 x 0.2 =
			// 0.48.
			SilhouetteSource source{*m_rectangles, {WideBox}, Silhouette};
			// Holds plain pointers, so the scene target and the sampler have to stay alive until
			// the frame has been drawn.
			const SelectionOutline::SceneDepth sceneDepthSource{scene->depthImage().get(), scene->depthImageView().get(), sampler.get()};
			bool drawn = false;

			const auto pixels = this->drawFrame(source, drawn, &sceneDepthSource);
			ASSERT_TRUE(drawn);
			this->expectImage(pixels, referenceOutline(Silhouette, 2.0F, DefaultColour, strength));
		}

		this->renderer().device()->waitIdle("SelectionOutlineTest");
		static_cast< void >(scene->destroyRenderTarget());
	}

	TEST_F(SelectionOutlineTest, TheDepthTargetIsADepthOnlyViewThatCannotBeSampledOrCaptured)
	{
		const auto target = std::make_shared< SelectionDepthTarget >(48, 32, FarDistance);

		EXPECT_TRUE(target->id().starts_with(SelectionDepthTarget::Name)) << target->id();
		EXPECT_EQ(target->videoType(), 1);
		EXPECT_EQ(target->renderTargetType(), RenderTargetType::SelectionDepth);
		EXPECT_FALSE(target->isSyncPrimitiveEnabled());
		EXPECT_FALSE(target->isRenderedEveryFrame());
		EXPECT_FLOAT_EQ(target->aspectRatio(), 1.5F);
		// The const and non-const accessors have to lead to the same object, or recording code and
		// readers would see different cameras.
		EXPECT_EQ(&target->viewMatrices(), &static_cast< const RenderTarget::Abstract & >(*target).viewMatrices());

		ASSERT_TRUE(target->createRenderTarget(this->renderer()));
		EXPECT_TRUE(target->isReadyForRendering());
		EXPECT_EQ(target->depthImage()->format(), VK_FORMAT_D32_SFLOAT);
		// The composite samples this image, so it needs the sampled usage, even though the target
		// refuses below to write itself into a descriptor set.
		EXPECT_NE(target->depthImage()->usage() & VK_IMAGE_USAGE_SAMPLED_BIT, 0U);
		EXPECT_EQ(target->framebuffer()->renderPass()->firstSubPassColorAttachmentCount(), 0U);

		/* Borrowed view matrices take over; the own ones come back when the loan ends. */
		auto & own = target->viewMatrices();
		target->setBorrowedViewMatrices(&m_viewMatrices);
		EXPECT_EQ(&target->viewMatrices(), &m_viewMatrices);
		target->setBorrowedViewMatrices(nullptr);
		EXPECT_EQ(&target->viewMatrices(), &own);

		// Has to exist before the call it observes. The warning is matched by its full text and
		// has to occur exactly once.
		Tests::TraceCapture traces;
		RenderTarget::Abstract::CapturePixmaps pixmaps;
		EXPECT_FALSE(target->capture(this->renderer().transferManager(), 0, false, true, false, pixmaps));
		EXPECT_EQ(traces.count(Base::Severity::Warning, SelectionDepthTarget::TracerTag, "The selection depth target '" + target->id() + "' cannot be captured !"), 1U);

		const auto set = Tests::makeSamplerSet(this->renderer());
		EXPECT_FALSE(target->writeCombinedImageSampler(*set, 0));

		static_cast< void >(target->destroyRenderTarget());
		EXPECT_FALSE(target->isReadyForRendering());
		EXPECT_EQ(target->depthImage(), nullptr);
	}
}
