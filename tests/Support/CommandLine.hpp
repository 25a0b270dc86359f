#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Arguments.hpp"

namespace Ovl::Tests
{
	/** @brief The arguments service built from the items after a binary path, as a host's main() receives them (not started). */
	class CommandLine final
	{
		public:

			/** @brief The binary path every command line starts with. */
			static constexpr auto BinaryPath{"/opt/game/bin/game"};

			explicit CommandLine (std::vector< std::string > items, bool childProcess = false)
				: m_items{std::move(items)}
			{
				m_items.insert(m_items.begin(), BinaryPath);

				for ( const auto & item : m_items )
				{
					m_pointers.push_back(item.c_str());
				}

				m_arguments.emplace(static_cast< int >(m_pointers.size()), m_pointers.data(), childProcess);
			}

			CommandLine (const CommandLine &) = delete;
			CommandLine & operator= (const CommandLine &) = delete;

			[[nodiscard]]
			Arguments & operator* () noexcept { return *m_arguments; }

			[[nodiscard]]
			Arguments * operator-> () noexcept { return &*m_arguments; }

		private:

			std::vector< std::string > m_items;
			std::vector< const char * > m_pointers;
			std::optional< Arguments > m_arguments;
	};
}
