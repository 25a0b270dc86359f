/*
 * Connects ByteStream to libsndfile through a set of C callbacks, so that the library decodes from
 * and encodes to a stream instead of a named file. Reading opens the stream, checks what the
 * header declares against the options, then decodes block by block into a vector that is moved
 * into the wave at the end. Writing picks the library format from the extension, has the library
 * check it against the wave, then encodes the frames in one call and closes the file. The stream
 * must outlive the library handle, since the callbacks reach it through a raw pointer.
 */
#include "FileFormatSNDFile.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include <sndfile.h>

#include "Base/Logging.hpp"

namespace Ovl::Base::WaveFactory
{
	namespace
	{
		/** @brief Frames decoded per library call. */
		constexpr sf_count_t BlockFrames{4096};
		// The highest frequency in Hz taken when reading and when writing; 768000 itself passes.
		constexpr int MaximumFrequency{768000};

		// In this callback and the next ones, userData is the stream's address as given to
		// sf_open_virtual().
		sf_count_t
		streamLength (void * userData)
		{
			return static_cast< sf_count_t >(static_cast< IO::ByteStream * >(userData)->size());
		}

		sf_count_t
		streamSeek (sf_count_t offset, int whence, void * userData)
		{
			// The library's whence (SEEK_SET, SEEK_CUR or SEEK_END) is handed on unchanged, so
			// ByteStream::seek() has to number its origins the same way.
			return static_cast< IO::ByteStream * >(userData)->seek(offset, whence);
		}

		sf_count_t
		streamRead (void * destination, sf_count_t count, void * userData)
		{
			auto * stream = static_cast< IO::ByteStream * >(userData);
			const auto position = stream->tell();

			// Returning 0 bytes tells the library that the data has ended. Leaving here at or past
			// the end also keeps the subtraction below from wrapping around.
			if ( count <= 0 || position < 0 || static_cast< uint64_t >(position) >= stream->size() )
			{
				return 0;
			}

			/* The library asks for more than remains near the end: give what there is. */
			const auto available = std::min< uint64_t >(static_cast< uint64_t >(count), stream->size() - static_cast< uint64_t >(position));

			// The stream's read() answers yes or no, so the request is delivered whole or counted
			// as 0. With 100 bytes left and 4096 asked for, 100 are read and reported.
			return stream->read(destination, available) ? static_cast< sf_count_t >(available) : 0;
		}

		sf_count_t
		streamWrite (const void * source, sf_count_t count, void * userData)
		{
			if ( count <= 0 )
			{
				return 0;
			}

			// A failed write is reported as 0 bytes, which the library sees as a short write.
			return static_cast< IO::ByteStream * >(userData)->write(source, static_cast< uint64_t >(count)) ? count : 0;
		}

		sf_count_t
		streamTell (void * userData)
		{
			return static_cast< IO::ByteStream * >(userData)->tell();
		}

		struct FileCloser
		{
			// Closes the handle on the early returns. The result of sf_close() is dropped here,
			// which is why writeStream() closes by hand on success.
			void operator() (SNDFILE * file) const noexcept { sf_close(file); }
		};

		/**
		 * @brief Where an AU file's header puts its samples (its big-endian data offset) when the stream starts with
		 * one; the stream is left at its start.
		 */
		std::optional< uint64_t >
		auDataOffset (IO::ByteStream & stream)
		{
			std::array< uint8_t, 8 > header{};
			// The tests run in order and stop at the first failure, so a stream under 8 bytes is
			// not read at all. Four bytes hold the magic ".snd" and the next four the offset.
			const bool read = stream.size() >= header.size() && stream.seek(0, IO::ByteStream::FromStart) == 0 && stream.read(header.data(), header.size());
			// Rewinds even after a failed read, so that sf_open_virtual() starts from the first
			// byte.
			stream.seek(0, IO::ByteStream::FromStart);

			if ( !read || header[0] != '.' || header[1] != 's' || header[2] != 'n' || header[3] != 'd' )
			{
				return std::nullopt;
			}

			// Bytes 00 00 00 18 give 24. Each byte is widened to 64 bits before its shift, so a
			// high first byte cannot reach a sign bit.
			return (uint64_t{header[4]} << 24U) | (uint64_t{header[5]} << 16U) | (uint64_t{header[6]} << 8U) | uint64_t{header[7]};
		}

		/** @brief The library's major and sub-format of a lower-case extension, or 0. */
		int
		formatOf (std::string_view extension) noexcept
		{
			if ( extension == "wav" )
			{
				return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
			}

			if ( extension == "aif" || extension == "aiff" )
			{
				return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
			}

			if ( extension == "flac" )
			{
				return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
			}

			if ( extension == "ogg" || extension == "oga" )
			{
				return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
			}

			if ( extension == "opus" )
			{
				// Same Ogg container as above; the sub-format alone selects Opus instead of
				// Vorbis.
				return SF_FORMAT_OGG | SF_FORMAT_OPUS;
			}

			if ( extension == "mp3" )
			{
				return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
			}

			// No format combination equals 0, so canWrite() and writeStream() both take it as "not
			// handled".
			return 0;
		}
	}

	bool
	FileFormatSNDFile::canWrite (std::string_view extension) noexcept
	{
		return formatOf(extension) != 0;
	}

	bool
	FileFormatSNDFile::readStream (IO::ByteStream & stream, Wave< int16_t > & wave, const ReadOptions & options)
	{
		const auto refuse = [] (const std::string & reason) {
			Logging::log(Severity::Error, ClassId, "FileFormatSNDFile::readStream(), " + reason + " !");

			return false;
		};

		/* A header that puts the samples past the end of the file is told as such: the library reads it as a sound of
		 * no frame. */
		if ( const auto offset = auDataOffset(stream); offset.has_value() && *offset > stream.size() )
		{
			return refuse("the AU header puts its samples at byte " + std::to_string(*offset) + ", past the end of the file's " + std::to_string(stream.size()) + " bytes");
		}

		SF_VIRTUAL_IO callbacks{streamLength, streamSeek, streamRead, streamWrite, streamTell};
		SF_INFO info{};
		// SF_INFO is zeroed before a read, as the library asks, and comes back filled from the
		// header.
		const std::unique_ptr< SNDFILE, FileCloser > file{sf_open_virtual(&callbacks, SFM_READ, &info, &stream)};

		if ( file == nullptr )
		{
			// There is no handle after a failed opening; a null one asks the library for the error
			// of that last attempt.
			return refuse(std::string{"the data is not a sound file the library decodes: "} + sf_strerror(nullptr));
		}

		// The upper bound also makes the cast to uint8_t below exact.
		if ( info.channels < 1 || info.channels > 255 )
		{
			return refuse("the channel count " + std::to_string(info.channels) + " lies outside [1, 255]");
		}

		if ( info.samplerate < 1 || info.samplerate > MaximumFrequency )
		{
			return refuse("the frequency " + std::to_string(info.samplerate) + " Hz lies outside [1, " + std::to_string(MaximumFrequency) + "] Hz");
		}

		if ( options.maximumChannels != 0 && info.channels > options.maximumChannels )
		{
			return refuse("the file holds " + std::to_string(info.channels) + " channels, more than the " + std::to_string(options.maximumChannels) + " its player takes (refused before decoding)");
		}

		const auto channels = static_cast< uint8_t >(info.channels);
		const auto frequency = static_cast< uint32_t >(info.samplerate);
		const auto & limits = options.limits;

		/* The declared length, when the format tells it, is refused before anything is decoded. */
		if ( info.frames > 0 && info.frames < SF_COUNT_MAX )
		{
			// A length of 0 or SF_COUNT_MAX means that the header does not tell it; such a file is
			// measured while it is decoded.
			const auto declared = static_cast< size_t >(info.frames);

			// The duration follows from the frames: 480000 frames at 48000 Hz count as 10 seconds,
			// whatever the channel count.
			if ( !checkRenderSize(ClassId, "FileFormatSNDFile::readStream()", static_cast< double >(declared) / frequency, declared, channels, limits) )
			{
				return false;
			}
		}

		if ( options.headerOnly )
		{
			return true;
		}

		// The tighter of two bounds, in frames. With limits of 1000000 samples and 10 seconds, a
		// stereo file at 44100 Hz gets min(500000, 441000) = 441000 frames. The max() with 0.0
		// keeps a negative duration out of the unsigned cast.
		const auto limitFrames = std::min(std::min(limits.maximumSampleCount, Wave< int16_t >::MaxSampleCount) / channels, static_cast< size_t >(std::max(0.0, std::floor(limits.maximumDuration * frequency))));
		std::vector< int16_t > samples;
		std::vector< int16_t > block(static_cast< size_t >(BlockFrames) * channels);
		/* Integer formats are read as they are; the decoders of float data clip at full scale instead of wrapping. */
		sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

		/* The declared length sizes the first allocation, up to 16 Mi samples: a header may lie about it. */
		if ( info.frames > 0 && info.frames < SF_COUNT_MAX )
		{
			samples.reserve(std::min(static_cast< size_t >(info.frames) * channels, size_t{1} << 24));
		}

		while ( true )
		{
			// Polled once per block, so a stop request waits for at most the block being decoded.
			if ( options.stopToken.stop_requested() )
			{
				Logging::log(Severity::Warning, ClassId, "FileFormatSNDFile::readStream(), stopped before the end !");

				return false;
			}

			// The count is in frames, not samples: 4096 stereo frames fill 8192 values of the
			// block.
			const auto read = sf_readf_short(file.get(), block.data(), BlockFrames);

			if ( read <= 0 )
			{
				break;
			}

			// Tested before the append, so the vector stays within the limit even when the header
			// declared too few frames or none.
			if ( samples.size() / channels + static_cast< size_t >(read) > limitFrames )
			{
				// checkRenderSize() is asked first, and refuse() adds its message when that check
				// lets the size pass; the result is false either way.
				return checkRenderSize(ClassId, "FileFormatSNDFile::readStream()", static_cast< double >(samples.size() / channels + static_cast< size_t >(read)) / frequency, samples.size() / channels + static_cast< size_t >(read), channels, limits) && refuse("the decoded sound passes the read limits");
			}

			// Copies just the values decoded by this call, since the last block is usually shorter
			// and the rest of the buffer holds older samples.
			samples.insert(samples.end(), block.begin(), block.begin() + static_cast< std::ptrdiff_t >(read * channels));
		}

		if ( samples.empty() )
		{
			return refuse("the file holds no sound");
		}

		return wave.initialize(std::move(samples), channels, frequency);
	}

	// Once the encoder has started, a failure may leave part of a file in the stream.
	// FileIO::write() encodes into memory, so it can drop those bytes.
	bool
	FileFormatSNDFile::writeStream (IO::ByteStream & stream, const Wave< int16_t > & wave, const WriteOptions & options) const
	{
		const auto refuse = [] (const std::string & reason) {
			Logging::log(Severity::Error, ClassId, "FileFormatSNDFile::writeStream(), " + reason + " !");

			return false;
		};

		const auto format = formatOf(m_extension);

		if ( format == 0 )
		{
			return refuse("the format '" + m_extension + "' is not written");
		}

		// The frequency bound also keeps the cast to int below exact.
		if ( !wave.isValid() || wave.frequency() > static_cast< uint32_t >(MaximumFrequency) )
		{
			return refuse("the wave is not initialized");
		}

		SF_INFO info{};
		info.samplerate = static_cast< int >(wave.frequency());
		info.channels = wave.channelCount();
		info.format = format;

		// Asking the library before the encoder is opened refuses an unsupported combination with
		// nothing written to the stream.
		if ( sf_format_check(&info) == 0 )
		{
			return refuse("the format '" + m_extension + "' cannot hold " + std::to_string(wave.channelCount()) + " channels at " + std::to_string(wave.frequency()) + " Hz");
		}

		SF_VIRTUAL_IO callbacks{streamLength, streamSeek, streamRead, streamWrite, streamTell};
		std::unique_ptr< SNDFILE, FileCloser > file{sf_open_virtual(&callbacks, SFM_WRITE, &info, &stream)};

		if ( file == nullptr )
		{
			return refuse(std::string{"unable to start the encoder: "} + sf_strerror(nullptr));
		}

		if ( options.compressionLevel >= 0.0 )
		{
			// Sent before the first frame, since it configures the encoder. A level of 1.5 is
			// lowered to 1.0, and a negative one does not get here.
			double level = std::min(options.compressionLevel, 1.0);
			sf_command(file.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof(level));
		}

		const auto frames = static_cast< sf_count_t >(wave.frameCount());

		// Takes the interleaved samples as whole frames; a smaller count than asked means that the
		// encoder or streamWrite() failed on the way.
		if ( sf_writef_short(file.get(), wave.data().data(), frames) != frames )
		{
			return refuse(std::string{"the encoder failed: "} + sf_strerror(file.get()));
		}

		/* Closing completes the headers and flushes the encoders' last blocks. */
		if ( sf_close(file.release()) != 0 )
		{
			// The handle was released from its owner before closing, so this return does not close
			// it a second time.
			return refuse("the encoder failed to complete the file");
		}

		return true;
	}
}
