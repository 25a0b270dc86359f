/*
 * Keeps the video and audio devices of a scene in two registries, elects a primary input and
 * output for each, and links sources to targets. Devices are added first, then enable() fills in
 * what is missing and connects the primary pairs. One mutex guards both registries, and the shared
 * helpers receive the registry to work on. Methods look devices up and copy shared pointers under
 * that mutex, then release it before linking devices or, in the locking variants, notifying
 * observers, because those callbacks may call the manager again. The NoLock variants leave locking
 * to the caller.
 */
#include "Manager.hpp"

#include <algorithm>

#include "Audio/Manager.hpp"
#include "Base/ListingLimit.hpp"
#include "AudioDevices.hpp"
#include "Console/CommandResult.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::AVConsole
{
	namespace
	{
		/* The video role of a camera (AbstractVirtualDevice::videoType). */
		constexpr uint8_t CameraVideoType{4};
	}

	Manager::Registry::Registry (DeviceType registryType, const char * registryKind, const char * registryArticle) noexcept
		: type{registryType}, kind{registryKind}, article{registryArticle}
	{
		devices.max_load_factor(1.0F);
	}

	Manager::Manager (const std::string & name, Graphics::Renderer & renderer, Audio::Manager & audioManager) noexcept
		: Manager{name, EngineContext{&renderer, &audioManager}}
	{
	}

	Manager::Manager (const std::string & name, const EngineContext & context) noexcept
		: NameableTrait{name + ClassId}, ControllableTrait{ClassId}, m_context{context}
	{
	}

	bool
	Manager::onNotification (const Base::ObservableTrait * /*observable*/, int32_t /*notificationCode*/, const Base::Any & /*data*/)
	{
		return false;
	}

	// Input and Both qualify here, Output and Both in isTarget(), so a device of type Both shows
	// up in the input and the output listing alike. sourcesNoLock() is stricter and takes Input
	// alone.
	bool
	Manager::isSource (const AbstractVirtualDevice & device) noexcept
	{
		return device.connexionType() != ConnexionType::Output;
	}

	bool
	Manager::isTarget (const AbstractVirtualDevice & device) noexcept
	{
		return device.connexionType() != ConnexionType::Input;
	}

	int32_t
	Manager::addedCode (const Registry & registry) noexcept
	{
		return registry.type == DeviceType::Video ? VideoDeviceAdded : AudioDeviceAdded;
	}

	int32_t
	Manager::removedCode (const Registry & registry) noexcept
	{
		return registry.type == DeviceType::Video ? VideoDeviceRemoved : AudioDeviceRemoved;
	}

	// Answers Refused for a null or mistyped device, Added for a new id and Known for an id
	// already in the map. A Known device still gets the primary role when asked: adding an Input
	// device with primary false, then again with true, stores one entry and sets primaryInputId on
	// the second call. It does not notify; callers do so, on Added alone. Since null is refused,
	// no map entry holds a null pointer, which the methods that dereference entries rely on.
	Manager::Registration
	Manager::registerNoLock (Registry & registry, const std::shared_ptr< AbstractVirtualDevice > & device, bool primary)
	{
		if ( device == nullptr )
		{
			TraceWarning{ClassId} << "A null virtual device cannot be registered as " << registry.article << " device !";

			return Registration::Refused;
		}

		const auto & deviceId = device->id();

		if ( device->deviceType() != registry.type )
		{
			TraceWarning{ClassId} << "The virtual device '" << deviceId << "' is not " << registry.article << " device !";

			return Registration::Refused;
		}

		auto registration = Registration::Known;

		if ( registry.devices.contains(deviceId) )
		{
			TraceInfo{ClassId} << "Virtual " << registry.kind << " device '" << deviceId << "' already registered !";
		}
		else if ( !registry.devices.emplace(deviceId, device).second )
		{
			TraceWarning{ClassId} << "Unable to register the virtual " << registry.kind << " device '" << deviceId << "' !";

			return Registration::Refused;
		}
		else
		{
			TraceSuccess{ClassId} << "New virtual " << registry.kind << " device '" << deviceId << "' available !";

			registration = Registration::Added;
		}

		if ( primary )
		{
			/* A source (Input) becomes the primary input of the console, a target (Output or Both) its primary output. */
			if ( device->connexionType() == ConnexionType::Input )
			{
				registry.primaryInputId = deviceId;
			}
			else
			{
				registry.primaryOutputId = deviceId;
			}
		}

		return registration;
	}

	// Does not lock: the caller must hold m_access. The notification is then sent with the mutex
	// held, and std::mutex is not recursive, so an observer reached this way must not call a
	// locking method of the manager.
	bool
	Manager::addDeviceNoLock (Registry & registry, const std::shared_ptr< AbstractVirtualDevice > & device, bool primary)
	{
		const auto registration = this->registerNoLock(registry, device, primary);

		if ( registration == Registration::Added )
		{
			this->notify(addedCode(registry), device);
		}

		return registration != Registration::Refused;
	}

	bool
	Manager::addDevice (Registry & registry, const std::shared_ptr< AbstractVirtualDevice > & device, bool primary)
	{
		Registration registration{Registration::Refused};

		{
			const std::lock_guard< std::mutex > lock{m_access};

			registration = this->registerNoLock(registry, device, primary);
		}

		// Sent after the lock is released, so an observer may query or change the manager. A
		// device that was already known succeeds without a notification.
		if ( registration == Registration::Added )
		{
			this->notify(addedCode(registry), device);
		}

		return registration != Registration::Refused;
	}

	bool
	Manager::addVideoDeviceNoLock (const std::shared_ptr< AbstractVirtualDevice > & device, bool primary)
	{
		return this->addDeviceNoLock(m_video, device, primary);
	}

	bool
	Manager::addVideoDevice (const std::shared_ptr< AbstractVirtualDevice > & device, bool primary)
	{
		return this->addDevice(m_video, device, primary);
	}

	bool
	Manager::addAudioDeviceNoLock (const std::shared_ptr< AbstractVirtualDevice > & device, bool primary)
	{
		return this->addDeviceNoLock(m_audio, device, primary);
	}

	bool
	Manager::addAudioDevice (const std::shared_ptr< AbstractVirtualDevice > & device, bool primary)
	{
		return this->addDevice(m_audio, device, primary);
	}

	bool
	Manager::removeDevice (Registry & registry, const std::shared_ptr< AbstractVirtualDevice > & device)
	{
		if ( device == nullptr )
		{
			return false;
		}

		const auto & deviceId = device->id();

		if ( device->deviceType() != registry.type )
		{
			TraceWarning{ClassId} << "The virtual device '" << deviceId << "' is not " << registry.article << " device !";

			return false;
		}

		{
			const std::lock_guard< std::mutex > lock{m_access};

			const auto entry = registry.devices.find(deviceId);

			// A matching id is not enough: the entry must hold this very object.
			if ( entry == registry.devices.end() || entry->second != device )
			{
				TraceInfo{ClassId} << "There is no virtual " << registry.kind << " device '" << deviceId << "' registered !";

				return false;
			}

			registry.devices.erase(entry);

			/* A primary id names a registered device or nothing. */
			if ( registry.primaryInputId == deviceId )
			{
				registry.primaryInputId.clear();
			}

			if ( registry.primaryOutputId == deviceId )
			{
				registry.primaryOutputId.clear();
			}
		}

		/* The peers' callbacks and the observers may take their own locks and call the manager: none is held here. */
		EngineContext context{m_context};

		// The device has left the registry by now, so a peer that looks it up from its callback
		// finds nothing. Observers are told last, when the links are gone as well.
		device->disconnectFromAll(context, true);

		TraceSuccess{ClassId} << "Virtual " << registry.kind << " device '" << deviceId << "' removed !";

		this->notify(removedCode(registry), device);

		return true;
	}

	bool
	Manager::removeVideoDevice (const std::shared_ptr< AbstractVirtualDevice > & device)
	{
		return this->removeDevice(m_video, device);
	}

	bool
	Manager::removeAudioDevice (const std::shared_ptr< AbstractVirtualDevice > & device)
	{
		return this->removeDevice(m_audio, device);
	}

	// Returns owning copies, so the result stays valid once the caller releases m_access. Only
	// Input devices count: a device of type Both can be linked as a source by its id, but is not
	// elected here as a default one.
	std::vector< std::shared_ptr< AbstractVirtualDevice > >
	Manager::sourcesNoLock (const Registry & registry)
	{
		std::vector< std::shared_ptr< AbstractVirtualDevice > > sources;

		for ( const auto & [deviceId, device] : registry.devices )
		{
			if ( device->connexionType() == ConnexionType::Input )
			{
				sources.emplace_back(device);
			}
		}

		return sources;
	}

	std::vector< std::shared_ptr< AbstractVirtualDevice > >
	Manager::getVideoDeviceSourcesNoLock () const
	{
		return sourcesNoLock(m_video);
	}

	std::shared_ptr< AbstractVirtualDevice >
	Manager::findVideoDeviceByNameNoLock (const std::string & name) const
	{
		const auto found = std::ranges::find_if(m_video.devices, [&name] (const auto & entry) {
			return entry.second->deviceName() == name;
		});

		return found != m_video.devices.end() ? found->second : nullptr;
	}

	std::vector< std::shared_ptr< AbstractVirtualDevice > >
	Manager::getAudioDeviceSourcesNoLock () const
	{
		return sourcesNoLock(m_audio);
	}

	// Expects two non-null devices and no lock held, because connect() runs callbacks of the
	// devices, which may call the manager. An existing link counts as success and triggers no
	// callback, so a repeated call answers true again.
	bool
	Manager::connectDevices (const Registry & registry, const std::shared_ptr< AbstractVirtualDevice > & source, const std::shared_ptr< AbstractVirtualDevice > & target)
	{
		if ( source->isConnectedTo(*target) )
		{
			return true;
		}

		const auto & sourceId = source->id();
		const auto & targetId = target->id();
		EngineContext context{m_context};

		switch ( source->connect(context, target, true) )
		{
			case ConnexionResult::Success :
				TraceSuccess{ClassId} << "The " << registry.kind << " device '" << sourceId << "' is connected to '" << targetId << "' !";

				return true;

			case ConnexionResult::NoChange :
				TraceError{ClassId} << "Unable to connect " << registry.kind << " device '" << sourceId << "' to '" << targetId << "' !";

				return false;

			case ConnexionResult::DeviceTypeMismatch :
				TraceError{ClassId} << "The device '" << sourceId << "' or '" << targetId << "' is not " << registry.article << " device !";

				return false;

			case ConnexionResult::NotAllowed :
				break;
		}

		TraceError{ClassId} << "The device '" << sourceId << "' and '" << targetId << "' are not allowed to connect !";

		return false;
	}

	// Both arguments are full ids, the keys of the map. The two shared pointers are copied under
	// the lock, so the devices stay alive for connectDevices() even if another thread removes them
	// meanwhile.
	bool
	Manager::connectRegistered (const Registry & registry, const std::string & sourceId, const std::string & targetId)
	{
		std::shared_ptr< AbstractVirtualDevice > source;
		std::shared_ptr< AbstractVirtualDevice > target;

		{
			const std::lock_guard< std::mutex > lock{m_access};

			const auto sourceEntry = registry.devices.find(sourceId);

			if ( sourceEntry == registry.devices.end() )
			{
				TraceError{ClassId} << "Unable to find virtual " << registry.kind << " device '" << sourceId << "' as source device to connect !";

				return false;
			}

			const auto targetEntry = registry.devices.find(targetId);

			if ( targetEntry == registry.devices.end() )
			{
				TraceError{ClassId} << "Unable to find virtual " << registry.kind << " device '" << targetId << "' as target device to connect !";

				return false;
			}

			source = sourceEntry->second;
			target = targetEntry->second;
		}

		return this->connectDevices(registry, source, target);
	}

	bool
	Manager::connectVideoDevices (const std::string & sourceId, const std::string & targetId)
	{
		return this->connectRegistered(m_video, sourceId, targetId);
	}

	bool
	Manager::connectAudioDevices (const std::string & sourceId, const std::string & targetId)
	{
		return this->connectRegistered(m_audio, sourceId, targetId);
	}

	// Keeps a primary input that is already set; otherwise elects the first source in the map's
	// iteration order, which is no promise of registration order. It takes no lock itself:
	// autoConnectPrimaryDevices() calls it with m_access held.
	bool
	Manager::autoSelectPrimaryInput (Registry & registry)
	{
		if ( !registry.primaryInputId.empty() )
		{
			return true;
		}

		const auto sources = sourcesNoLock(registry);

		if ( sources.empty() )
		{
			return false;
		}

		registry.primaryInputId = sources.front()->id();

		return true;
	}

	bool
	Manager::autoSelectPrimaryInputVideoDevice ()
	{
		return this->autoSelectPrimaryInput(m_video);
	}

	bool
	Manager::autoSelectPrimaryInputAudioDevice ()
	{
		return this->autoSelectPrimaryInput(m_audio);
	}

	bool
	Manager::autoConnectPrimaryDevices (Registry & registry)
	{
		std::string sourceId;
		std::string targetId;

		{
			// Both ids are copied in one locked section, so they belong to the same state of the
			// registry. The lock must end before connectRegistered(), which takes the same
			// non-recursive mutex. If the output is missing, the call fails but an input just
			// elected stays primary.
			const std::lock_guard< std::mutex > lock{m_access};

			if ( !this->autoSelectPrimaryInput(registry) )
			{
				TraceError{ClassId} << "There is no input primary " << registry.kind << " device declared !";

				return false;
			}

			if ( registry.primaryOutputId.empty() )
			{
				TraceError{ClassId} << "There is no output primary " << registry.kind << " device declared !";

				return false;
			}

			sourceId = registry.primaryInputId;
			targetId = registry.primaryOutputId;
		}

		return this->connectRegistered(registry, sourceId, targetId);
	}

	bool
	Manager::autoConnectPrimaryVideoDevices ()
	{
		return this->autoConnectPrimaryDevices(m_video);
	}

	bool
	Manager::autoConnectPrimaryAudioDevices ()
	{
		return this->autoConnectPrimaryDevices(m_audio);
	}

	// Replaces what feeds the primary output. With cameras A and B, where A feeds the screen,
	// switching to B collects A as a former source, stores B as primary input, unlinks A from the
	// screen, then links B. Links from A to other targets stay. Switching to the camera already in
	// place succeeds without relinking it: the loop skips the new source and connectDevices()
	// accepts the existing link.
	bool
	Manager::switchPrimaryVideoSource (const std::string & deviceId)
	{
		std::shared_ptr< AbstractVirtualDevice > newSource;
		std::shared_ptr< AbstractVirtualDevice > primaryOutput;
		std::vector< std::shared_ptr< AbstractVirtualDevice > > formerSources;

		{
			const std::lock_guard< std::mutex > lock{m_access};

			if ( m_video.primaryOutputId.empty() )
			{
				TraceError{ClassId} << "There is no output primary video device declared !";

				return false;
			}

			const auto sourceEntry = m_video.devices.find(deviceId);

			if ( sourceEntry == m_video.devices.end() )
			{
				TraceError{ClassId} << "Unable to find virtual video device '" << deviceId << "' to switch to !";

				return false;
			}

			const auto outputEntry = m_video.devices.find(m_video.primaryOutputId);

			if ( outputEntry == m_video.devices.end() )
			{
				TraceError{ClassId} << "Unable to find the primary output video device '" << m_video.primaryOutputId << "' !";

				return false;
			}

			newSource = sourceEntry->second;
			primaryOutput = outputEntry->second;

			// Every Input device linked to the output is collected, not just the former primary
			// one, so links made through connectVideoDevices() go too. isConnectedTo() takes the
			// device's mutex while m_access is held: code holding a device's mutex must therefore
			// not call into the manager.
			for ( const auto & source : sourcesNoLock(m_video) )
			{
				if ( source != newSource && source->isConnectedTo(*primaryOutput) )
				{
					formerSources.emplace_back(source);
				}
			}

			m_video.primaryInputId = deviceId;
		}

		EngineContext context{m_context};

		for ( const auto & source : formerSources )
		{
			static_cast< void >(source->disconnect(context, primaryOutput, true));
		}

		return this->connectDevices(m_video, newSource, primaryOutput);
	}

	// For audio, one source is enough and videoType is ignored. For video the role must match: in
	// a scene whose only sources are lights (type 5), a search for cameras (type 4) answers false,
	// so enable() asks for a default camera.
	bool
	Manager::hasSourceNoLock (const Registry & registry, uint8_t videoType) const
	{
		for ( const auto & source : sourcesNoLock(registry) )
		{
			if ( registry.type == DeviceType::Audio || source->videoType() == videoType )
			{
				return true;
			}
		}

		return false;
	}

	// When a fitting source exists, this answers true without making it primary; that is left to
	// autoSelectPrimaryInput(). Otherwise an Input device made by the factory becomes the primary
	// input at once. An empty factory counts as a failed creation.
	bool
	Manager::provideDefaultSource (Registry & registry, uint8_t videoType, const DeviceFactory & factory, const char * what)
	{
		{
			const std::lock_guard< std::mutex > lock{m_access};

			if ( this->hasSourceNoLock(registry, videoType) )
			{
				return true;
			}
		}

		/* A microphone of a disabled audio layer hears nothing: making one is no news then. */
		if ( &registry == &m_audio && !Audio::Manager::isAudioEnabled() )
		{
			TraceInfo{ClassId} << "There is no " << what << " in the scene ! Creating a default " << what << " ... The audio layer is disabled: it stays silent.";
		}
		else
		{
			TraceWarning{ClassId} << "There is no " << what << " in the scene ! Creating a default " << what << " ...";
		}

		/* The factory builds a component, which may register itself: it runs outside the lock. */
		const auto device = factory ? factory() : nullptr;

		if ( device == nullptr )
		{
			TraceError{ClassId} << "Scene initialization error : Unable to create a default " << what << " !";

			return false;
		}

		Registration registration{Registration::Known};

		{
			const std::lock_guard< std::mutex > lock{m_access};

			// The factory may already have registered this device. Then only the primary role is
			// set, and registration keeps its initial Known, so no second announcement goes out
			// from here. Otherwise the device is registered now and announced after the lock ends.
			const auto entry = registry.devices.find(device->id());

			if ( entry != registry.devices.end() && entry->second == device )
			{
				if ( device->connexionType() == ConnexionType::Input )
				{
					registry.primaryInputId = device->id();
				}
			}
			else
			{
				registration = this->registerNoLock(registry, device, true);
			}
		}

		if ( registration == Registration::Refused )
		{
			TraceError{ClassId} << "Scene initialization error : Unable to create a default " << what << " !";

			return false;
		}

		if ( registration == Registration::Added )
		{
			this->notify(addedCode(registry), device);
		}

		return true;
	}

	// Leaves the registry untouched when a primary output exists, or when there is no renderer or
	// main render target. A missing output is not reported here: enable() learns of it from
	// autoConnectPrimaryVideoDevices(), which then fails.
	void
	Manager::providePrimaryVideoOutput (const EnableSteps & steps)
	{
		std::shared_ptr< AbstractVirtualDevice > mainTarget;
		Registration registration{Registration::Refused};

		{
			const std::lock_guard< std::mutex > lock{m_access};

			if ( !m_video.primaryOutputId.empty() || m_context.renderer == nullptr )
			{
				return;
			}

			mainTarget = m_context.renderer->mainRenderTarget();

			if ( mainTarget == nullptr )
			{
				return;
			}

			registration = this->registerNoLock(m_video, mainTarget, true);
		}

		if ( registration == Registration::Added )
		{
			this->notify(VideoDeviceAdded, mainTarget);
		}

		/* The scene locks its view set here: the manager's lock is released. */
		if ( registration != Registration::Refused && steps.onPrimaryVideoOutput )
		{
			steps.onPrimaryVideoOutput(mainTarget);
		}
	}

	// Sources are provided first and the video output next, since auto-connection needs both
	// primary ids. The first failing step ends the call, and what earlier steps registered stays
	// in place. The microphone is provided before the audio layer is tested, so it exists even
	// when no audio route is made.
	bool
	Manager::enable (const EnableSteps & steps)
	{
		if ( !this->provideDefaultSource(m_video, CameraVideoType, steps.createDefaultCamera, "camera") )
		{
			return false;
		}

		if ( !this->provideDefaultSource(m_audio, 0, steps.createDefaultMicrophone, "microphone") )
		{
			return false;
		}

		this->providePrimaryVideoOutput(steps);

		if ( !this->autoConnectPrimaryVideoDevices() )
		{
			TraceError{ClassId} << "Unable to auto-connect primary video devices !";

			return false;
		}

		return this->enableAudioRoute();
	}

	// A missing or unusable audio layer is not an error: the answer is true and the scene keeps
	// its video route alone. The test also guarantees the non-null audio manager that
	// providePrimaryAudioOutput() dereferences.
	bool
	Manager::enableAudioRoute ()
	{
		if ( m_context.audioManager == nullptr || !m_context.audioManager->usable() )
		{
			TraceWarning{ClassId} << "No audio layer available!";

			return true;
		}

		this->providePrimaryAudioOutput();

		if ( !this->autoConnectPrimaryAudioDevices() )
		{
			TraceError{ClassId} << "Unable to auto-connect primary audio devices !";

			return false;
		}

		return true;
	}

	void
	Manager::providePrimaryAudioOutput ()
	{
		std::shared_ptr< AbstractVirtualDevice > speaker;
		Registration registration{Registration::Refused};

		{
			const std::lock_guard< std::mutex > lock{m_access};

			if ( !m_audio.primaryOutputId.empty() )
			{
				return;
			}

			// Checking and registering share one locked section, so two threads cannot each add a
			// speaker. The speaker is an Output device, hence registering it as primary sets
			// primaryOutputId.
			speaker = std::make_shared< Audio::HardwareOutput >(DefaultSpeakerName, *m_context.audioManager);
			registration = this->registerNoLock(m_audio, speaker, true);
		}

		if ( registration == Registration::Added )
		{
			this->notify(AudioDeviceAdded, speaker);
		}
	}

	// The member pointer chooses between the input and the output id, so one locked read serves
	// the id getters of both registries. The string is returned by value because a reference would
	// be read after the lock is gone.
	std::string
	Manager::primaryId (const std::string Registry::* member, const Registry & registry) const
	{
		const std::lock_guard< std::mutex > lock{m_access};

		return registry.*member;
	}

	std::string
	Manager::primaryInputVideoDeviceId () const
	{
		return this->primaryId(&Registry::primaryInputId, m_video);
	}

	std::string
	Manager::primaryOutputVideoDeviceId () const
	{
		return this->primaryId(&Registry::primaryOutputId, m_video);
	}

	std::shared_ptr< AbstractVirtualDevice >
	Manager::primaryInputVideoDevice () const
	{
		const std::lock_guard< std::mutex > lock{m_access};

		const auto found = m_video.devices.find(m_video.primaryInputId);

		return found != m_video.devices.end() ? found->second : nullptr;
	}

	std::string
	Manager::primaryInputAudioDeviceId () const
	{
		return this->primaryId(&Registry::primaryInputId, m_audio);
	}

	std::string
	Manager::primaryOutputAudioDeviceId () const
	{
		return this->primaryId(&Registry::primaryOutputId, m_audio);
	}

	std::string
	Manager::getConnexionStates () const
	{
		const std::lock_guard< std::mutex > lock{m_access};

		std::string report{"Video routes :\n"};

		appendRoutes(report, m_video, "video routes");

		report += "Audio routes :\n";

		appendRoutes(report, m_audio, "audio routes");

		return report;
	}

	void
	Manager::appendRoutes (std::string & report, const Registry & registry, std::string_view what)
	{
		/* A definition may register a source per node: the connected ones come first (the primary route among them),
		 * and the listing stops at its bound, saying how many more there were. */
		auto sources = sourcesNoLock(registry);

		// With sources L1, C and L2, where only C feeds an output, the order becomes C, L1, L2: a
		// shortened listing drops unconnected devices first, and each group keeps its relative
		// order.
		std::stable_partition(sources.begin(), sources.end(), [] (const auto & source) { return source->feedsAnyOutput(); });

		Base::ListingLimit listing;

		for ( const auto & source : sources )
		{
			listing.appendLines(report, source->getConnexionState());
		}

		listing.appendSummary(report, "\t ", what);
	}

	void
	Manager::appendDeviceBlock (std::string & report, const DeviceMap & devices, const char * title, bool (*selected) (const AbstractVirtualDevice &) noexcept)
	{
		report += title;

		bool listed = false;
		Base::ListingLimit listing;

		for ( const auto & [deviceId, device] : devices )
		{
			if ( selected(*device) )
			{
				if ( listing.admit() )
				{
					report += " - '" + deviceId + "'\n";
				}

				// Set for each match, even one the limit keeps out of the report, so that "None !"
				// means no device matched and not that lines were dropped.
				listed = true;
			}
		}

		listing.appendSummary(report, " ", "devices");

		if ( !listed )
		{
			report += " None !\n";
		}
	}

	std::string
	Manager::getDeviceList (DeviceType deviceType) const
	{
		const std::lock_guard< std::mutex > lock{m_access};

		std::string report;

		// Testing for the opposite type lets Both pass the two conditions: it yields four blocks,
		// while Video or Audio yields two.
		if ( deviceType != DeviceType::Audio )
		{
			appendDeviceBlock(report, m_video.devices, "Video input devices :\n", &isSource);
			appendDeviceBlock(report, m_video.devices, "Video output devices :\n", &isTarget);
		}

		if ( deviceType != DeviceType::Video )
		{
			appendDeviceBlock(report, m_audio.devices, "Audio input devices :\n", &isSource);
			appendDeviceBlock(report, m_audio.devices, "Audio output devices :\n", &isTarget);
		}

		return report;
	}

	// Unlike removeDevice(), this neither unlinks the devices nor tells observers; links among
	// devices owned elsewhere remain. Devices whose last owner is the registry are destroyed here
	// with m_access held, so their destructors must not call a locking method of the manager.
	void
	Manager::clear ()
	{
		const std::lock_guard< std::mutex > lock{m_access};

		for ( auto * registry : {&m_video, &m_audio} )
		{
			registry->primaryInputId.clear();
			registry->primaryOutputId.clear();
			registry->devices.clear();
		}
	}

	void
	Manager::onRegisterToConsole ()
	{
		using Console::CommandResult;
		using Console::Parameter;

		this->bindCommand("listDevices", "Get a list of input/output audio/video devices.", Console::CommandHint::ReadOnly,
			[this] (const std::string & type) {
				if ( type == "video" )
				{
					return CommandResult::info(this->getDeviceList(DeviceType::Video));
				}

				if ( type == "audio" )
				{
					return CommandResult::info(this->getDeviceList(DeviceType::Audio));
				}

				if ( type == "both" )
				{
					return CommandResult::info(this->getDeviceList(DeviceType::Both));
				}

				return CommandResult::error("listDevices(): type must be 'video', 'audio' or 'both', got '" + type + "'.");
			},
			Parameter{"type", "Which devices to list: 'video', 'audio' or 'both'.", "both"});

		// Repeating the command is accepted because connectDevices() answers true for a link that
		// already exists. Source and target are matched against full ids, the quoted text that
		// listDevices prints, so a bare device name finds nothing.
		this->bindCommand("registerRoute", "Register a route from input device to output device.", Console::CommandHint::Idempotent,
			[this] (const std::string & type, const std::string & source, const std::string & target) {
				if ( type == "video" )
				{
					if ( !this->connectVideoDevices(source, target) )
					{
						return CommandResult::error("Unable to connect the video device.");
					}
				}
				else if ( type == "audio" )
				{
					if ( !this->connectAudioDevices(source, target) )
					{
						return CommandResult::error("Unable to connect the audio device.");
					}
				}
				else
				{
					return CommandResult::error("First parameter must be 'video' or 'audio'.");
				}

				return CommandResult::success("Route '" + source + "' -> '" + target + "' (" + type + ") registered.");
			},
			Parameter{"type", "The route kind: 'video' or 'audio'."},
			Parameter{"source", "The name of the input device (listDevices() lists them)."},
			Parameter{"target", "The name of the output device (listDevices() lists them)."});
	}
}
