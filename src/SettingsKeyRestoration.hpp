#pragma once

#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

namespace Ovl
{
	class Settings;

	/**
	 * @brief The settings entries that survive a settings reset, and the routine that copies them
	 * back from the previous settings file into the cleared settings.
	 * @note An entry is a key (a variable or an array) or a store path (everything under it). The
	 * header stamps of the file can never be kept. A copyable value, used on the main thread.
	 * Warnings and errors are traced under the tag "SettingsKeyRestoration".
	 */
	class SettingsKeyRestoration final
	{
		public:

			/** @brief The tag of every trace. */
			static constexpr auto TracerTag{"SettingsKeyRestoration"};

			/** @brief The keys kept by every restoration built by a constructor. */
			static constexpr std::string_view DefaultKeys[]{
				"Core/Permissions/Notifications",
				"Core/Console/EnableRemoteListener",
				"Core/Console/RemoteListenerAddress",
				"Core/Video/Window/Width",
				"Core/Video/Window/Height",
				"Core/Video/Window/GLFW/Wayland/EnableLibDecor"};

			/** @brief What restore() did: the entries copied back and those that were not; keys first, then stores (a store path followed by a slash and a star). */
			struct Report
			{
				std::vector< std::string > kept;
				std::vector< std::string > absent;
			};

			/** @brief The six default keys, no store. */
			SettingsKeyRestoration ();

			/** @brief The six default keys, then keep() of each key and keepStore() of each store, in order. */
			SettingsKeyRestoration (std::span< const std::string_view > keys, std::span< const std::string_view > stores);

			/** @brief A restoration that keeps nothing, not even the default keys. */
			[[nodiscard]]
			static SettingsKeyRestoration blank ();

			/** @brief Declares a kept key; an empty or reserved key is refused with a Warning, a duplicate ignored. */
			SettingsKeyRestoration & keep (std::string_view key);

			/** @brief Declares a kept store; the root store (empty path) is refused with a Warning, a duplicate ignored. */
			SettingsKeyRestoration & keepStore (std::string_view storePath);

			/** @brief Removes every equal entry from both lists (a default key included). */
			SettingsKeyRestoration & forget (std::string_view entry);

			[[nodiscard]]
			const std::vector< std::string > & keptKeys () const noexcept { return m_keys; }

			[[nodiscard]]
			const std::vector< std::string > & keptStores () const noexcept { return m_stores; }

			/** @brief True exactly for the three header stamps of the settings file. */
			[[nodiscard]]
			static bool isReservedKey (std::string_view key) noexcept;

			/** @brief The node at a slash-separated path below root (the root for an empty path), or null. */
			[[nodiscard]]
			static const Json::Value * findNode (const Json::Value & root, std::string_view path) noexcept;

			/**
			 * @brief Copies one key from the backup's root into the settings: an array replaces the settings'
			 * array, a value the variable.
			 * @return False when the backup lacks the key or holds a store there (with a Warning).
			 */
			static bool restoreKey (const Json::Value & root, std::string_view key, Settings & settings);

			/**
			 * @brief Copies every declared entry from the backup file into the settings and fills the report.
			 * @return False, with an Error and an empty report, when the backup cannot be parsed; true otherwise
			 * (a restoration that keeps nothing does not open the backup).
			 */
			bool restore (const std::filesystem::path & backupFilepath, Settings & settings, Report & report) const;

		private:

			struct Blank
			{
			};

			explicit SettingsKeyRestoration (Blank) noexcept { }

			std::vector< std::string > m_keys;
			std::vector< std::string > m_stores;
	};
}
