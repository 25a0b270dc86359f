/*
 * Checks what the manager takes from the settings and the command line when it starts, and what is
 * left once it has stopped. Each test builds its own environment, changes settings or arguments
 * before start() and then reads the result from the manager, the settings or the captured traces.
 * The stop is tested in the order background work first, then terminate().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <typeindex>

#include "ResourcesTesting.hpp"

using namespace Ovl;
using namespace Ovl::Resources;
using Ovl::Tests::GraphResource;

namespace
{
	constexpr auto Tag{"ResourcesManagerService"};
	constexpr auto DelayWarning{"The setting 'Core/Resources/LocalDataReleaseDelay' must be a number of seconds in [0, 3600], 5 is used."};
}

TEST(ManagerStartTest, TheReleaseDelayIsCheckedAgainstItsRange)
{
	// One value of the setting, the delay the manager must end up with, and whether it must warn.
	struct Case
	{
		float seconds;
		std::chrono::nanoseconds expected;
		bool warned;
	};

	// Both ends of the range are accepted, and fractions are kept: 0.5 becomes 500 milliseconds.
	// Values outside, such as 3600.5, fall back to 5 seconds. NaN needs care in a range check,
	// since each ordered comparison with it is false.
	const std::vector< Case > cases{
		{0.0F, std::chrono::nanoseconds{0}, false},
		{3600.0F, std::chrono::seconds{3600}, false},
		{0.5F, std::chrono::milliseconds{500}, false},
		{-1.0F, std::chrono::seconds{5}, true},
		{3600.5F, std::chrono::seconds{5}, true},
		{std::numeric_limits< float >::infinity(), std::chrono::seconds{5}, true},
		{std::numeric_limits< float >::quiet_NaN(), std::chrono::seconds{5}, true},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.seconds);

		// A new capture and environment per case, so that a warning from one value is not counted
		// for the next.
		Tests::TraceCapture traces;
		Tests::ResourcesEnvironment environment;
		ASSERT_TRUE(environment.servicesUp());
		environment.settings().set("Core/Resources/LocalDataReleaseDelay", entry.seconds);

		environment.start();

		EXPECT_EQ(environment.manager().localDataReleaseDelay(), entry.expected);
		EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, DelayWarning), entry.warned ? 1U : 0U);
	}
}

TEST(ManagerStartTest, TheDefaultsAreWrittenAndNothingIsServedOrConnected)
{
	Tests::ResourcesEnvironment environment;
	ASSERT_TRUE(environment.servicesUp());

	auto & manager = environment.start();
	auto & settings = environment.settings();

	EXPECT_FALSE(manager.showInformation());
	EXPECT_TRUE(manager.quietConversion());
	EXPECT_TRUE(manager.useDynamicScan());
	EXPECT_TRUE(manager.releasesLocalData());
	EXPECT_EQ(manager.localDataReleaseDelay(), std::chrono::seconds{5});
	EXPECT_EQ(manager.sharingServer(), nullptr);
	EXPECT_EQ(manager.peerStore(), nullptr);

	/* Every key of the resource system is in the settings with its default. */
	EXPECT_EQ(settings.get("Core/Resources/ShowInformation", true), false);
	// In this list the fallback passed to get() differs from the expected value, so a key missing
	// from the settings fails the check instead of passing by its fallback.
	EXPECT_EQ(settings.get("Core/Resources/QuietConversion", false), true);
	EXPECT_EQ(settings.get("Core/Resources/UseDynamicScan", false), true);
	EXPECT_EQ(settings.get("Core/Resources/ReleaseLocalData", false), true);
	EXPECT_EQ(settings.get("Core/Resources/LocalDataReleaseDelay", 0.0F), 5.0F);
	EXPECT_EQ(settings.get("Core/Resources/Sharing/Enabled", true), false);
	EXPECT_EQ(settings.get("Core/Resources/Sharing/Address", std::string{}), "127.0.0.1");
	EXPECT_EQ(settings.get("Core/Resources/Sharing/Port", uint16_t{0}), 17790);
	EXPECT_EQ(settings.get("Core/Resources/Sharing/BearerToken", std::string{"x"}), "");
	EXPECT_EQ(settings.get("Core/Resources/Peer/URL", std::string{"x"}), "");
	EXPECT_EQ(settings.get("Core/Resources/Peer/BearerToken", std::string{"x"}), "");
}

TEST(ManagerStartTest, TheCommandLineSwitchTurnsVerboseTracingOn)
{
	for ( const auto * option : {"--show-resources-infos", "--show-all-infos"} )
	{
		Tests::ResourcesEnvironment environment{{option}};
		ASSERT_TRUE(environment.servicesUp());

		environment.start();

		EXPECT_TRUE(environment.manager().showInformation()) << option;
		EXPECT_TRUE(ResourceTrait::s_showInformation.load()) << option;
		// The flag checked above is static and outlives this environment; left on, it would make
		// later tests trace verbosely.
		environment.manager().setVerbosity(false);
	}
}

TEST(ManagerStartTest, TheStopEmptiesTheContainerTableAndKeepsTheStores)
{
	Tests::TraceCapture traces;
	Tests::ResourcesEnvironment environment;
	ASSERT_TRUE(environment.servicesUp());
	environment.writeData("Graphs/a.txt", "a");

	auto & manager = environment.start();
	ASSERT_NE(manager.container< GraphResource >(), nullptr);
	EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "Graph manager service up !"), 1U);

	// Keeps a reference across the stop, for the last check of the test.
	const auto held = manager.container< GraphResource >()->getResource("a", false);

	manager.stopBackgroundWork();
	ASSERT_TRUE(manager.terminate());

	EXPECT_EQ(manager.containerCount(), 0U);
	// After the stop a lookup by type gives a null pointer and a trace, so callers must expect
	// null.
	EXPECT_EQ(manager.getContainerInternal(std::type_index{typeid(GraphResource)}), nullptr);
	EXPECT_TRUE(traces.anyContains("No resource container for the type '"));
	EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "Graph manager primary service terminated gracefully!"), 1U);
	EXPECT_NE(manager.findLocalStore("Graphs"), nullptr);
	EXPECT_EQ(held->status(), Status::Loaded) << "a resource outlives its container while someone holds it";
}
