/*
 * Turns geocentric positions from the solar system model into what an observer sees: scene-frame
 * directions, sizes, phases and magnitudes. orientation() reduces a place and an instant to a
 * sidereal angle, from which orientationAtAngle() builds the equatorial axes and the observer's
 * offset from the Earth's centre. sun(), moon() and planet() fetch a position, pass it with that
 * Orientation through sightingOf(), then add what is particular to the body. Nothing is kept
 * between calls, so the Orientation and the Julian day handed over together have to belong to the
 * same instant.
 */
#include "CelestialSky.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace Ovl::Scenes::Component::CelestialSky
{
	namespace SolarSystem = Base::Math::SolarSystem;

	namespace
	{
		constexpr double DegreesToRadians{std::numbers::pi / 180.0};
		constexpr double RadiansToDegrees{180.0 / std::numbers::pi};
		constexpr double TwoPi{2.0 * std::numbers::pi};
		/* The Earth's flattening (WGS 84): the observer stands on the ellipsoid, at sea level. */
		constexpr double Flattening{1.0 / 298.257223563};
		/* The pole of Saturn's rings (and equator), equatorial J2000: α 40.589°, δ 83.537°. */
		constexpr double RingPoleRightAscension{40.589 * DegreesToRadians};
		constexpr double RingPoleDeclination{83.537 * DegreesToRadians};

		/* A body at a geocentric position (equatorial of the date, AU) seen from the observer. */
		[[nodiscard]]
		Sighting
		sightingOf (const Orientation & orientation, const Vector3 & geocentric, double radius) noexcept
		{
			// Both vectors are equatorial and in AU, so the difference is the parallax correction.
			// It matters most for the Moon, which shifts by up to about 1° between the Earth's
			// centre and its surface.
			const Vector3 topocentric = geocentric - orientation.observer;
			Sighting sighting;
			sighting.distance = topocentric.length();
			sighting.direction = toScene(orientation, topocentric.normalized());
			sighting.elevation = elevationOf(sighting.direction);
			// The lower bound on the distance keeps the ratio at 1 or less, so a zero distance
			// gives 90° instead of a division by zero. For the sun at 1 AU the ratio is 695700 /
			// 149597870.7 = 0.00465, hence 0.53°.
			sighting.angularDiameter = 2.0 * std::atan(radius / std::max(sighting.distance * AstronomicalUnit, radius)) * RadiansToDegrees;

			return sighting;
		}

		void
		setPhase (Sighting & sighting, double phaseAngle) noexcept
		{
			sighting.phaseAngle = phaseAngle;
			// Phase angle 0 gives 1 (full), π/2 gives 0.5 and π gives 0.
			sighting.illuminatedFraction = 0.5 * (1.0 + std::cos(phaseAngle));
		}
	}

	double
	greenwichMeanSiderealTime (double julianDay) noexcept
	{
		const double days = julianDay - SolarSystem::J2000;
		const double centuries = days / SolarSystem::JulianCentury;
		/* The whole days' turns taken out first keep the fraction's precision over centuries. */
		const double degrees = 280.46061837 + 360.98564736629 * days + 0.000387933 * centuries * centuries - centuries * centuries * centuries / 38710000.0;
		const double reduced = std::fmod(degrees, 360.0);

		// fmod keeps the sign of its input, so instants before J2000 can come out negative. One
		// day before, 280.461 − 360.986 = −80.525, which becomes 279.475°.
		return (reduced < 0.0 ? reduced + 360.0 : reduced) * DegreesToRadians;
	}

	Orientation
	orientation (const Place & place, double julianDay) noexcept
	{
		// The extra turn keeps the sum positive for western longitudes, since fmod would otherwise
		// return a negative angle: 10° of sidereal time at longitude −74° gives 296°, not −64°.
		return orientationAtAngle(place.latitude, std::fmod(greenwichMeanSiderealTime(julianDay) + place.longitude * DegreesToRadians + TwoPi, TwoPi));
	}

	Orientation
	orientationAtAngle (double latitudeDegrees, double siderealAngle) noexcept
	{
		Orientation result;
		result.siderealAngle = siderealAngle;

		const double latitude = latitudeDegrees * DegreesToRadians;
		const double cosLatitude = std::cos(latitude);
		const double sinLatitude = std::sin(latitude);
		const double cosAngle = std::cos(result.siderealAngle);
		const double sinAngle = std::sin(result.siderealAngle);

		/* The equatorial axes in the local frame (east, north, up), then in the scene's (east, up, south). */
		const auto scene = [] (double east, double north, double up) {
			return Vector3{east, up, -north};
		};
		// The sidereal angle is the right ascension now on the meridian. At angle 0 on the equator
		// the x axis therefore points straight up, the y axis east and the z axis to the north
		// horizon.
		result.equatorialAxes[0] = scene(-sinAngle, -sinLatitude * cosAngle, cosLatitude * cosAngle);
		result.equatorialAxes[1] = scene(cosAngle, -sinLatitude * sinAngle, cosLatitude * sinAngle);
		result.equatorialAxes[2] = scene(0.0, cosLatitude, sinLatitude);

		/* The observer on the ellipsoid: geocentric latitude and radius. */
		const double geocentricLatitude = std::atan((1.0 - Flattening) * (1.0 - Flattening) * std::tan(latitude));
		// First-order radius of the ellipsoid: the full equatorial radius at latitude 0, 0.99665
		// of it at the poles.
		const double radius = SolarSystem::EarthRadiusAU * (1.0 - Flattening * sinLatitude * sinLatitude);
		// This vector stays in the equatorial frame, where the observer turns with the sidereal
		// angle, because sightingOf() subtracts it before anything is converted to the scene.
		result.observer = Vector3{std::cos(geocentricLatitude) * cosAngle, std::cos(geocentricLatitude) * sinAngle, std::sin(geocentricLatitude)} * radius;

		return result;
	}

	Vector3
	toScene (const Orientation & orientation, const Vector3 & equatorial) noexcept
	{
		// The axes are orthonormal, so lengths and angles survive and a unit direction stays one.
		// There is no translation: positions must have the observer subtracted first.
		return orientation.equatorialAxes[0] * equatorial[0] + orientation.equatorialAxes[1] * equatorial[1] + orientation.equatorialAxes[2] * equatorial[2];
	}

	Vector3
	colorOfTemperature (double kelvins) noexcept
	{
		// std::clamp would let a NaN through, so it is replaced beforehand; infinities end at the
		// bounds of the fit.
		const double t = std::clamp(std::isnan(kelvins) ? 6500.0 : kelvins, 1667.0, 25000.0);
		const double t2 = t * t;
		const double t3 = t2 * t;
		const double x = t <= 4000.0 ?
			-0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910 :
			-3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
		const double x2 = x * x;
		const double x3 = x2 * x;
		double y;

		if ( t <= 2222.0 )
		{
			y = -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683;
		}
		else if ( t <= 4000.0 )
		{
			y = -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867;
		}
		else
		{
			y = 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
		}

		/* XYZ of luminance 1, then the linear sRGB primaries. */
		const double X = x / y;
		const double Z = (1.0 - x - y) / y;
		const Vector3 rgb{
			std::max(0.0, 3.2406 * X - 1.5372 - 0.4986 * Z),
			std::max(0.0, -0.9689 * X + 1.8758 + 0.0415 * Z),
			std::max(0.0, 0.0557 * X - 0.2040 + 1.0570 * Z)
		};
		// Cutting a negative channel to 0 raises the luminance above 1, so it is measured again
		// and divided out.
		const double luminance = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];

		return rgb * (1.0 / luminance);
	}

	double
	airMass (double elevation) noexcept
	{
		constexpr double HorizonAirMass{40.0};

		// Written as a negation so that NaN also takes this exit. It also keeps the power below
		// from a negative base, which would give NaN under −6.08°.
		if ( !(elevation > 0.0) )
		{
			return HorizonAirMass;
		}

		return std::min(HorizonAirMass, 1.0 / (std::sin(elevation * DegreesToRadians) + 0.50572 * std::pow(elevation + 6.07995, -1.6364)));
	}

	double
	elevationOf (const Vector3 & direction) noexcept
	{
		// Rounding can leave a unit vector's component slightly beyond 1, where asin returns NaN.
		return std::asin(std::clamp(direction[1], -1.0, 1.0)) * RadiansToDegrees;
	}

	Sighting
	sun (const Orientation & orientation, double julianDay) noexcept
	{
		const auto position = SolarSystem::sun(julianDay);
		auto sighting = sightingOf(orientation, position.direction * position.distance, SunRadius);
		// The phase fields keep their defaults, angle 0 and fully lit. NaN makes every ordered
		// comparison with this magnitude false.
		sighting.magnitude = std::numeric_limits< double >::quiet_NaN();

		return sighting;
	}

	Sighting
	moon (const Orientation & orientation, double julianDay) noexcept
	{
		const auto position = SolarSystem::moon(julianDay);
		auto sighting = sightingOf(orientation, position.direction * position.distance, MoonRadius);
		setPhase(sighting, position.phaseAngle);

		/* The mean lunar phase law (Allen): −12.73 at full moon, fainter by 0.026 magnitude per degree of phase. */
		const double degrees = position.phaseAngle * RadiansToDegrees;
		// At a quarter, 90° gives −12.73 + 2.34 + 0.26 = −10.13.
		sighting.magnitude = -12.73 + 0.026 * degrees + 4.0e-9 * std::pow(degrees, 4.0);

		return sighting;
	}

	Sighting
	planet (const Orientation & orientation, SolarSystem::Body body, double julianDay) noexcept
	{
		const auto position = SolarSystem::planet(body, julianDay);
		const double radius = SolarSystem::PlanetAppearances[static_cast< size_t >(body)].radius;
		auto sighting = sightingOf(orientation, position.direction * position.distance, radius);
		setPhase(sighting, position.phaseAngle);

		double ringTilt = 0.0;

		if ( body == SolarSystem::Body::Saturn )
		{
			const Vector3 pole{std::cos(RingPoleDeclination) * std::cos(RingPoleRightAscension), std::cos(RingPoleDeclination) * std::sin(RingPoleRightAscension), std::sin(RingPoleDeclination)};
			// The sine of the rings' tilt towards the Earth: 0 edge-on, 1 seen from above the
			// pole. The sign is dropped, so both faces count alike.
			ringTilt = std::abs(Vector3::dotProduct(pole, position.direction));
		}

		sighting.magnitude = SolarSystem::apparentMagnitude(body, position, ringTilt);

		/* The planet's axes at the time its light left it; the pole of J2000 (precession moves it by 0.7° in 50 years). */
		const auto & rotation = Rotations[static_cast< size_t >(body)];
		// Fast rotators need the light time: from 5 AU light takes about 0.029 day, in which
		// Jupiter turns by some 25°.
		const double emitted = julianDay - position.lightTime - SolarSystem::J2000;
		const double centuries = emitted / SolarSystem::JulianCentury;
		const double poleRightAscension = (rotation.poleRightAscension + rotation.poleRightAscensionRate * centuries) * DegreesToRadians;
		const double poleDeclination = (rotation.poleDeclination + rotation.poleDeclinationRate * centuries) * DegreesToRadians;
		const Vector3 pole{std::cos(poleDeclination) * std::cos(poleRightAscension), std::cos(poleDeclination) * std::sin(poleRightAscension), std::sin(poleDeclination)};
		/* W counts from the ascending node of the planet's equator on the celestial equator. */
		const Vector3 node = Vector3::crossProduct({0.0, 0.0, 1.0}, pole).normalized();
		// A negative remainder, as with a retrograde rate, needs no correction because only its
		// sine and cosine are used.
		const double meridian = std::fmod(rotation.meridian + rotation.meridianRate * emitted, 360.0) * DegreesToRadians;
		sighting.pole = toScene(orientation, pole);
		// The node and pole × node are perpendicular unit vectors spanning the planet's equator,
		// so W = 0 gives the node itself and the result has unit length.
		sighting.meridian = toScene(orientation, node * std::cos(meridian) + Vector3::crossProduct(pole, node) * std::sin(meridian));

		const auto sunPosition = SolarSystem::sun(julianDay);
		// Both positions start at the Earth's centre, which cancels out in the difference and
		// leaves the vector from the planet to the sun.
		sighting.lightDirection = toScene(orientation, (sunPosition.direction * sunPosition.distance - position.direction * position.distance).normalized());

		return sighting;
	}

	SolarSystem::Body
	bodyOfPlanetIndex (uint32_t index) noexcept
	{
		/* The sky's planets skip the Earth, row 2 of the solar system. */
		return static_cast< SolarSystem::Body >(index < 2 ? index : index + 1);
	}
}
