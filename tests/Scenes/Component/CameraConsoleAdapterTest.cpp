/*
 * Drives the camera console adapter with command strings against a small real scene and compares
 * its replies, the resulting JSON state and its declared parameters with exact expected values.
 * The fixture builds the nodes and cameras first and registers the adapter last; the tests then
 * send text through run or stateOf and read back success, messages, output kinds and state. The
 * cameras and the active scene pointer are shared between the fixture and the adapter, so a test
 * can prepare or inspect a camera directly and observe the same object through the console. Within
 * a test, commands accumulate their effects, so their order matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ConsoleAdapterTesting.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/CameraConsoleAdapter.hpp"
#include "Scenes/Component/ConsoleAdapterGroups.hpp"
#include "Scenes/Node.hpp"
#include "Support/EntityDoubles.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::OutputKind;

		using Testing::Reply;

		/*
		 * The adapter reaching a scene named "Studio" (Testing::ConsoleAdapterFixture). Two nodes are named "Boom", under
		 * "Set" and under "Stage": the second holds the perspective camera "Lens", the active one, whose entity is
		 * addressed "Stage/Boom". The node "Top" holds the orthographic camera "Plan", also technical, the node "Cube" the
		 * technical perspective camera "Face", the node "Lamp" a component of another type.
		 */
		class CameraConsoleAdapterTest : public Testing::ConsoleAdapterFixture
		{
			protected:

				// Passes the base fixture the scene name, the console name and the factory that
				// makes the adapter. "Studio" reappears in the expected text of the missing active
				// camera reply, so the two must stay equal.
				CameraConsoleAdapterTest ()
					: ConsoleAdapterFixture{"Studio", "Camera", &makeCameraConsoleAdapter}
				{
				}

				void
				SetUp () override
				{
					// Both passes create a child named "Boom", which makes the bare name ambiguous
					// and forces the longer address "Stage/Boom". m_boom is overwritten by the
					// second pass, so it ends on the node under "Stage"; swapping the two parents
					// would put the camera under "Set" and break the addresses used below.
					for ( const auto * parent : {"Set", "Stage"} )
					{
						const auto node = m_scene.root()->createChild(parent);
						ASSERT_NE(node, nullptr);
						m_boom = node->createChild("Boom");
						ASSERT_NE(m_boom, nullptr);
					}

					m_lens = std::make_shared< Camera >("Lens", *m_boom);
					ASSERT_TRUE(m_boom->linkComponent(m_lens));
					// Makes this camera the one getActive answers with. It is linked to its node
					// beforehand, which is what lets the reply give an address as well as a name.
					m_scene.setActiveCamera(m_lens);

					const auto top = m_scene.root()->createChild("Top");
					ASSERT_NE(top, nullptr);
					m_plan = std::make_shared< Camera >("Plan", *top, false);
					// Makes this camera both orthographic and technical on purpose. Its state
					// still has no "technical" key, and setLens refuses it for its projection
					// rather than for its locked lens, so the projection takes precedence in both
					// places.
					m_plan->setTechnicalFieldOfView(90.0F);
					ASSERT_TRUE(top->linkComponent(m_plan));

					const auto cube = m_scene.root()->createChild("Cube");
					ASSERT_NE(cube, nullptr);
					m_face = std::make_shared< Camera >("Face", *cube);
					m_face->setTechnicalFieldOfView(90.0F);
					ASSERT_TRUE(cube->linkComponent(m_face));

					const auto lamp = m_scene.root()->createChild("Lamp");
					ASSERT_NE(lamp, nullptr);
					// Gives the type mismatch test a component that exists under a valid address
					// but reports the type "PointLight", so the refusal can only come from the
					// type and not from a failed lookup.
					ASSERT_TRUE(lamp->linkComponent(std::make_shared< Tests::ComponentDouble >("Bulb", *lamp, "PointLight")));

					this->registerAdapter();
				}

				/* The state texts of the three cameras, as getState writes them. */
				std::vector< std::string >
				stateTexts ()
				{
					// The order is fixed: index 0 is "Lens", 1 is "Plan" and 2 is "Face", and a
					// later check reads index 0. An empty reply becomes an empty string, so the
					// vector keeps three entries and the positions still match when two snapshots
					// are compared.
					std::vector< std::string > texts;

					for ( const auto * arguments : {"Stage/Boom, Lens", "Top, Plan", "Cube, Face"} )
					{
						const auto reply = this->run(std::string{"getState("} + arguments + ")");
						texts.push_back(reply.messages.empty() ? std::string{} : reply.messages[0]);
					}

					return texts;
				}

				std::shared_ptr< Node > m_boom;
				std::shared_ptr< Camera > m_lens;
				std::shared_ptr< Camera > m_plan;
				std::shared_ptr< Camera > m_face;
		};

		/* The state of each projection holds its own keys, and reads the switches the adapter never sets. */
		TEST_F(CameraConsoleAdapterTest, TheStateShowsTheLensOfAPerspectiveCameraAndTheDistancesOfAnOrthographicOne)
		{
			// These two switches are set on the camera itself because no command changes them.
			// Depth of field is left alone, so the effects read true, false, true and a state that
			// mixed up its neighbours would fail.
			m_lens->enableHDR(true);
			m_lens->enableMotionBlur(true);

			const auto lens = this->stateOf("getState(Stage/Boom, Lens)");
			// The key list is compared whole and in alphabetical order, the order in which JsonCpp
			// returns member names. A key added to or removed from the state therefore fails here,
			// even if its value is checked nowhere else.
			EXPECT_EQ(lens.getMemberNames(), (std::vector< std::string >{"bloom", "effects", "entity", "exposure", "fieldOfViewDegrees", "focalLengthMillimetres", "focus", "name",
				"nearestObjectDistance", "projection", "sensorHeightMillimetres", "sensorWidthMillimetres", "technical", "type", "viewDistance"}));
			EXPECT_EQ(lens["name"].asString(), "Lens");
			EXPECT_EQ(lens["entity"].asString(), "Boom") << "the entity's name, not its address";
			EXPECT_EQ(lens["type"].asString(), "Camera");
			EXPECT_EQ(lens["projection"].asString(), "perspective");
			EXPECT_FALSE(lens["technical"].asBool());
			EXPECT_DOUBLE_EQ(lens["viewDistance"].asDouble(), 10000.0);
			EXPECT_DOUBLE_EQ(lens["focalLengthMillimetres"].asDouble(), 13.096);
			EXPECT_DOUBLE_EQ(lens["sensorWidthMillimetres"].asDouble(), 36.0);
			EXPECT_DOUBLE_EQ(lens["sensorHeightMillimetres"].asDouble(), 24.0);
			/* 2 atan(24 / 26.192) in degrees, to five significant digits. */
			EXPECT_DOUBLE_EQ(lens["fieldOfViewDegrees"].asDouble(), 84.999);
			EXPECT_DOUBLE_EQ(lens["nearestObjectDistance"].asDouble(), 0.1);

			const auto & exposure = lens["exposure"];
			EXPECT_TRUE(exposure["auto"].asBool());
			EXPECT_DOUBLE_EQ(exposure["aperture"].asDouble(), 2.8);
			// 1/60 s is 0.0166666..., which becomes 0.016667 at five significant digits. The
			// expected literals of this test must be written in that rounded form, since the
			// comparison allows almost no slack.
			EXPECT_DOUBLE_EQ(exposure["shutterSeconds"].asDouble(), 0.016667);
			EXPECT_DOUBLE_EQ(exposure["iso"].asDouble(), 100.0);
			EXPECT_DOUBLE_EQ(exposure["minIso"].asDouble(), 100.0);
			EXPECT_DOUBLE_EQ(exposure["maxIso"].asDouble(), 12800.0);
			EXPECT_DOUBLE_EQ(exposure["compensationEV"].asDouble(), 0.0);
			EXPECT_TRUE(lens["focus"]["auto"].asBool());
			EXPECT_DOUBLE_EQ(lens["focus"]["distance"].asDouble(), 10.0);
			EXPECT_FALSE(lens["bloom"]["enabled"].asBool());
			EXPECT_DOUBLE_EQ(lens["bloom"]["thresholdNits"].asDouble(), 1000.0);
			EXPECT_DOUBLE_EQ(lens["bloom"]["intensity"].asDouble(), 0.03);
			EXPECT_TRUE(lens["effects"]["HDR"].asBool());
			EXPECT_FALSE(lens["effects"]["depthOfField"].asBool());
			EXPECT_TRUE(lens["effects"]["motionBlur"].asBool());

			const auto plan = this->stateOf("getState(Top, Plan)");
			// The lens keys and "technical" are gone and "near" and "far" take their place; the
			// exposure, focus, bloom and effects groups are common to both projections.
			EXPECT_EQ(plan.getMemberNames(), (std::vector< std::string >{"bloom", "effects", "entity", "exposure", "far", "focus", "name", "near", "projection", "type", "viewDistance"}));
			EXPECT_EQ(plan["projection"].asString(), "orthographic");
			EXPECT_DOUBLE_EQ(plan["near"].asDouble(), 0.0);
			EXPECT_DOUBLE_EQ(plan["far"].asDouble(), 10000.0);

			EXPECT_TRUE(this->stateOf("getState(Cube, Face)")["technical"].asBool());
		}

		/*
		 * The edge cases, run in this order on the scene's cameras: each answers its text exactly; a refusal is one error
		 * output and leaves every camera's state text as it was; a success answers the text, then the state, which shows
		 * what changed. The checks of the numbers answer before the entity is looked up (Nowhere).
		 */
		TEST_F(CameraConsoleAdapterTest, EachCommandAnswersItsTextAndARefusalChangesNothing)
		{
			using StateCheck = std::function< void (const Json::Value &) >;

			// One row of the table: the command to run, whether it must succeed, the exact first
			// message, and a check of the state that follows a success.
			struct Case
			{
				const char * command;
				bool success;
				const char * message;
				StateCheck check;
			};

			// This helper and the three after it build a state check from expected numbers. The
			// returned lambdas capture by value because they are stored in the table and run long
			// after the helper's parameters are gone.
			const auto lensSizes = [] (double focal, double sensorWidth) {
				return [focal, sensorWidth] (const Json::Value & state) {
					EXPECT_DOUBLE_EQ(state["focalLengthMillimetres"].asDouble(), focal);
					EXPECT_DOUBLE_EQ(state["sensorWidthMillimetres"].asDouble(), sensorWidth);
				};
			};
			// Checks the automatic flag together with the three exposure values, which shows that
			// switching auto exposure leaves the values alone: after f/8, 1 s, ISO 100 is pinned,
			// turning it on still reads 8, 1 and 100.
			const auto triad = [] (bool automatic, double aperture, double shutter, double iso) {
				return [=] (const Json::Value & state) {
					EXPECT_EQ(state["exposure"]["auto"].asBool(), automatic);
					EXPECT_DOUBLE_EQ(state["exposure"]["aperture"].asDouble(), aperture);
					EXPECT_DOUBLE_EQ(state["exposure"]["shutterSeconds"].asDouble(), shutter);
					EXPECT_DOUBLE_EQ(state["exposure"]["iso"].asDouble(), iso);
				};
			};
			// The ISO is checked beside the range because narrowing the range moves the current
			// value. With ISO 3200 set, a range of 400 to 400 brings it down to 400; later, a
			// range of 100 to 200 brings 400 down to 200.
			const auto range = [] (double minimum, double maximum, double iso) {
				return [=] (const Json::Value & state) {
					EXPECT_DOUBLE_EQ(state["exposure"]["minIso"].asDouble(), minimum);
					EXPECT_DOUBLE_EQ(state["exposure"]["maxIso"].asDouble(), maximum);
					EXPECT_DOUBLE_EQ(state["exposure"]["iso"].asDouble(), iso);
				};
			};
			// The distance is kept while auto focus is on: after a manual focus at 2 m, setFocus
			// without a distance turns the flag back on and still reads 2.
			const auto focus = [] (bool automatic, double distance) {
				return [=] (const Json::Value & state) {
					EXPECT_EQ(state["focus"]["auto"].asBool(), automatic);
					EXPECT_DOUBLE_EQ(state["focus"]["distance"].asDouble(), distance);
				};
			};
			// An empty function for the rows that are refused. The loop leaves such a row before
			// calling its check; a success row needs a real one, since calling an empty
			// std::function throws std::bad_function_call.
			const StateCheck same;

			constexpr auto RangeError{"The range must satisfy 1 <= minimum <= maximum (ISO)."};

			// Rows depend on those above them. Setting a 23.6 mm sensor first is what proves that
			// the 85 mm row, which omits the width, keeps 23.6. Likewise the range of ISO 100 to
			// 3200 must be in force for 6400 and 99 to be refused and for 3200, its upper bound,
			// to be accepted. Moving or inserting a successful row can change the numbers expected
			// further down.
			const std::vector< Case > cases{
				{"setLens(Nowhere, Lens, 0.5)", false, "Argument 'focal' must be 1 mm to 10000 mm, got '0.5'.", same},
				{"setLens(Nowhere, Lens, 10001)", false, "Argument 'focal' must be 1 mm to 10000 mm, got '10001'.", same},
				{"setLens(Nowhere, Lens, 50, 0.9)", false, "Argument 'sensorWidth' must be 1 mm to 1000 mm, got '0.9'.", same},
				{"setLens(Nowhere, Lens, 50, 1001)", false, "Argument 'sensorWidth' must be 1 mm to 1000 mm, got '1001'.", same},
				{"setLens(Stage/Boom, Lens, 50, 36)", true, "Camera 'Lens' lens: 50.000000 mm on a 36.000000 mm sensor -> 26.991467\u00B0.", [] (const Json::Value & state) {
					// The field of view is vertical: 2 atan(24 / (2 x 50)) is 26.991 degrees. The
					// height follows the width at a ratio of 3 to 2, so the 23.6 mm sensor of the
					// next row is 15.733 mm high and gives 2 atan(15.733 / 100), or 17.882
					// degrees.
					EXPECT_DOUBLE_EQ(state["fieldOfViewDegrees"].asDouble(), 26.991);
					EXPECT_DOUBLE_EQ(state["sensorHeightMillimetres"].asDouble(), 24.0);
				}},
				{"setLens(Stage/Boom, Lens, 50, 23.6)", true, "Camera 'Lens' lens: 50.000000 mm on a 23.600000 mm sensor -> 17.882479\u00B0.", lensSizes(50.0, 23.6)},
				{"setLens(Stage/Boom, Lens, 85)", true, "Camera 'Lens' lens: 85.000000 mm on a 23.600000 mm sensor -> 10.575212\u00B0.", lensSizes(85.0, 23.6)},
				{"setLens(Top, Plan, 50)", false, "Camera 'Plan' uses an orthographic projection: it has no lens.", same},
				{"setLens(Cube, Face, 50, 36)", false, "Camera 'Face' is a technical camera: its field of view is a geometric constraint and its lens is locked.", same},
				{"setViewDistance(Nowhere, Lens, 0)", false, "Argument 'distance' must be more than 0 m, got '0'.", same},
				{"setViewDistance(Nowhere, Lens, -5)", false, "Argument 'distance' must be more than 0 m, got '-5'.", same},
				{"setViewDistance(Top, Plan, 250)", true, "Camera 'Plan' view distance set to 250.000000 m.", [] (const Json::Value & state) {
					// Only the view distance changes. The near and far values of the orthographic
					// projection are separate and stay at 0 and 10000.
					EXPECT_DOUBLE_EQ(state["viewDistance"].asDouble(), 250.0);
					EXPECT_DOUBLE_EQ(state["near"].asDouble(), 0.0);
					EXPECT_DOUBLE_EQ(state["far"].asDouble(), 10000.0);
				}},
				{"setExposure(Nowhere, Lens, 0.4, 0.008, 100)", false, "Argument 'aperture' must be 0.5 to 256, got '0.4'.", same},
				{"setExposure(Nowhere, Lens, 257, 0.008, 100)", false, "Argument 'aperture' must be 0.5 to 256, got '257'.", same},
				{"setExposure(Nowhere, Lens, 8, 0.0001, 100)", false, "Argument 'shutter' must be 0.000125 s to 1 s, got '0.0001'.", same},
				{"setExposure(Nowhere, Lens, 8, 1.5, 100)", false, "Argument 'shutter' must be 0.000125 s to 1 s, got '1.5'.", same},
				{"setExposure(Nowhere, Lens, 8, 0.008, 0.5)", false, "Argument 'iso' must be 1 ISO or more, got '0.5'.", same},
				{"setExposure(Stage/Boom, Lens, 0.5, 0.000125, 100)", true, "Camera 'Lens' exposure PINNED (auto exposure off): f/0.500000  0.000125 s  ISO 100.000000.", triad(false, 0.5, 0.000125, 100.0)},
				{"setExposure(Stage/Boom, Lens, 8, 1, 100)", true, "Camera 'Lens' exposure PINNED (auto exposure off): f/8.000000  1.000000 s  ISO 100.000000.", triad(false, 8.0, 1.0, 100.0)},
				{"setAutoExposure(Stage/Boom, Lens, 1)", true, "Camera 'Lens' auto exposure ON \u2014 \u26A0\uFE0F it meters the whole frame, so any measurement taken now describes the SENSOR, not the scene.", triad(true, 8.0, 1.0, 100.0)},
				{"setSensitivityRange(Stage/Boom, Lens, 100, 3200)", true, "Camera 'Lens' sensitivity range set to ISO 100.000000 - 3200.000000.", range(100.0, 3200.0, 100.0)},
				{"setExposure(Stage/Boom, Lens, 5.6, 0.008, 6400)", false, "ISO 6400.000000 is outside the sensitivity range of camera 'Lens' (100.000000 to 3200.000000): widen it first with setSensitivityRange.", same},
				{"setExposure(Stage/Boom, Lens, 5.6, 0.008, 99)", false, "ISO 99.000000 is outside the sensitivity range of camera 'Lens' (100.000000 to 3200.000000): widen it first with setSensitivityRange.", same},
				{"setExposure(Stage/Boom, Lens, 5.6, 0.008, 3200)", true, "Camera 'Lens' exposure PINNED (auto exposure off): f/5.600000  0.008000 s  ISO 3200.000000.", triad(false, 5.6, 0.008, 3200.0)},
				{"setAutoExposure(Stage/Boom, Lens, 0)", true, "Camera 'Lens' auto exposure OFF (exposure pinned).", triad(false, 5.6, 0.008, 3200.0)},
				{"setSensitivityRange(Nowhere, Lens, 3200, 100)", false, RangeError, same},
				{"setSensitivityRange(Nowhere, Lens, 0.5, 100)", false, "Argument 'minimum' must be 1 ISO or more, got '0.5'.", same},
				{"setSensitivityRange(Stage/Boom, Lens, 400, 400)", true, "Camera 'Lens' sensitivity range set to ISO 400.000000 - 400.000000.", range(400.0, 400.0, 400.0)},
				{"setExposure(Stage/Boom, Lens, 5.6, 0.008, 400)", true, "Camera 'Lens' exposure PINNED (auto exposure off): f/5.600000  0.008000 s  ISO 400.000000.", triad(false, 5.6, 0.008, 400.0)},
				{"setSensitivityRange(Stage/Boom, Lens, 100, 200)", true, "Camera 'Lens' sensitivity range set to ISO 100.000000 - 200.000000.", range(100.0, 200.0, 200.0)},
				{"setExposureCompensation(Stage/Boom, Lens, -10)", true, "Camera 'Lens' exposure compensation set to -10.000000 EV.", [] (const Json::Value & state) {
					EXPECT_DOUBLE_EQ(state["exposure"]["compensationEV"].asDouble(), -10.0);
				}},
				{"setExposureCompensation(Stage/Boom, Lens, 10)", true, "Camera 'Lens' exposure compensation set to 10.000000 EV.", [] (const Json::Value & state) {
					// The row before set -10, so reading 10 here and not 0 shows that the
					// compensation is replaced, not added to. That is what makes the command
					// idempotent.
					EXPECT_DOUBLE_EQ(state["exposure"]["compensationEV"].asDouble(), 10.0);
				}},
				{"setFocus(Stage/Boom, Lens)", true, "Camera 'Lens' auto focus ON.", focus(true, 10.0)},
				{"setFocus(Nowhere, Lens, 0.005)", false, "Argument 'distance' must be 0.01 m or more, got '0.005'.", same},
				{"setFocus(Stage/Boom, Lens, 2)", true, "Camera 'Lens' focused manually at 2.000000 m.", focus(false, 2.0)},
				{"setFocus(Stage/Boom, Lens)", true, "Camera 'Lens' auto focus ON.", focus(true, 2.0)},
				{"setBloom(Stage/Boom, Lens, 0, 0)", true, "Camera 'Lens' bloom: threshold 0.000000 nits, intensity 0.000000.", [] (const Json::Value & state) {
					// Zero is accepted for both values, being the lower bound of each range, and
					// the "enabled" flag stays false as it was in the initial state.
					EXPECT_FALSE(state["bloom"]["enabled"].asBool());
					EXPECT_DOUBLE_EQ(state["bloom"]["thresholdNits"].asDouble(), 0.0);
					EXPECT_DOUBLE_EQ(state["bloom"]["intensity"].asDouble(), 0.0);
				}},
				{"setBloom(Nowhere, Lens, -1, 0.03)", false, "Argument 'threshold' must be 0 nits to 10000000000 nits, got '-1'.", same},
				{"setBloom(Nowhere, Lens, 2e10, 0.03)", false, "Argument 'threshold' must be 0 nits to 10000000000 nits, got '20000000000'.", same},
				{"setBloom(Nowhere, Lens, 1000, -0.1)", false, "Argument 'intensity' must be 0 to 1, got '-0.1'.", same},
				{"setBloom(Nowhere, Lens, 1000, 1.5)", false, "Argument 'intensity' must be 0 to 1, got '1.5'.", same}};

			for ( const auto & [command, success, message, check] : cases )
			{
				SCOPED_TRACE(command);
				// Taken again for each row, because earlier successes have changed the cameras. It
				// covers all three of them, so a refused command that altered a camera other than
				// the one it names would also be noticed.
				const auto before = this->stateTexts();
				const auto reply = this->run(command);

				EXPECT_EQ(reply.success, success);
				// Stops the test before messages[0] is read from an empty vector.
				ASSERT_FALSE(reply.messages.empty());
				EXPECT_EQ(reply.messages[0], message);

				if ( !success )
				{
					// A refusal gives its text and no JSON state after it, so there is nothing to
					// hand to the row's check.
					EXPECT_EQ(reply.kinds, std::vector< OutputKind >{OutputKind::Text});
					EXPECT_EQ(this->stateTexts(), before);

					continue;
				}

				// This must hold before the check runs, as the check reads the state carried by
				// the second output. The text comes first and the JSON second.
				ASSERT_EQ(reply.kinds, (std::vector< OutputKind >{OutputKind::Text, OutputKind::Json}));
				check(reply.state);
			}

			/* The state writes the reply's field of view to five significant digits. */
			this->run("setLens(Stage/Boom, Lens, 50, 36)");
			// The table left the lens at 85 mm on 23.6 mm, so it is set again just above. The
			// comma in the searched text matters: without it, an unrounded 26.991467 would match
			// as well.
			EXPECT_NE(this->stateTexts()[0].find(R"("fieldOfViewDegrees":26.991,)"), std::string::npos) << this->stateTexts()[0];
		}

		/*
		 * getActive names the camera the scene renders from: its "address" and "name" are what the nine other commands
		 * take, and a component of another type is refused by each of them naming both types.
		 */
		TEST_F(CameraConsoleAdapterTest, TheActiveCameraIsAddressedAsTheOtherCommandsTakeIt)
		{
			const auto active = this->stateOf("getActive()");
			EXPECT_EQ(active["address"].asString(), "Stage/Boom");
			EXPECT_EQ(active["name"].asString(), "Lens");
			EXPECT_EQ(active["entity"].asString(), "Boom");
			// Works on a copy because removeMember changes the object, and "address" is read from
			// the original again in the loop below.
			auto withoutAddress = active;
			withoutAddress.removeMember("address");
			EXPECT_EQ(withoutAddress, this->stateOf("getState(Stage/Boom, Lens)")) << "the full state beside the address";

			// The percent sign stands for the entity and component arguments. The numbers are all
			// within their ranges, which the "Lamp, Bulb" calls rely on: a bad number would be
			// refused first and hide the type message.
			const std::vector< std::string > commands{"getState(%)", "setLens(%, 35)", "setViewDistance(%, 500)", "setExposure(%, 5.6, 0.008, 100)", "setAutoExposure(%, 1)",
				"setExposureCompensation(%, 1)", "setSensitivityRange(%, 50, 6400)", "setFocus(%, 3)", "setBloom(%, 500, 0.05)"};
			// The command is taken by value, so the replacement leaves the list untouched. Only
			// the first percent sign is replaced, and a command without one would make replace
			// throw std::out_of_range.
			const auto with = [] (std::string command, const std::string & arguments) {
				return command.replace(command.find('%'), 1, arguments);
			};

			for ( const auto & command : commands )
			{
				SCOPED_TRACE(command);
				// The address and name are passed between double quotes, which also covers quoted
				// arguments; elsewhere they are given bare.
				const auto reply = this->run(with(command, "\"" + active["address"].asString() + "\", \"" + active["name"].asString() + "\""));
				EXPECT_TRUE(reply.success) << (reply.messages.empty() ? "" : reply.messages[0]);
				EXPECT_EQ(reply.state["name"].asString(), "Lens");

				const auto refused = this->run(with(command, "Lamp, Bulb"));
				EXPECT_FALSE(refused.success);
				EXPECT_EQ(refused.messages, std::vector< std::string >{"The component 'Bulb' of 'Lamp' is a PointLight, not a Camera."});
			}

			// Read from the camera itself, so these show that the commands reached it and did not
			// merely answer well. The values are those of the list above, and the refused calls in
			// between have left them alone.
			EXPECT_EQ(m_lens->focalLength(), 35.0F);
			EXPECT_EQ(m_lens->distance(), 500.0F);
			EXPECT_EQ(m_lens->sensitivityMinimum(), 50.0F);
			EXPECT_EQ(m_lens->focusDistance(), 3.0F);
			EXPECT_EQ(m_lens->bloomIntensity(), 0.05F);
		}

		/* getActive without an active camera, without an active scene, and with an argument (refused by the console core). */
		TEST_F(CameraConsoleAdapterTest, GetActiveSaysWhatIsMissing)
		{
			// An active camera still exists at this point, so the refusal is due to the extra
			// argument alone.
			auto reply = this->run("getActive(Stage/Boom)");
			EXPECT_FALSE(reply.success);
			EXPECT_EQ(reply.messages, std::vector< std::string >{"Too many arguments: 1 given, at most 0 accepted."});

			m_scene.setActiveCamera(nullptr);
			reply = this->run("getActive()");
			EXPECT_FALSE(reply.success);
			EXPECT_EQ(reply.messages, std::vector< std::string >{"The scene 'Studio' has no active camera."});

			// Clears only the pointer to the active scene; m_scene and its cameras still exist.
			// The commands below have valid arguments and would otherwise find their camera,
			// except getActive, whose message changes from the missing camera to the missing
			// scene.
			m_activeScene = nullptr;

			for ( const auto * command : {"getActive()", "getState(Stage/Boom, Lens)", "setExposure(Stage/Boom, Lens, 5.6, 0.008, 100)", "setFocus(Stage/Boom, Lens)"} )
			{
				reply = this->run(command);
				EXPECT_FALSE(reply.success) << command;
				EXPECT_EQ(reply.messages, std::vector< std::string >{"No active scene !"}) << command;
			}

			/* The command's own check still answers first. */
			reply = this->run("setExposure(Stage/Boom, Lens, 5.6, 2, 100)");
			// The shutter of 2 s is past the 1 s limit, and there is still no active scene.
			// Getting the argument message shows that the range is checked before the scene is
			// asked for.
			EXPECT_EQ(reply.messages, std::vector< std::string >{"Argument 'shutter' must be 0.000125 s to 1 s, got '2'."});
		}

		/*
		 * What MCP clients are told: the queries read, every setter is idempotent, and the usage each help text ends with
		 * shows the parameters, the optional ones bracketed; the camera group appends this adapter alone.
		 */
		TEST_F(CameraConsoleAdapterTest, TheCommandsDeclareTheirParametersAndHints)
		{
			// One row for each command. A null usage marks the command without parameters, whose
			// help is its description and nothing more.
			struct Case
			{
				const char * command;
				Console::CommandHint hints;
				const char * usage;
			};

			using enum Console::CommandHint;
			const std::vector< Case > cases{
				{"getActive", ReadOnly, nullptr},
				{"getState", ReadOnly, "getState(entity, component)"},
				{"setLens", Idempotent, "setLens(entity, component, focal [, sensorWidth])"},
				{"setViewDistance", Idempotent, "setViewDistance(entity, component, distance)"},
				{"setExposure", Idempotent, "setExposure(entity, component, aperture, shutter, iso)"},
				{"setAutoExposure", Idempotent, "setAutoExposure(entity, component, enabled)"},
				{"setExposureCompensation", Idempotent, "setExposureCompensation(entity, component, ev)"},
				{"setSensitivityRange", Idempotent, "setSensitivityRange(entity, component, minimum, maximum)"},
				{"setFocus", Idempotent, "setFocus(entity, component [, distance])"},
				{"setBloom", Idempotent, "setBloom(entity, component, threshold, intensity)"}};

			EXPECT_EQ(m_adapter->consoleName(), "Camera");
			const auto & commands = m_adapter->commands();
			// With ten distinct names in the table, an equal count here and the contains check in
			// the loop prove that the adapter has exactly these commands. A new command must be
			// added to the table as well.
			EXPECT_EQ(commands.size(), cases.size());

			for ( const auto & [name, hints, usage] : cases )
			{
				SCOPED_TRACE(name);
				// Ends the test on a missing name, as the at call that follows would throw.
				ASSERT_TRUE(commands.contains(name));
				const auto & command = commands.at(name);
				EXPECT_EQ(command.hints, hints);
				EXPECT_EQ(command.help, usage == nullptr ? command.description : command.description + " Usage: " + usage);
			}

			// Index 0 is the entity and index 1 the component, so a command's own parameters start
			// at index 2.
			EXPECT_EQ(commands.at("getState").parameters[0].description(),
				"The address of the entity of the active scene that holds the camera: its name when unique, else the shortest unique path suffix (Parent/Child); SceneManager listEntities() gives every entity's address.");
			EXPECT_EQ(commands.at("getState").parameters[1].description(), "The Camera component's name on that entity (SceneManager listEntityComponents(entity) lists them).");

			/* Each range a command refuses by is the one its parameter's description states. */
			const std::vector< std::tuple< const char *, size_t, const char * > > ranges{
				{"setLens", 2, "Focal length, in millimetres, 1 mm to 10000 mm (50 mm is the normal lens on the default 36 mm full-frame sensor)."},
				{"setLens", 3, "Sensor width, in millimetres, 1 mm to 1000 mm (36 = full frame, 23.6 = APS-C); unchanged when omitted."},
				{"setViewDistance", 2, "The view distance, in metres (more than 0 m)."},
				{"setExposure", 2, "The f-number, 0.5 to 256 (8 for f/8)."},
				{"setExposure", 3, "The exposure time, in seconds, 0.000125 s to 1 s (1/8000 s to 1 s; 0.008 for 1/125 s)."},
				{"setSensitivityRange", 2, "The lowest usable sensitivity, 1 ISO or more."},
				{"setFocus", 2, "The focus distance, in metres (0.01 m or more); omit it to re-enable auto focus."},
				{"setBloom", 2, "The luminance threshold, in nits (cd/m\u00B2), 0 nits to 10000000000 nits."},
				{"setBloom", 3, "The scattered fraction, 0 to 1 (0.03 = 3 %, the default)."}};

			// The index counts the entity and component too: for setLens, 2 is the focal length
			// and 3 the sensor width. These texts repeat the bounds of the refusal messages tested
			// above, for example 1/8000 s, which is 0.000125 s, so a changed limit has to be
			// changed in both places.
			for ( const auto & [name, index, description] : ranges )
			{
				EXPECT_EQ(commands.at(name).parameters.at(index).description(), description) << name;
			}

			// The callback that would give access to a scene does nothing, which is enough here
			// because only the console name is read and no command is run. The vector starts
			// empty, so its size is the number of adapters appended.
			std::vector< std::unique_ptr< Console::ControllableTrait > > adapters;
			appendCameraConsoleAdapters([] (const std::function< void (Scene &) > &) { }, adapters);
			ASSERT_EQ(adapters.size(), 1U);
			EXPECT_EQ(adapters[0]->consoleName(), "Camera");
		}
	}
}
