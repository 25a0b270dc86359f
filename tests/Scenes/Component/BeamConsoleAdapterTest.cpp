/*
 * Checks the console commands of a beam, and the point-list parser they rely on, from command text
 * to reply, state and drawn pixels. The parser is tested alone first, then commands run as strings
 * against two fixtures. One holds a beam without a material and covers curves, end targets,
 * argument errors and the refusal of look commands. The other gives the beam a material and
 * compares a rendered frame with the points sent. Both register the adapter in SetUp(), before a
 * command runs, and the strings name nodes and components exactly as the tests create them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <tuple>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConsoleAdapterTesting.hpp"
#include "Graphics/Material/BeamResource.hpp"
#include "RibbonDrawingTesting.hpp"
#include "Scenes/Component/Beam.hpp"
#include "Scenes/Component/BeamConsoleAdapter.hpp"
#include "Scenes/Node.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/Eventually.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::OutputKind;
		using Vector3 = Base::Math::Vector< 3, float >;

		/* Point lists: segments at semicolons, three finite numbers each, blanks or commas between them. */
		TEST(PointList, TextsGiveTheirPointsOrAreRefusedWhole)
		{
			using Points = std::vector< Vector3 >;

			struct ListCase
			{
				const char * text;
				// Two different outcomes must stay apart here: an empty list is an accepted text
				// that holds no point, while nullopt is a refused text.
				std::optional< Points > points;
			};

			// A segment needs three finite floats and what follows the third number is dropped, so
			// "1 2 3 4" gives {1, 2, 3}. 1e39 is refused because it exceeds the largest float,
			// about 3.4e38. A newline separates numbers, as in "+1 -2\n3", yet a last segment made
			// of a newline alone is not blank: "1 2 3;" is accepted and "1 2 3;\n" refused.
			const std::vector< ListCase > cases{
				{"", Points{}},
				{"  \t ", Points{}},
				{"0 0 0; 1.5, 2, -3; 4 0 1e2", Points{{0, 0, 0}, {1.5F, 2, -3}, {4, 0, 100}}},
				{"1,2,3;1 2 3; 1, 2, 3", Points{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
				{"1 2 3;", Points{{1, 2, 3}}},
				{"1 2 3;;4 5 6", Points{{1, 2, 3}, {4, 5, 6}}},
				{"1 2 3 4", Points{{1, 2, 3}}},
				/* A comma reads as a blank: doubled, or alone in a segment. */
				{"1,,2 ,3; , ,\t;4 5 6", Points{{1, 2, 3}, {4, 5, 6}}},
				{"+1 -2\n3", Points{{1, -2, 3}}},
				{"1 2", std::nullopt},
				{"1 2 3; a b c", std::nullopt},
				{"1 2 nan", std::nullopt},
				{"inf 0 0", std::nullopt},
				{"1e39 0 0", std::nullopt},
				{"1 2 3;\n", std::nullopt},
				{"+-1 2 3", std::nullopt}};

			for ( const auto & listCase : cases )
			{
				// Compares the optionals themselves, so a refused text never passes for an empty
				// list.
				EXPECT_EQ(parsePointList(listCase.text), listCase.points) << '"' << listCase.text << '"';
			}
		}

		/*
		 * The adapter reaching a scene named "Hotel" (Testing::ConsoleAdapterFixture): the node "Tower" holds the beam
		 * "Arc" (no renderer runs: it has no material), the node "Drone" is a target, the node "Lamp" holds a component of
		 * another type.
		 */
		class BeamConsoleAdapterTest : public Testing::ConsoleAdapterFixture
		{
			protected:

				BeamConsoleAdapterTest ()
					: ConsoleAdapterFixture{"Hotel", "Beam", &makeBeamConsoleAdapter}
				{
				}

				void
				SetUp () override
				{
					const auto tower = m_scene.root()->createChild("Tower");
					ASSERT_NE(tower, nullptr);
					// Built directly, without graphics resources, which is why the beam has no
					// material. The tests on missing look values and on refused look commands
					// depend on that.
					m_beam = std::make_shared< Beam >("Arc", *tower);
					ASSERT_TRUE(tower->linkComponent(m_beam));

					m_drone = m_scene.root()->createChild("Drone");
					ASSERT_NE(m_drone, nullptr);

					const auto lamp = m_scene.root()->createChild("Lamp");
					ASSERT_NE(lamp, nullptr);
					// The double reports the type "PointLight", the word that the wrong-type error
					// must repeat.
					ASSERT_TRUE(lamp->linkComponent(std::make_shared< Tests::ComponentDouble >("Bulb", *lamp, "PointLight")));

					this->registerAdapter();
				}

				// Kept so that tests can compare the beam itself with what the replies claim.
				std::shared_ptr< Beam > m_beam;
				// The expected target of setEndTarget, compared by pointer and not only by name.
				std::shared_ptr< Node > m_drone;
		};

		/* What MCP clients are told: getState reads, the eleven others are idempotent, none is destructive. */
		TEST_F(BeamConsoleAdapterTest, TheCommandsDeclareTheirParametersAndHints)
		{
			using enum Console::CommandHint;
			// The question mark marks a parameter that may be left out: setPoints runs without
			// "closed" and then takes false.
			Testing::expectDeclaredCommands(*m_adapter, "Beam", "the beam", "Beam", {
				{"getState", ReadOnly, {"entity", "component"}},
				{"setPoints", Idempotent, {"entity", "component", "kind", "points", "closed?"}},
				{"setTolerance", Idempotent, {"entity", "component", "tolerance"}},
				{"setStart", Idempotent, {"entity", "component", "x", "y", "z"}},
				{"setEnd", Idempotent, {"entity", "component", "x", "y", "z"}},
				{"setEndTarget", Idempotent, {"entity", "component", "target", "x", "y", "z"}},
				{"setEnabled", Idempotent, {"entity", "component", "state"}},
				{"setColor", Idempotent, {"entity", "component", "red", "green", "blue"}},
				{"setLuminance", Idempotent, {"entity", "component", "nits"}},
				{"setWidth", Idempotent, {"entity", "component", "halfWidth", "coreExponent"}},
				{"setArc", Idempotent, {"entity", "component", "amplitude", "frequency", "octaves"}},
				{"setArcMotion", Idempotent, {"entity", "component", "seed", "restrikeRate", "drift"}}});
		}

		// Fixes the state of a beam nobody has configured: an open polyline of two points, one
		// unit long and ending at x = 1. Other tests start from these defaults, such as the length
		// of 2 after setStart moves the start to x = -1.
		TEST_F(BeamConsoleAdapterTest, TheStateShowsTheCurveTheEndsAndNoLookWithoutAMaterial)
		{
			const auto reply = this->run("getState(Tower, Arc)");
			ASSERT_TRUE(reply.success);
			ASSERT_EQ(reply.messages.size(), 1U);

			const auto & state = reply.state;
			EXPECT_EQ(state["name"].asString(), "Arc");
			EXPECT_EQ(state["entity"].asString(), "Tower");
			EXPECT_EQ(state["type"].asString(), "Beam");
			EXPECT_TRUE(state["enabled"].asBool());
			EXPECT_EQ(state["segmentCount"].asUInt(), 64U);
			// Stations bound the segments, so there is one more of them: 64 segments, 65 stations.
			EXPECT_EQ(state["stationCount"].asUInt(), 65U);
			EXPECT_EQ(state["kind"].asString(), "Polyline");
			EXPECT_FALSE(state["closed"].asBool());
			EXPECT_EQ(state["sourcePointCount"].asUInt(), 2U);
			EXPECT_DOUBLE_EQ(state["length"].asDouble(), 1.0);
			EXPECT_EQ(state["end"][0].asDouble(), 1.0);
			EXPECT_TRUE(state["endTarget"].isNull());
			// isNull() is also true for a key that is absent, so isMember() is what proves that
			// the offset is left out when no target is followed.
			EXPECT_FALSE(state.isMember("endTargetOffset"));
			EXPECT_FALSE(state.isMember("color")) << "no material, no look";
		}

		/* Each command's own checks answer first, whatever the scene holds, and change nothing. */
		TEST_F(BeamConsoleAdapterTest, ArgumentChecksAnswerBeforeTheSceneIsTouched)
		{
			// The commands aim at "Nowhere", which names no node. Were the entity looked up first,
			// the reply would be about the missing entity and not the error listed here.
			struct CheckCase
			{
				const char * command;
				const char * error;
			};

			// The second row has both a bad kind and bad points and expects the points error,
			// which fixes the order of those two checks. The next rows show that kind names are
			// case-sensitive and that a curve kind outside the three listed is refused by name.
			const std::vector< CheckCase > cases{
				{"setPoints(Nowhere, Arc, Polyline, \"1 2 3\")", "Malformed points: \"x y z; x y z; ...\", finite numbers, 2 points at least."},
				{"setPoints(Nowhere, Arc, Bezier, \"1 2\")", "Malformed points: \"x y z; x y z; ...\", finite numbers, 2 points at least."},
				{"setPoints(Nowhere, Arc, polyline, \"0 0 0; 1 1 1\")", "Unknown kind 'polyline' (Polyline, UniformBSpline or CatmullRom)."},
				{"setPoints(Nowhere, Arc, BezierPath, \"0 0 0; 1 1 1\")", "Unknown kind 'BezierPath' (Polyline, UniformBSpline or CatmullRom)."},
				{"setTolerance(Nowhere, Arc, 0)", "The tolerance must be a finite number above 0."},
				{"setTolerance(Nowhere, Arc, -0.5)", "The tolerance must be a finite number above 0."},
				{"setColor(Nowhere, Arc, 0.5, -0.1, 1)", "The colour channels must be finite, 0 or more."},
				{"setLuminance(Nowhere, Arc, -1)", "The luminance must be a finite number of nits, 0 or more."},
				{"setWidth(Nowhere, Arc, -0.1, 2)", "The half width must be finite, 0 or more; the exponent finite."},
				{"setArc(Nowhere, Arc, 0.1, 4, 0)", "The amplitude and frequency must be finite, 0 or more; the octaves 1 or more."},
				{"setArcMotion(Nowhere, Arc, -1, 0, 0)", "The seed must be 0 or more, the re-strike rate finite and 0 or more, the drift finite."}};

			for ( const auto & checkCase : cases )
			{
				const auto reply = this->run(checkCase.command);

				EXPECT_FALSE(reply.success) << checkCase.command;
				ASSERT_EQ(reply.messages.size(), 1U) << checkCase.command;
				EXPECT_EQ(reply.messages[0], checkCase.error) << checkCase.command;
			}

			// The revision is still the one the beam has after SetUp(), so none of the refused
			// commands touched its render state.
			EXPECT_EQ(m_beam->renderStateRevision(), 1U);
		}

		// One beam goes through all the steps, so each reply shows what the earlier commands left:
		// three Catmull-Rom points, then the tolerance, then a closed polyline, then the
		// visibility.
		TEST_F(BeamConsoleAdapterTest, PointsToleranceAndVisibilityReshapeTheBeam)
		{
			auto reply = this->run("setPoints(Tower, Arc, CatmullRom, \"0 0 0; 1 1 0; 2 0 0\")");
			ASSERT_TRUE(reply.success) << (reply.messages.empty() ? "" : reply.messages[0]);
			EXPECT_EQ(reply.messages[0], "Beam 'Arc' curve set.");
			EXPECT_EQ(reply.state["kind"].asString(), "CatmullRom");
			EXPECT_FALSE(reply.state["closed"].asBool()) << "closed defaults to false";
			EXPECT_EQ(reply.state["sourcePointCount"].asUInt(), 3U);
			EXPECT_EQ(m_beam->kind(), Base::Math::CurveKind::CatmullRom);

			reply = this->run("setTolerance(Tower, Arc, 0.000001)");
			ASSERT_TRUE(reply.success);
			// The request of 0.000001 is valid but below the beam's floor, so it is raised to
			// 0.00001 and not refused. The cast back to float removes the digits gained by
			// widening to double before the comparison.
			EXPECT_FLOAT_EQ(static_cast< float >(reply.state["tolerance"].asDouble()), 0.00001F) << "the beam's floor shows";

			reply = this->run("setPoints(Tower, Arc, Polyline, \"0 0 0; 0 2 0\", true)");
			ASSERT_TRUE(reply.success);
			EXPECT_TRUE(reply.state["closed"].asBool());

			// The hide command appears twice on purpose: repeating it must succeed with the same
			// message and state, as its idempotent hint promises.
			for ( const auto & [command, message, shown] : {std::tuple{"setEnabled(Tower, Arc, false)", "Beam 'Arc' hidden.", false}, std::tuple{"setEnabled(Tower, Arc, false)", "Beam 'Arc' hidden.", false}, std::tuple{"setEnabled(Tower, Arc, true)", "Beam 'Arc' shown.", true}} )
			{
				reply = this->run(command);
				ASSERT_TRUE(reply.success) << command;
				EXPECT_EQ(reply.messages[0], message);
				EXPECT_EQ(reply.state["enabled"].asBool(), shown);
			}
		}

		/* The points text through setPoints: a refused text changes nothing, a blank segment is skipped. */
		TEST_F(BeamConsoleAdapterTest, SetPointsTakesThePointListOrRefusesItWhole)
		{
			struct ListCase
			{
				const char * points;
				// Zero marks a text that must be refused; otherwise this is the number of points
				// the beam must report.
				size_t pointCount;
			};

			// One bad segment refuses the whole text, as in "0 0 0; 1 2". In ";;0 0 0;1,2,3 4;"
			// the blank segments are skipped and the trailing 4 dropped, leaving two points. The
			// accepted texts all describe the same two points, so one expected list serves them
			// all.
			const std::vector< ListCase > cases{
				{"1 2", 0},
				{"0 0 0; 1 2", 0},
				{"0 0 0; 1 2 nan", 0},
				{"1e39 0 0; 0 0 0", 0},
				{"0 0 0;\n", 0},
				{"0 0 0; \t ; 1 2 3;", 2},
				{";;0 0 0;1,2,3 4;", 2}};

			for ( const auto & listCase : cases )
			{
				// Taken again for each case, since an accepted text changes the beam. Comparing
				// the whole state also catches a change to something other than the points.
				const auto before = this->stateOf("getState(Tower, Arc)");
				// The quotes keep the list together as one argument, although it may contain the
				// commas that separate arguments.
				const auto reply = this->run(std::string{"setPoints(Tower, Arc, Polyline, \""} + listCase.points + "\")");

				if ( listCase.pointCount == 0 )
				{
					EXPECT_FALSE(reply.success) << listCase.points;
					EXPECT_EQ(reply.messages, std::vector< std::string >{"Malformed points: \"x y z; x y z; ...\", finite numbers, 2 points at least."}) << listCase.points;
					EXPECT_EQ(this->stateOf("getState(Tower, Arc)"), before) << listCase.points;

					continue;
				}

				ASSERT_TRUE(reply.success) << listCase.points;
				EXPECT_EQ(reply.messages[0], "Beam 'Arc' curve set.");
				EXPECT_EQ(reply.state["sourcePointCount"].asUInt(), listCase.pointCount) << listCase.points;
				EXPECT_EQ(m_beam->sourcePoints(), (std::vector< Vector3 >{{0, 0, 0}, {1, 2, 3}})) << listCase.points;
			}
		}

		/* A curve whose polyline would pass 2^20 points is refused by the beam, which keeps the one it had. */
		TEST_F(BeamConsoleAdapterTest, ACurvePastThePointsLimitIsRefusedAndTheOldOneKept)
		{
			// The lambda lets the shared helper send its commands through this fixture, while the
			// beam passed beside it can be inspected directly.
			Testing::expectCurvesPastThePointsLimitRefused(*m_beam, "Beam", "Tower, Arc", [this] (const std::string & command) { return this->run(command); });
		}

		/* The end follows an entity resolved in the same access; setEnd drops it; the errors come in the flow's order. */
		TEST_F(BeamConsoleAdapterTest, EndTargetIsResolvedInTheSceneAndDroppedBySetEnd)
		{
			auto reply = this->run("setEndTarget(Tower, Arc, Drone, 0, 1, 0)");
			ASSERT_TRUE(reply.success) << (reply.messages.empty() ? "" : reply.messages[0]);
			EXPECT_EQ(reply.messages[0], "Beam 'Arc' now follows 'Drone'.");
			EXPECT_EQ(reply.state["endTarget"].asString(), "Drone");
			EXPECT_EQ(reply.state["endTargetOffset"][1].asDouble(), 1.0);
			// The beam holds its target weakly, so lock() is needed to compare it with the node.
			EXPECT_EQ(m_beam->endTarget().lock(), m_drone);

			reply = this->run("setEnd(Tower, Arc, 0, 0, 5)");
			ASSERT_TRUE(reply.success);
			EXPECT_EQ(reply.messages[0], "Beam 'Arc' end set.");
			EXPECT_TRUE(reply.state["endTarget"].isNull());
			EXPECT_EQ(reply.state["end"][2].asDouble(), 5.0);

			struct FailureCase
			{
				const char * command;
				// Only the beginning of the message is compared; any text after it is left
				// unchecked.
				const char * startsWith;
			};

			// The rows fix the order of the lookups: the component to change, then the target
			// entity, then the component's type. "Spark" is reported although "Nowhere" is missing
			// too, and "Bulb" is reported as a PointLight only once the target exists.
			const std::vector< FailureCase > failures{
				{"setEndTarget(Tower, Spark, Nowhere, 0, 0, 0)", "'Tower' has no component named 'Spark'"},
				{"setEndTarget(Tower, Arc, Nowhere, 0, 0, 0)", "No entity at 'Nowhere'"},
				{"setEndTarget(Lamp, Bulb, Nowhere, 0, 0, 0)", "No entity at 'Nowhere'"},
				{"setEndTarget(Lamp, Bulb, Drone, 0, 0, 0)", "The component 'Bulb' of 'Lamp' is a PointLight, not a Beam."}};

			for ( const auto & failure : failures )
			{
				reply = this->run(failure.command);
				EXPECT_FALSE(reply.success) << failure.command;
				ASSERT_EQ(reply.messages.size(), 1U) << failure.command;
				// rfind() with position 0 can match only at the very start, so a result of 0 means
				// that the message has this prefix.
				EXPECT_EQ(reply.messages[0].rfind(failure.startsWith, 0), 0U) << failure.command << ": " << reply.messages[0];
			}

			// setEnd dropped the target, and none of the failed commands set a new one.
			EXPECT_EQ(m_beam->endTarget().lock(), nullptr);

			// Repeats a command that is valid in this scene, so the missing active scene is the
			// only reason left for a failure.
			m_activeScene = nullptr;
			reply = this->run("setEndTarget(Tower, Arc, Drone, 0, 0, 0)");
			EXPECT_FALSE(reply.success);
			EXPECT_EQ(reply.messages, (std::vector< std::string >{"No active scene !"}));
		}

		/* Without a material, the five look commands answer so, and a shape command still works. */
		TEST_F(BeamConsoleAdapterTest, LookCommandsNeedAMaterial)
		{
			// The values pass the commands' own range checks, which answer first. A value out of
			// range would give a range error and hide the missing material.
			for ( const auto * command : {"setColor(Tower, Arc, 1, 0.5, 2)", "setLuminance(Tower, Arc, 100)", "setWidth(Tower, Arc, 0.1, 0.05)", "setArc(Tower, Arc, 0, 4, 12)", "setArcMotion(Tower, Arc, 16777217, 1, -2)"} )
			{
				const auto reply = this->run(command);
				EXPECT_FALSE(reply.success) << command;
				EXPECT_EQ(reply.messages, (std::vector< std::string >{"Beam 'Arc' has no material."})) << command;
			}

			const auto reply = this->run("setStart(Tower, Arc, -1, 0, 0)");
			ASSERT_TRUE(reply.success);
			EXPECT_EQ(reply.messages[0], "Beam 'Arc' start set.");
			EXPECT_EQ(reply.state["start"][0].asDouble(), -1.0);
			// The start moved to x = -1 and the end stayed at its default x = 1, hence a length of
			// 2.
			EXPECT_DOUBLE_EQ(reply.state["length"].asDouble(), 2.0);
		}

		/*
		 * The adapter over a scene drawn on lavapipe (Testing::RibbonDrawingFixture): the beam "Laser" of the entity
		 * "Mast", with its material, reshaped and restyled through the console.
		 */
		class BeamConsoleAdapterDrawingTest : public Testing::RibbonDrawingFixture
		{
			protected:

				void
				SetUp () override
				{
					RibbonDrawingFixture::SetUp();
					// A fatal assertion in the base SetUp() only returns from that function, so
					// this check stops the setup here as well.
					ASSERT_FALSE(this->HasFatalFailure());
					ASSERT_TRUE(m_adapter->registerToObject(m_managerObject));
				}

				Testing::Reply
				run (const std::string & command)
				{
					return Tests::runCommand(m_managerObject, "Beam." + command);
				}

				// Declared before the adapter registered to it, and therefore destroyed after it.
				Tests::TestControllable m_managerObject{"SceneManagerService"};
				// The lambda reads m_scene at each access and not when the adapter is built, so it
				// follows the fixture's current scene. Without a scene it does not call the
				// function.
				std::unique_ptr< Console::ControllableTrait > m_adapter{makeBeamConsoleAdapter([this] (const std::function< void (Scene &) > & function) {
					if ( m_scene != nullptr )
					{
						function(*m_scene);
					}
				})};
		};

		/*
		 * setPoints bends the beam through three points: in the frame read back, the ribbon covers the middle half of its
		 * width along the segments the test projects of the given points (its square ends left out), and nothing lies
		 * 2 pixels beyond its edge, where its first straight curve was drawn included.
		 */
		TEST_F(BeamConsoleAdapterDrawingTest, SetPointsDrawsTheRibbonThroughTheGivenPoints)
		{
			const Vector3 position{0.0F, 0.5F, 0.0F};
			m_entity = m_scene->createStaticEntity("Mast", Testing::Frame{position});
			ASSERT_NE(m_entity, nullptr);

			// Passing the resources gives this beam the material that setWidth and setLuminance
			// require.
			const auto beam = m_entity->componentBuilder< Beam >("Laser").build(Beam::DefaultSegmentCount, &this->resources());
			ASSERT_NE(beam, nullptr);
			ASSERT_NE(beam->material(), nullptr);
			// The material may still be loading after the build, so the test waits for it before
			// styling and drawing.
			ASSERT_TRUE(Tests::eventually([&beam] { return beam->material()->isLoaded(); }));

			/* A laser 0.3 m wide each side, bright enough to saturate its core. */
			constexpr float HalfWidth{0.3F};

			// The width sent here must stay equal to HalfWidth, from which the expected pixels are
			// computed.
			for ( const auto * command : {"setWidth(Mast, Laser, 0.3, 1)", "setLuminance(Mast, Laser, 5000)", "setPoints(Mast, Laser, Polyline, \"-2 -1 0; -0.5 1 0; 1.8 -0.8 0\")"} )
			{
				const auto reply = this->run(command);
				ASSERT_TRUE(reply.success) << command << ": " << (reply.messages.empty() ? "" : reply.messages[0]);
			}

			EXPECT_EQ(beam->sourcePoints(), (std::vector< Vector3 >{{-2.0F, -1.0F, 0.0F}, {-0.5F, 1.0F, 0.0F}, {1.8F, -0.8F, 0.0F}}));

			const auto projection = this->renderer().swapChain()->viewMatrices().projectionMatrix(m_scene->renderReadSlot());
			// Width times projection scale over distance gives a share of half the frame, and half
			// the frame size turns it into pixels: a share of 0.1 on a 200-pixel frame is 0.1 *
			// 0.5 * 200 = 10 pixels. The absolute value covers a projection that flips the
			// vertical axis.
			const float halfWidthPixels = HalfWidth * std::abs(projection(1, 1)) / Testing::EyeDistance * 0.5F * static_cast< float >(Testing::FrameSize);
			// Below this width the middle half would be under 1.5 pixels on each side of the line,
			// too thin to check well.
			ASSERT_GT(halfWidthPixels, 3.0F);

			static_cast< void >(this->renderUntilDrawn());
			this->settleSlots();
			const auto image = Tests::presentedImage(this->renderer());

			/* The given points projected; the lit band is checked away from the square ends. */
			const auto corners = this->projected(beam->sourcePoints(), position);
			// Only the two ends move below; the middle corner stays where it was projected.
			auto inner = corners;

			// Pairs each end with its neighbour: corners 0 and 1, then 2 and 1 for the three
			// points used here.
			for ( const auto & [end, next] : {std::pair{size_t{0}, size_t{1}}, std::pair{corners.size() - 1, corners.size() - 2}} )
			{
				const std::array< float, 2 > along{corners[next][0] - corners[end][0], corners[next][1] - corners[end][1]};
				// A fraction of the segment, not a pixel count: with a half width of 9 pixels and
				// a segment of 100, (9 + 1) / 100 = 0.1 moves the end 10 pixels inwards.
				const float inset = (halfWidthPixels + 1.0F) / std::hypot(along[0], along[1]);
				inner[end] = {corners[end][0] + along[0] * inset, corners[end][1] + along[1] * inset};
			}

			// The unlimited outer distance leaves only the lit band to check here. The next call
			// does the reverse with a band of zero width, and takes the full corners, because
			// measured from the shortened line the ribbon's own ends could count as stray pixels.
			this->expectCoverage(image, inner, halfWidthPixels * 0.5F, std::numeric_limits< float >::max(), 100);
			this->expectCoverage(image, corners, 0.0F, halfWidthPixels + 2.0F, 0);
			EXPECT_EQ(this->errorCount(), 0U);
		}
	}
}
