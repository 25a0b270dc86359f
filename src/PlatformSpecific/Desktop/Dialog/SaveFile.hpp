#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Abstract.hpp"

namespace Ovl::PlatformSpecific::Desktop::Dialog
{
	/**
	 * @brief The file chooser for saving; it asks before an existing file is replaced.
	 * @note The name field shows the whole initial file name (the chooser never adds the extension of a filter by itself).
	 * A refused, dismissed, timed-out, unshown or failed chooser leaves the selected path unchanged.
	 */
	class SaveFile final : public Abstract
	{
		public:

			SaveFile (std::string title, std::vector< FileFilter > filters = {}, std::string initialFileName = {}) noexcept
				: Abstract{std::move(title)}, m_filters{std::move(filters)}, m_initialFileName{std::move(initialFileName)}
			{
			}

			bool execute (const Window & window, bool enginePaused) override;

			/** @brief Where the chooser opens; empty for the system's choice. */
			void setInitialDirectory (std::filesystem::path directory) noexcept { m_initialDirectory = std::move(directory); }

			[[nodiscard]]
			const std::filesystem::path & getSelectedPath () const noexcept { return m_selectedPath; }

		private:

			std::vector< FileFilter > m_filters;
			std::filesystem::path m_selectedPath;
			std::filesystem::path m_initialDirectory;
			std::string m_initialFileName;
	};
}
