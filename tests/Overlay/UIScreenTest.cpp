#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "OverlayTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Overlay
{
	namespace
	{
		using namespace std::chrono_literals;
		using Tests::EventLog;
		using Tests::ProbeSurface;
		using Strings = std::vector< std::string >;

		class UIScreenTest : public ::testing::Test, public Tests::ScreenFixture
		{
			protected:

				void SetUp () override { ProbeSurface::onCreate = nullptr; }

				void TearDown () override { ProbeSurface::onCreate = nullptr; }

				/* Every surface's depth is its stack index × 0.001. */
				void
				expectDepthsFollowStack ()
				{
					const auto surfaces = screen.surfaces();

					for ( size_t index = 0; index < surfaces.size(); ++index )
					{
						EXPECT_FLOAT_EQ(surfaces[index]->depth(), static_cast< float >(index) * 0.001F) << surfaces[index]->name();
						EXPECT_FLOAT_EQ(surfaces[index]->modelMatrix().data()[14], surfaces[index]->depth()) << surfaces[index]->name();
					}
				}
		};

		TEST_F(UIScreenTest, StackOperationsReorderRecomputeDepthsAndRedrawOnlyOnChange)
		{
			struct Case
			{
				const char * description;
				std::function< bool (UIScreen &) > operation;
				bool answer;
				Strings order;
				int redraws;
				const char * warning;
			};

			const std::vector< Case > cases{
				{"front to the front", [] (UIScreen & s) { return s.bringToFront("a"); }, true, {"b", "c", "a"}, 1, nullptr},
				{"front already there", [] (UIScreen & s) { return s.bringToFront("c"); }, true, {"a", "b", "c"}, 0, nullptr},
				{"back to the back", [] (UIScreen & s) { return s.sendToBack("c"); }, true, {"c", "a", "b"}, 1, nullptr},
				{"back already there", [] (UIScreen & s) { return s.sendToBack("a"); }, true, {"a", "b", "c"}, 0, nullptr},
				{"one step forward", [] (UIScreen & s) { return s.bringForward("a"); }, true, {"b", "a", "c"}, 1, nullptr},
				{"forward at the front", [] (UIScreen & s) { return s.bringForward("c"); }, true, {"a", "b", "c"}, 0, nullptr},
				{"one step backward", [] (UIScreen & s) { return s.sendBackward("c"); }, true, {"a", "c", "b"}, 1, nullptr},
				{"backward at the back", [] (UIScreen & s) { return s.sendBackward("a"); }, true, {"a", "b", "c"}, 0, nullptr},
				{"above another", [] (UIScreen & s) { return s.moveAbove("a", "b"); }, true, {"b", "a", "c"}, 1, nullptr},
				{"above when already there is still performed", [] (UIScreen & s) { return s.moveAbove("b", "a"); }, true, {"a", "b", "c"}, 1, nullptr},
				{"below another", [] (UIScreen & s) { return s.moveBelow("c", "a"); }, true, {"c", "a", "b"}, 1, nullptr},
				{"destroyed from the middle", [] (UIScreen & s) { return s.destroySurface("b"); }, true, {"a", "c"}, 1, nullptr},
				{"self reference, even unknown", [] (UIScreen & s) { return s.moveAbove("zz", "zz"); }, false, {"a", "b", "c"}, 0, "moveAbove: a surface cannot be moved relative to itself ('zz')."},
				{"unknown moved surface", [] (UIScreen & s) { return s.moveBelow("x", "a"); }, false, {"a", "b", "c"}, 0, "moveBelow: no surface named 'x' in screen 'HUD'."},
				{"unknown reference", [] (UIScreen & s) { return s.moveAbove("a", "x"); }, false, {"a", "b", "c"}, 0, "moveAbove: no reference surface named 'x' in screen 'HUD'."},
				{"unknown to the front", [] (UIScreen & s) { return s.bringToFront("x"); }, false, {"a", "b", "c"}, 0, "bringToFront: no surface named 'x' in screen 'HUD'."},
				{"unknown destroyed", [] (UIScreen & s) { return s.destroySurface("x"); }, false, {"a", "b", "c"}, 0, "There is no surface named 'x' in the screen to erase !"},
			};

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(testCase.description);

				screen.clearSurfaces();
				ASSERT_NE(this->add("a"), nullptr);
				ASSERT_NE(this->add("b"), nullptr);
				ASSERT_NE(this->add("c"), nullptr);
				this->expectDepthsFollowStack();

				int redraws = 0;
				screen.setChangeCallback([&redraws] { ++redraws; });

				const Ovl::Tests::TraceCapture traces;

				EXPECT_EQ(testCase.operation(screen), testCase.answer);
				EXPECT_EQ(screen.stackOrder(), testCase.order);
				EXPECT_EQ(redraws, testCase.redraws);
				this->expectDepthsFollowStack();

				if ( testCase.warning != nullptr )
				{
					EXPECT_EQ(traces.count(Base::Severity::Warning, "UIScreen", testCase.warning), 1U);
				}

				screen.setChangeCallback(nullptr);
			}
		}

		TEST_F(UIScreenTest, CreationIsRefusedWithoutSizeForATakenNameOnAnotherThreadAndWhenTheGPUFails)
		{
			ASSERT_NE(this->add("a"), nullptr);

			{
				const Ovl::Tests::TraceCapture traces;
				EXPECT_EQ(this->add("a"), nullptr);
				EXPECT_EQ(traces.count(Base::Severity::Error, "UIScreen", "The UI screen 'HUD' contains already a surface named 'a' !"), 1U);
			}

			/* The same name in another screen is accepted. */
			UIScreen other{"Other", properties, harness.renderer(), true, true, std::this_thread::get_id()};
			EXPECT_NE(other.createSurface< ProbeSurface >("a", Surface::Rectangle{0, 0, 1, 1}, true, &log), nullptr);

			{
				const Ovl::Tests::TraceCapture traces;
				ProbeSurface::onCreate = [] { return false; };
				EXPECT_EQ(this->add("failing"), nullptr);
				EXPECT_TRUE(traces.anyContains("Unable to create the surface 'failing' on the GPU !\nFramebuffer : Framebuffer size : 1000x500px"));
				ProbeSurface::onCreate = nullptr;
			}

			{
				const Ovl::Tests::TraceCapture traces;
				std::thread{[this] {
					EXPECT_EQ(this->add("b"), nullptr);
					EXPECT_FALSE(screen.bringToFront("a"));
					EXPECT_FALSE(screen.destroySurface("a"));
				}}.join();
				EXPECT_EQ(traces.count(Base::Severity::Error, "UIScreen", "UIScreen::createSurface() refused on the screen 'HUD': the surface stack is created, destroyed and reordered on the overlay's main thread only."), 1U);
				EXPECT_EQ(traces.count(Base::Severity::Error, "UIScreen", "UIScreen::destroySurface() refused on the screen 'HUD': the surface stack is created, destroyed and reordered on the overlay's main thread only."), 1U);
			}

			EXPECT_EQ(screen.stackOrder(), (Strings{"a"}));

			FramebufferProperties empty;
			UIScreen unsized{"Unsized", empty, harness.renderer(), true, true, std::this_thread::get_id()};
			const Ovl::Tests::TraceCapture traces;
			EXPECT_EQ(unsized.createSurface< ProbeSurface >("a", Surface::Rectangle{0, 0, 1, 1}, true, &log), nullptr);
			EXPECT_EQ(traces.count(Base::Severity::Error, "UIScreen", "The screen size are not initialized !"), 1U);
		}

		TEST_F(UIScreenTest, SurfaceCreationLeavesTheStackFreeForTheRenderingThreadDuringItsGPUWork)
		{
			ASSERT_NE(this->add("a"), nullptr);

			/* The GPU creation waits for a thread that reads the stack, as the rendering thread does every frame. */
			ProbeSurface::onCreate = [this] {
				auto reader = std::async(std::launch::async, [this] { return screen.inputTargets().surfaces.size() + screen.surfaces().size(); });

				return reader.wait_for(5s) == std::future_status::ready && reader.get() == 2U;
			};

			EXPECT_NE(this->add("b"), nullptr);
			EXPECT_EQ(screen.stackOrder(), (Strings{"a", "b"}));
		}

		TEST_F(UIScreenTest, KeyboardFollowsTheFocusThatClicksGive)
		{
			const auto left = this->add("left", {0.0F, 0.0F, 0.5F, 1.0F}, {"key", "press"});
			const auto right = this->add("right", {0.5F, 0.0F, 1.0F, 1.0F}, {"key"});
			ASSERT_NE(left, nullptr);
			ASSERT_NE(right, nullptr);

			/* No focus yet: nobody takes the key. */
			EXPECT_FALSE(screen.onKeyPress(65, 0, 0, false));
			EXPECT_TRUE(log.empty());

			EXPECT_TRUE(screen.onButtonPress(100.0F, 100.0F, 0, 0));
			EXPECT_FALSE(screen.onButtonRelease(100.0F, 100.0F, 0, 0));
			EXPECT_TRUE(left->isFocused());
			EXPECT_FALSE(right->isFocused());

			log.clear();
			EXPECT_TRUE(screen.onKeyPress(65, 0, 0, false));
			EXPECT_EQ(log, (Strings{"left:key"}));

			/* A click that hits nothing clears the focus of every surface it visited. */
			right->setGeometry({0.5F, 0.0F, 1.0F, 0.5F});
			EXPECT_FALSE(screen.onButtonPress(900.0F, 400.0F, 0, 0));
			EXPECT_FALSE(left->isFocused());
			EXPECT_FALSE(right->isFocused());

			log.clear();
			EXPECT_FALSE(screen.onKeyPress(65, 0, 0, false));
			EXPECT_TRUE(log.empty());
		}

		TEST_F(UIScreenTest, AConsumedPressCapturesThePointerAndOwesTheDeclinersTheirRelease)
		{
			const auto bottom = this->add("bottom", {0.0F, 0.0F, 0.5F, 0.5F}, {"press", "release", "move"});
			const auto top = this->add("top", {0.0F, 0.0F, 1.0F, 1.0F});
			ASSERT_NE(bottom, nullptr);
			ASSERT_NE(top, nullptr);

			EXPECT_TRUE(screen.onButtonPress(100.0F, 100.0F, 0, 0));
			EXPECT_EQ(log, (Strings{"top:press", "bottom:press"}));

			/* Held: moves off the bottom surface still reach it alone, without hover changes. */
			log.clear();
			EXPECT_TRUE(screen.onPointerMove(900.0F, 400.0F));
			EXPECT_EQ(log, (Strings{"bottom:move"}));

			log.clear();
			EXPECT_TRUE(screen.onButtonRelease(900.0F, 400.0F, 0, 0));
			EXPECT_EQ(log, (Strings{"bottom:release", "top:release"}));

			/* The capture has ended: the next move is routed by hit test, front to back. */
			log.clear();
			EXPECT_FALSE(screen.onPointerMove(900.0F, 400.0F));
			EXPECT_EQ(log, (Strings{"top:enter", "top:move"}));
		}

		TEST_F(UIScreenTest, CaptureLastsUntilTheLastButtonOfItsMaskIsReleased)
		{
			struct Case
			{
				const char * description;
				int32_t first;
				int32_t second;
				bool capturedAfterFirstRelease;
			};

			/* Buttons 0 and 8 share a bit: releasing either ends the capture. */
			const std::vector< Case > cases{
				{"two distinct buttons", 0, 1, true},
				{"buttons sharing a bit", 0, 8, false},
			};

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(testCase.description);

				screen.clearSurfaces();
				const auto target = this->add("target", {0.0F, 0.0F, 0.25F, 0.25F}, {"press", "release", "move"});
				ASSERT_NE(target, nullptr);

				EXPECT_TRUE(screen.onButtonPress(10.0F, 10.0F, testCase.first, 0));
				EXPECT_TRUE(screen.onButtonPress(900.0F, 400.0F, testCase.second, 0));
				EXPECT_TRUE(screen.onButtonRelease(900.0F, 400.0F, testCase.second, 0));

				log.clear();
				EXPECT_EQ(screen.onPointerMove(900.0F, 400.0F), testCase.capturedAfterFirstRelease);
				EXPECT_EQ(log, testCase.capturedAfterFirstRelease ? Strings{"target:move"} : Strings{});

				/* Off the surface: only a capture delivers the move and its answer. */
				if ( !testCase.capturedAfterFirstRelease )
				{
					EXPECT_FALSE(target->isPointerInside());
				}

				EXPECT_EQ(screen.onButtonRelease(900.0F, 400.0F, testCase.first, 0), testCase.capturedAfterFirstRelease);
				log.clear();
			}
		}

		TEST_F(UIScreenTest, AnUnconsumedPressStartsNoCaptureAndTheReleaseGoesByHitTest)
		{
			const auto lower = this->add("lower", {0.0F, 0.0F, 1.0F, 1.0F}, {"release"});
			const auto upper = this->add("upper", {0.0F, 0.0F, 0.5F, 0.5F});
			ASSERT_NE(lower, nullptr);
			ASSERT_NE(upper, nullptr);

			EXPECT_FALSE(screen.onButtonPress(100.0F, 100.0F, 0, 0));

			log.clear();
			EXPECT_TRUE(screen.onButtonRelease(900.0F, 400.0F, 0, 0));
			EXPECT_EQ(log, (Strings{"lower:release"}));
		}

		TEST_F(UIScreenTest, AnExclusiveSurfaceTakesEverythingUntilItIsDestroyed)
		{
			const auto back = this->add("back", {0.0F, 0.0F, 1.0F, 1.0F}, {"key", "press", "move", "wheel"});
			const auto exclusive = this->add("exclusive", {0.0F, 0.0F, 0.5F, 0.5F}, {"key", "press", "move"});
			ASSERT_NE(back, nullptr);
			ASSERT_NE(exclusive, nullptr);

			back->setFocused(true);
			ASSERT_TRUE(screen.setInputExclusiveSurface("exclusive"));

			/* Hidden, it consumes nothing and nobody else receives anything. */
			exclusive->setVisible(false);
			EXPECT_FALSE(screen.onKeyPress(65, 0, 0, false));
			EXPECT_FALSE(screen.onButtonPress(900.0F, 400.0F, 0, 0));
			EXPECT_FALSE(screen.onPointerMove(900.0F, 400.0F));
			EXPECT_FALSE(screen.onMouseWheel(900.0F, 400.0F, 0.0F, 1.0F, 0));
			EXPECT_TRUE(log.empty());

			/* Visible: a click inside it gives it the focus and the key. */
			exclusive->setVisible(true);
			EXPECT_TRUE(screen.onButtonPress(10.0F, 10.0F, 0, 0));
			EXPECT_TRUE(screen.onKeyPress(65, 0, 0, false));
			EXPECT_EQ(log, (Strings{"exclusive:press", "exclusive:key"}));

			/* A missing name keeps the designation. */
			EXPECT_FALSE(screen.setInputExclusiveSurface("missing"));
			EXPECT_EQ(screen.inputTargets().inputExclusiveSurface, exclusive);

			/* The test still holds the surface: out of the stack, it designates nothing any more. */
			ASSERT_TRUE(screen.destroySurface("exclusive"));
			EXPECT_EQ(screen.inputTargets().inputExclusiveSurface, nullptr);

			log.clear();
			EXPECT_TRUE(screen.onMouseWheel(900.0F, 400.0F, 0.0F, 1.0F, 0));
			EXPECT_TRUE(screen.onKeyPress(65, 0, 0, false));
			EXPECT_EQ(log, (Strings{"back:wheel", "back:key"}));
		}

		TEST_F(UIScreenTest, MovesEnterAndLeaveSurfacesAndFeedTheTap)
		{
			const auto tap = this->add("tap", {0.9F, 0.9F, 1.0F, 1.0F});
			const auto left = this->add("left", {0.0F, 0.0F, 0.5F, 1.0F}, {"move"});
			const auto right = this->add("right", {0.5F, 0.0F, 1.0F, 1.0F});
			ASSERT_TRUE(screen.setPointerMoveTapSurface("tap"));

			EXPECT_TRUE(screen.onPointerMove(100.0F, 100.0F));
			EXPECT_EQ(log, (Strings{"left:enter", "left:move", "tap:move"}));
			EXPECT_TRUE(left->isPointerInside());

			/* The right surface declines: the move goes on to the left one, which the pointer left. */
			log.clear();
			EXPECT_FALSE(screen.onPointerMove(700.0F, 100.0F));
			EXPECT_EQ(log, (Strings{"right:enter", "right:move", "left:leave", "tap:move"}));
			EXPECT_FALSE(left->isPointerInside());
			EXPECT_TRUE(right->isPointerInside());

			/* A surface that does not listen keeps its hover flag silently. */
			log.clear();
			right->setListeningPointer(false);
			EXPECT_FALSE(screen.onPointerMove(710.0F, 100.0F));
			EXPECT_EQ(log, (Strings{"tap:move"}));
		}

		TEST_F(UIScreenTest, BlockingSurfacesConsumeThePointerEventsOverThem)
		{
			const auto lower = this->add("lower", {0.0F, 0.0F, 1.0F, 1.0F}, {"press", "release", "move", "wheel"});
			const auto blocker = screen.createSurface< Tests::PlainSurface >("blocker", Surface::Rectangle{0.0F, 0.0F, 0.5F, 0.5F}, true);
			ASSERT_NE(blocker, nullptr);
			blocker->setListeningPointer(true);

			struct Case
			{
				bool blocks;
				Strings reached;
			};

			for ( const auto & testCase : std::vector< Case >{{true, {}}, {false, {"lower:enter", "lower:move", "lower:wheel", "lower:press", "lower:release"}}} )
			{
				blocker->setBlockingEvents(testCase.blocks);
				lower->setPointerInside(false);
				log.clear();

				/* Over the blocker, every pointer event is consumed there or goes on to the surface below. */
				EXPECT_TRUE(screen.onPointerMove(100.0F, 100.0F));
				EXPECT_TRUE(screen.onMouseWheel(100.0F, 100.0F, 0.0F, 1.0F, 0));
				EXPECT_TRUE(screen.onButtonPress(100.0F, 100.0F, 0, 0));
				EXPECT_TRUE(screen.onButtonRelease(100.0F, 100.0F, 0, 0));
				EXPECT_EQ(log, testCase.reached) << testCase.blocks;
			}

			/* Beside it, the blocker is not hit. */
			blocker->setBlockingEvents(true);
			log.clear();
			EXPECT_TRUE(screen.onMouseWheel(900.0F, 400.0F, 0.0F, 1.0F, 0));
			EXPECT_EQ(log, (Strings{"lower:wheel"}));
		}

		TEST_F(UIScreenTest, PrintsItsReportWithEverySurface)
		{
			EXPECT_EQ(to_string(screen), "UI screen 'HUD' data :\nIs visible : NO\nIs listening to the keyboard : YES\nIs listening to the mouse/pointer : YES\n"
				"Has input exclusive surface : [No]\nHas pointer-move tap surface : [No]\nNo surfaces present.\n");

			ASSERT_NE(this->add("a", {0.25F, 0.25F, 0.75F, 0.75F}), nullptr);
			ASSERT_TRUE(screen.setPointerMoveTapSurface("a"));

			const auto report = to_string(screen);
			EXPECT_NE(report.find("Has pointer-move tap surface : a\nSurfaces : \n" + std::string(78, '=') + "\nSurface 'a' [stack-depth:0] Axis-Aligned rectangle data :"), std::string::npos) << report;
		}
	}
}
