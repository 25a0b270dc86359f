#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Abstract.hpp"

namespace Ovl::PlatformSpecific::Desktop::Dialog
{
	/**
	 * @brief The file (or folder) chooser for opening.
	 * @note Chosen paths are appended to the selection (executing again adds more); a refused, dismissed, timed-out,
	 * unshown or failed chooser leaves it unchanged.
	 */
	class OpenFile final : public Abstract
	{
		public:

			/** @param filters The file filters, used when choosing files; a filter holding "*" lifts every restriction. */
			OpenFile (std::string title, std::vector< FileFilter > filters = {}, bool selectFolder = false, bool multipleSelection = false) noexcept
				: Abstract{std::move(title)}, m_filters{std::move(filters)}, m_selectFolder{selectFolder}, m_multipleSelection{multipleSelection}
			{
			}

			bool execute (const Window & window, bool enginePaused) override;

			/** @brief Where the chooser opens; empty for the system's choice. */
			void setInitialDirectory (std::filesystem::path directory) noexcept { m_initialDirectory = std::move(directory); }

			[[nodiscard]]
			const std::vector< std::filesystem::path > & getSelectedPaths () const noexcept { return m_selectedPaths; }

		private:

			std::vector< FileFilter > m_filters;
			std::vector< std::filesystem::path > m_selectedPaths;
			std::filesystem::path m_initialDirectory;
			bool m_selectFolder;
			bool m_multipleSelection;
	};

	/**
	 * @brief The chooser arguments of file filters: one "--file-filter=" per filter, its name then its reduced extensions as
	 * patterns ("*.png"); none at all when the filters hold "*" or no extension.
	 */
	[[nodiscard]]
	std::vector< std::string > fileFilterArguments (const std::vector< FileFilter > & filters);

	/** @brief The separator of several chosen paths in the chooser's output (a path never holds it in practice). */
	inline constexpr char PathSeparator{'\x1f'};
}
