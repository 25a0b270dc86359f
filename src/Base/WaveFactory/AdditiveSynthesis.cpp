/*
 * Turns a MIDI sequence into notes, then mixes them one by one into a floating-point stereo buffer
 * that is scaled and converted to 16 bits at the end. Each note carries a copy of its channel's
 * state, so rendering never looks back at the events. Length and total work are checked before the
 * mix is allocated, and period tables are shared between notes through a cache local to the call.
 * The wave is written only by the last statement, so every earlier failure leaves it as it was.
 */
#include "AdditiveSynthesis.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "Base/Logging.hpp"

namespace Ovl::Base::WaveFactory
{
	namespace
	{
		constexpr auto TracerTag{"WaveFactory::AdditiveSynthesis"};
		constexpr uint32_t MinimumFrequency{1000};
		constexpr uint32_t MaximumFrequency{384000};
		constexpr uint8_t PercussionChannel{9};
		constexpr size_t TableSize{2048};
		/** @brief The level of one voice at full velocity, volume and expression, leaving room for chords. */
		constexpr float VoiceLevel{0.3F};
		/** @brief The most voices sounding together on average over the whole sequence. */
		constexpr size_t MaximumAveragePolyphony{256};

		/** @brief The timbre and envelope of a General MIDI family. */
		struct Instrument
		{
			// Relative amplitudes of harmonics 1 to 8; periodTable() divides by their sum, so only
			// their ratios matter.
			std::array< float, 8 > harmonics;
			float attack;
			float decay;
			// A level between 0 and 1, unlike attack, decay and release, which are in seconds.
			float sustain;
			float release;
		};

		// Indexed by program / 8, so program 40 picks entry 5, the strings. The order of the rows
		// must not change, and a program must stay below 128.
		constexpr std::array< Instrument, 16 > Families{{
			/* Piano */ {{1.0F, 0.5F, 0.3F, 0.2F, 0.12F, 0.08F, 0.05F, 0.03F}, 0.005F, 0.6F, 0.25F, 0.25F},
			/* Chromatic percussion */ {{1.0F, 0.0F, 0.35F, 0.0F, 0.15F, 0.0F, 0.05F, 0.0F}, 0.002F, 0.4F, 0.1F, 0.4F},
			/* Organ */ {{1.0F, 0.8F, 0.6F, 0.4F, 0.3F, 0.2F, 0.15F, 0.1F}, 0.01F, 0.05F, 0.9F, 0.06F},
			/* Guitar */ {{1.0F, 0.6F, 0.4F, 0.3F, 0.2F, 0.12F, 0.08F, 0.05F}, 0.003F, 0.5F, 0.2F, 0.15F},
			/* Bass */ {{1.0F, 0.5F, 0.25F, 0.12F, 0.06F, 0.03F, 0.0F, 0.0F}, 0.005F, 0.3F, 0.5F, 0.1F},
			/* Strings */ {{1.0F, 0.5F, 0.33F, 0.25F, 0.2F, 0.16F, 0.14F, 0.12F}, 0.08F, 0.1F, 0.85F, 0.25F},
			/* Ensemble */ {{1.0F, 0.45F, 0.3F, 0.22F, 0.18F, 0.14F, 0.12F, 0.1F}, 0.1F, 0.15F, 0.8F, 0.3F},
			/* Brass */ {{1.0F, 0.85F, 0.7F, 0.55F, 0.4F, 0.3F, 0.2F, 0.1F}, 0.04F, 0.1F, 0.8F, 0.1F},
			/* Reed */ {{1.0F, 0.05F, 0.5F, 0.05F, 0.3F, 0.05F, 0.2F, 0.05F}, 0.03F, 0.1F, 0.8F, 0.1F},
			/* Pipe */ {{1.0F, 0.1F, 0.05F, 0.02F, 0.0F, 0.0F, 0.0F, 0.0F}, 0.04F, 0.05F, 0.9F, 0.1F},
			/* Synth lead */ {{1.0F, 0.5F, 0.33F, 0.25F, 0.2F, 0.16F, 0.14F, 0.12F}, 0.01F, 0.1F, 0.8F, 0.1F},
			/* Synth pad */ {{1.0F, 0.4F, 0.2F, 0.1F, 0.05F, 0.0F, 0.0F, 0.0F}, 0.25F, 0.3F, 0.8F, 0.5F},
			/* Synth effects */ {{1.0F, 0.3F, 0.3F, 0.2F, 0.1F, 0.1F, 0.05F, 0.05F}, 0.1F, 0.4F, 0.6F, 0.5F},
			/* Ethnic */ {{1.0F, 0.7F, 0.4F, 0.3F, 0.2F, 0.1F, 0.05F, 0.03F}, 0.004F, 0.4F, 0.2F, 0.2F},
			/* Percussive */ {{1.0F, 0.0F, 0.5F, 0.0F, 0.25F, 0.0F, 0.1F, 0.0F}, 0.002F, 0.25F, 0.05F, 0.2F},
			/* Sound effects */ {{1.0F, 0.5F, 0.5F, 0.5F, 0.4F, 0.3F, 0.2F, 0.1F}, 0.02F, 0.3F, 0.5F, 0.3F}
		}};

		/** @brief A note with the channel state taken at its note-on; end < 0 while it is held. */
		struct Note
		{
			double start{0.0};
			double end{-1.0};
			uint8_t channel{0};
			uint8_t key{0};
			uint8_t program{0};
			float level{0.0F};
			float pan{0.5F};
			float bendSemitones{0.0F};
		};

		// The running state of one channel, copied into a note at its note-on, so a later
		// controller change leaves notes already started alone. The defaults hold until a message
		// replaces them; a bend of 8192 is the centre.
		struct ChannelState
		{
			uint8_t program{0};
			uint8_t volume{100};
			uint8_t expression{127};
			uint8_t pan{64};
			int bend{8192};
			bool pedal{false};
			// Indices of notes whose key is up but whose end waits for the pedal to lift.
			std::vector< size_t > pedalHeld;
		};

		/** @brief Turns the channel messages into notes with their start, end and channel state. */
		std::vector< Note >
		collectNotes (const MIDISequence & sequence)
		{
			std::vector< Note > notes;
			std::array< ChannelState, 16 > channels{};
			/* The open notes of each channel and key, oldest first. */
			std::vector< std::vector< size_t > > open(16 * 128);

			// With the pedal down the note keeps its negative end and is only queued; its end is
			// set when the pedal lifts or the channel is ended or reset.
			const auto release = [&] (size_t index, double time) {
				auto & state = channels[notes[index].channel];

				if ( state.pedal )
				{
					state.pedalHeld.push_back(index);
				}
				else
				{
					notes[index].end = time;
				}
			};

			// Ends both the notes with a key down and those held by the pedal, whatever the
			// pedal's state. Clearing the lists makes later note-offs for these keys do nothing.
			const auto endChannel = [&] (uint8_t channel, double time) {
				for ( size_t key = 0; key < 128; ++key )
				{
					for ( const auto index : open[channel * 128 + key] )
					{
						notes[index].end = time;
					}

					open[channel * 128 + key].clear();
				}

				for ( const auto index : channels[channel].pedalHeld )
				{
					notes[index].end = time;
				}

				channels[channel].pedalHeld.clear();
			};

			for ( const auto & event : sequence.events() )
			{
				const auto channel = event.channel();
				auto & state = channels[channel];
				// Taken for every kind of event, so data1 has to be below 128 even where it is not
				// a key.
				auto & keyNotes = open[channel * 128 + event.data1];

				switch ( event.kind() )
				{
					case 0x9 :
						// A note-on of velocity 0 is a note-off by MIDI convention and falls
						// through to that case.
						if ( event.data2 > 0 )
						{
							Note note;
							note.start = event.time;
							note.channel = channel;
							note.key = event.data1;
							note.program = state.program;
							// With velocity 127, volume 100 and expression 127 this gives 0.3 ×
							// 100 / 127, about 0.236.
							note.level = VoiceLevel * (event.data2 / 127.0F) * (state.volume / 127.0F) * (state.expression / 127.0F);
							note.pan = state.pan / 127.0F;
							note.bendSemitones = static_cast< float >(state.bend - 8192) / 8192.0F * 2.0F;
							// The size before the push is the index the note is about to get, so
							// this line must come first. Indices are stored because growth of the
							// vector would invalidate pointers.
							keyNotes.push_back(notes.size());
							notes.push_back(note);

							break;
						}
						[[fallthrough]];

					case 0x8 :
						if ( !keyNotes.empty() )
						{
							// The oldest note of the key goes first, so two note-ons of one key
							// need two note-offs.
							release(keyNotes.front(), event.time);
							keyNotes.erase(keyNotes.begin());
						}
						break;

					case 0xB :
						switch ( event.data1 )
						{
							case 7 :
								state.volume = event.data2;
								break;

							case 10 :
								state.pan = event.data2;
								break;

							case 11 :
								state.expression = event.data2;
								break;

							case 64 :
								state.pedal = event.data2 >= 64;

								if ( !state.pedal )
								{
									// Notes whose key is still down are not in this list and go on
									// sounding.
									for ( const auto index : state.pedalHeld )
									{
										notes[index].end = event.time;
									}

									state.pedalHeld.clear();
								}
								break;

							case 120 :
							case 123 :
								endChannel(channel, event.time);
								break;

							case 121 :
								// Volume, pan and program keep their values. As the pedal is now
								// up, the notes it held have to end here too.
								state.expression = 127;
								state.bend = 8192;
								state.pedal = false;

								for ( const auto index : state.pedalHeld )
								{
									notes[index].end = event.time;
								}

								state.pedalHeld.clear();
								break;

							default :
								break;
						}
						break;

					case 0xC :
						state.program = event.data1;
						break;

					case 0xE :
						// Two 7-bit halves, low one first: data1 0 and data2 64 give 8192, the
						// centre.
						state.bend = event.data1 | (event.data2 << 7);
						break;

					default :
						break;
				}
			}

			for ( auto & note : notes )
			{
				// Covers keys never released as well as notes still waiting for the pedal.
				if ( note.end < 0.0 )
				{
					note.end = sequence.duration();
				}
			}

			return notes;
		}

		/** @brief The release of a note, in seconds. */
		[[nodiscard]]
		float
		releaseOf (const Note & note) noexcept
		{
			if ( note.channel == PercussionChannel )
			{
				return 0.0F;
			}

			return Families[note.program / 8].release;
		}

		/** @brief The length of a percussion burst: long for low keys, short for high ones. */
		[[nodiscard]]
		double
		percussionDecay (uint8_t key) noexcept
		{
			// Falls in a straight line from 0.3 s at key 0 to 0.05 s at key 127.
			return 0.3 - static_cast< double >(key) / 127.0 * 0.25;
		}

		/** @brief One period of a family's first harmonics, normalised to a peak of at most 1; empty when none sounds. */
		[[nodiscard]]
		std::vector< float >
		periodTable (const Instrument & instrument, size_t harmonicCount)
		{
			// The extra entry repeats the first, so interpolation after the last sample needs no
			// wrap-around.
			std::vector< float > table(TableSize + 1, 0.0F);
			double total = 0.0;

			for ( size_t harmonic = 0; harmonic < harmonicCount; ++harmonic )
			{
				const auto amplitude = instrument.harmonics[harmonic];

				if ( amplitude <= 0.0F )
				{
					continue;
				}

				// The sum of the amplitudes is an upper bound of the peak, which is why dividing
				// by it keeps the table within -1 and 1.
				total += amplitude;

				for ( size_t index = 0; index < TableSize; ++index )
				{
					table[index] += static_cast< float >(amplitude * std::sin(2.0 * std::numbers::pi * static_cast< double >((harmonic + 1) * index) / TableSize));
				}
			}

			// An empty table tells renderNote() to skip the note.
			if ( total <= 0.0 )
			{
				return {};
			}

			for ( auto & value : table )
			{
				value = static_cast< float >(value / total);
			}

			table[TableSize] = table[0];

			return table;
		}

		/** @brief The period tables of each family and count of harmonics below half the frequency, made once each. */
		class TableCache final
		{
			public:

				const std::vector< float > &
				get (size_t family, double fundamental, double nyquist)
				{
					size_t count = 0;

					// Counts the harmonics strictly below half the frequency, since higher ones
					// would alias. A fundamental of 4186 Hz at 44100 Hz keeps 5: 20930 lies below
					// 22050, 25116 does not.
					while ( count < 8 && fundamental * static_cast< double >(count + 1) < nyquist )
					{
						++count;
					}

					// The count runs from 0 to 8, hence nine slots per family: family 5 with 8
					// harmonics uses slot 53.
					auto & table = m_tables[family * 9 + count];

					// A separate flag is needed because an empty table is a valid result.
					if ( !m_made[family * 9 + count] )
					{
						table = periodTable(Families[family], count);
						m_made[family * 9 + count] = true;
					}

					return table;
				}

			private:

				// A fixed array, so references returned by get() stay valid while other tables are
				// made.
				std::array< std::vector< float >, 16 * 9 > m_tables{};
				std::array< bool, 16 * 9 > m_made{};
		};

		/** @brief The seconds a note sounds from its start, its release or its burst included. */
		[[nodiscard]]
		double
		soundingSeconds (const Note & note) noexcept
		{
			if ( note.channel == PercussionChannel )
			{
				// After five decay times the burst is down to exp(-5), under 1 % of its start, so
				// cutting it there is hardly heard.
				return percussionDecay(note.key) * 5.0;
			}

			return std::max(0.0, note.end - note.start) + static_cast< double >(releaseOf(note));
		}

		/** @brief Adds one note to the interleaved stereo mix. */
		void
		renderNote (const Note & note, size_t index, std::vector< float > & mix, uint32_t frequency, TableCache & tables)
		{
			const auto totalFrames = mix.size() / 2;
			const auto startFrame = static_cast< size_t >(std::llround(note.start * frequency));
			// Pan 0 gives only left and 1 only right; as the squares of cosine and sine add up to
			// 1, the power stays the same between them.
			const auto angle = note.pan * std::numbers::pi_v< float > / 2.0F;
			const auto left = note.level * std::cos(angle);
			const auto right = note.level * std::sin(angle);

			if ( startFrame >= totalFrames )
			{
				return;
			}

			if ( note.channel == PercussionChannel )
			{
				const auto decay = percussionDecay(note.key);
				const auto frames = std::min(static_cast< size_t >(decay * 5.0 * frequency), totalFrames - startFrame);
				// Seeding with the note's index makes the noise differ between notes yet repeat
				// from one render to the next. The + 1 matters because this generator replaces a
				// seed of 0 by 1, which would give the first two notes the same noise.
				std::minstd_rand generator{static_cast< uint32_t >(index + 1)};

				for ( size_t frame = 0; frame < frames; ++frame )
				{
					// The generator yields 1 to 2147483646, mapped here to about -1 to 1.
					const auto noise = static_cast< float >(generator()) / 2147483646.0F * 2.0F - 1.0F;
					const auto value = noise * static_cast< float >(std::exp(-static_cast< double >(frame) / (decay * frequency)));
					mix[(startFrame + frame) * 2] += value * left;
					mix[(startFrame + frame) * 2 + 1] += value * right;
				}

				return;
			}

			const auto & instrument = Families[note.program / 8];
			// Equal temperament around key 69 at 440 Hz: key 81 gives 880 Hz, and a bend of +2
			// semitones on key 69 about 493.9 Hz.
			const auto fundamental = 440.0 * std::pow(2.0, (static_cast< double >(note.key) - 69.0 + note.bendSemitones) / 12.0);
			const auto & table = tables.get(note.program / 8, fundamental, frequency / 2.0);

			// Happens when even the fundamental reaches half the frequency; the note is then
			// silent.
			if ( table.empty() )
			{
				return;
			}

			const auto heldFrames = static_cast< size_t >(std::llround(std::max(0.0, note.end - note.start) * frequency));
			const auto releaseFrames = static_cast< size_t >(std::llround(instrument.release * frequency));
			const auto attackFrames = static_cast< double >(instrument.attack) * frequency;
			const auto decayFrames = static_cast< double >(instrument.decay) * frequency;
			const auto frames = std::min(heldFrames + releaseFrames, totalFrames - startFrame);
			// Table entries to advance per frame: 440 Hz at 48000 Hz gives about 18.77. A
			// non-empty table implies a fundamental below half the frequency, so the step stays
			// under 1024.
			const auto step = fundamental / frequency * TableSize;

			// Rises from 0 to 1 over the attack, falls to the sustain level over the decay, then
			// stays. For the piano at 48000 Hz the attack takes 240 frames and the decay 28800, so
			// frame 14640 is halfway down: 1 - 0.75 × 0.5 = 0.625.
			const auto heldLevel = [&] (double frame) {
				if ( frame < attackFrames )
				{
					return frame / attackFrames;
				}

				if ( frame - attackFrames < decayFrames )
				{
					return 1.0 - (1.0 - instrument.sustain) * (frame - attackFrames) / decayFrames;
				}

				return static_cast< double >(instrument.sustain);
			};

			// The release starts from the level reached when the key lifts, even in mid-attack, so
			// a short note does not jump to the sustain level.
			const auto releaseLevel = heldLevel(static_cast< double >(heldFrames));
			double phase = 0.0;

			for ( size_t frame = 0; frame < frames; ++frame )
			{
				double envelope = 0.0;

				if ( frame < heldFrames )
				{
					envelope = heldLevel(static_cast< double >(frame));
				}
				else
				{
					// Falls in a line to 1 / (releaseFrames + 1) of the release level on the last
					// frame; the + 1 also prevents a division by zero.
					envelope = releaseLevel * static_cast< double >(heldFrames + releaseFrames - frame) / static_cast< double >(releaseFrames + 1);
				}

				const auto position = static_cast< size_t >(phase);
				const auto weight = static_cast< float >(phase - static_cast< double >(position));
				const auto value = (table[position] + (table[position + 1] - table[position]) * weight) * static_cast< float >(envelope);

				mix[(startFrame + frame) * 2] += value * left;
				mix[(startFrame + frame) * 2 + 1] += value * right;

				phase += step;

				// One subtraction is enough because the step is smaller than the table. It keeps
				// the phase below 2048, so position + 1 never passes the extra last entry.
				if ( phase >= TableSize )
				{
					phase -= TableSize;
				}
			}
		}
	}

	bool
	renderAdditive (const MIDISequence & sequence, Wave< int16_t > & wave, uint32_t frequency, const RenderLimits & limits, std::stop_token stopToken)
	{
		if ( frequency < MinimumFrequency || frequency > MaximumFrequency )
		{
			Logging::log(Severity::Error, TracerTag, "renderAdditive(), the frequency " + std::to_string(frequency) + " Hz lies outside [" + std::to_string(MinimumFrequency) + ", " + std::to_string(MaximumFrequency) + "] Hz !");

			return false;
		}

		const auto notes = collectNotes(sequence);
		double seconds = sequence.duration();

		for ( const auto & note : notes )
		{
			// Releases and bursts may ring past the end of the sequence, so the result is made
			// long enough for them.
			seconds = std::max(seconds, note.start + soundingSeconds(note));
		}

		// Capping the seconds keeps an extreme length out of the conversion to an integer; the
		// check below still receives the uncapped value.
		const auto frames = static_cast< size_t >(std::ceil(std::min(seconds, limits.maximumDuration + 1.0) * frequency));

		if ( !checkRenderSize(TracerTag, "renderAdditive()", seconds, std::max< size_t >(frames, 1), Channels::Stereo, limits) )
		{
			return false;
		}

		/* The work is bounded by the average number of voices, so that a small file cannot hold a thread for hours. */
		size_t voiceFrames = 0;

		for ( const auto & note : notes )
		{
			voiceFrames += std::min(static_cast< size_t >(std::llround(std::min(soundingSeconds(note), seconds) * frequency)), frames);

			// Dividing avoids the overflow that frames × 256 could cause. With 48000 frames the
			// refusal starts at 12288256 voice frames, and testing inside the loop stops the sum
			// early.
			if ( voiceFrames / MaximumAveragePolyphony > frames )
			{
				Logging::log(Severity::Error, TracerTag, "renderAdditive(), the notes would sound more than " + std::to_string(MaximumAveragePolyphony) + " voices at a time on average !");

				return false;
			}
		}

		// Floats let voices add up beyond 1 without clipping until the peak is known. An empty
		// sequence still gets one silent frame.
		std::vector< float > mix(std::max< size_t >(frames, 1) * 2, 0.0F);
		TableCache tables;

		for ( size_t index = 0; index < notes.size(); ++index )
		{
			// Tested between notes, so a stop takes effect once the current note is mixed.
			if ( stopToken.stop_requested() )
			{
				Logging::log(Severity::Warning, TracerTag, "renderAdditive(), stopped before the end !");

				return false;
			}

			renderNote(notes[index], index, mix, frequency, tables);
		}

		float peak = 0.0F;

		for ( const auto value : mix )
		{
			peak = std::max(peak, std::abs(value));
		}

		// Only lowers the level: a peak of 2.5 gives 0.4, while a quiet mix is left as it is.
		const auto scale = peak > 1.0F ? 1.0F / peak : 1.0F;
		std::vector< int16_t > samples(mix.size());
		std::transform(mix.begin(), mix.end(), samples.begin(), [scale] (float value) { return fromFloatSample< int16_t >(value * scale); });

		return wave.initialize(std::move(samples), Channels::Stereo, frequency);
	}
}
