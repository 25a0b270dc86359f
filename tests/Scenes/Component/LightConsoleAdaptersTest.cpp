/*
 * Drives the console commands of the point, spot, directional and line lights as text lines, and
 * compares the replies, the JSON states and the light objects themselves. A fixture builds a small
 * scene of lights with and without shadow maps, puts the four adapters under one manager object
 * and keeps a typed pointer to each light, so that a reply can be checked against what the light
 * really holds. The table tests send lines with their expected outcome in order on that one scene,
 * so an accepted line leaves its effect for the lines after it. Other tests follow numbers through
 * the photometry, the resampling of polylines and the scene-less case, and the last one sends
 * random lines from a fixed seed. In these tests a successful command answers two outputs, its
 * text and then the new state, while a refusal answers one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ConsoleAdapterTesting.hpp"
#include "Console/MCP/ToolMapping.hpp"
#include "LightTesting.hpp"
#include "Scenes/Component/ConsoleAdapterGroups.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/LightConsoleAdapters.hpp"
#include "Scenes/Component/LineLight.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SpotLight.hpp"
#include "Scenes/Node.hpp"
#include "Support/TextureDouble.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::CommandHint;
		using Vector3 = Base::Math::Vector< 3, float >;

		using Testing::TextCase;

		/* The states of every light of the scene, read through their adapters. */
		const std::vector< std::string > StateQueries{
			"PointLight.getState(Lamp, Bulb)",
			"PointLight.getState(Hall, Lantern)",
			"SpotLight.getState(Stage, Spot)",
			"SpotLight.getState(Stage, Gobo)",
			"DirectionalLight.getState(Sky, Sun)",
			"DirectionalLight.getState(Sky, Moon)",
			"DirectionalLight.getState(Sky, Haze)",
			"LineLight.getState(Corridor, Tube)"};

		/*
		 * The four light adapters under a stand-in for the scene manager's console object, over the scene "Hotel"
		 * (Testing::ConsoleAdapterFixture). "Lamp" holds the point light "Bulb" (no shadow map), "Hall" the point light
		 * "Lantern" (a map of 256), "Stage" the spot light "Spot" (a map of 512) and "Gobo" (no map, a projection
		 * texture), "Sky" the directional lights "Sun" (a plain map of 2048 covering 50), "Moon" (four cascades) and
		 * "Haze" (no map), "Corridor" the line light "Tube".
		 */
		class LightConsoleAdaptersTest : public Testing::ConsoleAdapterFixture
		{
			protected:

				// The base fixture takes the factory of one adapter, the point light's; the other
				// three are made in SetUp. The scene name is quoted in the refusal of an unknown
				// entity ("in the scene 'Hotel'"), so a new name here must be carried into that
				// expected text.
				LightConsoleAdaptersTest ()
					: ConsoleAdapterFixture{"Hotel", "PointLight", &makePointLightConsoleAdapter}
				{
				}

				// Fills the scene first and registers the adapters after it. The node and light
				// names given here are the addresses used by StateQueries, the tables and the
				// random test, so renaming one means changing them there too.
				void
				SetUp () override
				{
					const auto lamp = this->node("Lamp");
					// Without the third argument the light has no shadow map: its state shows a
					// resolution of 0, and the filter, bias and render-once commands are refused
					// on it.
					m_bulb = this->link(std::make_shared< PointLight >("Bulb", *lamp), *lamp);

					const auto hall = this->node("Hall");
					// The resolution makes this the point light on which the shadow commands can
					// succeed, where the same commands on "Bulb" are refused.
					m_lantern = this->link(std::make_shared< PointLight >("Lantern", *hall, 256), *hall);

					const auto stage = this->node("Stage");
					m_spot = this->link(std::make_shared< SpotLight >("Spot", *stage, 512), *stage);
					m_gobo = this->link(std::make_shared< SpotLight >("Gobo", *stage), *stage);
					// The texture only has to be present: it turns the state's "texture" flag to
					// true and lets setProjectionBoost be accepted, which the lights without one
					// refuse.
					m_gobo->setColorProjectionTexture(std::make_shared< Tests::TextureDouble >(nullptr, nullptr, nullptr));

					const auto sky = this->node("Sky");
					// The number of arguments picks the kind of map. A resolution and a size give
					// one plain map with a fixed coverage; the longer list for "Moon" gives
					// cascades, its 4 and 0.5 coming back in the state as cascadeCount and
					// cascadeLambda; "Haze" passes neither and gets no map.
					m_sun = this->link(std::make_shared< DirectionalLight >("Sun", *sky, 2048, 50.0F), *sky);
					m_moon = this->link(std::make_shared< DirectionalLight >("Moon", *sky, 1024, 4, 0.5F, 2.0F), *sky);
					m_haze = this->link(std::make_shared< DirectionalLight >("Haze", *sky), *sky);

					const auto corridor = this->node("Corridor");
					m_tube = this->link(std::make_shared< LineLight >("Tube", *corridor), *corridor);

					// A fatal assertion inside a called helper returns from that helper alone, so
					// a failure recorded while the scene was being filled has to be asked for
					// here. Without this stop the adapters would be registered over an incomplete
					// scene.
					ASSERT_FALSE(this->HasFatalFailure());

					this->registerAdapter();

					// The braced list compiles because the three factories have the same
					// signature, which gives the list one pointer type. A factory with another
					// signature could not join this loop.
					for ( const auto & make : {&makeSpotLightConsoleAdapter, &makeDirectionalLightConsoleAdapter, &makeLineLightConsoleAdapter} )
					{
						// The adapter is stored before it is registered, so the object that the
						// manager gets to know already has its owner. A failed registration ends
						// SetUp, and the test body is then skipped.
						m_others.push_back(make(this->access()));
						ASSERT_TRUE(m_others.back()->registerToObject(m_managerObject));
					}
				}

				/** @brief The state a getState line answers, parsed. */
				Json::Value
				stateOf (const std::string & query)
				{
					// The text comes from the base fixture's helper, which takes the whole command
					// line and not a light's name.
					const auto text = this->stateText(query);

					// A text that cannot be parsed gives a null value instead of an error. JsonCpp
					// reads a null as 0, false or an empty text, so the expectations on members
					// with other values are those that tell a missing state from a real one.
					return Base::FastJSON::getRootFromString(text, 16, false).value_or(Json::Value{});
				}

				/** @brief Runs a table over the lights (Testing::ConsoleAdapterFixture::expectCases), every light's state compared after each refusal. */
				void
				expectCases (const std::vector< TextCase > & cases)
				{
					// The qualified name is needed: this one-argument version hides the base's,
					// and the call has to reach the base method that takes the state queries as
					// well.
					ConsoleAdapterFixture::expectCases(cases, StateQueries);
				}

				// The pointers keep the concrete light types, so that a test can read radius(),
				// intensity() or outerAngle() directly, unrounded and without going through the
				// JSON state.
				std::shared_ptr< PointLight > m_bulb;
				std::shared_ptr< PointLight > m_lantern;
				std::shared_ptr< SpotLight > m_spot;
				std::shared_ptr< SpotLight > m_gobo;
				std::shared_ptr< DirectionalLight > m_sun;
				std::shared_ptr< DirectionalLight > m_moon;
				std::shared_ptr< DirectionalLight > m_haze;
				std::shared_ptr< LineLight > m_tube;
				// Owns the three adapters made in SetUp. The manager object's children are plain
				// pointers, so the adapters must stay alive here for as long as lines are run or
				// children are listed.
				std::vector< std::unique_ptr< Console::ControllableTrait > > m_others;
		};

		/** @brief Whether two JSON values hold the same members, arrays and texts, their numbers equal to five significant digits. */
		bool
		sameToFiveDigits (const Json::Value & got, const Json::Value & expected)
		{
			// The expected value decides which comparison is made, and the other value must then
			// be of a matching kind.
			if ( expected.isObject() )
			{
				// JsonCpp gives member names in sorted order, so the order in the two texts does
				// not matter, while a missing or an extra member fails before the values are
				// compared.
				return got.isObject() && got.getMemberNames() == expected.getMemberNames() && std::ranges::all_of(expected.getMemberNames(), [&] (const std::string & key) { return sameToFiveDigits(got[key], expected[key]); });
			}

			if ( expected.isArray() )
			{
				// The sizes are compared before the loop, which runs over the expected elements
				// alone and would not notice extra ones at the end.
				if ( !got.isArray() || got.size() != expected.size() )
				{
					return false;
				}

				for ( Json::ArrayIndex index = 0; index < expected.size(); ++index )
				{
					if ( !sameToFiveDigits(got[index], expected[index]) )
					{
						return false;
					}
				}

				return true;
			}

			// Both numbers are rounded before they are compared. The float 0.005 widens to about
			// 0.00499999989, which is not the double 0.005 of a parsed text, but the two agree
			// after rounding to five digits.
			if ( expected.isDouble() || (expected.isNumeric() && got.isDouble()) )
			{
				return got.isNumeric() && Testing::stateRounded(got.asDouble()) == Testing::stateRounded(expected.asDouble());
			}

			// Texts, booleans and nulls are left for this exact comparison.
			return got == expected;
		}

		using Testing::numbersOf;

		// The answer for a power that passes the argument check but gives an intensity too large
		// for a float. A negative power gets another text, the one about the argument 'lumens',
		// because that check comes earlier.
		constexpr auto PowerError{"The luminous power must be a finite number of lumens, 0 or more."};
		// One text serves an inverted pair, a negative angle and an outer angle past 90. It is
		// also the answer when the entity does not exist, since the angles are checked before the
		// address is looked up.
		constexpr auto AngleError{"The angles must satisfy 0 <= innerAngle <= outerAngle <= 90 degrees."};
		// Given both for too few points and for a point with a missing coordinate, and again
		// before the scene is asked for.
		constexpr auto PointsError{"Malformed points: \"x y z; x y z; ...\", finite numbers, 2 points at least."};

		TEST(LightConsoleAdapterGroup, TheLightAppenderAddsTheFourLightObjectsInTheirOrder)
		{
			std::vector< std::unique_ptr< Console::ControllableTrait > > adapters;
			// The access callable drops the function it is handed, so no scene is ever passed on:
			// building the adapters and asking their names must work without one.
			appendLightConsoleAdapters([] (const std::function< void (Scene &) > & /*function*/) { }, adapters);

			std::vector< std::string > names;

			for ( const auto & adapter : adapters )
			{
				names.push_back(adapter->consoleName());
			}

			// Comparing vectors checks the order and the count along with the names. The
			// parentheses around the expected vector keep the commas of its braces from being
			// taken as separators of the macro's arguments.
			EXPECT_EQ(names, (std::vector< std::string >{"PointLight", "SpotLight", "DirectionalLight", "LineLight"}));
		}

		/* getState read-only, the six common commands then each type's own idempotent; the six alike for the four types. */
		TEST_F(LightConsoleAdaptersTest, EachLightObjectListsGetStateTheSixCommonCommandsAndItsOwn)
		{
			// Six commands, to which come getState and the type's own: 1 + 6 + 2 = 9 for the point
			// light, 10 for the spot light, 8 for the directional and 12 for the line light. The
			// random test asserts the same four numbers, so a new command has to be counted there
			// too.
			const std::vector< std::string > common{"setEnabled", "setColor", "setPCFRadius", "setShadowMapRenderedOnce", "setShadowBias", "setProjectionBoost"};

			struct ObjectCase
			{
				const char * object;
				std::vector< std::string > own;
			};

			const std::vector< ObjectCase > cases{
				{"PointLight", {"setLuminousPower", "setRadius"}},
				{"SpotLight", {"setLuminousPower", "setRadius", "setConeAngles"}},
				{"DirectionalLight", {"setIlluminance"}},
				{"LineLight", {"setPoints", "setLuminance", "setLuminousFluxPerMetre", "setTubeRadius", "setRadius"}}};

			// The point light's commands are the reference for the shared descriptions; its own
			// pass through the loop compares them with themselves, and the three other types are
			// the real check.
			const auto & point = m_managerObject.children().at("PointLight")->commands();

			for ( const auto & objectCase : cases )
			{
				const auto * object = m_managerObject.children().at(objectCase.object);
				const auto & commands = object->commands();

				// Sets are used because the order of the commands is not part of the check; a
				// missing command and an unexpected one both make them differ.
				std::set< std::string > expected{"getState"};
				expected.insert(common.begin(), common.end());
				expected.insert(objectCase.own.begin(), objectCase.own.end());

				std::set< std::string > bound;

				for ( const auto & [name, command] : commands )
				{
					bound.insert(name);
					EXPECT_EQ(command.hints, name == "getState" ? CommandHint::ReadOnly : CommandHint::Idempotent) << objectCase.object << "." << name;
					// Fatal, because the lines below index the first two parameters and reading
					// past the end of the vector would be undefined. The two are common to
					// getState and to the setters: they form the light's address.
					ASSERT_GE(command.parameters.size(), 2U) << name;
					EXPECT_EQ(command.parameters[0].name(), "entity");
					EXPECT_EQ(command.parameters[1].name(), "component");
					EXPECT_EQ(command.parameters[0].description(), "The address of the entity of the active scene that holds the light: its name when unique, else the shortest unique path suffix (Parent/Child); SceneManager listEntities() gives every entity's address.");
					EXPECT_EQ(command.parameters[1].description(), "The light component's name on that entity (SceneManager listEntityComponents(entity) lists them).");
				}

				EXPECT_EQ(bound, expected) << objectCase.object;

				/* Every command is an MCP tool but the directional light's setShadowMapRenderedOnce, whose name has 54 characters. */
				for ( const auto & name : bound )
				{
					// The full console path is turned into a tool name before its length is
					// judged, so the limit applies to the converted name and not to the path built
					// here.
					const auto tool = Console::MCP::toolName("Core.SceneManagerService." + std::string{objectCase.object} + "." + name);
					const bool consoleOnly = std::string{objectCase.object} == "DirectionalLight" && name == "setShadowMapRenderedOnce";

					EXPECT_EQ(Console::MCP::isValidToolName(tool), !consoleOnly) << tool;
					// The length is tested apart from the validity, which pins the one invalid
					// name to its length. A longer object or command name that crosses the limit
					// makes both expectations fail and has to be settled here.
					EXPECT_EQ(tool.size() > 49, consoleOnly) << tool;
				}

				for ( const auto & name : common )
				{
					// The shared commands must read the same for the four types, so a description
					// changed for one light type alone fails here.
					EXPECT_EQ(commands.at(name).description, point.at(name).description) << objectCase.object << "." << name;
				}
			}
		}

		TEST_F(LightConsoleAdaptersTest, ALightStateHoldsTheCommonMembersAndNoEntity)
		{
			// The whole text is compared, which fixes the order of the members and the way numbers
			// are written. The filter radius and the bias are read from the light, so their
			// defaults are not repeated here. Component::stateText has to be qualified because the
			// fixture's own stateText, which takes a query, hides it.
			EXPECT_EQ(this->stateText("PointLight.getState(Lamp, Bulb)"), R"({"color":[1.0,1.0,1.0],"colorProjection":{"boost":0.0,"texture":false},"enabled":true,"intensityCandela":1.0,"name":"Bulb","radius":0.0,"shadow":{"PCFRadius":)" + Component::stateText(Json::Value{static_cast< double >(m_bulb->PCFRadius())}) + R"(,"bias":)" + Component::stateText(Json::Value{static_cast< double >(m_bulb->shadowBias())}) + R"(,"casting":false,"mapResolution":0,"renderedOnce":false},"type":"PointLight"})");

			// "Gobo" is the opposite of "Spot": a texture and no map. Its cone has not been
			// touched, so the 45 degrees are what a new spot light starts with.
			const auto gobo = this->stateOf("SpotLight.getState(Stage, Gobo)");
			EXPECT_TRUE(gobo["colorProjection"]["texture"].asBool());
			EXPECT_FALSE(gobo.isMember("entity"));
			EXPECT_EQ(gobo["shadow"]["mapResolution"].asUInt(), 0U);
			EXPECT_DOUBLE_EQ(gobo["outerAngle"].asDouble(), 45.0);

			/* Casting needs a map: the flag is shown only with one. */
			ASSERT_TRUE(m_spot->enableShadowCasting(true));
			// Both conditions for casting are met here, the flag set just above and the map of 512
			// from SetUp.
			EXPECT_TRUE(this->stateOf("SpotLight.getState(Stage, Spot)")["shadow"]["casting"].asBool());
			EXPECT_EQ(this->stateOf("SpotLight.getState(Stage, Spot)")["shadow"]["mapResolution"].asUInt(), 512U);
		}

		TEST_F(LightConsoleAdaptersTest, PointLightCommandsAnswerTheirTextsAndRefusalsChangeNothing)
		{
			// The rows fix the order of the checks. A bad value is reported even when the entity
			// is "Nowhere" or the light has no map: 65 on "Bulb" answers the range and not the
			// missing map. Then come the entity, the component and its type. The limits have
			// numbers of their own: 1e39 is past the largest float, about 3.4e38, and
			// 1.8446744073709552e19 must be written out in full digits in the refusal. Rows with
			// nullptr give no text to compare.
			const std::vector< TextCase > cases{
				{"PointLight.setColor(Lamp, Bulb, 1, 0.5, 0)", true, "Light 'Bulb' colour set."},
				{"PointLight.setColor(Lamp, Bulb, 1.5, 0, 0)", false, "Argument 'red' must be 0 to 1, got '1.5'."},
				{"PointLight.setColor(Lamp, Bulb, 0, 0, -0.1)", false, "Argument 'blue' must be 0 to 1, got '-0.1'."},
				{"PointLight.setColor(Nowhere, Bulb, 0, 2, 0)", false, "Argument 'green' must be 0 to 1, got '2'."},
				{"PointLight.setColor(Lamp, Bulb, 0, 0, 0)", true, "Light 'Bulb' colour set."},
				{"PointLight.setEnabled(Lamp, Bulb, 0)", true, "Light 'Bulb' off."},
				{"PointLight.setEnabled(Lamp, Bulb, 2)", false, nullptr},
				{"PointLight.setEnabled(Lamp, Bulb, true)", true, "Light 'Bulb' on."},
				{"PointLight.setPCFRadius(Lamp, Bulb, 1)", false, "Light 'Bulb' was built without a shadow map: it has no shadow to filter."},
				{"PointLight.setPCFRadius(Nowhere, Bulb, -1)", false, "Argument 'radius' must be 0 to 64, got '-1'."},
				{"PointLight.setShadowBias(Lamp, Bulb, 0.005)", false, "Light 'Bulb' was built without a shadow map: it has no shadow to bias."},
				{"PointLight.setShadowBias(Nowhere, Bulb, -0.5)", false, "Argument 'bias' must be 0 to 1, got '-0.5'."},
				{"PointLight.setShadowMapRenderedOnce(Lamp, Bulb, 1)", false, "Light 'Bulb' was built without a shadow map."},
				{"PointLight.setShadowMapRenderedOnce(Lamp, Bulb, 0)", false, "Light 'Bulb' was built without a shadow map."},
				{"PointLight.setProjectionBoost(Lamp, Bulb, 1)", false, "Light 'Bulb' has no colour projection texture: a boost would change nothing."},
				{"PointLight.setProjectionBoost(Lamp, Bulb, -1)", false, "Argument 'boost' must be 0 or more, got '-1'."},
				{"PointLight.setPCFRadius(Hall, Lantern, 2)", true, "Light 'Lantern' shadow filter radius set to 2.000000."},
				{"PointLight.setShadowBias(Hall, Lantern, 0.005)", true, "Light 'Lantern' shadow bias set to 0.005000."},
				{"PointLight.setShadowMapRenderedOnce(Hall, Lantern, 1)", true, "Light 'Lantern' shadow map rendered once."},
				{"PointLight.setShadowMapRenderedOnce(Hall, Lantern, 0)", true, "Light 'Lantern' shadow map rendered every frame."},
				{"PointLight.setLuminousPower(Lamp, Bulb, 800)", true, "Point light 'Bulb' set to 800.000000 lm."},
				{"PointLight.setLuminousPower(Lamp, Bulb, 0)", true, "Point light 'Bulb' set to 0.000000 lm."},
				{"PointLight.setLuminousPower(Lamp, Bulb, -1)", false, "Argument 'lumens' must be 0 lm or more, got '-1'."},
				{"PointLight.setLuminousPower(Lamp, Bulb, inf)", false, nullptr},
				{"PointLight.setLuminousPower(Lamp, Bulb, nan)", false, nullptr},
				{"PointLight.setLuminousPower(Lamp, Bulb, 1e39)", false, nullptr},
				{"PointLight.setRadius(Lamp, Bulb, 2.5)", true, "Point light 'Bulb' radius set to 2.500000 m."},
				{"PointLight.setRadius(Lamp, Bulb, 0)", true, "Point light 'Bulb' radius set to 0.000000 m."},
				{"PointLight.setRadius(Lamp, Bulb, -1)", false, "Argument 'radius' must be 0 m to 1000000 m, got '-1'."},
				{"PointLight.setRadius(Nowhere, Bulb, -1)", false, "Argument 'radius' must be 0 m to 1000000 m, got '-1'."},
				{"PointLight.setRadius(Lamp, Bulb, 1.8446744073709552e19)", false, "Argument 'radius' must be 0 m to 1000000 m, got '18446744073709551616'."},
				{"PointLight.setPCFRadius(Lamp, Bulb, 65)", false, "Argument 'radius' must be 0 to 64, got '65'."},
				{"PointLight.setShadowBias(Lamp, Bulb, 1.5)", false, "Argument 'bias' must be 0 to 1, got '1.5'."},
				{"PointLight.setRadius(Nowhere, Bulb, 1)", false, "No entity at 'Nowhere' in the scene 'Hotel' (SceneManager listEntities() gives every entity's address)."},
				{"PointLight.setRadius(Lamp, Nothing, 1)", false, "'Lamp' has no component named 'Nothing' (SceneManager listEntityComponents(entity) lists them)."},
				{"PointLight.setRadius(Stage, Spot, 1)", false, "The component 'Spot' of 'Stage' is a SpotLight, not a PointLight."},
				{"PointLight.getState(Stage, Spot)", false, "The component 'Spot' of 'Stage' is a SpotLight, not a PointLight."},
				{"PointLight.setColor(Stage, Spot, 1, 1, 1)", false, "The component 'Spot' of 'Stage' is a SpotLight, not a PointLight."},
				{"PointLight.setRadius(Lamp, Bulb, 1, 2)", false, nullptr}};

			// The fixture's version adds the state queries, so a refused row is checked against
			// the eight lights and not just the one it names.
			this->expectCases(cases);
		}

		/* 800 lm over the full sphere: 800 ÷ 12.566371 cd; the colour as set, the emitted one divided by its luminance. */
		TEST_F(LightConsoleAdaptersTest, PointLightPowerRadiusAndColourReachTheLight)
		{
			// The reply is reused for the commands that follow; its state is the one after the
			// command, so no separate getState is needed.
			auto reply = this->line("PointLight.setLuminousPower(Lamp, Bulb, 800)");
			ASSERT_TRUE(reply.success);
			EXPECT_EQ(Testing::stateRounded(reply.state["intensityCandela"].asDouble()), 63.662) << reply.messages[1];
			// Compared exactly with the same float division. Another order of operations in the
			// light could change the last bit and fail this line, though the rounded check above
			// would still pass.
			EXPECT_EQ(m_bulb->intensity(), 800.0F / 12.566371F);
			// The state holds the rounded number, so the expected value goes through the same
			// widening and rounding before the comparison.
			EXPECT_DOUBLE_EQ(reply.state["intensityCandela"].asDouble(), Testing::stateRounded(static_cast< double >(800.0F / 12.566371F)));

			reply = this->line("PointLight.setRadius(Lamp, Bulb, 2.5)");
			EXPECT_DOUBLE_EQ(reply.state["radius"].asDouble(), 2.5);
			// 2.5 has an exact binary form, so the light and the state can both be compared
			// without a tolerance.
			EXPECT_EQ(m_bulb->radius(), 2.5F);

			reply = this->line("PointLight.setColor(Lamp, Bulb, 1, 0.5, 0)");
			EXPECT_EQ(numbersOf(reply.state["color"]), (std::vector< double >{1.0, 0.5, 0.0}));

			// Two different colours are expected from one command: the state gives back 1, 0.5, 0
			// as they were set, while the light emits them scaled by their luminance.
			const auto chromaticity = Tests::chromaticityOf(1.0, 0.5, 0.0);

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				// The scaled channels carry rounding in their last digits, hence the small
				// tolerance where the set colour is compared exactly.
				EXPECT_NEAR(m_bulb->emission()[channel], chromaticity[channel], 1.0e-6) << channel;
			}

			reply = this->line("PointLight.setEnabled(Lamp, Bulb, 0)");
			EXPECT_FALSE(reply.state["enabled"].asBool());
			EXPECT_FALSE(m_bulb->isEnabled());

			/* The shadow values reach the light with a map. */
			reply = this->line("PointLight.setShadowBias(Hall, Lantern, 0.005)");
			// The expected bias starts from the float 0.005F, the precision in which the light
			// holds it, and is then rounded as the state is.
			EXPECT_DOUBLE_EQ(reply.state["shadow"]["bias"].asDouble(), Testing::stateRounded(static_cast< double >(0.005F)));
			reply = this->line("PointLight.setShadowMapRenderedOnce(Hall, Lantern, 1)");
			EXPECT_TRUE(reply.state["shadow"]["renderedOnce"].asBool());
			EXPECT_TRUE(m_lantern->isShadowMapRenderedOnce());
		}

		TEST_F(LightConsoleAdaptersTest, SpotLightCommandsAnswerTheirTextsAndRefusalsChangeNothing)
		{
			// Equal angles are accepted, at both ends of the range: 0 / 0 and 90 / 90 pass, while
			// 30 / 20, 90.5 and -1 are refused. "Spot" has a map and no texture, "Gobo" the
			// reverse, so the filter radius and the boost are each accepted on one and refused on
			// the other. The cone is left at 90 / 90 when the power rows run.
			const std::vector< TextCase > cases{
				{"SpotLight.setConeAngles(Stage, Spot, 30, 20)", false, AngleError},
				{"SpotLight.setConeAngles(Stage, Spot, 0, 90.5)", false, AngleError},
				{"SpotLight.setConeAngles(Stage, Spot, -1, 10)", false, AngleError},
				{"SpotLight.setConeAngles(Nowhere, Spot, -1, 10)", false, AngleError},
				{"SpotLight.setConeAngles(Stage, Spot, 0, 0)", true, "Spot light 'Spot' cone set to 0.000000\u00B0 / 0.000000\u00B0."},
				{"SpotLight.setConeAngles(Stage, Spot, 10, 20)", true, "Spot light 'Spot' cone set to 10.000000\u00B0 / 20.000000\u00B0."},
				{"SpotLight.setConeAngles(Stage, Spot, 90, 90)", true, "Spot light 'Spot' cone set to 90.000000\u00B0 / 90.000000\u00B0."},
				{"SpotLight.setLuminousPower(Stage, Spot, 800)", true, "Spot light 'Spot' set to 800.000000 lm."},
				{"SpotLight.setLuminousPower(Stage, Spot, 0)", true, "Spot light 'Spot' set to 0.000000 lm."},
				{"SpotLight.setLuminousPower(Stage, Spot, -1)", false, "Argument 'lumens' must be 0 lm or more, got '-1'."},
				{"SpotLight.setRadius(Stage, Spot, 0)", true, "Spot light 'Spot' radius set to 0.000000 m."},
				{"SpotLight.setRadius(Stage, Spot, -1)", false, "Argument 'radius' must be 0 m to 1000000 m, got '-1'."},
				{"SpotLight.setRadius(Nowhere, Spot, -1)", false, "Argument 'radius' must be 0 m to 1000000 m, got '-1'."},
				{"SpotLight.setPCFRadius(Stage, Spot, 1.5)", true, "Light 'Spot' shadow filter radius set to 1.500000."},
				{"SpotLight.setPCFRadius(Stage, Gobo, 1.5)", false, "Light 'Gobo' was built without a shadow map: it has no shadow to filter."},
				{"SpotLight.setProjectionBoost(Stage, Spot, 2)", false, "Light 'Spot' has no colour projection texture: a boost would change nothing."},
				{"SpotLight.setProjectionBoost(Stage, Gobo, -2)", false, "Argument 'boost' must be 0 or more, got '-2'."},
				{"SpotLight.setProjectionBoost(Stage, Gobo, 2)", true, "Light 'Gobo' projection boost set to 2.000000."},
				{"SpotLight.setEnabled(Stage, Spot, false)", true, "Light 'Spot' off."},
				{"SpotLight.setRadius(Lamp, Bulb, 1)", false, "The component 'Bulb' of 'Lamp' is a PointLight, not a SpotLight."},
				{"SpotLight.getState(Lamp, Bulb)", false, "The component 'Bulb' of 'Lamp' is a PointLight, not a SpotLight."},
				{"SpotLight.setConeAngles(Stage, Spot, 10)", false, nullptr}};

			this->expectCases(cases);
		}

		/*
		 * 800 lm over a 90° cone (a half sphere): 800 ÷ 6.2831855 cd; a cone of 0° floors its solid angle at 0.0001 sr;
		 * a power whose intensity overflows a float there is refused and the intensity kept; the intensity survives a
		 * cone change.
		 */
		TEST_F(LightConsoleAdaptersTest, SpotLightPowerIsSpreadOverTheOuterConeOfThatMoment)
		{
			// The cone has to be set first: the lumens are turned into candela with the outer
			// angle in force when setLuminousPower runs.
			ASSERT_TRUE(this->line("SpotLight.setConeAngles(Stage, Spot, 0, 90)").success);
			auto reply = this->line("SpotLight.setLuminousPower(Stage, Spot, 800)");
			ASSERT_TRUE(reply.success);
			EXPECT_EQ(Testing::stateRounded(reply.state["intensityCandela"].asDouble()), 127.32) << reply.messages[1];
			// A tolerance stands here, where the point light is compared exactly, because the
			// solid angle is worked out from the cone angle and brings its own rounding.
			EXPECT_NEAR(m_spot->intensity(), 800.0F / 6.2831855F, 1.0e-3F);

			ASSERT_TRUE(this->line("SpotLight.setConeAngles(Stage, Spot, 0, 0)").success);
			reply = this->line("SpotLight.setLuminousPower(Stage, Spot, 3)");
			ASSERT_TRUE(reply.success);
			// 3 lm ÷ 0.0001 sr = 30000 cd. Without the floor, a cone of 0 degrees would have a
			// solid angle of 0 to divide by.
			EXPECT_FLOAT_EQ(m_spot->intensity(), 30000.0F);

			/* 1e35 lm over 0.0001 sr is past the largest float. */
			const auto before = this->stateText("SpotLight.getState(Stage, Spot)");
			// 1e35 itself fits a float, so the argument check lets it through; divided by 0.0001
			// it becomes 1e39, which does not fit. The cone of 0 degrees set above is what brings
			// the command to this refusal.
			reply = this->line("SpotLight.setLuminousPower(Stage, Spot, 1e35)");
			EXPECT_FALSE(reply.success);
			ASSERT_EQ(reply.messages.size(), 1U);
			EXPECT_EQ(reply.messages[0], PowerError);
			EXPECT_EQ(this->stateText("SpotLight.getState(Stage, Spot)"), before);
			// The light is read as well, because the state text shows rounded digits and could
			// hide a small change.
			EXPECT_FLOAT_EQ(m_spot->intensity(), 30000.0F);

			/* A wider cone keeps the candela. */
			ASSERT_TRUE(this->line("SpotLight.setConeAngles(Stage, Spot, 10, 20)").success);
			// 100 lm over a 20 degree cone is about 264 cd. Spread again over the 40 degrees set
			// below it would be about 68 cd, so the unchanged number shows that a cone change
			// leaves the intensity alone and that the power has to be sent again to be kept.
			ASSERT_TRUE(this->line("SpotLight.setLuminousPower(Stage, Spot, 100)").success);
			const auto intensity = this->stateOf("SpotLight.getState(Stage, Spot)")["intensityCandela"].asDouble();
			reply = this->line("SpotLight.setConeAngles(Stage, Spot, 10, 40)");
			EXPECT_DOUBLE_EQ(reply.state["intensityCandela"].asDouble(), intensity);
			EXPECT_DOUBLE_EQ(reply.state["outerAngle"].asDouble(), 40.0);
			EXPECT_DOUBLE_EQ(reply.state["innerAngle"].asDouble(), 10.0);
			EXPECT_EQ(m_spot->outerAngle(), 40.0F);
		}

		TEST_F(LightConsoleAdaptersTest, DirectionalLightCommandsAnswerTheirTextsAndRefusalsChangeNothing)
		{
			// "Moon" refuses to be rendered once but accepts the opposite, since that asks for
			// what a map that follows the view does anyway; "Haze" has no map and refuses both.
			// The repeated rows show that sending a command twice gives the same answer, in line
			// with the idempotent hint.
			const std::vector< TextCase > cases{
				{"DirectionalLight.setIlluminance(Sky, Sun, 100000)", true, "Directional light 'Sun' set to 100000.000000 lx."},
				{"DirectionalLight.setIlluminance(Sky, Sun, -1)", false, "Argument 'lux' must be 0 lx or more, got '-1'."},
				{"DirectionalLight.setIlluminance(Nowhere, Sun, -1)", false, "Argument 'lux' must be 0 lx or more, got '-1'."},
				{"DirectionalLight.setIlluminance(Sky, Sun, 0)", true, "Directional light 'Sun' set to 0.000000 lx."},
				{"DirectionalLight.setColor(Sky, Sun, 1.5, 1, 1)", false, "Argument 'red' must be 0 to 1, got '1.5'."},
				{"DirectionalLight.setColor(Nowhere, Sun, 1, -0.5, 1)", false, "Argument 'green' must be 0 to 1, got '-0.5'."},
				{"DirectionalLight.setColor(Sky, Haze, 0, 0, 0)", true, "Light 'Haze' colour set."},
				{"DirectionalLight.setPCFRadius(Sky, Sun, -1)", false, "Argument 'radius' must be 0 to 64, got '-1'."},
				{"DirectionalLight.setPCFRadius(Sky, Sun, 0)", true, "Light 'Sun' shadow filter radius set to 0.000000."},
				{"DirectionalLight.setShadowBias(Sky, Sun, -1)", false, "Argument 'bias' must be 0 to 1, got '-1'."},
				{"DirectionalLight.setProjectionBoost(Sky, Sun, -1)", false, "Argument 'boost' must be 0 or more, got '-1'."},
				{"DirectionalLight.setProjectionBoost(Sky, Sun, 0)", false, "Light 'Sun' has no colour projection texture: a boost would change nothing."},
				{"DirectionalLight.setPCFRadius(Sky, Haze, 1)", false, "Light 'Haze' was built without a shadow map: it has no shadow to filter."},
				{"DirectionalLight.setShadowBias(Sky, Haze, 1)", false, "Light 'Haze' was built without a shadow map: it has no shadow to bias."},
				{"DirectionalLight.setShadowMapRenderedOnce(Sky, Haze, 0)", false, "Light 'Haze' was built without a shadow map."},
				{"DirectionalLight.setShadowMapRenderedOnce(Sky, Haze, 1)", false, "Light 'Haze' was built without a shadow map."},
				{"DirectionalLight.setShadowMapRenderedOnce(Sky, Moon, 1)", false, "Light 'Moon' has a shadow map that follows the view (cascaded): it cannot be rendered once."},
				{"DirectionalLight.setShadowMapRenderedOnce(Sky, Moon, 0)", true, "Light 'Moon' shadow map rendered every frame."},
				{"DirectionalLight.setShadowMapRenderedOnce(Sky, Sun, 1)", true, "Light 'Sun' shadow map rendered once."},
				{"DirectionalLight.setShadowMapRenderedOnce(Sky, Sun, 1)", true, "Light 'Sun' shadow map rendered once."},
				{"DirectionalLight.setEnabled(Sky, Haze, 0)", true, "Light 'Haze' off."},
				{"DirectionalLight.setEnabled(Sky, Haze, 0)", true, "Light 'Haze' off."},
				{"DirectionalLight.getState(Lamp, Bulb)", false, "The component 'Bulb' of 'Lamp' is a PointLight, not a DirectionalLight."},
				{"DirectionalLight.setEnabled(Lamp, Bulb, 0)", false, "The component 'Bulb' of 'Lamp' is a PointLight, not a DirectionalLight."}};

			this->expectCases(cases);
		}

		/* The state of the example sun, its cascaded and its mapless neighbours. */
		TEST_F(LightConsoleAdaptersTest, DirectionalLightStatesShowTheirMapsCoverageOrCascades)
		{
			// A new light does not cast until told to, map or not, and the expected state below
			// shows casting as true.
			ASSERT_TRUE(m_sun->enableShadowCasting(true));
			const auto reply = this->line("DirectionalLight.setIlluminance(Sky, Sun, 100000)");
			ASSERT_TRUE(reply.success);
			// Fatal, because the second output is read below as the failure message.
			ASSERT_EQ(reply.messages.size(), 2U);
			// The expected state is written as text and parsed, so the order of its members and
			// forms such as 1e+05 do not matter. The filter radius of 1 and the bias of 0.005 are
			// those of a light with a map that no command has touched.
			const auto example = Base::FastJSON::getRootFromString(R"({"color":[1.0,1.0,1.0],"colorProjection":{"boost":0.0,"texture":false},"enabled":true,"illuminanceLux":1e+05,"name":"Sun","shadow":{"PCFRadius":1.0,"bias":0.005,"casting":true,"coverageSize":50.0,"mapResolution":2048,"renderedOnce":false},"type":"DirectionalLight"})", 16, false);
			ASSERT_TRUE(example.has_value());
			EXPECT_TRUE(sameToFiveDigits(reply.state, *example)) << reply.messages[1];

			// A second value shows that the illuminance follows the command and is not left from
			// the first one.
			EXPECT_EQ(this->line("DirectionalLight.setIlluminance(Sky, Sun, 1000)").state["illuminanceLux"].asDouble(), 1000.0);

			// A cascaded map has no fixed coverage, so its state holds the cascade members in
			// place of coverageSize.
			const auto moon = this->stateOf("DirectionalLight.getState(Sky, Moon)");
			EXPECT_EQ(moon["shadow"]["cascadeCount"].asUInt(), 4U);
			EXPECT_DOUBLE_EQ(moon["shadow"]["cascadeLambda"].asDouble(), 0.5);
			EXPECT_FALSE(moon["shadow"].isMember("coverageSize"));

			// Without a map neither the coverage nor the cascades are shown, yet the "shadow"
			// object itself stays, with a resolution of 0 and no casting.
			const auto haze = this->stateOf("DirectionalLight.getState(Sky, Haze)");
			EXPECT_EQ(haze["shadow"]["mapResolution"].asUInt(), 0U);
			EXPECT_FALSE(haze["shadow"]["casting"].asBool());
			EXPECT_FALSE(haze["shadow"].isMember("coverageSize"));
			EXPECT_FALSE(haze["shadow"].isMember("cascadeCount"));
			// Black has a luminance of 0, by which the emitted colour cannot be divided; the state
			// must still give three plain zeros.
			EXPECT_EQ(numbersOf(this->line("DirectionalLight.setColor(Sky, Haze, 0, 0, 0)").state["color"]), (std::vector< double >{0.0, 0.0, 0.0}));
		}

		TEST_F(LightConsoleAdaptersTest, LineLightCommandsAnswerTheirTextsAndRefusalsChangeNothing)
		{
			// The two radii treat 0 differently: the tube radius must be more than 0, so 0 and -0
			// are refused, while the reach accepts both. The success texts repeat the number as it
			// was given and not as the light keeps it: "-0.000000 m" for the reach, and 0.000001 m
			// for a tube that the light then holds at its floor.
			const std::vector< TextCase > cases{
				{"LineLight.setPoints(Corridor, Tube, \"1 2 3\")", false, PointsError},
				{"LineLight.setPoints(Corridor, Tube, \"1 2 3; 4 5\")", false, PointsError},
				{"LineLight.setPoints(Corridor, Tube, \"0 0 0; 1 0 0\")", true, "Line light 'Tube' polyline set."},
				{"LineLight.setTubeRadius(Corridor, Tube, 0)", false, "Argument 'radius' must be more than 0 m, up to 100 m, got '0'."},
				{"LineLight.setTubeRadius(Corridor, Tube, -0.0)", false, "Argument 'radius' must be more than 0 m, up to 100 m, got '-0'."},
				{"LineLight.setTubeRadius(Corridor, Tube, 101)", false, "Argument 'radius' must be more than 0 m, up to 100 m, got '101'."},
				{"LineLight.setTubeRadius(Corridor, Tube, 0.000001)", true, "Line light 'Tube' tube radius set to 0.000001 m."},
				{"LineLight.setLuminance(Corridor, Tube, -1)", false, "Argument 'nits' must be 0 nits or more, got '-1'."},
				{"LineLight.setLuminance(Corridor, Tube, 5000)", true, "Line light 'Tube' luminance set to 5000.000000 nits."},
				{"LineLight.setLuminousFluxPerMetre(Corridor, Tube, -1)", false, "Argument 'lumens' must be 0 lm or more, got '-1'."},
				{"LineLight.setLuminousFluxPerMetre(Corridor, Tube, 2800)", true, "Line light 'Tube' set to 2800.000000 lm/m."},
				{"LineLight.setRadius(Corridor, Tube, -1)", false, "Argument 'radius' must be 0 m to 1000000 m, got '-1'."},
				{"LineLight.setRadius(Corridor, Tube, 0)", true, "Line light 'Tube' reach set to 0.000000 m."},
				{"LineLight.setRadius(Corridor, Tube, -0.0)", true, "Line light 'Tube' reach set to -0.000000 m."},
				{"LineLight.setPCFRadius(Corridor, Tube, 1)", false, "Light 'Tube' was built without a shadow map: it has no shadow to filter."},
				{"LineLight.setPCFRadius(Corridor, Tube, -1)", false, "Argument 'radius' must be 0 to 64, got '-1'."},
				{"LineLight.setShadowBias(Corridor, Tube, 1)", false, "Light 'Tube' was built without a shadow map: it has no shadow to bias."},
				{"LineLight.setShadowMapRenderedOnce(Corridor, Tube, true)", false, "Light 'Tube' was built without a shadow map."},
				{"LineLight.setShadowMapRenderedOnce(Corridor, Tube, false)", false, "Light 'Tube' was built without a shadow map."},
				{"LineLight.setProjectionBoost(Corridor, Tube, 2)", false, "Light 'Tube' has no colour projection texture: a boost would change nothing."},
				{"LineLight.setColor(Corridor, Tube, 1, 1, 2)", false, "Argument 'blue' must be 0 to 1, got '2'."},
				{"LineLight.setEnabled(Corridor, Tube, 0)", true, "Light 'Tube' off."},
				{"LineLight.setRadius(Lamp, Bulb, 1)", false, "The component 'Bulb' of 'Lamp' is a PointLight, not a LineLight."},
				{"LineLight.getState(Stage, Spot)", false, "The component 'Spot' of 'Stage' is a SpotLight, not a LineLight."},
				{"LineLight.getState(Sky, Sun)", false, "The component 'Sun' of 'Sky' is a DirectionalLight, not a LineLight."}};

			// No later row changes the tube's reach, so the light still holds what the row with
			// -0.0 gave it. The check below reads the sign bit because == takes -0 and +0 as
			// equal.
			this->expectCases(cases);

			/* The reach of -0 is stored as +0. */
			EXPECT_FALSE(std::signbit(m_tube->radius()));
		}

		/** @brief The test's own resampling: nine points at arc lengths k ÷ 8 of the total, in double, the last one exactly the last given. */
		std::vector< Vector3 >
		resampledByArcLength (const std::vector< Vector3 > & points)
		{
			// Entry i is the length from point i to point i + 1, so n points give n - 1 entries.
			// Two points at least are needed, since an entry is read below without asking whether
			// there is one.
			std::vector< double > lengths;
			double total = 0.0;

			for ( size_t index = 1; index < points.size(); ++index )
			{
				lengths.push_back(static_cast< double >((points[index] - points[index - 1]).length()));
				total += lengths.back();
			}

			std::vector< Vector3 > result;

			// Eight points are computed, for k = 0 to 7; the ninth is copied from the input after
			// the loop, so rounding in the sum cannot move the end of the line.
			for ( size_t k = 0; k < 8; ++k )
			{
				double target = total * static_cast< double >(k) / 8.0;
				size_t segment = 0;

				// Takes off whole segments until the target lies in the current one. With the
				// twelve points of the test the total is about 20.650, so k = 1 aims at 2.581: the
				// first segment takes 1, and 1.581 of the second's 2 remain, which gives the point
				// (1, 1.581, 0). The bound on the index keeps the walk on the last segment should
				// rounding leave a little too much.
				while ( segment + 1 < lengths.size() && target > lengths[segment] )
				{
					target -= lengths[segment];
					++segment;
				}

				// A segment of zero length can be the current one, for example when the first two
				// points are equal and k is 0. Its start is then used, as dividing by its length
				// would give NaN.
				const double factor = lengths[segment] > 0.0 ? std::clamp(target / lengths[segment], 0.0, 1.0) : 0.0;
				result.push_back(points[segment] + (points[segment + 1] - points[segment]) * static_cast< float >(factor));
			}

			// Copied and not interpolated, so the end is exact.
			result.push_back(points.back());

			return result;
		}

		/* Past nine points the light keeps nine along the arc length, its ends kept; nine or fewer are kept as given. */
		TEST_F(LightConsoleAdaptersTest, LineLightPointsAreResampledPastNineAndThePhotometryFollowsTheTube)
		{
			// Writes the points in the form setPoints reads. A "; " also follows the last point,
			// and the success asserted below shows that the command accepts it. The coordinates
			// used are whole numbers, so the six decimals of std::to_string lose nothing.
			const auto write = [] (const std::vector< Vector3 > & points) {
				std::string text;

				for ( const auto & point : points )
				{
					text += std::to_string(point[0]) + " " + std::to_string(point[1]) + " " + std::to_string(point[2]) + "; ";
				}

				return text;
			};

			// Returns nothing because a fatal gtest assertion needs a void function. Such an
			// assertion leaves this lambda and not the test, so the checks after the call still
			// run.
			const auto expectPoints = [] (const Json::Value & shown, const std::vector< Vector3 > & expected, const char * what) {
				ASSERT_EQ(shown.size(), expected.size()) << what;

				for ( Json::ArrayIndex index = 0; index < shown.size(); ++index )
				{
					for ( Json::ArrayIndex axis = 0; axis < 3; ++axis )
					{
						/* Five significant digits. */
						const double value = static_cast< double >(expected[index][axis]);
						// The tolerance follows the size of the value, as the state's rounding
						// does: 9e-4 for a coordinate of 9. Near 0 that would shrink to nothing,
						// so 1e-5 is the least allowed.
						EXPECT_NEAR(shown[index][axis].asDouble(), value, std::max(1.0e-4 * std::abs(value), 1.0e-5)) << what << ": point " << index << " axis " << axis;
					}
				}
			};

			/* A zigzag of uneven segments, and a repeated point (a segment of zero length). */
			const std::vector< Vector3 > twelve{{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {1, 2, 0}, {3, 2, 0}, {3, 2, 3}, {4, 1, 3}, {6, 1, 3}, {6, 0, 3}, {7, 0, 1}, {9, 0, 1}, {9, 4, 1}};
			// The quotes make the whole list one argument of the command.
			auto reply = this->line("LineLight.setPoints(Corridor, Tube, \"" + write(twelve) + "\")");
			ASSERT_TRUE(reply.success) << reply.messages[0];
			expectPoints(reply.state["points"], resampledByArcLength(twelve), "twelve");
			// The ends are compared without a tolerance, beyond what the helper above asks:
			// resampling must keep them exactly.
			EXPECT_EQ(numbersOf(reply.state["points"][0]), (std::vector< double >{0.0, 0.0, 0.0})) << "the first point kept";
			EXPECT_EQ(numbersOf(reply.state["points"][8]), (std::vector< double >{9.0, 4.0, 1.0})) << "the last point kept";

			// Ten points are the first count that is resampled, one past the limit.
			const std::vector< Vector3 > ten(twelve.begin(), twelve.begin() + 10);
			reply = this->line("LineLight.setPoints(Corridor, Tube, \"" + write(ten) + "\")");
			expectPoints(reply.state["points"], resampledByArcLength(ten), "ten");

			// Nine are the last count kept as given. The repeated point is among them, so it must
			// come back twice and not be merged.
			const std::vector< Vector3 > nine(twelve.begin(), twelve.begin() + 9);
			reply = this->line("LineLight.setPoints(Corridor, Tube, \"" + write(nine) + "\")");
			expectPoints(reply.state["points"], nine, "nine");

			/* A new light: 1000 nits on a 0.01 m tube, eleven members. */
			const auto fresh = this->stateOf("LineLight.getState(Corridor, Tube)");
			EXPECT_EQ(fresh.getMemberNames().size(), 11U);
			EXPECT_EQ(fresh["type"].asString(), "LineLight");
			// The flux per metre is the luminance × the tube radius × 2π²: 1000 × 0.01 × 19.739 =
			// 197.39. The points set above have no part in it, so the light still shows the
			// photometry it was built with.
			EXPECT_NEAR(fresh["luminousFluxPerMetreLumens"].asDouble(), 197.39, 0.01);
			EXPECT_EQ(fresh["shadow"]["mapResolution"].asUInt(), 0U);
			EXPECT_FALSE(fresh["shadow"]["casting"].asBool());
			EXPECT_EQ(fresh["shadow"]["PCFRadius"].asDouble(), 0.0);
			EXPECT_EQ(fresh["shadow"]["bias"].asDouble(), 0.0);

			reply = this->line("LineLight.setLuminousFluxPerMetre(Corridor, Tube, 2800)");
			// The same relation turned round: 2800 ÷ (0.01 × 19.739) is about 14185 nits. The
			// light's flux is then shown again from that luminance, hence the tolerances.
			EXPECT_NEAR(reply.state["luminanceNits"].asDouble(), 2800.0 / (0.01 * 2.0 * M_PI * M_PI), 1.0);
			EXPECT_NEAR(reply.state["luminousFluxPerMetreLumens"].asDouble(), 2800.0, 0.5);

			reply = this->line("LineLight.setTubeRadius(Corridor, Tube, 0.02)");
			EXPECT_NEAR(reply.state["luminanceNits"].asDouble(), 14185.0, 1.0) << "the luminance stays";
			// With the luminance kept, twice the radius gives twice the flux, from 2800 to 5600 lm
			// per metre. Whoever wants the old flux has to set it again after the radius.
			EXPECT_NEAR(reply.state["luminousFluxPerMetreLumens"].asDouble(), 5600.0, 1.0);

			// A value above 0 passes the command's check however small it is, and the light then
			// raises it to its own least radius of 0.00001 m.
			reply = this->line("LineLight.setTubeRadius(Corridor, Tube, 0.000001)");
			EXPECT_EQ(Testing::stateRounded(reply.state["tubeRadius"].asDouble()), 1.0e-5) << "the light's floor";
		}

		/* Without an active scene: the value checks still answer first, then "No active scene !". */
		TEST_F(LightConsoleAdaptersTest, WithoutAnActiveSceneValidCommandsAnswerNoActiveScene)
		{
			// Takes the scene away from the adapters after SetUp; the lights themselves stay alive
			// through the fixture's pointers.
			m_activeScene = nullptr;

			const std::vector< TextCase > cases{
				{"PointLight.getState(Lamp, Bulb)", false, "No active scene !"},
				{"PointLight.setRadius(Lamp, Bulb, -1)", false, "Argument 'radius' must be 0 m to 1000000 m, got '-1'."},
				{"SpotLight.setConeAngles(Stage, Spot, 10, 20)", false, "No active scene !"},
				{"DirectionalLight.setIlluminance(Sky, Sun, 10)", false, "No active scene !"},
				{"LineLight.setPoints(Corridor, Tube, \"1 2 3\")", false, PointsError},
				{"LineLight.setPoints(Corridor, Tube, \"1 2 3; 4 5 6\")", false, "No active scene !"}};

			// The rows are run here and not through expectCases, which reads the states of the
			// lights: getState itself is refused without a scene.
			for ( const auto & textCase : cases )
			{
				const auto reply = this->line(textCase.command);
				EXPECT_FALSE(reply.success) << textCase.command;
				// Fatal, so that the first output is read only when there is one.
				ASSERT_EQ(reply.messages.size(), 1U) << textCase.command;
				EXPECT_EQ(reply.messages[0], textCase.message) << textCase.command;
			}
		}

		/** @brief Whether every number of a JSON value is finite (the writer turns NaN and the infinities into null). */
		bool
		noNull (const Json::Value & value)
		{
			// Also catches a state that could not be parsed, since stateOf gives a null for it.
			if ( value.isNull() )
			{
				return false;
			}

			if ( value.isObject() || value.isArray() )
			{
				// Goes down through the members, so a null at any depth is found. An empty object
				// or array passes.
				return std::all_of(value.begin(), value.end(), [] (const Json::Value & member) { return noNull(member); });
			}

			return true;
		}

		/*
		 * Random lines over every light command, mostly addressed to one of the scene's lights, followed by up to seven
		 * arguments drawn from addresses, names, numbers out of every range, words and point lists: each answers, a
		 * refusal with one output and every light's state as it was, and the states stay finite with their cones in order.
		 */
		TEST_F(LightConsoleAdaptersTest, RandomArgumentsAreAnsweredAndRefusalsChangeNothing)
		{
			// The tokens sit on both sides of the limits: 90 and 90.5 for the angles, 1e35 which
			// fits a float but can overflow as an intensity, and 1e39 which does not fit. The
			// point lists are a valid one of two points, a malformed one, and one of ten that gets
			// resampled.
			const std::vector< std::string > tokens{"Lamp", "Bulb", "Hall", "Lantern", "Stage", "Spot", "Gobo", "Sky", "Sun", "Moon", "Haze", "Corridor", "Tube", "Nowhere", "\"\"",
				"-1", "0", "1", "2.5", "45", "90", "90.5", "1e35", "1e39", "-0.0", "inf", "nan", "true", "false", "\"0 0 0; 1 1 1\"", "\"1 2\"", "\"0 0 0; 1 0 0; 2 1 0; 3 1 1; 4 0 1; 5 0 0; 6 1 0; 7 1 1; 8 0 1; 9 0 0\"", "word"};

			// Each entry is the entity and the component together, the first two arguments of a
			// command. The keys must cover the manager's children, because the lookup below throws
			// for an object that is not listed.
			const std::map< std::string, std::vector< std::string > > lights{
				{"PointLight", {"Lamp, Bulb", "Hall, Lantern"}},
				{"SpotLight", {"Stage, Spot", "Stage, Gobo"}},
				{"DirectionalLight", {"Sky, Sun", "Sky, Moon", "Sky, Haze"}},
				{"LineLight", {"Corridor, Tube"}}};
			/* The command, and the lights of its type. */
			std::vector< std::pair< std::string, const std::vector< std::string > * > > commands;

			for ( const auto & [object, child] : m_managerObject.children() )
			{
				for ( const auto & [name, command] : child->commands() )
				{
					// The pointer leads into the map above, which is constant and lives until the
					// end of the test, so it stays valid through the loop of calls.
					commands.emplace_back(object + "." + name, &lights.at(object));
				}
			}

			// Guards the random draw: if an adapter were missing or a command added, the lines
			// would silently cover something else.
			ASSERT_EQ(commands.size(), 9U + 10U + 8U + 12U);

			// The fixed seed repeats the same run, so a failing line can be found again. The
			// distribution's algorithm is left open by the C++ standard, so another standard
			// library may draw other lines from the same seed.
			std::mt19937 random{20261231};
			// Both ends of the distribution are included, hence count - 1. The count must be 1 or
			// more: 0 would wrap to the largest size_t.
			const auto pick = [&random] (size_t count) { return std::uniform_int_distribution< size_t >{0, count - 1}(random); };
			size_t refusals = 0;

			for ( size_t call = 0; call < 2000; ++call )
			{
				const auto & [command, ofItsType] = commands[pick(commands.size())];
				std::string line = command + "(";
				/* Mostly a light of the command's type first, so that the commands' checks and actions are reached. */
				const bool addressed = pick(5) > 0;
				/* Most commands take one more argument, setConeAngles two, setColor three. */
				constexpr std::array< size_t, 8 > AddressedCounts{0, 1, 1, 1, 2, 3, 3, 5};
				// An addressed line draws its count from the weighted list, where one extra
				// argument has three chances in eight; 0 suits getState, and 5 is too many for the
				// commands here. An unaddressed line gets 0 to 7 tokens, its address included if
				// one turns up by chance.
				const size_t count = addressed ? AddressedCounts[pick(AddressedCounts.size())] : pick(8);

				if ( addressed )
				{
					line += (*ofItsType)[pick(ofItsType->size())];
				}

				for ( size_t argument = 0; argument < count; ++argument )
				{
					// The comma is left out just before the first token of an unaddressed line,
					// where nothing stands in front of it.
					line += (argument > 0 || addressed ? ", " : "") + tokens[pick(tokens.size())];
				}

				line += ")";

				// Read again for each call, because accepted lines change the states and a
				// snapshot from the start would soon be out of date.
				const auto before = this->statesOf(StateQueries);
				const auto reply = this->line(line);
				// Even a malformed line must answer something; the refusal branch below reads the
				// first output.
				ASSERT_FALSE(reply.messages.empty()) << line;

				if ( !reply.success )
				{
					++refusals;
					EXPECT_EQ(reply.messages.size(), 1U) << line;
					// Fatal, so the run stops at the line that changed a state and names it,
					// before later calls build on that change.
					ASSERT_EQ(this->statesOf(StateQueries), before) << line << " changed a state: " << reply.messages[0];
				}
			}

			// The two bounds keep the test meaningful: with 2000 calls, fewer than 1950 refusals
			// means that more than 50 lines were accepted and acted on the lights.
			EXPECT_GT(refusals, 100U);
			EXPECT_LT(refusals, 1950U) << "some commands acted";

			for ( const auto & query : StateQueries )
			{
				// Read after all the calls, so the states carry the combined effect of the
				// accepted lines and not that of a single command.
				const auto state = this->stateOf(query);
				EXPECT_TRUE(noNull(state)) << query << ": " << Base::FastJSON::stringify(state);

				if ( state["type"].asString() == "SpotLight" )
				{
					// The angles are read from the state, where both are rounded the same way, so
					// rounding cannot turn an ordered pair round.
					EXPECT_LE(state["innerAngle"].asDouble(), state["outerAngle"].asDouble()) << query;
					EXPECT_LE(state["outerAngle"].asDouble(), 90.0) << query;
				}
			}
		}
	}
}
