#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Arguments.hpp"

namespace Ovl::Tests
{
	/** @brief A command line as a host's main() receives it: a binary path, then the items. */
	class Argv final
	{
		public:

			/** @brief The binary path every command line starts with. */
			static constexpr auto BinaryPath{"/opt/game/bin/game"};

			explicit Argv (std::vector< std::string > items)
				: m_items{std::move(items)}
			{
				m_items.insert(m_items.begin(), BinaryPath);

				for ( const auto & item : m_items )
				{
					m_pointers.push_back(item.c_str());
				}
			}

			Argv (const Argv &) = delete;
			Argv & operator= (const Argv &) = delete;

			[[nodiscard]]
			int count () const noexcept { return static_cast< int >(m_pointers.size()); }

			[[nodiscard]]
			const char * const * values () const noexcept { return m_pointers.data(); }

		private:

			std::vector< std::string > m_items;
			std::vector< const char * > m_pointers;
	};

	/** @brief The arguments service built from the items after a binary path, as a host's main() receives them (not started). */
	class CommandLine final
	{
		public:

			/** @brief The binary path every command line starts with. */
			static constexpr auto BinaryPath{Argv::BinaryPath};

			explicit CommandLine (std::vector< std::string > items, bool childProcess = false)
				: m_argv{std::move(items)}
			{
				m_arguments.emplace(m_argv.count(), m_argv.values(), childProcess);
			}

			CommandLine (const CommandLine &) = delete;
			CommandLine & operator= (const CommandLine &) = delete;

			[[nodiscard]]
			Arguments & operator* () noexcept { return *m_arguments; }

			[[nodiscard]]
			Arguments * operator-> () noexcept { return &*m_arguments; }

		private:

			Argv m_argv;
			std::optional< Arguments > m_arguments;
	};
}
