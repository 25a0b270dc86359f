#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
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

			/** @brief Writes a file inside the directory directly, without the code under test, and returns its path. */
			std::filesystem::path
			write (const std::filesystem::path & relative, std::string_view content = {}) const
			{
				const auto path = m_path / relative;
				std::ofstream stream{path, std::ios::binary};
				stream.write(content.data(), static_cast< std::streamsize >(content.size()));

				return path;
			}

			/** @brief Reads a whole file directly, without the code under test. */
			[[nodiscard]]
			static std::string
			read (const std::filesystem::path & path)
			{
				std::ifstream stream{path, std::ios::binary};
				std::ostringstream content;
				content << stream.rdbuf();

				return content.str();
			}

		private:

			std::filesystem::path m_path;
	};
}
