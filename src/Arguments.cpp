/*
 * Sorts the launch arguments into switches, named values and operands, and answers lookups on
 * them. The constructor only copies argv; onInitialize() parses the copy and records by position
 * which items are operands and which were taken as an option's value. declareSwitches() uses that
 * record to undo a pairing, so it works before or after the parsing. Positions index the raw list,
 * so items are only appended to it until onTerminate() clears it. The console commands and the
 * text output mask the values of options with secret names.
 */
#include "Arguments.hpp"

#include <algorithm>
#include <sstream>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "Console/CommandResult.hpp"
#include "Tracer.hpp"

namespace Ovl
{
	namespace
	{
		/* The longest part of a refused port value repeated in the message. */
		constexpr size_t MaxQuotedPortValue{32};

		/* Reads a port value: decimal digits only, within [1024, 65535]. Stops as soon as the number is too large. */
		std::optional< uint16_t >
		parsePortValue (std::string_view value) noexcept
		{
			if ( value.empty() )
			{
				return std::nullopt;
			}

			uint32_t number = 0;

			for ( const char character : value )
			{
				if ( character < '0' || character > '9' )
				{
					return std::nullopt;
				}

				number = number * 10 + static_cast< uint32_t >(character - '0');

				// Testing after each digit keeps the sum from overflowing: the number is at most
				// 65535 before a step, so at most 655359 after it. "70000" is refused at its fifth
				// digit, while "08080" reads as 8080.
				if ( number > 65535 )
				{
					return std::nullopt;
				}
			}

			if ( number < Arguments::MinimumPort )
			{
				return std::nullopt;
			}

			return static_cast< uint16_t >(number);
		}

		/* The value of an option as it may be shown: options named like "--api-token" keep their value secret. */
		std::string
		shownValue (std::string_view name, const std::string & value)
		{
			return Console::isSecretName(name) ? std::string{Console::MaskedSecret} : value;
		}

		/* A raw item as it may be shown: the value of a secret option, joined or as the next item, is masked. */
		std::string
		shownRawArgument (const std::vector< std::string > & rawArguments, size_t index)
		{
			const auto & item = rawArguments[index];

			if ( index == 0 )
			{
				return item;
			}

			// The first '=' ends the name, so for "--api-token=a=b" the whole "a=b" is masked.
			if ( const auto equal = item.find('='); !item.empty() && item.front() == '-' && equal != std::string::npos )
			{
				const auto name = std::string_view{item}.substr(0, equal);

				return std::string{name} + "=" + shownValue(name, item.substr(equal + 1));
			}

			/* An item that does not begin with a dash, after a name without '=', is that name's value. */
			if ( index >= 2 && (item.empty() || item.front() != '-') )
			{
				// Starting at index 2 keeps the binary path from being taken for an option name.
				// Declared switches are not consulted here, so an operand after a switch with a
				// secret name is masked as well.
				const auto & previous = rawArguments[index - 1];

				if ( !previous.empty() && previous.front() == '-' && previous.find('=') == std::string::npos )
				{
					return shownValue(previous, item);
				}
			}

			return item;
		}
	}

	Arguments::Arguments (int argc, const char * const * argv, bool childProcess) noexcept
		: ServiceInterface{ClassId}, ControllableTrait{ClassId}, m_childProcess{childProcess}
	{
		if ( argc > 0 && argv != nullptr )
		{
			m_rawArguments.reserve(static_cast< size_t >(argc));

			for ( int index = 0; index < argc; ++index )
			{
				// A null entry becomes an empty item rather than being skipped, so that positions
				// still match argv.
				m_rawArguments.emplace_back(argv[index] != nullptr ? argv[index] : "");
			}
		}
	}

	bool
	Arguments::onInitialize ()
	{
		if ( m_rawArguments.empty() )
		{
			TraceError{ClassId} << "There is no argument to evaluate !";

			return false;
		}

		m_binaryFilepath = m_rawArguments.front();

		for ( size_t index = 1; index < m_rawArguments.size(); ++index )
		{
			const auto & item = m_rawArguments[index];

			/* An item that is no option's value and no option is an operand (a file to open, for a host): no name to
			 * keep, nothing to warn of. Only an empty item is invalid. */
			if ( item.empty() )
			{
				TraceWarning{ClassId} << "Invalid argument '" << item << "', skipping ...";

				continue;
			}

			if ( item.front() != '-' )
			{
				// Positions are added in increasing order, and the list must stay sorted for the
				// binary search of isOperand().
				m_operandPositions.push_back(index);

				continue;
			}

			if ( const auto equal = item.find('='); equal != std::string::npos )
			{
				// The first occurrence wins: after "--size=1 --size=2" the value is "1". "--size="
				// stores an empty value, which still counts as present.
				m_arguments.try_emplace(item.substr(0, equal), item.substr(equal + 1));

				continue;
			}

			/* A following item that is empty or does not begin with a dash is this option's value, unless the option is a
			 * switch: the item is then an operand, taken on the next turn. */
			if ( index + 1 < m_rawArguments.size() && !m_switchNames.contains(item) )
			{
				const auto & next = m_rawArguments[index + 1];

				// A value that begins with a dash has to be joined: "--offset -5" gives two
				// switches, "--offset=-5" gives a value.
				if ( next.empty() || next.front() != '-' )
				{
					// Only an occurrence whose value was really stored is recorded here, which
					// later tells a value taken from the next item from one written with '='.
					if ( m_arguments.try_emplace(item, next).second )
					{
						m_nextItemValues.emplace(item, index + 1);
					}

					// Recorded even when an earlier value won, because the item was consumed all
					// the same and may have to be given back.
					m_consumedItems.emplace_back(item, index + 1);

					// Without this step the value would be read again on the next turn, as an
					// operand.
					++index;

					continue;
				}
			}

			// Reached by a declared switch, by the last item, and by an option followed by another
			// item with a dash.
			m_switches.emplace(item);
		}

		if ( this->isSwitchPresent("--verbose") )
		{
			TraceInfo{ClassId} << to_string(*this);
		}

		return true;
	}

	bool
	Arguments::onTerminate ()
	{
		m_rawArguments.clear();
		m_arguments.clear();
		m_operandPositions.clear();
		m_consumedItems.clear();
		m_nextItemValues.clear();

		return true;
	}

	// Marks names as options that take no following item. If "--view a.txt" was already parsed as
	// a name and its value, declaring "--view" turns a.txt into an operand and "--view" into a
	// switch.
	void
	Arguments::declareSwitches (const std::vector< std::string > & names)
	{
		for ( const auto & name : names )
		{
			m_switchNames.emplace(name);

			/* Parsed already: what the name took as its value is given back as an operand. */
			bool tookItem = false;

			for ( auto consumed = m_consumedItems.begin(); consumed != m_consumedItems.end(); )
			{
				// The whole list is walked, since a repeated option may have consumed several
				// items.
				if ( consumed->first != name )
				{
					++consumed;

					continue;
				}

				tookItem = true;

				if ( const auto position = consumed->second; !m_rawArguments[position].empty() )
				{
					// Inserting at the sorted place keeps the command-line order: giving back 3 to
					// the positions 1 and 5 makes 1, 3, 5. An empty item is dropped, as in the
					// parsing.
					m_operandPositions.insert(std::ranges::upper_bound(m_operandPositions, position), position);
				}

				consumed = m_consumedItems.erase(consumed);
			}

			// A name that took no item needs no repair: it is absent, already a switch, or has a
			// joined value that stays.
			if ( !tookItem )
			{
				continue;
			}

			// Only a value that came from the next item is removed. After "--view=x --view a.txt"
			// the value "x" is kept and the switch is added beside it.
			if ( const auto entry = m_nextItemValues.find(name); entry != m_nextItemValues.end() )
			{
				m_nextItemValues.erase(entry);
				m_arguments.erase(name);
			}

			m_switches.emplace(name);
		}
	}

	std::vector< std::string >
	Arguments::operands () const
	{
		std::vector< std::string > items;
		items.reserve(m_operandPositions.size());

		for ( const auto position : m_operandPositions )
		{
			items.push_back(m_rawArguments[position]);
		}

		return items;
	}

	bool
	Arguments::isOperand (size_t position) const noexcept
	{
		return std::ranges::binary_search(m_operandPositions, position);
	}

	bool
	Arguments::isSwitchPresent (std::string_view name) const noexcept
	{
		return m_switches.contains(name);
	}

	bool
	Arguments::isSwitchPresent (std::string_view name, std::string_view alternateName) const noexcept
	{
		return m_switches.contains(name) || m_switches.contains(alternateName);
	}

	std::optional< std::string >
	Arguments::get (std::string_view name) const
	{
		const auto entry = m_arguments.find(name);

		if ( entry == m_arguments.cend() )
		{
			return std::nullopt;
		}

		return entry->second;
	}

	std::optional< std::string >
	Arguments::get (std::string_view name, std::string_view alternateName) const
	{
		// Presence decides, not content: an empty value under the first name still hides the
		// alternate one.
		if ( auto value = this->get(name) )
		{
			return value;
		}

		return this->get(alternateName);
	}

	// Gives no port both for an absent option and for a refused value; only the trace tells them
	// apart.
	std::optional< uint16_t >
	Arguments::getPort (std::string_view name) const
	{
		if ( const auto entry = m_arguments.find(name); entry != m_arguments.cend() )
		{
			if ( const auto port = parsePortValue(entry->second) )
			{
				return port;
			}

			TraceError{ClassId} <<
				name << " : '" << std::string_view{entry->second}.substr(0, MaxQuotedPortValue) << "' is not a port (" << MinimumPort << "-65535). Ignored.";

			return std::nullopt;
		}

		// The name was given without a value, so the parsing filed it as a switch. A name that is
		// wholly absent is not traced.
		if ( this->isSwitchPresent(name) )
		{
			TraceError{ClassId} << name << " needs a port: " << name << "=PORT (" << MinimumPort << "-65535). Ignored.";
		}

		return std::nullopt;
	}

	// Writes switches first, then values in joined form, each followed by a space: "--port 8080"
	// comes out as "--port=8080 ". The binary path and the operands are left out.
	std::string
	Arguments::packForCommandLine () const
	{
		std::string packed;

		for ( const auto & name : m_switches )
		{
			packed.append(name).push_back(' ');
		}

		for ( const auto & [name, value] : m_arguments )
		{
			packed.append(name).append("=").append(value).push_back(' ');
		}

		return packed;
	}

	void
	Arguments::addSwitch (const std::string & name, bool addToRawList)
	{
		m_switches.emplace(name);

		if ( addToRawList )
		{
			m_rawArguments.emplace_back(name);
		}
	}

	void
	Arguments::addArgument (const std::string & name, const std::string & value, bool addToRawList)
	{
		// A name that already has a value keeps it.
		m_arguments.try_emplace(name, value);

		if ( addToRawList )
		{
			// The pair is appended as one joined item, so the recorded positions stay valid.
			m_rawArguments.emplace_back(name + "=" + value);
		}
	}

	void
	Arguments::onRegisterToConsole ()
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		this->bindCommand("print", "Prints all launch arguments as text.", CommandHint::ReadOnly, [this] () {
			return CommandResult::info(to_string(*this));
		});

		this->bindCommand("getJson", "Returns all arguments as JSON.", CommandHint::ReadOnly, [this] () {
			Json::Value root{Json::objectValue};
			root["binaryFilepath"] = m_binaryFilepath;
			root["isChildProcess"] = m_childProcess;

			auto & raw = root["rawArguments"] = Json::Value{Json::arrayValue};

			for ( size_t index = 0; index < m_rawArguments.size(); ++index )
			{
				raw.append(shownRawArgument(m_rawArguments, index));
			}

			auto & switches = root["switches"] = Json::Value{Json::arrayValue};

			for ( const auto & name : m_switches )
			{
				switches.append(name);
			}

			auto & arguments = root["arguments"] = Json::Value{Json::objectValue};

			for ( const auto & [name, value] : m_arguments )
			{
				arguments[name] = shownValue(name, value);
			}

			return CommandResult::json(Base::FastJSON::stringify(root));
		});

		this->bindCommand("get", "Returns one raw launch argument by its position.", CommandHint::ReadOnly, [this] (int32_t index) {
			if ( index < 0 || static_cast< size_t >(index) >= m_rawArguments.size() )
			{
				/* An empty raw list (after the stop) reports its last index as -1. */
				const auto lastIndex = static_cast< int64_t >(m_rawArguments.size()) - 1;

				return CommandResult::error("Index " + std::to_string(index) + " out of range (0-" + std::to_string(lastIndex) + ").");
			}

			// The position is passed rather than the text, because only the item before it can
			// tell that this one is a secret option's value.
			return CommandResult::info(shownRawArgument(m_rawArguments, static_cast< size_t >(index)));
		}, Parameter{"index", "Zero-based position in the raw argument list (0 is the binary path)."});
	}

	// Lists switches and named values but not operands. The verbose trace and the "print" command
	// both use this text, so the masking here covers them.
	std::ostream &
	operator<< (std::ostream & out, const Arguments & obj)
	{
		if ( obj.m_switches.empty() )
		{
			out << "Executable switches : NONE\n";
		}
		else
		{
			out << "Executable switches :\n";

			for ( const auto & name : obj.m_switches )
			{
				out << name << '\n';
			}
		}

		if ( obj.m_arguments.empty() )
		{
			out << "Executable arguments : NONE\n";
		}
		else
		{
			out << "Executable arguments :\n";

			for ( const auto & [name, value] : obj.m_arguments )
			{
				out << name << " = " << shownValue(name, value) << '\n';
			}
		}

		return out;
	}

	std::string
	to_string (const Arguments & obj)
	{
		std::ostringstream text;
		text << obj;

		return text.str();
	}
}
