/*
 * Turns a Julian date into positions by evaluating fixed elements and their rates, solving
 * Kepler's equation and rotating orbit coordinates into a reference frame. The Earth's centre is
 * derived first, from the barycentre row and the lunar orbit; the Sun is its opposite vector, and
 * planets are differences from it. Sun and planet vectors go from J2000 ecliptic to J2000
 * equatorial and are then precessed, while the Moon starts in the frame of the date and skips
 * precession. Magnitudes are computed from the distances and phase angle of a finished position.
 * No mutable state is shared, so calls may come in any order.
 */
#include "SolarSystem.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Astronomy.hpp"
#include "Matrix.hpp"

namespace Ovl::Base::Math::SolarSystem
{
	using Vector3 = Vector< 3, double >;

	namespace
	{
		constexpr double DegreesToRadians{0.017453292519943295};
		constexpr double RadiansToDegrees{57.29577951308232};
		// The barycentre lies on the Earth–Moon line at 1/82.30056 of the Moon's distance from the
		// Earth's centre: about 60.27 / 82.3 = 0.73 Earth radii.
		constexpr double EarthMoonMassRatioPlusOne{82.30056};
		/* The J2000 obliquity of the ecliptic. */
		constexpr double CosObliquityJ2000{0.9174820620691818};
		constexpr double SinObliquityJ2000{0.3977771559319137};
		// Floor for a divisor and a logarithm argument below, so that a zero distance yields
		// neither a division by zero nor log10(0).
		constexpr double SmallestDouble{2.2250738585072014e-308};
		constexpr double ArcsecondsToRadians{DegreesToRadians / 3600.0};

		[[nodiscard]]
		double
		centuriesSinceJ2000 (double julianDate) noexcept
		{
			return (julianDate - J2000) / JulianCentury;
		}

		/* The Earth's centre, from the Earth–Moon barycentre and the Moon. */
		[[nodiscard]]
		Vector3
		earthHeliocentric (double julianDate) noexcept
		{
			const auto barycentre = heliocentricEclipticJ2000(Body::Earth, centuriesSinceJ2000(julianDate));
			const auto moonOffset = moonGeocentricEclipticOfDate(julianDate);

			// The Moon vector points away from the Earth, so the Earth's centre is the barycentre
			// minus a fraction of it. EarthRadiusAU converts Earth radii to the barycentre's unit.
			return barycentre - moonOffset * (EarthRadiusAU / EarthMoonMassRatioPlusOne);
		}

		[[nodiscard]]
		Vector3
		eclipticToEquatorialJ2000 (const Vector3 & v) noexcept
		{
			// Rotation about the x axis, which both frames share; the ecliptic pole (0, 0, 1)
			// becomes (0, -0.398, 0.917).
			return {v[0], v[1] * CosObliquityJ2000 - v[2] * SinObliquityJ2000, v[1] * SinObliquityJ2000 + v[2] * CosObliquityJ2000};
		}

		/* Precession from the equator and equinox of J2000 to those of the date (IAU 1976 angles). */
		[[nodiscard]]
		Vector3
		precessFromJ2000 (const Vector3 & v, double centuries) noexcept
		{
			const auto t = centuries;
			const auto t2 = t * t;
			const auto t3 = t2 * t;
			// The polynomials give arcseconds. For t = 0.25, zeta is about 576.57 arcseconds, or
			// 0.160°.
			const auto zeta = (2306.2181 * t + 0.30188 * t2 + 0.017998 * t3) * ArcsecondsToRadians;
			const auto z = (2306.2181 * t + 1.09468 * t2 + 0.018203 * t3) * ArcsecondsToRadians;
			const auto theta = (2004.3109 * t - 0.42665 * t2 - 0.041833 * t3) * ArcsecondsToRadians;

			const auto cZeta = std::cos(zeta);
			const auto sZeta = std::sin(zeta);
			const auto cZ = std::cos(z);
			const auto sZ = std::sin(z);
			const auto cTheta = std::cos(theta);
			const auto sTheta = std::sin(theta);

			Matrix< 3, double > precession;
			// Product of three rotations, by zeta, theta and z. At t = 0 all three angles vanish
			// and the matrix is the identity, so a J2000 date leaves the vector unchanged.
			precession.setRow(0, {cZeta * cZ * cTheta - sZeta * sZ, -sZeta * cZ * cTheta - cZeta * sZ, -cZ * sTheta});
			precession.setRow(1, {cZeta * sZ * cTheta + sZeta * cZ, -sZeta * sZ * cTheta + cZeta * cZ, -sZ * sTheta});
			precession.setRow(2, {cZeta * sTheta, -sZeta * sTheta, cTheta});

			return precession * v;
		}

		[[nodiscard]]
		double
		clampedArcCosine (double cosine) noexcept
		{
			// Rounding can push the cosine of nearly aligned vectors just past ±1, where acos
			// would return NaN.
			return std::acos(std::clamp(cosine, -1.0, 1.0));
		}
	}

	Vector3
	heliocentricEclipticJ2000 (Body body, double centuries) noexcept
	{
		// The enum can hold any uint8_t value through a cast, so the index is checked before the
		// table is read.
		if ( static_cast< size_t >(body) >= BodyCount )
		{
			return {};
		}

		const auto & row = ApproximateElements[static_cast< size_t >(body)];
		// Columns 0 to 5 hold values at J2000 and columns 6 to 11 their rates in the same order.
		// The Earth row's longitude at T = 0.01 is 100.4646 + 35999.3724 * 0.01 = 460.458°, so
		// angles may exceed a full turn.
		const auto element = [&row, centuries] (size_t index) {
			return row[index] + row[index + 6] * centuries;
		};

		const auto a = element(0);
		const auto e = element(1);
		const auto inclination = element(2) * DegreesToRadians;
		const auto meanLongitude = element(3) * DegreesToRadians;
		const auto perihelion = element(4) * DegreesToRadians;
		const auto node = element(5) * DegreesToRadians;

		// Mean anomaly is mean longitude minus longitude of perihelion; for Mercury at T = 0 that
		// is 252.250° - 77.458° = 174.793°. It is reduced first because the longitude gains
		// hundreds of turns per century for the inner planets.
		const auto anomaly = Astronomy::solveKepler(Astronomy::reduceAngle(meanLongitude - perihelion), e);

		/* In the orbit plane, with the unclamped eccentricity. */
		const auto xOrbit = a * (std::cos(anomaly) - e);
		const auto yOrbit = a * std::sqrt(1.0 - e * e) * std::sin(anomaly);

		// The table stores the longitude of perihelion, which includes the node; the rotation
		// below needs the angle from the node to perihelion alone.
		const auto argument = perihelion - node;
		const auto cW = std::cos(argument);
		const auto sW = std::sin(argument);
		const auto cN = std::cos(node);
		const auto sN = std::sin(node);
		const auto cI = std::cos(inclination);
		const auto sI = std::sin(inclination);

		return {
			(cW * cN - sW * sN * cI) * xOrbit + (-sW * cN - cW * sN * cI) * yOrbit,
			(cW * sN + sW * cN * cI) * xOrbit + (-sW * sN + cW * cN * cI) * yOrbit,
			(sW * sI) * xOrbit + (cW * sI) * yOrbit
		};
	}

	Vector3
	moonGeocentricEclipticOfDate (double julianDate) noexcept
	{
		// Cosine and sine of one fixed tilt, about 5.145°; they must be changed together.
		constexpr double CosInclination{0.995970314711613};
		constexpr double SinInclination{0.08968351137890643};

		// This day count starts 1.5 days before J2000, so it is not interchangeable with the one
		// in centuriesSinceJ2000. The rates below are per day.
		const auto d = julianDate - 2451543.5;

		/* Mean orbit of the Moon, and the Sun's mean anomaly and perihelion (degrees). */
		const auto node = (125.1228 - 0.0529538083 * d) * DegreesToRadians;
		const auto perigee = (318.0634 + 0.1643573223 * d) * DegreesToRadians;
		const auto meanAnomaly = (115.3654 + 13.0649929509 * d) * DegreesToRadians;
		const auto sunMeanAnomaly = (356.047 + 0.9856002585 * d) * DegreesToRadians;
		const auto sunPerihelion = (282.9404 + 4.70935e-5 * d) * DegreesToRadians;

		// The orbit's size and shape are literals: 60.1757 is 60.2666 * sqrt(1 - 0.0549²), so a
		// new eccentricity must also change that factor.
		const auto anomaly = Astronomy::solveKepler(Astronomy::reduceAngle(meanAnomaly), 0.0549);
		const auto xv = 60.2666 * (std::cos(anomaly) - 0.0549);
		const auto yv = 60.175709394486006 * std::sin(anomaly);
		const auto trueAnomaly = std::atan2(yv, xv);
		auto distance = std::sqrt(xv * xv + yv * yv);

		const auto u = trueAnomaly + perigee;
		const auto xh = distance * (std::cos(node) * std::cos(u) - std::sin(node) * std::sin(u) * CosInclination);
		const auto yh = distance * (std::sin(node) * std::cos(u) + std::cos(node) * std::sin(u) * CosInclination);
		const auto zh = distance * std::sin(u) * SinInclination;
		// Back to angles, because the perturbations are corrections to longitude, latitude and
		// distance, not to x, y and z.
		auto longitude = std::atan2(yh, xh);
		auto latitude = std::atan2(zh, std::sqrt(xh * xh + yh * yh));

		/* Main perturbations. */
		const auto sunLongitude = sunMeanAnomaly + sunPerihelion;
		const auto moonLongitude = meanAnomaly + perigee + node;
		const auto elongation = moonLongitude - sunLongitude;
		const auto latitudeArgument = moonLongitude - node;
		const auto M = meanAnomaly;
		const auto Ms = sunMeanAnomaly;
		const auto D = elongation;
		const auto F = latitudeArgument;

		// The coefficients are degrees, hence the final conversion. The arguments are never
		// reduced, as they only enter sines.
		longitude += (-1.274 * std::sin(M - 2.0 * D) + 0.658 * std::sin(2.0 * D) - 0.186 * std::sin(Ms) - 0.059 * std::sin(2.0 * M - 2.0 * D) -
			0.057 * std::sin(M - 2.0 * D + Ms) + 0.053 * std::sin(M + 2.0 * D) + 0.046 * std::sin(2.0 * D - Ms) + 0.041 * std::sin(M - Ms) -
			0.035 * std::sin(D) - 0.031 * std::sin(M + Ms) - 0.015 * std::sin(2.0 * F - 2.0 * D) + 0.011 * std::sin(M - 4.0 * D)) * DegreesToRadians;

		latitude += (-0.173 * std::sin(F - 2.0 * D) - 0.055 * std::sin(M - F - 2.0 * D) - 0.046 * std::sin(M + F - 2.0 * D) + 0.033 * std::sin(F + 2.0 * D) +
			0.017 * std::sin(2.0 * M + F)) * DegreesToRadians;

		// In Earth radii, so without the degree conversion; the sum shifts the distance by at most
		// 1.04.
		distance += -0.58 * std::cos(M - 2.0 * D) - 0.46 * std::cos(2.0 * D);

		return {
			distance * std::cos(latitude) * std::cos(longitude),
			distance * std::cos(latitude) * std::sin(longitude),
			distance * std::sin(latitude)
		};
	}

	GeocentricPosition
	sun (double julianDate) noexcept
	{
		const auto earth = earthHeliocentric(julianDate);
		// Seen from the Earth, the Sun lies opposite to the Earth's heliocentric vector. The
		// rotations keep lengths, so the distance can be taken from the unrotated vector.
		const auto apparent = precessFromJ2000(eclipticToEquatorialJ2000(-earth), centuriesSinceJ2000(julianDate));

		GeocentricPosition result;
		result.direction = apparent.normalized();
		result.distance = earth.length();

		return result;
	}

	GeocentricPosition
	moon (double julianDate) noexcept
	{
		const auto offset = moonGeocentricEclipticOfDate(julianDate);
		const auto t = centuriesSinceJ2000(julianDate);
		// The obliquity of the date is used, since the offset refers to the ecliptic of the date.
		// At t = 0 it is 84381.448 arcseconds, about 23.439°.
		const auto obliquity = (84381.448 - 46.815 * t - 0.00059 * t * t + 0.001813 * t * t * t) * ArcsecondsToRadians;
		const auto cosObliquity = std::cos(obliquity);
		const auto sinObliquity = std::sin(obliquity);

		/* Already of the date: no precession. */
		const Vector3 equatorial{offset[0], offset[1] * cosObliquity - offset[2] * sinObliquity, offset[1] * sinObliquity + offset[2] * cosObliquity};

		GeocentricPosition result;
		result.direction = equatorial.normalized();
		result.distance = offset.length() * EarthRadiusAU;

		const auto sunPosition = sun(julianDate);
		// Both positions are in equatorial coordinates of the date and in astronomical units, so
		// their difference is the vector from the Moon to the Sun.
		const auto toSun = sunPosition.direction * sunPosition.distance - result.direction * result.distance;
		result.heliocentricDistance = toSun.length();
		// The minus sign turns the Earth-to-Moon direction into Moon-to-Earth. With the Sun behind
		// the Earth the cosine is 1 and the angle 0; with the Moon between them it is π.
		result.phaseAngle = clampedArcCosine(-Vector3::dotProduct(toSun.normalized(), result.direction));

		return result;
	}

	GeocentricPosition
	planet (Body body, double julianDate) noexcept
	{
		const auto earth = earthHeliocentric(julianDate);
		auto position = heliocentricEclipticJ2000(body, centuriesSinceJ2000(julianDate));

		/* Light time, two passes. */
		for ( int pass = 0; pass < 2; ++pass )
		{
			// Only the planet is moved back in time; the Earth stays at the observation date. At 5
			// AU the delay is about 0.0289 days, or 42 minutes.
			const auto lightTime = (position - earth).length() * LightTimePerAU;
			position = heliocentricEclipticJ2000(body, (julianDate - lightTime - J2000) / JulianCentury);
		}

		const auto geocentric = precessFromJ2000(eclipticToEquatorialJ2000(position - earth), centuriesSinceJ2000(julianDate));

		GeocentricPosition result;
		result.direction = geocentric.normalized();
		result.distance = geocentric.length();
		result.heliocentricDistance = position.length();

		const auto r = result.heliocentricDistance;
		const auto delta = result.distance;
		const auto earthDistance = earth.length();
		// Law of cosines for the angle at the planet. With r = 1.5, delta = 0.5 and the Earth at
		// 1, it gives (2.25 + 0.25 - 1) / 1.5 = 1, hence angle 0.
		result.phaseAngle = clampedArcCosine((r * r + delta * delta - earthDistance * earthDistance) / std::max(2.0 * r * delta, SmallestDouble));
		result.lightTime = delta * LightTimePerAU;

		return result;
	}

	double
	apparentMagnitude (Body body, const GeocentricPosition & position, double ringTilt) noexcept
	{
		// The formulas below take the phase angle in degrees, while the position stores radians.
		const auto a = position.phaseAngle * RadiansToDegrees;
		// Dimming with both distances. Jupiter at r = 5.2 and distance 4.2 gives 5 * log10(21.84)
		// = 6.70, so about -2.70 at zero phase.
		const auto base = 5.0 * std::log10(std::max(position.heliocentricDistance * position.distance, SmallestDouble));

		switch ( body )
		{
			case Body::Mercury :
				return base - 0.613 + 0.06328 * a - 0.0016336 * a * a + 3.3644e-5 * std::pow(a, 3) - 3.4265e-7 * std::pow(a, 4) + 1.6893e-9 * std::pow(a, 5) -
					3.0334e-12 * std::pow(a, 6);

			case Body::Venus :
				if ( a <= 163.7 )
				{
					return base - 4.384 - 0.001044 * a + 0.0003687 * a * a - 2.814e-6 * std::pow(a, 3) + 8.938e-9 * std::pow(a, 4);
				}

				return base + 236.05828 - 2.81914 * a + 0.00839034 * a * a;

			case Body::Mars :
				if ( a <= 50.0 )
				{
					return base - 1.601 + 0.02267 * a - 0.0001302 * a * a;
				}

				return base - 0.367 - 0.02573 * a + 0.0003445 * a * a;

			case Body::Jupiter :
				if ( a <= 12.0 )
				{
					return base - 9.395 - 0.00037 * a + 0.000616 * a * a;
				}
				else
				{
					const auto u = a / 180.0;
					const auto factor = 1.0 - 1.507 * u - 0.363 * u * u - 0.062 * std::pow(u, 3) + 2.809 * std::pow(u, 4) - 1.876 * std::pow(u, 5);

					// The floor keeps the logarithm finite. At 180° the factor is 0.001, which
					// adds 7.5 magnitudes.
					return base - 9.428 - 2.5 * std::log10(std::max(1e-6, factor));
				}

			case Body::Saturn :
			{
				const auto s = std::clamp(ringTilt, 0.0, 1.0);

				// Both ring terms brighten the planet, and the second fades quickly with phase.
				// For s = 0.45 at zero phase they subtract 0.82 and 0.17.
				return base - 8.914 - 1.825 * s + 0.026 * a - 0.378 * s * std::exp(-2.25 * a);
			}

			case Body::Uranus :
				return base - 7.11 + 0.006587 * a + 0.0001045 * a * a;

			case Body::Neptune :
				return base - 7.0 + (a > 1.9 ? 0.007944 * a + 0.00009617 * a * a : 0.0);

			case Body::Pluto :
				return base - 1.0;

			case Body::Earth :
				break;
		}

		// Reached for the Earth and for values outside the enum, which match no case.
		return std::numeric_limits< double >::quiet_NaN();
	}
}
