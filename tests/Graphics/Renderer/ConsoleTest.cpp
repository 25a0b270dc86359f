/*
 * Drives the renderer's console commands on a window-less renderer and checks their exact answers,
 * the state they leave behind and the files they write. The base fixture builds a small console
 * tree in a scratch home; derived fixtures change its frame size, its profiler or its census
 * before the start. Tests send a command line through the tree and compare the collected reply
 * with the expected text, then ask the renderer directly whether the state agrees. Commands that
 * capture frames run while a frame loop renders; the others run on an idle renderer or after a few
 * frames rendered by the test itself. The last tests reach the same commands from outside, through
 * a Node client of the MCP server.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/IO.hpp"
#include "Base/PixelFactory/FileIO.hpp"
#include "Console/CommandResult.hpp"
#include "Console/Controller.hpp"
#include "Console/MCP/Server.hpp"
#include "FileSystem.hpp"
#include "Graphics/FrameDiagnostics.hpp"
#include "Graphics/OverflowCensus.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Settings.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/Eventually.hpp"
#include "Support/FrameLoop.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/GPUProfiler.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		namespace fs = std::filesystem;

		using namespace std::chrono_literals;
		using Base::Severity;
		using Console::CommandResult;
		using Console::OutputKind;
		using Tests::CommandReply;
		using Tests::TestControllable;
		using Tests::runCommand;

		// The status test spells this size out as "96x64" in its pattern, so a change here must be
		// made there too.
		constexpr uint32_t WindowWidth{96};
		constexpr uint32_t WindowHeight{64};
		// Relative to the "Core" object: lines sent through m_core leave out "Core.", while those
		// given to the controller itself begin with it.
		constexpr auto Path{"RendererService."};

		using Tests::FrameLoop;

		/* A window-less renderer in a scratch home, its console object attached under a "Core" object of a console whose
		 * MCP server listens on loopback; "Core.Probe.mark()" answers "marked" and counts its runs. */
		class RendererConsoleTest : public ::testing::Test
		{
			protected:

				// The defaults let googletest construct the fixture without arguments; derived
				// fixtures pass other values. They are only stored here, because SetUp() turns
				// them into settings before the renderer starts.
				explicit RendererConsoleTest (uint32_t width = WindowWidth, uint32_t height = WindowHeight, bool profiled = false, bool censusArmed = false)
					: m_width{width}, m_height{height}, m_profiled{profiled}, m_censusArmed{censusArmed} { }

				// The order matters: the home is redirected first, the settings are written once
				// the services are up and before the harness starts, and the object tree is
				// assembled before the controller is initialized. A failed assertion leaves the
				// later members unset, which TearDown() has to cope with.
				void
				SetUp () override
				{
					// Comes before the services are initialized, so that the user data directory,
					// and with it the captures, lies in the scratch directory rather than in the
					// real home.
					m_environment.redirectHome(m_scratch.path().string());

					auto & settings = m_harness.platform().settings();
					ASSERT_TRUE(m_harness.platform().primaryServices().initialize());
					settings.set< int >("Core/Video/Window/Width", static_cast< int >(m_width));
					settings.set< int >("Core/Video/Window/Height", static_cast< int >(m_height));
					settings.setValue("Core/MCP/Enabled", true);
					// Port 0 lets the system choose a free port, so parallel runs do not collide;
					// the MCP tests read the resulting address from the server's endpoint().
					settings.setValue("Core/MCP/Port", uint16_t{0});
					// Written in both cases, so that a test without the profiler does not depend
					// on the setting's default.
					settings.set< bool >("Core/Graphics/GPUProfiler/Enabled", m_profiled);

					// The key is left untouched otherwise: the test of the first arming needs a
					// start at which no census is made.
					if ( m_censusArmed )
					{
						settings.set< bool >(Graphics::PostProcessor::OverflowCensusKey, true);
					}

					ASSERT_TRUE(m_harness.start());
					ASSERT_NE(this->renderer().swapChain(), nullptr);
					// Only the path is kept here. A test that needs the directory before a capture
					// has run creates it itself.
					m_captures = m_harness.platform().primaryServices().fileSystem().userDataDirectory("captures");

					// Gives temporalCapture() a harmless command to trigger: the counter shows
					// whether and how often it ran, the answer can be found again in the capture's
					// own answer.
					m_probe.bindCommand("mark", "Counts its runs.", Console::CommandHint::None, [this] () {
						++m_marks;

						return CommandResult::success("marked");
					});

					// The renderer and the probe become siblings under "Core", which makes the
					// probe reachable as "Core.Probe.mark()" from a command that the renderer runs
					// through the console.
					m_controller = std::make_unique< Console::Controller >(m_harness.platform().primaryServices());
					ASSERT_TRUE(this->renderer().registerToObject(m_core));
					ASSERT_TRUE(m_probe.registerToObject(m_core));
					ASSERT_TRUE(m_core.registerToConsole(*m_controller));
					ASSERT_TRUE(m_controller->initialize());
				}

				// Runs even when SetUp() stopped at a failed assertion, so the controller may
				// still be null.
				void
				TearDown () override
				{
					if ( m_controller != nullptr )
					{
						m_controller->terminate();
					}

					// m_core is declared after the harness and is therefore destroyed before the
					// renderer; the renderer must leave its parent while that parent still exists.
					this->renderer().unregisterFromParent();
				}

				[[nodiscard]]
				Renderer & renderer () noexcept { return m_harness.renderer(); }

				// Sends one line to the renderer's object, starting from m_core: "getStatus()"
				// becomes "RendererService.getStatus()".
				[[nodiscard]]
				CommandReply
				command (const std::string & line)
				{
					return runCommand(m_core, Path + line);
				}

				uint32_t m_width;
				uint32_t m_height;
				bool m_profiled;
				bool m_censusArmed;
				// Members are destroyed in reverse order, so the harness goes before the
				// environment and the directory it works in. Keep these three in this order.
				Tests::ScratchDirectory m_scratch;
				Tests::ScopedEnvironment m_environment;
				Tests::RendererHarness m_harness{{"--window-less"}};
				fs::path m_captures;
				TestControllable m_core{"Core"};
				TestControllable m_probe{"Probe"};
				std::unique_ptr< Console::Controller > m_controller;
				// Atomic, so the count can be read by the test whichever thread ran the command.
				std::atomic_int m_marks{0};
		};

		/* One exchange with the renderer's console object: the line, whether it succeeds, its one message and severity. */
		struct Exchange
		{
			// Sent as the command by the table-driven test, but otherwise only a label for failure
			// messages; callers that have already run their command may leave it empty.
			const char * line;
			bool success;
			std::string message;
			Severity severity;
		};

		// Compares one reply with its expected exchange. The reply must hold exactly one message,
		// which is asserted before the first element is read; that assertion leaves this helper
		// only, so the calling test carries on with its next exchange.
		void
		expectExchange (const Exchange & exchange, const CommandReply & reply)
		{
			EXPECT_EQ(reply.success, exchange.success) << exchange.line;
			ASSERT_EQ(reply.messages.size(), 1U) << exchange.line;
			EXPECT_EQ(reply.messages[0], exchange.message) << exchange.line;
			EXPECT_EQ(reply.severities[0], exchange.severity) << exchange.line;
		}
	}

	/* The overflow census is made when it is first armed, not at the start (its two compute pipelines and its self-test
	 * upload cost every start that never arms it). Disarming a census never made answers as disarming does and makes
	 * nothing; arming makes it once, armed from its creation. */
	TEST_F(RendererConsoleTest, TheOverflowCensusIsMadeWhenFirstArmed)
	{
		// Created before the first command, so that the trace written when the census is made is
		// among those captured.
		Tests::TraceCapture traces;
		const auto & postProcessor = this->renderer().postProcessor();
		// Only the beginning of the trace: the size in bytes that follows is left open, and the
		// slot count is taken from the renderer.
		const std::string ready{"Overflow census ready: " + std::to_string(this->renderer().framesInFlight()) + " frame slots, 8 channels of "};

		// The starting condition of the test: without it, the later checks could not tell a census
		// made by the command from one made at launch.
		ASSERT_EQ(postProcessor.overflowCensus(), nullptr);

		expectExchange({"setOverflowCensus(0)", true, "Overflow census disarmed from the next rendered frame (its last counts and its window are kept).", Severity::Success},
			this->command("setOverflowCensus(0)"));
		EXPECT_EQ(postProcessor.overflowCensus(), nullptr);

		// The first round makes the census, the second arms one that already exists. Both must
		// succeed, and the trace count after the loop shows that the second made nothing new.
		for ( int round = 0; round < 2; ++round )
		{
			const auto reply = this->command("setOverflowCensus(1)");
			ASSERT_TRUE(reply.success) << (reply.messages.empty() ? std::string{} : reply.messages[0]);

			const auto * census = postProcessor.overflowCensus();
			ASSERT_NE(census, nullptr);
			EXPECT_TRUE(census->isCreated());
			EXPECT_TRUE(census->armed.load());
		}

		// Exactly one creation trace for two armings; a census made anew in each round would give
		// 2.
		EXPECT_EQ(traces.countStarting(Severity::Success, "OverflowCensus", ready), 1U);
		EXPECT_TRUE(traces.anyContains("bytes each, ARMED.")) << "armed from its creation";
		EXPECT_FALSE(postProcessor.overflowCensusFailed());
	}

	/* The setting that arms the census at launch still makes it at the start, armed. */
	class RendererConsoleCensusAtLaunchTest : public RendererConsoleTest
	{
		protected:

			// Leaves the profiler off and sets only the last flag, which makes SetUp() write the
			// census setting before the start.
			RendererConsoleCensusAtLaunchTest () : RendererConsoleTest{WindowWidth, WindowHeight, false, true} { }
	};

	TEST_F(RendererConsoleCensusAtLaunchTest, TheCensusArmedAtLaunchIsMadeAtTheStart)
	{
		// No command has been sent at this point, so a census found here can only come from the
		// start.
		const auto * census = this->renderer().postProcessor().overflowCensus();

		ASSERT_NE(census, nullptr);
		EXPECT_TRUE(census->isCreated());
		EXPECT_TRUE(census->armed.load());
	}

	/* The commands whose answer does not depend on a frame: their texts, the census's switch and window, the refusal of
	 * RenderDoc, the argument checks of temporalCapture (before any capture), the switches. */
	TEST_F(RendererConsoleTest, TheFixedAnswersAreTheirTexts)
	{
		const std::string armed{"Overflow census available and ARMED from the next rendered frame (the HDR chain only). Read it with getFrameDiagnostics() or "
			"Core.SceneManagerService.PostProcess.getStatus(); testOverflowCensus() must have answered PASS on this machine for a count to mean anything."};
		const std::string renderDoc{"RenderDoc is not available (launch the app under renderdoccmd to inject it)."};
		// Expected for 0 and 101 although RenderDoc is absent here, which shows that the range is
		// checked before the availability; 100 passes the range and gets the other refusal.
		const std::string renderDocRange{"triggerRenderDocCapture(): frameCount must be from 1 to 100."};
		const std::string profiler{"The GPU profiler is disabled. Set 'Core/Graphics/GPUProfiler/Enabled' to true and restart."};
		// The order of the entries is part of the test, since they share one renderer. The census
		// is reset once armed and once disarmed, with a different text each time, and the light
		// statistics are read while the resolve is off. "Frame 0" holds because no frame is
		// rendered here. With a frameCount of 1 the trigger range 1 to 0 is empty, so trigger 1 is
		// refused; with 4 it ends at 3, so 4 is refused. 'RESET' is rejected even with the
		// profiler disabled: the action is checked first.
		const std::vector< Exchange > exchanges{
			{"testVideoEncoderH265()", false, "No H.265 hardware encode support on this device.", Severity::Error},
			{"triggerRenderDocCapture()", false, renderDoc, Severity::Error},
			{"triggerRenderDocCapture(100)", false, renderDoc, Severity::Error},
			{"triggerRenderDocCapture(0)", false, renderDocRange, Severity::Error},
			{"triggerRenderDocCapture(101)", false, renderDocRange, Severity::Error},
			{"setOverflowCensus(1)", true, armed, Severity::Success},
			{"resetOverflowCensus()", true, "Overflow census window reset: it holds the frames rendered after frame 0.", Severity::Success},
			{"setOverflowCensus(0)", true, "Overflow census disarmed from the next rendered frame (its last counts and its window are kept).", Severity::Success},
			{"resetOverflowCensus()", true, "Overflow census window reset: it holds the frames rendered after frame 0. The census is disarmed: nothing is counted until setOverflowCensus(1).", Severity::Success},
			{"getGPUTimings()", true, profiler, Severity::Warning},
			{"getGPUTimings(reset)", true, profiler, Severity::Warning},
			{"getGPUTimings(RESET)", false, "getGPUTimings(): unknown action 'RESET' (only 'reset').", Severity::Error},
			{"temporalCapture(0)", false, "temporalCapture(): frameCount must be at least 1.", Severity::Error},
			{"temporalCapture(-3, 9)", false, "temporalCapture(): frameCount must be at least 1.", Severity::Error},
			{"temporalCapture(5, 2)", false, "temporalCapture(): triggerFrame and command go together.", Severity::Error},
			{"temporalCapture(1, 1, \"Core.Probe.mark()\")", false, "temporalCapture(): triggerFrame must lie between 1 and frameCount - 1.", Severity::Error},
			{"temporalCapture(4, 4, \"Core.Probe.mark()\")", false, "temporalCapture(): triggerFrame must lie between 1 and frameCount - 1.", Severity::Error},
			{"temporalCapture(4, 2, \"\")", false, "temporalCapture(): the command is empty.", Severity::Error},
			{"setPostProcessorEnabled(0)", true, "Post-processing forbidden from the next frame: every frame takes the direct swap-chain path. A frame with more point and "
				"spot lights than the 32 the forward passes draw is still drawn into a scene target for the deferred resolve, which lights them all, without any effect.", Severity::Success},
			{"setPostProcessorEnabled(true)", true, "Post-processing allowed from the next frame (taken when the active scene has effects to run).", Severity::Success},
			{"setDeferredPunctualLights(false)", true, "Deferred punctual lights OFF from the next frame: every point and spot light is drawn by forward passes.", Severity::Success},
			{"getDeferredLightStatistics()", true, "Deferred punctual lights (last prepared frame): 0 eligible, 0 outside the frustum, 0 beyond their draw distance, 0 resolved (max 1024), "
				"0 dropped beyond the budget. The resolve is switched OFF: these counts are from before.", Severity::Success},
			{"setDeferredPunctualLights(1)", true, "Deferred punctual lights ON from the next frame (the GPU profiler shows the 'DeferredLights' scope when a light is resolved).", Severity::Success},
			{"setDeferredLightTileCulling(0)", true, "Deferred light tile culling OFF from the next frame: every tile holds every resolved light.", Severity::Success},
			{"setDeferredLightTileCulling(1)", true, "Deferred light tile culling ON from the next frame.", Severity::Success},
			{"setDeferredLightTileCulling(1)", true, "Deferred light tile culling ON from the next frame.", Severity::Success},
			{"getMDIStats()", true, R"({"enabled":false,"reason":"setting disabled or hardware unsupported"})", Severity::Info},
		};

		for ( const auto & exchange : exchanges )
		{
			expectExchange(exchange, this->command(exchange.line));
		}

		// The table switches each of these off and later on again, so they must end enabled; an
		// answer that did not match the real state would show up here.
		EXPECT_TRUE(this->renderer().isPostProcessingAllowed());
		EXPECT_TRUE(this->renderer().deferredPunctualLightsEnabled());
		EXPECT_TRUE(this->renderer().isDeferredLightTileCulling());
		EXPECT_EQ(m_marks, 0) << "a refused temporalCapture ran its command";
		EXPECT_FALSE(fs::exists(m_captures / "hw-encode-test.h265")) << "the encoder test without an encoder wrote a file";

		/* A bad argument is the console core's refusal, even where the renderer would answer without looking at it. */
		for ( const auto * line : {"getGPUMemory(abc)", "getTextureMemory(1.5)", "triggerRenderDocCapture(x)", "setPostProcessorEnabled(maybe)", "screenshot(1)"} )
		{
			const auto reply = this->command(line);
			EXPECT_FALSE(reply.success) << line;
			// Just the count and the severity are checked, as the wording of these refusals is the
			// console's and not the renderer's.
			ASSERT_EQ(reply.severities.size(), 1U) << line;
			EXPECT_EQ(reply.severities[0], Severity::Error) << line;
		}
	}

	/* The pre-exposure override: -0 gives the exposure back as +0; a negative, infinite or NaN value changes nothing;
	 * the smallest normal float forces it (the console reads no subnormal argument). */
	TEST_F(RendererConsoleTest, ThePreExposureOverrideTakesOnlyFiniteNonNegativeValues)
	{
		const std::string forced{"Pre-exposure FORCED from the next rendered frame. Read it back with getFrameDiagnostics() (metering.preExposure) or "
			"Core.SceneManagerService.PostProcess.getStatus()."};
		const std::string given{"Pre-exposure given back to the camera from the next rendered frame."};
		const std::string refused{"The pre-exposure must be a finite value > 0, or 0 to give it back to the camera."};

		struct Case
		{
			std::string argument;
			bool success;
			std::string message;
			// The override expected after the command. For a refused value this is the one left by
			// the entry before.
			float stored;
		};

		const auto smallest = std::numeric_limits< float >::min();
		// The entries build on each other: 0.0625 is forced first, so that the three refusals have
		// a non-zero value to preserve, and a refusal that cleared the override would be noticed.
		// "-0.0" then clears it, the smallest normal float sets it again and "0" clears it once
		// more. 0.0625 is a power of two and thus exact as a float.
		const std::vector< Case > cases{
			{"0.0625", true, forced, 0.0625F},
			{"-1", false, refused, 0.0625F},
			{"inf", false, refused, 0.0625F},
			{"nan", false, refused, 0.0625F},
			{"-0.0", true, given, 0.0F},
			{"1.17549435e-38", true, forced, smallest},
			{"0", true, given, 0.0F},
		};

		for ( const auto & entry : cases )
		{
			const auto reply = this->command("setPreExposureOverride(" + entry.argument + ")");

			/* A spelling the console does not read as a float is its own refusal; it must still change nothing. */
			if ( reply.success || reply.messages.empty() || reply.messages[0] == entry.message )
			{
				EXPECT_EQ(reply.success, entry.success) << entry.argument;
				ASSERT_EQ(reply.messages.size(), 1U) << entry.argument;
				EXPECT_EQ(reply.messages[0], entry.message) << entry.argument;
			}
			else
			{
				// Reached when the command failed with another text than the expected one, for
				// example if the console cannot read "nan" as a number. That is accepted only for
				// values that had to be refused anyway.
				EXPECT_FALSE(entry.success) << entry.argument << ": " << reply.messages[0];
			}

			const auto stored = this->renderer().preExposureOverride();
			// Checked after both branches, whoever refused the value. An exact comparison is right
			// here: the value must be stored as it was read, without rounding.
			EXPECT_EQ(stored, entry.stored) << entry.argument;
			// Needed besides the comparison above, because -0.0F == 0.0F is true: a stored
			// negative zero would pass there and is caught only by its sign bit.
			EXPECT_FALSE(std::signbit(stored)) << entry.argument;
		}
	}

	/* The GPU self-tests of the converter and of the ocean waves on lavapipe, and the status, frame diagnostics and memory reports after frames. */
	TEST_F(RendererConsoleTest, TheSelfTestAndTheReportsAnswerFromTheDevice)
	{
		expectExchange({"testVideoFrameConverter()", true, "GPU BGRA->I420 conversion matches the CPU reference byte-for-byte (1280x720, BT.709 integer path).", Severity::Success},
			this->command("testVideoFrameConverter()"));

		// Only the beginning of the answer is fixed, since a report of the comparison follows it;
		// the size check makes sure that the report is not empty.
		const auto waves = this->command("testOceanWaves()");
		ASSERT_EQ(waves.messages.size(), 1U);
		EXPECT_TRUE(waves.success) << waves.messages[0];
		EXPECT_TRUE(waves.messages[0].starts_with("GPU ocean waves match the CPU reference: ")) << waves.messages[0];
		EXPECT_GT(waves.messages[0].size(), std::string{"GPU ocean waves match the CPU reference: "}.size()) << "the report follows";

		// Renders without a scene, on this thread, to give the reports some frames to describe. No
		// frame runs after the loop, so the figures hold still while they are compared.
		for ( int frame = 0; frame < 4; ++frame )
		{
			static_cast< void >(this->renderer().beginFrame());
			this->renderer().renderFrame(nullptr, nullptr, nullptr);
		}

		const auto status = this->command("getStatus()");
		ASSERT_EQ(status.messages.size(), 1U);
		EXPECT_TRUE(status.success);
		EXPECT_EQ(status.severities[0], Severity::Info);
		// The timings differ from run to run and are matched by shape only; the averages may also
		// be in scientific notation. The frames in flight and the resolution are exact.
		const std::regex statusLines{"Renderer status:\n  FPS: [0-9]+ \\(avg: [0-9.e+-]+\\)\n  Frame time: [0-9]+ ms \\(avg: [0-9.e+-]+ ms\\)\n  Frames in flight: " +
			std::to_string(this->renderer().framesInFlight()) + "\n  Resolution: 96x64\n"};
		EXPECT_TRUE(std::regex_match(status.messages[0], statusLines)) << status.messages[0];

		const auto diagnostics = this->command("getFrameDiagnostics()");
		ASSERT_TRUE(diagnostics.success);
		ASSERT_EQ(diagnostics.kinds, (std::vector< OutputKind >{OutputKind::Json}));
		// The JSON is compared with the renderer's own diagnostics rather than with a fixed
		// number, so the test does not assume that each of the four attempts counted as a rendered
		// frame; the next check asks for at least one.
		EXPECT_EQ(diagnostics.state["renderedFrame"].asUInt64(), this->renderer().frameDiagnostics().renderedFrame);
		EXPECT_GE(diagnostics.state["renderedFrame"].asUInt64(), 1U);
		EXPECT_FLOAT_EQ(diagnostics.state["metering"]["preExposure"].asFloat(), this->renderer().frameDiagnostics().preExposure);
		/* Nothing armed the census: it is not made, but it can be; no frame of these went through the HDR chain it counts. */
		EXPECT_EQ(this->renderer().postProcessor().overflowCensus(), nullptr);
		EXPECT_TRUE(diagnostics.state["census"]["available"].asBool());
		EXPECT_FALSE(diagnostics.state["census"]["armed"].asBool());
		EXPECT_FALSE(diagnostics.state["census"]["valid"].asBool());
		// The JSON must be compact: a single space anywhere in the text fails this.
		EXPECT_EQ(diagnostics.messages[0].find(' '), std::string::npos) << "no blanks";
		EXPECT_LT(diagnostics.messages[0].find("\"metering\""), diagnostics.messages[0].find("\"census\"")) << "keys in their documented order";

		/* "top": omitted 20, clamped into 1 … 1000; the groups are the report's own. */
		const auto all = this->renderer().gpuAllocationGroups(1000).size();
		// With a single group, a top of 1 and the default of 20 would both return one group, and
		// the cases below would prove nothing.
		ASSERT_GE(all, 2U) << "too few allocation groups to tell the tops apart";

		// The empty argument gives "getGPUMemory()" and so the default. With 30 groups the
		// expected sizes are 20, 1, 1 and 30: 0 and -7 are raised to 1, and 5000 is lowered to
		// 1000, which still covers them all.
		for ( const auto & [argument, expected] : std::vector< std::pair< std::string, size_t > >{{"", std::min< size_t >(all, 20)}, {"0", 1}, {"-7", 1}, {"5000", std::min< size_t >(all, 1000)}} )
		{
			const auto memory = this->command("getGPUMemory(" + argument + ")");
			ASSERT_TRUE(memory.success) << argument;
			EXPECT_EQ(memory.state["groups"].size(), expected) << argument;
			ASSERT_GE(memory.state["heaps"].size(), 1U);
			const auto & heap = memory.state["heaps"][0];
			// The names come back sorted, so this pins the exact set of keys, without one more or
			// less, but not their order in the text.
			EXPECT_EQ(heap.getMemberNames(), (std::vector< std::string >{"allocatedMiB", "atBudget", "budgetMiB", "deviceLocal", "heap", "reservedMiB", "sizeMiB", "usageMiB"}));
			EXPECT_GT(heap["sizeMiB"].asDouble(), 0.0);
			// The small margin absorbs rounding in the conversion to MiB when both amounts are
			// equal.
			EXPECT_LE(heap["allocatedMiB"].asDouble(), heap["reservedMiB"].asDouble() + 1e-9);
		}

		// Asks for more than the 10000 entries a report may list. The check is an upper bound, so
		// it also holds when there are far fewer textures.
		const auto textures = this->command("getTextureMemory(20000)");
		ASSERT_TRUE(textures.success);
		EXPECT_TRUE(textures.state.isMember("textureCount"));
		EXPECT_LE(textures.state["textures"].size(), 10000U);
	}

	/* A report never replaces another: a second one of the same second takes "-1"; without a writable directory the
	 * answer names the file it could not write. */
	TEST_F(RendererConsoleTest, AMemoryReportTakesTheNextFreeNameAndNamesAFailedWrite)
	{
		// Nothing has been captured yet in this test, so the directory must be made before files
		// can be placed in it.
		fs::create_directories(m_captures);
		const auto seconds = std::chrono::duration_cast< std::chrono::seconds >(std::chrono::system_clock::now().time_since_epoch()).count();

		/* The names of this second and the next few are taken: whichever second the command runs in, it must not replace them. */
		for ( int64_t second = seconds; second < seconds + 5; ++second )
		{
			// Takes the plain names of five consecutive seconds, which gives the command time to
			// run late and still meet an occupied name. The content "old" reveals any overwriting
			// later.
			ASSERT_TRUE(Base::IO::filePutContents(m_captures / ("gpu-memory-" + std::to_string(second) + ".json"), "old"));
		}

		const auto first = this->command("writeGPUMemoryReport()");
		const auto second = this->command("writeGPUMemoryReport()");
		ASSERT_TRUE(first.success) << (first.messages.empty() ? "" : first.messages[0]);
		ASSERT_TRUE(second.success);
		const fs::path firstPath{first.messages[0]};
		const fs::path secondPath{second.messages[0]};
		EXPECT_EQ(firstPath.parent_path(), m_captures);
		EXPECT_NE(firstPath, secondPath);
		EXPECT_TRUE(std::regex_match(firstPath.filename().string(), std::regex{"gpu-memory-[0-9]+-1\\.json"})) << firstPath;
		// The suffix depends on the clock: within the same second the second report finds "-1"
		// taken and gets "-2"; if a new second has begun, it gets "-1" of that second.
		EXPECT_TRUE(std::regex_match(secondPath.filename().string(), std::regex{"gpu-memory-[0-9]+-[12]\\.json"})) << secondPath;

		// Reads the second report back to see that a complete JSON object was written and not just
		// a file created.
		const auto document = Base::FastJSON::getRootFromString(Tests::ScratchDirectory::read(secondPath), 256, false);
		ASSERT_TRUE(document.has_value());
		EXPECT_TRUE(document->isObject());

		for ( int64_t second2 = seconds; second2 < seconds + 5; ++second2 )
		{
			EXPECT_EQ(Tests::ScratchDirectory::read(m_captures / ("gpu-memory-" + std::to_string(second2) + ".json")), "old");
		}

		/* The captures directory replaced by a file: nothing can be written there. */
		fs::remove_all(m_captures);
		// A regular file in the place of the directory makes the write fail for any user; removing
		// write permission would not stop a privileged one.
		ASSERT_TRUE(Base::IO::filePutContents(m_captures, "a file"));
		const auto refused = this->command("writeGPUMemoryReport()");
		EXPECT_FALSE(refused.success);
		ASSERT_EQ(refused.messages.size(), 1U);
		// The name has no suffix here: nothing exists under that path any more, so the first
		// candidate is already free.
		EXPECT_TRUE(std::regex_match(refused.messages[0], std::regex{"Unable to write .*/captures/gpu-memory-[0-9]+\\.json !"})) << refused.messages[0];
	}

	/* A screenshot is an image output naming the PNG in the captures directory; a temporal capture runs its command
	 * once the trigger frame is captured and lists the command's answer, then the frames. */
	TEST_F(RendererConsoleTest, TheCapturesAnswerTheirFilesAndRunTheTriggeredCommand)
	{
		// Keeps frames coming while the capture commands below run on the test's own thread.
		const FrameLoop loop{this->renderer()};

		std::vector< Console::Output > outputs;
		// Goes through the controller with the full path, instead of command(), to get the raw
		// output with its kind, MIME type and path.
		ASSERT_TRUE(m_controller->executeCommand("Core.RendererService.screenshot()", outputs));
		ASSERT_EQ(outputs.size(), 1U);
		EXPECT_EQ(outputs[0].kind, OutputKind::Image);
		EXPECT_EQ(outputs[0].mimeType, "image/png");
		const fs::path shot{outputs[0].path};
		EXPECT_EQ(shot.parent_path(), m_captures);
		EXPECT_EQ(outputs[0].message, "Screenshot saved: " + shot.string());
		Base::PixelFactory::Pixmap< uint8_t > pixmap;
		// Decoding the file proves that it is a readable image; its size must be that of the
		// frame, without any scaling.
		ASSERT_TRUE(Base::PixelFactory::FileIO::read(shot, pixmap)) << shot;
		EXPECT_EQ(pixmap.width(), WindowWidth);
		EXPECT_EQ(pixmap.height(), WindowHeight);

		// Frames count from 0: with trigger 2 the command runs once frames 0 and 1 are captured,
		// hence "after frame #1" in the answer, and frames 2 and 3 follow it.
		const auto reply = this->command("temporalCapture(4, 2, \"Core.Probe.mark()\")");
		ASSERT_TRUE(reply.success) << (reply.messages.empty() ? "" : reply.messages[0]);
		ASSERT_EQ(reply.messages.size(), 1U);
		EXPECT_EQ(m_marks, 1);

		// The first frame's stem is captured as group 1, and the back-references require the other
		// three frames to share it, so files of different captures cannot match.
		const std::regex answer{"Temporal capture of 4 consecutive frames saved:\n  Ran after frame #1: Core\\.Probe\\.mark\\(\\)\n    marked"
			"\n  (.*)-0\\.png\n  \\1-1\\.png\n  \\1-2\\.png\n  \\1-3\\.png"};
		std::smatch match;
		// The match refers into reply.messages[0], so the reply must stay unchanged for as long as
		// the match is used below.
		ASSERT_TRUE(std::regex_match(reply.messages[0], match, answer)) << reply.messages[0];
		EXPECT_EQ(fs::path{match[1].str()}.parent_path(), m_captures);

		for ( int frame = 0; frame < 4; ++frame )
		{
			EXPECT_TRUE(fs::is_regular_file(match[1].str() + "-" + std::to_string(frame) + ".png")) << frame;
		}

		// A JSON file with the same stem is written beside the frames; the answer does not list
		// it.
		EXPECT_TRUE(fs::is_regular_file(match[1].str() + ".json"));

		/* Without a command: five frames by default, no command line. */
		const auto plain = this->command("temporalCapture()");
		ASSERT_TRUE(plain.success);
		EXPECT_TRUE(std::regex_match(plain.messages[0], std::regex{"Temporal capture of 5 consecutive frames saved:(\n  .*-[0-4]\\.png){5}"})) << plain.messages[0];
		// Still the single run of the first capture: without a command, nothing is triggered.
		EXPECT_EQ(m_marks, 1);
	}

	/* A renderer attached to no console refuses the command of a temporal capture before capturing. */
	TEST_F(RendererConsoleTest, ATemporalCommandNeedsAConsole)
	{
		// Has the same name as the usual root but is never registered to a console, so the
		// renderer finds no console through its parent.
		TestControllable detached{"Core"};
		ASSERT_TRUE(this->renderer().registerToObject(detached));

		// Calls runCommand() directly, because command() would start from m_core, which does
		// belong to a console.
		const auto reply = runCommand(detached, "RendererService.temporalCapture(4, 2, \"Core.Probe.mark()\")");
		expectExchange({"", false, "temporalCapture(): no console to run the command.", Severity::Error}, reply);
		// The empty command is reported even here, so that check comes before the search for a
		// console.
		const auto empty = runCommand(detached, "RendererService.temporalCapture(4, 2, \"\")");
		expectExchange({"", false, "temporalCapture(): the command is empty.", Severity::Error}, empty);
		EXPECT_EQ(m_marks, 0);
	}

	class RendererConsoleProfiledTest : public RendererConsoleTest
	{
		protected:

			// The third argument enables the profiler in the settings before the renderer starts;
			// the size stays the usual one.
			RendererConsoleProfiledTest () : RendererConsoleTest{WindowWidth, WindowHeight, true} { }
	};

	/* With the profiler, the timings table: one line per scope, indented by its depth, the columns after the same 42
	 * characters, durations with 3 decimals; "reset" clears them, only in lower case. */
	TEST_F(RendererConsoleProfiledTest, TheTimingsAreATableAndResetClearsThem)
	{
		ASSERT_NE(this->renderer().gpuProfiler(), nullptr);
		// A reset succeeds before a single frame was timed, and gives the test a clean start.
		expectExchange({"", true, "GPU timing statistics reset.", Severity::Success}, this->command("getGPUTimings(reset)"));

		for ( int frame = 0; frame < 8; ++frame )
		{
			static_cast< void >(this->renderer().beginFrame());
			this->renderer().renderFrame(nullptr, nullptr, nullptr);
		}

		// Lets the GPU finish, then takes the snapshot and the table with no frame in between, so
		// that both describe the same timings.
		this->renderer().device()->waitIdle("RendererConsoleProfiledTest");
		const auto timings = this->renderer().gpuProfiler()->snapshot();
		const auto reply = this->command("getGPUTimings()");
		ASSERT_EQ(reply.messages.size(), 1U);
		EXPECT_TRUE(reply.success);
		EXPECT_EQ(reply.severities[0], Severity::Info);

		// A run without harvested timings is accepted, provided that the command says so instead
		// of printing an empty table.
		if ( timings.empty() )
		{
			EXPECT_EQ(reply.messages[0], "No GPU timings harvested yet (needs a few rendered frames).");
		}
		else
		{
			std::istringstream lines{reply.messages[0]};
			std::string line;
			ASSERT_TRUE(std::getline(lines, line));
			EXPECT_EQ(line, "GPU timings (ms):");

			for ( const auto & timing : timings )
			{
				ASSERT_TRUE(std::getline(lines, line)) << timing.name;
				// Two spaces for the margin and two per level: a scope of depth 0 starts after 2
				// spaces, one of depth 2 after 6.
				const auto indent = std::string(2 + 2 * static_cast< size_t >(timing.depth), ' ');
				EXPECT_TRUE(line.starts_with(indent + timing.name)) << line;
				// The whole line must match, so the sample count at its end has to be exactly the
				// one in the snapshot.
				EXPECT_TRUE(std::regex_match(line, std::regex{" *[^ ].* last [0-9]+\\.[0-9]{3} +avg [0-9]+\\.[0-9]{3} +max [0-9]+\\.[0-9]{3} +samples " + std::to_string(timing.count)})) << line;

				// The alignment holds only while indent and name stay under 42 characters: 2 + 2 *
				// depth + size < 42. At depth 1 that allows names of up to 37 characters; longer
				// ones push the columns to the right. The depth is limited first because 40 - 2 *
				// depth would drop below zero past 20 and break the comparison with an unsigned
				// size.
				if ( timing.depth <= 20 && timing.name.size() < 40 - 2 * timing.depth )
				{
					EXPECT_EQ(line.find(" last "), 42U) << line;
				}
			}

			// The scopes are used up, so another line would be one that the snapshot does not
			// know.
			EXPECT_FALSE(std::getline(lines, line)) << "a line past the scopes: " << line;
			// std::getline() does not tell whether the last line ended with a newline, so this is
			// checked on the text itself.
			EXPECT_TRUE(reply.messages[0].ends_with("\n"));
		}

		expectExchange({"", false, "getGPUTimings(): unknown action 'RESET' (only 'reset').", Severity::Error}, this->command("getGPUTimings(RESET)"));
		expectExchange({"", true, "GPU timing statistics reset.", Severity::Success}, this->command("getGPUTimings(reset)"));
		// Holds both when the reset keeps the scopes with a count of 0 and when it removes them,
		// since all_of is true for an empty list.
		EXPECT_TRUE(std::ranges::all_of(this->renderer().gpuProfiler()->snapshot(), [] (const auto & timing) { return timing.count == 0; }));
	}

	/* A frame within the image limit is shown whole over MCP: the image item is the frame itself, and its text only names the file. */
	TEST_F(RendererConsoleTest, AScreenshotWithinTheImageLimitIsShownAtItsOwnSizeOverMCP)
	{
		OVALIS_REQUIRE_TOOL("node");
		OVALIS_REQUIRE_INSTALLED(fs::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");
		ASSERT_NE(m_controller->mcpServer(), nullptr);

		const FrameLoop loop{this->renderer()};
		const auto output = m_scratch.path() / "client.txt";
		// The client runs as a separate process. It receives the server's address, the captures
		// directory and the frame size it should find, and its output goes to a file that is read
		// once it has ended.
		const pid_t client = Tests::startTool({"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/screenshot.mjs", m_controller->mcpServer()->endpoint(), m_captures.string(),
			std::to_string(WindowWidth), std::to_string(WindowHeight)}, output);
		ASSERT_GT(client, 0);

		// The controller is polled from this thread while the client runs, as the client depends
		// on a console that keeps working; the wait is limited to 60 seconds.
		const int exitStatus = Tests::awaitTool(client, std::chrono::seconds{60}, [this] { m_controller->poll(); });
		const auto report = Tests::ScratchDirectory::read(output);
		EXPECT_EQ(exitStatus, 0) << report;
		EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
		// Asks for a positive line as well: a client that ended early without reaching this check
		// would also leave a report free of "FAIL".
		EXPECT_NE(report.find("without a word of reduction"), std::string::npos) << report;
	}

	class RendererConsoleWideTest : public RendererConsoleTest
	{
		protected:

			// Wide enough to go past the image limit: scaled to a width of 1568, a factor of 0.98,
			// the height of 360 becomes 352.8, rounded to 353.
			RendererConsoleWideTest () : RendererConsoleTest{1600, 360} { }
	};

	/* The official MCP client sees the 21 commands as "Renderer_" tools with their hints; a screenshot of a 1600 × 360
	 * frame is an image item reduced to 1568 × 353 beside the path of the full PNG. */
	TEST_F(RendererConsoleWideTest, TheCommandsAreMCPToolsForTheOfficialClient)
	{
		OVALIS_REQUIRE_TOOL("node");
		OVALIS_REQUIRE_INSTALLED(fs::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");
		ASSERT_NE(m_controller->mcpServer(), nullptr);
		// The reduction can only be observed if the swap chain really took the requested width, so
		// this is settled before the client starts.
		ASSERT_EQ(this->renderer().swapChain()->width(), 1600U);

		const FrameLoop loop{this->renderer()};
		const auto output = m_scratch.path() / "client.txt";
		const pid_t client = Tests::startTool({"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/renderer-tools.mjs", m_controller->mcpServer()->endpoint(), m_captures.string()}, output);
		ASSERT_GT(client, 0);

		const int exitStatus = Tests::awaitTool(client, std::chrono::seconds{60}, [this] { m_controller->poll(); });
		const auto report = Tests::ScratchDirectory::read(output);
		EXPECT_EQ(exitStatus, 0) << report;
		EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
		// Names the reduced size explicitly, so an image sent in full or scaled without keeping
		// its proportions would not pass.
		EXPECT_NE(report.find("ok tools/call: Renderer_screenshot is a 1568x353 image"), std::string::npos) << report;
	}
}
