#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <GLFW/glfw3.h>

#include "Base/PixelFactory/TextProcessor.hpp"
#include "Base/Thread.hpp"
#include "Graphics/FontResource.hpp"
#include "Notifier.hpp"
#include "Overlay/Manager.hpp"
#include "Resources/Container.hpp"
#include "Resources/Types.hpp"
#include "Support/Eventually.hpp"
#include "Support/OverlayHarness.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VirtualDisplay.hpp"
#include "Window.hpp"

namespace Ovl
{
	namespace
	{
		using namespace std::chrono_literals;
		using Pixmap = Base::PixelFactory::Pixmap< uint8_t >;
		using Color = Base::PixelFactory::Color< float >;

		/* The band is the bottom tenth: 48 pixels, three lines of the 16-pixel glyphs. */
		constexpr uint32_t WindowWidth{256};
		constexpr uint32_t WindowHeight{480};

		const Color ClearColor{0.25F, 0.5F, 0.75F, 1.0F};
		const std::array< uint8_t, 3 > ClearBytes{64, 128, 191};

		const Overlay::Surface::Rectangle BandPlace{0.0F, 0.9F, 1.0F, 1.0F};

		constexpr uint32_t Longest{static_cast< uint32_t >(std::numeric_limits< int32_t >::max())};

		/* A window with a started overlay manager (input wired, as the core has it) and the resource manager's font container. */
		class NotifierTest : public ::testing::Test
		{
			protected:

				/* The window is taller than the suite's 320x240 virtual screen, and a first window opens fitted to its
				 * screen: these tests run on a screen of their own that holds it. */
				static
				void
				SetUpTestSuite ()
				{
					s_display = std::make_unique< Tests::VirtualDisplay >();
					ASSERT_TRUE(s_display->start(WindowWidth, WindowHeight));

					s_environment = std::make_unique< Tests::ScopedEnvironment >();
					s_environment->set("DISPLAY", s_display->display());
				}

				static
				void
				TearDownTestSuite ()
				{
					s_environment.reset();
					s_display.reset();
				}

				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start(WindowWidth, WindowHeight, ClearColor, [] (Resources::Manager & resources) {
						resources.declareContainer< Graphics::FontResource >("Font manager", "Fonts");
					}));

					m_overlay = &m_harness.overlay();
					ASSERT_EQ(m_overlay->framebufferProperties().framebufferHeight, WindowHeight);
				}

				void
				TearDown () override
				{
					/* The notifier goes before the overlay it draws on. */
					if ( m_notifier != nullptr && m_notifier->usable() )
					{
						m_notifier->terminate();
					}

					m_notifier.reset();
					m_harness.stop();
				}

				[[nodiscard]]
				Graphics::Renderer & renderer () noexcept { return m_harness.renderer(); }

				/* A started notifier; without a timer unless an interval is given. */
				Notifier &
				start (uint32_t tickInterval = 0)
				{
					m_notifier = std::make_unique< Notifier >(*m_overlay, tickInterval);
					EXPECT_TRUE(m_notifier->initialize());

					return *m_notifier;
				}

				/* The band's pixels as they are now. */
				[[nodiscard]]
				Pixmap
				band () const
				{
					const auto surface = m_notifier->surface();

					if ( surface == nullptr )
					{
						ADD_FAILURE() << "The notifier has no surface.";

						return {};
					}

					const Base::MutexLock lock{surface->bufferMutex()};

					return surface->activeFramebuffer().pixmap;
				}

				[[nodiscard]]
				bool
				bandVisible () const
				{
					const auto surface = m_notifier->surface();

					return surface != nullptr && surface->isVisible();
				}

				/* What the band must hold: the translucent grey and the lines written from the top-left with the default font. */
				[[nodiscard]]
				Pixmap
				expectedBand (uint32_t width, uint32_t height, const std::string & lines)
				{
					const auto font = m_harness.harness().resources().container< Graphics::FontResource >()->getResource(Resources::Default, false);
					Pixmap pixmap{width, height, Base::PixelFactory::ChannelMode::RGBA, Color{0.25F, 0.25F, 0.25F, 0.5F}};

					Base::PixelFactory::TextProcessor writer;
					writer.setPixmap(&pixmap);
					writer.setFont(font->font(), 16);
					writer.setColor(Color{1.0F, 1.0F, 1.0F, 1.0F});
					EXPECT_TRUE(writer.write(lines));

					return pixmap;
				}

				static inline std::unique_ptr< Tests::VirtualDisplay > s_display;
				static inline std::unique_ptr< Tests::ScopedEnvironment > s_environment;

				Tests::OverlayHarness m_harness;
				Overlay::Manager * m_overlay{nullptr};
				std::unique_ptr< Notifier > m_notifier;
		};

		/* The white ink of a band (pixels whose red is above 200). */
		size_t
		ink (const Pixmap & pixmap)
		{
			size_t count = 0;

			for ( size_t index = 0; index < pixmap.data().size(); index += 4 )
			{
				count += pixmap.data()[index] > 200 ? 1 : 0;
			}

			return count;
		}
	}

	TEST_F(NotifierTest, StartBuildsAHiddenBandOnAShownScreen)
	{
		auto & notifier = this->start();

		const auto screen = m_overlay->findScreen(Notifier::ScreenName);
		ASSERT_NE(screen, nullptr);
		EXPECT_TRUE(screen->isVisible());
		EXPECT_FALSE(screen->isListeningKeyboard());
		EXPECT_FALSE(screen->isListeningPointer());
		EXPECT_EQ(screen->stackOrder(), std::vector< std::string >{Notifier::SurfaceName});
		EXPECT_TRUE(notifier.isObserving(m_overlay));

		/* The bottom tenth, transparent, hidden until a notice comes. */
		const auto pixels = this->band();
		EXPECT_EQ(pixels.width(), WindowWidth);
		EXPECT_EQ(pixels.height(), WindowHeight / 10);
		EXPECT_EQ(pixels.data(), Pixmap(WindowWidth, WindowHeight / 10, Base::PixelFactory::ChannelMode::RGBA, Color{0.0F, 0.0F, 0.0F, 0.0F}).data());
		EXPECT_FALSE(this->bandVisible());

		/* Ticks without notices leave it so. */
		notifier.tick();
		EXPECT_FALSE(this->bandVisible());
	}

	TEST_F(NotifierTest, TheNewestNoticeIsOnTheTopLine)
	{
		auto & notifier = this->start();

		notifier.push("A");
		notifier.push("B");
		notifier.push("C");

		/* Nothing is drawn before the tick. */
		EXPECT_EQ(ink(this->band()), 0U);
		EXPECT_FALSE(this->bandVisible());

		notifier.tick();

		EXPECT_TRUE(this->bandVisible());

		const auto drawn = this->band();
		EXPECT_EQ(drawn.data(), this->expectedBand(WindowWidth, WindowHeight / 10, "C\nB\nA\n").data());
		EXPECT_NE(drawn.data(), this->expectedBand(WindowWidth, WindowHeight / 10, "A\nB\nC\n").data());
		EXPECT_EQ(Notifier::composeText(notifier.notices()), "C\nB\nA\n");

		/* A fourth notice pushes the oldest out of the three lines, not out of the list. */
		notifier.push("D");
		notifier.tick();
		EXPECT_EQ(this->band().data(), this->expectedBand(WindowWidth, WindowHeight / 10, "D\nC\nB\n").data());
		EXPECT_EQ(notifier.notices().size(), 4U);
	}

	/* How long a notice stays: drawn at each tick while it has time left, removed at the tick after. */
	struct LifetimeCase
	{
		const char * name;
		uint32_t displayTime;
		int32_t stored;
		uint32_t ticksShown;
	};

	class NotifierLifetimeTest : public NotifierTest, public ::testing::WithParamInterface< LifetimeCase >
	{
	};

	TEST_P(NotifierLifetimeTest, ANoticeIsDrawnWhileItHasTimeLeft)
	{
		const auto & lifetime = GetParam();
		auto & notifier = this->start();

		notifier.push("Notice", lifetime.displayTime);
		ASSERT_EQ(notifier.notices().size(), 1U);
		EXPECT_EQ(notifier.notices()[0].second, lifetime.stored);

		for ( uint32_t tick = 1; tick <= lifetime.ticksShown; ++tick )
		{
			notifier.tick();

			ASSERT_EQ(notifier.notices().size(), 1U) << "tick " << tick;
			EXPECT_TRUE(this->bandVisible()) << "tick " << tick;
			EXPECT_EQ(notifier.notices()[0].second, lifetime.stored - static_cast< int32_t >(tick * Notifier::TickPeriod));
		}

		if ( lifetime.ticksShown != 0 )
		{
			EXPECT_EQ(this->band().data(), this->expectedBand(WindowWidth, WindowHeight / 10, "Notice\n").data());
		}

		/* Display times of 2^31 ms and beyond last about 24.8 days: not stepped through here. */
		if ( lifetime.stored == static_cast< int32_t >(Longest) )
		{
			return;
		}

		notifier.tick();

		EXPECT_TRUE(notifier.notices().empty());
		EXPECT_FALSE(this->bandVisible());
	}

	INSTANTIATE_TEST_SUITE_P(DisplayTimes, NotifierLifetimeTest, ::testing::Values(
		LifetimeCase{"Zero", 0, 0, 0},
		LifetimeCase{"UnderATick", 1, 1, 1},
		LifetimeCase{"OneSecond", 1000, 1000, 2},
		LifetimeCase{"EngineDefault", Notifier::DefaultDisplayTime, 3000, 6},
		LifetimeCase{"LargestSigned", Longest, static_cast< int32_t >(Longest), 3},
		LifetimeCase{"TwoToThe31", Longest + 1, static_cast< int32_t >(Longest), 3},
		LifetimeCase{"LargestUnsigned", std::numeric_limits< uint32_t >::max(), static_cast< int32_t >(Longest), 3}
	), [] (const ::testing::TestParamInfo< LifetimeCase > & lifetime) { return lifetime.param.name; });

	TEST_F(NotifierTest, ANoticeShowsInTheCapturedFrameAndLeavesAfterItsTime)
	{
		auto & notifier = this->start();

		notifier.push("Shader failed", 1000);
		notifier.tick();

		const auto drawn = this->band();
		EXPECT_GT(ink(drawn), 20U);
		Tests::expectOverlayComposite(Tests::captureOverlayFrame(this->renderer(), *m_overlay), ClearBytes, {{BandPlace, &drawn}});

		notifier.tick();
		notifier.tick();

		EXPECT_FALSE(this->bandVisible());
		Tests::expectOverlayComposite(Tests::captureOverlayFrame(this->renderer(), *m_overlay), ClearBytes, {});
	}

	TEST_F(NotifierTest, ClearDropsTheNoticesAndEmptiesTheBand)
	{
		auto & notifier = this->start();

		notifier.push("One");
		notifier.push("Two");
		notifier.tick();
		ASSERT_GT(ink(this->band()), 0U);

		notifier.clear();

		EXPECT_TRUE(notifier.notices().empty());
		EXPECT_EQ(this->band().data(), Pixmap(WindowWidth, WindowHeight / 10, Base::PixelFactory::ChannelMode::RGBA, Color{0.0F, 0.0F, 0.0F, 0.0F}).data());

		const auto surface = notifier.surface();
		EXPECT_FALSE(surface->isContentUploaded());

		/* The next notices draw as before. */
		notifier.push("Three");
		notifier.tick();
		EXPECT_EQ(this->band().data(), this->expectedBand(WindowWidth, WindowHeight / 10, "Three\n").data());
	}

	TEST_F(NotifierTest, AResizedWindowRedrawsTheNoticesAtTheNewSize)
	{
		auto & notifier = this->start();

		notifier.push("First");
		notifier.push("Second");
		notifier.tick();
		ASSERT_EQ(this->band().width(), WindowWidth);

		auto & window = m_harness.harness().platform().window();
		ASSERT_TRUE(window.resize(320, 600));
		ASSERT_TRUE(Tests::eventually([&window] () {
			glfwWaitEventsTimeout(0.01);

			return window.framebufferExtent() == Window::packExtent(320, 600);
		}, 10s));

		/* No tick: the overlay manager's notification alone redraws the band. */
		ASSERT_TRUE(m_overlay->onWindowResized());

		const auto drawn = this->band();
		EXPECT_EQ(drawn.width(), 320U);
		EXPECT_EQ(drawn.height(), 60U);
		EXPECT_EQ(drawn.data(), this->expectedBand(320, 60, "Second\nFirst\n").data());
	}

	TEST_F(NotifierTest, OnlyTheOverlayManagerIsObserved)
	{
		auto & notifier = this->start();

		EXPECT_FALSE(notifier.onNotification(&m_harness.harness().platform().window(), Overlay::Manager::OverlayResized, {}));
		EXPECT_TRUE(notifier.onNotification(m_overlay, Overlay::Manager::RedrawRequested, {}));
		EXPECT_TRUE(notifier.onNotification(m_overlay, Overlay::Manager::OverlayResized, {}));
	}

	TEST_F(NotifierTest, TerminationStopsTheTimerDropsPushesAndFreesTheScreen)
	{
		auto & notifier = this->start(Notifier::TickPeriod);
		EXPECT_TRUE(notifier.isTimerRunning());

		/* The production timer shows a notice within its period. */
		notifier.push("Recording started");
		EXPECT_TRUE(Tests::eventually([this] () { return this->bandVisible(); }, 5s));

		ASSERT_TRUE(notifier.terminate());

		EXPECT_FALSE(notifier.isTimerRunning());
		EXPECT_EQ(notifier.surface(), nullptr);
		EXPECT_EQ(m_overlay->findScreen(Notifier::ScreenName), nullptr);
		EXPECT_FALSE(notifier.isObserving(m_overlay));

		/* Kept until the destructor; new ones are dropped and a tick does nothing. */
		const auto kept = notifier.notices();
		ASSERT_EQ(kept.size(), 1U);
		notifier.push("Recording stopped");
		notifier.tick();
		EXPECT_EQ(notifier.notices(), kept);

		/* A later start finds its names free. */
		ASSERT_TRUE(notifier.initialize());
		EXPECT_NE(m_overlay->findScreen(Notifier::ScreenName), nullptr);
		EXPECT_TRUE(notifier.isTimerRunning());
	}

	TEST_F(NotifierTest, PushesBeforeTheStartAreDropped)
	{
		Notifier notifier{*m_overlay, 0};

		notifier.push("Too early");
		EXPECT_TRUE(notifier.notices().empty());

		ASSERT_TRUE(notifier.initialize());
		notifier.tick();
		EXPECT_TRUE(notifier.notices().empty());
		EXPECT_FALSE(notifier.surface()->isVisible());

		ASSERT_TRUE(notifier.terminate());
	}

	TEST_F(NotifierTest, TheTimerAgesNoticesPushedFromSeveralThreads)
	{
		/* A fast timer draws while four threads push. */
		auto & notifier = this->start(1);

		{
			std::vector< std::jthread > pushers;

			for ( uint32_t thread = 0; thread < 4; ++thread )
			{
				pushers.emplace_back([&notifier, thread] () {
					for ( uint32_t index = 0; index < 100; ++index )
					{
						notifier.push("Notice " + std::to_string(thread) + "." + std::to_string(index), (index % 4) * 500);
					}
				});
			}
		}

		/* The pushed notices may all be aged out before anything looks (three ticks at most, a few milliseconds): a last
		 * one lasts 600 ticks, so that the band is seen whatever the load, then goes. */
		notifier.push("Last notice", 600 * Notifier::TickPeriod);

		EXPECT_TRUE(Tests::eventually([this] () { return this->bandVisible(); }, 10s));
		EXPECT_TRUE(Tests::eventually([this, &notifier] () { return notifier.notices().empty() && !this->bandVisible(); }));
	}

	/* A start that cannot build the band fails with its reason and leaves nothing of its own behind. */
	struct RefusedStartCase
	{
		const char * name;
		std::function< void (Overlay::Manager & overlay) > prepare;
		const char * message;
	};

	class NotifierRefusedStartTest : public NotifierTest, public ::testing::WithParamInterface< RefusedStartCase >
	{
	};

	TEST_P(NotifierRefusedStartTest, TheStartFailsWithItsReason)
	{
		const auto & refused = GetParam();
		refused.prepare(*m_overlay);
		const auto screensBefore = m_overlay->screensNameList();

		const Tests::TraceCapture traces;
		Notifier notifier{*m_overlay, Notifier::TickPeriod};

		EXPECT_FALSE(notifier.initialize());
		EXPECT_EQ(traces.count(Base::Severity::Error, Notifier::ClassId, refused.message), 1U);
		EXPECT_FALSE(notifier.usable());
		EXPECT_FALSE(notifier.isTimerRunning());
		EXPECT_EQ(notifier.observableCount(), 0U);
		EXPECT_EQ(m_overlay->screensNameList(), screensBefore);

		notifier.push("Dropped");
		EXPECT_TRUE(notifier.notices().empty());
	}

	INSTANTIATE_TEST_SUITE_P(Causes, NotifierRefusedStartTest, ::testing::Values(
		RefusedStartCase{"OverlayNotRunning", [] (Overlay::Manager & overlay) { overlay.terminate(); }, "The overlay manager is not usable to build the notifier !"},
		RefusedStartCase{"TimerThreadRefused", [] (Overlay::Manager & /*overlay*/) { Base::Thread::failNextStartsForTesting(1); }, "Unable to start the notifier's timer !"},
		RefusedStartCase{"ScreenNameTaken", [] (Overlay::Manager & overlay) { static_cast< void >(overlay.createScreen(Notifier::ScreenName, false, false)); }, "Unable to create a screen !"}
	), [] (const ::testing::TestParamInfo< RefusedStartCase > & refused) { return refused.param.name; });
}
