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
	/** @brief The variable naming the directory a test process keeps its scratch directories in; its children inherit it. */
	inline constexpr auto ScratchRootVariable{"OVALIS_TEST_SCRATCH_ROOT"};

	/**
	 * @brief A fresh directory, removed with everything in it at destruction. It is made inside the test process's
	 * scratch root when there is one (see ScratchRoot), else under the system's temporary directory.
	 */
	class ScratchDirectory final
	{
		public:

			ScratchDirectory ()
			{
				if ( const char * root = std::getenv(ScratchRootVariable); root != nullptr && *root != '\0' )
				{
					m_path = makeDirectory(std::filesystem::path{root} / "XXXXXX");
				}

				/* A root removed or never made leaves the system's temporary directory. */
				if ( m_path.empty() )
				{
					m_path = makeDirectory(std::filesystem::temp_directory_path() / "ovalis-test-XXXXXX");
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

			/** @brief Makes a fresh directory from a mkdtemp() pattern; an empty path when it could not. */
			[[nodiscard]]
			static std::filesystem::path
			makeDirectory (const std::filesystem::path & pattern)
			{
				auto name = pattern.string();

				return ::mkdtemp(name.data()) != nullptr ? std::filesystem::path{name} : std::filesystem::path{};
			}

		private:

			std::filesystem::path m_path;
	};

	/**
	 * @brief The scratch root of one test process: a fresh directory named to its children through ScratchRootVariable,
	 * removed with everything in it at destruction. A death test's child dies without running its destructors; the
	 * scratch directories it made inside the inherited root go with the parent's root. In a process that inherited a
	 * root, it does nothing. Main thread, around the whole run.
	 */
	class ScratchRoot final
	{
		public:

			ScratchRoot ()
			{
				if ( const char * inherited = std::getenv(ScratchRootVariable); inherited != nullptr && *inherited != '\0' )
				{
					return;
				}

				m_path = ScratchDirectory::makeDirectory(std::filesystem::temp_directory_path() / "ovalis-test-XXXXXX");

				if ( !m_path.empty() )
				{
					::setenv(ScratchRootVariable, m_path.c_str(), 1);
				}
			}

			ScratchRoot (const ScratchRoot &) = delete;
			ScratchRoot & operator= (const ScratchRoot &) = delete;

			~ScratchRoot ()
			{
				if ( !m_path.empty() )
				{
					::unsetenv(ScratchRootVariable);
					std::error_code errorCode;
					std::filesystem::remove_all(m_path, errorCode);
				}
			}

			/** @brief The root this process made (empty when it inherited one or could not make it). */
			[[nodiscard]]
			const std::filesystem::path & path () const noexcept { return m_path; }

		private:

			std::filesystem::path m_path;
	};
}
