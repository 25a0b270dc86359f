#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Abstract.hpp"
#include "Base/Math/SolarSystem.hpp"
#include "Base/Thread.hpp"
#include "Scenes/RenderStateSlotCount.hpp"
#include "Scenes/SkyState.hpp"

namespace Ovl::Scenes
{
	class Node;
}

namespace Ovl::Scenes::Component
{
	class DirectionalLight;

	/**
	 * @brief The component that drives a scene's sky: it keeps the clock's time (a planet model counted in days since
	 * the vernal equinox, or the calendar: a UTC instant as a Julian day), keeps the sky state it applied and publishes
	 * it into each render-state slot, where the scene hands it to the renderer (Scene::skyStateForRendering). Its
	 * entity's scene takes the last clock linked as its own.
	 * @note The sky is applied whenever the time is set and on each running cycle: on the calendar the sun, the Moon (when
	 * the options keep a moon) and the eight planets of the real solar system seen from the clock's place (CelestialSky),
	 * on the planet model its star and the moons of its options (Moon gives their law). The photometry: the sun's normal illuminance is the zenith illuminance over the square of the distance to the
	 * star (AU), times the transmittance relative to the zenith, 10^(-0.4 extinction (air mass - 1)), and 0 below the
	 * horizon; its colour temperature goes from the horizon's to the zenith's with that transmittance; the calendar Moon's
	 * illuminance follows from its magnitude (10^(-0.4 (m + 14.18)) lx) with the same transmittance.
	 * setSkyState, the running switch and the time readers take any thread; configure and the time setters run on the
	 * thread that holds the scene (the logics thread, or a writer under exclusive access); processLogics and
	 * publishStateForRendering run on the logics thread, publishedSkyState on the rendering thread for the slot it
	 * draws. The log tag is "CelestialClock".
	 */
	class CelestialClock final : public Abstract
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("CelestialClock", Abstract);

			/** @brief Earth's sidereal day (seconds), the one a planet without a valid day takes. */
			static constexpr double EarthSiderealDay{86164.0905};
			/** @brief Earth's orbital period (seconds): with the sidereal day, a solar day of 86399.99 s. */
			static constexpr double EarthOrbitalPeriod{31558149.8};
			/** @brief J2000.0 as a Julian day, the origin of the calendar's time. */
			static constexpr double J2000{Base::Math::SolarSystem::J2000};
			/** @brief The first instant of the calendar (Julian day UT, the Gregorian reform), included. */
			static constexpr double FirstCalendarInstant{2299238.5};
			/** @brief The end of the calendar (Julian day UT), excluded: a running clock stops there. */
			static constexpr double CalendarEnd{5373484.5};
			/** @brief The largest day (either sign) of the planet model: a running clock stops there. */
			static constexpr double PlanetModelDayLimit{1.0e9};
			static constexpr double SecondsPerDay{86400.0};
			/** @brief Logic cycles per second: each cycle adds the time scale divided by this. */
			static constexpr double CyclesPerSecond{60.0};

			/** @brief The longest observation search, days. */
			static constexpr double LongestObservationSearch{400.0};
			/** @brief One sample of an observation search every 10 minutes. */
			static constexpr double ObservationSamplesPerDay{144.0};

			/** @brief A run of samples in which a planet can be seen: the sun 12° below the horizon or more, the planet 10° above it or more. */
			struct ObservationWindow
			{
				/** @brief Julian days UT: the first and last samples of the run, and the one with the highest planet. */
				double start{0.0};
				double end{0.0};
				double best{0.0};
				/** @brief Degrees, at the best instant. */
				float bestElevation{0.0F};
				/** @brief Arcseconds, at the best instant. */
				float angularDiameter{0.0F};
				/** @brief Apparent visual magnitude at the best instant. */
				float magnitude{0.0F};
			};

			/** @brief A place on the Earth (degrees) and what it is called. */
			struct Place
			{
				double latitude{0.0};
				double longitude{0.0};
				std::string label;
			};

			/** @brief The place observerPlace answers when the time zone gives none: the Royal Observatory, Greenwich. */
			static constexpr double BirthplaceLatitude{51.476852};
			static constexpr double BirthplaceLongitude{-0.000500};
			/** @brief What the default place is called in texts (its label stays "birthplace"). */
			static constexpr std::string_view BirthplaceName{"Royal Observatory, Greenwich"};

			/** @brief The Moon's sidereal month (seconds), mean distance and radius (km), as the default moon has them. */
			static constexpr double MoonSiderealMonth{2360591.5};
			static constexpr double MoonDistance{384399.0};
			static constexpr double MoonRadius{1737.4};
			static constexpr double MoonGeometricAlbedo{0.12};

			/**
			 * @brief A moon of the planet, on a circular orbit; the defaults are the Moon's. On the calendar the first moon
			 * is the real Moon, placed and lit by its ephemeris: these values serve the planet model only.
			 * @note The planet model's moon law, seen from the planet's centre (no parallax): the mean longitude grows by
			 * 2π per orbital period from its value at the time origin; the orbit crosses the planet's orbital plane at the
			 * ascending node, tilted by the inclination; the axial tilt carries it into the equatorial frame. The phase
			 * angle α is the angle star–moon–planet; the illuminated fraction (1 + cos α) / 2; the angular diameter
			 * 2 atan(radius / distance); the illuminance the zenith illuminance over the square of the star distance (AU),
			 * times the geometric albedo, times (radius / distance)², times the mean lunar phase law
			 * 10^(-0.4 (0.026 α + 4e-9 α⁴)) (α in degrees), times the air's transmittance relative to the zenith (0 below
			 * the horizon).
			 */
			struct Moon
			{
				/** @brief Seconds for one turn around the planet against the stars; negative turns retrograde, 0 holds it still. */
				double orbitalPeriod{MoonSiderealMonth};
				/** @brief Radians: the tilt of the orbit to the planet's orbital plane. */
				double inclination{0.0897972};
				/** @brief Radians from the vernal equinox along the planet's orbital plane. */
				double ascendingNode{0.0};
				/** @brief Radians: the moon's longitude at the time origin (0: in line with the star, a new moon at its node). */
				double meanLongitude{0.0};
				/** @brief From the planet's centre, km. */
				double distance{MoonDistance};
				/** @brief km, below the distance. */
				double radius{MoonRadius};
				/** @brief The brightness at full phase relative to a white disc of its size. */
				double geometricAlbedo{MoonGeometricAlbedo};

				[[nodiscard]] bool operator== (const Moon & other) const noexcept = default;
			};

			/** @brief The clock's option record, copied by value (the moon list too); configure validates a copy of it. */
			struct Options
			{
				/** @brief Seconds for one turn of the planet against the stars. */
				double siderealDay{EarthSiderealDay};
				/** @brief Seconds for one turn around the star; 0 holds the star still. */
				double orbitalPeriod{EarthOrbitalPeriod};
				/** @brief Radians. */
				double axialTilt{0.40909280422232897};
				double eccentricity{0.0167086};
				/** @brief AU. */
				double semiMajorAxis{1.0};
				/** @brief Only "Earth" can be on the calendar. */
				std::string planetName{"Earth"};
				/** @brief Degrees, north positive. */
				float latitude{45.0F};
				/** @brief Degrees, east positive. */
				float longitude{0.0F};
				/** @brief Whether the clock is asked to run on the calendar (at calendarInstant). */
				bool calendar{false};
				/** @brief Julian day UT. */
				double calendarInstant{J2000};
				/** @brief The planet-model date: days since the vernal equinox and a time of day (0 midnight, 0.5 noon). */
				double planetDay{0.0};
				double planetTimeOfDay{0.5};
				/** @brief Simulated seconds per real second; negative runs backwards, 0 stands still. */
				float timeScale{1.0F};
				/** @brief Lux of the sun at the zenith. */
				float zenithIlluminance{100000.0F};
				/** @brief Magnitudes lost per air mass. */
				float extinction{0.2F};
				/** @brief Kelvins of the sunlight with the sun at the zenith and on the horizon. */
				float zenithColorTemperature{5800.0F};
				float horizonColorTemperature{2000.0F};
				/** @brief Lux of the star at 1 AU and its colour temperature (kelvins). */
				float starIlluminance{133800.0F};
				float starTemperature{5772.0F};
				/** @brief The moons, at most SkyState::MaxMoons (the calendar keeps the first, the Moon); none for a moonless sky. */
				std::vector< Moon > moons{Moon{}};
				/** @brief Whether whoever sets the clock up starts it running at once (the clock itself stands still until setRunning). */
				bool startRunning{false};
			};

			CelestialClock (std::string name, AbstractEntity & parentEntity) noexcept;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			/**
			 * @brief Stores and validates the options (each correction traced), derives the solar day, then moves the
			 * clock to the options' instant (calendar) or date (planet model). A new clock holds the default options.
			 */
			void configure (const Options & options) noexcept;

			/** @brief A copy of the stored (validated) options. Any thread. */
			[[nodiscard]] Options options () const noexcept;

			/** @brief Whether configure granted the calendar. Any thread. */
			[[nodiscard]] bool isOnCalendar () const noexcept;

			/** @brief Seconds: the sidereal day when the orbital period is 0, else 1 / (1 / sidereal day - 1 / orbital period). Any thread. */
			[[nodiscard]] double solarDay () const noexcept;

			/**
			 * @brief Moves a calendar clock to a Julian day (UT) from the current cycle on. False, traced, on the planet
			 * model or for an instant not finite or outside [FirstCalendarInstant, CalendarEnd).
			 */
			bool setInstant (double julianDay) noexcept;

			/**
			 * @brief Moves a planet-model clock to a day since the equinox and a time of day (its fractional part) from
			 * the current cycle on. Refused, traced, with nothing changed: a non-finite value, a day beyond
			 * ±PlanetModelDayLimit, or a clock on the calendar.
			 */
			void setDate (double day, double timeOfDay) noexcept;

			/**
			 * @brief Keeps the day and moves to the fractional part of the value: on the calendar the local day at the
			 * clock's longitude (through setInstant), on the planet model the current day (through setDate). A
			 * non-finite value is traced and changes nothing.
			 */
			void setTimeOfDay (double timeOfDay) noexcept;

			/**
			 * @brief The time reached so far becomes the starting point and the scale counts from the current cycle on;
			 * negative and zero scales are taken, a non-finite one is traced and changes nothing.
			 */
			void setTimeScale (float scale) noexcept;

			/** @brief Simulated seconds per real second (the stored options' field). Any thread. */
			[[nodiscard]] float timeScale () const noexcept;

			/**
			 * @brief The day: floor(time / solar day + 0.5) on the planet model, floor(Julian day + longitude / 360 + 0.5)
			 * on the calendar, held within the 64-bit range. Any thread.
			 */
			[[nodiscard]] int64_t day () const noexcept;

			/** @brief 0 .. 1 (0 midnight, 0.5 noon): the fractional part of the quantity day() floors. Any thread. */
			[[nodiscard]] double timeOfDay () const noexcept;

			/** @brief The clock's time in seconds since J2000.0 divided by 86400, plus 2451545 (meaningful on the calendar). Any thread. */
			[[nodiscard]] double julianDay () const noexcept;

			/** @brief How far from its node's parent a bound light's node is placed towards its body (scene units). */
			static constexpr float BodyDistance{1000.0F};

			/**
			 * @brief Binds a directional light to the sun: from now on each sky applied places the node towards the sun
			 * (the light shines from its position) and gives the light the sun's illuminance (0 below the horizon) and
			 * colour. The light takes its direction from its position. Null arguments unbind. Thread of configure.
			 */
			void bindSun (const std::shared_ptr< Node > & node, const std::shared_ptr< DirectionalLight > & light) noexcept;

			/** @brief bindSun for a moon of the sky; false, traced, for an index beyond the configured moons. Thread of configure. */
			bool bindMoon (uint32_t index, const std::shared_ptr< Node > & node, const std::shared_ptr< DirectionalLight > & light) noexcept;

			/** @brief The light bound to the sun, empty when none is or it was destroyed. Any thread. */
			[[nodiscard]] std::shared_ptr< DirectionalLight > sunLight () const noexcept;

			/** @brief The light bound to a moon, empty when none is, it was destroyed or beyond the moons. Any thread. */
			[[nodiscard]] std::shared_ptr< DirectionalLight > moonLight (uint32_t index) const noexcept;

			/** @brief Degrees above the horizon of the sun applied last. Any thread. */
			[[nodiscard]] float sunElevation () const noexcept;

			/** @brief Whether the sun applied last stands above the horizon. Any thread. */
			[[nodiscard]] bool isDaytime () const noexcept;

			/**
			 * @brief The moon's values applied last (0 beyond the moons). The surface brightness, the brightness relative to
			 * a uniform disc that a measured surface map would give, is 1: no map is measured. Any thread.
			 */
			[[nodiscard]] float moonElevation (uint32_t index) const noexcept;
			[[nodiscard]] float moonIlluminatedFraction (uint32_t index) const noexcept;
			[[nodiscard]] float moonPhaseAngle (uint32_t index) const noexcept;
			[[nodiscard]] float moonAngularDiameter (uint32_t index) const noexcept;
			[[nodiscard]] float moonSurfaceBrightness (uint32_t index) const noexcept;
			[[nodiscard]] float moonIlluminance (uint32_t index) const noexcept;
			/** @brief Scene frame; the zero vector beyond the moons. Any thread. */
			[[nodiscard]] Base::Math::Vector< 3, float > moonDirection (uint32_t index) const noexcept;

			/** @brief Lux: the star's illuminance at 1 AU over the square of the current distance to it (AU). Any thread. */
			[[nodiscard]] float topOfAtmosphereIlluminance () const noexcept;

			/** @brief AU: the distance to the star at the sky applied last. Any thread. */
			[[nodiscard]] double starDistance () const noexcept;

			/** @brief Kelvins: the colour temperature given to the sun's light by the sky applied last. Any thread. */
			[[nodiscard]] float sunColorTemperature () const noexcept;

			/**
			 * @brief The windows in time order in which a planet (0 Mercury … 7 Pluto) can be seen from the clock's place,
			 * sampled every 10 minutes from a Julian day UT over a number of days rounded up to a whole sample. Empty,
			 * traced, off the calendar, for an index above 7, an instant outside the calendar or days not in (0, 400].
			 * Any thread.
			 */
			[[nodiscard]] std::vector< ObservationWindow > findObservationWindows (uint32_t planetIndex, double startJulianDay, double days) const noexcept;

			/** @brief The machine's place from its time zone (labelled with the zone), else the default one, "birthplace". Any thread. */
			[[nodiscard]] static Place observerPlace () noexcept;

			/** @brief The index of a planet named exactly as SkyState::PlanetNames writes it. */
			[[nodiscard]] static std::optional< uint32_t > planetIndex (std::string_view name) noexcept;

			/** @brief The name of a planet index, "" beyond the eight. */
			[[nodiscard]] static std::string_view planetName (uint32_t index) noexcept;

			/**
			 * @brief Puts a sky in place of the one applied, until the clock applies its own (a running cycle or a time
			 * setter), published from the next publication. Any thread.
			 */
			void setSkyState (const SkyState & state) noexcept;

			/** @brief A copy of the sky applied last; the default (not valid) state until one is applied. Any thread. */
			[[nodiscard]] SkyState skyState () const noexcept;

			/** @brief While running, each logic cycle counts one cycle of the clock's time; a new clock stands still. Any thread. */
			void setRunning (bool state) noexcept { m_running.store(state); }

			[[nodiscard]] bool isRunning () const noexcept { return m_running.load(); }

			/** @brief The logic cycles counted while running. */
			[[nodiscard]] uint64_t cycleCount () const noexcept { return m_cycleCount.load(); }

			/**
			 * @brief Counts the cycle while running; a clock that reaches the end of its range (the calendar's, or the
			 * planet model's ±PlanetModelDayLimit days) stops there with a trace. Logics thread.
			 */
			void processLogics (Scene & scene) noexcept override;

			void move (const Base::Math::CartesianFrame< float > & /*worldCoordinates*/) noexcept override { }

			/** @brief Copies the sky applied last into the slot; a slot past the three is a contract violation. Logics thread. */
			void publishStateForRendering (uint32_t slot) noexcept override;

			/**
			 * @brief The sky published into a slot (the default state before the first publication there); a slot past the
			 * three is a contract violation. Rendering thread, for the slot the hand-off gave it.
			 */
			[[nodiscard]] const SkyState & publishedSkyState (uint32_t slot) const noexcept;

		private:

			/** @brief The options with each correction applied and traced. */
			[[nodiscard]] Options validated (Options options) const noexcept;

			/** @brief The moon list held to what the time model shows, each moon's values corrected and traced. */
			void validateMoons (Options & options, const std::string & prefix) const noexcept;

			/** @brief Seconds since the time origin (J2000.0 on the calendar) at the current cycle. Under m_timeMutex. */
			[[nodiscard]] double timeLocked () const noexcept;

			/** @brief The quantity whose floor is the day and whose fractional part is the time of day. Under m_timeMutex. */
			[[nodiscard]] double dayCoordinateLocked () const noexcept;

			/** @brief The time becomes this value at the current cycle. Under m_timeMutex. */
			void restartAtLocked (double seconds) noexcept;

			bool setInstantLocked (double julianDay) noexcept;

			void setDateLocked (double day, double timeOfDay) noexcept;

			/** @brief Computes the sky of the current time and puts it in place whole. Under m_timeMutex. */
			void applySkyLocked () noexcept;

			/** @brief A node and the light it carries, followed weakly. */
			struct BoundLight
			{
				std::weak_ptr< Node > node;
				std::weak_ptr< DirectionalLight > light;
			};

			/** @brief Places the bound lights' nodes and lights them from a sky. Under m_timeMutex. */
			void lightBodiesLocked (const SkyState & sky) noexcept;

			/** @brief Stops a clock whose time left its range, at the end reached, with a trace. Under m_timeMutex. */
			void stopAtRangeEndLocked () noexcept;

			mutable Base::Mutex m_timeMutex;
			Options m_options;
			bool m_onCalendar{false};
			double m_solarDay;
			/** @brief The time at m_originCycle, seconds (since J2000.0 on the calendar). */
			double m_originSeconds{0.0};
			uint64_t m_originCycle{0};
			BoundLight m_sunLight;
			std::array< BoundLight, SkyState::MaxMoons > m_moonLights{};
			/** @brief AU and kelvins (the sun's colour temperature), at the sky applied last. */
			double m_starDistance{1.0};
			double m_sunTemperature{0.0};
			mutable Base::Mutex m_skyMutex;
			SkyState m_skyState;
			std::array< SkyState, RenderStateSlotCount > m_publishedSkyStates{};
			std::atomic_bool m_running{false};
			std::atomic< uint64_t > m_cycleCount{0};
	};
}
