/* The video recorder as a service: its start and stop and the recordings. The frame-copy protocol with the renderer is
 * in Recorder.FrameCopy.cpp, the software session in Recorder.EncodingSession.cpp, the hardware path in
 * Recorder.HardwareSession.cpp. */

#include "Recorder.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "Base/String.hpp"
#include "Graphics/MemoryReports.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/VideoFrameConverter.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/VideoEncoderInterface.hpp"

namespace Ovl::Graphics
{
	/* ---- Recorder service. ---- */

	Recorder::Recorder (PrimaryServices & primaryServices, Renderer & renderer) noexcept
		: ServiceInterface{ClassId},
		m_primaryServices{primaryServices},
		m_renderer{renderer}
	{

	}

	// The shutdown runs from this body because the members are still alive here and virtual calls
	// still reach the recorder's own overrides. By the time the base class's destructor runs,
	// neither is true.
	Recorder::~Recorder ()
	{
		if ( this->usable() )
		{
			this->terminate();
		}
	}

	bool
	Recorder::onInitialize ()
	{
		auto & settings = m_primaryServices.settings();

		/* A recorder that is not enabled stays down, reading no other key: every recording is refused. */
		if ( !settings.getOrSetDefault< bool >(EnableVideoKey, DefaultReelwrightEnabled) )
		{
			return this->disabledBy(EnableVideoKey);
		}

		// An out-of-range value is replaced by the fallback, not clamped to the nearest bound:
		// with bounds 1 to 10 and a fallback of 5, a value of 12 gives 5.
		const auto inRange = [] (uint32_t value, uint32_t minimum, uint32_t maximum, uint32_t fallback) {
			return value >= minimum && value <= maximum ? value : fallback;
		};

		m_configuredFrameRate = inRange(settings.getOrSetDefault< uint32_t >(VideoFramerateKey, DefaultReelwrightVideoFramerate),
			MinReelwrightVideoFramerate, MaxReelwrightVideoFramerate, DefaultReelwrightVideoFramerate);
		m_showInformation = settings.getOrSetDefault< bool >(ShowInformationKey, DefaultReelwrightShowInformation);
		m_forceCPUEncoding = settings.getOrSetDefault< bool >(ForceCPUEncodingKey, DefaultReelwrightForceCPUEncoding);

		// The names below are lower case, so "High" and "HIGH" both match "high".
		const auto presetText = Base::String::toLower(settings.getOrSetDefault< std::string >(QualityPresetKey, DefaultReelwrightQualityPreset));
		constexpr std::array< std::pair< const char *, QualityPreset >, 4 > PresetNames{{
			{"low", QualityPreset::Low}, {"medium", QualityPreset::Medium}, {"high", QualityPreset::High}, {"ultra", QualityPreset::Ultra}
		}};
		const auto * preset = std::find_if(PresetNames.begin(), PresetNames.end(), [&presetText] (const auto & entry) { return presetText == entry.first; });

		if ( preset != PresetNames.end() )
		{
			m_qualityPreset = preset->second;
		}
		else
		{
			TraceWarning{TracerTag} << "Unknown video quality preset '" << presetText << "', defaulting to Medium.";

			m_qualityPreset = QualityPreset::Medium;
		}

		m_configuredMaxQueuedFrames = inRange(settings.getOrSetDefault< uint32_t >(MaxQueuedFramesKey, DefaultReelwrightMaxQueuedFrames),
			MinReelwrightMaxQueuedFrames, MaxReelwrightMaxQueuedFrames, DefaultReelwrightMaxQueuedFrames);

		m_conversionPath = bestI420ConversionPath();

		TraceInfo{TracerTag} << "BGRAToI420: using " << i420ConversionPathName(m_conversionPath) << " path.";

		const char * encoder = "software VP9 (no hardware support)";

		// The order of the tests matters. An installed encoder factory selects the hardware path
		// even when the settings force the CPU, so that path is tested first. The first text stays
		// when no branch applies.
		if ( this->hardwarePath() )
		{
			encoder = "hardware H.265";
		}
		else if ( m_forceCPUEncoding )
		{
			encoder = "software VP9 (forced by settings)";
		}
		else if ( this->hardwareEncodeWithheld() )
		{
			encoder = "software VP9 (the AMD hardware H.265 encode writes undecodable streams: withheld)";
		}

		TraceInfo{TracerTag} << "Video recording configured : " << m_configuredFrameRate << " FPS (studio CFR), Preset: " << qualityPresetToString(m_qualityPreset)
			<< ", Encoder: " << encoder;

		return true;
	}

	uint32_t
	Recorder::recommendedAudioBitrate () const noexcept
	{
		switch ( m_qualityPreset )
		{
			case QualityPreset::Low :
			case QualityPreset::Medium :
			case QualityPreset::High :
			case QualityPreset::Ultra :
				// Rests on the numeric values of the enumerators: a preset of value 1 gives 128 +
				// 64 = 192, and each step adds 64. Reordering the enumeration changes the
				// bitrates.
				return 128 + 64 * static_cast< uint32_t >(m_qualityPreset);
		}

		// Reached only with a value outside the enumeration. Without a default label, compilers
		// can warn when a new preset is missing from the switch.
		return 192;
	}

	bool
	Recorder::onTerminate ()
	{
		{
			const std::lock_guard< std::mutex > lock{m_lock};

			if ( m_recording.load(std::memory_order_acquire) )
			{
				// With copies still on the GPU this only marks the stop as pending, and m_active
				// stays set for the second locked scope below.
				this->stopRecordingLocked();
			}
		}

		/* The renderer waited for the device before stopping its sub-services: every submitted copy is complete. */
		this->onDeviceIdle();

		std::vector< std::unique_ptr< EncodingSession > > closing;

		{
			const std::lock_guard< std::mutex > lock{m_lock};

			if ( m_active.load(std::memory_order_acquire) )
			{
				this->harvestTransfers(true);
				this->closeSession();
			}

			// The sessions leave the member under the lock but are waited for after it is
			// released, so callers such as closingSessionCount() are not blocked for the length of
			// an encode.
			closing = std::move(m_closingSessions);
			m_closingSessions.clear();
		}

		/* A session still encoding is waited for: its file is completed, never cut. */
		for ( auto & session : closing )
		{
			if ( session->isFinished() )
			{
				continue;
			}

			// Read from the real clock and not from now(), which a replaced clock could hold
			// still: the log gives the time really spent waiting.
			const auto waitStart = Clock::now();

			TraceInfo{TracerTag} << "The shutdown waits for the rush " << session->path().string() << " to finish encoding: " << session->queuedFrames()
				<< " captured frame(s) still queued (the file is completed, never cut).";

			// Copied because the session that owns the path is destroyed on the next line, and the
			// last message still needs it.
			const auto path = session->path();
			session.reset();

			TraceInfo{TracerTag} << "The rush " << path.string() << " finished encoding after " << std::chrono::duration< double >(Clock::now() - waitStart).count() << " s of shutdown wait.";
		}

		return true;
	}

	bool
	Recorder::startRecording (const std::filesystem::path & path)
	{
		if ( !this->usable() )
		{
			TraceWarning{TracerTag} << "The video recorder was not initialized.";

			return false;
		}

		// Held until the recording has started or been refused. The methods ending in Locked
		// expect it to be held, and taking this non-recursive mutex again would deadlock.
		const std::lock_guard< std::mutex > lock{m_lock};

		if ( !this->readyToStartLocked() )
		{
			return false;
		}

		const auto target = m_renderer.mainRenderTarget();

		if ( target == nullptr )
		{
			TraceError{TracerTag} << "No main render target available !";

			return false;
		}

		/* The frames are copied as they lie in the swap chain: blue first, or red first (the channels swapped). */
		const auto format = m_renderer.swapChainColorFormat();
		// The hardware path picks the format of its snapshots from this flag, the software path
		// its conversion function. A wrong value would swap red and blue in the video.
		bool redFirst = false;

		switch ( format )
		{
			case VK_FORMAT_B8G8R8A8_UNORM :
			// The sRGB format has the same byte order as the UNORM one, so both share one case.
			case VK_FORMAT_B8G8R8A8_SRGB :
				break;

			case VK_FORMAT_R8G8B8A8_UNORM :
			case VK_FORMAT_R8G8B8A8_SRGB :
				redFirst = true;
				break;

			default :
				TraceError{TracerTag} << "The swap-chain format " << MemoryReports::formatName(format) << " cannot be recorded (B8G8R8A8 or R8G8B8A8 only) !";

				return false;
		}

		/* The encoders take even sizes: an odd dimension loses its last column or row. */
		const auto width = target->width() & ~1U;
		// Clearing the lowest bit rounds down to an even number: 1081 becomes 1080, and 1080 stays
		// as it is.
		const auto height = target->height() & ~1U;

		// A dimension of 1 has just been rounded down to 0, so it is refused here too, like an
		// empty target.
		if ( width == 0 || height == 0 )
		{
			TraceError{TracerTag} << "Invalid framebuffer dimensions !";

			return false;
		}

		if ( this->hardwarePath() )
		{
			// Set before the call, since startHardwareRecording() sizes the converter, the encoder
			// and the snapshots from these members. The software path sets them in
			// beginRecordingLocked().
			m_width = width;
			m_height = height;
			m_frameRate.store(m_configuredFrameRate, std::memory_order_relaxed);
			m_maxQueuedFrames = m_configuredMaxQueuedFrames;

			return this->startHardwareRecording(path, redFirst);
		}

		EncodingSettings settings;
		settings.path = path;
		settings.preset = m_qualityPreset;
		settings.conversion = i420ConversionFunction(m_conversionPath, redFirst);
		settings.showInformation = m_showInformation;
		settings.keptSpeed = m_keptSpeed;

		return this->beginRecordingLocked(width, height, settings);
	}

	// Two flags tell the states apart. While recording, both are set. After a stop with copies in
	// flight, m_recording is clear but m_active stays set until closeSession(), and a new start
	// would take over members the old session still uses.
	bool
	Recorder::readyToStartLocked ()
	{
		if ( m_recording.load(std::memory_order_acquire) )
		{
			TraceWarning{TracerTag} << "Already recording !";

			return false;
		}

		if ( m_active.load(std::memory_order_acquire) )
		{
			TraceWarning{TracerTag} << "The previous rush is still closing (its last frame copies are on the GPU): retry in a moment.";

			return false;
		}

		this->cleanupFinishedSessions();

		return true;
	}

	bool
	Recorder::beginRecordingLocked (uint32_t width, uint32_t height, const EncodingSettings & encoding)
	{
		const auto frameRate = m_configuredFrameRate;

		m_width = width;
		m_height = height;
		m_frameRate.store(frameRate, std::memory_order_relaxed);
		m_maxQueuedFrames = m_configuredMaxQueuedFrames;
		m_session = std::make_unique< EncodingSession >(m_width, m_height, frameRate, m_maxQueuedFrames);

		if ( !this->createAsyncResources() )
		{
			TraceError{TracerTag} << "Failed to create async readback resources !";

			// Also called after a failed creation, so destroyAsyncResources() has to cope with
			// resources that were only partly built.
			this->destroyAsyncResources();
			m_session.reset();

			return false;
		}

		/* The session's set-up leaves nothing on disk when it fails. */
		if ( !m_session->start(encoding) )
		{
			this->destroyAsyncResources();
			m_session.reset();

			return false;
		}

		// State left by the previous recording is cleared before the flags are raised; -1 stands
		// for no copy.
		m_pendingCopy = -1;
		m_stopPending = false;
		m_sizeWarned = false;

		/* The time line starts once the set-up is done, so that its first slots are not lost to the encoder's start.
		 * The gate reads the start time and the frame rate once it sees the flag. */
		m_startTime.store(std::chrono::duration_cast< std::chrono::nanoseconds >(this->now().time_since_epoch()).count(), std::memory_order_relaxed);
		m_lastCapturedSlot.store(-1, std::memory_order_relaxed);
		// The release stores publish the relaxed ones above: a thread that reads true with acquire
		// also sees the start time, the frame rate and the reset slot. m_active goes first, so
		// whoever sees m_recording set by this start sees the session as active too.
		m_active.store(true, std::memory_order_release);
		m_recording.store(true, std::memory_order_release);

		TraceSuccess{TracerTag} << "Recording started : " << m_width << "x" << m_height << " @ " << frameRate << " FPS [Studio / " << qualityPresetToString(encoding.preset)
			<< "] -> " << encoding.path.string() << (m_dmaReadback ? " [DMA readback]" : "");

		return true;
	}

	// Returns whether a recording was running, so a second call in a row returns false. True does
	// not mean that the file is complete: copies may still be in flight, and a software session
	// goes on encoding in the background.
	bool
	Recorder::stopRecording ()
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		const bool wasRecording = m_recording.load(std::memory_order_acquire);

		if ( wasRecording )
		{
			this->stopRecordingLocked();
		}

		return wasRecording;
	}

	void
	Recorder::stopRecordingLocked ()
	{
		m_recording.store(false, std::memory_order_release);

		/* Copies still on the GPU: the frame hooks close the session when the last one retires. */
		if ( this->copiesInFlight() )
		{
			// Vulkan forbids destroying images or buffers that submitted commands still use, so
			// the close is put off. closeSessionIfStopPending() does it once no copy is left.
			m_stopPending = true;
		}
		else
		{
			this->closeSession();
		}
	}

	// Ends whichever session is open. The hardware one is closed on the spot: its thread encodes
	// what is queued and is joined, which blocks the caller, lock included. The software one is
	// only asked to stop and finishes on its own.
	void
	Recorder::closeSession ()
	{
		// Cleared first, so that closeSessionIfStopPending() does not close the same recording
		// again.
		m_stopPending = false;

		if ( m_hardwareSession != nullptr )
		{
			this->stopHardwareRecording();
			m_active.store(false, std::memory_order_release);

			return;
		}

		if ( m_session != nullptr )
		{
			// The transfers are harvested before the resources that hold them are destroyed and
			// before the session is asked to stop; otherwise the last captured frames would be
			// lost.
			this->harvestTransfers(true);
			this->destroyAsyncResources();

			/* The next session starts no slower than this one ended. */
			m_keptSpeed = m_session->cpuUsed();
			m_session->requestStop();

			TraceSuccess{TracerTag} << "Recording stopped (encoding continues in background) -> " << m_session->path().string();

			// The move leaves m_session null, so a new recording can start while this one is still
			// encoding. The list owns the session until it is swept or the recorder terminates.
			m_closingSessions.push_back(std::move(m_session));
		}

		m_active.store(false, std::memory_order_release);
	}

	void
	Recorder::cleanupFinishedSessions ()
	{
		// Only finished sessions are erased, since destroying one that still encodes would make
		// the caller wait for it.
		std::erase_if(m_closingSessions, [] (const auto & session) {
			return session->isFinished();
		});
	}

	void
	Recorder::closeSessionIfStopPending ()
	{
		// Does nothing unless a stop is waiting and the last copy has retired, so it can be called
		// after any retirement.
		if ( m_stopPending && !this->copiesInFlight() )
		{
			this->closeSession();
		}
	}

	// Null when no software recording is open, including during a hardware one. The lock covers
	// only the read of the pointer: a later stop moves the session to the closing list, where it
	// can be destroyed.
	Recorder::EncodingSession *
	Recorder::session () const
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		return m_session.get();
	}

	size_t
	Recorder::closingSessionCount () const
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		// Counts sessions that have finished but were not swept yet; the sweep runs at the next
		// accepted start.
		return m_closingSessions.size();
	}

	Recorder::ReadbackState
	Recorder::readbackSlotState (size_t slotIndex) const
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		// An index past the last slot reads as Free, the same answer as for an unused slot.
		return slotIndex < m_readbackSlots.size() ? m_readbackSlots[slotIndex].state : ReadbackState::Free;
	}

	bool
	Recorder::dmaReadback () const
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		return m_dmaReadback;
	}

	void
	Recorder::setClock (std::function< Clock::time_point () > clock)
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		// An empty function brings the real clock back, as now() tests for one.
		m_clock = std::move(clock);
	}

	void
	Recorder::setTransferQueueOverride (Vulkan::Queue * queue) noexcept
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		m_transferQueueOverride = queue;
	}

	// Takes no lock itself: the start methods call it with m_lock already held, and locking again
	// here would deadlock.
	Recorder::Clock::time_point
	Recorder::now () const
	{
		return m_clock ? m_clock() : Clock::now();
	}
}
