#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Console/ControllableTrait.hpp"
#include "ServiceInterface.hpp"

namespace Ovl
{
	/**
	 * @brief The process's command line, split into switches (names given alone) and
	 * named arguments (names given with a value).
	 * @note Option names keep their leading dashes ("--verbose", "-t"); the meaning of an option belongs
	 * to the service that reads it. An item that follows an option and does not begin with a dash is that
	 * option's value, unless the option is declared a switch (declareSwitches()): a switch takes no value,
	 * and the item after it is an operand (a file to open, for a host). The
	 * service is filled on the thread that builds the primary services, before any other
	 * thread starts, and is only read afterwards (any thread, no lock). Console commands run
	 * on the main thread. The values of options named like secrets ("--api-token", "--password";
	 * see Console::isSecretName()) are masked in the report and the console answers; the queries
	 * and packForCommandLine() give them in clear to the code that needs them.
	 */
	class Arguments final : public ServiceInterface, public Console::ControllableTrait
	{
		public:

			/** @brief The class identifier, also the trace tag and the console object name. */
			static constexpr auto ClassId{"ArgumentsService"};

			/** @brief The lowest port accepted by getPort(); lower ports are reserved to the system. */
			static constexpr uint16_t MinimumPort{1024};

			/**
			 * @brief Copies argv[0] to argv[argc - 1] into the raw list; nothing is parsed here.
			 * @param argc The number of items; nothing is copied when it is not positive.
			 * @param argv The items; nothing is copied when null.
			 * @param childProcess True when the service set belongs to a child process.
			 */
			Arguments (int argc, const char * const * argv, bool childProcess) noexcept;

			/**
			 * @brief Declares names that never take a value (switches such as "-W"): given alone, each is a switch even
			 * when an item follows it, and that item is an operand. Before the start, the parse takes them in; after it,
			 * a declared name that took the next item as its value becomes a switch, and that item an operand (a name given
			 * with '=' keeps its value). Thread that builds the primary services, before other threads read the service.
			 */
			void declareSwitches (const std::vector< std::string > & names);

			/** @brief Returns whether the name was given as a switch. */
			[[nodiscard]]
			bool isSwitchPresent (std::string_view name) const noexcept;

			/** @brief Returns whether either name (a short and a long form of one option) was given as a switch. */
			[[nodiscard]]
			bool isSwitchPresent (std::string_view name, std::string_view alternateName) const noexcept;

			/** @brief Returns the value of a named argument, or nothing when the name carries no value. */
			[[nodiscard]]
			std::optional< std::string > get (std::string_view name) const;

			/** @brief Returns the value of the name if present, else the value of the alternate name, else nothing. */
			[[nodiscard]]
			std::optional< std::string > get (std::string_view name, std::string_view alternateName) const;

			/** @brief Returns the path by which the program was started (set by the start). */
			[[nodiscard]]
			const std::string & binaryFilepath () const noexcept { return m_binaryFilepath; }

			/**
			 * @brief Reads a port option given as name=PORT.
			 * @return The port when the value is made of decimal digits only and lies between 1024 and 65535;
			 * nothing otherwise (an Error trace when the value is malformed or the option was given as a
			 * switch; silent when the option is absent).
			 */
			[[nodiscard]]
			std::optional< uint16_t > getPort (std::string_view name) const;

			/** @brief Every switch followed by a blank, then every argument as "name=value" followed by a blank. */
			[[nodiscard]]
			std::string packForCommandLine () const;

			/** @brief Inserts a switch; with addToRawList, also appends the name to the raw list (even when already present). */
			void addSwitch (const std::string & name, bool addToRawList);

			/**
			 * @brief Inserts a named argument unless the name already carries a value (the first value stays);
			 * with addToRawList, appends "name=value" to the raw list in either case.
			 */
			void addArgument (const std::string & name, const std::string & value, bool addToRawList);

			/** @brief The operands: the items that are neither an option nor an option's value (the files given), in order. */
			[[nodiscard]]
			std::vector< std::string > operands () const;

			/** @brief Whether the raw item at that position (0: the binary path) is an operand. */
			[[nodiscard]]
			bool isOperand (size_t position) const noexcept;

			/** @brief Every item in the order received, the binary path first. */
			[[nodiscard]]
			const std::vector< std::string > & rawArguments () const noexcept { return m_rawArguments; }

			/** @brief The switches, in byte order. */
			[[nodiscard]]
			const std::set< std::string, std::less<> > & switches () const noexcept { return m_switches; }

			/** @brief The named arguments, in byte order of their names. */
			[[nodiscard]]
			const std::map< std::string, std::string, std::less<> > & arguments () const noexcept { return m_arguments; }

			/** @brief Returns whether this command line belongs to a child process. */
			[[nodiscard]]
			bool isChildProcess () const noexcept { return m_childProcess; }

			/** @brief Writes the switches and the named arguments (not the binary path nor the raw list). */
			friend std::ostream & operator<< (std::ostream & out, const Arguments & obj);

		private:

			/** @brief Parses the raw list; false when it is empty. */
			bool onInitialize () override;

			/** @brief Empties the raw list, the operands and the named arguments; the switches and the binary path stay. Always true. */
			bool onTerminate () override;

			/** @brief Binds "print", "getJson" and "get". */
			void onRegisterToConsole () override;

			std::string m_binaryFilepath;
			std::vector< std::string > m_rawArguments;
			std::set< std::string, std::less<> > m_switches;
			std::map< std::string, std::string, std::less<> > m_arguments;
			/* The names that take no value, and the raw positions of the operands, in order. */
			std::set< std::string, std::less<> > m_switchNames;
			std::vector< size_t > m_operandPositions;
			/* Each item taken as an option's value because it followed the name: the name and the item's position. The
			 * first of a name gave its value when m_nextItemValues holds that position for it. */
			std::vector< std::pair< std::string, size_t > > m_consumedItems;
			std::map< std::string, size_t, std::less<> > m_nextItemValues;
			bool m_childProcess;
	};

	/** @brief The text report of the command line as a string. */
	[[nodiscard]]
	std::string to_string (const Arguments & obj);
}
