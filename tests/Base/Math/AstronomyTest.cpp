#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/Astronomy.hpp"

namespace
{
	namespace Astronomy = Ovl::Base::Math::Astronomy;

	constexpr double Pi{std::numbers::pi};

	TEST(AstronomyTest, KeplerSolutionsSatisfyTheEquation)
	{
		for ( const double e : {0.0, 0.0167, 0.3, 0.79, 0.81, 0.95, 0.99} )
		{
			for ( double m = 0.0; m < 2.0 * Pi; m += 0.1 )
			{
				const double anomaly = Astronomy::solveKepler(m, e);
				EXPECT_NEAR(anomaly - e * std::sin(anomaly), m, 1e-12) << "e " << e << ", M " << m;
			}
		}

		/* The eccentricity is clamped: an orbit that is not an ellipse still gives a finite answer. */
		EXPECT_TRUE(std::isfinite(Astronomy::solveKepler(1.0, 1.5)));
		EXPECT_NEAR(Astronomy::solveKepler(1.0, -0.5), 1.0, 1e-15);

		EXPECT_NEAR(Astronomy::reduceAngle(-0.5), 2.0 * Pi - 0.5, 1e-15);
		EXPECT_NEAR(Astronomy::reduceAngle(7.0), 7.0 - 2.0 * Pi, 1e-15);
	}

	struct StarCase
	{
		const char * name;
		Astronomy::Planet planet;
		double latitude;
		double time;
		Astronomy::Horizontal expected;
	};

	TEST(AstronomyTest, StarDirectionInTheLocalHorizon)
	{
		const auto tilted = [] (double eccentricity, double perihelion) {
			return Astronomy::Planet{1.0, 100.0, 0.4, eccentricity, perihelion, 1.0};
		};

		const std::vector< StarCase > cases{
			{"zenith at the equinox", {1.0, 0.0, 0.0, 0.0, 0.0, 1.0}, 0.0, 0.0, {0.0, 0.0, 1.0}},
			/* A quarter day later the star sets in the west (H = π/2). */
			{"setting", {1.0, 0.0, 0.0, 0.0, 0.0, 1.0}, 0.0, 0.25, {-1.0, 0.0, 0.0}},
			{"midnight", {1.0, 0.0, 0.0, 0.0, 0.0, 1.0}, 0.0, 0.5, {0.0, 0.0, -1.0}},
			/* At 45° north the equinox star transits in the south at 45°. */
			{"transit at mid latitude", {1.0, 0.0, 0.3, 0.0, 0.0, 1.0}, Pi / 4.0, 0.0, {0.0, -std::sqrt(0.5), std::sqrt(0.5)}},
			/* A quarter of a circular year: the solstice, the star at the declination of the tilt, at
			 * right ascension π/2; a whole number of days gives the rotation angle 0, so H = −π/2. */
			{"solstice seen from the pole", tilted(0.0, 0.0), Pi / 2.0, 25.0, {std::cos(0.4), 0.0, std::sin(0.4)}},
			/* Half a year from the perihelion is the aphelion, opposite the equinox: declination 0, H = −π. */
			{"aphelion of an eccentric orbit", tilted(0.5, 0.0), Pi / 2.0, 50.0, {0.0, 1.0, 0.0}},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);

			const auto direction = Astronomy::starDirection(test.planet, {test.latitude, 0.0}, test.time);
			EXPECT_NEAR(direction.east, test.expected.east, 1e-9);
			EXPECT_NEAR(direction.north, test.expected.north, 1e-9);
			EXPECT_NEAR(direction.up, test.expected.up, 1e-9);
			EXPECT_NEAR(direction.east * direction.east + direction.north * direction.north + direction.up * direction.up, 1.0, 1e-12);
		}
	}

	TEST(AstronomyTest, PoleSeesTheDeclinationAllDay)
	{
		const Astronomy::Planet planet{1.0, 365.0, 0.41, 0.0167, 1.8, 1.0};

		for ( double time = 80.0; time < 81.0; time += 0.05 )
		{
			const auto atPole = Astronomy::starDirection(planet, {Pi / 2.0, 0.0}, time);
			const auto reference = Astronomy::starDirection(planet, {Pi / 2.0, 0.0}, 80.0);
			/* The declination barely moves within a day; the altitude at the pole equals it. */
			EXPECT_NEAR(atPole.up, reference.up, 2e-3);
			EXPECT_GT(atPole.up, 0.0);
		}

		/* Faster near the perihelion: a quarter of an eccentric year covers more than a quarter turn. */
		const Astronomy::Planet eccentric{1.0, 100.0, Pi / 2.0, 0.5, 0.0, 1.0};
		const auto quarter = Astronomy::starDirection(eccentric, {Pi / 2.0, 0.0}, 25.0);
		/* With a tilt of 90°, the altitude at the pole is sin λ: past the maximum at λ = π/2 but not yet at λ = π. */
		EXPECT_GT(quarter.up, 0.0);
		EXPECT_LT(quarter.up, 1.0);
	}
}
