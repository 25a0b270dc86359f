/*
 * Synthesizes four short mono notification sounds and stores them as sound resources under
 * "builtin." names. generateBuiltinSounds() holds a table of name, length and synthesis function,
 * and for each entry sizes the wave, runs the synthesis and normalizes the result. The synthesis
 * functions build on tone(), for one enveloped stretch of the wave, and on mixLayer(), for a
 * second wave laid over the first.
 */
#include "Manager.hpp"

#include <array>
#include <functional>

#include "Audio/SoundResource.hpp"
#include "Base/WaveFactory/Synthesizer.hpp"
#include "Resources/Manager.hpp"
#include "Tracer.hpp"

namespace Ovl::Audio
{
	namespace
	{
		using Base::WaveFactory::Synthesizer;
		using Base::WaveFactory::Wave;

		/** @brief An attack, decay, sustain level and release, in seconds but the level. */
		struct Envelope
		{
			float attack;
			float decay;
			float sustain;
			float release;
		};

		/** @brief A tone over frames [start, start + count) of the wave, under its envelope. */
		bool
		tone (Wave< int16_t > & wave, size_t start, size_t count, const std::function< bool (Synthesizer< int16_t > &) > & signal, const Envelope & envelope)
		{
			Synthesizer< int16_t > synthesizer{wave, start, count};

			return signal(synthesizer) && synthesizer.applyADSR(envelope.attack, envelope.decay, envelope.sustain, envelope.release);
		}

		/** @brief A second mono wave of the same length and frequency, made by the synthesis and mixed in at the level. */
		bool
		mixLayer (Wave< int16_t > & wave, const std::function< bool (Wave< int16_t > &) > & synthesis, float level)
		{
			Wave< int16_t > layer;

			// The order matters: the layer needs its frames before the synthesis writes them, and
			// a failed step skips the mix, leaving the wave without the layer.
			return layer.initialize(wave.frameCount(), 1, wave.frequency()) && synthesis(layer) && Synthesizer< int16_t >{wave}.mix(layer, level);
		}

		bool
		synthesizeInfo (Wave< int16_t > & wave, size_t step)
		{
			// Attack, decay and release take 0.16 s of the 0.2 s each tone lasts, which leaves
			// 0.04 s at the sustain level.
			constexpr Envelope envelope{0.01F, 0.05F, 0.6F, 0.1F};

			return tone(wave, 0, step, [] (auto & s) { return s.sineWave(523.25F, 0.6F); }, envelope) &&
				tone(wave, step, step, [] (auto & s) { return s.sineWave(783.99F, 0.6F); }, envelope);
		}

		bool
		synthesizeError (Wave< int16_t > & wave)
		{
			Synthesizer< int16_t > synthesizer{wave};

			// The bit crush touches the falling sweep only, since the low layer is mixed in
			// afterwards with an envelope of its own.
			return synthesizer.pitchSweep(880.0F, 220.0F, 0.7F) && synthesizer.applyBitCrush(10) && synthesizer.applyADSR(0.005F, 0.1F, 0.4F, 0.1F) &&
				mixLayer(wave, [] (Wave< int16_t > & layer) {
					return tone(layer, 0, 0, [] (auto & s) { return s.pitchSweep(150.0F, 80.0F, 0.5F); }, {0.01F, 0.1F, 0.3F, 0.1F});
				}, 0.6F);
		}

		bool
		synthesizeWarning (Wave< int16_t > & wave, size_t beep, size_t gap)
		{
			constexpr Envelope envelope{0.005F, 0.02F, 0.8F, 0.02F};
			const auto triangle = [] (auto & s) { return s.triangleWave(440.0F, 0.7F); };

			// The second beep starts after the first and the gap: at 48000 Hz, beep 4000 and gap
			// 2400 put it at frame 6400, ending at 10400, the length of the wave.
			return tone(wave, 0, beep, triangle, envelope) && tone(wave, beep + gap, beep, triangle, envelope);
		}

		bool
		synthesizeSuccess (Wave< int16_t > & wave, size_t step)
		{
			constexpr Envelope envelope{0.01F, 0.03F, 0.7F, 0.05F};
			constexpr std::array< float, 3 > notes{523.25F, 659.25F, 783.99F};

			for ( size_t index = 0; index < notes.size(); ++index )
			{
				// Each note fills its own step, so the three follow one another without overlap.
				if ( !tone(wave, index * step, step, [note = notes[index]] (auto & s) { return s.sineWave(note, 0.5F); }, envelope) )
				{
					return false;
				}
			}

			return mixLayer(wave, [] (Wave< int16_t > & layer) {
				return tone(layer, 0, 0, [] (auto & s) { return s.sineWave(1046.5F, 0.2F); }, {0.05F, 0.1F, 0.3F, 0.2F});
			}, 0.3F);
		}
	}

	void
	Manager::generateBuiltinSounds () noexcept
	{
		if ( m_builtinSoundsGenerated )
		{
			return;
		}

		const uint32_t frequency = m_playbackFrequency;

		struct Builtin
		{
			const char * name;
			size_t frames;
			std::function< bool (Wave< int16_t > &) > synthesis;
		};

		// Lengths repeat the integer divisions handed to the synthesis, so that the last tone ends
		// on the last frame: at 44100 Hz a success step is 5512 frames and the wave 3 * 5512 =
		// 16536. Change both together.
		const std::array< Builtin, 4 > builtins{{
			{"builtin.info", 2 * (frequency / 5), [frequency] (auto & wave) { return synthesizeInfo(wave, frequency / 5); }},
			{"builtin.error", frequency / 4, synthesizeError},
			{"builtin.warning", 2 * (frequency / 12) + frequency / 20, [frequency] (auto & wave) { return synthesizeWarning(wave, frequency / 12, frequency / 20); }},
			{"builtin.success", 3 * (frequency / 8), [frequency] (auto & wave) { return synthesizeSuccess(wave, frequency / 8); }}
		}};

		auto * sounds = m_resourceManager != nullptr ? m_resourceManager->container< SoundResource >() : nullptr;

		for ( const auto & builtin : builtins )
		{
			if ( sounds == nullptr )
			{
				break;
			}

			// The callback borrows the table entry by reference, so it has to run before the table
			// goes away.
			static_cast< void >(sounds->getOrCreateResourceSync(builtin.name, [&builtin, frequency] (SoundResource & sound) {
				auto & wave = sound.localData();
				// normalize() comes last, over the finished mix; any failed step marks the sound
				// as not loaded.
				const bool synthesized = wave.initialize(builtin.frames, 1, frequency) && builtin.synthesis(wave) && Synthesizer< int16_t >{wave}.normalize();

				return sound.setManualLoadSuccess(synthesized);
			}));
		}

		m_builtinSoundsGenerated = true;

		TraceSuccess{ClassId} << "Builtin sounds generated: builtin.info, builtin.error, builtin.warning, builtin.success";
	}
}
