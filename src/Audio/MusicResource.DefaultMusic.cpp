#include "MusicResource.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "Base/WaveFactory/Synthesizer.hpp"

namespace Ovl::Audio
{
	using Base::WaveFactory::Synthesizer;

	namespace
	{
		/** @brief One note of the default melody: start and length in beats, frequency in Hz. */
		struct Note
		{
			float start;
			float length;
			float frequency;
		};

		/* One pattern of 19.1 beats, sorted by start: a phrase in G major rising to A5 and falling back to E4. */
		constexpr std::array< Note, 47 > Melody{{
			{0.0F, 0.58F, 523.25F}, {0.58F, 0.31F, 783.99F}, {0.89F, 0.29F, 739.99F}, {1.18F, 0.6F, 783.99F},
			{1.78F, 0.6F, 880.00F}, {2.38F, 0.31F, 783.99F}, {2.69F, 0.29F, 659.25F}, {2.98F, 0.58F, 587.33F},
			{3.56F, 0.31F, 659.25F}, {3.87F, 0.29F, 587.33F}, {4.16F, 0.3F, 523.25F}, {4.46F, 0.3F, 493.88F},
			{4.76F, 0.6F, 523.25F}, {5.36F, 0.31F, 440.00F}, {5.67F, 0.29F, 493.88F}, {5.96F, 1.18F, 523.25F},
			{7.14F, 0.31F, 659.25F}, {7.45F, 0.29F, 587.33F}, {7.74F, 0.58F, 523.25F}, {8.32F, 0.31F, 493.88F},
			{8.63F, 0.29F, 440.00F}, {8.92F, 0.3F, 392.00F}, {9.22F, 0.3F, 440.00F}, {9.52F, 0.6F, 493.88F},
			{10.12F, 0.31F, 493.88F}, {10.43F, 0.29F, 523.25F}, {10.72F, 0.6F, 587.33F}, {11.32F, 0.31F, 392.00F},
			{11.63F, 0.29F, 440.00F}, {11.92F, 0.58F, 493.88F}, {12.5F, 0.31F, 523.25F}, {12.81F, 0.29F, 587.33F},
			{13.1F, 0.3F, 659.25F}, {13.4F, 0.3F, 739.99F}, {13.7F, 0.6F, 783.99F}, {14.3F, 0.31F, 783.99F},
			{14.61F, 0.29F, 659.25F}, {14.9F, 0.6F, 587.33F}, {15.5F, 0.31F, 523.25F}, {15.81F, 0.29F, 493.88F},
			{16.1F, 0.58F, 440.00F}, {16.68F, 0.31F, 392.00F}, {16.99F, 0.29F, 369.99F}, {17.28F, 0.3F, 329.63F},
			{17.58F, 0.3F, 369.99F}, {17.88F, 0.86F, 392.00F}, {18.74F, 0.36F, 493.88F}
		}};

		constexpr size_t Repetitions{5};
		/* 72 beats per minute. */
		constexpr float SecondsPerBeat{0.8333333F};
		constexpr float BeatsPerPattern{19.1F};
		constexpr float SeamFade{0.03F};

		/** @brief Plays one note an octave lower over its region, shaped by its envelope. */
		bool
		playNote (Base::WaveFactory::Wave< int16_t > & wave, size_t start, size_t length, float frequency, uint32_t sampleRate)
		{
			Synthesizer< int16_t > synthesizer{wave, start, length};
			const float tone = frequency * 0.5F;

			if ( tone > 0.0F && tone <= static_cast< float >(sampleRate) * 0.5F && !synthesizer.sineWave(tone, 0.55F) )
			{
				return false;
			}

			return synthesizer.applyADSR(0.01F, 0.03F, 0.6F, 0.01F) && synthesizer.applyFadeIn(0.005F) && synthesizer.applyFadeOut(0.005F);
		}

		/** @brief Softens the seams between the repetitions: a fade out before each one, a fade in after it. */
		bool
		softenSeams (Base::WaveFactory::Wave< int16_t > & wave, size_t pattern, size_t width)
		{
			const auto total = wave.frameCount();

			for ( size_t seam = 1; seam < Repetitions; ++seam )
			{
				const auto position = seam * pattern;

				if ( position >= total || width == 0 )
				{
					break;
				}

				const auto before = std::min(width, position);
				const auto after = std::min(width, total - position);

				if ( !Synthesizer< int16_t >{wave, position - before, before}.applyFadeOut(SeamFade) ||
					!Synthesizer< int16_t >{wave, position, after}.applyFadeIn(SeamFade) )
				{
					return false;
				}
			}

			return true;
		}
	}

	bool
	MusicResource::synthesizeDefaultMusic (uint32_t frequency)
	{
		/* In single precision, as the tempo is written: 40,000 samples a beat at 48 kHz. */
		const auto beat = static_cast< size_t >(static_cast< float >(frequency) * SecondsPerBeat);
		const auto pattern = static_cast< size_t >(static_cast< float >(beat) * BeatsPerPattern);
		const auto total = Repetitions * pattern;
		Base::WaveFactory::Wave< int16_t > melody;

		if ( !melody.initialize(total, 1, frequency) )
		{
			return false;
		}

		for ( size_t repetition = 0; repetition < Repetitions; ++repetition )
		{
			for ( const auto & note : Melody )
			{
				const auto start = static_cast< size_t >(note.start * static_cast< float >(beat)) + repetition * pattern;

				if ( start >= total )
				{
					break;
				}

				const auto length = std::min(static_cast< size_t >(note.length * static_cast< float >(beat)), total - start);

				if ( !playNote(melody, start, length, note.frequency, frequency) )
				{
					return false;
				}
			}
		}

		Synthesizer< int16_t > whole{melody};

		if ( !softenSeams(melody, pattern, static_cast< size_t >(static_cast< float >(frequency) * SeamFade)) ||
			!whole.applyChorus(0.35F, 4.5F, 0.22F) || !whole.applyReverb(0.55F, 0.35F, 0.3F) || !whole.normalize() )
		{
			return false;
		}

		/* The same melody on both channels. */
		std::vector< int16_t > samples(total * 2);

		for ( size_t frame = 0; frame < total; ++frame )
		{
			samples[frame * 2] = melody.data()[frame];
			samples[frame * 2 + 1] = melody.data()[frame];
		}

		return m_wave.initialize(std::move(samples), 2, frequency);
	}
}
