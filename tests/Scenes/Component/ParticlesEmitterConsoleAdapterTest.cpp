/*
 * Sends text commands to the particles emitter's console adapter and checks the reply, the JSON
 * state that follows it and the emitter itself. The fixture fills a scene and registers the
 * adapter, and m_activeScene decides whether a command finds a scene at all. A successful command
 * answers a text and then the state, a refused one a single error text. Most tests are tables of
 * command lines run against one emitter, so a row starts from what the rows before it left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConsoleAdapterTesting.hpp"
#include "Scenes/Component/ParticlesEmitter.hpp"
#include "Scenes/Component/ParticlesEmitterConsoleAdapter.hpp"
#include "Scenes/Node.hpp"
#include "Support/EntityDoubles.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::OutputKind;

		using Testing::Reply;

		/*
		 * The adapter reaching a scene named "Hotel" (Testing::ConsoleAdapterFixture). The node "Fountain" holds the
		 * emitter "Sparks" of 12 particles, the node "Lamp" a component of another type.
		 */
		class ParticlesEmitterConsoleAdapterTest : public Testing::ConsoleAdapterFixture
		{
			protected:

				// The base fixture receives the scene name, the console name and the function that
				// makes the adapter. The scene name is quoted in the error for an unknown entity,
				// so renaming it changes an expected text below.
				ParticlesEmitterConsoleAdapterTest ()
					: ConsoleAdapterFixture{"Hotel", "ParticlesEmitter", &makeParticlesEmitterConsoleAdapter}
				{
				}

				void
				SetUp () override
				{
					const auto fountain = m_scene.root()->createChild("Fountain");
					ASSERT_NE(fountain, nullptr);
					// The limit of 12 is what the spawn rate rows lean on: 12 is accepted and 13
					// refused.
					m_sparks = std::make_shared< ParticlesEmitter >("Sparks", *fountain, 12);
					ASSERT_TRUE(fountain->linkComponent(m_sparks));

					const auto lamp = m_scene.root()->createChild("Lamp");
					ASSERT_NE(lamp, nullptr);
					// The double reports the type "PointLight", which the adapter has to notice
					// and quote when it refuses the component.
					ASSERT_TRUE(lamp->linkComponent(std::make_shared< Tests::ComponentDouble >("Bulb", *lamp, "PointLight")));

					this->registerAdapter();
				}

				/* The state as getState answers it. */
				Json::Value
				state ()
				{
					// The state is read through the console, not from the emitter, so this needs
					// an active scene: a test that cleared m_activeScene must set it back first.
					return this->stateOf("getState(Fountain, Sparks)");
				}

				std::shared_ptr< ParticlesEmitter > m_sparks;
		};

		/* What MCP clients are told: getState reads, the eight others are idempotent, none is destructive. */
		TEST_F(ParticlesEmitterConsoleAdapterTest, TheCommandsDeclareTheirParametersAndHints)
		{
			using enum Console::CommandHint;
			// A trailing question mark marks a parameter that may be left out, as in
			// start(Fountain, Sparks) or setLifetime(Fountain, Sparks, 30). The names are listed
			// in the order the arguments are written.
			Testing::expectDeclaredCommands(*m_adapter, "ParticlesEmitter", "the particles emitter", "ParticlesEmitter", {
				{"getState", ReadOnly, {"entity", "component"}},
				{"start", Idempotent, {"entity", "component", "durationMS?"}},
				{"stop", Idempotent, {"entity", "component"}},
				{"setSpawnRate", Idempotent, {"entity", "component", "particlesPerCycle"}},
				{"setLifetime", Idempotent, {"entity", "component", "minimum", "maximum?"}},
				{"setSize", Idempotent, {"entity", "component", "minimum", "maximum?"}},
				{"setSizeDelta", Idempotent, {"entity", "component", "delta"}},
				{"setSpreadingRadius", Idempotent, {"entity", "component", "radius"}},
				{"setChaos", Idempotent, {"entity", "component", "magnitude"}}});
		}

		TEST_F(ParticlesEmitterConsoleAdapterTest, TheStateShowsEverySettingAndTheParticlePhysics)
		{
			// The six values all differ, so two swapped properties would show. Each one is also
			// exact in binary, so the float survives the trip through JSON and can be compared as
			// a double.
			ASSERT_TRUE(m_sparks->bodyPhysicalProperties().setProperties(2.0F, 0.5F, 0.25F, 0.125F, 0.75F, 0.0625F));
			m_sparks->setParticleLifetime(4, 9);
			m_sparks->setParticleSize(0.5F, 1.5F);

			const auto state = this->state();

			EXPECT_EQ(state["name"].asString(), "Sparks");
			EXPECT_EQ(state["entity"].asString(), "Fountain");
			EXPECT_EQ(state["type"].asString(), "ParticlesEmitter");
			EXPECT_FALSE(state["emitting"].asBool());
			EXPECT_EQ(state["emissionCyclesLeft"].asUInt64(), 0U);
			// This rate lets a reader of the state turn the cycle counts into time: 60 cycles are
			// one second.
			EXPECT_EQ(state["logicCyclesPerSecond"].asInt(), 60);
			EXPECT_EQ(state["particleLimit"].asUInt(), 12U);
			// Nothing has set the rate yet, so this is the default of one particle per cycle.
			// Later tests count on it.
			EXPECT_EQ(state["particlesPerCycle"].asUInt(), 1U);
			EXPECT_EQ(state["minimumLifetimeCycles"].asUInt(), 4U);
			EXPECT_EQ(state["maximumLifetimeCycles"].asUInt(), 9U);
			EXPECT_DOUBLE_EQ(state["minimumSize"].asDouble(), 0.5);
			EXPECT_DOUBLE_EQ(state["maximumSize"].asDouble(), 1.5);
			EXPECT_DOUBLE_EQ(state["sizeDeltaPerCycle"].asDouble(), 0.0);
			EXPECT_DOUBLE_EQ(state["spreadingRadius"].asDouble(), 0.0);
			EXPECT_DOUBLE_EQ(state["chaos"].asDouble(), 0.0);

			const auto & physics = state["particlePhysics"];
			EXPECT_DOUBLE_EQ(physics["mass"].asDouble(), 2.0);
			EXPECT_DOUBLE_EQ(physics["surface"].asDouble(), 0.5);
			EXPECT_DOUBLE_EQ(physics["dragCoefficient"].asDouble(), 0.25);
			EXPECT_DOUBLE_EQ(physics["angularDragCoefficient"].asDouble(), 0.125);
			EXPECT_DOUBLE_EQ(physics["bounciness"].asDouble(), 0.75);
			EXPECT_DOUBLE_EQ(physics["stickiness"].asDouble(), 0.0625);
		}

		TEST_F(ParticlesEmitterConsoleAdapterTest, StartCountsItsDurationInLogicCyclesRoundedUp)
		{
			struct Case
			{
				const char * arguments;
				const char * message;
				uint64_t cyclesLeft;
			};

			// The count is ms * 60 / 1000 rounded up: 16 ms is 0.96 cycle and gives 1, 17 ms is
			// 1.02 and gives 2, 1001 ms is 60.06 and gives 61. A duration of 0, or none, emits
			// without a count-down, so cyclesLeft is 0 although the emitter is emitting.
			const std::vector< Case > cases{
				{"Fountain, Sparks", "Particles emitter 'Sparks' emitting.", 0},
				{"Fountain, Sparks, 0", "Particles emitter 'Sparks' emitting.", 0},
				{"Fountain, Sparks, 1", "Particles emitter 'Sparks' emitting for 1 logic cycle(s).", 1},
				{"Fountain, Sparks, 16", "Particles emitter 'Sparks' emitting for 1 logic cycle(s).", 1},
				{"Fountain, Sparks, 17", "Particles emitter 'Sparks' emitting for 2 logic cycle(s).", 2},
				{"Fountain, Sparks, 1001", "Particles emitter 'Sparks' emitting for 61 logic cycle(s).", 61},
				/* ms × 60 passes 32 bits. */
				{"Fountain, Sparks, 2147483647", "Particles emitter 'Sparks' emitting for 128849019 logic cycle(s).", 128849019},
			};

			for ( const auto & [arguments, message, cyclesLeft] : cases )
			{
				// Without this stop the emitter would still be emitting from the row before, and
				// the check on "emitting" would prove nothing about this command.
				m_sparks->stop();

				const auto reply = this->run(std::string{"start("} + arguments + ")");

				EXPECT_TRUE(reply.success) << arguments;
				// Fatal on purpose of the next lines: messages[0] is read right after, and an
				// empty reply would be indexed out of bounds.
				ASSERT_EQ(reply.messages.size(), 2U) << arguments;
				EXPECT_EQ(reply.messages[0], message);
				EXPECT_EQ(reply.kinds, (std::vector< OutputKind >{OutputKind::Text, OutputKind::Json})) << arguments;
				EXPECT_TRUE(reply.state["emitting"].asBool()) << arguments;
				EXPECT_EQ(reply.state["emissionCyclesLeft"].asUInt64(), cyclesLeft) << arguments;
				EXPECT_EQ(m_sparks->cyclesLeft(), cyclesLeft) << arguments;
			}

			/* Stopping leaves the live particles alone. */
			m_sparks->start(0);
			// One direct step at the default rate makes exactly one particle, which must still be
			// there after the stop command.
			m_sparks->step(m_scene.environmentPhysicalProperties());
			ASSERT_EQ(m_sparks->liveParticleCount(), 1U);

			const auto reply = this->run("stop(Fountain, Sparks)");
			EXPECT_TRUE(reply.success);
			ASSERT_FALSE(reply.messages.empty());
			EXPECT_EQ(reply.messages[0], "Particles emitter 'Sparks' stopped.");
			EXPECT_FALSE(reply.state["emitting"].asBool());
			EXPECT_EQ(reply.state["emissionCyclesLeft"].asUInt64(), 0U);
			EXPECT_EQ(m_sparks->liveParticleCount(), 1U);
		}

		/*
		 * start(1000) through the scene's logic cycles: the emitter emits in each of its 60 cycles, the last included, and
		 * no more after them; the particles it made live on (a lifetime of 200 cycles).
		 */
		TEST_F(ParticlesEmitterConsoleAdapterTest, ATimedStartStopsEmittingAfterItsLogicCycles)
		{
			const auto geyser = m_scene.root()->createChild("Geyser");
			ASSERT_NE(geyser, nullptr);
			// The 60 cycles make 60 particles, more than the 12 "Sparks" can hold, so this test
			// has its own emitter with room for 100.
			const auto jets = std::make_shared< ParticlesEmitter >("Jets", *geyser, 100);
			ASSERT_TRUE(geyser->linkComponent(jets));
			// 200 cycles outlast the 70 run below, so no particle dies and the live count equals
			// the number emitted so far.
			jets->setParticleLifetime(200);

			const auto reply = this->run("start(Geyser, Jets, 1000)");
			ASSERT_TRUE(reply.success);
			EXPECT_EQ(reply.messages[0], "Particles emitter 'Jets' emitting for 60 logic cycle(s).");

			for ( uint64_t cycle = 1; cycle <= 70; ++cycle )
			{
				m_scene.processLogics(cycle, false);

				// The flag is read after the cycle has run. After cycle 59 one cycle is left and
				// 59 particles live; cycle 60 still emits its particle, then clears the flag, so
				// the state shows 0 left and 60 alive. Cycles 61 to 70 add nothing.
				EXPECT_EQ(jets->isEmitting(), cycle < 60) << "cycle " << cycle;
				EXPECT_EQ(jets->cyclesLeft(), cycle < 60 ? 60 - cycle : 0) << "cycle " << cycle;
				EXPECT_EQ(jets->liveParticleCount(), std::min< uint64_t >(cycle, 60)) << "cycle " << cycle;
			}

			const auto state = this->stateOf("getState(Geyser, Jets)");
			EXPECT_FALSE(state["emitting"].asBool());
			EXPECT_EQ(state["emissionCyclesLeft"].asUInt64(), 0U);
		}

		TEST_F(ParticlesEmitterConsoleAdapterTest, EachSetterRepliesWithTheGivenValueAndTheStateWithTheKeptOne)
		{
			struct Case
			{
				const char * command;
				const char * message;
				// Each row brings its own check, because each command changes different fields of
				// the state.
				std::function< void (const Json::Value &) > check;
			};

			const std::vector< Case > cases{
				{"setSpawnRate(Fountain, Sparks, 5)", "Particles emitter 'Sparks' emits 5 particles per cycle.", [] (const Json::Value & state) {
					EXPECT_EQ(state["particlesPerCycle"].asUInt(), 5U);
				}},
				{"setSpawnRate(Fountain, Sparks, 12)", "Particles emitter 'Sparks' emits 12 particles per cycle.", [] (const Json::Value & state) {
					// Exactly the particle limit is still a valid rate.
					EXPECT_EQ(state["particlesPerCycle"].asUInt(), 12U);
				}},
				{"setLifetime(Fountain, Sparks, 30)", "Particles emitter 'Sparks' lifetime set.", [] (const Json::Value & state) {
					// A single value sets both bounds, so the maximum of 9 or any other earlier
					// value does not linger beside a new minimum.
					EXPECT_EQ(state["minimumLifetimeCycles"].asUInt(), 30U);
					EXPECT_EQ(state["maximumLifetimeCycles"].asUInt(), 30U);
				}},
				{"setLifetime(Fountain, Sparks, 10, 20)", "Particles emitter 'Sparks' lifetime set.", [] (const Json::Value & state) {
					EXPECT_EQ(state["minimumLifetimeCycles"].asUInt(), 10U);
					EXPECT_EQ(state["maximumLifetimeCycles"].asUInt(), 20U);
				}},
				{"setLifetime(Fountain, Sparks, 7, 7)", "Particles emitter 'Sparks' lifetime set.", [] (const Json::Value & state) {
					EXPECT_EQ(state["minimumLifetimeCycles"].asUInt(), 7U);
					EXPECT_EQ(state["maximumLifetimeCycles"].asUInt(), 7U);
				}},
				{"setSize(Fountain, Sparks, 0.5)", "Particles emitter 'Sparks' size set.", [] (const Json::Value & state) {
					EXPECT_DOUBLE_EQ(state["minimumSize"].asDouble(), 0.5);
					EXPECT_DOUBLE_EQ(state["maximumSize"].asDouble(), 0.5);
				}},
				{"setSize(Fountain, Sparks, 0.25, 2.0)", "Particles emitter 'Sparks' size set.", [] (const Json::Value & state) {
					EXPECT_DOUBLE_EQ(state["minimumSize"].asDouble(), 0.25);
					EXPECT_DOUBLE_EQ(state["maximumSize"].asDouble(), 2.0);
				}},
				{"setSizeDelta(Fountain, Sparks, -0.01)", "Particles emitter 'Sparks' size delta set to -0.010000 per cycle.", [] (const Json::Value & state) {
					// -0.01 has no exact float, so its value as a double differs slightly from the
					// literal -0.01. The expected number therefore starts from the float and goes
					// through the rounding used for the state.
					EXPECT_DOUBLE_EQ(state["sizeDeltaPerCycle"].asDouble(), Testing::stateRounded(static_cast< double >(-0.01F)));
				}},
				{"setSpreadingRadius(Fountain, Sparks, 1.5)", "Particles emitter 'Sparks' spreading radius set to 1.500000 m.", [] (const Json::Value & state) {
					EXPECT_DOUBLE_EQ(state["spreadingRadius"].asDouble(), 1.5);
				}},
				/* Negative zero passes the check; the emitter keeps its absolute value. */
				{"setSpreadingRadius(Fountain, Sparks, -0.0)", "Particles emitter 'Sparks' spreading radius set to -0.000000 m.", [] (const Json::Value & state) {
					EXPECT_DOUBLE_EQ(state["spreadingRadius"].asDouble(), 0.0);
					// Negative zero compares equal to zero, so the line above would accept it.
					// Only the sign bit shows that the minus sign was dropped, while the message
					// still echoes the -0.000000 that was given.
					EXPECT_FALSE(std::signbit(state["spreadingRadius"].asDouble()));
				}},
				{"setChaos(Fountain, Sparks, 0.25)", "Particles emitter 'Sparks' chaos set to 0.250000.", [] (const Json::Value & state) {
					EXPECT_DOUBLE_EQ(state["chaos"].asDouble(), 0.25);
				}},
			};

			for ( const auto & [command, message, check] : cases )
			{
				const auto reply = this->run(command);

				EXPECT_TRUE(reply.success) << command;
				// The next lines index the first message and the second kind, so the test has to
				// end here if either part of the reply is absent.
				ASSERT_EQ(reply.messages.size(), 2U) << command;
				EXPECT_EQ(reply.messages[0], message) << command;
				EXPECT_EQ(reply.kinds[1], OutputKind::Json) << command;
				check(reply.state);
				/* The reply's state is the component's. */
				EXPECT_EQ(reply.state, this->state()) << command;
			}
		}

		TEST_F(ParticlesEmitterConsoleAdapterTest, BadValuesAreRefusedBeforeTheSceneIsTouched)
		{
			struct Case
			{
				const char * command;
				const char * error;
			};

			// The rows sit on the edges of each rule: 0 is refused as a lifetime and as a size, a
			// maximum below the minimum is refused for both, and -0.0 fails "0 < minimum" just as
			// 0.0 does.
			const std::vector< Case > cases{
				{"start(Fountain, Sparks, -1)", "The emission duration must be 0 or more milliseconds."},
				{"setSpawnRate(Fountain, Sparks, -1)", "The particle count per cycle must be 0 or more."},
				{"setLifetime(Fountain, Sparks, 0)", "The lifetime must satisfy 1 <= minimum <= maximum (logic cycles)."},
				{"setLifetime(Fountain, Sparks, 5, 4)", "The lifetime must satisfy 1 <= minimum <= maximum (logic cycles)."},
				{"setSize(Fountain, Sparks, 0.0)", "The size must satisfy 0 < minimum <= maximum."},
				{"setSize(Fountain, Sparks, -0.0)", "The size must satisfy 0 < minimum <= maximum."},
				{"setSize(Fountain, Sparks, 2.0, 1.0)", "The size must satisfy 0 < minimum <= maximum."},
				{"setSpreadingRadius(Fountain, Sparks, -0.5)", "The spreading radius must be a finite number of metres, 0 or more."},
				{"setChaos(Fountain, Sparks, -1.0)", "The chaos magnitude must be a finite number, 0 or more."},
			};

			// One snapshot taken up front is enough, as none of the refused commands may change a
			// setting.
			const auto before = this->state();

			/* The same refusal with and without an active scene: nothing is looked up. */
			for ( auto * active : {&m_scene, static_cast< Scene * >(nullptr)} )
			{
				m_activeScene = active;

				for ( const auto & [command, error] : cases )
				{
					const auto reply = this->run(command);

					EXPECT_FALSE(reply.success) << command;
					// Comparing the whole list also proves that no state follows the error.
					EXPECT_EQ(reply.messages, std::vector< std::string >{error}) << command;
				}
			}

			// The loop ended on the null scene, and both state() and the command below need the
			// real one.
			m_activeScene = &m_scene;
			EXPECT_EQ(this->state(), before);

			/* Past the limit is the emitter's own refusal. */
			const auto reply = this->run("setSpawnRate(Fountain, Sparks, 13)");
			// 13 passes the adapter's own check for 0 or more, so the command does reach the
			// emitter. Its refusal keeps the former rate of 1 instead of lowering the request to
			// 12.
			EXPECT_FALSE(reply.success);
			EXPECT_EQ(reply.messages, std::vector< std::string >{"Particles emitter 'Sparks' holds at most 12 particles: the limit is set at creation."});
			EXPECT_EQ(m_sparks->particlesPerCycle(), 1U);
		}

		TEST_F(ParticlesEmitterConsoleAdapterTest, ValidCommandsWithoutAnActiveSceneOrOnAnotherComponentChangeNothing)
		{
			// With these two, three nodes are named "Lamp": one directly under the root and one in
			// each of these parents. Only the top-level one holds the "Bulb", so the reply tells
			// which node an address was resolved to.
			const auto kitchen = m_scene.root()->createChild("Kitchen");
			const auto hall = m_scene.root()->createChild("Hall");
			ASSERT_NE(kitchen->createChild("Lamp"), nullptr);
			ASSERT_NE(hall->createChild("Lamp"), nullptr);

			struct Case
			{
				const char * command;
				bool active;
				const char * error;
			};

			const std::vector< Case > cases{
				{"start(Fountain, Sparks, 100)", false, "No active scene !"},
				{"setChaos(Fountain, Sparks, 1.0)", false, "No active scene !"},
				/* The names as the caller wrote them, the types of both. */
				{"start(Attic, Bulb)", true, "No entity at 'Attic' in the scene 'Hotel' (SceneManager listEntities() gives every entity's address)."},
				/* The top-level Lamp's whole path wins over the nested Lamps it ends. */
				{"start(Lamp, Bulb)", true, "The component 'Bulb' of 'Lamp' is a PointLight, not a ParticlesEmitter."},
				{"start(Kitchen/Lamp, Bulb)", true, "'Kitchen/Lamp' has no component named 'Bulb' (SceneManager listEntityComponents(entity) lists them)."},
				{"start(Fountain, Jets)", true, "'Fountain' has no component named 'Jets' (SceneManager listEntityComponents(entity) lists them)."},
			};

			for ( const auto & [command, active, error] : cases )
			{
				// Each row sets the scene anew, so a row without one does not affect the next. The
				// last row has it active, which the command after the loop depends on.
				m_activeScene = active ? &m_scene : nullptr;

				const auto reply = this->run(command);

				EXPECT_FALSE(reply.success) << command;
				EXPECT_EQ(reply.messages, std::vector< std::string >{error}) << command;
				EXPECT_FALSE(m_sparks->isEmitting()) << command;
				// The setChaos row asks for 1.0, so a chaos still at its default of 0 shows that
				// the command stopped before the emitter.
				EXPECT_FLOAT_EQ(m_sparks->chaos(), 0.0F) << command;
			}

			/* A top-level Lamp beside two nested ones keeps its full path, and the type check names both types. */
			m_scene.root()->destroyChild("Kitchen");
			// Destroying the parents takes their nested Lamps out of the scene too. The same
			// command must give the same answer now that the name is unique.
			m_scene.root()->destroyChild("Hall");
			const auto reply = this->run("start(Lamp, Bulb)");
			EXPECT_FALSE(reply.success);
			EXPECT_EQ(reply.messages, std::vector< std::string >{"The component 'Bulb' of 'Lamp' is a PointLight, not a ParticlesEmitter."});
		}
	}
}
