/*
 * Brings up a Vulkan instance from the settings and the command line, and tears it down again.
 * onInitialize() runs a fixed chain: readSettings() decides the debug mode and the API target, the
 * layer and extension lists are built, the instance is created and its physical devices are
 * listed. The steps communicate through member fields, and the enabled layer list holds bare
 * pointers into the requested names. Creation that fails with layers is tried once more without
 * them, while a run that ends up without a physical device is undone through onTerminate(). A
 * target set with setTargetAPIVersion() must come before onInitialize(), which copies it into the
 * application info.
 */
#include "Instance.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "Arguments.hpp"
#include "DebugMessenger.hpp"
#include "Device.hpp"
#include "Diagnostics.hpp"
#include "Enumeration.hpp"
#include "Identification.hpp"
#include "PhysicalDevice.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		// Keeps bits 12 to 28 of a packed Vulkan version, the major and minor numbers, and drops
		// the patch: 1.2.189 becomes 1.2.0, so comparisons with the VK_API_VERSION_1_x constants
		// are exact.
		constexpr uint32_t VersionMask{0x1FFFF000};
		// The three top bits hold the variant, which is 0 for the standard Vulkan API.
		constexpr uint32_t VariantMask{0xE0000000};

		std::string
		majorMinor (uint32_t version)
		{
			return std::to_string(VK_API_VERSION_MAJOR(version)) + "." + std::to_string(VK_API_VERSION_MINOR(version));
		}

		/* A whole unsigned decimal number, leading zeros allowed. */
		std::optional< uint32_t >
		parseUnsigned (std::string_view text) noexcept
		{
			// The digit check refuses signs, blanks and empty text before any conversion.
			if ( text.empty() || !std::all_of(text.begin(), text.end(), [] (char character) { return character >= '0' && character <= '9'; }) )
			{
				return std::nullopt;
			}

			uint32_t value = 0;
			const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);

			// Digits that do not fit in 32 bits make from_chars report an error: "4294967296"
			// gives nullopt, while "03" gives 3.
			return error == std::errc{} && end == text.data() + text.size() ? std::optional< uint32_t >{value} : std::nullopt;
		}
	}

	const char *
	to_cstring (DeviceAutoSelectMode mode) noexcept
	{
		switch ( mode )
		{
			case DeviceAutoSelectMode::DontCare :
				return "DontCare";
			case DeviceAutoSelectMode::PowerSaving :
				return "PowerSaving";
			case DeviceAutoSelectMode::RawPerformance :
				return "RawPerformance";
			// Shares its label with default, so a value outside the enumeration still gets a name,
			// the same one parseDeviceAutoSelectMode() falls back to.
			case DeviceAutoSelectMode::Performance :
			default :
				return "Performance";
		}
	}

	// The match is exact and case-sensitive. Unknown or empty text is not reported and gives
	// Performance, so "powersaving" selects Performance too.
	DeviceAutoSelectMode
	parseDeviceAutoSelectMode (std::string_view text) noexcept
	{
		if ( text == "DontCare" )
		{
			return DeviceAutoSelectMode::DontCare;
		}

		if ( text == "PowerSaving" )
		{
			return DeviceAutoSelectMode::PowerSaving;
		}

		if ( text == "RawPerformance" )
		{
			return DeviceAutoSelectMode::RawPerformance;
		}

		return DeviceAutoSelectMode::Performance;
	}

	Instance::Instance (const Identification & identification, PrimaryServices & primaryServices, bool failsafeExempted) noexcept
		: ServiceInterface{ClassId}, m_identification{identification}, m_primaryServices{primaryServices},
		  m_requiredDeviceExtensions{VK_KHR_SWAPCHAIN_EXTENSION_NAME}, m_failsafeExempted{failsafeExempted}
	{
	}

	// onTerminate() nulls these three members, so the destructor does nothing after an explicit
	// termination and cleans up only when something is still held.
	Instance::~Instance ()
	{
		if ( m_instance != VK_NULL_HANDLE || m_graphicsDevice != nullptr || m_computeDevice != nullptr )
		{
			this->onTerminate();
		}
	}

	// Clamps the request to the range 1.1 to 1.3 instead of failing. A patch number is discarded,
	// so 1.2.189 is stored as 1.2.0, and 0 is stored as 1.1.
	void
	Instance::setTargetAPIVersion (uint32_t version) noexcept
	{
		const auto bare = version & VersionMask;

		// A non-zero variant is refused whatever its version number, because masking it away would
		// make it pass for standard Vulkan: 0x20401000 reads as 1.1 once masked, yet ends up as
		// 1.3.
		if ( (version & VariantMask) != 0 || bare > VK_API_VERSION_1_3 )
		{
			// Printed as raw hexadecimal because majorMinor() would not show the variant bits.
			std::ostringstream hexadecimal;
			hexadecimal << std::hex << version;

			TraceWarning{ClassId} << "The targeted Vulkan API version (0x" << hexadecimal.str() << ") is above the highest the engine knows: Vulkan " << majorMinor(VK_API_VERSION_1_3)
								  << " is targeted.";

			m_targetAPIVersion = VK_API_VERSION_1_3;
		}
		else if ( bare < VK_API_VERSION_1_1 )
		{
			TraceWarning{ClassId} << "The targeted Vulkan API version " << majorMinor(bare) << " is below the lowest the engine supports: Vulkan " << majorMinor(VK_API_VERSION_1_1)
								  << " is targeted.";

			m_targetAPIVersion = VK_API_VERSION_1_1;
		}
		else
		{
			m_targetAPIVersion = bare;
		}
	}

	// Replaces the whole preference: an absent identifier is stored as zeros with its flag down,
	// so the flags and not the bytes tell whether it counts. Passing two empty optionals removes
	// the preference.
	void
	Instance::setPreferredDevice (const std::optional< std::array< uint8_t, VK_UUID_SIZE > > & uuid, const std::optional< std::array< uint8_t, VK_LUID_SIZE > > & luid) noexcept
	{
		m_preferredUUIDValid = uuid.has_value();
		m_preferredUUID = uuid.value_or(std::array< uint8_t, VK_UUID_SIZE >{});
		m_preferredLUIDValid = luid.has_value();
		m_preferredLUID = luid.value_or(std::array< uint8_t, VK_LUID_SIZE >{});
		m_preferredDeviceSet = m_preferredUUIDValid || m_preferredLUIDValid;
	}

	// Splits a comma-separated list into unique layer names, in order. The two empty-looking
	// results differ: nullopt means the argument is refused as a whole, an empty vector is a valid
	// request for no layer. For example "A, B,,A" gives A and B.
	std::optional< std::vector< std::string > >
	Instance::parseValidationLayersArgument (std::string_view text)
	{
		static constexpr std::string_view Blanks{" \f\n\r\t\v"};
		std::vector< std::string > names;
		size_t start = 0;

		// The bound is inclusive so that empty text and a trailing comma yield one last empty
		// piece, skipped below. After the final piece, start is size + 1, which ends the loop.
		while ( start <= text.size() )
		{
			const auto comma = text.find(',', start);
			auto piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
			start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;

			// Trims both ends. For " B " first and last are both 1, so the length is 1 - 1 + 1 =
			// 1. A piece made only of blanks becomes empty.
			const auto first = piece.find_first_not_of(Blanks);
			piece = first == std::string_view::npos ? std::string_view{} : piece.substr(first, piece.find_last_not_of(Blanks) - first + 1);

			// Duplicates are dropped before the count is checked, so repeating a name does not use
			// up the limit.
			if ( piece.empty() || std::find(names.begin(), names.end(), piece) != names.end() )
			{
				continue;
			}

			const bool valid = piece.size() <= MaxLayerNameLength && std::all_of(piece.begin(), piece.end(), [] (char character) {
				return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9') || character == '_';
			});

			if ( !valid )
			{
				// At most 64 characters of the refused piece are printed, which keeps an overlong
				// argument from flooding the trace.
				TraceError{ClassId} << "'" << piece.substr(0, 64) << "' is not a Vulkan layer name ([A-Za-z0-9_], fewer than " << MaxLayerNameLength + 1 << " characters) : " << SetLayersOption
									<< " is refused, the settings apply.";

				return std::nullopt;
			}

			// Tested before the insertion: exactly MaxCommandLineLayers names are accepted, and
			// the next distinct one refuses the whole list.
			if ( names.size() == MaxCommandLineLayers )
			{
				TraceError{ClassId} << SetLayersOption << " lists more than " << MaxCommandLineLayers << " layers : it is refused, the settings apply.";

				return std::nullopt;
			}

			names.emplace_back(piece);
		}

		return names;
	}

	// Gathers the run's choices from settings and arguments. It must come first in onInitialize(),
	// since the layer, extension and creation steps depend on m_debugMode, m_layersFromCommandLine
	// and m_targetAPIVersion.
	void
	Instance::readSettings ()
	{
		const auto & arguments = m_primaryServices.arguments();
		auto & settings = m_primaryServices.settings();

		// The setting stands first in the condition, so it is read even when a switch already
		// turns the information on.
		m_showInformation = settings.getOrSetDefault< bool >(ShowInformationKey, false) || arguments.isSwitchPresent("--show-all-infos") ||
							arguments.isSwitchPresent("--show-video-infos");

		m_requestedValidationLayers.clear();
		// Needed beside the list itself: it separates an empty list given on the command line,
		// which means no layers, from the absence of a usable list, which sends
		// configureValidationLayers() to the settings.
		m_layersFromCommandLine = false;

		if ( const auto value = arguments.get(SetLayersOption); value.has_value() )
		{
			if ( auto layers = parseValidationLayersArgument(*value); layers.has_value() )
			{
				m_requestedValidationLayers = std::move(*layers);
				m_layersFromCommandLine = true;

				TraceInfo{ClassId} << SetLayersOption << " : " << m_requestedValidationLayers.size() << " validation layer(s) for this run, the validation settings are neither read nor written.";
			}
		}
		else if ( arguments.isSwitchPresent(SetLayersOption) )
		{
			TraceError{ClassId} << SetLayersOption << " needs a value: " << SetLayersOption << "=LAYER_A,LAYER_B (an empty value runs without any layer). The settings apply.";
		}

		// Naming at least one layer turns debug mode on by itself. With an empty list, only the
		// debug switch can do so. In both cases EnableDebugKey is left alone, as the trace above
		// promises.
		if ( m_layersFromCommandLine )
		{
			m_debugMode = !m_requestedValidationLayers.empty() || arguments.isSwitchPresent(DebugOption);
		}
		else if ( arguments.isSwitchPresent(DebugOption) )
		{
			m_debugMode = true;
		}
		else
		{
			m_debugMode = settings.getOrSetDefault< bool >(EnableDebugKey, false);
		}

		if ( const auto value = arguments.get(APITargetOption); value.has_value() )
		{
			// Both sides of the first dot must be whole numbers. "1" has no dot, and "1.2.3"
			// leaves "2.3" as the minor part, so both are refused with an error.
			const auto dot = value->find('.');
			const auto major = dot == std::string::npos ? std::nullopt : parseUnsigned(std::string_view{*value}.substr(0, dot));
			const auto minor = dot == std::string::npos ? std::nullopt : parseUnsigned(std::string_view{*value}.substr(dot + 1));

			if ( major.has_value() && minor.has_value() && *major == 1 && *minor <= 3 )
			{
				const auto requested = VK_MAKE_API_VERSION(0, *major, *minor, 0);

				// The command line can lower the application's target or keep it, not raise it.
				// With a target of 1.2, "1.3" is ignored and "1.1" is applied. "1.0" passes the
				// test above, and setTargetAPIVersion() then brings it back to 1.1 with a warning.
				if ( requested > m_targetAPIVersion )
				{
					TraceWarning{ClassId} << APITargetOption << "=" << *value << " cannot raise the application's target (Vulkan " << majorMinor(m_targetAPIVersion) << "): ignored.";
				}
				else
				{
					this->setTargetAPIVersion(requested);

					TraceInfo{ClassId} << APITargetOption << " : Vulkan " << majorMinor(m_targetAPIVersion) << " targeted for this run.";
				}
			}
			else
			{
				TraceError{ClassId} << APITargetOption << "=" << *value << " is not a Vulkan version (1.1, 1.2 or 1.3): ignored.";
			}
		}
		else if ( arguments.isSwitchPresent(APITargetOption) )
		{
			TraceError{ClassId} << APITargetOption << " needs a value: " << APITargetOption << "=1.1. Ignored.";
		}

		if ( m_debugMode )
		{
			// Must be filled before the instance is created, because onInitialize() chains this
			// structure into the creation call.
			m_debugCreateInfo = DebugMessenger::getCreateInfo();
		}

		m_autoSelectModeText = settings.getOrSetDefault< std::string >(AutoSelectModeKey, "Performance");
		m_autoSelectMode = parseDeviceAutoSelectMode(m_autoSelectModeText);
		m_failsafeEnabled = settings.getOrSetDefault< bool >(EnableFailSafeKey, false);
		m_useVMA = settings.getOrSetDefault< bool >(UseVMAKey, true);
	}

	std::vector< VkExtensionProperties >
	Instance::getExtensions (const char * layerName)
	{
		std::vector< VkExtensionProperties > extensions;

		// The volk function pointers stay null until the loader is open, so calling without this
		// test would crash. The caller then gets an empty list.
		if ( vkEnumerateInstanceExtensionProperties == nullptr )
		{
			return extensions;
		}

		const auto result = enumerateItems(extensions, [layerName] (uint32_t * count, VkExtensionProperties * items) {
			return vkEnumerateInstanceExtensionProperties(layerName, count, items);
		});

		// Vulkan errors are negative. Positive codes such as VK_INCOMPLETE still come with usable
		// items and are not reported.
		if ( result < 0 )
		{
			TraceError{ClassId} << "Unable to get instance extensions : " << vkResultToCString(result) << " !";
		}

		return extensions;
	}

	std::vector< VkLayerProperties >
	Instance::getAvailableValidationLayers ()
	{
		std::vector< VkLayerProperties > layers;

		// Same condition as in getExtensions(): without an open loader the list is empty and
		// nothing is traced.
		if ( vkEnumerateInstanceLayerProperties == nullptr )
		{
			return layers;
		}

		const auto result = enumerateItems(layers, [] (uint32_t * count, VkLayerProperties * items) {
			return vkEnumerateInstanceLayerProperties(count, items);
		});

		if ( result < 0 )
		{
			TraceError{ClassId} << "Unable to get instance validation layers : " << vkResultToCString(result) << " !";
		}

		return layers;
	}

	// Keeps the requested names that are installed, in the requested order, and warns about each
	// of the others. The returned pointers belong to the strings in requested, so that vector must
	// stay alive and unchanged as long as the result is in use.
	std::vector< const char * >
	Instance::getSupportedValidationLayers (const std::vector< std::string > & requested, const std::vector< VkLayerProperties > & available)
	{
		std::vector< const char * > supported;

		for ( const auto & name : requested )
		{
			const bool found = std::any_of(available.begin(), available.end(), [&name] (const auto & layer) {
				return name == layer.layerName;
			});

			if ( found )
			{
				supported.push_back(name.c_str());
			}
			else
			{
				TraceWarning{ClassId} << "The requested '" << name << "' validation layer is unavailable : it is neither installed on this system nor "
					"in a shipped 'vulkan/explicit_layer.d' beside the binary (or in VK_ADD_LAYER_PATH) !";
			}
		}

		return supported;
	}

	// Runs in debug mode only. It takes the wanted names from the command line or the settings and
	// keeps the available ones. Each early return leaves m_enabledValidationLayers empty, which
	// later means no layer and no debug messenger.
	void
	Instance::configureValidationLayers ()
	{
		m_enabledValidationLayers.clear();

		const auto available = getAvailableValidationLayers();

		// Publishes the installed layers in the settings so that a user can pick from them. A list
		// already present is not refreshed, and a run with layers from the command line writes
		// nothing.
		if ( !m_layersFromCommandLine && m_primaryServices.settings().isArrayEmpty(AvailableValidationLayersKey) )
		{
			for ( const auto & layer : available )
			{
				m_primaryServices.settings().setInArray(AvailableValidationLayersKey, static_cast< const char * >(layer.layerName));
			}
		}

		if ( m_showInformation )
		{
			TraceInfo{ClassId} << getItemListAsString(available);
		}

		if ( m_layersFromCommandLine )
		{
			if ( m_requestedValidationLayers.empty() )
			{
				TraceInfo{ClassId} << "No validation layer for this run (" << SetLayersOption << " is empty) : the settings are ignored.";

				return;
			}
		}
		else
		{
			m_requestedValidationLayers = m_primaryServices.settings().getArrayAs< std::string >(RequestedValidationLayersKey);

			if ( m_requestedValidationLayers.empty() )
			{
				TraceInfo{ClassId} << "No validation layer is requested from settings !\nNOTE: You can change the validation layers selected in settings at the array key : '"
								   << RequestedValidationLayersKey << "', or for one run with " << SetLayersOption << "=LAYER_A,LAYER_B.";

				return;
			}
		}

		if ( m_showInformation )
		{
			TraceInfo trace{ClassId};
			trace << "Desired Vulkan validation layers from " << (m_layersFromCommandLine ? "the command line" : "settings") << " :\n";

			for ( const auto & name : m_requestedValidationLayers )
			{
				trace << "\t" << name << "\n";
			}
		}

		// The member is passed rather than a local copy because the enabled list points into its
		// strings.
		m_enabledValidationLayers = getSupportedValidationLayers(m_requestedValidationLayers, available);

		if ( m_enabledValidationLayers.empty() )
		{
			TraceWarning{ClassId} << "None of the Vulkan validation layers requested are available on this system ! Check your dev Vulkan setup.";
		}
		else
		{
			TraceInfo trace{ClassId};
			trace << "Vulkan validation layers selected :\n";

			for ( const auto * name : m_enabledValidationLayers )
			{
				trace << "\t" << name << "\n";
			}
		}
	}

	void
	Instance::configureInstanceExtensions ()
	{
		m_instanceExtensions.clear();

		if ( m_showInformation )
		{
			TraceInfo{ClassId} << getItemListAsString("Instance", getExtensions(nullptr));
		}

		/* The windowing library's surface extensions, once it has started (nothing before). A window-less run may go
		 * without the library (no display server): its refusal to answer is then no error of the run. */
		const bool windowless = m_primaryServices.arguments().isSwitchPresent("-W", "--window-less");
		// glfwSetErrorCallback() returns the callback it replaces, kept here so that it can be put
		// back after the query.
		const GLFWerrorfun errorCallback = windowless ? glfwSetErrorCallback(nullptr) : nullptr;
		uint32_t windowingCount = 0;

		if ( const char ** windowing = glfwGetRequiredInstanceExtensions(&windowingCount); windowing != nullptr )
		{
			m_instanceExtensions.insert(m_instanceExtensions.end(), windowing, windowing + windowingCount);
		}

		// The condition, not the pointer, decides the restoration: the previous callback may
		// itself have been null.
		if ( windowless )
		{
			glfwSetErrorCallback(errorCallback);
		}

		// Follows debug mode alone, so the extension is requested even if no layer could be
		// enabled.
		if ( m_debugMode )
		{
			m_instanceExtensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
		}

		// Goes with the enumerate-portability flag set in onInitialize(), which is valid only with
		// this extension. Together they let the loader list devices that implement a portable
		// subset of Vulkan, as on macOS.
		m_instanceExtensions.push_back(VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME);

		if ( m_showInformation )
		{
			TraceInfo trace{ClassId};
			trace << "Required extensions :\n";

			for ( const auto * name : m_instanceExtensions )
			{
				trace << "\t" << name << "\n";
			}
		}
	}

	// Returns true only with a live instance and at least one physical device. On failure
	// m_instance is null again, or was not touched when the loader is closed.
	bool
	Instance::onInitialize ()
	{
		this->readSettings();

		if ( m_debugMode )
		{
			this->configureValidationLayers();
		}

		this->configureInstanceExtensions();

		if ( vkCreateInstance == nullptr )
		{
			TraceFatal{ClassId} << "The Vulkan loader is not open : no instance can be created !";

			return false;
		}

		const auto & version = m_identification.applicationVersion();

		m_applicationInfo = VkApplicationInfo{};
		m_applicationInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
		m_applicationInfo.pApplicationName = m_identification.applicationName().c_str();
		// Packs the version as Vulkan does, with 10 bits for the minor number and 12 for the
		// revision: 2.5.7 gives 8388608 + 20480 + 7 = 8409095.
		m_applicationInfo.applicationVersion = (static_cast< uint32_t >(version.major) << 22) | (static_cast< uint32_t >(version.minor) << 12) | static_cast< uint32_t >(version.revision);
		m_applicationInfo.pEngineName = "Ovalis";
		m_applicationInfo.engineVersion = VK_MAKE_API_VERSION(0, 1, 3, 0);
		m_applicationInfo.apiVersion = m_targetAPIVersion;

		m_createInfo = VkInstanceCreateInfo{};
		m_createInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
		// The messenger needs an existing instance, so chaining its description here is what lets
		// messages from the creation and destruction of the instance itself be reported.
		m_createInfo.pNext = m_debugMode && !m_enabledValidationLayers.empty() ? &m_debugCreateInfo : nullptr;
		m_createInfo.flags = VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR;
		m_createInfo.pApplicationInfo = &m_applicationInfo;
		m_createInfo.enabledLayerCount = static_cast< uint32_t >(m_enabledValidationLayers.size());
		m_createInfo.ppEnabledLayerNames = m_enabledValidationLayers.data();
		m_createInfo.enabledExtensionCount = static_cast< uint32_t >(m_instanceExtensions.size());
		m_createInfo.ppEnabledExtensionNames = m_instanceExtensions.data();

		// Tells that the stored result comes from a real call, unlike after the early return
		// above.
		m_instanceCreationAttempted = true;
		m_lastCreationResult = vkCreateInstance(&m_createInfo, nullptr, &m_instance);

		// Any failure with layers enabled gets one second try, whatever the error, so a broken
		// layer does not prevent the run from starting.
		if ( m_lastCreationResult != VK_SUCCESS && !m_enabledValidationLayers.empty() )
		{
			TraceWarning trace{ClassId};
			trace << "Unable to create the Vulkan instance with the validation layer(s)";

			for ( const auto * name : m_enabledValidationLayers )
			{
				trace << " '" << name << "'";
			}

			trace << " (" << vkResultToCString(m_lastCreationResult) << ") : created again WITHOUT any layer. This run is NOT validated !";

			// Clearing the list also keeps the debug messenger from being created further down.
			// The names had to be traced before this point. The extension list is unchanged for
			// the second call.
			m_enabledValidationLayers.clear();
			m_createInfo.pNext = nullptr;
			m_createInfo.enabledLayerCount = 0;
			m_createInfo.ppEnabledLayerNames = nullptr;
			m_instance = VK_NULL_HANDLE;
			m_lastCreationResult = vkCreateInstance(&m_createInfo, nullptr, &m_instance);
		}

		if ( m_lastCreationResult != VK_SUCCESS )
		{
			m_instance = VK_NULL_HANDLE;

			switch ( m_lastCreationResult )
			{
				case VK_ERROR_INCOMPATIBLE_DRIVER :
					TraceFatal{ClassId} << "Incompatible driver !";
					break;

				// The wanted and the available extensions are both printed, so the missing one can
				// be found by comparing them.
				case VK_ERROR_EXTENSION_NOT_PRESENT :
				{
					TraceFatal trace{ClassId};
					trace << "Unable to create a Vulkan instance : " << vkResultToCString(m_lastCreationResult) << " !\nRequired extensions :\n";

					for ( const auto * name : m_instanceExtensions )
					{
						trace << "\t" << name << "\n";
					}

					trace << getItemListAsString("Instance", getExtensions(nullptr));
				}
					break;

				case VK_ERROR_LAYER_NOT_PRESENT :
					TraceFatal{ClassId} << "Unable to create a Vulkan instance : " << vkResultToCString(m_lastCreationResult) << " !";
					break;

				case VK_ERROR_INITIALIZATION_FAILED :
					TraceFatal{ClassId} << "The Vulkan instance failed to initialize ! (No specific info)";
					break;

				case VK_ERROR_OUT_OF_DEVICE_MEMORY :
					TraceFatal{ClassId} << "The device is out of memory !";
					break;

				case VK_ERROR_OUT_OF_HOST_MEMORY :
					TraceFatal{ClassId} << "The host system is out of memory !";
					break;

				default :
					break;
			}

			return false;
		}

		/* Instance and device functions through the loader's dispatch, so that several devices can share them. */
		volkLoadInstance(m_instance);

		// Comes after the volk load, which supplies the instance-level functions. A messenger that
		// cannot be created costs only its messages, so initialization goes on.
		if ( m_debugMode && !m_enabledValidationLayers.empty() )
		{
			m_debugMessenger = std::make_unique< DebugMessenger >(*this);

			if ( !m_debugMessenger->isCreated() )
			{
				m_debugMessenger.reset();

				TraceWarning{ClassId} << "Unable to activate the validation layers debug messenger !";
			}
		}

		if ( !this->preparePhysicalDevices() )
		{
			TraceFatal{ClassId} << "No physical device available !";

			// Undoes what was built so far, messenger included. The destructor then finds nothing
			// left to release.
			this->onTerminate();

			TraceInfo{ClassId} << "The Vulkan instance was released by the failed service itself (the loader is still open).";

			return false;
		}

		return true;
	}

	// Wraps each enumerated handle with the targeted API version. An enumeration error and an
	// empty list both give false, but the error leaves the previous list in place.
	bool
	Instance::preparePhysicalDevices ()
	{
		std::vector< VkPhysicalDevice > handles;
		uint32_t retries = 0;

		const auto result = enumerateItems(handles, [this] (uint32_t * count, VkPhysicalDevice * items) {
			return vkEnumeratePhysicalDevices(m_instance, count, items);
		}, VkPhysicalDevice{VK_NULL_HANDLE}, &retries);

		if ( result < 0 )
		{
			TraceError{ClassId} << "Unable to enumerate the physical devices : " << vkResultToCString(result) << " !";

			return false;
		}

		// The device count and the handles come from separate calls, so a device plugged in or
		// removed between them forces another round. This is worth a warning, not a failure.
		if ( retries > 0 )
		{
			TraceWarning{ClassId} << "The physical device list changed during its enumeration (" << retries << " retr" << (retries == 1 ? "y" : "ies") << ", last answer "
								  << vkResultToCString(result) << ") : the last list is used.";
		}

		TraceInfo{ClassId} << handles.size() << " physical device(s) found.";

		m_physicalDevices.clear();

		for ( auto * handle : handles )
		{
			m_physicalDevices.push_back(std::make_shared< PhysicalDevice >(handle, m_targetAPIVersion));
		}

		return !m_physicalDevices.empty();
	}

	// Works on the member itself, passed by reference, so that the member is null afterwards. A
	// null device is accepted, which makes repeated calls harmless.
	void
	Instance::releaseDevice (std::shared_ptr< Device > & device, const char * role) noexcept
	{
		if ( device == nullptr )
		{
			return;
		}

		// Destroyed explicitly instead of by the last owner: a shared pointer kept elsewhere would
		// otherwise hold the device past the destruction of the instance.
		device->destroy();

		// One use is the member's own, so a count of 2 means one other holder, which now keeps an
		// already destroyed device.
		if ( device.use_count() > 1 )
		{
			TraceError{ClassId} << "The Vulkan selected " << role << " device '" << device->name() << "' smart pointer still have " << device.use_count() << " uses !";
		}

		device.reset();
	}

	// Releases in reverse order of dependency: devices first, the instance after everything
	// created from it. It can be called again, since each handle is nulled once released, and it
	// returns true in every case.
	bool
	Instance::onTerminate ()
	{
		this->releaseDevice(m_computeDevice, "compute");
		this->releaseDevice(m_graphicsDevice, "graphics");

		m_physicalDevices.clear();
		// Dropped after the devices, so messages about their destruction are still delivered, and
		// before the instance it was created from.
		m_debugMessenger.reset();

		if ( m_instance != VK_NULL_HANDLE )
		{
			vkDestroyInstance(m_instance, nullptr);
			m_instance = VK_NULL_HANDLE;
		}

		// Cleared before the requested names, because its pointers refer to those strings.
		m_enabledValidationLayers.clear();
		m_requestedValidationLayers.clear();
		m_instanceExtensions.clear();
		m_requiredDeviceExtensions.clear();

		return true;
	}
}
