/*
 * Checks how environment variables are read and how the Vulkan loader's variables are prepared.
 * The table tests give each case its own ScopedEnvironment, call the function, then compare both
 * its result and the variable left in the process environment. The cases keep an unset variable
 * apart from an empty one throughout, since the functions treat them differently.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "PlatformSpecific/Environment.hpp"
#include "Support/ScopedEnvironment.hpp"

using namespace Ovl::PlatformSpecific;
using Ovl::Tests::ScopedEnvironment;

namespace
{
	// Goes to std::getenv because readEnvironmentVariable() gives an empty string for an unset
	// variable as well as for an empty one.
	std::optional< std::string >
	variable (const char * name)
	{
		const char * value = std::getenv(name);

		return value != nullptr ? std::optional< std::string >{value} : std::nullopt;
	}
}

TEST(EnvironmentTest, ReadsSetEmptyAndMissingVariables)
{
	ScopedEnvironment environment;
	environment.set("OVALIS_TEST_VALUE", "a b").set("OVALIS_TEST_EMPTY", "").unset("OVALIS_TEST_MISSING");

	EXPECT_EQ(readEnvironmentVariable("OVALIS_TEST_VALUE"), "a b");
	EXPECT_EQ(readEnvironmentVariable("OVALIS_TEST_EMPTY"), "");
	EXPECT_EQ(readEnvironmentVariable("OVALIS_TEST_MISSING"), "");
	// A null name is accepted and reads like a missing variable.
	EXPECT_EQ(readEnvironmentVariable(nullptr), "");
}

TEST(EnvironmentTest, LayerDirectoryGoesInFrontOfTheUserAdditions)
{
	struct Case
	{
		const char * layerPath;
		const char * addLayerPath;
		bool result;
		// The value of VK_ADD_LAYER_PATH after the call; nullopt means that it must still be
		// unset.
		std::optional< std::string > expected;
	};

	// In the two table columns for the variables a null pointer means unset. The last case shows
	// that an empty VK_LAYER_PATH already counts as the user's choice: the call returns false and
	// does not create VK_ADD_LAYER_PATH.
	const std::vector< Case > cases{
		{nullptr, nullptr, true, "/opt/app/vulkan/explicit_layer.d"},
		/* Set but empty: the directory alone, no trailing separator. */
		{nullptr, "", true, "/opt/app/vulkan/explicit_layer.d"},
		{nullptr, "/usr/local/layers", true, "/opt/app/vulkan/explicit_layer.d:/usr/local/layers"},
		/* The user's full search path wins: nothing changes. */
		{"/mine", "/usr/local/layers", false, "/usr/local/layers"},
		{"", nullptr, false, std::nullopt},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(std::string{"VK_LAYER_PATH="} + (testCase.layerPath ? testCase.layerPath : "(unset)") + " VK_ADD_LAYER_PATH=" + (testCase.addLayerPath ? testCase.addLayerPath : "(unset)"));

		ScopedEnvironment environment;
		environment.assign("VK_LAYER_PATH", testCase.layerPath).assign("VK_ADD_LAYER_PATH", testCase.addLayerPath);

		EXPECT_EQ(prependVulkanLayerDirectory("/opt/app/vulkan/explicit_layer.d"), testCase.result);
		EXPECT_EQ(variable("VK_ADD_LAYER_PATH"), testCase.expected);
	}
}

TEST(EnvironmentTest, SecondPreparationRepeatsTheDirectory)
{
	ScopedEnvironment environment;
	environment.unset("VK_LAYER_PATH").unset("VK_ADD_LAYER_PATH");

	ASSERT_TRUE(prependVulkanLayerDirectory("/a/explicit_layer.d"));
	// The directory is put in front without a search for an earlier copy, so a second call is not
	// neutral: the value grows from one entry to two equal ones joined by a colon.
	ASSERT_TRUE(prependVulkanLayerDirectory("/a/explicit_layer.d"));

	EXPECT_EQ(variable("VK_ADD_LAYER_PATH"), "/a/explicit_layer.d:/a/explicit_layer.d");
}

TEST(EnvironmentTest, DriverSelectionIsNeverChanged)
{
	struct Case
	{
		const char * driverFiles;
		const char * icdFilenames;
	};

	/* The user's choice (even an empty one) and the absence of a shipped driver leave the driver variables alone. */
	const std::vector< Case > cases{{"", nullptr}, {nullptr, ""}, {"/x.json", nullptr}, {nullptr, nullptr}};

	for ( const auto & testCase : cases )
	{
		ScopedEnvironment environment;
		environment.assign("VK_DRIVER_FILES", testCase.driverFiles).assign("VK_ICD_FILENAMES", testCase.icdFilenames);

		EXPECT_TRUE(pinVulkanLoaderToBundledDriver("/opt/app").empty());
		EXPECT_TRUE(pinVulkanLoaderToBundledDriver({}).empty());
		// The null check comes first because a std::string must not be built from a null pointer.
		// A variable that was unset must stay unset, not become empty.
		EXPECT_EQ(variable("VK_DRIVER_FILES"), testCase.driverFiles ? std::optional< std::string >{testCase.driverFiles} : std::nullopt);
		EXPECT_EQ(variable("VK_ICD_FILENAMES"), testCase.icdFilenames ? std::optional< std::string >{testCase.icdFilenames} : std::nullopt);
	}
}
