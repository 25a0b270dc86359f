#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

#include "Base/ByteStream.hpp"
#include "Soundfont.hpp"
#include "Wave.hpp"

namespace Ovl::Base::WaveFactory
{
	namespace Internal
	{
		/**
		 * @brief Reads a whole stream into memory when it holds at most maximum bytes.
		 * @return False after a message under the tag, naming the operation, for a larger or unreadable stream.
		 */
		bool readWholeStream (IO::ByteStream & stream, uint64_t maximum, const char * tag, const char * operation, std::vector< std::byte > & bytes);
	}

	/** @brief How a sound file is read. */
	struct ReadOptions
	{
		/** @brief The frequency (Hz) at which procedural-sound scripts and MIDI files are rendered; decoded audio files keep their own. */
		uint32_t frequency{48000};
		/** @brief The bank MIDI files are rendered through; none renders them by additive synthesis. */
		std::shared_ptr< Soundfont > soundfont;
		/** @brief Ends a long decoding or rendering early (the read then fails); a default token never stops. */
		std::stop_token stopToken;
		/** @brief Bounds on the sound made from the file. */
		RenderLimits limits;
		/**
		 * @brief The most channels the sound may hold (what its player takes): a file of more is refused from its
		 * header, before anything is decoded. 0 takes any channel count the codec reads.
		 */
		uint8_t maximumChannels{0};
		/**
		 * @brief Stops once the header has been checked (channels, frequency, declared length): nothing is decoded and
		 * the wave is left untouched; true means the file's header announces a sound these options take.
		 */
		bool headerOnly{false};
	};

	/** @brief How a sound file is written. */
	struct WriteOptions
	{
		/**
		 * @brief The compression level of the lossy and compressed formats (FLAC, Ogg/Vorbis, Opus, MP3), from 0 (the
		 * least compression, the best quality) to 1; a negative value keeps the library's default.
		 */
		double compressionLevel{-1.0};
	};

	/**
	 * @brief The contract of a sound codec. A codec holds no state beyond its construction: one is made for each call.
	 * @note readStream() reads the whole stream into the wave, or logs and returns false leaving the wave untouched.
	 * writeStream() appends the complete file to the stream, or logs and returns false; read-only formats refuse.
	 */
	class FileFormatInterface
	{
		public:

			FileFormatInterface () noexcept = default;
			FileFormatInterface (const FileFormatInterface & copy) noexcept = default;
			FileFormatInterface (FileFormatInterface && other) noexcept = default;
			FileFormatInterface & operator= (const FileFormatInterface & copy) noexcept = default;
			FileFormatInterface & operator= (FileFormatInterface && other) noexcept = default;

			virtual ~FileFormatInterface () = default;

			/** @brief Decodes or renders the stream into the wave; false (after a message) on failure. */
			virtual bool readStream (IO::ByteStream & stream, Wave< int16_t > & wave, const ReadOptions & options) = 0;

			/** @brief Encodes the wave onto the stream; false (after a message) on failure. */
			virtual bool writeStream (IO::ByteStream & stream, const Wave< int16_t > & wave, const WriteOptions & options) const = 0;
	};
}
