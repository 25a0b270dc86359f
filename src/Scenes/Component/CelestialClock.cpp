/*
 * Keeps a simulated time and turns it into a sky: sun, moons, planets, star orientation and the
 * photometry that goes with them. Time is an origin in seconds plus the cycles counted since it,
 * scaled; it runs either on the Gregorian calendar or on a simplified planet model, and the two
 * modes refuse each other's dates. Each change of date and each running logic cycle ends in
 * applySkyLocked(), which computes a whole SkyState, stores it and drives the bound nodes and
 * lights. m_timeMutex guards options, time and bindings, m_skyMutex the live sky; where both are
 * held, the time mutex is taken first. Methods ending in Locked expect m_timeMutex to be held
 * already. Rendering reads copies published into numbered slots.
 */
#include "CelestialClock.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iomanip>
#include <limits>
#include <numbers>

#include "Base/Contract.hpp"
#include "Base/Math/Astronomy.hpp"
#include "CelestialSky.hpp"
#include "DirectionalLight.hpp"
#include "Scenes/Node.hpp"
#include "PlatformSpecific/UserInfo.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Vector3f = Base::Math::Vector< 3, float >;

		/** @brief Enough digits for a Julian day's fraction of a second and a time scale's last bit. */
		constexpr int ValuePrecision{12};

		/** @brief The solar day of a planet: its sidereal day when the star is held still (orbital period 0). */
		[[nodiscard]]
		double
		solarDayOf (double siderealDay, double orbitalPeriod) noexcept
		{
			// A still star adds no turn of its own, so the sidereal day is the solar day.
			if ( orbitalPeriod <= 0.0 )
			{
				return siderealDay;
			}

			// The planet's spin rate less its orbital rate, both in turns per second. With 86164.1
			// s and 31558150 s this gives about 86400 s. The orbital period has to exceed the
			// sidereal day: equal periods would divide by zero and a shorter one would give a
			// negative day, which validated() rules out.
			return 1.0 / (1.0 / siderealDay - 1.0 / orbitalPeriod);
		}

		// Tells whether a Julian day lies in the half-open calendar range: the first instant
		// belongs to it, CalendarEnd does not. NaN and infinities fail.
		[[nodiscard]]
		bool
		isCalendarInstant (double julianDay) noexcept
		{
			return std::isfinite(julianDay) && julianDay >= CelestialClock::FirstCalendarInstant && julianDay < CelestialClock::CalendarEnd;
		}

		/** @brief floor(value) as a 64-bit integer, held within its range (0 for NaN). */
		[[nodiscard]]
		int64_t
		saturatedFloor (double value) noexcept
		{
			/* 2^63 is exact in double precision; every double below it and at or above -2^63 converts. */
			constexpr double Limit{9223372036854775808.0};

			// Converting NaN or an out-of-range double to an integer is undefined behaviour in
			// C++, so such values are sorted out before the cast; infinities fall into the two
			// range tests below.
			if ( std::isnan(value) )
			{
				return 0;
			}

			const double floored = std::floor(value);

			if ( floored >= Limit )
			{
				return std::numeric_limits< int64_t >::max();
			}

			if ( floored < -Limit )
			{
				return std::numeric_limits< int64_t >::min();
			}

			return static_cast< int64_t >(floored);
		}
	}

	namespace
	{
		// Narrows a double vector to the single precision held by SkyState; the computations stay
		// in double until this step.
		[[nodiscard]]
		Vector3f
		toFloat (const CelestialSky::Vector3 & value) noexcept
		{
			return {static_cast< float >(value[0]), static_cast< float >(value[1]), static_cast< float >(value[2])};
		}

		/** @brief The transmittance of the air towards an elevation, relative to the zenith's; 0 below the horizon. */
		[[nodiscard]]
		double
		relativeTransmittance (double elevation, float extinction) noexcept
		{
			// Written as a negated comparison so that a NaN elevation also gives 0.
			if ( !(elevation > 0.0) )
			{
				return 0.0;
			}

			// Extinction is in magnitudes per air mass, and the air mass of 1 at the zenith is
			// subtracted to make the result relative to it. With an extinction of 0.2 and an air
			// mass of 2 the result is 10^-0.08, about 0.83; with an extinction of 0 it is 1 at
			// each elevation above the horizon.
			return std::pow(10.0, -0.4 * static_cast< double >(extinction) * (CelestialSky::airMass(elevation) - 1.0));
		}

		/** @brief The sun of a sky from a sighting and the photometry of the options (the class note gives the laws); its colour temperature, kelvins. */
		double
		lightSun (SkyState & sky, const CelestialSky::Sighting & sun, double starDistance, const CelestialClock::Options & options) noexcept
		{
			const double transmittance = relativeTransmittance(sun.elevation, options.extinction);
			// The transmittance doubles as the blend weight: 1 gives the zenith temperature, 0 the
			// horizon temperature. A sun below the horizon therefore keeps the horizon colour
			// while its illuminance is 0.
			const double kelvins = options.horizonColorTemperature + (options.zenithColorTemperature - options.horizonColorTemperature) * transmittance;

			sky.sunDirection = toFloat(sun.direction);
			sky.sunElevation = static_cast< float >(sun.elevation);
			sky.sunAngularDiameter = static_cast< float >(sun.angularDiameter);
			// Inverse-square law with the distance in astronomical units: 100000 lx at the zenith,
			// a transmittance of 0.8 and a distance of 2 AU give 20000 lx.
			sky.sunIlluminance = static_cast< float >(options.zenithIlluminance * transmittance / (starDistance * starDistance));
			sky.sunColor = toFloat(CelestialSky::colorOfTemperature(kelvins));

			return kelvins;
		}

		/** @brief The calendar's sky: the sun, the Moon and the eight planets from the place at a Julian day; the sun's colour temperature, kelvins. */
		double
		calendarSky (SkyState & sky, double julianDay, const CelestialClock::Options & options, double & starDistance) noexcept
		{
			const auto orientation = CelestialSky::orientation({options.latitude, options.longitude}, julianDay);
			const auto sun = CelestialSky::sun(orientation, julianDay);
			// Handed back to the caller as well as used here, because the clock derives the
			// illuminance above the atmosphere from it.
			starDistance = sun.distance;
			const double sunTemperature = lightSun(sky, sun, starDistance, options);

			/* The first moon of the options is the real Moon; a moonless sky shows none. */
			sky.moonCount = options.moons.empty() ? 0 : 1;

			if ( sky.moonCount > 0 )
			{
				const auto moon = CelestialSky::moon(orientation, julianDay);
				auto & skyMoon = sky.moons[0];
				skyMoon.direction = toFloat(moon.direction);
				skyMoon.angularDiameter = static_cast< float >(moon.angularDiameter);
				skyMoon.illuminatedFraction = static_cast< float >(moon.illuminatedFraction);
				// Converts a magnitude to lux: magnitude -14.18 gives 1 lx and each 2.5 magnitudes
				// fainter divides by ten, so -12.7 gives about 0.26 lx before the air's loss. The
				// result is 0 when the Moon is below the horizon.
				skyMoon.illuminance = static_cast< float >(std::pow(10.0, -0.4 * (moon.magnitude + 14.18)) * relativeTransmittance(moon.elevation, options.extinction));
			}

			for ( uint32_t index = 0; index < SkyState::MaxPlanets; ++index )
			{
				// The index in sky.planets is the planet index that findObservationWindows() also
				// takes; bodyOfPlanetIndex() maps it to the body in both places.
				const auto planet = CelestialSky::planet(orientation, CelestialSky::bodyOfPlanetIndex(index), julianDay);
				auto & skyPlanet = sky.planets[index];
				skyPlanet.direction = toFloat(planet.direction);
				skyPlanet.magnitude = static_cast< float >(planet.magnitude);
				skyPlanet.angularDiameter = static_cast< float >(planet.angularDiameter);
				skyPlanet.illuminatedFraction = static_cast< float >(planet.illuminatedFraction);
				skyPlanet.phaseAngle = static_cast< float >(planet.phaseAngle);
				skyPlanet.pole = toFloat(planet.pole);
				skyPlanet.meridian = toFloat(planet.meridian);
				skyPlanet.lightDirection = toFloat(planet.lightDirection);
			}

			sky.planetCount = SkyState::MaxPlanets;
			sky.siderealAngle = static_cast< float >(orientation.siderealAngle);

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				sky.equatorialAxes[axis] = toFloat(orientation.equatorialAxes[axis]);
			}

			return sunTemperature;
		}

		/**
		 * @brief The direction of a moon of the planet model at a time, equatorial frame (x to the vernal equinox, z to
		 * the planet's pole): its circular orbit (the class's law) carried through the axial tilt.
		 */
		[[nodiscard]]
		CelestialSky::Vector3
		moonEquatorialDirection (const CelestialClock::Moon & moon, double seconds, double axialTilt) noexcept
		{
			// Whole revolutions are removed before the angle is formed, which keeps it small after
			// a long time: 2.25 periods add a quarter turn, not 2.25 turns. A period of 0 leaves
			// the moon at its mean longitude, and a negative period runs the orbit backwards.
			const double longitude = moon.orbitalPeriod != 0.0 ? moon.meanLongitude + 2.0 * std::numbers::pi * std::fmod(seconds / moon.orbitalPeriod, 1.0) : moon.meanLongitude;
			// The angle along the orbit is counted from the ascending node. With no inclination
			// the node cancels out, and the direction is simply the cosine and sine of the
			// longitude.
			const double argument = longitude - moon.ascendingNode;
			const double cosNode = std::cos(moon.ascendingNode);
			const double sinNode = std::sin(moon.ascendingNode);
			const double cosArgument = std::cos(argument);
			const double sinArgument = std::sin(argument);
			const double cosInclination = std::cos(moon.inclination);

			/* In the planet's orbital plane (x to the equinox), then turned about x by the axial tilt. */
			const double x = cosNode * cosArgument - sinNode * sinArgument * cosInclination;
			const double y = sinNode * cosArgument + cosNode * sinArgument * cosInclination;
			const double z = sinArgument * std::sin(moon.inclination);

			// The turn leaves x, the equinox direction, unchanged. A moon without inclination at a
			// longitude of 90 degrees goes from (0, 1, 0) to (0, cos tilt, sin tilt).
			return {x, y * std::cos(axialTilt) - z * std::sin(axialTilt), y * std::sin(axialTilt) + z * std::cos(axialTilt)};
		}

		/** @brief A moon of the planet model in the sky, from its direction and the star's (scene frame) and the photometry of the options. */
		void
		lightPlanetMoon (SkyState::Moon & skyMoon, const CelestialClock::Moon & moon, const CelestialSky::Vector3 & direction, const CelestialSky::Vector3 & starDirection, double starDistance, const CelestialClock::Options & options) noexcept
		{
			/* The angle star–moon–planet, the planet at the origin. */
			const auto moonPosition = direction * moon.distance;
			// Both vectors are in kilometres. The two directions have to be of unit length, since
			// moon.distance is used below as the length of moonPosition.
			const auto toStar = starDirection * (starDistance * CelestialSky::AstronomicalUnit) - moonPosition;
			// The cosine is 1 when the moon stands opposite the star, which is full, and -1 when
			// it stands between the star and the planet, which is new. Rounding can carry the
			// quotient just past these limits, where acos() would return NaN, hence the clamp.
			const double cosPhase = std::clamp(-CelestialSky::Vector3::dotProduct(moonPosition, toStar) / (moon.distance * toStar.length()), -1.0, 1.0);
			const double phaseDegrees = std::acos(cosPhase) * 180.0 / std::numbers::pi;
			const double ratio = moon.radius / moon.distance;
			// The polynomial is the dimming in magnitudes at a phase angle in degrees. At 0 the
			// factor is 1; at 90 it is 2.34 + 0.26 = 2.60 magnitudes, so a half-lit moon gives
			// about 9 percent of the full moon's light.
			const double phaseLaw = std::pow(10.0, -0.4 * (0.026 * phaseDegrees + 4.0e-9 * std::pow(phaseDegrees, 4.0)));
			// Starlight reaching the moon, scaled by its albedo and by the square of its apparent
			// size. With 100000 lx at 1 AU, an albedo of 0.1 and a radius to distance ratio of
			// 0.005 this gives 0.25 lx.
			const double fullIlluminance = static_cast< double >(options.zenithIlluminance) / (starDistance * starDistance) * moon.geometricAlbedo * ratio * ratio;

			skyMoon.direction = toFloat(direction);
			skyMoon.angularDiameter = static_cast< float >(2.0 * std::atan(ratio) * 180.0 / std::numbers::pi);
			// The lit share of the disc: 1 at full, 0.5 at a phase angle of 90 degrees, 0 at new.
			// moonPhaseAngle() inverts this formula.
			skyMoon.illuminatedFraction = static_cast< float >(0.5 * (1.0 + cosPhase));
			skyMoon.illuminance = static_cast< float >(fullIlluminance * phaseLaw * relativeTransmittance(CelestialSky::elevationOf(direction), options.extinction));
		}

		/** @brief The planet model's sky: its star at a time (seconds since the equinox's midnight); the star's colour temperature, kelvins. */
		double
		planetSky (SkyState & sky, double seconds, const CelestialClock::Options & options, double & starDistance) noexcept
		{
			namespace Astronomy = Base::Math::Astronomy;

			const Astronomy::Planet planet{options.siderealDay, options.orbitalPeriod, options.axialTilt, options.eccentricity, 0.0, options.semiMajorAxis};
			// The latitude option is in degrees and the observer wants radians. The observer's
			// longitude is 0, so the planet model ignores the longitude option.
			const Astronomy::Observer observer{static_cast< double >(options.latitude) * std::numbers::pi / 180.0, 0.0};
			const auto local = Astronomy::starDirection(planet, observer, seconds);

			// With the star held still there is no orbit to place it on, so the semi-major axis
			// itself serves as the distance.
			starDistance = options.semiMajorAxis;

			if ( options.orbitalPeriod > 0.0 )
			{
				const double meanAnomaly = Astronomy::reduceAngle(2.0 * std::numbers::pi * seconds / options.orbitalPeriod);
				// Distance on an ellipse from the eccentric anomaly, which solveKepler() finds.
				// The mean anomaly is 0 at second 0, so the star is then at its nearest: with 1 AU
				// and an eccentricity of 0.0167, at 0.9833 AU.
				starDistance = options.semiMajorAxis * (1.0 - options.eccentricity * std::cos(Astronomy::solveKepler(meanAnomaly, options.eccentricity)));
			}

			// Driven by the sidereal day, whereas dates are counted in solar days; the difference
			// between the two makes the stars drift against the time of day over the year.
			const double siderealAngle = Astronomy::reduceAngle(2.0 * std::numbers::pi * seconds / options.siderealDay);
			const auto orientation = CelestialSky::orientationAtAngle(options.latitude, siderealAngle);

			CelestialSky::Sighting sun;
			// The scene frame has x to the east, y up and z to the south, hence the sign change on
			// north.
			sun.direction = CelestialSky::Vector3{local.east, local.up, -local.north}.normalized();
			sun.elevation = CelestialSky::elevationOf(sun.direction);
			sun.angularDiameter = 2.0 * std::atan(CelestialSky::SunRadius / (starDistance * CelestialSky::AstronomicalUnit)) * 180.0 / std::numbers::pi;
			const double sunTemperature = lightSun(sky, sun, starDistance, options);

			// Bounded by the fixed size of sky.moons, whatever the number of moons in the options.
			sky.moonCount = static_cast< uint32_t >(std::min< size_t >(options.moons.size(), SkyState::MaxMoons));

			for ( uint32_t index = 0; index < sky.moonCount; ++index )
			{
				const auto & moon = options.moons[index];
				// Normalised again because lightPlanetMoon() relies on a unit direction.
				const auto direction = CelestialSky::toScene(orientation, moonEquatorialDirection(moon, seconds, options.axialTilt)).normalized();

				lightPlanetMoon(sky.moons[index], moon, direction, sun.direction, starDistance, options);
			}

			// The planet model shows no planets; the loop over planets exists on the calendar side
			// alone.
			sky.planetCount = 0;
			sky.siderealAngle = static_cast< float >(siderealAngle);

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				sky.equatorialAxes[axis] = toFloat(orientation.equatorialAxes[axis]);
			}

			return sunTemperature;
		}
	}

	// Leaves the clock with a complete sky before configure() is called. Members are initialised
	// in declaration order, so m_options has to be declared ahead of m_solarDay, and
	// setDateLocked() needs the solar day to turn the date into seconds.
	CelestialClock::CelestialClock (std::string name, AbstractEntity & parentEntity) noexcept
		: Abstract{std::move(name), parentEntity},
		m_solarDay{solarDayOf(m_options.siderealDay, m_options.orbitalPeriod)}
	{
		const Base::MutexLock lock{m_timeMutex};

		this->setDateLocked(m_options.planetDay, m_options.planetTimeOfDay);
	}

	// Returns a copy of the options in which each value checked here has been replaced or held in
	// range, with a warning for each change. Nothing is rejected as a whole, so configure() always
	// has a usable set. Tests such as !(value > 0) are negated on purpose: NaN fails the
	// comparison and is repaired too. The order matters where one check relies on an earlier one.
	CelestialClock::Options
	CelestialClock::validated (Options options) const noexcept
	{
		const std::string prefix{"The celestial clock '" + this->name() + "' "};

		/* The planet. */
		if ( !std::isfinite(options.siderealDay) || options.siderealDay <= 0.0 )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes Earth's sidereal day, " << EarthSiderealDay << " s, in place of " << options.siderealDay << " s.";
			options.siderealDay = EarthSiderealDay;
		}

		// Comes after the sidereal day has been repaired, since it compares against it. An
		// infinite period is accepted: its rate is 0, and the solar day then equals the sidereal
		// day.
		if ( std::isnan(options.orbitalPeriod) || options.orbitalPeriod < 0.0 || (options.orbitalPeriod > 0.0 && options.orbitalPeriod <= options.siderealDay) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "holds its star still (orbital period 0): an orbital period of " << options.orbitalPeriod << " s is negative, not a number or no longer than the sidereal day.";
			options.orbitalPeriod = 0.0;
		}

		if ( !std::isfinite(options.axialTilt) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes an axial tilt of 0 in place of " << options.axialTilt << " rad.";
			options.axialTilt = 0.0;
		}

		if ( std::isnan(options.eccentricity) || options.eccentricity < 0.0 || options.eccentricity > 0.99 )
		{
			// std::clamp() hands NaN back unchanged, so NaN is dealt with apart. An infinite
			// eccentricity is held to 0.99. Staying below 1 keeps the orbit a closed ellipse.
			const double held = std::isnan(options.eccentricity) ? 0.0 : std::clamp(options.eccentricity, 0.0, 0.99);
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "holds the eccentricity " << options.eccentricity << " to " << held << " (0 to 0.99).";
			options.eccentricity = held;
		}

		// The distance is squared and divided by when the star is lit, so it has to be finite and
		// above 0.
		if ( !(options.semiMajorAxis > 0.0) || !std::isfinite(options.semiMajorAxis) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes a semi-major axis of 1 AU in place of " << options.semiMajorAxis << " AU.";
			options.semiMajorAxis = 1.0;
		}

		/* The observer. */
		if ( std::isnan(options.latitude) || options.latitude < -90.0F || options.latitude > 90.0F )
		{
			const float held = std::isnan(options.latitude) ? 0.0F : std::clamp(options.latitude, -90.0F, 90.0F);
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "holds the latitude " << options.latitude << "° to " << held << "° (-90 to 90).";
			options.latitude = held;
		}

		// Has to precede the wrap below: the remainder of an infinite longitude is NaN.
		if ( !std::isfinite(options.longitude) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes the longitude 0° in place of " << options.longitude << "°.";
			options.longitude = 0.0F;
		}

		// Takes the nearest equivalent angle, so 190 becomes -170 while both 180 and -180 stay as
		// they are. No warning is given when the value was already in range.
		if ( const float wrapped = std::remainder(options.longitude, 360.0F); wrapped != options.longitude )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes the longitude " << options.longitude << "° as " << wrapped << "° (-180 to 180).";
			options.longitude = wrapped;
		}

		/* The time. */
		if ( options.calendar && options.planetName != "Earth" )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "stays on the planet model: only \"Earth\" has a calendar, not \"" << options.planetName << "\".";
			// Falls back to the planet model with the other options kept. It has to be settled
			// before validateMoons(), which keeps a different number of moons in each mode.
			options.calendar = false;
		}

		if ( !isCalendarInstant(options.calendarInstant) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes J2000.0 (JD " << J2000 << ") in place of the instant JD " << options.calendarInstant << " (non-finite or outside the Gregorian range).";
			options.calendarInstant = J2000;
		}

		if ( !std::isfinite(options.planetDay) || std::abs(options.planetDay) > PlanetModelDayLimit )
		{
			// An infinite day is held to the limit of its sign; NaN, which has no sign to go by,
			// becomes day 0.
			const double held = std::isnan(options.planetDay) ? 0.0 : std::clamp(options.planetDay, -PlanetModelDayLimit, PlanetModelDayLimit);
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes the day " << held << " in place of " << options.planetDay << " (the planet model counts ±" << PlanetModelDayLimit << " days).";
			options.planetDay = held;
		}

		if ( !std::isfinite(options.planetTimeOfDay) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes noon (0.5) in place of the time of day " << options.planetTimeOfDay << ".";
			options.planetTimeOfDay = 0.5;
		}

		if ( !std::isfinite(options.timeScale) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "stands still (time scale 0) in place of the time scale " << options.timeScale << ".";
			options.timeScale = 0.0F;
		}

		/* The photometry. */
		if ( !(options.zenithIlluminance >= 0.0F) || !std::isfinite(options.zenithIlluminance) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes a zenith illuminance of 0 lx in place of " << options.zenithIlluminance << " lx.";
			options.zenithIlluminance = 0.0F;
		}

		if ( !(options.extinction >= 0.0F) || !std::isfinite(options.extinction) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes an extinction of 0 in place of " << options.extinction << ".";
			options.extinction = 0.0F;
		}

		const Options defaults{};

		// Colour temperatures have to be above 0, unlike the zenith illuminance and the extinction
		// above, for which 0 is a usable value.
		if ( !(options.zenithColorTemperature > 0.0F) || !std::isfinite(options.zenithColorTemperature) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes a zenith colour temperature of " << defaults.zenithColorTemperature << " K in place of " << options.zenithColorTemperature << " K.";
			options.zenithColorTemperature = defaults.zenithColorTemperature;
		}

		if ( !(options.horizonColorTemperature > 0.0F) || !std::isfinite(options.horizonColorTemperature) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes a horizon colour temperature of " << defaults.horizonColorTemperature << " K in place of " << options.horizonColorTemperature << " K.";
			options.horizonColorTemperature = defaults.horizonColorTemperature;
		}

		if ( !(options.starIlluminance > 0.0F) || !std::isfinite(options.starIlluminance) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes a star illuminance at 1 AU of " << defaults.starIlluminance << " lx in place of " << options.starIlluminance << " lx.";
			options.starIlluminance = defaults.starIlluminance;
		}

		if ( !(options.starTemperature > 0.0F) || !std::isfinite(options.starTemperature) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes a star temperature of " << defaults.starTemperature << " K in place of " << options.starTemperature << " K.";
			options.starTemperature = defaults.starTemperature;
		}

		this->validateMoons(options, prefix);

		return options;
	}

	// Trims the list of moons, then repairs each one that is left. A moon's index in the options
	// is also its index in the sky and in m_moonLights, so trimming from the end leaves the other
	// indices unchanged.
	void
	CelestialClock::validateMoons (Options & options, const std::string & prefix) const noexcept
	{
		const size_t kept = options.calendar ? 1 : SkyState::MaxMoons;

		if ( options.moons.size() > kept )
		{
			if ( options.calendar )
			{
				TraceWarning{ClassId} << prefix << "keeps its first moon on the calendar, the Moon, of the " << options.moons.size() << " given.";
			}
			else
			{
				TraceWarning{ClassId} << prefix << "keeps its first " << kept << " moons of the " << options.moons.size() << " given.";
			}

			options.moons.resize(kept);
		}

		const Moon defaults{};

		for ( size_t index = 0; index < options.moons.size(); ++index )
		{
			auto & moon = options.moons[index];
			const std::string which{prefix + "takes for moon #" + std::to_string(index) + " "};

			if ( !std::isfinite(moon.orbitalPeriod) )
			{
				TraceWarning{ClassId} << std::setprecision(ValuePrecision) << which << "an orbital period of 0 s (held still against the stars) in place of " << moon.orbitalPeriod << " s.";
				moon.orbitalPeriod = 0.0;
			}

			// The list holds pointers to the members, so the repair reaches the moon itself
			// although the pairs are copied.
			for ( auto [angle, label] : {std::pair{&moon.inclination, "an inclination"}, std::pair{&moon.ascendingNode, "an ascending node"}, std::pair{&moon.meanLongitude, "a mean longitude"}} )
			{
				if ( !std::isfinite(*angle) )
				{
					TraceWarning{ClassId} << std::setprecision(ValuePrecision) << which << label << " of 0 rad in place of " << *angle << " rad.";
					*angle = 0.0;
				}
			}

			if ( !(moon.distance > 0.0) || !std::isfinite(moon.distance) )
			{
				TraceWarning{ClassId} << std::setprecision(ValuePrecision) << which << "the Moon's distance, " << defaults.distance << " km, in place of " << moon.distance << " km.";
				moon.distance = defaults.distance;
			}

			if ( !(moon.radius > 0.0) || !std::isfinite(moon.radius) )
			{
				TraceWarning{ClassId} << std::setprecision(ValuePrecision) << which << "the Moon's radius, " << defaults.radius << " km, in place of " << moon.radius << " km.";
				moon.radius = defaults.radius;
			}

			// Runs after both lengths have been made finite and positive, and also catches a
			// default radius too large for the given distance. A radius of 500 km at a distance of
			// 400 km becomes 200 km.
			if ( moon.radius >= moon.distance )
			{
				TraceWarning{ClassId} << std::setprecision(ValuePrecision) << which << "a radius of " << moon.distance / 2.0 << " km, half its distance, in place of " << moon.radius << " km (a moon's radius is below its distance).";
				moon.radius = moon.distance / 2.0;
			}

			if ( !(moon.geometricAlbedo >= 0.0) || !std::isfinite(moon.geometricAlbedo) )
			{
				TraceWarning{ClassId} << std::setprecision(ValuePrecision) << which << "the Moon's geometric albedo, " << defaults.geometricAlbedo << ", in place of " << moon.geometricAlbedo << ".";
				moon.geometricAlbedo = defaults.geometricAlbedo;
			}
		}
	}

	// Replaces the options and restarts the clock at the date they carry. That date is not updated
	// by setInstant(), setDate() or the passing of time, so giving options() back with one value
	// changed also takes the clock back to the configured date. The time scale is kept current in
	// the options. Whether the clock is running is left as it was.
	void
	CelestialClock::configure (const Options & options) noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		m_options = this->validated(options);
		// Set before the date below, because setInstantLocked() and setDateLocked() each refuse
		// the other mode.
		m_onCalendar = m_options.calendar;

		/* The lights of moons the new options no longer have are forgotten. */
		for ( size_t index = m_options.moons.size(); index < m_moonLights.size(); ++index )
		{
			m_moonLights[index] = {};
		}
		// Has to be up to date before setDateLocked(), which multiplies days by it.
		m_solarDay = solarDayOf(m_options.siderealDay, m_options.orbitalPeriod);

		if ( m_onCalendar )
		{
			this->setInstantLocked(m_options.calendarInstant);
		}
		else
		{
			this->setDateLocked(m_options.planetDay, m_options.planetTimeOfDay);
		}
	}

	CelestialClock::Options
	CelestialClock::options () const noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		return m_options;
	}

	bool
	CelestialClock::isOnCalendar () const noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		return m_onCalendar;
	}

	double
	CelestialClock::solarDay () const noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		return m_solarDay;
	}

	// Current time in seconds, counted from J2000.0 on the calendar and from noon of day 0 on the
	// planet model.
	double
	CelestialClock::timeLocked () const noexcept
	{
		const auto cycles = static_cast< double >(m_cycleCount.load() - m_originCycle);

		// Computed afresh from the origin instead of adding a step at each cycle, so rounding
		// errors do not pile up. At 60 cycles per second, 120 cycles with a time scale of 10 are
		// 20 s; a negative scale runs time backwards.
		return m_originSeconds + cycles * static_cast< double >(m_options.timeScale) / CyclesPerSecond;
	}

	// Local day count whose whole part is the day and whose fraction is the time of day, 0 being
	// midnight and 0.5 noon. day(), timeOfDay() and setTimeOfDay() are built on it.
	double
	CelestialClock::dayCoordinateLocked () const noexcept
	{
		if ( m_onCalendar )
		{
			// Julian days begin at noon, so half a day moves the change of day to midnight, and
			// the longitude adds its share of a turn. J2000.0 is JD 2451545.0: at longitude 90 the
			// result is 2451545.75, which is 18:00 local mean time.
			return this->timeLocked() / SecondsPerDay + J2000 + static_cast< double >(m_options.longitude) / 360.0 + 0.5;
		}

		return this->timeLocked() / m_solarDay + 0.5;
	}

	// Makes the given time the new origin, from the present cycle on. The cycle count itself is
	// never reset; the difference to m_originCycle is what counts.
	void
	CelestialClock::restartAtLocked (double seconds) noexcept
	{
		m_originSeconds = seconds;
		m_originCycle = m_cycleCount.load();
	}

	// Moves a clock on the calendar to a Julian day and refreshes the sky at once. Returns false,
	// with the time unchanged, when the clock is on the planet model or the instant is out of
	// range.
	bool
	CelestialClock::setInstant (double julianDay) noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		return this->setInstantLocked(julianDay);
	}

	// Body of setInstant() for callers that already hold the time mutex, such as configure() and
	// setTimeOfDay().
	bool
	CelestialClock::setInstantLocked (double julianDay) noexcept
	{
		if ( !m_onCalendar )
		{
			TraceWarning{ClassId} << "The celestial clock '" << this->name() << "' is not on the calendar: an instant means nothing there (setDate()).";

			return false;
		}

		if ( !isCalendarInstant(julianDay) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << "The celestial clock '" << this->name() << "' refused the instant JD " << julianDay << " (non-finite or outside the Gregorian range).";

			return false;
		}

		this->restartAtLocked((julianDay - J2000) * SecondsPerDay);
		this->applySkyLocked();

		return true;
	}

	void
	CelestialClock::setDate (double day, double timeOfDay) noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		this->setDateLocked(day, timeOfDay);
	}

	// Moves a clock on the planet model to a day and a time of day. A refused date leaves time and
	// sky untouched and shows up as a warning, not as a return value.
	void
	CelestialClock::setDateLocked (double day, double timeOfDay) noexcept
	{
		if ( !std::isfinite(day) || !std::isfinite(timeOfDay) )
		{
			TraceWarning{ClassId} << "The celestial clock '" << this->name() << "' refused a non-finite date.";

			return;
		}

		if ( m_onCalendar )
		{
			TraceWarning{ClassId} << "The celestial clock '" << this->name() << "' is on the calendar: a day since the equinox means nothing there (setInstant()).";

			return;
		}

		if ( std::abs(day) > PlanetModelDayLimit )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << "The celestial clock '" << this->name() << "' refused the day " << day << " (the planet model counts ±" << PlanetModelDayLimit << " days).";

			return;
		}

		// Whole days in the time of day are dropped, so 1.25 counts as 0.25 and -0.25 as 0.75.
		// Half a day is taken off because second 0 is noon: day 2 at 1.25 becomes 1.75 solar days,
		// which dayCoordinateLocked() reads back as 2.25.
		this->restartAtLocked((timeOfDay - std::floor(timeOfDay) + day - 0.5) * m_solarDay);
		this->applySkyLocked();
	}

	// Changes the time within the current local day, forwards or backwards, without moving to
	// another day.
	void
	CelestialClock::setTimeOfDay (double timeOfDay) noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		if ( !std::isfinite(timeOfDay) )
		{
			TraceWarning{ClassId} << "The celestial clock '" << this->name() << "' refused a non-finite time of day.";

			return;
		}

		const double fraction = timeOfDay - std::floor(timeOfDay);
		const double localDay = std::floor(this->dayCoordinateLocked());

		if ( m_onCalendar )
		{
			// Undoes the sum made in dayCoordinateLocked(). At longitude 90, noon of local day
			// 2451545 is JD 2451545 + 0.5 - 0.25 - 0.5 = 2451544.75. Near the ends of the calendar
			// the instant may be refused, in which case the time stays as it was.
			this->setInstantLocked(localDay + fraction - static_cast< double >(m_options.longitude) / 360.0 - 0.5);
		}
		else
		{
			this->setDateLocked(localDay, fraction);
		}
	}

	void
	CelestialClock::setTimeScale (float scale) noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		if ( !std::isfinite(scale) )
		{
			TraceWarning{ClassId} << "The celestial clock '" << this->name() << "' refused the time scale " << scale << ".";

			return;
		}

		// The time reached so far has to be fixed as the origin before the scale changes;
		// otherwise the cycles already counted would be valued at the new rate. After 10 s at
		// scale 1, a change to 100 would jump to 1000 s. The time itself does not move, so the sky
		// needs no refresh.
		this->restartAtLocked(this->timeLocked());
		m_options.timeScale = scale;
	}

	float
	CelestialClock::timeScale () const noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		return m_options.timeScale;
	}

	// The local day as a whole number: the Julian day number on the calendar, days since the
	// equinox's day 0 on the planet model. Rounded down, so a coordinate of -0.25 is day -1 at
	// time 0.75.
	int64_t
	CelestialClock::day () const noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		return saturatedFloor(this->dayCoordinateLocked());
	}

	double
	CelestialClock::timeOfDay () const noexcept
	{
		const Base::MutexLock lock{m_timeMutex};
		const double coordinate = this->dayCoordinateLocked();

		return coordinate - std::floor(coordinate);
	}

	double
	CelestialClock::julianDay () const noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		return this->timeLocked() / SecondsPerDay + J2000;
	}

	// Holds the time at the end it has just passed and stops the clock, in either direction of
	// time. processLogics() calls it before the sky is computed.
	void
	CelestialClock::stopAtRangeEndLocked () noexcept
	{
		if ( m_onCalendar )
		{
			const double julianDay = this->timeLocked() / SecondsPerDay + J2000;

			if ( isCalendarInstant(julianDay) )
			{
				return;
			}

			// Time running backwards leaves by the first instant, time running forwards by
			// CalendarEnd.
			const double end = julianDay < FirstCalendarInstant ? FirstCalendarInstant : CalendarEnd;

			this->restartAtLocked((end - J2000) * SecondsPerDay);
			m_running.store(false);

			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << "The celestial clock '" << this->name() << "' stopped at the end of the calendar, JD " << end << " (time scale " << std::setprecision(6) << m_options.timeScale << ").";

			return;
		}

		const double days = this->timeLocked() / m_solarDay + 0.5;

		if ( std::abs(days) <= PlanetModelDayLimit )
		{
			return;
		}

		const double end = days < 0.0 ? -PlanetModelDayLimit : PlanetModelDayLimit;

		// The inverse of the day coordinate above, so that the clock reads exactly the limit day
		// once stopped.
		this->restartAtLocked((end - 0.5) * m_solarDay);
		m_running.store(false);

		TraceWarning{ClassId} << std::setprecision(ValuePrecision) << "The celestial clock '" << this->name() << "' stopped at the end of the planet model, day " << end << " (time scale " << std::setprecision(6) << m_options.timeScale << ").";
	}

	// Computes the sky of the current time in the current mode and hands it to readers and bound
	// lights. The star's distance and colour temperature are kept beside it under the time mutex,
	// as they are not taken from the SkyState.
	void
	CelestialClock::applySkyLocked () noexcept
	{
		// Starts from a fresh state, so no moon or planet of an earlier sky or of the other mode
		// is carried over.
		SkyState sky;
		sky.valid = true;

		if ( m_onCalendar )
		{
			m_sunTemperature = calendarSky(sky, this->timeLocked() / SecondsPerDay + J2000, m_options, m_starDistance);
		}
		else
		{
			m_sunTemperature = planetSky(sky, this->timeLocked(), m_options, m_starDistance);
		}

		{
			/* Put in place whole: a reader copies either the previous cycle's sky or this one. */
			const Base::MutexLock lock{m_skyMutex};

			m_skyState = sky;
		}

		// Works from the local copy after m_skyMutex has been released, so sky readers do not wait
		// while nodes and lights are updated.
		this->lightBodiesLocked(sky);
	}

	namespace
	{
		/** @brief Places a bound node towards a body and lights its light with an illuminance and a colour. */
		void
		lightBody (const std::weak_ptr< Node > & boundNode, const std::weak_ptr< DirectionalLight > & boundLight, const Vector3f & direction, float illuminance, const Vector3f & color) noexcept
		{
			// The bindings are weak: a node or light that has been destroyed, or was never bound,
			// is skipped, and either one works without the other.
			if ( const auto node = boundNode.lock(); node != nullptr )
			{
				// Places the node at a fixed distance along the body's direction, relative to its
				// parent. This also happens below the horizon, where the illuminance is 0.
				node->setPosition(direction * CelestialClock::BodyDistance, Base::Math::TransformSpace::Parent);
			}

			if ( const auto light = boundLight.lock(); light != nullptr )
			{
				light->setColor(color[0], color[1], color[2], 1.0F);
				light->setIlluminance(illuminance);
			}
		}
	}

	// Gives the sun and each moon of the sky their place, illuminance and colour. It is also run
	// when a light is bound, so a new light is right even while the clock is stopped.
	void
	CelestialClock::lightBodiesLocked (const SkyState & sky) noexcept
	{
		lightBody(m_sunLight.node, m_sunLight.light, sky.sunDirection, sky.sunIlluminance, sky.sunColor);

		/* The moons shine with the sunlight they reflect: the sun's colour of the zenith. */
		const auto moonColor = toFloat(CelestialSky::colorOfTemperature(m_options.zenithColorTemperature));

		for ( uint32_t index = 0; index < sky.moonCount; ++index )
		{
			lightBody(m_moonLights[index].node, m_moonLights[index].light, sky.moons[index].direction, sky.moons[index].illuminance, moonColor);
		}
	}

	// Replaces the sun's node and light and applies the present sky to them. Either may be null,
	// which leaves that part unbound; the clock keeps weak references and does not prolong their
	// life.
	void
	CelestialClock::bindSun (const std::shared_ptr< Node > & node, const std::shared_ptr< DirectionalLight > & light) noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		if ( light != nullptr )
		{
			// Switched off because the clock steers the body by moving its node and never turns
			// it.
			light->setDirectionFromOrientation(false);
		}

		m_sunLight = {node, light};
		this->lightBodiesLocked(this->skyState());
	}

	bool
	CelestialClock::bindMoon (uint32_t index, const std::shared_ptr< Node > & node, const std::shared_ptr< DirectionalLight > & light) noexcept
	{
		const Base::MutexLock lock{m_timeMutex};
		const auto sky = this->skyState();

		// Checked against the moons of the options, which are also what moonLight() goes by. On
		// the calendar there is at most one, so an index of 1 or more is refused there.
		if ( index >= m_options.moons.size() )
		{
			TraceWarning{ClassId} << "The celestial clock '" << this->name() << "' has no moon #" << index << " to bind a light to (" << m_options.moons.size() << " moon(s)).";

			return false;
		}

		if ( light != nullptr )
		{
			light->setDirectionFromOrientation(false);
		}

		m_moonLights[index] = {node, light};
		this->lightBodiesLocked(sky);

		return true;
	}

	// Gives null when no light is bound or the bound one no longer exists.
	std::shared_ptr< DirectionalLight >
	CelestialClock::sunLight () const noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		return m_sunLight.light.lock();
	}

	std::shared_ptr< DirectionalLight >
	CelestialClock::moonLight (uint32_t index) const noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		return index < m_options.moons.size() ? m_moonLights[index].light.lock() : nullptr;
	}

	// Like the moon readers below, looks at the last stored sky under m_skyMutex alone, so it
	// computes nothing and does not wait for a cycle in progress to finish its calculations.
	float
	CelestialClock::sunElevation () const noexcept
	{
		const Base::MutexLock lock{m_skyMutex};

		return m_skyState.sunElevation;
	}

	// A sun exactly on the horizon counts as night, the same limit as in relativeTransmittance().
	bool
	CelestialClock::isDaytime () const noexcept
	{
		return this->sunElevation() > 0.0F;
	}

	namespace
	{
		/** @brief A member of a moon of the sky, or the value given for an index beyond its moons. */
		template< typename value_t, typename reader_t >
		[[nodiscard]]
		value_t
		moonValue (const SkyState & sky, uint32_t index, value_t beyond, reader_t reader) noexcept
		{
			return index < sky.moonCount ? reader(sky.moons[index]) : beyond;
		}
	}

	float
	CelestialClock::moonElevation (uint32_t index) const noexcept
	{
		const Base::MutexLock lock{m_skyMutex};

		return moonValue(m_skyState, index, 0.0F, [] (const SkyState::Moon & moon) {
			return static_cast< float >(CelestialSky::elevationOf({moon.direction[0], moon.direction[1], moon.direction[2]}));
		});
	}

	float
	CelestialClock::moonIlluminatedFraction (uint32_t index) const noexcept
	{
		const Base::MutexLock lock{m_skyMutex};

		return moonValue(m_skyState, index, 0.0F, [] (const SkyState::Moon & moon) { return moon.illuminatedFraction; });
	}

	// Phase angle in radians, recovered from the lit fraction f as acos(2f - 1): 1 gives 0, 0.5
	// gives a quarter turn, 0 gives half a turn. The clamp keeps acos() within its domain. A
	// missing moon also gives 0, the value of a full moon.
	float
	CelestialClock::moonPhaseAngle (uint32_t index) const noexcept
	{
		const Base::MutexLock lock{m_skyMutex};

		return moonValue(m_skyState, index, 0.0F, [] (const SkyState::Moon & moon) {
			return std::acos(std::clamp(2.0F * moon.illuminatedFraction - 1.0F, -1.0F, 1.0F));
		});
	}

	float
	CelestialClock::moonAngularDiameter (uint32_t index) const noexcept
	{
		const Base::MutexLock lock{m_skyMutex};

		return moonValue(m_skyState, index, 0.0F, [] (const SkyState::Moon & moon) { return moon.angularDiameter; });
	}

	float
	CelestialClock::moonSurfaceBrightness (uint32_t /*index*/) const noexcept
	{
		/* Every moon has the uniform surface of its photometric law. */
		return 1.0F;
	}

	// Illuminance in lux after the air's loss, so it is 0 for a moon below the horizon as well as
	// for an index beyond the moons of the sky.
	float
	CelestialClock::moonIlluminance (uint32_t index) const noexcept
	{
		const Base::MutexLock lock{m_skyMutex};

		return moonValue(m_skyState, index, 0.0F, [] (const SkyState::Moon & moon) { return moon.illuminance; });
	}

	Base::Math::Vector< 3, float >
	CelestialClock::moonDirection (uint32_t index) const noexcept
	{
		const Base::MutexLock lock{m_skyMutex};

		return moonValue(m_skyState, index, Vector3f{}, [] (const SkyState::Moon & moon) { return moon.direction; });
	}

	// Starlight before it enters the air: the illuminance at 1 AU divided by the square of the
	// present distance, a quarter of it at 2 AU. Neither the elevation nor the extinction plays a
	// part.
	float
	CelestialClock::topOfAtmosphereIlluminance () const noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		return static_cast< float >(static_cast< double >(m_options.starIlluminance) / (m_starDistance * m_starDistance));
	}

	double
	CelestialClock::starDistance () const noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		return m_starDistance;
	}

	float
	CelestialClock::sunColorTemperature () const noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		return static_cast< float >(m_sunTemperature);
	}

	// Samples the sky at regular steps and joins neighbouring samples in which the sky is dark and
	// the planet is high enough into windows. Times are as fine as one step: a window seen in a
	// single sample has equal start and end, and one that fits between two samples is not found.
	// The clock's own time is neither used nor changed.
	std::vector< CelestialClock::ObservationWindow >
	CelestialClock::findObservationWindows (uint32_t planetIndex, double startJulianDay, double days) const noexcept
	{
		CelestialSky::Place place;

		{
			// Held just long enough to check the mode and copy the place; the search can be long
			// and works on local values, so the clock keeps running meanwhile.
			const Base::MutexLock lock{m_timeMutex};

			if ( !m_onCalendar )
			{
				TraceWarning{ClassId} << "The celestial clock '" << this->name() << "' is not on the calendar: no observation window to search.";

				return {};
			}

			place = {m_options.latitude, m_options.longitude};
		}

		// Negated comparisons refuse a NaN duration too. The upper limit also bounds the number of
		// samples, which is converted to 32 bits below.
		if ( planetIndex >= SkyState::MaxPlanets || !isCalendarInstant(startJulianDay) || !(days > 0.0) || !(days <= LongestObservationSearch) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << "The celestial clock '" << this->name() << "' refused an observation search (planet #" << planetIndex << ", JD " << startJulianDay << ", " << days << " days): a planet index < " << SkyState::MaxPlanets << ", a Gregorian instant, 0 to " << LongestObservationSearch << " days.";

			return {};
		}

		const auto body = CelestialSky::bodyOfPlanetIndex(planetIndex);
		const auto samples = static_cast< uint32_t >(std::ceil(days * ObservationSamplesPerDay));
		std::vector< ObservationWindow > windows;
		bool open = false;

		for ( uint32_t sample = 0; sample < samples; ++sample )
		{
			// Derived from the sample number to avoid a growing rounding error. The sample count
			// is rounded up, and the last sample lies before the end of the period: half a day at
			// 24 samples per day is samples 0 to 11.
			const double julianDay = startJulianDay + static_cast< double >(sample) / ObservationSamplesPerDay;
			const auto orientation = CelestialSky::orientation(place, julianDay);
			// Dark means the sun at least 12 degrees below the horizon, the end of nautical
			// twilight. The planet is computed after this test has passed, which spares the work
			// for daytime samples.
			bool visible = CelestialSky::sun(orientation, julianDay).elevation <= -12.0;
			CelestialSky::Sighting planet;

			if ( visible )
			{
				planet = CelestialSky::planet(orientation, body, julianDay);
				visible = planet.elevation >= 10.0;
			}

			if ( !visible )
			{
				// Closes the current window, so the next visible sample starts a new one instead
				// of extending the last.
				open = false;

				continue;
			}

			if ( !open )
			{
				// The first visible sample is start, end and best moment at once. The loop then
				// pushes the end forward and replaces the best moment whenever the planet stands
				// higher.
				windows.push_back({julianDay, julianDay, julianDay, static_cast< float >(planet.elevation), 0.0F, 0.0F});
				windows.back().angularDiameter = static_cast< float >(planet.angularDiameter * 3600.0);
				windows.back().magnitude = static_cast< float >(planet.magnitude);
				open = true;
			}

			auto & window = windows.back();
			window.end = julianDay;

			if ( planet.elevation > window.bestElevation )
			{
				window.best = julianDay;
				window.bestElevation = static_cast< float >(planet.elevation);
				// Degrees to arcseconds. Size and magnitude are taken at the best moment, so they
				// change together with it.
				window.angularDiameter = static_cast< float >(planet.angularDiameter * 3600.0);
				window.magnitude = static_cast< float >(planet.magnitude);
			}
		}

		return windows;
	}

	// Estimates where the machine is from its time zone. Both an absent result and a standard
	// exception lead to the default place, so the caller gets a place in either case; the third
	// value tells which source it came from.
	CelestialClock::Place
	CelestialClock::observerPlace () noexcept
	{
		try
		{
			if ( auto zone = PlatformSpecific::approximateLocation(); zone.has_value() )
			{
				return {zone->latitude, zone->longitude, std::move(zone->zone)};
			}
		}
		catch ( const std::exception & exception )
		{
			/* The time-zone tables could not be read: the default place stands in. */
			TraceWarning{ClassId} << "The machine's place could not be found from its time zone (" << exception.what() << "): the default place stands in.";
		}

		return {BirthplaceLatitude, BirthplaceLongitude, "birthplace"};
	}

	// Finds a planet by its exact name, upper and lower case included; an unknown name gives an
	// empty result. planetName() is the inverse and gives an empty view for an index out of range.
	std::optional< uint32_t >
	CelestialClock::planetIndex (std::string_view name) noexcept
	{
		const auto found = std::ranges::find(SkyState::PlanetNames, name);

		if ( found == SkyState::PlanetNames.end() )
		{
			return std::nullopt;
		}

		return static_cast< uint32_t >(found - SkyState::PlanetNames.begin());
	}

	std::string_view
	CelestialClock::planetName (uint32_t index) noexcept
	{
		return index < SkyState::PlanetNames.size() ? SkyState::PlanetNames[index] : std::string_view{};
	}

	// Replaces the live sky without touching the time or the bound lights. It lasts until the next
	// applySkyLocked(), that is the next running cycle or change of date; a light bound before
	// then is lit from it.
	void
	CelestialClock::setSkyState (const SkyState & state) noexcept
	{
		const Base::MutexLock lock{m_skyMutex};

		m_skyState = state;
	}

	SkyState
	CelestialClock::skyState () const noexcept
	{
		const Base::MutexLock lock{m_skyMutex};

		return m_skyState;
	}

	// Advances the clock by one cycle per call, so time follows the number of logic cycles and not
	// the wall clock.
	void
	CelestialClock::processLogics (Scene & /*scene*/) noexcept
	{
		// Read before locking, so a stopped clock costs no lock. Its sky stays as it was last set.
		if ( !m_running.load() )
		{
			return;
		}

		const Base::MutexLock lock{m_timeMutex};

		// Counted under the time mutex, so that restartAtLocked() and timeLocked() do not see the
		// count change halfway through a change of date.
		m_cycleCount.fetch_add(1);

		// Has to come between the count and the sky, so that no sky is computed for a time beyond
		// the range.
		this->stopAtRangeEndLocked();
		this->applySkyLocked();
	}

	// Copies the live sky into one render slot, so a frame being drawn keeps its own sky while the
	// logic goes on. A slot out of range is a programming error and aborts.
	void
	CelestialClock::publishStateForRendering (uint32_t slot) noexcept
	{
		if ( slot >= RenderStateSlotCount )
		{
			Base::abortOnContractViolation(ClassId, "A celestial clock publishes its sky into one of the three render-state slots (0 to 2) !");
		}

		const Base::MutexLock lock{m_skyMutex};

		m_publishedSkyStates[slot] = m_skyState;
	}

	// Returns a reference into the slot without taking a lock. The caller must therefore not read
	// a slot while publishStateForRendering() is writing it, and the content changes at the next
	// publication into that slot.
	const SkyState &
	CelestialClock::publishedSkyState (uint32_t slot) const noexcept
	{
		if ( slot >= RenderStateSlotCount )
		{
			Base::abortOnContractViolation(ClassId, "A celestial clock's sky is read from one of the three render-state slots (0 to 2) !");
		}

		return m_publishedSkyStates[slot];
	}
}
