#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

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
	/**
	 * @brief Captures mono 16-bit sound from an input device (a microphone) through ALC_EXT_CAPTURE, into memory or
	 * straight into a growing WAV file; a thread of its own fetches what the device captured every 5 ms.
	 * @note Off unless "Core/Audio/Capture/Enable" is true. Started and stopped by the audio service; start(), stop()
	 * and saveRecord() from the main thread only.
	 */
	class ExternalInput final : public ServiceInterface
	{
		public:

			/** @brief The service name and trace tag. */
			static constexpr auto ClassId{"AudioExternalInputService"};
			/** @brief The seconds a memory recording keeps at most; what comes after is dropped with one warning. */
			static constexpr uint32_t MaximumMemorySeconds{600};

			/** @brief A capture service over the settings; null for a service without settings, which never starts. */
			explicit ExternalInput (PrimaryServices * primaryServices) noexcept;

			ExternalInput (const ExternalInput & copy) = delete;
			ExternalInput (ExternalInput && other) = delete;
			ExternalInput & operator= (const ExternalInput & copy) = delete;
			ExternalInput & operator= (ExternalInput && other) = delete;

			/** @brief Joins the thread, completes a file still written and closes the device. */
			~ExternalInput () override;

			/** @brief Starts a memory recording. @return false without an open device or while recording. */
			[[nodiscard]]
			bool start () noexcept;

			/**
			 * @brief Starts a recording into a new WAV file (an existing file is refused, never replaced).
			 * @return false without an open device, while recording, or when the file cannot be created.
			 */
			[[nodiscard]]
			bool start (const std::filesystem::path & path) noexcept;

			/** @brief Ends the running recording, draining what the device captured; completes a file. Nothing when idle. */
			void stop () noexcept;

			/** @brief Writes the last memory recording as a sound file of the path's format, never over an existing file. */
			[[nodiscard]]
			bool saveRecord (const std::filesystem::path & path) const;

			/** @brief Whether a recording runs. Any thread. */
			[[nodiscard]]
			bool isRecording () const noexcept { return m_recording.load(std::memory_order_acquire); }

			/** @brief The samples of the last memory recording (not while recording). */
			[[nodiscard]]
			const std::vector< int16_t > & recordedSamples () const noexcept { return m_recordedSamples; }

			/** @brief The capture frequency (Hz). */
			[[nodiscard]]
			uint32_t frequency () const noexcept { return m_frequency; }

			/** @brief The capture device chosen at start-up. */
			[[nodiscard]]
			const std::string & deviceName () const noexcept { return m_deviceName; }

			/** @brief The capture devices listed at start-up. */
			[[nodiscard]]
			const std::vector< std::string > & availableDevices () const noexcept { return m_availableDevices; }

			/** @brief Caps the next memory recordings at this many samples (tests of the cap). */
			void setMemoryLimitForTesting (size_t samples) noexcept { m_memoryLimitForTesting = samples; }

		private:

			bool onInitialize () override;

			bool onTerminate () override;

			/** @brief Lists the capture devices and resolves the configured name (the default when absent). */
			bool selectDevice ();

			/** @brief Starts the capture and the thread; a refusal undoes the start. */
			bool startRecordingThread ();

			/** @brief The thread: fetches every 5 ms, then once more after the stop request. */
			void recordingTask (const std::stop_token & stopToken) noexcept;

			/** @brief Fetches the waiting samples into the file or the memory recording. Recording thread. */
			void captureAvailableSamples () noexcept;

			/** @brief The samples a memory recording keeps at most. */
			[[nodiscard]]
			size_t memoryLimit () const noexcept;

			PrimaryServices * m_primaryServices;
			std::vector< std::string > m_availableDevices;
			std::string m_deviceName;
			ALCdevice * m_captureDevice{nullptr};
			uint32_t m_frequency{48000};
			int m_bufferFrames{64 * 1024};
			std::vector< int16_t > m_recordedSamples;
			std::vector< int16_t > m_chunkBuffer;
			std::filesystem::path m_outputPath;
			std::unique_ptr< WaveFileWriter > m_writer;
			size_t m_memoryLimitForTesting{0};
			bool m_showInformation{false};
			std::atomic< bool > m_recording{false};
			bool m_writingToFile{false};
			/* Set by the recording thread when it stopped keeping samples (the memory cap, the WAV size limit, a failed
			 * write); read by stop() after the join. */
			bool m_overflowed{false};
			bool m_writeFailed{false};
			Base::Thread m_recordingThread;
	};
}
