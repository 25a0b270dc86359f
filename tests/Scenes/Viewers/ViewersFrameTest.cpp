#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Manager.hpp"
#include "Graphics/Renderable/AbstractBackground.hpp"
#include "Graphics/RenderableInstance/InstanceTesting.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Input/Manager.hpp"
#include "Notifier.hpp"
#include "Overlay/Manager.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Manager.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/OrbitController.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/Viewers/ImageViewer.hpp"
#include "Scenes/Viewers/ModelViewer.hpp"
#include "Settings.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/Loaders/WADParser.hpp"
#include "Scenes/Loaders/WADTesting.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/GLTFCube.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Device.hpp"

/*
 * The viewers' scenes in the renderer's frame, on a window-less square swap chain over lavapipe (validation on): a
 * model file of assimp's test models framed and lit by the model viewer, turned and zoomed through its orbit camera,
 * and a picture made by ImageMagick shown by the image viewer. The expected silhouettes are projected by the test
 * from the box's corners and the camera the viewer placed.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Vector4 = Base::Math::Vector< 4, float >;
		using Matrix4 = Base::Math::Matrix< 4, float >;
		using Viewers::ImageViewer;
		using Viewers::ModelViewer;

		constexpr uint32_t FrameSize{128};

		/**
		 * @brief Frames what createScene() left to frame, as the core's main loop does once the content is ready:
		 * createScene() waits a quarter of a second for it, and a sanitized build takes longer to make it ready.
		 */
		void
		settlePendingFraming (ModelViewer & viewer, const Manager & manager)
		{
			auto pending = viewer.takePendingFraming();
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{60};

			while ( pending.pending() && std::chrono::steady_clock::now() < deadline )
			{
				ModelViewer::settleFraming(manager, pending);
				std::this_thread::sleep_for(std::chrono::milliseconds{10});
			}
		}

		/** @brief An RGBA8 frame with its size. */
		struct Frame
		{
			std::vector< uint8_t > rgba;
			uint32_t size{FrameSize};

			[[nodiscard]]
			const uint8_t * at (uint32_t x, uint32_t y) const { return &rgba[(static_cast< size_t >(y) * size + x) * 4]; }

			/** @brief Whether the pixel is the clear colour (black) within 2/255. */
			[[nodiscard]]
			bool isClear (uint32_t x, uint32_t y) const
			{
				const auto * pixel = this->at(x, y);

				return pixel[0] <= 2 && pixel[1] <= 2 && pixel[2] <= 2;
			}

			/** @brief The mean of the three channels over the 5 × 5 pixels around a point. */
			[[nodiscard]]
			float brightness (float x, float y) const
			{
				float sum = 0.0F;
				int count = 0;

				for ( int dy = -2; dy <= 2; ++dy )
				{
					for ( int dx = -2; dx <= 2; ++dx )
					{
						const auto px = static_cast< uint32_t >(std::clamp(static_cast< int >(x) + dx, 0, static_cast< int >(size) - 1));
						const auto py = static_cast< uint32_t >(std::clamp(static_cast< int >(y) + dy, 0, static_cast< int >(size) - 1));
						const auto * pixel = this->at(px, py);
						sum += (static_cast< float >(pixel[0]) + pixel[1] + pixel[2]) / 3.0F;
						++count;
					}
				}

				return sum / static_cast< float >(count);
			}
		};

		/** @brief The bounds of the pixels that are not the clear colour; min > max when there are none. */
		struct Extent
		{
			int minX{std::numeric_limits< int >::max()};
			int minY{std::numeric_limits< int >::max()};
			int maxX{-1};
			int maxY{-1};

			[[nodiscard]] float width () const noexcept { return static_cast< float >(maxX - minX + 1); }
			[[nodiscard]] float height () const noexcept { return static_cast< float >(maxY - minY + 1); }
			[[nodiscard]] float centreX () const noexcept { return (static_cast< float >(minX + maxX) + 1.0F) * 0.5F; }
			[[nodiscard]] float centreY () const noexcept { return (static_cast< float >(minY + maxY) + 1.0F) * 0.5F; }
		};

		Extent
		drawnExtent (const Frame & frame)
		{
			Extent extent;

			for ( uint32_t y = 0; y < frame.size; ++y )
			{
				for ( uint32_t x = 0; x < frame.size; ++x )
				{
					if ( !frame.isClear(x, y) )
					{
						extent.minX = std::min(extent.minX, static_cast< int >(x));
						extent.maxX = std::max(extent.maxX, static_cast< int >(x));
						extent.minY = std::min(extent.minY, static_cast< int >(y));
						extent.maxY = std::max(extent.maxY, static_cast< int >(y));
					}
				}
			}

			return extent;
		}

		/** @brief Something is drawn, its extent centred within 5 % of the frame's side. */
		void
		expectDrawnAtTheCentre (const Frame & frame)
		{
			const auto extent = drawnExtent(frame);
			ASSERT_GE(extent.maxX, 0) << "nothing was drawn";
			EXPECT_NEAR(extent.centreX(), FrameSize * 0.5F, FrameSize * 0.05F);
			EXPECT_NEAR(extent.centreY(), FrameSize * 0.5F, FrameSize * 0.05F);
		}

		/** @brief The orbit position the camera node must take: target + D (cos p sin y, sin p, cos p cos y). */
		Vector3
		orbitPosition (const Vector3 & target, float distance, float yaw, float pitch)
		{
			return target + Vector3{std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw)} * distance;
		}

		/** @brief The vertical field of view of a 50 mm lens on the 36 mm sensor (a height two thirds of its width), in radians. */
		float
		viewerFieldOfView ()
		{
			return 2.0F * std::atan((Component::Camera::DefaultSensorWidth * 2.0F / 3.0F) / (2.0F * 50.0F));
		}

		class ViewersFrameTest : public Tests::InstanceTesting::Fixture
		{
			protected:

				void
				SetUp () override
				{
					auto & settings = m_renderer.platform().settings();
					settings.set< int >("Core/Video/Window/Width", static_cast< int >(FrameSize));
					settings.set< int >("Core/Video/Window/Height", static_cast< int >(FrameSize));
					/* The framing is measured on what differs from the clear colour: these views draw no background. The
					 * shipped background is viewed by its own fixture, which leaves the key unset. */
					if ( !m_shippedBackground )
					{
						settings.set< std::string >(ModelViewer::BackgroundKey, std::string{});
					}

					Tests::InstanceTesting::Fixture::SetUp();

					if ( this->HasFatalFailure() || this->IsSkipped() )
					{
						return;
					}

					ASSERT_NE(this->renderer().swapChain(), nullptr);
					ASSERT_EQ(this->renderer().swapChain()->width(), FrameSize);

					this->renderer().createDefaultResources(this->resources());
					m_input = std::make_unique< Input::Manager >(m_renderer.platform().primaryServices(), m_renderer.platform().window());
					m_overlay = std::make_unique< Overlay::Manager >(m_renderer.platform().primaryServices(), this->resources());
					m_notifier = std::make_unique< Notifier >(*m_overlay, 0);
					m_manager = std::make_unique< Manager >(m_renderer.platform().primaryServices(), this->resources(), *m_input, m_audio, *m_notifier);
					ASSERT_TRUE(m_manager->initialize());
				}

				void
				TearDown () override
				{
					if ( this->renderer().device() != nullptr )
					{
						this->renderer().device()->waitIdle("ViewersFrameTest");
					}

					if ( m_manager != nullptr )
					{
						static_cast< void >(m_manager->terminate());
					}

					m_manager.reset();
					m_notifier.reset();
					m_overlay.reset();
					m_input.reset();
					this->renderer().deferredDestructor().flush();
					this->renderer().clearDefaultResources();
					Tests::InstanceTesting::Fixture::TearDown();
				}

				[[nodiscard]]
				Settings & settings () { return m_renderer.platform().settings(); }

				/** @brief Whether the renderable the static entity's visual of the same name shows has loaded. */
				[[nodiscard]]
				static bool
				isShown (const Scene & scene, const std::string & name)
				{
					const auto entity = scene.findStaticEntity(name);
					const auto visual = entity != nullptr ? std::dynamic_pointer_cast< Component::Visual >(entity->getComponent(name)) : nullptr;
					const auto instance = visual != nullptr ? visual->getRenderableInstance() : nullptr;

					return instance != nullptr && instance->renderable() != nullptr && instance->renderable()->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation);
				}

				/** @brief A few logic cycles (the camera follows its node), then one frame presented and read back. */
				Frame
				renderActiveScene ()
				{
					const auto scene = m_manager->activeScene();
					EXPECT_NE(scene, nullptr);

					if ( scene == nullptr )
					{
						return {};
					}

					for ( int step = 0; step < 3; ++step )
					{
						scene->processLogics(++m_cycle, false);
					}

					scene->publishStateForRendering();

					EXPECT_TRUE(this->renderer().beginFrame());
					this->renderer().renderFrame(scene, nullptr, nullptr);

					return {Tests::presentedImage(this->renderer()), FrameSize};
				}

				/**
				 * @brief The pixel of a world point seen from the viewer's camera node looking at the origin, through a
				 * perspective of the viewer's field of view with +Y up on screen (row 0 at the top).
				 */
				[[nodiscard]]
				static std::array< float, 2 >
				pixelOf (const Scene & scene, const Vector3 & point)
				{
					const auto eye = scene.root()->findChild("ViewerCamera")->getWorldCoordinates().position();
					const auto forward = (Vector3{0.0F, 0.0F, 0.0F} - eye).normalized();
					const auto right = Vector3::crossProduct(forward, Vector3{0.0F, 1.0F, 0.0F}).normalized();
					const auto up = Vector3::crossProduct(right, forward);
					const auto relative = point - eye;
					const float depth = Vector3::dotProduct(relative, forward);
					const float scale = std::tan(viewerFieldOfView() * 0.5F) * depth;

					return {(1.0F + Vector3::dotProduct(relative, right) / scale) * 0.5F * FrameSize, (1.0F - Vector3::dotProduct(relative, up) / scale) * 0.5F * FrameSize};
				}

				/** @brief The projected height, in pixels, of the box of side 1 at the origin (its 8 corners). */
				[[nodiscard]]
				static float
				projectedBoxHeight (const Scene & scene)
				{
					float top = std::numeric_limits< float >::max();
					float bottom = -std::numeric_limits< float >::max();

					for ( const float x : {-0.5F, 0.5F} )
					{
						for ( const float y : {-0.5F, 0.5F} )
						{
							for ( const float z : {-0.5F, 0.5F} )
							{
								const auto pixel = pixelOf(scene, {x, y, z});
								top = std::min(top, pixel[1]);
								bottom = std::max(bottom, pixel[1]);
							}
						}
					}

					return bottom - top;
				}

				/** @brief Opens box.obj in the model viewer and enables its scene. */
				std::shared_ptr< Scene >
				viewBox ()
				{
					return this->viewModel(Tests::RenderableTesting::AssimpModels / "box.obj");
				}

				/** @brief Opens a model file in the model viewer and enables its scene once its mesh is shown. */
				std::shared_ptr< Scene >
				viewModel (const std::filesystem::path & path)
				{
					ModelViewer viewer{this->resources(), *m_manager, this->settings()};
					auto scene = viewer.createScene(path);
					EXPECT_NE(scene, nullptr);
					settlePendingFraming(viewer, *m_manager);

					if ( scene != nullptr )
					{
						EXPECT_TRUE(m_manager->enableScene(scene));
						EXPECT_TRUE(viewer.animationNames().empty());
						/* The framing waited for the geometry's extents; the mesh may still wait for its material. */
						EXPECT_TRUE(Tests::eventually([&scene] { return isShown(*scene, "Model"); }, std::chrono::seconds{5}));
					}

					return scene;
				}

				/** @brief A picture of ImageMagick: the left half in one colour, the right half in another. */
				std::filesystem::path
				picture (const std::string & name, uint32_t width, uint32_t height, const std::string & left, const std::string & right)
				{
					const auto path = m_directory.path() / name;
					const auto half = std::to_string(width / 2) + "x" + std::to_string(height);
					EXPECT_EQ(Tests::runTool({"convert", "-size", half, "xc:" + left, "-size", half, "xc:" + right, "+append", "PNG32:" + path.string()}), 0);

					return path;
				}

				bool m_shippedBackground{false};
				Tests::ScratchDirectory m_directory;
				Audio::Manager m_audio;
				std::unique_ptr< Input::Manager > m_input;
				std::unique_ptr< Overlay::Manager > m_overlay;
				std::unique_ptr< Notifier > m_notifier;
				std::unique_ptr< Manager > m_manager;
				uint64_t m_cycle{0};
		};

		/* The viewer with the shipped background setting (the key unset). */
		class ViewersShippedBackgroundFrameTest : public ViewersFrameTest
		{
			protected:

				ViewersShippedBackgroundFrameTest () { m_shippedBackground = true; }
		};
	}

	TEST_F(ViewersFrameTest, ABoxFileIsFramedAtTheCentreAndItsKeyLitTopOutshinesItsSides)
	{
		const Tests::TraceCapture traces;
		const auto scene = this->viewBox();
		ASSERT_NE(scene, nullptr);
		EXPECT_EQ(scene->background(), nullptr) << "no background asked for";
		EXPECT_FALSE(traces.anyContains("No skybox resource named"));
		EXPECT_EQ(scene->name(), ModelViewer::SceneName);
		ASSERT_NE(scene->findStaticEntity("Model"), nullptr);

		/* The framing: the sphere around the box (radius √3 / 2) at its centre, yaw 0.785, pitch 0.3, 1.2 r / sin(φ / 2) away. */
		const float radius = std::sqrt(3.0F) * 0.5F;
		const float distance = 1.2F * radius / std::sin(viewerFieldOfView() * 0.5F);
		const auto & orbit = scene->orbitController();
		EXPECT_NEAR(orbit.distance(), distance, 1e-4F);
		EXPECT_NEAR(orbit.minimumDistance(), 0.05F * radius, 1e-6F);
		EXPECT_NEAR(orbit.maximumDistance(), 20.0F * radius, 1e-5F);

		const auto frame = this->renderActiveScene();
		ASSERT_EQ(frame.rgba.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);

		/* The border is the clear colour. */
		for ( uint32_t index = 0; index < FrameSize; ++index )
		{
			ASSERT_TRUE(frame.isClear(index, 0) && frame.isClear(index, FrameSize - 1) && frame.isClear(0, index) && frame.isClear(FrameSize - 1, index)) << "border pixel " << index;
		}

		/* The box is centred within 5 % and takes 30 to 95 % of the height, as its projected corners say. */
		const auto extent = drawnExtent(frame);
		ASSERT_GE(extent.maxX, 0) << "nothing was drawn";
		EXPECT_NEAR(extent.centreX(), FrameSize * 0.5F, FrameSize * 0.05F);
		EXPECT_NEAR(extent.centreY(), FrameSize * 0.5F, FrameSize * 0.05F);
		EXPECT_GE(extent.height(), FrameSize * 0.30F);
		EXPECT_LE(extent.height(), FrameSize * 0.95F);

		/* Lit within the range of the frame: the pinned exposure of the camera neither blacks nor whitens the faces. */
		uint8_t brightest = 0;
		float sum = 0.0F;
		size_t covered = 0;

		for ( uint32_t y = 0; y < FrameSize; ++y )
		{
			for ( uint32_t x = 0; x < FrameSize; ++x )
			{
				if ( !frame.isClear(x, y) )
				{
					brightest = std::max({brightest, frame.at(x, y)[0], frame.at(x, y)[1], frame.at(x, y)[2]});
					sum += frame.brightness(static_cast< float >(x), static_cast< float >(y));
					++covered;
				}
			}
		}

		ASSERT_GT(covered, 0U);
		EXPECT_LT(brightest, 250) << "saturated";
		EXPECT_GT(sum / static_cast< float >(covered), 20.0F) << "too dark";

		/* The key light above lights the top face more than the two sides the camera sees. box.obj gives no normals nor
		 * smoothing group: each face keeps its flat normal, and the sides, lit and seen alike (the lights and the camera
		 * are symmetric about the plane x = z), agree. */
		const auto top = pixelOf(*scene, {0.0F, 0.5F, 0.0F});
		const auto sideX = pixelOf(*scene, {0.5F, 0.0F, 0.0F});
		const auto sideZ = pixelOf(*scene, {0.0F, 0.0F, 0.5F});
		const float topBrightness = frame.brightness(top[0], top[1]);

		EXPECT_GE(topBrightness, 1.1F * frame.brightness(sideX[0], sideX[1])) << "top " << topBrightness;
		EXPECT_GE(topBrightness, 1.1F * frame.brightness(sideZ[0], sideZ[1])) << "top " << topBrightness;
		EXPECT_NEAR(frame.brightness(sideX[0], sideX[1]), frame.brightness(sideZ[0], sideZ[1]), 0.05F * frame.brightness(sideZ[0], sideZ[1]));
	}

	/*
	 * The shipped background setting (the key left unset): the viewer stands the model before the engine's own
	 * "GreenLandscape" sky box, with no word of a missing one. The viewer looks down on the model (pitch 0.3 with a
	 * half field of view of 0.24): every corner of the frame shows the land below the horizon, neither black nor white
	 * and green above red and blue, and the box is still drawn at the centre in its own colours.
	 */
	TEST_F(ViewersShippedBackgroundFrameTest, TheModelStandsBeforeTheEnginesGreenLandscape)
	{

		const Tests::TraceCapture traces;
		const auto scene = this->viewBox();
		ASSERT_NE(scene, nullptr);
		ASSERT_NE(scene->background(), nullptr);
		EXPECT_EQ(scene->background()->name(), ModelViewer::DefaultBackground);
		EXPECT_FALSE(traces.anyContains("No skybox resource named"));
		ASSERT_TRUE(Tests::eventually([&scene] { return scene->background()->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation); }, std::chrono::seconds{10}));

		const auto frame = this->renderActiveScene();
		ASSERT_EQ(frame.rgba.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);

		for ( const auto & [x, y] : std::array< std::array< uint32_t, 2 >, 4 >{{{0, 0}, {FrameSize - 1, 0}, {0, FrameSize - 1}, {FrameSize - 1, FrameSize - 1}}} )
		{
			const auto * pixel = frame.at(x, y);
			SCOPED_TRACE("corner (" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(pixel[0]) + ", " + std::to_string(pixel[1]) + ", " + std::to_string(pixel[2]));

			EXPECT_GT(pixel[1], 20) << "black";
			EXPECT_LT(pixel[1], 250) << "white";
			EXPECT_GT(pixel[1], pixel[0]) << "green land";
			EXPECT_GT(pixel[1], pixel[2]) << "green land";
		}

		/* The box's top face at the centre column is not the land behind it. */
		const auto top = pixelOf(*scene, {0.0F, 0.5F, 0.0F});
		const auto * centre = frame.at(static_cast< uint32_t >(top[0]), static_cast< uint32_t >(top[1]) + 1);
		const auto * corner = frame.at(0, 0);
		EXPECT_GT(std::abs(static_cast< int >(centre[0]) - corner[0]) + std::abs(static_cast< int >(centre[1]) - corner[1]) + std::abs(static_cast< int >(centre[2]) - corner[2]), 30);
	}

	TEST_F(ViewersFrameTest, ADragTurnsTheViewerCameraAndWheelStepsMoveItAway)
	{
		const auto scene = this->viewBox();
		ASSERT_NE(scene, nullptr);

		auto & orbit = scene->orbitController();
		const float distance = orbit.distance();
		const auto before = this->renderActiveScene();
		const auto heightBefore = drawnExtent(before).height();
		const auto projectedBefore = projectedBoxHeight(*scene);

		/* 100 pixels to the right: the yaw goes from 0.785 down by 100 × 0.005. */
		ASSERT_TRUE(orbit.onButtonPress(60.0F, 60.0F, 0, 0));
		ASSERT_TRUE(orbit.onPointerMove(160.0F, 60.0F));
		ASSERT_TRUE(orbit.onButtonRelease(160.0F, 60.0F, 0, 0));
		EXPECT_NEAR(orbit.yaw(), 0.285F, 1e-5F);

		const auto camera = scene->root()->findChild("ViewerCamera");
		ASSERT_NE(camera, nullptr);
		const auto expected = orbitPosition({0.0F, 0.0F, 0.0F}, distance, 0.285F, 0.3F);
		const auto position = camera->getWorldCoordinates().position();

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			EXPECT_NEAR(position[axis], expected[axis], 1e-4F * distance) << "axis " << axis;
		}

		/* Three wheel steps down: 1.2³ times farther, the box 1.2³ times smaller on screen within 5 %. */
		for ( int step = 0; step < 3; ++step )
		{
			ASSERT_TRUE(orbit.onMouseWheel(60.0F, 60.0F, 0.0F, -1.0F, 0));
		}

		EXPECT_NEAR(orbit.distance(), distance * 1.728F, 1e-3F * distance);

		const auto after = this->renderActiveScene();
		const auto heightAfter = drawnExtent(after).height();
		ASSERT_GT(heightAfter, 0.0F);
		/* The perspective makes the near corners shrink a little more than the distance grows. */
		const auto projectedRatio = projectedBefore / projectedBoxHeight(*scene);
		EXPECT_NEAR(heightBefore / heightAfter, projectedRatio, projectedRatio * 0.05F) << heightBefore << " then " << heightAfter << " pixels";
		EXPECT_NEAR(heightBefore / heightAfter, 1.728F, 1.728F * 0.1F);
	}

	/*
	 * The zoom's claim on screen: a flat square written by the test, centred at the origin and facing the camera the
	 * drag leaves (yaw 0.285, pitch 0.3). Every point of it is at the camera's distance from the target, so its drawn
	 * height is exactly proportional to 1 / distance: three wheel steps down make it 1.2³ = 1.728 times smaller. The 5 %
	 * tolerance covers the rasterisation of its edges to whole pixels: ±1 of the about 68 rows it covers before and 40
	 * after, 1.5 % and 2.5 %. A box would not do: its near corners shrink by more than the distance grows.
	 */
	TEST_F(ViewersFrameTest, ThreeWheelStepsDownShrinkAFlatModelFacingTheCameraBy1Point2Cubed)
	{
		const float yaw = 0.285F;
		const float pitch = 0.3F;
		const Vector3 toCamera{std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
		const Vector3 right{std::cos(yaw), 0.0F, -std::sin(yaw)};
		const auto up = Vector3::crossProduct(toCamera, right);
		std::string text;

		/* Counter-clockwise seen from the camera, so that the viewer's back-face culling keeps it. */
		for ( const auto & corner : {(right + up) * -0.5F, (right - up) * 0.5F, (right + up) * 0.5F, (up - right) * 0.5F} )
		{
			text += "v " + std::to_string(corner[0]) + " " + std::to_string(corner[1]) + " " + std::to_string(corner[2]) + "\n";
		}

		text += "f 1 2 3 4\n";
		const auto scene = this->viewModel(m_directory.write("square.obj", text));
		ASSERT_NE(scene, nullptr);

		auto & orbit = scene->orbitController();
		ASSERT_TRUE(orbit.onButtonPress(60.0F, 60.0F, 0, 0));
		ASSERT_TRUE(orbit.onPointerMove(160.0F, 60.0F));
		ASSERT_TRUE(orbit.onButtonRelease(160.0F, 60.0F, 0, 0));
		ASSERT_NEAR(orbit.yaw(), yaw, 1e-5F);

		const auto near = drawnExtent(this->renderActiveScene());
		ASSERT_GE(near.maxX, 0) << "nothing was drawn";
		/* Facing the camera: drawn as a square. */
		EXPECT_NEAR(near.width(), near.height(), 2.0F);

		const float distance = orbit.distance();

		for ( int step = 0; step < 3; ++step )
		{
			ASSERT_TRUE(orbit.onMouseWheel(60.0F, 60.0F, 0.0F, -1.0F, 0));
		}

		ASSERT_NEAR(orbit.distance() / distance, 1.728F, 1e-4F);
		const auto far = drawnExtent(this->renderActiveScene());
		ASSERT_GE(far.maxX, 0) << "nothing was drawn";
		EXPECT_NEAR(near.height() / far.height(), 1.728F, 1.728F * 0.05F) << near.height() << " then " << far.height() << " rows";
	}

	TEST_F(ViewersFrameTest, APictureIsAnUnlitQuadTwiceAsWideAsHighRedOnTheLeftAndASecondOneReplacesIt)
	{
		OVALIS_REQUIRE_TOOL("convert");

		const auto first = this->picture("halves.png", 1024, 512, "red", "blue");
		ASSERT_FALSE(this->HasFatalFailure());

		const auto scene = ImageViewer{this->resources(), *m_manager}.createScene(first);
		ASSERT_NE(scene, nullptr);
		EXPECT_EQ(scene->name(), ImageViewer::SceneName);
		ASSERT_TRUE(m_manager->enableScene(scene));

		const float fieldOfView = viewerFieldOfView();
		const float distance = 2.0F * 0.5F * 1.15F / std::tan(fieldOfView * 0.5F);
		EXPECT_NEAR(scene->orbitController().distance(), distance, 1e-4F);

		ASSERT_TRUE(Tests::eventually([&scene] { return isShown(*scene, "Picture"); }, std::chrono::seconds{5}));
		const auto frame = this->renderActiveScene();
		ASSERT_EQ(frame.rgba.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);

		/* The width on screen over the pixels of one metre at that distance: 2.0 ± 0.05 wide, 1 high. */
		const auto extent = drawnExtent(frame);
		ASSERT_GE(extent.maxX, 0) << "nothing was drawn";
		const float pixelsPerMetre = static_cast< float >(FrameSize) / (2.0F * distance * std::tan(fieldOfView * 0.5F));
		EXPECT_NEAR(extent.width() / pixelsPerMetre, 2.0F, 0.05F);
		EXPECT_NEAR(extent.height() / pixelsPerMetre, 1.0F, 0.05F);

		/* Unlit: the picture's own colours, red on the left, blue on the right. */
		const auto * left = frame.at(static_cast< uint32_t >(extent.minX + extent.width() * 0.25F), static_cast< uint32_t >(extent.centreY()));
		const auto * right = frame.at(static_cast< uint32_t >(extent.minX + extent.width() * 0.75F), static_cast< uint32_t >(extent.centreY()));
		EXPECT_GE(left[0], 250);
		EXPECT_LE(left[1], 5);
		EXPECT_LE(left[2], 5);
		EXPECT_LE(right[0], 5);
		EXPECT_LE(right[1], 5);
		EXPECT_GE(right[2], 250);

		/* A second picture, upright and green over yellow: the first scene goes, the new quad is half as wide as high. */
		const auto second = this->picture("upright.png", 512, 1024, "lime", "yellow");
		ASSERT_TRUE(m_manager->disableActiveScene());
		const auto replacement = ImageViewer{this->resources(), *m_manager}.createScene(second);
		ASSERT_NE(replacement, nullptr);
		EXPECT_NE(replacement, scene);
		EXPECT_EQ(m_manager->getSceneNames(), (std::vector< std::string >{ImageViewer::SceneName}));
		EXPECT_EQ(m_manager->getScene(ImageViewer::SceneName), replacement);
		ASSERT_TRUE(m_manager->enableScene(replacement));

		/* The distance keeps the larger side: max(0.5, 1) = 1. */
		EXPECT_NEAR(replacement->orbitController().distance(), 0.5F * 1.15F / std::tan(fieldOfView * 0.5F), 1e-4F);

		ASSERT_TRUE(Tests::eventually([&replacement] { return isShown(*replacement, "Picture"); }, std::chrono::seconds{5}));
		const auto replaced = this->renderActiveScene();
		const auto * green = replaced.at(FrameSize / 2 - 4, FrameSize / 2);
		EXPECT_LE(green[0], 5);
		EXPECT_GE(green[1], 250);
		EXPECT_LE(green[2], 5);
	}

	TEST_F(ViewersFrameTest, APictureThatCannotBeReadLeavesNoViewerSceneBehind)
	{
		const auto notAPicture = m_directory.write("broken.png", "not a PNG at all");
		const auto empty = m_directory.write("empty.png", "");

		for ( const auto & path : {notAPicture, empty, m_directory.path() / "missing.png"} )
		{
			EXPECT_EQ((ImageViewer{this->resources(), *m_manager}.createScene(path)), nullptr) << path;
		}

		EXPECT_TRUE(m_manager->getSceneNames().empty());
	}
}

namespace Ovl::Scenes
{
	/* Without post-processing, the model viewer's pinned exposure (f/16, 1/100 s, ISO 100) scales the frame; a scene
	 * whose camera exposes automatically gets the chain's own scale back. */
	TEST_F(ViewersFrameTest, TheViewerCamerasPinnedExposureScalesTheFrameUntilAnAutomaticCameraComesBack)
	{
		OVALIS_REQUIRE_TOOL("convert");

		const auto & view = this->renderer().swapChain()->viewMatrices();
		ASSERT_EQ(view.preExposure(), 1.0F);

		ASSERT_NE(this->viewBox(), nullptr);
		static_cast< void >(this->renderActiveScene());

		/* EV100 = log2(16² / 0.01 · 100 / 100); the exposure is 1 / (1.2 · 2^EV100). */
		const float pinned = 1.0F / (1.2F * 16.0F * 16.0F / 0.01F);
		EXPECT_NEAR(view.preExposure(), pinned, pinned * 1e-5F);
		EXPECT_NEAR(this->renderer().latchedPreExposure(), pinned, pinned * 1e-5F);

		ASSERT_TRUE(m_manager->deleteScene(ModelViewer::SceneName));
		const auto picture = ImageViewer{this->resources(), *m_manager}.createScene(this->picture("grey.png", 64, 32, "gray50", "gray50"));
		ASSERT_NE(picture, nullptr);
		ASSERT_TRUE(m_manager->enableScene(picture));
		static_cast< void >(this->renderActiveScene());

		EXPECT_EQ(view.preExposure(), 1.0F);
		EXPECT_EQ(this->renderer().latchedPreExposure(), 1.0F);
	}
}

namespace Ovl::Scenes
{
	/* A glTF file goes through the scene manager's loader (its extension in capitals): its content is baked into static
	 * entities (no node animation), framed from its extents and drawn at the centre. */
	TEST_F(ViewersFrameTest, AGLBFileInCapitalsIsImportedByItsLoaderBakedIntoStaticEntitiesAndFramed)
	{
		const auto source = std::filesystem::path{"/usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb"};
		OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(source), "The package assimp-testmodels");

		const auto path = m_directory.path() / "BOX.GLB";
		std::filesystem::copy_file(source, path);
		ASSERT_TRUE(ModelViewer::handlesFile(*m_manager, path));

		ModelViewer viewer{this->resources(), *m_manager, this->settings()};
		const auto scene = viewer.createScene(path);
		ASSERT_NE(scene, nullptr);
		settlePendingFraming(viewer, *m_manager);
		EXPECT_TRUE(viewer.animationNames().empty());
		EXPECT_EQ(scene->root()->findChild("ModelRoot"), nullptr) << "no node animation: no model root";
		EXPECT_GT(scene->staticEntityCount(), 2U) << "the content beside the two lights";

		const auto extents = ModelViewer::publishedExtents(*scene);
		ASSERT_TRUE(extents.isValid());
		const auto framing = ModelViewer::frameBox(extents);
		EXPECT_NEAR(scene->orbitController().distance(), 1.2F * framing.radius / std::sin(viewerFieldOfView() * 0.5F), 1e-3F);

		ASSERT_TRUE(m_manager->enableScene(scene));
		expectDrawnAtTheCentre(this->renderActiveScene());
	}
}

namespace Ovl::Scenes
{
	/* simple_skin lies in the plane z = 0: its box is flat on one axis, and a flat box is no valid box. The viewer frames
	 * it from its extents (thickened a hundred-thousandth of its height there) as soon as it has loaded, not from the fallback
	 * after waiting for extents that would never come; it is drawn at the centre. */
	TEST_F(ViewersFrameTest, APlanarSkinnedModelIsFramedFromItsFlatExtents)
	{
		const auto source = std::filesystem::path{"/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf"};
		OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(source), "The package assimp-testmodels");

		const auto path = m_directory.path() / "simple_skin.gltf";
		std::filesystem::copy_file(source, path);

		Tests::TraceCapture traces;
		ModelViewer viewer{this->resources(), *m_manager, this->settings()};
		const auto scene = viewer.createScene(path);
		ASSERT_NE(scene, nullptr);
		settlePendingFraming(viewer, *m_manager);
		EXPECT_FALSE(traces.anyContains("fallback framing"));

		/* The POSITION accessor's bounds: (0, 0, 0) to (1, 2, 0), the node at the origin. */
		const auto extents = ModelViewer::publishedExtents(*scene);
		ASSERT_TRUE(extents.isValid());

		constexpr std::array< float, 3 > Maximum{1.0F, 2.0F, 0.0F};

		for ( int axis = 0; axis < 3; ++axis )
		{
			const float tolerance = axis == 2 ? 2.1e-5F : 1e-5F;
			EXPECT_NEAR(extents.minimum[axis], 0.0F, tolerance) << axis;
			EXPECT_NEAR(extents.maximum[axis], Maximum[axis], tolerance) << axis;
		}

		EXPECT_GT(extents.maximum[2], extents.minimum[2]);

		ASSERT_TRUE(m_manager->enableScene(scene));
		expectDrawnAtTheCentre(this->renderActiveScene());
	}
}

namespace Ovl::Scenes
{
	/* The world box of a glTF scene's meshes, composed by python3 alone as assimp composes them (parent × local, a
	 * node's matrix or its T × R × S), each mesh's local box (its triangle primitives' POSITION bounds) placed corner by
	 * corner. Prints the minimum then the maximum. */
	constexpr auto NodeWalk{R"(
import json, struct, sys
path = sys.argv[1]
raw = open(path, 'rb').read()
document = json.loads(raw[20:20 + struct.unpack_from('<I', raw, 12)[0]] if path.lower().endswith('.glb') else raw)
def multiply(a, b):
    return [sum(a[k * 4 + r] * b[c * 4 + k] for k in range(4)) for c in range(4) for r in range(4)]
def local(node):
    if 'matrix' in node:
        return node['matrix']
    x, y, z, w = node.get('rotation', [0, 0, 0, 1])
    s = node.get('scale', [1, 1, 1])
    t = node.get('translation', [0, 0, 0])
    r = [[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
         [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
         [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]]
    return [r[row][c] * s[c] if row < 3 else 0 for c in range(3) for row in range(4)] + t + [1]
low = [float('inf')] * 3
high = [float('-inf')] * 3
def walk(index, parent):
    node = document['nodes'][index]
    world = multiply(parent, local(node))
    if 'mesh' in node:
        boxes = [document['accessors'][p['attributes']['POSITION']] for p in document['meshes'][node['mesh']]['primitives'] if p.get('mode', 4) == 4]
        if boxes:
            lo = [min(b['min'][a] for b in boxes) for a in range(3)]
            hi = [max(b['max'][a] for b in boxes) for a in range(3)]
            for corner in range(8):
                point = [hi[a] if corner >> a & 1 else lo[a] for a in range(3)]
                for a in range(3):
                    value = sum(world[c * 4 + a] * point[c] for c in range(3)) + world[12 + a]
                    low[a] = min(low[a], value)
                    high[a] = max(high[a], value)
    for child in node.get('children', []):
        walk(child, world)
for root in document['scenes'][document.get('scene', 0)]['nodes']:
    walk(root, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])
print(' '.join(repr(v) for v in low + high))
)"};

	/* The imported content is placed as the python3 walk of the nodes places it: the viewer's published extents (every
	 * baked entity's renderable box in the world) equal the walk's box, for matrices nested seven deep (2CylinderEngine)
	 * and for rotations, translations and scales (Cameras). */
	TEST_F(ViewersFrameTest, AGLTFSceneIsPlacedAsAPython3WalkOfItsNodesPlacesIt)
	{
		OVALIS_REQUIRE_TOOL("python3");
		const std::filesystem::path samples{"/usr/share/assimp/models/glTF2"};
		OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(samples / "cameras/Cameras.gltf"), "The package assimp-testmodels");

		const auto script = m_directory.write("walk.py", NodeWalk);

		for ( const auto * file : {"2CylinderEngine-glTF-Binary/2CylinderEngine.glb", "cameras/Cameras.gltf"} )
		{
			const auto source = samples / file;
			const auto copy = m_directory.path() / source.filename();
			std::filesystem::copy_file(source, copy);

			for ( const auto & entry : std::filesystem::directory_iterator{source.parent_path()} )
			{
				if ( entry.path() != source && !std::filesystem::exists(m_directory.path() / entry.path().filename()) )
				{
					std::filesystem::copy_file(entry.path(), m_directory.path() / entry.path().filename());
				}
			}

			const auto walked = m_directory.path() / "walk.txt";
			ASSERT_EQ(Tests::runTool({"python3", script.string(), copy.string()}, walked), 0) << file;
			std::istringstream numbers{Tests::ScratchDirectory::read(walked)};
			std::array< double, 6 > expected{};

			for ( auto & value : expected )
			{
				ASSERT_TRUE(numbers >> value) << file;
			}

			ModelViewer viewer{this->resources(), *m_manager, this->settings()};
			const auto scene = viewer.createScene(copy);
			ASSERT_NE(scene, nullptr) << file;
			settlePendingFraming(viewer, *m_manager);
			const auto extents = ModelViewer::publishedExtents(*scene);
			ASSERT_TRUE(extents.isValid()) << file;

			double diagonal = 0.0;

			for ( int axis = 0; axis < 3; ++axis )
			{
				diagonal = std::max(diagonal, expected[3 + axis] - expected[axis]);
			}

			for ( int axis = 0; axis < 3; ++axis )
			{
				/* Cameras' quad is flat: the viewer thickens its box a hundred-thousandth of its side. */
				EXPECT_NEAR(extents.minimum[axis], expected[axis], diagonal * 2e-5) << file << " axis " << axis;
				EXPECT_NEAR(extents.maximum[axis], expected[3 + axis], diagonal * 2e-5) << file << " axis " << axis;
			}

			ASSERT_TRUE(m_manager->deleteScene(ModelViewer::SceneName)) << file;
		}
	}
}

namespace Ovl::Scenes
{
	/* An FBX file in capitals goes through the FBX loader: the spider is framed at the centre; above the size cap of the
	 * settings, the loader refuses the file and no viewer scene is made. */
	TEST_F(ViewersFrameTest, AnFBXFileIsImportedByItsLoaderAndFramedUnlessAboveTheCap)
	{
		const auto source = std::filesystem::path{"/usr/share/assimp/models/FBX/spider.fbx"};
		OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(source), "The package assimp-testmodels");

		const auto path = m_directory.path() / "SPIDER.FBX";
		std::filesystem::copy_file(source, path);
		ASSERT_TRUE(ModelViewer::handlesFile(*m_manager, path));

		ModelViewer viewer{this->resources(), *m_manager, this->settings()};
		const auto scene = viewer.createScene(path);
		ASSERT_NE(scene, nullptr);
		settlePendingFraming(viewer, *m_manager);
		EXPECT_GT(scene->staticEntityCount(), 2U) << "the content beside the two lights";

		const auto extents = ModelViewer::publishedExtents(*scene);
		ASSERT_TRUE(extents.isValid());
		ASSERT_TRUE(m_manager->enableScene(scene));
		const auto frame = this->renderActiveScene();
		const auto extent = drawnExtent(frame);
		ASSERT_GE(extent.maxX, 0) << "nothing was drawn";
		EXPECT_NEAR(extent.centreX(), FrameSize * 0.5F, FrameSize * 0.05F);
		EXPECT_NEAR(extent.centreY(), FrameSize * 0.5F, FrameSize * 0.05F);

		this->settings().set< uint64_t >("Core/Import/FBXMaxFileSize", std::filesystem::file_size(path) - 1);
		const Tests::TraceCapture capture;
		EXPECT_EQ(viewer.createScene(path), nullptr);
		EXPECT_TRUE(capture.anyContains("above the cap of " + std::to_string(std::filesystem::file_size(path) - 1) + " bytes (Core/Import/FBXMaxFileSize), refused !"));
		this->settings().set< uint64_t >("Core/Import/FBXMaxFileSize", 268435456);
	}
}

namespace Ovl::Scenes
{
	/* A glTF cube whose vertices sit at (1, 3, -2) with its node at the origin is culled, placed and lit by its geometry,
	 * not by its node: it gives the pixels of the same cube whose node carries the offset (within 3/255 a channel, but
	 * for 1 % of the pixels at the silhouette's edges), and neither frame is black. */
	TEST_F(ViewersFrameTest, AGLTFMeshBakedAwayFromItsNodeDrawsAsTheSameMeshWithItsNodeMovedThere)
	{
		std::array< Frame, 2 > frames;
		size_t frameIndex = 0;

		for ( const auto * mode : {"baked", "placed"} )
		{
			SCOPED_TRACE(mode);
			const auto path = m_directory.path() / (std::string{mode} + ".gltf");
			ASSERT_EQ(Tests::runTool({"python3", "-c", Tests::CubeScript, path.string(), mode}), 0);

			ModelViewer viewer{this->resources(), *m_manager, this->settings()};
			const auto scene = viewer.createScene(path);
			ASSERT_NE(scene, nullptr);
			settlePendingFraming(viewer, *m_manager);

			const auto extents = ModelViewer::publishedExtents(*scene);
			ASSERT_TRUE(extents.isValid());

			for ( int axis = 0; axis < 3; ++axis )
			{
				EXPECT_NEAR((extents.minimum[axis] + extents.maximum[axis]) * 0.5F, Tests::OffsetCubeCentre[axis], 1e-4F) << axis;
			}

			ASSERT_TRUE(m_manager->enableScene(scene));
			frames[frameIndex] = this->renderActiveScene();
			ASSERT_EQ(frames[frameIndex].rgba.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);
			expectDrawnAtTheCentre(frames[frameIndex]);

			size_t lit = 0;

			for ( uint32_t y = 0; y < FrameSize; ++y )
			{
				for ( uint32_t x = 0; x < FrameSize; ++x )
				{
					lit += frames[frameIndex].brightness(static_cast< float >(x), static_cast< float >(y)) > 20.0F ? 1U : 0U;
				}
			}

			EXPECT_GT(lit, static_cast< size_t >(FrameSize) * FrameSize / 20) << "the cube is drawn black";
			++frameIndex;
		}

		size_t differing = 0;

		for ( size_t index = 0; index < frames[0].rgba.size(); ++index )
		{
			differing += std::abs(static_cast< int >(frames[0].rgba[index]) - static_cast< int >(frames[1].rgba[index])) > 3 ? 1U : 0U;
		}

		EXPECT_LE(differing, frames[0].rgba.size() / 100) << "channels differing by more than 3/255";
	}
}

namespace Ovl::Scenes
{
	namespace
	{
		using Loaders::WAD::Level;
		using Tests::WADTesting::FreedoomOne;
		using Tests::WADTesting::FreedoomTwo;

		/** @brief Rec. 709 luma of 8-bit encoded RGB, from 0 to 1. */
		[[nodiscard]]
		double
		luma (const uint8_t * rgb) noexcept
		{
			return (0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]) / 255.0;
		}

		/** @brief The mean luma of a whole frame (what the viewer's bound of 0.03 is about). */
		[[nodiscard]]
		double
		meanLuma (const Frame & frame)
		{
			double sum = 0.0;

			for ( size_t pixel = 0; pixel < frame.rgba.size() / 4; ++pixel )
			{
				sum += luma(&frame.rgba[pixel * 4]);
			}

			return frame.rgba.empty() ? 0.0 : sum / static_cast< double >(frame.rgba.size() / 4);
		}

		/** @brief The luma of an RGBA pixmap sampled bilinearly at (s, t) in texels, repeated as a sampler repeats it. */
		[[nodiscard]]
		double
		sampleRepeated (const Base::PixelFactory::Pixmap< uint8_t > & image, double s, double t)
		{
			const auto width = static_cast< int64_t >(image.width());
			const auto height = static_cast< int64_t >(image.height());
			const auto texel = [&image, width, height] (int64_t x, int64_t y) {
				const auto column = ((x % width) + width) % width;
				const auto row = ((y % height) + height) % height;

				return luma(&image.data()[static_cast< size_t >((row * width + column) * 4)]);
			};
			const double x = s - 0.5;
			const double y = t - 0.5;
			const auto x0 = static_cast< int64_t >(std::floor(x));
			const auto y0 = static_cast< int64_t >(std::floor(y));
			const double fx = x - static_cast< double >(x0);
			const double fy = y - static_cast< double >(y0);

			return (texel(x0, y0) * (1.0 - fx) + texel(x0 + 1, y0) * fx) * (1.0 - fy) + (texel(x0, y0 + 1) * (1.0 - fx) + texel(x0 + 1, y0 + 1) * fx) * fy;
		}

		/** @brief The normalized cross-correlation of two series (0 when one of them is constant). */
		[[nodiscard]]
		double
		correlation (const std::vector< double > & first, const std::vector< double > & second)
		{
			const auto count = static_cast< double >(first.size());
			double meanFirst = 0.0;
			double meanSecond = 0.0;

			for ( size_t index = 0; index < first.size(); ++index )
			{
				meanFirst += first[index] / count;
				meanSecond += second[index] / count;
			}

			double product = 0.0;
			double squaresFirst = 0.0;
			double squaresSecond = 0.0;

			for ( size_t index = 0; index < first.size(); ++index )
			{
				product += (first[index] - meanFirst) * (second[index] - meanSecond);
				squaresFirst += (first[index] - meanFirst) * (first[index] - meanFirst);
				squaresSecond += (second[index] - meanSecond) * (second[index] - meanSecond);
			}

			return squaresFirst > 0.0 && squaresSecond > 0.0 ? product / std::sqrt(squaresFirst * squaresSecond) : 0.0;
		}

		/** @brief The standard deviation of a series. */
		[[nodiscard]]
		double
		spread (const std::vector< double > & values)
		{
			double mean = 0.0;

			for ( const auto value : values )
			{
				mean += value / static_cast< double >(values.size());
			}

			double squares = 0.0;

			for ( const auto value : values )
			{
				squares += (value - mean) * (value - mean) / static_cast< double >(values.size());
			}

			return std::sqrt(squares);
		}

		/**
		 * @brief A room of 128 × 128 map units open to the sky, no wall standing, whose floor is NUKAGE1 (NUKAGE1 to
		 * NUKAGE3 and the palette taken from freedoom2), as MAP01 of a PWAD whose nodes glbsp builds.
		 */
		std::filesystem::path
		writeNukageRoom (const std::filesystem::path & directory)
		{
			using Tests::WADTesting::MapRecords;

			const auto freedoom = Tests::WADTesting::readBytes(FreedoomTwo);
			MapRecords map;
			map.vertices = {{0, 0}, {0, 128}, {128, 128}, {128, 0}};
			map.sectors = {{0, 24, "NUKAGE1", "F_SKY1", 208}};

			for ( uint16_t index = 0; index < 4; ++index )
			{
				map.lines.push_back({index, static_cast< uint16_t >((index + 1) % 4), 0x01, static_cast< int16_t >(index)});
				map.sides.push_back({});
			}

			map.things = {{64, 64, 90, 1}};

			Tests::WADTesting::WADFile file;
			map.addTo(file, "MAP01");
			file.add("PLAYPAL", Tests::WADTesting::lumpOf(freedoom, "PLAYPAL"));
			file.add("F_START");

			for ( const auto * flat : {"NUKAGE1", "NUKAGE2", "NUKAGE3"} )
			{
				file.add(flat, Tests::WADTesting::lumpOf(freedoom, flat));
			}

			file.add("F_END");

			const auto input = directory / "nukage-input.wad";
			const auto output = directory / "nukage.wad";
			Tests::WADTesting::writeBytes(input, file.bytes());
			EXPECT_EQ(Tests::runTool({"glbsp", "-q", "-noprog", input.string(), "-o", output.string()}), 0);

			return output;
		}

		/** @brief Whether the map's mesh, on the static entity of the map's name, has loaded. */
		[[nodiscard]]
		bool
		isMapShown (const Scene & scene, const std::string & map)
		{
			const auto entity = scene.findStaticEntity(map);
			const auto visual = entity != nullptr ? std::dynamic_pointer_cast< Component::Visual >(entity->getComponent(map + "/Visual")) : nullptr;
			const auto instance = visual != nullptr ? visual->getRenderableInstance() : nullptr;

			return instance != nullptr && instance->renderable() != nullptr && instance->renderable()->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation);
		}

	class ViewersMapFrameTest : public ViewersFrameTest
	{
		protected:

			/** @brief Opens a WAD file in the model viewer, enables its scene once its map is shown, and draws a frame. */
			Frame
			viewMap (const std::filesystem::path & path, const std::string & map)
			{
				ModelViewer viewer{this->resources(), *m_manager, this->settings()};
				const auto scene = viewer.createScene(path);
				EXPECT_NE(scene, nullptr) << path;

				if ( scene == nullptr )
				{
					return {};
				}

				settlePendingFraming(viewer, *m_manager);
				EXPECT_TRUE(m_manager->enableScene(scene));
				EXPECT_TRUE(Tests::eventually([&scene, &map] { return isMapShown(*scene, map); }, std::chrono::seconds{30})) << map;

				return this->renderActiveScene();
			}

			/** @brief The point of the ground plane (engine Y = 0) that the centre of a pixel shows, from the viewer's camera. */
			[[nodiscard]]
			Vector3
			groundPointOf (uint32_t x, uint32_t y) const
			{
				const auto scene = m_manager->activeScene();
				const auto eye = scene->root()->findChild("ViewerCamera")->getWorldCoordinates().position();
				const auto forward = (scene->orbitController().target() - eye).normalized();
				const auto right = Vector3::crossProduct(forward, Vector3{0.0F, 1.0F, 0.0F}).normalized();
				const auto up = Vector3::crossProduct(right, forward);
				const float tangent = std::tan(viewerFieldOfView() * 0.5F);
				const float across = ((static_cast< float >(x) + 0.5F) / FrameSize * 2.0F - 1.0F) * tangent;
				const float along = (1.0F - (static_cast< float >(y) + 0.5F) / FrameSize * 2.0F) * tangent;
				const auto direction = forward + right * across + up * along;

				return eye + direction * (-eye[1] / direction[1]);
			}
	};
	}

	/* An animated floor seen in the viewer shows the frames the parser composed: over the pixels that show the inside of
	 * a room of NUKAGE1 (its plan unprojected from the viewer's camera onto the floor), the drawn luma follows the luma of
	 * one of the three frames sampled there, correlated at 0.7 at least, with at least half its spread. The array
	 * texture's coordinates were read before they were written, and the whole floor showed one texel (a spread of 0). */
	TEST_F(ViewersMapFrameTest, AnAnimatedFloorShowsTheFramesTheParserComposed)
	{
		OVALIS_REQUIRE_TOOL("glbsp");
		OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(FreedoomTwo), "The package freedoom");

		const auto path = writeNukageRoom(m_directory.path());
		const auto bytes = Tests::WADTesting::readBytes(path);
		const auto level = Loaders::WAD::parse(bytes, {}, "nukage.wad", 1.0F);
		ASSERT_TRUE(level.has_value());
		ASSERT_EQ(level->animatedRanges.size(), 1U);
		const auto & frames = level->animatedRanges.front().frames;
		ASSERT_EQ(frames.size(), 3U);

		const auto frame = this->viewMap(path, "MAP01");
		ASSERT_EQ(frame.rgba.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);

		/* The pixels inside the room, a sixteenth of its side away from its edges; u = x / 64 and v = -y / 64 in map units. */
		std::vector< double > drawn;
		std::vector< std::array< double, 2 > > texels;

		for ( uint32_t y = 0; y < FrameSize; ++y )
		{
			for ( uint32_t x = 0; x < FrameSize; ++x )
			{
				const auto point = this->groundPointOf(x, y);
				const double mapX = point[0] * 32.0;
				const double mapY = -point[2] * 32.0;

				if ( mapX > 8.0 && mapX < 120.0 && mapY > 8.0 && mapY < 120.0 )
				{
					drawn.push_back(luma(frame.at(x, y)));
					texels.push_back({mapX, -mapY});
				}
			}
		}

		ASSERT_GT(drawn.size(), static_cast< size_t >(FrameSize) * FrameSize / 4) << "the room fills the frame";

		double best = -1.0;
		double bestSpread = 0.0;

		for ( const auto & composed : frames )
		{
			std::vector< double > expected;
			expected.reserve(texels.size());

			for ( const auto & [s, t] : texels )
			{
				expected.push_back(sampleRepeated(composed, s, t));
			}

			if ( const auto value = correlation(drawn, expected); value > best )
			{
				best = value;
				bestSpread = spread(expected);
			}
		}

		EXPECT_GE(best, 0.7) << "the drawn floor does not follow any composed frame";
		EXPECT_GE(spread(drawn), 0.5 * bestSpread) << "the floor is drawn flatter than its frame (spread " << spread(drawn) << " against " << bestSpread << ")";
	}

	/* Ten maps of freedoom1 and freedoom2 opened in the viewer, each the first map of its file (the markers before it
	 * renamed): every frame, at 128 × 128, has a mean luma of 0.03 at least (the darkest were 0.012: exposed at one over
	 * their emission, a dark map stayed dark), and the map is metered from its plan. */
	TEST_F(ViewersMapFrameTest, EveryFreedoomMapIsExposedToAFrameMeanLumaOfAtLeast3Percent)
	{
		OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(FreedoomOne) && std::filesystem::exists(FreedoomTwo), "The package freedoom");

		for ( const auto & [iwad, maps] : {std::pair{FreedoomOne, std::vector< std::string >{"E1M1", "E1M2", "E1M3", "E1M4", "E1M5"}},
			std::pair{FreedoomTwo, std::vector< std::string >{"MAP01", "MAP02", "MAP03", "MAP04", "MAP05"}}} )
		{
			const auto bytes = Tests::WADTesting::readBytes(iwad);

			for ( const auto & map : maps )
			{
				SCOPED_TRACE(map);
				const auto path = m_directory.path() / (map + ".wad");
				Tests::WADTesting::writeBytes(path, Tests::WADTesting::withFirstMap(bytes, map));

				const auto frame = this->viewMap(path, map);
				ASSERT_EQ(frame.rgba.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);
				const auto mean = meanLuma(frame);
				std::cout << map << ": mean luma " << mean << "\n";
				EXPECT_GE(mean, 0.03);
				std::filesystem::remove(path);
			}
		}
	}
}
