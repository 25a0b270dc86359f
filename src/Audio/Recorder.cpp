/*
 * Sends the engine's mix through an OpenAL loopback device so that the same samples can be heard
 * and written to a WAV file. Starting opens the loopback context, current for the process, then
 * the real output device with a second context, and last the render thread. That thread makes the
 * second context current for itself alone, pulls chunks from the loopback device, queues them on
 * one source and offers them to the writer. The main thread swaps the writer in and out under
 * m_fileLock, which the render thread takes for each chunk it records. Shutdown runs in the order
 * file, thread, contexts, because the thread uses both devices until it is joined.
 */
#include "Recorder.hpp"

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include <AL/al.h>
#include <AL/alext.h>

#include "Audio/Manager.hpp"
#include "Audio/OpenALExtensions.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl::Audio
{
	namespace
	{
		// Well below the length of a chunk: at 48000 Hz, 1024 frames last about 21 ms and the four
		// queued buffers about 85 ms, so a played buffer is refilled long before the queue runs
		// dry.
		constexpr auto RefreshPeriod{std::chrono::milliseconds{5}};

		/** @brief The output mode attribute of the passthrough context for the "Core/Audio/OutputMode" text. */
		ALCint
		outputModeAttribute (const std::string & outputMode) noexcept
		{
			// The comparison is exact. Other texts, "Auto" among them, leave the choice of the
			// mode to the output device.
			if ( outputMode == "Surround51" )
			{
				return ALC_SURROUND_5_1_SOFT;
			}

			if ( outputMode == "Stereo" )
			{
				return ALC_STEREO_BASIC_SOFT;
			}

			return ALC_ANY_SOFT;
		}
	}

	Recorder::Recorder (PrimaryServices * primaryServices, Manager & manager) noexcept :
		ServiceInterface{ClassId},
		m_primaryServices{primaryServices},
		m_manager{manager}
	{

	}

	Recorder::~Recorder ()
	{
		// After a normal stop the thread is joined and releaseContexts() has nulled the four
		// pointers, so the shutdown does not run twice.
		if ( m_renderThread.isRunning() || m_loopbackDevice != nullptr || m_outputDevice != nullptr || m_loopbackContext != nullptr || m_passthroughContext != nullptr )
		{
			static_cast< void >(this->onTerminate());
		}
	}

	bool
	Recorder::onInitialize ()
	{
		if ( m_primaryServices == nullptr )
		{
			return false;
		}

		auto & settings = m_primaryServices->settings();

		if ( !settings.getOrSetDefault< bool >("Core/Reelwright/EnableAudio", false) )
		{
			return this->disabledBy("Core/Reelwright/EnableAudio");
		}

		// These limits go to the loopback context, where the engine's own sources live; the
		// passthrough context asks for one source of each kind.
		const auto monoSources = settings.getOrSetDefaultInRange< int >("Core/Audio/OpenAL/MaxMonoSourceCount", 32, 1, 256);
		const auto stereoSources = settings.getOrSetDefaultInRange< int >("Core/Audio/OpenAL/MaxStereoSourceCount", 2, 1, 64);

		// Both are needed: loopback supplies the render calls, and the thread-local context lets
		// the render thread play on the output device while the rest of the process stays on the
		// loopback context.
		if ( !OpenAL::installExtensionLoopback() || !OpenAL::installExtensionThreadLocalContext() )
		{
			return false;
		}

		// Set before the two open calls, which both read it. Sharing one rate lets the rendered
		// chunks be queued on the output unchanged.
		m_frequency = m_manager.playbackFrequency();

		const auto outputMode = settings.getOrSetDefault< std::string >("Core/Audio/OutputMode", "Auto");

		if ( !this->openLoopback(monoSources, stereoSources, outputMode) || !this->openPassthrough(outputMode) )
		{
			// Copes with a half-finished start, since it tests each pointer before freeing it.
			this->releaseContexts();

			return false;
		}

		// Started last: the thread reads the devices, the passthrough context, the channel count
		// and the frequency without a lock, so they must be final by now.
		if ( !m_renderThread.start([this] (const std::stop_token & stopToken) { this->renderThreadFunc(stopToken); }) )
		{
			TraceError{ClassId} << "Unable to start the loopback render thread: the audio recorder is disabled !";

			static_cast< void >(this->onTerminate());

			return false;
		}

		TraceSuccess{ClassId} << "ALC_SOFT_loopback available, using loopback passthrough.";

		return true;
	}

	bool
	Recorder::openLoopback (int monoSources, int stereoSources, const std::string & outputMode)
	{
		if ( m_loopbackDevice != nullptr )
		{
			::alcCloseDevice(m_loopbackDevice);
		}

		m_loopbackDevice = OpenAL::alcLoopbackOpenDeviceSOFT(nullptr);

		if ( m_loopbackDevice == nullptr )
		{
			TraceError{ClassId} << "Failed to open loopback device !";

			return false;
		}

		const auto frequency = static_cast< ALCsizei >(m_frequency);
		ALCenum layout = ALC_STEREO_SOFT;
		m_channels = 2;

		// Only "Surround51" tries six channels. "Auto" renders in stereo here, even though the
		// output device may then pick its own mode.
		if ( outputMode == "Surround51" )
		{
			if ( OpenAL::alcIsRenderFormatSupportedSOFT(m_loopbackDevice, frequency, ALC_5POINT1_SOFT, ALC_SHORT_SOFT) == ALC_TRUE )
			{
				layout = ALC_5POINT1_SOFT;
				m_channels = 6;

				TraceSuccess{ClassId} << "5.1 surround loopback format supported, using 6 channels.";
			}
			else
			{
				TraceWarning{ClassId} << "5.1 surround loopback format not supported, falling back to stereo.";
			}
		}

		// Tests the layout finally kept, so a fallback to stereo is itself checked before a
		// context is created with it.
		if ( OpenAL::alcIsRenderFormatSupportedSOFT(m_loopbackDevice, frequency, layout, ALC_SHORT_SOFT) != ALC_TRUE )
		{
			TraceError{ClassId} << "Loopback render format (" << m_channels << "ch, int16, " << m_frequency << "Hz) not supported !";

			return false;
		}

		TraceInfo{ClassId} << "Audio recorder using " << m_channels << " channel(s).";

		// Five key and value pairs plus the closing 0 make 11 entries. A loopback context must be
		// given its channels, sample type and frequency; ALC_SHORT_SOFT matches the int16_t chunks
		// of the render thread.
		const std::array< ALCint, 11 > attributes{
			ALC_FORMAT_CHANNELS_SOFT, layout,
			ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
			ALC_FREQUENCY, frequency,
			ALC_MONO_SOURCES, monoSources,
			ALC_STEREO_SOURCES, stereoSources,
			0
		};

		m_loopbackContext = ::alcCreateContext(m_loopbackDevice, attributes.data());

		if ( m_loopbackContext == nullptr )
		{
			TraceError{ClassId} << "Failed to create loopback context !";

			return false;
		}

		// Must be read before the switch below, so that releaseContexts() can put the earlier
		// context back.
		m_previousContext = ::alcGetCurrentContext();

		return ::alcMakeContextCurrent(m_loopbackContext) == ALC_TRUE;
	}

	bool
	Recorder::openPassthrough (const std::string & outputMode)
	{
		if ( m_outputDevice != nullptr )
		{
			::alcCloseDevice(m_outputDevice);
		}

		m_outputDevice = ::alcOpenDevice(m_manager.selectedDeviceName().c_str());

		if ( m_outputDevice == nullptr )
		{
			TraceError{ClassId} << "Failed to open real output device for loopback passthrough !";

			return false;
		}

		const std::array< ALCint, 9 > attributes{
			ALC_FREQUENCY, static_cast< ALCint >(m_frequency),
			ALC_MONO_SOURCES, 1,
			ALC_STEREO_SOURCES, 1,
			ALC_OUTPUT_MODE_SOFT, outputModeAttribute(outputMode),
			0
		};

		// Not made current here: the render thread does so for itself, and the process keeps the
		// loopback context.
		m_passthroughContext = ::alcCreateContext(m_outputDevice, attributes.data());

		if ( m_passthroughContext == nullptr )
		{
			TraceError{ClassId} << "Failed to create playback context for loopback passthrough !";

			return false;
		}

		return true;
	}

	void
	Recorder::renderThreadFunc (const std::stop_token & stopToken) noexcept
	{
		// From here on the al* calls of this thread act on the passthrough context. Rendering
		// names the loopback device directly and does not depend on the current context.
		OpenAL::alcSetThreadContext(m_passthroughContext);

		// The 5.1 format belongs to an extension, so its value is looked up by name at run time.
		const ALenum format = m_channels == 6 ? ::alGetEnumValue("AL_FORMAT_51CHN16") : AL_FORMAT_STEREO16;
		const auto frequency = static_cast< ALsizei >(m_frequency);
		// Holds interleaved samples: 1024 × 2 = 2048 (4096 bytes) in stereo, 1024 × 6 = 6144
		// (12288 bytes) in 5.1.
		std::vector< int16_t > chunk(static_cast< size_t >(ChunkFrames) * m_channels, 0);
		const auto chunkBytes = static_cast< ALsizei >(chunk.size() * sizeof(int16_t));

		ALuint source{0};
		std::array< ALuint, PassthroughBuffers > buffers{};
		::alGenSources(1, &source);
		::alGenBuffers(PassthroughBuffers, buffers.data());

		/* Priming: these chunks play but never reach a file. */
		for ( const auto buffer : buffers )
		{
			// Calls the device directly, because renderChunk() would also pass the samples to
			// recordChunk().
			OpenAL::alcRenderSamplesSOFT(m_loopbackDevice, chunk.data(), ChunkFrames);
			::alBufferData(buffer, format, chunk.data(), chunkBytes, frequency);
			::alSourceQueueBuffers(source, 1, &buffer);
		}

		::alSourcePlay(source);

		while ( !stopToken.stop_requested() )
		{
			ALint processed{0};
			::alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);

			// Only buffers the output has finished playing are refilled, so the real device sets
			// the pace at which the loopback mix advances.
			for ( ; processed > 0; --processed )
			{
				ALuint buffer{0};
				::alSourceUnqueueBuffers(source, 1, &buffer);
				static_cast< void >(this->renderChunk(chunk));
				::alBufferData(buffer, format, chunk.data(), chunkBytes, frequency);
				::alSourceQueueBuffers(source, 1, &buffer);
			}

			ALint state{AL_STOPPED};
			::alGetSourcei(source, AL_SOURCE_STATE, &state);

			// A source stops by itself when its queue runs dry. The test comes after the refill so
			// that a restart has fresh chunks to play.
			if ( state != AL_PLAYING )
			{
				::alSourcePlay(source);
			}

			std::this_thread::sleep_for(RefreshPeriod);
		}

		::alSourceStop(source);
		::alSourcei(source, AL_BUFFER, 0);
		::alDeleteSources(1, &source);
		::alDeleteBuffers(PassthroughBuffers, buffers.data());
		// Comes after the source and buffers are deleted, which needs their context, and before
		// the thread ends, so that releaseContexts() can destroy a context no thread still uses.
		OpenAL::alcSetThreadContext(nullptr);

		TraceSuccess{ClassId} << "[THREAD] Audio render thread terminated successfully !";
	}

	bool
	Recorder::renderChunk (std::span< int16_t > chunk) noexcept
	{
		// The device writes ChunkFrames × m_channels samples without knowing the span's size, so a
		// shorter chunk would be overrun.
		if ( m_loopbackDevice == nullptr || chunk.size() != static_cast< size_t >(ChunkFrames) * m_channels )
		{
			return false;
		}

		OpenAL::alcRenderSamplesSOFT(m_loopbackDevice, chunk.data(), ChunkFrames);
		this->recordChunk(chunk.data(), chunk.size());

		return true;
	}

	void
	Recorder::recordChunk (const int16_t * samples, size_t sampleCount) noexcept
	{
		// Held during the append, so stopRecording() cannot finish or free the writer halfway
		// through a chunk.
		const std::lock_guard< std::mutex > guard{m_fileLock};

		if ( !m_recording.load(std::memory_order_relaxed) || m_writer == nullptr || m_writeStopped )
		{
			return;
		}

		switch ( m_writer->append(samples, sampleCount) )
		{
			case WaveFileWriter::AppendResult::Written :
				break;

			case WaveFileWriter::AppendResult::LimitReached :
				// Later chunks are dropped without repeating the message. m_recording stays true
				// until stopRecording() closes the file.
				m_writeStopped = true;
				TraceWarning{ClassId} << "The audio recording " << m_outputPath << " reached the largest size of a WAV file: the rest of the recording is left out.";
				break;

			case WaveFileWriter::AppendResult::WriteFailed :
				m_writeStopped = true;
				TraceError{ClassId} << "Unable to write the audio recording " << m_outputPath << ": the rest of the recording is lost !";
				break;
		}
	}

	bool
	Recorder::startRecording (const std::filesystem::path & path) noexcept
	{
		if ( !this->usable() )
		{
			TraceWarning{ClassId} << "The audio recorder was not initialized.";

			return false;
		}

		const std::lock_guard< std::mutex > guard{m_fileLock};

		if ( m_recording.load(std::memory_order_relaxed) )
		{
			TraceWarning{ClassId} << "Audio recording is already in progress !";

			return false;
		}

		// Kept local until the file is open, so a failed open leaves the members untouched and
		// discards the new writer.
		auto writer = std::make_unique< WaveFileWriter >(m_channels, m_frequency, m_dataLimit);

		switch ( writer->open(path) )
		{
			case WaveFileWriter::OpenResult::Opened :
				break;

			case WaveFileWriter::OpenResult::AlreadyExists :
				TraceError{ClassId} << "Unable to open output file " << path << " for writing: the file already exists !";

				return false;

			case WaveFileWriter::OpenResult::CreationFailed :
				TraceError{ClassId} << "Unable to open output file " << path << " for writing !";

				return false;

			case WaveFileWriter::OpenResult::HeaderFailed :
				TraceError{ClassId} << "Unable to write WAV header to " << path << " !";

				return false;
		}

		m_outputPath = path;
		m_writer = std::move(writer);
		m_writeStopped = false;
		// Set last, with release order, to pair with the acquire load in isRecording(), which does
		// not take the lock.
		m_recording.store(true, std::memory_order_release);

		TraceSuccess{ClassId} << "Audio recording started -> " << path;

		return true;
	}

	bool
	Recorder::stopRecording () noexcept
	{
		const std::lock_guard< std::mutex > guard{m_fileLock};

		if ( !m_recording.load(std::memory_order_relaxed) )
		{
			return false;
		}

		// Cleared before the file is finished, so a failure below does not block the next
		// startRecording().
		m_recording.store(false, std::memory_order_release);

		if ( m_writer == nullptr || !m_writer->isOpen() )
		{
			return false;
		}

		// Both values are read before the writer is reset, as the messages need them. The block
		// align is the size of one frame: in 16-bit stereo, 4096 bytes / 4 gives 1024 samples per
		// channel.
		const auto bytes = m_writer->dataBytes();
		const auto blockAlign = m_writer->blockAlign();
		const bool complete = m_writer->finish();
		m_writer.reset();

		if ( !complete )
		{
			TraceError{ClassId} << "Unable to complete the audio recording " << m_outputPath << " (" << bytes / blockAlign << " samples written) !";

			return false;
		}

		TraceSuccess{ClassId} << "Audio recording saved : " << bytes / blockAlign << " samples -> " << m_outputPath;

		return true;
	}

	bool
	Recorder::onTerminate ()
	{
		static_cast< void >(this->stopRecording());

		m_renderThread.requestStop();
		// The join must precede releaseContexts(), or the thread could render from a closed
		// device.
		m_renderThread.join();

		this->releaseContexts();

		TraceSuccess{ClassId} << "Loopback passthrough terminated.";

		return true;
	}

	void
	Recorder::releaseContexts () noexcept
	{
		// The earlier context returns only if the loopback one is still current; a context made
		// current since then is left alone.
		if ( m_loopbackContext != nullptr && ::alcGetCurrentContext() == m_loopbackContext )
		{
			::alcMakeContextCurrent(m_previousContext);
		}

		m_previousContext = nullptr;

		// In each pair the context goes before its device, since OpenAL refuses to close a device
		// that still has contexts. A current context is first detached, as it cannot be destroyed
		// while in use.
		if ( m_passthroughContext != nullptr )
		{
			if ( ::alcGetCurrentContext() == m_passthroughContext )
			{
				::alcMakeContextCurrent(nullptr);
			}

			::alcDestroyContext(m_passthroughContext);
			m_passthroughContext = nullptr;
		}

		if ( m_outputDevice != nullptr )
		{
			::alcCloseDevice(m_outputDevice);
			m_outputDevice = nullptr;
		}

		if ( m_loopbackContext != nullptr )
		{
			if ( ::alcGetCurrentContext() == m_loopbackContext )
			{
				::alcMakeContextCurrent(nullptr);
			}

			::alcDestroyContext(m_loopbackContext);
			m_loopbackContext = nullptr;
		}

		if ( m_loopbackDevice != nullptr )
		{
			::alcCloseDevice(m_loopbackDevice);
			m_loopbackDevice = nullptr;
		}
	}
}
