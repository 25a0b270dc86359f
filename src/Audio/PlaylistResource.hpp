#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <json/value.h>

#include "Base/ClassIdentity.hpp"
#include "Resources/ResourceTrait.hpp"

namespace Ovl::Audio
{
	/**
	 * @brief A playlist manifest of the "MusicPlaylists" store: a named, ordered list of music resource names (JSON
	 * {"tracks": ["name", ...]}). It holds names only, duplicates and order kept: the track mixer resolves them against
	 * the music container when it loads the playlist, so a manifest may name tracks not loaded yet or unknown to every
	 * store.
	 * @note Messages go under "PlaylistResource". The loading thread fills the names; read them once the resource is
	 * Loaded, from any thread.
	 */
	class PlaylistResource final : public Resources::ResourceTrait
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("PlaylistResource");

			/** @brief The resource's complexity rank among the resource classes (a leaf: it holds names, not tracks). */
			static constexpr uint8_t Complexity{0};

			PlaylistResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			PlaylistResource (const PlaylistResource & copy) = delete;
			PlaylistResource (PlaylistResource && other) = delete;
			PlaylistResource & operator= (const PlaylistResource & copy) = delete;
			PlaylistResource & operator= (PlaylistResource && other) = delete;

			~PlaylistResource () override = default;

			/** @brief The default playlist: no track. Fails only when the resource is already loading or loaded. */
			bool load () override;

			/**
			 * @brief Reads a manifest file. An unreadable file, a text that is not JSON (with the parser's message) or a
			 * manifest without a "tracks" array fails the load with an Error.
			 */
			bool load (const std::filesystem::path & filepath) override;

			/** @brief Reads a manifest given inline (a resource definition's data); fails as parseTracks(). */
			bool load (const Json::Value & data) override;

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override;

			/**
			 * @brief Replaces the names by the strings of the "tracks" array of the manifest, in order; other elements
			 * are skipped with a Warning each, and a manifest left with no name loads with a Warning.
			 * @return False with an Error, the names unchanged, when the value is not an object with a "tracks" array.
			 */
			bool parseTracks (const Json::Value & manifest);

			/** @brief The music resource names, in play order. */
			[[nodiscard]]
			const std::vector< std::string > & trackNames () const noexcept { return m_trackNames; }

		private:

			std::vector< std::string > m_trackNames;
	};
}
