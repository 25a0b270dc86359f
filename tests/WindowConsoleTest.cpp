/*
 * Sends the window's console commands as text lines through a parent object and checks their
 * answers, the window's size and its JSON state. The fixture's start() stores a window size in the
 * settings, starts the platform and then the window, and registers the window under m_core. After
 * that, run() can send a command and return its success flag with the output lines. Each test
 * calls start() first: with "-W" the window is simulated, and with no argument a real window opens
 * on the fixture's virtual screen. A real resize is finished only when the window events are
 * pumped, while a simulated one can be read back at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/Eventually.hpp"
#include "Support/OwnScreen.hpp"
#include "Support/PlatformTesting.hpp"
#include "Window.hpp"

using Ovl::Window;
using Ovl::Base::Severity;
using Ovl::Tests::PlatformHarness;

namespace
{
	/* The window's commands reached from a parent object, as the console routes them. */
	class WindowConsoleTest : public ::testing::Test
	{
		protected:

			// Returns void because gtest's ASSERT macros need it. The size goes into the settings
			// before the window starts, since the start is what reads it.
			void
			start (std::vector< std::string > items, int width = 200, int height = 150)
			{
				ASSERT_TRUE(m_screen.started()) << "Xvfb did not start";

				// Built here and not with the other members, because the arguments differ from
				// test to test.
				m_harness = std::make_unique< PlatformHarness >(std::move(items));
				m_harness->settings().set< int >("Core/Video/Window/Width", width);
				m_harness->settings().set< int >("Core/Video/Window/Height", height);

				ASSERT_TRUE(m_harness->startPlatform());
				ASSERT_TRUE(m_harness->startWindow());
				ASSERT_TRUE(m_harness->window().registerToObject(m_core));
			}

			// Puts the window's name before the command, so "getState()" is sent as
			// "WindowService.getState()" and m_core routes it to the registered window.
			std::pair< bool, std::vector< Ovl::Console::Output > >
			run (const std::string & command)
			{
				return Ovl::Tests::executeLine(m_core, "WindowService." + command);
			}

			/* The limits asserted are this screen's (320x240), whatever display the process was given. */
			Ovl::Tests::OwnScreen m_screen;
			Ovl::Tests::TestControllable m_core{"Core"};
			// Declared last, so it is destroyed first, while the screen and the console parent
			// still exist.
			std::unique_ptr< PlatformHarness > m_harness;
	};
}

TEST_F(WindowConsoleTest, CommandsAreDeclaredWithTheirHints)
{
	this->start({"-W"});

	const auto & commands = m_harness->window().commands();

	// Checked first because at() throws on a missing key.
	ASSERT_EQ(commands.size(), 2U);
	EXPECT_EQ(commands.at("resize").description, "Resizes the window (320x240 minimum).");
	EXPECT_EQ(commands.at("resize").hints, Ovl::Console::CommandHint::Idempotent);
	// Must hold before parameters[0] and parameters[1] are read.
	ASSERT_EQ(commands.at("resize").parameters.size(), 2U);
	EXPECT_EQ(commands.at("resize").parameters[0].name(), "width");
	EXPECT_EQ(commands.at("resize").parameters[1].name(), "height");
	EXPECT_EQ(commands.at("resize").parameters[0].type(), Ovl::Console::ParameterType::Integer);
	EXPECT_EQ(commands.at("getState").description, "Returns the window state as JSON (size, position, framebuffer, scale).");
	EXPECT_EQ(commands.at("getState").hints, Ovl::Console::CommandHint::ReadOnly);
}

TEST_F(WindowConsoleTest, ResizeChecksTheLimitsOfTheScreen)
{
	this->start({});

	// One command line with the result and the exact message it must give.
	struct Case
	{
		std::string command;
		bool success;
		std::string message;
	};

	/* The virtual screen's work area (320×240) is the limit. */
	const std::vector< Case > cases{
		{"resize(319, 240)", false, "Minimum size is 320x240."},
		{"resize(320, 239)", false, "Minimum size is 320x240."},
		{"resize(321, 240)", false, "The size 321x240 is past the limits: at most 320x240."},
		{"resize(320, 240)", true, "Window resize to 320x240 requested (getState() gives the size applied)."},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.command);

		// The cases share one window and run in order; the accepted resize comes last, so the
		// refusals before it meet the window at its opening size of 200x150.
		const auto [success, outputs] = this->run(testCase.command);

		EXPECT_EQ(success, testCase.success);
		ASSERT_EQ(outputs.size(), 1U);
		EXPECT_EQ(outputs[0].severity, testCase.success ? Severity::Success : Severity::Error);
		EXPECT_EQ(outputs[0].message, testCase.message);
	}

	EXPECT_TRUE(Ovl::Tests::eventually([this] () {
		glfwWaitEventsTimeout(0.01);

		return m_harness->window().framebufferExtent() == Window::packExtent(320, 240);
	}, std::chrono::seconds{10}));

	/* Argument errors are the console core's: no resize follows. */
	for ( const auto * command : {"resize(400)", "resize(400, \"wide\")", "resize(400, 300, 2)"} )
	{
		SCOPED_TRACE(command);

		const auto [success, outputs] = this->run(command);

		// "resize(400)" lacks an argument, "wide" is not an integer and the last line has one
		// argument too many.
		EXPECT_FALSE(success);
		ASSERT_EQ(outputs.size(), 1U);
		EXPECT_EQ(outputs[0].severity, Severity::Error);
	}

	// Gives a resize sent by mistake the time to arrive; without the pump the old size would be
	// read whatever happened.
	PlatformHarness::pumpEvents(3);
	EXPECT_EQ(m_harness->window().framebufferExtent(), Window::packExtent(320, 240));
}

TEST_F(WindowConsoleTest, WindowlessStateIsTheSimulatedOne)
{
	this->start({"-W"});

	const auto [success, outputs] = this->run("getState()");

	ASSERT_TRUE(success);
	ASSERT_EQ(outputs.size(), 1U);

	const auto root = Ovl::Base::FastJSON::getRootFromString(outputs[0].message, 8, false);
	ASSERT_TRUE(root.has_value());
	/* The stored size (200 x 150), as a desktop window would open. */
	EXPECT_EQ((*root)["windowWidth"].asUInt(), 200U);
	EXPECT_EQ((*root)["windowHeight"].asUInt(), 150U);
	EXPECT_EQ((*root)["windowXPosition"].asInt(), 0);
	EXPECT_EQ((*root)["windowYPosition"].asInt(), 0);
	EXPECT_EQ((*root)["framebufferWidth"].asUInt(), 200U);
	EXPECT_EQ((*root)["framebufferHeight"].asUInt(), 150U);
	EXPECT_TRUE((*root)["contentXScale"].isDouble());
	EXPECT_DOUBLE_EQ((*root)["contentXScale"].asDouble(), 1.0);
	EXPECT_DOUBLE_EQ((*root)["contentYScale"].asDouble(), 1.0);

	/* The members come in the order size, position, framebuffer, scale. */
	size_t previous = 0;

	for ( const auto * member : {"windowWidth", "windowHeight", "windowXPosition", "windowYPosition", "framebufferWidth", "framebufferHeight", "contentXScale", "contentYScale"} )
	{
		// The quotes are part of the search, so a whole quoted name is matched. Offsets are kept
		// plus one, which lets the first member pass against the initial 0.
		const auto position = outputs[0].message.find('"' + std::string{member} + '"');
		ASSERT_NE(position, std::string::npos) << member;
		EXPECT_GT(position + 1, previous) << member << " is out of order in " << outputs[0].message;
		previous = position + 1;
	}

	/* Without a graphics device and without a screen, only the minimum applies. */
	EXPECT_TRUE(this->run("resize(5000, 4000)").first);
	// The simulated size changes within the command, so no event has to be pumped before this
	// check.
	EXPECT_EQ(m_harness->window().framebufferExtent(), Window::packExtent(5000, 4000));
}

TEST_F(WindowConsoleTest, AWindowlessRunWithAnInvalidStoredSizeTakesTheDefaultSizeAndStoresIt)
{
	// Only the width is invalid, yet the height of 150 is dropped with it: the default size is
	// taken as a pair.
	this->start({"-W"}, 0, 150);

	EXPECT_EQ(m_harness->window().framebufferExtent(), Window::packExtent(Window::DefaultWidth, Window::DefaultHeight));
	EXPECT_EQ(m_harness->settings().get("Core/Video/Window/Width", int32_t{0}), static_cast< int32_t >(Window::DefaultWidth));
	EXPECT_EQ(m_harness->settings().get("Core/Video/Window/Height", int32_t{0}), static_cast< int32_t >(Window::DefaultHeight));
}
