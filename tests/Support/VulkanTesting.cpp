/*
 * Turns Vulkan validation errors into failures of the running test, from instance start to
 * teardown. The harness opens the loader, builds the services with the layer option among their
 * arguments, starts the instance and then hangs a guard on it, whose messenger callback adds the
 * failures. At teardown the guard goes first, so errors are then looked for in the engine's own
 * trace messages. A single atomic pointer, shared by the whole process, holds the one driver error
 * a test has announced: the scope object sets and clears it, the callback reads it.
 */
#include "VulkanTesting.hpp"

#include <unistd.h>

#include <atomic>
#include <string_view>

#include "PlatformSpecific/SystemInfo.hpp"
#include "Support/TeardownValidation.hpp"
#include "TraceReasons.hpp"

namespace Ovl::Tests
{
	namespace
	{
		/* The driver error a test provokes on purpose, or null. */
		std::atomic< const char * > expectedDriverError{nullptr};

		bool
		isExpectedDriverError (VkDebugUtilsMessageTypeFlagsEXT types, const VkDebugUtilsMessengerCallbackDataEXT * data) noexcept
		{
			const auto * expected = expectedDriverError.load(std::memory_order_acquire);

			// The type must be the general bit alone, so a validation message with the very same
			// text still fails the test.
			return expected != nullptr && types == VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT && data != nullptr && data->pMessage != nullptr
				&& std::string_view{data->pMessage} == expected;
		}

		VKAPI_ATTR VkBool32 VKAPI_CALL
		failOnError (VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT types,
			const VkDebugUtilsMessengerCallbackDataEXT * data, void * /*userData*/)
		{
			if ( severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT && !isExpectedDriverError(types, data) )
			{
				ADD_FAILURE() << "Validation error: " << (data != nullptr && data->pMessage != nullptr ? data->pMessage : "(no message)");
			}

			// VK_FALSE lets the Vulkan call that raised the message carry on; VK_TRUE would make
			// it abort.
			return VK_FALSE;
		}
	}

	ExpectedDriverError::ExpectedDriverError (const char * resultName) noexcept
	{
		// Only the pointer is kept, so the name must outlive this object; a string literal does.
		expectedDriverError.store(resultName, std::memory_order_release);
	}

	ExpectedDriverError::~ExpectedDriverError ()
	{
		expectedDriverError.store(nullptr, std::memory_order_release);
	}

	void
	failOnTeardownValidationErrors (const std::function< void () > & step)
	{
		// Must exist before the step runs, or the messages of the step would be missed.
		const TraceReasons reasons;

		step();

		for ( const auto & reason : reasons.reasons() )
		{
			/* The engine's messenger writes "[VK][<type>][ERROR][ID:..." for an error. */
			if ( reason.starts_with("[VK][") && reason.find("][ERROR][ID:") != std::string::npos )
			{
				ADD_FAILURE() << "Validation error at teardown: " << reason;
			}
		}
	}

	VulkanServices::VulkanServices (std::vector< std::string > items)
		: PrimaryServicesHarness{Identification{"OvalisVulkanTest", Base::Version{1, 2, 3}, "Example", "example.org"}, std::move(items)}
	{
	}

	ValidationGuard::ValidationGuard (PFN_vkGetInstanceProcAddr getInstanceProcAddr, VkInstance instance)
		: m_instance{instance}
	{
		if ( m_instance == VK_NULL_HANDLE || getInstanceProcAddr == nullptr )
		{
			return;
		}

		const auto create = reinterpret_cast< PFN_vkCreateDebugUtilsMessengerEXT >(getInstanceProcAddr(m_instance, "vkCreateDebugUtilsMessengerEXT"));
		m_destroy = reinterpret_cast< PFN_vkDestroyDebugUtilsMessengerEXT >(getInstanceProcAddr(m_instance, "vkDestroyDebugUtilsMessengerEXT"));

		// Both entry points are needed up front: a messenger is not created unless it can also be
		// destroyed. The guard then stays inactive, which active() reports.
		if ( create == nullptr || m_destroy == nullptr )
		{
			return;
		}

		VkDebugUtilsMessengerCreateInfoEXT createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
		createInfo.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
		createInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
		createInfo.pfnUserCallback = failOnError;

		if ( create(m_instance, &createInfo, nullptr, &m_messenger) != VK_SUCCESS )
		{
			m_messenger = VK_NULL_HANDLE;
		}
	}

	ValidationGuard::~ValidationGuard ()
	{
		if ( m_messenger != VK_NULL_HANDLE )
		{
			m_destroy(m_instance, m_messenger, nullptr);
		}
	}

	VulkanInstanceHarness::VulkanInstanceHarness (std::vector< std::string > items, const std::function< void (Settings &) > & configure, bool validation)
		: m_validation{validation}
	{
		if ( !m_loader.open(PlatformSpecific::SystemInfo::getRealApplicationDir(), Vulkan::Loader::VolkBinding::Global) )
		{
			// Services and instance stay null here, so ready() answers false.
			return;
		}

		if ( validation )
		{
			items.push_back(std::string{Vulkan::Instance::SetLayersOption} + "=" + ValidationLayer);
		}

		m_services = std::make_unique< VulkanServices >(std::move(items));

		if ( configure )
		{
			configure(m_services->settings());
		}

		m_instance = std::make_unique< Vulkan::Instance >(m_services->identification(), m_services->primaryServices(), false);

		// The guard needs the handle of an initialized instance. When initialize() fails there is
		// no guard, and ready() is false.
		if ( m_instance->initialize() && validation )
		{
			m_guard = std::make_unique< ValidationGuard >(m_loader.getInstanceProcAddr(), m_instance->handle());
		}
	}

	void
	VulkanInstanceHarness::terminate ()
	{
		/* The guard's messenger must go before the instance; the engine's own messenger reports the rest, which fails
		 * the test as the guard would (unless the test dropped the guard on purpose). */
		const bool guarded = m_guard != nullptr && m_guard->active();
		m_guard.reset();

		if ( m_instance != nullptr && m_instance->usable() )
		{
			if ( guarded )
			{
				// The guard can no longer report at this point, so the trace of the termination is
				// checked in its place.
				failOnTeardownValidationErrors([this] () { m_instance->terminate(); });
			}
			else
			{
				m_instance->terminate();
			}
		}
	}

	VulkanInstanceHarness::~VulkanInstanceHarness ()
	{
		this->terminate();
		// The instance is destroyed while the loader is still open, since its teardown calls go
		// through the library the loader holds.
		m_instance.reset();
		m_loader.close();
	}
}
