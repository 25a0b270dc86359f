/*
 * Keeps typed settings in flat stores, loads them from a JSON file at start and writes them back
 * at the end of the run. A key splits at its last slash into a store path and a name; mergeLevel()
 * flattens the JSON tree into the stores and buildJsonTree() rebuilds it. The stores are guarded
 * by m_lock and the notes of read and unread keys by m_unreadLock; code that holds both takes
 * m_lock first. Refusals are gathered under the lock and traced once it is released. Dumps and
 * console answers mask secrets, while the file receives the real values.
 */
#include "Settings.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <ctime>
#include <exception>
#include <iomanip>
#include <locale>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/writer.h>

#include "Arguments.hpp"
#include "Base/FastJSON.hpp"
#include "Base/IO.hpp"
#include "Base/String.hpp"
#include "Console/CommandResult.hpp"
#include "Console/Parameter.hpp"
#include "FileSystem.hpp"
#include "Identification.hpp"
#include "Tracer.hpp"

namespace Ovl
{
	namespace fs = std::filesystem;

	namespace
	{
		/* The non-empty segments of a store path: 'A//B' and '/A/B' both give A, B, as in the file. */
		std::vector< std::string_view >
		segmentsOf (std::string_view path)
		{
			// The segments are views into the given path, so they are valid only while its
			// characters live. '/A//B/' gives A and B; an empty path gives an empty list, which
			// stands for the root store.
			std::vector< std::string_view > segments;

			while ( !path.empty() )
			{
				const auto slash = path.find('/');
				const auto segment = path.substr(0, slash);

				if ( !segment.empty() )
				{
					segments.push_back(segment);
				}

				// The last segment must leave the loop here: npos + 1 wraps to 0, so
				// remove_prefix() would take nothing off and the loop would never end.
				if ( slash == std::string_view::npos )
				{
					break;
				}

				path.remove_prefix(slash + 1);
			}

			return segments;
		}

		// Joins at most the first count segments, fewer when there are not that many: A, B, C with
		// a count of 2 gives 'A/B'. shapeConflict() uses it to name the exact member that is in
		// the way.
		std::string
		joinSegments (const std::vector< std::string_view > & segments, size_t count)
		{
			std::string text;

			for ( size_t index = 0; index < count && index < segments.size(); ++index )
			{
				if ( index > 0 )
				{
					text += '/';
				}

				text += segments[index];
			}

			return text;
		}

		// The inverse of parseAccessKey(): 'Core/Video' and 'Width' give 'Core/Video/Width'. The
		// root store has an empty path and adds no slash, so its keys match the plain names
		// callers use.
		std::string
		joinKey (std::string_view storePath, std::string_view name)
		{
			std::string key{storePath};

			if ( !key.empty() )
			{
				key += '/';
			}

			key += name;

			return key;
		}

		// Folds ASCII letters only, independent of the locale. The size test comes first because a
		// longer suffix would put the start iterator before the beginning of the text.
		bool
		endsWithIgnoringCase (std::string_view text, std::string_view suffix) noexcept
		{
			if ( text.size() < suffix.size() )
			{
				return false;
			}

			return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast< std::ptrdiff_t >(suffix.size()), [] (char left, char right) {
				const auto lower = [] (char character) {
					return character >= 'A' && character <= 'Z' ? static_cast< char >(character - 'A' + 'a') : character;
				};

				return lower(left) == lower(right);
			});
		}

		/* A secret is shown masked, unless it is empty: an unset token is not a secret. */
		bool
		isMaskedValue (const SettingValue & value) noexcept
		{
			const auto * text = std::get_if< std::string >(&value);

			// A boolean or a number under a secret name is masked too: only the empty string is
			// shown as it is.
			return text == nullptr || !text->empty();
		}

		/* A value as a dump shows it: a secret masked, and in any text the user information of its URLs. */
		SettingValue
		shownValue (const SettingValue & value, bool secret)
		{
			// The masked form is a string whatever the kind of the setting, so a secret number
			// becomes a string in a JSON dump. Such a result is for display and must not be stored
			// back.
			if ( secret && isMaskedValue(value) )
			{
				return std::string{Console::MaskedSecret};
			}

			if ( const auto * text = std::get_if< std::string >(&value) )
			{
				return Console::maskURLCredentials(*text);
			}

			return value;
		}

		std::string
		shownText (const SettingValue & value, bool secret)
		{
			return Settings::valueText(shownValue(value, secret));
		}

		/**
		 * The double whose shortest text is the float's shortest text (0.1F gives 0.1, not 0.10000000149011612):
		 * written as a double, that text reads back to the same float. The float's exact value otherwise.
		 */
		double
		decimalFaithfulDouble (float value) noexcept
		{
			if ( !std::isfinite(value) )
			{
				return static_cast< double >(value);
			}

			std::array< char, 64 > digits{};
			const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
			double widened = 0.0;

			// The widened value is kept only when it converts back to exactly the same float; a
			// failed conversion or a different float falls back to the plain widening, which is
			// exact.
			if ( error != std::errc{} || std::from_chars(digits.data(), end, widened).ec != std::errc{} || static_cast< float >(widened) != value )
			{
				return static_cast< double >(value);
			}

			return widened;
		}

		/**
		 * Rewrites every real number of a JSON text in its shortest form that reads back to the same double. JsonCpp
		 * writes reals with a fixed precision, always with a "." or an exponent; integers and strings stay as they are.
		 */
		std::string
		shortenRealNumbers (std::string_view text)
		{
			std::string result;
			result.reserve(text.size());

			size_t cursor = 0;

			while ( cursor < text.size() )
			{
				const auto character = text[cursor];

				if ( character == '"' )
				{
					/* A string, escapes included, goes through untouched. */
					const auto start = cursor++;

					while ( cursor < text.size() && text[cursor] != '"' )
					{
						// A backslash takes the next character with it, so an escaped quote does
						// not end the string. This can step past the end of a truncated text,
						// which the clamp below brings back.
						cursor += text[cursor] == '\\' ? 2 : 1;
					}

					cursor = std::min(cursor + 1, text.size());
					result.append(text.substr(start, cursor - start));

					continue;
				}

				// Punctuation, white space and words such as true or null are copied one character
				// at a time. The "e" of "true" is therefore never taken for an exponent: a number
				// starts only at a digit or a minus sign.
				if ( character != '-' && (character < '0' || character > '9') )
				{
					result += character;
					++cursor;

					continue;
				}

				const auto start = cursor;

				// The first character is a digit or a minus, both in this set, so the token holds
				// at least one character and the outer loop always advances.
				while ( cursor < text.size() && std::string_view{"0123456789+-.eE"}.find(text[cursor]) != std::string_view::npos )
				{
					++cursor;
				}

				const auto token = text.substr(start, cursor - start);
				double value = 0.0;
				std::array< char, 64 > digits{};

				// A token without a point or an exponent is an integer and keeps its exact digits;
				// passing a large 64-bit one through a double could change it. A lone minus, as in
				// front of "Infinity", also leaves here untouched.
				if ( token.find_first_of(".eE") == std::string_view::npos || std::from_chars(token.data(), token.data() + token.size(), value).ec != std::errc{} || !std::isfinite(value) )
				{
					result.append(token);

					continue;
				}

				// Without a format or precision, to_chars() gives the shortest text that reads
				// back to the same double: 0.10000000000000001 becomes 0.1.
				const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);

				if ( error != std::errc{} )
				{
					result.append(token);

					continue;
				}

				const std::string_view shortest{digits.data(), static_cast< size_t >(end - digits.data())};
				result.append(shortest);

				/* A whole number keeps its ".0": it reads back as a real, not as an integer. */
				if ( shortest.find_first_of(".e") == std::string_view::npos )
				{
					result.append(".0");
				}
			}

			return result;
		}

		/* The JsonCpp writer of the settings file, then every real in its shortest text that reads back to the same value. */
		std::string
		render (const Json::Value & root, const char * indentation)
		{
			Json::StreamWriterBuilder builder;
			builder["commentStyle"] = "None";
			builder["indentation"] = indentation;
			builder["enableYAMLCompatibility"] = false;
			builder["dropNullPlaceholders"] = true;
			builder["useSpecialFloats"] = true;
			// 17 significant digits are enough to read any double back exactly. Fewer would lose
			// bits before shortenRealNumbers() sees the text, and it could not recover them.
			builder["precision"] = std::numeric_limits< double >::max_digits10;
			builder["precisionType"] = "significant";
			builder["emitUTF8"] = true;

			return shortenRealNumbers(Json::writeString(builder, root));
		}

		/* The local date as year-month-day without leading zeros, or nothing. */
		std::optional< std::string >
		localDateText ()
		{
			const auto now = std::time(nullptr);
			std::tm local{};

			if ( now == static_cast< std::time_t >(-1) || ::localtime_r(&now, &local) == nullptr )
			{
				return std::nullopt;
			}

			// tm_year counts from 1900 and tm_mon from 0, hence the two offsets; tm_mday already
			// starts at 1.
			return std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" + std::to_string(local.tm_mday);
		}

		/*
		 * Why the user may not replace an existing file, empty when they may. The atomic write renames a new file over
		 * the old one, which only the folder's permissions allow: the file's own owner and mode must decide, the same for
		 * root, and so must the system (a read-only mount, an immutable file). A missing file may be created.
		 */
		std::string
		replacementRefusal (const fs::path & filepath)
		{
			struct stat status{};

			// Any failure of stat(), not just a missing file, gives no refusal here: the write
			// that follows then reports its own error.
			if ( ::stat(filepath.c_str(), &status) != 0 )
			{
				return {};
			}

			// Root passes the permission check below on files of other users, so ownership has to
			// be compared on its own.
			if ( status.st_uid != ::geteuid() )
			{
				return "it belongs to another user";
			}

			if ( (status.st_mode & S_IWUSR) == 0 )
			{
				return "it is read-only";
			}

			// AT_EACCESS checks with the effective user, the same identity as the owner comparison
			// above; the default would use the real one. errno is read at once, before another
			// call can change it.
			if ( ::faccessat(AT_FDCWD, filepath.c_str(), W_OK, AT_EACCESS) != 0 )
			{
				return Base::IO::systemErrorText(std::error_code{errno, std::generic_category()});
			}

			return {};
		}
	}

	// Reads nothing yet: the file path and the contents come with onInitialize(), so until then
	// the stores are empty and save() has no path to write to.
	Settings::Settings (const Arguments & arguments, const FileSystem & fileSystem, std::string applicationVersion) noexcept
		: ServiceInterface{ClassId},
		ControllableTrait{ClassId},
		m_arguments{arguments},
		m_fileSystem{fileSystem},
		m_applicationVersion{std::move(applicationVersion)}
	{
	}

	// Must be called before initialize(), which tests the flag twice: to leave the verbose switch
	// unread, and to keep a missing default file from turning the save at exit back on.
	void
	Settings::enableChildProcessMode () noexcept
	{
		m_childProcessMode = true;
		m_saveAtExit = false;
	}

	/* Keys and values. */

	std::pair< std::string_view, std::string_view >
	Settings::parseAccessKey (std::string_view key) noexcept
	{
		// 'Core/Video/Width' gives 'Core/Video' and 'Width'; a key without a slash belongs to the
		// root store, whose path is empty. Both results are views into the key and must not
		// outlive it.
		const auto slash = key.rfind('/');

		if ( slash == std::string_view::npos )
		{
			return {std::string_view{}, key};
		}

		return {key.substr(0, slash), key.substr(slash + 1)};
	}

	std::optional< SettingValue >
	Settings::jsonToSettingValue (const Json::Value & node)
	{
		if ( node.isBool() )
		{
			return SettingValue{node.asBool()};
		}

		// The order of the tests picks the first type that holds the number: 42 is stored as
		// int32_t, 3000000000 as uint32_t, 5000000000 as int64_t, and only values above the
		// int64_t range as uint64_t. isDouble() accepts integers as well, so it has to come after
		// them.
		if ( node.isInt() )
		{
			return SettingValue{static_cast< int32_t >(node.asInt())};
		}

		if ( node.isUInt() )
		{
			return SettingValue{static_cast< uint32_t >(node.asUInt())};
		}

		if ( node.isInt64() )
		{
			return SettingValue{static_cast< int64_t >(node.asInt64())};
		}

		if ( node.isUInt64() )
		{
			return SettingValue{static_cast< uint64_t >(node.asUInt64())};
		}

		if ( node.isDouble() )
		{
			const auto value = node.asDouble();

			// A NaN or an infinity gives no value, so a caller merging the file skips the member
			// and keeps what it already holds.
			if ( std::isfinite(value) )
			{
				return SettingValue{value};
			}

			return std::nullopt;
		}

		if ( node.isString() )
		{
			return SettingValue{node.asString()};
		}

		return std::nullopt;
	}

	// The 16-bit kinds widen to 32 bits, and a float is written as a double with the same short
	// decimal text. The exact alternative is therefore not kept by the file: an int16_t comes back
	// as int32_t.
	Json::Value
	Settings::settingValueToJson (const SettingValue & value)
	{
		return std::visit([] (const auto & alternative) -> Json::Value {
			using Stored = std::remove_cvref_t< decltype(alternative) >;

			if constexpr ( std::same_as< Stored, bool > || std::same_as< Stored, std::string > || std::same_as< Stored, double > )
			{
				return Json::Value{alternative};
			}
			else if constexpr ( std::same_as< Stored, float > )
			{
				return Json::Value{decimalFaithfulDouble(alternative)};
			}
			else if constexpr ( std::same_as< Stored, int16_t > || std::same_as< Stored, int32_t > )
			{
				return Json::Value{static_cast< Json::Int >(alternative)};
			}
			else if constexpr ( std::same_as< Stored, uint16_t > || std::same_as< Stored, uint32_t > )
			{
				return Json::Value{static_cast< Json::UInt >(alternative)};
			}
			else if constexpr ( std::same_as< Stored, int64_t > )
			{
				return Json::Value{static_cast< Json::Int64 >(alternative)};
			}
			else
			{
				return Json::Value{static_cast< Json::UInt64 >(alternative)};
			}
		}, value);
	}

	std::string
	Settings::valueText (const SettingValue & value)
	{
		return std::visit([] (const auto & alternative) -> std::string {
			using Stored = std::remove_cvref_t< decltype(alternative) >;

			if constexpr ( std::same_as< Stored, bool > )
			{
				return alternative ? "On" : "Off";
			}
			else if constexpr ( std::same_as< Stored, std::string > )
			{
				return alternative;
			}
			else if constexpr ( std::floating_point< Stored > )
			{
				// The classic locale keeps the decimal point whatever the process locale is. Fixed
				// notation with six decimals turns 1.5 into "1.500000" and 0.0000001 into
				// "0.000000", so this text is for reading, not for storing.
				std::ostringstream text;
				text.imbue(std::locale::classic());
				text << std::fixed << std::setprecision(6) << alternative;

				return text.str();
			}
			else
			{
				return std::to_string(alternative);
			}
		}, value);
	}

	// With integral set, the fraction is cut off: 3.0 gives "3". The value must then fit a long
	// long, as the conversion is undefined beyond it. Otherwise the stream's default six
	// significant digits apply, so 0.25 gives "0.25" and 1234567 gives "1.23457e+06".
	std::string
	Settings::printableFloat (double value, bool integral)
	{
		if ( integral )
		{
			return std::to_string(static_cast< long long >(value));
		}

		std::ostringstream text;
		text.imbue(std::locale::classic());
		text << value;

		return text.str();
	}

	// Only the last segment counts: a group with a secret-looking name does not make the settings
	// below it secret.
	bool
	Settings::isSecretKey (std::string_view key) noexcept
	{
		return Console::isSecretName(parseAccessKey(key).second);
	}

	// Compares the end of the last segment without regard to case, so 'Tools/TextEditor' and
	// 'Tools/texteditor' both match while 'Editor/Theme' does not. The console's set command
	// refuses these keys.
	bool
	Settings::isProgramKey (std::string_view key) noexcept
	{
		const auto name = parseAccessKey(key).second;

		return endsWithIgnoringCase(name, "Editor") || endsWithIgnoringCase(name, "Program") || endsWithIgnoringCase(name, "Executable");
	}

	// The default is masked as well as the value, since it may be just as revealing under a secret
	// name. Only the lower bound can be shown as excluded; the upper one is always written as
	// included.
	void
	Settings::traceOutOfRange (std::string_view key, const std::string & value, bool excludeLower, const std::string & lower, const std::string & upper, const std::string & defaultValue) const
	{
		const bool secret = isSecretKey(key);

		TraceWarning{ClassId} << "'" << key << "' = " << (secret ? Console::MaskedSecret : std::string_view{value}) << " is outside " << (excludeLower ? "(" : "[") << lower << ", " << upper
							  << "] ! Using " << (secret ? Console::MaskedSecret : std::string_view{defaultValue}) << ".";
	}

	void
	Settings::traceKindMismatch (std::string_view key, const char * storedKind, const char * readKind, const std::string & defaultValue) const
	{
		{
			// The guard covers only the insertion, so the trace below runs without the lock.
			// emplace() reports whether the key is new, which limits the warning to one per key
			// even when several threads read it at once.
			const std::lock_guard< std::mutex > guard{m_kindWarningLock};

			if ( !m_kindWarnedKeys.emplace(key).second )
			{
				return;
			}
		}

		TraceWarning{ClassId} << "'" << key << "' is " << storedKind << ", not " << readKind << " ! Using " << (isSecretKey(key) ? Console::MaskedSecret : std::string_view{defaultValue})
							  << " (the stored value is kept).";
	}

	// Sorts the ten alternatives into four kinds, so an int16_t and a uint64_t count as the same
	// kind, as do float and double. setValueOfSameKind() compares these texts by content to decide
	// whether a value may replace another.
	const char *
	Settings::kindText (const SettingValue & value) noexcept
	{
		return std::visit([] (const auto & alternative) noexcept {
			using Stored = std::remove_cvref_t< decltype(alternative) >;

			if constexpr ( std::same_as< Stored, bool > )
			{
				return "a boolean";
			}
			else if constexpr ( std::same_as< Stored, std::string > )
			{
				return "a string";
			}
			else if constexpr ( std::floating_point< Stored > )
			{
				return "a floating-point number";
			}
			else
			{
				return "an integer";
			}
		}, value);
	}

	void
	Settings::traceRefusal (std::string_view key, const std::string & reason)
	{
		TraceError{ClassId} << "Unable to set '" << key << "': " << reason << " !";
	}

	/* Stores. */

	std::string
	Settings::shapeConflict (std::string_view storePath, std::string_view name) const
	{
		// The caller holds m_lock. An entry may not be both a value and a group, because one JSON
		// object cannot have two members of the same name. An empty answer means the entry can be
		// created.
		auto entry = segmentsOf(storePath);
		entry.push_back(name);

		for ( const auto & [path, store] : m_stores )
		{
			if ( store.empty() )
			{
				continue;
			}

			const auto segments = segmentsOf(path);

			// For the entry A/B/C, store 'A' is above it and must not hold a value named B. Store
			// 'A/B' is the entry's own level and matches neither branch. Store 'A/B/C' or
			// 'A/B/C/D' makes the entry a group. The strict comparison here also keeps
			// entry[segments.size()] in range.
			if ( segments.size() + 1 < entry.size() )
			{
				/* A store above the entry: the member on the entry's way must be a group, not a value. */
				if ( !std::equal(segments.begin(), segments.end(), entry.begin()) )
				{
					continue;
				}

				const auto member = entry[segments.size()];

				if ( store.variables.contains(member) || store.arrays.contains(member) )
				{
					return "'" + joinSegments(entry, segments.size() + 1) + "' holds a value, not a group of settings";
				}
			}
			else if ( segments.size() >= entry.size() && std::equal(entry.begin(), entry.end(), segments.begin()) )
			{
				/* A store at or below the entry: the entry is a group of settings. */
				return "'" + joinSegments(entry, entry.size()) + "' is a group of settings, not a value";
			}
		}

		return {};
	}

	// Takes no lock: the caller must already hold m_lock, shared or exclusive. The result is a
	// copy, so it stays valid after the lock is released.
	std::optional< SettingValue >
	Settings::getVariable (std::string_view key) const
	{
		const auto [storePath, name] = parseAccessKey(key);
		const auto store = m_stores.find(storePath);

		if ( store == m_stores.end() )
		{
			return std::nullopt;
		}

		const auto variable = store->second.variables.find(name);

		if ( variable == store->second.variables.end() )
		{
			return std::nullopt;
		}

		return variable->second;
	}

	// The caller holds m_lock exclusively. An existing variable is returned untouched and
	// valueIfAbsent is then not used; a null result means that refusal says why. The pointer leads
	// into the map, so it must not be kept past the lock: clear() would destroy what it points to.
	SettingValue *
	Settings::findOrInsertVariable (std::string_view key, SettingValue && valueIfAbsent, std::string & refusal)
	{
		const auto [storePath, name] = parseAccessKey(key);
		auto store = m_stores.find(storePath);

		if ( store != m_stores.end() )
		{
			if ( const auto variable = store->second.variables.find(name); variable != store->second.variables.end() )
			{
				return &variable->second;
			}
		}

		refusal = this->shapeConflict(storePath, name);

		// Tested before the store is created, so a refused key leaves no empty store behind.
		if ( !refusal.empty() )
		{
			return nullptr;
		}

		if ( store == m_stores.end() )
		{
			store = m_stores.emplace(std::string{storePath}, SettingStore{}).first;
		}

		return &store->second.variables.emplace(std::string{name}, std::move(valueIfAbsent)).first->second;
	}

	bool
	Settings::setValue (std::string_view key, SettingValue value)
	{
		std::string refusal;

		{
			const std::unique_lock lock{m_lock};

			// A copy goes in because an insertion consumes its argument, while the assignment
			// below still needs the value whether the variable was there or not. The kind of a
			// value already held is not checked here.
			if ( auto * stored = this->findOrInsertVariable(key, SettingValue{value}, refusal); stored != nullptr )
			{
				*stored = std::move(value);
			}
		}

		if ( !refusal.empty() )
		{
			traceRefusal(key, refusal);

			return false;
		}

		return true;
	}

	// A false result has two meanings, told apart by heldKind: filled when the key holds another
	// kind, empty when the key's shape was refused, which is traced.
	bool
	Settings::setValueOfSameKind (std::string_view key, SettingValue value, std::string & heldKind)
	{
		heldKind.clear();
		std::string refusal;

		{
			// One exclusive lock spans the kind check and the write; releasing it between them
			// would let another thread change the kind in the meantime. getVariable() takes no
			// lock itself, which is what allows the call here.
			const std::unique_lock lock{m_lock};

			if ( const auto held = this->getVariable(key); held.has_value() )
			{
				const bool floatHeld = std::holds_alternative< float >(*held) || std::holds_alternative< double >(*held);

				// The conversion goes one way: 2 given to a key holding 1.5 is stored as the
				// double 2.0, but 1.5 given to a key holding 2 is refused below, since it would
				// lose its fraction or change the kind.
				if ( floatHeld && std::string_view{kindText(value)} == "an integer" )
				{
					/* "2" for a scale of 1.5: the number the user meant, in the kind the key holds. */
					value = std::visit([] (const auto & alternative) -> SettingValue {
						if constexpr ( std::integral< std::remove_cvref_t< decltype(alternative) > > )
						{
							return static_cast< double >(alternative);
						}
						else
						{
							return alternative;
						}
					}, value);
				}
				else if ( std::string_view{kindText(*held)} != kindText(value) )
				{
					heldKind = kindText(*held);

					return false;
				}
			}

			if ( auto * stored = this->findOrInsertVariable(key, SettingValue{value}, refusal); stored != nullptr )
			{
				*stored = std::move(value);
			}
		}

		if ( !refusal.empty() )
		{
			traceRefusal(key, refusal);

			return false;
		}

		return true;
	}

	// Appends, and creates the array and its store on first use. An array that already exists
	// skips the shape check, having passed it when it was created. Elements are not compared with
	// those already there, so kinds may mix and duplicates stay.
	bool
	Settings::setValueInArray (std::string_view key, SettingValue value)
	{
		std::string refusal;

		{
			const std::unique_lock lock{m_lock};
			const auto [storePath, name] = parseAccessKey(key);
			auto store = m_stores.find(storePath);

			if ( store != m_stores.end() )
			{
				if ( const auto array = store->second.arrays.find(name); array != store->second.arrays.end() )
				{
					array->second.emplace_back(std::move(value));

					return true;
				}
			}

			refusal = this->shapeConflict(storePath, name);

			if ( refusal.empty() )
			{
				if ( store == m_stores.end() )
				{
					store = m_stores.emplace(std::string{storePath}, SettingStore{}).first;
				}

				store->second.arrays[std::string{name}].emplace_back(std::move(value));
			}
		}

		if ( !refusal.empty() )
		{
			traceRefusal(key, refusal);

			return false;
		}

		return true;
	}

	bool
	Settings::variableExists (std::string_view key) const
	{
		// Asking whether a key exists counts as reading it, even when it does not: the key is then
		// known to isReadKey() and no longer reported as unread.
		this->noteRead(key);

		const std::shared_lock lock{m_lock};

		return this->getVariable(key).has_value();
	}

	bool
	Settings::arrayExists (std::string_view key) const
	{
		this->noteRead(key);

		const std::shared_lock lock{m_lock};
		const auto [storePath, name] = parseAccessKey(key);
		const auto store = m_stores.find(storePath);

		// An array emptied by clearArray() still exists; isArrayEmpty() is the one that treats
		// missing and empty alike.
		return store != m_stores.end() && store->second.arrays.contains(name);
	}

	bool
	Settings::isArrayEmpty (std::string_view key) const
	{
		this->noteRead(key);

		const std::shared_lock lock{m_lock};
		const auto [storePath, name] = parseAccessKey(key);
		const auto store = m_stores.find(storePath);

		if ( store == m_stores.end() )
		{
			return true;
		}

		const auto array = store->second.arrays.find(name);

		return array == store->second.arrays.end() || array->second.empty();
	}

	// Empties the array but keeps its name, so it is written to the file as an empty array. A
	// missing key is ignored rather than created.
	void
	Settings::clearArray (std::string_view key)
	{
		const std::unique_lock lock{m_lock};
		const auto [storePath, name] = parseAccessKey(key);

		if ( const auto store = m_stores.find(storePath); store != m_stores.end() )
		{
			if ( const auto array = store->second.arrays.find(name); array != store->second.arrays.end() )
			{
				array->second.clear();
			}
		}
	}

	void
	Settings::clear ()
	{
		const std::unique_lock lock{m_lock};

		m_stores.clear();
	}

	/* JSON. */

	void
	Settings::mergeLevel (const Json::Value & object, const std::string & storePath, std::vector< std::pair< std::string, std::string > > & refusals)
	{
		// The caller holds m_lock exclusively, hence the refusals list instead of traces. Merging
		// replaces variables but extends arrays: [2, 3] merged over a stored [1] gives [1, 2, 3].
		for ( auto member = object.begin(); member != object.end(); ++member )
		{
			const auto name = member.name();
			const auto & node = *member;

			if ( node.isObject() )
			{
				// Nesting becomes a longer store path: the member Width inside Video inside Core
				// lands in store 'Core/Video'. No store is created for the group itself, so an
				// empty object leaves no trace.
				this->mergeLevel(node, joinKey(storePath, name), refusals);

				continue;
			}

			if ( node.isArray() )
			{
				for ( const auto & element : node )
				{
					auto value = jsonToSettingValue(element);

					// Nulls, nested arrays, objects and non-finite numbers are skipped while their
					// neighbours are kept, so later elements may move to a lower index.
					if ( !value.has_value() )
					{
						continue;
					}

					auto store = m_stores.find(storePath);

					// The shape is checked only until the array exists, in practice for the first
					// stored element. A refusal leaves the loop at once, which gives one message
					// for the array instead of one per element. An array without any storable
					// element creates nothing.
					if ( store == m_stores.end() || !store->second.arrays.contains(name) )
					{
						if ( auto reason = this->shapeConflict(storePath, name); !reason.empty() )
						{
							refusals.emplace_back(joinKey(storePath, name), std::move(reason));

							break;
						}

						if ( store == m_stores.end() )
						{
							store = m_stores.emplace(storePath, SettingStore{}).first;
						}
					}

					store->second.arrays[name].emplace_back(std::move(*value));
				}

				continue;
			}

			if ( auto value = jsonToSettingValue(node); value.has_value() )
			{
				std::string reason;

				if ( auto * stored = this->findOrInsertVariable(joinKey(storePath, name), SettingValue{*value}, reason); stored != nullptr )
				{
					*stored = std::move(*value);
				}
				else
				{
					refusals.emplace_back(joinKey(storePath, name), std::move(reason));
				}
			}
		}
	}

	// Returns false only when the value is not an object. Members refused for their shape are
	// traced while the others are merged, so true does not mean that everything was taken.
	bool
	Settings::importJSON (const Json::Value & value, std::string_view storePath)
	{
		if ( !value.isObject() )
		{
			return false;
		}

		std::vector< std::pair< std::string, std::string > > refusals;

		{
			const std::unique_lock lock{m_lock};

			this->mergeLevel(value, std::string{storePath}, refusals);
		}

		for ( const auto & [key, reason] : refusals )
		{
			traceRefusal(key, reason);
		}

		return true;
	}

	bool
	Settings::readFile (const fs::path & filepath)
	{
		const auto root = Base::FastJSON::getRootFromFile(filepath, JsonStackLimit, false);

		if ( !root.has_value() )
		{
			TraceError{ClassId} << "Unable to parse the settings file " << filepath << " !\n";

			return false;
		}

		if ( !root->isObject() )
		{
			TraceError{ClassId} << "The settings file " << filepath << " does not hold a JSON object !";

			return false;
		}

		if ( !this->importJSON(*root, {}) )
		{
			return false;
		}

		/* Every setting the file gave, as the typed access names it, until something reads it. */
		std::vector< std::pair< const Json::Value *, std::string > > pending{{&*root, std::string{}}};
		// Taken only now because importJSON() locks m_lock exclusively and would block on a lock
		// already held by this thread.
		const std::shared_lock lock{m_lock};
		const std::lock_guard unreadLock{m_unreadLock};

		while ( !pending.empty() )
		{
			// Walks the document with its own stack instead of recursion, building the store paths
			// exactly as mergeLevel() does so that both name the same keys.
			const auto [object, storePath] = pending.back();
			pending.pop_back();

			for ( auto member = object->begin(); member != object->end(); ++member )
			{
				if ( member->isObject() )
				{
					pending.emplace_back(&*member, joinKey(storePath, member.name()));

					continue;
				}

				const auto store = m_stores.find(storePath);
				const auto name = member.name();

				// Members that were refused or could not be stored are left out: only settings
				// that really exist can be waiting for a reader.
				if ( store != m_stores.end() && (store->second.variables.contains(name) || store->second.arrays.contains(name)) )
				{
					m_unreadFileKeys.emplace(joinKey(storePath, name));
				}
			}
		}

		// The stamps are rewritten by each writeFile() and describe the file rather than a
		// setting, so they must not stay among the keys waiting to be read.
		for ( const auto * stamp : {WrittenByEngineVersionKey, WrittenByApplicationVersionKey, WrittenAtDateKey} )
		{
			if ( const auto entry = m_unreadFileKeys.find(std::string_view{stamp}); entry != m_unreadFileKeys.end() )
			{
				m_unreadFileKeys.erase(entry);
			}
		}

		return true;
	}

	// Moves a key from unread to read. It takes m_unreadLock alone, and the readers here call it
	// before locking m_lock. The sets are searched by view, so a string is built only the first
	// time a key is read.
	void
	Settings::noteRead (std::string_view key) const
	{
		const std::lock_guard lock{m_unreadLock};

		if ( const auto unread = m_unreadFileKeys.find(key); unread != m_unreadFileKeys.end() )
		{
			m_unreadFileKeys.erase(unread);
		}

		if ( !m_readKeys.contains(key) )
		{
			try
			{
				m_readKeys.emplace(key);
			}
			catch ( ... )
			{
				/* A key not remembered is only answered as one nothing reads when set from the console. */
			}
		}
	}

	// Gives the known keys and the unread ones. A stored key counts as known unless it came from
	// the file and nothing has read it, so values set by code are known too; keys that were read
	// but never stored are added. The two locks are taken one after the other, not nested.
	void
	Settings::readAndUnreadKeys (std::vector< std::string > & read, std::vector< std::string > & unread) const
	{
		read.clear();

		{
			const std::shared_lock lock{m_lock};

			for ( const auto & [storePath, store] : m_stores )
			{
				const auto append = [&read, &storePath] (const std::string & name) { read.emplace_back(joinKey(storePath, name)); };

				for ( const auto & entry : store.variables )
				{
					append(entry.first);
				}

				for ( const auto & entry : store.arrays )
				{
					append(entry.first);
				}
			}
		}

		{
			const std::lock_guard lock{m_unreadLock};

			unread.assign(m_unreadFileKeys.cbegin(), m_unreadFileKeys.cend());
			read.insert(read.end(), m_readKeys.cbegin(), m_readKeys.cend());
		}

		// The search relies on the unread keys being in sorted order. It has to run on the merged
		// list, as the keys gathered from the stores still include the unread ones at this point.
		std::erase_if(read, [&unread] (const std::string & key) { return std::ranges::binary_search(unread, key); });
		// Sorting serves twice: unique() removes only neighbouring duplicates, such as a key both
		// stored and read, and isReadKey() runs a binary search on the result.
		std::ranges::sort(read);
		read.erase(std::unique(read.begin(), read.end()), read.end());
	}

	// The result depends on what has been read by the time of the call: a key whose reader has not
	// run yet is still unread. One without a similar known key stays silent, since a later service
	// may read it.
	void
	Settings::warnOfMisspeltKeys () const
	{
		std::vector< std::string > known;
		std::vector< std::string > unread;
		this->readAndUnreadKeys(known, unread);

		const std::vector< std::string_view > knownViews{known.cbegin(), known.cend()};

		for ( const auto & key : unread )
		{
			if ( const auto nearest = Base::String::nearestName(key, knownViews); !nearest.empty() )
			{
				TraceWarning{ClassId} << "Unknown setting '" << key << "' in the settings file " << m_filepath << " ignored: did you mean '" << nearest << "' ?";
			}
		}
	}

	// Leaves nearest empty when the key is known, and also when it is unknown but close to
	// nothing; the caller needs the return value to tell these apart.
	bool
	Settings::isReadKey (std::string_view key, std::string & nearest) const
	{
		nearest.clear();

		std::vector< std::string > known;
		std::vector< std::string > unread;
		this->readAndUnreadKeys(known, unread);

		if ( std::ranges::binary_search(known, key) )
		{
			return true;
		}

		// The views point into the strings of known, which must stay unchanged while they are in
		// use. The name found is copied into nearest because known ends with this function.
		const std::vector< std::string_view > knownViews{known.cbegin(), known.cend()};
		nearest = std::string{Base::String::nearestName(key, knownViews)};

		return false;
	}

	Json::Value
	Settings::buildJsonTree (bool maskSecrets) const
	{
		// The caller holds m_lock. The root stays null when no store has content, which
		// writeFile() turns into an empty object before adding its stamps.
		Json::Value root;

		for ( const auto & [path, store] : m_stores )
		{
			if ( store.empty() )
			{
				continue;
			}

			/* Walk to the store's object; a value met on the way cannot hold it. */
			Json::Value * node = &root;
			const auto segments = segmentsOf(path);

			for ( const auto segment : segments )
			{
				// demand() returns the member and creates it as null when missing. It takes a pair
				// of pointers because a segment is a view into the path and is not
				// null-terminated.
				node = node->demand(segment.data(), segment.data() + segment.size());

				// Stops before the next demand(), which JsonCpp allows only on a null or an
				// object. A freshly created null is fine: it becomes an object with its first
				// member.
				if ( !node->isNull() && !node->isObject() )
				{
					node = nullptr;

					break;
				}
			}

			if ( node == nullptr )
			{
				TraceError{ClassId} << "The settings of the store '" << path << "' are not written: a value of the same name is in their way !";

				continue;
			}

			if ( node->isNull() )
			{
				*node = Json::Value{Json::objectValue};
			}

			const auto freeSlot = [&] (const std::string & name) -> Json::Value * {
				auto * slot = node->demand(name.data(), name.data() + name.size());

				// Only a group that has members blocks the name; writing over it would drop
				// settings already placed there by another store.
				if ( slot->isObject() && !slot->empty() )
				{
					TraceError{ClassId} << "The setting '" << joinKey(path, name) << "' is not written: a group of settings has the same name !";

					return nullptr;
				}

				return slot;
			};

			for ( const auto & [name, value] : store.variables )
			{
				if ( auto * slot = freeSlot(name); slot != nullptr )
				{
					*slot = settingValueToJson(maskSecrets ? shownValue(value, Console::isSecretName(name)) : value);
				}
			}

			for ( const auto & [name, elements] : store.arrays )
			{
				if ( auto * slot = freeSlot(name); slot != nullptr )
				{
					// Secrecy depends on the array's name, so it is settled once for all its
					// elements. Without maskSecrets the elements go out as stored, as the file
					// needs.
					const bool secret = maskSecrets && Console::isSecretName(name);
					*slot = Json::Value{Json::arrayValue};

					for ( const auto & element : elements )
					{
						slot->append(settingValueToJson(maskSecrets ? shownValue(element, secret) : element));
					}
				}
			}
		}

		return root;
	}

	bool
	Settings::writeFile (const fs::path & filepath) const
	{
		if ( const auto refusal = replacementRefusal(filepath); !refusal.empty() )
		{
			TraceWarning{ClassId} << "The settings file " << filepath << " cannot be written by this user (" << refusal << ") : it is left as it is.";

			return false;
		}

		std::string text;

		try
		{
			// The shared lock lasts until the file is written: other readers go on, while setters
			// wait for the disk.
			const std::shared_lock lock{m_lock};

			auto root = this->buildJsonTree(false);

			if ( root.isNull() )
			{
				root = Json::Value{Json::objectValue};
			}

			// The stamps go into the tree and not into the stores, so they appear in no dump and
			// do not count as changes when saveForTheRunsEnd() compares contents.
			root[WrittenByEngineVersionKey] = Base::to_string(Identification::EngineVersion);
			root[WrittenByApplicationVersionKey] = m_applicationVersion;

			if ( const auto date = localDateText(); date.has_value() )
			{
				root[WrittenAtDateKey] = *date;
			}

			text = render(root, "\t");

			if ( text.empty() )
			{
				TraceError{ClassId} << "Unable to get JSON string from writer ! (JsonCpp library error)";

				return false;
			}

			std::vector< std::byte > bytes(text.size());
			std::transform(text.begin(), text.end(), bytes.begin(), [] (char character) {
				return static_cast< std::byte >(character);
			});

			// m_lock is only shared here, so two saves could run together; this second lock makes
			// them write the file one at a time.
			const std::lock_guard fileLock{m_fileWriteLock};

			return Base::IO::filePutContentsAside(filepath, bytes, false, FilePermissions);
		}
		catch ( const std::exception & exception )
		{
			TraceError{ClassId} << "Unable to write the settings file " << filepath << " : " << exception.what();

			return false;
		}
	}

	// Writes whenever it is asked, even if the save at exit is off. The path is empty until
	// onInitialize() has chosen one.
	bool
	Settings::save () const
	{
		if ( m_filepath.empty() )
		{
			TraceWarning{ClassId} << "No filepath was used to read config !";

			return false;
		}

		return this->writeFile(m_filepath);
	}

	// Rendered without indentation, for passing on rather than for the file. An exception is
	// traced and gives an empty string, which is not a JSON document, so a caller can recognise
	// the failure.
	std::string
	Settings::toJsonString (bool maskSecrets) const
	{
		try
		{
			const std::shared_lock lock{m_lock};

			return render(this->buildJsonTree(maskSecrets), "");
		}
		catch ( const std::exception & exception )
		{
			TraceError{ClassId} << "Unable to render the settings as JSON : " << exception.what();

			return {};
		}
	}

	/* Service. */

	bool
	Settings::onInitialize ()
	{
		if ( !m_childProcessMode )
		{
			m_verbose = m_arguments.isSwitchPresent("--verbose");
		}

		const bool autosaveDisabled = m_arguments.isSwitchPresent("--disable-settings-autosave");

		// Settled before the file is looked for, so it holds on every path below, including the
		// early returns.
		if ( autosaveDisabled )
		{
			m_saveAtExit = false;
		}

		// A full path wins over a file name, which is looked up in the configuration directory,
		// and the default name comes last. named records whether the user asked for this file,
		// which decides below if its absence is fatal.
		bool named = true;

		if ( const auto filepath = m_arguments.get("--settings-filepath"); filepath.has_value() )
		{
			m_filepath = *filepath;
		}
		else if ( const auto filename = m_arguments.get("--settings-filename"); filename.has_value() )
		{
			m_filepath = m_fileSystem.configDirectory(*filename);
		}
		else
		{
			m_filepath = m_fileSystem.configDirectory(DefaultFilename);
			named = false;
		}

		if ( m_filepath.empty() )
		{
			TraceWarning{ClassId} << "The settings file path variable is not set !";

			return false;
		}

		if ( m_verbose )
		{
			TraceInfo{ClassId} << "Loading settings from file " << m_filepath << " ...";
		}

		if ( Base::IO::fileExists(m_filepath) )
		{
			if ( !this->readFile(m_filepath) )
			{
				TraceError{ClassId} << "Unable to read settings file from " << m_filepath << "'path !";

				/* Never overwrite a file that could not be read. */
				m_saveAtExit = false;

				return false;
			}

			if ( m_verbose )
			{
				TraceInfo{ClassId} << *this;
			}

			return true;
		}

		if ( named )
		{
			TraceFatal{ClassId} << "The settings file " << m_filepath << " named on the command line doesn't exist: the engine stops.";

			// Keeps the stop from creating the file the user named by mistake. The second flag
			// sets this case apart from a file that exists but cannot be read; both return false.
			m_saveAtExit = false;
			m_namedFileMissing = true;

			return false;
		}

		if ( autosaveDisabled )
		{
			TraceWarning{ClassId} << "Settings file " << m_filepath << " doesn't exist.\nThe default values are used, and the file will NOT be written (--disable-settings-autosave).";

			return true;
		}

		// A child process continues with the defaults too, but neither warns nor creates the file.
		if ( !m_childProcessMode )
		{
			TraceWarning{ClassId} << "Settings file " << m_filepath << " doesn't exist.\nThe file will be written at the application successful exit.";

			m_saveAtExit = true;
		}

		return true;
	}

	bool
	Settings::onTerminate ()
	{
		return this->saveForTheRunsEnd();
	}

	// May run more than once per run. True also covers the cases where nothing was to be written:
	// saving off, a reset requested, content unchanged, or a file this user may not replace. False
	// is left for a missing path or a failed write.
	bool
	Settings::saveForTheRunsEnd ()
	{
		if ( !m_saveAtExit || m_arguments.isSwitchPresent("--reset-settings") )
		{
			return true;
		}

		if ( m_filepath.empty() )
		{
			TraceError{ClassId} << "File path is empty. Unable to save this settings file !";

			return false;
		}

		/* What the file would hold but its stamps: unchanged since the stop saved it, it is not written again. */
		std::string content;

		{
			const std::shared_lock lock{m_lock};

			content = render(this->buildJsonTree(false), "");
		}

		// Empty means that no earlier call has finished, so the first one always goes on to the
		// write.
		if ( !m_contentAtRunsEnd.empty() && content == m_contentAtRunsEnd )
		{
			return true;
		}

		/* Not the user's to replace: a choice made outside the engine, not a failed stop. */
		if ( const auto refusal = replacementRefusal(m_filepath); !refusal.empty() )
		{
			TraceWarning{ClassId} << "The settings file " << m_filepath << " cannot be written by this user (" << refusal << ") : it is left as it is, the changes of this run are not saved.";

			// Remembering the content although nothing was written keeps a second call from
			// repeating the warning. A failed write below does not record it, so the next call
			// tries again.
			m_contentAtRunsEnd = std::move(content);

			return true;
		}

		if ( !this->writeFile(m_filepath) )
		{
			TraceError{ClassId} << "Unable to write settings file to " << m_filepath << " !";

			return false;
		}

		m_contentAtRunsEnd = std::move(content);

		TraceSuccess{ClassId} << "Settings file saved to " << m_filepath << " !";

		return true;
	}

	void
	Settings::onRegisterToConsole ()
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		this->bindCommand("getAll,print", "Prints all settings.", CommandHint::ReadOnly, [this] () {
			return CommandResult::info(to_string(*this));
		});

		this->bindCommand("getJson", "Returns all settings as a JSON document.", CommandHint::ReadOnly, [this] () {
			return CommandResult::json(this->toJsonString(true));
		});

		this->bindCommand("set", "Sets a setting value for this session (save() writes it to disk). Most keys are read once at launch.", CommandHint::Idempotent,
			[this] (std::string key, Console::Argument value) {
				if ( isProgramKey(key) )
				{
					return CommandResult::error("The setting '" + key + "' names a program to run: it cannot be changed from the console.");
				}

				/* The directory that confines the files the console and MCP may open cannot be moved from there. */
				if ( constexpr std::string_view ConfiningKey{"Core/Console/OpenFilesRoot"}; key.size() == ConfiningKey.size() && endsWithIgnoringCase(key, ConfiningKey) )
				{
					return CommandResult::error("The setting '" + key + "' confines the files the console opens: it cannot be changed from the console.");
				}

				/* A misspelt key would be saved and never read: refused with the key meant. A key close to none may be one
				 * read later (a service started on demand): it is set, and the answer says that nothing reads it yet. */
				std::string nearest;
				// Asked before the value is stored: a stored key counts as known, so asking
				// afterwards would answer true for every key and the warning at the end could not
				// be given.
				const bool read = this->isReadKey(key, nearest);

				if ( !read && !nearest.empty() )
				{
					return CommandResult::error("Setting '" + key + "' not updated: nothing reads this key, did you mean '" + nearest + "' ?");
				}

				std::optional< SettingValue > given;

				switch ( value.type() )
				{
					case Console::ArgumentType::Boolean :
						given = SettingValue{value.get< bool >()};
						break;

					case Console::ArgumentType::Integer :
						given = SettingValue{value.get< int32_t >()};
						break;

					case Console::ArgumentType::Float :
					{
						/* The number as written ("0.1"), not the widened single-precision value (0.10000000149...). */
						auto number = static_cast< double >(value.get< float >());
						// For "0.1" the float widens to 0.10000000149..., while the text parses to
						// 0.1, which converts back to the same float and is therefore used. The
						// whole text must be consumed; if anything is left over, the widened float
						// stays.
						const auto & text = value.sourceText();
						double written = 0.0;

						if ( const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), written); error == std::errc{} && end == text.data() + text.size() &&
							 static_cast< float >(written) == value.get< float >() )
						{
							number = written;
						}

						given = SettingValue{number};
						break;
					}

					case Console::ArgumentType::String :
						given = SettingValue{value.get< std::string >()};
						break;

					case Console::ArgumentType::Undefined :
					default :
						return CommandResult::error("Unsupported value type !");
				}

				// Taken now because the value is moved into the call below, and the error message
				// still needs its kind.
				const auto givenKind = std::string{kindText(*given)};
				std::string heldKind;

				if ( !this->setValueOfSameKind(key, std::move(*given), heldKind) )
				{
					// A filled heldKind means the kinds differ; left empty, the failure can only
					// be the shape conflict reported after it.
					if ( !heldKind.empty() )
					{
						return CommandResult::error("Setting '" + key + "' not updated: it holds " + heldKind + ", and the value given is " + givenKind + ".");
					}

					return CommandResult::error("Setting '" + key + "' not updated: it would turn a value into a group of settings or a group into a value.");
				}

				// A key without a reader or a similar name was still stored, so the answer is a
				// warning and not an error.
				if ( !read )
				{
					return CommandResult::warning("Setting '" + key + "' updated. Nothing has read this key yet: unless a service reads it later, it is saved but not used.");
				}

				return CommandResult::success("Setting '" + key + "' updated.");
			},
			Parameter{"key", "The setting path, e.g. 'Core/Graphics/PostProcessing/LightingLane'."},
			Parameter{"value", "The new value; its type (boolean, integer, float, string) is the one stored, and must be the type of the value already there."});

		this->bindCommand("save", "Forces settings save to disk.", CommandHint::Idempotent, [this] () {
			return this->save() ? CommandResult::success("Settings saved.") : CommandResult::error("Failed to save settings !");
		});
	}

	std::ostream &
	operator<< (std::ostream & out, const Settings & obj)
	{
		// Held while the whole text is streamed, so the dump shows one consistent state. A caller
		// must not already hold m_lock, which applies to to_string() as well, since it comes
		// through here.
		const std::shared_lock lock{obj.m_lock};

		out << "Settings (" << obj.m_filepath.string() << ") :\n";

		for ( const auto & [path, store] : obj.m_stores )
		{
			if ( path.empty() )
			{
				out << "*(ROOT)*\n";
			}
			else
			{
				out << "[" << path << "]\n";
			}

			for ( const auto & [name, value] : store.variables )
			{
				// Goes through the masked form, so the verbose start trace and the console's print
				// command show no secret value. Array elements below get the same treatment.
				out << "  " << name << " = " << shownText(value, Console::isSecretName(name)) << "\n";
			}

			for ( const auto & [name, elements] : store.arrays )
			{
				const bool secret = Console::isSecretName(name);

				out << "  " << name << " = [";

				for ( const auto & element : elements )
				{
					// The separator follows each element, the last one included: 1 and 2 print as
					// "[1, 2, ]". The text is for reading and is not parsed back; toJsonString()
					// gives the structured form.
					out << shownText(element, secret) << ", ";
				}

				out << "]\n";
			}
		}

		return out;
	}

	std::string
	to_string (const Settings & obj)
	{
		std::ostringstream text;
		text << obj;

		return text.str();
	}
}
