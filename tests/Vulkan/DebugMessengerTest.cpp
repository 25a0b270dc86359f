/*
 * Checks the debug messenger without a Vulkan instance, by calling its static functions directly.
 * The callback receives hand-made message data, and the test compares the label, the text and the
 * trace severity that come out.
 */
#include <gtest/gtest.h>

#include "Support/TraceCapture.hpp"
#include "Vulkan/DebugMessenger.hpp"

using Ovl::Vulkan::DebugMessenger;

TEST(DebugMessengerTest, CreateInfoAsksForEveryMessage)
{
	const auto createInfo = DebugMessenger::getCreateInfo();

	// The mask 0x1111 joins verbose 0x1, info 0x10, warning 0x100 and error 0x1000. The type mask
	// 7 is general, validation and performance.
	EXPECT_EQ(createInfo.messageSeverity, 0x1111U);
	EXPECT_EQ(createInfo.messageType, 7U);
	EXPECT_EQ(createInfo.pfnUserCallback, &DebugMessenger::debugCallback);
	EXPECT_EQ(createInfo.pUserData, nullptr);
	EXPECT_EQ(createInfo.flags, 0U);
}

TEST(DebugMessengerTest, MessagesAreLabelledAndTracedBySeverity)
{
	VkDebugUtilsMessengerCallbackDataEXT data{};
	data.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT;
	data.pMessageIdName = "VUID-test";
	data.messageIdNumber = -42;
	data.pMessage = "something";

	// Verbose and info are both traced as info, and an unknown severity bit is traced as an error
	// so that it is not overlooked. The type label names a single type: two bits at once give
	// UNDEFINED.
	const struct
	{
		VkDebugUtilsMessageSeverityFlagBitsEXT severity;
		VkDebugUtilsMessageTypeFlagsEXT types;
		Ovl::Base::Severity traced;
		const char * text;
	} cases[]{
		{VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT, VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT, Ovl::Base::Severity::Info, "[VK][GENERAL][VERBOSE]"},
		{VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT, VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT, Ovl::Base::Severity::Info, "[VK][PERFORMANCE][INFO]"},
		{VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT, 0x8, Ovl::Base::Severity::Warning, "[VK][DEVICE_ADDRESS_BINDING][WARNING]"},
		{VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, Ovl::Base::Severity::Error, "[VK][VALIDATION][ERROR]"},
		{VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT, Ovl::Base::Severity::Error,
			"[VK][UNDEFINED][ERROR]"},
		{static_cast< VkDebugUtilsMessageSeverityFlagBitsEXT >(0x2), VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT, Ovl::Base::Severity::Error, "[VK][GENERAL][UNKNOWN]"},
	};

	for ( const auto & entry : cases )
	{
		Ovl::Tests::TraceCapture capture;

		// Returning VK_FALSE lets the Vulkan call that caused the message go on; VK_TRUE would ask
		// for it to be aborted.
		EXPECT_EQ(DebugMessenger::debugCallback(entry.severity, entry.types, &data, nullptr), VK_FALSE);
		EXPECT_EQ(capture.count(entry.traced, "VulkanDebugMessenger", std::string{entry.text} + "[ID:VUID-test #-42]\n[MESSAGE:something]"), 1U) << entry.text;
	}

	// A missing name is left blank in the text, while the number after it still identifies the
	// message.
	data.pMessageIdName = nullptr;
	EXPECT_EQ(DebugMessenger::formatMessage(VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT, VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT, &data),
		"[VK][GENERAL][INFO][ID: #-42]\n[MESSAGE:something]");
}
