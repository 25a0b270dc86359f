/*
 * Checks how Toolkit generates scene nodes, static entities, random coordinates and celestial
 * clocks, and what it logs along the way. The fixture gives each test a new scene and toolkit, but
 * the number that ends a unique name comes from a process-wide counter, so the tests read a number
 * back with numberOf and compare later ones relative to it. Order of calls matters within a test:
 * a Parent or Reusable call changes what the following calls return or where they attach. Messages
 * are checked through a TraceCapture created before the calls whose output it counts.
 */
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scenes/Component/CelestialClock.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Scenes/Toolkit.hpp"
#include "Settings.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Base::Severity;
		using Vector3 = Base::Math::Vector< 3, float >;

		/** @brief The number a unique name ends with: the digits after the base. */
		uint64_t
		numberOf (const std::string & uniqueName, const std::string & base)
		{
			// Searching backwards from position 0 can only match at the start, so a result of 0
			// means the name begins with the base. The expectation is non-fatal: the parsing below
			// still runs after a mismatch.
			EXPECT_EQ(uniqueName.rfind(base, 0), 0U) << uniqueName << " starts with " << base;

			// For "Tree12" and "Tree" this parses "12". A name without digits after the base makes
			// std::stoull throw, which fails the test.
			return std::stoull(uniqueName.substr(base.size()));
		}

		/** @brief A scene over the services that draw nothing, with a toolkit over it. */
		class ToolkitTest : public ::testing::Test
		{
			protected:

				std::shared_ptr< Scene >
				makeSharedScene (const std::string & name)
				{
					auto & services = Tests::sceneServices();

					return std::make_shared< Scene >(services.harness.renderer(), services.audio, name, 1000.0F);
				}

				Settings & settings () { return Tests::sceneServices().harness.platform().settings(); }

				Resources::Manager & resources () { return Tests::sceneServices().harness.resources(); }

				/** @brief Whether two unnamed Simple nodes of a new toolkit are AutoNode0 and AutoNode1 under the root (the misfit on stderr). */
				bool
				firstTwoAutoNodes ()
				{
					// Uses its own toolkit, yet the numbers 0 and 1 depend on no earlier generate
					// call having run anywhere in the process, since a new toolkit does not
					// restart the counter.
					Toolkit toolkit{this->settings(), this->resources(), m_scene};
					const auto first = toolkit.generateNode({}, GenPolicy::Simple, true);
					const auto second = toolkit.generateNode({}, GenPolicy::Simple, true);
					const bool named = first != nullptr && second != nullptr && first->name() == "AutoNode0" && second->name() == "AutoNode1";
					// named is true only when both pointers are non-null, so the short circuit
					// keeps the parent() calls from dereferencing null.
					const bool placed = named && first->parent() == m_scene->root() && second->parent() == m_scene->root();

					if ( !placed )
					{
						// If the printed names are the expected pair, the mismatch lies in the
						// parent, which is not printed.
						std::cerr << "names " << (first != nullptr ? first->name() : "none") << ", " << (second != nullptr ? second->name() : "none") << '\n';
					}

					return placed;
				}

				// Must stay declared before m_toolkit, whose initialiser reads it: members are
				// initialised in declaration order and destroyed in reverse.
				std::shared_ptr< Scene > m_scene{this->makeSharedScene("ToolkitScene")};
				Toolkit m_toolkit{this->settings(), this->resources(), m_scene};
		};

		// The child process can only report back through its exit status, so the boolean becomes 0
		// for success and 1 for failure.
		TEST_F(ToolkitTest, TheFirstNamesOfAFreshProcessAreAutoNode0AndAutoNode1UnderTheRoot)
		{
			/* The counter is shared by the whole process: the check runs alone in a new one (threadsafe death tests
			 * re-run the binary for this test only). */
			EXPECT_EXIT(std::exit(this->firstTwoAutoNodes() ? 0 : 1), ::testing::ExitedWithCode(0), "");
		}

		// If the first node is Tree5, the entity must be AutoNode6 and the second node Tree7: one
		// sequence runs across both kinds of object and all base names.
		TEST_F(ToolkitTest, ANamedCallTakesTheNextNumberAndStaticEntitiesShareTheCounter)
		{
			const auto node = m_toolkit.generateNode("Tree", GenPolicy::Simple, true);
			const auto entity = m_toolkit.generateStaticEntity({}, GenPolicy::Simple);
			const auto next = m_toolkit.generateNode("Tree", GenPolicy::Simple, true);

			ASSERT_NE(node, nullptr);
			ASSERT_NE(entity, nullptr);
			ASSERT_NE(next, nullptr);

			const auto number = numberOf(node->name(), "Tree");
			EXPECT_EQ(numberOf(entity->name(), "AutoNode"), number + 1) << "the static entity's empty name is AutoNode too";
			EXPECT_EQ(numberOf(next->name(), "Tree"), number + 2);
			// The scene registers the entity under its full unique name, number included.
			EXPECT_EQ(m_scene->findStaticEntity(entity->name()), entity);
		}

		TEST_F(ToolkitTest, AReusableNodeIsReturnedByEveryLaterCallWhileTheCounterStillAdvances)
		{
			const auto reusable = m_toolkit.generateNode("Keep", GenPolicy::Reusable, true);
			ASSERT_NE(reusable, nullptr);

			for ( const auto policy : {GenPolicy::Simple, GenPolicy::Parent, GenPolicy::Simple} )
			{
				// Name, policy and the movable flag all differ from the first call, and none has
				// an effect, not even Parent, while a reusable node is held.
				EXPECT_EQ(m_toolkit.generateNode("Other", policy, false), reusable);
			}

			/* Three numbers were spent by the calls that made nothing. */
			const auto probe = m_toolkit.generateStaticEntity("Probe", GenPolicy::Simple);
			// The probe is a static entity because another node call would just return the
			// reusable node and show no new number. With Keep3, the three calls spend 4, 5 and 6,
			// so the probe is Probe7, which is 3 + 4.
			ASSERT_NE(probe, nullptr);
			EXPECT_EQ(numberOf(probe->name(), "Probe"), numberOf(reusable->name(), "Keep") + 4);
			EXPECT_EQ(m_scene->root()->children().size(), 1U) << "only the reusable node was created";
			EXPECT_TRUE(reusable->isMovable()) << "the later calls changed nothing of it";
		}

		TEST_F(ToolkitTest, AParentChainNestsTheFollowingNodesUntilAReusableCallEndsIt)
		{
			const auto parent = m_toolkit.generateNode("Parent", GenPolicy::Parent, true);
			const auto first = m_toolkit.generateNode("Child", GenPolicy::Simple, true);
			const auto second = m_toolkit.generateNode("Child", GenPolicy::Simple, true);

			ASSERT_NE(parent, nullptr);
			ASSERT_NE(first, nullptr);
			ASSERT_NE(second, nullptr);
			EXPECT_EQ(parent->parent(), m_scene->root());
			EXPECT_EQ(first->parent(), parent);
			// The second child is a sibling of the first: a Simple node does not become the parent
			// of the next one.
			EXPECT_EQ(second->parent(), parent);

			/* A second Parent nests under the first and takes its place. */
			const auto inner = m_toolkit.generateNode("Inner", GenPolicy::Parent, true);
			const auto innerChild = m_toolkit.generateNode("Child", GenPolicy::Simple, true);
			ASSERT_NE(inner, nullptr);
			EXPECT_EQ(inner->parent(), parent);
			EXPECT_EQ(innerChild->parent(), inner);

			const auto reusable = m_toolkit.generateNode("Last", GenPolicy::Reusable, true);
			ASSERT_NE(reusable, nullptr);
			EXPECT_EQ(reusable->parent(), inner) << "the Reusable node is made under the open chain";
			// A Parent call made now opens no new chain; it hands back the reusable node, as does
			// the Simple call after it.
			EXPECT_EQ(m_toolkit.generateNode("After", GenPolicy::Parent, true), reusable);
			EXPECT_EQ(m_toolkit.generateNode("After", GenPolicy::Simple, true), reusable);
		}

		TEST_F(ToolkitTest, StaticEntitiesAreRememberedOnlyByAReusableCall)
		{
			/* Parent acts as Simple for static entities. */
			const auto parentLike = m_toolkit.generateStaticEntity("Rock", GenPolicy::Parent);
			const auto plain = m_toolkit.generateStaticEntity("Rock", GenPolicy::Simple);
			ASSERT_NE(parentLike, nullptr);
			ASSERT_NE(plain, nullptr);
			EXPECT_NE(parentLike, plain);

			const auto reusable = m_toolkit.generateStaticEntity("Kept", GenPolicy::Reusable);
			ASSERT_NE(reusable, nullptr);
			EXPECT_EQ(m_toolkit.generateStaticEntity("Rock", GenPolicy::Simple), reusable);
			EXPECT_EQ(m_toolkit.generateStaticEntity("Rock", GenPolicy::Parent), reusable);
			// Two rocks and the kept entity: the two calls that returned the kept one added
			// nothing to the scene.
			EXPECT_EQ(m_scene->staticEntityNames().size(), 3U);

			/* The node state is independent. */
			const auto node = m_toolkit.generateNode("Free", GenPolicy::Simple, true);
			ASSERT_NE(node, nullptr);
			// A remembered static entity neither replaces the new node nor becomes its parent.
			EXPECT_EQ(node->parent(), m_scene->root());
		}

		TEST_F(ToolkitTest, NodesAndEntitiesAreMadeAtTheCursorAndTheTwoPointFormsTurnOppositeWays)
		{
			// The cursor shares X and Y with the target used below, so the direction to it is (0,
			// 0, 5), or (0, 0, 1) once normalised, and only the Z sign has to be checked. Both
			// calls read the same position, so generating does not reset the cursor.
			m_toolkit.cursor().setPosition(10.0F, 0.0F, 0.0F);

			const auto node = m_toolkit.generateNode(Vector3{10.0F, 0.0F, 5.0F}, "Looker", GenPolicy::Simple, false);
			const auto entity = m_toolkit.generateStaticEntity(Vector3{10.0F, 0.0F, 5.0F}, "Facer", GenPolicy::Simple);
			ASSERT_NE(node, nullptr);
			ASSERT_NE(entity, nullptr);

			EXPECT_FLOAT_EQ(node->localCoordinates().position()[0], 10.0F);
			EXPECT_FLOAT_EQ(entity->localCoordinates().position()[0], 10.0F);
			EXPECT_FALSE(node->isMovable());

			/* The node's back points to the target (it turns away), the entity's back away from it (it faces it). */
			EXPECT_NEAR(node->localCoordinates().backwardVector()[2], 1.0F, 1e-5F);
			EXPECT_NEAR(entity->localCoordinates().backwardVector()[2], -1.0F, 1e-5F);
		}

		TEST_F(ToolkitTest, WithoutAScenePrintsTheNamedErrorAndMakesNothing)
		{
			Toolkit toolkit{this->settings(), this->resources(), nullptr};
			// Must exist before the two generate calls, since their messages are counted from it.
			Tests::TraceCapture capture;

			const auto node = toolkit.generateNode("Lost", GenPolicy::Simple, true);
			const auto entity = toolkit.generateStaticEntity("Lost", GenPolicy::Simple);

			EXPECT_EQ(node, nullptr);
			EXPECT_EQ(entity, nullptr);

			size_t nodeMessages = 0;
			size_t entityMessages = 0;

			for ( const auto & entry : capture.entries() )
			{
				if ( entry.severity != Severity::Error || entry.tag != Toolkit::TracerTag )
				{
					continue;
				}

				// The number after the name is unknown because no object comes back, so only the
				// text on either side of it is matched. The && binds tighter than the conditional,
				// so 1 is added only when both ends match.
				nodeMessages += entry.message.starts_with("There is no linked scene to create a scene node 'Lost") && entry.message.ends_with("' !") ? 1 : 0;
				entityMessages += entry.message.starts_with("There is no linked scene to create a static entity 'Lost") && entry.message.ends_with("' !") ? 1 : 0;
			}

			EXPECT_EQ(nodeMessages, 1U);
			EXPECT_EQ(entityMessages, 1U);
		}

		TEST_F(ToolkitTest, ARefusedStaticEntityNameIsReportedAndLeavesTheStateSimple)
		{
			/* The next unique name is taken beforehand: the scene refuses it. */
			const auto probe = m_toolkit.generateStaticEntity("Taken", GenPolicy::Simple);
			ASSERT_NE(probe, nullptr);
			// Predicts the toolkit's next name: after Taken7 it is Taken8. Creating that one
			// directly on the scene spends no number, so the next toolkit call collides with it.
			// Another generate call in between would move the counter past the collision.
			const auto takenName = "Taken" + std::to_string(numberOf(probe->name(), "Taken") + 1);
			ASSERT_NE(m_scene->createStaticEntity(takenName, {}), nullptr);

			Tests::TraceCapture capture;
			// Reusable is the policy that would remember its result, so a failed call that changed
			// the state would show up in the calls below.
			EXPECT_EQ(m_toolkit.generateStaticEntity("Taken", GenPolicy::Reusable), nullptr);
			EXPECT_EQ(capture.count(Severity::Error, Toolkit::TracerTag, "Unable to create a static entity '" + takenName + "' !"), 1U);

			/* Nothing was remembered: the next call creates again. */
			const auto next = m_toolkit.generateStaticEntity("Taken", GenPolicy::Simple);
			const auto another = m_toolkit.generateStaticEntity("Taken", GenPolicy::Simple);
			// A non-null result also shows that the refused call spent its number; otherwise the
			// same taken name would be tried and refused again.
			ASSERT_NE(next, nullptr);
			EXPECT_NE(next, another);
		}

		TEST_F(ToolkitTest, RandomCoordinatesLieWithinTheBoundsGivenInEitherOrder)
		{
			struct BoundsCase
			{
				float bound1;
				float bound2;
				size_t count;
			};

			// Covers descending bounds, ascending bounds, equal bounds where each value must be
			// that bound, and a count of zero that must give an empty list.
			for ( const auto & [bound1, bound2, count] : std::vector< BoundsCase >{{10.0F, -10.0F, 300}, {-10.0F, 10.0F, 300}, {2.5F, 2.5F, 4}, {0.0F, 1.0F, 0}} )
			{
				const auto frames = m_toolkit.generateRandomCoordinates(count, bound1, bound2);
				const auto low = std::min(bound1, bound2);
				const auto high = std::max(bound1, bound2);

				ASSERT_EQ(frames.size(), count);

				// The two extremes start at the opposite ends, so the first value drawn can
				// replace them both.
				float spreadLow = high;
				float spreadHigh = low;

				for ( const auto & frame : frames )
				{
					for ( size_t axis = 0; axis < 3; ++axis )
					{
						const auto value = frame.position()[axis];
						EXPECT_GE(value, low);
						// The upper bound is excluded, except when both bounds are equal: value <
						// high could then never hold.
						EXPECT_TRUE(value < high || (low == high && value == low)) << value << " in [" << low << ", " << high << ")";
						spreadLow = std::min(spreadLow, value);
						spreadHigh = std::max(spreadHigh, value);
					}

					EXPECT_EQ(frame.backwardVector(), (Vector3{0.0F, 0.0F, 1.0F})) << "orientation stays identity";
					EXPECT_EQ(frame.scalingFactor(), (Vector3{1.0F, 1.0F, 1.0F}));
				}

				// Small counts are skipped because they may miss the ends by chance. With bounds
				// of ±10, some value must fall below -8 and some above 8; 900 uniform draws
				// missing one such tenth has a chance of 0.9^900, about 1 in 10^41.
				if ( count > 100 && low < high )
				{
					/* 900 draws cover both halves of the range. */
					EXPECT_LT(spreadLow, low + (high - low) * 0.1F);
					EXPECT_GT(spreadHigh, high - (high - low) * 0.1F);
				}
			}
		}

		TEST_F(ToolkitTest, TheViewDistanceSettingIsRangeChecked)
		{
			struct DistanceCase
			{
				float stored;
				float expected;
			};

			// One million is still accepted, while zero, a negative value and 2000002 fall back to
			// 10000.
			for ( const auto & [stored, expected] : std::vector< DistanceCase >{{5000.0F, 5000.0F}, {1000000.0F, 1000000.0F}, {0.0F, 10000.0F}, {-3.0F, 10000.0F}, {1000001.0F * 2.0F, 10000.0F}} )
			{
				this->settings().set< float >(Toolkit::ViewDistanceKey, stored);
				// The toolkit was built before these values were stored, so the setting has to be
				// read at each call, not once at construction.
				EXPECT_FLOAT_EQ(m_toolkit.viewDistanceSetting(), expected) << "stored " << stored;
			}

			// Puts the default back, because the settings belong to the test services and not to
			// this fixture.
			this->settings().set< float >(Toolkit::ViewDistanceKey, Toolkit::DefaultViewDistance);
		}

		/** @brief Two moons, the planet model, values that print plainly. */
		Component::CelestialClock::Options
		twoMoonOptions ()
		{
			Component::CelestialClock::Options options{};
			options.siderealDay = 86000.0;
			// With no orbital period the solar day equals the sidereal day, which is why the
			// expected messages report a solar day of 86000 s.
			options.orbitalPeriod = 0.0;
			options.latitude = 48.5F;
			options.timeScale = 60.0F;
			options.zenithIlluminance = 100000.0F;
			options.moons = {Component::CelestialClock::Moon{}, Component::CelestialClock::Moon{}};

			return options;
		}

		TEST_F(ToolkitTest, ACelestialClockGetsItsPivotSunClockAndTwoBoundMoons)
		{
			Tests::TraceCapture capture;
			auto options = twoMoonOptions();
			options.startRunning = true;

			const auto [pivot, clock] = m_toolkit.generateCelestialClock("Sky", options, DirectionalShadowOptions{});
			ASSERT_NE(pivot, nullptr);
			ASSERT_NE(clock, nullptr);

			const auto pivotNumber = numberOf(pivot->name(), "Sky");
			EXPECT_EQ(pivot->parent(), m_scene->root());
			EXPECT_EQ(clock->name(), "SkyClock");
			EXPECT_EQ(pivot->getComponent("SkyClock"), clock);
			EXPECT_TRUE(clock->isRunning()) << "the options asked it to run";

			const auto sun = std::dynamic_pointer_cast< Component::DirectionalLight >(pivot->getComponent("Sky"));
			ASSERT_NE(sun, nullptr);
			EXPECT_EQ(clock->sunLight(), sun);

			for ( uint32_t index = 0; index < 2; ++index )
			{
				const auto moonName = "SkyMoon" + std::to_string(index);
				// Node names carry two numbers: the moon's index, then the unique number. If the
				// pivot is Sky7, the moons are SkyMoon08 and SkyMoon19, so the pivot is generated
				// first and the moons follow in index order. The light components keep the plain
				// names SkyMoon0 and SkyMoon1.
				const auto moonNode = m_scene->findNode(moonName + std::to_string(pivotNumber + 1 + index));
				ASSERT_NE(moonNode, nullptr) << moonName;
				EXPECT_EQ(moonNode->parent(), m_scene->root());

				const auto moonLight = std::dynamic_pointer_cast< Component::DirectionalLight >(moonNode->getComponent(moonName));
				ASSERT_NE(moonLight, nullptr) << moonName;
				EXPECT_EQ(clock->moonLight(index), moonLight) << "bound as moon " << index;
			}

			EXPECT_EQ(capture.count(Severity::Info, Toolkit::TracerTag, "Celestial clock 'Sky': latitude 48.5°, solar day 86000 s, 60× real time, 2 moon(s), 100000 lx at the zenith, no shadow map, pivot under 'root'."), 1U);
		}

		TEST_F(ToolkitTest, ACelestialClockWithoutMoonsUnderAParentChainStandsStill)
		{
			const auto parent = m_toolkit.generateNode("Holder", GenPolicy::Parent, true);
			ASSERT_NE(parent, nullptr);

			Tests::TraceCapture capture;
			auto options = twoMoonOptions();
			// Clearing the list leaves the clock with no moon to bind, so asking for moon 0 must
			// give null.
			options.moons.clear();
			options.timeScale = 0.5F;

			const auto [pivot, clock] = m_toolkit.generateCelestialClock("Calm", options, DirectionalShadowOptions{});
			ASSERT_NE(pivot, nullptr);
			ASSERT_NE(clock, nullptr);
			EXPECT_EQ(pivot->parent(), parent);
			// The options never set startRunning here, so the clock must stay stopped although its
			// time scale is not zero.
			EXPECT_FALSE(clock->isRunning());
			EXPECT_EQ(clock->moonLight(0), nullptr);
			EXPECT_EQ(capture.count(Severity::Info, Toolkit::TracerTag, "Celestial clock 'Calm': latitude 48.5°, solar day 86000 s, 0.5× real time, 0 moon(s), 100000 lx at the zenith, no shadow map, pivot under '" + parent->name() + "'."), 1U);
		}

		TEST_F(ToolkitTest, ACelestialClockOnAReusableNodePutsEveryLightOnThatNode)
		{
			const auto shared = m_toolkit.generateNode("One", GenPolicy::Reusable, true);
			ASSERT_NE(shared, nullptr);

			const auto [pivot, clock] = m_toolkit.generateCelestialClock("Sky", twoMoonOptions(), DirectionalShadowOptions{});
			// The pivot and moon requests go through the same node state, so each gets the
			// reusable node back. The sun and the moons can share it because their component names
			// differ.
			ASSERT_EQ(pivot, shared);
			ASSERT_NE(clock, nullptr);
			EXPECT_NE(shared->getComponent("Sky"), nullptr);
			EXPECT_NE(shared->getComponent("SkyMoon0"), nullptr);
			EXPECT_NE(shared->getComponent("SkyMoon1"), nullptr);
			EXPECT_EQ(clock->moonLight(1), shared->getComponent("SkyMoon1"));
		}
	}
}
