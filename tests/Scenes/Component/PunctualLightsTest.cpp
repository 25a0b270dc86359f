/*
 * Checks spot and point lights on the live object and in what they publish for rendering. Most
 * tests follow one path: make a light, set its values, move it, call publishStateForRendering()
 * with a slot number, then read that slot back. The order matters, since touch() and the readers
 * ending in ForRendering answer from the slot, not from the live light. The cone test reads the
 * written block by member name through the reflected GLSL layout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "Scenes/Component/LightBlocksGLSL.hpp"
#include "Scenes/Component/LightTesting.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SpotLight.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Frame = Base::Math::CartesianFrame< float >;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Sphere = Base::Math::Space3D::Sphere< float >;

		/* The cone: the smaller angle is the inner one, an outer angle of 0 or less gives the inner angle to both, no clamp at 90°. */
		TEST(SpotLight, ConeAnglesAreOrderedAndGiveTheirCosines)
		{
			struct ConeCase
			{
				float inner;
				float outer;
				float expectedInner;
				float expectedOuter;
			};

			// Row {50, 20} comes back as 20 / 50, so the order of the arguments does not matter. A
			// negative inner angle is kept as it is, and the 120° row must publish an outer cosine
			// of -0.5.
			const std::vector< ConeCase > cases{
				{20.0F, 35.0F, 20.0F, 35.0F},
				{50.0F, 20.0F, 20.0F, 50.0F},
				{10.0F, 0.0F, 10.0F, 10.0F},
				{10.0F, -5.0F, 10.0F, 10.0F},
				{-5.0F, 30.0F, -5.0F, 30.0F},
				{0.0F, 120.0F, 0.0F, 120.0F}};

			const auto & block = Tests::reflectedLightBlocks().at("SpotLight");

			for ( const auto & coneCase : cases )
			{
				SCOPED_TRACE(testing::Message() << coneCase.inner << "° / " << coneCase.outer << "°");
				auto light = Tests::makeLight< SpotLight >("Spot");
				// Set before the cone, so that the check below shows setConeAngles() does not
				// rescale the intensity.
				light->setIntensity(75.0F);
				light->setConeAngles(coneCase.inner, coneCase.outer);

				EXPECT_EQ(light->innerAngle(), coneCase.expectedInner);
				EXPECT_EQ(light->outerAngle(), coneCase.expectedOuter);
				EXPECT_EQ(light->intensity(), 75.0F) << "the cone keeps the intensity in candela";

				const auto written = Tests::publishedBlock(*light);
				// Angles are set in degrees but published as cosines: 20° is written as about
				// 0.9397. The expected value is computed in double, so the tolerance leaves room
				// for single precision.
				EXPECT_NEAR(Tests::floatAt(block, written, "innerCosAngle"), std::cos(coneCase.expectedInner * M_PI / 180.0), 1e-6);
				EXPECT_NEAR(Tests::floatAt(block, written, "outerCosAngle"), std::cos(coneCase.expectedOuter * M_PI / 180.0), 1e-6);
			}
		}

		/* A new spot: 0° / 45°, 1 cd, unbounded; a new point light: 1 cd, unbounded. */
		TEST(PunctualLights, NewLightDefaults)
		{
			const auto spot = Tests::makeLight< SpotLight >("Spot");
			EXPECT_STREQ(spot->getComponentType(), "SpotLight");
			EXPECT_EQ(spot->innerAngle(), 0.0F);
			EXPECT_EQ(spot->outerAngle(), 45.0F);
			EXPECT_EQ(spot->intensity(), 1.0F);
			EXPECT_EQ(spot->radius(), 0.0F);
			EXPECT_FALSE(spot->shadowMapFollowsTheView());

			const auto point = Tests::makeLight< PointLight >("Bulb");
			EXPECT_STREQ(point->getComponentType(), "PointLight");
			EXPECT_EQ(point->intensity(), 1.0F);
			EXPECT_EQ(point->radius(), 0.0F);
			EXPECT_EQ(point->shadowMapResolution(), 0U);
			EXPECT_FALSE(point->shadowMapFollowsTheView());
		}

		/* Lumens over 4π sr, in single precision; the power is not clamped (the console refuses negative powers first). */
		TEST(PointLight, LuminousPowerToCandela)
		{
			struct PowerCase
			{
				float lumens;
				double candela;
			};

			const std::vector< PowerCase > cases{{800.0F, 63.66198}, {0.0F, 0.0}, {12.566371F, 1.0}, {1.0e6F, 79577.47}, {-800.0F, -63.66198}};

			for ( const auto & powerCase : cases )
			{
				auto light = Tests::makeLight< PointLight >("Bulb");
				light->setLuminousPower(powerCase.lumens);
				// The tolerance is relative above 1 cd and a flat 2e-6 below it. At 1e6 lm it
				// allows about 0.16 cd, while at 0 lm the max() keeps it from falling to 0.
				EXPECT_NEAR(light->intensity(), powerCase.candela, 2e-6 * std::max(1.0, std::abs(powerCase.candela))) << powerCase.lumens << " lm";
			}
		}

		struct TouchCase
		{
			const char * label;
			// Goes to setRadius(), where 0 means unbounded.
			float reach;
			Vector3 sphereCentre;
			float sphereRadius;
			bool touched;
		};

		/* The light stands at (1, 2, 3). */
		const std::vector< TouchCase > &
		touchCases ()
		{
			// With a reach of 5 and a sphere radius of 1, a centre 6 away still touches and one
			// 6.01 away does not, so the limit itself counts as touched. The last row sits right
			// on the light and yet misses, because its sphere has no radius; the second row shows
			// an unbounded light accepting the same sphere.
			static const std::vector< TouchCase > cases{
				{"unbounded reaches anything", 0.0F, {1000.0F, 0.0F, 0.0F}, 0.0F, true},
				{"unbounded reaches a point sphere", 0.0F, {1.0F, 2.0F, 3.0F}, 0.0F, true},
				{"within reach", 5.0F, {4.0F, 2.0F, 3.0F}, 1.0F, true},
				{"exactly reach + radius", 5.0F, {7.0F, 2.0F, 3.0F}, 1.0F, true},
				{"just beyond reach + radius", 5.0F, {7.01F, 2.0F, 3.0F}, 1.0F, false},
				{"the sphere's radius counts", 5.0F, {1.0F, 2.0F, 12.0F}, 4.5F, true},
				{"a bounded light misses a sphere of no radius", 5.0F, {1.0F, 2.0F, 3.0F}, 0.0F, false}};

			return cases;
		}

		/* touch() for both punctual kinds: the reach and position published for the slot against the sphere. */
		TEST(PunctualLights, TouchReadsThePublishedReachAndPosition)
		{
			const std::vector< std::function< std::shared_ptr< AbstractLightEmitter > () > > makers{
				[] { return Tests::makeLight< PointLight >("Bulb"); }, [] { return Tests::makeLight< SpotLight >("Spot"); }};

			// touch() is called on the concrete type, so the emitter is cast down first. The
			// reference cast throws std::bad_cast if another kind of light joins the makers
			// without a branch here.
			const auto touch = [] (const AbstractLightEmitter & light, const Sphere & sphere, uint32_t slot) {
				if ( const auto * point = dynamic_cast< const PointLight * >(&light) )
				{
					return point->touch(sphere, slot);
				}

				return dynamic_cast< const SpotLight & >(light).touch(sphere, slot);
			};

			for ( const auto & make : makers )
			{
				for ( const auto & touchCase : touchCases() )
				{
					const auto light = make();
					SCOPED_TRACE(std::string{light->getComponentType()} + ": " + touchCase.label);

					if ( auto * point = dynamic_cast< PointLight * >(light.get()) )
					{
						point->setRadius(touchCase.reach);
					}
					else
					{
						dynamic_cast< SpotLight & >(*light).setRadius(touchCase.reach);
					}

					light->move(Frame{Vector3{1.0F, 2.0F, 3.0F}});
					// Must come after setRadius() and move(): slot 1 keeps the state of this
					// moment, and touch() is asked about slot 1.
					light->publishStateForRendering(1);

					EXPECT_EQ(touch(*light, Sphere{touchCase.sphereCentre, touchCase.sphereRadius}, 1), touchCase.touched);
				}
			}
		}

		/* A slot answers with what it took: moving the light changes touch() only for the slot published afterwards. */
		TEST(PunctualLights, TouchFollowsTheSlotNotTheLiveLight)
		{
			auto light = Tests::makeLight< PointLight >("Bulb");
			light->setRadius(2.0F);
			light->publishStateForRendering(0);

			const Sphere sphere{{10.0F, 0.0F, 0.0F}, 0.5F};
			EXPECT_FALSE(light->touch(sphere, 0));

			light->move(Frame{Vector3{9.0F, 0.0F, 0.0F}});
			// The live light is now 1 away from the sphere's centre, well within 2 + 0.5, but slot
			// 0 still holds the place from before the move.
			EXPECT_FALSE(light->touch(sphere, 0));

			light->publishStateForRendering(2);
			EXPECT_TRUE(light->touch(sphere, 2));
			// Publishing slot 2 must leave slot 0 as it was, so two slots can give different
			// answers at the same time.
			EXPECT_FALSE(light->touch(sphere, 0));
			EXPECT_EQ(light->positionForRendering(2)[0], 9.0F);
		}

		/* The spot shines along its entity's forward axis and its reach is stored as an absolute value. */
		TEST(SpotLight, DirectionIsTheForwardAxis)
		{
			auto light = Tests::makeLight< SpotLight >("Spot");
			light->setRadius(-15.0F);
			EXPECT_EQ(light->radius(), 15.0F);

			/* Up (0, 0, 1), backward (0, 1, 0): forward is (0, -1, 0). */
			light->move(Frame{Vector3{0.0F, 5.0F, 0.0F}, Vector3{0.0F, 0.0F, 1.0F}, Vector3{0.0F, 1.0F, 0.0F}});
			light->publishStateForRendering(0);

			const auto direction = light->directionForRendering(0);
			EXPECT_NEAR(direction[0], 0.0F, 1e-6);
			EXPECT_NEAR(direction[1], -1.0F, 1e-6);
			EXPECT_NEAR(direction[2], 0.0F, 1e-6);
			EXPECT_EQ(light->radiusForRendering(0), 15.0F);
		}
	}
}
