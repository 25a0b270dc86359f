#pragma once


#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "Base/WaveFactory/Wave.hpp"
#include "Support/ExternalTool.hpp"

namespace Ovl::Tests::WaveTesting
{
	using Ovl::Base::WaveFactory::Wave;

	/** @brief The General MIDI bank that scripts/setup.sh installs (fluid-soundfont-gm). */
	inline const std::filesystem::path GeneralMIDIBank{"/usr/share/sounds/sf2/FluidR3_GM.sf2"};

	/** @brief The absolute peak of one channel (or of all channels) over frames [first, last), in full-scale units. */
	inline
	float
	peak (const Wave< int16_t > & wave, size_t first, size_t last, int channel = -1)
	{
		const size_t channels = wave.channelCount();
		float loudest = 0.0F;

		for ( size_t frame = first; frame < std::min(last, wave.frameCount()); ++frame )
		{
			for ( size_t index = 0; index < channels; ++index )
			{
				if ( channel < 0 || static_cast< size_t >(channel) == index )
				{
					loudest = std::max(loudest, std::abs(static_cast< float >(wave.data()[frame * channels + index])) / 32767.0F);
				}
			}
		}

		return loudest;
	}

	/** @brief The frequency (Hz) of the strongest bin of a radix-2 FFT over size frames of channel 0 from frame first (Hann window). */
	inline
	double
	dominantFrequency (const Wave< int16_t > & wave, size_t first, size_t size)
	{
		std::vector< std::complex< double > > bins(size);
		const size_t channels = wave.channelCount();

		for ( size_t index = 0; index < size; ++index )
		{
			const auto window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast< double >(index) / static_cast< double >(size - 1));
			bins[index] = window * wave.data()[(first + index) * channels];
		}

		/* Bit-reversal permutation, then the butterflies. */
		for ( size_t index = 1, reversed = 0; index < size; ++index )
		{
			size_t bit = size >> 1;
			for ( ; (reversed & bit) != 0; bit >>= 1 )
			{
				reversed ^= bit;
			}
			reversed ^= bit;

			if ( index < reversed )
			{
				std::swap(bins[index], bins[reversed]);
			}
		}

		for ( size_t length = 2; length <= size; length <<= 1 )
		{
			const auto angle = -2.0 * std::numbers::pi / static_cast< double >(length);
			const std::complex< double > unit{std::cos(angle), std::sin(angle)};

			for ( size_t start = 0; start < size; start += length )
			{
				std::complex< double > twiddle{1.0, 0.0};

				for ( size_t offset = 0; offset < length / 2; ++offset )
				{
					const auto even = bins[start + offset];
					const auto odd = bins[start + offset + length / 2] * twiddle;
					bins[start + offset] = even + odd;
					bins[start + offset + length / 2] = even - odd;
					twiddle *= unit;
				}
			}
		}

		size_t strongest = 1;

		for ( size_t index = 1; index < size / 2; ++index )
		{
			if ( std::abs(bins[index]) > std::abs(bins[strongest]) )
			{
				strongest = index;
			}
		}

		return static_cast< double >(strongest) * wave.frequency() / static_cast< double >(size);
	}

	/** @brief Assembles a standard MIDI file: a header and tracks of timed events. */
	class MIDIFileBuilder final
	{
		public:

			/** @brief A file of the format with ticks per quarter note (or an SMPTE division word). */
			MIDIFileBuilder (uint16_t format, uint16_t division) : m_format{format}, m_division{division} {}

			/** @brief Starts a new track; events go to the last track started. */
			MIDIFileBuilder & track () { m_tracks.emplace_back(); return *this; }

			/** @brief An event after delta ticks, with its raw bytes (status included, or left out for running status). */
			MIDIFileBuilder &
			event (uint32_t delta, std::initializer_list< uint8_t > bytes)
			{
				auto & data = m_tracks.back();
				appendVariableLength(data, delta);
				data.insert(data.end(), bytes.begin(), bytes.end());

				return *this;
			}

			/** @brief A tempo change, in microseconds per quarter note. */
			MIDIFileBuilder &
			tempo (uint32_t delta, uint32_t microseconds)
			{
				return this->event(delta, {0xFF, 0x51, 0x03, static_cast< uint8_t >(microseconds >> 16), static_cast< uint8_t >(microseconds >> 8), static_cast< uint8_t >(microseconds)});
			}

			/** @brief The end-of-track meta event. */
			MIDIFileBuilder & end (uint32_t delta = 0) { return this->event(delta, {0xFF, 0x2F, 0x00}); }

			/** @brief The file's bytes. */
			[[nodiscard]]
			std::vector< std::byte >
			bytes () const
			{
				std::vector< uint8_t > file{'M', 'T', 'h', 'd', 0, 0, 0, 6};
				appendBigEndian(file, m_format, 2);
				appendBigEndian(file, static_cast< uint32_t >(m_tracks.size()), 2);
				appendBigEndian(file, m_division, 2);

				for ( const auto & data : m_tracks )
				{
					file.insert(file.end(), {'M', 'T', 'r', 'k'});
					appendBigEndian(file, static_cast< uint32_t >(data.size()), 4);
					file.insert(file.end(), data.begin(), data.end());
				}

				std::vector< std::byte > result(file.size());
				std::transform(file.begin(), file.end(), result.begin(), [] (uint8_t value) { return static_cast< std::byte >(value); });

				return result;
			}

			static void
			appendVariableLength (std::vector< uint8_t > & data, uint32_t value)
			{
				uint8_t groups[5];
				size_t count = 0;

				do
				{
					groups[count++] = static_cast< uint8_t >(value & 0x7F);
					value >>= 7;
				}
				while ( value != 0 );

				while ( count > 0 )
				{
					--count;
					data.push_back(static_cast< uint8_t >(groups[count] | (count > 0 ? 0x80 : 0)));
				}
			}

			static void
			appendBigEndian (std::vector< uint8_t > & data, uint32_t value, size_t width)
			{
				for ( size_t index = width; index > 0; --index )
				{
					data.push_back(static_cast< uint8_t >(value >> (8 * (index - 1))));
				}
			}

		private:

			uint16_t m_format;
			uint16_t m_division;
			std::vector< std::vector< uint8_t > > m_tracks;
	};

	/**
	 * @brief Two notes on one track at 120 beats per minute and 480 ticks per quarter note (a quarter note = 0.5 s):
	 * A4 (program 0) over [0.5 s, 1.0 s), then E5 over [2.0 s, 2.5 s); the track ends at 3.0 s.
	 */
	inline
	std::vector< std::byte >
	twoNoteFile ()
	{
		MIDIFileBuilder builder{0, 480};
		builder.track()
			.tempo(0, 500000)
			.event(0, {0xC0, 0})
			.event(480, {0x90, 69, 100})
			.event(480, {0x80, 69, 0})
			.event(960, {0x90, 76, 100})
			.event(480, {76, 0})
			.end(480);

		return builder.bytes();
	}

	/** @brief Skips the test when a file the setup script installs is missing; fails under continuous integration. */
#define OVALIS_REQUIRE_FILE(filePath) \
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(filePath), "The file '" << (filePath) << "'")
}
