/*
 * Builds the chooser's command-line arguments, runs it and stores the chosen paths. execute()
 * gathers the arguments, run() launches the chooser with them, and concludeChooser() receives the
 * lambda that splits the output into paths. The save dialog builds its filters with
 * fileFilterArguments() too.
 */
#include "OpenFile.hpp"

#include <algorithm>


namespace Ovl::PlatformSpecific::Desktop::Dialog
{
	namespace
	{
		/* The chooser splits a filter argument at '|' and its patterns at blanks. */
		bool
		usablePatternText (const std::string & text) noexcept
		{
			return !text.empty() && text.find_first_of("| \t\n") == std::string::npos;
		}
	}

	std::vector< std::string >
	fileFilterArguments (const std::vector< FileFilter > & filters)
	{
		const auto all = reduceFilterExtensions(filters);

		if ( all.empty() || std::find(all.begin(), all.end(), "*") != all.end() )
		{
			return {};
		}

		std::vector< std::string > arguments;

		for ( const auto & filter : filters )
		{
			std::string patterns;

			for ( const auto & extension : reduceFilterExtensions({filter}) )
			{
				if ( usablePatternText(extension) )
				{
					patterns += (patterns.empty() ? "*." : " *.") + extension;
				}
			}

			// A filter left without a usable pattern is dropped alone; the others still apply.
			if ( patterns.empty() )
			{
				continue;
			}

			auto name = filter.first.empty() ? patterns : filter.first;
			// A '|' in the name would be taken for the split before the patterns. A filter named
			// "A|B" with the reduced extension "png" becomes "--file-filter=A/B | *.png".
			std::replace(name.begin(), name.end(), '|', '/');

			arguments.emplace_back("--file-filter=" + name + " | " + patterns);
		}

		return arguments;
	}

	bool
	OpenFile::execute (const Window & window, bool /*enginePaused*/)
	{
		std::vector< std::string > arguments{"--file-selection"};

		if ( m_selectFolder )
		{
			arguments.emplace_back("--directory");
		}

		if ( m_multipleSelection )
		{
			arguments.emplace_back("--multiple");
			arguments.emplace_back(std::string{"--separator="} + PathSeparator);
		}

		if ( !m_initialDirectory.empty() )
		{
			/* A trailing '/' opens the directory itself rather than selecting it in its parent. */
			arguments.emplace_back("--filename=" + (m_initialDirectory / "").string());
		}

		if ( !m_selectFolder )
		{
			const auto filterArguments = fileFilterArguments(m_filters);
			arguments.insert(arguments.end(), filterArguments.begin(), filterArguments.end());
		}

		return this->concludeChooser(this->run(window, arguments), [this] (const std::string & paths) {
			size_t start = 0;

			while ( start <= paths.size() )
			{
				// find() gives npos after the last separator, so the size ends the last path. For
				// "a\x1fb" the ends are 1 and 3; start then becomes 4, beyond the size of 3, and
				// the loop stops.
				const auto end = std::min(paths.find(PathSeparator, start), paths.size());
				m_selectedPaths.emplace_back(paths.substr(start, end - start));
				start = end + 1;
			}
		});
	}
}
