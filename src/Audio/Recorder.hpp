#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>

#include <AL/alc.h>

#include "Audio/WaveFileWriter.hpp"
#include "Base/Thread.hpp"
#include "ServiceInterface.hpp"

namespace Ovl
{
	class PrimaryServices;
}

namespace Ovl::Audio
{
	class Manager;

	/**
	 * @brief Records the engine's own mix into WAV files: when enabled ("Core/Reelwright/EnableAudio"), every audio
	 * object of the engine lives in a loopback context whose mix a render thread pulls in chunks of 1024 frames,
	 * plays on the real output device (a thread-local passthrough context) and, while a recording runs, appends to the
	 * file.
	 * @note Started and stopped by the audio service on the main thread (first started, last stopped);
	 * startRecording() and stopRecording() from the main thread, while the render thread writes chunks.
	 */
	class Recorder final : public ServiceInterface
	{
		public:

			/** @brief The service name and trace tag. */
			static constexpr auto ClassId{"AudioRecorderService"};
			/** @brief The frames of one render chunk. */
			static constexpr int ChunkFrames{1024};
			/** @brief The buffers the passthrough source cycles. */
			static constexpr int PassthroughBuffers{4};

			/**
			 * @brief A recorder of the audio service, started by it. @param primaryServices The settings; null for a
			 * service without settings, whose recorder never starts.
			 */
			Recorder (PrimaryServices * primaryServices, Manager & manager) noexcept;

			Recorder (const Recorder & copy) = delete;
			Recorder (Recorder && other) = delete;
			Recorder & operator= (const Recorder & copy) = delete;
			Recorder & operator= (Recorder && other) = delete;

			/** @brief Finishes a recording and releases the loopback passthrough when still running. */
			~Recorder () override;

			/**
			 * @brief Begins a new WAV file at this path (an existing file is refused, never replaced).
			 * @return false when not started, already recording, or the file cannot be created. Main thread.
			 */
			[[nodiscard]]
			bool startRecording (const std::filesystem::path & path) noexcept;

			/**
			 * @brief Completes the file's sizes and closes it.
			 * @return false without a recording, or when a write of the file failed (the file is then incomplete). Main thread.
			 */
			bool stopRecording () noexcept;

			/** @brief Whether a recording runs. Any thread. */
			[[nodiscard]]
			bool isRecording () const noexcept { return m_recording.load(std::memory_order_acquire); }

			/** @brief The loopback channel count: 2 (stereo) or 6 (5.1). */
			[[nodiscard]]
			uint16_t channelCount () const noexcept { return m_channels; }

			/** @brief The loopback render frequency (Hz). */
			[[nodiscard]]
			uint32_t frequency () const noexcept { return m_frequency; }

			/**
			 * @brief One chunk of the render thread: mixes the next ChunkFrames frames of the loopback device into the
			 * chunk and appends them to the file while a recording runs. False, nothing rendered, before the start or
			 * for a chunk that does not hold ChunkFrames × channelCount() samples. Render thread; another caller (a
			 * benchmark) shares the mix with it, the device serialising the two.
			 */
			bool renderChunk (std::span< int16_t > chunk) noexcept;

			/** @brief Makes the next file's writer accept at most this many data bytes (tests of the size limit). */
			void setDataLimitForTesting (uint64_t bytes) noexcept { m_dataLimit = bytes; }

		private:

			bool onInitialize () override;

			bool onTerminate () override;

			/** @brief Opens the loopback device and context and makes the context current for the process. */
			bool openLoopback (int monoSources, int stereoSources, const std::string & outputMode);

			/** @brief Opens the real output device and its passthrough context. */
			bool openPassthrough (const std::string & outputMode);

			/** @brief The render thread: primes the passthrough, then renders, records and plays chunks until stopped. */
			void renderThreadFunc (const std::stop_token & stopToken) noexcept;

			/** @brief Appends one rendered chunk to the file when a recording runs. Render thread. */
			void recordChunk (const int16_t * samples, size_t sampleCount) noexcept;

			/** @brief Restores the previous context and frees both contexts and devices. */
			void releaseContexts () noexcept;

			PrimaryServices * m_primaryServices;
			Manager & m_manager;
			ALCdevice * m_loopbackDevice{nullptr};
			ALCdevice * m_outputDevice{nullptr};
			ALCcontext * m_loopbackContext{nullptr};
			ALCcontext * m_passthroughContext{nullptr};
			ALCcontext * m_previousContext{nullptr};
			uint32_t m_frequency{48000};
			uint16_t m_channels{2};
			std::atomic< bool > m_recording{false};
			/* Guards the writer, the recording flag's changes and the path against the render thread's chunk writes. */
			std::mutex m_fileLock;
			std::filesystem::path m_outputPath;
			std::unique_ptr< WaveFileWriter > m_writer;
			uint64_t m_dataLimit{WaveFileWriter::MaximumDataBytes};
			bool m_writeStopped{false};
			Base::Thread m_renderThread;
	};
}
