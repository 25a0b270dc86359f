#include <memory>

#include <gtest/gtest.h>

#include "Graphics/Geometry/HeightfieldDetailSurfaceResource.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Graphics::Geometry
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		/* A terrain of 512 cells of 2 m, offset so that its corners are not symmetric, with 16-quad patches: its
		 * window is two 16 m quarters per side. Without a renderer its load builds the tables and stops before the GPU. */
		std::shared_ptr< CDLODTerrainResource >
		terrain (const char * name)
		{
			auto grid = std::make_shared< Interface::Grid >();
			EXPECT_TRUE(grid->initializeByGridSize(1024.0F, 512));
			grid->setUVMultiplier(8.0F);
			grid->updateBoundingBox();

			CDLODTerrainParameters parameters;
			parameters.patchQuads = 16;
			parameters.clipLevelTexels = 256;
			parameters.clipUpdateTexels = 8;
			parameters.detailDistance = 120.0F;

			auto result = std::make_shared< CDLODTerrainResource >(Tests::FakeServiceProvider::instance(), name);
			result->load(grid, parameters);
			EXPECT_EQ(result->cellCount(), 512U);

			return result;
		}
	}

	TEST(HeightfieldDetailSurface, IdentityAndWhatItTakesFromTheTerrain)
	{
		const auto ground = terrain("Ground");
		HeightfieldDetailSurfaceResource surface{Tests::FakeServiceProvider::instance(), "GroundDetailWindow", ground};

		EXPECT_STREQ(surface.classLabel(), "HeightfieldDetailSurfaceResource");
		EXPECT_EQ(surface.classUID(), 0x12C9CCCB803DB17AULL);
		EXPECT_TRUE(surface.is(surface.classUID()));
		EXPECT_TRUE(surface.is(VertexGridResource::ClassUID)) << "a detail surface is a vertex grid";
		EXPECT_EQ(surface.flags() & 0xFFFFU, EnableHeightfieldSurface | EnableMeshShadingSurface);
		EXPECT_EQ(surface.meshShadingSurface(), nullptr);

		/* The bounds and the frame marks are the terrain's. */
		EXPECT_EQ(surface.boundingBox().minimum[0], ground->boundingBox().minimum[0]);
		EXPECT_EQ(surface.boundingBox().maximum[2], ground->boundingBox().maximum[2]);
		EXPECT_EQ(surface.boundingSphere().radius, ground->boundingSphere().radius);

		const Interface & asGeometry = surface;
		asGeometry.markSurfaceDrawn(42);
		EXPECT_EQ(ground->surfaceDrawnFrame(), 42U) << "drawing the window keeps the terrain's clipmaps streaming";
		ground->setSurfaceUpdatedFrame(41);
		EXPECT_EQ(asGeometry.surfaceUpdatedFrame(), 41U);

		/* Before the terrain's first clipmap upload there is no surface set to draw with. */
		EXPECT_EQ(surface.surfaceDescriptorSet(), nullptr);
	}

	TEST(HeightfieldDetailSurface, TheWindowsCellsFollowTheCameraOnlyWhileTheWindowIsOn)
	{
		Tests::TraceCapture capture;
		const auto ground = terrain("Ground");

		/* A window that is off: the load is refused and no surface is generated. */
		HeightfieldDetailSurfaceResource refused{Tests::FakeServiceProvider::instance(), "Refused", ground};
		EXPECT_FALSE(refused.loadFromTerrain());
		EXPECT_EQ(capture.count(Base::Severity::Error, "HeightfieldDetailSurfaceResource", "Detail surface 'Refused': the terrain has no detail window !"), 1U);
		EXPECT_FALSE(refused.meshShadingSurfaceFor(Vector3{0.0F, 10.0F, 0.0F}).has_value());

		HeightfieldDetailSurfaceResource orphan{Tests::FakeServiceProvider::instance(), "Orphan", nullptr};
		EXPECT_FALSE(orphan.loadFromTerrain());
		EXPECT_EQ(capture.count(Base::Severity::Error, "HeightfieldDetailSurfaceResource", "Detail surface 'Orphan': the terrain has no detail window !"), 1U);

		ASSERT_TRUE(ground->enableDetailWindow(true));

		/* One grid cell spanning the terrain, texture repeat 1. */
		HeightfieldDetailSurfaceResource surface{Tests::FakeServiceProvider::instance(), "GroundDetailWindow", ground};
		static_cast< void >(surface.loadFromTerrain());
		EXPECT_EQ(surface.localData().cellCount(), 1U);
		EXPECT_EQ(surface.localData().cellSize(), 1024.0F);
		EXPECT_EQ(surface.localData().uvMultiplier()[0], 1.0F);

		/* At a corner the window starts at the terrain's minimum corner: 2 quarters of 8 cells of 2 m per side. */
		const auto corner = surface.meshShadingSurfaceFor(Vector3{-511.0F, 20.0F, -511.0F});
		ASSERT_TRUE(corner.has_value());
		EXPECT_EQ(corner->originX, -512.0F);
		EXPECT_EQ(corner->originZ, -512.0F);
		EXPECT_EQ(corner->cellSize, 2.0F);
		EXPECT_EQ(corner->cellCountX, 16U);
		EXPECT_EQ(corner->cellCountZ, 16U);
		EXPECT_EQ(corner->textureCoordinateScale, ground->textureCoordinateTransform()[0]);
		EXPECT_FLOAT_EQ(corner->textureCoordinateScale, 8.0F / 1024.0F);

		/* Elsewhere the window is the terrain's, whatever its placement rule. */
		const auto window = ground->detailWindowFor(Vector3{100.0F, 5.0F, -37.0F});
		const auto inner = surface.meshShadingSurfaceFor(Vector3{100.0F, 5.0F, -37.0F});
		ASSERT_TRUE(window.has_value());
		ASSERT_TRUE(inner.has_value());
		EXPECT_EQ(inner->originX, window->originX);
		EXPECT_EQ(inner->originZ, window->originZ);
		EXPECT_LE(inner->originX, 100.0F);
		EXPECT_GE(inner->originX + 32.0F, 100.0F);

		/* Switched off, the surface answers nothing and is not drawn. */
		ASSERT_TRUE(ground->enableDetailWindow(false));
		EXPECT_FALSE(surface.meshShadingSurfaceFor(Vector3{100.0F, 5.0F, -37.0F}).has_value());
	}
}
