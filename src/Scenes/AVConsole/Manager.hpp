#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "AbstractVirtualDevice.hpp"
#include "Base/ClassIdentity.hpp"
#include "Base/NameableTrait.hpp"
#include "Base/ObservableTrait.hpp"
#include "Base/ObserverTrait.hpp"
#include "Console/ControllableTrait.hpp"
#include "EngineContext.hpp"

namespace Ovl::Scenes::AVConsole
{
	/**
	 * @brief A scene's registry and router of virtual devices: the video devices and the audio devices apart, one
	 * primary source (a device of connexion type Input: cameras, microphones) and one primary output (type Output or
	 * Both: the swap chain, views, speakers) of each kind, routes made by device id and text reports of both.
	 * @note One mutex guards the registries and the primary ids. The operations whose names end in NoLock, and the two
	 * auto-selections, expect the caller to hold it (lock()); every other one takes it itself. No operation holds it
	 * while it calls into a device or notifies an observer: device callbacks and observers may call the manager back,
	 * and a caller that locks its own set before the manager cannot deadlock with them. Any thread, except the console
	 * commands (main thread).
	 */
	class Manager final : public Base::NameableTrait, public Console::ControllableTrait, public Base::ObserverTrait, public Base::ObservableTrait
	{
		public:

			/* The class identifier is also the console name and the trace tag. */
			OVL_DECLARE_CLASS_IDENTITY("AVConsoleManager");

			/** @brief The name of the speaker a scene makes when it has no primary audio output. */
			static constexpr auto DefaultSpeakerName{"DefaultSpeaker"};

			/** @brief The notifications, each with the shared device as payload. */
			enum NotificationCode : int32_t
			{
				VideoDeviceAdded = 0,
				VideoDeviceRemoved = 1,
				AudioDeviceAdded = 2,
				AudioDeviceRemoved = 3
			};

			/** @brief Makes a device for the console (a scene's default camera or microphone); null on failure. */
			using DeviceFactory = std::function< std::shared_ptr< AbstractVirtualDevice > () >;

			/** @brief What enable() asks of its scene. Each member may be empty. */
			struct EnableSteps
			{
				/** @brief Builds the default camera when no camera is registered (it may register itself or not). */
				DeviceFactory createDefaultCamera;
				/** @brief Builds the default microphone when no microphone is registered. */
				DeviceFactory createDefaultMicrophone;
				/** @brief Receives the main render target once it became the primary video output, outside the lock (the scene's view set). */
				std::function< void (const std::shared_ptr< AbstractVirtualDevice > &) > onPrimaryVideoOutput;
			};

			/** @brief A console named after the scene ("<name>AVConsoleManager"), over the engine's renderer and audio manager. */
			Manager (const std::string & name, Graphics::Renderer & renderer, Audio::Manager & audioManager) noexcept;

			/** @brief The same over a context whose services may be absent (a scene without renderer or audio). */
			Manager (const std::string & name, const EngineContext & context) noexcept;

			Manager (const Manager & copy) = delete;
			Manager (Manager && other) = delete;
			Manager & operator= (const Manager & copy) = delete;
			Manager & operator= (Manager && other) = delete;

			~Manager () override = default;

			/** @brief Answers false: an observable that notifies the manager detaches it. */
			bool onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data) override;

			/** @brief The manager's lock, for a caller of the NoLock operations. */
			[[nodiscard]]
			std::unique_lock< std::mutex > lock () const { return std::unique_lock< std::mutex >{m_access}; }

			/**
			 * @brief Registers a video device (a registered one again only traces); with primary, a source becomes the
			 * primary source, another device the primary output. False for a device that is not a video one (traced).
			 * @note Caller holds lock(); the new device is notified (code 0) under it: prefer addVideoDevice().
			 */
			bool addVideoDeviceNoLock (const std::shared_ptr< AbstractVirtualDevice > & device, bool primary = false);

			/** @brief addVideoDeviceNoLock() with the lock taken; the notification comes after its release. */
			bool addVideoDevice (const std::shared_ptr< AbstractVirtualDevice > & device, bool primary = false);

			/** @brief The same for the audio registry (code 2). Caller holds lock(). */
			bool addAudioDeviceNoLock (const std::shared_ptr< AbstractVirtualDevice > & device, bool primary = false);

			/** @brief addAudioDeviceNoLock() with the lock taken; the notification comes after its release. */
			bool addAudioDevice (const std::shared_ptr< AbstractVirtualDevice > & device, bool primary = false);

			/**
			 * @brief Unregisters a video device, forgets it as a primary device, then, outside the lock, unlinks it from
			 * every peer (with callbacks) and notifies code 1. False when it is not a registered video device (traced).
			 */
			bool removeVideoDevice (const std::shared_ptr< AbstractVirtualDevice > & device);

			/** @brief The same for the audio registry (code 3). */
			bool removeAudioDevice (const std::shared_ptr< AbstractVirtualDevice > & device);

			/** @brief The registered video sources (connexion type Input), in registry order. Caller holds lock(). */
			[[nodiscard]]
			std::vector< std::shared_ptr< AbstractVirtualDevice > > getVideoDeviceSourcesNoLock () const;

			/** @brief The registered video device of that name (AbstractVirtualDevice::deviceName()), or null. Caller holds lock(). */
			[[nodiscard]]
			std::shared_ptr< AbstractVirtualDevice > findVideoDeviceByNameNoLock (const std::string & name) const;

			/** @brief The registered audio sources, in registry order. Caller holds lock(). */
			[[nodiscard]]
			std::vector< std::shared_ptr< AbstractVirtualDevice > > getAudioDeviceSourcesNoLock () const;

			/** @brief Links the registered video source to the registered target (a standing link succeeds silently). False, traced, otherwise. */
			bool connectVideoDevices (const std::string & sourceId, const std::string & targetId);

			/** @brief The same in the audio registry. */
			bool connectAudioDevices (const std::string & sourceId, const std::string & targetId);

			/** @brief Keeps the primary video source, or makes the first source in registry order primary. False without source. Caller holds lock(). */
			bool autoSelectPrimaryInputVideoDevice ();

			/** @brief The same for audio. Caller holds lock(). */
			bool autoSelectPrimaryInputAudioDevice ();

			/** @brief Links the (auto-selected) primary video source to the primary video output. False, traced, without one of them or when the link fails. */
			bool autoConnectPrimaryVideoDevices ();

			/** @brief The same for audio. */
			bool autoConnectPrimaryAudioDevices ();

			/**
			 * @brief Makes the registered source the primary video source: every other source linked to the primary output
			 * is unlinked from it, then the new one is linked. False, traced, without primary output or an unknown id.
			 */
			bool switchPrimaryVideoSource (const std::string & deviceId);

			/**
			 * @brief The first-time device work of a scene's enable: the default camera and microphone when none is
			 * registered, the renderer's main render target as primary video output when there is none, the primary video
			 * route, then the audio route when the audio layer is usable (else the warning "No audio layer available!").
			 * A second call finds everything in place and adds nothing. False, traced, at the first failing step.
			 */
			bool enable (const EnableSteps & steps);

			/**
			 * @brief The audio route of enable(): when the audio layer is usable, a speaker (Audio::HardwareOutput named
			 * DefaultSpeakerName) becomes the primary audio output unless there is one, and the primary microphone is
			 * linked to it. Without an audio layer: the warning "No audio layer available!" and true. False, traced, when
			 * the link fails (no microphone registered).
			 */
			bool enableAudioRoute ();

			/** @brief The primary ids, empty when unset. Any thread. */
			[[nodiscard]]
			std::string primaryInputVideoDeviceId () const;

			[[nodiscard]]
			std::string primaryOutputVideoDeviceId () const;

			/** @brief The registered primary video source (the camera the scene is seen from), null when unset. Takes the lock. Any thread. */
			[[nodiscard]]
			std::shared_ptr< AbstractVirtualDevice > primaryInputVideoDevice () const;

			[[nodiscard]]
			std::string primaryInputAudioDeviceId () const;

			[[nodiscard]]
			std::string primaryOutputAudioDeviceId () const;

			/** @brief The routes report: "Video routes :\n", each video source's connexion state, then the same for audio; each
			 * part lists its first Base::ListingLimit::DefaultLines routes (the connected sources first), then how many more there were. */
			[[nodiscard]]
			std::string getConnexionStates () const;

			/** @brief The devices report of one kind or both: sources under "input devices", targets under "output devices";
			 * each block lists its first Base::ListingLimit::DefaultLines devices, then how many more there were. */
			[[nodiscard]]
			std::string getDeviceList (DeviceType deviceType) const;

			/** @brief Forgets every device and every primary id; devices are neither unlinked nor notified. */
			void clear ();

		private:

			using DeviceMap = std::unordered_map< std::string, std::shared_ptr< AbstractVirtualDevice > >;

			/** @brief One kind's registry, its primary ids and the words of its traces. */
			struct Registry
			{
				Registry (DeviceType registryType, const char * registryKind, const char * registryArticle) noexcept;

				DeviceType type;
				/** @brief "video" or "audio". */
				const char * kind;
				/** @brief "a video" or "an audio". */
				const char * article;
				DeviceMap devices;
				std::string primaryInputId;
				std::string primaryOutputId;
			};

			/** @brief What a registration under the lock leaves to do after it: the notification of a new device. */
			enum class Registration : uint8_t
			{
				Refused,
				Known,
				Added
			};

			/** @brief Binds "listDevices" and "registerRoute". */
			void onRegisterToConsole () override;

			[[nodiscard]]
			static bool isSource (const AbstractVirtualDevice & device) noexcept;

			[[nodiscard]]
			static bool isTarget (const AbstractVirtualDevice & device) noexcept;

			[[nodiscard]]
			static int32_t addedCode (const Registry & registry) noexcept;

			[[nodiscard]]
			static int32_t removedCode (const Registry & registry) noexcept;

			/** @brief Registration steps under the lock; no notification. */
			[[nodiscard]]
			Registration registerNoLock (Registry & registry, const std::shared_ptr< AbstractVirtualDevice > & device, bool primary);

			bool addDeviceNoLock (Registry & registry, const std::shared_ptr< AbstractVirtualDevice > & device, bool primary);

			bool addDevice (Registry & registry, const std::shared_ptr< AbstractVirtualDevice > & device, bool primary);

			bool removeDevice (Registry & registry, const std::shared_ptr< AbstractVirtualDevice > & device);

			[[nodiscard]]
			static std::vector< std::shared_ptr< AbstractVirtualDevice > > sourcesNoLock (const Registry & registry);

			/** @brief Links a source to a target found outside the lock, with the traces of each result. */
			bool connectDevices (const Registry & registry, const std::shared_ptr< AbstractVirtualDevice > & source, const std::shared_ptr< AbstractVirtualDevice > & target);

			bool connectRegistered (const Registry & registry, const std::string & sourceId, const std::string & targetId);

			bool autoSelectPrimaryInput (Registry & registry);

			bool autoConnectPrimaryDevices (Registry & registry);

			/** @brief Whether a source of the registry answers the video role (4 camera) or, for audio, any source. Caller holds lock(). */
			[[nodiscard]]
			bool hasSourceNoLock (const Registry & registry, uint8_t videoType) const;

			/** @brief Builds a default source when none is registered and makes it the primary one. */
			bool provideDefaultSource (Registry & registry, uint8_t videoType, const DeviceFactory & factory, const char * what);

			/** @brief Registers the main render target as primary video output when there is none; hands it to the scene outside the lock. */
			void providePrimaryVideoOutput (const EnableSteps & steps);

			/** @brief Registers a speaker over the audio manager as primary audio output when there is none. */
			void providePrimaryAudioOutput ();

			[[nodiscard]]
			std::string primaryId (const std::string Registry::* member, const Registry & registry) const;

			/** @brief Appends a registry's routes, the connected sources first, bounded (Base::ListingLimit) with the count of the others. The caller holds the lock. */
			static void appendRoutes (std::string & report, const Registry & registry, std::string_view what);

			/** @brief Appends a block of devices under its title, bounded (Base::ListingLimit) with the count of the others. */
			static void appendDeviceBlock (std::string & report, const DeviceMap & devices, const char * title, bool (*selected) (const AbstractVirtualDevice &) noexcept);

			EngineContext m_context;
			Registry m_video{DeviceType::Video, "video", "a video"};
			Registry m_audio{DeviceType::Audio, "audio", "an audio"};
			mutable std::mutex m_access;
	};
}
