/*
 * Loads files into strings and byte vectors after checking what they are and how large they are.
 * The whole-file overloads share one template that opens the file, takes its size from the open
 * stream, applies the limit if there is one, allocates and reads. The range form follows the same
 * order but checks its bounds in place of a limit. Failures come back as false, with a log line
 * except for an empty path or an empty range.
 */
#include "IO.hpp"

/* Reading whole files and ranges of them, within the read limits and their one refusal. */

#include <exception>
#include <fstream>

#include "IO.Internal.hpp"
#include "LargePages.hpp"

namespace Ovl::Base::IO
{
	namespace
	{
		/* The messages of one form of the whole-file read. */
		struct ReadMessages
		{
			std::string_view openPrefix;
			std::string_view openSuffix;
			std::string_view unknownSizePrefix;
			std::string_view unknownSizeSuffix;
			std::string_view readPrefix;
			std::string_view readSuffix;
		};

		constexpr ReadMessages StringReadMessages{
			"IO::fileGetContents(), unable to read ", " file.",
			"IO::fileGetContents(), the size of ", " is unknown (a pseudo-file is not read whole).",
			"IO::fileGetContents(), error reading ", " file."};

		constexpr ReadMessages VectorReadMessages{
			"fileGetContents: cannot open ", "",
			"fileGetContents: the size of ", " is unknown (a pseudo-file is not read whole)",
			"fileGetContents: read error on ", ""};

		/* Reads a whole regular file into a contiguous container of one-byte elements; a file past the limit (when one
		 * is given) is refused before anything is allocated. */
		template< typename container_t >
		bool
		readWholeFile (const fs::path & path, container_t & content, const ReadMessages & messages, const ReadLimit * limit = nullptr)
		{
			if ( path.empty() )
			{
				return false;
			}

			std::ifstream stream;

			if ( !openInputFile(path, stream, std::ios::binary) )
			{
				logError(compose(messages.openPrefix, path, messages.openSuffix));

				return false;
			}

			// The size comes from the open stream, so it belongs to the file being read even if
			// the path is renamed or replaced meanwhile. The call also puts the stream back at the
			// start.
			const auto size = fileSizeFromStream(stream);

			if ( size == UnknownSize )
			{
				logError(compose(messages.unknownSizePrefix, path, messages.unknownSizeSuffix));

				return false;
			}

			if ( limit != nullptr && !withinReadLimit(path, size, *limit, TracerTag) )
			{
				return false;
			}

			try
			{
				/* A large file is read into huge pages: far fewer page faults. */
				content.reserve(static_cast< size_t >(size));
				// The order matters: reserve gives the memory its address, the advice comes while
				// fresh pages are still untouched, and resize then writes zeros into them, which
				// is what faults them in.
				adviseLargePages(content.data(), content.capacity());
				content.resize(static_cast< size_t >(size));
			}
			catch ( const std::exception & )
			{
				logError(compose(messages.readPrefix, path, messages.readSuffix));

				return false;
			}

			stream.read(reinterpret_cast< char * >(content.data()), static_cast< std::streamsize >(size));

			// A file that shrank since it was measured gives fewer bytes and sets failbit, so a
			// short read counts as an error; bytes added meanwhile are left unread.
			if ( stream.fail() )
			{
				logError(compose(messages.readPrefix, path, messages.readSuffix));

				return false;
			}

			return true;
		}
	}

	bool
	fileGetContents (const fs::path & path, std::string & content)
	{
		return readWholeFile(path, content, StringReadMessages);
	}

	template< typename element_t >
	requires std::same_as< element_t, uint8_t > || std::same_as< element_t, std::byte >
	bool
	fileGetContents (const fs::path & path, std::vector< element_t > & content)
	{
		return readWholeFile(path, content, VectorReadMessages);
	}

	std::optional< std::string >
	readLimitRefusal (const fs::path & path, uint64_t size, const ReadLimit & limit)
	{
		// The limit itself is allowed: with maximumBytes 1024, a size of 1024 passes and 1025
		// gives the refusal text.
		if ( size <= limit.maximumBytes )
		{
			return std::nullopt;
		}

		std::string refusal{"The "};
		refusal += limit.kind;
		refusal += " '" + path.string() + "' is " + std::to_string(size) + " bytes, above the cap of " + std::to_string(limit.maximumBytes) + " bytes";

		if ( !limit.setting.empty() )
		{
			refusal += " (";
			refusal += limit.setting;
			refusal += ")";
		}

		return refusal + ", refused !";
	}

	bool
	withinReadLimit (const fs::path & path, uint64_t size, const ReadLimit & limit, const char * tag)
	{
		const auto refusal = readLimitRefusal(path, size, limit);

		if ( refusal.has_value() )
		{
			const Logging::Subject about{path.native()};

			Logging::log(Severity::Error, tag, *refusal);
		}

		return !refusal.has_value();
	}

	bool
	fileGetContents (const fs::path & path, std::string & content, const ReadLimit & limit)
	{
		// The other whole-file overloads may leave old or partly read bytes behind on failure;
		// this one empties the string whatever the cause.
		if ( !readWholeFile(path, content, StringReadMessages, &limit) )
		{
			content.clear();

			return false;
		}

		return true;
	}

	bool
	fileGetRange (const fs::path & path, uint64_t offset, uint64_t length, std::vector< std::byte > & out)
	{
		out.clear();

		if ( length == 0 || path.empty() )
		{
			return false;
		}

		std::ifstream stream;

		if ( !openInputFile(path, stream, std::ios::binary) )
		{
			logError(compose("fileGetRange: cannot open ", path, ""));

			return false;
		}

		const auto size = fileSizeFromStream(stream);

		if ( size == UnknownSize )
		{
			logError(compose("fileGetRange: cannot read the size of ", path, ""));

			return false;
		}

		// Compared by subtraction, as offset + length could wrap round in 64 bits. With size 100
		// and offset 90, ten bytes remain, so length 10 passes and 20 is refused. The first test
		// keeps size - offset from going below zero.
		if ( offset > size || length > size - offset )
		{
			logError("fileGetRange: the range [" + std::to_string(offset) + ", +" + std::to_string(length) + ") is out of " + path.native());

			return false;
		}

		try
		{
			out.resize(static_cast< size_t >(length));
		}
		catch ( const std::exception & )
		{
			out.clear();
			logError(compose("fileGetRange: read error on ", path, ""));

			return false;
		}

		stream.seekg(static_cast< std::streamoff >(offset), std::ios::beg);
		stream.read(reinterpret_cast< char * >(out.data()), static_cast< std::streamsize >(length));

		if ( stream.fail() )
		{
			out.clear();
			logError(compose("fileGetRange: read error on ", path, ""));

			return false;
		}

		return true;
	}

	// The template body is visible only here, so an element type used elsewhere needs its
	// instantiation in this list.
	template bool fileGetContents (const fs::path &, std::vector< uint8_t > &);
	template bool fileGetContents (const fs::path &, std::vector< std::byte > &);
}
