#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ConsoleAdapterTesting.hpp"
#include "Scenes/Component/CelestialClock.hpp"
#include "Scenes/Component/CelestialClockConsoleAdapter.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Node.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::OutputKind;
		using Options = CelestialClock::Options;

		constexpr float ParisLatitude{48.8566F};
		constexpr float ParisLongitude{2.3522F};
		constexpr double UnixEpoch{2440587.5};
		constexpr double MillisecondsPerDay{86400000.0};

		/* The lines a Python script printed over an input (both written to the scratch directory), none when it failed. */
		[[nodiscard]]
		std::vector< std::string >
		runPython (const Tests::ScratchDirectory & scratch, const std::string & script, const std::string & input)
		{
			const auto outputPath = Tests::runPythonScript(scratch.path(), script, input);

			if ( !outputPath.has_value() )
			{
				return {};
			}

			std::vector< std::string > lines;
			std::ifstream output{*outputPath};

			for ( std::string line; std::getline(output, line); )
			{
				lines.push_back(line);
			}

			return lines;
		}

		/* The number between "(sun at " and "°)" of a reply. */
		[[nodiscard]]
		double
		sunElevationIn (const std::string & message)
		{
			const auto start = message.find("(sun at ");

			return start == std::string::npos ? std::numeric_limits< double >::quiet_NaN() : std::stod(message.substr(start + 8));
		}

		/* The position of a Julian day within its millisecond, 0 to 1, from its exact binary value (long double holds the difference exactly). */
		[[nodiscard]]
		double
		millisecondPhase (double julianDay)
		{
			const long double milliseconds = (static_cast< long double >(julianDay) - static_cast< long double >(UnixEpoch)) * static_cast< long double >(MillisecondsPerDay);

			return static_cast< double >(milliseconds - std::floor(milliseconds));
		}

		/* The clock set up for a case: on the calendar, on the planet model, or a planet-model clock of Mars. */
		enum class Model
		{
			Calendar,
			Planet,
			Mars
		};

		/*
		 * The adapter reaching the scene "Observatory" (Testing::ConsoleAdapterFixture). The node "Dome" holds the clock
		 * "Sky", observed from Paris, whose sun lights the directional light "Sun" of the node "SunPivot"; the node "Lamp"
		 * holds a component of another type.
		 */
		class CelestialClockConsoleAdapterTest : public Testing::ConsoleAdapterFixture
		{
			protected:

				CelestialClockConsoleAdapterTest ()
					: ConsoleAdapterFixture{"Observatory", "CelestialClock", &makeCelestialClockConsoleAdapter}
				{
				}

				void
				SetUp () override
				{
					const auto dome = m_scene.root()->createChild("Dome");
					ASSERT_NE(dome, nullptr);
					m_clock = std::make_shared< CelestialClock >("Sky", *dome);
					ASSERT_TRUE(dome->linkComponent(m_clock));

					m_sunPivot = m_scene.root()->createChild("SunPivot");
					ASSERT_NE(m_sunPivot, nullptr);
					m_sun = std::make_shared< DirectionalLight >("Sun", *m_sunPivot);
					ASSERT_TRUE(m_sunPivot->linkComponent(m_sun));

					const auto lamp = m_scene.root()->createChild("Lamp");
					ASSERT_NE(lamp, nullptr);
					ASSERT_TRUE(lamp->linkComponent(std::make_shared< Tests::ComponentDouble >("Bulb", *lamp, "PointLight")));

					this->prepare(Model::Planet);
					this->registerAdapter();
				}

				/* Paris; on the calendar at 2024-03-20 06:00 UTC, or on the planet model at day 40, 0.3 (the stored options say day 0, noon). */
				void
				prepare (Model model)
				{
					Options options;
					options.latitude = ParisLatitude;
					options.longitude = ParisLongitude;
					options.calendar = model == Model::Calendar;
					options.calendarInstant = 2460389.75;
					options.planetName = model == Model::Mars ? "Mars" : "Earth";
					m_clock->configure(options);
					ASSERT_EQ(m_clock->isOnCalendar(), model == Model::Calendar);

					if ( model != Model::Calendar )
					{
						m_clock->setDate(40.0, 0.3);
					}

					m_clock->bindSun(m_sunPivot, m_sun);
				}

				/* The state text getState answers, byte for byte. */
				[[nodiscard]]
				std::string
				stateText ()
				{
					const auto reply = this->run("getState(Dome, Sky)");
					EXPECT_TRUE(reply.success);

					return reply.messages.empty() ? std::string{} : reply.messages[0];
				}

				std::shared_ptr< CelestialClock > m_clock;
				std::shared_ptr< Node > m_sunPivot;
				std::shared_ptr< DirectionalLight > m_sun;
		};

		/* The solstice noon in Paris: the sun where ephem sees it without refraction, the light shining from it after a frame. */
		TEST_F(CelestialClockConsoleAdapterTest, ACalendarDatePutsTheSunWhereEphemSeesIt)
		{
			OVALIS_REQUIRE_INSTALLED(Tests::runTool({Tests::PythonInterpreter, "-c", "import ephem"}) == 0, "The Python module 'ephem' (python3-ephem)");

			const auto reply = this->run("setCalendarDate(Dome, Sky, 2024, 6, 21, 12, 0, 0)");
			ASSERT_TRUE(reply.success) << (reply.messages.empty() ? "" : reply.messages[0]);
			EXPECT_EQ(reply.kinds, (std::vector< OutputKind >{OutputKind::Text, OutputKind::Json}));
			EXPECT_EQ(reply.messages[0].rfind("Celestial clock 'Sky' at 2024-06-21T12:00:00.000Z (sun at ", 0), 0U) << reply.messages[0];

			std::ostringstream script;
			script.precision(9);
			script << "import ephem, math\n"
				"place = ephem.Observer()\n"
				"place.lat, place.lon = math.radians(" << ParisLatitude << "), math.radians(" << ParisLongitude << ")\n"
				"place.elevation, place.pressure = 0, 0\n"
				"place.date = '2024/6/21 12:00:00'\n"
				"sun = ephem.Sun()\n"
				"sun.compute(place)\n"
				"print(repr(math.degrees(sun.alt)))\n";

			const Tests::ScratchDirectory scratch;
			const auto lines = runPython(scratch, script.str(), "");
			ASSERT_EQ(lines.size(), 1U) << "python3 with ephem ran";
			EXPECT_NEAR(sunElevationIn(reply.messages[0]), std::stod(lines[0]), 0.05);

			const auto & state = reply.state;
			EXPECT_EQ(state["timeModel"].asString(), "Calendar");
			EXPECT_EQ(state["julianDayUT"].asString(), "2460483.000000");
			EXPECT_EQ(state["utc"].asString(), "2024-06-21T12:00:00.000Z");
			/* The state keeps five significant digits of what the reply writes with six decimals. */
			EXPECT_NEAR(state["sun"]["elevationDegrees"].asDouble(), sunElevationIn(reply.messages[0]), 5.0e-3);
			EXPECT_TRUE(state["sun"]["daytime"].asBool());
			EXPECT_EQ(state["sun"]["light"].asString(), "Sun");
			EXPECT_EQ(state["sun"]["model"].asString(), "empirical");
			EXPECT_FALSE(state["sun"].isMember("transmittance"));
			ASSERT_EQ(state["planets"].size(), 8U);
			EXPECT_EQ(state["planets"][0]["name"].asString(), "Mercury");
			EXPECT_EQ(state["planets"][7]["name"].asString(), "Pluto");

			/* After a frame the light travels from the sun the state shows. */
			m_sun->publishStateForRendering(0);
			const auto direction = m_sun->directionForRendering(0);
			ASSERT_EQ(state["sun"]["direction"].size(), 3U);

			for ( Json::ArrayIndex axis = 0; axis < 3; ++axis )
			{
				EXPECT_NEAR(direction[axis], -state["sun"]["direction"][axis].asDouble(), 1.0e-5) << "axis " << axis;
			}
		}

		/* The texts the Julian-day conversion must give at the ends of the calendar and of a millisecond. */
		TEST(CelestialClockUTCText, TheEdgesOfTheCalendarAndOfTheMillisecond)
		{
			constexpr double Millisecond{1.0 / MillisecondsPerDay};

			struct Case
			{
				double julianDay;
				const char * text;
			};

			const std::vector< Case > cases{
				{2451545.0, "2000-01-01T12:00:00.000Z"},
				{2451544.5, "2000-01-01T00:00:00.000Z"},
				{2299238.5, "1583-01-01T00:00:00.000Z"},
				{2460369.7710127314, "2024-02-29T06:30:15.500Z"},
				{5373484.5, "invalid"},
				{5373484.5 - 0.4 * Millisecond, "invalid"},
				{2299238.5 - 0.4 * Millisecond, "1583-01-01T00:00:00.000Z"},
				{2299238.5 - 0.6 * Millisecond, "invalid"},
				{2451545.0 + 0.4 * Millisecond, "2000-01-01T12:00:00.000Z"},
				{2451545.0 + 0.6 * Millisecond, "2000-01-01T12:00:00.001Z"},
				{2451545.5 - 0.6 * Millisecond, "2000-01-01T23:59:59.999Z"},
				{2451545.5 - 0.4 * Millisecond, "2000-01-02T00:00:00.000Z"},
				{std::numeric_limits< double >::quiet_NaN(), "invalid"},
				{std::numeric_limits< double >::infinity(), "invalid"},
				{-std::numeric_limits< double >::infinity(), "invalid"}};

			for ( const auto & [julianDay, text] : cases )
			{
				EXPECT_EQ(utcText(julianDay), text) << std::setprecision(17) << julianDay;
			}
		}

		/*
		 * 10⁴ instants over the whole calendar, a third of them 0.4 or 0.6 ms past a millisecond (some the last one of a
		 * day), against Python's datetime of each instant's exact binary value rounded to the nearest millisecond. The
		 * conversion rounds once (adding half a millisecond, at most half a unit in the last place: 40 µs at the top of
		 * the calendar), so every instant is kept 90 µs or more from a rounding boundary.
		 */
		TEST(CelestialClockUTCText, RandomInstantsAreWhatPythonsDatetimeWrites)
		{
			constexpr double FirstMillisecond{(CelestialClock::FirstCalendarInstant - UnixEpoch) * MillisecondsPerDay};
			constexpr double LastMillisecond{(CelestialClock::CalendarEnd - UnixEpoch) * MillisecondsPerDay - 2.0};

			std::mt19937_64 random{20241231U};
			std::uniform_int_distribution< int64_t > milliseconds{static_cast< int64_t >(FirstMillisecond), static_cast< int64_t >(LastMillisecond)};
			std::uniform_int_distribution< int64_t > days{static_cast< int64_t >(CelestialClock::FirstCalendarInstant - UnixEpoch), static_cast< int64_t >(CelestialClock::CalendarEnd - UnixEpoch) - 2};
			std::uniform_real_distribution< double > fractions{0.0, 0.8};
			std::vector< double > instants;
			std::ostringstream input;
			input.precision(17);

			while ( instants.size() < 10000 )
			{
				const auto index = instants.size();
				double target = 0.0;
				int64_t millisecond = milliseconds(random);

				switch ( index % 6 )
				{
					case 0 : target = 0.4; break;
					case 1 : target = 0.6; break;
					/* The last millisecond of a day: 23:59:59.999 or the next day's midnight. */
					case 2 : millisecond = (days(random) + 1) * 86400000 - 1; target = (index / 6) % 2 == 0 ? 0.4 : 0.6; break;
					default : target = fractions(random); target = target < 0.4 ? target : target + 0.2; break;
				}

				double julianDay = UnixEpoch + (static_cast< double >(millisecond) + target) / MillisecondsPerDay;

				/* Step by units in the last place towards the boundary's side the instant was meant for. */
				for ( int step = 0; step < 4 && std::abs(millisecondPhase(julianDay) - 0.5) < 0.09; ++step )
				{
					julianDay = std::nextafter(julianDay, target < 0.5 ? 0.0 : 1.0e7);
				}

				const double phase = millisecondPhase(julianDay);

				if ( std::abs(phase - 0.5) < 0.09 )
				{
					continue;
				}

				instants.push_back(julianDay);
				input << julianDay << '\n';
			}

			constexpr auto Script{
				"import datetime, fractions, math, sys\n"
				"epoch = datetime.datetime(1970, 1, 1)\n"
				"for line in open(sys.argv[1]):\n"
				"    days = fractions.Fraction(float(line)) - fractions.Fraction(4881175, 2)\n"
				"    instant = epoch + datetime.timedelta(milliseconds=math.floor(days * 86400000 + fractions.Fraction(1, 2)))\n"
				"    print(instant.strftime('%Y-%m-%dT%H:%M:%S.') + '%03dZ' % (instant.microsecond // 1000))\n"};

			const Tests::ScratchDirectory scratch;
			const auto texts = runPython(scratch, Script, input.str());
			ASSERT_EQ(texts.size(), instants.size()) << "python3 ran";

			size_t mismatches = 0;

			for ( size_t index = 0; index < instants.size(); ++index )
			{
				if ( utcText(instants[index]) != texts[index] && ++mismatches <= 10 )
				{
					ADD_FAILURE() << std::setprecision(17) << "JD " << instants[index] << ": " << utcText(instants[index]) << ", Python " << texts[index];
				}
			}

			EXPECT_EQ(mismatches, 0U);
		}

		/* Gregorian dates pass, others are refused before the scene is touched; a refusal leaves the clock byte-identical. */
		TEST_F(CelestialClockConsoleAdapterTest, TheCalendarTakesGregorianInstantsOnly)
		{
			struct Case
			{
				const char * arguments;
				const char * utc;
			};

			/* A null text: refused. */
			const std::vector< Case > cases{
				{"2024, 2, 29, 6, 30, 15.5", "2024-02-29T06:30:15.500Z"},
				{"2000, 2, 29, 0, 0, 0", "2000-02-29T00:00:00.000Z"},
				{"2000, 1, 1, 12, 0, 0", "2000-01-01T12:00:00.000Z"},
				{"1583, 1, 1, 0, 0, 0", "1583-01-01T00:00:00.000Z"},
				{"2023, 12, 31, 23, 59, 60.5", "2024-01-01T00:00:00.500Z"},
				{"9999, 12, 31, 23, 59, 59.5", "9999-12-31T23:59:59.500Z"},
				{"2023, 2, 29, 0, 0, 0", nullptr},
				{"1900, 2, 29, 0, 0, 0", nullptr},
				{"1582, 12, 31, 0, 0, 0", nullptr},
				{"2024, 6, 21, 12, 0, 61", nullptr},
				{"2024, 4, 31, 12, 0, 0", nullptr},
				{"2024, 13, 1, 0, 0, 0", nullptr},
				{"2024, 1, 0, 0, 0, 0", nullptr},
				{"2024, 1, 1, 24, 0, 0", nullptr},
				{"2024, 1, 1, 0, 60, 0", nullptr},
				{"2024, 1, 1, 0, 0, -0.5", nullptr},
				{"10000, 1, 1, 0, 0, 0", nullptr},
				/* A leap second on the last minute of 9999 would be the end of the calendar. */
				{"9999, 12, 31, 23, 59, 60.5", nullptr}};

			for ( const auto & [arguments, utc] : cases )
			{
				const auto before = this->stateText();
				const auto reply = this->run(std::string{utc != nullptr ? "setCalendarDate(Dome, Sky, " : "setCalendarDate(Nowhere, Sky, "} + arguments + ")");

				if ( utc == nullptr )
				{
					EXPECT_FALSE(reply.success) << arguments;
					EXPECT_EQ(reply.messages, std::vector< std::string >{"Not a Gregorian UTC instant (1583 to 9999, a real day of the month, 0-23 h, 0-59 min, 0-60 s)."}) << arguments;
					EXPECT_EQ(this->stateText(), before) << arguments;

					continue;
				}

				ASSERT_TRUE(reply.success) << arguments << ": " << (reply.messages.empty() ? "" : reply.messages[0]);
				EXPECT_EQ(reply.messages[0].rfind(std::string{"Celestial clock 'Sky' at "} + utc + " (sun at ", 0), 0U) << reply.messages[0];
				EXPECT_EQ(reply.state["utc"].asString(), utc);
			}
		}

		/* The commands' main paths on the clock they suit: each reply's text, then what the state it carries shows. */
		TEST_F(CelestialClockConsoleAdapterTest, EachCommandMovesTheClockAndSaysSo)
		{
			using Check = std::function< void (const Json::Value &) >;

			struct Case
			{
				Model model;
				const char * command;
				std::string message;
				Check check;
			};

			const auto place = CelestialClock::observerPlace();
			const std::vector< Case > cases{
				{Model::Planet, "start(Dome, Sky)", "Celestial clock 'Sky' running.", [] (const Json::Value & state) {
					EXPECT_TRUE(state["running"].asBool());
				}},
				{Model::Planet, "stop(Dome, Sky)", "Celestial clock 'Sky' paused.", [] (const Json::Value & state) {
					EXPECT_FALSE(state["running"].asBool());
				}},
				{Model::Planet, "setTimeOfDay(Dome, Sky, 0.5)", "Celestial clock 'Sky' moved to time of day 0.500000 (sun at ", [] (const Json::Value & state) {
					EXPECT_EQ(state["day"].asInt64(), 40);
					EXPECT_EQ(state["timeModel"].asString(), "Planet");
					EXPECT_FALSE(state.isMember("utc"));
					EXPECT_FALSE(state.isMember("julianDayUT"));
					EXPECT_EQ(state["planets"].size(), 0U);
					EXPECT_EQ(state["moons"].size(), 1U);
					EXPECT_EQ(state["planet"]["name"].asString(), "Earth");
				}},
				/* 1 is the midnight that starts the same day. */
				{Model::Planet, "setTimeOfDay(Dome, Sky, 1)", "Celestial clock 'Sky' moved to time of day 0.000000 (sun at ", [] (const Json::Value & state) {
					EXPECT_EQ(state["day"].asInt64(), 40);
				}},
				{Model::Calendar, "setTimeOfDay(Dome, Sky, 0.5)", "Celestial clock 'Sky' moved to time of day 0.500000 (sun at ", [] (const Json::Value & state) {
					EXPECT_EQ(state["timeModel"].asString(), "Calendar");
					EXPECT_EQ(state["utc"].asString().substr(0, 10), "2024-03-20") << "the local day kept";
				}},
				{Model::Planet, "setDate(Dome, Sky, 93, 0.5)", "Celestial clock 'Sky' moved to day 93, time of day 0.500000 (sun at ", [] (const Json::Value & state) {
					EXPECT_EQ(state["day"].asInt64(), 93);
				}},
				{Model::Calendar, "setDate(Dome, Sky, 93, 0.5)", "Celestial clock 'Sky' moved to day 93, time of day 0.500000 (sun at ", [] (const Json::Value & state) {
					EXPECT_EQ(state["timeModel"].asString(), "Planet") << "back to the planet model";
					EXPECT_FALSE(state.isMember("utc"));
				}},
				{Model::Planet, "setTimeScale(Dome, Sky, 720)", "Celestial clock 'Sky' at 720.000000\u00D7 real time.", [] (const Json::Value & state) {
					EXPECT_DOUBLE_EQ(state["timeScale"].asDouble(), 720.0);
					EXPECT_EQ(state["day"].asInt64(), 40);
				}},
				{Model::Calendar, "setSunPhotometry(Dome, Sky, 50000, 0, 6500)", "Celestial clock 'Sky' sun photometry changed.", [] (const Json::Value & state) {
					EXPECT_DOUBLE_EQ(state["sun"]["zenithIlluminanceLux"].asDouble(), 50000.0);
					EXPECT_DOUBLE_EQ(state["sun"]["extinction"].asDouble(), 0.0) << "a given 0 is a value";
					EXPECT_DOUBLE_EQ(state["sun"]["zenithTemperatureKelvin"].asDouble(), 6500.0);
					EXPECT_DOUBLE_EQ(state["sun"]["horizonTemperatureKelvin"].asDouble(), 2000.0) << "kept";
					EXPECT_EQ(state["julianDayUT"].asString(), "2460389.750000") << "the instant kept";
				}},
				{Model::Planet, "setLatitude(Dome, Sky, -90)", "Celestial clock 'Sky' observed from -90.000000\u00B0 of latitude (sun at ", [] (const Json::Value & state) {
					EXPECT_DOUBLE_EQ(state["latitudeDegrees"].asDouble(), -90.0);
					EXPECT_EQ(state["day"].asInt64(), 40) << "the date kept";
					EXPECT_NEAR(state["timeOfDay"].asDouble(), 0.3, 1.0e-9);
				}},
				{Model::Calendar, "useSystemLocation(Dome, Sky)", "Celestial clock 'Sky' observed from " + fixedSixDecimals(place.latitude) + "\u00B0, " + fixedSixDecimals(place.longitude) + "\u00B0 (" + place.label + "; sun at ", [&place] (const Json::Value & state) {
					EXPECT_DOUBLE_EQ(state["latitudeDegrees"].asDouble(), Testing::stateRounded(static_cast< double >(static_cast< float >(place.latitude))));
					EXPECT_EQ(state["julianDayUT"].asString(), "2460389.750000");
				}}};

			for ( const auto & testCase : cases )
			{
				this->prepare(testCase.model);
				const auto reply = this->run(testCase.command);

				ASSERT_TRUE(reply.success) << testCase.command << ": " << (reply.messages.empty() ? "" : reply.messages[0]);
				EXPECT_EQ(reply.kinds, (std::vector< OutputKind >{OutputKind::Text, OutputKind::Json})) << testCase.command;
				EXPECT_EQ(reply.messages[0].rfind(testCase.message, 0), 0U) << testCase.command << ": " << reply.messages[0];
				EXPECT_EQ(reply.state, this->stateOf("getState(Dome, Sky)")) << testCase.command << ": the state after the command";
				testCase.check(reply.state);
			}

			/* Jupiter's nights of the month before its opposition of December 2024, its disc growing each night: the largest, the last one, first. */
			this->prepare(Model::Calendar);
			ASSERT_TRUE(this->run("setCalendarDate(Dome, Sky, 2024, 11, 1, 0, 0, 0)").success);
			const auto windows = this->stateOf("findObservationWindows(Dome, Sky, Jupiter, 30)");
			ASSERT_TRUE(windows.isArray());
			ASSERT_FALSE(windows.empty());

			for ( Json::ArrayIndex index = 1; index < windows.size(); ++index )
			{
				EXPECT_LE(windows[index]["angularDiameterArcseconds"].asDouble(), windows[index - 1]["angularDiameterArcseconds"].asDouble()) << index;
			}

			ASSERT_GE(windows.size(), 20U);
			EXPECT_GT(windows[0]["start"].asString(), windows[windows.size() - 1]["start"].asString()) << "best first, not in time order";
			EXPECT_EQ(windows[0]["best"].asString().substr(0, 8), "2024-11-") << windows[0]["best"].asString();
			EXPECT_GE(windows[0]["bestElevationDegrees"].asDouble(), 10.0);
		}

		/* On the calendar a new longitude keeps the UTC instant and moves the local time of day by the change over 360. */
		TEST_F(CelestialClockConsoleAdapterTest, ALongitudeKeepsTheInstantAndMovesTheTimeOfDay)
		{
			this->prepare(Model::Calendar);
			auto previous = this->stateOf("getState(Dome, Sky)");
			const auto instant = previous["julianDayUT"].asString();

			for ( const float longitude : {180.0F, -180.0F, -75.5F, 0.0F, 139.6917F} )
			{
				const auto reply = this->run("setLongitude(Dome, Sky, " + std::to_string(longitude) + ")");
				ASSERT_TRUE(reply.success) << longitude << ": " << (reply.messages.empty() ? "" : reply.messages[0]);
				EXPECT_EQ(reply.messages[0].rfind("Celestial clock 'Sky' observed from " + fixedSixDecimals(longitude) + "\u00B0 of longitude (sun at ", 0), 0U) << reply.messages[0];

				const auto & state = reply.state;
				EXPECT_EQ(state["julianDayUT"].asString(), instant) << longitude;
				EXPECT_DOUBLE_EQ(state["longitudeDegrees"].asDouble(), Testing::stateRounded(static_cast< double >(longitude)));

				const double moved = (state["longitudeDegrees"].asDouble() - previous["longitudeDegrees"].asDouble()) / 360.0;
				const double expected = std::fmod(previous["timeOfDay"].asDouble() + moved + 2.0, 1.0);
				/* The nearest whole turn apart: 1 and 0 are the same midnight. */
				const double apart = state["timeOfDay"].asDouble() - expected;
				/* Each of the three values the state shows keeps five significant digits. */
				EXPECT_NEAR(apart - std::round(apart), 0.0, 2.0e-5) << longitude;

				previous = state;
			}
		}

		/*
		 * Refusals, the argument checks before the scene is touched (the entity need not exist) and the clock's own,
		 * each answering its text and leaving the clock byte-identical: among them a date past the calendar's end, a
		 * move onto the calendar of a Mars clock (its stored day is not the one it shows) and a day beyond a billion.
		 */
		TEST_F(CelestialClockConsoleAdapterTest, RefusalsAnswerTheirTextAndLeaveTheClockAsItWas)
		{
			struct Case
			{
				Model model;
				const char * command;
				const char * error;
			};

			constexpr auto Gregorian{"Not a Gregorian UTC instant (1583 to 9999, a real day of the month, 0-23 h, 0-59 min, 0-60 s)."};
			constexpr auto NotEarth{"Celestial clock 'Sky' cannot be on the calendar: its planet is 'Mars', the calendar is Earth's."};
			constexpr auto Date{"The day must be finite and the time of day between 0 and 1."};
			constexpr auto Windows{"A planet name (Mercury \u2026 Pluto) and 1 to 400 days."};

			const std::vector< Case > cases{
				{Model::Calendar, "setCalendarDate(Dome, Sky, 9999, 12, 31, 23, 59, 60.5)", Gregorian},
				{Model::Planet, "setCalendarDate(Dome, Sky, 9999, 12, 31, 23, 59, 60.5)", Gregorian},
				{Model::Mars, "setCalendarDate(Dome, Sky, 2024, 6, 21, 12, 0, 0)", NotEarth},
				{Model::Mars, "setNow(Dome, Sky)", NotEarth},
				{Model::Planet, "setDate(Dome, Sky, 2e9, 0.5)", Date},
				{Model::Calendar, "setDate(Dome, Sky, -1.5e9, 0.5)", Date},
				{Model::Planet, "setDate(Nowhere, Sky, 93, 1.5)", Date},
				{Model::Planet, "setTimeOfDay(Nowhere, Sky, 1.5)", "The time of day must lie between 0 and 1."},
				{Model::Planet, "setTimeOfDay(Dome, Sky, -0.1)", "The time of day must lie between 0 and 1."},
				{Model::Calendar, "setLongitude(Dome, Sky, 180.5)", "The longitude must lie between \u2212180 and 180 degrees."},
				{Model::Calendar, "setLatitude(Nowhere, Sky, 90.5)", "The latitude must lie between \u221290 and 90 degrees."},
				{Model::Calendar, "findObservationWindows(Dome, Sky, mars, 30)", Windows},
				{Model::Calendar, "findObservationWindows(Dome, Sky, Mars, 0.5)", Windows},
				{Model::Calendar, "findObservationWindows(Dome, Sky, Mars, 401)", Windows},
				{Model::Planet, "findObservationWindows(Dome, Sky, Mars, 30)", "Celestial clock 'Sky' is not on the calendar (setCalendarDate or setNow first)."},
				{Model::Planet, "setSunPhotometry(Nowhere, Sky)", "Give at least one value to change."},
				{Model::Planet, "setSunPhotometry(Dome, Sky, -1)", "The zenith illuminance and the extinction must be finite numbers, 0 or more."},
				{Model::Planet, "setSunPhotometry(Dome, Sky, 1000, 0.2, 1000)", "The colour temperatures must lie between 1667 K and 25000 K (the range the engine converts)."},
				{Model::Planet, "start(Lamp, Bulb)", "The component 'Bulb' of 'Lamp' is a PointLight, not a CelestialClock."}};

			for ( const auto & [model, command, error] : cases )
			{
				this->prepare(model);
				const auto before = this->stateText();
				const auto reply = this->run(command);

				EXPECT_FALSE(reply.success) << command;
				EXPECT_EQ(reply.messages, std::vector< std::string >{error}) << command;
				EXPECT_EQ(this->stateText(), before) << command;
			}

			/* The largest day the planet model counts is taken. */
			this->prepare(Model::Planet);
			const auto reply = this->run("setDate(Dome, Sky, 1e9, 0.5)");
			ASSERT_TRUE(reply.success) << (reply.messages.empty() ? "" : reply.messages[0]);
			EXPECT_EQ(reply.messages[0].rfind("Celestial clock 'Sky' moved to day 1000000000, time of day 0.500000 (sun at ", 0), 0U) << reply.messages[0];
			EXPECT_EQ(reply.state["timeModel"].asString(), "Planet");
		}
	}
}
