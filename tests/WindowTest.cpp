/*
 * Checks the window from its pure geometry functions up to a real window on a virtual X display.
 * The geometry tests run on tables of cases, the windowless ones on a simulated state, and the
 * WindowTest fixture on an open window whose size and position are stored in the settings
 * beforehand. A NotificationLog attached to the window records what it announces, and a
 * TraceCapture what it logs. Changes made through the X server reach the window's state only when
 * its events are pumped, so those tests wait with pumpUntil() before they compare. The last tests
 * cover fitting to a small screen, the loss of the display, fullscreen and a surface that outlives
 * its instance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Base/ObserverTrait.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/OwnScreen.hpp"
#include "Support/PlatformTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VirtualDisplay.hpp"
#include "Vulkan/Surface.hpp"
#include "Window.hpp"
#include "PlatformSpecific/NativeWindow.hpp"
#include "Vulkan/PhysicalDevice.hpp"

using Ovl::Window;
using Ovl::Base::Severity;
using Ovl::Tests::PlatformHarness;
using Ovl::Tests::TraceCapture;

namespace
{
	// The tag that the window's traces carry; count() is given it together with the severity and
	// the whole message.
	constexpr auto TracerTag{"WindowService"};

	/* Every notification code received, in order, with the last text payload. */
	class NotificationLog final : public Ovl::Base::ObserverTrait
	{
		public:

			// get() gives null when the payload is not a string, so lastText keeps the last text
			// seen even when other notifications follow it.
			bool
			onNotification (const Ovl::Base::ObservableTrait * /*observable*/, int32_t code, const Ovl::Base::Any & data) override
			{
				codes.push_back(code);

				if ( const auto * text = data.get< std::string >(); text != nullptr )
				{
					lastText = *text;
				}

				return true;
			}

			// Looks through all the codes since the last clear(), so a test clears the list before
			// the action it wants to observe.
			[[nodiscard]]
			bool
			received (int32_t code) const
			{
				return std::find(codes.begin(), codes.end(), code) != codes.end();
			}

			std::vector< int32_t > codes;
			std::string lastText;
	};

	/* Pumps the window's events until the condition holds (a bounded wait for the X server's answer). */
	template< typename predicate_t >
	bool
	pumpUntil (predicate_t predicate)
	{
		// Each round waits up to 10 ms for events, lets GLFW run its callbacks and then tests the
		// predicate. The callbacks are what update the window's state, so a plain sleep would
		// never see the change. The whole wait is limited to ten seconds.
		return Ovl::Tests::eventually([&predicate] () {
			glfwWaitEventsTimeout(0.01);

			return predicate();
		}, std::chrono::seconds{10});
	}

	// Puts the program name before the arguments and returns the tool's result, which the tests
	// expect to be 0.
	int
	xdotool (const std::vector< std::string > & arguments)
	{
		std::vector< std::string > command{"xdotool"};
		command.insert(command.end(), arguments.begin(), arguments.end());

		return Ovl::Tests::runTool(command);
	}

	/* A started window of 200×150 at (10, 20) on the 320×240 virtual screen. */
	class WindowTest : public ::testing::Test
	{
		protected:

			// The order matters: the geometry is stored before the start that reads it, and the
			// log is attached before startWindow() so that it also holds the codes sent while the
			// window opens.
			void
			SetUp () override
			{
				ASSERT_TRUE(m_screen.started()) << "Xvfb did not start";

				auto & settings = m_harness.settings();
				settings.set< int >("Core/Video/Window/Width", 200);
				settings.set< int >("Core/Video/Window/Height", 150);
				settings.set< int >("Core/Video/Window/XPosition", 10);
				settings.set< int >("Core/Video/Window/YPosition", 20);

				ASSERT_TRUE(m_harness.startPlatform());
				m_log.observe(&m_harness.window());
				ASSERT_TRUE(m_harness.startWindow());
				// The tests send X requests to this window and compare its state, so none begins
				// before it is visible and its width has arrived.
				ASSERT_TRUE(pumpUntil([this] () {
					return this->window().state().windowWidth == 200 && this->window().isVisible();
				}));
			}

			[[nodiscard]]
			Window & window () noexcept { return m_harness.window(); }

			// The X11 identifier in decimal, the form in which it is passed to xdotool.
			[[nodiscard]]
			std::string windowId () { return std::to_string(m_harness.window().getX11Window()); }

			/* The geometry asserted is this screen's (320x240, one monitor), whatever display the process was given. */
			Ovl::Tests::OwnScreen m_screen;
			// Declared after the screen, so the window is closed before the virtual screen goes
			// away.
			PlatformHarness m_harness;
			NotificationLog m_log;
	};
}

/* Pure geometry. */

TEST(WindowGeometryTest, FullscreenResizeTakesTheNearestVideoMode)
{
	// Colour depth and refresh rate are the same in every mode, so only the sizes can decide the
	// choice.
	const auto mode = [] (int width, int height) {
		return GLFWvidmode{width, height, 8, 8, 8, 60};
	};
	const std::vector< GLFWvidmode > modes{mode(800, 600), mode(1024, 768), mode(1920, 1080)};

	struct Case
	{
		std::vector< GLFWvidmode > modes;
		int width;
		int height;
		std::array< int, 2 > chosen;
	};

	// The largest mode that fits inside the request wins. For 1000x700, 1024x768 is too wide and
	// 800x600 is left; for 4000x4000 all three fit and 1920x1080 has the largest area. 600x400 and
	// 400x600 both cover 240000 pixels, so the order in the list decides. An empty list gives
	// 1920x1080 whatever was asked.
	const std::vector< Case > cases{
		{modes, 1024, 768, {1024, 768}},
		{modes, 1000, 700, {800, 600}},
		/* Nothing fits inside: the smallest mode. */
		{modes, 640, 480, {800, 600}},
		{modes, 4000, 4000, {1920, 1080}},
		/* Equal areas: the first listed wins. */
		{{mode(600, 400), mode(400, 600)}, 700, 700, {600, 400}},
		{{}, 640, 480, {1920, 1080}},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(std::to_string(testCase.width) + "x" + std::to_string(testCase.height));
		EXPECT_EQ(Window::chooseVideoMode(testCase.modes, testCase.width, testCase.height), testCase.chosen);
	}
}

TEST(WindowGeometryTest, CentringAndScreenCoordinates)
{
	// Half of the space left over is added to the screen's origin: (1920 - 1280) / 2 = 320 and
	// (1080 - 720) / 2 = 180. An odd remainder is rounded down, as in the next case, where 639 / 2
	// gives 319 and 359 / 2 gives 179.
	EXPECT_EQ(Window::centerOn({0, 0}, {1920, 1080}, {1280, 720}), (std::array< int32_t, 2 >{320, 180}));
	EXPECT_EQ(Window::centerOn({1920, -10}, {1920, 1080}, {1281, 721}), (std::array< int32_t, 2 >{1920 + 319, -10 + 179}));
	/* Larger than the screen: at its origin. */
	EXPECT_EQ(Window::centerOn({5, 7}, {320, 240}, {4000, 4000}), (std::array< int32_t, 2 >{5, 7}));

	// NaN compares false with every number, so a check for "zero or below" alone would let it
	// through as a scale.
	const float nan = std::numeric_limits< float >::quiet_NaN();

	// Pixels are divided by the scale of their own axis and the fraction is cut off: 1441 / 2 =
	// 720.5 gives 720, and 1000 / 1.5 = 666.67 gives 666.
	EXPECT_EQ(Window::toScreenCoordinates(2560, 1441, 2.0F, 2.0F), (std::array< uint32_t, 2 >{1280, 720}));
	EXPECT_EQ(Window::toScreenCoordinates(1000, 1000, 1.5F, 3.0F), (std::array< uint32_t, 2 >{666, 333}));
	/* An unusable scale leaves the pixels, negatives raised to 0. */
	EXPECT_EQ(Window::toScreenCoordinates(800, -3, nan, 1.0F), (std::array< uint32_t, 2 >{800, 0}));
	EXPECT_EQ(Window::toScreenCoordinates(800, 600, 0.0F, 1.0F), (std::array< uint32_t, 2 >{800, 600}));
	// The width fills the upper 32 bits and the height the lower 32, so one comparison covers
	// both. The width is made 64 bits wide before the shift, which would otherwise push it out.
	EXPECT_EQ(Window::packExtent(1280, 720), (uint64_t{1280} << 32) | 720U);
}

TEST(WindowGeometryTest, FirstPlacementFitsTheMonitorWorkArea)
{
	using Area = Window::DesktopArea;

	// An area is written as x, y, width, height.
	const std::vector< Area > small{{0, 0, 640, 480}};
	/* A small primary monitor and a large one on its right. */
	const std::vector< Area > pair{{0, 0, 640, 480}, {640, 0, 1920, 1080}};
	/* A work area without the panel at the top of the screen. */
	const std::vector< Area > paneled{{0, 24, 640, 456}};
	// Frame thickness in the order left, top, right, bottom.
	const std::array< int32_t, 4 > noFrame{0, 0, 0, 0};

	// The wanted geometry with its surroundings, and the placement expected from them.
	struct Case
	{
		const char * name;
		Area wanted;
		std::array< int32_t, 4 > frame;
		std::vector< Area > areas;
		// Index of the monitor used when the wanted position lies on none of them, or when
		// centring. Index 7 in a list of two falls back to the first area.
		int preferred;
		// When set, the wanted position is ignored: it is worked out from the work area, and
		// "moved" stays false even though x and y change.
		bool centred;
		// Holds the client area, the work area chosen, and then the two flags: resized, moved.
		Window::FirstPlacement expected;
	};

	// The size is cut to the work area first, then the position is pulled in. At the bottom right,
	// 300x200 fits in 640x480, so x becomes 640 - 300 = 340 and y 480 - 200 = 280. With frame and
	// panel, the width is 640 - 2 - 2 = 636, the height 456 - 20 - 2 = 434, and the origin (0 + 2,
	// 24 + 20) = (2, 44). Centred below the panel, y is 24 + (456 - 100) / 2 = 202. Each axis is
	// handled alone: "too wide only" keeps its y of 64.
	const std::vector< Case > cases{
		{"fits", {64, 64, 320, 200}, noFrame, small, 0, false, {{64, 64, 320, 200}, small[0], false, false}},
		{"default size on a small screen", {64, 64, 1280, 720}, noFrame, small, 0, false, {{0, 0, 640, 480}, small[0], true, true}},
		{"too wide only", {64, 64, 800, 200}, noFrame, small, 0, false, {{0, 64, 640, 200}, small[0], true, true}},
		{"sticks out at the bottom right", {500, 400, 300, 200}, noFrame, small, 0, false, {{340, 280, 300, 200}, small[0], false, true}},
		{"left above the screen", {-50, -20, 100, 100}, noFrame, small, 0, false, {{0, 0, 100, 100}, small[0], false, true}},
		{"stored on the second monitor, fits there", {700, 100, 1280, 720}, noFrame, pair, 0, false, {{700, 100, 1280, 720}, pair[1], false, false}},
		{"stored on a monitor now gone", {2000, 100, 1280, 720}, noFrame, small, 0, false, {{0, 0, 640, 480}, small[0], true, true}},
		{"outside every monitor: the preferred one", {5000, 5000, 800, 600}, noFrame, pair, 1, false, {{1760, 480, 800, 600}, pair[1], false, true}},
		{"preferred index out of range: the primary", {5000, 5000, 100, 100}, noFrame, pair, 7, false, {{540, 380, 100, 100}, pair[0], false, true}},
		/* The frame stays on screen: the client area shrinks by the frame and starts after it. */
		{"frame and panel", {64, 64, 1280, 720}, {2, 20, 2, 2}, paneled, 0, false, {{2, 44, 636, 434}, paneled[0], true, true}},
		{"centred", {0, 0, 200, 100}, noFrame, paneled, 0, true, {{220, 202, 200, 100}, paneled[0], false, false}},
		{"centred, too large", {0, 0, 1280, 720}, noFrame, small, 0, true, {{0, 0, 640, 480}, small[0], true, false}},
		{"centred on the preferred monitor", {0, 0, 1280, 720}, noFrame, pair, 1, true, {{960, 180, 1280, 720}, pair[1], false, false}},
		/* A screen smaller than the frame: the window keeps one pixel. */
		{"tiny screen", {0, 0, 320, 240}, {8, 8, 8, 8}, {{0, 0, 10, 10}}, 0, false, {{8, 8, 1, 1}, {0, 0, 10, 10}, true, true}},
		/* A monitor the library could not describe is skipped; without any, the wanted geometry is kept. */
		{"empty area skipped", {64, 64, 1280, 720}, noFrame, {{0, 0, 0, 0}, {0, 0, 640, 480}}, 0, false, {{0, 0, 640, 480}, {0, 0, 640, 480}, true, true}},
		{"no monitor", {64, 64, 1280, 720}, noFrame, {}, 0, false, {{64, 64, 1280, 720}, {64, 64, 1280, 720}, false, false}},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		// The function gets everything as arguments, so monitor layouts that the test machine does
		// not have can be checked without a window.
		const auto placement = Window::planFirstPlacement(testCase.wanted, testCase.frame, testCase.areas, testCase.preferred, testCase.centred);
		EXPECT_EQ(placement.window.x, testCase.expected.window.x);
		EXPECT_EQ(placement.window.y, testCase.expected.window.y);
		EXPECT_EQ(placement.window.width, testCase.expected.window.width);
		EXPECT_EQ(placement.window.height, testCase.expected.window.height);
		EXPECT_TRUE(placement.workArea == testCase.expected.workArea);
		EXPECT_EQ(placement.resized, testCase.expected.resized);
		EXPECT_EQ(placement.moved, testCase.expected.moved);
	}
}

/* Windowless instance. */

TEST(WindowlessTest, SimulatesItsStateAndSavesIt)
{
	TraceCapture traces;
	PlatformHarness harness{{"-W"}};
	NotificationLog log;

	ASSERT_TRUE(harness.startPlatform());
	// Attached before the start, or the Created notification would be missed.
	log.observe(&harness.window());
	ASSERT_TRUE(harness.startWindow());

	auto & window = harness.window();

	EXPECT_TRUE(window.isWindowless());
	EXPECT_EQ(window.handle(), nullptr);
	EXPECT_EQ(window.surface(), nullptr);
	// No PositionSet comes before Created here, unlike the real window: there is nothing to move.
	EXPECT_EQ(log.codes, (std::vector< int32_t >{Window::Created}));
	// No size was stored, so the default one is used.
	EXPECT_EQ(window.framebufferExtent(), Window::packExtent(1280, 720));
	EXPECT_EQ(window.getSize(), (std::array< uint32_t, 2 >{1280, 720}));

	log.codes.clear();
	ASSERT_TRUE(window.resize(800, 600));
	// A simulated resize sends the whole series itself before it returns, in this fixed order; no
	// events are pumped. Moved is part of it although the position stays the same.
	EXPECT_EQ(log.codes, (std::vector< int32_t >{Window::FramebufferResized, Window::RefreshRequested, Window::Resized, Window::Moved}));
	EXPECT_EQ(window.framebufferExtent(), Window::packExtent(800, 600));
	EXPECT_EQ(window.getFramebufferSize(false), (std::array< uint32_t, 2 >{800, 600}));
	EXPECT_FLOAT_EQ(window.aspectRatio(), 800.0F / 600.0F);

	// Refused with a warning, and the simulated position stays at 0, 0, as the values saved at the
	// end show.
	EXPECT_FALSE(window.setPosition(5, 5));
	EXPECT_EQ(traces.count(Severity::Warning, TracerTag, "This is a windowless instance, the position is disabled!"), 1U);
	window.setGamma(2.2F, 0);
	EXPECT_EQ(traces.count(Severity::Warning, TracerTag, "This is a windowless instance, the gamma is disabled!"), 1U);
	EXPECT_EQ(window.getDesktopSize(nullptr), (std::array< uint32_t, 2 >{4096, 4096}));
	EXPECT_EQ(window.getWindowAttribString(), "Windowless mode!");
	EXPECT_TRUE(window.isHidden());
	EXPECT_TRUE(window.isSizeReduced());
	EXPECT_FALSE(window.isFocused());

	window.setTitle("Renamed");
	EXPECT_EQ(log.codes.back(), Window::TitleChanged);
	EXPECT_EQ(log.lastText, "Renamed");

	// A value that the simulated window never has, so the 0 read back below proves that
	// terminate() wrote the position.
	harness.settings().set< int >("Core/Video/Window/XPosition", 99);
	ASSERT_TRUE(window.terminate());
	EXPECT_EQ(harness.settings().get< int >("Core/Video/Window/XPosition", -1), 0);
	EXPECT_EQ(harness.settings().get< int >("Core/Video/Window/YPosition", -1), 0);
	EXPECT_EQ(harness.settings().get< int >("Core/Video/Window/Width", -1), 800);
	EXPECT_EQ(harness.settings().get< int >("Core/Video/Window/Height", -1), 600);
}

TEST(WindowlessTest, RefusesWithoutAVulkanInstanceAndInvalidSizes)
{
	TraceCapture traces;
	PlatformHarness harness{{"-W"}};

	// startPlatform() is left out on purpose: without it there is no Vulkan instance for the
	// window to use.
	EXPECT_FALSE(harness.startWindow());
	EXPECT_EQ(traces.count(Severity::Fatal, TracerTag, "There is no vulkan instance available !"), 1U);

	// One zero and one negative value, each beside a valid dimension: a single bad dimension is
	// enough for a refusal. The window has not started, so the check does not depend on an open
	// window.
	for ( const auto & [width, height] : std::vector< std::pair< int, int > >{{0, 720}, {640, -1}} )
	{
		EXPECT_FALSE(harness.window().resize(width, height));
		EXPECT_EQ(traces.count(Severity::Error, TracerTag, std::to_string(width) + "x" + std::to_string(height) + " is an invalid resolution."), 1U);
	}
}

/* A real window on the virtual display. */

TEST_F(WindowTest, OpensWithItsSurfaceAtTheStoredGeometry)
{
	/* The start moves the window to its stored position before it announces it. */
	ASSERT_GE(m_log.codes.size(), 2U);
	// The log was attached before the start, so these are the first two codes the window ever
	// sent.
	EXPECT_EQ(m_log.codes[0], Window::PositionSet);
	EXPECT_EQ(m_log.codes[1], Window::Created);
	ASSERT_NE(this->window().handle(), nullptr);
	ASSERT_NE(this->window().surface(), nullptr);
	EXPECT_NE(this->window().surface()->handle(), VK_NULL_HANDLE);
	EXPECT_EQ(this->window().getSize(), (std::array< uint32_t, 2 >{200, 150}));
	EXPECT_EQ(this->window().framebufferExtent(), Window::packExtent(200, 150));
	EXPECT_EQ(this->window().getPosition(), (std::array< int32_t, 2 >{10, 20}));
	EXPECT_FALSE(this->window().isFullscreenMode());
	ASSERT_EQ(this->window().monitors().size(), 1U);
	EXPECT_TRUE(this->window().monitors()[0].primary);
	EXPECT_EQ(this->window().monitors()[0].modeWidth, 320);
	EXPECT_EQ(Window::monitorCallbackReceiver(), &this->window());
	EXPECT_EQ(this->window().title(), "OvalisPlatformTest (1.2.3) - Example");
	// The limit is the virtual screen's size and not the 200x150 of the window.
	EXPECT_EQ(this->window().maximumWindowSize(), (std::array< uint32_t, 2 >{320, 240}));
	EXPECT_NE(this->window().getWindowStateString(true).find("Window direct info :\n - Width : 200pt\n"), std::string::npos);
	// 0 is GLFW_NO_API: GLFW creates a Vulkan surface only for a window opened without an OpenGL
	// context.
	EXPECT_NE(this->window().getWindowAttribString().find(" - GLFW_CLIENT_API : 0\n"), std::string::npos);

	/* The surface is recreated in place. */
	const auto * previous = this->window().surface();
	ASSERT_TRUE(this->window().recreateSurface());
	EXPECT_NE(this->window().surface(), nullptr);
	// The old surface may be gone by now and its address used again, so the pointer is neither
	// read nor compared; the cast only marks it as used.
	static_cast< void >(previous);
}

TEST_F(WindowTest, MovesAndResizesFromOutsideBecomeNotifications)
{
	OVALIS_REQUIRE_TOOL("xdotool");
	m_log.codes.clear();

	// With --sync the tool waits until the move has taken effect on the server. The window's own
	// state still changes only when its events are pumped, hence the wait that follows.
	ASSERT_EQ(xdotool({"windowmove", "--sync", this->windowId(), "40", "50"}), 0);
	EXPECT_TRUE(pumpUntil([this] () {
		return this->window().state().windowXPosition == 40 && this->window().state().windowYPosition == 50;
	}));
	EXPECT_TRUE(m_log.received(Window::Moved));

	ASSERT_EQ(xdotool({"windowsize", "--sync", this->windowId(), "240", "160"}), 0);
	EXPECT_TRUE(pumpUntil([this] () {
		return this->window().framebufferExtent() == Window::packExtent(240, 160);
	}));
	EXPECT_TRUE(m_log.received(Window::Resized));
	EXPECT_TRUE(m_log.received(Window::FramebufferResized));
	EXPECT_EQ(this->window().state().windowWidth, 240U);
	EXPECT_EQ(this->window().state().windowHeight, 160U);

	/* The geometry reached by the events is what the termination saves. */
	ASSERT_TRUE(this->window().terminate());
	EXPECT_EQ(m_harness.settings().get< int >("Core/Video/Window/XPosition", -1), 40);
	EXPECT_EQ(m_harness.settings().get< int >("Core/Video/Window/YPosition", -1), 50);
	EXPECT_EQ(m_harness.settings().get< int >("Core/Video/Window/Width", -1), 240);
	EXPECT_EQ(m_harness.settings().get< int >("Core/Video/Window/Height", -1), 160);
}

TEST_F(WindowTest, CloseRequestNeverClosesTheWindow)
{
	m_log.codes.clear();

	/* What a window manager's close button sends (the xdotool at hand destroys the window instead). */
	ASSERT_TRUE(PlatformHarness::requestClose(this->window().getX11Window()));
	EXPECT_TRUE(pumpUntil([this] () {
		return m_log.received(Window::CloseRequested);
	}));
	// GLFW raises its close flag before it calls the close callback. The flag must be down again
	// here, or a loop that tests it would end without the application having decided so.
	EXPECT_EQ(glfwWindowShouldClose(this->window().handle()), GLFW_FALSE);
	EXPECT_FALSE(m_log.received(Window::DisplayConnectionLost));
}

/* Another client destroys the X window: Xlib's default error report would end the process at the next request on it. */
TEST_F(WindowTest, WindowDestroyedFromOutsideIsReportedAndTheProcessGoesOn)
{
	OVALIS_REQUIRE_TOOL("xdotool");
	m_log.codes.clear();
	TraceCapture traces;
	// Taken while the window still exists, as it is needed after the loss to recognise the errors
	// about it.
	const auto windowId = this->windowId();

	ASSERT_EQ(xdotool({"windowclose", windowId}), 0);

	/* The next requests on the window (a visibility query, a size query) meet the error. */
	EXPECT_TRUE(pumpUntil([this] () {
		// The answers do not matter: the calls are made for the requests they send, which run into
		// the missing window.
		static_cast< void >(this->window().isVisible());
		static_cast< void >(this->window().getSize());

		return this->window().isWindowLost();
	}));

	// The loop above may send several failing requests, but the loss is announced exactly once, as
	// a close request.
	EXPECT_EQ(std::count(m_log.codes.begin(), m_log.codes.end(), Window::CloseRequested), 1);
	EXPECT_FALSE(m_log.received(Window::DisplayConnectionLost));
	EXPECT_FALSE(this->window().isDisplayConnectionLost());
	EXPECT_EQ(traces.count(Severity::Error, TracerTag, "The window was destroyed from outside the engine !"), 1U);

	// Counts the X11 warnings that name this window. The identifier is decimal while the trace
	// writes it in hexadecimal, so it is converted: 4194305 is looked up as "resource 0x400001)".
	// The closing bracket keeps a longer identifier with the same beginning from matching.
	const auto windowErrors = [&traces, &windowId] () {
		std::ostringstream resource;
		resource << "resource 0x" << std::hex << std::stoul(windowId) << ")";

		const auto entries = traces.entries();

		return std::count_if(entries.begin(), entries.end(), [&resource] (const auto & entry) {
			return entry.severity == Severity::Warning && entry.tag == "X11" && entry.message.find(resource.str()) != std::string::npos;
		});
	};
	ASSERT_EQ(windowErrors(), 1) << "the first error about the window is traced";

	/* Later requests on the lost window fail quietly, once reported. */
	const auto errors = Ovl::PlatformSpecific::receivedXErrorCount();
	static_cast< void >(this->window().getSize());
	PlatformHarness::pumpEvents(2);
	// The counter still grows while the number of traces stays at 1: later errors are received and
	// counted but not logged again.
	EXPECT_GT(Ovl::PlatformSpecific::receivedXErrorCount(), errors);
	EXPECT_EQ(windowErrors(), 1);
	EXPECT_EQ(std::count(m_log.codes.begin(), m_log.codes.end(), Window::CloseRequested), 1);
}

/* A protocol error about another resource is traced and survived, and the window stays. */
TEST_F(WindowTest, ProtocolErrorAboutAnotherResourceIsTracedOnly)
{
	m_log.codes.clear();
	TraceCapture traces;

	auto * display = this->window().getX11Display();
	ASSERT_NE(display, nullptr);
	/* An identifier that no client owns. */
	PlatformHarness::unmapWindow(display, 0x1fffffe);

	// No events are pumped before this check, so it relies on the server's error having come back
	// by the time unmapWindow() returns.
	EXPECT_TRUE(traces.anyContains("resource 0x1fffffe)"));
	EXPECT_FALSE(this->window().isWindowLost());
	EXPECT_TRUE(m_log.codes.empty());
	EXPECT_TRUE(this->window().isVisible());
}

TEST_F(WindowTest, MonitorIndexGammaAndTitleRefusals)
{
	TraceCapture traces;
	// Changed after the window has started: getMonitor(-1) takes the preferred index from the
	// settings at the time of the call. With one monitor, 5 does not exist.
	m_harness.settings().set< int >("Core/Video/PreferredMonitor", 5);

	EXPECT_EQ(this->window().getMonitor(-1), glfwGetPrimaryMonitor());
	EXPECT_EQ(traces.count(Severity::Error, TracerTag, "The monitor #5 doesn't exists. Using the primary monitor."), 1U);
	// An explicit index goes past the stored preference, so the bad setting plays no part here.
	EXPECT_EQ(this->window().getMonitor(0), glfwGetPrimaryMonitor());

	const float nan = std::numeric_limits< float >::quiet_NaN();

	// Each text is different, so each refusal can be counted alone as exactly 1. NaN is in the
	// list because it is neither below zero nor equal to it.
	for ( const auto & [gamma, text] : std::vector< std::pair< float, std::string > >{{0.0F, "0"}, {-1.0F, "-1"}, {nan, "nan"}} )
	{
		this->window().setGamma(gamma, 0);
		EXPECT_EQ(traces.count(Severity::Warning, TracerTag, "The gamma " + text + " is not a finite positive value, ignored !"), 1U) << text;
	}

	// The refusals above contain the word "gamma" and would make the next check fail.
	traces.clear();
	this->window().setGamma(2.2F, 0);
	EXPECT_FALSE(traces.anyContains("gamma"));

	m_log.codes.clear();
	this->window().setTitle("Second title");
	// The notification is sent from within setTitle(), so it is in the log without any pumping.
	EXPECT_EQ(m_log.codes, (std::vector< int32_t >{Window::TitleChanged}));
	EXPECT_EQ(m_log.lastText, "Second title");
}

TEST_F(WindowTest, OneWindowTakesTheHotPlugEventsAndOneInputManagerAttaches)
{
	TraceCapture traces;
	// Never started: it only asks for the hot-plug events, which are bound to one receiver for the
	// whole process.
	Window second{m_harness.primaryServices(), m_harness.instance(), Ovl::Identification{"Second", Ovl::Base::Version{1, 0, 0}, "Example", "example.org"}};

	// Not becoming the receiver is no failure: the call still returns true, and the error is only
	// traced.
	EXPECT_TRUE(second.checkMonitors(false));
	EXPECT_EQ(traces.count(Severity::Error, TracerTag, "Another window already receives the monitor hot-plug events : this one will not."), 1U);
	EXPECT_EQ(Window::monitorCallbackReceiver(), &this->window());

	/* A hot-plug event reaches the receiver, with its list refreshed first. */
	m_log.codes.clear();
	// Calls the static callback directly with a monitor that is already there, since the test
	// cannot plug one in.
	Window::monitorConfigurationChanged(glfwGetPrimaryMonitor(), GLFW_CONNECTED);
	EXPECT_EQ(m_log.codes, (std::vector< int32_t >{Window::MonitorsChanged}));
	EXPECT_EQ(traces.count(Severity::Info, TracerTag, "New monitor added to the configuration !"), 1U);

	/* The manager's pointer is only stored: any object's address stands in for it. */
	auto & manager = *reinterpret_cast< Ovl::Input::Manager * >(&traces);
	{
		// The registration object owns the attachment: when it is destroyed at the end of this
		// block, the window has no input manager any more.
		auto registration = this->window().attachInputManager(manager);
		EXPECT_EQ(this->window().inputManager(), &manager);

		auto refused = this->window().attachInputManager(manager);
		EXPECT_EQ(traces.count(Severity::Error, TracerTag, "An input manager is already attached to this window !"), 1U);
		// A refused registration must not detach the manager that was attached by the first one.
		refused.reset();
		EXPECT_EQ(this->window().inputManager(), &manager);
	}
	EXPECT_EQ(this->window().inputManager(), nullptr);

	ASSERT_TRUE(this->window().terminate());
	// Stopping the receiver frees the place, so the static pointer does not outlive the window it
	// points to.
	EXPECT_EQ(Window::monitorCallbackReceiver(), nullptr);
	EXPECT_EQ(this->window().handle(), nullptr);
	EXPECT_EQ(this->window().surface(), nullptr);
}

TEST_F(WindowTest, UrgencyHintIsSetAndCleared)
{
	auto * display = this->window().getX11Display();
	const auto handle = this->window().getX11Window();

	ASSERT_NE(display, nullptr);
	// The question is put with the display and the X window only, so the answer does not come from
	// the Window object that set the hint.
	EXPECT_FALSE(Ovl::PlatformSpecific::isWindowUrgent(display, handle));
	ASSERT_TRUE(this->window().setUrgencyHint(true));
	EXPECT_TRUE(Ovl::PlatformSpecific::isWindowUrgent(display, handle));
	ASSERT_TRUE(this->window().setUrgencyHint(false));
	EXPECT_FALSE(Ovl::PlatformSpecific::isWindowUrgent(display, handle));
}

TEST_F(WindowTest, SurfaceAnswersForLavapipe)
{
	OVALIS_REQUIRE_TOOL("xdotool");
	auto * surface = this->window().surface();
	ASSERT_NE(surface, nullptr);
	ASSERT_FALSE(m_harness.instance().physicalDevices().empty());

	const auto & physicalDevice = m_harness.instance().physicalDevices().front();

	// The surface keeps the answers of its last update(), so this comes before formats, present
	// modes and capabilities are read.
	ASSERT_TRUE(surface->update(physicalDevice));
	EXPECT_TRUE(surface->presentationSupported());
	EXPECT_FALSE(surface->formats().empty());
	EXPECT_FALSE(surface->presentModes().empty());
	EXPECT_EQ(surface->capabilities().currentExtent.width, 200U);
	EXPECT_EQ(surface->capabilities().currentExtent.height, 150U);
	EXPECT_NE(Ovl::Vulkan::Surface::getCapabilitiesString(surface->capabilities()).find("Current extent : [200, 150]\n"), std::string::npos);

	/* After a resize the answers follow. */
	ASSERT_EQ(xdotool({"windowsize", "--sync", this->windowId(), "180", "120"}), 0);
	ASSERT_TRUE(pumpUntil([this] () {
		return this->window().framebufferExtent() == Window::packExtent(180, 120);
	}));
	// Asked again because the capabilities kept from the first update still describe the window at
	// 200x150.
	ASSERT_TRUE(surface->update(physicalDevice));
	EXPECT_EQ(surface->capabilities().currentExtent.width, 180U);

	TraceCapture traces;
	// The null pointers are typed to choose between the two overloads, one for a physical and one
	// for a logical device.
	EXPECT_FALSE(surface->update(std::shared_ptr< Ovl::Vulkan::PhysicalDevice >{}));
	EXPECT_EQ(traces.count(Severity::Error, "VulkanSurface", "The physical device is null !"), 1U);
	EXPECT_FALSE(surface->update(std::shared_ptr< Ovl::Vulkan::Device >{}));
}

TEST(WindowStartTest, InvalidStoredSizeFallsBackToTheDefault)
{
	TraceCapture traces;
	PlatformHarness harness;
	harness.settings().set< int >("Core/Video/Window/Width", 0);
	// A valid height beside an invalid width: 600 is given up as well, and both values return to
	// the default.
	harness.settings().set< int >("Core/Video/Window/Height", 600);

	ASSERT_TRUE(harness.startPlatform());
	ASSERT_TRUE(harness.startWindow());

	EXPECT_EQ(traces.count(Severity::Warning, TracerTag, "The stored window size 0x600 is invalid : the default size 1280x720 is used."), 1U);
	// The settings receive the default size and not the smaller size at which the window then
	// opens.
	EXPECT_EQ(harness.settings().get< int >("Core/Video/Window/Width", -1), 1280);
	EXPECT_EQ(harness.settings().get< int >("Core/Video/Window/Height", -1), 720);
	/* The default size is larger than the 320x240 virtual screen: the window opens fitted to it. */
	EXPECT_TRUE(pumpUntil([&harness] () {
		return harness.window().state().windowWidth == 320 && harness.window().state().windowHeight == 240;
	}));
}

/* On a 640x480 screen the first window opens inside it, as the X server reports it: with the default geometry (1280x720
 * at +64+64), and with a geometry stored on a larger monitor. */
TEST(WindowStartTest, TheFirstWindowFitsASmallScreen)
{
	// A stored geometry, the one expected on a 640x480 screen, and the two traces that explain the
	// difference.
	struct Case
	{
		const char * name;
		// When empty, no geometry is written to the settings and the defaults apply.
		std::optional< std::array< int, 4 > > stored;
		std::array< int, 4 > expected;
		const char * sizeTrace;
		const char * positionTrace;
	};

	// In the second case the width of 900 is cut to 640, which forces x to 0. The height of 300
	// fits and is kept, so y is pulled back from 700 to 480 - 300 = 180.
	const std::vector< Case > cases{
		{"default geometry", std::nullopt, {0, 0, 640, 480},
			"The window size 1280x720 does not fit the monitor's work area 640x480+0+0 : the window opens at 640x480.",
			"The window position X: 64, Y: 64 leaves the window outside the monitor's work area 640x480+0+0 : the window opens at X: 0, Y: 0."},
		{"stored on a larger monitor", std::array< int, 4 >{1500, 700, 900, 300}, {0, 180, 640, 300},
			"The window size 900x300 does not fit the monitor's work area 640x480+0+0 : the window opens at 640x300.",
			"The window position X: 1500, Y: 700 leaves the window outside the monitor's work area 640x480+0+0 : the window opens at X: 0, Y: 180."},
	};

	Ovl::Tests::VirtualDisplay display;
	ASSERT_TRUE(display.start(640, 480));
	// Declared after the display, so DISPLAY gets its former value back before the server stops.
	// It is set before any platform starts, because GLFW reads it when it initialises.
	Ovl::Tests::ScopedEnvironment environment;
	environment.set("DISPLAY", display.display());

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		TraceCapture traces;
		// A new harness for each case, so that each window is the first one of its run and is
		// placed anew.
		PlatformHarness harness;

		if ( testCase.stored.has_value() )
		{
			const auto & [x, y, width, height] = *testCase.stored;
			harness.settings().set< int >("Core/Video/Window/XPosition", x);
			harness.settings().set< int >("Core/Video/Window/YPosition", y);
			harness.settings().set< int >("Core/Video/Window/Width", width);
			harness.settings().set< int >("Core/Video/Window/Height", height);
		}

		ASSERT_TRUE(harness.startPlatform());
		ASSERT_TRUE(harness.startWindow());
		ASSERT_TRUE(pumpUntil([&harness] () { return harness.window().isVisible(); }));

		/* The geometry as the X server holds it. */
		const Ovl::Tests::ScratchDirectory scratch;
		const auto geometry = scratch / "geometry.txt";
		// With --shell the tool prints one NAME=value pair per line, and the output goes to the
		// file for the checks below.
		ASSERT_EQ(Ovl::Tests::runTool({"xdotool", "getwindowgeometry", "--shell", std::to_string(harness.window().getX11Window())}, geometry), 0);
		const auto text = Ovl::Tests::ScratchDirectory::read(geometry);
		const auto & [x, y, width, height] = testCase.expected;

		for ( const auto & line : {"X=" + std::to_string(x), "Y=" + std::to_string(y), "WIDTH=" + std::to_string(width), "HEIGHT=" + std::to_string(height)} )
		{
			// The newline is part of the search, so that a value is matched to its end: without
			// it, "Y=18" would also be found in "Y=180".
			EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << " in:\n" << text;
		}

		EXPECT_EQ(harness.window().framebufferExtent(), Window::packExtent(static_cast< uint32_t >(width), static_cast< uint32_t >(height)));
		EXPECT_EQ(traces.count(Severity::Info, TracerTag, testCase.sizeTrace), 1U);
		EXPECT_EQ(traces.count(Severity::Info, TracerTag, testCase.positionTrace), 1U);
		harness.stop();
	}
}

TEST(WindowDisplayLossTest, LostDisplayBecomesANotificationAndTheProcessGoesOn)
{
	/* A display server of this test's own, stopped under the open window. */
	Ovl::Tests::ScopedEnvironment environment;
	// With no display given, the environment object has to start a server of its own. The
	// assertion below makes sure it did, since that server is about to be stopped.
	environment.unset("DISPLAY");
	Ovl::Tests::GPUEnvironment server;
	server.SetUp();
	ASSERT_FALSE(server.startedDisplay().empty());

	TraceCapture traces;
	// Declared outside the inner block, so that the codes can still be read after the harness is
	// gone.
	NotificationLog log;

	{
		PlatformHarness harness;
		harness.settings().set< int >("Core/Video/Window/Width", 120);
		harness.settings().set< int >("Core/Video/Window/Height", 90);

		ASSERT_TRUE(harness.startPlatform());
		log.observe(&harness.window());
		ASSERT_TRUE(harness.startWindow());
		EXPECT_FALSE(harness.window().isDisplayConnectionLost());

		// The server goes away while the window is open; the loss shows only once events are
		// pumped.
		server.TearDown();

		EXPECT_TRUE(pumpUntil([&harness] () {
			return harness.window().isDisplayConnectionLost();
		}));
		EXPECT_EQ(std::count(log.codes.begin(), log.codes.end(), Window::DisplayConnectionLost), 1);
		EXPECT_EQ(traces.count(Severity::Error, TracerTag, "The connection to the display server is lost !"), 1U);

		/* Further calls on the dead connection fail quietly; the services still stop. */
		PlatformHarness::pumpEvents(2);
		Ovl::PlatformManager::postEmptyEvent();
		harness.stop();
	}

	// Counted again after the stop: closing the window and the platform on a dead connection must
	// not announce the loss a second time.
	EXPECT_EQ(std::count(log.codes.begin(), log.codes.end(), Window::DisplayConnectionLost), 1);
}

TEST(WindowStartTest, FullscreenTakesTheMonitorModeAndComesBack)
{
	TraceCapture traces;
	PlatformHarness harness;
	auto & settings = harness.settings();
	settings.set< bool >("Core/Video/Fullscreen/Enabled", true);
	// Only the width is set to 0: one zero is enough to take the whole mode of the monitor.
	settings.set< int >("Core/Video/Fullscreen/Width", 0);
	settings.set< int >("Core/Video/Window/Width", 200);
	settings.set< int >("Core/Video/Window/Height", 150);
	settings.set< int >("Core/Video/Window/XPosition", 30);
	settings.set< int >("Core/Video/Window/YPosition", 40);

	ASSERT_TRUE(harness.startPlatform());
	ASSERT_TRUE(harness.startWindow());

	auto & window = harness.window();

	/* A zero fullscreen width takes the monitor's current mode (the virtual screen's 320×240). */
	EXPECT_TRUE(window.isFullscreenMode());
	EXPECT_EQ(window.getSize(), (std::array< uint32_t, 2 >{320, 240}));
	// In fullscreen there is no upper limit from the work area, so both values are the largest a
	// uint32_t can hold.
	EXPECT_EQ(window.maximumWindowSize(), (std::array< uint32_t, 2 >{std::numeric_limits< uint32_t >::max(), std::numeric_limits< uint32_t >::max()}));

	/* The monitor has one mode: any other size falls back to it. */
	EXPECT_TRUE(window.resize(1000, 700));
	// The resize counts as a success even though another size is set: 320x240 is the only mode,
	// and the warning tells of the change.
	EXPECT_EQ(traces.count(Severity::Warning, TracerTag, "Monitor cannot window the desired resolution 1000x700. Setting to 320x240."), 1U);

	// Returns to the stored window size of 200x150; the fullscreen size of 320x240 must not have
	// replaced it.
	window.switchToWindowedMode();
	EXPECT_TRUE(pumpUntil([&window] () {
		return !window.isFullscreenMode() && window.state().windowWidth == 200;
	}));

	window.switchToFullscreenMode(true, 0);
	EXPECT_TRUE(window.isFullscreenMode());
	/* The windowed size was kept for the way back. */
	EXPECT_EQ(settings.get< int >("Core/Video/Window/Width", -1), 200);
	EXPECT_EQ(settings.get< int >("Core/Video/Window/Height", -1), 150);
}

TEST_F(WindowTest, SurfaceOutlivingItsInstanceIsLeftToIt)
{
	VkSurfaceKHR extra = VK_NULL_HANDLE;

	// A second surface for the same window, made directly through GLFW, so the window does not
	// know of it and terminate() leaves it alone.
	ASSERT_EQ(glfwCreateWindowSurface(m_harness.instance().handle(), this->window().handle(), nullptr, &extra), VK_SUCCESS);

	auto surface = std::make_unique< Ovl::Vulkan::Surface >(m_harness.instance(), extra);
	EXPECT_TRUE(surface->isCreated());

	ASSERT_TRUE(this->window().terminate());
	// Vulkan wants every surface destroyed before its instance, and this test breaks that rule on
	// purpose; the guard is dropped before the instance ends.
	m_harness.dropValidationGuard();
	ASSERT_TRUE(m_harness.instance().terminate());

	// Starts capturing only now, so that just the messages from destroying the surface object are
	// counted.
	TraceCapture traces;
	surface.reset();
	// With its instance gone, the surface object reports the leftover handle with a single error
	// and the process goes on.
	EXPECT_EQ(traces.count(Severity::Error, "VulkanObject", "A Vulkan object is not correctly destroyed !"), 1U);
}
