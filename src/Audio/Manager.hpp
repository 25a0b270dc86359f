#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <AL/alc.h>

#include "Audio/ExternalInput.hpp"
#include "Audio/PlayableInterface.hpp"
#include "Audio/Recorder.hpp"
#include "Audio/Source.hpp"
#include "Audio/SourceRequest.hpp"
#include "Audio/TrackMixer.hpp"
#include "Audio/Types.hpp"
#include "Base/ClassIdentity.hpp"
#include "Base/ObservableTrait.hpp"
#include "Console/ControllableTrait.hpp"
#include "ServiceInterface.hpp"

namespace Ovl
{
	class PrimaryServices;
}

namespace Ovl::Resources
{
	class Manager;
}

namespace Ovl::Tests
{
	struct AudioLayerAccess;
}

namespace Ovl::Audio
{
	/**
	 * @brief The engine's audio service: one OpenAL output device and context for the process, a pool of sources that
	 * scenes borrow, the listener, and the default source of play().
	 * @note Start-up and shutdown on the main thread; the pool (requestSource, giving back, getAvailableSourceCount)
	 * from any thread; the listener operations from the thread that drives the audio. Traces carry its service name.
	 */
	class Manager final : public ServiceInterface, public Base::ObservableTrait, public Console::ControllableTrait
	{
		public:

			/* The class identifier is also the service name and the trace tag. */
			OVL_DECLARE_CLASS_IDENTITY("AudioManagerService");

			/** @brief The default of "Core/Audio/PlaybackFrequency" (Hz). */
			static constexpr uint32_t DefaultPlaybackFrequency{48000};
			/** @brief The default of "Core/Audio/MusicChunkSize" (samples). */
			static constexpr uint32_t DefaultMusicChunkSize{8192};

			/** @brief The service of the engine, over its settings and arguments. */
			explicit Manager (PrimaryServices & primaryServices) noexcept;

			/** @brief The service of the engine, also reaching the sound container (built-in sounds, play by name). */
			Manager (PrimaryServices & primaryServices, Resources::Manager & resourceManager) noexcept;

			/** @brief A service without settings, which never starts: scenes built over a silent audio layer. */
			Manager () noexcept;

			Manager (const Manager & copy) = delete;
			Manager (Manager && other) = delete;
			Manager & operator= (const Manager & copy) = delete;
			Manager & operator= (Manager && other) = delete;

			/** @brief Lets go of whatever a start-up without a shutdown left open (sources, context, device). */
			~Manager () override;

			/**
			 * @brief Whether an output device is selected: every audio object tests it before it touches OpenAL and
			 * stays a silent no-op without it. Any thread.
			 */
			[[nodiscard]]
			static bool isAudioSystemAvailable () noexcept { return s_audioSystemAvailable.load(std::memory_order_acquire); }

			/** @brief Whether playback is on (the source pool is built and not switched off). Any thread. */
			[[nodiscard]]
			static bool isAudioEnabled () noexcept { return s_audioEnabled.load(std::memory_order_acquire); }

			/** @brief Switches playback on or off (an Info trace and nothing when the audio system is off). */
			void enableAudio (bool state) noexcept;

			/** @brief The playback frequency of the running service (the default before any start). Any thread. */
			[[nodiscard]]
			static uint32_t processPlaybackFrequency () noexcept { return s_playbackFrequency.load(std::memory_order_acquire); }

			/** @brief The context's frequency (Hz) that every sound is resampled to. */
			[[nodiscard]]
			uint32_t playbackFrequency () const noexcept { return m_playbackFrequency; }

			/** @brief The samples per streamed music buffer. */
			[[nodiscard]]
			uint32_t musicChunkSize () const noexcept { return m_musicChunkSize; }

			/** @brief The music chunk size of the running service (the default before any start). Any thread. */
			[[nodiscard]]
			static uint32_t processMusicChunkSize () noexcept { return s_musicChunkSize.load(std::memory_order_acquire); }

			/** @brief Lends a free pooled source; an empty handle when none is free. Any thread. */
			[[nodiscard]]
			SourceRequest requestSource () noexcept;

			/** @brief Resets the source to its defaults and puts it back on the free stack (null is ignored). Any thread. */
			void releaseSource (const std::shared_ptr< Source > & source) noexcept;

			/** @brief The number of free pooled sources. Any thread. */
			[[nodiscard]]
			size_t getAvailableSourceCount () const noexcept;

			/** @brief The listener's gain, clamped to [0, 1]. */
			void setMainLevel (float level) noexcept;

			/** @brief The listener's gain; 0 without an audio system. */
			[[nodiscard]]
			float mainLevel () const noexcept;

			/** @brief The listener's metres per unit (EFX); a value not above 0 warns and is ignored. */
			void setMetersPerUnit (float meters) noexcept;

			/** @brief The listener's metres per unit; 1 without an audio system or EFX. */
			[[nodiscard]]
			float metersPerUnit () const noexcept;

			/** @brief The context's Doppler factor; a negative or non-finite factor is ignored, as is any without an audio system. Any thread. */
			void setDopplerFactor (float factor) noexcept;

			/** @brief The context's Doppler factor; 0 without an audio system. */
			[[nodiscard]]
			float dopplerFactor () const noexcept;

			/** @brief The context's speed of sound, in units per second; a value not above 0 or not finite is ignored, as is any without an audio system. Any thread. */
			void setSpeedOfSound (float speed) noexcept;

			/** @brief The context's speed of sound; 0 without an audio system. */
			[[nodiscard]]
			float speedOfSound () const noexcept;

			/** @brief Sets the distance model; a value above 5 is ignored. */
			void setDistanceModel (DistanceModel model) noexcept;

			/** @brief The distance model; Inverse for OpenAL's inverse model, none or anything unknown. */
			[[nodiscard]]
			DistanceModel distanceModel () const noexcept;

			/** @brief Sets the listener's position (0-2), "at" (3-5) and "up" (6-8) directions and velocity (9-11). */
			void setListenerProperties (const std::array< float, 12 > & properties) noexcept;

			/** @brief Reads the listener's properties in the layout of setListenerProperties(); untouched without an audio system. */
			void listenerProperties (std::array< float, 12 > & properties) const noexcept;

			/** @brief Plays the playable on the default source (cutting what it played) at this gain, when audio is on. */
			void play (const std::shared_ptr< PlayableInterface > & playable, PlayMode mode = PlayMode::Once, float gain = 1.0F) noexcept;

			/**
			 * @brief Plays the sound of this name from the sound container on the default source, when it is Loaded; a
			 * sound not loaded yet is only started loading (it does not play).
			 */
			void play (const std::string & soundName, PlayMode mode = PlayMode::Once, float gain = 1.0F) noexcept;

			/**
			 * @brief Synthesises "builtin.info", "builtin.error", "builtin.warning" and "builtin.success" into the sound
			 * container at the playback frequency, once per service. Main thread.
			 */
			void generateBuiltinSounds () noexcept;

			/** @brief The report of the API: vendor, versions, extensions and context attributes; "API not loaded !" without an audio system. */
			[[nodiscard]]
			std::string getAPIInformation () const;

			/** @brief "major.minor" of ALC; "0.0" (with an Info trace) without an audio system. */
			[[nodiscard]]
			std::string getALCVersionString () const;

			/** @brief "major.minor" of EFX; "0.0" (with an Info trace) without an audio system. */
			[[nodiscard]]
			std::string getEFXVersionString () const;

			/** @brief The device's attribute list (key, value, ..., 0); empty when it cannot be read. */
			[[nodiscard]]
			std::vector< int > getDeviceAttributes () const noexcept;

			/** @brief The output device names OpenAL listed at start-up. */
			[[nodiscard]]
			const std::vector< std::string > & deviceNames () const noexcept { return m_deviceNames; }

			/** @brief The name of the device opened (after "AutoDetect" was resolved). */
			[[nodiscard]]
			const std::string & selectedDeviceName () const noexcept { return m_selectedDeviceName; }

			/** @brief The capture service of the input device (usable only when it started with the service). */
			[[nodiscard]]
			ExternalInput & externalInput () noexcept { return m_externalInput; }

			/** @brief The loopback recorder of the engine's mix (usable only when it started with the service). */
			[[nodiscard]]
			Recorder & recorder () noexcept { return m_recorder; }

			/**
			 * @brief The music player (usable only when it started with the service); null for a service built without
			 * a resource manager, which has no music to play.
			 */
			[[nodiscard]]
			TrackMixer * trackMixer () noexcept { return m_trackMixer.has_value() ? &*m_trackMixer : nullptr; }

		private:

			/* Nothing of its own: its sub-services attach their console objects under it. */
			void onRegisterToConsole () override { }

			bool onInitialize () override;

			bool onTerminate () override;

			/** @brief Lists the devices, opens the selected one with its context and installs the extensions. */
			bool setupAudioOutputDevice ();

			/** @brief Lists the output devices (all of them, or the basic enumeration) and resolves the selected name. */
			bool selectedOutputDevice (bool allDevices);

			/** @brief Reads the context attributes the device granted into the attribute map. */
			bool saveContextAttributes ();

			/** @brief The saved attribute of this key; 0 when absent. */
			[[nodiscard]]
			int attribute (int key) const noexcept;

			/** @brief Builds the pool of (granted mono sources − 3) sources. @return Whether the pool holds any. */
			bool createSources ();

			/** @brief Destroys the pool (with an Error for sources still lent) and the default source. */
			void releaseSources () noexcept;

			/** @brief Starts a sub-service, keeping it in the started list; traces the outcome. */
			void startSubService (ServiceInterface & service);

			/** @brief Starts the music player, attaches its console object and sets its crossfade after the stereo sources granted. */
			void startTrackMixer ();

			/** @brief Stops the started sub-services in reverse, the recorder only when asked. @return The failures. */
			int terminateSubServices (bool withRecorder) noexcept;

			/** @brief Undoes a start-up in reverse: sources, sub-services, context, device; lowers both flags. */
			void closeAudioLayer () noexcept;

			/** @brief Deletes the OpenAL buffers of every sound and music of the containers (before the device closes). */
			void releaseResourceBuffers () noexcept;

			/** @brief "major.minor" from the saved attributes, else from the device. */
			[[nodiscard]]
			std::string versionString (int majorKey, int minorKey) const;

			PrimaryServices * m_primaryServices{nullptr};
			Resources::Manager * m_resourceManager{nullptr};
			ExternalInput m_externalInput;
			Recorder m_recorder;
			/* After the recorder and the capture: it goes first. */
			std::optional< TrackMixer > m_trackMixer;
			std::vector< ServiceInterface * > m_subServices;
			std::vector< std::string > m_deviceNames;
			std::string m_selectedDeviceName;
			ALCdevice * m_device{nullptr};
			ALCcontext * m_context{nullptr};
			std::map< int, int > m_contextAttributes;
			uint32_t m_playbackFrequency{DefaultPlaybackFrequency};
			uint32_t m_musicChunkSize{DefaultMusicChunkSize};
			std::shared_ptr< Source > m_defaultSource;
			mutable std::mutex m_poolLock;
			std::vector< std::shared_ptr< Source > > m_sources;
			std::vector< std::shared_ptr< Source > > m_availableSources;
			std::shared_ptr< SourcePoolToken > m_poolToken;
			bool m_showInformation{false};
			bool m_allDevicesEnumeration{false};
			bool m_builtinSoundsGenerated{false};

			/* Written by the service on the main thread (start-up, enableAudio, shutdown), read from every thread that
			 * drives audio objects. */
			static std::atomic< bool > s_audioSystemAvailable;
			static std::atomic< bool > s_audioEnabled;
			/* The one device's frequency, which sounds loading on any thread are resampled to. */
			static std::atomic< uint32_t > s_playbackFrequency;
			/* The one service's music chunk size, which music loading on any thread cuts its buffers by. */
			static std::atomic< uint32_t > s_musicChunkSize;

			/* The audio tests open a device of their own and raise the flags around it. */
			friend struct Tests::AudioLayerAccess;
	};
}
