/*
 * Routes Vulkan debug messages into the tracer. The create info names debugCallback() as the
 * receiver, the constructor registers it on the instance, and each message is then formatted by
 * formatMessage() and traced at a matching severity. A failed registration leaves a null handle
 * rather than throwing. The instance is held by reference and used again in the destructor, so it
 * must outlive the messenger.
 */
#include "DebugMessenger.hpp"

#include "Instance.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	DebugMessenger::DebugMessenger (const Instance & instance) noexcept
		: m_instance{instance}, m_createInfo{getCreateInfo()}
	{
		// This name is a function pointer loaded by volk, null when the extension was not loaded;
		// calling it then would crash.
		if ( vkCreateDebugUtilsMessengerEXT == nullptr )
		{
			TraceError{TracerTag} << "VK_EXT_debug_utils extension unavailable ! Unable to get vkCreateDebugUtilsMessengerEXT() function.";

			return;
		}

		const auto result = vkCreateDebugUtilsMessengerEXT(m_instance.handle(), &m_createInfo, nullptr, &m_handle);

		switch ( result )
		{
			case VK_SUCCESS :
				TraceSuccess{TracerTag} << "Vulkan debug messenger created !";
				break;

			case VK_ERROR_OUT_OF_HOST_MEMORY :
				// Forces the handle back to null so that isCreated() and the destructor do not
				// rely on what a failed call left in it.
				m_handle = VK_NULL_HANDLE;
				TraceError{TracerTag} << "Unable to create the Vulkan debug messenger : Out of memory (Host) !";
				break;

			default :
				m_handle = VK_NULL_HANDLE;
				TraceError{TracerTag} << "Unable to create the Vulkan debug messenger : Unknown error !";
				break;
		}
	}

	DebugMessenger::~DebugMessenger ()
	{
		if ( m_handle != VK_NULL_HANDLE && vkDestroyDebugUtilsMessengerEXT != nullptr )
		{
			vkDestroyDebugUtilsMessengerEXT(m_instance.handle(), m_handle, nullptr);
		}

		m_handle = VK_NULL_HANDLE;
	}

	VkDebugUtilsMessengerCreateInfoEXT
	DebugMessenger::getCreateInfo () noexcept
	{
		// Zero initialization also leaves pUserData null; the callback ignores that argument and
		// needs no messenger object.
		VkDebugUtilsMessengerCreateInfoEXT createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
		createInfo.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT |
									 VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
		createInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
		createInfo.pfnUserCallback = debugCallback;

		return createInfo;
	}

	std::string
	DebugMessenger::formatMessage (VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT types, const VkDebugUtilsMessengerCallbackDataEXT * data)
	{
		std::string text{"[VK]"};

		// The types argument is a bit mask, but only single bits match here: validation with
		// performance is 0x2 | 0x4 = 0x6 and gives "[UNDEFINED]".
		switch ( types )
		{
			case VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT :
				text += "[GENERAL]";
				break;
			case VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT :
				text += "[VALIDATION]";
				break;
			case VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT :
				text += "[PERFORMANCE]";
				break;
			// getCreateInfo() does not subscribe to this type.
			case 0x8 :
				text += "[DEVICE_ADDRESS_BINDING]";
				break;
			default :
				text += "[UNDEFINED]";
				break;
		}

		switch ( severity )
		{
			case VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT :
				text += "[VERBOSE]";
				break;
			case VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT :
				text += "[INFO]";
				break;
			case VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT :
				text += "[WARNING]";
				break;
			case VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT :
				text += "[ERROR]";
				break;
			default :
				text += "[UNKNOWN]";
				break;
		}

		// Missing data or strings become empty text and the number becomes 0, since building a
		// string from a null pointer is undefined. A validation error with null data gives
		// "[VK][VALIDATION][ERROR][ID: #0]", then "[MESSAGE:]" on the next line.
		text += "[ID:";
		text += data != nullptr && data->pMessageIdName != nullptr ? data->pMessageIdName : "";
		text += " #" + std::to_string(data != nullptr ? data->messageIdNumber : 0) + "]\n[MESSAGE:";
		text += data != nullptr && data->pMessage != nullptr ? data->pMessage : "";
		text += "]";

		return text;
	}

	VkBool32 VKAPI_CALL
	DebugMessenger::debugCallback (VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT types,
		const VkDebugUtilsMessengerCallbackDataEXT * data, void * /*userData*/)
	{
		// Starting at Error means that the error bit and any unrecognized severity both fall
		// through the default case as errors.
		Base::Severity traceSeverity = Base::Severity::Error;

		switch ( severity )
		{
			case VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT :
			case VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT :
				traceSeverity = Base::Severity::Info;
				break;
			case VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT :
				traceSeverity = Base::Severity::Warning;
				break;
			default :
				break;
		}

		Tracer::getInstance().trace(traceSeverity, TracerTag, formatMessage(severity, types, data));

		// Returning VK_TRUE would ask the layer to abort the Vulkan call that triggered the
		// message.
		return VK_FALSE;
	}
}
