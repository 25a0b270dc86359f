/*
 * Fills a soundfont resource from a default, a file or a JSON definition; the last two end in
 * readSoundfont(), which checks the file size, reads the bytes in one go and hands them to the SF2
 * parser. The load methods open with initializeEnqueuing() and, past it, report their outcome
 * through setLoadSuccess(). The accessors accept a missing bank, since the default soundfont
 * succeeds without one.
 */
#include "SoundfontResource.hpp"

#include <fstream>
#include <vector>

#include "Base/IO.hpp"
#include "FileSystem.hpp"
#include "PrimaryServices.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Tracer.hpp"

namespace Ovl::Audio
{
	SoundfontResource::SoundfontResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept :
		ResourceTrait{serviceProvider, std::move(name), flags}
	{

	}

	bool
	SoundfontResource::load ()
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		return this->setLoadSuccess(true);
	}

	bool
	SoundfontResource::load (const std::filesystem::path & filepath)
	{
		// Handed over before initializeEnqueuing(), which this method calls for bank files only.
		// The comparison is case-sensitive: "bank.JSON" goes to the SF2 reader.
		if ( filepath.extension() == ".json" )
		{
			return ResourceTrait::load(filepath);
		}

		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		return this->setLoadSuccess(this->readSoundfont(filepath));
	}

	bool
	SoundfontResource::load (const Json::Value & data)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		// isObject() comes first because isMember() is only valid on an object or a null value.
		if ( !data.isObject() || !data.isMember("file") || !data["file"].isString() )
		{
			TraceError{ClassId} << "Soundfont JSON data missing 'file' key for resource '" << this->name() << "' !";

			return this->setLoadSuccess(false);
		}

		const auto file = data["file"].asString();
		const auto filepath = this->serviceProvider().primaryServices().fileSystem().getFilepathFromDataDirectories(StoreDirectory, file);

		if ( filepath.empty() )
		{
			TraceError{ClassId} << "The soundfont file '" << file << "' of resource '" << this->name() << "' is not in the '" << StoreDirectory << "' store of any data directory !";

			return this->setLoadSuccess(false);
		}

		return this->setLoadSuccess(this->readSoundfont(filepath));
	}

	size_t
	SoundfontResource::memoryOccupied () const noexcept
	{
		return sizeof(*this) + (m_soundfont != nullptr ? m_soundfont->byteSize() : 0);
	}

	int
	SoundfontResource::presetCount () const noexcept
	{
		return m_soundfont != nullptr ? m_soundfont->presetCount() : 0;
	}

	std::string
	SoundfontResource::presetName (int index) const
	{
		return m_soundfont != nullptr ? m_soundfont->presetName(index) : std::string{};
	}

	// Touches m_soundfont only once the bytes are complete, so an earlier refusal leaves the
	// member as it was.
	bool
	SoundfontResource::readSoundfont (const std::filesystem::path & filepath)
	{
		const auto path = filepath.string();
		std::ifstream file;

		/* Only regular files are opened: a FIFO or a device in a store would block or never end. */
		if ( !Base::IO::openInputFile(filepath, file) )
		{
			TraceError{ClassId} << "Unable to open soundfont file '" << path << "' !";

			return false;
		}

		const auto size = Base::IO::fileSizeFromStream(file);

		if ( size == Base::IO::UnknownSize || size < 1 )
		{
			TraceError{ClassId} << "Soundfont file '" << path << "' is empty or unreadable !";

			return false;
		}

		// Tested before the allocation, so an oversized file costs no memory: 2147483647 bytes
		// pass, 2147483648 are refused.
		if ( size >= SizeLimit )
		{
			TraceError{ClassId} << "Soundfont file '" << path << "' is " << size << " bytes, larger than the parser accepts (" << (SizeLimit - 1) << ") !";

			return false;
		}

		std::vector< std::byte > bytes(static_cast< size_t >(size));
		file.read(reinterpret_cast< char * >(bytes.data()), static_cast< std::streamsize >(size));

		/* A file that shrank meanwhile reads short: what was promised is not there. */
		if ( file.fail() || static_cast< uint64_t >(file.gcount()) != size )
		{
			TraceError{ClassId} << "Failed to read soundfont file '" << path << "' !";

			return false;
		}

		/* The bank takes the bytes: a refused parse frees them with it. */
		m_soundfont = Base::WaveFactory::Soundfont::fromBytes(std::move(bytes));

		// The member is null again here, so the accessors answer as for a resource without a bank.
		if ( m_soundfont == nullptr )
		{
			TraceError{ClassId} << "Failed to parse soundfont file '" << path << "' ! Invalid SF2 format.";

			return false;
		}

		return true;
	}
}
