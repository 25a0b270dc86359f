/*
 * Checks approximate positions of the Sun, Moon and planets, and the brightness formulas built on
 * them. Heliocentric positions are recomputed from the element table through rotation matrices;
 * geocentric results are compared with known sky positions, distance ranges and phases. The
 * magnitude tests bypass the ephemeris by filling in a position by hand, so each formula can be
 * tested at a chosen distance and phase.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Math/Astronomy.hpp"
#include "Base/Math/Matrix.hpp"
#include "Base/Math/SolarSystem.hpp"

namespace
{
	namespace SolarSystem = Ovl::Base::Math::SolarSystem;
	using SolarSystem::Body;
	using Vector3 = Ovl::Base::Math::Vector< 3, double >;
	using Matrix3 = Ovl::Base::Math::Matrix< 3, double >;

	constexpr double Degree{std::numbers::pi / 180.0};

	// Turns a direction into hours from 0 to 24. `atan2` yields negative angles for the lower half
	// plane, so a full turn is added there: -90 degrees becomes 270 degrees, or 18 hours.
	double
	rightAscensionHours (const Vector3 & direction)
	{
		auto angle = std::atan2(direction.y(), direction.x());
		if ( angle < 0.0 )
		{
			angle += 2.0 * std::numbers::pi;
		}

		return angle * 12.0 / std::numbers::pi;
	}

	// The z component is the sine of the declination only when the direction has unit length.
	double
	declinationDegrees (const Vector3 & direction)
	{
		return std::asin(direction.z()) / Degree;
	}

	TEST(SolarSystemTest, HeliocentricPositionsFollowTheElementTable)
	{
		/* Rebuilt independently: Rz(Ω)·Rx(I)·Rz(ω) applied to the position in the orbit plane. */
		for ( size_t index = 0; index < SolarSystem::BodyCount; ++index )
		{
			SCOPED_TRACE(index);

			for ( const double centuries : {0.0, 0.24, -1.5} )
			{
				const auto & row = SolarSystem::ApproximateElements[index];
				// The first six columns hold the elements at the reference epoch and the next six
				// their change per century, so column 6 is the rate of column 0.
				const auto at = [&] (size_t column) { return row[column] + row[column + 6] * centuries; };
				const double a = at(0);
				const double e = at(1);
				const double inclination = at(2) * Degree;
				const double perihelion = at(4) * Degree;
				const double node = at(5) * Degree;
				// The mean anomaly is the mean longitude minus the longitude of perihelion. It is
				// reduced to one turn before Kepler's equation is solved.
				const double meanAnomaly = Ovl::Base::Math::Astronomy::reduceAngle(at(3) * Degree - perihelion);
				const double anomaly = Ovl::Base::Math::Astronomy::solveKepler(meanAnomaly, e);
				// The Sun sits at the focus, not at the centre of the ellipse, hence the shift by
				// e: at anomaly 0 the distance is a(1 - e).
				const Vector3 inPlane{a * (std::cos(anomaly) - e), a * std::sqrt(1.0 - e * e) * std::sin(anomaly), 0.0};

				// The table gives the longitude of perihelion, which already contains the node, so
				// the innermost rotation uses their difference.
				const auto expected = Matrix3::rotation(node, Vector3{0.0, 0.0, 1.0}) * Matrix3::rotation(inclination, Vector3{1.0, 0.0, 0.0}) *
					Matrix3::rotation(perihelion - node, Vector3{0.0, 0.0, 1.0}) * inPlane;
				const auto actual = SolarSystem::heliocentricEclipticJ2000(static_cast< Body >(index), centuries);

				for ( size_t component = 0; component < 3; ++component )
				{
					// The tolerance grows with the orbit size, so inner and outer planets are held
					// to the same relative precision.
					EXPECT_NEAR(actual[component], expected[component], 1e-12 * a);
				}

				// The distance has a closed form, which checks the length without relying on the
				// rotations above.
				EXPECT_NEAR(actual.length(), a * (1.0 - e * std::cos(anomaly)), 1e-12 * a);
			}
		}

		// A value outside the enumeration must give the zero vector and not read past the table.
		EXPECT_EQ(SolarSystem::heliocentricEclipticJ2000(static_cast< Body >(42), 0.0), Vector3(0.0, 0.0, 0.0));
	}

	TEST(SolarSystemTest, SunAtEquinoxAndSolstice)
	{
		// At the March equinox the Sun crosses the equator at right ascension 0, which is the +X
		// direction.
		const auto equinox = SolarSystem::sun(2460389.629);
		EXPECT_NEAR(equinox.direction.x(), 1.0, 0.001);
		EXPECT_NEAR(equinox.direction.y(), 0.0, 0.001);
		EXPECT_NEAR(equinox.direction.z(), 0.0, 0.001);

		const auto solstice = SolarSystem::sun(2460482.369);
		// At the June solstice the declination peaks at the tilt of the Earth's axis, about 23.44
		// degrees, at 6 hours of right ascension.
		EXPECT_NEAR(declinationDegrees(solstice.direction), 23.44, 0.01);
		EXPECT_NEAR(rightAscensionHours(solstice.direction), 6.0, 0.01);

		for ( double day = 0.0; day < 366.0; day += 7.5 )
		{
			const auto position = SolarSystem::sun(2460310.5 + day);
			// The bounds are the Earth's nearest and farthest distances from the Sun in
			// astronomical units, about 0.983 and 1.017.
			EXPECT_GE(position.distance, 0.983);
			EXPECT_LE(position.distance, 1.017);
			EXPECT_NEAR(position.direction.length(), 1.0, 1e-12);
			EXPECT_EQ(position.heliocentricDistance, 0.0);
			EXPECT_EQ(position.phaseAngle, 0.0);
			EXPECT_EQ(position.lightTime, 0.0);
		}
	}

	TEST(SolarSystemTest, PlanetsAtTheStartOf2024)
	{
		constexpr double Date{2460310.5};

		const auto jupiter = SolarSystem::planet(Body::Jupiter, Date);
		EXPECT_NEAR(rightAscensionHours(jupiter.direction), 2.24, 0.02);
		EXPECT_NEAR(declinationDegrees(jupiter.direction), 12.2, 0.15);
		EXPECT_NEAR(SolarSystem::apparentMagnitude(Body::Jupiter, jupiter, 0.0), -2.59, 0.03);

		const auto venus = SolarSystem::planet(Body::Venus, Date);
		EXPECT_NEAR(SolarSystem::apparentMagnitude(Body::Venus, venus, 0.0), -4.04, 0.03);

		for ( size_t index = 0; index < SolarSystem::BodyCount; ++index )
		{
			// The Earth has no direction as seen from itself, so it is left out.
			if ( static_cast< Body >(index) == Body::Earth )
			{
				continue;
			}

			SCOPED_TRACE(index);
			const auto position = SolarSystem::planet(static_cast< Body >(index), Date);
			EXPECT_NEAR(position.direction.length(), 1.0, 1e-12);
			EXPECT_DOUBLE_EQ(position.lightTime, position.distance * SolarSystem::LightTimePerAU);
			EXPECT_GE(position.phaseAngle, 0.0);
			EXPECT_LE(position.phaseAngle, std::numbers::pi);
			// Mercury comes closest to the Sun, at about 0.31 astronomical units, so 0.3 is a
			// lower bound for the whole list.
			EXPECT_GT(position.heliocentricDistance, 0.3);
		}
	}

	TEST(SolarSystemTest, MoonDistanceAndPhases)
	{
		// Sixty days cover two full lunar months, so the samples meet both near and far points of
		// the orbit.
		for ( double day = 0.0; day < 60.0; day += 0.75 )
		{
			const auto position = SolarSystem::moon(2460310.5 + day);
			/* Perigee and apogee: about 356 000 to 407 000 km. */
			EXPECT_GE(position.distance, 0.00238);
			EXPECT_LE(position.distance, 0.00272);
			EXPECT_EQ(position.lightTime, 0.0);
			EXPECT_NEAR(position.direction.length(), 1.0, 1e-12);
			// The Moon adds at most about 0.003 to the Earth's own range of 0.983 to 1.017, which
			// stays within 0.02.
			EXPECT_NEAR(position.heliocentricDistance, 1.0, 0.02);
		}

		/* Full moon of 25 January 2024 (17:54 UT) and new moon of 11 January 2024 (11:57 UT). */
		EXPECT_LT(SolarSystem::moon(2460335.246).phaseAngle, 6.0 * Degree);
		// The phase angle is measured at the Moon between Sun and Earth: near 0 when full, near
		// 180 degrees when new. The 6 degree margin is needed because the Moon's orbit is tilted
		// by about 5 degrees, so the three bodies seldom line up exactly.
		EXPECT_GT(SolarSystem::moon(2460320.998).phaseAngle, 174.0 * Degree);
	}

	struct MagnitudeCase
	{
		const char * name;
		Body body;
		double phaseDegrees;
		double ringTilt;
		double expected;
	};

	TEST(SolarSystemTest, MagnitudeFormulasByBodyAndPhase)
	{
		SolarSystem::GeocentricPosition position;
		position.heliocentricDistance = 2.0;
		position.distance = 1.5;
		// The distance term shared by the formulas is 5·log10 of both distances multiplied: 2 ×
		// 1.5 = 3, which gives about 2.386.
		const double b = 5.0 * std::log10(3.0);

		const auto venusHigh = [b] (double a) { return b + 236.05828 - 2.81914 * a + 0.00839034 * a * a; };
		const auto venusLow = [b] (double a) { return b - 4.384 - 0.001044 * a + 0.0003687 * a * a - 2.814e-6 * a * a * a + 8.938e-9 * a * a * a * a; };
		const auto marsHigh = [b] (double a) { return b - 0.367 - 0.02573 * a + 0.0003445 * a * a; };

		// The cases sit on either side of the points where a formula changes. Neptune has no phase
		// term at 1 degree but has one at 2. A ring tilt of 3 must act like 1, so at phase 0 both
		// ring terms, -1.825 and -0.378, apply in full.
		const std::vector< MagnitudeCase > cases{
			{"Pluto", Body::Pluto, 10.0, 0.0, b - 1.0},
			{"Venus below the switch", Body::Venus, 163.6, 0.0, venusLow(163.6)},
			{"Venus above the switch", Body::Venus, 170.0, 0.0, venusHigh(170.0)},
			{"Mars past 50 degrees", Body::Mars, 60.0, 0.0, marsHigh(60.0)},
			{"Uranus", Body::Uranus, 2.0, 0.0, b - 7.11 + 0.006587 * 2.0 + 0.0001045 * 4.0},
			{"Neptune at a small phase", Body::Neptune, 1.0, 0.0, b - 7.0},
			{"Neptune past 1.9 degrees", Body::Neptune, 2.0, 0.0, b - 7.0 + 0.007944 * 2.0 + 0.00009617 * 4.0},
			{"Saturn, rings edge-on", Body::Saturn, 5.0, 0.0, b - 8.914 + 0.026 * 5.0},
			{"Saturn, tilt clamped to 1", Body::Saturn, 0.0, 3.0, b - 8.914 - 1.825 - 0.378},
			{"Mercury at zero phase", Body::Mercury, 0.0, 0.0, b - 0.613},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);
			// The position stores radians, while the polynomials expect degrees. Only the phase
			// changes between cases; both distances stay as set above.
			position.phaseAngle = test.phaseDegrees * Degree;
			EXPECT_NEAR(SolarSystem::apparentMagnitude(test.body, position, test.ringTilt), test.expected, 1e-9);
		}

		/* Jupiter past 12 degrees uses the polynomial in phase / 180. */
		position.phaseAngle = 20.0 * Degree;
		// Here u is 20 / 180 ≈ 0.111, and the resulting factor enters the magnitude through
		// -2.5·log10.
		const double u = 20.0 / 180.0;
		const double factor = 1.0 - 1.507 * u - 0.363 * u * u - 0.062 * u * u * u + 2.809 * u * u * u * u - 1.876 * u * u * u * u * u;
		EXPECT_NEAR(SolarSystem::apparentMagnitude(Body::Jupiter, position, 0.0), b - 9.428 - 2.5 * std::log10(factor), 1e-9);

		EXPECT_TRUE(std::isnan(SolarSystem::apparentMagnitude(Body::Earth, position, 0.0)));
		// NaN marks a body without a magnitude, both for the Earth and for a number outside the
		// enumeration.
		EXPECT_TRUE(std::isnan(SolarSystem::apparentMagnitude(static_cast< Body >(12), position, 0.0)));

		/* A zero distance stays finite in the logarithm's guard. */
		position.distance = 0.0;
		// Without a lower limit, the logarithm of 0 would be minus infinity.
		EXPECT_TRUE(std::isfinite(SolarSystem::apparentMagnitude(Body::Pluto, position, 0.0)));
	}

	TEST(SolarSystemTest, AppearanceTableInBodyOrder)
	{
		EXPECT_EQ(SolarSystem::PlanetAppearances[static_cast< size_t >(Body::Jupiter)].radius, 71492.0);
		EXPECT_EQ(SolarSystem::PlanetAppearances[static_cast< size_t >(Body::Mars)].colourIndex, 1.36);
		// The Earth keeps a zero entry so that the table can be indexed directly by body number.
		EXPECT_EQ(SolarSystem::PlanetAppearances[static_cast< size_t >(Body::Earth)].radius, 0.0);
	}
}
