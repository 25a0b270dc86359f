#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace Ovl::Tests
{
	/** @brief A fresh directory under the system's temporary directory, removed with everything in it at destruction. */
	class ScratchDirectory final
	{
		public:

			ScratchDirectory ()
			{
				auto pattern = (std::filesystem::temp_directory_path() / "ovalis-test-XXXXXX").string();

				if ( ::mkdtemp(pattern.data()) != nullptr )
				{
					m_path = pattern;
				}
			}

			ScratchDirectory (const ScratchDirectory &) = delete;
			ScratchDirectory & operator= (const ScratchDirectory &) = delete;

			~ScratchDirectory ()
			{
				if ( !m_path.empty() )
				{
					std::error_code errorCode;
					std::filesystem::remove_all(m_path, errorCode);
				}
			}

			/** @brief The directory (empty when it could not be created). */
			[[nodiscard]]
			const std::filesystem::path & path () const noexcept { return m_path; }

			/** @brief A path inside the directory. */
			[[nodiscard]]
			std::filesystem::path operator/ (const std::filesystem::path & relative) const { return m_path / relative; }

		private:

			std::filesystem::path m_path;
	};
}
