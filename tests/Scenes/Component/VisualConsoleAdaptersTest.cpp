/*
 * Sends text commands to the "Visual" and "MultipleVisuals" console objects and checks the reply,
 * the JSON state and the values held by the renderable instances. The fixture fills a scene with
 * visuals that differ in level count, lighting and presence of a renderable, then registers both
 * objects under one manager object. Most tests are ordered tables: a success leaves its values for
 * the next rows, and after a refusal the states of all the listed visuals are compared. The checks
 * also fix the order of refusals: a bad value is reported before a missing scene or entity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConsoleAdapterTesting.hpp"
#include "Console/MCP/ToolMapping.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Scenes/Component/ConsoleAdapterGroups.hpp"
#include "Scenes/Component/MultipleVisuals.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/Component/VisualConsoleAdapters.hpp"
#include "Scenes/Node.hpp"
#include "Support/EntityDoubles.hpp"
#include "VisualTesting.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::CommandHint;
		using Graphics::RenderableInstance::Lighting;
		using Instance = Graphics::RenderableInstance::Abstract;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;
		using StateCheck = std::function< void (const Json::Value &) >;

		using Testing::TextCase;

		/* The states of every visual of the scene, read through their objects. */
		const std::vector< std::string > StateQueries{
			"Visual.getState(Hall/Plinth, Statue)",
			"Visual.getState(Garden/Plinth, Bust)",
			"Visual.getState(Crate, Loading)",
			"Visual.getState(Empty, Ghost)",
			"MultipleVisuals.getState(Orchard, Trees)",
			"MultipleVisuals.getState(Orchard, Stumps)"};

		/*
		 * Both visual objects under a stand-in for the scene manager's console object, over the scene "Museum"
		 * (Testing::ConsoleAdapterFixture). Two nodes are named "Plinth": "Hall/Plinth" holds the lit visual "Statue" of a
		 * renderable of 3 levels of detail, "Garden/Plinth" the unlit visual "Bust" of 1 level; "Crate" holds "Loading",
		 * whose renderable reports no level yet, "Empty" the visual "Ghost" built without a renderable (no instance);
		 * "Orchard" holds the multiple visuals "Trees" (12 local frames of a renderable of 2 levels) and "Stumps" (4 local
		 * frames, no renderable); "Lamp" a component of another type. The multiple visuals' instances keep no GPU buffer
		 * (no device): the objects read and write their values only.
		 */
		class VisualConsoleAdaptersTest : public Testing::ConsoleAdapterFixture
		{
			protected:

				// The base class receives the factory of the "Visual" object only; SetUp() makes
				// and registers the second object itself.
				VisualConsoleAdaptersTest ()
					: ConsoleAdapterFixture{"Museum", "Visual", &makeVisualConsoleAdapter}
				{
				}

				void
				SetUp () override
				{
					// The counts are set before the visuals are built on these renderables. The
					// one of "Bust" keeps the double's own default, which the refusal text of its
					// bias reports as 1 level.
					m_threeLevels->levels = 3;
					m_loading->levels = 0;
					m_twoLevels->levels = 2;

					const auto hall = this->node("Hall");
					const auto garden = this->node("Garden");
					// A fatal assertion inside node() leaves that helper only, not SetUp(). This
					// check stops here before the two parents are used.
					ASSERT_FALSE(this->HasFatalFailure());

					// The same name under two parents: the bare address "Plinth" is then
					// ambiguous, and the commands must give "Hall/Plinth" or "Garden/Plinth".
					const auto statuePlinth = this->node("Plinth", hall);
					const auto bustPlinth = this->node("Plinth", garden);
					const auto crate = this->node("Crate");
					const auto empty = this->node("Empty");
					const auto orchard = this->node("Orchard");
					const auto lamp = this->node("Lamp");
					// The nodes are dereferenced from here on, so a node that could not be made
					// must end the set-up first.
					ASSERT_FALSE(this->HasFatalFailure());

					m_statue = this->link(std::make_shared< Visual >("Statue", *statuePlinth, m_threeLevels, Lighting::Enabled), *statuePlinth);
					m_bust = this->link(std::make_shared< Visual >("Bust", *bustPlinth, m_oneLevel, Lighting::Disabled), *bustPlinth);
					m_loadingVisual = this->link(std::make_shared< Visual >("Loading", *crate, m_loading, Lighting::Enabled), *crate);
					// A null renderable gives a visual without an instance. Its state has names
					// and type only, and its setters are refused.
					this->link(std::make_shared< Visual >("Ghost", *empty, nullptr, Lighting::Enabled), *empty);

					std::vector< Frame > rows;

					for ( int index = 0; index < 12; ++index )
					{
						// Frames 3 m apart along X, from 0 to 33 m. The tests rely on their
						// number, 12, which the state shows as instanceCount.
						rows.emplace_back(Vector3{static_cast< float >(index) * 3.0F, 0.0F, 0.0F});
					}

					m_trees = this->link(std::make_shared< MultipleVisuals >("Trees", *orchard, m_twoLevels, std::span< const Frame >{rows}, Lighting::Enabled), *orchard);
					// Four default frames. With no renderable there is no instance, yet the state
					// still reports these 4.
					const std::vector< Frame > stumps(4);
					this->link(std::make_shared< MultipleVisuals >("Stumps", *orchard, nullptr, std::span< const Frame >{stumps}, Lighting::Enabled), *orchard);
					// A double that gives "PointLight" as its type, to obtain the refusal for a
					// component that exists under the right name but has the wrong type.
					this->link(std::make_shared< Tests::ComponentDouble >("Bulb", *lamp, "PointLight"), *lamp);
					ASSERT_FALSE(this->HasFatalFailure());

					this->registerAdapter();
					m_multiple = makeMultipleVisualsConsoleAdapter(this->access());
					// Registered under the same manager object as the first one, so that a command
					// line chooses between them by its prefix.
					ASSERT_TRUE(m_multiple->registerToObject(m_managerObject));
				}

				/** @brief Runs a table over the visuals (Testing::ConsoleAdapterFixture::expectCases), every visual's state compared after each refusal. */
				void
				expectCases (const std::vector< TextCase > & cases)
				{
					// This overload hides the base one, so the call must be qualified. Passing
					// StateQueries for every table means that a refusal on one visual is also
					// checked against changes to the other five.
					ConsoleAdapterFixture::expectCases(cases, StateQueries);
				}

				std::shared_ptr< Tests::BoxedRenderable > m_threeLevels{std::make_shared< Tests::BoxedRenderable >(Vector3{-1.0F, -1.0F, -1.0F}, Vector3{1.0F, 1.0F, 1.0F})};
				std::shared_ptr< Tests::BoxedRenderable > m_oneLevel{std::make_shared< Tests::BoxedRenderable >(Vector3{-1.0F, -1.0F, -1.0F}, Vector3{1.0F, 1.0F, 1.0F})};
				// Kept by the fixture so that a test can raise its level count after the visual is
				// built, as happens when a renderable finishes loading.
				std::shared_ptr< Tests::BoxedRenderable > m_loading{std::make_shared< Tests::BoxedRenderable >(Vector3{-1.0F, -1.0F, -1.0F}, Vector3{1.0F, 1.0F, 1.0F})};
				std::shared_ptr< Tests::BoxedRenderable > m_twoLevels{std::make_shared< Tests::BoxedRenderable >(Vector3{-1.0F, -1.0F, -1.0F}, Vector3{1.0F, 1.0F, 1.0F})};
				// These pointers give the tests the stored values directly, beside what the
				// console reports about them.
				std::shared_ptr< Visual > m_statue;
				std::shared_ptr< Visual > m_bust;
				std::shared_ptr< Visual > m_loadingVisual;
				std::shared_ptr< MultipleVisuals > m_trees;
				std::unique_ptr< Console::ControllableTrait > m_multiple;
		};

		/** @brief The draw range, shadow distance and bias a setter's state shows. */
		StateCheck
		shows (double near, double far, double shadow, unsigned bias)
		{
			// Captured by value, because the tables call the check long after shows() has
			// returned. Equality here cannot tell -0 from +0, so the sign of a stored zero is
			// checked apart, on the instance.
			return [=] (const Json::Value & state) {
				EXPECT_DOUBLE_EQ(state["drawNearDistance"].asDouble(), near);
				EXPECT_DOUBLE_EQ(state["drawFarDistance"].asDouble(), far);
				EXPECT_DOUBLE_EQ(state["shadowCastingDistance"].asDouble(), shadow);
				EXPECT_EQ(state["shadowLevelOfDetailBias"].asUInt(), bias);
			};
		}

		// The three texts are shared by the tables of both objects: the value checks name neither
		// the visual nor its type.
		constexpr auto RangeError{"The range must satisfy 0 <= near < far, or far = 0 for no far limit (metres)."};
		constexpr auto ShadowError{"The shadow distance must be a finite number of metres, 0 or more."};
		constexpr auto BiasError{"The shadow level-of-detail bias must be 0 or more."};

		/* The visual group appends both objects in order; each binds the same four commands, getState read-only, the setters idempotent, each a valid MCP tool. */
		TEST_F(VisualConsoleAdaptersTest, BothObjectsDeclareTheFourCommandsWithTheirTypeWordSpliced)
		{
			std::vector< std::unique_ptr< Console::ControllableTrait > > adapters;
			// The access function given here never calls its argument. That is enough, since the
			// test reads only the number, order and names of the objects.
			appendVisualConsoleAdapters([] (const std::function< void (Scene &) > &) { }, adapters);
			ASSERT_EQ(adapters.size(), 2U);
			EXPECT_EQ(adapters[0]->consoleName(), "Visual");
			EXPECT_EQ(adapters[1]->consoleName(), "MultipleVisuals");

			const std::vector< Testing::DeclaredCommand > declared{
				{"getState", CommandHint::ReadOnly, {"entity", "component"}},
				{"setDrawDistance", CommandHint::Idempotent, {"entity", "component", "near", "far"}},
				{"setShadowDistance", CommandHint::Idempotent, {"entity", "component", "distance"}},
				{"setShadowLODBias", CommandHint::Idempotent, {"entity", "component", "bias"}}};

			// at() throws when a name is missing, so an object that was not registered fails the
			// test at this point.
			const auto & visual = *m_managerObject.children().at("Visual");
			const auto & multiple = *m_managerObject.children().at("MultipleVisuals");
			Testing::expectDeclaredCommands(visual, "Visual", "the visual", "Visual", declared);
			Testing::expectDeclaredCommands(multiple, "MultipleVisuals", "the visual", "MultipleVisuals", declared);

			EXPECT_EQ(visual.commands().at("getState").description, "Returns the state of a Visual as JSON: its renderable and level-of-detail count, the build-time switches (lighting, shadow casting and receiving, ray tracing), and the draw and shadow distances (metres).");
			EXPECT_EQ(visual.commands().at("setDrawDistance").description, "Restricts where a Visual is drawn to a range of distances from the camera (the mesh/imposter switch). The ray-tracing lists honour the far limit too.");
			EXPECT_EQ(visual.commands().at("setShadowDistance").description, "Limits the shadow of a Visual to a distance from the viewer: beyond it, it is left out of every shadow map.");
			EXPECT_EQ(visual.commands().at("setShadowLODBias").description, "Draws the shadow of a Visual this many levels of detail coarser than the level the shadow pass selects (fewer caster triangles).");
			// Parameters 0 and 1 are the entity and the component, so index 2 is the first value.
			// The integer type is what makes the console refuse a bias of 1.5 before the command
			// runs.
			EXPECT_EQ(visual.commands().at("setShadowLODBias").parameters[2].type(), Console::ParameterType::Integer);
			EXPECT_EQ(visual.commands().at("setDrawDistance").parameters[3].type(), Console::ParameterType::Float);

			// Walks the commands of one object and looks up each name in the other, so the two are
			// compared command by command.
			for ( const auto & [name, command] : visual.commands() )
			{
				SCOPED_TRACE(name);
				const auto & other = multiple.commands().at(name);
				auto spliced = command.description;
				// The searched text is 10 characters long with its two spaces, which are replaced
				// along with it. A description without " a Visual " makes find() return npos and
				// replace() throw, so every description has to contain the type word in this form.
				spliced.replace(spliced.find(" a Visual "), 10, " a MultipleVisuals ");
				EXPECT_EQ(other.description, spliced);

				// Starts after the entity and component parameters. getState has just those two,
				// so the loop does not run for it.
				for ( size_t index = 2; index < command.parameters.size(); ++index )
				{
					EXPECT_EQ(other.parameters[index].description(), command.parameters[index].description());
				}

				for ( const auto * object : {"Visual", "MultipleVisuals"} )
				{
					// The name tested is the full path of the command, for instance
					// "Core.SceneManagerService.Visual.getState", since the prefix counts towards
					// what a tool name may contain.
					EXPECT_TRUE(Console::MCP::isValidToolName(Console::MCP::toolName("Core.SceneManagerService." + std::string{object} + "." + name))) << object;
				}
			}

			const auto & drawDistance = visual.commands().at("setDrawDistance");
			EXPECT_EQ(drawDistance.parameters[2].description(), "The distance under which it is not drawn, in metres, 0 or more.");
			EXPECT_EQ(drawDistance.parameters[3].description(), "The distance beyond which it is not drawn, in metres; 0 for no far limit, else more than near.");
			EXPECT_EQ(visual.commands().at("setShadowDistance").parameters[2].description(), "The distance, in metres; 0 for no limit.");
			EXPECT_EQ(visual.commands().at("setShadowLODBias").parameters[2].description(), "The number of extra levels, 0 (the selected level) up to the renderable's level-of-detail count minus 1 (getState).");
		}

		/* A full state, members in byte order; without an instance only the names and the type, and the instance count of the multiple visuals. */
		TEST_F(VisualConsoleAdaptersTest, TheStateShowsTheRenderableTheSwitchesAndTheDistancesOrOnlyTheNamesWithoutAnInstance)
		{
			// Compared as text, which also fixes the order of the members. The "entity" member
			// holds the node's own name, "Plinth", and not the path used to address it.
			EXPECT_EQ(this->stateText("Visual.getState(Hall/Plinth, Statue)"), R"({"bakeOnly":false,"drawFarDistance":0.0,"drawNearDistance":0.0,"entity":"Plinth","levelOfDetailCount":3,"lighting":true,"name":"Statue","rayTracing":true,"renderable":"BoxedRenderable","shadowCasting":true,"shadowCastingDistance":0.0,"shadowLevelOfDetailBias":0,"shadowReceiving":true,"type":"Visual"})");
			EXPECT_EQ(this->stateText("MultipleVisuals.getState(Orchard, Trees)"), R"({"bakeOnly":false,"drawFarDistance":0.0,"drawNearDistance":0.0,"entity":"Orchard","instanceCount":12,"levelOfDetailCount":2,"lighting":true,"name":"Trees","rayTracing":true,"renderable":"BoxedRenderable","shadowCasting":true,"shadowCastingDistance":0.0,"shadowLevelOfDetailBias":0,"shadowReceiving":true,"type":"MultipleVisuals"})");
			// The members that describe an instance are absent, not zero or null, so a reader can
			// tell "no instance" from "no limit set".
			EXPECT_EQ(this->stateText("Visual.getState(Empty, Ghost)"), R"({"entity":"Empty","name":"Ghost","type":"Visual"})");
			EXPECT_EQ(this->stateText("MultipleVisuals.getState(Orchard, Stumps)"), R"({"entity":"Orchard","instanceCount":4,"name":"Stumps","type":"MultipleVisuals"})");
			// The fragment spans three neighbouring members, which the sorted order keeps
			// together: a count of 0 appears as a value while the rest of the state is already
			// there.
			EXPECT_NE(this->stateText("Visual.getState(Crate, Loading)").find(R"("levelOfDetailCount":0,"lighting":true,"name":"Loading")"), std::string::npos) << "a renderable still loading";

			const auto bust = Base::FastJSON::getRootFromString(this->stateText("Visual.getState(Garden/Plinth, Bust)"), 16, false).value_or(Json::Value{});
			EXPECT_FALSE(bust["lighting"].asBool()) << "built unlit";
			EXPECT_FALSE(bust.isMember("instanceCount"));

			/* Each switch of the instance's flag word reads as its own member, the others as they were. */
			struct SwitchCase
			{
				uint32_t flag;
				const char * member;
				// The value the member takes while the flag is on: false for the flags that
				// disable something, true for the others.
				bool whenSet;
			};

			const std::vector< SwitchCase > switches{
				{Instance::EnableLighting, "lighting", true},
				{Instance::DisableShadowCasting, "shadowCasting", false},
				{Instance::DisableShadowReceiving, "shadowReceiving", false},
				{Instance::DisableRayTracing, "rayTracing", false},
				{Instance::BakeOnly, "bakeOnly", true}};

			// "Bust" is used because it is built unlit: on a lit visual, turning EnableLighting on
			// would change nothing, and turning it off afterwards would not restore the starting
			// state.
			const auto instance = m_bust->getRenderableInstance();
			ASSERT_NE(instance, nullptr);
			const auto plain = Base::FastJSON::getRootFromString(this->stateText("Visual.getState(Garden/Plinth, Bust)"), 16, false).value_or(Json::Value{});

			for ( const auto & [flag, member, whenSet] : switches )
			{
				SCOPED_TRACE(member);
				instance->enableFlag(flag);
				// The expected state is the plain one with a single member changed. Comparing
				// whole objects thus also catches a flag that alters a second member.
				auto expected = plain;
				expected[member] = whenSet;
				EXPECT_EQ(Base::FastJSON::getRootFromString(this->stateText("Visual.getState(Garden/Plinth, Bust)"), 16, false).value_or(Json::Value{}), expected);
				// Cleared again so that the next flag is tested alone against the same plain
				// state.
				instance->disableFlag(flag);
			}
		}

		/*
		 * The Visual object's commands in order on the scene's visuals: the value checks answer before the entity is
		 * looked up (Nowhere), a refusal of the renderable's levels or of a missing instance changes nothing, and each
		 * state shows what the setters stored.
		 */
		TEST_F(VisualConsoleAdaptersTest, VisualCommandsAnswerTheirTextsAndRefusalsChangeNothing)
		{
			// An empty function for the refused rows: they have no state of their own to check, as
			// the comparison of all states covers them.
			const StateCheck same;

			// The order of the rows matters, because values carry over. The range goes 0/0, 10/0,
			// 1/50, then back to 0/0; the shadow distance goes 25, 0, 12.5 and stays, which is why
			// the row that sets the bias to 2 expects shows(0.0, 0.0, 12.5, 2). Rows with a null
			// text are refused by the console before the command runs, and no message is given for
			// them here.
			const std::vector< TextCase > cases{
				{"Visual.setDrawDistance(Hall/Plinth, Statue, 0, 0)", true, "Visual 'Statue' draw range set.", shows(0.0, 0.0, 0.0, 0)},
				{"Visual.setDrawDistance(Hall/Plinth, Statue, 10, 0)", true, "Visual 'Statue' draw range set.", shows(10.0, 0.0, 0.0, 0)},
				{"Visual.setDrawDistance(Hall/Plinth, Statue, 5, 5)", false, RangeError, same},
				{"Visual.setDrawDistance(Nowhere, Statue, 5, 5)", false, RangeError, same},
				{"Visual.setDrawDistance(Hall/Plinth, Statue, 6, 5)", false, RangeError, same},
				{"Visual.setDrawDistance(Hall/Plinth, Statue, -1, 10)", false, RangeError, same},
				{"Visual.setDrawDistance(Hall/Plinth, Statue, 0, -1)", false, RangeError, same},
				/* NaN and the infinities never reach the command: the console's conversion refuses them. */
				{"Visual.setDrawDistance(Hall/Plinth, Statue, 0, nan)", false, nullptr, same},
				{"Visual.setDrawDistance(Hall/Plinth, Statue, nan, 0)", false, nullptr, same},
				{"Visual.setDrawDistance(Hall/Plinth, Statue, 0, inf)", false, nullptr, same},
				{"Visual.setDrawDistance(Hall/Plinth, Statue, 1, 50)", true, "Visual 'Statue' draw range set.", shows(1.0, 50.0, 0.0, 0)},
				{"Visual.setDrawDistance(Hall/Plinth, Statue, -0.0, -0.0)", true, "Visual 'Statue' draw range set.", shows(0.0, 0.0, 0.0, 0)},
				{"Visual.setDrawDistance(Hall/Plinth, Statue)", false, nullptr, same},
				{"Visual.setShadowDistance(Hall/Plinth, Statue, -0.5)", false, ShadowError, same},
				{"Visual.setShadowDistance(Nowhere, Statue, -0.5)", false, ShadowError, same},
				{"Visual.setShadowDistance(Hall/Plinth, Statue, 25)", true, "Visual 'Statue' shadow distance set to 25.000000 m.", shows(0.0, 0.0, 25.0, 0)},
				{"Visual.setShadowDistance(Hall/Plinth, Statue, 0)", true, "Visual 'Statue' shadow distance set to 0.000000 m.", shows(0.0, 0.0, 0.0, 0)},
				{"Visual.setShadowDistance(Hall/Plinth, Statue, 12.5)", true, "Visual 'Statue' shadow distance set to 12.500000 m.", shows(0.0, 0.0, 12.5, 0)},
				{"Visual.setShadowLODBias(Hall/Plinth, Statue, -1)", false, BiasError, same},
				{"Visual.setShadowLODBias(Nowhere, Statue, -1)", false, BiasError, same},
				{"Visual.setShadowLODBias(Hall/Plinth, Statue, 2)", true, "Visual 'Statue' shadow level-of-detail bias set to 2.", shows(0.0, 0.0, 12.5, 2)},
				{"Visual.setShadowLODBias(Hall/Plinth, Statue, 3)", false, "Visual 'Statue' has 3 level(s) of detail: the bias can be at most 2.", same},
				{"Visual.setShadowLODBias(Hall/Plinth, Statue, 2147483647)", false, "Visual 'Statue' has 3 level(s) of detail: the bias can be at most 2.", same},
				{"Visual.setShadowLODBias(Hall/Plinth, Statue, 1.5)", false, nullptr, same},
				{"Visual.setShadowLODBias(Garden/Plinth, Bust, 1)", false, "Visual 'Bust' has 1 level(s) of detail: the bias can be at most 0.", same},
				{"Visual.setShadowLODBias(Garden/Plinth, Bust, 0)", true, "Visual 'Bust' shadow level-of-detail bias set to 0.", shows(0.0, 0.0, 0.0, 0)},
				{"Visual.setDrawDistance(Empty, Ghost, 0, 0)", false, "Visual 'Ghost' has no renderable instance.", same},
				{"Visual.setShadowDistance(Empty, Ghost, 5)", false, "Visual 'Ghost' has no renderable instance.", same},
				{"Visual.setShadowLODBias(Empty, Ghost, 0)", false, "Visual 'Ghost' has no renderable instance.", same},
				{"Visual.setShadowDistance(Nowhere, Statue, 5)", false, "No entity at 'Nowhere' in the scene 'Museum' (SceneManager listEntities() gives every entity's address).", same},
				{"Visual.setShadowDistance(Plinth, Statue, 5)", false, "'Plinth' names 2 entities of the scene 'Museum': give a longer path, one of 'Hall/Plinth' 'Garden/Plinth'.", same},
				{"Visual.setShadowDistance(Hall/Plinth, Nothing, 5)", false, "'Hall/Plinth' has no component named 'Nothing' (SceneManager listEntityComponents(entity) lists them).", same},
				{"Visual.getState(Lamp, Bulb)", false, "The component 'Bulb' of 'Lamp' is a PointLight, not a Visual.", same},
				{"Visual.getState(Orchard, Trees)", false, "The component 'Trees' of 'Orchard' is a MultipleVisuals, not a Visual.", same},
				{"Visual.setDrawDistance(Orchard, Trees, 0, 10)", false, "The component 'Trees' of 'Orchard' is a MultipleVisuals, not a Visual.", same}};

			this->expectCases(cases);

			/* What the instance holds: the negative zeros as +0, the bias and the distance of the last successes. */
			const auto instance = m_statue->getRenderableInstance();
			// The sign bit is read because -0.0 == 0.0 holds: an ordinary comparison would pass
			// even if the negative zero had been stored.
			EXPECT_FALSE(std::signbit(instance->drawNearDistance()));
			EXPECT_FALSE(std::signbit(instance->drawFarDistance()));
			// The bias of 3 and the one of 2147483647, both refused after this value was set, must
			// not have replaced it.
			EXPECT_EQ(instance->shadowLevelOfDetailBias(), 2U);
			EXPECT_FLOAT_EQ(instance->shadowCastingDistance(), 12.5F);

			/* A shadow distance of -0 passes the check and is stored as +0. */
			const auto reply = this->line("Visual.setShadowDistance(Hall/Plinth, Statue, -0.0)");
			// Sent apart from the table, whose last stored shadow distance, 12.5, is read just
			// above and would be overwritten by this command.
			EXPECT_TRUE(reply.success);
			EXPECT_FALSE(std::signbit(instance->shadowCastingDistance()));
		}

		/* The same commands on the multiple visuals: messages still begin "Visual '", the bound is the renderable's two levels, a Visual is of another type. */
		TEST_F(VisualConsoleAdaptersTest, MultipleVisualsCommandsAnswerTheirTextsAndRefusalsChangeNothing)
		{
			const StateCheck same;
			// Wraps a check of the distances and adds what only the multiple visuals report. It
			// takes real checks only: the wrapper calls its argument without testing it, and
			// calling an empty function throws.
			const auto counted = [] (const StateCheck & check) {
				// The inner check is copied into the lambda, since the argument is a temporary
				// made in the table row and is gone when the row runs.
				return [check] (const Json::Value & state) {
					check(state);
					EXPECT_EQ(state["instanceCount"].asUInt64(), 12U);
					EXPECT_EQ(state["type"].asString(), "MultipleVisuals");
				};
			};

			// Values accumulate here too: the range 20 to 100 and then the shadow distance 40 are
			// still expected when the bias becomes 1. With two levels the highest bias is 1, so 2
			// is the first one refused.
			const std::vector< TextCase > cases{
				{"MultipleVisuals.setDrawDistance(Orchard, Trees, 10, 0)", true, "Visual 'Trees' draw range set.", counted(shows(10.0, 0.0, 0.0, 0))},
				{"MultipleVisuals.setDrawDistance(Orchard, Trees, 5, 5)", false, RangeError, same},
				{"MultipleVisuals.setDrawDistance(Orchard, Trees, 20, 100)", true, "Visual 'Trees' draw range set.", counted(shows(20.0, 100.0, 0.0, 0))},
				{"MultipleVisuals.setShadowDistance(Orchard, Trees, -0.5)", false, ShadowError, same},
				{"MultipleVisuals.setShadowDistance(Orchard, Trees, 40)", true, "Visual 'Trees' shadow distance set to 40.000000 m.", counted(shows(20.0, 100.0, 40.0, 0))},
				{"MultipleVisuals.setShadowLODBias(Orchard, Trees, -1)", false, BiasError, same},
				{"MultipleVisuals.setShadowLODBias(Orchard, Trees, 1)", true, "Visual 'Trees' shadow level-of-detail bias set to 1.", counted(shows(20.0, 100.0, 40.0, 1))},
				{"MultipleVisuals.setShadowLODBias(Orchard, Trees, 2)", false, "Visual 'Trees' has 2 level(s) of detail: the bias can be at most 1.", same},
				{"MultipleVisuals.setShadowDistance(Orchard, Stumps, 5)", false, "Visual 'Stumps' has no renderable instance.", same},
				{"MultipleVisuals.setShadowLODBias(Orchard, Stumps, 0)", false, "Visual 'Stumps' has no renderable instance.", same},
				{"MultipleVisuals.getState(Hall/Plinth, Statue)", false, "The component 'Statue' of 'Hall/Plinth' is a Visual, not a MultipleVisuals.", same},
				{"MultipleVisuals.setShadowLODBias(Hall/Plinth, Statue, 0)", false, "The component 'Statue' of 'Hall/Plinth' is a Visual, not a MultipleVisuals.", same},
				{"MultipleVisuals.setShadowDistance(Lamp, Bulb, 5)", false, "The component 'Bulb' of 'Lamp' is a PointLight, not a MultipleVisuals.", same}};

			this->expectCases(cases);

			// Read from the instance after the whole table, so these are the last accepted values:
			// the refused bias of 2 and the refused range of 5 to 5 left no trace.
			const auto instance = m_trees->getRenderableInstance();
			EXPECT_FLOAT_EQ(instance->drawNearDistance(), 20.0F);
			EXPECT_FLOAT_EQ(instance->drawFarDistance(), 100.0F);
			EXPECT_FLOAT_EQ(instance->shadowCastingDistance(), 40.0F);
			EXPECT_EQ(instance->shadowLevelOfDetailBias(), 1U);
			// The setters act on the instance shared by the 12 frames and leave their number
			// alone.
			EXPECT_EQ(m_trees->instanceCount(), 12U);
		}

		/*
		 * A renderable still loading reports no level of detail: the selected level (a bias of 0) is accepted, a larger
		 * bias is refused naming 0 as the bound (not the count less one, which would wrap); once its levels are in, the
		 * bound follows them.
		 */
		TEST_F(VisualConsoleAdaptersTest, ARenderableWithoutLevelsYetTakesTheSelectedLevelOnly)
		{
			// The largest int is tried as well as 1, because an unsigned 32-bit count of 0 less
			// one would give 4294967295 as the bound and let both through.
			const std::vector< TextCase > cases{
				{"Visual.setShadowLODBias(Crate, Loading, 0)", true, "Visual 'Loading' shadow level-of-detail bias set to 0.", [] (const Json::Value & state) {
					// An accepted bias of 0 does not make the state claim a level: the count stays
					// 0 until the renderable has some.
					EXPECT_EQ(state["levelOfDetailCount"].asUInt(), 0U);
				}},
				{"Visual.setShadowLODBias(Crate, Loading, 1)", false, "Visual 'Loading' has 0 level(s) of detail: the bias can be at most 0.", {}},
				{"Visual.setShadowLODBias(Crate, Loading, 2147483647)", false, "Visual 'Loading' has 0 level(s) of detail: the bias can be at most 0.", {}}};

			this->expectCases(cases);
			// Confirms on the instance that the two refused values were not stored before being
			// refused.
			EXPECT_EQ(m_loadingVisual->getRenderableInstance()->shadowLevelOfDetailBias(), 0U);

			// Changed on the renderable after its visual was built and with no call to the visual:
			// the bound is read when the command runs, so 4 levels at once allow a bias of 3 and
			// refuse 4.
			m_loading->levels = 4;
			this->expectCases({
				{"Visual.setShadowLODBias(Crate, Loading, 3)", true, "Visual 'Loading' shadow level-of-detail bias set to 3.", shows(0.0, 0.0, 0.0, 3)},
				{"Visual.setShadowLODBias(Crate, Loading, 4)", false, "Visual 'Loading' has 4 level(s) of detail: the bias can be at most 3.", {}}});
		}

		/* Without an active scene: the value checks still answer first, then "No active scene !". */
		TEST_F(VisualConsoleAdaptersTest, WithoutAnActiveSceneTheValueChecksAnswerFirst)
		{
			// The objects stay registered and the scene still exists; what they lose is the active
			// scene that their commands ask for.
			m_activeScene = nullptr;

			// The pairs show the order: a range of 5 to 5 is refused for its value, while the
			// valid 0 to 5 gets as far as the missing scene.
			const std::vector< TextCase > cases{
				{"Visual.getState(Hall/Plinth, Statue)", false, "No active scene !", {}},
				{"Visual.setDrawDistance(Hall/Plinth, Statue, 5, 5)", false, RangeError, {}},
				{"Visual.setDrawDistance(Hall/Plinth, Statue, 0, 5)", false, "No active scene !", {}},
				{"Visual.setShadowDistance(Hall/Plinth, Statue, -1)", false, ShadowError, {}},
				{"Visual.setShadowLODBias(Hall/Plinth, Statue, -1)", false, BiasError, {}},
				{"MultipleVisuals.setShadowLODBias(Orchard, Trees, 0)", false, "No active scene !", {}},
				{"MultipleVisuals.setDrawDistance(Orchard, Trees, 5, 5)", false, RangeError, {}}};

			// The replies are checked directly and not through expectCases(), whose state queries
			// would themselves be refused without an active scene.
			for ( const auto & textCase : cases )
			{
				const auto reply = this->line(textCase.command);
				EXPECT_FALSE(reply.success) << textCase.command;
				// The whole list is compared, so a value error must come alone, without "No active
				// scene !" after it.
				EXPECT_EQ(reply.messages, std::vector< std::string >{textCase.message}) << textCase.command;
			}
		}
	}
}
