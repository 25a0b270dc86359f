#pragma once

#include <array>
#include <cstdint>

#include "Vector.hpp"

/**
 * @brief Low-precision positions of the Sun, the Moon and the planets for a sky picture
 * (a fraction of a degree), in double precision.
 * @note Every call recomputes from the Julian date; nothing is cached, nothing fails (a direction
 * that cannot be normalized is zero). Any thread.
 */
namespace Ovl::Base::Math::SolarSystem
{
	/** @brief The bodies, in the order of the element tables. The Earth row is the Earth–Moon barycentre. */
	enum class Body : uint8_t
	{
		Mercury = 0,
		Venus = 1,
		Earth = 2,
		Mars = 3,
		Jupiter = 4,
		Saturn = 5,
		Uranus = 6,
		Neptune = 7,
		Pluto = 8
	};

	inline constexpr size_t BodyCount{9};

	/** @brief Where a body appears from the Earth. */
	struct GeocentricPosition final
	{
		/** Unit vector, equatorial coordinates of the date (x to the equinox of date, z to the celestial north pole). */
		Vector< 3, double > direction{};
		/** From the Earth, in astronomical units. */
		double distance{0.0};
		/** From the Sun, in astronomical units (0 for the Sun). */
		double heliocentricDistance{0.0};
		/** The angle Sun–body–Earth, in radians (0 for the Sun). */
		double phaseAngle{0.0};
		/** The light travel time, in days (0 for the Sun and the Moon). */
		double lightTime{0.0};
	};

	/**
	 * @brief Keplerian elements for approximate positions of the major planets, valid from 1800 to
	 * 2050 (JPL, Table 1), one row per body: a (AU), e, I (°), L (°), longitude of perihelion (°),
	 * longitude of the ascending node (°) at J2000.0, then their rates per Julian century.
	 */
	inline constexpr std::array< std::array< double, 12 >, BodyCount > ApproximateElements{{
		{0.38709927, 0.20563593, 7.00497902, 252.25032350, 77.45779628, 48.33076593,
			0.00000037, 0.00001906, -0.00594749, 149472.67411175, 0.16047689, -0.12534081},
		{0.72333566, 0.00677672, 3.39467605, 181.97909950, 131.60246718, 76.67984255,
			0.00000390, -0.00004107, -0.00078890, 58517.81538729, 0.00268329, -0.27769418},
		{1.00000261, 0.01671123, -0.00001531, 100.46457166, 102.93768193, 0.0,
			0.00000562, -0.00004392, -0.01294668, 35999.37244981, 0.32327364, 0.0},
		{1.52371034, 0.09339410, 1.84969142, -4.55343205, -23.94362959, 49.55953891,
			0.00001847, 0.00007882, -0.00813131, 19140.30268499, 0.44441088, -0.29257343},
		{5.20288700, 0.04838624, 1.30439695, 34.39644051, 14.72847983, 100.47390909,
			-0.00011607, -0.00013253, -0.00183714, 3034.74612775, 0.21252668, 0.20469106},
		{9.53667594, 0.05386179, 2.48599187, 49.95424423, 92.59887831, 113.66242448,
			-0.00125060, -0.00050991, 0.00193609, 1222.49362201, -0.41897216, -0.28867794},
		{19.18916464, 0.04725744, 0.77263783, 313.23810451, 170.95427630, 74.01692503,
			-0.00196176, -0.00004397, -0.00242939, 428.48202785, 0.40805281, 0.04240589},
		{30.06992276, 0.00859048, 1.77004347, -55.12002969, 44.96476227, 131.78422574,
			0.00026291, 0.00005105, 0.00035372, 218.45945325, -0.32241464, -0.00508664},
		{39.48211675, 0.24882730, 17.14001206, 238.92903833, 224.06891629, 110.30393684,
			-0.00031596, 0.00005170, 0.00004818, 145.20780515, -0.04062942, -0.01183482},
	}};

	/** @brief How a body is drawn: its radius in kilometres and its B−V colour index. */
	struct PlanetAppearance final
	{
		double radius;
		double colourIndex;
	};

	/** @brief The appearance of each body, in body order. */
	inline constexpr std::array< PlanetAppearance, BodyCount > PlanetAppearances{{
		{2440.53, 0.93},
		{6051.8, 0.82},
		{0.0, 0.0},
		{3396.19, 1.36},
		{71492.0, 0.83},
		{60268.0, 1.04},
		{25559.0, 0.56},
		{24764.0, 0.41},
		{1188.3, 0.80},
	}};

	/** @brief The Julian date of J2000.0. */
	inline constexpr double J2000{2451545.0};

	/** @brief The days of a Julian century. */
	inline constexpr double JulianCentury{36525.0};

	/** @brief The light travel time of one astronomical unit, in days. */
	inline constexpr double LightTimePerAU{0.005775518333333333};

	/** @brief One Earth radius in astronomical units. */
	inline constexpr double EarthRadiusAU{4.26352124542639e-5};

	/** @brief The heliocentric position of a body (AU), ecliptic and equinox J2000, at T Julian centuries from J2000.0; zero for a value outside Body. */
	[[nodiscard]]
	Vector< 3, double > heliocentricEclipticJ2000 (Body body, double centuries) noexcept;

	/** @brief The geocentric position of the Moon (Earth radii), ecliptic and equinox of the date. */
	[[nodiscard]]
	Vector< 3, double > moonGeocentricEclipticOfDate (double julianDate) noexcept;

	/** @brief The Sun seen from the Earth: direction and distance; the other fields are 0. */
	[[nodiscard]]
	GeocentricPosition sun (double julianDate) noexcept;

	/** @brief The Moon seen from the Earth; its light time is 0. */
	[[nodiscard]]
	GeocentricPosition moon (double julianDate) noexcept;

	/** @brief A planet seen from the Earth, corrected for light time. */
	[[nodiscard]]
	GeocentricPosition planet (Body body, double julianDate) noexcept;

	/**
	 * @brief The apparent visual magnitude of a planet at a position.
	 * @param ringTilt The sine of the Saturnicentric latitude of the Earth seen from the rings (Saturn only).
	 * @return A quiet NaN for the Earth or any value without a formula.
	 */
	[[nodiscard]]
	double apparentMagnitude (Body body, const GeocentricPosition & position, double ringTilt) noexcept;
}
