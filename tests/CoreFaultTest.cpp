#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <ostream>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "CoreTesting.hpp"
#include "PlatformSpecific/Process.hpp"

using namespace Ovl;
using namespace Ovl::Tests;
using namespace std::chrono_literals;

/*
 * The fatal conditions of a running engine, made by the fault layer of the tests (a Vulkan layer between the engine and
 * lavapipe, enabled in the child's environment only) and seen from outside: the host runs as a child process with its
 * window on the suite's virtual display and the validation layer on, and its exit code, its messages and its time are
 * checked. A child still running after ChildTimeout is killed and the case fails: a fault must never hang the engine.
 */
namespace
{
	constexpr auto FaultLayerName{"VK_LAYER_OVALIS_fault_injection"};

	/* Far above what a fault takes to end a run (a second or a few), far below the suite's time-out. */
	constexpr std::chrono::milliseconds ChildTimeout{60'000};

	/* A run that no fault ends stops by itself with 0, which no case expects. */
	constexpr auto UnfaultedRunSeconds{"20"};

	/* The orders of the fault layer (see tests/Support/FaultLayer/FaultLayer.cpp). */
	constexpr std::array< const char *, 6 > FaultVariables{
		"OVALIS_FAULT_LOSE_DEVICE_AFTER_SUBMITS",
		"OVALIS_FAULT_LOSS_SEEN_BY",
		"OVALIS_FAULT_FAIL_ALLOCATIONS_AFTER",
		"OVALIS_FAULT_FAIL_ALLOCATIONS_ABOVE",
		"OVALIS_FAULT_FAIL_DEVICE_CREATION",
		"OVALIS_FAULT_FAIL_SWAPCHAIN_CREATION"
	};

	using Variables = std::vector< std::pair< std::string, std::string > >;

	struct FaultRun final
	{
		PlatformSpecific::ProcessOutcome outcome;
		std::string output;
		std::chrono::steady_clock::duration duration{};

		[[nodiscard]]
		bool
		says (const std::string & text) const
		{
			return output.find(text) != std::string::npos;
		}

		/* The frames the host presented, from its last line; -1 when the line is missing. */
		[[nodiscard]]
		long
		presentedFrames () const
		{
			static const std::regex Line{R"(Fault host: (\d+) frames presented\.)"};
			std::smatch match;

			return std::regex_search(output, match, Line) ? std::stol(match[1].str()) : -1;
		}
	};

	/* The fault host in a scratch home, on the suite's display, with the fault layer and the validation layer. */
	class CoreFaultTest : public testing::Test
	{
		protected:

			FaultRun
			runHost (const Variables & faults, const std::vector< std::string > & options = {}) const
			{
				ScopedEnvironment environment;
				environment.set("VK_ADD_LAYER_PATH", OVALIS_FAULT_LAYER_DIR);
				environment.set("VK_INSTANCE_LAYERS", FaultLayerName);

				for ( const auto * variable : FaultVariables )
				{
					environment.unset(variable);
				}

				for ( const auto & [name, value] : faults )
				{
					environment.set(name, value);
				}

				std::vector< std::string > arguments{OVALIS_FAULT_HOST, "--set-vk-layers=VK_LAYER_KHRONOS_validation", "--stop-after", UnfaultedRunSeconds};
				arguments.insert(arguments.end(), options.begin(), options.end());

				FaultRun run;
				const auto start = std::chrono::steady_clock::now();
				run.outcome = PlatformSpecific::runProcess(arguments, {ChildTimeout, PlatformSpecific::TimeoutAction::Stop}, &run.output);
				run.duration = std::chrono::steady_clock::now() - start;

				return run;
			}

			/* The run ended by itself with this code, the layer injected its fault, and the validation layer stayed silent. */
			static void
			expectEnded (const FaultRun & run, int32_t exitCode, const char * injection)
			{
				ASSERT_NE(run.outcome.end, PlatformSpecific::ProcessOutcome::End::TimedOut) << "The engine hung:\n" << run.output;
				ASSERT_EQ(run.outcome.exitCodeIfExited(), exitCode) << run.output;
				EXPECT_TRUE(run.says(std::string{"[FaultLayer] "} + injection)) << run.output;
				EXPECT_TRUE(run.says("khronos-validation-createinstance-status-message")) << "The validation layer was not on:\n" << run.output;
				EXPECT_FALSE(run.says("[VALIDATION][ERROR]")) << run.output;
				EXPECT_FALSE(run.says("no fault ended the run in time")) << run.output;
			}

			CoreHome m_home;
	};

	/* Where a lost device first shows: the layer answers VK_ERROR_DEVICE_LOST there first, then everywhere. */
	struct DeviceLoss final
	{
		const char * name;
		const char * seenBy;
		const char * injection;
		const char * engineReport;
	};

	/* The case's name in gtest's reports. */
	[[maybe_unused]]
	void
	PrintTo (const DeviceLoss & loss, std::ostream * stream)
	{
		*stream << loss.name;
	}

	class CoreDeviceLossTest : public CoreFaultTest, public testing::WithParamInterface< DeviceLoss >
	{
	};
}

/* The device lost after 40 frames, seen by the submission, the presentation or the frame fence: the run ends with 98 at
 * once, with the device named in the message, whether the window was being resized meanwhile or the host refuses every
 * stop. */
TEST_P(CoreDeviceLossTest, EndsTheRunWithDeviceLostCode)
{
	constexpr long Frames{40};
	const auto & loss = GetParam();

	for ( const auto & [host, options] : std::vector< std::pair< const char *, std::vector< std::string > > >{
		{"plain host", {}},
		{"window resized after 10 frames", {"--resize-after-frames", "10", "480", "360"}},
		{"host refusing every stop", {"--refuse-stops"}}} )
	{
		SCOPED_TRACE(host);

		const auto run = this->runHost({{"OVALIS_FAULT_LOSE_DEVICE_AFTER_SUBMITS", std::to_string(Frames)}, {"OVALIS_FAULT_LOSS_SEEN_BY", loss.seenBy}}, options);

		expectEnded(run, 98, loss.injection);
		EXPECT_TRUE(run.says(loss.engineReport)) << run.output;
		EXPECT_TRUE(run.says("The graphics device is lost or the renderer is no longer usable : the engine stops now (exit code 98).")) << run.output;
		EXPECT_TRUE(run.says("Graphics card not responding: The graphics card stopped responding (llvmpipe")) << run.output;
		EXPECT_TRUE(run.says("): the application must close.")) << run.output;
		/* No dialog for a lost device. */
		EXPECT_FALSE(run.says("The dialog 'Graphics card not responding'")) << run.output;
		/* The frames before the loss were drawn and presented; none after it. */
		EXPECT_GE(run.presentedFrames(), Frames - 1) << run.output;
		EXPECT_LE(run.presentedFrames(), Frames) << run.output;
		EXPECT_LT(run.duration, 20s) << run.output;

		/* The refusing host was asked, and overruled. */
		EXPECT_EQ(run.says("Fault host: stop refused."), options == std::vector< std::string >{"--refuse-stops"}) << run.output;
	}
}

INSTANTIATE_TEST_SUITE_P(SeenBy, CoreDeviceLossTest, testing::Values(
	DeviceLoss{"Submission", "submit", "VK_ERROR_DEVICE_LOST injected into a submission", "DEVICE LOST (Queue::submit)"},
	DeviceLoss{"Presentation", "present", "VK_ERROR_DEVICE_LOST injected into a presentation", "DEVICE LOST (Queue::present)"},
	DeviceLoss{"FrameFence", "wait", "VK_ERROR_DEVICE_LOST injected into a wait", "DEVICE LOST (Fence::wait)"}
), [] (const testing::TestParamInfo< DeviceLoss > & loss) { return std::string{loss.param.name}; });

/* The device memory runs out when the window grows: the swap chain cannot be recreated, the renderer gives up after its
 * 30 attempts (100 ms apart), and the run ends with 95 and the message that tells the user to restart. */
TEST_F(CoreFaultTest, VideoMemoryExhaustedAtSwapChainRecreationEndsWithItsCode)
{
	/* 2 MiB: the start-up's memory blocks shrink under it, a 1024x768 depth buffer (3 MiB) cannot. */
	const auto run = this->runHost({{"OVALIS_FAULT_FAIL_ALLOCATIONS_ABOVE", "2097152"}}, {"--resize-after-frames", "10", "1024", "768"});

	expectEnded(run, 95, "VK_ERROR_OUT_OF_DEVICE_MEMORY injected into vkAllocateMemory");
	EXPECT_GE(run.presentedFrames(), 10) << run.output;
	EXPECT_TRUE(run.says("Unable to refresh the swap-chain (attempt 1/30), retrying every 100 ms.")) << run.output;
	EXPECT_TRUE(run.says("Unable to refresh the swap-chain after 30 consecutive attempts: the video memory is exhausted, the renderer gives up, the engine stops.")) << run.output;
	EXPECT_TRUE(run.says("The video memory is exhausted and the swap-chain cannot be recreated : the engine stops now (exit code 95).")) << run.output;
	EXPECT_TRUE(run.says("Not enough graphics memory: The graphics card's memory is full (llvmpipe")) << run.output;
	EXPECT_TRUE(run.says(" MiB): the application must close. Restart it to continue working. If this happens again, close other programs that use the graphics card, or contact support.")) << run.output;
	/* The one fatal condition told in a dialog (answered at once in tests). */
	EXPECT_TRUE(run.says("The dialog 'Not enough graphics memory' answers its default at once")) << run.output;
	EXPECT_LT(run.duration, 30s) << run.output;
}

/* A renderer that cannot start refuses the start-up with 97: without a device the refusal is explained (trace and dialog);
 * with a device whose swap chain or device memory cannot be made there is nothing the user could act on, so only the
 * renderer's own traces tell it. */
TEST_F(CoreFaultTest, FailedRendererStartIsARefusedStartup)
{
	{
		SCOPED_TRACE("device creation refused");

		const auto run = this->runHost({{"OVALIS_FAULT_FAIL_DEVICE_CREATION", "1"}});

		expectEnded(run, 97, "VK_ERROR_INITIALIZATION_FAILED injected into vkCreateDevice");
		EXPECT_TRUE(run.says("RendererService service failed to execute!")) << run.output;
		EXPECT_TRUE(run.says("Startup refused (Graphics hardware not compatible): No graphics device of this computer can run this application.")) << run.output;
		EXPECT_TRUE(run.says("The dialog 'Graphics hardware not compatible' answers its default at once")) << run.output;
		EXPECT_EQ(run.presentedFrames(), 0) << run.output;
	}

	for ( const auto & [variable, value, injection] : std::vector< std::tuple< const char *, const char *, const char * > >{
		{"OVALIS_FAULT_FAIL_SWAPCHAIN_CREATION", "1", "VK_ERROR_INITIALIZATION_FAILED injected into vkCreateSwapchainKHR"},
		{"OVALIS_FAULT_FAIL_ALLOCATIONS_AFTER", "0", "VK_ERROR_OUT_OF_DEVICE_MEMORY injected into vkAllocateMemory after this many allocations (0)"}} )
	{
		SCOPED_TRACE(variable);

		const auto run = this->runHost({{variable, value}});

		expectEnded(run, 97, injection);
		EXPECT_TRUE(run.says("Unable to create the swap-chain!")) << run.output;
		EXPECT_TRUE(run.says("RendererService service failed to execute!")) << run.output;
		EXPECT_FALSE(run.says("Startup refused")) << run.output;
		EXPECT_FALSE(run.says("The dialog")) << run.output;
		EXPECT_EQ(run.presentedFrames(), 0) << run.output;
	}
}
