#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/Material/BeamResource.hpp"
#include "Graphics/Material/PathResource.hpp"
#include "RibbonDrawingTesting.hpp"
#include "Scenes/Component/Beam.hpp"
#include "Scenes/Component/Path.hpp"
#include "Scenes/SceneInstanceTransforms.hpp"
#include "Support/Eventually.hpp"
#include "Support/RendererTesting.hpp"

/*
 * Ribbons drawn by the scene on a window-less swap chain over lavapipe (validation on): a path's ribbon, 3 pixels each
 * side with round joins, and a straight beam's glow must cover what the test projects of their polylines itself.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using namespace Component::Testing;
		using RibbonDrawingTest = RibbonDrawingFixture;
	}

	TEST_F(RibbonDrawingTest, TheRibbonCoversTheProjectedPolylineWithinOnePixel)
	{
		const Vector3 position{0.5F, 0.0F, 0.0F};
		m_entity = m_scene->createStaticEntity("Road", Frame{position});
		ASSERT_NE(m_entity, nullptr);

		const auto path = m_entity->componentBuilder< Component::Path >("Route").build(&this->resources());
		ASSERT_NE(path, nullptr);
		ASSERT_NE(path->material(), nullptr);
		ASSERT_NE(path->getRenderableInstance(), nullptr);
		ASSERT_TRUE(Tests::eventually([&path] { return path->material()->isLoaded(); }));

		path->material()->setWidth(HalfWidthPixels, true);
		path->material()->setJoins(true, 4.0F);

		/* A bent line in the camera's plane of view, its corners well inside the frame. */
		const std::vector< Vector3 > points{{-2.0F, -1.0F, 0.0F}, {-0.5F, 1.2F, 0.0F}, {0.8F, -0.6F, 0.0F}, {1.5F, 0.4F, -1.0F}};
		path->setPolyline(points, false);

		/* Round joins and caps: the ribbon is every point within the half width of the polyline, to a pixel. */
		const auto image = this->renderUntilDrawn();
		this->expectCoverage(image, this->projected(points, position), HalfWidthPixels - 1.0F, HalfWidthPixels + 1.0F, 200);
		EXPECT_EQ(this->errorCount(), 0U);

		/* The material's own setters (the console's) reach the slots and the bounds at the next publications. */
		EXPECT_FLOAT_EQ(path->renderBoundingBox().maximum[0], 1.501F) << "a width in pixels has no size in the world";
		path->material()->setWidth(0.5F, false);

		/* Frames between the publications: the slot being read is never written. */
		for ( uint32_t frame = 0; frame < 3; ++frame )
		{
			this->renderOneFrame();
		}

		for ( uint32_t slot = 0; slot < 3; ++slot )
		{
			EXPECT_FLOAT_EQ(path->pathPoints()->slot(slot).debugParameters[0], 0.5F) << "slot " << slot;
			EXPECT_FLOAT_EQ(path->pathPoints()->slot(slot).debugParameters[1], 0.0F) << "slot " << slot;
		}

		EXPECT_FLOAT_EQ(path->renderBoundingBox().maximum[0], 2.0F);
		EXPECT_FLOAT_EQ(path->renderBoundingBox().minimum[1], -1.5F);
	}

	/*
	 * A path in debug mode is drawn by the renderer's path overlay over the scene frame, in its debug colour. A bent path
	 * reads 128 ± 2 on its projected segments; then a run of 1025 points outgrows the overlay's first point buffer (1024
	 * points, 32928 bytes; the next holds 2048 in 65856 bytes): its last segment, which the 1025th point ends, is drawn
	 * like the others and nothing is skipped.
	 */
	TEST_F(RibbonDrawingTest, ADebugPathIsDrawnByTheOverlayInItsColourOnItsProjectedSegments)
	{
		const auto path = this->debugPath("Trace");
		ASSERT_NE(path, nullptr);

		const std::vector< Vector3 > bent{{-2.0F, -1.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, {2.0F, 1.2F, 0.0F}};
		path->setPolyline(bent, false);
		static_cast< void >(this->renderUntilDrawn());
		this->settleSlots();
		this->expectDebugColour(Tests::presentedImage(this->renderer()), this->projected(bent, {}), 80);

		/* 1024 points along a low line, the 1025th up to the right: the segment it ends lies where no other point is. */
		std::vector< Vector3 > run;

		for ( int index = 0; index < 1024; ++index )
		{
			run.emplace_back(-2.5F + 2.5F * static_cast< float >(index) / 1023.0F, -1.5F, 0.0F);
		}

		run.emplace_back(2.0F, 1.5F, 0.0F);
		path->setPolyline(run, false);
		ASSERT_EQ(path->polyline().size(), 1025U);

		this->settleSlots();

		const std::vector< Vector3 > ends{run[0], run[1023], run[1024]};
		this->expectDebugColour(Tests::presentedImage(this->renderer()), this->projected(ends, {}), 120);
		EXPECT_FALSE(m_traces.anyContains("staged points: it is skipped"));
		EXPECT_EQ(this->errorCount(), 0U);
	}

	/*
	 * A path of two points (one segment) draws in a scene frame, by the overlay in debug mode and as the scene's own ribbon
	 * out of it, in pixels or in entity units: its draw issues the segment's quad alone (a lone segment has no bevel),
	 * which lavapipe draws where a draw ending on the bevel's degenerate triangle left the frame black.
	 */
	TEST_F(RibbonDrawingTest, APathOfOneSegmentIsDrawnInDebugModeAndOutOfIt)
	{
		const auto path = this->debugPath("Segment");
		ASSERT_NE(path, nullptr);

		const std::vector< Vector3 > segment{{-2.0F, -1.0F, 0.0F}, {2.0F, 1.2F, 0.0F}};
		path->setPolyline(segment, false);
		static_cast< void >(this->renderUntilDrawn());
		this->settleSlots();
		this->expectDebugColour(Tests::presentedImage(this->renderer()), this->projected(segment, {}), 80);
		EXPECT_EQ(m_scene->instanceTransforms().debugPaths().size(), 1U);

		/* Out of debug mode: the ribbon, with round caps, covers every point within its half width of the segment. */
		path->setDebugMode(false);
		path->material()->setWidth(HalfWidthPixels, true);
		path->material()->setJoins(true, 4.0F);
		this->settleSlots();
		EXPECT_TRUE(m_scene->instanceTransforms().debugPaths().empty());
		this->expectCoverage(Tests::presentedImage(this->renderer()), this->projected(segment, {}), HalfWidthPixels - 1.0F, HalfWidthPixels + 1.0F, 100);

		/* In entity units, square ends: 0.25 m each side, lit along the middle of the segment. */
		constexpr float HalfWidth{0.25F};
		path->material()->setWidth(HalfWidth, false);
		path->material()->setJoins(false, 4.0F);
		this->settleSlots();

		const auto projection = this->renderer().swapChain()->viewMatrices().projectionMatrix(m_scene->renderReadSlot());
		const float halfWidthPixels = HalfWidth * std::abs(projection(1, 1)) / EyeDistance * 0.5F * static_cast< float >(FrameSize);
		const auto ends = this->projected(segment, {});
		const std::array< float, 2 > along{ends[1][0] - ends[0][0], ends[1][1] - ends[0][1]};
		const float inset = (halfWidthPixels + 1.0F) / std::hypot(along[0], along[1]);
		const std::vector< std::array< float, 2 > > inner{{ends[0][0] + along[0] * inset, ends[0][1] + along[1] * inset}, {ends[1][0] - along[0] * inset, ends[1][1] - along[1] * inset}};
		this->expectCoverage(Tests::presentedImage(this->renderer()), inner, halfWidthPixels - 1.0F, std::numeric_limits< float >::max(), 100);
		this->expectCoverage(Tests::presentedImage(this->renderer()), ends, 0.0F, halfWidthPixels + 1.5F, 0);
		EXPECT_EQ(this->errorCount(), 0U);
	}

	/*
	 * A beam's ribbon, built across its stations towards the eye, turns its back face to this camera: it shows only because
	 * its mesh asks for no culling, which the scene's programs take from the mesh's layer.
	 */
	TEST_F(RibbonDrawingTest, AStraightBeamGlowsAlongItsStations)
	{
		const Vector3 position{0.0F, 0.5F, 0.0F};
		m_entity = m_scene->createStaticEntity("Mast", Frame{position});
		ASSERT_NE(m_entity, nullptr);

		const auto beam = m_entity->componentBuilder< Component::Beam >("Laser").build(Component::Beam::DefaultSegmentCount, &this->resources());
		ASSERT_NE(beam, nullptr);
		ASSERT_NE(beam->material(), nullptr);
		ASSERT_TRUE(Tests::eventually([&beam] { return beam->material()->isLoaded(); }));

		/* A laser (no arc) 0.4 m wide each side, bright enough to saturate its core. */
		constexpr float HalfWidth{0.4F};
		beam->material()->setHalfWidth(HalfWidth);
		beam->material()->setCoreExponent(1.0F);
		beam->material()->setLuminance(5000.0F);

		const std::vector< Vector3 > points{{-2.0F, -1.0F, 0.0F}, {1.5F, 0.8F, 0.0F}};
		beam->setPolyline(points, false);
		ASSERT_EQ(beam->stations().size(), 65U);

		/* The half width on screen at the eye's distance, from the chain's own projection. */
		const auto projection = this->renderer().swapChain()->viewMatrices().projectionMatrix(m_scene->renderReadSlot());
		const float halfWidthPixels = HalfWidth * std::abs(projection(1, 1)) / EyeDistance * 0.5F * static_cast< float >(FrameSize);
		ASSERT_GT(halfWidthPixels, 2.0F);

		/* The glow fades to nothing at the edges: its middle half is lit, nothing a pixel beyond its edge. */
		const auto image = this->renderUntilDrawn();
		const auto ends = this->projected(points, position);
		const std::array< float, 2 > along{ends[1][0] - ends[0][0], ends[1][1] - ends[0][1]};
		const float length = std::hypot(along[0], along[1]);
		const float inset = (halfWidthPixels + 1.0F) / length;

		/* Its ends are cut square: the lit band is checked away from them. */
		const std::vector< std::array< float, 2 > > inner{{ends[0][0] + along[0] * inset, ends[0][1] + along[1] * inset}, {ends[1][0] - along[0] * inset, ends[1][1] - along[1] * inset}};
		this->expectCoverage(image, inner, halfWidthPixels * 0.5F, std::numeric_limits< float >::max(), 50);
		this->expectCoverage(image, ends, 0.0F, halfWidthPixels + 1.5F, 0);
		EXPECT_EQ(this->errorCount(), 0U);
	}
}
