/*
 * Fills an ordered list of track names from nothing, from a JSON file or from inline JSON. Each
 * load() first asks initializeEnqueuing() for the right to load, and once granted ends through
 * setLoadSuccess(), on failure too. The file and inline forms share parseTracks(), which checks
 * the manifest's shape before it touches m_trackNames.
 */
#include "PlaylistResource.hpp"

#include <exception>
#include <fstream>

#include <json/reader.h>

#include "Base/IO.hpp"
#include "Tracer.hpp"

namespace Ovl::Audio
{
	PlaylistResource::PlaylistResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept :
		ResourceTrait{serviceProvider, std::move(name), flags}
	{

	}

	bool
	PlaylistResource::load ()
	{
		// A refusal returns without setLoadSuccess(), so the state set by the earlier load stays
		// as it is.
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		m_trackNames.clear();

		return this->setLoadSuccess(true);
	}

	bool
	PlaylistResource::load (const std::filesystem::path & filepath)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		std::ifstream file;

		if ( !Base::IO::openInputFile(filepath, file) )
		{
			TraceError{ClassId} << "Unable to open playlist manifest '" << filepath.string() << "' !";

			return this->setLoadSuccess(false);
		}

		Json::Value root;
		std::string errors;

		/* The reader throws past its nesting limit: a hostile manifest fails like any other bad text. */
		try
		{
			const Json::CharReaderBuilder builder;

			if ( !Json::parseFromStream(builder, file, &root, &errors) )
			{
				TraceError{ClassId} << "Failed to parse playlist manifest '" << filepath.string() << "': " << errors;

				return this->setLoadSuccess(false);
			}
		}
		catch ( const std::exception & exception )
		{
			TraceError{ClassId} << "Failed to parse playlist manifest '" << filepath.string() << "': " << exception.what();

			return this->setLoadSuccess(false);
		}

		return this->setLoadSuccess(this->parseTracks(root));
	}

	bool
	PlaylistResource::load (const Json::Value & data)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		return this->setLoadSuccess(this->parseTracks(data));
	}

	bool
	PlaylistResource::parseTracks (const Json::Value & manifest)
	{
		// The order matters: isMember() and operator[] may only be used on an object, so
		// isObject() has to be tested first.
		if ( !manifest.isObject() || !manifest.isMember("tracks") || !manifest["tracks"].isArray() )
		{
			TraceError{ClassId} << "Playlist '" << this->name() << "' is missing required 'tracks' array !";

			return false;
		}

		const auto & tracks = manifest["tracks"];

		// Cleared only after the checks above, so a refused manifest leaves the earlier names in
		// place. {"tracks": ["a", 3, "a"]} gives "a", "a" and one warning.
		m_trackNames.clear();
		m_trackNames.reserve(tracks.size());

		for ( const auto & track : tracks )
		{
			if ( !track.isString() )
			{
				TraceWarning{ClassId} << "Playlist '" << this->name() << "' contains a non-string track entry. Skipped.";

				continue;
			}

			m_trackNames.push_back(track.asString());
		}

		if ( m_trackNames.empty() )
		{
			TraceWarning{ClassId} << "Playlist '" << this->name() << "' contains no valid track entries.";
		}

		return true;
	}

	size_t
	PlaylistResource::memoryOccupied () const noexcept
	{
		size_t bytes = sizeof(*this);

		for ( const auto & name : m_trackNames )
		{
			// Counts the reserved capacity rather than the length: capacities of 15 and 31 add 46
			// bytes.
			bytes += name.capacity();
		}

		return bytes;
	}
}
