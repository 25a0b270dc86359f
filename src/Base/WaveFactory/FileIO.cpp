/*
 * Reads and writes sound files by path, choosing the codec from the extension. Reading opens the
 * file, gives the stream to a codec made for this call and moves the decoded wave to the caller on
 * success. Writing runs its refusals first, encodes into memory, saves the bytes to a temporary
 * sibling and renames that onto the target, so a failure before the rename leaves the target as it
 * was.
 */
#include "FileIO.hpp"

#include <unistd.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "Base/FileStream.hpp"
#include "Base/IO.hpp"
#include "Base/Logging.hpp"
#include "Base/MemoryStream.hpp"
#include "FileFormatMIDI.hpp"
#include "FileFormatSFXScript.hpp"
#include "FileFormatSNDFile.hpp"

namespace Ovl::Base::WaveFactory::FileIO
{
	namespace
	{
		void
		logError (const std::string & message)
		{
			Logging::log(Severity::Error, ClassId, message);
		}

		/** @brief Renames the temporary file onto the target, refusing to replace an existing one unless asked. */
		bool
		moveIntoPlace (const std::filesystem::path & temporary, const std::filesystem::path & path, bool overwrite)
		{
			if ( overwrite )
			{
				return IO::renameFile(temporary, path);
			}

			std::error_code errorCode;

			// write() tests for an existing target before encoding, and a file can appear in
			// between. This rename detects that case itself and reports file_exists instead of
			// replacing the newcomer.
			if ( IO::renameWithoutReplacing(temporary, path, errorCode) )
			{
				return true;
			}

			if ( errorCode == std::errc::file_exists )
			{
				logError("write(), the file '" + path.string() + "' already exists !");
			}
			else
			{
				logError("write(), unable to move the new file onto '" + path.string() + "': " + errorCode.message() + " !");
			}

			return false;
		}
	}

	bool
	read (const std::filesystem::path & path, Wave< int16_t > & wave, const ReadOptions & options)
	{
		const auto pathText = path.string();

		if ( !IO::fileExists(path) )
		{
			logError("read(), the file '" + pathText + "' doesn't exist !");

			return false;
		}

		IO::FileStream stream{path, IO::FileStream::Mode::Read};

		if ( !stream.isOpen() )
		{
			logError("read(), unable to open '" + pathText + "' !");

			return false;
		}

		const auto extension = IO::getFileExtension(path, true);
		std::unique_ptr< FileFormatInterface > format;

		/* A script or a MIDI file has no header to check: it is rendered at the options' frequency, in one or two channels. */
		if ( options.headerOnly && (extension == "json" || extension == "mid" || extension == "midi") )
		{
			// Reached after the file was found and opened, so a missing or unreadable path still
			// fails; the content itself is not looked at.
			return true;
		}

		if ( extension == "json" )
		{
			format = std::make_unique< FileFormatSFXScript >();
		}
		else if ( extension == "mid" || extension == "midi" )
		{
			format = std::make_unique< FileFormatMIDI >();
		}
		else
		{
			// Other extensions, and a path with none, go to the library, which recognises the
			// format by content.
			format = std::make_unique< FileFormatSNDFile >();
		}

		/* Decoded aside: the caller's wave changes only on success. */
		Wave< int16_t > decoded;

		if ( !format->readStream(stream, decoded, options) )
		{
			logError("read(), unable to read '" + pathText + "' !");

			return false;
		}

		// After a header check decoded is still empty, and moving it would wipe the caller's wave.
		if ( !options.headerOnly )
		{
			wave = std::move(decoded);
		}

		return true;
	}

	bool
	write (const Wave< int16_t > & wave, const std::filesystem::path & path, bool overwrite, const WriteOptions & options)
	{
		const auto pathText = path.string();
		const auto extension = IO::getFileExtension(path, true);

		// Tested before canWrite(), which would refuse these too but with a less precise message.
		if ( extension == "mid" || extension == "midi" || extension == "json" )
		{
			logError("write(), the format '" + extension + "' of '" + pathText + "' is read-only !");

			return false;
		}

		if ( !FileFormatSNDFile::canWrite(extension) )
		{
			logError("write(), the file '" + pathText + "' format is not handled !");

			return false;
		}

		if ( !wave.isValid() )
		{
			logError("write(), the wave to write to '" + pathText + "' is not initialized !");

			return false;
		}

		// An early refusal that saves the encoding; without overwrite, moveIntoPlace() makes the
		// final decision.
		if ( !overwrite && IO::exists(path) )
		{
			logError("write(), the file '" + pathText + "' already exists !");

			return false;
		}

		std::vector< std::byte > bytes;
		IO::MemoryStream stream{bytes};

		if ( !FileFormatSNDFile{extension}.writeStream(stream, wave, options) )
		{
			// The codec has logged its reason, and nothing has reached the disk yet.
			return false;
		}

		// A sibling lies in the target's directory, so the rename does not have to cross file
		// systems.
		const auto temporary = IO::temporarySiblingPath(path);

		if ( !IO::filePutContents(temporary, bytes) )
		{
			::unlink(temporary.c_str());

			return false;
		}

		if ( !moveIntoPlace(temporary, path, overwrite) )
		{
			::unlink(temporary.c_str());

			return false;
		}

		return true;
	}
}
