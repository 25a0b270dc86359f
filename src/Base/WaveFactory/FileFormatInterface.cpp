/*
 * Loads a whole stream into a byte vector for the codecs that parse from memory, refusing an
 * oversized stream before it allocates.
 */
#include "FileFormatInterface.hpp"

#include <string>

#include "Base/Logging.hpp"

namespace Ovl::Base::WaveFactory::Internal
{
	bool
	readWholeStream (IO::ByteStream & stream, uint64_t maximum, const char * tag, const char * operation, std::vector< std::byte > & bytes)
	{
		const auto size = stream.size();

		if ( size > maximum )
		{
			Logging::log(Severity::Error, tag, std::string{operation} + ", the file of " + std::to_string(size) + " bytes is larger than the limit of " + std::to_string(maximum) + " bytes !");

			return false;
		}

		// The size was held to maximum above, so this allocation is bounded; earlier contents of
		// bytes are overwritten.
		bytes.resize(static_cast< size_t >(size));

		if ( stream.seek(0, IO::ByteStream::FromStart) != 0 || !stream.read(bytes.data(), size) )
		{
			Logging::log(Severity::Error, tag, std::string{operation} + ", unable to read the file !");

			return false;
		}

		return true;
	}
}
