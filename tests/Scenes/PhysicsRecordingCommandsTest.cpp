/*
 * Drives the physics recording console commands as text lines against a test object and checks
 * their exact answers, the recorder state they leave and the files they write. The fixture binds
 * the commands to three callables that supply the scene, the captures directory and the clock, so
 * each test controls them through its members. A typical path requests a recording, runs logic
 * cycles by hand until it is complete, then saves it. Cycles run only when a test asks for them,
 * which keeps the Waiting and Complete states reproducible.
 */
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Console/Parameter.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/PhysicsRecordingCommands.hpp"
#include "Scenes/Scene.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl;
namespace fs = std::filesystem;

namespace
{
	// The expected file names spell this value out as text, so changing it means changing those
	// strings too.
	constexpr int64_t Seconds{1750000000};

	class PhysicsRecordingCommandsTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				// The callables read the members each time they are called, so a scene made or a
				// second changed after the binding is still seen by the next command.
				Scenes::bindPhysicsRecordingCommands(m_object, {
					[this] () { return m_activeScene; },
					[this] () { return m_userData / "captures"; },
					[this] () { return m_seconds; }
				});
			}

			/** @brief Runs a command line; the command's success and its first output's message. */
			std::pair< bool, std::string >
			run (const std::string & line)
			{
				const auto [success, outputs] = Tests::executeLine(m_object, line);

				// A command may answer nothing, and front() on an empty container is undefined,
				// hence the empty string.
				return {success, outputs.empty() ? std::string{} : outputs.front().message};
			}

			void
			makeActiveScene ()
			{
				auto & services = Tests::sceneServices();
				m_activeScene = std::make_shared< Scenes::Scene >(services.harness.renderer(), services.audio, "Active", 100.0F);
			}

			// Needs makeActiveScene() first, since the scene pointer is dereferenced without a
			// check.
			void
			runCycles (uint64_t count)
			{
				for ( uint64_t index = 0; index < count; ++index )
				{
					// The counter is incremented before use and kept between calls: runCycles(3)
					// then runCycles(1) passes 1, 2, 3, then 4.
					m_activeScene->processLogics(++m_engineCycle, true);
				}
			}

			Tests::TestControllable m_object{"SceneManagerService"};
			Tests::ScratchDirectory m_userData;
			// Null until makeActiveScene() is called, which is the state the test without a scene
			// relies on.
			std::shared_ptr< Scenes::Scene > m_activeScene;
			int64_t m_seconds{Seconds};
			uint64_t m_engineCycle{0};
	};
}

TEST_F(PhysicsRecordingCommandsTest, EveryCommandNeedsAnActiveScene)
{
	// The recording arguments are valid ones, so the missing scene is the sole reason for a
	// refusal.
	for ( const auto * line : {R"(recordNodePhysics("A", 0, 1))", "getPhysicsRecordingStatus()", "stopPhysicsRecording()", "savePhysicsRecording()"} )
	{
		EXPECT_EQ(this->run(line), std::make_pair(false, std::string{"No active scene !"})) << line;
	}

	EXPECT_FALSE(fs::exists(m_userData / "captures"));
}

TEST_F(PhysicsRecordingCommandsTest, TheCommandsAreDeclaredForConsoleAndMCPClients)
{
	const auto & commands = m_object.commands();

	ASSERT_TRUE(commands.contains("recordNodePhysics"));
	std::vector< std::string > parameters;

	for ( const auto & parameter : commands.at("recordNodePhysics").parameters )
	{
		parameters.push_back(parameter.name());
	}

	// The order counts as well as the names, because the command lines pass their arguments by
	// position.
	EXPECT_EQ(parameters, (std::vector< std::string >{"nodeNames", "firstCycle", "cycleCount"}));
	EXPECT_EQ(commands.at("getPhysicsRecordingStatus").hints, Console::CommandHint::ReadOnly);
	EXPECT_EQ(commands.at("stopPhysicsRecording").hints, Console::CommandHint::None);
	EXPECT_EQ(commands.at("savePhysicsRecording").description, "Writes the completed physics recording of the active scene to a JSON file in the captures directory, releases it, and answers the file path.");
}

TEST_F(PhysicsRecordingCommandsTest, RecordNodePhysicsRefusesBadArguments)
{
	this->makeActiveScene();

	struct Case
	{
		const char * line;
		const char * error;
	};

	// The name list " , " splits into two blank entries, both dropped, which gives the count of 0
	// in its message; 36001 is one past the accepted maximum.
	const std::vector< Case > cases{
		{R"(recordNodePhysics("A", -1, 5))", "firstCycle must be >= 0 and cycleCount > 0 !"},
		{R"(recordNodePhysics("A", 0, 0))", "firstCycle must be >= 0 and cycleCount > 0 !"},
		{R"(recordNodePhysics(" , ", 0, 1))", "Give 1 to 64 node names (got 0)."},
		{R"(recordNodePhysics("A", 0, 36001))", "Give a cycle count from 1 to 36000 (got 36001)."},
	};

	for ( const auto & [line, error] : cases )
	{
		EXPECT_EQ(this->run(line), std::make_pair(false, std::string{error})) << line;
	}

	// Refused requests leave no trace: every count is still zero.
	EXPECT_EQ(this->run("getPhysicsRecordingStatus()").second, R"({"state":"Idle","firstCycle":0,"cycleCount":0,"recordedCycles":0,"nodes":0})");
}

TEST_F(PhysicsRecordingCommandsTest, ARecordingIsSavedInTheCapturesDirectoryUnderTheFirstFreeNameOfItsSecond)
{
	this->makeActiveScene();
	m_activeScene->root()->createChild("A")->setMovable(false);

	// The names are trimmed and the empty entry between the two commas is dropped, leaving three.
	// B and C count although the test creates only A.
	EXPECT_EQ(this->run(R"(recordNodePhysics(" A , B,, C ", 0, 3))"), std::make_pair(true, std::string{R"({"state":"Waiting","firstCycle":0,"cycleCount":3,"recordedCycles":0,"nodes":3})"}));
	this->runCycles(3);
	EXPECT_EQ(this->run("getPhysicsRecordingStatus()").second, R"({"state":"Complete","firstCycle":0,"cycleCount":3,"recordedCycles":3,"nodes":3})");

	/* The captures directory is made by the first save. */
	const auto captures = m_userData / "captures";
	const auto first = captures / "physics-recording-1750000000.json";
	EXPECT_EQ(this->run("savePhysicsRecording()"), std::make_pair(true, first.string()));
	EXPECT_TRUE(fs::is_regular_file(first));

	/* Saved once: nothing more to save, and the status keeps the saved recording's counts. */
	EXPECT_EQ(this->run("savePhysicsRecording()"), std::make_pair(false, std::string{"Nothing to write: the recorder is Idle with 3 recorded cycle(s)."}));
	EXPECT_EQ(this->run("getPhysicsRecordingStatus()").second, R"({"state":"Idle","firstCycle":0,"cycleCount":3,"recordedCycles":3,"nodes":3})");

	/* A second recording saved within the same second gets the name numbered 1. */
	ASSERT_TRUE(this->run(R"(recordNodePhysics("A", 0, 1))").first);
	// The engine cycle is already 4 here, yet a first cycle of 0 still completes after this single
	// run, so it is not compared with the engine's own number.
	this->runCycles(1);
	EXPECT_EQ(this->run("savePhysicsRecording()"), std::make_pair(true, (captures / "physics-recording-1750000000-1.json").string()));

	/* The next second starts from the plain name again. */
	ASSERT_TRUE(this->run(R"(recordNodePhysics("A", 0, 1))").first);
	this->runCycles(1);
	// The clock moves after the recording is complete and before the save, which shows that the
	// name takes the second of the save.
	m_seconds = Seconds + 1;
	EXPECT_EQ(this->run("savePhysicsRecording()"), std::make_pair(true, (captures / "physics-recording-1750000001.json").string()));
}

TEST_F(PhysicsRecordingCommandsTest, StoppingWhileWaitingLeavesNothingToSave)
{
	this->makeActiveScene();

	ASSERT_TRUE(this->run(R"(recordNodePhysics("A", 100, 5))").first);
	// No cycle has run, so the recorder is still waiting; the stop answers with the requested
	// range kept and nothing recorded.
	EXPECT_EQ(this->run("stopPhysicsRecording()"), std::make_pair(true, std::string{R"({"state":"Idle","firstCycle":100,"cycleCount":5,"recordedCycles":0,"nodes":1})"}));
	EXPECT_EQ(this->run("savePhysicsRecording()"), std::make_pair(false, std::string{"Nothing to write: the recorder is Idle with 0 recorded cycle(s)."}));
	EXPECT_FALSE(fs::exists(m_userData / "captures"));
}

TEST_F(PhysicsRecordingCommandsTest, ASaveThatCannotWriteKeepsTheRecording)
{
	this->makeActiveScene();
	// A regular file holding the directory's name makes the save fail without depending on
	// permissions.
	m_userData.write("captures", "a file where the directory should be");

	ASSERT_TRUE(this->run(R"(recordNodePhysics("A", 0, 2))").first);
	this->runCycles(2);

	const auto path = m_userData / "captures" / "physics-recording-1750000000.json";
	EXPECT_EQ(this->run("savePhysicsRecording()"), std::make_pair(false, "Unable to write '" + path.string() + "'."));
	// The recording stays Complete with both cycles, unlike after a successful save, which turns
	// the state to Idle.
	EXPECT_EQ(this->run("getPhysicsRecordingStatus()").second, R"({"state":"Complete","firstCycle":0,"cycleCount":2,"recordedCycles":2,"nodes":1})");

	/* Once the way is clear the same recording is saved. */
	fs::remove(m_userData / "captures");
	// The clock has not moved and the failed attempt left no file, so the retry gets the same
	// unnumbered name.
	EXPECT_EQ(this->run("savePhysicsRecording()"), std::make_pair(true, path.string()));
}
