#pragma once

#include "FileFormatInterface.hpp"

namespace Ovl::Base::WaveFactory
{
	/**
	 * @brief Renders standard MIDI files (read only): through the read options' soundfont when one is given, else by
	 * additive synthesis (renderAdditive()), as a stereo wave at the read options' frequency.
	 * @note The file is refused beyond MIDISequence::MaximumFileSize bytes; the rendering is bounded by the read limits.
	 */
	class FileFormatMIDI final : public FileFormatInterface
	{
		public:

			static constexpr auto ClassId{"WaveFactory::FileFormatMIDI"};

			/** @copydoc FileFormatInterface::readStream */
			bool readStream (IO::ByteStream & stream, Wave< int16_t > & wave, const ReadOptions & options) override;

			/** @brief Refuses: MIDI is a read-only format. */
			bool writeStream (IO::ByteStream & stream, const Wave< int16_t > & wave, const WriteOptions & options) const override;
	};
}
