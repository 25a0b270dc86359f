#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "Audio/Manager.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "Graphics/MDI/BatchBuilder.hpp"
#include "Graphics/RenderableInstance/InstanceTesting.hpp"
#include "Graphics/RenderTarget/ShadowMap.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Input/Manager.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Vulkan/Device.hpp"

/*
 * The scene in the renderer's frame, on a window-less swap chain (1280 x 720) over lavapipe (validation on): the direct
 * path draws the scene's lists through the active camera, and the shadow maps are rendered before the frame by their
 * own submissions, as their refresh requests and the shadow-mapping switch say. The cubes wear an unlit material of
 * one colour, so that the presented image is checked against the coverage the test projects itself.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Matrix4 = Base::Math::Matrix< 4, float >;
		using Frame = Base::Math::CartesianFrame< float >;
		using ShadowMap2D = Graphics::RenderTarget::ShadowMap< Graphics::ViewMatrices2DUBO >;

		/* The shadow maps: 64 texels, 16 m deep. */
		constexpr uint32_t MapSize{64};
		constexpr float MapDepth{16.0F};

		constexpr std::array< float, 4 > CubeColour{0.2F, 0.6F, 0.9F, 1.0F};
		constexpr float EyeDistance{6.0F};

		const Tests::Offscreen::Color ClearColour{0.0F, 0.0F, 0.0F, 1.0F};
		const Tests::Offscreen::Color SolidColour{CubeColour[0], CubeColour[1], CubeColour[2], 1.0F};

		/* A window-less renderer, a scene with a camera at (0, 0, EyeDistance) looking
		 * toward -Z, its lights enabled, and a cube mesh. Derived fixtures change the start-up settings. */
		class SceneFrameTest : public Tests::InstanceTesting::Fixture
		{
			protected:

				/** @brief Start-up settings of a derived fixture, written before the renderer starts. */
				virtual void
				configure (Settings & /*settings*/)
				{
				}

				void
				SetUp () override
				{
					auto & settings = m_renderer.platform().settings();
					this->configure(settings);

					Fixture::SetUp();

					if ( this->HasFatalFailure() || this->IsSkipped() )
					{
						return;
					}

					ASSERT_NE(this->renderer().swapChain(), nullptr);
					m_width = this->renderer().swapChain()->width();
					m_height = this->renderer().swapChain()->height();
					ASSERT_GT(m_width, 0U);
					ASSERT_GT(m_height, 0U);

					/* The dummy shadow texture and the LTC tables of the lights' sets. */
					this->renderer().createDefaultResources(this->resources());
					m_input = std::make_unique< Input::Manager >(m_renderer.platform().primaryServices(), m_renderer.platform().window());
					m_scene = std::make_shared< Scene >(this->renderer(), m_audio, "Frame", 100.0F);
					m_scene->lightSet().enable(true);
					ASSERT_TRUE(m_scene->enable(*m_input, settings));

					/* The camera the enable made, routed to the swap chain; it hands its place to the chain when it moves. */
					const auto cameraNode = m_scene->root()->findChild("DefaultCameraNode");
					ASSERT_NE(cameraNode, nullptr);
					m_camera = std::dynamic_pointer_cast< Component::Camera >(cameraNode->getComponent("DefaultCamera"));
					ASSERT_NE(m_camera, nullptr);
					ASSERT_EQ(m_scene->activeCamera(), m_camera);
					m_camera->move(Frame{Vector3{0.0F, 0.0F, EyeDistance}});

					m_mesh = this->mesh("FrameCube", this->cube("FrameCubeGeometry"), this->solid("FrameSolid", CubeColour));
				}

				void
				TearDown () override
				{
					if ( this->renderer().device() != nullptr )
					{
						this->renderer().device()->waitIdle("SceneFrameTest");
					}

					m_shadowMaps.clear();
					m_entities.clear();
					m_camera.reset();
					m_scene.reset();
					m_input.reset();
					m_mesh.reset();
					this->renderer().deferredDestructor().flush();
					this->renderer().clearDefaultResources();
					Fixture::TearDown();
				}

				/** @brief A static entity showing the cube at a position, unlit. */
				void
				cubeAt (const std::string & name, const Vector3 & position)
				{
					const auto entity = m_scene->createStaticEntity(name, Frame{position});
					ASSERT_NE(entity, nullptr) << name;
					ASSERT_NE(entity->componentBuilder< Component::Visual >("Look").build(m_mesh, Graphics::RenderableInstance::Lighting::Disabled), nullptr) << name;
					m_entities.push_back(entity);
				}

				/** @brief A render-once spot light's map (60 degrees) 12 m from the origin, looking toward -Z through the cubes. */
				std::shared_ptr< ShadowMap2D >
				shadowMap (const std::string & name)
				{
					auto map = m_scene->createRenderToShadowMap(name, MapSize, MapDepth, false);
					EXPECT_NE(map, nullptr) << name;

					if ( map != nullptr )
					{
						/* Render once: the owner (a light) asks for each refresh. */
						map->setRenderEveryFrame(false);
						map->updateViewRangesProperties(60.0F, MapDepth);
						map->updateDeviceFromCoordinates(Frame{Vector3{0.0F, 0.0F, 12.0F}}, {0.0F, 0.0F, 0.0F});
						m_shadowMaps.push_back(map);
					}

					return map;
				}

				/** @brief One frame as the two threads make it: the scene published, then begun, rendered and presented. */
				void
				renderOneFrame ()
				{
					m_scene->publishStateForRendering();

					ASSERT_TRUE(this->renderer().beginFrame());
					const auto presentedBefore = this->renderer().presentedFrames();
					this->renderer().renderFrame(m_scene, nullptr, nullptr);
					ASSERT_EQ(this->renderer().presentedFrames(), presentedBefore + 1);
				}

				/** @brief The image the last frame presented, as RGBA8 (the chain's images hold B, G, R, A). */
				[[nodiscard]]
				std::vector< uint8_t >
				presentedImage ()
				{
					const auto & swapChain = this->renderer().swapChain();
					this->renderer().device()->waitIdle("SceneFrameTest");

					Base::PixelFactory::Pixmap< uint8_t > pixmap;
					EXPECT_TRUE(this->renderer().transferManager().downloadImage(*swapChain->frames()[this->renderer().acquiredImageIndex()].colorImage, swapChain->finalColorLayout(), VK_IMAGE_ASPECT_COLOR_BIT, pixmap));

					std::vector< uint8_t > rgba(pixmap.data().begin(), pixmap.data().end());

					for ( size_t pixel = 0; pixel + 3 < rgba.size(); pixel += 4 )
					{
						std::swap(rgba[pixel], rgba[pixel + 2]);
					}

					return rgba;
				}

				/** @brief The pixels the cubes at these positions cover, through the chain's projection and the camera's position. */
				[[nodiscard]]
				std::vector< bool >
				cubesMask (const std::vector< Vector3 > & positions)
				{
					using Tests::InstanceTesting::cubeTriangles;
					using Tests::InstanceTesting::project;

					const auto & swapChain = this->renderer().swapChain();
					const auto projection = swapChain->viewMatrices().projectionMatrix(m_scene->renderReadSlot());
					const auto view = Matrix4::translation(Vector3{0.0F, 0.0F, -EyeDistance});

					std::vector< Tests::Offscreen::ClipTriangle > triangles;

					for ( const auto & position : positions )
					{
						const auto cube = project(cubeTriangles(0.5F), projection * view * Matrix4::translation(position));
						triangles.insert(triangles.end(), cube.begin(), cube.end());
					}

					return Tests::Offscreen::coverage(triangles, m_width, m_height);
				}

				/**
				 * @brief Every pixel of the presented image in the colour where the mask is set, the clear colour elsewhere,
				 * within 2/255; the pixels next to a silhouette are left out (the GPU's tie rule may go either way).
				 */
				[[nodiscard]]
				::testing::AssertionResult
				matchesMask (const std::vector< uint8_t > & rgba, const std::vector< bool > & mask, const Tests::Offscreen::Color & colour) const
				{
					const size_t pixels = static_cast< size_t >(m_width) * m_height;

					if ( rgba.size() != pixels * 4 || mask.size() != pixels )
					{
						return ::testing::AssertionFailure() << "the image holds " << rgba.size() / 4 << " pixels, the mask " << mask.size() << ", the chain " << pixels;
					}

					const auto masked = [&] (uint32_t x, uint32_t y) {
						return mask[static_cast< size_t >(y) * m_width + x];
					};

					size_t covered = 0;

					for ( uint32_t y = 1; y + 1 < m_height; ++y )
					{
						for ( uint32_t x = 1; x + 1 < m_width; ++x )
						{
							const bool inside = masked(x, y);

							if ( masked(x - 1, y) != inside || masked(x + 1, y) != inside || masked(x, y - 1) != inside || masked(x, y + 1) != inside || masked(x - 1, y - 1) != inside || masked(x + 1, y + 1) != inside || masked(x + 1, y - 1) != inside || masked(x - 1, y + 1) != inside )
							{
								continue;
							}

							covered += inside ? 1 : 0;
							const auto & expected = inside ? colour : ClearColour;
							const size_t offset = (static_cast< size_t >(y) * m_width + x) * 4;

							for ( size_t channel = 0; channel < 3; ++channel )
							{
								if ( std::abs(static_cast< float >(rgba[offset + channel]) - expected[channel] * 255.0F) > 2.0F )
								{
									return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") channel " << channel << " is " << static_cast< int >(rgba[offset + channel]) << ", expected " << expected[channel] * 255.0F << (inside ? " (covered)" : " (clear)");
								}
							}
						}
					}

					if ( covered == 0 && std::ranges::find(mask, true) != mask.end() )
					{
						return ::testing::AssertionFailure() << "the reference covers no pixel away from its edges";
					}

					return ::testing::AssertionSuccess() << covered << " covered pixels";
				}

				Audio::Manager m_audio;
				std::unique_ptr< Input::Manager > m_input;
				std::shared_ptr< Scene > m_scene;
				std::shared_ptr< Component::Camera > m_camera;
				std::shared_ptr< Graphics::Renderable::MeshResource > m_mesh;
				std::vector< std::shared_ptr< StaticEntity > > m_entities;
				std::vector< std::shared_ptr< ShadowMap2D > > m_shadowMaps;
				uint32_t m_width{0};
				uint32_t m_height{0};
		};
	}

	TEST_F(SceneFrameTest, TheDirectPathDrawsTheScenesListsThroughTheActiveCameraIntoThePresentedImage)
	{
		const std::vector< Vector3 > positions{{-1.25F, 0.0F, 0.0F}, {1.25F, 0.0F, 0.0F}};
		this->cubeAt("Left", positions[0]);
		this->cubeAt("Right", positions[1]);

		/* Two frames: the image read back is the second, drawn from a state published by the test like the first. */
		this->renderOneFrame();
		this->renderOneFrame();

		const auto image = this->presentedImage();
		EXPECT_TRUE(this->matchesMask(image, this->cubesMask(positions), SolidColour));

		const auto batches = m_scene->viewRenderStatistics().batchCount;
		EXPECT_EQ(std::accumulate(batches.begin(), batches.end(), uint64_t{0}), 2U);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(SceneFrameTest, WithoutAnEntityInViewTheFrameOnlyClears)
	{
		/* Behind the camera: listed nowhere, so the scene is not ready and the pass clears. */
		this->cubeAt("Behind", {0.0F, 0.0F, 2.0F * EyeDistance});

		this->renderOneFrame();
		this->renderOneFrame();

		const auto image = this->presentedImage();
		EXPECT_TRUE(this->matchesMask(image, std::vector< bool >(static_cast< size_t >(m_width) * m_height, false), ClearColour));
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(SceneFrameTest, ARenderOnceShadowMapIsRenderedOnTheFrameAfterItsRequestThenSkippedUntilTheNextRequest)
	{
		this->cubeAt("Caster", {0.0F, 0.0F, 0.0F});
		const auto map = this->shadowMap("Sun");
		ASSERT_NE(map, nullptr);
		ASSERT_FALSE(map->isRenderedEveryFrame());
		ASSERT_TRUE(map->isRefreshRequested());

		/* Frame by frame: whether a refresh is asked before it, then the passes the frame's shadow statistics count. */
		struct Step
		{
			bool request;
			uint64_t passes;
		};

		const std::array< Step, 4 > steps{{{false, 1}, {false, 0}, {true, 1}, {false, 0}}};

		for ( size_t index = 0; index < steps.size(); ++index )
		{
			if ( steps[index].request )
			{
				map->requestRefresh();
			}

			this->renderOneFrame();

			EXPECT_EQ(m_scene->shadowRenderStatistics().passCount, steps[index].passes) << "frame " << index;
			EXPECT_TRUE(map->isRenderedOnce()) << "frame " << index;
			EXPECT_FALSE(map->isRefreshRequested()) << "frame " << index;
		}

		/* The map's depth holds the caster: its centre is nearer than the far plane, its corner untouched. */
		this->renderer().device()->waitIdle("SceneFrameTest");
		const auto depths = m_painter->readDepthLayer(*map->image(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, 0);
		ASSERT_EQ(depths.size(), static_cast< size_t >(MapSize) * MapSize);
		EXPECT_LT(depths[(MapSize / 2) * MapSize + MapSize / 2], 1.0F);
		EXPECT_FLOAT_EQ(depths[0], 1.0F);

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(SceneFrameTest, ACascadedShadowMapIsRenderedLayerByLayerWithoutATrace)
	{
		/* Casters along the view; the cascades that hold one count a pass each. */
		for ( const float distance : {1.5F, 6.0F, 30.0F} )
		{
			this->cubeAt("Caster" + std::to_string(static_cast< int >(distance)), {0.0F, 0.0F, EyeDistance - distance});
		}

		const auto map = m_scene->createRenderToCascadedShadowMap("Cascades", MapSize, 40.0F, 3, 0.5F);
		ASSERT_NE(map, nullptr);
		ASSERT_EQ(map->layerPassCount(), 3U);
		ASSERT_FALSE(map->isRenderedOnce());

		this->renderOneFrame();

		const auto passes = m_scene->shadowRenderStatistics().passCount;
		EXPECT_GE(passes, 1U);
		EXPECT_LE(passes, 3U);
		EXPECT_TRUE(map->isRenderedOnce());
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(SceneFrameTest, ARenderToTextureTargetSeesTheSceneAfterTheShadowMapsAndEveryFrameWaitsOnBoth)
	{
		this->cubeAt("Subject", {0.0F, 0.0F, 0.0F});
		ASSERT_NE(this->shadowMap("Sun"), nullptr);

		/* A 32 x 32 texture from the camera's place: the cube fills its centre, the corners keep the clear colour. */
		const auto texture = m_scene->createRenderToTexture2D("Monitor", 32, 32, 4, 100.0F, false);
		ASSERT_NE(texture, nullptr);
		texture->updateVideoDeviceProperties(60.0F, 100.0F, false);
		texture->updateDeviceFromCoordinates(Frame{Vector3{0.0F, 0.0F, EyeDistance}}, {0.0F, 0.0F, 0.0F});

		/* Several frames: the texture renders each of them, and every semaphore it and the map signal is waited on
		 * once (validation would report a binary semaphore signalled twice). */
		for ( uint32_t frame = 0; frame < 4; ++frame )
		{
			this->renderOneFrame();
		}

		EXPECT_TRUE(texture->isRenderedOnce());
		EXPECT_TRUE(texture->isRefreshRequested()) << "a texture rendered every frame keeps its request";

		this->renderer().device()->waitIdle("SceneFrameTest");
		const auto colours = m_painter->readColorLayer(*texture->image(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0);
		ASSERT_EQ(colours.size(), 32U * 32U * 4U);

		const auto pixel = [&colours] (uint32_t x, uint32_t y, size_t channel) {
			return static_cast< float >(colours[(static_cast< size_t >(y) * 32 + x) * 4 + channel]);
		};

		for ( size_t channel = 0; channel < 3; ++channel )
		{
			EXPECT_NEAR(pixel(16, 16, channel), CubeColour[channel] * 255.0F, 2.0F) << "channel " << channel;
			EXPECT_NEAR(pixel(0, 0, channel), 0.0F, 2.0F) << "channel " << channel;
		}

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	/* The same scene with "Core/Graphics/ShadowMapping/Enabled" off at start-up. */
	class SceneFrameWithoutShadowsTest : public SceneFrameTest
	{
		protected:

			void
			configure (Settings & settings) override
			{
				settings.set< bool >("Core/Graphics/ShadowMapping/Enabled", false);
			}
	};

	TEST_F(SceneFrameWithoutShadowsTest, ShadowMapsAreNotRenderedAndKeepTheirRequestWhileTheSceneIsStillDrawn)
	{
		ASSERT_FALSE(this->renderer().shadowMappingEnabled());

		this->cubeAt("Caster", {0.0F, 0.0F, 0.0F});
		const auto map = this->shadowMap("Sun");
		ASSERT_NE(map, nullptr);

		this->renderOneFrame();
		this->renderOneFrame();

		EXPECT_EQ(m_scene->shadowRenderStatistics().passCount, 0U);
		EXPECT_FALSE(map->isRenderedOnce());
		EXPECT_TRUE(map->isRefreshRequested());

		EXPECT_TRUE(this->matchesMask(this->presentedImage(), this->cubesMask({{0.0F, 0.0F, 0.0F}}), SolidColour));
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	/* A hundred cubes of one mesh and material, with the multi-draw-indirect builder on or off at start-up. */
	class SceneFrameBatchingTest : public SceneFrameTest, public ::testing::WithParamInterface< bool >
	{
		protected:

			void
			configure (Settings & settings) override
			{
				settings.set< bool >("Core/Graphics/MDI/Enabled", GetParam());
			}
	};

	TEST_P(SceneFrameBatchingTest, AHundredCubesGiveTheReferencePixelsAndTheBuilderBatchesThemWhenOn)
	{
		/* A 10 x 10 grid of small cubes, 0.6 m apart, in the plane z = -4: every cube is a separate draw. */
		std::vector< Vector3 > positions;

		for ( int row = 0; row < 10; ++row )
		{
			for ( int column = 0; column < 10; ++column )
			{
				positions.emplace_back((static_cast< float >(column) - 4.5F) * 1.2F, (static_cast< float >(row) - 4.5F) * 1.2F, -4.0F);
				this->cubeAt("Cube" + std::to_string(row * 10 + column), positions.back());
			}
		}

		this->renderOneFrame();
		this->renderOneFrame();

		EXPECT_TRUE(this->matchesMask(this->presentedImage(), this->cubesMask(positions), SolidColour));
		const auto batches = m_scene->viewRenderStatistics().batchCount;
		EXPECT_EQ(std::accumulate(batches.begin(), batches.end(), uint64_t{0}), 100U);

		const auto * builder = this->renderer().mdiBatchBuilder();

		if ( GetParam() )
		{
			ASSERT_NE(builder, nullptr) << "lavapipe offers what the multi-draw program needs";
			EXPECT_TRUE(builder->isReady());
			/* The hundred entries of the last frame's opaque list go in one run; none is drawn one by one. */
			EXPECT_GE(builder->totalDrawsBatched(), 100U);
			EXPECT_EQ(builder->skippedCount(), 0U);
			EXPECT_EQ(builder->overflowCount(), 0U);
		}
		else
		{
			EXPECT_EQ(builder, nullptr);
		}

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	INSTANTIATE_TEST_SUITE_P(MultiDrawIndirect, SceneFrameBatchingTest, ::testing::Bool(), [] (const ::testing::TestParamInfo< bool > & parameter) {
		return parameter.param ? std::string{"On"} : std::string{"Off"};
	});
}
