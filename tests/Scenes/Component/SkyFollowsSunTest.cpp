/*
 * Two table tests call the follower's pure functions, one mapping a sun elevation to a factor and
 * one deciding whether that factor is written. The scene tests then go through the whole chain:
 * the clock is set to a time, one cycle of the follower runs, and the background's luminance is
 * read back with the follower's own factor and day luminance. A factor of -1 stands throughout for
 * "nothing written yet", since real factors lie between 0 and 1. The console tests read the same
 * state through the adapter, on a follower that has no clock.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/FastJSON.hpp"
#include "ConsoleAdapterTesting.hpp"
#include "Graphics/Renderable/ColorBackgroundResource.hpp"
#include "Graphics/Renderable/DynamicSkyResource.hpp"
#include "Scenes/Component/CelestialClock.hpp"
#include "Scenes/Component/EnvironmentConsoleAdapters.hpp"
#include "Scenes/Component/SkyFollowsSun.hpp"
#include "Scenes/Component/SkyFollowsSunConsoleAdapter.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/ResourceProviderDouble.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/TraceCapture.hpp"

/*
 * The sky follower: its twilight curve and its write rule as plain values, then in a scene under a celestial clock on
 * the planet model, dimming a colour background from its day luminance by night, by day and at twilight, starting
 * over at each binding, configuration and new background, and leaving a dynamic sky alone; and its console state.
 */

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Base::Severity;
		using Curve = SkyFollowsSun::Curve;

		/* The published smooth step of the curve, written out. */
		float
		expectedFactor (const Curve & curve, float elevation)
		{
			// Where the elevation stands between dusk and day: with dusk at -6° and day at 10°, a
			// sun at 2° gives 8 / 16 = 0.5.
			float x = (elevation - curve.duskElevation) / (curve.dayElevation - curve.duskElevation);
			// The clamp comes before the polynomial, which turns back outside 0 to 1: x = 2 would
			// give 12 - 16 = -4 instead of 1.
			x = x < 0.0F ? 0.0F : (x > 1.0F ? 1.0F : x);

			// The smooth step is flat at both ends and is scaled into the range left above the
			// night factor: with 0.1 and x = 0.5, 0.1 + 0.9 * 0.5 = 0.55.
			return curve.nightFactor + (1.0F - curve.nightFactor) * (3.0F * x * x - 2.0F * x * x * x);
		}

		std::shared_ptr< Graphics::Renderable::ColorBackgroundResource >
		colourBackground (Resources::AbstractServiceProvider & provider, const std::string & name, const std::string & definition)
		{
			auto background = std::make_shared< Graphics::Renderable::ColorBackgroundResource >(provider, name);
			const auto root = Base::FastJSON::getRootFromString(definition, 64, false);
			// EXPECT rather than ASSERT, as a fatal assertion cannot be used in a function that
			// returns a value. A definition that does not parse is still loaded as an empty value,
			// so the caller gets a background and the failure names the text.
			EXPECT_TRUE(root.has_value()) << definition;
			EXPECT_TRUE(background->load(root.value_or(Json::Value{}))) << definition;

			return background;
		}
	}

	TEST(SkyFollowsSunTest, TheTwilightCurveRisesSmoothlyFromTheNightFactorAtDuskToOneAtDay)
	{
		struct Case
		{
			float elevation;
			float expected;
		};

		// The span is 16 degrees, so the last case, 6°, lies at x = 0.75 and gives 1.6875 -
		// 0.84375 = 0.84375 of the way from the night factor to 1.
		const Curve curve{-6.0F, 10.0F, 0.1F};

		/* x = 0.25 gives 0.15625, x = 0.5 gives 0.5. */
		const std::array< Case, 7 > cases{{
			{-40.0F, 0.1F}, {-6.0F, 0.1F}, {-2.0F, 0.1F + 0.9F * 0.15625F}, {2.0F, 0.55F}, {10.0F, 1.0F}, {60.0F, 1.0F}, {6.0F, 0.1F + 0.9F * 0.84375F},
		}};

		for ( const auto & testCase : cases )
		{
			EXPECT_NEAR(SkyFollowsSun::factorAt(curve, testCase.elevation), testCase.expected, 1.0e-6F) << testCase.elevation << "°";
		}
	}

	TEST(SkyFollowsSunTest, AFactorIsWrittenInStepsOf1Over1024OnlyWhenItMovedBy1Over2048)
	{
		struct Case
		{
			const char * label;
			// The factor last written, or -1 before the first write; -1 is at least 1 away from
			// every valid factor, so even a first factor of 0 counts as a move.
			float last;
			float factor;
			// Empty when the move is too small and the background must be left as it is.
			std::optional< float > written;
		};

		// A power of two, so multiples of the step up to 1 are exact in a float and the written
		// values can be compared without a tolerance.
		constexpr float Step{1.0F / 1024.0F};

		// In steps, 0.3 is 307.2 and goes to 307. From 0.5, which is step 512, a factor at 512.5
		// goes to 513 and one at 511.25 goes to 511, while 512.25 and 511.51 are too close to be
		// written.
		const std::array< Case, 7 > cases{{
			{"the first write, rounded to its step", -1.0F, 0.3F, 307.0F * Step},
			{"the first write of 0", -1.0F, 0.0F, 0.0F},
			{"a quarter step up", 0.5F, 0.5F + Step / 4.0F, std::nullopt},
			{"just under half a step down", 0.5F, 0.5F - Step * 0.49F, std::nullopt},
			{"half a step up", 0.5F, 0.5F + Step / 2.0F, 0.5F + Step},
			{"three quarters of a step down", 0.5F, 0.5F - Step * 0.75F, 0.5F - Step},
			{"from night to day", 10.0F * Step, 1.0F, 1.0F},
		}};

		for ( const auto & testCase : cases )
		{
			EXPECT_EQ(SkyFollowsSun::nextWrite(testCase.last, testCase.factor), testCase.written) << testCase.label;
		}
	}

	namespace
	{
		/* A scene "Dusk" whose node "Observatory" holds a clock on the planet model, on the equator, and the follower "Follower". */
		class SkyFollowsSunSceneTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					m_node = m_scene.root()->createChild("Observatory");
					ASSERT_NE(m_node, nullptr);
					m_clock = std::make_shared< CelestialClock >("Clock", *m_node);
					ASSERT_TRUE(m_node->linkComponent(m_clock));

					/* On the equator the sun goes from the nadir's side to high up each day. */
					CelestialClock::Options options;
					options.latitude = 0.0F;
					m_clock->configure(options);
					m_follower = std::make_shared< SkyFollowsSun >("Follower", *m_node, m_clock);
					ASSERT_TRUE(m_node->linkComponent(m_follower));

					/* Times of the day that put the sun well up, well down and between dusk and day. */
					for ( int minute = 0; minute < 1440; ++minute )
					{
						const double time = minute / 1440.0;
						// The date must match the one in followAt(), or the times found here would
						// give other elevations there.
						m_clock->setDate(80.0, time);
						const float elevation = m_clock->sunElevation();

						// The first minute found in each band is kept. The bands leave a margin
						// around the curve's -6° and 10°: beyond 30° either way the factor is
						// flat, and between -3° and 7° it is strictly between its two ends.
						if ( elevation > 30.0F && !m_day )
						{
							m_day = time;
						}
						else if ( elevation < -30.0F && !m_night )
						{
							m_night = time;
						}
						else if ( elevation > -3.0F && elevation < 7.0F && !m_twilight )
						{
							m_twilight = time;
						}
					}

					// The tests dereference these three without checking; a fatal failure here
					// keeps their bodies from running.
					ASSERT_TRUE(m_day && m_night && m_twilight) << "the planet model's day spans every sun height";
				}

				/** @brief The clock at that time of day, then one cycle of the follower. */
				float
				followAt (double time)
				{
					// The date is set before the cycle, otherwise the follower would work from the
					// previous time.
					m_clock->setDate(80.0, time);
					m_follower->processLogics(m_scene);

					return m_clock->sunElevation();
				}

				// Declared before the scene, so it is destroyed after it: backgrounds built on
				// this provider may be held by the scene until then.
				Tests::ResourceProviderDouble m_provider;
				Scene m_scene{Tests::makeScene("Dusk", 100.0F)};
				std::shared_ptr< Node > m_node;
				std::shared_ptr< CelestialClock > m_clock;
				std::shared_ptr< SkyFollowsSun > m_follower;
				std::optional< double > m_day;
				std::optional< double > m_night;
				std::optional< double > m_twilight;
				Tests::TraceCapture m_traces;
		};
	}

	TEST_F(SkyFollowsSunSceneTest, TheBackgroundIsTheDayLuminanceTimesTheFactorOfTheSunsElevation)
	{
		const auto background = colourBackground(m_provider, "Plain", R"({"Color": [0.2, 0.4, 0.8], "Luminance": 2000})");
		m_scene.setBackground(background);

		EXPECT_EQ(m_follower->factor(), -1.0F) << "nothing written yet";
		const Curve curve = m_follower->curve();
		EXPECT_EQ(curve.duskElevation, -6.0F);
		EXPECT_EQ(curve.dayElevation, 10.0F);

		for ( const auto time : {*m_night, *m_twilight, *m_day} )
		{
			const float elevation = this->followAt(time);
			// Rounded to the same 1/1024 step as the follower's writes, which allows the exact
			// comparison of the factor below.
			const float expected = std::round(expectedFactor(curve, elevation) * 1024.0F) / 1024.0F;

			EXPECT_EQ(m_follower->factor(), expected) << elevation << "°";
			// The product starts from 2000 at each time. Taking the already dimmed luminance as
			// the base would compound the factors from one pass to the next.
			EXPECT_FLOAT_EQ(background->luminance(), 2000.0F * expected) << elevation << "°";
			EXPECT_EQ(m_follower->dayLuminance(), 2000.0F) << "read once, from the background anchored on";
		}

		/* A still sun writes nothing more: a luminance set meanwhile stays. */
		background->setLuminance(123.0F);
		// Same time as the last pass, so the factor has not moved from 1 and the 123 set by hand
		// is not overwritten.
		static_cast< void >(this->followAt(*m_day));
		EXPECT_EQ(background->luminance(), 123.0F);

		/* Binding a clock, configuring and a new background each start over at -1, then write at once. */
		m_follower->bind(m_clock);
		EXPECT_EQ(m_follower->factor(), -1.0F);
		static_cast< void >(this->followAt(*m_day));
		// 2000 and not 123: starting over on the same background keeps the day luminance first
		// read, not the value the background holds now.
		EXPECT_EQ(background->luminance(), 2000.0F);

		m_follower->configure({-12.0F, 20.0F, 0.25F});
		EXPECT_EQ(m_follower->factor(), -1.0F);
		const float night = this->followAt(*m_night);
		// Below the new dusk the factor is the night factor itself. 0.25 is 256 steps exactly,
		// hence 2000 * 0.25 = 500.
		ASSERT_LT(night, -12.0F);
		EXPECT_EQ(m_follower->factor(), 0.25F);
		EXPECT_FLOAT_EQ(background->luminance(), 500.0F);

		const auto other = colourBackground(m_provider, "Other", R"({"Color": [0, 0, 0], "Luminance": 40})");
		m_scene.setBackground(other);
		static_cast< void >(this->followAt(*m_day));
		// A new background brings its own day luminance: 40 replaces 2000, and the day factor of 1
		// leaves it unchanged.
		EXPECT_EQ(m_follower->dayLuminance(), 40.0F);
		EXPECT_EQ(other->luminance(), 40.0F);
		EXPECT_EQ(m_follower->factor(), 1.0F);
	}

	TEST_F(SkyFollowsSunSceneTest, ADayNotAboveDuskTakesTheDefaultsAndTheNightFactorIsHeldWithinZeroAndOne)
	{
		struct Case
		{
			const char * label;
			Curve given;
			Curve taken;
			bool warned;
		};

		// Dusk and day are replaced together, even if just one is out of place, while the night
		// factor given with them is kept. A night factor out of range is clamped without a
		// warning.
		const std::array< Case, 4 > cases{{
			{"day equal to dusk", {5.0F, 5.0F, 0.2F}, {-6.0F, 10.0F, 0.2F}, true},
			{"day below dusk", {10.0F, -6.0F, 0.2F}, {-6.0F, 10.0F, 0.2F}, true},
			{"a night factor above 1", {-3.0F, 4.0F, 1.5F}, {-3.0F, 4.0F, 1.0F}, false},
			{"a negative night factor", {-3.0F, 4.0F, -0.5F}, {-3.0F, 4.0F, 0.0F}, false},
		}};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.label);
			// Cleared for each case, so that the count below covers this one call to configure().
			m_traces.clear();
			m_follower->configure(testCase.given);

			const auto taken = m_follower->curve();
			EXPECT_EQ(taken.duskElevation, testCase.taken.duskElevation);
			EXPECT_EQ(taken.dayElevation, testCase.taken.dayElevation);
			EXPECT_EQ(taken.nightFactor, testCase.taken.nightFactor);
			// The casts make the text read 5° where a float would print as 5.000000. Cases that
			// should not warn expect the same message zero times.
			EXPECT_EQ(m_traces.count(Severity::Warning, "SkyFollowsSun", "The sky follower 'Follower' has its day elevation (" + std::to_string(static_cast< int >(testCase.given.dayElevation)) + "°) not above its dusk elevation (" + std::to_string(static_cast< int >(testCase.given.duskElevation)) + "°): it takes -6° and 10°."), testCase.warned ? 1U : 0U);
		}

		/* A non-finite value is refused and the curve kept. */
		m_traces.clear();
		// The curve still holds the last case of the table, -3°, 4° and 0. The day elevation is
		// the same in both, so it is the night factor staying at 0 instead of 0.5 that shows the
		// whole curve was refused, not just its NaN.
		m_follower->configure({std::nanf(""), 4.0F, 0.5F});
		EXPECT_EQ(m_follower->curve().dayElevation, 4.0F);
		EXPECT_EQ(m_follower->curve().nightFactor, 0.0F);
		EXPECT_EQ(m_traces.count(Severity::Error, "SkyFollowsSun", "Component 'Follower': configure() refused a non-finite value (NaN or infinity), the previous one is kept."), 1U);
	}

	TEST_F(SkyFollowsSunSceneTest, ADynamicSkyIsLeftAloneWithOneWarning)
	{
		auto sky = std::make_shared< Graphics::Renderable::DynamicSkyResource >(m_provider, "Physical");
		const float luminance = sky->luminance();
		m_scene.setBackground(sky);

		for ( const auto time : {*m_night, *m_twilight, *m_day} )
		{
			static_cast< void >(this->followAt(time));
		}

		EXPECT_EQ(sky->luminance(), luminance);
		EXPECT_EQ(m_follower->factor(), -1.0F);
		// Three cycles ran on this sky and the warning was traced once, so it is not repeated at
		// each cycle.
		EXPECT_EQ(m_traces.count(Severity::Warning, "SkyFollowsSun", "The sky follower 'Follower' leaves the dynamic sky 'Physical' alone: a physical sky follows the sun by itself."), 1U);

		/* Without a clock nothing is written either. */
		const auto plain = colourBackground(m_provider, "Plain", R"({"Color": [1, 1, 1], "Luminance": 300})");
		m_scene.setBackground(plain);
		// Unbinding leaves the follower on a plain background it could dim, so the missing clock
		// is what stops the write.
		m_follower->bind(nullptr);
		static_cast< void >(this->followAt(*m_night));
		EXPECT_EQ(plain->luminance(), 300.0F);
		EXPECT_EQ(m_follower->factor(), -1.0F);
	}

	namespace
	{
		/* The adapter reaching the scene "Twilight": the node "Sky" holds the follower "Dimmer", the node "Lamp" a component of another type. */
		class SkyFollowsSunConsoleAdapterTest : public Testing::ConsoleAdapterFixture
		{
			protected:

				SkyFollowsSunConsoleAdapterTest ()
					: ConsoleAdapterFixture{"Twilight", "SkyFollowsSun", &makeSkyFollowsSunConsoleAdapter}
				{
				}

				void
				SetUp () override
				{
					const auto sky = m_scene.root()->createChild("Sky");
					ASSERT_NE(sky, nullptr);
					// No clock is bound, so no factor can be written in these tests and the state
					// stays at -1.
					m_follower = std::make_shared< SkyFollowsSun >("Dimmer", *sky, nullptr);
					m_follower->configure({-4.0F, 12.0F, 0.125F});
					ASSERT_TRUE(sky->linkComponent(m_follower));

					const auto lamp = m_scene.root()->createChild("Lamp");
					ASSERT_NE(lamp, nullptr);
					ASSERT_TRUE(lamp->linkComponent(std::make_shared< Tests::ComponentDouble >("Bulb", *lamp, "PointLight")));

					this->registerAdapter();
				}

				std::shared_ptr< SkyFollowsSun > m_follower;
		};
	}

	TEST_F(SkyFollowsSunConsoleAdapterTest, TheStateShowsTheFactorTheDayLuminanceAndTheCurve)
	{
		auto state = this->stateOf("getState(Sky, Dimmer)");

		EXPECT_EQ(state["name"].asString(), "Dimmer");
		EXPECT_EQ(state["entity"].asString(), "Sky");
		EXPECT_EQ(state["type"].asString(), "SkyFollowsSun");
		EXPECT_DOUBLE_EQ(state["factor"].asDouble(), -1.0);
		// Zero until a cycle has met a background to read the luminance from.
		EXPECT_DOUBLE_EQ(state["dayLuminanceNits"].asDouble(), 0.0);
		EXPECT_DOUBLE_EQ(state["duskElevationDegrees"].asDouble(), -4.0);
		EXPECT_DOUBLE_EQ(state["dayElevationDegrees"].asDouble(), 12.0);
		EXPECT_DOUBLE_EQ(state["nightFactor"].asDouble(), 0.125);

		/* Anchored on a background without a clock: its day luminance shows, the factor stays unwritten. */
		Tests::ResourceProviderDouble provider;
		m_scene.setBackground(colourBackground(provider, "Plain", R"({"Color": [1, 1, 1], "Luminance": 640})"));
		m_follower->processLogics(m_scene);
		// The state is a snapshot and has to be asked for again after the cycle.
		state = this->stateOf("getState(Sky, Dimmer)");
		EXPECT_DOUBLE_EQ(state["dayLuminanceNits"].asDouble(), 640.0);
		EXPECT_DOUBLE_EQ(state["factor"].asDouble(), -1.0);

		/* Another component type is refused by its expected type. */
		const auto reply = this->run("getState(Lamp, Bulb)");
		EXPECT_FALSE(reply.success);
		ASSERT_FALSE(reply.messages.empty());
		EXPECT_NE(reply.messages.front().find("SkyFollowsSun"), std::string::npos) << reply.messages.front();
	}

	/* What MCP clients are told: one read-only command. */
	TEST_F(SkyFollowsSunConsoleAdapterTest, TheCommandsDeclareTheirParametersAndHints)
	{
		Testing::expectDeclaredCommands(*m_adapter, "SkyFollowsSun", "the sky follower", "SkyFollowsSun", {
			{"getState", Console::CommandHint::ReadOnly, {"entity", "component"}}});
	}

	TEST(EnvironmentConsoleAdaptersTest, TheClockTheSkyFollowerAndTheCloudVolumeAdaptersAreAppendedInThisOrder)
	{
		std::vector< std::unique_ptr< Console::ControllableTrait > > adapters;
		// The callback does nothing: the adapters are just listed by name here and no command is
		// run through them.
		appendEnvironmentConsoleAdapters([] (const std::function< void (Scene &) > &) { }, adapters);

		// Fatal, because the lines below index the three entries.
		ASSERT_EQ(adapters.size(), 3U);
		EXPECT_EQ(adapters[0]->consoleName(), "CelestialClock");
		EXPECT_EQ(adapters[1]->consoleName(), "SkyFollowsSun");
		EXPECT_EQ(adapters[2]->consoleName(), "CloudVolume");
	}
}
