#pragma once

#include <cstdint>
#include <stop_token>

#include "MIDISequence.hpp"
#include "Wave.hpp"

namespace Ovl::Base::WaveFactory
{
	/**
	 * @brief Renders a MIDI sequence without a soundfont, as a stereo wave at the frequency, by additive synthesis.
	 * @note The instrument model, for users who want to predict the sound:
	 * - Each note is a sum of up to eight harmonics (only those below half the frequency) whose amplitudes and
	 *   envelope (attack, decay, sustain level, release) come from the General MIDI family of the channel's program
	 *   at the note-on: piano, chromatic percussion, organ, guitar, bass, strings, ensemble, brass, reed, pipe, synth
	 *   lead, synth pad, synth effects, ethnic, percussive, sound effects (programs 0-7, 8-15, … 120-127).
	 * - Channel 10 (index 9) is percussion: a noise burst whose decay shortens as the key rises.
	 * - The note's level is velocity × channel volume (controller 7, default 100) × expression (controller 11, default
	 *   127); the pan (controller 10) places it with an equal-power law; the pitch bend (±2 semitones) and these
	 *   controllers are taken at the note-on. The sustain pedal (controller 64) holds released notes until it lifts;
	 *   controllers 120, 121 and 123 end or reset what they name.
	 * - A note sounds from its note-on to its note-off, then rings for its release; notes still held at the end of the
	 *   sequence stop there. The mix is scaled down only when it would clip.
	 * @return False after a message under "WaveFactory::AdditiveSynthesis" for a frequency outside [1000, 384000] Hz, a
	 * result beyond the limits, notes that would sound more than 256 voices at a time on average over the sequence
	 * (the work is bounded before it starts), or a stop requested through the token; the wave is then untouched.
	 * Any thread.
	 */
	bool renderAdditive (const MIDISequence & sequence, Wave< int16_t > & wave, uint32_t frequency, const RenderLimits & limits = {}, std::stop_token stopToken = {});
}
