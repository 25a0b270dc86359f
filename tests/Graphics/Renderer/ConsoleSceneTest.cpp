#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Base/PixelFactory/FileIO.hpp"
#include "Console/CommandResult.hpp"
#include "Console/Controller.hpp"
#include "Scenes/SceneFrameTesting.hpp"
#include "Support/ConsoleObjects.hpp"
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
		using Point = std::array< double, 2 >;

		constexpr uint32_t FrameSize{128};
		constexpr float VerticalFieldOfView{85.0F};
		constexpr float EyeDistance{3.0F};
		constexpr float CubeHalf{0.5F};
		constexpr std::array< float, 4 > CubeColour{0.9F, 0.6F, 0.2F, 1.0F};
		const Vector3 CubePosition{1.0F, 0.75F, 0.0F};

		/* The pixel position of a world point for an eye at `eye` looking down -Z with a vertical field of view of
		 * VerticalFieldOfView over a square frame: x to the right, y downwards from the top row. */
		Point
		pixelOf (const Vector3 & point, const Vector3 & eye)
		{
			const double scale = 1.0 / std::tan(VerticalFieldOfView * std::numbers::pi / 360.0);
			const double depth = eye[2] - point[2];
			const double x = (point[0] - eye[0]) * scale / depth;
			const double y = (point[1] - eye[1]) * scale / depth;

			return {(x * 0.5 + 0.5) * FrameSize, (0.5 - y * 0.5) * FrameSize};
		}

		double
		cross (const Point & origin, const Point & a, const Point & b)
		{
			return (a[0] - origin[0]) * (b[1] - origin[1]) - (a[1] - origin[1]) * (b[0] - origin[0]);
		}

		/* The convex hull of the cube's eight projected corners (monotone chain), counter-clockwise in pixel axes. */
		std::vector< Point >
		projectedHull (const Vector3 & eye)
		{
			std::vector< Point > corners;

			for ( const float dx : {-CubeHalf, CubeHalf} )
			{
				for ( const float dy : {-CubeHalf, CubeHalf} )
				{
					for ( const float dz : {-CubeHalf, CubeHalf} )
					{
						corners.push_back(pixelOf({CubePosition[0] + dx, CubePosition[1] + dy, CubePosition[2] + dz}, eye));
					}
				}
			}

			std::ranges::sort(corners);
			std::vector< Point > hull(2 * corners.size());
			size_t count = 0;

			for ( const auto & corner : corners )
			{
				while ( count >= 2 && cross(hull[count - 2], hull[count - 1], corner) <= 0.0 ) { --count; }
				hull[count++] = corner;
			}

			for ( size_t index = corners.size() - 1, lower = count + 1; index-- > 0; )
			{
				while ( count >= lower && cross(hull[count - 2], hull[count - 1], corners[index]) <= 0.0 ) { --count; }
				hull[count++] = corners[index];
			}

			hull.resize(count - 1);

			return hull;
		}

		/* Which pixel centres the hull covers, row-major. */
		std::vector< bool >
		hullMask (const Vector3 & eye)
		{
			const auto hull = projectedHull(eye);
			std::vector< bool > mask(static_cast< size_t >(FrameSize) * FrameSize, false);

			for ( uint32_t y = 0; y < FrameSize; ++y )
			{
				for ( uint32_t x = 0; x < FrameSize; ++x )
				{
					const Point centre{x + 0.5, y + 0.5};
					bool inside = true;

					for ( size_t edge = 0; edge < hull.size() && inside; ++edge )
					{
						inside = cross(hull[edge], hull[(edge + 1) % hull.size()], centre) >= 0.0;
					}

					mask[static_cast< size_t >(y) * FrameSize + x] = inside;
				}
			}

			return mask;
		}

		/* The pixels of a PNG that differ from the black clear colour. */
		std::vector< bool >
		drawnMask (const fs::path & path)
		{
			Base::PixelFactory::Pixmap< uint8_t > pixmap;
			EXPECT_TRUE(Base::PixelFactory::FileIO::read(path, pixmap)) << path;
			EXPECT_EQ(pixmap.width(), FrameSize);
			EXPECT_EQ(pixmap.height(), FrameSize);
			std::vector< bool > mask(static_cast< size_t >(FrameSize) * FrameSize, false);

			if ( pixmap.width() != FrameSize || pixmap.height() != FrameSize )
			{
				return mask;
			}

			for ( uint32_t y = 0; y < FrameSize; ++y )
			{
				const auto * row = pixmap.row(y);

				for ( uint32_t x = 0; x < FrameSize; ++x )
				{
					const auto * pixel = row + static_cast< size_t >(x) * pixmap.channelCount();
					mask[static_cast< size_t >(y) * FrameSize + x] = std::max({pixel[0], pixel[1], pixel[2]}) > 16;
				}
			}

			return mask;
		}

		/* "x0..x1 × y0..y1" of the set pixels, for the failure messages. */
		std::string
		bounds (const std::vector< bool > & mask)
		{
			uint32_t x0 = FrameSize;
			uint32_t y0 = FrameSize;
			uint32_t x1 = 0;
			uint32_t y1 = 0;

			for ( uint32_t index = 0; index < mask.size(); ++index )
			{
				if ( mask[index] )
				{
					x0 = std::min(x0, index % FrameSize);
					x1 = std::max(x1, index % FrameSize);
					y0 = std::min(y0, index / FrameSize);
					y1 = std::max(y1, index / FrameSize);
				}
			}

			return std::to_string(x0) + ".." + std::to_string(x1) + " x " + std::to_string(y0) + ".." + std::to_string(y1);
		}

		double
		intersectionOverUnion (const std::vector< bool > & drawn, const std::vector< bool > & expected)
		{
			size_t both = 0;
			size_t either = 0;

			for ( size_t index = 0; index < drawn.size(); ++index )
			{
				both += drawn[index] && expected[index] ? 1 : 0;
				either += drawn[index] || expected[index] ? 1 : 0;
			}

			return either == 0 ? 0.0 : static_cast< double >(both) / static_cast< double >(either);
		}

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
