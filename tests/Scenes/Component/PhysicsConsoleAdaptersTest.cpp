/*
 * Sends console command lines to the adapters of the two pushes and of the weight, and checks the
 * reply, the state it carries and the effect on the component behind it. The fixture links the
 * components to two nodes of its scene and registers the three adapters on one manager object, so
 * a line names an adapter, a command, an entity and a component. The tables pin the texts and the
 * order in which the checks answer. Other tests call a command's binding directly, or run logic
 * cycles to see a force or a shape reach a moving body.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ConsoleAdapterTesting.hpp"
#include "Console/Argument.hpp"
#include "Console/MCP/ToolMapping.hpp"
#include "Physics/SphereCollisionModel.hpp"
#include "Scenes/Component/ConsoleAdapterGroups.hpp"
#include "Scenes/Component/DirectionalPushModifier.hpp"
#include "Scenes/Component/PhysicsConsoleAdapters.hpp"
#include "Scenes/Component/SphericalPushModifier.hpp"
#include "Scenes/Component/Weight.hpp"
#include "Scenes/Node.hpp"
#include "Support/CollisionSceneTesting.hpp"
#include "Support/GroundDouble.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::CommandHint;
		using Console::OutputKind;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;

		using Testing::TextCase;
		using Testing::numbersOf;

		/* The states of every physics component of the scene, read through their adapters. */
		const std::vector< std::string > StateQueries{
			"DirectionalPushModifier.getState(Mill, Wind)",
			"SphericalPushModifier.getState(Mill, Blast)",
			"Weight.getState(Crate, Ballast)"};

		/** @brief The physical properties of a weight, without drag (a set is neither copied nor moved). */
		struct Ballast
		{
			explicit Ballast (float mass) noexcept
			{
				// The state test reads 0.1 back as the surface and 0.5 as the stickiness; the
				// zeros between them are both drags and the bounciness. A refused set is reported
				// as a failure here instead of passing unseen into a test.
				EXPECT_TRUE(properties.setProperties(mass, 0.1F, 0.0F, 0.0F, 0.0F, 0.5F));
			}

			Physics::BodyPhysicalProperties properties;
		};

		/*
		 * The three physics adapters under a stand-in for the scene manager's console object, over the scene "Hangar"
		 * (Testing::ConsoleAdapterFixture): "Mill" holds the directional push "Wind" and the spherical push "Blast",
		 * turned so that its backward vector is -X; "Crate" holds the weight "Ballast" of 5 kg.
		 */
		class PhysicsConsoleAdaptersTest : public Testing::ConsoleAdapterFixture
		{
			protected:

				static constexpr Vector3 MillBackward{-1.0F, 0.0F, 0.0F};

				PhysicsConsoleAdaptersTest ()
					: ConsoleAdapterFixture{"Hangar", "DirectionalPushModifier", &makeDirectionalPushModifierConsoleAdapter}
				{
				}

				void
				SetUp () override
				{
					m_mill = m_scene.root()->createChild("Mill", Frame{Vector3{0.0F, 5.0F, 0.0F}}, 0);
					ASSERT_NE(m_mill, nullptr);
					// The target is (0, 5, 0) - (-1, 0, 0) = (1, 5, 0), so the mill faces +X and
					// its backward vector, which the wind follows by default, is -X.
					m_mill->lookAt(m_mill->getWorldPosition() - MillBackward, false);
					m_wind = std::make_shared< DirectionalPushModifier >("Wind", *m_mill);
					m_blast = std::make_shared< SphericalPushModifier >("Blast", *m_mill);
					ASSERT_TRUE(m_mill->linkComponent(m_wind));
					ASSERT_TRUE(m_mill->linkComponent(m_blast));

					m_crate = m_scene.root()->createChild("Crate", Frame{Vector3{0.0F, 5.0F, 10.0F}}, 0);
					ASSERT_NE(m_crate, nullptr);
					m_weight = std::make_shared< Weight >("Ballast", *m_crate, m_five.properties);
					ASSERT_TRUE(m_crate->linkComponent(m_weight));

					this->registerAdapter();

					for ( const auto & make : {&makeSphericalPushModifierConsoleAdapter, &makeWeightConsoleAdapter} )
					{
						// The fixture owns these adapters through m_others, which keeps them alive
						// for the whole test once they are registered on the manager object.
						m_others.push_back(make(this->access()));
						ASSERT_TRUE(m_others.back()->registerToObject(m_managerObject));
					}
				}

				/** @brief Runs a table, every physics component's state unchanged by a refusal. */
				void
				expectCases (const std::vector< TextCase > & cases)
				{
					// The base class must be named: the one-argument version above hides its
					// two-argument one, and an unqualified call with two arguments would not
					// compile.
					ConsoleAdapterFixture::expectCases(cases, StateQueries);
				}

				/** @brief Runs the scene's logic cycles with its simulation on. */
				void
				runCycles (Scene & scene, uint64_t count)
				{
					for ( uint64_t index = 0; index < count; ++index )
					{
						// The counter is a member and is raised before use, so cycle numbers start
						// at 1 and keep rising over several calls in a test, without a repeat.
						scene.processLogics(++m_engineCycle, true);
					}
				}

				Ballast m_five{5.0F};
				std::shared_ptr< Node > m_mill;
				std::shared_ptr< Node > m_crate;
				std::shared_ptr< DirectionalPushModifier > m_wind;
				std::shared_ptr< SphericalPushModifier > m_blast;
				std::shared_ptr< Weight > m_weight;
				std::vector< std::unique_ptr< Console::ControllableTrait > > m_others;
				uint64_t m_engineCycle{0};
		};

		void
		expectVector (const Vector3 & actual, const Vector3 & expected, float tolerance, const std::string & label)
		{
			for ( size_t axis = 0; axis < 3; ++axis )
			{
				EXPECT_NEAR(actual[axis], expected[axis], tolerance) << label << " axis " << axis;
			}
		}

		// These texts are compared in full, so a change of wording in an adapter has to be made
		// here too. Being pointers to characters, they fit the same table column as nullptr, which
		// stands in rows that give no expected text.
		constexpr auto PairingError{"Give the three finite components x, y and z together, or none."};
		constexpr auto NullError{"The direction must not be the null vector."};
		constexpr auto RadiusError{"The radius must be a finite number of metres, more than 0."};
		constexpr auto BoxPairingError{"Give y and z together, or neither for a cube."};
		constexpr auto SizeError{"Every size must be a finite number of metres, more than 0."};

		TEST(PhysicsConsoleAdapterGroup, ThePhysicsAppenderAddsTheTwoModifiersThenTheWeight)
		{
			std::vector< std::unique_ptr< Console::ControllableTrait > > adapters;
			// The appender builds adapters and no command runs here, so the scene access it is
			// given can do nothing.
			appendPhysicsConsoleAdapters([] (const std::function< void (Scene &) > & /*function*/) { }, adapters);

			std::vector< std::string > names;

			for ( const auto & adapter : adapters )
			{
				names.push_back(adapter->consoleName());
			}

			EXPECT_EQ(names, (std::vector< std::string >{"DirectionalPushModifier", "SphericalPushModifier", "Weight"}));
		}

		/* getState read-only, the setters idempotent; every command an MCP tool, the two longest of exactly 49 characters. */
		TEST_F(PhysicsConsoleAdaptersTest, EachObjectDeclaresItsCommandsAndEveryOneIsATool)
		{
			const auto & children = m_managerObject.children();

			// A question mark marks an argument that may be left out. The three components of a
			// direction are optional because a line without them makes the push follow its entity
			// again.
			Testing::expectDeclaredCommands(*children.at("DirectionalPushModifier"), "DirectionalPushModifier", "the modifier", "DirectionalPushModifier", {
				{"getState", CommandHint::ReadOnly, {"entity", "component"}},
				{"setEnabled", CommandHint::Idempotent, {"entity", "component", "enabled"}},
				{"setMagnitude", CommandHint::Idempotent, {"entity", "component", "magnitude"}},
				{"setDirection", CommandHint::Idempotent, {"entity", "component", "x?", "y?", "z?"}}});
			Testing::expectDeclaredCommands(*children.at("SphericalPushModifier"), "SphericalPushModifier", "the modifier", "SphericalPushModifier", {
				{"getState", CommandHint::ReadOnly, {"entity", "component"}},
				{"setEnabled", CommandHint::Idempotent, {"entity", "component", "enabled"}},
				{"setMagnitude", CommandHint::Idempotent, {"entity", "component", "magnitude"}}});
			// The first size is required and the two others optional: one size alone gives a cube.
			Testing::expectDeclaredCommands(*children.at("Weight"), "Weight", "the weight", "Weight", {
				{"getState", CommandHint::ReadOnly, {"entity", "component"}},
				{"setRadius", CommandHint::Idempotent, {"entity", "component", "radius"}},
				{"setBoxSize", CommandHint::Idempotent, {"entity", "component", "x", "y?", "z?"}}});

			/* The common commands name their modifier by its phrase. */
			EXPECT_EQ(children.at("DirectionalPushModifier")->commands().at("setMagnitude").description, "Sets the strength of a directional push (a wind-like force along one direction).");
			EXPECT_EQ(children.at("SphericalPushModifier")->commands().at("setEnabled").description, "Switches a spherical push (a blast-like force away from the entity) on or off.");

			for ( const auto & [object, child] : children )
			{
				for ( const auto & [name, command] : child->commands() )
				{
					const auto tool = Console::MCP::toolName("Core.SceneManagerService." + object + "." + name);

					EXPECT_TRUE(Console::MCP::isValidToolName(tool)) << tool;
				}
			}

			// Both command names have 12 characters: 12 for SceneManager, 1, 23 for
			// DirectionalPushModifier, 1 and 12 make 49. The Core prefix and the Service ending
			// are gone from the tool name, which is part of how it stays that short.
			for ( const auto * name : {"setDirection", "setMagnitude"} )
			{
				const auto tool = Console::MCP::toolName(std::string{"Core.SceneManagerService.DirectionalPushModifier."} + name);
				EXPECT_EQ(tool, std::string{"SceneManager_DirectionalPushModifier_"} + name);
				EXPECT_EQ(tool.size(), 49U) << tool;
			}
		}

		TEST_F(PhysicsConsoleAdaptersTest, DirectionalPushCommandsAnswerTheirTextsAndRefusalsChangeNothing)
		{
			// The checks answer in a fixed order: the number of components, then the null vector,
			// then the entity, then its component and type. So 'Nowhere' with two components gets
			// the pairing error, and with three zeros the null one. A component of 1e-7 alone
			// counts as null. 1e39 is past the largest float, about 3.4e38, and is refused.
			// Following twice answers the same text twice.
			const std::vector< TextCase > cases{
				{"DirectionalPushModifier.setDirection(Mill, Wind, 1, 2)", false, PairingError},
				{"DirectionalPushModifier.setDirection(Nowhere, Wind, 1, 2)", false, PairingError},
				{"DirectionalPushModifier.setDirection(Mill, Wind, 1)", false, PairingError},
				{"DirectionalPushModifier.setDirection(Mill, Wind, 0, 0, 0)", false, NullError},
				{"DirectionalPushModifier.setDirection(Mill, Wind, 1e-7, 0, 0)", false, NullError},
				{"DirectionalPushModifier.setDirection(Nowhere, Wind, 0, -0.0, 0)", false, NullError},
				{"DirectionalPushModifier.setDirection(Mill, Wind, 1, 0, inf)", false, nullptr},
				{"DirectionalPushModifier.setDirection(Mill, Wind, 1, word, 0)", false, "Argument 'y' expects a float, got 'word'."},
				{"DirectionalPushModifier.setDirection(Mill, Wind, 1, 0, 0, 1)", false, nullptr},
				{"DirectionalPushModifier.setDirection(Mill, Wind, 0, 0, 5)", true, "Modifier 'Wind' direction set."},
				{"DirectionalPushModifier.setDirection(Mill, Wind)", true, "Modifier 'Wind' follows its entity again."},
				{"DirectionalPushModifier.setDirection(Mill, Wind)", true, "Modifier 'Wind' follows its entity again."},
				{"DirectionalPushModifier.setMagnitude(Mill, Wind, -2.5)", true, "Modifier 'Wind' magnitude set to -2.500000."},
				{"DirectionalPushModifier.setMagnitude(Mill, Wind, 0)", true, "Modifier 'Wind' magnitude set to 0.000000."},
				{"DirectionalPushModifier.setMagnitude(Nowhere, Wind, nan)", false, nullptr},
				{"DirectionalPushModifier.setMagnitude(Mill, Wind, 1e39)", false, nullptr},
				{"DirectionalPushModifier.setEnabled(Mill, Wind, 0)", true, "Modifier 'Wind' off."},
				{"DirectionalPushModifier.setEnabled(Mill, Wind, true)", true, "Modifier 'Wind' on."},
				{"DirectionalPushModifier.setEnabled(Mill, Wind, 2)", false, nullptr},
				{"DirectionalPushModifier.setMagnitude(Nowhere, Wind, 1)", false, "No entity at 'Nowhere' in the scene 'Hangar' (SceneManager listEntities() gives every entity's address)."},
				{"DirectionalPushModifier.setMagnitude(Mill, Nothing, 1)", false, "'Mill' has no component named 'Nothing' (SceneManager listEntityComponents(entity) lists them)."},
				{"DirectionalPushModifier.getState(Mill, Blast)", false, "The component 'Blast' of 'Mill' is a SphericalPushModifier, not a DirectionalPushModifier."},
				{"DirectionalPushModifier.setDirection(Mill, Blast, 1, 0, 0)", false, "The component 'Blast' of 'Mill' is a SphericalPushModifier, not a DirectionalPushModifier."},
				{"DirectionalPushModifier.setDirection(Mill, Blast)", false, "The component 'Blast' of 'Mill' is a SphericalPushModifier, not a DirectionalPushModifier."},
				{"DirectionalPushModifier.setEnabled(Crate, Ballast, 0)", false, "The component 'Ballast' of 'Crate' is a Weight, not a DirectionalPushModifier."},
				{"DirectionalPushModifier.getState(Mill, Wind, 1)", false, "Too many arguments: 3 given, at most 2 accepted."}};

			this->expectCases(cases);
		}

		TEST_F(PhysicsConsoleAdaptersTest, SphericalPushCommandsAnswerTheirTextsAndRefusalsChangeNothing)
		{
			// Negative values are accepted, and the text repeats the value asked. setDirection is
			// not among the commands declared for this adapter, so the line is refused, as is one
			// that leaves out the required magnitude.
			const std::vector< TextCase > cases{
				{"SphericalPushModifier.setMagnitude(Mill, Blast, -3)", true, "Modifier 'Blast' magnitude set to -3.000000."},
				{"SphericalPushModifier.setMagnitude(Mill, Blast, 12)", true, "Modifier 'Blast' magnitude set to 12.000000."},
				{"SphericalPushModifier.setMagnitude(Mill, Blast, -inf)", false, nullptr},
				{"SphericalPushModifier.setEnabled(Mill, Blast, false)", true, "Modifier 'Blast' off."},
				{"SphericalPushModifier.setEnabled(Mill, Blast, 1)", true, "Modifier 'Blast' on."},
				{"SphericalPushModifier.setDirection(Mill, Blast, 1, 0, 0)", false, nullptr},
				{"SphericalPushModifier.setMagnitude(Mill, Wind, 1)", false, "The component 'Wind' of 'Mill' is a DirectionalPushModifier, not a SphericalPushModifier."},
				{"SphericalPushModifier.getState(Crate, Ballast)", false, "The component 'Ballast' of 'Crate' is a Weight, not a SphericalPushModifier."},
				{"SphericalPushModifier.setMagnitude(Mill, Blast)", false, nullptr}};

			this->expectCases(cases);
		}

		TEST_F(PhysicsConsoleAdaptersTest, WeightCommandsAnswerTheirTextsAndRefusalsChangeNothing)
		{
			// A radius of 1e-30 passes because the rule is more than 0, and six decimals then
			// print it as 0.000000; -0.0 equals 0 and fails. Infinity does not get as far as that
			// rule, since reading the argument as a float refuses it first. For a box the pairing
			// answers before the sizes, and the sizes before the entity: 'Nowhere' with 0 and 4
			// gets the pairing error, with 2, 0 and 6 the size error.
			const std::vector< TextCase > cases{
				{"Weight.setRadius(Crate, Ballast, 0)", false, RadiusError},
				{"Weight.setRadius(Crate, Ballast, -0.0)", false, RadiusError},
				{"Weight.setRadius(Crate, Ballast, -1)", false, RadiusError},
				{"Weight.setRadius(Nowhere, Ballast, -1)", false, RadiusError},
				{"Weight.setRadius(Crate, Ballast, inf)", false, "Argument 'radius' expects a float, got 'inf'."},
				{"Weight.setRadius(Crate, Ballast, 0.25)", true, "Weight 'Ballast' radius set to 0.250000 m."},
				{"Weight.setRadius(Crate, Ballast, 1e-30)", true, "Weight 'Ballast' radius set to 0.000000 m."},
				{"Weight.setBoxSize(Crate, Ballast, 2, 4)", false, BoxPairingError},
				{"Weight.setBoxSize(Nowhere, Ballast, 0, 4)", false, BoxPairingError},
				{"Weight.setBoxSize(Crate, Ballast, 0)", false, SizeError},
				{"Weight.setBoxSize(Crate, Ballast, 2, 4, -6)", false, SizeError},
				{"Weight.setBoxSize(Nowhere, Ballast, 2, 0, 6)", false, SizeError},
				{"Weight.setBoxSize(Crate, Ballast, 2, word)", false, "Argument 'y' expects a float, got 'word'."},
				{"Weight.setBoxSize(Crate, Ballast, 2)", true, "Weight 'Ballast' box set."},
				{"Weight.setBoxSize(Crate, Ballast, 2, 4, 6)", true, "Weight 'Ballast' box set."},
				{"Weight.setBoxSize(Crate, Ballast)", false, nullptr},
				{"Weight.setRadius(Nowhere, Ballast, 1)", false, "No entity at 'Nowhere' in the scene 'Hangar' (SceneManager listEntities() gives every entity's address)."},
				{"Weight.setRadius(Mill, Wind, 1)", false, "The component 'Wind' of 'Mill' is a DirectionalPushModifier, not a Weight."},
				{"Weight.setBoxSize(Mill, Blast, 1)", false, "The component 'Blast' of 'Mill' is a SphericalPushModifier, not a Weight."},
				{"Weight.getState(Crate, Ballast, 1)", false, "Too many arguments: 3 given, at most 2 accepted."}};

			this->expectCases(cases);
		}

		/* Without an active scene the value checks still answer first, then "No active scene !". */
		TEST_F(PhysicsConsoleAdaptersTest, WithoutAnActiveSceneTheValueChecksAnswerFirst)
		{
			m_activeScene = nullptr;

			const std::vector< TextCase > cases{
				{"DirectionalPushModifier.setDirection(Mill, Wind, 1, 2)", false, PairingError},
				{"DirectionalPushModifier.setDirection(Mill, Wind)", false, "No active scene !"},
				{"SphericalPushModifier.getState(Mill, Blast)", false, "No active scene !"},
				{"Weight.setRadius(Crate, Ballast, -1)", false, RadiusError},
				{"Weight.setBoxSize(Crate, Ballast, 1, 2, 3)", false, "No active scene !"}};

			// This table has its own loop because the state queries cannot answer without a scene,
			// so there are no states to compare around a refusal.
			for ( const auto & textCase : cases )
			{
				const auto reply = this->line(textCase.command);
				EXPECT_FALSE(reply.success) << textCase.command;
				ASSERT_EQ(reply.messages.size(), 1U) << textCase.command;
				EXPECT_EQ(reply.messages[0], textCase.message) << textCase.command;
			}
		}

		TEST_F(PhysicsConsoleAdaptersTest, TheModifierStatesShowWhatTheCommandsChanged)
		{
			/* A new wind: the mill's backward vector, followed; keys in byte order. */
			EXPECT_EQ(this->stateText("DirectionalPushModifier.getState(Mill, Wind)"),
				R"({"direction":[-1.0,0.0,0.0],"enabled":true,"entity":"Mill","followsEntity":true,"influenceArea":false,"magnitude":1.0,"name":"Wind","type":"DirectionalPushModifier"})");
			EXPECT_EQ(this->stateText("SphericalPushModifier.getState(Mill, Blast)"),
				R"({"enabled":true,"entity":"Mill","influenceArea":false,"magnitude":1.0,"name":"Blast","type":"SphericalPushModifier"})");

			/* A custom direction leaves a switched-off wind off; switching it leaves the direction. */
			ASSERT_TRUE(this->line("DirectionalPushModifier.setEnabled(Mill, Wind, 0)").success);
			// (0, 0, 5) is divided by its length, 5, and stored as (0, 0, 1). The wind was
			// switched off just before and has to stay off.
			auto reply = this->line("DirectionalPushModifier.setDirection(Mill, Wind, 0, 0, 5)");
			EXPECT_EQ(numbersOf(reply.state["direction"]), (std::vector< double >{0.0, 0.0, 1.0}));
			EXPECT_FALSE(reply.state["followsEntity"].asBool());
			EXPECT_FALSE(reply.state["enabled"].asBool());
			EXPECT_FALSE(m_wind->isEnabled());
			// Switching on must not bring back the following: the custom direction holds until
			// setDirection is called without components.
			reply = this->line("DirectionalPushModifier.setEnabled(Mill, Wind, 1)");
			EXPECT_EQ(numbersOf(reply.state["direction"]), (std::vector< double >{0.0, 0.0, 1.0}));
			EXPECT_FALSE(reply.state["followsEntity"].asBool());

			/* Following again takes the entity's backward vector at once. */
			reply = this->line("DirectionalPushModifier.setDirection(Mill, Wind)");
			EXPECT_TRUE(reply.state["followsEntity"].asBool());
			EXPECT_EQ(numbersOf(reply.state["direction"]), (std::vector< double >{-1.0, 0.0, 0.0}));
			EXPECT_TRUE(m_wind->followsEntity());

			/* A directional push keeps a negative magnitude, a spherical one its absolute value; the message the value asked. */
			reply = this->line("DirectionalPushModifier.setMagnitude(Mill, Wind, -3)");
			EXPECT_EQ(reply.state["magnitude"].asDouble(), -3.0);
			EXPECT_EQ(m_wind->magnitude(), -3.0F);
			reply = this->line("SphericalPushModifier.setMagnitude(Mill, Blast, -3)");
			EXPECT_EQ(reply.messages[0], "Modifier 'Blast' magnitude set to -3.000000.");
			EXPECT_EQ(reply.state["magnitude"].asDouble(), 3.0);
			EXPECT_EQ(m_blast->magnitude(), 3.0F);
			EXPECT_EQ(reply.state.getMemberNames().size(), 6U);

			// None of the commands declared for this adapter creates an influence area, so the
			// component is called directly; the reply to the next command then shows it in the
			// state.
			m_blast->createSphericalInfluenceArea(1.0F, 2.0F);
			EXPECT_TRUE(this->line("SphericalPushModifier.setEnabled(Mill, Blast, 0)").state["influenceArea"].asBool());
		}

		/*
		 * Any finite vector that is not null gives a unit direction: one whose squares overflow or underflow a float, as
		 * well as an ordinary one. Also through arguments that are present but empty, which count as omitted.
		 */
		TEST_F(PhysicsConsoleAdaptersTest, EveryAcceptedDirectionIsStoredUnit)
		{
			struct Case
			{
				const char * arguments;
				Vector3 unit;
			};

			const float third = 1.0F / std::sqrt(3.0F);
			// For (3, 0, -4) the length is 5, giving 0.6 and -0.8. The square of 1e20 is 1e40,
			// beyond a float's largest value of about 3.4e38, so a length taken straight from
			// float squares would be infinite and the direction would fall to 0. The last two rows
			// are small but above what the command treats as null.
			const std::vector< Case > cases{
				{"3, 0, -4", {0.6F, 0.0F, -0.8F}},
				{"1e20, 0, 0", {1.0F, 0.0F, 0.0F}},
				{"0, -1e20, 0", {0.0F, -1.0F, 0.0F}},
				{"1e30, 1e30, 0", {0.70710678F, 0.70710678F, 0.0F}},
				{"3.4e38, -3.4e38, 3.4e38", {third, -third, third}},
				{"1e-6, 1e-6, 1e-6", {third, third, third}},
				{"0, 0, -2e-6", {0.0F, 0.0F, -1.0F}}};

			for ( const auto & [arguments, unit] : cases )
			{
				const auto reply = this->line(std::string{"DirectionalPushModifier.setDirection(Mill, Wind, "} + arguments + ")");
				// A refused line would leave the direction of the row before, so the test stops
				// here instead of comparing an old value.
				ASSERT_TRUE(reply.success) << arguments << ": " << reply.messages[0];

				const auto direction = m_wind->direction();
				expectVector(direction, unit, 1e-6F, arguments);
				EXPECT_NEAR(direction.length(), 1.0F, 1e-6F) << arguments;
				EXPECT_FALSE(m_wind->followsEntity()) << arguments;
			}

			/* Empty arguments are omitted ones. */
			const auto & setDirection = m_managerObject.children().at("DirectionalPushModifier")->commands().at("setDirection");
			// Calls the command's binding with arguments already built, so that one can be present
			// and hold nothing. It returns the success with the first message, or an empty text
			// when there is none, because front() on an empty vector is undefined.
			const auto invoke = [&setDirection] (std::vector< Console::Argument > arguments) {
				std::vector< Console::Output > outputs;
				const bool success = setDirection.binding(arguments, outputs);

				return std::make_pair(success, outputs.empty() ? std::string{} : outputs.front().message);
			};

			// X and Z are given and Y is empty, which counts as two of three: the pairing error.
			EXPECT_EQ(invoke({Console::Argument{"Mill"}, Console::Argument{"Wind"}, Console::Argument{1.0F}, Console::Argument{}, Console::Argument{2.0F}}), std::make_pair(false, std::string{PairingError}));
			EXPECT_FALSE(m_wind->followsEntity());
			// Three empty components count as none given, so this is the call that makes the wind
			// follow the mill again.
			EXPECT_EQ(invoke({Console::Argument{"Mill"}, Console::Argument{"Wind"}, Console::Argument{}, Console::Argument{}, Console::Argument{}}), std::make_pair(true, std::string{"Modifier 'Wind' follows its entity again."}));
			EXPECT_TRUE(m_wind->followsEntity());
		}

		/*
		 * 2 N along +X on a free 1 kg body without gravity or drag: 2 m/s after a second of logic cycles; following the
		 * mill again, its backward vector (-X) takes the speed back to 0 in another second.
		 */
		TEST_F(PhysicsConsoleAdaptersTest, TheCommandsSteerTheForceABodyTakes)
		{
			const auto body = m_scene.root()->createChild("Kite", Frame{Vector3{0.0F, 5.0F, -10.0F}}, 0);
			ASSERT_NE(body, nullptr);
			const Ballast one{1.0F};
			const auto weight = std::make_shared< Weight >("Spar", *body, one.properties);
			weight->setBoxSize(0.2F);
			ASSERT_TRUE(body->linkComponent(weight));
			// Free flight takes gravity away from both bodies, and their weights have no drag, so
			// the wind is the one push left once the blast is switched off below.
			body->setFreeFlyMode(true);
			m_crate->setFreeFlyMode(true);
			ASSERT_TRUE(this->line("Weight.setBoxSize(Crate, Ballast, 0.2)").success);
			ASSERT_TRUE(this->line("SphericalPushModifier.setEnabled(Mill, Blast, 0)").success);

			ASSERT_TRUE(this->line("DirectionalPushModifier.setDirection(Mill, Wind, 1, 0, 0)").success);
			ASSERT_TRUE(this->line("DirectionalPushModifier.setMagnitude(Mill, Wind, 2)").success);
			// Sixty cycles make the second: 2 N on 1 kg for 1 s gives 2 m/s, and on the crate's 5
			// kg 2 / 5 = 0.4 m/s. One cycle adds 2 / 60, about 0.033 m/s, to the kite, so its
			// margin of 0.04 allows for one cycle more or less.
			this->runCycles(m_scene, 60);
			EXPECT_NEAR(body->linearVelocity()[0], 2.0F, 0.04F);
			EXPECT_NEAR(body->linearVelocity()[1], 0.0F, 1e-5F);
			EXPECT_NEAR(body->linearVelocity()[2], 0.0F, 1e-5F);
			/* A heavier body takes the same force: a fifth of the speed. */
			EXPECT_NEAR(m_crate->linearVelocity()[0], 0.4F, 0.008F);

			// The magnitude stays at 2 and the direction turns to -X, so the same 60 cycles take
			// away what the first 60 gave.
			ASSERT_TRUE(this->line("DirectionalPushModifier.setDirection(Mill, Wind)").success);
			this->runCycles(m_scene, 60);
			expectVector(body->linearVelocity(), {}, 0.04F, "following the mill");

			/* Off, it pushes nothing. */
			ASSERT_TRUE(this->line("DirectionalPushModifier.setEnabled(Mill, Wind, 0)").success);
			// A copy of the speed, which need not be exactly 0 after the braking. Without force or
			// drag it must stay the same over the next cycles.
			const auto still = body->linearVelocity();
			this->runCycles(m_scene, 10);
			expectVector(body->linearVelocity(), still, 1e-6F, "switched off");
		}

		TEST_F(PhysicsConsoleAdaptersTest, TheWeightStateShowsItsPropertiesAndItsValidBoundsOnly)
		{
			/* A new weight has no bounds and no explicit centre of mass. */
			EXPECT_EQ(this->stateText("Weight.getState(Crate, Ballast)"),
				R"({"angularDragCoefficient":0.0,"bounciness":0.0,"boxMaximum":null,"boxMinimum":null,"centerOfMass":null,"dragCoefficient":0.0,"entity":"Crate","mass":5.0,"name":"Ballast","sphereRadius":null,"stickiness":0.5,"surface":0.1,"type":"Weight"})");

			// One size of 2 stands for the three axes and is centred on the origin, hence -1 to 1.
			auto reply = this->line("Weight.setBoxSize(Crate, Ballast, 2)");
			EXPECT_EQ(numbersOf(reply.state["boxMinimum"]), (std::vector< double >{-1.0, -1.0, -1.0}));
			EXPECT_EQ(numbersOf(reply.state["boxMaximum"]), (std::vector< double >{1.0, 1.0, 1.0}));
			reply = this->line("Weight.setBoxSize(Crate, Ballast, 2, 4, 6)");
			EXPECT_EQ(numbersOf(reply.state["boxMinimum"]), (std::vector< double >{-1.0, -2.0, -3.0}));
			EXPECT_EQ(numbersOf(reply.state["boxMaximum"]), (std::vector< double >{1.0, 2.0, 3.0}));
			reply = this->line("Weight.setRadius(Crate, Ballast, 0.25)");
			EXPECT_EQ(reply.state["sphereRadius"].asDouble(), 0.25);
			EXPECT_EQ(m_weight->localBoundingSphere().radius, 0.25F);

			/* Bounds the component's own setters allow but the state does not show: a flat box, a radius of 0. */
			m_weight->setBoxSize(1.0F, 0.0F, 1.0F);
			// These two direct calls replace the valid box and radius set through the console, so
			// the nulls below come from the rule on bounds and not from a weight that was given
			// none.
			m_weight->setRadius(0.0F);
			ASSERT_TRUE(m_weight->bodyPhysicalProperties().setCenterOfMass({0.0F, -0.5F, 0.25F}));
			// The text is parsed again to read single keys. If parsing failed, the null value used
			// instead would pass the three isNull checks, but not the centre of mass or the count
			// of 13 keys.
			const auto state = Base::FastJSON::getRootFromString(this->stateText("Weight.getState(Crate, Ballast)"), 16, false).value_or(Json::Value{});
			EXPECT_TRUE(state["boxMinimum"].isNull());
			EXPECT_TRUE(state["boxMaximum"].isNull());
			EXPECT_TRUE(state["sphereRadius"].isNull());
			EXPECT_EQ(numbersOf(state["centerOfMass"]), (std::vector< double >{0.0, -0.5, 0.25}));
			// Bounds that are not shown keep their keys, with null as value, so the state has the
			// same 13 keys as that of the new weight above.
			EXPECT_EQ(state.getMemberNames().size(), 13U);

			/* A positive subnormal radius passes (no console line writes one). */
			constexpr float Subnormal{std::numeric_limits< float >::denorm_min()};
			std::vector< Console::Output > outputs;
			const auto & setRadius = m_managerObject.children().at("Weight")->commands().at("setRadius");
			// The smallest positive float is still more than 0, so the radius rule lets it
			// through, and the component holds it without rounding it to 0.
			EXPECT_TRUE(setRadius.binding({Console::Argument{"Crate"}, Console::Argument{"Ballast"}, Console::Argument{Subnormal}}, outputs));
			EXPECT_EQ(m_weight->localBoundingSphere().radius, Subnormal);
		}

		/*
		 * On a ground, a sphere whose radius the weight gives rests that high, and so does the box it gives, half its
		 * size: the entity refitted its shape inside the command.
		 */
		TEST_F(PhysicsConsoleAdaptersTest, AWeightedNodeRestsOnTheGroundOnTheBoundsItsWeightWasGiven)
		{
			Scene field{Ovl::Tests::makeGroundedScene("Field", Ovl::Tests::GroundDouble::flat(0.0F), 100.0F)};
			// The commands look entities up in the active scene, so the lines below find Ball and
			// Box here and not in Hangar.
			m_activeScene = &field;
			const Ballast one{1.0F};

			const auto ball = field.root()->createChild("Ball", Frame{Vector3{-5.0F, 3.0F, 0.0F}}, 0);
			ASSERT_NE(ball, nullptr);
			// The model starts with a radius of 0, so the height at which the ball comes to rest
			// has to come from the radius given by the command. The box is given no model here.
			ball->setCollisionModel(std::make_unique< Physics::SphereCollisionModel >(0.0F, false));
			ASSERT_TRUE(ball->linkComponent(std::make_shared< Weight >("Lead", *ball, one.properties)));

			const auto box = field.root()->createChild("Box", Frame{Vector3{5.0F, 3.0F, 0.0F}}, 0);
			ASSERT_NE(box, nullptr);
			ASSERT_TRUE(box->linkComponent(std::make_shared< Weight >("Sand", *box, one.properties)));

			// Both weights are already linked when their bounds change, so this tests the refit
			// and not just the setup at linking.
			ASSERT_TRUE(this->line("Weight.setRadius(Ball, Lead, 0.5)").success);
			ASSERT_TRUE(this->line("Weight.setBoxSize(Box, Sand, 2)").success);

			// 180 cycles are three seconds at the 60 a second used above, time for the ball to
			// come down 2.5 and the box 2, and to settle.
			this->runCycles(field, 180);
			EXPECT_NEAR(ball->getWorldPosition()[1], 0.5F, 0.01F);
			EXPECT_NEAR(box->getWorldPosition()[1], 1.0F, 0.01F);
		}
	}
}
