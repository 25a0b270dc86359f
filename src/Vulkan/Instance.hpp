#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <volk.h>

#include "ServiceInterface.hpp"

namespace Ovl
{
	class Identification;
	class PrimaryServices;
	class Window;
}

namespace Ovl::Vulkan
{
	class DebugMessenger;
	class Device;
	class DeviceRequirements;
	class PhysicalDevice;
	class Surface;
	struct GraphicsDeviceDescription;

	/**
	 * @brief What device selection takes from the window: its surface and the window-less switch (the Window
	 * overloads of the instance, in Instance.Window.cpp, fill it).
	 */
	struct PresentationTarget final
	{
		/** @brief The surface to present to; null without a window or before the window has one. */
		Surface * surface{nullptr};
		/** @brief No window to present to (no window service, or a window-less one). */
		bool windowless{true};
		/** @brief False for a window service that is not usable: no graphics device is made for it. */
		bool usable{true};
	};

	/** @brief How devices are scored ("Core/Video/VulkanDevice/AutoSelectMode"). */
	enum class DeviceAutoSelectMode : uint8_t
	{
		DontCare = 0,
		Performance = 1,
		PowerSaving = 2,
		RawPerformance = 3
	};

	/** @brief The setting text of a mode. */
	[[nodiscard]]
	const char * to_cstring (DeviceAutoSelectMode mode) noexcept;

	/** @brief The mode of a setting text (exact, case-sensitive); any other text is Performance. */
	[[nodiscard]]
	DeviceAutoSelectMode parseDeviceAutoSelectMode (std::string_view text) noexcept;

	/** @brief An integrated GPU beside an NVIDIA discrete GPU. */
	struct HybridGPUConfig
	{
		bool isOptimusLaptop{false};
		bool isDesktopHybrid{false};
		std::string integratedName;
		std::string discreteName;
		uint32_t integratedVendorID{0};
		uint32_t discreteVendorID{0};
	};

	/**
	 * @brief The service "VulkanInstanceService": the process's single VkInstance with its validation layers and
	 * messenger, the physical devices, and the graphics and compute devices made from them.
	 * @note Everything runs on the main thread (start-up, device selection, shutdown); nothing is locked.
	 * The Vulkan loader must be open with volk bound before initialize().
	 */
	class Instance final : public ServiceInterface
	{
		public:

			/** @brief The class identifier, also the trace tag. */
			static constexpr auto ClassId{"VulkanInstanceService"};

			/* Settings keys. */
			static constexpr auto ShowInformationKey{"Core/Video/ShowInformation"};
			static constexpr auto EnableDebugKey{"Core/Video/VulkanInstance/EnableDebug"};
			static constexpr auto RequestedValidationLayersKey{"Core/Video/VulkanInstance/RequestedValidationLayers"};
			static constexpr auto AvailableValidationLayersKey{"Core/Video/VulkanInstance/AvailableValidationLayers"};
			static constexpr auto AutoSelectModeKey{"Core/Video/VulkanDevice/AutoSelectMode"};
			static constexpr auto EnableFailSafeKey{"Core/Video/VulkanDevice/EnableFailSafe"};
			static constexpr auto UseVMAKey{"Core/Video/VulkanDevice/UseVMA"};
			static constexpr auto ForceGPUKey{"Core/Video/VulkanDevice/ForceGPU"};
			static constexpr auto AvailableGPUsKey{"Core/Video/VulkanDevice/AvailableGPUs"};
			static constexpr auto FramebufferSamplesKey{"Core/Video/Framebuffer/Samples"};

			/* One-run options. */
			static constexpr auto SetLayersOption{"--set-vk-layers"};
			static constexpr auto DebugOption{"--debug-vulkan"};
			static constexpr auto APITargetOption{"--vulkan-api-target"};

			/** @brief The limits of "--set-vk-layers". */
			static constexpr size_t MaxLayerNameLength{255};
			static constexpr size_t MaxCommandLineLayers{32};

			/** @brief One refused device, for the start-up diagnosis. */
			struct DeviceRefusal
			{
				enum class Reason : uint8_t
				{
					/** @brief API version too low or no timeline semaphores. */
					DriverTooOld = 0,
					/** @brief Required features absent. */
					MissingFeatures = 1,
					/** @brief vkCreateDevice failed. */
					CreationFailed = 2
				};

				std::string deviceName;
				std::string driverVersion;
				std::string detail;
				uint32_t vendorID{0};
				uint32_t apiVersion{0};
				Reason reason{Reason::DriverTooOld};
			};

			/** @brief One candidate of a ranking. */
			struct ScoredPhysicalDevice
			{
				std::shared_ptr< PhysicalDevice > device;
				uint64_t score{0};
				uint64_t deviceLocalMemory{0};
				uint64_t enumerationIndex{0};
				uint32_t typeRank{0};
				bool isTranslationLayer{false};
			};

			/**
			 * @brief An unstarted service: target Vulkan 1.3, mode Performance, every flag off.
			 * @param identification The application's identification; must outlive the service.
			 * @param primaryServices The command line and the settings; must outlive the service.
			 * @param failsafeExempted Exempts the instance from the hybrid-laptop exclusion (the engine passes false).
			 */
			Instance (const Identification & identification, PrimaryServices & primaryServices, bool failsafeExempted) noexcept;

			Instance (const Instance & copy) = delete;
			Instance (Instance && other) = delete;
			Instance & operator= (const Instance & copy) = delete;
			Instance & operator= (Instance && other) = delete;

			/** @brief Terminates when a handle or a device is still held. */
			~Instance () override;

			/** @brief Keeps the major and minor of a version, clamped to 1.1 ... 1.3 with a Warning. Before initialize(). */
			void setTargetAPIVersion (uint32_t version) noexcept;

			/* Read accessors (the engine's start-up diagnosis, the window, the devices). */

			[[nodiscard]]
			VkInstance handle () const noexcept { return m_instance; }

			[[nodiscard]]
			uint32_t targetAPIVersion () const noexcept { return m_targetAPIVersion; }

			[[nodiscard]]
			const std::vector< std::shared_ptr< PhysicalDevice > > & physicalDevices () const noexcept { return m_physicalDevices; }

			[[nodiscard]]
			const std::shared_ptr< Device > & graphicsDevice () const noexcept { return m_graphicsDevice; }

			[[nodiscard]]
			const std::shared_ptr< Device > & computeDevice () const noexcept { return m_computeDevice; }

			[[nodiscard]]
			const std::vector< DeviceRefusal > & deviceRefusals () const noexcept { return m_deviceRefusals; }

			[[nodiscard]]
			VkResult lastCreationResult () const noexcept { return m_lastCreationResult; }

			[[nodiscard]]
			bool instanceCreationAttempted () const noexcept { return m_instanceCreationAttempted; }

			[[nodiscard]]
			bool graphicsDeviceRequested () const noexcept { return m_graphicsDeviceRequested; }

			[[nodiscard]]
			bool showInformation () const noexcept { return m_showInformation; }

			[[nodiscard]]
			bool debugMode () const noexcept { return m_debugMode; }

			[[nodiscard]]
			bool useVMA () const noexcept { return m_useVMA; }

			[[nodiscard]]
			DeviceAutoSelectMode autoSelectMode () const noexcept { return m_autoSelectMode; }

			[[nodiscard]]
			const std::vector< const char * > & enabledValidationLayers () const noexcept { return m_enabledValidationLayers; }

			[[nodiscard]]
			const std::vector< const char * > & instanceExtensions () const noexcept { return m_instanceExtensions; }

			[[nodiscard]]
			const std::vector< const char * > & requiredDeviceExtensions () const noexcept { return m_requiredDeviceExtensions; }

			[[nodiscard]]
			bool hasDebugMessenger () const noexcept { return m_debugMessenger != nullptr; }

			/** @brief Sets the application's preferred graphics device by its identifiers (either may be absent). */
			void setPreferredDevice (const std::optional< std::array< uint8_t, VK_UUID_SIZE > > & uuid, const std::optional< std::array< uint8_t, VK_LUID_SIZE > > & luid) noexcept;

			/* Device selection. */

			/**
			 * @brief The graphics device, chosen and created on first use (forced, preferred or best candidate, then the others).
			 * @param window The window to present to, null for a window-less run.
			 * @return Empty, with an Error, when no candidate could be created.
			 */
			std::shared_ptr< Device > getGraphicsDevice (Window * window);

			/** @brief getGraphicsDevice() on what the selection takes from a window. */
			std::shared_ptr< Device > getGraphicsDevice (const PresentationTarget & target);

			/** @brief The ranked graphics candidates, worst first. */
			[[nodiscard]]
			std::vector< ScoredPhysicalDevice > getScoredGraphicsDevices (Window * window);

			[[nodiscard]]
			std::vector< ScoredPhysicalDevice > getScoredGraphicsDevices (const PresentationTarget & target);

			/** @brief The compute device, chosen and created on first use; empty when no device qualifies. */
			std::shared_ptr< Device > getComputeDevice ();

			/** @brief Tries to make the graphics device on one candidate; empty on refusal or failure. */
			std::shared_ptr< Device > createGraphicsDevice (Window * window, const std::shared_ptr< PhysicalDevice > & physicalDevice);

			std::shared_ptr< Device > createGraphicsDevice (const PresentationTarget & target, const std::shared_ptr< PhysicalDevice > & physicalDevice);

			/**
			 * @brief Tries to make the graphics device on one candidate, deciding features and extensions on a description of it
			 * (the candidate's own is describe(*physicalDevice); a description may only withhold what the device offers).
			 * @return Empty on refusal (with a refusal record) or failure.
			 */
			std::shared_ptr< Device > createGraphicsDevice (Window * window, const std::shared_ptr< PhysicalDevice > & physicalDevice, const GraphicsDeviceDescription & description);

			std::shared_ptr< Device > createGraphicsDevice (const PresentationTarget & target, const std::shared_ptr< PhysicalDevice > & physicalDevice, const GraphicsDeviceDescription & description);

			[[nodiscard]]
			HybridGPUConfig detectHybridGPUConfiguration () const;

			/** @brief Whether a name looks like a laptop GPU ("Mobile", "Laptop", "Max-Q", " MX"). */
			[[nodiscard]]
			static bool isLikelyMobileGPU (std::string_view name) noexcept;

			/** @brief Whether the failsafe drops the candidate (the NVIDIA GPU of an Optimus laptop), with a Warning. */
			[[nodiscard]]
			bool shouldExcludeForFailsafe (const HybridGPUConfig & config, const PhysicalDevice & physicalDevice) const;

			/** @brief API version and timeline semaphores; false with an Error and a DriverTooOld refusal. */
			bool checkDeviceAPIVersion (const PhysicalDevice & physicalDevice);

			/** @brief Whether a queue family has one of the bits; the score is not changed. */
			[[nodiscard]]
			bool checkDeviceCompatibility (const PhysicalDevice & physicalDevice, VkQueueFlags flags, uint64_t & score) const;

			/**
			 * @brief Presentation to the window's surface: refreshes the surface's answers for the device, then needs presentation
			 * from its graphics family with at least one format and one present mode; the score grows by their counts.
			 */
			bool checkDeviceCompatibility (const std::shared_ptr< PhysicalDevice > & physicalDevice, Window & window, uint64_t & score) const;

			/** @brief The same on the surface itself; false, with a Warning, for a null surface. */
			bool checkDeviceCompatibility (const std::shared_ptr< PhysicalDevice > & physicalDevice, Surface * surface, uint64_t & score) const;

			/** @brief The 1.0 core features report, the multisampling check; descriptor indexing is optional here. */
			bool checkDevicesFeaturesForGraphics (const PhysicalDevice & physicalDevice, uint64_t & score) const;

			/** @brief Adds the extension count to the score; false with an Error at the first required extension missing. */
			static bool checkDeviceForRequiredExtensions (const PhysicalDevice & physicalDevice, const std::vector< const char * > & extensions, uint64_t & score);

			/** @brief True when the 1.2 features or the timeline extension's features report timeline semaphores; else an Error. */
			static bool checkDevicesFeaturesForCompute (const std::shared_ptr< PhysicalDevice > & physicalDevice);

			/** @brief The mode's queue bonus then type multiplier. */
			void modulateDeviceScoring (const VkPhysicalDeviceProperties & properties, uint64_t totalQueueCount, uint64_t & score) const noexcept;

			/** @brief modulateDeviceScoring() for a given mode and device type. */
			static void modulateDeviceScoring (DeviceAutoSelectMode mode, VkPhysicalDeviceType type, uint64_t totalQueueCount, uint64_t & score) noexcept;

			/** @brief The candidate record of a device. */
			[[nodiscard]]
			static ScoredPhysicalDevice makeScoredDevice (const std::shared_ptr< PhysicalDevice > & physicalDevice, uint64_t score, uint64_t enumerationIndex);

			/** @brief Sorts worst first, best last. */
			void rankDevices (std::vector< ScoredPhysicalDevice > & candidates) const;

			/** @brief rankDevices() for a given mode. */
			static void rankDevices (std::vector< ScoredPhysicalDevice > & candidates, DeviceAutoSelectMode mode);

			/** @brief The lower of the device's reported version (no patch, no variant) and the target. */
			[[nodiscard]]
			uint32_t effectiveAPIVersion (const PhysicalDevice & physicalDevice) const noexcept;

			/** @brief Asks for timeline semaphores, adding the extension below 1.2. */
			void requestTimelineSemaphore (const PhysicalDevice & physicalDevice, std::vector< const char * > & extensions, DeviceRequirements & requirements) const;

			/** @brief Enables the portability subset with every feature the device reports, when it lists it. */
			static bool requestPortabilitySubset (const PhysicalDevice & physicalDevice, std::vector< const char * > & extensions, DeviceRequirements & requirements);

			/** @brief The colour attachment format of a bit layout on the device (see findColorFormat() of the attachment formats). */
			[[nodiscard]]
			static VkFormat findColorFormat (const Device & device, uint32_t redBits, uint32_t greenBits, uint32_t blueBits, uint32_t alphaBits);

			/** @brief The depth-stencil attachment format on the device (see findDepthStencilFormat() of the attachment formats). */
			[[nodiscard]]
			static VkFormat findDepthStencilFormat (const Device & device, uint32_t depthBits, uint32_t stencilBits);

			/** @brief Appends a refusal record. */
			void recordDeviceRefusal (const PhysicalDevice & physicalDevice, DeviceRefusal::Reason reason, std::string detail);

			/* Start-up steps. */

			/** @brief Splits "--set-vk-layers"; nothing, with an Error, when a name is invalid or more than 32 are given. */
			[[nodiscard]]
			static std::optional< std::vector< std::string > > parseValidationLayersArgument (std::string_view text);

			/** @brief The instance extensions of the loader (null layer) or of one layer. */
			[[nodiscard]]
			static std::vector< VkExtensionProperties > getExtensions (const char * layerName);

			[[nodiscard]]
			static std::vector< VkLayerProperties > getAvailableValidationLayers ();

			/** @brief The requested names that are available, in the requested order; a Warning for each other one. */
			[[nodiscard]]
			static std::vector< const char * > getSupportedValidationLayers (const std::vector< std::string > & requested, const std::vector< VkLayerProperties > & available);

		private:

			bool onInitialize () override;

			bool onTerminate () override;

			void readSettings ();

			void configureValidationLayers ();

			void configureInstanceExtensions ();

			bool preparePhysicalDevices ();

			/** @brief Destroys a device the service holds, reporting other owners. */
			void releaseDevice (std::shared_ptr< Device > & device, const char * role) noexcept;

			const Identification & m_identification;
			PrimaryServices & m_primaryServices;
			VkInstance m_instance{VK_NULL_HANDLE};
			VkApplicationInfo m_applicationInfo{};
			VkInstanceCreateInfo m_createInfo{};
			VkDebugUtilsMessengerCreateInfoEXT m_debugCreateInfo{};
			std::unique_ptr< DebugMessenger > m_debugMessenger;
			std::vector< std::shared_ptr< PhysicalDevice > > m_physicalDevices;
			std::shared_ptr< Device > m_graphicsDevice;
			std::shared_ptr< Device > m_computeDevice;
			std::vector< std::string > m_requestedValidationLayers;
			std::vector< const char * > m_enabledValidationLayers;
			std::vector< const char * > m_instanceExtensions;
			std::vector< const char * > m_requiredDeviceExtensions;
			std::array< uint8_t, VK_LUID_SIZE > m_preferredLUID{};
			std::array< uint8_t, VK_UUID_SIZE > m_preferredUUID{};
			bool m_preferredLUIDValid{false};
			bool m_preferredUUIDValid{false};
			bool m_preferredDeviceSet{false};
			std::vector< DeviceRefusal > m_deviceRefusals;
			VkResult m_lastCreationResult{VK_SUCCESS};
			std::string m_autoSelectModeText{"Performance"};
			uint32_t m_targetAPIVersion{VK_API_VERSION_1_3};
			DeviceAutoSelectMode m_autoSelectMode{DeviceAutoSelectMode::Performance};
			bool m_showInformation{false};
			bool m_debugMode{false};
			bool m_layersFromCommandLine{false};
			bool m_failsafeEnabled{false};
			bool m_failsafeExempted{false};
			bool m_useVMA{false};
			bool m_instanceCreationAttempted{false};
			bool m_graphicsDeviceRequested{false};
	};
}
