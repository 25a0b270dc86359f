/*
 * The wave factory's speed: resampling a 44.1 kHz stereo file to 48 kHz against sox on the same file (file to
 * file, and in memory alone), and the rendering of a MIDI file as a multiple of real time, by additive synthesis
 * and through the General MIDI soundfont.
 */

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "Base/WaveFactory/AdditiveSynthesis.hpp"
#include "Base/WaveFactory/FileIO.hpp"
#include "Base/WaveFactory/MIDISequence.hpp"
#include "Base/WaveFactory/Processor.hpp"
#include "Base/WaveFactory/Soundfont.hpp"
#include "Base/WaveFactory/Synthesizer.hpp"
#include "Base/WaveFactory/WaveTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

#include "AudioRate.hpp"

using namespace Ovl::Base::WaveFactory;

namespace
{
	constexpr double Seconds{20.0};

	Ovl::Tests::ScratchDirectory &
	scratch ()
	{
		// Created on the first call and shared by the source file and both resampled outputs, so
		// every benchmark here works in one directory.
		static Ovl::Tests::ScratchDirectory directory;
		return directory;
	}

	/* Twenty seconds of a chord on two channels at 44.1 kHz, as a WAV file. */
	const std::filesystem::path &
	sourceFile ()
	{
		// The lambda runs once, on the first call; later calls hand back the same path, so the
		// library and sox resample the same samples.
		static const auto path = [] {
			Wave< int16_t > wave;
			// 20.0 s at 44100 Hz makes 882000 frames. The layer below takes its length from this
			// wave, so the two line up when mixed.
			wave.initialize(static_cast< size_t >(Seconds * 44100), 2, 44100);
			Wave< int16_t > layer;
			layer.initialize(wave.frameCount(), 2, 44100);
			Synthesizer{wave}.sineWave(440.0F, 0.3F);
			Synthesizer{layer}.sawtoothWave(659.25F, 0.3F);
			Synthesizer{wave}.mix(layer, 1.0F);
			const auto file = scratch() / "source.wav";
			FileIO::write(wave, file, true);
			return file;
		}();

		return path;
	}

	void
	ResampleFileOvalis (benchmark::State & state)
	{
		const auto output = scratch() / "ovalis.wav";

		for ( auto _ : state )
		{
			// Fresh objects on each pass keep allocation inside the measured time, as it is for a
			// sox process that starts from nothing.
			Wave< int16_t > wave;
			Processor processor;
			Wave< int16_t > result;
			// The chain stops at the first step that fails, so a failed read never reaches the
			// resampler or the output file.
			const auto done = FileIO::read(sourceFile(), wave) && processor.fromWave(wave) && processor.resample(48000) && processor.toWave(result) && FileIO::write(result, output, true);

			if ( !done )
			{
				state.SkipWithError("resampling failed");
				break;
			}
		}

		setAudioRate(state, Seconds);
	}

	void
	ResampleFileSox (benchmark::State & state)
	{
		if ( !Ovl::Tests::toolAvailable("sox") )
		{
			state.SkipWithError("sox is missing");
			return;
		}

		const auto output = (scratch() / "sox.wav").string();

		for ( auto _ : state )
		{
			// Placed after the input name, "-r" sets the rate of the output, which makes sox
			// resample. The time includes starting the process.
			if ( Ovl::Tests::runTool({"sox", sourceFile().string(), "-r", "48000", output}) != 0 )
			{
				state.SkipWithError("sox failed");
				break;
			}
		}

		setAudioRate(state, Seconds);
	}

	void
	ResampleInMemory (benchmark::State & state)
	{
		Wave< int16_t > wave;
		// Read before the loop, so that disk access stays out of the figure; the conversion by
		// fromWave() is still timed.
		FileIO::read(sourceFile(), wave);
		const auto quality = static_cast< ResamplingQuality >(state.range(0));

		for ( auto _ : state )
		{
			Processor processor{quality};
			processor.fromWave(wave);
			processor.resample(48000);
			// Nothing else uses the result, so this keeps the compiler from discarding the work.
			benchmark::DoNotOptimize(processor.processedWave());
		}

		setAudioRate(state, Seconds);
	}

	/* One minute of four voices: a melody, chords, a bass line and drums, 8th notes at 120 beats per minute. */
	const MIDISequence &
	music ()
	{
		static const MIDISequence sequence = [] {
			Ovl::Tests::WaveTesting::MIDIFileBuilder builder{0, 480};
			auto & track = builder.track();
			// Program changes for channels 0 to 2. The drums play on channel index 9, which
			// General MIDI reserves for percussion, and need none.
			track.event(0, {0xC0, 0}).event(0, {0xC1, 48}).event(0, {0xC2, 33});
			const uint8_t scale[] = {60, 62, 64, 65, 67, 69, 71, 72};

			for ( uint32_t step = 0; step < 240; ++step )
			{
				// As 3 and 8 share no factor, eight steps visit all eight notes: 60, 65, 71, 62,
				// 67, 72, 64, 69.
				const auto melody = scale[(step * 3) % 8];
				// The root holds for eight steps, then rises a semitone: 48 for steps 0 to 7, 49
				// for 8 to 15, and 48 again from step 40.
				const auto chord = static_cast< uint8_t >(48 + (step / 8) % 5);
				track.event(0, {0x90, melody, 100}).event(0, {0x91, chord, 70}).event(0, {0x91, static_cast< uint8_t >(chord + 4), 70});
				track.event(0, {0x92, static_cast< uint8_t >(36 + step % 4), 90}).event(0, {0x99, static_cast< uint8_t >(step % 2 == 0 ? 36 : 38), 100});
				// Only this event moves time forward: 240 ticks of a 480-tick quarter is an 8th
				// note. The 240 steps thus last 120 quarters, 60 s at MIDI's default tempo.
				track.event(240, {0x80, melody, 0}).event(0, {0x81, chord, 0}).event(0, {0x81, static_cast< uint8_t >(chord + 4), 0});
				track.event(0, {0x82, static_cast< uint8_t >(36 + step % 4), 0}).event(0, {0x89, static_cast< uint8_t >(step % 2 == 0 ? 36 : 38), 0});
			}

			track.end(480);
			MIDISequence parsed;
			parsed.parse(builder.bytes());
			return parsed;
		}();

		return sequence;
	}

	void
	RenderMIDIAdditive (benchmark::State & state)
	{
		for ( auto _ : state )
		{
			Wave< int16_t > wave;
			if ( !renderAdditive(music(), wave, 48000) )
			{
				state.SkipWithError("rendering failed");
				break;
			}
		}

		setAudioRate(state, music().duration());
	}

	void
	RenderMIDISoundfont (benchmark::State & state)
	{
		// Static, because the benchmark library may call this function several times while it
		// settles the iteration count; the bank is loaded once, outside the timed loop.
		static const auto bank = Soundfont::fromFile(Ovl::Tests::WaveTesting::GeneralMIDIBank);

		if ( bank == nullptr )
		{
			state.SkipWithError("the General MIDI bank is missing");
			return;
		}

		for ( auto _ : state )
		{
			Wave< int16_t > wave;
			if ( !bank->render(music(), wave, 48000) )
			{
				state.SkipWithError("rendering failed");
				break;
			}
		}

		setAudioRate(state, music().duration());
	}
}

/* Wall-clock time everywhere: sox runs in a child process, whose work the parent's processor time does not show. */
BENCHMARK(ResampleFileOvalis)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ResampleFileSox)->Unit(benchmark::kMillisecond)->UseRealTime();
// Each Arg registers a separate run, whose integer ResampleInMemory casts back to the enumeration
// through range(0).
BENCHMARK(ResampleInMemory)->Arg(static_cast< int >(ResamplingQuality::Best))->Arg(static_cast< int >(ResamplingQuality::Medium))->Arg(static_cast< int >(ResamplingQuality::Fastest))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RenderMIDIAdditive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RenderMIDISoundfont)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
