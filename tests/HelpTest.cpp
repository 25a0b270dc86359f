#include <gtest/gtest.h>

#include <sstream>

#include "Help.hpp"

using namespace Ovl;
using namespace Ovl::Help;

/* One line per kind of option: letter and long name, long name only (a tab stands for the letter), letter only, values. */
TEST(HelpLexicon, OptionLines)
{
	struct Case
	{
		ArgumentDoc doc;
		const char * expected;
	};

	const Case cases[]{
		{ArgumentDoc{"Show this help.", "help", 'h', {}}, "-h, --help : Show this help."},
		{ArgumentDoc{"Add a custom data directory.", "add-data-directory", 0, {"path"}}, "\t--add-data-directory [path] : Add a custom data directory."},
		{ArgumentDoc{"Extra.", "", 'x', {}}, "-x : Extra."},
		{ArgumentDoc{"Two values.", "pair", 'p', {"A", "B"}}, "-p, --pair [A] [B] : Two values."},
		{ArgumentDoc{"Nameless.", "", 0, {}}, "\t : Nameless."}};

	for ( const auto & [doc, expected] : cases )
	{
		EXPECT_EQ(to_string(doc), expected);

		std::ostringstream stream;
		stream << doc;
		EXPECT_EQ(stream.str(), expected);
	}
}

/* The modifiers are written in the fixed order SHIFT, CTRL, ALT, SUPER whatever the order of their bits. */
TEST(HelpLexicon, ShortcutLinesOrderModifiers)
{
	EXPECT_EQ(to_string(ShortcutDoc{"Record.", Input::KeyF12, Control | Shift}), std::string{"SHIFT + CTRL + "} + Input::to_cstring(Input::KeyF12) + " : Record.");
	EXPECT_EQ(to_string(ShortcutDoc{"All.", Input::KeyC, Super | Alt | Control | Shift}), std::string{"SHIFT + CTRL + ALT + SUPER + "} + Input::to_cstring(Input::KeyC) + " : All.");
	EXPECT_EQ(to_string(ShortcutDoc{"None.", Input::KeyEscape, 0}), std::string{Input::to_cstring(Input::KeyEscape)} + " : None.");
}

/* The blocks indent every line by a tab, so an option without a letter begins with two tabs. */
TEST(HelpLexicon, HelpTextLayout)
{
	Lexicon lexicon{"Core engine"};

	EXPECT_EQ(lexicon.getHelp(), "\n\nCore engine help.\nCore engine arguments : \n\nCore engine shortcuts : \n\n");

	lexicon.registerArgument("Show this help.", "help", 'h');
	lexicon.registerArgument("Use a directory.", "cache-directory", 0, {"DIRECTORY_PATH"});
	lexicon.registerShortcut("Quit the application.", Input::KeyEscape, Shift);

	EXPECT_EQ(lexicon.argumentDocsString(), "Core engine arguments : \n\t-h, --help : Show this help.\n\t\t--cache-directory [DIRECTORY_PATH] : Use a directory.\n");
	EXPECT_EQ(lexicon.getHelp(), "\n\nCore engine help.\n" + lexicon.argumentDocsString() + "\n" + lexicon.shortcutDocsString() + "\n");
	EXPECT_EQ(lexicon.shortcutDocsString(), std::string{"Core engine shortcuts : \n\tSHIFT + "} + Input::to_cstring(Input::KeyEscape) + " : Quit the application.\n");
}
