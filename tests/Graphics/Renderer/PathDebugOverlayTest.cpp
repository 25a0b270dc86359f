#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/PathDebugOverlay.hpp"
#include "Graphics/RenderTarget/View.hpp"
#include "Graphics/SelectionOutlineTesting.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/Device.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Colour = std::array< float, 3 >;
		using Vector4 = PathDebugOverlay::Vector4;
		using Path = PathDebugOverlay::Path;

		constexpr uint32_t ScreenSize{64};
		constexpr float FieldOfView{90.0F};
		constexpr float FarDistance{100.0F};

		/* Width in pixels (style.y), no round joins, miter limit 4. */
		const Vector4 PixelStyle{2.0F, 1.0F, 0.0F, 4.0F};
		const Vector4 Grey{0.5F, 0.5F, 0.5F, 1.0F};

		/* The pixel position of a world point seen by the camera, computed here from its matrices: Vulkan's NDC, y down. */
		std::array< float, 2 >
		project (const ViewMatrices2DUBO & viewMatrices, const Vector4 & point)
		{
			const auto & projection = viewMatrices.unjitteredProjectionMatrix(0);
			const auto & view = viewMatrices.viewMatrix(0, false, 0);
			std::array< float, 4 > eye{};
			std::array< float, 4 > clip{};

			/* Column-major: element (row r, column c) at c * 4 + r. */
			for ( size_t row = 0; row < 4; ++row )
			{
				for ( size_t column = 0; column < 4; ++column )
				{
					eye[row] += view.data()[column * 4 + row] * (column < 3 ? point[column] : 1.0F);
				}
			}

			for ( size_t row = 0; row < 4; ++row )
			{
				for ( size_t column = 0; column < 4; ++column )
				{
					clip[row] += projection.data()[column * 4 + row] * eye[column];
				}
			}

			return {(clip[0] / clip[3] * 0.5F + 0.5F) * ScreenSize, (clip[1] / clip[3] * 0.5F + 0.5F) * ScreenSize};
		}

		/* A window-less renderer, a 64 × 64 RGBA8 (UNORM) target cleared to black and a camera at the origin looking down -Z. */
		class PathDebugOverlayTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start());

					m_painter = std::make_unique< Tests::TargetPainter >(this->renderer());
					m_overlay = std::make_unique< PathDebugOverlay >(this->renderer());
					m_screen = std::make_shared< RenderTarget::View2D >("Screen", ScreenSize, ScreenSize, FramebufferPrecisions{8, 8, 8, 8, 0, 0, 1}, FarDistance, false);
					ASSERT_TRUE(m_screen->createRenderTarget(this->renderer()));

					m_viewMatrices.updatePerspectiveViewProperties(static_cast< float >(ScreenSize), static_cast< float >(ScreenSize), FieldOfView, FarDistance);
					m_viewMatrices.updateViewCoordinates(Base::Math::CartesianFrame< float >{}, {0.0F, 0.0F, 0.0F});
					m_viewMatrices.publishStateForRendering(0);
				}

				void
				TearDown () override
				{
					if ( m_painter != nullptr )
					{
						this->renderer().device()->waitIdle("PathDebugOverlayTest");
					}

					if ( m_overlay != nullptr )
					{
						m_overlay->destroy();
					}

					if ( m_screen != nullptr )
					{
						static_cast< void >(m_screen->destroyRenderTarget());
					}

					this->renderer().deferredDestructor().flush();
				}

				Renderer & renderer () noexcept { return m_harness.renderer(); }

				/* One frame: the screen's pass cleared to black with the paths drawn in it; its RGB pixels in 0 to 1. */
				std::vector< Colour >
				drawFrame (const std::vector< Path > & paths, const std::vector< Vector4 > & points, bool linearColours = false)
				{
					const bool recorded = m_painter->recordAndWait([&] (const Vulkan::CommandBuffer & commandBuffer) {
						commandBuffer.beginRenderPass(*m_screen->framebuffer(), m_screen->renderArea(), Tests::TargetPainter::clearValues({0.0F, 0.0F, 0.0F, 1.0F}));
						m_overlay->record(commandBuffer, *m_screen->framebuffer(), ScreenSize, ScreenSize, paths, points, m_viewMatrices, 0, linearColours);
						commandBuffer.endRenderPass();
					});

					EXPECT_TRUE(recorded);
					m_screen->markRendered();

					return recorded ? Tests::SelectionOutlineTesting::capturedColours(*m_screen, this->renderer().transferManager(), ScreenSize) : std::vector< Colour >{};
				}

				[[nodiscard]]
				static float
				at (const std::vector< Colour > & pixels, uint32_t x, uint32_t y)
				{
					return pixels[static_cast< size_t >(y) * ScreenSize + x][0];
				}

				Tests::RendererHarness m_harness{{"--window-less"}};
				std::unique_ptr< Tests::TargetPainter > m_painter;
				std::unique_ptr< PathDebugOverlay > m_overlay;
				std::shared_ptr< RenderTarget::View2D > m_screen;
				ViewMatrices2DUBO m_viewMatrices;
		};
	}

	/* The generated stages compile as written, with the ribbon functions of the path GLSL. */
	TEST(PathDebugOverlayShaders, BothStagesCompile)
	{
		const auto vertex = PathDebugOverlay::vertexShaderSource();
		EXPECT_NE(vertex.find("pathCorner"), std::string::npos);
		std::string log;
		EXPECT_TRUE(Tests::compileGLSL(Tests::ShaderStage::Vertex, vertex, &log).has_value()) << log << vertex;
		EXPECT_TRUE(Tests::compileGLSL(Tests::ShaderStage::Fragment, PathDebugOverlay::fragmentShaderSource(), &log).has_value()) << log;
		EXPECT_EQ(PathDebugOverlay::vertexCount(2), 6U) << "a lone segment has no bevel";
		EXPECT_EQ(PathDebugOverlay::vertexCount(3), 18U);
		EXPECT_EQ(PathDebugOverlay::vertexCount(5), 36U);
		EXPECT_EQ(PathDebugOverlay::vertexCount(1), 0U);
		EXPECT_NEAR(PathDebugOverlay::srgbToLinear(0.5F), 0.214F, 0.001F);
	}

	/* A horizontal 4-pixel path of grey 0.5 covers the rows around its projected segment between its ends, and nothing
	 * beyond; the reference is the camera's projection of the two points, computed in the test. */
	TEST_F(PathDebugOverlayTest, AFourPixelPathCoversItsProjectedSegment)
	{
		const std::vector< Vector4 > points{{-2.0F, 1.0F, -5.0F, 1.0F}, {2.0F, 1.0F, -5.0F, 1.0F}};
		const auto pixels = this->drawFrame({{0, 2, Grey, PixelStyle}}, points);
		ASSERT_EQ(pixels.size(), static_cast< size_t >(ScreenSize) * ScreenSize);

		const auto start = project(m_viewMatrices, points[0]);
		const auto end = project(m_viewMatrices, points[1]);
		ASSERT_NEAR(start[1], end[1], 1e-3F);
		ASSERT_NE(std::lround(start[1]), ScreenSize / 2) << "the path must lie off the centre row to show a flipped axis";

		size_t inside = 0;
		size_t outside = 0;

		for ( uint32_t y = 0; y < ScreenSize; ++y )
		{
			for ( uint32_t x = 0; x < ScreenSize; ++x )
			{
				const float centreX = static_cast< float >(x) + 0.5F;
				const float centreY = static_cast< float >(y) + 0.5F;
				const float across = std::abs(centreY - start[1]);
				const bool along = centreX > start[0] + 1.0F && centreX < end[0] - 1.0F;
				const auto value = at(pixels, x, y) * 255.0F;

				/* Well inside the ribbon (1.5 px of its 2 px half width), and well outside it (its pixels' edges excluded). */
				if ( along && across < 1.5F )
				{
					EXPECT_NEAR(value, 128.0F, 2.0F) << x << ", " << y;
					++inside;
				}
				else if ( across > 2.5F || centreX < start[0] - 1.0F || centreX > end[0] + 1.0F )
				{
					EXPECT_NEAR(value, 0.0F, 2.0F) << x << ", " << y;
					++outside;
				}
			}
		}

		EXPECT_GT(inside, 40U);
		EXPECT_GT(outside, 3000U);
	}

	/* The point buffer holds 1024 points at first (32928 bytes) and doubles for the 1025th; a frame without paths makes nothing. */
	TEST_F(PathDebugOverlayTest, ThePointBufferStartsAtOneThousandPointsAndDoubles)
	{
		static_cast< void >(this->drawFrame({}, {}));
		EXPECT_EQ(m_overlay->pointBufferBytes(0), 0U) << "a frame without paths created a buffer";

		std::vector< Vector4 > points(1024, Vector4{0.0F, 0.0F, -5.0F, 1.0F});
		static_cast< void >(this->drawFrame({{0, 1024, Grey, PixelStyle}}, points));
		EXPECT_EQ(m_overlay->pointBufferBytes(0), 32928U);

		points.emplace_back(Vector4{0.0F, 0.0F, -5.0F, 1.0F});
		static_cast< void >(this->drawFrame({{0, 1025, Grey, PixelStyle}}, points));
		EXPECT_EQ(m_overlay->pointBufferBytes(0), 65856U);
	}

	/* A path whose run goes past the staged points draws nothing and is reported once; the others still draw. A path of
	 * one point, drawn first, is skipped with a report of its own: it does not use up the report of the staging fault. */
	TEST_F(PathDebugOverlayTest, APathPastTheStagedPointsIsSkippedAndReportedOnce)
	{
		const Tests::TraceCapture traces;
		const std::vector< Vector4 > points{{-2.0F, 1.0F, -5.0F, 1.0F}, {2.0F, 1.0F, -5.0F, 1.0F}, {0.0F, -1.0F, -5.0F, 1.0F}};
		const std::vector< Path > paths{{2, 1, Grey, PixelStyle}, {1, 5, Grey, PixelStyle}, {0, 2, Grey, PixelStyle}};
		const auto message = "A debug path of 5 points from point 1 lies past the 3 staged points: it is skipped (reported once).";
		const auto shortMessage = "A debug path of 1 point(s) is skipped: a path needs at least 2 (reported once).";

		for ( int frame = 0; frame < 2; ++frame )
		{
			const auto pixels = this->drawFrame(paths, points);
			ASSERT_FALSE(pixels.empty());
			const auto row = std::lround(project(m_viewMatrices, points[0])[1] - 0.5F);
			EXPECT_NEAR(at(pixels, ScreenSize / 2, static_cast< uint32_t >(row)) * 255.0F, 128.0F, 2.0F) << "the valid path is drawn";

			/* The skipped path would run from (2, 1) down to (0, -1): its middle stays black. */
			const auto middle = project(m_viewMatrices, {1.0F, 0.0F, -5.0F, 1.0F});
			EXPECT_NEAR(at(pixels, static_cast< uint32_t >(middle[0]), static_cast< uint32_t >(middle[1])) * 255.0F, 0.0F, 2.0F);
		}

		EXPECT_EQ(traces.count(Base::Severity::Error, PathDebugOverlay::TracerTag, message), 1U);
		EXPECT_EQ(traces.count(Base::Severity::Warning, PathDebugOverlay::TracerTag, shortMessage), 1U);
	}

	/* For an sRGB output the colour is pushed in linear light: over black, grey 0.5 with alpha 1 stores about 0.214 in an
	 * UNORM target. */
	TEST_F(PathDebugOverlayTest, LinearColoursAreConvertedFromSRGB)
	{
		const std::vector< Vector4 > points{{-2.0F, 1.0F, -5.0F, 1.0F}, {2.0F, 1.0F, -5.0F, 1.0F}};
		const auto pixels = this->drawFrame({{0, 2, Grey, PixelStyle}}, points, true);
		ASSERT_FALSE(pixels.empty());
		const auto position = project(m_viewMatrices, {0.0F, 1.0F, -5.0F, 1.0F});
		EXPECT_NEAR(at(pixels, static_cast< uint32_t >(position[0]), static_cast< uint32_t >(position[1])) * 255.0F, 0.214F * 255.0F, 2.0F);
	}
}
