#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/Geometry/VertexGridResource.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/Debug/ScenePlanes.hpp"
#include "Scenes/StaticEntity.hpp"
#include "SceneFrameTesting.hpp"
#include "Support/Eventually.hpp"
#include "Support/PixelSegments.hpp"

/*
 * The scene's debug planes over lavapipe (validation on): the ground-zero grid and the six boundary grids are static
 * entities whose wireframe grids are as wide as the scene, cut every 100 units (at least once), turned onto the faces
 * of the scene's cube, and drawn unlit without depth test. The frame is checked against the grid lines and the cube
 * that the test projects itself.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Vector4 = Base::Math::Vector< 4, float >;
		using Matrix4 = Base::Math::Matrix< 4, float >;
		using Frame = Base::Math::CartesianFrame< float >;

		/** @brief What a debug plane entity shows, once its mesh has loaded. */
		struct PlaneLook
		{
			std::shared_ptr< Graphics::RenderableInstance::Abstract > instance;
			const Graphics::Renderable::MeshResource * mesh{nullptr};
			const Graphics::Geometry::VertexGridResource * grid{nullptr};
		};

		/** @brief The visual named like the entity, its mesh waited for; empty members (and failures) when something is missing. */
		[[nodiscard]]
		PlaneLook
		planeLook (const StaticEntity & entity)
		{
			PlaneLook look;
			const auto component = entity.getComponent(entity.name());
			EXPECT_NE(component, nullptr) << entity.name();

			if ( component == nullptr || (look.instance = component->getRenderableInstance()) == nullptr )
			{
				return look;
			}

			look.mesh = dynamic_cast< const Graphics::Renderable::MeshResource * >(look.instance->renderable());
			EXPECT_NE(look.mesh, nullptr) << entity.name();

			if ( look.mesh == nullptr )
			{
				return look;
			}

			EXPECT_TRUE(Tests::eventually([&look] { return look.mesh->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation); })) << entity.name();
			look.grid = dynamic_cast< const Graphics::Geometry::VertexGridResource * >(look.mesh->geometry());
			EXPECT_NE(look.grid, nullptr) << entity.name();

			return look;
		}

		class SceneDebugDisplaysTest : public Tests::SceneFrameTesting::Fixture
		{
			protected:

				SceneDebugDisplaysTest () : Fixture{64, "DebugDisplays", 1000.0F} { }

				/** @brief The plane's width, divisions, wireframe options, material and instance flags, checked for a boundary. */
				static void
				expectGrid (const StaticEntity & entity, float boundary, uint32_t divisions)
				{
					SCOPED_TRACE(entity.name());
					const auto look = planeLook(entity);
					ASSERT_NE(look.grid, nullptr);

					EXPECT_EQ(look.mesh->name(), debugPlaneMeshName(entity.name().c_str(), boundary));
					EXPECT_EQ(look.grid->localData().cellCount(), divisions);

					const auto & box = look.grid->boundingBox();
					EXPECT_NEAR(box.maximum[0] - box.minimum[0], 2.0F * boundary, 1.0e-3F * boundary);
					EXPECT_NEAR(box.maximum[2] - box.minimum[2], 2.0F * boundary, 1.0e-3F * boundary);
					EXPECT_NEAR(box.maximum[0] + box.minimum[0], 0.0F, 1.0e-3F * boundary) << "centred on the entity";

					const auto * options = look.mesh->layerRasterizationOptions(0);
					ASSERT_NE(options, nullptr);
					EXPECT_EQ(options->polygonMode, Graphics::PolygonMode::Line);
					EXPECT_EQ(options->cullingMode, Graphics::CullingMode::None);
					EXPECT_FALSE(options->depthBiasEnabled);

					const auto * material = look.mesh->material(0);
					ASSERT_NE(material, nullptr);
					EXPECT_EQ(material->name(), DebugSceneMaterialName);

					EXPECT_TRUE(look.instance->isFlagEnabled(Graphics::RenderableInstance::Abstract::DisableDepthTest));
					EXPECT_FALSE(look.instance->isFlagEnabled(Graphics::RenderableInstance::Abstract::EnableLighting));
				}
		};
	}

	TEST(SceneDebugPlaneArithmetic, DivisionsAreOnePerHundredUnitsAndAtLeastOne)
	{
		const struct
		{
			float boundary;
			uint32_t divisions;
		} cases[]{
			{1000.0F, 10}, {1050.0F, 10}, {100.0F, 1}, {99.9F, 1}, {50.0F, 1}, {0.5F, 1}, {0.0F, 1}, {-200.0F, 1},
			{std::numeric_limits< float >::quiet_NaN(), 1}, {1.0e9F, MaximumDebugPlaneDivisions}, {std::numeric_limits< float >::infinity(), MaximumDebugPlaneDivisions}
		};

		for ( const auto & [boundary, divisions] : cases )
		{
			EXPECT_EQ(debugPlaneDivisions(boundary), divisions) << boundary;
		}

		/* The size is in the name, so that scenes of other sizes never share a grid. */
		EXPECT_EQ(debugPlaneMeshName("+GroundZeroPlane", 1000.0F), "+GroundZeroPlane(2000)");
		EXPECT_EQ(debugPlaneMeshName("+BoundaryPlane3", 50.0F), "+BoundaryPlane3(100)");
		EXPECT_NE(debugPlaneMeshName("+GroundZeroPlane", 1000.0F), debugPlaneMeshName("+GroundZeroPlane", 1000.5F));
	}

	TEST_F(SceneDebugDisplaysTest, TheBoundaryPlanesLieOnTheCubesFacesAs2000WideGridsOf10Divisions)
	{
		ASSERT_FALSE(m_scene->boundaryPlanesDisplayEnabled());
		m_scene->enableBoundaryPlanesDisplay(this->resources());
		ASSERT_TRUE(m_scene->boundaryPlanesDisplayEnabled());

		for ( const auto & plane : BoundaryPlanes )
		{
			SCOPED_TRACE(plane.name);
			const auto entity = m_scene->findStaticEntity(plane.name);
			ASSERT_NE(entity, nullptr);

			const Vector3 normal{plane.normal[0], plane.normal[1], plane.normal[2]};
			const auto & frame = entity->localCoordinates();
			EXPECT_LT((frame.position() - normal * 1000.0F).length(), 1.0e-3F);

			/* The grid is generated flat (its normal is the entity's upward axis): it must stand along the row's normal,
			 * rolled for the X faces, pitched for the Z faces, as generated for the Y faces. */
			const auto upward = frame.upwardVector();
			EXPECT_NEAR(std::abs(Vector3::dotProduct(upward, normal)), 1.0F, 1.0e-5F) << upward[0] << ", " << upward[1] << ", " << upward[2];

			if ( normal[0] != 0.0F )
			{
				EXPECT_NEAR(upward[0], -1.0F, 1.0e-5F) << "a quarter roll turns the upward axis to -X";
				EXPECT_NEAR(frame.backwardVector()[2], 1.0F, 1.0e-5F) << "a roll keeps the backward axis";
			}
			else if ( normal[2] != 0.0F )
			{
				EXPECT_NEAR(upward[2], 1.0F, 1.0e-5F) << "a quarter pitch turns the upward axis to +Z";
				EXPECT_NEAR(frame.rightVector()[0], 1.0F, 1.0e-5F) << "a pitch keeps the right axis";
			}
			else
			{
				EXPECT_NEAR(upward[1], 1.0F, 1.0e-5F);
			}

			this->expectGrid(*entity, 1000.0F, 10);
		}

		/* The ground plane: one more grid of the same size, through the origin. */
		m_scene->enableGroundZeroDisplay(this->resources());
		const auto ground = m_scene->findStaticEntity(GroundZeroPlaneName);
		ASSERT_NE(ground, nullptr);
		EXPECT_LT(ground->localCoordinates().position().length(), 1.0e-6F);
		this->expectGrid(*ground, 1000.0F, 10);
	}

	TEST_F(SceneDebugDisplaysTest, EnablingTwiceBuildsOnceAndTheSwitchesTurnTheAidsOnAndOff)
	{
		const auto before = m_scene->staticEntityCount();

		m_scene->enableGroundZeroDisplay(this->resources());
		m_scene->enableBoundaryPlanesDisplay(this->resources());
		ASSERT_EQ(m_scene->staticEntityCount(), before + 7);

		const auto ground = m_scene->findStaticEntity(GroundZeroPlaneName);
		const auto plane = m_scene->findStaticEntity(BoundaryPlanes.back().name);
		ASSERT_NE(ground, nullptr);
		ASSERT_NE(plane, nullptr);

		/* A second enable finds the entities and builds nothing. */
		m_scene->enableGroundZeroDisplay(this->resources());
		m_scene->enableBoundaryPlanesDisplay(this->resources());
		EXPECT_EQ(m_scene->staticEntityCount(), before + 7);
		EXPECT_EQ(m_scene->findStaticEntity(GroundZeroPlaneName), ground);
		EXPECT_EQ(m_scene->findStaticEntity(BoundaryPlanes.back().name), plane);
		EXPECT_EQ(ground->componentCount(), 1U);

		/* The switches. */
		m_scene->toggleGroundZeroDisplay(this->resources());
		EXPECT_FALSE(m_scene->groundZeroDisplayEnabled());
		EXPECT_EQ(m_scene->staticEntityCount(), before + 6);
		m_scene->toggleBoundaryPlanesDisplay(this->resources());
		EXPECT_FALSE(m_scene->boundaryPlanesDisplayEnabled());
		EXPECT_EQ(m_scene->staticEntityCount(), before);

		/* Disabling what is off changes nothing. */
		m_scene->disableGroundZeroDisplay();
		m_scene->disableBoundaryPlanesDisplay();
		EXPECT_EQ(m_scene->staticEntityCount(), before);

		m_scene->toggleGroundZeroDisplay(this->resources());
		EXPECT_TRUE(m_scene->groundZeroDisplayEnabled());

		/* Only plane 0 is looked at: with it removed by other means the display reads off, and enabling again rebuilds
		 * plane 0 while the registry refuses the five names still taken. */
		m_scene->enableBoundaryPlanesDisplay(this->resources());
		ASSERT_TRUE(m_scene->removeStaticEntity(BoundaryPlanes.front().name));
		EXPECT_FALSE(m_scene->boundaryPlanesDisplayEnabled());
		const auto lastPlane = m_scene->findStaticEntity(BoundaryPlanes.back().name);
		m_scene->enableBoundaryPlanesDisplay(this->resources());
		EXPECT_TRUE(m_scene->boundaryPlanesDisplayEnabled());
		EXPECT_EQ(m_scene->staticEntityCount(), before + 7);
		EXPECT_EQ(m_scene->findStaticEntity(BoundaryPlanes.back().name), lastPlane);
	}

	TEST_F(SceneDebugDisplaysTest, ScenesOfOtherSizesGetGridsOfTheirOwnSizesAndASmallSceneGetsOneDivision)
	{
		const auto small = std::make_shared< Scene >(this->renderer(), m_audio, "SmallDebugDisplays", 50.0F);

		m_scene->enableGroundZeroDisplay(this->resources());
		small->enableGroundZeroDisplay(this->resources());
		small->enableBoundaryPlanesDisplay(this->resources());

		const auto large = m_scene->findStaticEntity(GroundZeroPlaneName);
		const auto little = small->findStaticEntity(GroundZeroPlaneName);
		ASSERT_NE(large, nullptr);
		ASSERT_NE(little, nullptr);

		/* Each scene's grid has its own size, whichever was made first; the entities keep the reserved name. */
		this->expectGrid(*large, 1000.0F, 10);
		this->expectGrid(*little, 50.0F, 1);
		EXPECT_NE(planeLook(*large).mesh, planeLook(*little).mesh);

		const auto smallPlane = small->findStaticEntity(BoundaryPlanes[1].name);
		ASSERT_NE(smallPlane, nullptr);
		EXPECT_LT((smallPlane->localCoordinates().position() - Vector3{0.0F, 50.0F, 0.0F}).length(), 1.0e-5F);
		this->expectGrid(*smallPlane, 50.0F, 1);

		/* A scene without boundary has no plane to show. */
		const auto unbounded = std::make_shared< Scene >(this->renderer(), m_audio, "UnboundedDebugDisplays", 0.0F);
		const auto count = unbounded->staticEntityCount();
		unbounded->enableGroundZeroDisplay(this->resources());
		unbounded->enableBoundaryPlanesDisplay(this->resources());
		EXPECT_FALSE(unbounded->groundZeroDisplayEnabled());
		EXPECT_FALSE(unbounded->boundaryPlanesDisplayEnabled());
		EXPECT_EQ(unbounded->staticEntityCount(), count);
	}

	/*
	 * Seen from above, the ground grid of a scene of boundary 200 (2 divisions: lines at -200, 0 and 200) crosses the
	 * view through the origin; a cube hovering between the camera and the grid stands over the crossing. The grid is
	 * drawn without depth test and unlit (the scene has no light): its lines are white over the cube as over the clear
	 * colour, and the cube and the clear colour are untouched away from the lines.
	 */
	class SceneGroundGridFrameTest : public Tests::SceneFrameTesting::Fixture
	{
		protected:

			static constexpr uint32_t Size{64};
			static constexpr float Height{10.0F};
			static constexpr float CubeHeight{5.0F};
			static constexpr std::array< float, 4 > CubeColour{0.2F, 0.4F, 0.8F, 1.0F};

			SceneGroundGridFrameTest () : Fixture{Size, "GroundGrid", 200.0F} { }

			/** @brief The pixel where a world point lands, through the chain's projection and a view the test builds itself. */
			[[nodiscard]]
			std::array< float, 2 >
			pixelOf (const Vector3 & point)
			{
				/* The camera at (0, Height, 0): right +X, upward -Z, backward +Y (looking down). */
				const Vector4 eyeSpace{point[0], -point[2], point[1] - Height, 1.0F};
				const auto projection = this->renderer().swapChain()->viewMatrices().projectionMatrix(m_scene->renderReadSlot());
				const auto clip = projection * eyeSpace;

				return {(clip[0] / clip[3] + 1.0F) * 0.5F * Size, (clip[1] / clip[3] + 1.0F) * 0.5F * Size};
			}

			[[nodiscard]]
			static std::array< uint8_t, 3 >
			pixel (const std::vector< uint8_t > & image, uint32_t x, uint32_t y)
			{
				const auto offset = (static_cast< size_t >(y) * Size + x) * 4;

				return {image[offset], image[offset + 1], image[offset + 2]};
			}

			[[nodiscard]]
			static bool
			near (const std::array< uint8_t, 3 > & value, const std::array< float, 3 > & expected, float tolerance = 3.0F)
			{
				for ( size_t channel = 0; channel < 3; ++channel )
				{
					if ( std::abs(static_cast< float >(value[channel]) - expected[channel] * 255.0F) > tolerance )
					{
						return false;
					}
				}

				return true;
			}
	};

	TEST_F(SceneGroundGridFrameTest, TheWhiteGroundGridShowsThroughACubeUnlit)
	{
		m_camera->setTechnicalFieldOfView(40.0F);
		m_camera->move(Frame{Vector3{0.0F, Height, 0.0F}, Vector3{0.0F, 0.0F, -1.0F}, Vector3{0.0F, 1.0F, 0.0F}});

		const auto cube = this->mesh("GridCube", this->cube("GridCubeGeometry"), this->solid("GridCubeSolid", CubeColour));
		const auto cubeEntity = m_scene->createStaticEntity("Cube", Frame{Vector3{0.0F, CubeHeight, 0.0F}});
		ASSERT_NE(cubeEntity, nullptr);
		ASSERT_NE(cubeEntity->componentBuilder< Component::Visual >("Look").build(cube, Graphics::RenderableInstance::Lighting::Disabled), nullptr);

		m_scene->enableGroundZeroDisplay(this->resources());
		const auto ground = m_scene->findStaticEntity(GroundZeroPlaneName);
		ASSERT_NE(ground, nullptr);
		ASSERT_NE(planeLook(*ground).grid, nullptr);

		/* Two frames: the chain takes the camera's field of view, then the grid is drawn. */
		this->renderOneFrame();
		this->renderOneFrame();
		auto image = this->presentedImage();
		ASSERT_EQ(image.size(), static_cast< size_t >(Size) * Size * 4);

		/* The projected lines x = 0 (a column) and z = 0 (a row), and the cube's top face, the nearest to the eye. */
		const auto centre = this->pixelOf({0.0F, 0.0F, 0.0F});
		const auto corner = this->pixelOf({0.5F, CubeHeight + 0.5F, 0.5F});
		const auto halfCube = std::abs(corner[0] - centre[0]);
		ASSERT_GT(halfCube, 6.0F);
		ASSERT_LT(halfCube, Size / 2 - 6.0F);

		/* What the grid may draw near the centre: both lines through the origin, and the diagonal of the quads that meet
		 * there (drawn as lines, each quad of the strips shows one; either direction is allowed). */
		constexpr float Reach{50.0F};
		const std::vector< Tests::PixelSegment > gridLines{
			{this->pixelOf({0.0F, 0.0F, -Reach}), this->pixelOf({0.0F, 0.0F, Reach})},
			{this->pixelOf({-Reach, 0.0F, 0.0F}), this->pixelOf({Reach, 0.0F, 0.0F})},
			{this->pixelOf({-Reach, 0.0F, -Reach}), this->pixelOf({Reach, 0.0F, Reach})},
			{this->pixelOf({-Reach, 0.0F, Reach}), this->pixelOf({Reach, 0.0F, -Reach})}
		};

		const auto lineShows = [&] {
			this->renderOneFrame();
			image = this->presentedImage();

			return near(pixel(image, static_cast< uint32_t >(centre[0] + 0.5F * halfCube), static_cast< uint32_t >(centre[1])), {1.0F, 1.0F, 1.0F}, 60.0F);
		};
		static_cast< void >(Tests::eventually(lineShows, std::chrono::seconds{10}));

		const auto clear = pixel(image, 0, Size / 2 + 8);
		ASSERT_FALSE(near(clear, {1.0F, 1.0F, 1.0F}, 30.0F)) << "the clear colour must differ from the lines'";

		/* Each row crosses the column line once, each column the row line once: one pixel of the nearest is white,
		 * over the cube as over the clear colour. */
		size_t whiteOverCube = 0;
		size_t whiteOverClear = 0;

		for ( uint32_t index = 2; index + 2 < Size; ++index )
		{
			const float middle = static_cast< float >(index) + 0.5F;

			for ( const bool column : {true, false} )
			{
				const float line = column ? centre[0] : centre[1];
				bool white = false;

				for ( uint32_t across = 0; across < Size; ++across )
				{
					if ( std::abs(static_cast< float >(across) + 0.5F - line) < 1.5F )
					{
						white = white || near(column ? pixel(image, across, index) : pixel(image, index, across), {1.0F, 1.0F, 1.0F});
					}
				}

				EXPECT_TRUE(white) << (column ? "row " : "column ") << index << " has no white pixel on the projected line";

				/* Along a column line the rows are compared with the cube's rows, and the other way round. */
				if ( white )
				{
					(std::abs(middle - (column ? centre[1] : centre[0])) < halfCube - 1.5F ? whiteOverCube : whiteOverClear) += 1;
				}
			}
		}

		EXPECT_GT(whiteOverCube, 10U) << "the grid must show through the cube";
		EXPECT_GT(whiteOverClear, 10U);

		/* Away from the grid: the cube's colour inside its top face, the clear colour outside it. */
		for ( uint32_t y = 0; y < Size; ++y )
		{
			for ( uint32_t x = 0; x < Size; ++x )
			{
				const float px = static_cast< float >(x) + 0.5F;
				const float py = static_cast< float >(y) + 0.5F;

				if ( Tests::distanceToSegments(px, py, gridLines) < 2.0F )
				{
					continue;
				}

				const float dx = std::abs(px - centre[0]);
				const float dy = std::abs(py - centre[1]);

				if ( dx < halfCube - 1.5F && dy < halfCube - 1.5F )
				{
					EXPECT_TRUE(near(pixel(image, x, y), {CubeColour[0], CubeColour[1], CubeColour[2]})) << "cube at " << x << ", " << y;
				}
				else if ( dx > halfCube + 1.5F || dy > halfCube + 1.5F )
				{
					EXPECT_EQ(pixel(image, x, y), clear) << "clear at " << x << ", " << y;
				}
			}
		}

		this->renderer().device()->waitIdle("SceneGroundGridFrameTest");
	}
}
