/*
 * Records 16-bit mono sound from an OpenAL capture device, either into memory or straight into a
 * WAV file. onInitialize picks and opens the device, one of the start methods chooses the
 * destination, and a recording thread then polls the device until stop. In file mode the samples
 * go through a chunk buffer to the writer; in memory mode they pile up to a limit and saveRecord
 * can write them out afterwards. The thread shares the device, writer and buffers with the
 * service, so it is joined before any of them is finished or released.
 */
#include "ExternalInput.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <AL/al.h>

#include "Arguments.hpp"
#include "Base/WaveFactory/FileIO.hpp"
#include "Base/WaveFactory/Wave.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl::Audio
{
	namespace
	{
		// At the default 48000 Hz, about 240 new samples arrive between two passes, far fewer than
		// even the smallest buffer of 1024.
		constexpr auto RefreshPeriod{std::chrono::milliseconds{5}};
		constexpr int DefaultFrequency{48000};
		constexpr int MinimumFrequency{1000};
		constexpr int MaximumFrequency{384000};
		constexpr int BufferSizeUnit{1024};
	}

	ExternalInput::ExternalInput (PrimaryServices * primaryServices) noexcept :
		ServiceInterface{ClassId},
		m_primaryServices{primaryServices}
	{

	}

	ExternalInput::~ExternalInput ()
	{
		// The thread uses both the writer and the device, so it has to end before either is closed
		// below.
		m_recordingThread.requestStop();
		m_recordingThread.join();

		// The writer is still open here only when a file recording was not ended by stop.
		if ( m_writer != nullptr && m_writer->isOpen() )
		{
			static_cast< void >(m_writer->finish());
		}

		if ( m_captureDevice != nullptr )
		{
			::alcCaptureStop(m_captureDevice);
			::alcCaptureCloseDevice(m_captureDevice);
		}
	}

	// Fills the list of capture devices and settles m_deviceName. An empty name or AutoDetect
	// becomes the system default, a listed name is kept, and a name no longer listed falls back to
	// the default with a warning. Returns false when capture is unsupported or no device is
	// listed.
	bool
	ExternalInput::selectDevice ()
	{
		if ( ::alcIsExtensionPresent(nullptr, "ALC_EXT_CAPTURE") != ALC_TRUE )
		{
			TraceError{ClassId} << "OpenAL extension 'ALC_EXT_CAPTURE' not available!";

			return false;
		}

		m_availableDevices.clear();

		const ALCchar * list = ::alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);

		if ( list == nullptr )
		{
			TraceError{ClassId} << "There is no capture audio devices!";

			return false;
		}

		// OpenAL returns the names back to back, each ended by a null character, with an empty
		// name closing the list. For "Mic\0Line\0\0" the step is 4, then 5, and the loop stops on
		// the last null.
		for ( const char * name = list; *name != '\0'; name += std::strlen(name) + 1 )
		{
			m_availableDevices.emplace_back(name);
		}

		if ( m_availableDevices.empty() )
		{
			return false;
		}

		const ALCchar * defaultName = ::alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER);
		// A std::string must not be built from a null pointer, so a missing default becomes an
		// empty name.
		const std::string defaultDevice{defaultName != nullptr ? defaultName : ""};

		if ( m_deviceName.empty() || m_deviceName == "AutoDetect" )
		{
			m_deviceName = defaultDevice;

			return true;
		}

		if ( std::find(m_availableDevices.begin(), m_availableDevices.end(), m_deviceName) == m_availableDevices.end() )
		{
			TraceWarning{ClassId} << "The selected input audio device '" << m_deviceName << "' is not available anymore!";

			m_deviceName = defaultDevice;
		}

		return true;
	}

	bool
	ExternalInput::onInitialize ()
	{
		if ( m_primaryServices == nullptr )
		{
			return false;
		}

		auto & settings = m_primaryServices->settings();
		const auto & arguments = m_primaryServices->arguments();

		// Capture is off unless the settings enable it, and nothing is queried or opened in that
		// case.
		if ( !settings.getOrSetDefault< bool >("Core/Audio/Capture/Enable", false) )
		{
			return this->disabledBy("Core/Audio/Capture/Enable");
		}

		m_showInformation = settings.getOrSetDefault< bool >("Core/Audio/ShowInformation", false) || arguments.isSwitchPresent("--show-all-infos") || arguments.isSwitchPresent("--show-audio-infos");
		m_deviceName = settings.getOrSetDefault< std::string >("Core/Audio/Capture/DeviceName", "AutoDetect");

		if ( !this->selectDevice() )
		{
			TraceError{ClassId} << "There is no audio input device on the system!";

			return false;
		}

		if ( m_showInformation )
		{
			TraceInfo info{ClassId};
			info << "OpenAL Capture audio devices :";

			for ( const auto & name : m_availableDevices )
			{
				info << "\n - " << name;
			}

			info << "\nDefault: " << m_deviceName;
		}

		// Cleared before refilling so that devices from an earlier run do not linger and names are
		// not repeated.
		settings.clearArray("Core/Audio/Capture/AvailableDevices");

		for ( const auto & name : m_availableDevices )
		{
			settings.setInArray("Core/Audio/Capture/AvailableDevices", name);
		}

		const auto bufferSize = settings.getOrSetDefaultInRange< int >("Core/Audio/Capture/BufferSize", 64, 1, 1024);
		auto frequency = settings.getOrSetDefault< int >("Core/Audio/Capture/Frequency", DefaultFrequency);

		// Both limits are accepted; a value such as 999 or 384001 is replaced by the default, not
		// clamped to the nearest limit.
		if ( frequency < MinimumFrequency || frequency > MaximumFrequency )
		{
			TraceWarning{ClassId} << "Invalid recorder frequency in settings file! Leaving to default " << DefaultFrequency << " Hz.";

			frequency = DefaultFrequency;
		}

		m_frequency = static_cast< uint32_t >(frequency);
		// The setting counts units of 1024 frames: the default 64 gives 65536 frames, about 1.4
		// seconds at 48000 Hz. The same figure sizes the device buffer and caps each capture pass.
		m_bufferFrames = bufferSize * BufferSizeUnit;

		// A second initialization would otherwise overwrite the handle and leave the former device
		// open.
		if ( m_captureDevice != nullptr )
		{
			::alcCaptureCloseDevice(m_captureDevice);
		}

		m_captureDevice = ::alcCaptureOpenDevice(m_deviceName.c_str(), m_frequency, AL_FORMAT_MONO16, bufferSize * BufferSizeUnit);

		if ( m_captureDevice == nullptr )
		{
			TraceError{ClassId} << "Unable to open the input audio device '" << m_deviceName << "' !";

			return false;
		}

		const ALCchar * specifier = ::alcGetString(m_captureDevice, ALC_CAPTURE_DEVICE_SPECIFIER);
		TraceSuccess{ClassId} << "The input audio device '" << (specifier != nullptr ? specifier : m_deviceName.c_str()) << "' selected !";

		return true;
	}

	bool
	ExternalInput::onTerminate ()
	{
		// Ends a running recording first, which also finishes its file, because the thread must
		// not touch the device once it is closed.
		this->stop();

		m_recordingThread.requestStop();
		m_recordingThread.join();

		if ( m_captureDevice != nullptr )
		{
			if ( ::alcCaptureCloseDevice(m_captureDevice) == ALC_TRUE )
			{
				TraceSuccess{ClassId} << "The input audio device '" << m_deviceName << "' closed !";

				if ( m_primaryServices != nullptr )
				{
					// Stores the resolved name, so a device found through AutoDetect is asked for
					// by name at the next onInitialize.
					static_cast< void >(m_primaryServices->settings().set< std::string >("Core/Audio/Capture/DeviceName", m_deviceName));
				}
			}
			else
			{
				TraceError{ClassId} << "Unable to close the input audio device '" << m_deviceName << "' !";
			}

			m_captureDevice = nullptr;
		}

		return true;
	}

	bool
	ExternalInput::start () noexcept
	{
		if ( m_captureDevice == nullptr || this->isRecording() )
		{
			return false;
		}

		// Only a memory recording discards the previous one; recording to a file leaves these
		// samples in place.
		m_recordedSamples.clear();
		m_writingToFile = false;

		return this->startRecordingThread();
	}

	bool
	ExternalInput::start (const std::filesystem::path & path) noexcept
	{
		if ( m_captureDevice == nullptr || this->isRecording() )
		{
			return false;
		}

		// The writer stays local until the file is open, so a refused path leaves the members
		// unchanged. It is created for one channel to match the mono capture format.
		auto writer = std::make_unique< WaveFileWriter >(1, m_frequency);

		switch ( writer->open(path) )
		{
			case WaveFileWriter::OpenResult::Opened :
				break;

			case WaveFileWriter::OpenResult::AlreadyExists :
				TraceError{ClassId} << "Unable to open output file " << path << " for writing: the file already exists!";

				return false;

			case WaveFileWriter::OpenResult::CreationFailed :
				TraceError{ClassId} << "Unable to open output file " << path << " for writing!";

				return false;

			case WaveFileWriter::OpenResult::HeaderFailed :
				TraceError{ClassId} << "Unable to write WAV header to " << path << "!";

				return false;
		}

		m_outputPath = path;
		m_writer = std::move(writer);
		m_writingToFile = true;

		return this->startRecordingThread();
	}

	// Shared end of both start methods, which have already checked the device and prepared the
	// destination. If the thread cannot start, the capture, the recording flag and the writer are
	// all undone, so a later start is not refused as already recording.
	bool
	ExternalInput::startRecordingThread ()
	{
		// Both flags are reset before the thread exists, since its passes set them and stop
		// reports them.
		m_overflowed = false;
		m_writeFailed = false;

		::alcCaptureStart(m_captureDevice);
		m_recording.store(true, std::memory_order_release);

		if ( m_recordingThread.start([this] (const std::stop_token & stopToken) { this->recordingTask(stopToken); }) )
		{
			return true;
		}

		TraceError{ClassId} << "Unable to start the recording thread: the recording is refused !";

		::alcCaptureStop(m_captureDevice);
		m_recording.store(false, std::memory_order_release);

		if ( m_writer != nullptr )
		{
			static_cast< void >(m_writer->finish());
			m_writer.reset();
		}

		m_writingToFile = false;

		return false;
	}

	void
	ExternalInput::recordingTask (const std::stop_token & stopToken) noexcept
	{
		while ( !stopToken.stop_requested() )
		{
			this->captureAvailableSamples();

			std::this_thread::sleep_for(RefreshPeriod);
		}

		// One last pass picks up what arrived during the final sleep; samples captured before the
		// device was stopped can still be read.
		this->captureAvailableSamples();
	}

	// Gives the cap in samples. With no test value set, it is the frequency times
	// MaximumMemorySeconds, which equals that many seconds of mono sound.
	size_t
	ExternalInput::memoryLimit () const noexcept
	{
		return m_memoryLimitForTesting > 0 ? m_memoryLimitForTesting : static_cast< size_t >(m_frequency) * MaximumMemorySeconds;
	}

	// Runs on the recording thread and moves the waiting samples to the file or to memory. Samples
	// that can no longer be stored are still taken from the device.
	void
	ExternalInput::captureAvailableSamples () noexcept
	{
		ALCint waiting{0};
		::alcGetIntegerv(m_captureDevice, ALC_CAPTURE_SAMPLES, 1, &waiting);

		if ( waiting <= 0 )
		{
			return;
		}

		/* A device may report more than its buffer holds: one pass never takes more than the buffer. */
		waiting = std::min(waiting, m_bufferFrames);

		const auto count = static_cast< size_t >(waiting);

		if ( m_writingToFile )
		{
			m_chunkBuffer.resize(count);
			::alcCaptureSamples(m_captureDevice, m_chunkBuffer.data(), waiting);

			// The samples were already drained above; after a failure or a full file they are
			// simply dropped, so nothing is appended after a gap.
			if ( m_writeFailed || m_overflowed )
			{
				return;
			}

			switch ( m_writer->append(m_chunkBuffer.data(), count) )
			{
				case WaveFileWriter::AppendResult::Written :
					break;

				case WaveFileWriter::AppendResult::LimitReached :
					m_overflowed = true;
					break;

				case WaveFileWriter::AppendResult::WriteFailed :
					m_writeFailed = true;
					break;
			}

			return;
		}

		// The inner minimum keeps the unsigned subtraction from wrapping when the record is at or
		// beyond the limit. With a limit of 1000, 900 samples stored and 300 waiting, 100 are kept
		// and 200 go to the chunk buffer.
		const size_t kept = std::min(count, this->memoryLimit() - std::min(this->memoryLimit(), m_recordedSamples.size()));

		if ( kept < count )
		{
			m_overflowed = true;
		}

		const size_t previous = m_recordedSamples.size();
		// The vector grows first so that OpenAL can write the new samples directly behind the old
		// ones.
		m_recordedSamples.resize(previous + kept);
		m_chunkBuffer.resize(count - kept);
		::alcCaptureSamples(m_captureDevice, m_recordedSamples.data() + previous, static_cast< ALCsizei >(kept));

		/* What the cap leaves out is still drained, so the device never overflows. */
		if ( count > kept )
		{
			::alcCaptureSamples(m_captureDevice, m_chunkBuffer.data(), static_cast< ALCsizei >(count - kept));
		}
	}

	void
	ExternalInput::stop () noexcept
	{
		if ( m_captureDevice == nullptr || !this->isRecording() )
		{
			return;
		}

		::alcCaptureStop(m_captureDevice);
		// The device is stopped before the join, so the thread's last pass collects a finite
		// remainder. After the join, the writer and flags belong to this thread alone.
		m_recording.store(false, std::memory_order_release);
		m_recordingThread.requestStop();
		m_recordingThread.join();

		if ( m_writingToFile && m_writer != nullptr && m_writer->isOpen() )
		{
			const auto bytes = m_writer->dataBytes();

			// In file mode an overflow means the writer reported its size limit, not the memory
			// cap.
			if ( m_overflowed )
			{
				TraceWarning{ClassId} << "The voice-over " << m_outputPath << " reached the largest size of a WAV file: the rest was left out.";
			}

			// finish comes first in the condition so that the file is completed even when an
			// earlier append failed. Each sample takes two bytes, hence the division: 96000 bytes
			// are 48000 samples.
			if ( m_writer->finish() && !m_writeFailed )
			{
				TraceSuccess{ClassId} << "Voice-over saved: " << bytes / 2 << " samples -> " << m_outputPath;
			}
			else
			{
				TraceError{ClassId} << "Unable to write the voice-over " << m_outputPath << ": only " << bytes / 2 << " samples are kept !";
			}

			m_writer.reset();
			m_writingToFile = false;
			m_outputPath.clear();

			return;
		}

		if ( m_overflowed )
		{
			TraceWarning{ClassId} << "The memory recording reached its limit of " << this->memoryLimit() << " samples: the rest was left out.";
		}
	}

	// Writes the last memory recording as a mono WAV file. It refuses while a recording runs,
	// because the thread may then be resizing the samples.
	bool
	ExternalInput::saveRecord (const std::filesystem::path & path) const
	{
		if ( this->isRecording() )
		{
			TraceWarning{ClassId} << "The recorder is still running !";

			return false;
		}

		if ( m_recordedSamples.empty() )
		{
			TraceWarning{ClassId} << "There is no record to save !";

			return false;
		}

		Base::WaveFactory::Wave< int16_t > wave;

		// The wave receives a copy, so the record stays in memory and can be saved again. A failed
		// initialization skips the write.
		if ( !wave.initialize(std::vector< int16_t >{m_recordedSamples}, 1, m_frequency) || !Base::WaveFactory::FileIO::write(wave, path) )
		{
			TraceError{ClassId} << "Unable to save the record to a file !";

			return false;
		}

		return true;
	}
}
