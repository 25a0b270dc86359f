/* The engine core: the core level (secondary services), host services and start-up refusals. */

#include "Core.hpp"

#include <algorithm>

#include "PlatformSpecific/Process.hpp"
#include "PlatformSpecific/SystemInfo.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Tracer.hpp"

namespace Ovl
{
	namespace
	{
		/** @brief The driver download page of a PCI vendor; empty for a vendor the engine does not know. */
		std::string
		driverPageOf (uint32_t vendorID)
		{
			switch ( vendorID )
			{
				case 0x8086 :
					return "https://www.intel.com/content/www/us/en/support/detect.html";

				case 0x10DE :
					return "https://www.nvidia.com/Download/index.aspx";

				case 0x1002 :
					return "https://www.amd.com/en/support/download/drivers.html";

				default :
					return {};
			}
		}

		std::string
		versionText (uint32_t version, bool withPatch)
		{
			std::string text = "Vulkan " + std::to_string(VK_API_VERSION_MAJOR(version)) + "." + std::to_string(VK_API_VERSION_MINOR(version));

			if ( withPatch )
			{
				text += "." + std::to_string(VK_API_VERSION_PATCH(version));
			}

			return text;
		}
	}

	bool
	Core::initializeCoreLevel ()
	{
		if ( !m_platformManager.initialize(m_secondaryServices) )
		{
			TraceFatal{TracerTag} << m_platformManager.name() << " service failed to execute!";
			this->recordCoreLevelFailure(1);

			return false;
		}

		TraceSuccess{TracerTag} << m_platformManager.name() << " service up!";

		m_vulkanInstance.setTargetAPIVersion(this->targetVulkanAPIVersion());

		if ( !m_vulkanInstance.initialize(m_secondaryServices) )
		{
			TraceFatal{TracerTag} << m_vulkanInstance.name() << " service failed to execute!";
			this->recordCoreLevelFailure(2);

			return false;
		}

		TraceSuccess{TracerTag} << m_vulkanInstance.name() << " service up!";

		if ( !m_window.initialize(m_secondaryServices) )
		{
			TraceFatal{TracerTag} << m_window.name() << " service failed to execute!";
			this->recordCoreLevelFailure(3);

			return false;
		}

		m_window.registerToObject(*this);
		this->observe(&m_window);

		TraceSuccess{TracerTag} << m_window.name() << " service up!";

		if ( !m_inputManager.initialize(m_secondaryServices) )
		{
			TraceFatal{TracerTag} << m_inputManager.name() << " service failed to execute!";
			this->recordCoreLevelFailure(4);

			return false;
		}

		m_inputManager.registerToObject(*this);
		m_inputManager.enableKeyboardListening(true);
		m_inputManager.enablePointerListening(true);
		m_inputManager.enableKeyboardStateCopy(true);
		m_inputManager.enablePointerStateCopy(true);
		m_keyboardRegistration = m_inputManager.addKeyboardListener(this);
		this->updatePointerScaling();
		this->observe(&m_inputManager);

		TraceSuccess{TracerTag} << m_inputManager.name() << " service up!";

		if ( !m_renderer.initialize(m_secondaryServices) )
		{
			TraceFatal{TracerTag} << m_renderer.name() << " service failed to execute!";
			this->recordCoreLevelFailure(5);

			return false;
		}

		m_renderer.createDefaultResources(m_resourceManager);
		m_renderer.registerToObject(*this);

		TraceSuccess{TracerTag} << m_renderer.name() << " service up!";

		/* A recreated rendering system (a new surface) is a changed window for the core; a failed shader is told to the host. */
		this->observe(&m_renderer);
		this->observe(&m_renderer.shaderManager());

		/* Physics runs on the CPU: without its GPU side the engine goes on. */
		if ( m_physicsManager.initialize(m_secondaryServices) )
		{
			TraceSuccess{TracerTag} << m_physicsManager.name() << " service up!";
		}
		else
		{
			TraceWarning{TracerTag} << m_physicsManager.name() << " service failed to execute!\nNo physics acceleration available!";
		}

		/* Without a device the engine runs silent: every audio object is then a no-op. */
		if ( m_audioManager.initialize(m_secondaryServices) )
		{
			m_audioManager.registerToObject(*this);

			if ( auto * trackMixer = m_audioManager.trackMixer(); trackMixer != nullptr )
			{
				this->observe(trackMixer);
			}

			TraceSuccess{TracerTag} << m_audioManager.name() << " service up!";
		}
		else
		{
			TraceWarning{TracerTag} << m_audioManager.name() << " service failed to execute, no audio available!";
		}

		if ( m_systemNotification.initialize(m_secondaryServices) )
		{
			TraceSuccess{TracerTag} << m_systemNotification.name() << " service up!";
		}
		else
		{
			TraceWarning{TracerTag} << m_systemNotification.name() << " service failed to execute, no system notifications available!";
		}

		if ( !m_overlayManager.initialize(m_secondaryServices) )
		{
			TraceFatal{TracerTag} << m_overlayManager.name() << " service failed to execute!";

			return false;
		}

		this->observe(&m_overlayManager);
		m_overlayManager.enable(m_inputManager, true);

		TraceSuccess{TracerTag} << m_overlayManager.name() << " service up!";

		/* The engine runs on without notices when the notifier cannot start. */
		if ( !m_notifierDisabled )
		{
			if ( m_notifier.initialize(m_secondaryServices) )
			{
				TraceSuccess{TracerTag} << m_notifier.name() << " service up!";
			}
			else
			{
				TraceError{TracerTag} << m_notifier.name() << " service failed to execute!";
			}
		}

		/* Last of the secondary services: it builds scenes over all of the above. */
		if ( !m_sceneManager.initialize(m_secondaryServices) )
		{
			TraceFatal{TracerTag} << m_sceneManager.name() << " service failed to execute!";

			return false;
		}

		m_sceneManager.registerToObject(*this);
		this->observe(&m_sceneManager);

		/* A console command's work off the main thread (an import) changes the active scene through the main thread, whose
		 * input manager and console tree those changes edit. */
		m_sceneManager.setConsoleThreadRunner([this] (const std::function< void () > & task) {
			return m_consoleController.runOnConsoleThread(task);
		});

		/* A remote-console line that is a JSON document is a scene definition: the scene manager builds and enables it
		 * (the controller runs it off the main thread, as a long import; the enabling goes to the main thread). */
		m_consoleController.setJsonHandler([this] (const std::string & json, std::vector< Console::Output > & outputs) {
			return m_sceneManager.loadSceneFromJson(json, outputs);
		});

		TraceSuccess{TracerTag} << m_sceneManager.name() << " service up!";

		if ( !this->initializeCoreScreen() )
		{
			TraceWarning{TracerTag} << "Unable to create Core screens for information's and basic functions!";
		}

		TraceSuccess{TracerTag} << "Engine at core level initialized ! Now initialization at the application level ...";

		return true;
	}

	void
	Core::recordCoreLevelFailure (uint8_t cause) noexcept
	{
		m_refusalCause = cause;
		/* At once: the descriptors that the servers' clients hold now may be given back before the diagnosis. */
		m_descriptorShortage = PlatformSpecific::descriptorShortage();
	}

	bool
	Core::initializeCoreScreen ()
	{
		return m_overlayManager.createScreen(CoreScreenName, false, false) != nullptr;
	}

	bool
	Core::enableUserService (ServiceInterface * service)
	{
		if ( service == nullptr )
		{
			TraceError{TracerTag} << "No user service given !";

			return false;
		}

		if ( !service->initialize(m_userServices) )
		{
			TraceError{TracerTag} << service->name() << " user service failed to execute!";

			return false;
		}

		TraceSuccess{TracerTag} << service->name() << " user service up!";

		return true;
	}

	std::optional< Core::StartupRefusal >
	Core::diagnoseStartupRefusal () const
	{
		StartupDiagnosisInput input;
		input.refusalCause = m_refusalCause;
		input.descriptorShortage = m_descriptorShortage;
		input.targetAPIVersion = m_vulkanInstance.targetAPIVersion();
		input.instanceCreationAttempted = m_vulkanInstance.instanceCreationAttempted();
		input.instanceCreationResult = m_vulkanInstance.lastCreationResult();
		input.physicalDevicesFound = !m_vulkanInstance.physicalDevices().empty();
		input.graphicsDeviceExists = m_vulkanInstance.graphicsDevice() != nullptr;
		input.graphicsDeviceRequested = m_vulkanInstance.graphicsDeviceRequested();
		input.deviceRefusals = m_vulkanInstance.deviceRefusals();
		input.missingDisplay = m_platformManager.missingDisplay();

		for ( const auto & adapter : m_primaryServices.systemInfo().GPUDevices() )
		{
			input.adapters.push_back({adapter.name, adapter.vendorID, adapter.softwareAdapter});
		}

		return diagnoseStartupRefusal(input);
	}

	std::optional< Core::StartupRefusal >
	Core::diagnoseStartupRefusal (const StartupDiagnosisInput & input)
	{
		using Reason = Vulkan::Instance::DeviceRefusal::Reason;

		/* A step that failed for want of descriptors says nothing of the driver or the hardware (the Vulkan loader finds no
		 * driver when it cannot open their manifests). */
		if ( input.descriptorShortage != 0 )
		{
			return std::nullopt;
		}

		StartupRefusal refusal;

		/* The platform could not start for want of a display: the window has nowhere to open, and a run without one is
		 * what the window-less switch is for. */
		if ( input.refusalCause == 1 && !input.missingDisplay.empty() )
		{
			refusal.cause = StartupRefusal::Cause::DisplayRequired;
			refusal.title = "Display required";
			refusal.message = "This application opens a window, and no display was found to open it on (" + input.missingDisplay + ").\n\n"
				"Run it window-less with -W (--window-less) to run without a window, or start it where a display is available.";

			return refusal;
		}

		const auto required = std::min(input.targetAPIVersion, static_cast< uint32_t >(VK_API_VERSION_1_2));
		refusal.requiredVersion = versionText(required, false);
		refusal.deviceRefusals = input.deviceRefusals;

		for ( const auto & adapter : input.adapters )
		{
			if ( adapter.software )
			{
				continue;
			}

			if ( !refusal.hardwareFound.empty() )
			{
				refusal.hardwareFound += ", ";
			}

			refusal.hardwareFound += adapter.name;

			if ( const auto page = driverPageOf(adapter.vendorID); !page.empty() && refusal.driverURLs.find(page) == std::string::npos )
			{
				if ( refusal.driverURLs.empty() )
				{
					refusal.driverURL = page;
				}
				else
				{
					refusal.driverURLs += '\n';
				}

				refusal.driverURLs += page;
			}
		}

		const auto pointToPages = [] (const std::string & pages) {
			return pages.empty() ? std::string{"."} : ":\n" + pages;
		};

		if ( input.refusalCause == 2 && input.instanceCreationAttempted && (input.instanceCreationResult == VK_ERROR_INCOMPATIBLE_DRIVER || !input.physicalDevicesFound) )
		{
			refusal.cause = StartupRefusal::Cause::DriverRequired;
			refusal.title = "Graphics driver required";
			refusal.message = "This application needs a graphics driver supporting " + refusal.requiredVersion + ", and none was found on this computer.\n\n";

			if ( !refusal.hardwareFound.empty() )
			{
				refusal.message += "Graphics hardware found: " + refusal.hardwareFound + ".\n\n";
			}

			refusal.message += "Install or update the driver of your graphics card from its manufacturer's website" + pointToPages(refusal.driverURLs);
			refusal.message += "\n\nIf this computer only has an old integrated graphics chip, it is not compatible.";

			return refusal;
		}

		if ( input.refusalCause != 5 || input.graphicsDeviceExists || !input.graphicsDeviceRequested )
		{
			return std::nullopt;
		}

		const auto & refusals = refusal.deviceRefusals;

		if ( const auto tooOld = std::ranges::find_if(refusals, [] (const auto & item) { return item.reason == Reason::DriverTooOld; }); tooOld != refusals.end() )
		{
			const auto & refused = *tooOld;

			refusal.cause = StartupRefusal::Cause::DriverTooOld;
			refusal.deviceIndex = static_cast< size_t >(tooOld - refusals.begin());
			refusal.title = "Graphics driver too old";

			if ( const auto page = driverPageOf(refused.vendorID); !page.empty() )
			{
				refusal.driverURL = page;
			}

			refusal.message = "The graphics driver of '" + refused.deviceName + "' (version " + refused.driverVersion + ") is too old: ";

			/* Variant and patch play no part in the comparison. */
			if ( (refused.apiVersion & 0x1FFFF000U) < (required & 0x1FFFF000U) )
			{
				refusal.supportedVersion = versionText(refused.apiVersion, true);
				refusal.message += "it supports " + refusal.supportedVersion + ", and this application requires " + refusal.requiredVersion + ".\n\n";
			}
			else
			{
				refusal.message += "it lacks what this application requires (" + refused.detail + ").\n\n";
			}

			refusal.message += "Update the graphics driver" + pointToPages(refusal.driverURL);

			return refusal;
		}

		refusal.cause = StartupRefusal::Cause::HardwareNotCompatible;
		refusal.title = "Graphics hardware not compatible";

		if ( const auto missing = std::ranges::find_if(refusals, [] (const auto & item) { return item.reason == Reason::MissingFeatures; }); missing != refusals.end() )
		{
			const auto & refused = *missing;

			refusal.deviceIndex = static_cast< size_t >(missing - refusals.begin());

			if ( const auto page = driverPageOf(refused.vendorID); !page.empty() )
			{
				refusal.driverURL = page;
			}

			refusal.message = "'" + refused.deviceName + "' does not support features this application requires (" + refused.detail + ").\n\n"
				"This graphics hardware is not compatible. If its driver is old, updating it may help" + pointToPages(refusal.driverURL);

			return refusal;
		}

		refusal.message = "No graphics device of this computer can run this application.";

		if ( !refusal.hardwareFound.empty() )
		{
			refusal.message += "\n\nGraphics hardware found: " + refusal.hardwareFound + ".";
		}

		if ( !refusal.driverURL.empty() )
		{
			refusal.message += "\n\nIf its driver is old, updating it may help:\n" + refusal.driverURL;
		}

		return refusal;
	}

	void
	Core::tellStartupRefusal (const StartupRefusal & refusal)
	{
		TraceFatal{TracerTag} << "Startup refused (" << refusal.title << "): " << refusal.message;

		if ( this->onStartupRefused(refusal) )
		{
			TraceInfo{TracerTag} << "The application told the user about the refused startup itself.";

			return;
		}

		static_cast< void >(this->showFatalDialog(refusal.title, refusal.message));
	}
}
