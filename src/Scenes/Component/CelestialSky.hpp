#pragma once

#include <array>
#include <cstdint>

#include "Base/Math/SolarSystem.hpp"
#include "Base/Math/Vector.hpp"

/**
 * @brief What a celestial clock sees from a place: the sun, the Moon and the planets of the real solar system at a UTC
 * instant, or the star of an invented world, as directions of the scene frame (+X east, +Y up, +Z south).
 * @note Plain functions of their arguments, double precision, nothing cached; any thread. The instant is taken as UT
 * and used as TT (their 69 s apart in 2024 move the Moon by 0.01°); the horizon is geometric (no refraction).
 */
namespace Ovl::Scenes::Component::CelestialSky
{
	using Vector3 = Base::Math::Vector< 3, double >;

	/** @brief Where the observer stands on the Earth. */
	struct Place final
	{
		/** @brief Degrees, north positive. */
		double latitude{0.0};
		/** @brief Degrees, east positive. */
		double longitude{0.0};
	};

	/** @brief The Earth's orientation for a place at an instant: the sidereal angle and the equatorial axes of the date. */
	struct Orientation final
	{
		/** @brief The local mean sidereal angle, radians in [0, 2π). */
		double siderealAngle{0.0};
		/** @brief The equatorial axes of the date (x to the equinox, z to the celestial pole) in the scene frame. */
		std::array< Vector3, 3 > equatorialAxes{};
		/** @brief The observer's position from the Earth's centre in AU, equatorial of the date. */
		Vector3 observer{};
	};

	/** @brief One body seen from the place. */
	struct Sighting final
	{
		/** @brief Unit vector, scene frame. */
		Vector3 direction{};
		/** @brief Degrees above the geometric horizon. */
		double elevation{0.0};
		/** @brief From the observer, AU. */
		double distance{0.0};
		/** @brief Full angular diameter, degrees. */
		double angularDiameter{0.0};
		/** @brief The angle star–body–observer, radians (0 for the sun). */
		double phaseAngle{0.0};
		/** @brief 0 (dark) to 1 (full). */
		double illuminatedFraction{1.0};
		/** @brief Apparent visual magnitude (NaN for the sun). */
		double magnitude{0.0};
		/** @brief A planet's north pole and the direction of its prime meridian on its equator, scene frame (zero otherwise). */
		Vector3 pole{};
		Vector3 meridian{};
		/** @brief From a planet or the Moon towards the sun, scene frame (zero for the sun). */
		Vector3 lightDirection{};
	};

	/**
	 * @brief A planet's rotation (IAU WGCCRE 2015, without the periodic terms): its pole's right ascension and declination
	 * (degrees, equatorial J2000, with their rates per Julian century) and its prime meridian's angle W (degrees at
	 * J2000.0 and per day).
	 */
	struct Rotation final
	{
		double poleRightAscension;
		double poleRightAscensionRate;
		double poleDeclination;
		double poleDeclinationRate;
		double meridian;
		double meridianRate;
	};

	/** @brief The rotation of each body of the solar system, in body order (the Earth's row unused). */
	inline constexpr std::array< Rotation, Base::Math::SolarSystem::BodyCount > Rotations{{
		{281.0103, -0.0328, 61.4155, -0.0049, 329.5988, 6.1385108},
		{272.76, 0.0, 67.16, 0.0, 160.20, -1.4813688},
		{0.0, -0.641, 90.0, -0.557, 190.147, 360.9856235},
		{317.269202, -0.10927547, 54.432516, -0.05827105, 176.049863, 350.891982443297},
		{268.056595, -0.006499, 64.495303, 0.002413, 284.95, 870.5360000},
		{40.589, -0.036, 83.537, -0.004, 38.90, 810.7939024},
		{257.311, 0.0, -15.175, 0.0, 203.81, -501.1600928},
		{299.36, 0.0, 43.46, 0.0, 249.978, 541.1397757},
		{132.993, 0.0, -6.163, 0.0, 302.695, 56.3625225},
	}};

	/** @brief The sun's mean radius, km. */
	inline constexpr double SunRadius{695700.0};
	/** @brief The Moon's mean radius, km. */
	inline constexpr double MoonRadius{1737.4};
	/** @brief One astronomical unit, km. */
	inline constexpr double AstronomicalUnit{149597870.7};

	/** @brief Greenwich mean sidereal time (IAU 1982) of a Julian day UT, radians in [0, 2π). */
	[[nodiscard]]
	double greenwichMeanSiderealTime (double julianDay) noexcept;

	/** @brief The orientation above a latitude (degrees) of a planet turned by a local sidereal angle (radians). */
	[[nodiscard]]
	Orientation orientationAtAngle (double latitude, double siderealAngle) noexcept;

	/** @brief The Earth's orientation above a place at a Julian day UT. */
	[[nodiscard]]
	Orientation orientation (const Place & place, double julianDay) noexcept;

	/** @brief A direction of the equatorial frame of the date in the scene frame. */
	[[nodiscard]]
	Vector3 toScene (const Orientation & orientation, const Vector3 & equatorial) noexcept;

	/** @brief The sun seen from the place (topocentric). */
	[[nodiscard]]
	Sighting sun (const Orientation & orientation, double julianDay) noexcept;

	/** @brief The Moon seen from the place, its parallax included; the magnitude is its mean full-moon law. */
	[[nodiscard]]
	Sighting moon (const Orientation & orientation, double julianDay) noexcept;

	/** @brief A planet (not the Earth) seen from the place, corrected for light time; Saturn's magnitude takes its rings. */
	[[nodiscard]]
	Sighting planet (const Orientation & orientation, Base::Math::SolarSystem::Body body, double julianDay) noexcept;

	/** @brief The body of a planet index of the sky (0 Mercury … 7 Pluto): the solar system's rows without the Earth. */
	[[nodiscard]]
	Base::Math::SolarSystem::Body bodyOfPlanetIndex (uint32_t index) noexcept;

	/**
	 * @brief The linear sRGB colour of a black body (CIE 1931 chromaticity of the Planckian locus, Kim et al.'s cubic
	 * fit, 1667 to 25000 K, the temperature held in that range), of luminance 1, negative channels cut to 0.
	 */
	[[nodiscard]]
	Vector3 colorOfTemperature (double kelvins) noexcept;

	/** @brief The relative air mass at an elevation in degrees (Kasten and Young 1989); 40 at and below the horizon. */
	[[nodiscard]]
	double airMass (double elevation) noexcept;

	/** @brief Degrees of elevation of a scene-frame unit direction. */
	[[nodiscard]]
	double elevationOf (const Vector3 & direction) noexcept;
}
