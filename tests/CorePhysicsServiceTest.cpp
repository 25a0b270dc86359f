#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CoreTesting.hpp"
#include "Physics/Manager.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Instance.hpp"

using namespace Ovl;
using namespace Ovl::Tests;

namespace
{
	constexpr auto Tag{Physics::Manager::ClassId};

	/* A window-less host that runs until 3 logic cycles went, then stops with 42: the core ran on. */
	int
	runThreeCycles ()
	{
		const Argv argv{{"--window-less"}};
		TestHost host{argv};

		host.mainLoopCycle = [] (TestHost & self) {
			if ( self.logicsCycleCount() >= 3 )
			{
				self.stop(42);
			}
		};

		return host.run();
	}

	/* The settings of a harness: the acceleration key as given, or absent. */
	[[nodiscard]]
	std::function< void (Settings &) >
	withAcceleration (std::optional< bool > enabled)
	{
		return [enabled] (Settings & settings) {
			if ( enabled.has_value() )
			{
				settings.setValue(Physics::Manager::EnableAccelerationKey, *enabled);
			}
		};
	}
}

/* Without the key, or with the switch, the service is up without any GPU resource: no compute device is even asked for.
 * The key is written false when absent; with the switch it is not read, so an absent key stays absent. */
TEST(PhysicsManagerServiceTest, WithoutAccelerationNothingIsSetUp)
{
	struct Case
	{
		const char * name;
		bool disableSwitch;
		std::optional< bool > key;
		std::optional< bool > keyAfter;
	};

	const std::array< Case, 4 > cases{{
		{"no settings", false, std::nullopt, false},
		{"key false", false, false, false},
		{"key true, switch", true, true, true},
		{"no settings, switch", true, std::nullopt, std::nullopt}
	}};

	for ( const auto & [name, disableSwitch, key, keyAfter] : cases )
	{
		SCOPED_TRACE(name);

		std::vector< std::string > items;

		if ( disableSwitch )
		{
			items.emplace_back(Physics::Manager::DisableAccelerationOption);
		}

		VulkanInstanceHarness harness{items, withAcceleration(key)};
		ASSERT_TRUE(harness.ready());

		TraceCapture traces;

		{
			Physics::Manager manager{harness.services().primaryServices(), harness.instance()};

			ASSERT_TRUE(manager.initialize());
			EXPECT_FALSE(manager.accelerationEnabled());
			EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, "Physics acceleration disabled at startup."), 1U);
			EXPECT_EQ(manager.computeDevice(), nullptr);
			EXPECT_EQ(harness.instance().computeDevice(), nullptr);
			EXPECT_FALSE(manager.transferManager().usable());
			EXPECT_FALSE(manager.layoutManager().usable());

			auto & settings = harness.services().settings();
			EXPECT_EQ(settings.variableExists(Physics::Manager::EnableAccelerationKey), keyAfter.has_value());

			if ( keyAfter.has_value() )
			{
				EXPECT_EQ(settings.get< bool >(Physics::Manager::EnableAccelerationKey, !*keyAfter), *keyAfter);
			}

			EXPECT_TRUE(manager.terminate());
			EXPECT_FALSE(manager.usable());
		}

		harness.terminate();
	}
}

/* With the key on lavapipe: the compute device, both sub-services in start order, the pools on the compute family; the
 * stop ends the sub-services last first and gives everything back. The harness's guard fails the case on any
 * validation message. */
TEST(PhysicsManagerServiceTest, AccelerationSetsUpTheComputeSide)
{
	VulkanInstanceHarness harness{{}, withAcceleration(true)};
	ASSERT_TRUE(harness.ready());

	TraceCapture traces;

	{
		Physics::Manager manager{harness.services().primaryServices(), harness.instance()};

		ASSERT_TRUE(manager.initialize());
		EXPECT_TRUE(manager.accelerationEnabled());
		EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, "Physics acceleration disabled at startup."), 0U);

		const auto device = manager.computeDevice();
		ASSERT_NE(device, nullptr);
		EXPECT_EQ(device, harness.instance().computeDevice());
		EXPECT_TRUE(manager.transferManager().usable());
		EXPECT_TRUE(manager.layoutManager().usable());
		EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "VulkanTransferManagerService service up !"), 1U);
		EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "LayoutManagerService service up !"), 1U);

		ASSERT_NE(manager.descriptorPool(), nullptr);
		EXPECT_TRUE(manager.descriptorPool()->canFreeDescriptorSets());
		ASSERT_NE(manager.commandPool(), nullptr);
		ASSERT_TRUE(device->computeFamilyIndex().has_value());
		EXPECT_EQ(manager.commandPool()->queueFamilyIndex(), *device->computeFamilyIndex());
		EXPECT_EQ(manager.commandPool()->createFlags(), static_cast< VkCommandPoolCreateFlags >(VK_COMMAND_POOL_CREATE_TRANSIENT_BIT));

		EXPECT_TRUE(manager.terminate());
		EXPECT_FALSE(manager.transferManager().usable());
		EXPECT_FALSE(manager.layoutManager().usable());
		EXPECT_EQ(manager.computeDevice(), nullptr);
		EXPECT_EQ(manager.descriptorPool(), nullptr);
		EXPECT_EQ(manager.commandPool(), nullptr);

		/* Last started, first stopped. */
		const auto layoutStop = traces.positionOf(Base::Severity::Success, Tag, "LayoutManagerService sub-service terminated gracefully!");
		const auto transferStop = traces.positionOf(Base::Severity::Success, Tag, "VulkanTransferManagerService sub-service terminated gracefully!");
		ASSERT_TRUE(layoutStop.has_value());
		ASSERT_TRUE(transferStop.has_value());
		EXPECT_LT(*layoutStop, *transferStop);
	}

	harness.terminate();
}

/* Acceleration asked of an instance that is not (or no longer) usable: a failed start with its message, nothing set up. */
TEST(PhysicsManagerServiceTest, AnUnusableInstanceFailsTheStart)
{
	VulkanInstanceHarness harness{{}, withAcceleration(true)};
	ASSERT_TRUE(harness.ready());
	harness.terminate();
	ASSERT_FALSE(harness.instance().usable());

	TraceCapture traces;
	Physics::Manager manager{harness.services().primaryServices(), harness.instance()};

	EXPECT_FALSE(manager.initialize());
	EXPECT_FALSE(manager.usable());
	EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "The Vulkan instance is not usable !"), 1U);
	EXPECT_EQ(manager.computeDevice(), nullptr);
	EXPECT_FALSE(manager.transferManager().usable());
}

/* The core starts the service after the renderer: up without acceleration by default, no longer named as missing, and
 * stopped with the other secondary services. */
TEST(PhysicsManagerServiceTest, TheCoreStartsItAfterTheRenderer)
{
	CoreHome home;
	TraceCapture traces;
	EXPECT_EQ(runThreeCycles(), 42);

	EXPECT_EQ(traces.count(Base::Severity::Success, "Core", "PhysicsManagerService service up!"), 1U);
	EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, "Physics acceleration disabled at startup."), 1U);
	EXPECT_FALSE(traces.anyContains("PhysicsManagerService is not built yet"));
	EXPECT_EQ(traces.count(Base::Severity::Success, "Core", "PhysicsManagerService secondary service terminated gracefully!"), 1U);

	const auto rendererUp = traces.positionOf(Base::Severity::Success, "Core", "RendererService service up!");
	const auto physicsUp = traces.positionOf(Base::Severity::Success, "Core", "PhysicsManagerService service up!");
	ASSERT_TRUE(rendererUp.has_value());
	ASSERT_TRUE(physicsUp.has_value());
	EXPECT_LT(*rendererUp, *physicsUp);
}

/* Acceleration asked on a machine whose compute device cannot be made (the fault layer lets the renderer's device through
 * and fails the next creation): the start fails with its message, and the core warns and runs on to the host's stop. */
TEST(PhysicsManagerServiceTest, NoComputeDeviceIsAFailedStartTheCoreSurvives)
{
	CoreHome home;
	home.root().write(std::filesystem::path{"config"} / CoreTestReverseIdentifier / "settings.json",
		R"({"Core":{"Video":{"Window":{"Width":160,"Height":120}},"Physics":{"EnableAcceleration":true}}})");

	ScopedEnvironment environment;
	environment.set("VK_ADD_LAYER_PATH", OVALIS_FAULT_LAYER_DIR);
	environment.set("VK_INSTANCE_LAYERS", "VK_LAYER_OVALIS_fault_injection");
	environment.set("OVALIS_FAULT_FAIL_DEVICE_CREATIONS_AFTER", "1");

	TraceCapture traces;
	EXPECT_EQ(runThreeCycles(), 42);

	EXPECT_EQ(traces.count(Base::Severity::Success, "Core", "RendererService service up!"), 1U);
	EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "Unable to find a suitable compute device !"), 1U);
	EXPECT_EQ(traces.count(Base::Severity::Warning, "Core", "PhysicsManagerService service failed to execute!\nNo physics acceleration available!"), 1U);
	EXPECT_EQ(traces.count(Base::Severity::Success, "Core", "PhysicsManagerService service up!"), 0U);
}
