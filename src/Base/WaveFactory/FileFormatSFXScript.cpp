/*
 * Loads a script into memory, parses it as JSON within a nesting limit and lets SFXScript build
 * the sound in the wave; writing is refused.
 */
#include "FileFormatSFXScript.hpp"

#include <string>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Base/Logging.hpp"
#include "SFXScript.hpp"

namespace Ovl::Base::WaveFactory
{
	bool
	FileFormatSFXScript::readStream (IO::ByteStream & stream, Wave< int16_t > & wave, const ReadOptions & options)
	{
		std::vector< std::byte > bytes;

		if ( !Internal::readWholeStream(stream, MaximumFileSize, ClassId, "FileFormatSFXScript::readStream()", bytes) )
		{
			return false;
		}

		// The bytes carry no terminating zero, so the text is built with an explicit length.
		const std::string text{reinterpret_cast< const char * >(bytes.data()), bytes.size()};
		const auto root = FastJSON::getRootFromString(text, StackLimit, false);

		if ( !root )
		{
			Logging::log(Severity::Error, ClassId, "FileFormatSFXScript::readStream(), the file is not a JSON document !");

			return false;
		}

		// The processor is constructed on the caller's wave, and its verdict is returned as this
		// method's own.
		SFXScript< int16_t > script{wave, options.frequency, options.limits, options.stopToken};

		return script.processScript(*root);
	}

	bool
	FileFormatSFXScript::writeStream (IO::ByteStream & /*stream*/, const Wave< int16_t > & /*wave*/, const WriteOptions & /*options*/) const
	{
		Logging::log(Severity::Error, ClassId, "FileFormatSFXScript::writeStream(), procedural-sound scripts are a read-only format !");

		return false;
	}
}
