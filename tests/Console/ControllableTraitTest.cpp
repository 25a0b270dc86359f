/*
 * Checks objects that hold named commands and form a tree, from binding and attachment to running
 * a text expression and completing a partial one. An expression enters at one object, descends
 * through children by name and ends at a command, whose outputs land in a list given by the
 * caller. Changes to the tree are observed through a revision counter shared by the whole process,
 * and refusals through captured traces. Objects link to parents, children and a controller, so the
 * order in which they are declared and destroyed matters.
 */
#include <gtest/gtest.h>

#include <new>

#include "Console/CommandResult.hpp"
#include "Console/Controller.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl::Console;
using Ovl::Base::Severity;
using Ovl::Tests::TestControllable;
using Ovl::Tests::TraceCapture;

namespace
{
	uint64_t
	revision ()
	{
		// The counter is static and carries over from test to test, so callers compare it with an
		// earlier reading and never with an absolute value.
		return Controller::s_consoleTreeRevision.load();
	}

	CommandResult
	volume (int32_t level)
	{
		return CommandResult::success("volume " + std::to_string(level));
	}

	/* Runs a routed expression from an object and returns (success, the only output's message). */
	std::pair< bool, std::string >
	run (ControllableTrait & object, const std::string & line)
	{
		Expression expression{line};
		std::vector< Output > outputs;
		const bool success = object.execute(expression, outputs);

		// When there is not exactly one output, the count takes the place of the message, for
		// instance "<2 outputs>", so a failed comparison shows what happened instead of indexing
		// an empty list.
		return {success, outputs.size() == 1 ? outputs[0].message : "<" + std::to_string(outputs.size()) + " outputs>"};
	}
}

TEST(ControllableTraitTest, AliasesGetTheirOwnEntryAndUsage)
{
	TestControllable object{"Audio"};
	object.bindCommand("volume,vol", "Sets the volume.", CommandHint::Idempotent, volume, Parameter{"level", "0 to 100"});
	object.bindCommand("a, b", "Spaced.", CommandHint::None, [] () { return CommandResult::info(""); });

	// Two calls with two names each make four entries: "volume", "vol", "a" and " b".
	ASSERT_EQ(object.commands().size(), 4U);
	EXPECT_EQ(object.commands().at("volume").help, "Sets the volume. Usage: volume(level)");
	EXPECT_EQ(object.commands().at("vol").help, "Sets the volume. Usage: vol(level)");
	EXPECT_EQ(object.commands().at("vol").description, "Sets the volume.");
	EXPECT_EQ(object.commands().at("vol").hints, CommandHint::Idempotent);
	EXPECT_EQ(object.commands().at("a").help, "Spaced.");
	// Names are split at the comma without trimming, so the space stays part of the second name.
	EXPECT_TRUE(object.commands().contains(" b"));

	/* Each entry knows the first name bound by its call, so that a command can be listed once. */
	EXPECT_EQ(object.commands().at("vol").name, "vol");
	EXPECT_EQ(object.commands().at("vol").primaryName, "volume");
	EXPECT_EQ(object.commands().at("volume").primaryName, "volume");

	/* A first name refused as a duplicate leaves the next one primary. */
	object.bindCommand("volume,loudness", "Again.", CommandHint::None, [] () { return CommandResult::info(""); });
	// "volume" is already taken, so only "loudness" is added by this call and it becomes its own
	// primary name.
	EXPECT_EQ(object.commands().at("loudness").primaryName, "loudness");
}

TEST(ControllableTraitTest, RefusedBindingsAreTracedAndCountedOnlyWhenNamed)
{
	TestControllable object{"Object"};
	object.bindCommand("first", "One.", CommandHint::None, [] () { return CommandResult::info("first"); });

	TraceCapture capture;
	auto before = revision();

	object.bindCommand("first", "Two.", CommandHint::None, [] () { return CommandResult::info("second"); });
	EXPECT_EQ(capture.count(Severity::Error, "ControllableTrait", "Command 'first' already exists !"), 1U);
	// A duplicate name is refused but still advances the revision by one, unlike the refusals
	// below.
	EXPECT_EQ(revision(), before + 1);
	// The first binding stays in place after the refusal.
	EXPECT_EQ(run(object, "first()").second, "first");

	before = revision();
	// Parameter "a" has a default value and is therefore optional, which makes the required "b"
	// after it invalid. The whole command is refused.
	object.bindCommand("bad", "", CommandHint::None, [] (int32_t, int32_t) { return CommandResult::info(""); },
		Parameter{"a", "", int32_t{1}}, Parameter{"b", ""});
	EXPECT_EQ(capture.count(Severity::Error, "ControllableTrait", "Command 'bad' not bound: the required parameter 'b' follows an optional one."), 1U);

	object.bindCommand("", "", CommandHint::None, [] () { return CommandResult::info(""); });
	object.bindCommand(",", "", CommandHint::None, [] () { return CommandResult::info(""); });
	// The error is told once per call, even for ",", which holds two empty names: two calls give a
	// count of 2.
	EXPECT_EQ(capture.count(Severity::Error, "ControllableTrait", "A typed command was bound without a name !"), 2U);
	EXPECT_EQ(revision(), before);
	EXPECT_FALSE(object.commands().contains("bad"));
}

TEST(ControllableTraitTest, UnbindingCountsEachRemoval)
{
	TestControllable object{"Object"};
	object.bindCommand("a,b,c", "", CommandHint::None, [] () { return CommandResult::info(""); });

	const auto before = revision();
	object.unbindCommand("a,missing,c");

	// Two of the three names existed, so the revision rises by 2; the unknown name adds nothing
	// and does not stop the removal of "c".
	EXPECT_EQ(revision(), before + 2);
	ASSERT_EQ(object.commands().size(), 1U);
	EXPECT_TRUE(object.commands().contains("b"));
}

TEST(ControllableTraitTest, AttachingToParentsKeepsOneParentAndRegistersOnce)
{
	TestControllable first{"First"};
	TestControllable second{"Second"};
	TestControllable child{"Child"};
	TestControllable sameName{"Child"};

	// Takes the name "Child" under the second parent beforehand, so that the later move of the
	// other child collides with it.
	ASSERT_TRUE(sameName.registerToObject(second));

	auto before = revision();
	EXPECT_TRUE(child.registerToObject(first));
	EXPECT_EQ(revision(), before + 1);
	EXPECT_EQ(child.parent(), &first);

	before = revision();
	EXPECT_TRUE(child.registerToObject(first));
	// Attaching again to the current parent succeeds without counting as a change of the tree.
	EXPECT_EQ(revision(), before);

	TraceCapture capture;
	EXPECT_FALSE(child.registerToObject(second));
	EXPECT_EQ(capture.count(Severity::Error, "ControllableTrait", "Sub object named 'Child' already exists !"), 1U);
	// A refused move does not restore the old link: the child has already left its first parent
	// and ends up with none, while the second parent keeps the object it had.
	EXPECT_EQ(child.parent(), nullptr);
	EXPECT_TRUE(first.children().empty());
	EXPECT_EQ(second.children().at("Child"), &sameName);

	Controller controller;
	EXPECT_TRUE(child.registerToConsole(controller));
	EXPECT_EQ(child.registrations(), 1);
	EXPECT_EQ(child.rootConsole(), &controller);
}

TEST(ControllableTraitTest, DestructionUnlinksParentChildrenAndController)
{
	// Declared before the objects so that it is destroyed after them, since locals die in reverse
	// order and an object unlinks itself from its controller on destruction.
	Controller controller;
	TestControllable root{"Root"};
	ASSERT_TRUE(root.registerToConsole(controller));
	// Lives outside the inner block so that it outlives its parent and its links can be examined
	// afterwards.
	TestControllable grandChild{"GrandChild"};

	{
		TestControllable child{"Child"};
		ASSERT_TRUE(child.registerToObject(root));
		ASSERT_TRUE(grandChild.registerToObject(child));
		EXPECT_EQ(grandChild.rootConsole(), &controller);
	}

	EXPECT_TRUE(root.children().empty());
	EXPECT_EQ(grandChild.parent(), nullptr);
	// The controller was reached through the destroyed parent, so the orphan loses it even though
	// the root is still registered.
	EXPECT_EQ(grandChild.rootConsole(), nullptr);

	{
		TestControllable temporary{"Temporary"};
		ASSERT_TRUE(temporary.registerToConsole(controller));
		EXPECT_EQ(controller.objects().size(), 2U);
	}

	EXPECT_EQ(controller.objects().size(), 1U);
}

TEST(ControllableTraitTest, RoutingReportsMissingObjectsAndCommands)
{
	TestControllable core{"Core"};
	TestControllable audio{"Audio"};
	audio.bindCommand("volume", "Sets the volume.", CommandHint::None, volume, Parameter{"level", "0 to 100"});
	ASSERT_TRUE(audio.registerToObject(core));

	Expression skipRoot{"Core.Audio.volume(7)"};
	// Consumes "Core", because an object expects a path relative to itself: what remains is
	// "Audio.volume(7)".
	skipRoot.nextIdentifier();
	std::vector< Output > outputs;
	EXPECT_TRUE(core.execute(skipRoot, outputs));
	ASSERT_EQ(outputs.size(), 1U);
	EXPECT_EQ(outputs[0].message, "volume 7");

	// A name followed by a dot is looked up as a child object, and one followed by parentheses as
	// a command, hence the two different messages.
	EXPECT_EQ(run(core, "Missing.x()"), std::make_pair(false, std::string{"Console object 'Missing' not found !"}));
	EXPECT_EQ(run(core, "x()"), std::make_pair(false, std::string{"Object command 'x()' not found !"}));
	// The argument is checked against the declared parameter type, and a boolean is not converted
	// to an integer.
	EXPECT_EQ(run(core, "Audio.volume(true)"), std::make_pair(false, std::string{"Argument 'level' expects an integer, got 'true'."}));
}

/* A command that throws answers an error naming it, whatever it throws; the object keeps serving. */
TEST(ControllableTraitTest, ACommandThatThrowsAnswersAnErrorNamingIt)
{
	TestControllable core{"Core"};
	// The return type is written out because a lambda that only throws would otherwise be deduced
	// as returning void.
	core.bindCommand("allocate", "Throws bad_alloc.", CommandHint::None, [] () -> CommandResult { throw std::bad_alloc{}; });
	// An int does not derive from std::exception, so there is no text to quote and the answer
	// falls back to the unknown exception message.
	core.bindCommand("raise", "Throws no exception class.", CommandHint::None, [] () -> CommandResult { throw 7; });
	core.bindCommand("volume", "Sets the volume.", CommandHint::None, volume, Parameter{"level", "0 to 100"});

	EXPECT_EQ(run(core, "allocate()"), std::make_pair(false, std::string{"The command 'allocate()' failed : std::bad_alloc !"}));
	EXPECT_EQ(run(core, "raise()"), std::make_pair(false, std::string{"The command 'raise()' failed with an unknown exception !"}));
	EXPECT_EQ(run(core, "volume(3)"), std::make_pair(true, std::string{"volume 3"}));
}

TEST(ControllableTraitTest, BuiltInsAnswerAtAnyDepthBeforeOwnCommands)
{
	TestControllable core{"Core"};
	TestControllable audio{"Audio"};
	TestControllable mixer{"Mixer"};
	TestControllable empty{"Empty"};
	audio.bindCommand("volume,vol", "Sets the volume.", CommandHint::ReadOnly | CommandHint::Idempotent, volume, Parameter{"level", "0 to 100", int32_t{50}});
	// This command is listed under its name but cannot be reached by it: the built-in of the same
	// name answers first, as the help call below shows.
	audio.bindCommand("help", "Shadowed.", CommandHint::None, [] () { return CommandResult::info("own help"); });
	mixer.bindCommand("mute", "Mutes.", CommandHint::Destructive, [] (std::vector< std::string >) { return CommandResult::info(""); },
		Parameter{"channels", "Channel names"});
	ASSERT_TRUE(audio.registerToObject(core));
	ASSERT_TRUE(mixer.registerToObject(audio));
	ASSERT_TRUE(empty.registerToObject(mixer));

	// The listing is sorted by name, not by binding order, so "vol" comes before "volume". The
	// default of 50 appears in the usage text.
	EXPECT_EQ(run(core, "Audio.lsfunc()").second,
		"help() - Shadowed.\nvol() - Sets the volume. Usage: vol([level = 50])\nvolume() - Sets the volume. Usage: volume([level = 50])\n");
	EXPECT_EQ(run(core, "Audio.lsobj()").second, "'Mixer'\n");
	// An object with nothing to list still succeeds and gives one output with an empty message; no
	// output at all would read "<0 outputs>".
	EXPECT_EQ(run(core, "Audio.Mixer.Empty.lsfunc()"), std::make_pair(true, std::string{}));
	EXPECT_EQ(run(core, "Audio.Mixer.Empty.lsobj()"), std::make_pair(true, std::string{}));

	// Help descends into the children after the object's own commands and prefixes each entry with
	// its path from the called object's name. A command without hints, such as the first, gets no
	// bracketed line.
	EXPECT_EQ(run(core, "Audio.help()").second,
		"  Audio.help()\n"
		"\t  Shadowed.\n"
		"  Audio.vol()\n"
		"\t  Sets the volume. Usage: vol([level = 50])\n"
		"\t    level (integer, optional) 0 to 100\n"
		"\t    [read-only, idempotent]\n"
		"  Audio.volume()\n"
		"\t  Sets the volume. Usage: volume([level = 50])\n"
		"\t    level (integer, optional) 0 to 100\n"
		"\t    [read-only, idempotent]\n"
		"  Audio.Mixer.mute()\n"
		"\t  Mutes. Usage: mute([channels...])\n"
		"\t    channels (string, zero or more) Channel names\n"
		"\t    [destructive]\n");
	EXPECT_EQ(run(core, "Audio.Mixer.Empty.help()"), std::make_pair(true, std::string{}));
}

TEST(ControllableTraitTest, CompletionFollowsChildrenThenCommands)
{
	TestControllable core{"Core"};
	TestControllable scene{"Scene"};
	TestControllable scripts{"Scripts"};
	ASSERT_TRUE(scene.registerToObject(core));
	ASSERT_TRUE(scripts.registerToObject(core));
	core.bindCommand("start,stop,st", "", CommandHint::None, [] () { return CommandResult::info(""); });

	const auto complete = [&core] (const std::string & line) {
		Expression expression{line};
		std::string prefix;
		std::vector< std::string > suggestions{"stale"};
		suggestions.clear();
		core.complete(expression, prefix, suggestions);
		return std::make_pair(prefix, suggestions);
	};

	EXPECT_EQ(complete("Sc"), std::make_pair(std::string{"Sc"}, std::vector< std::string >{"Scene", "Scripts"}));
	// A complete child name is consumed as a step of the path, so completion continues inside
	// "Scene", which has nothing to suggest, and the prefix comes back empty.
	EXPECT_EQ(complete("Scene"), std::make_pair(std::string{}, std::vector< std::string >{}));
	// The command "st" equals the typed text and is left out, while the longer names are offered
	// with parentheses.
	EXPECT_EQ(complete("st"), std::make_pair(std::string{"st"}, std::vector< std::string >{"start()", "stop()"}));
	// Empty input suggests nothing rather than listing everything.
	EXPECT_EQ(complete(""), std::make_pair(std::string{}, std::vector< std::string >{}));
}
