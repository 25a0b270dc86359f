/*
 * Drives a celestial clock through its public calls and checks both the time it gives and the
 * warnings it traces. The clock works in one of two ways: on a calendar, where time is a Julian
 * day, or on a planet model, where time is a day number and a fraction of a solar day. Options go
 * in through configure(), which corrects what it can't accept, while the setters refuse bad values
 * and leave the clock as it was. Time advances only through processLogics() on a running clock.
 * The fixture's trace capture collects warnings for a whole test, so the table-driven tests
 * compare the count before and after each row.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Scenes/Component/CelestialClock.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using Scenes::Component::CelestialClock;
using Options = CelestialClock::Options;

namespace
{
	constexpr auto Warning{Base::Severity::Warning};
	constexpr auto Tag{"CelestialClock"};

	/** @brief A clock named "Clock" on a node of its own scene, with the traces it gives after its construction. */
	class CelestialClockTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				m_node = m_scene.root()->createChild("ClockPivot");
				m_clock = std::make_shared< CelestialClock >("Clock", *m_node);
				// Must stay last: the count marks where construction ends, so whatever the scene,
				// node or clock traced up to here is left out of warnings().
				m_constructionTraces = m_traces.entries().size();
			}

			/** @brief The warnings of the clock's tag traced since its construction. */
			[[nodiscard]]
			std::vector< std::string >
			warnings () const
			{
				std::vector< std::string > messages;
				const auto entries = m_traces.entries();

				// Entries before the mark are skipped, and the list keeps growing during a test. A
				// caller that wants the effect of one call has to take the size before it and
				// compare afterwards.
				for ( size_t index = m_constructionTraces; index < entries.size(); ++index )
				{
					if ( entries[index].severity == Warning && entries[index].tag == Tag )
					{
						messages.push_back(entries[index].message);
					}
				}

				return messages;
			}

			/** @brief Earth's options on the calendar at an instant, the observer at a longitude. */
			void
			putOnCalendar (double julianDay, float longitude = 0.0F)
			{
				Options options;
				options.calendar = true;
				options.calendarInstant = julianDay;
				options.longitude = longitude;
				m_clock->configure(options);
				// A fatal assertion in a helper returns from the helper only; the calling test
				// goes on after a failure here.
				ASSERT_TRUE(m_clock->isOnCalendar());
			}

			void
			runCycles (uint32_t count)
			{
				// Each call stands for a sixtieth of a second of real time, so 60 cycles at a time
				// scale of 720 move the clock by 720 s.
				for ( uint32_t cycle = 0; cycle < count; ++cycle )
				{
					m_clock->processLogics(m_scene);
				}
			}

			// Declared before the scene and the clock, so the capture is constructed first and
			// destroyed last. The clock refers to a node of the scene, and reverse destruction
			// likewise releases the clock and the node before the scene.
			Tests::TraceCapture m_traces;
			Scenes::Scene m_scene{Tests::makeScene("Sky", 100.0F)};
			std::shared_ptr< Scenes::Node > m_node;
			std::shared_ptr< CelestialClock > m_clock;
			size_t m_constructionTraces{0};
	};

	// One row of the correction table: change spoils a default set of options, trace is the
	// expected text after the prefix with the clock's name, and corrected inspects the options the
	// clock stored.
	struct Correction
	{
		const char * label;
		std::function< void (Options &) > change;
		/** @brief The whole message traced. */
		std::string trace;
		std::function< bool (const Options &) > corrected;
	};
}

TEST_F(CelestialClockTest, ConfigureCorrectsEachInvalidOptionWithItsTrace)
{
	// NaN compares unequal to everything, itself included, so a NaN left in the stored options
	// fails the equality in the row's corrected predicate.
	const double nan = std::nan("");
	const double inf = HUGE_VAL;
	const std::string prefix{"The celestial clock 'Clock' "};

	// Each row must break exactly one rule, because the loop expects exactly one new warning. That
	// is why the row with an orbital period of 1000 s also sets a sidereal day of 1000 s, which is
	// valid by itself: it shows that equal periods are rejected too. Latitude is clamped, while
	// longitude is wrapped by whole turns: 190 - 360 = -170 and -370 + 360 = -10. On the calendar,
	// 5373484.5 is already outside, and 2299238.25 is a quarter of a day before the first accepted
	// instant, 2299238.5.
	const Correction corrections[] = {
		{"sidereal day 0", [] (Options & o) { o.siderealDay = 0.0; }, "takes Earth's sidereal day, 86164.0905 s, in place of 0 s.", [] (const Options & o) { return o.siderealDay == 86164.0905; }},
		{"sidereal day NaN", [&] (Options & o) { o.siderealDay = nan; }, "takes Earth's sidereal day, 86164.0905 s, in place of nan s.", [] (const Options & o) { return o.siderealDay == 86164.0905; }},
		{"sidereal day infinite", [&] (Options & o) { o.siderealDay = inf; }, "takes Earth's sidereal day, 86164.0905 s, in place of inf s.", [] (const Options & o) { return o.siderealDay == 86164.0905; }},
		{"negative orbital period", [] (Options & o) { o.orbitalPeriod = -1.0; }, "holds its star still (orbital period 0): an orbital period of -1 s is negative, not a number or no longer than the sidereal day.", [] (const Options & o) { return o.orbitalPeriod == 0.0; }},
		{"orbital period of one sidereal day", [] (Options & o) { o.siderealDay = 1000.0; o.orbitalPeriod = 1000.0; }, "holds its star still (orbital period 0): an orbital period of 1000 s is negative, not a number or no longer than the sidereal day.", [] (const Options & o) { return o.orbitalPeriod == 0.0; }},
		{"orbital period NaN", [&] (Options & o) { o.orbitalPeriod = nan; }, "holds its star still (orbital period 0): an orbital period of nan s is negative, not a number or no longer than the sidereal day.", [] (const Options & o) { return o.orbitalPeriod == 0.0; }},
		{"eccentricity above 0.99", [] (Options & o) { o.eccentricity = 1.5; }, "holds the eccentricity 1.5 to 0.99 (0 to 0.99).", [] (const Options & o) { return o.eccentricity == 0.99; }},
		{"negative eccentricity", [] (Options & o) { o.eccentricity = -0.25; }, "holds the eccentricity -0.25 to 0 (0 to 0.99).", [] (const Options & o) { return o.eccentricity == 0.0; }},
		{"semi-major axis 0", [] (Options & o) { o.semiMajorAxis = 0.0; }, "takes a semi-major axis of 1 AU in place of 0 AU.", [] (const Options & o) { return o.semiMajorAxis == 1.0; }},
		{"latitude above the pole", [] (Options & o) { o.latitude = 95.0F; }, "holds the latitude 95° to 90° (-90 to 90).", [] (const Options & o) { return o.latitude == 90.0F; }},
		{"latitude below the pole", [] (Options & o) { o.latitude = -100.0F; }, "holds the latitude -100° to -90° (-90 to 90).", [] (const Options & o) { return o.latitude == -90.0F; }},
		{"infinite longitude", [] (Options & o) { o.longitude = HUGE_VALF; }, "takes the longitude 0° in place of inf°.", [] (const Options & o) { return o.longitude == 0.0F; }},
		{"longitude past 180", [] (Options & o) { o.longitude = 190.0F; }, "takes the longitude 190° as -170° (-180 to 180).", [] (const Options & o) { return o.longitude == -170.0F; }},
		{"longitude past a turn", [] (Options & o) { o.longitude = -370.0F; }, "takes the longitude -370° as -10° (-180 to 180).", [] (const Options & o) { return o.longitude == -10.0F; }},
		{"calendar for Mars", [] (Options & o) { o.calendar = true; o.planetName = "Mars"; }, "stays on the planet model: only \"Earth\" has a calendar, not \"Mars\".", [] (const Options & o) { return !o.calendar; }},
		{"instant at the calendar's end", [] (Options & o) { o.calendar = true; o.calendarInstant = 5373484.5; }, "takes J2000.0 (JD 2451545) in place of the instant JD 5373484.5 (non-finite or outside the Gregorian range).", [] (const Options & o) { return o.calendarInstant == 2451545.0; }},
		{"instant before the reform", [] (Options & o) { o.calendar = true; o.calendarInstant = 2299238.25; }, "takes J2000.0 (JD 2451545) in place of the instant JD 2299238.25 (non-finite or outside the Gregorian range).", [] (const Options & o) { return o.calendarInstant == 2451545.0; }},
		{"instant NaN", [&] (Options & o) { o.calendar = true; o.calendarInstant = nan; }, "takes J2000.0 (JD 2451545) in place of the instant JD nan (non-finite or outside the Gregorian range).", [] (const Options & o) { return o.calendarInstant == 2451545.0; }},
		{"planet day beyond the model", [] (Options & o) { o.planetDay = -2.0e9; }, "takes the day -1000000000 in place of -2000000000 (the planet model counts ±1000000000 days).", [] (const Options & o) { return o.planetDay == -1.0e9; }},
		{"time of day NaN", [&] (Options & o) { o.planetTimeOfDay = nan; }, "takes noon (0.5) in place of the time of day nan.", [] (const Options & o) { return o.planetTimeOfDay == 0.5; }},
		{"time scale infinite", [] (Options & o) { o.timeScale = -HUGE_VALF; }, "stands still (time scale 0) in place of the time scale -inf.", [] (const Options & o) { return o.timeScale == 0.0F; }},
		{"negative zenith illuminance", [] (Options & o) { o.zenithIlluminance = -1.0F; }, "takes a zenith illuminance of 0 lx in place of -1 lx.", [] (const Options & o) { return o.zenithIlluminance == 0.0F; }},
		{"negative extinction", [] (Options & o) { o.extinction = -0.5F; }, "takes an extinction of 0 in place of -0.5.", [] (const Options & o) { return o.extinction == 0.0F; }},
		{"zenith colour temperature NaN", [] (Options & o) { o.zenithColorTemperature = std::nanf(""); }, "takes a zenith colour temperature of 5800 K in place of nan K.", [] (const Options & o) { return o.zenithColorTemperature == 5800.0F; }},
		{"star illuminance 0", [] (Options & o) { o.starIlluminance = 0.0F; }, "takes a star illuminance at 1 AU of 133800 lx in place of 0 lx.", [] (const Options & o) { return o.starIlluminance == 133800.0F; }},
		{"star temperature NaN", [] (Options & o) { o.starTemperature = std::nanf(""); }, "takes a star temperature of 5772 K in place of nan K.", [] (const Options & o) { return o.starTemperature == 5772.0F; }},
	};

	for ( const auto & correction : corrections )
	{
		SCOPED_TRACE(correction.label);

		// Fresh defaults for each row, so one row's invalid value can't add a warning to the next.
		Options options;
		correction.change(options);

		const size_t before = this->warnings().size();
		m_clock->configure(options);
		const auto messages = this->warnings();

		// Fatal, because back() on an empty list is undefined; the test ends here when no warning
		// came.
		ASSERT_EQ(messages.size(), before + 1U);
		EXPECT_EQ(messages.back(), prefix + correction.trace);
		EXPECT_TRUE(correction.corrected(m_clock->options()));
		// A corrected option must not leave a NaN or an infinity in the time itself, even when the
		// stored value looks right.
		EXPECT_TRUE(std::isfinite(m_clock->julianDay()));
	}
}

TEST_F(CelestialClockTest, ValidOptionsAreStoredAsGivenWithoutATrace)
{
	// Several values sit exactly on their limits (latitude -90, longitude 180, day 1e9, zenith
	// illuminance 0), so this also shows that those limits are inclusive. A negative time scale is
	// valid and runs time backwards.
	Options mars;
	mars.planetName = "Mars";
	mars.siderealDay = 88642.663;
	mars.orbitalPeriod = 59355072.0;
	mars.eccentricity = 0.0934;
	mars.semiMajorAxis = 1.524;
	mars.latitude = -90.0F;
	mars.longitude = 180.0F;
	mars.planetDay = 1.0e9;
	mars.planetTimeOfDay = 0.25;
	mars.timeScale = -3.0F;
	mars.zenithIlluminance = 0.0F;

	m_clock->configure(mars);

	EXPECT_TRUE(this->warnings().empty());

	const auto stored = m_clock->options();
	EXPECT_EQ(stored.planetName, "Mars");
	EXPECT_EQ(stored.siderealDay, mars.siderealDay);
	EXPECT_EQ(stored.orbitalPeriod, mars.orbitalPeriod);
	EXPECT_EQ(stored.latitude, -90.0F);
	EXPECT_EQ(stored.longitude, 180.0F);
	EXPECT_EQ(stored.timeScale, -3.0F);
	EXPECT_EQ(m_clock->timeScale(), -3.0F);
	EXPECT_FALSE(m_clock->isOnCalendar());

	/* configure ends on the options' date. */
	EXPECT_EQ(m_clock->day(), 1000000000);
	// Near 1e9 a double moves in steps of about 1.2e-7, so a day and its fraction held in one
	// number can't give back 0.25 much closer than this tolerance.
	EXPECT_NEAR(m_clock->timeOfDay(), 0.25, 1e-6);
}

TEST_F(CelestialClockTest, TheSolarDayFollowsTheSiderealDayAndTheOrbit)
{
	EXPECT_NEAR(m_clock->solarDay(), 86399.99, 0.01) << "a new clock is on Earth";

	Options options;
	m_clock->configure(options);
	EXPECT_NEAR(m_clock->solarDay(), 86399.99, 0.01);

	options.orbitalPeriod = 0.0;
	m_clock->configure(options);
	// Compared exactly: period 0 means that the star doesn't move, and the sidereal day must come
	// back without rounding.
	EXPECT_EQ(m_clock->solarDay(), 86164.0905) << "a still star: the sidereal day";

	/* One sidereal day of 1000 s over an orbit of 3000 s: the star overtakes a third of a turn each day. */
	options.siderealDay = 1000.0;
	options.orbitalPeriod = 3000.0;
	m_clock->configure(options);
	// The solar day is 1 / (1/sidereal - 1/orbital): 1/1000 - 1/3000 = 1/1500, hence 1500 s. The
	// formula needs an orbit longer than the sidereal day, which configure() enforces by falling
	// back to a still star.
	EXPECT_NEAR(m_clock->solarDay(), 1500.0, 1e-9);
}

TEST_F(CelestialClockTest, ConfigureOnTheCalendarEndsAtItsInstant)
{
	this->putOnCalendar(2460000.25);

	// Exact equality holds because a quarter of a day is exactly representable in a double of this
	// size.
	EXPECT_EQ(m_clock->julianDay(), 2460000.25);
	EXPECT_TRUE(this->warnings().empty());
}

TEST_F(CelestialClockTest, TimeSettersRefuseWithTheirTracesAndChangeNothing)
{
	// One refused call: calendar chooses the way of counting time before the call, act makes it,
	// and trace is the expected text after the prefix. The setInstant() rows also check its false
	// result inside act.
	struct Refusal
	{
		const char * label;
		bool calendar;
		std::function< void (CelestialClock &) > act;
		std::string trace;
	};

	const std::string prefix{"The celestial clock 'Clock' "};
	const Refusal refusals[] = {
		{"an instant on the planet model", false, [] (CelestialClock & c) { EXPECT_FALSE(c.setInstant(2451545.0)); }, "is not on the calendar: an instant means nothing there (setDate())."},
		{"an instant NaN", true, [] (CelestialClock & c) { EXPECT_FALSE(c.setInstant(std::nan(""))); }, "refused the instant JD nan (non-finite or outside the Gregorian range)."},
		{"an instant before the reform", true, [] (CelestialClock & c) { EXPECT_FALSE(c.setInstant(2299238.0)); }, "refused the instant JD 2299238 (non-finite or outside the Gregorian range)."},
		{"the calendar's end", true, [] (CelestialClock & c) { EXPECT_FALSE(c.setInstant(5373484.5)); }, "refused the instant JD 5373484.5 (non-finite or outside the Gregorian range)."},
		{"a date NaN", false, [] (CelestialClock & c) { c.setDate(std::nan(""), 0.5); }, "refused a non-finite date."},
		{"a time of day infinite", false, [] (CelestialClock & c) { c.setDate(3.0, HUGE_VAL); }, "refused a non-finite date."},
		{"a date on the calendar", true, [] (CelestialClock & c) { c.setDate(3.0, 0.5); }, "is on the calendar: a day since the equinox means nothing there (setInstant())."},
		{"a day beyond the model", false, [] (CelestialClock & c) { c.setDate(1.0e9 + 1.0, 0.5); }, "refused the day 1000000001 (the planet model counts ±1000000000 days)."},
		{"a time of day NaN", false, [] (CelestialClock & c) { c.setTimeOfDay(std::nan("")); }, "refused a non-finite time of day."},
		{"a time of day NaN on the calendar", true, [] (CelestialClock & c) { c.setTimeOfDay(-HUGE_VAL); }, "refused a non-finite time of day."},
		{"a time scale NaN", false, [] (CelestialClock & c) { c.setTimeScale(std::nanf("")); }, "refused the time scale nan."},
		{"a time scale infinite", true, [] (CelestialClock & c) { c.setTimeScale(HUGE_VALF); }, "refused the time scale inf."},
	};

	for ( const auto & refusal : refusals )
	{
		SCOPED_TRACE(refusal.label);

		// Configured anew for each row with a known date and a scale of 2, so that a setter which
		// stored its bad value would show up in the checks below.
		Options options;
		options.calendar = refusal.calendar;
		options.calendarInstant = 2455000.75;
		options.planetDay = 12.0;
		options.planetTimeOfDay = 0.3;
		options.timeScale = 2.0F;
		m_clock->configure(options);

		// Read after configure() and compared exactly later: the clock was never started in this
		// test, so only the refused call could move it.
		const double julianDay = m_clock->julianDay();
		const size_t before = this->warnings().size();

		refusal.act(*m_clock);

		const auto messages = this->warnings();
		ASSERT_EQ(messages.size(), before + 1U);
		EXPECT_EQ(messages.back(), prefix + refusal.trace);
		EXPECT_EQ(m_clock->julianDay(), julianDay);
		EXPECT_EQ(m_clock->timeScale(), 2.0F);
	}
}

TEST_F(CelestialClockTest, TheCalendarTakesItsWholeRange)
{
	this->putOnCalendar(2451545.0);

	// The range is half-open: 2299238.5 is accepted, while 5373484.5 is refused, so the upper
	// check below uses an instant a quarter of a day earlier.
	EXPECT_TRUE(m_clock->setInstant(2299238.5)) << "the first instant is included";
	EXPECT_EQ(m_clock->julianDay(), 2299238.5);
	EXPECT_TRUE(m_clock->setInstant(5373484.25));
	EXPECT_EQ(m_clock->julianDay(), 5373484.25);
	EXPECT_TRUE(this->warnings().empty());
}

TEST_F(CelestialClockTest, ThePlanetModelCountsDaysFromTheEquinox)
{
	// One call of setDate() and the date read back. The day is kept apart from the fraction, so a
	// time of day outside 0 to 1 never carries into the day.
	struct Date
	{
		double day;
		double timeOfDay;
		int64_t expectedDay;
		double expectedTimeOfDay;
	};

	/* Only the fractional part of the time of day counts: 1.25 is 0.25, -0.25 is 0.75 of the same day. */
	const Date dates[] = {
		{0.0, 0.5, 0, 0.5},
		{3.0, 0.75, 3, 0.75},
		{3.0, 1.25, 3, 0.25},
		{-2.0, -0.25, -2, 0.75},
		{-1.0e9, 0.0, -1000000000, 0.0},
	};

	for ( const auto & date : dates )
	{
		SCOPED_TRACE(testing::Message{} << "day " << date.day << ", time of day " << date.timeOfDay);

		m_clock->setDate(date.day, date.timeOfDay);

		EXPECT_EQ(m_clock->day(), date.expectedDay);
		// The tolerance is set by the row at day -1e9, where the precision left for the fraction
		// is the smallest.
		EXPECT_NEAR(m_clock->timeOfDay(), date.expectedTimeOfDay, 1e-6);
	}

	/* setTimeOfDay keeps the day; 1 is midnight at its start. */
	m_clock->setDate(40.0, 0.9);
	// Going from 0.9 to 0.2 moves time backwards within day 40 rather than on to the next morning.
	m_clock->setTimeOfDay(0.2);
	EXPECT_EQ(m_clock->day(), 40);
	EXPECT_NEAR(m_clock->timeOfDay(), 0.2, 1e-9);

	m_clock->setTimeOfDay(1.0);
	EXPECT_EQ(m_clock->day(), 40);
	EXPECT_NEAR(m_clock->timeOfDay(), 0.0, 1e-9);

	EXPECT_TRUE(this->warnings().empty());
}

TEST_F(CelestialClockTest, TheCalendarDayIsTheLocalMeanDayAtTheLongitude)
{
	/* J2000.0 is noon UT; at 90° east the local mean time is 18:00 of the same day. */
	this->putOnCalendar(2451545.0, 90.0F);

	EXPECT_EQ(m_clock->julianDay(), 2451545.0);
	// The local day is floor(JD + longitude/360 + 0.5) and the rest is the time of day. Here
	// 2451545 + 0.25 + 0.5 = 2451545.75, which gives day 2451545 and 0.75.
	EXPECT_EQ(m_clock->day(), 2451545);
	EXPECT_NEAR(m_clock->timeOfDay(), 0.75, 1e-9);

	/* 06:00 local on the same local day is midnight UT. */
	m_clock->setTimeOfDay(0.25);
	EXPECT_EQ(m_clock->day(), 2451545);
	EXPECT_NEAR(m_clock->timeOfDay(), 0.25, 1e-9);
	// The same relation solved for the instant: 2451545 + 0.25 - 0.5 - 0.25 = 2451544.5. The local
	// day stays the same although the Julian day drops by half a day.
	EXPECT_NEAR(m_clock->julianDay(), 2451544.5, 1e-9);

	/* West of Greenwich the local day starts later: 06:00 at 90° west is 12:00 UT. */
	this->putOnCalendar(2451545.0, -90.0F);
	EXPECT_NEAR(m_clock->timeOfDay(), 0.25, 1e-9);
	m_clock->setTimeOfDay(0.5);
	// At 90° west the longitude term changes sign: 2451545 + 0.5 - 0.5 + 0.25 = 2451545.25.
	EXPECT_NEAR(m_clock->julianDay(), 2451545.25, 1e-9);
	EXPECT_EQ(m_clock->day(), 2451545);
}

TEST_F(CelestialClockTest, RunningCyclesAdvanceByTheTimeScale)
{
	this->putOnCalendar(2451545.0);
	m_clock->setTimeScale(720.0F);

	this->runCycles(60);
	EXPECT_EQ(m_clock->julianDay(), 2451545.0) << "a stopped clock stands still";

	m_clock->setRunning(true);
	this->runCycles(60);
	// Around this Julian day a double moves in steps of about 4.7e-10, so 1e-9 leaves room for
	// about two steps of rounding.
	EXPECT_NEAR(m_clock->julianDay() - 2451545.0, 720.0 / 86400.0, 1e-9);

	/* A new scale starts from the time reached: 60 cycles back at -720 return to the start. */
	m_clock->setTimeScale(-720.0F);
	// Setting the scale must not re-rate the cycles already run: the second run so far would
	// otherwise count as -720 s instead of +720 s.
	EXPECT_NEAR(m_clock->julianDay() - 2451545.0, 720.0 / 86400.0, 1e-9);
	this->runCycles(60);
	EXPECT_NEAR(m_clock->julianDay(), 2451545.0, 1e-9);

	// Scale 0 holds the time still while the clock goes on running.
	m_clock->setTimeScale(0.0F);
	this->runCycles(60);
	EXPECT_NEAR(m_clock->julianDay(), 2451545.0, 1e-9);

	/* On the planet model, time counts in solar days. */
	Options planet;
	// With a still star the solar day equals the sidereal day of 1440 s, so 60 cycles at 720 add
	// 720 s, half a day: 0.0 becomes 0.5 on day 5.
	planet.orbitalPeriod = 0.0;
	planet.siderealDay = 1440.0;
	planet.timeScale = 720.0F;
	planet.planetDay = 5.0;
	planet.planetTimeOfDay = 0.0;
	m_clock->configure(planet);
	// No new setRunning() call is needed: configure() replaces the date and the scale but leaves
	// the clock running.
	this->runCycles(60);
	EXPECT_EQ(m_clock->day(), 5);
	EXPECT_NEAR(m_clock->timeOfDay(), 0.5, 1e-9);
	EXPECT_TRUE(this->warnings().empty());
}

TEST_F(CelestialClockTest, ARunningClockStopsAtTheEndOfItsRange)
{
	// One end of a range, with a scale so large that a single cycle overshoots it: 1e30 / 60 s is
	// about 1.9e23 days. The scales are still finite floats, so setTimeScale() accepts them.
	struct RangeEnd
	{
		const char * label;
		bool calendar;
		float scale;
		std::string trace;
	};

	const RangeEnd ends[] = {
		{"the calendar forwards", true, 1.0e30F, "The celestial clock 'Clock' stopped at the end of the calendar, JD 5373484.5 (time scale 1e+30)."},
		{"the calendar backwards", true, -1.0e30F, "The celestial clock 'Clock' stopped at the end of the calendar, JD 2299238.5 (time scale -1e+30)."},
		{"the planet model forwards", false, 1.0e30F, "The celestial clock 'Clock' stopped at the end of the planet model, day 1000000000 (time scale 1e+30)."},
		{"the planet model backwards", false, -3.0e38F, "The celestial clock 'Clock' stopped at the end of the planet model, day -1000000000 (time scale -3e+38)."},
	};

	for ( const auto & end : ends )
	{
		SCOPED_TRACE(end.label);

		Options options;
		options.calendar = end.calendar;
		options.longitude = 45.0F;
		// Also brings the clock back inside the range after the previous row left it at an end.
		m_clock->configure(options);
		m_clock->setTimeScale(end.scale);
		m_clock->setRunning(true);

		// Counted after the setup and anew for each row, so warnings from the previous row's
		// restart don't enter the comparison.
		const size_t before = this->warnings().size();
		// The first cycle reaches the end and stops the clock; the other two must neither move it
		// nor trace again.
		this->runCycles(3);

		const auto messages = this->warnings();
		ASSERT_EQ(messages.size(), before + 1U) << "traced once: the clock stopped";
		EXPECT_EQ(messages.back(), end.trace);
		EXPECT_FALSE(m_clock->isRunning());
		EXPECT_TRUE(std::isfinite(m_clock->julianDay()));

		if ( end.calendar )
		{
			const double stop = end.scale > 0.0F ? 5373484.5 : 2299238.5;
			// The clock rests exactly on the limit, even on 5373484.5, which setInstant() refuses
			// as an instant.
			EXPECT_EQ(m_clock->julianDay(), stop);
			// At 45° east the longitude adds 0.125 of a day: 5373484.5 + 0.125 + 0.5 =
			// 5373485.125, so the local day is 5373485; at the early end it is 2299239.
			EXPECT_EQ(m_clock->day(), static_cast< int64_t >(std::floor(stop + 45.0 / 360.0 + 0.5)));
		}
		else
		{
			const int64_t limit = end.scale > 0.0F ? 1000000000 : -1000000000;
			// One day of slack, since the day read at the limit may fall on either side of it.
			EXPECT_LE(std::abs(m_clock->day() - limit), 1);
		}

		/* Restarted at its end, the clock stops again at the next cycle and stays there. */
		m_clock->setRunning(true);
		this->runCycles(1);
		EXPECT_FALSE(m_clock->isRunning());
		EXPECT_TRUE(std::isfinite(m_clock->julianDay()));
	}
}

TEST_F(CelestialClockTest, AReaderBesideTheLogicCyclesSeesTheTimeOnlyMoveForwards)
{
	this->putOnCalendar(2451545.0);
	m_clock->setTimeScale(86400.0F);
	m_clock->setRunning(true);

	// The flags and the counter are shared by both threads, so they are atomic. Only this thread
	// writes done, and only the reader writes the other two.
	std::atomic_bool done{false};
	std::atomic_bool backwards{false};
	std::atomic< uint64_t > reads{0};

	/* The reader checks each pair of reads: a time read between an origin and its cycle would jump. */
	std::thread reader{[&] {
		double previous = m_clock->julianDay();

		while ( !done.load() )
		{
			const double current = m_clock->julianDay();
			// Once set, the flag stays set. Equal reads are fine, as several can fall between two
			// cycles. The finite check is separate because a comparison with NaN is false and
			// would hide it.
			backwards.store(backwards.load() || current < previous || !std::isfinite(current));
			previous = current;
			reads.fetch_add(1);
		}
	}};

	/* The cycles start once the reader reads (bounded: two seconds at most). */
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{2};

	// Without this wait, all the cycles could be over before the new thread makes its first read,
	// and nothing would have been tested.
	while ( reads.load() == 0 && std::chrono::steady_clock::now() < deadline )
	{
		std::this_thread::yield();
	}

	/* Each cycle adds 1440 s (a sixtieth of a day); every 100 cycles the scale is set again, which moves the origin to the time reached. */
	for ( uint32_t cycle = 1; cycle <= 3000; ++cycle )
	{
		m_clock->processLogics(m_scene);

		if ( cycle % 100 == 0 )
		{
			// The scale is the same as before, so the rate doesn't change and only the origin
			// moves, 30 times in all. A reader that combined the new origin with the old cycle
			// count, or the reverse, would see a jump.
			m_clock->setTimeScale(86400.0F);
		}
	}

	// Has to come before join(), since the reader leaves its loop only on this flag.
	done.store(true);
	reader.join();

	EXPECT_FALSE(backwards.load());
	EXPECT_GT(reads.load(), 0U);
	// 3000 cycles of a sixtieth of a day make 50 days. The tolerance is wider than in the tests
	// above because each moved origin can add a little rounding.
	EXPECT_NEAR(m_clock->julianDay(), 2451545.0 + 3000.0 / 60.0, 1e-6);
}
