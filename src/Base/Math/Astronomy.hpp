#pragma once

#include "Vector.hpp"

/**
 * @brief Star directions for invented worlds, and the orbital helpers shared with the solar system.
 * @note Double precision throughout; nothing is cached, nothing fails. Any thread.
 */
namespace Ovl::Base::Math::Astronomy
{
	/** @brief An invented world and its orbit around its star. Periods and times share one unit. */
	struct Planet final
	{
		/** The length of the sidereal day; positive. */
		double rotationPeriod{1.0};
		/** The length of the year; 0 or less for a star that stays at the equinox. */
		double orbitalPeriod{0.0};
		/** The tilt of the rotation axis, in radians. */
		double axialTilt{0.0};
		double eccentricity{0.0};
		/** The longitude of the perihelion from the vernal equinox, in radians. */
		double perihelionLongitude{0.0};
		/** Read by the owners to derive the current star distance, a·(1 − e·cos E). */
		double semiMajorAxis{1.0};
	};

	/** @brief Where the observer stands; only the latitude is read here. */
	struct Observer final
	{
		/** In radians, positive north. */
		double latitude{0.0};
		/** In radians, positive east; every observer sees the star transit at the same time. */
		double longitude{0.0};
	};

	/** @brief A direction in the observer's local horizon frame. */
	struct Horizontal final
	{
		double east{0.0};
		double north{0.0};
		double up{0.0};
	};

	/** @brief Reduces an angle in radians to [0, 2π). */
	[[nodiscard]]
	double reduceAngle (double angle) noexcept;

	/**
	 * @brief Solves Kepler's equation E − e·sin E = M by Newton's method.
	 * @param meanAnomaly M, reduced to [0, 2π).
	 * @param eccentricity Clamped to [0, 0.999999].
	 * @return The eccentric anomaly E (at most 50 steps, stopping below a step of 1e-14).
	 */
	[[nodiscard]]
	double solveKepler (double meanAnomaly, double eccentricity) noexcept;

	/**
	 * @brief The direction of the star seen by an observer of an invented world at a time.
	 * @note The year starts at the vernal equinox; the time is counted in the unit of the periods.
	 */
	[[nodiscard]]
	Horizontal starDirection (const Planet & planet, const Observer & observer, double time) noexcept;
}
