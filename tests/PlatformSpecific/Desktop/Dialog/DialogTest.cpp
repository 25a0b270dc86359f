/*
 * Checks the message, custom message, text prompt and file chooser dialogs without showing one. A
 * scripted runner takes the place of the dialog program: execute() builds an argument list, the
 * runner records it and returns a chosen exit code and output, and the test checks both the
 * arguments and the answer the dialog made of them. Other tests let no program run and check the
 * default answers and the traced reason. The runner and the policy are shared by the whole
 * process, so a test that changes one must put it back before the next test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "PlatformSpecific/Desktop/Dialog/CustomMessage.hpp"
#include "PlatformSpecific/Desktop/Dialog/Message.hpp"
#include "PlatformSpecific/Desktop/Dialog/OpenFile.hpp"
#include "PlatformSpecific/Desktop/Dialog/SaveFile.hpp"
#include "PlatformSpecific/Desktop/Dialog/TextInput.hpp"
#include "Support/PlatformTesting.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl::PlatformSpecific;
using namespace Ovl::PlatformSpecific::Desktop::Dialog;
using Ovl::Base::Severity;
using Ovl::Tests::PlatformHarness;
using Ovl::Tests::ScopedEnvironment;
using Ovl::Tests::ScratchDirectory;
using Ovl::Tests::TraceCapture;

namespace
{
	/* Stands in for the dialog program: records each argument vector and answers as told. */
	class ScriptedProgram final
	{
		public:

			// An exit code means the program ran and ended with it; no value means it could not be
			// started. The output is what the dialog reads as the program's standard output.
			ScriptedProgram (std::optional< int32_t > exitCode, std::string output)
			{
				// The exit code and output are copied into the runner because the constructor's
				// parameters are gone when it is called. It also keeps the address of this object,
				// which must stay alive and in place while dialogs execute.
				setRunner([this, exitCode, output] (const std::vector< std::string > & arguments, std::string & standardOutput) {
					// Recorded first, because valueOf() below searches the last recorded call.
					calls.push_back(arguments);

					/* A multi-line prompt opens a file: read it while it exists. */
					if ( const auto file = this->valueOf("--filename="); file.has_value() )
					{
						fileContent = ScratchDirectory::read(*file);
					}

					standardOutput = output;

					ProcessOutcome outcome;
					// When the program is not started the exit code is set to 0, so End, and not
					// the code, tells that case from a normal exit.
					outcome.end = exitCode.has_value() ? ProcessOutcome::End::Exited : ProcessOutcome::End::NotStarted;
					outcome.exitCode = exitCode.value_or(0);

					return outcome;
				});
			}

			// A copy would not be known to the runner, which goes on writing to the first object,
			// and its destructor would remove the runner too early.
			ScriptedProgram (const ScriptedProgram &) = delete;
			ScriptedProgram & operator= (const ScriptedProgram &) = delete;

			// Removes the runner, which would otherwise write into a destroyed object at the next
			// dialog.
			~ScriptedProgram () { setRunner({}); }

			[[nodiscard]]
			bool
			has (const std::string & argument) const
			{
				// Compares whole arguments, in the last call only. It is false when nothing was
				// run, so a check that an argument is absent proves something only if a call is
				// known to have happened.
				return !calls.empty() && std::find(calls.back().begin(), calls.back().end(), argument) != calls.back().end();
			}

			/* The value of the last argument beginning with the prefix, in the last call. */
			[[nodiscard]]
			std::optional< std::string >
			valueOf (const std::string & prefix) const
			{
				// No value means that no argument has the prefix, which differs from an empty
				// value after it. With "--timeout=7" and the prefix "--timeout=" the result is
				// "7".
				std::optional< std::string > value;

				if ( !calls.empty() )
				{
					for ( const auto & argument : calls.back() )
					{
						if ( argument.starts_with(prefix) )
						{
							value = argument.substr(prefix.size());
						}
					}
				}

				return value;
			}

			// One argument list per run, in order, each beginning with the program's name.
			std::vector< std::vector< std::string > > calls;
			// Text of the file named by --filename= during the last run that had one. Choosers
			// pass that option too, for a folder or a proposed name, so this has meaning only for
			// multi-line prompts.
			std::string fileContent;
	};

	/* A window that is built but not started: nothing to attach to, not window-less. */
	class DialogTest : public testing::Test
	{
		protected:

			// Only built: window() can be passed to execute() without starting the platform.
			PlatformHarness m_harness;
	};
}

// A layout and default answer, what the program returns, and what the dialog must make of it.
// "executed" is the result of execute(): false only when the program failed or did not run, not
// when the user dismissed the dialog.
struct MessageCase
{
	const char * name;
	ButtonLayout layout;
	Answer defaultAnswer;
	std::optional< int32_t > exitCode;
	const char * output;
	Answer expected;
	bool executed;
};

// DialogTest is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second testing::Test base.
class MessageAnswerTest : public DialogTest, public testing::WithParamInterface< MessageCase >
{
};

TEST_P(MessageAnswerTest, MapsWhatTheProgramAnswered)
{
	const auto & messageCase = GetParam();
	// Must exist before execute(), which calls the runner it installs.
	const ScriptedProgram program{messageCase.exitCode, messageCase.output};
	Message dialog{"Title", "Text", messageCase.layout, MessageType::Question};
	// Answer::None stands for no default. It changes how the buttons are built, and so how the
	// exit code is read.
	dialog.setDefaultAnswer(messageCase.defaultAnswer);

	EXPECT_EQ(dialog.execute(m_harness.window(), false), messageCase.executed);
	EXPECT_EQ(dialog.getAnswer(), messageCase.expected) << to_cstring(dialog.getAnswer());
	// Stops the test here if nothing was run, since front() on an empty list is undefined.
	ASSERT_EQ(program.calls.size(), 1U);
	EXPECT_EQ(program.calls.front().front(), "zenity");
}

// Without a default, the two-button layouts read the label from the output: exit code 1 with
// "Yes\n" is Yes, while 1, 5 or 0 with no output is None. With a refusal as default, the exit code
// decides: 0 accepts, 1 refuses, and 5, the time limit, gives the default. Code 255 or a program
// that did not start gives DialogFailure, even when a default was set.
INSTANTIATE_TEST_SUITE_P(Layouts, MessageAnswerTest, testing::Values(
	MessageCase{"YesPressed", ButtonLayout::YesNo, Answer::None, 1, "Yes\n", Answer::Yes, true},
	MessageCase{"NoPressed", ButtonLayout::YesNo, Answer::None, 1, "No\n", Answer::No, true},
	/* Escape or the window closed: no button, and not a refusal. */
	MessageCase{"YesNoDismissed", ButtonLayout::YesNo, Answer::None, 1, "", Answer::None, true},
	MessageCase{"YesNoTimedOut", ButtonLayout::YesNo, Answer::None, 5, "", Answer::None, true},
	MessageCase{"YesNoDestroyed", ButtonLayout::YesNo, Answer::None, 0, "", Answer::None, true},
	MessageCase{"DefaultNoAccepted", ButtonLayout::YesNo, Answer::No, 0, "", Answer::Yes, true},
	MessageCase{"DefaultNoRefused", ButtonLayout::YesNo, Answer::No, 1, "", Answer::No, true},
	MessageCase{"DefaultNoTimedOut", ButtonLayout::YesNo, Answer::No, 5, "", Answer::No, true},
	MessageCase{"OKPressed", ButtonLayout::OKCancel, Answer::None, 1, "OK\n", Answer::OK, true},
	MessageCase{"CancelPressed", ButtonLayout::OKCancel, Answer::None, 1, "Cancel\n", Answer::Cancel, true},
	MessageCase{"DefaultCancelRefused", ButtonLayout::OKCancel, Answer::Cancel, 1, "", Answer::Cancel, true},
	MessageCase{"OKLayoutAnyEnd", ButtonLayout::OK, Answer::None, 1, "", Answer::OK, true},
	MessageCase{"QuitAnswersCancel", ButtonLayout::Quit, Answer::None, 0, "", Answer::Cancel, true},
	MessageCase{"NoButtonLeavesTheAnswer", ButtonLayout::NoButton, Answer::None, 0, "", Answer::None, true},
	MessageCase{"ProgramError", ButtonLayout::YesNo, Answer::None, 255, "", Answer::DialogFailure, false},
	MessageCase{"ProgramNotRun", ButtonLayout::YesNo, Answer::No, std::nullopt, "", Answer::DialogFailure, false}),
	[] (const testing::TestParamInfo< MessageCase > & testCase) { return std::string{testCase.param.name}; });

TEST_F(DialogTest, AQuestionWithoutDefaultHasButtonsThatNameThemselves)
{
	const ScriptedProgram program{1, "Yes\n"};
	Message dialog{"Notification Permission", "Allow <b>bold</b> & more?", ButtonLayout::YesNo, MessageType::Question};

	dialog.execute(m_harness.window(), false);

	// Needed before the checks below: those for absent arguments would also pass if no program had
	// run.
	ASSERT_EQ(program.calls.size(), 1U);
	EXPECT_TRUE(program.has("--question"));
	// Suppresses the program's own OK and Cancel buttons, which leaves the two extra ones. Each
	// prints its label when pressed, so a press can be told from a closed window.
	EXPECT_TRUE(program.has("--switch"));
	EXPECT_TRUE(program.has("--extra-button=Yes"));
	EXPECT_TRUE(program.has("--extra-button=No"));
	EXPECT_FALSE(program.has("--default-cancel"));
	/* Texts are never read as markup, and go as one argument each. */
	EXPECT_TRUE(program.has("--no-markup"));
	EXPECT_TRUE(program.has("--text=Allow <b>bold</b> & more?"));
	EXPECT_TRUE(program.has("--title=Notification Permission"));
	EXPECT_TRUE(program.has("--icon-name=dialog-question"));
	/* An unstarted window has nothing to attach to; no time limit was set. */
	EXPECT_FALSE(program.valueOf("--attach=").has_value());
	EXPECT_FALSE(program.valueOf("--timeout=").has_value());
}

TEST_F(DialogTest, ADefaultRefusalMakesTheSecondButtonTheReturnKeys)
{
	const ScriptedProgram program{1, ""};
	Message dialog{"", "Stop?", ButtonLayout::OKCancel, MessageType::Warning};
	dialog.setDefaultAnswer(Answer::Cancel);
	dialog.setTimeout(std::chrono::seconds{7});

	dialog.execute(m_harness.window(), false);

	// Here the program's own two buttons are kept and given labels, with no --switch, so the
	// answer comes from the exit code. The default moves to the cancel button.
	EXPECT_TRUE(program.has("--default-cancel"));
	EXPECT_TRUE(program.has("--ok-label=OK"));
	EXPECT_TRUE(program.has("--cancel-label=Cancel"));
	EXPECT_FALSE(program.has("--switch"));
	EXPECT_TRUE(program.has("--icon-name=dialog-warning"));
	// The limit is passed as a plain number of seconds: seconds{7} becomes "7".
	EXPECT_TRUE(program.has("--timeout=7"));
	/* An empty title is not passed. */
	EXPECT_FALSE(program.valueOf("--title=").has_value());
}

// "expected" is the position of the pressed label in the list given to the dialog, or -1 when no
// label was pressed.
struct CustomCase
{
	const char * name;
	std::optional< int32_t > exitCode;
	const char * output;
	int32_t expected;
	bool executed;
};

class CustomMessageAnswerTest : public DialogTest, public testing::WithParamInterface< CustomCase >
{
};

TEST_P(CustomMessageAnswerTest, AnswersTheIndexOfThePressedLabel)
{
	const ScriptedProgram program{GetParam().exitCode, GetParam().output};
	// The order of the labels sets the answers: "Force Quit" is 0 and "Wait More" is 1.
	CustomMessage dialog{"Application not responding", "Force?", {"Force Quit", "Wait More"}, MessageType::Question};

	EXPECT_EQ(dialog.execute(m_harness.window(), false), GetParam().executed);
	EXPECT_EQ(dialog.getAnswer(), GetParam().expected);
	EXPECT_TRUE(program.has("--extra-button=Force Quit"));
	EXPECT_TRUE(program.has("--extra-button=Wait More"));
	EXPECT_TRUE(program.has("--switch"));
}

// The line end is dropped before the comparison, so "Wait More\n" matches the second label and
// gives 1. A dismissal, a time limit or an unknown label gives -1 with a true result; exit code
// 255 also gives -1, so only the result of execute() tells a failure from a dismissal.
INSTANTIATE_TEST_SUITE_P(Labels, CustomMessageAnswerTest, testing::Values(
	CustomCase{"First", 1, "Force Quit\n", 0, true},
	CustomCase{"Second", 1, "Wait More\n", 1, true},
	CustomCase{"Dismissed", 1, "", -1, true},
	CustomCase{"TimedOut", 5, "", -1, true},
	CustomCase{"UnknownLabel", 1, "Something else\n", -1, true},
	CustomCase{"Failed", 255, "", -1, false}),
	[] (const testing::TestParamInfo< CustomCase > & testCase) { return std::string{testCase.param.name}; });

TEST_F(DialogTest, ACustomMessageWithoutLabelsShowsNothing)
{
	// The program is ready to answer, so a run would show up in its calls. With an empty list of
	// labels the dialog must return false before reaching it.
	const ScriptedProgram program{1, "x\n"};
	CustomMessage dialog{"Title", "Text", {}, MessageType::Info};

	EXPECT_FALSE(dialog.execute(m_harness.window(), false));
	EXPECT_EQ(dialog.getAnswer(), -1);
	EXPECT_TRUE(program.calls.empty());
}

TEST_F(DialogTest, ATextPromptTakesTheLineOrIsCancelled)
{
	{
		// Each block has its own program, so the first runner is removed before the second is
		// installed. A single-line prompt drops the line end: "typed text\n" becomes "typed text".
		const ScriptedProgram program{0, "typed text\n"};
		TextInput prompt{"Console", "Command:", "help", TextInput::SingleLine};

		EXPECT_TRUE(prompt.execute(m_harness.window(), false));
		EXPECT_EQ(prompt.getText(), "typed text");
		EXPECT_FALSE(prompt.isCancelled());
		EXPECT_TRUE(program.has("--entry"));
		EXPECT_TRUE(program.has("--entry-text=help"));
		EXPECT_TRUE(program.has("--text=Command:"));
		EXPECT_FALSE(program.has("--hide-text"));
	}

	{
		// Exit code 1 is a cancellation and not a failure: execute() still returns true, and
		// isCancelled() tells it from an empty text that was accepted.
		const ScriptedProgram program{1, ""};
		TextInput prompt{"Console", "Password:", "", TextInput::Secret};

		EXPECT_TRUE(prompt.execute(m_harness.window(), false));
		EXPECT_TRUE(prompt.isCancelled());
		EXPECT_EQ(prompt.getText(), "");
		EXPECT_TRUE(program.has("--hide-text"));
	}
}

TEST_F(DialogTest, AMultiLinePromptOpensAPrivateFileWithTheDefaultTextAndRemovesIt)
{
	const ScriptedProgram program{0, "line 1\nline 2\n"};
	TextInput prompt{"Notes", "Edit:", "first\nsecond", TextInput::MultiLine};

	EXPECT_TRUE(prompt.execute(m_harness.window(), false));
	// Unlike the single-line prompt, the text is kept whole, with its last line end.
	EXPECT_EQ(prompt.getText(), "line 1\nline 2\n");
	EXPECT_TRUE(program.has("--text-info"));
	EXPECT_TRUE(program.has("--editable"));
	// The runner read this during the call; by now the file has been removed, as the last check
	// confirms.
	EXPECT_EQ(program.fileContent, "first\nsecond");

	const auto file = program.valueOf("--filename=");
	ASSERT_TRUE(file.has_value());
	EXPECT_FALSE(std::filesystem::exists(*file));
}

TEST_F(DialogTest, AnUnknownInputModeAnswersAtOnce)
{
	const ScriptedProgram program{0, "x\n"};
	// 7 is none of the modes used above. The prompt returns true and is not cancelled, yet no
	// program is run, whereas a custom message without labels returns false.
	TextInput prompt{"Title", "Text", "default", 7};

	EXPECT_TRUE(prompt.execute(m_harness.window(), false));
	EXPECT_TRUE(program.calls.empty());
	EXPECT_FALSE(prompt.isCancelled());
}

// Filters as a caller gives them, and the exact arguments they must become, in order.
struct FilterCase
{
	const char * name;
	std::vector< FileFilter > filters;
	std::vector< std::string > expected;
};

class FileFilterTest : public testing::TestWithParam< FilterCase >
{
};

TEST_P(FileFilterTest, BecomeChooserPatterns)
{
	// A plain conversion from filters to arguments, so neither a runner nor a window is needed.
	EXPECT_EQ(fileFilterArguments(GetParam().filters), GetParam().expected);
}

// "*.png", ".png" and "png" all become "*.png", kept once at its first place. A lone "*" in one
// filter removes the arguments of all of them, since any file may then be chosen. The bar
// separates a name from its patterns, so one inside a name becomes a slash; a space separates
// patterns, so "a b" is dropped and "ok" is kept. A filter without extensions gives no argument.
INSTANTIATE_TEST_SUITE_P(Filters, FileFilterTest, testing::Values(
	FilterCase{"ExtensionFormsReduceAndMerge", {{"Images", {"*.png", ".png", "png", "*.jpg"}}}, {"--file-filter=Images | *.png *.jpg"}},
	FilterCase{"OnePerFilter", {{"Scenes", {"json"}}, {"Models", {"*.gltf", "glb"}}}, {"--file-filter=Scenes | *.json", "--file-filter=Models | *.gltf *.glb"}},
	FilterCase{"AStarLiftsEveryRestriction", {{"Images", {"png"}}, {"All", {"*"}}}, {}},
	FilterCase{"NoExtensions", {{"Nothing", {}}}, {}},
	FilterCase{"ABarInANameCannotSplitIt", {{"A|B", {"txt"}}}, {"--file-filter=A/B | *.txt"}},
	FilterCase{"UnusablePatternsAreLeftOut", {{"Odd", {"a b", "ok"}}}, {"--file-filter=Odd | *.ok"}}),
	[] (const testing::TestParamInfo< FilterCase > & testCase) { return std::string{testCase.param.name}; });

TEST_F(DialogTest, AnOpenChooserAppendsEveryChosenPath)
{
	// The output holds both paths on one line, split at PathSeparator, so the space in "b c.png"
	// stays part of its path. Starting from a std::string makes each + join text.
	const ScriptedProgram program{0, std::string{"/data/a.png"} + PathSeparator + "/data/b c.png\n"};
	// The third argument asks for folders, the fourth allows several choices.
	OpenFile chooser{"Open", {{"Images", {"png"}}}, false, true};
	chooser.setInitialDirectory("/data");

	EXPECT_TRUE(chooser.execute(m_harness.window(), false));
	// The second run adds to the selection instead of replacing it: two paths, twice, give four,
	// duplicates included.
	EXPECT_TRUE(chooser.execute(m_harness.window(), false));

	EXPECT_EQ(chooser.getSelectedPaths(), (std::vector< std::filesystem::path >{"/data/a.png", "/data/b c.png", "/data/a.png", "/data/b c.png"}));
	EXPECT_TRUE(program.has("--file-selection"));
	EXPECT_TRUE(program.has("--multiple"));
	// The slash added to "/data" marks it as the folder to open in, not as a file name to propose.
	EXPECT_TRUE(program.has("--filename=/data/"));
	EXPECT_TRUE(program.has("--file-filter=Images | *.png"));
}

TEST_F(DialogTest, AFolderChooserTakesNoFileFilter)
{
	const ScriptedProgram program{0, "/data\n"};
	// Filters are given on purpose: when folders are chosen they must be ignored, not passed on.
	OpenFile chooser{"Folder", {{"Images", {"png"}}}, true, false};

	EXPECT_TRUE(chooser.execute(m_harness.window(), false));
	EXPECT_EQ(chooser.getSelectedPaths(), (std::vector< std::filesystem::path >{"/data"}));
	EXPECT_TRUE(program.has("--directory"));
	EXPECT_FALSE(program.valueOf("--file-filter=").has_value());
}

TEST_F(DialogTest, ACancelledChooserKeepsItsSelection)
{
	const TraceCapture capture;
	const ScriptedProgram program{1, ""};
	OpenFile chooser{"Open"};
	SaveFile saver{"Save", {{"Scenes", {"json"}}}, "scene.json"};

	// Exit code 1 is a cancellation: execute() returns true, so a caller has to look at the
	// selection to know whether a path was chosen.
	EXPECT_TRUE(chooser.execute(m_harness.window(), false));
	EXPECT_TRUE(saver.execute(m_harness.window(), false));

	EXPECT_TRUE(chooser.getSelectedPaths().empty());
	EXPECT_TRUE(saver.getSelectedPath().empty());
	// One message from each of the two choosers.
	EXPECT_EQ(capture.count(Severity::Info, Abstract::TracerTag, "File picker canceled"), 2U);
}

TEST_F(DialogTest, ASaveChooserShowsTheWholeNameAndAsksBeforeReplacing)
{
	const ScriptedProgram program{0, "/home/user/scene.json\n"};
	SaveFile saver{"Save", {{"Scenes", {".json"}}}, "scene.json"};
	saver.setInitialDirectory("/home/user");

	EXPECT_TRUE(saver.execute(m_harness.window(), false));
	EXPECT_EQ(saver.getSelectedPath(), "/home/user/scene.json");
	EXPECT_TRUE(program.has("--save"));
	EXPECT_TRUE(program.has("--confirm-overwrite"));
	// The initial directory and the proposed name are joined into one path: "/home/user" and
	// "scene.json" give "/home/user/scene.json".
	EXPECT_TRUE(program.has("--filename=/home/user/scene.json"));
	EXPECT_TRUE(program.has("--file-filter=Scenes | *.json"));
}

TEST_F(DialogTest, AFailedChooserIsTraced)
{
	const TraceCapture capture;
	const ScriptedProgram program{255, ""};
	SaveFile saver{"Save"};

	EXPECT_FALSE(saver.execute(m_harness.window(), false));
	// The trace carries the dialog's title and the exit code, and is an error, while a
	// cancellation is only information.
	EXPECT_EQ(capture.count(Severity::Error, Abstract::TracerTag, "The dialog 'Save' failed (exit code 255) !"), 1U);
}

/* Without a program run, each dialog answers its default at once. */
class DialogDefaultTest : public DialogTest
{
	protected:

		// Runs one dialog of each kind, and a second message with a default refusal. The caller
		// must already have put in place the condition that prevents the run; "reason" is the text
		// that ends the trace and "severity" its level.
		void
		expectDefaults (const char * reason, Severity severity)
		{
			const TraceCapture capture;

			Message question{"Question", "Text", ButtonLayout::YesNo, MessageType::Question};
			Message refusal{"Refusal", "Text", ButtonLayout::YesNo, MessageType::Question};
			refusal.setDefaultAnswer(Answer::No);
			CustomMessage custom{"Custom", "Text", {"A", "B"}, MessageType::Info};
			TextInput prompt{"Prompt", "Text", "default"};
			OpenFile chooser{"Chooser"};

			// False here says that nobody was asked, but the answers checked next can still be
			// used.
			EXPECT_FALSE(question.execute(m_harness.window(), false));
			EXPECT_FALSE(refusal.execute(m_harness.window(), false));
			EXPECT_FALSE(custom.execute(m_harness.window(), false));
			EXPECT_FALSE(prompt.execute(m_harness.window(), false));
			EXPECT_FALSE(chooser.execute(m_harness.window(), false));

			// The answer is the default that was set, or None, and not DialogFailure, which is
			// kept for a program that was tried and failed. The prompt counts as cancelled and
			// does not return its "default" text.
			EXPECT_EQ(question.getAnswer(), Answer::None);
			EXPECT_EQ(refusal.getAnswer(), Answer::No);
			EXPECT_EQ(custom.getAnswer(), -1);
			EXPECT_TRUE(prompt.isCancelled());
			EXPECT_EQ(prompt.getText(), "");
			EXPECT_TRUE(chooser.getSelectedPaths().empty());

			// Each dialog has its own title, so this exact text can come from the first one only.
			EXPECT_EQ(capture.count(severity, Abstract::TracerTag, std::string{"The dialog 'Question' answers its default at once : "} + reason + "."), 1U);
		}
};

TEST_F(DialogDefaultTest, UnderTheNonInteractivePolicy)
{
	// The policy outlives the test, so the former one is saved here and put back at the end.
	const auto previous = policy();
	setPolicy(Policy::AnswerDefaults);

	// The policy is a choice, so its trace is only information; a missing display or program gives
	// a warning.
	this->expectDefaults("the run is not interactive", Severity::Info);

	setPolicy(previous);
}

TEST_F(DialogDefaultTest, WithoutADisplay)
{
	const auto previous = policy();
	// Set to interactive so that the policy cannot be the reason for the default answers.
	setPolicy(Policy::Interactive);
	ScopedEnvironment environment;
	// Both are removed, because either one could name a display.
	environment.unset("DISPLAY").unset("WAYLAND_DISPLAY");

	this->expectDefaults("there is no display", Severity::Warning);

	setPolicy(previous);
}

TEST_F(DialogDefaultTest, WithoutTheDialogProgram)
{
	const auto previous = policy();
	setPolicy(Policy::Interactive);
	// As the only entry of PATH, an empty directory makes the search for the program fail. It is
	// declared before the environment and so is destroyed after it.
	const ScratchDirectory emptyDirectory;
	ScopedEnvironment environment;
	environment.set("PATH", emptyDirectory.path().string());

	this->expectDefaults("the program 'zenity' is missing", Severity::Warning);

	setPolicy(previous);
}

TEST(DialogWindowless, AWindowLessRunAnswersDefaults)
{
	const auto previous = policy();
	setPolicy(Policy::Interactive);
	// This harness is really started, unlike the one in DialogTest, because the window has to
	// report itself as window-less.
	PlatformHarness harness{{"-W"}};
	ASSERT_TRUE(harness.startPlatform());
	ASSERT_TRUE(harness.startWindow());
	ASSERT_TRUE(harness.window().isWindowless());

	const TraceCapture capture;
	Message question{"Question", "Text", ButtonLayout::YesNo, MessageType::Question};

	EXPECT_FALSE(question.execute(harness.window(), false));
	EXPECT_EQ(question.getAnswer(), Answer::None);
	EXPECT_EQ(capture.count(Severity::Info, Abstract::TracerTag, "The dialog 'Question' answers its default at once : the engine runs without a window."), 1U);

	setPolicy(previous);
}

// Pairs a value with its name, so that one loop shape serves all three enumerations.
template< typename enum_t >
struct NameCase
{
	enum_t value;
	const char * text;
};

TEST(DialogTypes, NamesAndParsersAgreeBothWays)
{
	// Each pair is checked in both directions, so a name changed in only one of the two functions
	// fails here. A new value has to be added to its list by hand.
	for ( const auto & [value, text] : std::vector< NameCase< ButtonLayout > >{{ButtonLayout::NoButton, "NoButton"}, {ButtonLayout::OK, "OK"}, {ButtonLayout::OKCancel, "OKCancel"}, {ButtonLayout::YesNo, "YesNo"}, {ButtonLayout::Quit, "Quit"}} )
	{
		EXPECT_STREQ(to_cstring(value), text);
		EXPECT_EQ(to_ButtonLayout(text), value);
	}

	for ( const auto & [value, text] : std::vector< NameCase< MessageType > >{{MessageType::Info, "Info"}, {MessageType::Warning, "Warning"}, {MessageType::Error, "Error"}, {MessageType::Question, "Question"}} )
	{
		EXPECT_STREQ(to_cstring(value), text);
		EXPECT_EQ(to_MessageType(text), value);
	}

	for ( const auto & [value, text] : std::vector< NameCase< Answer > >{{Answer::None, "None"}, {Answer::OK, "OK"}, {Answer::Cancel, "Cancel"}, {Answer::Yes, "Yes"}, {Answer::No, "No"}, {Answer::DialogFailure, "DialogFailure"}} )
	{
		EXPECT_STREQ(to_cstring(value), text);
		EXPECT_EQ(to_Answer(text), value);
	}

	// The lists above hold five layouts and six answers; 5 and 6 must match none of them and give
	// a null pointer, not a text.
	EXPECT_EQ(to_cstring(static_cast< ButtonLayout >(5)), nullptr);
	EXPECT_EQ(to_cstring(static_cast< Answer >(6)), nullptr);
}

TEST(DialogTypes, UnknownTextsGiveTheDefaultsWithAnError)
{
	// Created before the parsers run, since they trace their error during the call.
	const TraceCapture capture;

	// Parsing depends on case: "yes" is not "Yes" and "okcancel" is not "OKCancel". Each parser
	// has its own fallback: None, OK or Info.
	EXPECT_EQ(to_Answer("yes"), Answer::None);
	EXPECT_EQ(to_ButtonLayout("okcancel"), ButtonLayout::OK);
	EXPECT_EQ(to_MessageType(""), MessageType::Info);

	// The message repeats the rejected text and names the fallback, so both must change together
	// with the parser.
	EXPECT_EQ(capture.count(Severity::Error, "Dialog::Types", "to_Answer() : Unknown 'yes' type ! Returning 'None' by default."), 1U);
	EXPECT_EQ(capture.count(Severity::Error, "Dialog::Types", "to_ButtonLayout() : Unknown 'okcancel' type ! Returning 'OK' by default."), 1U);
	EXPECT_EQ(capture.count(Severity::Error, "Dialog::Types", "to_MessageType() : Unknown '' type ! Returning 'Info' by default."), 1U);
}
