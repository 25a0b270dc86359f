/*
 * Exercises the overlay manager without drawing: screens are created, ordered, shown and
 * destroyed, then fed button and key events through the manager. Results are read from an event
 * log shared by the probe surfaces, from captured traces and from the codes an observer receives.
 * A probe logs its name and the event even when it declines it, so the log tells who was asked and
 * the return value tells whether the event was consumed. Each manager case gets a fresh manager
 * over a started platform and window; the last case only formats counters and needs neither.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Overlay/Manager.hpp"
#include "OverlayTesting.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Support/ObserverDoubles.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Overlay
{
	namespace
	{
		using Tests::ProbeSurface;
		using Strings = std::vector< std::string >;

		/* A manager over a window-less platform (no renderer started: screens route and order without the GPU). */
		class OverlayManagerTest : public ::testing::Test
		{
			protected:

				// The platform and the window must be up before the manager is built from their
				// services. A failed ASSERT here leaves the manager null and gtest then skips the
				// test body.
				void
				SetUp () override
				{
					// The hook is static, so one set by an earlier test would otherwise still run
					// here.
					ProbeSurface::onCreate = nullptr;

					ASSERT_TRUE(harness.platform().startPlatform());
					ASSERT_TRUE(harness.platform().startWindow());

					manager = std::make_unique< Manager >(harness.platform().primaryServices(), harness.resources());
					ASSERT_TRUE(manager->onWindowResized());
					// The cases click at half this width and at y = 10; a wide enough framebuffer
					// keeps that point well inside.
					ASSERT_GT(manager->framebufferProperties().framebufferWidth, 100U);
				}

				void
				TearDown () override
				{
					// The probes hold a pointer to the log, and the log is declared after the
					// manager, so it would be destroyed first. Resetting here ends the manager
					// while both the log and the harness are still alive.
					manager.reset();
				}

				/* A visible screen with one probe over the whole framebuffer that consumes the hooks listed. */
				std::shared_ptr< UIScreen >
				screenWithProbe (const std::string & name, std::vector< std::string > consumes, bool keyboard = true, bool pointer = true)
				{
					auto screen = manager->createScreen(name, keyboard, pointer);
					EXPECT_NE(screen, nullptr);

					// The rectangle is in fractions of the framebuffer, so 0 to 1 on both axes
					// makes a click anywhere in the window hit the probe. The listed hooks are the
					// ones it consumes.
					const auto probe = screen->createSurface< ProbeSurface >(name + "Probe", Surface::Rectangle{0.0F, 0.0F, 1.0F, 1.0F}, true, &log, std::move(consumes));
					EXPECT_NE(probe, nullptr);
					probe->setFocused(true);

					// A new screen starts hidden, so it has to be enabled before it gets input.
					EXPECT_TRUE(manager->enableScreen(name));

					return screen;
				}

				[[nodiscard]]
				float
				middleX () const
				{
					return static_cast< float >(manager->framebufferProperties().framebufferWidth) * 0.5F;
				}

				Ovl::Tests::RendererHarness harness{{"-W"}};
				std::unique_ptr< Manager > manager;
				Tests::EventLog log;
		};

		TEST_F(OverlayManagerTest, ScreensAreOrderedByDepthThenCreationNeverByName)
		{
			/* Names chosen so that neither alphabetical nor hash order gives the creation order. */
			for ( const auto * name : {"zeta", "alpha", "mid", "Beta", "omega"} )
			{
				this->screenWithProbe(name, {"press"});
			}

			// The list runs from back to front: the last name is the screen asked first.
			EXPECT_EQ(manager->screensNameList(), (Strings{"zeta", "alpha", "mid", "Beta", "omega"}));

			/* The front screen takes the click. */
			EXPECT_TRUE(manager->onButtonPress(this->middleX(), 10.0F, 0, 0));
			// A single entry proves that the consumed press stopped at omega; the four probes
			// below would have consumed it too and logged it.
			EXPECT_EQ(log, (Strings{"omegaProbe:press"}));

			/* A higher depth goes above the screens of lower depth, whatever their creation. */
			manager->findScreen("alpha")->setDepth(1);
			// Only alpha moves; the others stay in creation order among themselves.
			EXPECT_EQ(manager->screensNameList(), (Strings{"zeta", "mid", "Beta", "omega", "alpha"}));

			// Being brought on top beats depth as well: zeta ends above alpha, which was raised to
			// depth 1 just before.
			ASSERT_TRUE(manager->bringScreenOnTop("zeta"));
			EXPECT_EQ(manager->screensNameList(), (Strings{"mid", "Beta", "omega", "alpha", "zeta"}));

			manager->disableScreen("mid");
			EXPECT_EQ(manager->activeScreensNameList(), (Strings{"Beta", "omega", "alpha", "zeta"}));

			/* A declining front screen passes the event to the next one down. */
			manager->findScreen("zeta")->surfaces().front()->setListeningPointer(false);
			// Zeta's probe no longer listens to the pointer, so it leaves no entry at all, and
			// alpha is the next one down.
			log.clear();
			EXPECT_TRUE(manager->onButtonPress(this->middleX(), 10.0F, 1, 0));
			EXPECT_EQ(log, (Strings{"alphaProbe:press"}));
		}

		TEST_F(OverlayManagerTest, AnExclusiveScreenTakesTheInputUntilItIsDestroyed)
		{
			const auto back = this->screenWithProbe("back", {"press", "key"});
			// With no hook listed, this probe logs what it is offered but declines it.
			const auto exclusive = this->screenWithProbe("exclusive", {});

			ASSERT_TRUE(manager->setInputExclusiveScreen("back"));

			const Ovl::Tests::TraceCapture traces;
			EXPECT_FALSE(manager->setInputExclusiveScreen("missing"));
			EXPECT_EQ(traces.count(Base::Severity::Warning, Manager::ClassId, "There is no screen named 'missing' !"), 1U);
			// A failed request must leave the earlier exclusivity in place rather than clear it.
			EXPECT_EQ(manager->inputExclusiveScreen(), back);

			ASSERT_TRUE(manager->setInputExclusiveScreen("exclusive"));

			/* The exclusive screen declines: the event leaves the overlay, the other screens never see it. */
			EXPECT_FALSE(manager->onButtonPress(this->middleX(), 10.0F, 0, 0));
			EXPECT_EQ(log, (Strings{"exclusiveProbe:press"}));

			/* Hidden, it still keeps the others from the input. */
			log.clear();
			manager->disableScreen("exclusive");
			EXPECT_FALSE(manager->onKeyPress(65, 0, 0, false));
			// The log is empty because the hidden screen is not asked either; "back" would have
			// consumed the key.
			EXPECT_TRUE(log.empty());

			ASSERT_TRUE(manager->destroyScreen("exclusive"));
			// The test still owns the screen through its shared pointer, so the null result comes
			// from destroyScreen() itself and not from the object's end.
			EXPECT_EQ(manager->inputExclusiveScreen(), nullptr);

			EXPECT_TRUE(manager->onKeyPress(65, 0, 0, false));
			EXPECT_EQ(log, (Strings{"backProbe:key"}));
		}

		TEST_F(OverlayManagerTest, ScreensOnlyGetTheDevicesTheyListenTo)
		{
			// The probe would consume both events, so a refused press can only come from the
			// screen's own pointer setting.
			this->screenWithProbe("keyboardOnly", {"press", "key"}, true, false);

			EXPECT_FALSE(manager->onButtonPress(this->middleX(), 10.0F, 0, 0));
			EXPECT_TRUE(log.empty());
			EXPECT_TRUE(manager->onKeyPress(65, 0, 0, false));
			EXPECT_EQ(log, (Strings{"keyboardOnlyProbe:key"}));

			/* A screen without surfaces is skipped. */
			ASSERT_NE(manager->createScreen("empty", true, true), nullptr);
			ASSERT_TRUE(manager->enableScreen("empty"));
			ASSERT_TRUE(manager->setInputExclusiveScreen("empty"));
			log.clear();
			// "keyboardOnly" is still shown and took this same key a moment ago; now the exclusive
			// empty screen keeps it away.
			EXPECT_FALSE(manager->onKeyPress(65, 0, 0, false));
			EXPECT_TRUE(log.empty());
		}

		TEST_F(OverlayManagerTest, ScreenOperationsAreRefusedOffTheOwnerThreadAndForBadNames)
		{
			// Created on the test's thread, which also built the manager, so this one is accepted.
			ASSERT_NE(manager->createScreen("HUD", true, true), nullptr);

			const Ovl::Tests::TraceCapture traces;

			EXPECT_EQ(manager->createScreen("HUD", true, true), nullptr);
			EXPECT_FALSE(manager->destroyScreen("nothing"));
			EXPECT_FALSE(manager->enableScreen("nothing"));
			EXPECT_FALSE(manager->toggleScreen("nothing"));
			EXPECT_FALSE(manager->disableScreen("nothing"));
			EXPECT_FALSE(manager->bringScreenOnTop("nothing"));

			// The thread is joined at once, so its calls do not overlap those of the test, and its
			// traces are complete before they are counted.
			std::thread{[this] {
				EXPECT_EQ(manager->createScreen("Worker", true, true), nullptr);
				EXPECT_FALSE(manager->destroyScreen("HUD"));
				// This returns nothing to check; the refusal shows in its trace and in HUD still
				// being listed below.
				manager->clearScreens();
				/* Visibility may change from any thread. */
				EXPECT_TRUE(manager->toggleScreen("HUD"));
			}}.join();

			const std::vector< std::pair< Base::Severity, std::string > > expected{
				{Base::Severity::Error, "An UI screen named 'HUD' already exists !"},
				{Base::Severity::Error, "Unable to find 'nothing' UI screen to erase it !"},
				{Base::Severity::Warning, "Unable to find the UI screen 'nothing' to activate it !"},
				{Base::Severity::Warning, "Unable to find the UI screen 'nothing' to toggle it !"},
				{Base::Severity::Warning, "Unable to find the UI screen 'nothing' to disable it !"},
				{Base::Severity::Warning, "Unable to find the UI screen 'nothing' to bring it on top !"},
				{Base::Severity::Error, "Manager::createScreen() refused: the screens are created and destroyed on the overlay's main thread only."},
				{Base::Severity::Error, "Manager::destroyScreen() refused: the screens are created and destroyed on the overlay's main thread only."},
				{Base::Severity::Error, "Manager::clearScreens() refused: the screens are created and destroyed on the overlay's main thread only."},
			};

			for ( const auto & [severity, message] : expected )
			{
				// Exactly one trace per message: a refusal that is silent or reported twice fails.
				EXPECT_EQ(traces.count(severity, Manager::ClassId, message), 1U) << message;
			}

			EXPECT_EQ(manager->screensNameList(), (Strings{"HUD"}));
			// HUD was created hidden, so the single toggle from the worker leaves it visible.
			EXPECT_TRUE(manager->findScreen("HUD")->isVisible());
		}

		TEST_F(OverlayManagerTest, ScreenChangesAskForRedrawsUntilTheLinkIsSevered)
		{
			std::atomic_int redraws{0};
			std::vector< int32_t > codes;

			Ovl::Tests::RecordingObserver observer{[&] (auto &, const auto *, int32_t code, const auto &) {
				codes.push_back(code);
				redraws += code == Manager::RedrawRequested ? 1 : 0;

				return true;
			}};
			observer.observe(manager.get());

			/* A hidden screen changes no frame; showing it does. */
			ASSERT_NE(manager->createScreen("Hidden", true, true), nullptr);
			// Creation sends its own code and nothing else, in particular no redraw request.
			EXPECT_EQ(codes, (std::vector< int32_t >{Manager::ScreenCreated}));
			EXPECT_EQ(redraws.load(), 0);
			ASSERT_TRUE(manager->enableScreen("Hidden"));
			EXPECT_EQ(redraws.load(), 1);

			const auto screen = this->screenWithProbe("HUD", {});

			// Creating and showing HUD may have asked for redraws already, so the count is taken
			// afresh and only the next change is measured.
			const auto before = redraws.load();
			screen->notifyChange();
			EXPECT_EQ(redraws.load(), before + 1);

			ASSERT_TRUE(manager->destroyScreen("HUD"));
			// The codes cover the whole case, but "Hidden" is not destroyed in it, so the single
			// notice is HUD's.
			EXPECT_EQ(std::ranges::count(codes, Manager::ScreenDestroying), 1);
			EXPECT_EQ(std::ranges::count(codes, Manager::ScreenDestroyed), 1);

			manager->severRedrawLink();
			const auto severed = redraws.load();
			// The local shared pointer keeps the destroyed screen's object alive, which makes this
			// call valid.
			screen->notifyChange();
			EXPECT_EQ(redraws.load(), severed);
		}

		TEST_F(OverlayManagerTest, ResizesTellTheSizeAndOnlyRealScaleChanges)
		{
			auto & settings = harness.platform().primaryServices().settings();
			std::vector< std::pair< int32_t, std::array< float, 2 > > > received;

			Ovl::Tests::RecordingObserver observer{[&] (auto &, const auto *, int32_t code, const Base::Any & data) {
				if ( code == Manager::ScaleChanged )
				{
					received.emplace_back(code, *data.get< std::array< float, 2 > >());
				}
				else if ( code == Manager::OverlayResized )
				{
					// A resize is recorded with zeros as filler; only its code is compared.
					received.emplace_back(code, std::array< float, 2 >{});
				}

				return true;
			}};
			observer.observe(manager.get());

			struct Case
			{
				float scaleX;
				float scaleY;
				bool scaleChanged;
				std::array< float, 2 > expected;
			};

			settings.set(Manager::ForceScaleKey, true);

			// The order of the cases matters, as each is compared with the scale left by the one
			// before. From 2 to 2.0005 is too small a step to be told, while a zero X scale is
			// replaced by 1, giving {1, 2}.
			for ( const auto & testCase : std::vector< Case >{{2.0F, 2.0F, true, {2.0F, 2.0F}}, {2.0005F, 2.0F, false, {}}, {0.0F, 2.0F, true, {1.0F, 2.0F}}} )
			{
				received.clear();
				settings.set(Manager::ScaleXKey, testCase.scaleX);
				settings.set(Manager::ScaleYKey, testCase.scaleY);

				ASSERT_TRUE(manager->onWindowResized());

				// The resize is told in each case and comes first; a scale notice follows only
				// when the scale really changed.
				ASSERT_EQ(received.size(), testCase.scaleChanged ? 2U : 1U) << testCase.scaleX;
				EXPECT_EQ(received[0].first, Manager::OverlayResized);

				if ( testCase.scaleChanged )
				{
					EXPECT_EQ(received[1].second, testCase.expected);
				}
			}

			const auto & properties = manager->framebufferProperties();
			// The last case left the Y scale at 2, so a framebuffer 600 pixels high would give a
			// resolution of 300.
			EXPECT_FLOAT_EQ(properties.resolutionHeight, static_cast< float >(properties.framebufferHeight) / 2.0F);
		}

		TEST(OverlayStatisticsTest, TheLineReportsRatesAndTheRealisedGain)
		{
			Surface::UploadCounters counters{};
			// Without uploads there is no line, so an idle surface adds nothing to the traces.
			EXPECT_TRUE(Manager::uploadStatisticsLine("idle", counters, 1.5).empty());

			counters[Surface::Uploads] = 10;
			counters[Surface::BytesMoved] = 1048576;
			counters[Surface::FullUploadBytes] = 4 * 1048576;
			counters[Surface::BoundingBoxBytes] = 524288;
			counters[Surface::RowBandBytes] = 1048576;
			counters[Surface::UploadMicroseconds] = 3000;
			counters[Surface::PartialUploads] = 9;
			counters[Surface::FullSurfaceUploads] = 1;

			// Over 1.5 s, 10 uploads give 6.66667/s, 1 MiB gives 0.666667 MiB/s and 3000 µs gives
			// 2 ms/s. The gain is full bytes over moved bytes, 4 / 1 = 4; the ceiling is full
			// bytes over bounding-box bytes, 4 / 0.5 = 8.
			EXPECT_EQ(Manager::uploadStatisticsLine("HUD", counters, 1.5),
				"[UPLOAD-STATS] 'HUD' over 1.5 s : 10 uploads (6.66667/s), 9 partial ; moved 1 MiB (0.666667 MiB/s) where a full upload was 4 MiB => REALISED GAIN x4 ; "
				"upload 3 ms (2 ms/s) ; row-band reference 1 MiB, bounding-box 0.5 MiB (ceiling x8) ; 1 full-surface, 0 region-less.");
		}
	}
}
