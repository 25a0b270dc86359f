#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Scenes/Component/CelestialClock.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using Scenes::SkyState;
using Scenes::Component::CelestialClock;
using Options = CelestialClock::Options;
using Vector3f = Base::Math::Vector< 3, float >;

namespace
{
	/* Debian's interpreter, where python3-ephem installs its module. */
	constexpr auto Python{"/usr/bin/python3"};
	constexpr double Degrees{180.0 / std::numbers::pi};
	constexpr double SamplesPerDay{144.0};
	constexpr double PlutoRadius{1188.3};
	constexpr double AstronomicalUnit{149597870.7};
	/* Paris as the time-zone tables place it. */
	constexpr float ParisLatitude{48.866667F};
	constexpr float ParisLongitude{2.333333F};

	/* The bodies ephem reports on each line, in this order: the sun, the Moon, then the sky's eight planets. */
	constexpr size_t BodiesPerInstant{10};

	/* What ephem sees of a body: elevation and azimuth (degrees, from the north through the east), magnitude, diameter (arcseconds), distance (AU). */
	struct EphemSighting
	{
		double elevation;
		double azimuth;
		double magnitude;
		double diameter;
		double distance;
	};

	constexpr size_t ValuesPerBody{5};

	struct Instant
	{
		double julianDay;
		float latitude;
		float longitude;
	};

	/* The scene-frame direction (+X east, +Y up, +Z south) of an elevation and an azimuth. */
	[[nodiscard]]
	Base::Math::Vector< 3, double >
	sceneDirection (double elevation, double azimuth)
	{
		const double h = elevation / Degrees;
		const double a = azimuth / Degrees;

		return {std::sin(a) * std::cos(h), std::sin(h), -std::cos(a) * std::cos(h)};
	}

	[[nodiscard]]
	double
	degreesBetween (const Vector3f & direction, const Base::Math::Vector< 3, double > & expected)
	{
		const Base::Math::Vector< 3, double > d{direction[0], direction[1], direction[2]};
		const auto cross = Base::Math::Vector< 3, double >::crossProduct(d.normalized(), expected).length();
		const auto dot = Base::Math::Vector< 3, double >::dotProduct(d.normalized(), expected);

		return std::atan2(cross, dot) * Degrees;
	}

	/* Runs a Python script (written to the scratch directory) with ephem, giving it an input file; returns its output's numbers. */
	[[nodiscard]]
	std::vector< double >
	runEphem (const Tests::ScratchDirectory & scratch, const std::string & script, const std::string & input)
	{
		const auto outputPath = Tests::runPythonScript(scratch.path(), script, input);

		if ( !outputPath.has_value() )
		{
			return {};
		}

		std::vector< double > values;
		std::ifstream output{*outputPath};

		for ( double value = 0.0; output >> value; )
		{
			values.push_back(value);
		}

		return values;
	}

	/* Each input line "jd latitude longitude" gives one output line of the ten bodies at that instant, seen from there. */
	constexpr auto SkyScript{
		"import ephem, math, sys\n"
		"bodies = [ephem.Sun(), ephem.Moon(), ephem.Mercury(), ephem.Venus(), ephem.Mars(), ephem.Jupiter(), ephem.Saturn(), ephem.Uranus(), ephem.Neptune(), ephem.Pluto()]\n"
		"for line in open(sys.argv[1]):\n"
		"    jd, lat, lon = (float(v) for v in line.split())\n"
		"    place = ephem.Observer()\n"
		"    place.lat, place.lon = math.radians(lat), math.radians(lon)\n"
		"    place.elevation, place.pressure = 0, 0\n"
		"    place.date = ephem.Date(jd - 2415020.0)\n"
		"    values = []\n"
		"    for body in bodies:\n"
		"        body.compute(place)\n"
		"        values += [math.degrees(body.alt), math.degrees(body.az), body.mag, body.size, body.earth_distance]\n"
		"    print(' '.join(repr(v) for v in values))\n"};

	[[nodiscard]]
	bool
	ephemInstalled ()
	{
		return Tests::runTool({Python, "-c", "import ephem"}) == 0;
	}

	/* A clock named "Clock" on a node of its own scene. */
	class CelestialClockSkyTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				m_node = m_scene.root()->createChild("ClockPivot");
				m_clock = std::make_shared< CelestialClock >("Clock", *m_node);
			}

			void
			putOnCalendar (double julianDay, float latitude, float longitude, float timeScale = 1.0F)
			{
				Options options;
				options.calendar = true;
				options.calendarInstant = julianDay;
				options.latitude = latitude;
				options.longitude = longitude;
				options.timeScale = timeScale;
				m_clock->configure(options);
				ASSERT_TRUE(m_clock->isOnCalendar());
			}

			Tests::TraceCapture m_traces;
			Scenes::Scene m_scene{Tests::makeScene("Sky", 100.0F)};
			std::shared_ptr< Scenes::Node > m_node;
			std::shared_ptr< CelestialClock > m_clock;
	};
}

/* 200 random instants from 1950 to 2050 and places within 60° of the equator: every body where ephem sees it (no refraction). */
TEST_F(CelestialClockSkyTest, TheSkyOfTheCalendarIsEphemsWithinTheStatedTolerances)
{
	OVALIS_REQUIRE_INSTALLED(ephemInstalled(), "The Python module 'ephem' (python3-ephem)");

	std::mt19937 random{20240620U};
	std::uniform_real_distribution< double > days{2433282.5, 2469807.5};
	std::uniform_real_distribution< float > latitudes{-60.0F, 60.0F};
	std::uniform_real_distribution< float > longitudes{-180.0F, 180.0F};
	std::vector< Instant > instants;
	std::ostringstream input;
	input.precision(17);

	for ( int index = 0; index < 200; ++index )
	{
		instants.push_back({days(random), latitudes(random), longitudes(random)});
		input << instants.back().julianDay << ' ' << instants.back().latitude << ' ' << instants.back().longitude << '\n';
	}

	const Tests::ScratchDirectory scratch;
	const auto values = runEphem(scratch, SkyScript, input.str());
	ASSERT_EQ(values.size(), instants.size() * BodiesPerInstant * ValuesPerBody) << "python3 with ephem ran";

	/* Per body: the angle to ephem's direction, the magnitude (Mars outwards) and the diameter compared. */
	struct Tolerance
	{
		const char * body;
		double degrees;
		bool magnitude;
	};

	const Tolerance tolerances[BodiesPerInstant] = {
		{"Sun", 0.05, false}, {"Moon", 0.5, false}, {"Mercury", 0.3, false}, {"Venus", 0.3, false}, {"Mars", 0.3, true},
		{"Jupiter", 0.3, true}, {"Saturn", 0.3, true}, {"Uranus", 0.3, true}, {"Neptune", 0.3, true}, {"Pluto", 0.3, true}};
	std::array< double, BodiesPerInstant > worstAngle{};

	for ( size_t index = 0; index < instants.size(); ++index )
	{
		const auto & instant = instants[index];
		this->putOnCalendar(instant.julianDay, instant.latitude, instant.longitude);
		const auto sky = m_clock->skyState();
		ASSERT_TRUE(sky.valid);
		ASSERT_EQ(sky.moonCount, 1U);
		ASSERT_EQ(sky.planetCount, 8U);

		for ( size_t body = 0; body < BodiesPerInstant; ++body )
		{
			const auto * v = &values[(index * BodiesPerInstant + body) * ValuesPerBody];
			const EphemSighting ephem{v[0], v[1], v[2], v[3], v[4]};
			const auto expected = sceneDirection(ephem.elevation, ephem.azimuth);
			const auto & tolerance = tolerances[body];
			const std::string where = std::string{tolerance.body} + " at JD " + std::to_string(instant.julianDay) + ", " + std::to_string(instant.latitude) + "°, " + std::to_string(instant.longitude) + "°";

			Vector3f direction;
			double diameter = 0.0;

			if ( body == 0 )
			{
				direction = sky.sunDirection;
				diameter = sky.sunAngularDiameter;
				EXPECT_NEAR(sky.sunElevation, ephem.elevation, tolerance.degrees) << where;
			}
			else if ( body == 1 )
			{
				direction = sky.moons[0].direction;
				diameter = sky.moons[0].angularDiameter;
				EXPECT_NEAR(m_clock->moonElevation(0), ephem.elevation, tolerance.degrees) << where;
			}
			else
			{
				const auto & planet = sky.planets[body - 2];
				direction = planet.direction;
				diameter = planet.angularDiameter;

				if ( tolerance.magnitude )
				{
					EXPECT_NEAR(planet.magnitude, ephem.magnitude, 0.3) << where;
				}
			}

			const double angle = degreesBetween(direction, expected);
			worstAngle[body] = std::max(worstAngle[body], angle);
			EXPECT_LE(angle, tolerance.degrees) << where;

			/* ephem still gives Pluto the disc of a body 2.5 times larger than New Horizons measured (radius 1188.3 km):
			 * Pluto's disc is that radius at ephem's distance. */
			const double expectedDiameter = body == BodiesPerInstant - 1 ?
				2.0 * std::atan(PlutoRadius / (ephem.distance * AstronomicalUnit)) * Degrees * 3600.0 :
				ephem.diameter;

			if ( body >= 2 )
			{
				EXPECT_NEAR(diameter * 3600.0, expectedDiameter, 0.02 * expectedDiameter) << where;
			}
		}
	}

	for ( size_t body = 0; body < BodiesPerInstant; ++body )
	{
		RecordProperty(std::string{tolerances[body].body} + "WorstDegrees", std::to_string(worstAngle[body]));
	}
}

/* Paris, 2024-06-20 12:00 UTC: the sun a little past the meridian, 64.5255° high at azimuth 184.071°. */
TEST_F(CelestialClockSkyTest, TheSunOverParisAtNoonOfTheSolstice)
{
	this->putOnCalendar(2460482.0, ParisLatitude, ParisLongitude);
	const auto sky = m_clock->skyState();

	EXPECT_NEAR(sky.sunElevation, 64.5255, 0.05);
	EXPECT_LE(degreesBetween(sky.sunDirection, sceneDirection(64.5255, 184.071)), 0.05);
	EXPECT_TRUE(m_clock->isDaytime());
	EXPECT_GT(sky.sunIlluminance, 0.0F);
}

/* The photometry: the zenith's illuminance and colour overhead, less light and a redder colour low, nothing below the horizon. */
TEST_F(CelestialClockSkyTest, TheSunsLightFollowsItsElevationThroughTheAir)
{
	/* A planet whose star stands still at the equinox, seen from the equator: at noon it is at the zenith. */
	Options options;
	options.orbitalPeriod = 0.0;
	options.eccentricity = 0.0;
	options.latitude = 0.0F;
	options.planetTimeOfDay = 0.5;
	m_clock->configure(options);

	auto sky = m_clock->skyState();
	ASSERT_TRUE(sky.valid);
	EXPECT_NEAR(sky.sunElevation, 90.0F, 1.0e-3F);
	EXPECT_NEAR(sky.sunIlluminance, options.zenithIlluminance, options.zenithIlluminance * 1.0e-4F);
	const Vector3f zenithColor = sky.sunColor;
	EXPECT_NEAR(0.2126F * zenithColor[0] + 0.7152F * zenithColor[1] + 0.0722F * zenithColor[2], 1.0F, 1.0e-3F) << "a colour of luminance 1";

	/* 10° high, air mass 5.6: 10^(-0.4 × 0.2 × 4.6) of the zenith's light, the colour redder than at the zenith. */
	m_clock->setTimeOfDay(0.25 + 10.0 / 360.0);
	sky = m_clock->skyState();
	EXPECT_NEAR(sky.sunElevation, 10.0F, 1.0e-3F);
	EXPECT_NEAR(sky.sunIlluminance / options.zenithIlluminance, std::pow(10.0, -0.4 * 0.2 * (5.6 - 1.0)), 0.01);
	EXPECT_GT(sky.sunColor[0] / sky.sunColor[2], zenithColor[0] / zenithColor[2]);
	EXPECT_TRUE(m_clock->isDaytime());

	/* Night. */
	m_clock->setTimeOfDay(0.0);
	sky = m_clock->skyState();
	EXPECT_NEAR(sky.sunElevation, -90.0F, 1.0e-3F);
	EXPECT_EQ(sky.sunIlluminance, 0.0F);
	EXPECT_FALSE(m_clock->isDaytime());
}

/* The Moon's readers answer the Moon the clock applied, and the resting values beyond its one moon. */
TEST_F(CelestialClockSkyTest, TheMoonReadersAnswerTheAppliedMoonAndRestBeyondIt)
{
	/* The full moon of 2024-06-22 01:08 UTC, seen from Paris then: low in the south, lit whole. */
	this->putOnCalendar(2460483.5472, ParisLatitude, ParisLongitude);
	const auto sky = m_clock->skyState();

	EXPECT_GT(m_clock->moonIlluminatedFraction(0), 0.99F);
	EXPECT_LT(m_clock->moonPhaseAngle(0), 0.2F);
	EXPECT_NEAR(m_clock->moonAngularDiameter(0), 0.52F, 0.05F);
	EXPECT_GT(m_clock->moonIlluminance(0), 0.05F);
	EXPECT_LT(m_clock->moonIlluminance(0), 0.3F);
	EXPECT_EQ(m_clock->moonDirection(0), sky.moons[0].direction);
	EXPECT_GT(m_clock->moonDirection(0)[2], 0.5F) << "towards the south";

	for ( const uint32_t beyond : {1U, 4U} )
	{
		EXPECT_EQ(m_clock->moonElevation(beyond), 0.0F);
		EXPECT_EQ(m_clock->moonIlluminatedFraction(beyond), 0.0F);
		EXPECT_EQ(m_clock->moonPhaseAngle(beyond), 0.0F);
		EXPECT_EQ(m_clock->moonAngularDiameter(beyond), 0.0F);
		EXPECT_EQ(m_clock->moonIlluminance(beyond), 0.0F);
		EXPECT_EQ(m_clock->moonSurfaceBrightness(beyond), 1.0F);
		EXPECT_EQ(m_clock->moonDirection(beyond), Vector3f{});
	}

	/* The star's light above the air: 133800 lx over the square of the distance (1.0163 AU, near the aphelion). */
	EXPECT_NEAR(m_clock->topOfAtmosphereIlluminance(), 133800.0F / (1.01633F * 1.01633F), 100.0F);
}

/* A reader beside the running logic cycle copies one cycle's sky each time, never parts of two (run under TSan too). */
TEST_F(CelestialClockSkyTest, TheSkyReadBesideTheLogicCycleIsAlwaysOneCycles)
{
	/* An hour per cycle: consecutive skies differ by 15° of sidereal angle. */
	constexpr float Latitude{40.0F};
	this->putOnCalendar(2460482.0, Latitude, 0.0F, 3600.0F * 60.0F);
	m_clock->setRunning(true);

	std::atomic_bool stop{false};
	std::atomic< uint32_t > torn{0};
	std::atomic< uint32_t > reads{0};

	std::thread reader{[&] {
		const double cosLatitude = std::cos(Latitude / Degrees);

		while ( !stop.load() )
		{
			const auto sky = m_clock->skyState();
			/* The sun's elevation and direction, the sidereal angle and the equinox's axis all of one instant. */
			const double elevation = std::asin(sky.sunDirection[1]) * Degrees;
			const auto & equinox = sky.equatorialAxes[0];
			const double angle = std::atan2(-equinox[0], equinox[1] / cosLatitude);
			double difference = std::remainder(angle - sky.siderealAngle, 2.0 * std::numbers::pi);

			if ( std::abs(elevation - sky.sunElevation) > 1.0e-2 || std::abs(difference) > 1.0e-3 )
			{
				torn.fetch_add(1);
			}

			reads.fetch_add(1);
		}
	}};

	const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds{500};
	uint32_t cycles = 0;

	while ( std::chrono::steady_clock::now() < until && cycles < 20000 )
	{
		m_clock->processLogics(m_scene);
		++cycles;
	}

	stop.store(true);
	reader.join();

	EXPECT_GT(cycles, 10U);
	EXPECT_GT(reads.load(), 10U);
	EXPECT_EQ(torn.load(), 0U) << "of " << reads.load() << " reads";
	EXPECT_NEAR(m_clock->julianDay(), 2460482.0 + cycles / 24.0, 1.0e-6);
}

/* The planet names: one table, matched exactly, without the Earth. */
TEST(CelestialClockPlanetNamesTest, IndexAndNameFollowTheSkysTable)
{
	const char * names[] = {"Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto"};

	for ( uint32_t index = 0; index < 8; ++index )
	{
		EXPECT_EQ(CelestialClock::planetIndex(names[index]), index) << names[index];
		EXPECT_EQ(CelestialClock::planetName(index), names[index]);
	}

	for ( const char * other : {"mars", "Earth", "", "Mars ", "Sun"} )
	{
		EXPECT_FALSE(CelestialClock::planetIndex(other).has_value()) << '"' << other << '"';
	}

	EXPECT_EQ(CelestialClock::planetName(8), "");
	EXPECT_EQ(CelestialClock::planetName(UINT32_MAX), "");
}

/* The machine's place from its time zone, else the default place. */
TEST(CelestialClockObserverPlaceTest, TheTimeZoneGivesThePlaceElseTheBirthplace)
{
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists("/usr/share/zoneinfo/zone1970.tab"), "The time-zone tables (tzdata)");

	Tests::ScopedEnvironment environment;

	environment.set("TZ", "Europe/Paris");
	auto place = CelestialClock::observerPlace();
	EXPECT_NEAR(place.latitude, 48.866667, 1.0e-6);
	EXPECT_NEAR(place.longitude, 2.333333, 1.0e-6);
	EXPECT_EQ(place.label, "Europe/Paris");

	/* The tables give no place to the universal zone. */
	environment.set("TZ", "Etc/UTC");
	place = CelestialClock::observerPlace();
	EXPECT_EQ(place.latitude, CelestialClock::BirthplaceLatitude);
	EXPECT_EQ(place.longitude, CelestialClock::BirthplaceLongitude);
	EXPECT_EQ(place.label, "birthplace");
}

namespace
{
	/* Mars seen from Paris, sampled every 10 minutes by ephem: the runs of samples with the sun at -12° or lower and Mars at 10° or higher. */
	constexpr auto WindowScript{
		"import ephem, math, sys\n"
		"start, days, lat, lon = (float(v) for v in open(sys.argv[1]).read().split())\n"
		"place = ephem.Observer()\n"
		"place.lat, place.lon = math.radians(lat), math.radians(lon)\n"
		"place.elevation, place.pressure = 0, 0\n"
		"sun, mars = ephem.Sun(), ephem.Mars()\n"
		"windows, first, last = [], None, None\n"
		"for sample in range(math.ceil(days * 144)):\n"
		"    place.date = ephem.Date(start + sample / 144.0 - 2415020.0)\n"
		"    sun.compute(place)\n"
		"    mars.compute(place)\n"
		"    if math.degrees(sun.alt) <= -12 and math.degrees(mars.alt) >= 10:\n"
		"        first = sample if first is None else first\n"
		"        last = sample\n"
		"    elif first is not None:\n"
		"        windows.append((first, last)); first = None\n"
		"if first is not None:\n"
		"    windows.append((first, last))\n"
		"for first, last in windows:\n"
		"    print(first, last)\n"};
}

/* Mars over 30 days around its 2025 opposition, from Paris: the windows ephem finds, each end within one sample. */
TEST_F(CelestialClockSkyTest, MarsWindowsOverAMonthAreEphemsWithinOneSample)
{
	OVALIS_REQUIRE_INSTALLED(ephemInstalled(), "The Python module 'ephem' (python3-ephem)");

	constexpr double Start{2460676.5};
	constexpr double Days{30.0};
	this->putOnCalendar(Start, ParisLatitude, ParisLongitude);

	std::ostringstream input;
	input.precision(17);
	input << Start << ' ' << Days << ' ' << ParisLatitude << ' ' << ParisLongitude << '\n';
	const Tests::ScratchDirectory scratch;
	const auto values = runEphem(scratch, WindowScript, input.str());
	ASSERT_FALSE(values.empty()) << "python3 with ephem ran and found windows";
	ASSERT_EQ(values.size() % 2, 0U);

	const auto windows = m_clock->findObservationWindows(2, Start, Days);
	ASSERT_EQ(windows.size(), values.size() / 2);
	const double sample = 1.0 / SamplesPerDay;

	for ( size_t index = 0; index < windows.size(); ++index )
	{
		const auto & window = windows[index];
		EXPECT_NEAR(window.start, Start + values[2 * index] * sample, sample * 1.01) << "window " << index;
		EXPECT_NEAR(window.end, Start + values[2 * index + 1] * sample, sample * 1.01) << "window " << index;
		EXPECT_GE(window.best, window.start);
		EXPECT_LE(window.best, window.end);
		EXPECT_GE(window.bestElevation, 10.0F);

		/* Near opposition: a disc of about 14", magnitude about -1.3. */
		EXPECT_NEAR(window.angularDiameter, 14.5F, 1.5F);
		EXPECT_NEAR(window.magnitude, -1.2F, 0.5F);

		if ( index > 0 )
		{
			EXPECT_GT(window.start, windows[index - 1].end + sample * 1.5) << "runs apart";
		}
	}
}

/* The searches refused, each with the one message, and the longest span taken. */
TEST_F(CelestialClockSkyTest, AnObservationSearchRefusesWhatItCannotSearch)
{
	/* Off the calendar. */
	EXPECT_TRUE(m_clock->findObservationWindows(2, 2460676.5, 30.0).empty());
	EXPECT_EQ(m_traces.count(Base::Severity::Warning, "CelestialClock", "The celestial clock 'Clock' is not on the calendar: no observation window to search."), 1U);

	this->putOnCalendar(2460676.5, ParisLatitude, ParisLongitude);

	struct Refusal
	{
		uint32_t planet;
		double start;
		double days;
		const char * message;
	};

	const Refusal refusals[] = {
		{8, 2460676.5, 30.0, "The celestial clock 'Clock' refused an observation search (planet #8, JD 2460676.5, 30 days): a planet index < 8, a Gregorian instant, 0 to 400 days."},
		{2, std::nan(""), 30.0, "The celestial clock 'Clock' refused an observation search (planet #2, JD nan, 30 days): a planet index < 8, a Gregorian instant, 0 to 400 days."},
		{2, 2299238.25, 30.0, "The celestial clock 'Clock' refused an observation search (planet #2, JD 2299238.25, 30 days): a planet index < 8, a Gregorian instant, 0 to 400 days."},
		{2, 5373484.5, 30.0, "The celestial clock 'Clock' refused an observation search (planet #2, JD 5373484.5, 30 days): a planet index < 8, a Gregorian instant, 0 to 400 days."},
		{2, 2460676.5, 0.0, "The celestial clock 'Clock' refused an observation search (planet #2, JD 2460676.5, 0 days): a planet index < 8, a Gregorian instant, 0 to 400 days."},
		{2, 2460676.5, -1.0, "The celestial clock 'Clock' refused an observation search (planet #2, JD 2460676.5, -1 days): a planet index < 8, a Gregorian instant, 0 to 400 days."},
		{2, 2460676.5, 400.5, "The celestial clock 'Clock' refused an observation search (planet #2, JD 2460676.5, 400.5 days): a planet index < 8, a Gregorian instant, 0 to 400 days."},
		{2, 2460676.5, std::nan(""), "The celestial clock 'Clock' refused an observation search (planet #2, JD 2460676.5, nan days): a planet index < 8, a Gregorian instant, 0 to 400 days."},
	};

	for ( const auto & refusal : refusals )
	{
		EXPECT_TRUE(m_clock->findObservationWindows(refusal.planet, refusal.start, refusal.days).empty()) << refusal.message;
		EXPECT_EQ(m_traces.count(Base::Severity::Warning, "CelestialClock", refusal.message), 1U) << refusal.message;
	}

	/* The first calendar instant and the longest span are taken; a fraction of a sample still samples the start. */
	const auto before = m_traces.entries().size();
	EXPECT_FALSE(m_clock->findObservationWindows(2, 2460676.5, 400.0).empty());
	(void)m_clock->findObservationWindows(2, 2299238.5, 1.0);
	(void)m_clock->findObservationWindows(2, 2460676.9, 0.001);
	EXPECT_EQ(m_traces.entries().size(), before) << "nothing refused";
}

/* Bound lights shine from their bodies with the sky's illuminance and colour, and go dark below the horizon. */
TEST_F(CelestialClockSkyTest, BoundLightsShineFromTheirBodies)
{
	const auto sun = std::make_shared< Scenes::Component::DirectionalLight >("Sun", *m_node);
	ASSERT_TRUE(m_node->linkComponent(sun));
	const auto moonNode = m_scene.root()->createChild("MoonPivot");
	auto moon = std::make_shared< Scenes::Component::DirectionalLight >("Moon", *moonNode);
	ASSERT_TRUE(moonNode->linkComponent(moon));
	sun->setDirectionFromOrientation(true);

	/* A moonless planet model has no moon to bind. */
	Options moonless;
	moonless.moons.clear();
	m_clock->configure(moonless);
	EXPECT_FALSE(m_clock->bindMoon(0, moonNode, moon));
	EXPECT_EQ(m_traces.count(Base::Severity::Warning, "CelestialClock", "The celestial clock 'Clock' has no moon #0 to bind a light to (0 moon(s))."), 1U);
	EXPECT_EQ(m_clock->moonLight(0), nullptr);

	/* Paris at 21:00 UTC on 2024-06-21: the sun just set in the north-west, the Moon two days from full rising in the south-east. */
	this->putOnCalendar(2460483.375, ParisLatitude, ParisLongitude);
	m_clock->bindSun(m_node, sun);
	EXPECT_FALSE(m_clock->bindMoon(1, moonNode, moon));
	ASSERT_TRUE(m_clock->bindMoon(0, moonNode, moon));
	EXPECT_EQ(m_clock->sunLight(), sun);
	EXPECT_EQ(m_clock->moonLight(0), moon);
	EXPECT_EQ(m_clock->moonLight(4), nullptr);
	EXPECT_FALSE(sun->isDirectionFromOrientation()) << "bound lights shine from their positions";

	/* Noon, then the night: each light shines from its body, lit as the sky says. */
	for ( const double julianDay : {2460483.0, 2460483.375, 2460483.5472} )
	{
		ASSERT_TRUE(m_clock->setInstant(julianDay));
		const auto sky = m_clock->skyState();
		const uint32_t slot = 0;
		sun->publishStateForRendering(slot);
		moon->publishStateForRendering(slot);

		const struct
		{
			const Scenes::Component::DirectionalLight & light;
			Vector3f body;
			float illuminance;
		} expectations[] = {
			{*sun, sky.sunDirection, sky.sunIlluminance},
			{*moon, sky.moons[0].direction, sky.moons[0].illuminance}};

		for ( const auto & expected : expectations )
		{
			const auto direction = expected.light.directionForRendering(slot);

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				EXPECT_NEAR(direction[axis], -expected.body[axis], 1.0e-5F) << expected.light.name() << " at JD " << julianDay;
			}

			EXPECT_FLOAT_EQ(expected.light.intensityForRendering(slot), expected.illuminance) << expected.light.name() << " at JD " << julianDay;
		}

		const auto color = sun->color();
		EXPECT_NEAR(color[0], sky.sunColor[0], 1.0e-6F);
		EXPECT_NEAR(color[1], sky.sunColor[1], 1.0e-6F);
		EXPECT_NEAR(color[2], sky.sunColor[2], 1.0e-6F);

		if ( sky.sunElevation < 0.0F )
		{
			EXPECT_EQ(sun->intensityForRendering(slot), 0.0F) << "below the horizon";
		}
		else
		{
			EXPECT_GT(sun->intensityForRendering(slot), 50000.0F);
		}
	}

	/* The Moon of the last instant stood above the horizon and lit; a destroyed light is forgotten. */
	EXPECT_GT(moon->intensityForRendering(0), 0.0F);
	auto spare = std::make_shared< Scenes::Component::DirectionalLight >("Spare", *moonNode);
	ASSERT_TRUE(m_clock->bindMoon(0, moonNode, spare));
	EXPECT_EQ(m_clock->moonLight(0), spare);
	spare.reset();
	EXPECT_EQ(m_clock->moonLight(0), nullptr);
	EXPECT_TRUE(m_clock->setInstant(2460484.0));
}

namespace
{
	/* A scene-frame direction of a sky in the equatorial frame of the date (the sky's axes are orthonormal). */
	[[nodiscard]]
	Base::Math::Vector< 3, double >
	equatorialOf (const SkyState & sky, const Vector3f & direction)
	{
		const auto along = [&] (size_t axis) {
			return static_cast< double >(Vector3f::dotProduct(sky.equatorialAxes[axis], direction));
		};

		return {along(0), along(1), along(2)};
	}
}

/* The planets' axes: pole and prime meridian square, turning with the planet's day (Venus backwards), lit from the sun. */
TEST_F(CelestialClockSkyTest, EachPlanetTurnsAboutItsPoleAndIsLitFromTheSun)
{
	using Vector3d = Base::Math::Vector< 3, double >;
	constexpr double Instant{2460482.0};
	this->putOnCalendar(Instant, ParisLatitude, ParisLongitude);
	const auto sky = m_clock->skyState();

	for ( uint32_t index = 0; index < SkyState::MaxPlanets; ++index )
	{
		const auto & planet = sky.planets[index];
		const auto name = CelestialClock::planetName(index);
		EXPECT_NEAR(planet.pole.length(), 1.0F, 1.0e-5F) << name;
		EXPECT_NEAR(planet.meridian.length(), 1.0F, 1.0e-5F) << name;
		EXPECT_NEAR(Vector3f::dotProduct(planet.pole, planet.meridian), 0.0F, 1.0e-5F) << name;
		/* The phase angle is the one between the sunlight and the line of sight. */
		EXPECT_NEAR(std::acos(std::clamp(-Vector3f::dotProduct(planet.lightDirection, planet.direction), -1.0F, 1.0F)), planet.phaseAngle, 2.0e-3F) << name;
	}

	/* Mars's pole at δ 54.43°, its prime meridian back after one sidereal day of Mars and a quarter turn ahead after a quarter of it. */
	const auto & mars = sky.planets[2];
	const Vector3d marsPole = equatorialOf(sky, mars.pole);
	EXPECT_NEAR(std::asin(marsPole[2]) * Degrees, 54.43, 0.5);
	const Vector3d marsMeridian = equatorialOf(sky, mars.meridian);
	const double marsDay = 360.0 / 350.891982443297;

	struct Turn
	{
		double fraction;
		double cosine;
		double sine;
	};

	for ( const auto & turn : {Turn{1.0, 1.0, 0.0}, Turn{0.25, 0.0, 1.0}, Turn{0.5, -1.0, 0.0}} )
	{
		ASSERT_TRUE(m_clock->setInstant(Instant + turn.fraction * marsDay));
		const auto later = m_clock->skyState();
		const Vector3d meridian = equatorialOf(later, later.planets[2].meridian);
		/* Within the 0.5° its light time and the sampling of the clock move it. */
		EXPECT_NEAR(Vector3d::dotProduct(marsMeridian, meridian), turn.cosine, 0.01) << turn.fraction << " of a turn";
		EXPECT_NEAR(Vector3d::dotProduct(Vector3d::crossProduct(marsMeridian, meridian), marsPole), turn.sine, 0.01) << turn.fraction << " of a turn";
	}

	/* Venus turns backwards: a day later its meridian has moved 1.48° the other way about its pole. */
	const Vector3d venusPole = equatorialOf(sky, sky.planets[1].pole);
	const Vector3d venusMeridian = equatorialOf(sky, sky.planets[1].meridian);
	ASSERT_TRUE(m_clock->setInstant(Instant + 1.0));
	const auto nextDay = m_clock->skyState();
	const double venusTurn = std::asin(Vector3d::dotProduct(Vector3d::crossProduct(venusMeridian, equatorialOf(nextDay, nextDay.planets[1].meridian)), venusPole)) * Degrees;
	EXPECT_NEAR(venusTurn, -1.48, 0.05);
}
