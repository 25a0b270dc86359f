#include "SaveFile.hpp"

#include "OpenFile.hpp"

namespace Ovl::PlatformSpecific::Desktop::Dialog
{
	bool
	SaveFile::execute (const Window & window, bool /*enginePaused*/)
	{
		std::vector< std::string > arguments{"--file-selection", "--save", "--confirm-overwrite"};

		if ( !m_initialDirectory.empty() || !m_initialFileName.empty() )
		{
			/* The chooser opens in the directory part and shows the name part in its name field. */
			const auto directory = m_initialDirectory.empty() ? std::filesystem::path{} : m_initialDirectory / "";
			arguments.emplace_back("--filename=" + (directory.string() + m_initialFileName));
		}

		const auto filterArguments = fileFilterArguments(m_filters);
		arguments.insert(arguments.end(), filterArguments.begin(), filterArguments.end());

		return this->concludeChooser(this->run(window, arguments), [this] (const std::string & path) { m_selectedPath = path; });
	}
}
