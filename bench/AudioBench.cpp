/*
 * The audio layer's speed, each against the bare work it wraps:
 * - a minute of 44.1 kHz stereo Ogg loaded as a sound (decoded, mixed down to mono, resampled to 48 kHz and handed to
 *   OpenAL) against sox converting the same file to mono 48 kHz raw samples (goal: at most 1.5 times sox); the
 *   resampling runs in segments on the resource manager's pool, as every sound load does;
 * - the loopback recorder's chunk of 1024 frames (thirty playing sources, one with a reverb, the chunk appended to a
 *   recording) against OpenAL Soft's bare alcRenderSamplesSOFT of the same device (goal: at most 1.1 times, and under
 *   a tenth of the 21.3 ms the chunk lasts).
 * The audio service runs on OpenAL Soft's null backend with the recorder on: its render thread keeps pulling chunks
 * in real time beside both recorder cases, which share the device with it.
 */

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <AL/al.h>
#include <AL/alc.h>

#include "Audio/Containers.hpp"
#include "Audio/Effects/Reverb.hpp"
#include "Audio/Manager.hpp"
#include "Audio/OpenALExtensions.hpp"
#include "Audio/Recorder.hpp"
#include "Audio/SoundResource.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

#include "AudioRate.hpp"

using namespace Ovl;

namespace
{
	constexpr double OggSeconds{60.0};
	constexpr size_t PlayingSources{30};

	Tests::ScratchDirectory &
	scratch ()
	{
		static Tests::ScratchDirectory directory;

		return directory;
	}

	/* OpenAL reads its configuration once, at its first call: the null backend (real time, no sound card), no HRTF. */
	void
	configureOpenAL ()
	{
		const auto path = scratch().path() / "alsoft.conf";
		std::ofstream{path} << "[general]\ndrivers = null\nhrtf = false\n";
		::setenv("ALSOFT_CONF", path.c_str(), 1);
	}

	/* The audio service with its recorder, over a resource manager holding the audio containers. */
	class AudioLayer final
	{
		public:

			AudioLayer ()
			{
				configureOpenAL();
				auto & settings = m_environment.services().settings();
				static_cast< void >(settings.set< bool >("Core/Reelwright/EnableAudio", true));
				static_cast< void >(settings.set< bool >("Core/Audio/EnablePrebuiltSounds", true));
				static_cast< void >(settings.set< int >("Core/Audio/OpenAL/MaxMonoSourceCount", 64));
				m_environment.start([] (Resources::Manager & resources) { Audio::declareContainers(resources); });
				m_manager = std::make_unique< Audio::Manager >(m_environment.services(), m_environment.manager());
				m_ready = m_manager->initialize() && m_manager->recorder().usable();

				if ( m_ready )
				{
					m_manager->generateBuiltinSounds();
				}
			}

			AudioLayer (const AudioLayer &) = delete;
			AudioLayer & operator= (const AudioLayer &) = delete;

			~AudioLayer ()
			{
				m_sources.clear();
				m_reverb.reset();

				if ( m_manager != nullptr )
				{
					static_cast< void >(m_manager->terminate());
				}
			}

			[[nodiscard]]
			bool ready () const noexcept { return m_ready; }

			[[nodiscard]]
			Audio::Manager & manager () const noexcept { return *m_manager; }

			[[nodiscard]]
			Resources::Manager & resources () const noexcept { return m_environment.manager(); }

			/* Thirty looping built-in sounds spread around the listener, the first through a reverb. */
			[[nodiscard]]
			bool
			playSources ()
			{
				if ( !m_sources.empty() )
				{
					return true;
				}

				const auto sound = this->resources().container< Audio::SoundResource >()->getResource("builtin.info", false);
				m_reverb = std::make_shared< Audio::Effects::Reverb >();

				for ( size_t index = 0; index < PlayingSources; ++index )
				{
					auto source = m_manager->requestSource();

					if ( !source )
					{
						return false;
					}

					source->setPosition(static_cast< float >(index % 6) - 2.5F, 0.0F, -static_cast< float >(index / 6) - 1.0F);

					if ( index == 0 && !source->addEffect(m_reverb, 0) )
					{
						return false;
					}

					if ( !source->play(sound, Audio::PlayMode::Loop) )
					{
						return false;
					}

					m_sources.push_back(std::move(source));
				}

				return true;
			}

		private:

			Tests::ResourcesEnvironment m_environment;
			std::unique_ptr< Audio::Manager > m_manager;
			std::shared_ptr< Audio::Effects::Reverb > m_reverb;
			std::vector< Audio::SourceRequest > m_sources;
			bool m_ready{false};
	};

	AudioLayer &
	audioLayer ()
	{
		static AudioLayer layer;

		return layer;
	}

	/* A minute of a two-voice chord on two channels at 44.1 kHz, as an Ogg Vorbis file made by sox. */
	const std::filesystem::path &
	oggFile ()
	{
		static const auto path = [] {
			const auto file = scratch().path() / "minute.ogg";

			if ( Tests::runTool({"sox", "-n", "-r", "44100", "-c", "2", file.string(), "synth", "60", "sine", "440", "sine", "659.25"}) != 0 )
			{
				return std::filesystem::path{};
			}

			return file;
		}();

		return path;
	}

	void
	LoadOggSoundOvalis (benchmark::State & state)
	{
		if ( !Tests::toolAvailable("sox") || oggFile().empty() )
		{
			state.SkipWithError("sox is missing or failed");

			return;
		}

		if ( !audioLayer().ready() )
		{
			state.SkipWithError("the audio service did not start");

			return;
		}

		/* The two conversion warnings of each load are left out of the timing. */
		Resources::ResourceTrait::s_quietConversion = true;

		for ( auto _ : state )
		{
			auto sound = std::make_shared< Audio::SoundResource >(audioLayer().resources(), "Minute");

			if ( !sound->load(oggFile()) || !sound->isLoaded() )
			{
				state.SkipWithError("the sound did not load");

				break;
			}

			benchmark::DoNotOptimize(sound->localData().frameCount());
		}

		setAudioRate(state, OggSeconds);
	}

	void
	LoadOggSoundSox (benchmark::State & state)
	{
		if ( !Tests::toolAvailable("sox") || oggFile().empty() )
		{
			state.SkipWithError("sox is missing or failed");

			return;
		}

		const auto output = (scratch().path() / "minute.raw").string();

		for ( auto _ : state )
		{
			if ( Tests::runTool({"sox", oggFile().string(), "-r", "48000", "-c", "1", output}) != 0 )
			{
				state.SkipWithError("sox failed");

				break;
			}
		}

		setAudioRate(state, OggSeconds);
	}

	/* How many chunks are rendered in the real time one chunk holds (21.3 ms at 48 kHz): above 10, a chunk takes less than a tenth of its time. */
	void
	setChunkShare (benchmark::State & state, uint32_t frequency)
	{
		setAudioRate(state, static_cast< double >(Audio::Recorder::ChunkFrames) / static_cast< double >(frequency), "chunksPerChunkTime");
	}

	void
	RecorderChunkOvalis (benchmark::State & state)
	{
		if ( !audioLayer().ready() || !audioLayer().playSources() )
		{
			state.SkipWithError("the audio service or its sources did not start");

			return;
		}

		auto & recorder = audioLayer().manager().recorder();
		const auto path = scratch().path() / "recording.wav";
		std::filesystem::remove(path);

		if ( !recorder.startRecording(path) )
		{
			state.SkipWithError("the recording did not start");

			return;
		}

		std::vector< int16_t > chunk(static_cast< size_t >(Audio::Recorder::ChunkFrames) * recorder.channelCount());

		for ( auto _ : state )
		{
			if ( !recorder.renderChunk(chunk) )
			{
				state.SkipWithError("the chunk was refused");

				break;
			}

			benchmark::DoNotOptimize(chunk.data());
		}

		static_cast< void >(recorder.stopRecording());
		setChunkShare(state, recorder.frequency());
	}

	void
	RecorderChunkBareOpenAL (benchmark::State & state)
	{
		if ( !audioLayer().ready() || !audioLayer().playSources() )
		{
			state.SkipWithError("the audio service or its sources did not start");

			return;
		}

		/* The recorder's loopback context is the process's current one: its device is the one it renders. */
		auto * device = ::alcGetContextsDevice(::alcGetCurrentContext());
		const auto & recorder = audioLayer().manager().recorder();
		std::vector< int16_t > chunk(static_cast< size_t >(Audio::Recorder::ChunkFrames) * recorder.channelCount());

		for ( auto _ : state )
		{
			Audio::OpenAL::alcRenderSamplesSOFT(device, chunk.data(), Audio::Recorder::ChunkFrames);
			benchmark::DoNotOptimize(chunk.data());
		}

		setChunkShare(state, recorder.frequency());
	}
}

BENCHMARK(LoadOggSoundOvalis)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadOggSoundSox)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RecorderChunkOvalis)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(RecorderChunkBareOpenAL)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
