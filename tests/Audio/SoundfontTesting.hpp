#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace Ovl::Tests::SoundfontTesting
{
	/** @brief Little-endian bytes of a SoundFont 2 file, chunk by chunk. */
	class RIFFWriter final
	{
		public:

			/** @brief The value in width bytes (zeros past the fourth). */
			RIFFWriter & integer (uint32_t value, size_t width)
			{
				for ( size_t index = 0; index < width; ++index )
				{
					m_bytes.push_back(index < 4 ? static_cast< uint8_t >(value >> (8 * index)) : 0);
				}

				return *this;
			}

			RIFFWriter & text (std::string_view value, size_t width)
			{
				for ( size_t index = 0; index < width; ++index )
				{
					m_bytes.push_back(index < value.size() ? static_cast< uint8_t >(value[index]) : 0);
				}

				return *this;
			}

			RIFFWriter & bytes (const std::vector< uint8_t > & value)
			{
				m_bytes.insert(m_bytes.end(), value.begin(), value.end());

				return *this;
			}

			/** @brief A chunk: its identifier, its size and its data, padded to an even size. */
			RIFFWriter & chunk (std::string_view identifier, const RIFFWriter & data)
			{
				this->text(identifier, 4).integer(static_cast< uint32_t >(data.m_bytes.size()), 4).bytes(data.m_bytes);

				if ( data.m_bytes.size() % 2 != 0 )
				{
					m_bytes.push_back(0);
				}

				return *this;
			}

			/** @brief A list chunk ("LIST" or "RIFF") of this form type holding the chunks. */
			RIFFWriter & list (std::string_view identifier, std::string_view type, const RIFFWriter & chunks)
			{
				RIFFWriter body;
				body.text(type, 4).bytes(chunks.m_bytes);

				return this->chunk(identifier, body);
			}

			[[nodiscard]]
			const std::vector< uint8_t > & data () const noexcept { return m_bytes; }

		private:

			std::vector< uint8_t > m_bytes;
	};

	/* The frequency of the bank's one sample, its rate and the key it sounds at unchanged. */
	constexpr double SineFrequency{440.0};
	constexpr uint32_t SineSampleRate{4400};
	constexpr uint32_t SineRootKey{69};

	/**
	 * @brief A SoundFont 2 bank of one preset, "Sine" (bank 0, program 0), whose one instrument loops a sine of
	 * SineFrequency Hz recorded at SineRootKey: MIDI key k sounds at 440 × 2^((k − 69) / 12) Hz.
	 */
	inline
	std::vector< uint8_t >
	sineBank ()
	{
		/* Four cycles of 10 frames, the middle two looped, then the 46 zero frames the format asks for: a small bank,
		 * whose every truncation is cheap to try. */
		constexpr uint32_t Frames{40};
		RIFFWriter samples;

		for ( uint32_t frame = 0; frame < Frames + 46; ++frame )
		{
			const double value = frame < Frames ? 0.5 * std::sin(2.0 * std::numbers::pi * SineFrequency * frame / SineSampleRate) : 0.0;
			samples.integer(static_cast< uint16_t >(static_cast< int16_t >(std::lround(value * 32767.0))), 2);
		}

		RIFFWriter version, engine, name;
		version.integer(2, 2).integer(1, 2);
		engine.text("EMU8000", 8);
		name.text("Ovalis sine bank", 18);

		RIFFWriter information;
		information.chunk("ifil", version).chunk("isng", engine).chunk("INAM", name);

		RIFFWriter sampleData;
		sampleData.chunk("smpl", samples);

		RIFFWriter presets, presetBags, presetModulators, presetGenerators, instruments, instrumentBags, instrumentModulators, instrumentGenerators, sampleHeaders;
		presets.text("Sine", 20).integer(0, 2).integer(0, 2).integer(0, 2).integer(0, 4).integer(0, 4).integer(0, 4);
		presets.text("EOP", 20).integer(0, 2).integer(0, 2).integer(1, 2).integer(0, 4).integer(0, 4).integer(0, 4);
		presetBags.integer(0, 2).integer(0, 2).integer(1, 2).integer(0, 2);
		presetModulators.integer(0, 10);
		/* Generator 41: the instrument. */
		presetGenerators.integer(41, 2).integer(0, 2).integer(0, 4);
		instruments.text("Sine", 20).integer(0, 2).text("EOI", 20).integer(1, 2);
		instrumentBags.integer(0, 2).integer(0, 2).integer(2, 2).integer(0, 2);
		instrumentModulators.integer(0, 10);
		/* Generator 54 (sample modes) 1: loop continuously; generator 53: the sample, last of the zone. */
		instrumentGenerators.integer(54, 2).integer(1, 2).integer(53, 2).integer(0, 2).integer(0, 4);
		sampleHeaders.text("Sine", 20).integer(0, 4).integer(Frames, 4).integer(10, 4).integer(30, 4).integer(SineSampleRate, 4)
			.integer(SineRootKey, 1).integer(0, 1).integer(0, 2).integer(1, 2);
		sampleHeaders.text("EOS", 20).integer(0, 4).integer(0, 4).integer(0, 4).integer(0, 4).integer(0, 4).integer(0, 1).integer(0, 1).integer(0, 2).integer(0, 2);

		RIFFWriter presetData;
		presetData.chunk("phdr", presets).chunk("pbag", presetBags).chunk("pmod", presetModulators).chunk("pgen", presetGenerators)
			.chunk("inst", instruments).chunk("ibag", instrumentBags).chunk("imod", instrumentModulators).chunk("igen", instrumentGenerators)
			.chunk("shdr", sampleHeaders);

		RIFFWriter lists, file;
		lists.list("LIST", "INFO", information).list("LIST", "sdta", sampleData).list("LIST", "pdta", presetData);
		file.list("RIFF", "sfbk", lists);

		return file.data();
	}
}
