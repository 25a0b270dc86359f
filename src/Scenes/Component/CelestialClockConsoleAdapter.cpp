/*
 * Binds console commands to a CelestialClock component, to report its state as JSON, run or pause
 * it, move it in time and place, and search for planet observation windows. Values found out of
 * range are refused before act() reaches the clock; a command that changes the clock then reads it
 * back and replies with a sentence plus the whole state from stateOf(). Time has two models: a
 * calendar instant held as a Julian day, and a planet-model day with a time of day.
 * setCalendarDate and setNow put an Earth clock on the first, setDate puts a clock on the second.
 * Changes of place or photometry rewrite the clock's options while carrying its current date over.
 */
#include "CelestialClockConsoleAdapter.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "CelestialClock.hpp"
#include "DirectionalLight.hpp"
#include "Scenes/AbstractEntity.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;
		using Options = CelestialClock::Options;
		using OptionalFloat = std::optional< float >;

		// 180 / pi. It is applied to the values handed out in radians (sidereal angle, axial tilt,
		// moon phase angle) and to the arcsine below; elevations, latitude and longitude go under
		// their "Degrees" keys without it.
		constexpr double DegreesPerRadian{57.29577951308232};
		/** @brief Half a millisecond, in days: added first, it rounds a UTC text to the nearest millisecond. */
		constexpr double HalfMillisecond{5.787037037037037e-9};
		/** @brief The Julian day of the Unix epoch. */
		constexpr double UnixEpoch{2440587.5};

		/** @brief The label of the clock in the replies. */
		constexpr auto Label{"Celestial clock"};

		// The limits quoted here are those tested by isGregorianInstant(), so the two must change
		// together. setCalendarDate also answers with it when the instant reaches CalendarEnd.
		constexpr auto GregorianError{"Not a Gregorian UTC instant (1583 to 9999, a real day of the month, 0-23 h, 0-59 min, 0-60 s)."};
		constexpr auto DateError{"The day must be finite and the time of day between 0 and 1."};
		constexpr auto TimeOfDayError{"The time of day must lie between 0 and 1."};

		/** @brief The JSON array of a vector's three components, widened to double. */
		[[nodiscard]]
		Json::Value
		toJson (const Base::Math::Vector< 3, float > & vector)
		{
			// Created as an array because a default Json::Value is null.
			Json::Value array{Json::arrayValue};
			array.append(static_cast< double >(vector[0]));
			array.append(static_cast< double >(vector[1]));
			array.append(static_cast< double >(vector[2]));

			return array;
		}

		/** @brief The "sun" member of the state: where it stands, what its light was given, the stored photometry and the star. */
		[[nodiscard]]
		Json::Value
		sunState (const CelestialClock & clock, const SkyState & sky, const Options & options)
		{
			Json::Value sun{Json::objectValue};
			sun["elevationDegrees"] = static_cast< double >(clock.sunElevation());
			sun["daytime"] = clock.isDaytime();
			sun["direction"] = toJson(sky.sunDirection);
			sun["illuminanceLux"] = static_cast< double >(sky.sunIlluminance);
			sun["temperatureKelvin"] = static_cast< double >(clock.sunColorTemperature());
			sun["zenithIlluminanceLux"] = static_cast< double >(options.zenithIlluminance);
			sun["extinction"] = static_cast< double >(options.extinction);
			sun["zenithTemperatureKelvin"] = static_cast< double >(options.zenithColorTemperature);
			sun["horizonTemperatureKelvin"] = static_cast< double >(options.horizonColorTemperature);
			/* The clock lights its sun with the empirical extinction law; no model atmosphere drives it. */
			sun["model"] = "empirical";
			sun["topOfAtmosphereLux"] = static_cast< double >(clock.topOfAtmosphereIlluminance());
			sun["unitDistanceIlluminanceLux"] = static_cast< double >(options.starIlluminance);
			sun["starTemperatureKelvin"] = static_cast< double >(options.starTemperature);

			// The "light" key is present only when a light is bound, so a reader of the JSON must
			// treat it as optional.
			if ( const auto light = clock.sunLight(); light != nullptr )
			{
				sun["light"] = light->name();
			}

			return sun;
		}

		/** @brief The "moons" member: each moon of the sky applied last, with the light bound to it. */
		[[nodiscard]]
		Json::Value
		moonsState (const CelestialClock & clock, const SkyState & sky)
		{
			// Without moons this stays an empty array, so the "moons" key holds [] rather than
			// null.
			Json::Value moons{Json::arrayValue};

			// The count comes from the sky snapshot while the values come from the clock's
			// accessors: the index must mean the same moon in both.
			for ( uint32_t index = 0; index < sky.moonCount; ++index )
			{
				Json::Value moon{Json::objectValue};
				moon["elevationDegrees"] = static_cast< double >(clock.moonElevation(index));
				moon["direction"] = toJson(clock.moonDirection(index));
				moon["illuminatedFraction"] = static_cast< double >(clock.moonIlluminatedFraction(index));
				// The phase angle is in radians here, unlike the elevation and the angular
				// diameter around it, so it alone takes the factor.
				moon["phaseAngleDegrees"] = static_cast< double >(clock.moonPhaseAngle(index)) * DegreesPerRadian;
				moon["angularDiameterDegrees"] = static_cast< double >(clock.moonAngularDiameter(index));
				moon["surfaceBrightness"] = static_cast< double >(clock.moonSurfaceBrightness(index));
				moon["illuminanceLux"] = static_cast< double >(clock.moonIlluminance(index));

				if ( const auto light = clock.moonLight(index); light != nullptr )
				{
					moon["light"] = light->name();
				}

				moons.append(std::move(moon));
			}

			return moons;
		}

		/** @brief The "planets" member: the eight planets of a calendar sky, none on the planet model. */
		[[nodiscard]]
		Json::Value
		planetsState (const SkyState & sky)
		{
			Json::Value planets{Json::arrayValue};

			for ( uint32_t index = 0; index < sky.planetCount; ++index )
			{
				const auto & shown = sky.planets[index];

				Json::Value planet{Json::objectValue};
				// The name is looked up by position, so sky.planets must keep the order that
				// planetName() uses.
				planet["name"] = std::string{CelestialClock::planetName(index)};
				planet["direction"] = toJson(shown.direction);
				// The second component is the upward one, so its arcsine is the elevation: 0.5
				// gives 30 degrees. The clamp matters because a unit vector stored in floats can
				// reach slightly past 1, where asin() returns NaN, which is no valid JSON number.
				planet["elevationDegrees"] = std::asin(std::clamp(static_cast< double >(shown.direction[1]), -1.0, 1.0)) * DegreesPerRadian;
				planet["magnitude"] = static_cast< double >(shown.magnitude);
				// The diameter is held in degrees: 0.01 degree is written as 36 arcseconds.
				planet["angularDiameterArcseconds"] = static_cast< double >(shown.angularDiameter) * 3600.0;
				planet["illuminatedFraction"] = static_cast< double >(shown.illuminatedFraction);
				planet["pole"] = toJson(shown.pole);
				planet["primeMeridian"] = toJson(shown.meridian);
				planets.append(std::move(planet));
			}

			return planets;
		}

		/** @brief The clock's time, place, frame, sun, planet, moons and (on the calendar) planets as JSON text. */
		[[nodiscard]]
		std::string
		stateOf (const CelestialClock & clock)
		{
			// The options and the sky are copied once and handed to the helpers, so the sections
			// built from them describe the same snapshot.
			const auto options = clock.options();
			const auto sky = clock.skyState();
			const bool onCalendar = clock.isOnCalendar();

			Json::Value frame{Json::arrayValue};

			// Each axis becomes an array of three numbers, which makes the frame an array of
			// arrays, one row per axis.
			for ( const auto & axis : sky.equatorialAxes )
			{
				frame.append(toJson(axis));
			}

			Json::Value planet{Json::objectValue};
			planet["siderealDaySeconds"] = options.siderealDay;
			planet["orbitalPeriodSeconds"] = options.orbitalPeriod;
			planet["axialTiltDegrees"] = options.axialTilt * DegreesPerRadian;
			planet["eccentricity"] = options.eccentricity;
			planet["name"] = options.planetName;
			planet["semiMajorAxisAU"] = options.semiMajorAxis;
			planet["starDistanceAU"] = clock.starDistance();

			Json::Value state{Json::objectValue};
			state["name"] = clock.name();
			state["entity"] = clock.parentEntity().name();
			state["type"] = CelestialClock::ClassId;
			state["running"] = clock.isRunning();
			// The braces refuse a narrowing conversion: the code stops compiling if day() ever
			// returns a type that does not fit a 64-bit integer.
			state["day"] = Json::Int64{clock.day()};
			state["timeOfDay"] = clock.timeOfDay();
			state["timeScale"] = static_cast< double >(clock.timeScale());
			state["solarDaySeconds"] = clock.solarDay();
			state["latitudeDegrees"] = static_cast< double >(options.latitude);
			state["longitudeDegrees"] = static_cast< double >(options.longitude);
			state["timeModel"] = onCalendar ? "Calendar" : "Planet";

			// The Julian day and the UTC text are written only on the calendar. On the planet
			// model both keys are absent, and "timeModel" tells the reader which case applies.
			if ( onCalendar )
			{
				const double julianDay = clock.julianDay();
				state["julianDayUT"] = fixedSixDecimals(julianDay);
				state["utc"] = utcText(julianDay);
			}

			state["siderealAngleDegrees"] = static_cast< double >(sky.siderealAngle) * DegreesPerRadian;
			/* The equatorial frame's third axis points to the celestial pole. */
			state["celestialPole"] = toJson(sky.equatorialAxes[2]);
			state["equatorialFrame"] = std::move(frame);
			state["sun"] = sunState(clock, sky, options);
			state["planet"] = std::move(planet);
			state["moons"] = moonsState(clock, sky);
			// Filled from planetCount, so the key is there on both time models, with an empty
			// array when the sky holds no planets.
			state["planets"] = planetsState(sky);

			return stateText(state);
		}

		/** @brief Whether the fields make a UTC instant of the Gregorian calendar from 1583 to 9999 (a leap second allowed). */
		[[nodiscard]]
		bool
		isGregorianInstant (int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, float second) noexcept
		{
			// The seconds are tested in negated form so that NaN, for which every comparison is
			// false, is refused too. Anything below 61 passes, which lets in the leap second 60.
			// The month must be checked before the table lookup below, since it becomes an array
			// index.
			if ( year < 1583 || year > 9999 || month < 1 || month > 12 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || !(second >= 0.0F) || !(second < 61.0F) )
			{
				return false;
			}

			constexpr int32_t MonthLengths[]{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
			// A century year is leap only when 400 divides it: 2000 has a 29 February, 1900 has
			// not.
			const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
			// The table holds the lengths of a common year, January at index 0; only February of a
			// leap year departs from it.
			const int32_t length = month == 2 && leap ? 29 : MonthLengths[month - 1];

			return day >= 1 && day <= length;
		}

		/** @brief The Julian day UT of a Gregorian date and time (Meeus). */
		[[nodiscard]]
		double
		julianDayOf (int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, float second) noexcept
		{
			// The formula needs a valid Gregorian date and checks nothing itself: call
			// isGregorianInstant() first. The fields are widened to double so that the divisions
			// below keep their fractions until floor() is applied.
			double y = year;
			double m = month;

			// January and February count as months 13 and 14 of the year before. The leap day then
			// falls at the end of the counted year, and the month term needs no special case for
			// it.
			if ( month <= 2 )
			{
				y -= 1.0;
				m += 12.0;
			}

			// The number of whole centuries, from which b gets the Gregorian correction for the
			// century years that are not leap. For January 2000, y is 1999, so a is 19 and b is 2
			// - 19 + 4 = -13.
			const double a = std::floor(y / 100.0);
			const double b = 2.0 - a + std::floor(a / 4.0);
			// A leap second simply runs into the next day: 23:59:60 adds up to 24 hours, so it
			// gets the same Julian day as the following midnight.
			const double hours = static_cast< double >(hour) + static_cast< double >(minute) / 60.0 + static_cast< double >(second) / 3600.0;

			// Worked example, 2000-01-01 12:00: y = 1999 and m = 13 give 2452653 + 428 + 1 - 13 -
			// 1524.5 + 0.5 = 2451545. Julian days begin at noon, so a midnight ends in .5 and a
			// noon is a whole number.
			return std::floor(365.25 * (y + 4716.0)) + std::floor(30.6001 * (m + 1.0)) + static_cast< double >(day) + b - 1524.5 + hours / 24.0;
		}

		/** @brief The Julian day UT of the system clock's time, to the microsecond (no leap second counted). */
		[[nodiscard]]
		double
		julianDayOfNow () noexcept
		{
			// The cast fixes the unit, because the tick length of system_clock differs between
			// platforms; the division by 1.0e6 below depends on it.
			const auto microseconds = std::chrono::duration_cast< std::chrono::microseconds >(std::chrono::system_clock::now().time_since_epoch()).count();

			return static_cast< double >(microseconds) / 1.0e6 / CelestialClock::SecondsPerDay + UnixEpoch;
		}

		/**
		 * @brief Moves the clock to an instant: a calendar clock through setInstant; a planet-model clock of the Earth
		 * joins the calendar there through configure. A clock of another planet is refused before anything changes.
		 * @return bool Whether the clock is on the calendar at that instant.
		 */
		[[nodiscard]]
		bool
		moveToInstant (CelestialClock & clock, double julianDay) noexcept
		{
			// A clock already on the calendar needs only the new instant; its options are left
			// alone and setInstant() itself reports success.
			if ( clock.isOnCalendar() )
			{
				return clock.setInstant(julianDay);
			}

			auto options = clock.options();

			// The ephemerides describe Earth's sky, so the planet is compared by its exact name.
			// Returning here leaves the clock as it was, since only a local copy of the options
			// has been made.
			if ( options.planetName != "Earth" )
			{
				return false;
			}

			options.calendar = true;
			options.calendarInstant = julianDay;
			// configure() gives no result that is used here, so success is read back from the
			// clock on the next line.
			clock.configure(options);

			return clock.isOnCalendar();
		}

		/** @brief Configures the clock with the options that change the values, at the instant (or planet-model date) it shows now. */
		template< typename change_t >
		void
		reconfigureKeepingTheInstant (CelestialClock & clock, const change_t & change) noexcept
		{
			// The options are taken as a whole, so whatever the change leaves alone goes back with
			// its present value.
			auto options = clock.options();
			change(options);
			// The date fields are filled from the running clock after the change, just before
			// configure(). A change function therefore cannot move the date: anything it writes to
			// these three fields is overwritten. Both models' fields are set, so the caller need
			// not know which one the clock is on.
			options.calendarInstant = clock.julianDay();
			options.planetDay = static_cast< double >(clock.day());
			options.planetTimeOfDay = clock.timeOfDay();
			clock.configure(options);
		}

		/** @brief " (sun at <elevation>°)." closing a reply. */
		[[nodiscard]]
		std::string
		sunAt (const CelestialClock & clock)
		{
			// Reads the elevation at the time of the call, so it must be called after the clock
			// has been changed for the reply to show the new sky.
			return " (sun at " + fixedSixDecimals(clock.sunElevation()) + "\u00B0).";
		}

		/** @brief The reply of a move onto the calendar: its UTC instant, or why the clock cannot be there. */
		[[nodiscard]]
		CommandResult
		calendarReply (CelestialClock & clock, double julianDay)
		{
			if ( !moveToInstant(clock, julianDay) )
			{
				// The planet name is read from the clock after the failed move, which is sound
				// because a refusal for another planet leaves the options untouched.
				return CommandResult::error(namedComponent(Label, clock, " cannot be on the calendar: its planet is '" + clock.options().planetName + "', the calendar is Earth's."));
			}

			// The text is made from the instant the clock now holds, not from the argument, so the
			// reply shows what was really applied.
			return changedState(namedComponent(Label, clock, " at " + utcText(clock.julianDay()) + sunAt(clock)), stateOf(clock));
		}

		/** @brief The windows best first (the largest disc, then the highest), as a JSON array of their UTC instants and sightings. */
		[[nodiscard]]
		std::string
		windowsText (std::vector< CelestialClock::ObservationWindow > windows)
		{
			// The vector is taken by value, so sorting leaves the caller's list alone. Elevation
			// decides only between equal discs: windows of 20, 18 and 20 arcseconds at 30, 60 and
			// 45 degrees come out as 20 at 45, 20 at 30, then 18 at 60.
			std::ranges::sort(windows, [] (const auto & left, const auto & right) {
				if ( left.angularDiameter != right.angularDiameter )
				{
					return left.angularDiameter > right.angularDiameter;
				}

				return left.bestElevation > right.bestElevation;
			});

			Json::Value array{Json::arrayValue};

			for ( const auto & window : windows )
			{
				Json::Value entry{Json::objectValue};
				entry["start"] = utcText(window.start);
				entry["end"] = utcText(window.end);
				entry["best"] = utcText(window.best);
				entry["bestElevationDegrees"] = static_cast< double >(window.bestElevation);
				entry["angularDiameterArcseconds"] = static_cast< double >(window.angularDiameter);
				entry["magnitude"] = static_cast< double >(window.magnitude);
				array.append(std::move(entry));
			}

			return stateText(array);
		}

		// Hidden in the unnamed namespace: other source files get it only through
		// makeCelestialClockConsoleAdapter(). Its command lambdas capture this, so they must not
		// be called once the adapter is destroyed.
		class CelestialClockConsoleAdapter final : public ConsoleAdapter< CelestialClock >
		{
			public:

				explicit CelestialClockConsoleAdapter (ActiveSceneAccess access) noexcept
					: ConsoleAdapter{std::move(access)}
				{
				}

			private:

				void onRegisterToConsole () override;

				/** @brief getState, start, stop, setTimeOfDay, setDate, setCalendarDate and setNow. */
				void bindTimeCommands (const Parameter & entity, const Parameter & component);

				/** @brief useSystemLocation, findObservationWindows, setLongitude, setTimeScale, setLatitude and setSunPhotometry. */
				void bindPlaceCommands (const Parameter & entity, const Parameter & component);

				/** @brief setLatitude or setLongitude: a value beyond ±bound degrees refused with its text, else the clock re-configured with it, keeping the instant. */
				void bindObserverCommand (const char * name, const char * description, const Parameter & entity, const Parameter & component, const Parameter & value, float bound, const char * refusal, const char * word, float Options::*field);
		};

		void
		CelestialClockConsoleAdapter::onRegisterToConsole ()
		{
			// These two descriptions are shared by all the commands. They come first in every
			// bindCommand() call, matching the address and name strings that open each lambda's
			// parameter list; the descriptions of further values must follow in the lambda's order
			// too.
			const auto entity = entityParameter("the celestial clock");
			const auto component = componentParameter(CelestialClock::ClassId);

			this->bindTimeCommands(entity, component);
			this->bindPlaceCommands(entity, component);
		}

		void
		CelestialClockConsoleAdapter::bindTimeCommands (const Parameter & entity, const Parameter & component)
		{
			this->bindCommand("getState",
				"Returns the state of a celestial clock as JSON: running, the date (day since the vernal equinox, time of day 0 midnight / 0.5 noon), the time scale, the latitude, the sun (elevation, direction, lux and kelvins written to its light, photometry; with a dynamic sky the model atmosphere, the disc's transmittance and the linear colour written), the planet (its name and its distance to the star in AU), every moon (elevation, direction, illuminated fraction, lux), the celestial pole and the sidereal angle.",
				CommandHint::ReadOnly,
				[this] (const std::string & address, const std::string & name) {
					return this->act(address, name, [] (CelestialClock & clock) {
						return CommandResult::json(stateOf(clock));
					});
				},
				entity, component);

			this->bindCommand("start", "Starts (or resumes) a celestial clock.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name) {
					return this->act(address, name, [] (CelestialClock & clock) {
						// Only the running flag is set, so the clock goes on from the date it
						// shows; the date and the options are not rewritten.
						clock.setRunning(true);

						return changedState(namedComponent(Label, clock, " running."), stateOf(clock));
					});
				},
				entity, component);

			this->bindCommand("stop", "Pauses a celestial clock: every body stays where it is, lit as it is \u2014 the way to freeze the light for an A/B measurement.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name) {
					return this->act(address, name, [] (CelestialClock & clock) {
						clock.setRunning(false);

						return changedState(namedComponent(Label, clock, " paused."), stateOf(clock));
					});
				},
				entity, component);

			this->bindCommand("setTimeOfDay", "Moves a celestial clock to a time of day, keeping the day, and applies it at once (running or not).", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float timeOfDay) {
					/* Negative zero passes: it is not below 0. */
					if ( timeOfDay < 0.0F || timeOfDay > 1.0F )
					{
						return CommandResult::error(TimeOfDayError);
					}

					return this->act(address, name, [timeOfDay] (CelestialClock & clock) {
						// Both ends of the range are accepted. The reply quotes clock.timeOfDay()
						// rather than the argument, so it shows the value the clock settled on.
						clock.setTimeOfDay(static_cast< double >(timeOfDay));

						return changedState(namedComponent(Label, clock, " moved to time of day " + fixedSixDecimals(clock.timeOfDay()) + sunAt(clock)), stateOf(clock));
					});
				},
				entity, component,
				Parameter{"timeOfDay", "The time of day, 0 to 1: 0 midnight, 0.25 morning, 0.5 noon, 0.75 evening."});

			this->bindCommand("setDate", "Moves a celestial clock to a date and a time of day and applies it at once.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float day, float timeOfDay) {
					/* The planet model counts no day beyond its limit: such a day is refused here, not dropped by the clock. */
					if ( std::abs(static_cast< double >(day)) > CelestialClock::PlanetModelDayLimit || timeOfDay < 0.0F || timeOfDay > 1.0F )
					{
						return CommandResult::error(DateError);
					}

					return this->act(address, name, [day, timeOfDay] (CelestialClock & clock) {
						// A clock on the calendar has to leave it first. Clearing the calendar
						// flag and giving the date in a single configure() does both at once, and
						// the copied options keep the place, planet and photometry. A clock
						// already on the planet model takes the date directly.
						if ( clock.isOnCalendar() )
						{
							auto options = clock.options();
							options.calendar = false;
							options.planetDay = static_cast< double >(day);
							options.planetTimeOfDay = static_cast< double >(timeOfDay);
							clock.configure(options);
						}
						else
						{
							clock.setDate(static_cast< double >(day), static_cast< double >(timeOfDay));
						}

						return changedState(namedComponent(Label, clock, " moved to day " + std::to_string(clock.day()) + ", time of day " + fixedSixDecimals(clock.timeOfDay()) + sunAt(clock)), stateOf(clock));
					});
				},
				entity, component,
				Parameter{"day", "Days since the vernal equinox (Earth: 93 \u2248 the June solstice, 186 the September equinox, 276 the December solstice)."},
				Parameter{"timeOfDay", "The time of day, 0 to 1: 0 midnight, 0.5 noon."});

			this->bindCommand("setCalendarDate",
				"Moves a celestial clock to a real UTC instant \u2014 our sky then: the Sun, the Moon and the precessed stars from the ephemerides, at the clock's latitude and longitude. A planet-model clock switches to the calendar (Earth only); setDate goes back.",
				CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, float second) {
					// The fields must be checked before the conversion, which would turn 31
					// February into a day in March without complaint.
					if ( !isGregorianInstant(year, month, day, hour, minute, second) )
					{
						return CommandResult::error(GregorianError);
					}

					const double julianDay = julianDayOf(year, month, day, hour, minute, second);

					/* A leap second on the last minute of 9999 reaches the end of the calendar. */
					if ( !(julianDay < CelestialClock::CalendarEnd) )
					{
						return CommandResult::error(GregorianError);
					}

					return this->act(address, name, [julianDay] (CelestialClock & clock) {
						return calendarReply(clock, julianDay);
					});
				},
				entity, component,
				Parameter{"year", "The year, 1583 to 9999 (Gregorian)."},
				Parameter{"month", "The month, 1 to 12."},
				Parameter{"day", "The day of the month."},
				Parameter{"hour", "The hour, 0 to 23, UTC."},
				Parameter{"minute", "The minute, 0 to 59."},
				Parameter{"second", "The second, 0 to 60."});

			// Two calls read two different times, so this command is not marked idempotent as
			// setCalendarDate is.
			this->bindCommand("setNow", "Moves a celestial clock to the system's current UTC time (switching it to the calendar, Earth only): the real sky of this instant at the clock's place.", CommandHint::None,
				[this] (const std::string & address, const std::string & name) {
					// The time is read before act(), so the instant applied is that of the
					// command's call and not of the moment the clock is reached.
					const double julianDay = julianDayOfNow();

					return this->act(address, name, [julianDay] (CelestialClock & clock) {
						return calendarReply(clock, julianDay);
					});
				},
				entity, component);
		}

		void
		CelestialClockConsoleAdapter::bindPlaceCommands (const Parameter & entity, const Parameter & component)
		{
			const std::string birthplace{CelestialClock::BirthplaceName};

			this->bindCommand("useSystemLocation", "Places the observer of a celestial clock at the machine's approximate place \u2014 its time zone's city \u2014 else at the engine's birthplace (" + birthplace + "), keeping the instant.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name) {
					// The place is looked up once, outside the action, and serves both the options
					// and the reply.
					const auto place = CelestialClock::observerPlace();

					// The action borrows the local place by reference, so it has to run before
					// act() returns; an action kept for later would need its own copy.
					return this->act(address, name, [&place] (CelestialClock & clock) {
						reconfigureKeepingTheInstant(clock, [&place] (Options & options) {
							options.latitude = static_cast< float >(place.latitude);
							options.longitude = static_cast< float >(place.longitude);
						});

						const auto rest = " observed from " + fixedSixDecimals(place.latitude) + "\u00B0, " + fixedSixDecimals(place.longitude) + "\u00B0 (" + place.label + "; sun at " + fixedSixDecimals(clock.sunElevation()) + "\u00B0).";

						return changedState(namedComponent(Label, clock, rest), stateOf(clock));
					});
				},
				entity, component);

			this->bindCommand("findObservationWindows",
				"Searches when a planet can be seen from a calendar clock's place, from its current instant: the sun 12\u00B0 below the horizon or more, the planet 10\u00B0 above it or more. JSON, the best windows first (the largest disc, then the highest), each with its UTC start, end and best instant, its elevation, diameter and magnitude then.",
				CommandHint::ReadOnly,
				[this] (const std::string & address, const std::string & name, const std::string & planet, float days) {
					const auto index = CelestialClock::planetIndex(planet);

					// The planet is tested first, which makes the dereference of the index in the
					// action valid. The negated comparisons also refuse a NaN, and both ends of
					// the range are allowed.
					if ( !index.has_value() || !(days >= 1.0F) || !(days <= static_cast< float >(CelestialClock::LongestObservationSearch)) )
					{
						// The limits are written out here and in the parameter's description, so a
						// change of LongestObservationSearch has to be carried into both texts.
						return CommandResult::error("A planet name (Mercury \u2026 Pluto) and 1 to 400 days.");
					}

					return this->act(address, name, [index, days] (CelestialClock & clock) {
						// The search starts from a Julian day on the calendar, so a planet-model
						// clock is refused rather than switched: this command must leave the clock
						// unchanged.
						if ( !clock.isOnCalendar() )
						{
							return CommandResult::error(namedComponent(Label, clock, " is not on the calendar (setCalendarDate or setNow first)."));
						}

						return CommandResult::json(windowsText(clock.findObservationWindows(*index, clock.julianDay(), static_cast< double >(days))));
					});
				},
				entity, component,
				Parameter{"planet", "Mercury, Venus, Mars, Jupiter, Saturn, Uranus, Neptune or Pluto."},
				Parameter{"days", "How many days to search, 1 to 400."});

			// Passing the member pointer &Options::longitude selects the field to write; the
			// refusal text and the word for the reply must fit that same field.
			this->bindObserverCommand("setLongitude", "Moves the observer of a celestial clock to a longitude, keeping the instant (the calendar's local sidereal time; the planet model ignores it).", entity, component,
				Parameter{"longitude", "The longitude, in degrees, EAST positive, \u2212180 to 180 (" + birthplace + ": " + fixedDecimals(CelestialClock::BirthplaceLongitude, 3) + ")."},
				180.0F, "The longitude must lie between \u2212180 and 180 degrees.", "longitude", &Options::longitude);

			this->bindCommand("setTimeScale", "Changes how many simulated seconds pass per real second, from now on (1 = real time, 720 = a day in two minutes, 0 freezes the sky, negative runs it backwards).", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, float timeScale) {
					/* The console's conversion lets finite values only through: each is a scale. */
					return this->act(address, name, [timeScale] (CelestialClock & clock) {
						// The scale has its own setter, so neither the options nor the date need
						// to be configured again. Zero and negative values are valid.
						clock.setTimeScale(timeScale);

						return changedState(namedComponent(Label, clock, " at " + fixedSixDecimals(timeScale) + "\u00D7 real time."), stateOf(clock));
					});
				},
				entity, component,
				Parameter{"timeScale", "Simulated seconds per real second, negative to run backwards."});

			this->bindObserverCommand("setLatitude", "Moves the observer of a celestial clock to a latitude, keeping the date.", entity, component,
				Parameter{"latitude", "The latitude, in degrees, \u221290 (south pole) to 90 (north pole)."},
				90.0F, "The latitude must lie between \u221290 and 90 degrees.", "latitude", &Options::latitude);

			this->bindCommand("setSunPhotometry", "Changes the sun's photometry of a celestial clock; an omitted value is kept, and so is the date.", CommandHint::Idempotent,
				[this] (const std::string & address, const std::string & name, const OptionalFloat & zenithIlluminance, const OptionalFloat & extinction, const OptionalFloat & zenithTemperature, const OptionalFloat & horizonTemperature) {
					// Values are optional one by one, but a call without any would reconfigure the
					// clock for nothing, so it is refused before the clock is looked up.
					if ( !zenithIlluminance.has_value() && !extinction.has_value() && !zenithTemperature.has_value() && !horizonTemperature.has_value() )
					{
						return CommandResult::error("Give at least one value to change.");
					}

					// An omitted value stands as 0 in this test, which is not below 0 and so
					// passes.
					if ( zenithIlluminance.value_or(0.0F) < 0.0F || extinction.value_or(0.0F) < 0.0F )
					{
						return CommandResult::error("The zenith illuminance and the extinction must be finite numbers, 0 or more.");
					}

					// An omitted temperature is never outside; 1667 and 25000 themselves are
					// accepted.
					const auto outside = [] (const OptionalFloat & kelvins) {
						return kelvins.has_value() && (*kelvins < 1667.0F || *kelvins > 25000.0F);
					};

					if ( outside(zenithTemperature) || outside(horizonTemperature) )
					{
						return CommandResult::error("The colour temperatures must lie between 1667 K and 25000 K (the range the engine converts).");
					}

					// The captures refer to the command's own parameters, so this action too must
					// finish before act() returns.
					return this->act(address, name, [&] (CelestialClock & clock) {
						reconfigureKeepingTheInstant(clock, [&] (Options & options) {
							// An omitted value falls back on the one in the copied options. Giving
							// only an extinction of 0.5, for instance, changes that field and
							// writes the other three back as they were.
							options.zenithIlluminance = zenithIlluminance.value_or(options.zenithIlluminance);
							options.extinction = extinction.value_or(options.extinction);
							options.zenithColorTemperature = zenithTemperature.value_or(options.zenithColorTemperature);
							options.horizonColorTemperature = horizonTemperature.value_or(options.horizonColorTemperature);
						});

						return changedState(namedComponent(Label, clock, " sun photometry changed."), stateOf(clock));
					});
				},
				entity, component,
				Parameter{"zenithIlluminance", "Direct normal illuminance with the sun at the zenith, in lux, 0 or more (100 000 = a clear sky)."},
				Parameter{"extinction", "Broadband optical depth of the atmosphere at air mass 1, 0 or more (0.22 = clear, 0.5 = hazy)."},
				Parameter{"zenithTemperature", "Colour temperature of the high sun, in kelvins, 1667 to 25000 (default 5800)."},
				Parameter{"horizonTemperature", "Colour temperature of the sun on the horizon, in kelvins, 1667 to 25000 (default 2000)."});
		}

		void
		CelestialClockConsoleAdapter::bindObserverCommand (const char * name, const char * description, const Parameter & entity, const Parameter & component, const Parameter & value, float bound, const char * refusal, const char * word, float Options::*field)
		{
			// The refusal and the word are captured as bare pointers, not copied as strings. They
			// must outlive the binding, which holds for the string literals both callers pass.
			this->bindCommand(name, description, CommandHint::Idempotent,
				[this, bound, refusal, word, field] (const std::string & address, const std::string & componentName, float degrees) {
					// The range is symmetric and includes its ends: with a bound of 90, both poles
					// are accepted.
					if ( degrees < -bound || degrees > bound )
					{
						return CommandResult::error(refusal);
					}

					return this->act(address, componentName, [degrees, word, field] (CelestialClock & clock) {
						reconfigureKeepingTheInstant(clock, [degrees, field] (Options & options) {
							// The member pointer writes the one chosen field of the copied
							// options; the rest, the other coordinate included, stays as it was.
							options.*field = degrees;
						});

						return changedState(namedComponent(Label, clock, " observed from " + fixedSixDecimals(degrees) + "\u00B0 of " + word + sunAt(clock)), stateOf(clock));
					});
				},
				entity, component, value);
		}
	}

	std::string
	utcText (double julianDay) noexcept
	{
		// The half millisecond goes in before the date is split, so that a rounding up carries
		// through the seconds, minutes, hours and even the day. A double near 2451545 moves in
		// steps of about 40 microseconds, so an exact second may be held slightly low and would
		// otherwise print as .999.
		const double t = julianDay + HalfMillisecond;

		// The limits are tested on the shifted value, so an instant less than half a millisecond
		// before CalendarEnd is "invalid" too, not a date in the year after. NaN and infinity are
		// stopped here, before the casts to integers, which are undefined for them.
		if ( !std::isfinite(t) || t >= CelestialClock::CalendarEnd || t < CelestialClock::FirstCalendarInstant )
		{
			return "invalid";
		}

		/* Meeus: the calendar date of a Julian day. */
		const double z = std::floor(t + 0.5);
		// Adding 0.5 moves the day's start from noon to midnight: z is the whole day and f the
		// fraction elapsed since midnight. For 2451545, z is 2451545 and f is 0.5, that is noon.
		const double f = (t + 0.5) - z;
		// Counts the Gregorian centuries, so that the next line can put back the leap days dropped
		// in century years. For z = 2451545, alpha is 15 and a is 2451545 + 1 + 15 - 3 = 2451558.
		const double alpha = std::floor((z - 1867216.25) / 36524.25);
		const double a = z + 1.0 + alpha - std::floor(alpha / 4.0);
		const double b = a + 1524.0;
		// The year count c, the days d before that year and the month count e follow in turn.
		// Continuing the example, b = 2453082 gives c = 6715, d = 2452653, and b - d = 429 gives e
		// = 14.
		const double c = std::floor((b - 122.1) / 365.25);
		const double d = std::floor(365.25 * c);
		const double e = std::floor((b - d) / 30.6001);

		// In the example the day is 429 - 428 = 1, the month 14 - 13 = 1 and the year 6715 - 4715
		// = 2000. The year depends on the month already found, because January and February belong
		// to the counted year that began the March before.
		const auto dayOfMonth = static_cast< int >(b - d - std::floor(30.6001 * e));
		const auto month = static_cast< int >(e < 14.0 ? e - 1.0 : e - 13.0);
		const auto year = static_cast< int >(month > 2 ? c - 4716.0 : c - 4715.0);

		/* The cap keeps the seconds below 60. */
		const double s = std::clamp(f * CelestialClock::SecondsPerDay, 0.0, 86399.999999);
		// Hours and minutes are taken from whole seconds in integer arithmetic, so they cannot
		// disagree with each other: 45296 gives 12 h, then 2096 / 60 = 34 min, with 56 s left.
		const auto wholeSeconds = static_cast< int64_t >(std::floor(s));
		const auto hours = static_cast< int >(wholeSeconds / 3600);
		const auto minutes = static_cast< int >((wholeSeconds - 3600 * hours) / 60);
		// Cut down to the millisecond, since the rounding was done by the offset at the top.
		// Rounding here instead could turn 59.9996 into 60.000 with the minute already fixed.
		const double seconds = std::floor(1000.0 * (s - static_cast< double >(wholeSeconds) + static_cast< double >(wholeSeconds % 60))) / 1000.0;

		std::ostringstream text;
		// A global locale could group the digits of the year or write a decimal comma; the classic
		// one keeps the text the same on every machine.
		text.imbue(std::locale::classic());
		// setw() holds for the next item only and so is repeated, while the fill character stays.
		// Width 6 with three decimals pads the seconds to two digits: 5.25 is written as 05.250.
		text << std::setfill('0') << std::setw(4) << year << '-' << std::setw(2) << month << '-' << std::setw(2) << dayOfMonth << 'T' << std::setw(2) << hours << ':' << std::setw(2) << minutes << ':' << std::fixed << std::setprecision(3) << std::setw(6) << seconds << 'Z';

		return text.str();
	}

	std::unique_ptr< Console::ControllableTrait >
	makeCelestialClockConsoleAdapter (ActiveSceneAccess access)
	{
		// The access is moved on to the adapter, and the caller becomes sole owner of it through
		// its ControllableTrait base.
		return std::make_unique< CelestialClockConsoleAdapter >(std::move(access));
	}
}
