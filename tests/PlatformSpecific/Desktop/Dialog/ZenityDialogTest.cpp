#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PlatformSpecific/Desktop/Dialog/CustomMessage.hpp"
#include "PlatformSpecific/Desktop/Dialog/Message.hpp"
#include "PlatformSpecific/Desktop/Dialog/OpenFile.hpp"
#include "PlatformSpecific/Desktop/Dialog/SaveFile.hpp"
#include "PlatformSpecific/Desktop/Dialog/TextInput.hpp"
#include "PlatformSpecific/Process.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/PlatformTesting.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::PlatformSpecific;
using namespace Ovl::PlatformSpecific::Desktop::Dialog;
using namespace std::chrono_literals;
using Ovl::Tests::PlatformHarness;
using Ovl::Tests::ScratchDirectory;

namespace
{
	/* Every dialog closes by itself after this long, so that a lost key press cannot hang the suite. */
	constexpr std::chrono::seconds DialogTimeLimit{15};

	/*
	 * The real dialog program on the virtual display, answered by xdotool as a user would: the dialog runs on a thread of
	 * its own (it blocks like the engine's main thread), the test finds its window by title, focuses it and types.
	 */
	class ZenityDialogTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				OVALIS_REQUIRE_TOOL("zenity");
				OVALIS_REQUIRE_TOOL("xdotool");

				m_previousPolicy = policy();
				setPolicy(Policy::Interactive);
			}

			void
			TearDown () override
			{
				setPolicy(m_previousPolicy);
			}

			/* Runs the dialog while the keys (xdotool "key" and "type" steps) are given to its window; true when it ended. */
			bool
			answer (Abstract & dialog, const std::vector< std::vector< std::string > > & steps)
			{
				dialog.setTimeout(DialogTimeLimit);
				bool executed = false;
				std::thread shown{[&] { executed = dialog.execute(m_harness.window(), false); }};

				const auto window = findWindow(dialog.title());
				EXPECT_FALSE(window.empty()) << "The dialog '" << dialog.title() << "' did not appear.";

				if ( !window.empty() )
				{
					/* Waits until the focus is really there; the toolkit then draws before it reads keys, which takes
					 * longer on a loaded machine. */
					runProcessAndWait({"xdotool", "windowfocus", "--sync", window});
					std::this_thread::sleep_for(700ms);

					for ( const auto & step : steps )
					{
						std::vector< std::string > arguments{"xdotool"};
						arguments.insert(arguments.end(), step.begin(), step.end());
						runProcessAndWait(arguments);
						std::this_thread::sleep_for(150ms);
					}
				}

				shown.join();

				return executed;
			}

			/* The X window of a dialog by its exact title, once mapped, waited for at most 10 s. */
			static std::string
			findWindow (const std::string & title)
			{
				const auto end = std::chrono::steady_clock::now() + 10s;

				while ( std::chrono::steady_clock::now() < end )
				{
					std::string output;

					if ( runProcessCapturingOutput({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, output) == 0 && !output.empty() )
					{
						return output.substr(0, output.find('\n'));
					}

					std::this_thread::sleep_for(100ms);
				}

				return {};
			}

			PlatformHarness m_harness;
			Policy m_previousPolicy{Policy::Interactive};
	};
}

TEST_F(ZenityDialogTest, AQuestionAnswersTheButtonPressed)
{
	Message yes{"Ovalis question yes", "Allow?", ButtonLayout::YesNo, MessageType::Question};
	EXPECT_TRUE(this->answer(yes, {{"key", "Return"}}));
	EXPECT_EQ(yes.getAnswer(), Answer::Yes);

	Message no{"Ovalis question no", "Allow?", ButtonLayout::YesNo, MessageType::Question};
	EXPECT_TRUE(this->answer(no, {{"key", "Tab"}, {"key", "Return"}}));
	EXPECT_EQ(no.getAnswer(), Answer::No);
}

TEST_F(ZenityDialogTest, ADialogOverTheEngineWindowIsAttachedToIt)
{
	ASSERT_TRUE(m_harness.startPlatform());
	ASSERT_TRUE(m_harness.startWindow());
	ASSERT_NE(m_harness.window().getX11Window(), 0U);

	Message question{"Ovalis attached question", "Allow?", ButtonLayout::YesNo, MessageType::Question};

	EXPECT_TRUE(this->answer(question, {{"key", "Return"}}));
	EXPECT_EQ(question.getAnswer(), Answer::Yes);
}

TEST_F(ZenityDialogTest, ADismissedQuestionIsNotAnAnswer)
{
	Message question{"Ovalis question dismissed", "Allow?", ButtonLayout::YesNo, MessageType::Question};

	EXPECT_TRUE(this->answer(question, {{"key", "Escape"}}));
	EXPECT_EQ(question.getAnswer(), Answer::None);
}

TEST_F(ZenityDialogTest, WithADefaultRefusalReturnAnswersTheSecondButton)
{
	Message question{"Ovalis question default", "Stop?", ButtonLayout::OKCancel, MessageType::Warning};
	question.setDefaultAnswer(Answer::Cancel);

	EXPECT_TRUE(this->answer(question, {{"key", "Return"}}));
	EXPECT_EQ(question.getAnswer(), Answer::Cancel);
}

TEST_F(ZenityDialogTest, ACustomMessageAnswersTheIndexOfItsButton)
{
	CustomMessage dialog{"Ovalis custom", "Force quit?", {"Force Quit", "Wait More"}, MessageType::Question};

	EXPECT_TRUE(this->answer(dialog, {{"key", "Tab"}, {"key", "Return"}}));
	EXPECT_EQ(dialog.getAnswer(), 1);
}

TEST_F(ZenityDialogTest, ATextPromptGivesTheTypedLine)
{
	TextInput prompt{"Ovalis prompt", "Command:", ""};

	EXPECT_TRUE(this->answer(prompt, {{"type", "--delay", "20", "Core.help <x> & \"y\""}, {"key", "Return"}}));
	EXPECT_FALSE(prompt.isCancelled());
	EXPECT_EQ(prompt.getText(), "Core.help <x> & \"y\"");
}

TEST_F(ZenityDialogTest, AFileChooserGivesTheTypedPath)
{
	const ScratchDirectory scratch;
	const auto file = scratch.write("scene file.json", "{}");
	OpenFile chooser{"Ovalis open", {{"Scenes", {"json"}}}};
	chooser.setInitialDirectory(scratch.path());

	/* Typing a path opens the chooser's location field. */
	EXPECT_TRUE(this->answer(chooser, {{"type", "--delay", "20", file.string()}, {"key", "Return"}}));
	ASSERT_EQ(chooser.getSelectedPaths().size(), 1U);
	EXPECT_EQ(chooser.getSelectedPaths().front(), file);
}

TEST_F(ZenityDialogTest, AFolderChooserGivesTheTypedFolder)
{
	const ScratchDirectory scratch;
	const auto folder = scratch / "chosen folder";
	std::filesystem::create_directory(folder);
	OpenFile chooser{"Ovalis folder", {}, true};
	chooser.setInitialDirectory(scratch.path());

	EXPECT_TRUE(this->answer(chooser, {{"type", "--delay", "20", folder.string()}, {"key", "Return"}}));
	ASSERT_EQ(chooser.getSelectedPaths().size(), 1U);
	EXPECT_EQ(chooser.getSelectedPaths().front(), folder);
}

TEST_F(ZenityDialogTest, ASaveChooserGivesTheNamedPath)
{
	const ScratchDirectory scratch;
	SaveFile saver{"Ovalis save", {{"Scenes", {"json"}}}, "scene.json"};
	saver.setInitialDirectory(scratch.path());

	/* The name field holds the initial name: Return accepts it in the initial directory. */
	EXPECT_TRUE(this->answer(saver, {{"key", "Return"}}));
	EXPECT_EQ(saver.getSelectedPath(), scratch / "scene.json");
}

TEST_F(ZenityDialogTest, AnUnansweredDialogClosesAtItsTimeLimit)
{
	Message question{"Ovalis unanswered", "Nobody answers.", ButtonLayout::YesNo, MessageType::Question};
	question.setTimeout(1s);
	const auto start = std::chrono::steady_clock::now();

	EXPECT_TRUE(question.execute(m_harness.window(), false));
	EXPECT_EQ(question.getAnswer(), Answer::None);
	EXPECT_LT(std::chrono::steady_clock::now() - start, 1s + Abstract::ProgramTimeMargin);
}
