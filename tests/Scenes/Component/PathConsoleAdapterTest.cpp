#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ConsoleAdapterTesting.hpp"
#include "Graphics/Material/PathResource.hpp"
#include "RibbonDrawingTesting.hpp"
#include "Scenes/Component/Path.hpp"
#include "Scenes/Component/PathConsoleAdapter.hpp"
#include "Scenes/Node.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/Eventually.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::OutputKind;
		using Vector3 = Base::Math::Vector< 3, float >;

		using Testing::TextCase;

		/*
		 * The adapter reaching a scene named "Hotel" (Testing::ConsoleAdapterFixture), where no renderer runs, so that its
		 * paths have no material: the node "Road" holds the path "Route", the node North/Lane the path "Trail" beside a
		 * node South/Lane, and the node "Lamp" a component of another type.
		 */
		class PathConsoleAdapterTest : public Testing::ConsoleAdapterFixture
		{
			protected:

				PathConsoleAdapterTest ()
					: ConsoleAdapterFixture{"Hotel", "Path", &makePathConsoleAdapter}
				{
				}

				void
				SetUp () override
				{
					const auto road = m_scene.root()->createChild("Road");
					ASSERT_NE(road, nullptr);
					m_route = std::make_shared< Path >("Route", *road);
					ASSERT_TRUE(road->linkComponent(m_route));

					const auto north = m_scene.root()->createChild("North");
					const auto south = m_scene.root()->createChild("South");
					ASSERT_TRUE(north != nullptr && south != nullptr);
					const auto lane = north->createChild("Lane");
					ASSERT_TRUE(lane != nullptr && south->createChild("Lane") != nullptr);
					m_trail = std::make_shared< Path >("Trail", *lane);
					ASSERT_TRUE(lane->linkComponent(m_trail));

					const auto lamp = m_scene.root()->createChild("Lamp");
					ASSERT_NE(lamp, nullptr);
					ASSERT_TRUE(lamp->linkComponent(std::make_shared< Tests::ComponentDouble >("Bulb", *lamp, "PointLight")));

					this->registerAdapter();
				}

				/** @brief The state texts of both paths. */
				std::vector< std::string >
				stateTexts ()
				{
					std::vector< std::string > texts;

					for ( const auto * query : {"getState(Road, Route)", "getState(North/Lane, Trail)"} )
					{
						const auto reply = this->run(query);
						EXPECT_TRUE(reply.success) << query;
						texts.push_back(reply.messages.empty() ? std::string{} : reply.messages[0]);
					}

					return texts;
				}

				std::shared_ptr< Path > m_route;
				std::shared_ptr< Path > m_trail;
		};

		/* What MCP clients are told: getState reads, the eleven others are idempotent, none is destructive. */
		TEST_F(PathConsoleAdapterTest, TheCommandsDeclareTheirParametersAndHints)
		{
			using enum Console::CommandHint;
			Testing::expectDeclaredCommands(*m_adapter, "Path", "the path", "Path", {
				{"getState", ReadOnly, {"entity", "component"}},
				{"setPoints", Idempotent, {"entity", "component", "kind", "points", "closed?"}},
				{"setTolerance", Idempotent, {"entity", "component", "tolerance"}},
				{"setColor", Idempotent, {"entity", "component", "red", "green", "blue"}},
				{"setLuminance", Idempotent, {"entity", "component", "nits"}},
				{"setWidth", Idempotent, {"entity", "component", "halfWidth", "inPixels"}},
				{"setJoins", Idempotent, {"entity", "component", "round", "miterLimit?"}},
				{"setDepthOffset", Idempotent, {"entity", "component", "offset"}},
				{"setFlat", Idempotent, {"entity", "component", "state", "x?", "y?", "z?"}},
				{"setEnabled", Idempotent, {"entity", "component", "state"}},
				{"setDebugMode", Idempotent, {"entity", "component", "state"}},
				{"setDebugColor", Idempotent, {"entity", "component", "red", "green", "blue", "opacity?"}}});
		}

		/* Without a material the state stops at the debug colour; the entity is named by its own name, not the address. */
		TEST_F(PathConsoleAdapterTest, TheStateWithoutAMaterialHoldsTheCurveAndTheModesOnly)
		{
			EXPECT_EQ(this->stateTexts()[0], R"({"closed":false,"debugColor":[1.0,1.0,1.0,1.0],"debugMode":false,"enabled":true,"entity":"Road","kind":"Polyline","length":0.0,"name":"Route","polylinePointCount":0,"sourcePointCount":0,"tolerance":0.01,"type":"Path"})");

			const auto trail = this->stateOf("getState(North/Lane, Trail)");
			EXPECT_EQ(trail["entity"].asString(), "Lane");
			EXPECT_EQ(trail["name"].asString(), "Trail");
		}

		/*
		 * Every command's texts, as one table: a success answers its message then the state as JSON; a refusal answers
		 * one error output and leaves both paths' states as they were. A value refused by a command's own check is
		 * answered before the scene is looked at, on a missing entity too; the six material commands refuse a path
		 * without a material, and a component of another type is refused with valid values.
		 */
		TEST_F(PathConsoleAdapterTest, TheCommandsAnswerTheirTextsAndRefusalsChangeNothing)
		{
			constexpr auto PointsError{"Malformed points: \"x y z; x y z; ...\", finite numbers."};
			constexpr auto NoMaterial{"Path 'Route' has no material."};
			constexpr auto NotAPath{"The component 'Bulb' of 'Lamp' is a PointLight, not a Path."};

			const std::vector< TextCase > cases{
				{"getState(Lamp, Bulb)", false, NotAPath},
				{"getState(Nowhere, Route)", false, "No entity at 'Nowhere' in the scene 'Hotel' (SceneManager listEntities() gives every entity's address)."},
				{"getState(Lane, Trail)", false, "'Lane' names 2 entities of the scene 'Hotel': give a longer path, one of 'South/Lane' 'North/Lane'."},
				{"getState(Road, Nothing)", false, "'Road' has no component named 'Nothing' (SceneManager listEntityComponents(entity) lists them)."},
				{"setPoints(Road, Route, Polyline, \"0 0 0; 3 4 0\")", true, "Path 'Route' curve set."},
				{"setPoints(Road, Route, polyline, \"0 0 0; 3 4 0\")", false, "Unknown kind 'polyline' (Polyline, UniformBSpline or CatmullRom)."},
				{"setPoints(Road, Route, catmullrom, \"0 0 0; 3 4 0\")", false, "Unknown kind 'catmullrom' (Polyline, UniformBSpline or CatmullRom)."},
				{"setPoints(Road, Route, BezierPath, \"0 0 0; 3 4 0\")", false, "Unknown kind 'BezierPath' (Polyline, UniformBSpline or CatmullRom)."},
				{"setPoints(Road, Route, Bezier, \"0 0 0; 3 4\")", false, PointsError},
				{"setPoints(Nowhere, Route, Polyline, \"1 2 nan\")", false, PointsError},
				{"setPoints(Road, Route, Polyline)", false, nullptr},
				{"setPoints(Lamp, Bulb, CatmullRom, \"0 0 0; 1 1 1\")", false, NotAPath},
				{"setTolerance(Road, Route, 0.05)", true, "Path 'Route' tolerance set."},
				{"setTolerance(Road, Route, 0)", false, "The tolerance must be a finite number above 0."},
				{"setTolerance(Nowhere, Route, -0.01)", false, "The tolerance must be a finite number above 0."},
				{"setTolerance(Road, Route, inf)", false, nullptr},
				{"setColor(Road, Route, 1, 0.5, 0)", false, NoMaterial},
				{"setColor(Nowhere, Route, 0.5, -0.1, 1)", false, "The colour channels must be finite, 0 or more."},
				{"setColor(Lamp, Bulb, 1, 1, 1)", false, NotAPath},
				{"setLuminance(Road, Route, 0)", false, NoMaterial},
				{"setLuminance(Nowhere, Route, -1)", false, "The luminance must be a finite number of nits, 0 or more."},
				{"setLuminance(Road, Route, nan)", false, nullptr},
				{"setWidth(Road, Route, 0.25, false)", false, NoMaterial},
				{"setWidth(Nowhere, Route, -0.1, true)", false, "The half width must be finite, 0 or more."},
				{"setJoins(Road, Route, true)", false, NoMaterial},
				{"setJoins(Nowhere, Route, true, 0.99)", false, "The miter limit must be finite, 1 or more."},
				{"setDepthOffset(Road, Route, 0.05)", false, NoMaterial},
				{"setDepthOffset(Nowhere, Route, -0.01)", false, "The offset must be finite, 0 or more."},
				{"setFlat(Road, Route, false, 0, 0, 0)", false, NoMaterial},
				{"setFlat(Nowhere, Route, true, 0, 0, 0)", false, "The up vector must be finite and non-zero."},
				{"setFlat(Nowhere, Route, true, 1e-7, 0, 0)", false, "The up vector must be finite and non-zero."},
				{"setEnabled(Road, Route, false)", true, "Path 'Route' hidden."},
				{"setEnabled(Road, Route, true)", true, "Path 'Route' shown."},
				{"setEnabled(Lamp, Bulb, true)", false, NotAPath},
				{"setDebugMode(Road, Route, true)", true, "Path 'Route' in debug mode."},
				{"setDebugMode(Road, Route, false)", true, "Path 'Route' back in the world."},
				{"setDebugColor(Road, Route, 1, 0, 0.5, 0.25)", true, "Path 'Route' debug colour set."},
				{"setDebugColor(Nowhere, Route, 1.0001, 0, 0)", false, "The colour channels and the opacity must be within 0-1."},
				{"setDebugColor(Nowhere, Route, 1, 0, 0, -0.5)", false, "The colour channels and the opacity must be within 0-1."},
				{"setDebugColor(Road, Route, 1, 0, 0, 1, 1)", false, nullptr}};

			/* The path's revision is read with the states: a refusal moves neither. */
			Testing::expectTextCases(cases, [this] (const std::string & command) { return this->run(command); }, [this] {
				auto states = this->stateTexts();
				states.push_back(std::to_string(m_route->renderStateRevision()));

				return states;
			});

			m_activeScene = nullptr;
			const auto reply = this->run("setEnabled(Road, Route, true)");
			EXPECT_FALSE(reply.success);
			EXPECT_EQ(reply.messages, (std::vector< std::string >{"No active scene !"}));
		}

		/* What setPoints gives the path: its kind, its closed flag, its points as parsed and the length of its polyline. */
		TEST_F(PathConsoleAdapterTest, SetPointsGivesThePathItsKindPointsAndLength)
		{
			struct CurveCase
			{
				const char * command;
				const char * kind;
				bool closed;
				uint32_t sourcePoints;
				uint32_t polylinePoints;
				double length;
			};

			const std::vector< CurveCase > cases{
				{"setPoints(Road, Route, Polyline, \"0 0 0; 3 4 0\")", "Polyline", false, 2, 2, 5.0},
				{"setPoints(Road, Route, Polyline, \"0 0 0; 3 0 0; 3 4 0\", true)", "Polyline", true, 3, 4, 12.0},
				{"setPoints(Road, Route, CatmullRom, \"\")", "CatmullRom", false, 0, 0, 0.0},
				{"setPoints(Road, Route, UniformBSpline, \" ; \")", "UniformBSpline", false, 0, 0, 0.0},
				{"setPoints(Road, Route, Polyline, \";0,0,0;;0 0 2 9;\")", "Polyline", false, 2, 2, 2.0}};

			for ( const auto & curveCase : cases )
			{
				const auto reply = this->run(curveCase.command);
				ASSERT_TRUE(reply.success) << curveCase.command << ": " << (reply.messages.empty() ? "" : reply.messages[0]);

				const auto & state = reply.state;
				EXPECT_EQ(state["kind"].asString(), curveCase.kind) << curveCase.command;
				EXPECT_EQ(state["closed"].asBool(), curveCase.closed) << curveCase.command;
				EXPECT_EQ(state["sourcePointCount"].asUInt(), curveCase.sourcePoints) << curveCase.command;
				EXPECT_EQ(state["polylinePointCount"].asUInt(), curveCase.polylinePoints) << curveCase.command;
				EXPECT_DOUBLE_EQ(state["length"].asDouble(), curveCase.length) << curveCase.command;
				EXPECT_EQ(m_route->sourcePoints().size(), curveCase.sourcePoints) << curveCase.command;
			}

			/* A Catmull-Rom curve is drawn with the tension 0.5: the polyline a path of that tension gets, and not another's. */
			const std::vector< Vector3 > bent{{0.0F, 0.0F, 0.0F}, {1.0F, 2.0F, 0.0F}, {3.0F, 2.0F, 1.0F}, {4.0F, 0.0F, 0.0F}};
			ASSERT_TRUE(this->run("setPoints(Road, Route, CatmullRom, \"0 0 0; 1 2 0; 3 2 1; 4 0 0\")").success);
			EXPECT_EQ(m_route->sourcePoints(), bent);

			const auto sameCurve = [&] (float tension) {
				EXPECT_TRUE(m_trail->setCatmullRom(bent, false, tension));

				return m_trail->polyline() == m_route->polyline();
			};

			EXPECT_TRUE(sameCurve(0.5F));
			EXPECT_FALSE(sameCurve(0.0F));
			EXPECT_FALSE(sameCurve(1.0F));
		}

		/* The tolerance floor shows in the state; a refused tolerance leaves the one there was. */
		TEST_F(PathConsoleAdapterTest, TheToleranceKeepsItsFloor)
		{
			auto reply = this->run("setTolerance(Road, Route, 0.0000001)");
			ASSERT_TRUE(reply.success);
			EXPECT_EQ(reply.state["tolerance"].asDouble(), Testing::stateRounded(static_cast< double >(0.00001F)));
			EXPECT_EQ(m_route->tolerance(), 0.00001F);

			reply = this->run("setTolerance(Road, Route, -0.01)");
			EXPECT_FALSE(reply.success);
			EXPECT_EQ(m_route->tolerance(), 0.00001F);
		}

		/* A curve whose polyline would pass 2^20 points is refused by the path, which keeps the one it had: the command says so instead of "curve set.". */
		TEST_F(PathConsoleAdapterTest, ACurvePastThePointsLimitIsRefusedAndTheOldOneKept)
		{
			Testing::expectCurvesPastThePointsLimitRefused(*m_route, "Path", "Road, Route", [this] (const std::string & command) { return this->run(command); });
		}

		/*
		 * The display commands move the revision as their setters do: a flag only when it changes, the debug colour every
		 * time; the message follows the requested state all the same. The opacity defaults to 1.
		 */
		TEST_F(PathConsoleAdapterTest, DisplayCommandsMoveTheRevisionAsTheirSettersDo)
		{
			struct DisplayCase
			{
				const char * command;
				const char * message;
				uint64_t revisions;
			};

			const std::vector< DisplayCase > cases{
				{"setEnabled(Road, Route, true)", "Path 'Route' shown.", 0},
				{"setEnabled(Road, Route, false)", "Path 'Route' hidden.", 1},
				{"setEnabled(Road, Route, false)", "Path 'Route' hidden.", 0},
				{"setDebugMode(Road, Route, false)", "Path 'Route' back in the world.", 0},
				{"setDebugMode(Road, Route, true)", "Path 'Route' in debug mode.", 1},
				{"setDebugColor(Road, Route, 0.2, 0.4, 0.6)", "Path 'Route' debug colour set.", 1},
				{"setDebugColor(Road, Route, 0.2, 0.4, 0.6)", "Path 'Route' debug colour set.", 1}};

			for ( const auto & displayCase : cases )
			{
				const auto revision = m_route->renderStateRevision();
				const auto reply = this->run(displayCase.command);

				ASSERT_TRUE(reply.success) << displayCase.command;
				EXPECT_EQ(reply.messages[0], displayCase.message) << displayCase.command;
				EXPECT_EQ(m_route->renderStateRevision(), revision + displayCase.revisions) << displayCase.command;
			}

			const auto state = this->stateOf("getState(Road, Route)");
			EXPECT_FALSE(state["enabled"].asBool());
			EXPECT_TRUE(state["debugMode"].asBool());
			EXPECT_EQ(Testing::numbersOf(state["debugColor"]), (std::vector< double >{Testing::stateRounded(0.2F), Testing::stateRounded(0.4F), Testing::stateRounded(0.6F), 1.0}));
			EXPECT_EQ(m_route->debugColor().alpha(), 1.0F);
		}

		/*
		 * The adapter over a scene drawn on lavapipe (Testing::RibbonDrawingFixture): the path "Route" of the static
		 * entity "Road" at the origin, with its material, driven through the console. The camera's exposure is pinned
		 * (automatic exposure off, HDR off): the frame is drawn at e = 2^compensation ÷ (1.2 × N² ÷ t × 100 ÷ S) of its
		 * lens, written to the UNORM chain as it is.
		 */
		class PathConsoleAdapterDrawingTest : public Testing::RibbonDrawingFixture
		{
			protected:

				void
				SetUp () override
				{
					RibbonDrawingFixture::SetUp();
					ASSERT_FALSE(this->HasFatalFailure());
					ASSERT_TRUE(m_adapter->registerToObject(m_managerObject));

					m_entity = m_scene->createStaticEntity("Road", Testing::Frame{});
					ASSERT_NE(m_entity, nullptr);
					m_path = this->loadedPath(*m_entity, "Route");
					ASSERT_NE(m_path, nullptr);
				}

				void
				TearDown () override
				{
					m_path.reset();
					m_wall.reset();
					m_screen.reset();
					RibbonDrawingFixture::TearDown();
				}

				/** @brief A path of the entity whose material was made and loaded; null, with a failure, otherwise. */
				std::shared_ptr< Path >
				loadedPath (StaticEntity & entity, const std::string & name)
				{
					auto path = entity.componentBuilder< Path >(name).build(&this->resources());

					if ( path == nullptr || path->material() == nullptr || !Tests::eventually([&path] { return path->material()->isLoaded(); }) )
					{
						ADD_FAILURE() << "the path '" << name << "' has no loaded material";

						return nullptr;
					}

					return path;
				}

				Testing::Reply
				run (const std::string & command)
				{
					return Tests::runCommand(m_managerObject, "Path." + command);
				}

				/** @brief Commands that must succeed. */
				void
				commands (std::initializer_list< const char * > lines)
				{
					for ( const auto * line : lines )
					{
						const auto reply = this->run(line);
						ASSERT_TRUE(reply.success) << line << ": " << (reply.messages.empty() ? "" : reply.messages[0]);
					}
				}

				/** @brief Pins the camera's exposure on a lens of f/2, 1/100 s and ISO 100; the exposure the frame is then drawn at. */
				float
				pinExposure (float compensation)
				{
					m_camera->autoExposure = false;
					m_camera->setAperture(2.0F);
					m_camera->setShutterSpeed(0.01F);
					m_camera->setSensitivity(100.0F);
					m_camera->setExposureCompensation(compensation);
					EXPECT_FALSE(m_camera->isHDREnabled());

					return static_cast< float >(std::exp2(static_cast< double >(compensation)) / (1.2 * (2.0 * 2.0 / 0.01) * 100.0 / 100.0));
				}

				/** @brief The frame once the path's first programs exist and every slot holds what the commands left. */
				std::vector< uint8_t >
				settledFrame ()
				{
					static_cast< void >(this->renderUntilDrawn());
					this->settleSlots();

					return Tests::presentedImage(this->renderer());
				}

				/** @brief The three channels of a pixel. */
				[[nodiscard]]
				static std::array< int, 3 >
				channels (const std::vector< uint8_t > & image, uint32_t column, uint32_t row)
				{
					const size_t offset = (static_cast< size_t >(row) * Testing::FrameSize + column) * 4;

					return {image[offset], image[offset + 1], image[offset + 2]};
				}

				/** @brief The byte the UNORM chain holds for a value, clamped to 0..1. */
				[[nodiscard]]
				static int
				unormByte (float value)
				{
					return static_cast< int >(std::lround(std::clamp(value, 0.0F, 1.0F) * 255.0F));
				}

				Tests::TestControllable m_managerObject{"SceneManagerService"};
				std::unique_ptr< Console::ControllableTrait > m_adapter{makePathConsoleAdapter([this] (const std::function< void (Scene &) > & function) {
					if ( m_scene != nullptr )
					{
						function(*m_scene);
					}
				})};
				std::shared_ptr< Path > m_path;
				std::shared_ptr< StaticEntity > m_screen;
				std::shared_ptr< Path > m_wall;
		};

		/* A new path's whole state, its material's nine members included. */
		TEST_F(PathConsoleAdapterDrawingTest, TheStateWithAMaterialShowsItsLook)
		{
			const auto reply = this->run("getState(Road, Route)");
			ASSERT_TRUE(reply.success);
			EXPECT_EQ(reply.messages[0], R"({"closed":false,"color":[1.0,1.0,1.0],"debugColor":[1.0,1.0,1.0,1.0],"debugMode":false,"depthOffset":0.0,"enabled":true,"entity":"Road","flat":false,"flatUp":[0.0,0.0,0.0],"halfWidth":0.05,"kind":"Polyline","length":0.0,"luminance":250.0,"miterLimit":4.0,"name":"Route","polylinePointCount":0,"roundJoins":false,"sourcePointCount":0,"tolerance":0.01,"type":"Path","widthInPixels":false})");
		}

		/*
		 * The six material commands, as one table: each reaches the material through its setter, answers its text with
		 * the state, and moves the path's revision exactly once, the next publication included (the path does not follow
		 * the change a second time).
		 */
		TEST_F(PathConsoleAdapterDrawingTest, MaterialCommandsChangeTheMaterialAndMoveTheRevisionOnce)
		{
			struct MaterialCase
			{
				const char * command;
				const char * message;
				const char * key;
				Json::Value expected;
			};

			const auto triple = [] (double x, double y, double z) {
				Json::Value array{Json::arrayValue};
				array.append(x);
				array.append(y);
				array.append(z);

				return array;
			};

			const std::vector< MaterialCase > cases{
				{"setColor(Road, Route, 2.5, 0.5, 0)", "Path 'Route' colour set.", "color", triple(1.0, 0.5, 0.0)},
				{"setLuminance(Road, Route, -0.0)", "Path 'Route' luminance set.", "luminance", 0.0},
				{"setLuminance(Road, Route, 1200)", "Path 'Route' luminance set.", "luminance", 1200.0},
				{"setWidth(Road, Route, 3, true)", "Path 'Route' width set.", "widthInPixels", true},
				{"setJoins(Road, Route, true)", "Path 'Route' joins set.", "miterLimit", 4.0},
				{"setJoins(Road, Route, false, 1)", "Path 'Route' joins set.", "miterLimit", 1.0},
				{"setDepthOffset(Road, Route, 0.25)", "Path 'Route' depth offset set.", "depthOffset", 0.25},
				{"setFlat(Road, Route, true)", "Path 'Route' lying flat.", "flatUp", triple(0.0, 1.0, 0.0)},
				{"setFlat(Road, Route, true, 0, 0, 2)", "Path 'Route' lying flat.", "flatUp", triple(0.0, 0.0, 1.0)},
				/* Its squared length passes the float range, not its length. */
				{"setFlat(Road, Route, true, 3e38, 0, 0)", "Path 'Route' lying flat.", "flatUp", triple(1.0, 0.0, 0.0)},
				{"setFlat(Road, Route, false, 0, 0, 0)", "Path 'Route' facing the eye.", "flat", false}};

			for ( const auto & materialCase : cases )
			{
				const auto revision = m_path->renderStateRevision();
				const auto reply = this->run(materialCase.command);

				ASSERT_TRUE(reply.success) << materialCase.command << ": " << (reply.messages.empty() ? "" : reply.messages[0]);
				EXPECT_EQ(reply.messages[0], materialCase.message) << materialCase.command;
				/* Compared as texts: a negative zero shows. */
				EXPECT_EQ(stateText(reply.state[materialCase.key]), stateText(materialCase.expected)) << materialCase.command << ": " << reply.messages.back();
				EXPECT_EQ(m_path->renderStateRevision(), revision + 1) << materialCase.command;

				m_scene->publishStateForRendering();
				EXPECT_EQ(m_path->renderStateRevision(), revision + 1) << materialCase.command << ", once published";
			}

			/* What the material holds after the table. */
			const auto & material = *m_path->material();
			EXPECT_EQ(material.color().alpha(), 1.0F);
			EXPECT_EQ(material.luminance(), 1200.0F);
			const auto state = this->run("getState(Road, Route)").state;
			EXPECT_FALSE(state["roundJoins"].asBool());
			EXPECT_EQ(state["flatUp"], triple(0.0, 0.0, 0.0));
			EXPECT_EQ(state["halfWidth"].asDouble(), 3.0);
		}

		/* The bounds follow the width at once: its half width beyond the polyline in entity units, 0.001 in pixels. */
		TEST_F(PathConsoleAdapterDrawingTest, SetWidthRefitsTheBounds)
		{
			this->commands({"setPoints(Road, Route, Polyline, \"0 0 0; 3 4 0\")"});

			struct BoundsCase
			{
				const char * command;
				float margin;
			};

			for ( const auto & [command, margin] : {BoundsCase{"setWidth(Road, Route, 0.25, false)", 0.25F}, BoundsCase{"setWidth(Road, Route, 0.25, true)", 0.001F}} )
			{
				this->commands({command});
				const auto box = m_path->renderBoundingBox();
				EXPECT_FLOAT_EQ(box.maximum[0], 3.0F + margin) << command;
				EXPECT_FLOAT_EQ(box.maximum[1], 4.0F + margin) << command;
				EXPECT_FLOAT_EQ(box.maximum[2], margin) << command;
				EXPECT_FLOAT_EQ(box.minimum[0], -margin) << command;
				EXPECT_FLOAT_EQ(box.minimum[2], -margin) << command;
			}
		}

		/*
		 * In the frame read back: a straight path across the middle of the frame, 4 pixels each side (setWidth(4, true)),
		 * is a band of 8 rows (± 1) in every column away from its ends; with setColor and setLuminance(200) its core reads
		 * colour × 200 × e per channel, within 1/255.
		 */
		TEST_F(PathConsoleAdapterDrawingTest, WidthColourAndLuminanceReachTheFrame)
		{
			const float exposure = this->pinExposure(1.0F);
			constexpr std::array< float, 3 > Colour{0.9F, 0.5F, 0.2F};

			this->commands({"setPoints(Road, Route, Polyline, \"-2 0 0; 2 0 0\")", "setWidth(Road, Route, 4, true)", "setColor(Road, Route, 0.9, 0.5, 0.2)", "setLuminance(Road, Route, 200)"});

			const auto image = this->settledFrame();
			ASSERT_EQ(image.size(), static_cast< size_t >(Testing::FrameSize) * Testing::FrameSize * 4);

			const auto ends = this->projected(m_path->sourcePoints(), {});
			ASSERT_NEAR(ends[0][1], 64.0F, 0.01F) << "the path crosses the middle of the frame";
			const auto first = static_cast< uint32_t >(std::ceil(ends[0][0])) + 6;
			const auto last = static_cast< uint32_t >(std::floor(ends[1][0])) - 6;
			ASSERT_GT(last, first + 20);

			std::array< int, 3 > expected{};

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				expected[channel] = unormByte(Colour[channel] * 200.0F * exposure);
			}

			ASSERT_GT(expected[0], 100) << "the reference is bright enough to tell";

			for ( uint32_t column = first; column <= last; ++column )
			{
				uint32_t lit = 0;

				for ( uint32_t row = 0; row < Testing::FrameSize; ++row )
				{
					lit += isLit(image, static_cast< size_t >(row) * Testing::FrameSize + column) ? 1 : 0;
				}

				EXPECT_NEAR(lit, 8U, 1U) << "column " << column;

				/* The core: the two rows each side of the path's line. */
				for ( uint32_t row = 62; row < 66; ++row )
				{
					const auto got = channels(image, column, row);

					for ( size_t channel = 0; channel < 3; ++channel )
					{
						EXPECT_NEAR(got[channel], expected[channel], 1) << "pixel (" << column << ", " << row << ") channel " << channel;
					}
				}
			}

			EXPECT_EQ(this->errorCount(), 0U);
		}

		/*
		 * In debug mode the path is drawn over everything, in its debug colour as displayed: where a ribbon 1 m nearer the
		 * eye crosses it, the world path is hidden, and the debug path shows its sRGB colour byte for byte, whatever the
		 * exposure.
		 */
		TEST_F(PathConsoleAdapterDrawingTest, TheDebugModeDrawsTheDebugColourOverEverything)
		{
			const float exposure = this->pinExposure(1.0F);

			/* A vertical green ribbon 0.4 m each side, 1 m in front of the path. */
			m_screen = m_scene->createStaticEntity("Screen", Testing::Frame{Vector3{0.0F, 0.0F, 1.0F}});
			ASSERT_NE(m_screen, nullptr);
			m_wall = this->loadedPath(*m_screen, "Wall");
			ASSERT_NE(m_wall, nullptr);
			m_wall->material()->setWidth(0.4F, false);
			m_wall->material()->setColor({0.0F, 1.0F, 0.0F, 1.0F});
			m_wall->material()->setLuminance(200.0F);
			ASSERT_TRUE(m_wall->setPolyline(std::vector< Vector3 >{{0.0F, -2.0F, 0.0F}, {0.0F, 2.0F, 0.0F}}, false));

			this->commands({"setPoints(Road, Route, Polyline, \"-2 0 0; 2 0 0\")", "setWidth(Road, Route, 4, true)", "setColor(Road, Route, 1, 0, 0)", "setLuminance(Road, Route, 200)", "setDebugColor(Road, Route, 0.2, 0.6, 1)"});

			const std::array< int, 3 > wallColour{0, unormByte(200.0F * exposure), 0};
			const std::array< int, 3 > pathColour{unormByte(200.0F * exposure), 0, 0};
			const std::array< int, 3 > debugColour{51, 153, 255};

			/* The columns the wall surely covers, and those of the path surely beside it. */
			const auto projection = this->renderer().swapChain()->viewMatrices().projectionMatrix(m_scene->renderReadSlot());
			const float wallHalfPixels = 0.4F * std::abs(projection(1, 1)) / (Testing::EyeDistance - 1.0F) * 0.5F * static_cast< float >(Testing::FrameSize);
			ASSERT_GT(wallHalfPixels, 4.0F);
			const auto wallColumns = static_cast< uint32_t >(wallHalfPixels) - 2;
			const std::array< uint32_t, 3 > underTheWall{64 - wallColumns, 64, 63 + wallColumns};
			const std::array< uint32_t, 2 > besideTheWall{64 - wallColumns - 12, 63 + wallColumns + 12};
			const auto ends = this->projected(m_path->sourcePoints(), {});
			ASSERT_LT(ends[0][0] + 6.0F, static_cast< float >(besideTheWall[0]));
			ASSERT_GT(ends[1][0] - 6.0F, static_cast< float >(besideTheWall[1] + 1));

			const auto expectPixels = [] (const std::vector< uint8_t > & image, const auto & columns, const std::array< int, 3 > & colour, int tolerance, const char * what) {
				for ( const auto column : columns )
				{
					for ( uint32_t row = 62; row < 66; ++row )
					{
						const auto got = channels(image, column, row);

						for ( size_t channel = 0; channel < 3; ++channel )
						{
							EXPECT_NEAR(got[channel], colour[channel], tolerance) << what << ": pixel (" << column << ", " << row << ") channel " << channel;
						}
					}
				}
			};

			auto image = this->settledFrame();
			expectPixels(image, underTheWall, wallColour, 1, "the wall hides the world path");
			expectPixels(image, besideTheWall, pathColour, 1, "the world path");

			this->commands({"setDebugMode(Road, Route, 1)"});
			this->settleSlots();
			image = Tests::presentedImage(this->renderer());
			expectPixels(image, underTheWall, debugColour, 0, "the debug path over the wall");
			expectPixels(image, besideTheWall, debugColour, 0, "the debug path");
			EXPECT_EQ(this->errorCount(), 0U);
		}
	}
}
