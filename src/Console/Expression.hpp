#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "Argument.hpp"

namespace Ovl::Console
{
	/**
	 * @brief One parsed console line: an object path, a command name and typed arguments,
	 * as in 'Core.SceneManagerService.listScenes()'.
	 * @note The parser never rejects a line; routing reports what does not resolve.
	 * Built once, then only the read position of the identifiers moves. Used by one
	 * thread at a time.
	 */
	class Expression final
	{
		public:

			/** @brief Parses a command line. */
			explicit Expression (const std::string & commandLine);

			/** @brief Returns the identifier at the read position and moves past it; an empty string once all are taken. */
			std::string nextIdentifier ();

			/** @brief The object path. */
			[[nodiscard]]
			const std::vector< std::string > & identifiers () const noexcept { return m_identifiers; }

			/** @brief The command name; empty when the line has no "(". */
			[[nodiscard]]
			const std::string & commandName () const noexcept { return m_commandName; }

			[[nodiscard]]
			const std::vector< Argument > & arguments () const noexcept { return m_arguments; }

			/** @brief Types one argument token: quoted string, boolean word, float, 32-bit integer, or else a string. */
			[[nodiscard]]
			static Argument typeToken (const std::string & token);

		private:

			std::vector< std::string > m_identifiers;
			std::string m_commandName;
			std::vector< Argument > m_arguments;
			size_t m_readPosition{0};
	};

	/** @brief Writes a readable dump of the identifiers, the command name and the arguments. */
	std::ostream & operator<< (std::ostream & out, const Expression & expression);
}
