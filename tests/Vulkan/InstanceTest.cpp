/*
 * Covers Instance from its pure helpers up to running devices. The first tests call the parsing,
 * scoring and ranking functions with plain values, without initialising an instance. The later
 * ones start an instance, through VulkanInstanceHarness or with an opened Loader and
 * VulkanServices, and check layers, target version, device choice and refusals. When done by hand,
 * the order is to open the loader, set the target, call initialize(), then terminate() and finally
 * close the loader. Many results are visible only as traces, so a TraceCapture is opened before
 * the step it observes and message texts are compared.
 */
#include <gtest/gtest.h>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/DeviceRequirements.hpp"
#include "Vulkan/GraphicsDeviceFeatures.hpp"
#include "Vulkan/PhysicalDevice.hpp"

using Ovl::Vulkan::DeviceAutoSelectMode;
using Ovl::Vulkan::Instance;

namespace
{
	// Builds an entry for the ranking from its keys alone; the null device does for rankDevices()
	// here. The fields follow another order than the parameters: score, memory, enumeration index,
	// type rank.
	Instance::ScoredPhysicalDevice
	candidate (uint64_t index, uint64_t score, uint32_t typeRank, uint64_t memory, bool translationLayer = false)
	{
		return {nullptr, score, memory, index, typeRank, translationLayer};
	}

	// Takes the candidates by value because rankDevices() sorts them in place, and returns their
	// enumeration indices so that an order can be written as a short list, worst first.
	std::vector< uint64_t >
	rankedIndices (std::vector< Instance::ScoredPhysicalDevice > candidates, DeviceAutoSelectMode mode)
	{
		Instance::rankDevices(candidates, mode);

		std::vector< uint64_t > indices;
		for ( const auto & entry : candidates )
		{
			indices.push_back(entry.enumerationIndex);
		}

		return indices;
	}
}

TEST(InstanceTest, LayerArgumentIsSplitTrimmedAndDeduplicated)
{
	// An empty argument gives a list that is present but empty. That differs from no value, which
	// means the argument was refused.
	EXPECT_EQ(Instance::parseValidationLayersArgument(""), std::optional< std::vector< std::string > >{std::vector< std::string >{}});
	// Blanks around names and empty entries are dropped, and the second LAYER_A is ignored, which
	// leaves two names in their first order.
	EXPECT_EQ(Instance::parseValidationLayersArgument(" \tLAYER_A\n,, LAYER_A ,LAYER_B"), (std::optional< std::vector< std::string > >{{"LAYER_A", "LAYER_B"}}));

	Ovl::Tests::TraceCapture capture;
	// Vulkan stores layer names in 256 characters including the terminator, so 255 is the longest
	// that fits.
	EXPECT_FALSE(Instance::parseValidationLayersArgument(std::string(256, 'A')).has_value());
	EXPECT_TRUE(Instance::parseValidationLayersArgument(std::string(255, 'A')).has_value());
	EXPECT_FALSE(Instance::parseValidationLayersArgument("VK_LAYER-A").has_value());
	EXPECT_FALSE(Instance::parseValidationLayersArgument("VK.LAYER").has_value());
	EXPECT_EQ(capture.count(Ovl::Base::Severity::Error, "VulkanInstanceService",
				  "'VK.LAYER' is not a Vulkan layer name ([A-Za-z0-9_], fewer than 256 characters) : --set-vk-layers is refused, the settings apply."),
		1U);

	std::string names;
	for ( int index = 0; index < 32; ++index )
	{
		names += "L" + std::to_string(index) + ",";
	}

	// The list ends with a comma, so the empty entry after it must not count as a 33rd layer.
	// Adding L32 does make 33, and then the whole list is refused, not cut.
	EXPECT_EQ(Instance::parseValidationLayersArgument(names)->size(), 32U);
	EXPECT_FALSE(Instance::parseValidationLayersArgument(names + "L32").has_value());
	EXPECT_EQ(capture.count(Ovl::Base::Severity::Error, "VulkanInstanceService", "--set-vk-layers lists more than 32 layers : it is refused, the settings apply."), 1U);
}

TEST(InstanceTest, TargetVersionIsClampedToTheKnownRange)
{
	Ovl::Tests::VulkanServices services;
	Instance instance{services.identification(), services.primaryServices(), false};

	// The target of an instance that was never told otherwise.
	EXPECT_EQ(instance.targetAPIVersion(), VK_API_VERSION_1_3);

	// The patch number is dropped, 1.4 comes down to 1.3 and 1.0 goes up to 1.1. A variant other
	// than 0 sits in the top bits, so its number is larger than 1.3 and also ends there.
	const std::pair< uint32_t, uint32_t > cases[]{
		{VK_MAKE_API_VERSION(0, 1, 2, 141), VK_API_VERSION_1_2},
		{VK_API_VERSION_1_1, VK_API_VERSION_1_1},
		{VK_MAKE_API_VERSION(0, 1, 4, 0), VK_API_VERSION_1_3},
		{VK_MAKE_API_VERSION(1, 1, 2, 0), VK_API_VERSION_1_3},
		{VK_API_VERSION_1_0, VK_API_VERSION_1_1},
	};

	for ( const auto & [requested, expected] : cases )
	{
		// One instance takes all the requests in turn, so each result depends on the last request
		// and not on the one before.
		instance.setTargetAPIVersion(requested);
		EXPECT_EQ(instance.targetAPIVersion(), expected) << std::hex << requested;
	}
}

TEST(InstanceTest, AutoSelectModeIsReadExactly)
{
	EXPECT_EQ(Ovl::Vulkan::parseDeviceAutoSelectMode("DontCare"), DeviceAutoSelectMode::DontCare);
	EXPECT_EQ(Ovl::Vulkan::parseDeviceAutoSelectMode("PowerSaving"), DeviceAutoSelectMode::PowerSaving);
	EXPECT_EQ(Ovl::Vulkan::parseDeviceAutoSelectMode("RawPerformance"), DeviceAutoSelectMode::RawPerformance);
	// Names are case-sensitive, and one that is not recognised gives Performance. This line alone
	// would not show it, but the lower-case "powersaving" below gives Performance as well.
	EXPECT_EQ(Ovl::Vulkan::parseDeviceAutoSelectMode("performance"), DeviceAutoSelectMode::Performance);
	EXPECT_EQ(Ovl::Vulkan::parseDeviceAutoSelectMode("powersaving"), DeviceAutoSelectMode::Performance);
}

TEST(InstanceTest, ModeBonusesAndTypeMultipliers)
{
	// Performance adds 10 per queue, then multiplies by type: (101 + 30) * 5 = 655 for discrete,
	// (10 + 40) * 3 = 150 for integrated. PowerSaving adds 100 divided by the queues and favours
	// integrated: (21 + 25) * 5 = 230. With 200 queues the division gives 0, hence 21 * 5 = 105,
	// and 0 queues must not divide by zero. The CPU gets (1 + 33) * 3 = 102. The other two modes
	// leave the score alone.
	const struct
	{
		DeviceAutoSelectMode mode;
		VkPhysicalDeviceType type;
		uint64_t queues;
		uint64_t start;
		uint64_t expected;
	} cases[]{
		{DeviceAutoSelectMode::Performance, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 3, 101, 655},
		{DeviceAutoSelectMode::Performance, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, 4, 10, 150},
		{DeviceAutoSelectMode::Performance, VK_PHYSICAL_DEVICE_TYPE_CPU, 1, 10, 20},
		{DeviceAutoSelectMode::PowerSaving, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, 4, 21, 230},
		{DeviceAutoSelectMode::PowerSaving, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, 200, 21, 105},
		{DeviceAutoSelectMode::PowerSaving, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 0, 1, 101},
		{DeviceAutoSelectMode::PowerSaving, VK_PHYSICAL_DEVICE_TYPE_CPU, 3, 1, 102},
		{DeviceAutoSelectMode::PowerSaving, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 101, 1, 1},
		{DeviceAutoSelectMode::DontCare, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 8, 21, 21},
		{DeviceAutoSelectMode::RawPerformance, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 8, 21, 21},
	};

	for ( const auto & entry : cases )
	{
		auto score = entry.start;
		// The score is passed by reference and changed in place, so each case starts from its own
		// copy.
		Instance::modulateDeviceScoring(entry.mode, entry.type, entry.queues, score);
		EXPECT_EQ(score, entry.expected) << Ovl::Vulkan::to_cstring(entry.mode) << " type " << entry.type << " queues " << entry.queues;
	}
}

// The best device is at the back, where the selection test below looks for it. In the first case
// index 1 wins with a score of 10 against 900 and 950, because the other two are translation
// layers. In the raw performance case index 2 beats index 1 on memory, 8 against 4, although its
// score is only half as large.
TEST(InstanceTest, RankingPutsTheBestLast)
{
	/* Translation layers lose whatever their score; between them the usual keys apply. */
	EXPECT_EQ(rankedIndices({candidate(0, 900, 4, 8, true), candidate(1, 10, 1, 0), candidate(2, 950, 4, 8, true)}, DeviceAutoSelectMode::Performance),
		(std::vector< uint64_t >{0, 2, 1}));

	/* Equal keys: the device enumerated first ranks higher. */
	EXPECT_EQ(rankedIndices({candidate(0, 50, 3, 8), candidate(1, 50, 3, 8)}, DeviceAutoSelectMode::Performance), (std::vector< uint64_t >{1, 0}));

	/* Raw performance: type rank, then memory, then score. */
	EXPECT_EQ(rankedIndices({candidate(0, 900, 3, 16), candidate(1, 100, 4, 4), candidate(2, 50, 4, 8)}, DeviceAutoSelectMode::RawPerformance),
		(std::vector< uint64_t >{0, 1, 2}));

	/* Other modes: score, then type rank, then memory. */
	EXPECT_EQ(rankedIndices({candidate(0, 900, 3, 16), candidate(1, 100, 4, 4), candidate(2, 100, 4, 8)}, DeviceAutoSelectMode::Performance),
		(std::vector< uint64_t >{1, 2, 0}));
}

TEST(InstanceTest, MobileGPUNames)
{
	EXPECT_TRUE(Instance::isLikelyMobileGPU("NVIDIA GeForce RTX 4060 Laptop GPU"));
	EXPECT_TRUE(Instance::isLikelyMobileGPU("NVIDIA GeForce GTX 1650 with Max-Q Design"));
	// MX at the start of a word marks a mobile part, while the same letters at the end of a model
	// name, as in the next line, do not.
	EXPECT_TRUE(Instance::isLikelyMobileGPU("NVIDIA GeForce MX450"));
	EXPECT_FALSE(Instance::isLikelyMobileGPU("NVIDIA GeForce GTX1650MX"));
	EXPECT_FALSE(Instance::isLikelyMobileGPU("NVIDIA GeForce RTX 4090"));
	// The lower-case word on its own is not enough.
	EXPECT_FALSE(Instance::isLikelyMobileGPU("mobile"));
}

TEST(InstanceTest, StartsWithTheValidationLayerAndItsMessenger)
{
	// Opened before the harness, because the messages checked below are written while the instance
	// starts.
	Ovl::Tests::TraceCapture capture;
	Ovl::Tests::VulkanInstanceHarness harness;

	ASSERT_TRUE(harness.ready());

	auto & instance = harness.instance();
	EXPECT_TRUE(instance.debugMode());
	EXPECT_TRUE(instance.hasDebugMessenger());
	ASSERT_EQ(instance.enabledValidationLayers().size(), 1U);
	EXPECT_STREQ(instance.enabledValidationLayers()[0], Ovl::Tests::ValidationLayer);
	EXPECT_TRUE(instance.instanceCreationAttempted());
	EXPECT_EQ(instance.lastCreationResult(), VK_SUCCESS);
	EXPECT_EQ(capture.count(Ovl::Base::Severity::Success, "VulkanDebugMessenger", "Vulkan debug messenger created !"), 1U);
	EXPECT_EQ(capture.count(Ovl::Base::Severity::Info, "VulkanInstanceService",
				  "--set-vk-layers : 1 validation layer(s) for this run, the validation settings are neither read nor written."),
		1U);
	// Layers given on the command line apply to this run only, so not even the list of available
	// layers may appear in the settings.
	EXPECT_FALSE(harness.services().settings().arrayExists(Instance::AvailableValidationLayersKey));
	// The string_view makes this a comparison of the text and not of two pointers.
	EXPECT_EQ(instance.instanceExtensions().back(), std::string_view{"VK_KHR_portability_enumeration"});
	EXPECT_FALSE(instance.physicalDevices().empty());
}

TEST(InstanceTest, CommandLineLowersTheTargetButNeverRaisesIt)
{
	// The lower of the application's target and the option wins, and a malformed or unknown
	// version changes nothing. "01.0" is read as 1.0 and then raised to the lowest supported
	// target, 1.1, whereas "1.2.1" is refused as a whole and not shortened to 1.2.
	const struct
	{
		uint32_t applicationTarget;
		const char * value;
		uint32_t expected;
		const char * message;
	} cases[]{
		{VK_API_VERSION_1_3, "1.2", VK_API_VERSION_1_2, "--vulkan-api-target : Vulkan 1.2 targeted for this run."},
		{VK_API_VERSION_1_2, "1.3", VK_API_VERSION_1_2, "--vulkan-api-target=1.3 cannot raise the application's target (Vulkan 1.2): ignored."},
		{VK_API_VERSION_1_3, "01.0", VK_API_VERSION_1_1, "--vulkan-api-target : Vulkan 1.1 targeted for this run."},
		{VK_API_VERSION_1_3, "1.x", VK_API_VERSION_1_3, "--vulkan-api-target=1.x is not a Vulkan version (1.1, 1.2 or 1.3): ignored."},
		{VK_API_VERSION_1_3, "1.2.1", VK_API_VERSION_1_3, "--vulkan-api-target=1.2.1 is not a Vulkan version (1.1, 1.2 or 1.3): ignored."},
		{VK_API_VERSION_1_3, "1.", VK_API_VERSION_1_3, "--vulkan-api-target=1. is not a Vulkan version (1.1, 1.2 or 1.3): ignored."},
		{VK_API_VERSION_1_3, ".2", VK_API_VERSION_1_3, "--vulkan-api-target=.2 is not a Vulkan version (1.1, 1.2 or 1.3): ignored."},
		{VK_API_VERSION_1_3, "2.0", VK_API_VERSION_1_3, "--vulkan-api-target=2.0 is not a Vulkan version (1.1, 1.2 or 1.3): ignored."},
	};

	// One loader serves all the cases. It has to be open before an instance is initialised and
	// stay open until the last one is terminated.
	Ovl::Vulkan::Loader loader;
	ASSERT_TRUE(loader.open({}, Ovl::Vulkan::Loader::VolkBinding::Global));

	for ( const auto & entry : cases )
	{
		Ovl::Tests::TraceCapture capture;
		Ovl::Tests::VulkanServices services{{std::string{"--vulkan-api-target="} + entry.value}};
		Instance instance{services.identification(), services.primaryServices(), false};
		// Must precede initialize(), which applies the command line on top of the application's
		// target.
		instance.setTargetAPIVersion(entry.applicationTarget);

		ASSERT_TRUE(instance.initialize());
		EXPECT_EQ(instance.targetAPIVersion(), entry.expected) << entry.value;
		EXPECT_TRUE(capture.anyContains(entry.message)) << entry.value;
		EXPECT_FALSE(instance.debugMode());

		if ( entry.expected == VK_API_VERSION_1_2 )
		{
			// The version used for a device is capped by the target as well, whatever its driver
			// offers.
			EXPECT_EQ(instance.physicalDevices().front()->effectiveAPIVersion(), VK_API_VERSION_1_2);
		}

		instance.terminate();
	}

	loader.close();
}

TEST(InstanceTest, EmptyLayerOptionRunsWithoutLayersUnlessDebugIsAsked)
{
	Ovl::Vulkan::Loader loader;
	ASSERT_TRUE(loader.open({}, Ovl::Vulkan::Loader::VolkBinding::Global));

	{
		Ovl::Tests::VulkanServices services{{"--set-vk-layers="}};
		// The settings ask for debugging, but an option that is present, even with an empty list,
		// takes their place.
		services.settings().set< bool >(Instance::EnableDebugKey, true);
		Instance instance{services.identification(), services.primaryServices(), false};

		ASSERT_TRUE(instance.initialize());
		EXPECT_FALSE(instance.debugMode()) << "an accepted command-line list replaces the settings";
		EXPECT_TRUE(instance.enabledValidationLayers().empty());
		instance.terminate();
	}

	{
		Ovl::Tests::TraceCapture capture;
		// The explicit debug option still counts next to the empty list. Debug mode is then on,
		// yet without a layer there is no messenger.
		Ovl::Tests::VulkanServices services{{"--set-vk-layers=", "--debug-vulkan"}};
		Instance instance{services.identification(), services.primaryServices(), false};

		ASSERT_TRUE(instance.initialize());
		EXPECT_TRUE(instance.debugMode());
		EXPECT_FALSE(instance.hasDebugMessenger());
		EXPECT_TRUE(capture.anyContains("No validation layer for this run (--set-vk-layers is empty) : the settings are ignored."));
		instance.terminate();
	}

	{
		/* An unknown layer is skipped; with nothing left, no layer and no messenger. */
		Ovl::Tests::TraceCapture capture;
		// Without the layer option the settings are read again, so the layer name written below is
		// what the instance looks for.
		Ovl::Tests::VulkanServices services{{"--debug-vulkan"}};
		services.settings().setInArray(Instance::RequestedValidationLayersKey, "VK_LAYER_OVALIS_absent");
		Instance instance{services.identification(), services.primaryServices(), false};

		ASSERT_TRUE(instance.initialize());
		// A missing layer costs a warning and not the start: initialize() has succeeded.
		EXPECT_TRUE(instance.enabledValidationLayers().empty());
		EXPECT_FALSE(instance.hasDebugMessenger());
		EXPECT_EQ(capture.count(Ovl::Base::Severity::Warning, "VulkanInstanceService", "The requested 'VK_LAYER_OVALIS_absent' validation layer is unavailable : it is neither installed on this system "
			"nor in a shipped 'vulkan/explicit_layer.d' beside the binary (or in VK_ADD_LAYER_PATH) !"), 1U);
		EXPECT_FALSE(services.settings().isArrayEmpty(Instance::AvailableValidationLayersKey)) << "the available layers are written once";
		instance.terminate();
	}

	loader.close();
}

TEST(InstanceTest, LavapipeIsChosenForGraphicsAndCompute)
{
	Ovl::Tests::TraceCapture capture;
	Ovl::Tests::VulkanInstanceHarness harness;
	ASSERT_TRUE(harness.ready());

	auto & instance = harness.instance();
	// The tests here expect lavapipe as the first enumerated device.
	const auto & lavapipe = instance.physicalDevices().front();

	const auto ranked = instance.getScoredGraphicsDevices(nullptr);
	ASSERT_FALSE(ranked.empty());
	EXPECT_EQ(ranked.back().device, lavapipe);
	// A CPU device has type rank 1, yet it is chosen here since nothing better is ranked above it.
	EXPECT_EQ(ranked.back().typeRank, 1U);
	EXPECT_FALSE(ranked.back().isTranslationLayer);
	/* Performance, CPU: (1 + extensions + 10 × queues) × 1. */
	EXPECT_EQ(ranked.back().score, 1 + lavapipe->getExtensions(nullptr).size() + 10 * lavapipe->getTotalQueueCount());
	EXPECT_TRUE(capture.anyContains("is missing 'descriptorIndexing' feature : the bindless texture table is unavailable on it."));

	const auto graphics = instance.getGraphicsDevice(nullptr);
	ASSERT_NE(graphics, nullptr);
	EXPECT_TRUE(graphics->isCreated());
	EXPECT_EQ(graphics->physicalDevice(), lavapipe);
	EXPECT_TRUE(graphics->graphicsFamilyIndex().has_value());
	EXPECT_TRUE(instance.graphicsDeviceRequested());
	// Asking again returns the device made the first time and does not create a second one.
	EXPECT_EQ(instance.getGraphicsDevice(nullptr), graphics);
	EXPECT_TRUE(capture.anyContains("Graphics capable physical device selected: " + lavapipe->deviceName() + " (Performance mode)"));
	// The selection also writes the names of the GPUs to the settings.
	EXPECT_EQ(harness.services().settings().getArrayAs< std::string >(Instance::AvailableGPUsKey), std::vector< std::string >{lavapipe->deviceName()});

	/* The portability subset is enabled only when listed, and never required. */
	for ( const auto & extension : graphics->enabledExtensions() )
	{
		EXPECT_NE(extension, "VK_KHR_portability_subset");
	}
	// The list holds C strings, so each name is compared through a string_view; comparing the
	// pointers would say nothing about the text.
	EXPECT_EQ(std::count_if(instance.requiredDeviceExtensions().begin(), instance.requiredDeviceExtensions().end(),
				  [] (const char * name) { return std::string_view{name} == "VK_KHR_portability_subset"; }),
		0);

	const auto compute = instance.getComputeDevice();
	ASSERT_NE(compute, nullptr);
	EXPECT_TRUE(compute->isCreated());
	// Graphics and compute are two logical devices on the same physical one. The compute device is
	// created without a graphics family, as the next line checks.
	EXPECT_NE(compute, graphics);
	EXPECT_FALSE(compute->graphicsFamilyIndex().has_value());
	EXPECT_TRUE(compute->computeFamilyIndex().has_value());
	EXPECT_EQ(instance.getComputeDevice(), compute);
	EXPECT_TRUE(capture.anyContains("Compute capable physical device '" + lavapipe->deviceName() + "' selected (Performance mode)"));
	EXPECT_TRUE(instance.deviceRefusals().empty());
}

TEST(InstanceTest, ForcedNamesAndOldTargets)
{
	Ovl::Tests::TraceCapture capture;
	Ovl::Tests::VulkanInstanceHarness harness;
	ASSERT_TRUE(harness.ready());

	auto & instance = harness.instance();
	const auto name = instance.physicalDevices().front()->deviceName();

	// Written after the start on purpose: the forced name is read when a device is selected, not
	// when the instance is initialised.
	harness.services().settings().set< std::string >(Instance::ForceGPUKey, "Imaginary GPU");
	// A name that matches nothing gives a warning and the choice by score, not a failure.
	ASSERT_NE(instance.getComputeDevice(), nullptr);
	EXPECT_EQ(capture.count(Ovl::Base::Severity::Warning, "VulkanInstanceService",
				  "The forced physical device 'Imaginary GPU' is not a compatible compute device ! Selecting by score."),
		1U);

	harness.services().settings().set< std::string >(Instance::ForceGPUKey, name);
	// The real name is tried on the graphics device because the compute device has already been
	// selected and would simply be returned again.
	ASSERT_NE(instance.getGraphicsDevice(nullptr), nullptr);
	EXPECT_EQ(capture.count(Ovl::Base::Severity::Success, "VulkanInstanceService", "Graphics capable physical device selected: " + name + " (FORCED)"), 1U);
}

TEST(InstanceTest, TerminationReportsDevicesStillShared)
{
	Ovl::Tests::TraceCapture capture;
	Ovl::Tests::VulkanInstanceHarness harness;
	ASSERT_TRUE(harness.ready());

	// This copy is the second owner beside the instance, hence the 2 uses in the expected message.
	auto compute = harness.instance().getComputeDevice();
	ASSERT_NE(compute, nullptr);

	harness.terminate();

	// Termination destroys the Vulkan device even while it is shared. The C++ object lives on
	// through the local pointer, but no longer holds a created device.
	EXPECT_FALSE(compute->isCreated());
	EXPECT_EQ(harness.instance().computeDevice(), nullptr);
	EXPECT_EQ(harness.instance().handle(), VK_NULL_HANDLE);
	EXPECT_EQ(capture.count(Ovl::Base::Severity::Error, "VulkanInstanceService",
				  "The Vulkan selected compute device '" + compute->name() + "' smart pointer still have 2 uses !"),
		1U);
}

/* A candidate without two required features is refused before anything is created, and the refusal is kept for the
 * diagnosis; with a Vulkan 1.1 target nothing of the feature table is asked, and the same candidate is created. */
TEST(InstanceTest, DeviceMissingRequiredFeaturesIsRefusedWithTheirNames)
{
	// The features are checked from target 1.2 upwards, so the same incomplete description is
	// accepted only at 1.1.
	const struct
	{
		const char * target;
		uint32_t version;
		bool refused;
	} cases[]{{"1.3", VK_API_VERSION_1_3, true}, {"1.2", VK_API_VERSION_1_2, true}, {"1.1", VK_API_VERSION_1_1, false}};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.target);

		// The option is applied during the start, so each target needs a harness of its own.
		Ovl::Tests::VulkanInstanceHarness harness{{std::string{Instance::APITargetOption} + "=" + entry.target}};
		ASSERT_TRUE(harness.ready());

		auto & instance = harness.instance();
		ASSERT_EQ(instance.targetAPIVersion(), entry.version);
		const auto & lavapipe = instance.physicalDevices().front();
		// The description is a copy: clearing two features here simulates a poorer device and
		// leaves the physical one untouched.
		auto description = Ovl::Vulkan::describe(*lavapipe);
		description.features.fillModeNonSolid = VK_FALSE;
		description.features.depthClamp = VK_FALSE;

		Ovl::Tests::TraceCapture capture;
		// Passing the altered description makes the check use it and not what the device would
		// report.
		const auto device = instance.createGraphicsDevice(nullptr, lavapipe, description);
		const auto message = "The physical device '" + lavapipe->deviceName() + "' (driver " + lavapipe->DriverVersionString()
			+ ") does not advertise 2 required feature(s): fillModeNonSolid, depthClamp. It is not created.";

		if ( !entry.refused )
		{
			ASSERT_NE(device, nullptr);
			EXPECT_TRUE(device->isCreated());
			EXPECT_TRUE(instance.deviceRefusals().empty());
			EXPECT_EQ(capture.count(Ovl::Base::Severity::Error, "VulkanInstanceService", message), 0U);

			// The checks below concern refusals only.
			continue;
		}

		EXPECT_EQ(device, nullptr);
		EXPECT_EQ(capture.count(Ovl::Base::Severity::Error, "VulkanInstanceService", message), 1U);
		ASSERT_EQ(instance.deviceRefusals().size(), 1U);
		const auto & refusal = instance.deviceRefusals().front();
		EXPECT_EQ(refusal.reason, Instance::DeviceRefusal::Reason::MissingFeatures);
		// The names are joined in the order of the check, the same text as in the trace.
		EXPECT_EQ(refusal.detail, "fillModeNonSolid, depthClamp");
		EXPECT_EQ(refusal.deviceName, lavapipe->deviceName());
		EXPECT_EQ(refusal.driverVersion, lavapipe->DriverVersionString());
		EXPECT_FALSE(capture.anyContains("Ray tracing")) << "a refused device is not asked for its extension families";

		/* The device itself, described as it is, is accepted afterwards. */
		EXPECT_NE(instance.createGraphicsDevice(nullptr, lavapipe), nullptr);
		// The accepted device neither adds an entry nor clears the earlier one, so the refusal
		// stays available.
		EXPECT_EQ(instance.deviceRefusals().size(), 1U);
	}
}

/* On lavapipe the optional families it lacks speak once each, and what it offers ends on the device. */
TEST(InstanceTest, LavapipeGraphicsDeviceGetsTheFamiliesItOffers)
{
	Ovl::Tests::TraceCapture capture;
	Ovl::Tests::VulkanInstanceHarness harness;
	ASSERT_TRUE(harness.ready());

	auto & instance = harness.instance();
	// Taken from the same device, this is the reference for the optional extensions below.
	const auto description = Ovl::Vulkan::describe(*instance.physicalDevices().front());
	const auto graphics = instance.getGraphicsDevice(nullptr);
	ASSERT_NE(graphics, nullptr);

	for ( const auto * line : {"Ray tracing not supported by this device.", "Mesh shaders not supported by this device.",
			  "Vulkan Video H.265 encode not supported by this device (Reelwright will use software VP9)."} )
	{
		EXPECT_EQ(capture.count(Ovl::Base::Severity::Info, "VulkanInstanceService", line), 1U) << line;
	}

	EXPECT_FALSE(graphics->rayTracingEnabled());
	EXPECT_FALSE(graphics->meshShadersUsable());
	EXPECT_FALSE(graphics->hasExtension("VK_KHR_video_encode_h265"));
	// Whether lavapipe lists these extensions depends on the driver installed, so the device is
	// compared with the description and not with a fixed answer.
	EXPECT_EQ(graphics->hasExtension("VK_EXT_device_fault"), description.lists("VK_EXT_device_fault"));
	EXPECT_EQ(graphics->memoryBudgetEnabled(), description.lists("VK_EXT_memory_budget"));

	const bool externalMemory = description.lists("VK_KHR_external_memory_fd");
	EXPECT_EQ(graphics->externalMemoryImportEnabled(), externalMemory);
	// The trace must agree with the state: once when the extension is listed, not at all
	// otherwise.
	EXPECT_EQ(capture.count(Ovl::Base::Severity::Info, "VulkanInstanceService", "VK_KHR_external_memory_fd detected and enabled (external memory import)."),
		externalMemory ? 1U : 0U);

	/* After the creation the instance's list holds what the device was created with. */
	EXPECT_EQ(std::vector< std::string >(instance.requiredDeviceExtensions().begin(), instance.requiredDeviceExtensions().end()), graphics->enabledExtensions());
}
