#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "Audio/Manager.hpp"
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
#include "Scenes/AVConsole/Manager.hpp"
#include "Scenes/Scene.hpp"
#include "SceneFrameTesting.hpp"
#include "SceneLitFrameTesting.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/RendererTesting.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/GPUProfiler.hpp"

/*
 * The scene in the renderer's frame, on a window-less swap chain (256 x 256) over lavapipe (validation on): the direct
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

		/* The window-less chain's side, from the stored window size. */
		constexpr uint32_t FrameSize{256};

		/* The shadow maps: 64 texels, 16 m deep. */
		constexpr uint32_t MapSize{64};
		constexpr float MapDepth{16.0F};

		constexpr std::array< float, 4 > CubeColour{0.2F, 0.6F, 0.9F, 1.0F};
		constexpr float EyeDistance{6.0F};

		const Tests::Offscreen::Color ClearColour{0.0F, 0.0F, 0.0F, 1.0F};
		const Tests::Offscreen::Color SolidColour{CubeColour[0], CubeColour[1], CubeColour[2], 1.0F};

		/* A window-less renderer, a scene with a camera at (0, 0, EyeDistance) looking
		 * toward -Z, its lights enabled, and a cube mesh. Derived fixtures change the start-up settings. */
		class SceneFrameTest : public Tests::SceneFrameTesting::Fixture
		{
			protected:

				SceneFrameTest () : Fixture{FrameSize, "Frame", 100.0F} { }

				void
				SetUp () override
				{
					Fixture::SetUp();

					if ( this->HasFatalFailure() || this->IsSkipped() )
					{
						return;
					}

					m_width = this->renderer().swapChain()->width();
					m_height = this->renderer().swapChain()->height();

					/* The camera the enable made, routed to the swap chain; it hands its place to the chain when it moves. */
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
					m_mesh.reset();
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

				/** @brief The pixels the cubes at these positions cover, through the chain's projection from an eye looking toward -Z. */
				[[nodiscard]]
				std::vector< bool >
				cubesMask (const std::vector< Vector3 > & positions, const Vector3 & eye = {0.0F, 0.0F, EyeDistance})
				{
					using Tests::InstanceTesting::cubeTriangles;
					using Tests::InstanceTesting::project;

					const auto & swapChain = this->renderer().swapChain();
					const auto projection = swapChain->viewMatrices().projectionMatrix(m_scene->renderReadSlot());
					const auto view = Matrix4::translation(-eye);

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

				std::shared_ptr< Graphics::Renderable::MeshResource > m_mesh;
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

	TEST_F(SceneFrameTest, ACubeThatSleptAHundredCyclesIsDrawnAtItsNewPlaceFromEverySlotOnceMoved)
	{
		this->cubeAt("Moved", {-1.25F, 0.0F, 0.0F});
		this->cubeAt("Still", {1.25F, 0.0F, 0.0F});
		uint64_t cycle = 0;

		/* The logics thread's cycles, each followed by a frame: both cubes sleep after their first. */
		const auto cycleAndFrame = [&] {
			m_scene->processLogics(++cycle, true);
			this->renderOneFrame();
		};

		for ( int index = 0; index < 100; ++index )
		{
			cycleAndFrame();
		}

		ASSERT_EQ(m_scene->awakeStaticEntityCount(), 0U);
		EXPECT_TRUE(this->matchesMask(this->presentedImage(), this->cubesMask({{-1.25F, 0.0F, 0.0F}, {1.25F, 0.0F, 0.0F}}), SolidColour));

		m_entities.front()->setPosition({-1.25F, 1.5F, 0.0F}, Base::Math::TransformSpace::World);

		/* A cycle and a frame at a time, the rendering thread reads each of the three slots in turn. */
		std::vector< uint32_t > slotsRead;

		for ( int frame = 0; frame < 3; ++frame )
		{
			SCOPED_TRACE(frame);
			cycleAndFrame();
			slotsRead.push_back(m_scene->renderReadSlot());
			EXPECT_TRUE(this->matchesMask(this->presentedImage(), this->cubesMask({{-1.25F, 1.5F, 0.0F}, {1.25F, 0.0F, 0.0F}}), SolidColour));
		}

		std::ranges::sort(slotsRead);
		EXPECT_EQ(slotsRead, (std::vector< uint32_t >{0, 1, 2}));
		EXPECT_EQ(m_scene->awakeStaticEntityCount(), 0U);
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

	TEST_F(SceneFrameTest, ARenderOnceCascadedShadowMapRecordsAPassPerCascadeOnceAfterEachRequest)
	{
		constexpr uint32_t CascadeCount{3};
		constexpr float CascadeFar{40.0F};

		const auto map = m_scene->createRenderToCascadedShadowMap("Cascades", MapSize, CascadeFar, CascadeCount, 0.5F);
		ASSERT_NE(map, nullptr);
		ASSERT_EQ(map->layerPassCount(), CascadeCount);
		map->setRenderEveryFrame(false);
		ASSERT_TRUE(map->isRefreshRequested()) << "a new map asks for its first render";

		/* The cascades fitted to the camera's view out to 40 m, as the scene's cascade update does: the chain's
		 * projection with that far plane, and a light falling steeply. */
		const auto & chainMatrices = this->renderer().swapChain()->viewMatrices();
		const float near = chainMatrices.nearPlane();
		/* The chain's perspective (depth 0 to 1) with its depth terms for that far plane. */
		auto projection = chainMatrices.projectionMatrix();
		projection(2, 2) = -CascadeFar / (CascadeFar - near);
		projection(2, 3) = -(near * CascadeFar) / (CascadeFar - near);
		const auto corners = Graphics::ViewMatricesInterface::computeFrustumCornersWorld((projection * Matrix4::translation(Vector3{0.0F, 0.0F, -EyeDistance})).inverse());

		map->updateVideoDeviceProperties(0.0F, CascadeFar, true);
		auto & cascades = map->typedViewMatrices();
		cascades.updateFromMainCameraFrustum(Vector3{0.2F, -1.0F, 0.1F}.normalized(), corners, near, CascadeFar);

		/* A caster in the middle of each cascade's slice of the view: each cascade records one pass. */
		float sliceStart = near;

		for ( uint32_t cascade = 0; cascade < CascadeCount; ++cascade )
		{
			const float sliceEnd = cascades.splitDistance(cascade);
			ASSERT_GT(sliceEnd, sliceStart) << "cascade " << cascade;
			this->cubeAt("Caster" + std::to_string(cascade), {0.0F, 0.0F, EyeDistance - 0.5F * (sliceStart + sliceEnd)});
			sliceStart = sliceEnd;
		}

		/* Frame by frame: whether a refresh is asked before it, then the passes the frame's shadow statistics count. */
		struct Step
		{
			bool request;
			uint64_t passes;
		};

		const std::array< Step, 5 > steps{{{false, CascadeCount}, {false, 0}, {false, 0}, {true, CascadeCount}, {false, 0}}};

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

		/* Each cascade's layer holds its caster's depth somewhere below the far plane. */
		this->renderer().device()->waitIdle("SceneFrameTest");

		for ( uint32_t cascade = 0; cascade < CascadeCount; ++cascade )
		{
			const auto depths = m_painter->readDepthLayer(*map->image(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, cascade);
			ASSERT_EQ(depths.size(), static_cast< size_t >(MapSize) * MapSize);
			EXPECT_LT(*std::ranges::min_element(depths), 1.0F) << "cascade " << cascade;
		}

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

	TEST_F(SceneFrameTest, ACubemapTargetDrawnFaceByFaceSeesWhatLiesAlongEachAxisAndAHalfFloatOneIsConvolvedAfterEachRender)
	{
		/* Around the cubemap's centre (the origin), one cube of its own colour 3 m along each axis, in the order of the
		 * cube's layers: +X, -X, +Y, -Y, +Z, -Z. */
		const std::array< Vector3, 6 > directions{{{1.0F, 0.0F, 0.0F}, {-1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, {0.0F, -1.0F, 0.0F}, {0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, -1.0F}}};
		const std::array< std::array< float, 4 >, 6 > colours{{{1.0F, 0.0F, 0.0F, 1.0F}, {0.0F, 1.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 1.0F, 1.0F}, {1.0F, 1.0F, 0.0F, 1.0F}, {0.0F, 1.0F, 1.0F, 1.0F}, {1.0F, 0.0F, 1.0F, 1.0F}}};
		const auto geometry = this->cube("FaceCubeGeometry");
		std::vector< std::shared_ptr< Graphics::Renderable::MeshResource > > meshes;

		for ( size_t face = 0; face < directions.size(); ++face )
		{
			const auto name = "Face" + std::to_string(face);
			meshes.push_back(this->mesh(name + "Mesh", geometry, this->solid(name + "Colour", colours[face])));

			const auto entity = m_scene->createStaticEntity(name, Frame{directions[face] * 3.0F});
			ASSERT_NE(entity, nullptr);
			ASSERT_NE(entity->componentBuilder< Component::Visual >("Look").build(meshes.back(), Graphics::RenderableInstance::Lighting::Disabled), nullptr);
			m_entities.push_back(entity);
		}

		constexpr uint32_t Side{32};
		const auto cubemap = m_scene->createRenderToCubemap("Probe", Side, 4, 100.0F, false, 8);
		ASSERT_NE(cubemap, nullptr);
		ASSERT_TRUE(cubemap->drawsFacesOneByOne()) << "lavapipe loses the clipped primitives of a multiview pass: the cube is drawn face by face";
		/* An 8-bit probe cannot take the convolution's half-float writes: the cubemap says once that it stays sharp. */
		ASSERT_EQ(Tests::InstanceTesting::errorCount(m_traces, "Texture"), 1U);
		cubemap->updateVideoDeviceProperties(90.0F, 100.0F, false);
		cubemap->updateDeviceFromCoordinates(Frame{Vector3{0.0F, 0.0F, 0.0F}}, {0.0F, 0.0F, 0.0F});

		this->renderOneFrame();
		this->renderOneFrame();

		this->renderer().device()->waitIdle("SceneFrameTest");

		/* Each face: its own cube fills its centre (a 90-degree face sees the 1 m cube 2.5 m away over about 22 % of its
		 * side), its corners look between the cubes and keep the clear colour. */
		for ( uint32_t face = 0; face < 6; ++face )
		{
			SCOPED_TRACE("face " + std::to_string(face));

			const auto colours8 = m_painter->readColorLayer(*cubemap->image(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, face);
			ASSERT_EQ(colours8.size(), static_cast< size_t >(Side) * Side * 4U);

			const auto pixel = [&colours8] (uint32_t x, uint32_t y, size_t channel) {
				return static_cast< float >(colours8[(static_cast< size_t >(y) * Side + x) * 4 + channel]);
			};

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				EXPECT_NEAR(pixel(Side / 2, Side / 2, channel), colours[face][channel] * 255.0F, 2.0F) << "channel " << channel;
				EXPECT_NEAR(pixel(1, 1, channel), 0.0F, 2.0F) << "channel " << channel;
				EXPECT_NEAR(pixel(Side - 2, Side - 2, channel), 0.0F, 2.0F) << "channel " << channel;
			}
		}

		/* A half-float probe at the same place: the frames convolve it after drawing it, its roughest level (one texel
		 * per face, roughness 1) mixing the face's own cube with the black between the cubes and the cubes beside. */
		const auto convolved = m_scene->createRenderToCubemap("Convolved", Side, 4, 100.0F, false, 16);
		ASSERT_NE(convolved, nullptr);
		ASSERT_NE(convolved->probeConvolver(), nullptr);
		convolved->updateVideoDeviceProperties(90.0F, 100.0F, false);
		convolved->updateDeviceFromCoordinates(Frame{Vector3{0.0F, 0.0F, 0.0F}}, {0.0F, 0.0F, 0.0F});

		this->renderOneFrame();
		this->renderOneFrame();

		this->renderer().device()->waitIdle("SceneFrameTest");

		const float exposure = convolved->viewMatrices().preExposure();
		const uint32_t roughest = convolved->image()->mipLevels() - 1;
		ASSERT_EQ(std::max(Side >> roughest, 1U), 1U);

		for ( uint32_t face = 0; face < 6; ++face )
		{
			SCOPED_TRACE("convolved face " + std::to_string(face));

			const auto capture = Tests::halfTexels(Tests::readImageLevel(m_painter->pool(), *convolved->image(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, face));
			const auto filtered = Tests::halfTexels(Tests::readImageLevel(m_painter->pool(), *convolved->image(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, roughest, face));
			ASSERT_EQ(capture.size(), static_cast< size_t >(Side) * Side * 4U);
			ASSERT_EQ(filtered.size(), 4U);

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				const float centre = capture[(static_cast< size_t >(Side / 2) * Side + Side / 2) * 4 + channel];
				EXPECT_NEAR(centre, colours[face][channel] * exposure, 2e-3F) << "channel " << channel;

				/* The face's own colour is dimmed by the black around its cube, another cube's colour appears faintly. */
				if ( colours[face][channel] > 0.0F )
				{
					EXPECT_GT(filtered[channel], 0.02F * centre) << "channel " << channel;
					EXPECT_LT(filtered[channel], 0.8F * centre) << "channel " << channel;
				}
				else
				{
					EXPECT_GT(filtered[channel], 0.0F) << "channel " << channel << ": the neighbouring cubes reach the rough level";
				}
			}
		}

		EXPECT_EQ(m_traces.count(Base::Severity::Info, "GraphicsComputeProbeConvolver", "Probe GGX convolution ready: probe 32px² x6 mips, scratch 16px² x5 mips."), 1U);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 2U) << "nothing but the 8-bit probe's refusal, from the convolver and from the cubemap";
	}

	TEST_F(SceneFrameTest, APrimaryCameraMadeOnAStaticEntityDrivesTheViewOfTheFrame)
	{
		const std::vector< Vector3 > positions{{-1.25F, 0.0F, 0.0F}, {1.25F, 0.0F, 0.0F}};
		this->cubeAt("Left", positions[0]);
		this->cubeAt("Right", positions[1]);

		/* Off the default camera's axis and farther: its image differs from the default camera's. */
		const Vector3 eye{1.25F, 0.5F, 9.0F};
		const auto holder = m_scene->createStaticEntity("CameraHolder", Frame{eye});
		ASSERT_NE(holder, nullptr);
		m_entities.push_back(holder);

		const auto camera = holder->componentBuilder< Component::Camera >("Primary").asPrimaryDevice().build(true);
		ASSERT_NE(camera, nullptr);
		EXPECT_EQ(m_scene->activeCamera(), camera);
		EXPECT_EQ(m_scene->AVConsoleManager().primaryInputVideoDeviceId(), camera->id());

		this->renderOneFrame();
		this->renderOneFrame();

		EXPECT_TRUE(this->matchesMask(this->presentedImage(), this->cubesMask(positions, eye), SolidColour)) << "the view from the primary camera";

		/* The entity moves: the chain follows its camera, no longer the default one (moved too, to be sure). */
		const Vector3 moved{-1.25F, 0.0F, 7.0F};
		holder->setPosition(moved, Base::Math::TransformSpace::World);
		m_camera->move(Frame{Vector3{0.0F, 0.0F, 20.0F}});

		this->renderOneFrame();
		this->renderOneFrame();

		EXPECT_TRUE(this->matchesMask(this->presentedImage(), this->cubesMask(positions, moved), SolidColour)) << "the view from the moved entity";
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(SceneFrameTest, InitializingATargetReadiesTheInstancesItDrawsAndTracesThoseThatCannotBe)
	{
		using Instance = Graphics::RenderableInstance::Abstract;

		this->cubeAt("Caster", {-1.25F, 0.0F, 0.0F});

		/* A mesh of its own: the programs that ready an instance are kept per renderable. */
		const auto shadowlessMesh = this->mesh("ShadowlessCube", this->cube("ShadowlessGeometry"), this->solid("ShadowlessSolid", CubeColour));
		const auto shadowlessEntity = m_scene->createStaticEntity("Shadowless", Frame{Vector3{1.25F, 0.0F, 0.0F}});
		ASSERT_NE(shadowlessEntity, nullptr);
		ASSERT_NE(shadowlessEntity->componentBuilder< Component::Visual >("Look").build(shadowlessMesh, Graphics::RenderableInstance::Lighting::Disabled), nullptr);
		m_entities.push_back(shadowlessEntity);

		const auto instanceOf = [this] (size_t entity) {
			return std::dynamic_pointer_cast< Component::Visual >(m_entities[entity]->getComponent("Look"))->getRenderableInstance();
		};

		const auto caster = instanceOf(0);
		const auto shadowless = instanceOf(1);
		ASSERT_NE(caster, nullptr);
		ASSERT_NE(shadowless, nullptr);
		shadowless->enableFlag(Instance::DisableShadowCasting);

		/* Made by the creators, nothing is ready for them yet: no frame has drawn. */
		const auto map = this->shadowMap("Sun");
		ASSERT_NE(map, nullptr);
		const auto texture = m_scene->createRenderToTexture2D("Monitor", 32, 32, 4, 100.0F, false);
		ASSERT_NE(texture, nullptr);
		ASSERT_FALSE(caster->isReadyToCastShadows(map));
		ASSERT_FALSE(caster->isReadyToRender(texture));

		/* A shadow map: the caster only, silently for the instance that casts no shadow. */
		m_scene->initializeRenderTarget(map);
		EXPECT_TRUE(caster->isReadyToCastShadows(map));
		EXPECT_FALSE(shadowless->isReadyToCastShadows(map));

		/* Another kind: every instance, shadows or not. */
		m_scene->initializeRenderTarget(texture);
		EXPECT_TRUE(caster->isReadyToRender(texture));
		EXPECT_TRUE(shadowless->isReadyToRender(texture));
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);

		/* A broken instance is traced for each new target, the target's kind in the message, and the others are readied. */
		caster->setBroken("broken by the test");
		const auto secondMap = this->shadowMap("Moon");
		ASSERT_NE(secondMap, nullptr);
		const auto secondTexture = m_scene->createRenderToTexture2D("Screen", 32, 32, 4, 100.0F, false);
		ASSERT_NE(secondTexture, nullptr);

		m_scene->initializeRenderTarget(secondMap);
		m_scene->initializeRenderTarget(secondTexture);

		EXPECT_FALSE(caster->isReadyToCastShadows(secondMap));
		EXPECT_FALSE(caster->isReadyToRender(secondTexture));
		EXPECT_TRUE(shadowless->isReadyToRender(secondTexture));
		EXPECT_EQ(m_traces.count(Base::Severity::Error, "Scene", "The initialization of renderable instance 'FrameCube' from shadow map 'Moon' has failed !"), 1U);
		EXPECT_EQ(m_traces.count(Base::Severity::Error, "Scene", "The initialization of renderable instance 'FrameCube' from render target 'Screen' has failed !"), 1U);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces, "Scene"), 2U);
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

	/* The same scene with the GPU profiler on at start-up. */
	class SceneFrameProfiledTest : public SceneFrameTest
	{
		protected:

			void
			configure (Settings & settings) override
			{
				settings.set< bool >("Core/Graphics/GPUProfiler/Enabled", true);
			}
	};

	TEST_F(SceneFrameProfiledTest, EachOffscreenTargetRenderedIsTimedUnderItsOwnScopeBesideTheFrame)
	{
		const auto * profiler = this->renderer().gpuProfiler();
		ASSERT_NE(profiler, nullptr);
		ASSERT_TRUE(profiler->isReady());
		/* The offscreen submissions go before the frame's, which would hold the reset without host reset. */
		ASSERT_TRUE(profiler->resetsQueriesFromHost()) << "lavapipe resets queries from the host";

		this->cubeAt("Subject", {0.0F, 0.0F, 0.0F});
		const auto sun = this->shadowMap("Sun");
		ASSERT_NE(sun, nullptr);
		const auto texture = m_scene->createRenderToTexture2D("Monitor", 32, 32, 4, 100.0F, false);
		ASSERT_NE(texture, nullptr);
		texture->updateVideoDeviceProperties(60.0F, 100.0F, false);
		texture->updateDeviceFromCoordinates(Frame{Vector3{0.0F, 0.0F, EyeDistance}}, {0.0F, 0.0F, 0.0F});

		/* A slot is read back when it comes round again: three frames past the frames in flight are harvested. */
		const uint32_t frames = this->renderer().framesInFlight() + 3;

		for ( uint32_t frame = 0; frame < frames; ++frame )
		{
			this->renderOneFrame();
		}

		const auto timings = this->renderer().gpuProfiler()->snapshot();
		const auto timing = [&timings] (const std::string & name) -> const Vulkan::GPUProfiler::Timing * {
			const auto found = std::ranges::find(timings, name, &Vulkan::GPUProfiler::Timing::name);

			return found != timings.end() ? &*found : nullptr;
		};

		std::string names;

		for ( const auto & entry : timings )
		{
			names += " '" + entry.name + "'";
		}

		const auto * frame = timing("Frame");
		/* Each scope is named after its target's identifier. */
		const auto * map = timing("ShadowMap/" + sun->id());
		const auto * monitor = timing("RenderToTexture/" + texture->id());
		ASSERT_NE(frame, nullptr) << names;
		ASSERT_NE(map, nullptr) << names;
		ASSERT_NE(monitor, nullptr) << names;
		EXPECT_GE(frame->count, 3U);

		/* The render-once map was drawn on the first frame only; the texture on every frame; each scope closed in its
		 * own command buffer, so none holds another. */
		EXPECT_EQ(map->count, 1U);
		EXPECT_EQ(monitor->count, frame->count);

		for ( const auto * entry : {frame, map, monitor} )
		{
			EXPECT_EQ(entry->depth, 0U) << entry->name;
			EXPECT_TRUE(std::isfinite(entry->maximumMilliseconds) && entry->lastMilliseconds >= 0.0F) << entry->name;
		}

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

	/*
	 * The first lit frame (tests/Scenes/SceneLitFrameTesting.hpp): the plane of the standard material under one light
	 * at a time, each pixel compared with the Lambert + GGX reference within 3/255.
	 */
	using Tests::SceneLitFrameTesting::LitCase;
	using Tests::SceneLitFrameTesting::LitEyeHeight;
	using Tests::SceneLitFrameTesting::LitTolerance;
	using Tests::SceneLitFrameTesting::ambientRadiance;
	using Tests::SceneLitFrameTesting::unormByte;

	/* The scene of the lit frame with the case's caster, of the plane's material; the tests add its light. */
	class SceneLitFrameTest : public Tests::SceneLitFrameTesting::WithCaster< Tests::SceneLitFrameTesting::Fixture >
	{
	};

	TEST_P(SceneLitFrameTest, ThePlaneMatchesTheLambertAndGGXReferenceAndTheCastersShadowReadsBlack)
	{
		const auto & light = GetParam();

		OVALIS_REQUIRE_TOOL("convert");

		this->addLight(light);
		ASSERT_FALSE(this->HasFatalFailure());

		/* Two frames first: the one captured is drawn from a state published by the test like them. */
		this->renderOneFrame();
		this->renderOneFrame();

		const auto image = this->capturedImage();
		ASSERT_EQ(image.size(), static_cast< size_t >(m_width) * m_height * 4);

		const auto comparison = this->compareWithReference(image, light);
		ASSERT_FALSE(this->HasFailure());

		/* The comparison saw the lit plane, a bright part of it, and the caster's shadow or the spot's dark outside. */
		EXPECT_GT(comparison.compared, static_cast< size_t >(m_width) * m_height / 2);
		EXPECT_GT(comparison.brightest, 100.0F);

		if ( light.shadowMapResolution > 0 )
		{
			EXPECT_GT(comparison.shadowedPixels, 100U);
		}

		if ( light.type == Graphics::LightType::SpotLight )
		{
			EXPECT_GT(comparison.darkPixels, static_cast< size_t >(m_width) * m_height / 4) << "outside the outer cone";
		}

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	INSTANTIATE_TEST_SUITE_P(Lights, SceneLitFrameTest, ::testing::ValuesIn(Tests::SceneLitFrameTesting::LitCases), Tests::SceneLitFrameTesting::litCaseName);
}

/*
 * The scene's ambient light in the frame and the cascades that follow the view. The ambient light reaches the views
 * through the logic cycle after the light set announces its change; the plane of the standard material then sends
 * back the Lambert radiance of a uniform illuminance (ambientRadiance()).
 */
#include "Graphics/ViewMatricesCascadedUBO.hpp"
#include "Scenes/DirectionalShadowOptions.hpp"

namespace Ovl::Scenes
{
	/* The lit frame's plane with no light at all: its caster stands far outside the view. */
	class SceneAmbientFrameTest : public SceneLitFrameTest
	{
	};

	TEST_P(SceneAmbientFrameTest, ThePlaneUnderTheAmbientLightAloneMatchesTheLambertRadianceOfItsIlluminance)
	{
		OVALIS_REQUIRE_TOOL("convert");

		struct AmbientCase
		{
			const char * name;
			std::array< float, 3 > colour;
			float illuminance;
		};

		/* A white light, then a coloured one whose channels must not mix, then the same colour dimmer: each change goes
		 * through the light set's notification and the next logic cycle. */
		const std::array< AmbientCase, 3 > cases{{
			{"White", {1.0F, 1.0F, 1.0F}, 2.0F},
			{"Warm", {1.0F, 0.5F, 0.25F}, 3.0F},
			{"WarmDimmer", {1.0F, 0.5F, 0.25F}, 1.0F}
		}};

		const auto points = this->planePoints();
		uint64_t cycle = 0;

		for ( const auto & ambient : cases )
		{
			m_scene->lightSet().setAmbientLightColor({ambient.colour[0], ambient.colour[1], ambient.colour[2], 1.0F});
			m_scene->lightSet().setAmbientLightIntensity(ambient.illuminance);
			m_scene->processLogics(++cycle, false);

			this->renderOneFrame();
			this->renderOneFrame();

			const auto image = this->capturedImage();
			ASSERT_EQ(image.size(), static_cast< size_t >(m_width) * m_height * 4) << ambient.name;

			const auto radiance = ambientRadiance(ambient.colour, ambient.illuminance);
			size_t compared = 0;

			for ( size_t index = 0; index < points.size(); ++index )
			{
				const auto & point = points[index];

				if ( offThePlane(point) )
				{
					continue;
				}

				++compared;

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					const float expected = unormByte(radiance[channel]);
					const float got = image[index * 4 + channel];

					ASSERT_LE(std::abs(got - expected), LitTolerance) << ambient.name << ": pixel " << index % m_width << ", " << index / m_width << " channel " << channel << ": " << got << ", expected " << expected;
				}
			}

			EXPECT_GT(compared, static_cast< size_t >(m_width) * m_height / 2) << ambient.name;
		}

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	INSTANTIATE_TEST_SUITE_P(NoLight, SceneAmbientFrameTest, ::testing::Values(
		LitCase{"Ambient", Graphics::LightType::DirectionalLight, {0.0F, 0.0F, 10.0F}, 0.0F, 0, {100.0F, 0.0F, 0.0F}, 0.5F, 0.0F, 0.0F}
	), Tests::SceneLitFrameTesting::litCaseName);

	TEST_F(SceneFrameTest, TheLogicCycleFitsTheCascadesOfAShadowCastingSunToTheMainViewOverTheFirstPartOfItsDepth)
	{
		struct CascadeCase
		{
			const char * name;
			float divisor;
			bool castsShadows;
		};

		const std::array< CascadeCase, 3 > cases{{
			{"WholeRange", 1.0F, true},
			{"Half", 2.0F, true},
			{"NotCasting", 2.0F, false}
		}};

		const auto mainTarget = this->renderer().mainRenderTarget();
		ASSERT_NE(mainTarget, nullptr);
		const float nearDistance = mainTarget->viewMatrices().nearPlane();
		const float farDistance = mainTarget->viewMatrices().farPlane();
		ASSERT_GT(farDistance, nearDistance);

		uint64_t cycle = 0;

		for ( const auto & entry : cases )
		{
			const auto entity = m_scene->createStaticEntity(std::string{entry.name} + "Sun", Frame{Vector3{0.0F, 10.0F, 0.0F}});
			ASSERT_NE(entity, nullptr);
			m_entities.push_back(entity);

			/* Three cascades of 64 texels, lambda 0.5, built through the background lights' options. */
			const DirectionalShadowOptions options{MapSize, 3, 100.0F, 0.5F, entry.divisor};
			const auto light = options.build(*entity, entry.name);
			ASSERT_NE(light, nullptr) << entry.name;
			ASSERT_TRUE(light->isUsingCascadedShadowMap());
			EXPECT_FLOAT_EQ(light->cascadeDivisor(), entry.divisor);

			if ( entry.castsShadows )
			{
				ASSERT_TRUE(light->enableShadowCasting(true)) << entry.name;
			}

			const auto map = light->shadowMap();
			ASSERT_NE(map, nullptr) << entry.name;
			const auto * cascaded = dynamic_cast< const Graphics::ViewMatricesCascadedUBO * >(&map->viewMatrices());
			ASSERT_NE(cascaded, nullptr);
			ASSERT_EQ(cascaded->cascadeCount(), 3U);
			const float before = cascaded->splitDistance(size_t{2});

			m_scene->processLogics(++cycle, false);

			if ( !entry.castsShadows )
			{
				EXPECT_FLOAT_EQ(cascaded->splitDistance(size_t{2}), before) << "a light that casts no shadow keeps its cascades";

				continue;
			}

			/* The practical split scheme over [near, reach], computed here: lambda × logarithmic + (1 − lambda) × uniform. */
			const float reach = nearDistance + (farDistance - nearDistance) / entry.divisor;

			for ( size_t cascade = 0; cascade < 3; ++cascade )
			{
				const float ratio = static_cast< float >(cascade + 1) / 3.0F;
				const float logarithmic = nearDistance * std::pow(reach / nearDistance, ratio);
				const float uniform = nearDistance + ratio * (reach - nearDistance);

				EXPECT_NEAR(cascaded->splitDistance(cascade), 0.5F * logarithmic + 0.5F * uniform, reach * 1.0e-5F) << entry.name << " cascade " << cascade;
			}

			/* The cascade matrices are fitted: the view's centre ahead of the camera falls inside the first cascade. */
			const auto & first = cascaded->cascadeViewProjectionMatrix(0);
			const Base::Math::Vector< 4, float > ahead = first * Base::Math::Vector< 4, float >{0.0F, 0.0F, EyeDistance - nearDistance * 1.5F, 1.0F};
			EXPECT_LE(std::abs(ahead[0] / ahead[3]), 1.0F) << entry.name;
			EXPECT_LE(std::abs(ahead[1] / ahead[3]), 1.0F) << entry.name;
		}

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}

namespace Ovl::Scenes
{
	TEST_P(SceneAmbientFrameTest, ARenderToTextureTargetMadeAfterTheAmbientChangeSeesThePlaneUnderTheSameAmbientLight)
	{
		const std::array< float, 3 > colour{0.25F, 0.5F, 1.0F};
		constexpr float Illuminance{2.5F};

		m_scene->lightSet().setAmbientLightColor({colour[0], colour[1], colour[2], 1.0F});
		m_scene->lightSet().setAmbientLightIntensity(Illuminance);
		m_scene->processLogics(1, false);

		/* A 32 x 32 texture from the camera's place, made once the views took the change: its centre sees the plane. */
		const auto texture = m_scene->createRenderToTexture2D("Monitor", 32, 32, 4, 100.0F, false);
		ASSERT_NE(texture, nullptr);
		texture->updateVideoDeviceProperties(60.0F, 100.0F, false);
		texture->updateDeviceFromCoordinates(Frame{Vector3{0.0F, 0.0F, LitEyeHeight}}, {0.0F, 0.0F, 0.0F});
		m_scene->processLogics(2, false);

		for ( uint32_t frame = 0; frame < 3; ++frame )
		{
			this->renderOneFrame();
		}

		this->renderer().device()->waitIdle("SceneAmbientFrameTest");
		const auto colours = m_painter->readColorLayer(*texture->image(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0);
		ASSERT_EQ(colours.size(), 32U * 32U * 4U);

		const auto radiance = ambientRadiance(colour, Illuminance);

		for ( size_t channel = 0; channel < 3; ++channel )
		{
			EXPECT_NEAR(static_cast< float >(colours[(16 * 32 + 16) * 4 + channel]), unormByte(radiance[channel]), LitTolerance) << "channel " << channel;
		}

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}

namespace Ovl::Scenes
{
	/* A hundred frames while the camera's HDR and bloom switch on and off at their own rhythms: each change retires the
	 * camera's effects and the scene target behind the frames in flight, so no frame samples a freed object (the
	 * validation layer, and AddressSanitizer in its build, watch every frame); with both off the frame is the direct
	 * path's again. */
	TEST_F(SceneFrameTest, HundredFramesTogglingHDRAndBloomStayValidAndEndOnTheDirectPath)
	{
		const std::vector< Vector3 > positions{{-1.25F, 0.0F, 0.0F}, {1.25F, 0.0F, 0.0F}};
		this->cubeAt("Left", positions[0]);
		this->cubeAt("Right", positions[1]);

		bool internalSeen = false;

		for ( int frame = 0; frame < 100; ++frame )
		{
			m_camera->enableHDR(frame % 14 < 7);
			m_camera->enableBloom(frame % 22 >= 11);

			ASSERT_NO_FATAL_FAILURE(this->renderOneFrame()) << "frame " << frame;

			internalSeen = internalSeen || this->renderer().sceneRenderTarget() != nullptr;
		}

		EXPECT_TRUE(internalSeen) << "no frame was post-processed";

		m_camera->enableHDR(false);
		m_camera->enableBloom(false);
		this->renderOneFrame();
		this->renderOneFrame();

		EXPECT_EQ(this->renderer().sceneRenderTarget(), nullptr);
		EXPECT_TRUE(this->matchesMask(this->presentedImage(), this->cubesMask(positions), SolidColour));
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}
