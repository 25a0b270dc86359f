/*
 * Turns a MIDI stream into a wave in three steps: the bytes are loaded under the sequence's own
 * size limit, parsed into timed events, then rendered by the soundfont or by additive synthesis.
 */
#include "FileFormatMIDI.hpp"

#include <string>
#include <vector>

#include "AdditiveSynthesis.hpp"
#include "Base/Logging.hpp"
#include "MIDISequence.hpp"

namespace Ovl::Base::WaveFactory
{
	bool
	FileFormatMIDI::readStream (IO::ByteStream & stream, Wave< int16_t > & wave, const ReadOptions & options)
	{
		std::vector< std::byte > bytes;

		if ( !Internal::readWholeStream(stream, MIDISequence::MaximumFileSize, ClassId, "FileFormatMIDI::readStream()", bytes) )
		{
			return false;
		}

		MIDISequence sequence;

		// A refused file ends here, before a renderer has been given the wave; parse() has already
		// logged the reason.
		if ( !sequence.parse(bytes) )
		{
			return false;
		}

		if ( options.soundfont != nullptr )
		{
			return options.soundfont->render(sequence, wave, options.frequency, options.limits, options.stopToken);
		}

		return renderAdditive(sequence, wave, options.frequency, options.limits, options.stopToken);
	}

	bool
	FileFormatMIDI::writeStream (IO::ByteStream & /*stream*/, const Wave< int16_t > & /*wave*/, const WriteOptions & /*options*/) const
	{
		Logging::log(Severity::Error, ClassId, "FileFormatMIDI::writeStream(), MIDI is a read-only format !");

		return false;
	}
}
