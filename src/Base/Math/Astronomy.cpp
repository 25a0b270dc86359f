/*
 * Turns a time into a star direction in two stages. The orbital stage solves Kepler's equation for
 * the star's longitude, starting the year at longitude 0. The spin stage converts that longitude
 * to right ascension and declination, then uses the hour angle to reach the observer's horizon
 * axes.
 */
#include "Astronomy.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Ovl::Base::Math::Astronomy
{
	static constexpr double TwoPi{2.0 * std::numbers::pi};

	double
	reduceAngle (double angle) noexcept
	{
		auto reduced = std::fmod(angle, TwoPi);

		// fmod keeps the sign of its first operand: −π/2 stays −π/2 and becomes 3π/2 here.
		if ( reduced < 0.0 )
		{
			reduced += TwoPi;
		}

		return reduced;
	}

	double
	solveKepler (double meanAnomaly, double eccentricity) noexcept
	{
		// Keeping e below 1 holds the divisor 1 − e·cos E at 1e-6 or more.
		const auto e = std::clamp(eccentricity, 0.0, 0.999999);
		auto anomaly = e > 0.8 ? std::numbers::pi : meanAnomaly;

		for ( int step = 0; step < 50; ++step )
		{
			const auto delta = (anomaly - e * std::sin(anomaly) - meanAnomaly) / (1.0 - e * std::cos(anomaly));
			anomaly -= delta;

			if ( std::abs(delta) < 1e-14 )
			{
				break;
			}
		}

		return anomaly;
	}

	Horizontal
	starDirection (const Planet & planet, const Observer & observer, double time) noexcept
	{
		double longitude = 0.0;

		// Without an orbit the longitude stays 0, so right ascension and declination are 0 too.
		if ( planet.orbitalPeriod > 0.0 )
		{
			const auto e = planet.eccentricity;
			const auto perihelion = planet.perihelionLongitude;

			/* The eccentric anomaly at which the true longitude is 0 (the equinox starts the year). */
			const auto startAnomaly = 2.0 * std::atan2(std::sin(-perihelion / 2.0) * std::sqrt(1.0 - e), std::cos(-perihelion / 2.0) * std::sqrt(1.0 + e));
			const auto startMeanAnomaly = startAnomaly - e * std::sin(startAnomaly);

			const auto meanAnomaly = reduceAngle(TwoPi * time / planet.orbitalPeriod + startMeanAnomaly);
			const auto anomaly = solveKepler(meanAnomaly, e);
			const auto trueAnomaly = 2.0 * std::atan2(std::sin(anomaly / 2.0) * std::sqrt(1.0 + e), std::cos(anomaly / 2.0) * std::sqrt(1.0 - e));

			longitude = reduceAngle(trueAnomaly + perihelion);
		}

		const auto tilt = planet.axialTilt;
		const auto rightAscension = reduceAngle(std::atan2(std::sin(longitude) * std::cos(tilt), std::cos(longitude)));
		const auto declination = std::asin(std::clamp(std::sin(longitude) * std::sin(tilt), -1.0, 1.0));

		const auto rotation = reduceAngle(TwoPi * time / planet.rotationPeriod);
		const auto hourAngle = rotation - rightAscension;
		const auto latitude = observer.latitude;

		// At latitude 0 and declination 0, hour angle 0 gives (0, 0, 1), overhead; π/2 gives (−1,
		// 0, 0), due west.
		return {
			-std::sin(hourAngle) * std::cos(declination),
			std::sin(declination) * std::cos(latitude) - std::cos(hourAngle) * std::cos(declination) * std::sin(latitude),
			std::sin(declination) * std::sin(latitude) + std::cos(hourAngle) * std::cos(declination) * std::cos(latitude)
		};
	}
}
