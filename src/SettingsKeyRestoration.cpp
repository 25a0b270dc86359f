/*
 * Carries chosen settings from a backup file into a live Settings object, so that they survive a
 * reset. Single keys and whole stores are declared first, in two duplicate-free lists; restore()
 * then parses the backup once, looks up each entry by its slash-separated path and writes what it
 * finds through the public Settings methods. The keys go first, then the stores, and each entry
 * ends up in the report as either kept or absent.
 */
#include "SettingsKeyRestoration.hpp"

#include <algorithm>

#include "Base/FastJSON.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl
{
	SettingsKeyRestoration::SettingsKeyRestoration ()
		: m_keys{std::begin(DefaultKeys), std::end(DefaultKeys)}
	{
	}

	// Starts from the default keys, then adds the caller's through keep() and keepStore(), so
	// empty, reserved and duplicate entries are filtered here too.
	SettingsKeyRestoration::SettingsKeyRestoration (std::span< const std::string_view > keys, std::span< const std::string_view > stores)
		: SettingsKeyRestoration{}
	{
		for ( const auto key : keys )
		{
			this->keep(key);
		}

		for ( const auto store : stores )
		{
			this->keepStore(store);
		}
	}

	SettingsKeyRestoration
	SettingsKeyRestoration::blank ()
	{
		return SettingsKeyRestoration{Blank{}};
	}

	SettingsKeyRestoration &
	SettingsKeyRestoration::keep (std::string_view key)
	{
		if ( key.empty() )
		{
			TraceWarning{TracerTag} << "An empty setting path cannot be kept across a reset. Ignored.";

			return *this;
		}

		if ( isReservedKey(key) )
		{
			TraceWarning{TracerTag} << "The file header stamp '" << key << "' cannot be kept across a reset: it would defeat the version guard. Ignored.";

			return *this;
		}

		if ( std::find(m_keys.begin(), m_keys.end(), key) == m_keys.end() )
		{
			m_keys.emplace_back(key);
		}

		return *this;
	}

	SettingsKeyRestoration &
	SettingsKeyRestoration::keepStore (std::string_view storePath)
	{
		if ( storePath.empty() )
		{
			TraceWarning{TracerTag} << "The root store cannot be kept across a reset: it carries the file header stamps. Ignored.";

			return *this;
		}

		if ( std::find(m_stores.begin(), m_stores.end(), storePath) == m_stores.end() )
		{
			m_stores.emplace_back(storePath);
		}

		return *this;
	}

	SettingsKeyRestoration &
	SettingsKeyRestoration::forget (std::string_view entry)
	{
		std::erase(m_keys, entry);
		std::erase(m_stores, entry);

		return *this;
	}

	// The stamps are root variables, so their whole key is the bare name and a plain comparison is
	// enough.
	bool
	SettingsKeyRestoration::isReservedKey (std::string_view key) noexcept
	{
		return key == Settings::WrittenAtDateKey || key == Settings::WrittenByEngineVersionKey || key == Settings::WrittenByApplicationVersionKey;
	}

	const Json::Value *
	SettingsKeyRestoration::findNode (const Json::Value & root, std::string_view path) noexcept
	{
		const Json::Value * node = &root;

		while ( !path.empty() )
		{
			const auto slash = path.find('/');
			const auto segment = path.substr(0, slash);

			node = Base::FastJSON::findMember(*node, segment);

			if ( node == nullptr )
			{
				return nullptr;
			}

			// Steps past the segment and its slash: "Core/Video" first looks up "Core", then
			// leaves "Video", whose lookup empties the path and ends the loop. An empty path
			// yields the root itself.
			path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
		}

		return node;
	}

	bool
	SettingsKeyRestoration::restoreKey (const Json::Value & root, std::string_view key, Settings & settings)
	{
		const auto * node = findNode(root, key);

		if ( node == nullptr )
		{
			return false;
		}

		if ( node->isArray() )
		{
			// setValueInArray() appends, so without this a current [1, 2] and a backup [3] would
			// give [1, 2, 3]. Elements with no scalar form are left out.
			settings.clearArray(key);

			for ( const auto & element : *node )
			{
				if ( auto value = Settings::jsonToSettingValue(element); value.has_value() )
				{
					settings.setValueInArray(key, std::move(*value));
				}
			}

			return true;
		}

		auto value = Settings::jsonToSettingValue(*node);

		if ( !value.has_value() )
		{
			TraceWarning{TracerTag} << "The backup holds a store at '" << key << "', not a variable: declare it with keepStore() to carry it over. Skipped.";

			return false;
		}

		return settings.setValue(key, std::move(*value));
	}

	bool
	SettingsKeyRestoration::restore (const std::filesystem::path & backupFilepath, Settings & settings, Report & report) const
	{
		report.kept.clear();
		report.absent.clear();

		if ( m_keys.empty() && m_stores.empty() )
		{
			// With nothing declared the backup is never opened, so a missing file is no failure
			// here.
			return true;
		}

		const auto root = Base::FastJSON::getRootFromFile(backupFilepath, Settings::JsonStackLimit, false);

		if ( !root.has_value() )
		{
			TraceError{TracerTag} << "Unable to parse the settings backup " << backupFilepath << ": no entry restored.";

			return false;
		}

		for ( const auto & key : m_keys )
		{
			(restoreKey(*root, key, settings) ? report.kept : report.absent).push_back(key);
		}

		for ( const auto & store : m_stores )
		{
			const auto * node = findNode(*root, store);
			// importJSON() merges: settings of the store that the backup lacks keep their current
			// values.
			const bool imported = node != nullptr && settings.importJSON(*node, store);

			(imported ? report.kept : report.absent).push_back(store + "/*");
		}

		// Absent entries do not make the result false; the caller finds them in the report.
		return true;
	}
}
