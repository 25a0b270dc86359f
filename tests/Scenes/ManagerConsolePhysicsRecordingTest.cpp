#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/IO.hpp"
#include "ManagerConsoleTesting.hpp"
#include "Scenes/PhysicsRecorder.hpp"
#include "Support/CollisionSceneTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/JSONQuery.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"

/* The physics recording of the active scene driven through the scene manager's console, saved into the user-data
 * captures directory of a scratch home; and the recorder's saving under a name nothing holds. */

using namespace Ovl;
namespace fs = std::filesystem;
using Scenes::PhysicsRecorder;
using Strings = std::vector< std::string >;

namespace
{
	[[nodiscard]]
	std::string
	contentOf (const fs::path & path)
	{
		std::string content;
		EXPECT_TRUE(Base::IO::fileGetContents(path, content)) << path;

		return content;
	}

	/** @brief The scene manager's console over primary services started in a scratch home. */
	class SceneManagerPhysicsRecordingTest : public Tests::SceneManagerConsoleFixture
	{
		protected:

			void
			SetUp () override
			{
				m_environment.redirectHome(m_home.path().string());
				ASSERT_TRUE(m_harness.platform().primaryServices().initialize());

				SceneManagerConsoleFixture::SetUp();

				m_captures = m_harness.platform().primaryServices().fileSystem().userDataDirectory("captures");
				ASSERT_TRUE(fs::is_directory(m_captures)) << m_captures;
			}

			/** @brief Runs logic cycles of the active scene, as the logics thread does. */
			void
			runCycles (Scenes::Scene & scene, uint64_t count)
			{
				for ( uint64_t index = 0; index < count; ++index )
				{
					scene.processLogics(++m_engineCycle, true);
				}
			}

			/** @brief The one message of a line, and whether the line succeeded. */
			std::pair< bool, std::string >
			answer (const std::string & line)
			{
				const auto reply = this->run(line);
				EXPECT_EQ(reply.messages.size(), 1U) << line;

				return {reply.success, reply.messages.empty() ? std::string{} : reply.messages.front()};
			}

			Tests::ScratchDirectory m_home;
			Tests::ScopedEnvironment m_environment;
			fs::path m_captures;
			uint64_t m_engineCycle{0};
	};

	/** @brief A recorder holding a complete recording of one node over a few cycles of a scene. */
	class RecorderSaveTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				auto & services = Tests::sceneServices();
				m_scene = std::make_shared< Scenes::Scene >(services.harness.renderer(), services.audio, "Recorded", 100.0F);
				static_cast< void >(Tests::addBox(*m_scene, "Crate", {0, 10, 0}, {0.5F, 0.5F, 0.5F}));

				std::string error;
				ASSERT_TRUE(m_scene->physicsRecorder().start({"Crate"}, 0, 3, error)) << error;

				for ( uint64_t cycle = 1; cycle <= 3; ++cycle )
				{
					m_scene->processLogics(cycle, true);
				}

				ASSERT_EQ(m_scene->physicsRecorder().state(), PhysicsRecorder::State::Complete);
			}

			[[nodiscard]]
			fs::path
			nameOf (uint32_t number) const
			{
				const std::string stem{"physics-recording-1700000000"};

				return m_directory / (number == 0 ? stem + ".json" : stem + "-" + std::to_string(number) + ".json");
			}

			Tests::ScratchDirectory m_directory;
			std::shared_ptr< Scenes::Scene > m_scene;
	};
}

/* 120 cycles of a free fall are saved as JSON (read by jq, not by the engine): the heights fall at every cycle; a
 * captures directory made a file refuses the write and keeps the recording, saved once the directory is back. */
TEST_F(SceneManagerPhysicsRecordingTest, AFallRecordedFromTheConsoleIsSavedInTheCapturesDirectory)
{
	OVALIS_REQUIRE_TOOL("jq");

	for ( const auto * line : {R"(recordNodePhysics("Crate", 0, 1))", "getPhysicsRecordingStatus()", "stopPhysicsRecording()", "savePhysicsRecording()"} )
	{
		EXPECT_EQ(this->answer(line), std::make_pair(false, std::string{"No active scene !"})) << line;
	}

	const auto scene = this->activeScene("Main", true);
	static_cast< void >(Tests::addBox(*scene, "Crate", {0, 60, 0}, {0.5F, 0.5F, 0.5F}));

	EXPECT_EQ(this->answer(R"(recordNodePhysics(" Crate , Ghost ", 0, 120))"), std::make_pair(true, std::string{R"({"state":"Waiting","firstCycle":0,"cycleCount":120,"recordedCycles":0,"nodes":2})"}));
	EXPECT_EQ(this->answer("savePhysicsRecording()"), std::make_pair(false, std::string{"Nothing to write: the recorder is Waiting with 0 recorded cycle(s)."}));
	this->runCycles(*scene, 120);
	EXPECT_EQ(this->answer("getPhysicsRecordingStatus()").second, R"({"state":"Complete","firstCycle":0,"cycleCount":120,"recordedCycles":120,"nodes":2})");

	/* The captures directory made a file: the write is refused and the recording stays. */
	const auto aside = m_home / "captures-aside";
	fs::rename(m_captures, aside);
	m_home.write(fs::relative(m_captures, m_home.path()), "not a directory");

	const auto [refused, refusal] = this->answer("savePhysicsRecording()");
	EXPECT_FALSE(refused);
	EXPECT_TRUE(refusal.starts_with("Unable to write '" + (m_captures / "physics-recording-").string())) << refusal;
	EXPECT_TRUE(refusal.ends_with(".json'.")) << refusal;
	EXPECT_EQ(this->answer("getPhysicsRecordingStatus()").second, R"({"state":"Complete","firstCycle":0,"cycleCount":120,"recordedCycles":120,"nodes":2})");

	fs::remove(m_captures);
	fs::rename(aside, m_captures);

	const auto [saved, path] = this->answer("savePhysicsRecording()");
	ASSERT_TRUE(saved) << path;
	EXPECT_EQ(fs::path{path}.parent_path(), m_captures);
	EXPECT_TRUE(fs::path{path}.filename().string().starts_with("physics-recording-")) << path;
	EXPECT_EQ(this->answer("getPhysicsRecordingStatus()").second, R"({"state":"Idle","firstCycle":0,"cycleCount":120,"recordedCycles":120,"nodes":2})");

	EXPECT_EQ(Tests::jq(".cycleCount", path), "120");
	EXPECT_EQ(Tests::jq(R"([.nodes.Crate[].sceneCycle] == [range(0; 120)])", path), "true");
	EXPECT_EQ(Tests::jq(R"([.nodes.Ghost[].found] | unique)", path), "[false]");
	/* Each height below the one before, and a fall of more than a metre in two seconds. */
	EXPECT_EQ(Tests::jq(R"([.nodes.Crate[].worldPosition[1]] | [., .[1:]] | transpose | map(select(length == 2) | .[1] < .[0]) | all)", path), "true");
	EXPECT_EQ(Tests::jq(R"(.nodes.Crate[0].worldPosition[1] - .nodes.Crate[-1].worldPosition[1] > 1)", path), "true");

	/* Saved and released: nothing left to save. */
	EXPECT_EQ(this->answer("savePhysicsRecording()"), std::make_pair(false, std::string{"Nothing to write: the recorder is Idle with 120 recorded cycle(s)."}));
}

/* Whatever holds a name (a file, a directory, a link, even a dangling one) stays as it was: the next name is taken. */
TEST_F(RecorderSaveTest, ASaveNeverReplacesWhatHoldsAName)
{
	m_directory.write(nameOf(0).filename(), "an earlier recording");
	fs::create_directory(nameOf(1));
	fs::create_symlink(m_directory / "nowhere", nameOf(2));

	std::string error;
	const auto path = m_scene->physicsRecorder().writeToFreeName(m_directory.path(), 1700000000, error);
	ASSERT_TRUE(path.has_value()) << error;
	EXPECT_EQ(*path, nameOf(3));
	EXPECT_EQ(m_scene->physicsRecorder().state(), PhysicsRecorder::State::Idle);

	EXPECT_EQ(contentOf(nameOf(0)), "an earlier recording");
	EXPECT_TRUE(fs::is_directory(nameOf(1)));
	EXPECT_TRUE(fs::is_symlink(nameOf(2)));
	EXPECT_FALSE(fs::exists(m_directory / "nowhere"));
	/* No temporary file left beside. */
	EXPECT_EQ(std::distance(fs::directory_iterator{m_directory.path()}, fs::directory_iterator{}), 4);
}

/* Past the 999 numbered names the save is refused, and the recording stays complete to be saved elsewhere. */
TEST_F(RecorderSaveTest, EveryNameTakenRefusesAndKeepsTheRecording)
{
	for ( uint32_t number = 0; number <= PhysicsRecorder::MaxFileNameNumber; ++number )
	{
		m_directory.write(nameOf(number).filename(), "taken");
	}

	std::string error;
	EXPECT_EQ(m_scene->physicsRecorder().writeToFreeName(m_directory.path(), 1700000000, error), std::nullopt);
	EXPECT_EQ(error, "Every physics recording name of the second 1700000000 is taken in '" + m_directory.path().string() + "'.");
	EXPECT_EQ(m_scene->physicsRecorder().state(), PhysicsRecorder::State::Complete);
	EXPECT_EQ(std::distance(fs::directory_iterator{m_directory.path()}, fs::directory_iterator{}), 1000);

	/* Missing directories are made. */
	const auto elsewhere = m_directory / "new" / "captures";
	const auto path = m_scene->physicsRecorder().writeToFreeName(elsewhere, 1700000000, error);
	ASSERT_TRUE(path.has_value()) << error;
	EXPECT_EQ(*path, elsewhere / "physics-recording-1700000000.json");
	EXPECT_TRUE(contentOf(*path).starts_with(R"({"firstCycle":0,"cycleCount":3,"nodes":{"Crate":[{"sceneCycle":0,"found":true,)"));
}
