/*
 * Renders documented options and shortcuts as text. Each entry goes through its to_string
 * overload, which the stream operators and the two block builders share, so a format change there
 * reaches them all. getHelp joins both blocks under the lexicon's name.
 */
#include "Help.hpp"

#include <sstream>

namespace Ovl::Help
{
	std::string
	to_string (const ArgumentDoc & doc)
	{
		std::string line;

		// Letter v, long name "volume" and value name "level" give "-v, --volume [level]"; without
		// the letter, the line starts with a tab, then "--volume [level]".
		if ( doc.shortName() != 0 )
		{
			line += '-';
			line += doc.shortName();

			if ( !doc.longName().empty() )
			{
				line += ", --";
				line += doc.longName();
			}
		}
		else
		{
			line += '\t';

			if ( !doc.longName().empty() )
			{
				line += "--";
				line += doc.longName();
			}
		}

		for ( const auto & valueName : doc.valueNames() )
		{
			line += " [";
			line += valueName;
			line += ']';
		}

		line += " : ";
		line += doc.description();

		return line;
	}

	std::string
	to_string (const ShortcutDoc & doc)
	{
		std::string line;

		// Each bit is tested on its own, so a mask of 3 gives "SHIFT + CTRL + " and a mask of 0
		// adds no prefix.
		if ( (doc.modifiers() & Shift) != 0 )
		{
			line += "SHIFT + ";
		}

		if ( (doc.modifiers() & Control) != 0 )
		{
			line += "CTRL + ";
		}

		if ( (doc.modifiers() & Alt) != 0 )
		{
			line += "ALT + ";
		}

		if ( (doc.modifiers() & Super) != 0 )
		{
			line += "SUPER + ";
		}

		line += Input::to_cstring(doc.key());
		line += " : ";
		line += doc.description();

		return line;
	}

	std::ostream &
	operator<< (std::ostream & out, const ArgumentDoc & doc)
	{
		return out << to_string(doc);
	}

	std::ostream &
	operator<< (std::ostream & out, const ShortcutDoc & doc)
	{
		return out << to_string(doc);
	}

	std::string
	Lexicon::argumentDocsString () const
	{
		std::string text = this->name() + " arguments : \n";

		// Without registered options, the heading line alone is returned.
		for ( const auto & argument : m_arguments )
		{
			text += '\t';
			text += to_string(argument);
			text += '\n';
		}

		return text;
	}

	std::string
	Lexicon::shortcutDocsString () const
	{
		std::string text = this->name() + " shortcuts : \n";

		for ( const auto & shortcut : m_shortcuts )
		{
			text += '\t';
			text += to_string(shortcut);
			text += '\n';
		}

		return text;
	}

	std::string
	Lexicon::getHelp () const
	{
		return "\n\n" + this->name() + " help.\n" + this->argumentDocsString() + "\n" + this->shortcutDocsString() + "\n";
	}
}
