#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Console/CommandResult.hpp"
#include "Console/Controller.hpp"
#include "Scenes/SceneFrameTesting.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/ProjectedHull.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"

/*
 * The renderer's capture commands over a scene rendered on lavapipe: the screenshot shows a cube where the test's own
 * projection of its corners puts it, and a temporal capture's command, run once its trigger frame is captured, moves
 * the camera between the first and the last frame of the same capture.
 */

namespace Ovl::Graphics
{
	namespace
	{
		namespace fs = std::filesystem;

		using namespace std::chrono_literals;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;

		constexpr uint32_t FrameSize{128};
		constexpr float VerticalFieldOfView{85.0F};
		constexpr float EyeDistance{3.0F};
		constexpr float CubeHalf{0.5F};
		constexpr std::array< float, 4 > CubeColour{0.9F, 0.6F, 0.2F, 1.0F};
		const Vector3 CubePosition{1.0F, 0.75F, 0.0F};

		/* The cube's projection from an eye on the axis of view, 85° over the square frame. */
		Tests::PixelMask
		hullMask (const Vector3 & eye)
		{
			return Tests::projectedCubeMask(CubePosition, CubeHalf, {eye, VerticalFieldOfView, FrameSize});
		}

		Tests::PixelMask
		drawnMask (const fs::path & path)
		{
			return Tests::drawnMask(path, FrameSize);
		}

		std::string
		bounds (const Tests::PixelMask & mask)
		{
			return Tests::maskBounds(mask, FrameSize);
		}

		using Tests::intersectionOverUnion;

		/* A scene with an unlit cube off the axis, the camera 3 m away with an 85° field of view, the renderer's console
		 * object under "Core" of a console; a loop thread plays the logics and rendering threads, and moves the camera
		 * when "Core.Probe.moveCamera()" asked it to. */
		class RendererConsoleSceneTest : public Tests::SceneFrameTesting::Fixture
		{
			protected:

				RendererConsoleSceneTest () : Fixture{FrameSize, "Main", 50.0F} { }

				void
				SetUp () override
				{
					/* The captures go to the scratch home's user data. */
					m_environment.redirectHome(m_scratch.path().string());
					ASSERT_TRUE(m_renderer.platform().primaryServices().initialize());

					Fixture::SetUp();

					if ( this->HasFatalFailure() || this->IsSkipped() )
					{
						return;
					}

					m_camera->setTechnicalFieldOfView(VerticalFieldOfView);
					m_camera->move(Frame{Vector3{0.0F, 0.0F, EyeDistance}});

					const auto mesh = this->mesh("ConsoleCube", this->cube("ConsoleCubeGeometry"), this->solid("ConsoleSolid", CubeColour));
					const auto entity = m_scene->createStaticEntity("Cube", Frame{CubePosition});
					ASSERT_NE(entity, nullptr);
					ASSERT_NE(entity->componentBuilder< Scenes::Component::Visual >("Look").build(mesh, RenderableInstance::Lighting::Disabled), nullptr);
					m_entities.push_back(entity);

					m_probe.bindCommand("moveCamera", "Moves the camera 1 m to the right at the next frame.", Console::CommandHint::None, [this] () {
						m_moveRequested = true;

						return Console::CommandResult::success("camera moved");
					});

					m_controller = std::make_unique< Console::Controller >(m_renderer.platform().primaryServices());
					ASSERT_TRUE(this->renderer().registerToObject(m_core));
					ASSERT_TRUE(m_probe.registerToObject(m_core));
					ASSERT_TRUE(m_core.registerToConsole(*m_controller));
					ASSERT_TRUE(m_controller->initialize());

					m_loop = std::jthread{[this] (const std::stop_token & stop) {
						while ( !stop.stop_requested() )
						{
							if ( m_moveRequested.exchange(false) )
							{
								m_camera->move(Frame{Vector3{1.0F, 0.0F, EyeDistance}});
							}

							m_scene->publishStateForRendering();

							if ( this->renderer().beginFrame() )
							{
								this->renderer().renderFrame(m_scene, nullptr, nullptr);
							}

							/* A paced loop: the command of a temporal capture lands between its frames. */
							std::this_thread::sleep_for(30ms);
						}
					}};
				}

				void
				TearDown () override
				{
					if ( m_loop.joinable() )
					{
						m_loop.request_stop();
						m_loop.join();
					}

					if ( m_controller != nullptr )
					{
						m_controller->terminate();
					}

					this->renderer().unregisterFromParent();
					Fixture::TearDown();
				}

				Tests::ScratchDirectory m_scratch;
				Tests::ScopedEnvironment m_environment;
				Tests::TestControllable m_core{"Core"};
				Tests::TestControllable m_probe{"Probe"};
				std::unique_ptr< Console::Controller > m_controller;
				std::atomic_bool m_moveRequested{false};
				std::jthread m_loop;
		};
	}

	TEST_F(RendererConsoleSceneTest, AScreenshotShowsTheCubeWhereItsProjectionLies)
	{
		const auto reply = Tests::runCommand(m_core, "RendererService.screenshot()");
		ASSERT_TRUE(reply.success) << (reply.messages.empty() ? "" : reply.messages[0]);
		ASSERT_EQ(reply.kinds, (std::vector< Console::OutputKind >{Console::OutputKind::Image}));

		const fs::path path{reply.messages[0].substr(std::string{"Screenshot saved: "}.size())};
		const auto expected = hullMask({0.0F, 0.0F, EyeDistance});
		ASSERT_GT(std::ranges::count(expected, true), 200);
		const auto drawn = drawnMask(path);
		EXPECT_GE(intersectionOverUnion(drawn, expected), 0.95) << "drawn " << bounds(drawn) << ", projected " << bounds(expected);
	}

	TEST_F(RendererConsoleSceneTest, ATemporalCaptureShowsTheOldViewFirstAndTheCommandsViewLast)
	{
		const auto reply = Tests::runCommand(m_core, "RendererService.temporalCapture(4, 2, \"Core.Probe.moveCamera()\")");
		ASSERT_TRUE(reply.success) << (reply.messages.empty() ? "" : reply.messages[0]);

		std::smatch match;
		ASSERT_TRUE(std::regex_match(reply.messages[0], match, std::regex{"Temporal capture of 4 consecutive frames saved:\n  Ran after frame #1: Core\\.Probe\\.moveCamera\\(\\)\n"
			"    camera moved\n  (.*)-0\\.png\n  .*-1\\.png\n  .*-2\\.png\n  .*-3\\.png"})) << reply.messages[0];

		const auto before = hullMask({0.0F, 0.0F, EyeDistance});
		const auto after = hullMask({1.0F, 0.0F, EyeDistance});
		ASSERT_LT(intersectionOverUnion(before, after), 0.5) << "the two views must tell apart";

		const auto first = drawnMask(match[1].str() + "-0.png");
		const auto last = drawnMask(match[1].str() + "-3.png");
		EXPECT_GE(intersectionOverUnion(first, before), 0.95) << "frame 0 shows the old view: drawn " << bounds(first) << ", projected " << bounds(before);
		EXPECT_GE(intersectionOverUnion(last, after), 0.95) << "frame 3 shows the new view: drawn " << bounds(last) << ", projected " << bounds(after);
	}
}
