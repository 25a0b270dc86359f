#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Core.hpp"

using namespace Ovl;

namespace
{
	using Input = Core::StartupDiagnosisInput;
	using Refusal = Vulkan::Instance::DeviceRefusal;
	using Cause = Core::StartupRefusal::Cause;

	constexpr auto IntelPage{"https://www.intel.com/content/www/us/en/support/detect.html"};
	constexpr auto NVIDIAPage{"https://www.nvidia.com/Download/index.aspx"};
	constexpr auto AMDPage{"https://www.amd.com/en/support/download/drivers.html"};

	Input
	instanceFailed (std::vector< Input::Adapter > adapters)
	{
		Input input;
		input.refusalCause = 2;
		input.instanceCreationAttempted = true;
		input.instanceCreationResult = VK_ERROR_INCOMPATIBLE_DRIVER;
		input.adapters = std::move(adapters);

		return input;
	}

	Input
	rendererFailed (std::vector< Refusal > refusals, std::vector< Input::Adapter > adapters = {})
	{
		Input input;
		input.refusalCause = 5;
		input.physicalDevicesFound = true;
		input.graphicsDeviceRequested = true;
		input.deviceRefusals = std::move(refusals);
		input.adapters = std::move(adapters);

		return input;
	}

	Refusal
	refusal (const char * name, uint32_t vendorID, uint32_t apiVersion, Refusal::Reason reason, const char * detail = "")
	{
		return Refusal{name, "23.1.9", detail, vendorID, apiVersion, reason};
	}
}

/* No driver: the hardware found and the distinct download pages in adapter order, software adapters left out. */
TEST(CoreStartupRefusal, DriverRequired)
{
	const auto diagnosis = Core::diagnoseStartupRefusal(instanceFailed({{"GeForce", 0x10DE, false}, {"llvmpipe", 0x10005, true}, {"UHD 630", 0x8086, false}, {"Iris", 0x8086, false}}));

	ASSERT_TRUE(diagnosis.has_value());
	EXPECT_EQ(diagnosis->cause, Cause::DriverRequired);
	EXPECT_EQ(diagnosis->title, "Graphics driver required");
	EXPECT_EQ(diagnosis->hardwareFound, "GeForce, UHD 630, Iris");
	EXPECT_EQ(diagnosis->driverURLs, std::string{NVIDIAPage} + "\n" + IntelPage);
	EXPECT_EQ(diagnosis->driverURL, NVIDIAPage);
	EXPECT_EQ(diagnosis->message,
		"This application needs a graphics driver supporting Vulkan 1.2, and none was found on this computer.\n\n"
		"Graphics hardware found: GeForce, UHD 630, Iris.\n\n"
		"Install or update the driver of your graphics card from its manufacturer's website:\n" + diagnosis->driverURLs +
		"\n\nIf this computer only has an old integrated graphics chip, it is not compatible.");

	/* Nothing known: the sentence ends where the pages would follow. */
	const auto bare = Core::diagnoseStartupRefusal(instanceFailed({}));
	ASSERT_TRUE(bare.has_value());
	EXPECT_NE(bare->message.find("manufacturer's website.\n\n"), std::string::npos);

	/* A host targeting Vulkan 1.1 requires 1.1. */
	auto older = instanceFailed({});
	older.targetAPIVersion = VK_API_VERSION_1_1;
	EXPECT_EQ(Core::diagnoseStartupRefusal(older)->requiredVersion, "Vulkan 1.1");
}

/* A driver too old: by its version when it is below the requirement, else by what it lacks. */
TEST(CoreStartupRefusal, DriverTooOld)
{
	const auto byVersion = Core::diagnoseStartupRefusal(rendererFailed({refusal("Radeon", 0x1002, VK_MAKE_API_VERSION(0, 1, 1, 120), Refusal::Reason::DriverTooOld)}));

	ASSERT_TRUE(byVersion.has_value());
	EXPECT_EQ(byVersion->cause, Cause::DriverTooOld);
	EXPECT_EQ(byVersion->deviceIndex, 0U);
	EXPECT_EQ(byVersion->supportedVersion, "Vulkan 1.1.120");
	EXPECT_EQ(byVersion->driverURL, AMDPage);
	EXPECT_EQ(byVersion->message, std::string{"The graphics driver of 'Radeon' (version 23.1.9) is too old: it supports Vulkan 1.1.120, and this application requires Vulkan 1.2.\n\nUpdate the graphics driver:\n"} + AMDPage);

	const auto byDetail = Core::diagnoseStartupRefusal(rendererFailed({
		refusal("Other", 0x1234, VK_MAKE_API_VERSION(0, 1, 3, 0), Refusal::Reason::CreationFailed),
		refusal("Quadro", 0x10DE, VK_MAKE_API_VERSION(0, 1, 2, 5), Refusal::Reason::DriverTooOld, "no timeline semaphores")}));

	ASSERT_TRUE(byDetail.has_value());
	EXPECT_EQ(byDetail->deviceIndex, 1U);
	EXPECT_TRUE(byDetail->supportedVersion.empty());
	EXPECT_NE(byDetail->message.find("it lacks what this application requires (no timeline semaphores).\n\n"), std::string::npos);
}

/* Hardware without the features: about the first device that lacks them, or about none. */
TEST(CoreStartupRefusal, HardwareNotCompatible)
{
	const auto missing = Core::diagnoseStartupRefusal(rendererFailed(
		{refusal("Mystery", 0x1234, VK_MAKE_API_VERSION(0, 1, 3, 0), Refusal::Reason::MissingFeatures, "geometry shaders")},
		{{"Radeon", 0x1002, false}}));

	ASSERT_TRUE(missing.has_value());
	EXPECT_EQ(missing->cause, Cause::HardwareNotCompatible);
	/* An unrecognised vendor keeps the page of the computer's AMD adapter. */
	EXPECT_EQ(missing->driverURL, AMDPage);
	EXPECT_EQ(missing->message, std::string{"'Mystery' does not support features this application requires (geometry shaders).\n\nThis graphics hardware is not compatible. If its driver is old, updating it may help:\n"} + AMDPage);

	const auto none = Core::diagnoseStartupRefusal(rendererFailed({refusal("A", 0x1234, VK_MAKE_API_VERSION(0, 1, 3, 0), Refusal::Reason::CreationFailed)}));

	ASSERT_TRUE(none.has_value());
	EXPECT_FALSE(none->deviceIndex.has_value());
	EXPECT_EQ(none->message, "No graphics device of this computer can run this application.");
}

/* Failures the user cannot act on give no record. */
TEST(CoreStartupRefusal, OtherFailuresAreNotRefusals)
{
	for ( const uint8_t cause : {0, 1, 3, 4} )
	{
		auto input = instanceFailed({});
		input.refusalCause = cause;
		EXPECT_FALSE(Core::diagnoseStartupRefusal(input).has_value()) << int{cause};
	}

	/* An instance that failed for another reason, with devices found. */
	auto otherInstance = instanceFailed({});
	otherInstance.instanceCreationResult = VK_ERROR_OUT_OF_HOST_MEMORY;
	otherInstance.physicalDevicesFound = true;
	EXPECT_FALSE(Core::diagnoseStartupRefusal(otherInstance).has_value());

	/* A renderer failure while a graphics device exists. */
	auto withDevice = rendererFailed({});
	withDevice.graphicsDeviceExists = true;
	EXPECT_FALSE(Core::diagnoseStartupRefusal(withDevice).has_value());
}

/* A run with a window and no display to open it on is refused, and told the switch that runs without one; the missing
 * display explains only the platform's failure, and a shortage of descriptors explains none. */
TEST(CoreStartupRefusal, AMissingDisplayIsARefusalNamingTheWindowLessSwitch)
{
	struct Case
	{
		uint8_t cause;
		std::string missingDisplay;
		int descriptorShortage;
		bool refused;
	};

	const std::vector< Case > cases{
		{1, "DISPLAY is not set", 0, true},
		{1, "the X server ':77' does not answer", 0, true},
		{1, "", 0, false},
		{1, "DISPLAY is not set", EMFILE, false},
		{3, "DISPLAY is not set", 0, false},
		{4, "DISPLAY is not set", 0, false},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(std::to_string(testCase.cause) + " '" + testCase.missingDisplay + "'");

		auto input = instanceFailed({});
		input.refusalCause = testCase.cause;
		input.missingDisplay = testCase.missingDisplay;
		input.descriptorShortage = testCase.descriptorShortage;

		const auto refusal = Core::diagnoseStartupRefusal(input);

		ASSERT_EQ(refusal.has_value(), testCase.refused);

		if ( refusal.has_value() )
		{
			EXPECT_EQ(refusal->cause, Core::StartupRefusal::Cause::DisplayRequired);
			EXPECT_EQ(refusal->title, "Display required");
			EXPECT_NE(refusal->message.find("(" + testCase.missingDisplay + ")"), std::string::npos) << refusal->message;
			EXPECT_NE(refusal->message.find("-W (--window-less)"), std::string::npos) << refusal->message;
		}
	}
}
