#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Scenes/Component/LightBlocksGLSL.hpp"
#include "Scenes/Component/LightTesting.hpp"
#include "Scenes/Component/LineLight.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Frame = Base::Math::CartesianFrame< float >;
		using Point = LineLight::Point;
		using Sphere = Base::Math::Space3D::Sphere< float >;

		void
		expectPointsNear (const std::vector< Point > & actual, const std::vector< Point > & expected, float tolerance)
		{
			ASSERT_EQ(actual.size(), expected.size());

			for ( size_t index = 0; index < actual.size(); ++index )
			{
				for ( size_t axis = 0; axis < 3; ++axis )
				{
					EXPECT_NEAR(actual[index][axis], expected[index][axis], tolerance) << "point " << index << " axis " << axis;
				}
			}
		}

		/* A new line: 1000 nits, tube 0.01 m, unbounded, from (0, 0, 0) to (1, 0, 0), and no shadow at all. */
		TEST(LineLight, NewLightDefaults)
		{
			auto light = Tests::makeLight< LineLight >("Tube");

			EXPECT_STREQ(light->getComponentType(), "LineLight");
			EXPECT_EQ(light->intensity(), 1000.0F);
			EXPECT_EQ(light->tubeRadius(), 0.01F);
			EXPECT_EQ(light->radius(), 0.0F);
			expectPointsNear(light->polyline(), {{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}}, 0.0F);
			EXPECT_EQ(light->shadowMapResolution(), 0U);
			EXPECT_FALSE(light->enableShadowCasting(true));

			light->setPCFRadius(3.0F);
			light->setShadowBias(0.5F);
			EXPECT_EQ(light->PCFRadius(), 0.0F);
			EXPECT_EQ(light->shadowBias(), 0.0F);
		}

		/* Past nine points the polyline is resampled to nine at k ÷ 8 of its arc length; nine or fewer are kept as given. */
		TEST(LineLight, PolylineResampledByArcLength)
		{
			struct ResampleCase
			{
				const char * label;
				std::vector< Point > given;
				std::vector< Point > stored;
			};

			const std::vector< ResampleCase > cases{
				/* Collinear on x with uneven steps and a zero-length segment: x is the arc length, 20 in all. */
				{"eleven uneven points on a line",
					{{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {6, 0, 0}, {10, 0, 0}, {10, 0, 0}, {11, 0, 0}, {15, 0, 0}, {16, 0, 0}, {18, 0, 0}, {20, 0, 0}},
					{{0, 0, 0}, {2.5F, 0, 0}, {5, 0, 0}, {7.5F, 0, 0}, {10, 0, 0}, {12.5F, 0, 0}, {15, 0, 0}, {17.5F, 0, 0}, {20, 0, 0}}},
				/* An L of length 9: five metres on x, then four on y. */
				{"ten points around a corner",
					{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {5, 1, 0}, {5, 2, 0}, {5, 3, 0}, {5, 4, 0}},
					{{0, 0, 0}, {1.125F, 0, 0}, {2.25F, 0, 0}, {3.375F, 0, 0}, {4.5F, 0, 0}, {5, 0.625F, 0}, {5, 1.75F, 0}, {5, 2.875F, 0}, {5, 4, 0}}},
				{"nine points are kept",
					{{0, 0, 0}, {0.1F, 3, 0}, {7, 0, 1}, {7, 0, 1}, {2, 2, 2}, {-1, 0, 4}, {0, 0, 0}, {9, 9, 9}, {1, 2, 3}},
					{{0, 0, 0}, {0.1F, 3, 0}, {7, 0, 1}, {7, 0, 1}, {2, 2, 2}, {-1, 0, 4}, {0, 0, 0}, {9, 9, 9}, {1, 2, 3}}},
				{"one point is kept", {{4, 5, 6}}, {{4, 5, 6}}},
				{"no point is kept", {}, {}},
				/* Every point at one place: all nine there. */
				{"a polyline of no length", std::vector< Point >(12, Point{1, 1, 1}), std::vector< Point >(9, Point{1, 1, 1})}};

			for ( const auto & resampleCase : cases )
			{
				SCOPED_TRACE(resampleCase.label);
				auto light = Tests::makeLight< LineLight >("Tube");
				light->setPolyline(resampleCase.given);

				expectPointsNear(light->polyline(), resampleCase.stored, 2e-6F);
			}
		}

		/* The ninth point is the last one given, bit for bit, even where the arc length would round elsewhere. */
		TEST(LineLight, ResampledLastPointIsExact)
		{
			std::vector< Point > given;

			for ( int index = 0; index < 14; ++index )
			{
				given.emplace_back(0.1F * static_cast< float >(index * index), std::sin(0.7F * static_cast< float >(index)), 0.3F);
			}

			auto light = Tests::makeLight< LineLight >("Tube");
			light->setPolyline(given);
			const auto stored = light->polyline();

			ASSERT_EQ(stored.size(), 9U);
			EXPECT_EQ(stored.back(), given.back());
			EXPECT_EQ(stored.front(), given.front());
		}

		/* The flux per metre is the luminance over the tube's surface: it follows the tube radius while the luminance stays. */
		TEST(LineLight, FluxPerMetreAndLuminance)
		{
			auto light = Tests::makeLight< LineLight >("Tube");
			light->setTubeRadius(0.02F);
			light->setLuminousFluxPerMetre(2800.0F);

			/* 2800 ÷ (0.02 × 2π × π). */
			EXPECT_NEAR(light->intensity(), 2800.0 / (0.02 * 2.0 * M_PI * M_PI), 1e-2);
			EXPECT_NEAR(light->luminousFluxPerMetre(), 2800.0, 1e-2);

			const auto luminance = light->intensity();
			light->setTubeRadius(0.04F);
			EXPECT_EQ(light->intensity(), luminance);
			EXPECT_NEAR(light->luminousFluxPerMetre(), 5600.0, 2e-2);

			light->setLuminousFluxPerMetre(-10.0F);
			EXPECT_EQ(light->intensity(), 0.0F);
			light->setLuminance(-5.0F);
			EXPECT_EQ(light->intensity(), 0.0F);
			light->setLuminance(1500.0F);
			EXPECT_EQ(light->intensity(), 1500.0F);

			light->setTubeRadius(0.0F);
			EXPECT_EQ(light->tubeRadius(), LineLight::MinimumTubeRadius);
			light->setTubeRadius(-2.0F);
			EXPECT_EQ(light->tubeRadius(), LineLight::MinimumTubeRadius);
			light->setRadius(-3.0F);
			EXPECT_EQ(light->radius(), 3.0F);
		}

		/* The published points are in world space: a polyline set after a move takes the current frame, a move carries them. */
		TEST(LineLight, PublishedLineIsInWorldSpace)
		{
			auto light = Tests::makeLight< LineLight >("Tube");
			/* Up (0, 0, 1), backward (0, -1, 0): right stays (1, 0, 0), local y goes to world z and local z to world -y. */
			light->move(Frame{Point{5.0F, 0.0F, 0.0F}, Point{0.0F, 0.0F, 1.0F}, Point{0.0F, -1.0F, 0.0F}});
			light->setPolyline(std::vector< Point >{{1.0F, 2.0F, 3.0F}, {0.0F, 0.0F, 0.0F}});
			light->setColor(0.0F, 1.0F, 0.0F);
			light->setRadius(8.0F);
			light->setTubeRadius(0.1F);
			light->publishStateForRendering(0);

			const auto line = light->publishedLine(0);
			ASSERT_EQ(line.pointCount, 2U);
			expectPointsNear({line.points[0], line.points[1]}, {{6.0F, -3.0F, 2.0F}, {5.0F, 0.0F, 0.0F}}, 1e-6F);
			EXPECT_NEAR(line.color[1], 1.0 / 0.7152, 1e-5);
			EXPECT_EQ(line.intensity, 1000.0F);
			EXPECT_EQ(line.radius, 8.0F);
			EXPECT_EQ(line.tubeRadius, 0.1F);

			light->move(Frame{Point{0.0F, 0.0F, -1.0F}, Point{3.0F, 3.0F, 3.0F}});
			light->publishStateForRendering(1);
			const auto moved = light->publishedLine(1);
			expectPointsNear({moved.points[0], moved.points[1]}, {{3.0F, 6.0F, 8.0F}, {0.0F, 0.0F, -1.0F}}, 1e-6F);

			light->setPolyline(std::vector< Point >{{1.0F, 1.0F, 1.0F}});
			light->publishStateForRendering(2);
			EXPECT_EQ(light->publishedLine(2).pointCount, 1U);
			EXPECT_EQ(Tests::floatAt(Tests::reflectedLightBlocks().at("LineLight"), Tests::publishedBlock(*light, 2), "pointCount"), 1.0F);
		}

		/* touch(): unbounded reaches everything; bounded, the sphere's centre must lie within reach + radius of the polyline. */
		TEST(LineLight, TouchMeasuresToThePolyline)
		{
			struct TouchCase
			{
				const char * label;
				std::vector< Point > polyline;
				float reach;
				Sphere sphere;
				bool touched;
			};

			const std::vector< Point > corner{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}};
			const std::vector< TouchCase > cases{
				{"unbounded", corner, 0.0F, {{100, 100, 100}, 0.0F}, true},
				{"beside the first segment, on the edge", corner, 1.0F, {{2, 1.5F, 0}, 0.5F}, true},
				{"beside the first segment, beyond", corner, 1.0F, {{2, 1.75F, 0}, 0.5F}, false},
				{"beside the second segment, no radius needed", corner, 2.0F, {{6, 2, 0}, 0.0F}, true},
				{"past the end, measured to the end point", corner, 2.0F, {{6, 5, 0}, 0.0F}, false},
				{"past the end, its radius reaches", corner, 2.0F, {{6, 5, 0}, 0.3F}, true},
				{"a single point", {{1, 1, 1}}, 1.0F, {{1, 1, 2.5F}, 0.5F}, true},
				{"no point, bounded", {}, 1.0F, {{0, 0, 0}, 10.0F}, false}};

			for ( const auto & touchCase : cases )
			{
				SCOPED_TRACE(touchCase.label);
				auto light = Tests::makeLight< LineLight >("Tube");
				light->setPolyline(touchCase.polyline);
				light->setRadius(touchCase.reach);
				light->publishStateForRendering(1);

				EXPECT_EQ(light->touch(touchCase.sphere, 1), touchCase.touched);
			}
		}
	}
}
