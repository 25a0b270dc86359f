#pragma once

#include <string>
#include <string_view>

#include "FileFormatInterface.hpp"

namespace Ovl::Base::WaveFactory
{
	/**
	 * @brief The general audio codec over libsndfile: reads any format the library decodes (WAV, AIFF, FLAC, Ogg/Vorbis,
	 * Opus, MP3 and others, recognised by their content) at the file's own frequency and channel count, and writes
	 * 16-bit WAV, AIFF and FLAC, Ogg/Vorbis, Opus and MP3.
	 * @note Reading decodes block by block and refuses, before going further, a file whose declared or decoded length
	 * passes the read limits, a channel count outside [1, 255] (or past the options' maximumChannels) or a frequency
	 * outside [1, 768000] Hz, and an AU file whose header puts its samples past the end of the file.
	 */
	class FileFormatSNDFile final : public FileFormatInterface
	{
		public:

			static constexpr auto ClassId{"WaveFactory::FileFormatSNDFile"};

			/** @brief A codec that writes the format of a lower-case extension (reading ignores it). */
			explicit FileFormatSNDFile (std::string extension = {}) noexcept : m_extension{std::move(extension)} {}

			/** @brief Whether writeStream() handles a lower-case extension: wav, aif, aiff, flac, ogg, oga, opus, mp3. */
			[[nodiscard]]
			static bool canWrite (std::string_view extension) noexcept;

			/** @copydoc FileFormatInterface::readStream */
			bool readStream (IO::ByteStream & stream, Wave< int16_t > & wave, const ReadOptions & options) override;

			/** @copydoc FileFormatInterface::writeStream */
			bool writeStream (IO::ByteStream & stream, const Wave< int16_t > & wave, const WriteOptions & options) const override;

		private:

			std::string m_extension;
	};
}
