#pragma once

#include <concepts>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <json/value.h>

#include "Console/ControllableTrait.hpp"
#include "ServiceInterface.hpp"
#include "SettingStore.hpp"

namespace Ovl
{
	class Arguments;
	class FileSystem;

	/**
	 * @brief The types the typed settings access reads and writes: bool, std::string, the
	 * 16-, 32- and 64-bit integers, float and double.
	 */
	template< typename value_t >
	concept SettingType = std::same_as< value_t, bool > || std::same_as< value_t, std::string > || std::same_as< value_t, float > || std::same_as< value_t, double > ||
						  (std::integral< value_t > && !std::same_as< value_t, bool > && sizeof(value_t) >= 2 && !std::same_as< value_t, char16_t > &&
						   !std::same_as< value_t, char32_t > && !std::same_as< value_t, wchar_t >);

	/**
	 * @brief The persistent settings of the engine and of the host application: typed values
	 * filed under slash-separated keys ("Core/Video/Window/Width"), loaded from "settings.json"
	 * in the configuration directory at start and written back whole at a successful exit.
	 * @note A key splits at its last "/" into a store path and a name; a key without "/" names
	 * a variable of the root store. One reader/writer lock guards the stores: every operation
	 * may be called from any thread. Writes of the file are serialised among themselves and
	 * replace the file atomically with owner-only permissions. Values of keys whose name ends
	 * in "Token", "Password" or "Secret" are masked in every dump, JSON answer and trace.
	 */
	class Settings final : public ServiceInterface, public Console::ControllableTrait
	{
		public:

			/** @brief The class identifier, also the trace tag and the console object name. */
			static constexpr auto ClassId{"SettingsService"};

			/** @brief The default file name, in the configuration directory. */
			static constexpr auto DefaultFilename{"settings.json"};

			/* The header stamps of the file, root variables. */
			static constexpr auto WrittenByEngineVersionKey{"WrittenByEngineVersion"};
			static constexpr auto WrittenByApplicationVersionKey{"WrittenByApplicationVersion"};
			static constexpr auto WrittenAtDateKey{"WrittenAtDate"};

			/** @brief The permissions of the written file: it may hold tokens and passwords. */
			static constexpr auto FilePermissions{std::filesystem::perms::owner_read | std::filesystem::perms::owner_write};

			/** @brief The nesting depth at which a settings document is refused. */
			static constexpr int32_t JsonStackLimit{16};

			/**
			 * @brief An empty, unstarted settings service.
			 * @param arguments The command line; must outlive the service.
			 * @param fileSystem The file-system layout; must outlive the service.
			 * @param applicationVersion The host's version text, written as "WrittenByApplicationVersion".
			 */
			Settings (const Arguments & arguments, const FileSystem & fileSystem, std::string applicationVersion) noexcept;

			Settings (const Settings & copy) = delete;
			Settings (Settings && other) = delete;
			Settings & operator= (const Settings & copy) = delete;
			Settings & operator= (Settings && other) = delete;

			/** @brief Never writes the file. */
			~Settings () override = default;

			/** @brief The child-process form: never verbose, never saved at exit. Call right after construction. */
			void enableChildProcessMode () noexcept;

			/* File. */

			/**
			 * @brief Parses a settings file and merges it into the stores (exclusive lock).
			 * @return False, with an Error trace, when the file cannot be read or parsed, or its root is not an object.
			 */
			bool readFile (const std::filesystem::path & filepath);

			/**
			 * @brief Writes every store with fresh header stamps (shared lock), replacing the file atomically.
			 * @return False, with an Error trace, when the document or the file cannot be written; the previous file then stays.
			 * False with a Warning, nothing written, when an existing file is not the user's to write (another owner, no
			 * owner-write permission, refused by the system), root included: the rename would replace it all the same.
			 */
			bool writeFile (const std::filesystem::path & filepath) const;

			/** @brief Writes the file now to the settings file path; false with a Warning when no path was chosen. */
			bool save () const;

			/**
			 * @brief Every store as one compact JSON text, without header stamps (shared lock).
			 * @param maskSecrets Shows the values of secret keys as "***".
			 * @return The empty text when no store holds a value.
			 */
			[[nodiscard]]
			std::string toJsonString (bool maskSecrets = true) const;

			/**
			 * @brief Merges a JSON object as if it were the file's object at a store path (exclusive lock).
			 * @return False, with no effect, when the value is not an object. Members that would turn a
			 * value into a group, or a group into a value, are skipped with an Error trace.
			 */
			bool importJSON (const Json::Value & value, std::string_view storePath);

			/* Untyped access. */

			/**
			 * @brief Stores a value under a key, replacing any previous value and alternative (exclusive lock).
			 * @return False, with an Error trace and nothing changed, when the key would turn a group of
			 * settings into a value or a value into a group.
			 */
			bool setValue (std::string_view key, SettingValue value);

			/** @brief Appends a value to the array of a key, creating it when missing; refused like setValue(). */
			bool setValueInArray (std::string_view key, SettingValue value);

			/** @brief Whether the key's store holds a variable of that name (shared lock). */
			[[nodiscard]]
			bool variableExists (std::string_view key) const;

			/** @brief Whether the key's store holds an array of that name (shared lock). */
			[[nodiscard]]
			bool arrayExists (std::string_view key) const;

			/** @brief True when the array is missing or holds no element (shared lock). */
			[[nodiscard]]
			bool isArrayEmpty (std::string_view key) const;

			/** @brief Empties an existing array, which stays as an empty entry; a missing one is not created. */
			void clearArray (std::string_view key);

			/** @brief Removes every store (exclusive lock). */
			void clear ();

			/**
			 * @brief Warns of each key of the settings file that nothing has read yet and that is close to a key read or set
			 * (String::nearestName() on the whole key, "Core/MCP/Enabeld" for "Core/MCP/Enabled"): a misspelt setting. The
			 * key is kept. Call once the services have read their settings; the keys read later are not known then, so a
			 * key close to none is not warned of. Any thread.
			 */
			void warnOfMisspeltKeys () const;

			/**
			 * @brief Whether a key is read: held, and not one of the settings file's keys that nothing has read yet. Any thread.
			 * @param nearest Receives, for a key not read, the read key it is closest to (as warnOfMisspeltKeys() finds it), else empty.
			 */
			[[nodiscard]]
			bool isReadKey (std::string_view key, std::string & nearest) const;

			/** @brief The settings file path, empty until the start chose it. */
			[[nodiscard]]
			const std::filesystem::path & filepath () const noexcept { return m_filepath; }

			/** @brief Whether the file is written when the service stops. */
			[[nodiscard]]
			bool saveAtExit () const noexcept { return m_saveAtExit; }

			/**
			 * @brief Writes the file as the end of a run does, when the run saves its settings (saveAtExit(), no
			 * --reset-settings): the stop calls it before it waits on anything, so that a stop that has to be forced keeps
			 * them; the service's termination calls it again, writing only what changed since. Main thread.
			 * @return False, with an Error trace, when the file could not be written; true otherwise (nothing to write, a
			 * file not the user's to replace left as it is with a Warning).
			 */
			bool saveForTheRunsEnd ();

			/** @brief Whether the start failed because the file named on the command line is missing. */
			[[nodiscard]]
			bool namedFileMissing () const noexcept { return m_namedFileMissing; }

			/* Typed access. */

			/**
			 * @brief The stored value converted to T; when the key is absent, stores the default and returns it (exclusive lock).
			 * @note A stored value of another kind gives the default with a Warning, once per key (the stored value is
			 * kept); an integer outside the range of T gives the default with a Warning (it is never narrowed). Any thread.
			 */
			template< SettingType value_t >
			value_t
			getOrSetDefault (std::string_view key, const value_t & defaultValue)
			{
				Conversion< value_t > conversion;
				std::string refusal;

				this->noteRead(key);

				{
					const std::unique_lock lock{m_lock};

					if ( const auto * stored = this->findOrInsertVariable(key, toSettingValue(defaultValue), refusal); stored != nullptr )
					{
						conversion = convert< value_t >(*stored);
					}
				}

				return this->conclude(key, conversion, defaultValue, refusal);
			}

			/** @brief getOrSetDefault(), then the range check: a value outside the bounds gives the default with a Warning. */
			template< SettingType value_t >
			requires (!std::same_as< value_t, bool > && !std::same_as< value_t, std::string >)
			value_t
			getOrSetDefaultInRange (std::string_view key, const value_t & defaultValue, const value_t & lower, const value_t & upper, bool excludeLower = false)
			{
				return this->checkRange(key, this->getOrSetDefault(key, defaultValue), defaultValue, lower, upper, excludeLower);
			}

			/** @brief The stored value converted to T, or the default when absent or not readable as T (warned as by getOrSetDefault()); never stores anything (shared lock). */
			template< SettingType value_t >
			[[nodiscard]]
			value_t
			get (std::string_view key, const value_t & defaultValue) const
			{
				Conversion< value_t > conversion;

				this->noteRead(key);

				{
					const std::shared_lock lock{m_lock};

					if ( const auto stored = this->getVariable(key); stored.has_value() )
					{
						conversion = convert< value_t >(*stored);
					}
				}

				return this->conclude(key, conversion, defaultValue, {});
			}

			/** @brief get(), then the range check of getOrSetDefaultInRange(). */
			template< SettingType value_t >
			requires (!std::same_as< value_t, bool > && !std::same_as< value_t, std::string >)
			[[nodiscard]]
			value_t
			getInRange (std::string_view key, const value_t & defaultValue, const value_t & lower, const value_t & upper, bool excludeLower = false) const
			{
				return this->checkRange(key, this->get(key, defaultValue), defaultValue, lower, upper, excludeLower);
			}

			/** @brief Stores the value with the alternative of T; refused like setValue(). */
			template< SettingType value_t >
			bool
			set (std::string_view key, const value_t & value)
			{
				return this->setValue(key, toSettingValue(value));
			}

			/**
			 * @brief setValue() that keeps the kind of an existing value (boolean, integer, floating-point number, string):
			 * a value of another kind is refused and the kind held is written to heldKind (empty for the refusals of
			 * setValue()). A new key takes the value as it is; an integer for a floating-point value is stored as a double.
			 * @return false when nothing was stored. Any thread.
			 */
			bool setValueOfSameKind (std::string_view key, SettingValue value, std::string & heldKind);

			/** @brief Appends the value to the array of the key (duplicates are kept); refused like setValue(). */
			template< SettingType value_t >
			bool
			setInArray (std::string_view key, const value_t & value)
			{
				return this->setValueInArray(key, toSettingValue(value));
			}

			/** @brief Appends a character string (null gives the empty string). */
			bool
			setInArray (std::string_view key, const char * value)
			{
				return this->setValueInArray(key, SettingValue{std::string{value != nullptr ? value : ""}});
			}

			/** @brief The elements of the array that hold the alternative of T, in order; no conversion (shared lock). */
			template< SettingType value_t >
			[[nodiscard]]
			std::vector< value_t >
			getArrayAs (std::string_view key) const
			{
				std::vector< value_t > values;

				this->noteRead(key);

				const std::shared_lock lock{m_lock};
				const auto [storePath, name] = parseAccessKey(key);

				if ( const auto store = m_stores.find(storePath); store != m_stores.end() )
				{
					if ( const auto array = store->second.arrays.find(name); array != store->second.arrays.end() )
					{
						for ( const auto & element : array->second )
						{
							if ( const auto * alternative = std::get_if< Alternative< value_t > >(&element) )
							{
								values.emplace_back(static_cast< value_t >(*alternative));
							}
						}
					}
				}

				return values;
			}

			/**
			 * @brief The text of a value in messages: integers in decimal; a finite, integral float below
			 * 1e15 in magnitude as that integer; other floats with six significant digits ("nan", "1e+20").
			 * @note Independent of the numeric locale.
			 */
			template< SettingType value_t >
			[[nodiscard]]
			static std::string
			printable (const value_t & value)
			{
				if constexpr ( std::same_as< value_t, std::string > )
				{
					return value;
				}
				else if constexpr ( std::same_as< value_t, bool > )
				{
					return value ? "true" : "false";
				}
				else if constexpr ( std::integral< value_t > )
				{
					return std::to_string(value);
				}
				else
				{
					return printableFloat(static_cast< double >(value), std::isfinite(value) && std::abs(value) < static_cast< value_t >(1e15) && std::trunc(value) == value);
				}
			}

			/* Stateless. */

			/** @brief Splits a key at its last "/" into (store path, name), views into the key; no "/" gives ("", key). */
			[[nodiscard]]
			static std::pair< std::string_view, std::string_view > parseAccessKey (std::string_view key) noexcept;

			/** @brief The value of a JSON node: boolean, the narrowest of int32/uint32/int64/uint64, finite double or string; else nothing. */
			[[nodiscard]]
			static std::optional< SettingValue > jsonToSettingValue (const Json::Value & node);

			/** @brief The JSON form of a value (a float is widened to double). */
			[[nodiscard]]
			static Json::Value settingValueToJson (const SettingValue & value);

			/** @brief The dump text of a value: "On"/"Off", integers in decimal, floats with six fixed decimals, strings as they are. */
			[[nodiscard]]
			static std::string valueText (const SettingValue & value);

			/** @brief The kind of a value in messages: "a boolean", "an integer", "a floating-point number" or "a string". */
			[[nodiscard]]
			static const char * kindText (const SettingValue & value) noexcept;

			/** @brief Whether the key names a secret (its name ends in "Token", "Password" or "Secret", any letter case). */
			[[nodiscard]]
			static bool isSecretKey (std::string_view key) noexcept;

			/**
			 * @brief Whether the key names a program that the engine runs (its name ends in "Editor", "Program"
			 * or "Executable", any letter case, as "Core/TextEditor"); the console never changes such keys.
			 */
			[[nodiscard]]
			static bool isProgramKey (std::string_view key) noexcept;

			/** @brief The dump of every store (shared lock), secrets masked. */
			friend std::ostream & operator<< (std::ostream & out, const Settings & obj);

		private:

			/** @brief The alternative of SettingValue that stores a T. */
			template< typename value_t >
			using Alternative =
				std::conditional_t< std::same_as< value_t, bool > || std::same_as< value_t, std::string > || std::floating_point< value_t >, value_t,
					std::conditional_t< std::is_signed_v< value_t >,
						std::conditional_t< sizeof(value_t) == 2, int16_t, std::conditional_t< sizeof(value_t) == 4, int32_t, int64_t > >,
						std::conditional_t< sizeof(value_t) == 2, uint16_t, std::conditional_t< sizeof(value_t) == 4, uint32_t, uint64_t > > > >;

			/** @brief A stored value read as T: the value, or nothing (then the default), with the type range missed. */
			template< typename value_t >
			struct Conversion
			{
				std::optional< value_t > value;
				/** @brief The text of a stored integer outside the range of T, empty otherwise. */
				std::string outOfRangeText;
				/** @brief The kind of a stored value that T never reads (kindText()), null otherwise. */
				const char * storedKind{nullptr};
			};

			template< SettingType value_t >
			[[nodiscard]]
			static SettingValue
			toSettingValue (const value_t & value)
			{
				return SettingValue{std::in_place_type< Alternative< value_t > >, static_cast< Alternative< value_t > >(value)};
			}

			/** @brief Reads a stored value as T (the conversion table of the typed access). */
			template< SettingType value_t >
			[[nodiscard]]
			static Conversion< value_t >
			convert (const SettingValue & stored)
			{
				auto conversion = std::visit([] (const auto & value) -> Conversion< value_t > {
					using Stored = std::remove_cvref_t< decltype(value) >;

					if constexpr ( std::same_as< value_t, std::string > || std::same_as< Stored, std::string > )
					{
						if constexpr ( std::same_as< value_t, Stored > )
						{
							return {value, {}};
						}
						else
						{
							return {};
						}
					}
					else if constexpr ( std::same_as< value_t, bool > )
					{
						if constexpr ( std::same_as< Stored, bool > )
						{
							return {value, {}};
						}
						else if constexpr ( std::integral< Stored > )
						{
							if constexpr ( std::is_signed_v< Stored > )
							{
								return {value > 0, {}};
							}
							else
							{
								return {value != 0, {}};
							}
						}
						else
						{
							return {};
						}
					}
					else if constexpr ( std::same_as< Stored, bool > )
					{
						return {static_cast< value_t >(value ? 1 : 0), {}};
					}
					else if constexpr ( std::integral< value_t > )
					{
						if constexpr ( std::integral< Stored > )
						{
							/* Never narrowed: a value outside the range of T falls back to the default. */
							if ( std::in_range< value_t >(value) )
							{
								return {static_cast< value_t >(value), {}};
							}

							return {std::nullopt, std::to_string(value)};
						}
						else
						{
							/* An integer setting never reads a floating-point value. */
							return {};
						}
					}
					else
					{
						return {static_cast< value_t >(value), {}};
					}
				}, stored);

				if ( !conversion.value.has_value() && conversion.outOfRangeText.empty() )
				{
					conversion.storedKind = kindText(stored);
				}

				return conversion;
			}

			/** @brief The result of a read: the converted value, or the default with the messages of a refusal or a type range miss. */
			template< SettingType value_t >
			value_t
			conclude (std::string_view key, Conversion< value_t > & conversion, const value_t & defaultValue, const std::string & refusal) const
			{
				if ( !refusal.empty() )
				{
					this->traceRefusal(key, refusal);
				}

				if ( conversion.value.has_value() )
				{
					return std::move(*conversion.value);
				}

				if ( conversion.storedKind != nullptr )
				{
					this->traceKindMismatch(key, conversion.storedKind, kindText(toSettingValue(defaultValue)), printable(defaultValue));
				}

				if constexpr ( std::integral< value_t > && !std::same_as< value_t, bool > )
				{
					if ( !conversion.outOfRangeText.empty() )
					{
						this->traceOutOfRange(key, conversion.outOfRangeText, false, printable(std::numeric_limits< value_t >::min()),
							printable(std::numeric_limits< value_t >::max()), printable(defaultValue));
					}
				}

				return defaultValue;
			}

			/** @brief The range check: (excludeLower ? v > lower : v >= lower) and v <= upper, else the default with a Warning. */
			template< SettingType value_t >
			value_t
			checkRange (std::string_view key, const value_t & value, const value_t & defaultValue, const value_t & lower, const value_t & upper, bool excludeLower) const
			{
				if ( (excludeLower ? value > lower : value >= lower) && value <= upper )
				{
					return value;
				}

				this->traceOutOfRange(key, printable(value), excludeLower, printable(lower), printable(upper), printable(defaultValue));

				return defaultValue;
			}

			[[nodiscard]]
			static std::string printableFloat (double value, bool integral);

			/** @brief Warning "'key' = value is outside [lower, upper] ! Using default." (values of secret keys masked). */
			void traceOutOfRange (std::string_view key, const std::string & value, bool excludeLower, const std::string & lower, const std::string & upper, const std::string & defaultValue) const;

			/** @brief Warning "'key' is <stored kind>, not <read kind> ! Using <default>." once per key (the default of a secret key masked). */
			void traceKindMismatch (std::string_view key, const char * storedKind, const char * readKind, const std::string & defaultValue) const;

			/** @brief A key asked for: a key of the file that is read is known. */
			void noteRead (std::string_view key) const;

			/** @brief The keys read or set (every held key but the file's unread ones), and the file's unread keys, both sorted. */
			void readAndUnreadKeys (std::vector< std::string > & read, std::vector< std::string > & unread) const;

			/** @brief Error "Unable to set 'key': reason !". */
			static void traceRefusal (std::string_view key, const std::string & reason);

			/** @brief The raw stored value, or nothing. The caller holds the lock. */
			[[nodiscard]]
			std::optional< SettingValue > getVariable (std::string_view key) const;

			/**
			 * @brief The variable of the key, inserted with the value when absent. The caller holds the exclusive lock.
			 * @return Null, with the reason written, when inserting would change the shape of the settings.
			 */
			SettingValue * findOrInsertVariable (std::string_view key, SettingValue && valueIfAbsent, std::string & refusal);

			/**
			 * @brief Why a new entry named name in the store storePath cannot exist in the file: a value on
			 * its way, or a group of settings at its place. Empty when it can. The caller holds the lock.
			 */
			[[nodiscard]]
			std::string shapeConflict (std::string_view storePath, std::string_view name) const;

			/** @brief Merges one JSON object level into the stores; refusals are collected as "key: reason". The caller holds the exclusive lock. */
			void mergeLevel (const Json::Value & object, const std::string & storePath, std::vector< std::pair< std::string, std::string > > & refusals);

			/** @brief The JSON tree of every non-empty store; entries that collide in the tree are skipped with an Error. The caller holds the lock. */
			[[nodiscard]]
			Json::Value buildJsonTree (bool maskSecrets) const;

			bool onInitialize () override;

			bool onTerminate () override;

			/** @brief Binds "getAll" ("print"), "getJson", "set" and "save". */
			void onRegisterToConsole () override;

			const Arguments & m_arguments;
			const FileSystem & m_fileSystem;
			std::string m_applicationVersion;
			std::map< std::string, SettingStore, std::less<> > m_stores;
			std::filesystem::path m_filepath;
			mutable std::shared_mutex m_lock;
			/* Serialises the writes of the file, which happen under the shared lock. */
			mutable std::mutex m_fileWriteLock;
			/* The keys already warned of for a value of the wrong kind. */
			mutable std::mutex m_kindWarningLock;
			mutable std::set< std::string, std::less<> > m_kindWarnedKeys;
			/* The keys of the settings file (values and arrays) that nothing has read yet. */
			mutable std::mutex m_unreadLock;
			mutable std::set< std::string, std::less<> > m_unreadFileKeys;
			/* Every key asked for (read with or without a value held), under the same lock. */
			mutable std::set< std::string, std::less<> > m_readKeys;
			bool m_childProcessMode{false};
			bool m_verbose{false};
			bool m_saveAtExit{true};
			/* The stores as saveForTheRunsEnd() last wrote (or left) them, without header stamps; empty before. */
			std::string m_contentAtRunsEnd;
			bool m_namedFileMissing{false};
	};

	/** @brief The dump of the settings as a string. */
	[[nodiscard]]
	std::string to_string (const Settings & obj);
}
