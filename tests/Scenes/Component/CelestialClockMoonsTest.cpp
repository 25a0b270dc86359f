#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scenes/Component/CelestialClock.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using Scenes::SkyState;
using Scenes::Component::CelestialClock;
using Moon = CelestialClock::Moon;
using Options = CelestialClock::Options;
using Vector3f = Base::Math::Vector< 3, float >;

namespace
{
	constexpr double Pi{std::numbers::pi};
	constexpr double Degrees{180.0 / Pi};
	constexpr double AstronomicalUnit{149597870.7};
	/* The Moon's sidereal month and the sidereal year, days of 86400 s. */
	constexpr double SiderealMonth{27.321661};
	constexpr double SiderealYear{31558149.8 / 86400.0};

	/*
	 * A still sky over the equator of an upright planet: the star held at the vernal equinox (orbital period 0, tilt 0
	 * unless a case sets it) and moons held still against the stars, so that a moon transits the meridian when the
	 * sidereal angle equals its right ascension.
	 */
	[[nodiscard]]
	Options
	stillEquatorialSky (std::vector< Moon > moons, double tilt = 0.0)
	{
		Options options;
		options.orbitalPeriod = 0.0;
		options.axialTilt = tilt;
		options.eccentricity = 0.0;
		options.latitude = 0.0F;
		options.extinction = 0.0F;
		options.moons = std::move(moons);

		return options;
	}

	[[nodiscard]]
	Moon
	stillMoon (double meanLongitude, double inclination = 0.0, double ascendingNode = 0.0)
	{
		Moon moon;
		moon.orbitalPeriod = 0.0;
		moon.meanLongitude = meanLongitude;
		moon.inclination = inclination;
		moon.ascendingNode = ascendingNode;

		return moon;
	}

	class CelestialClockMoonsTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				m_node = m_scene.root()->createChild("ClockPivot");
				m_clock = std::make_shared< CelestialClock >("Clock", *m_node);
			}

			/* The time of day at which the sidereal angle is a right ascension (the solar day is the sidereal one here). */
			void
			atSiderealAngle (double rightAscension)
			{
				m_clock->setDate(0.0, std::fmod(rightAscension / (2.0 * Pi) + 0.5, 1.0));
			}

			Tests::TraceCapture m_traces;
			Scenes::Scene m_scene{Tests::makeScene("Moons", 100.0F)};
			std::shared_ptr< Scenes::Node > m_node;
			std::shared_ptr< CelestialClock > m_clock;
	};
}

/* A new clock's options carry the Moon, which the planet model moves and the calendar takes for the real one. */
TEST_F(CelestialClockMoonsTest, TheDefaultOptionsHoldTheMoon)
{
	const Options options;
	ASSERT_EQ(options.moons.size(), 1U);
	const auto & moon = options.moons[0];
	EXPECT_NEAR(moon.orbitalPeriod / 86400.0, SiderealMonth, 1e-6);
	EXPECT_NEAR(moon.inclination * Degrees, 5.145, 1e-4);
	EXPECT_EQ(moon.distance, 384399.0);
	EXPECT_EQ(moon.radius, 1737.4);
	EXPECT_EQ(moon.geometricAlbedo, 0.12);

	EXPECT_EQ(m_clock->skyState().moonCount, 1U);
	EXPECT_NEAR(m_clock->moonAngularDiameter(0), 2.0 * std::atan(1737.4 / 384399.0) * Degrees, 1e-5);
	EXPECT_EQ(m_clock->moonSurfaceBrightness(0), 1.0F);
	EXPECT_TRUE(m_traces.entries().empty());
}

/* Each invalid moon value is replaced and traced; the list is held to four moons, one on the calendar. */
TEST_F(CelestialClockMoonsTest, ConfigureCorrectsTheMoonsAndTracesEachCorrection)
{
	struct Correction
	{
		Moon given;
		Moon expected;
		std::string message;
	};

	const auto with = [] (auto change) {
		Moon moon;
		change(moon);

		return moon;
	};

	const std::vector< Correction > corrections{
		{with([] (Moon & m) { m.orbitalPeriod = NAN; }), with([] (Moon & m) { m.orbitalPeriod = 0.0; }),
			"The celestial clock 'Clock' takes for moon #0 an orbital period of 0 s (held still against the stars) in place of nan s."},
		{with([] (Moon & m) { m.inclination = INFINITY; }), with([] (Moon & m) { m.inclination = 0.0; }),
			"The celestial clock 'Clock' takes for moon #0 an inclination of 0 rad in place of inf rad."},
		{with([] (Moon & m) { m.ascendingNode = NAN; }), with([] (Moon & m) { m.ascendingNode = 0.0; }),
			"The celestial clock 'Clock' takes for moon #0 an ascending node of 0 rad in place of nan rad."},
		{with([] (Moon & m) { m.meanLongitude = -INFINITY; }), with([] (Moon & m) { m.meanLongitude = 0.0; }),
			"The celestial clock 'Clock' takes for moon #0 a mean longitude of 0 rad in place of -inf rad."},
		{with([] (Moon & m) { m.distance = -5.0; }), Moon{},
			"The celestial clock 'Clock' takes for moon #0 the Moon's distance, 384399 km, in place of -5 km."},
		{with([] (Moon & m) { m.radius = 0.0; }), Moon{},
			"The celestial clock 'Clock' takes for moon #0 the Moon's radius, 1737.4 km, in place of 0 km."},
		{with([] (Moon & m) { m.distance = 1000.0; m.radius = 1000.0; }), with([] (Moon & m) { m.distance = 1000.0; m.radius = 500.0; }),
			"The celestial clock 'Clock' takes for moon #0 a radius of 500 km, half its distance, in place of 1000 km (a moon's radius is below its distance)."},
		{with([] (Moon & m) { m.geometricAlbedo = -0.1; }), Moon{},
			"The celestial clock 'Clock' takes for moon #0 the Moon's geometric albedo, 0.12, in place of -0.1."},
	};

	for ( const auto & correction : corrections )
	{
		const auto before = m_traces.entries().size();
		Options options;
		options.moons = {correction.given};
		m_clock->configure(options);

		ASSERT_EQ(m_clock->options().moons.size(), 1U) << correction.message;
		EXPECT_EQ(m_clock->options().moons[0], correction.expected) << correction.message;
		EXPECT_EQ(m_traces.count(Base::Severity::Warning, "CelestialClock", correction.message), 1U) << correction.message;
		EXPECT_EQ(m_traces.entries().size(), before + 1) << correction.message;
	}

	/* Negative periods (retrograde), any finite angle and a large albedo are taken as they are. */
	const auto before = m_traces.entries().size();
	Options retrograde;
	retrograde.moons = {with([] (Moon & m) { m.orbitalPeriod = -1.0e5; m.inclination = 7.0; m.geometricAlbedo = 1.4; })};
	m_clock->configure(retrograde);
	EXPECT_EQ(m_clock->options().moons, retrograde.moons);
	EXPECT_EQ(m_traces.entries().size(), before);

	/* Five moons: the planet model keeps four; the calendar keeps the first. */
	Options crowded;
	crowded.moons.assign(5, Moon{});
	crowded.moons[0].radius = 1000.0;
	m_clock->configure(crowded);
	EXPECT_EQ(m_clock->options().moons.size(), 4U);
	EXPECT_EQ(m_clock->skyState().moonCount, 4U);
	EXPECT_EQ(m_traces.count(Base::Severity::Warning, "CelestialClock", "The celestial clock 'Clock' keeps its first 4 moons of the 5 given."), 1U);

	crowded.calendar = true;
	m_clock->configure(crowded);
	ASSERT_EQ(m_clock->options().moons.size(), 1U);
	EXPECT_EQ(m_clock->options().moons[0].radius, 1000.0) << "the first one";
	EXPECT_EQ(m_clock->skyState().moonCount, 1U);
	EXPECT_EQ(m_traces.count(Base::Severity::Warning, "CelestialClock", "The celestial clock 'Clock' keeps its first moon on the calendar, the Moon, of the 5 given."), 1U);
}

/* On the calendar the first moon is the real Moon whatever its description says; without moons the sky has none. */
TEST_F(CelestialClockMoonsTest, TheCalendarShowsTheRealMoonOrNone)
{
	Options options;
	options.calendar = true;
	options.calendarInstant = 2460483.375;
	m_clock->configure(options);
	const auto realMoon = m_clock->skyState().moons[0];

	options.moons[0].distance = 1.0e6;
	options.moons[0].meanLongitude = 2.0;
	m_clock->configure(options);
	EXPECT_EQ(m_clock->skyState().moons[0], realMoon);

	const auto moonNode = m_scene.root()->createChild("MoonPivot");
	const auto light = std::make_shared< Scenes::Component::DirectionalLight >("MoonLight", *moonNode);
	ASSERT_TRUE(moonNode->linkComponent(light));
	ASSERT_TRUE(m_clock->bindMoon(0, moonNode, light));

	/* A moonless calendar: nothing to read, nothing to bind, and the light bound before is forgotten. */
	options.moons.clear();
	m_clock->configure(options);
	EXPECT_EQ(m_clock->skyState().moonCount, 0U);
	EXPECT_EQ(m_clock->moonDirection(0), Vector3f{});
	EXPECT_EQ(m_clock->moonIlluminance(0), 0.0F);
	EXPECT_EQ(m_clock->moonLight(0), nullptr);
	EXPECT_FALSE(m_clock->bindMoon(0, moonNode, light));
	EXPECT_EQ(m_traces.count(Base::Severity::Warning, "CelestialClock", "The celestial clock 'Clock' has no moon #0 to bind a light to (0 moon(s))."), 1U);
}

/*
 * Where the planet model puts a moon: at its transit over the equator it stands at the zenith tipped north by its
 * declination, which spherical geometry gives for these orbits: the node at the equinox and the moon a quarter turn
 * past it adds the inclination to the tilt; an orbit whose node is a quarter turn on lifts it by its inclination at
 * the opposite right ascension.
 */
TEST_F(CelestialClockMoonsTest, APlanetModelMoonTransitsAtItsDeclination)
{
	struct Case
	{
		const char * name;
		double tilt;
		Moon moon;
		double rightAscension;
		double declination;
	};

	const std::vector< Case > cases{
		{"opposite the star, in the ecliptic", 0.0, stillMoon(Pi), Pi, 0.0},
		{"a quarter past the node, inclined", 0.0, stillMoon(Pi / 2.0, 0.3), Pi / 2.0, 0.3},
		{"at the solstice point of a tilted planet", 0.4, stillMoon(Pi / 2.0), Pi / 2.0, 0.4},
		{"inclined at the solstice point", 0.4, stillMoon(Pi / 2.0, 0.3), Pi / 2.0, 0.7},
		{"node a quarter turn on", 0.0, stillMoon(Pi, 0.3, Pi / 2.0), Pi, 0.3},
	};

	for ( const auto & testCase : cases )
	{
		m_clock->configure(stillEquatorialSky({testCase.moon}, testCase.tilt));
		this->atSiderealAngle(testCase.rightAscension);

		/* North is −Z in the scene frame. */
		const auto direction = m_clock->moonDirection(0);
		EXPECT_NEAR(direction[0], 0.0F, 1e-5F) << testCase.name;
		EXPECT_NEAR(direction[1], std::cos(testCase.declination), 1e-5) << testCase.name;
		EXPECT_NEAR(direction[2], -std::sin(testCase.declination), 1e-5) << testCase.name;
		EXPECT_NEAR(m_clock->moonElevation(0), 90.0 - testCase.declination * Degrees, 1e-3) << testCase.name;
	}
}

/*
 * The planet model's phases and light, against the geometry of the star at the equinox and a moon held at a mean
 * longitude: the phase angle star–moon–planet from the positions (the star at its distance, the moon at its own), the
 * illuminance of the stated law with the air taken out (extinction 0), the moon seen at the zenith.
 */
TEST_F(CelestialClockMoonsTest, APlanetModelMoonIsLitByItsPhase)
{
	const double starDistance = AstronomicalUnit;

	for ( const double longitude : {Pi, 0.75 * Pi, Pi / 2.0, Pi / 4.0, 0.1} )
	{
		const Moon moon = stillMoon(longitude);
		m_clock->configure(stillEquatorialSky({moon}));
		this->atSiderealAngle(longitude);

		/* The planet at the origin, the star on +x, the moon in the orbital plane. */
		const double moonX = moon.distance * std::cos(longitude);
		const double moonY = moon.distance * std::sin(longitude);
		const double toStarX = starDistance - moonX;
		const double toStarY = -moonY;
		const double phase = std::acos((-moonX * toStarX - moonY * toStarY) / (moon.distance * std::hypot(toStarX, toStarY)));
		const double phaseDegrees = phase * Degrees;
		const double full = 100000.0 * 0.12 * std::pow(1737.4 / 384399.0, 2.0);
		const double expected = full * std::pow(10.0, -0.4 * (0.026 * phaseDegrees + 4.0e-9 * std::pow(phaseDegrees, 4.0)));
		const auto where = "mean longitude " + std::to_string(longitude);

		EXPECT_NEAR(m_clock->moonElevation(0), 90.0F, 1e-3F) << where;
		EXPECT_NEAR(m_clock->moonPhaseAngle(0), phase, 2e-3) << where;
		EXPECT_NEAR(m_clock->moonIlluminatedFraction(0), 0.5 * (1.0 + std::cos(phase)), 1e-6) << where;
		EXPECT_NEAR(m_clock->moonIlluminance(0), expected, expected * 1e-5) << where;
	}

	/* The full moon of the Moon's own figures gives a quarter of a lux; the same moon below the horizon gives none. */
	m_clock->configure(stillEquatorialSky({stillMoon(Pi)}));
	this->atSiderealAngle(Pi);
	EXPECT_NEAR(m_clock->moonIlluminance(0), 0.24514F, 1e-4F);
	this->atSiderealAngle(0.0);
	EXPECT_LT(m_clock->moonElevation(0), -89.0F);
	EXPECT_EQ(m_clock->moonIlluminance(0), 0.0F);
}

/*
 * A moving moon comes back to the same phase once per synodic month, 1 / (1 / month ∓ 1 / year): the Moon's 29.5306
 * days, shorter for a retrograde moon. New moons are found as the phase minima of a sampled span (a circular planet
 * orbit, so that the star keeps its pace).
 */
TEST_F(CelestialClockMoonsTest, AMovingMoonKeepsItsSynodicMonth)
{
	struct Case
	{
		const char * name;
		double period;
		double synodic;
	};

	const std::vector< Case > cases{
		{"the Moon", SiderealMonth, 1.0 / (1.0 / SiderealMonth - 1.0 / SiderealYear)},
		{"a retrograde moon", -SiderealMonth, 1.0 / (1.0 / SiderealMonth + 1.0 / SiderealYear)},
	};

	EXPECT_NEAR(cases[0].synodic, 29.5306, 1e-4);

	for ( const auto & testCase : cases )
	{
		/* A circular orbit for the planet and the moon's orbit in its plane: the relation holds at every lunation. */
		Options options;
		options.eccentricity = 0.0;
		options.moons[0].orbitalPeriod = testCase.period * 86400.0;
		options.moons[0].inclination = 0.0;
		m_clock->configure(options);
		const double solarDay = m_clock->solarDay();
		constexpr double Step{0.01};

		std::vector< double > newMoons;
		std::vector< float > fractions;

		for ( double day = 0.0; day < 75.0; day += Step )
		{
			m_clock->setDate(std::floor(day), day - std::floor(day));
			fractions.push_back(m_clock->moonIlluminatedFraction(0));
		}

		for ( size_t index = 1; index + 1 < fractions.size(); ++index )
		{
			if ( fractions[index] < fractions[index - 1] && fractions[index] <= fractions[index + 1] && fractions[index] < 0.01F )
			{
				newMoons.push_back(static_cast< double >(index) * Step * solarDay / 86400.0);
			}
		}

		ASSERT_GE(newMoons.size(), 2U) << testCase.name;

		for ( size_t index = 1; index < newMoons.size(); ++index )
		{
			EXPECT_NEAR(newMoons[index] - newMoons[index - 1], testCase.synodic, 2.0 * Step) << testCase.name;
		}
	}
}

/* A light bound to a planet-model moon shines from it with its illuminance; indices past the moons are refused. */
TEST_F(CelestialClockMoonsTest, MoonLightsBindToTheConfiguredMoons)
{
	Options options = stillEquatorialSky({stillMoon(Pi), stillMoon(Pi / 2.0, 0.3)});
	m_clock->configure(options);
	this->atSiderealAngle(Pi / 2.0);

	const auto moonNode = m_scene.root()->createChild("MoonPivot");
	const auto light = std::make_shared< Scenes::Component::DirectionalLight >("MoonLight", *moonNode);
	ASSERT_TRUE(moonNode->linkComponent(light));

	EXPECT_FALSE(m_clock->bindMoon(2, moonNode, light));
	EXPECT_EQ(m_traces.count(Base::Severity::Warning, "CelestialClock", "The celestial clock 'Clock' has no moon #2 to bind a light to (2 moon(s))."), 1U);
	ASSERT_TRUE(m_clock->bindMoon(1, moonNode, light));
	EXPECT_EQ(m_clock->moonLight(1), light);
	EXPECT_EQ(m_clock->moonLight(0), nullptr);

	const auto direction = m_clock->moonDirection(1);
	const auto position = moonNode->getWorldCoordinates().position();

	for ( size_t axis = 0; axis < 3; ++axis )
	{
		EXPECT_NEAR(position[axis], direction[axis] * CelestialClock::BodyDistance, 1e-2F);
	}

	EXPECT_GT(m_clock->moonIlluminance(1), 0.0F);
	EXPECT_FLOAT_EQ(light->intensity(), m_clock->moonIlluminance(1));

	/* One moon left: the light of moon #1 is forgotten. */
	options.moons.pop_back();
	m_clock->configure(options);
	EXPECT_EQ(m_clock->moonLight(1), nullptr);
	EXPECT_EQ(m_clock->skyState().moonCount, 1U);
}
