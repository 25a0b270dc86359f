/*
 * Loads terrains from JSON keys, from definition files and through code calls, and checks their
 * heights, bounds, geometry, material and traces. The fixture makes a relief picture whose exact
 * shape is also available as a function, which lets sampled heights be compared with computed
 * ones. JSON keys are wrapped into an object and loaded by the fixture's helper, while code loads
 * build the terrain directly and pass it a material. A refused load must leave the terrain failed
 * or empty, and one shared helper checks that state. Traces are cleared before a step whose
 * messages are counted again.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/Renderable/TerrainResource.hpp"
#include "GroundTesting.hpp"
#include "RenderableTesting.hpp"

namespace Ovl::Graphics::Renderable
{
	namespace
	{
		using Severity = Base::Severity;
		using Status = Resources::Status;
		using Vector3 = TerrainResource::Vector3;

		// Traces are counted under this tag, so a message reported by another class does not
		// satisfy a test.
		constexpr auto Tag{"TerrainResource"};

		/* The keys of a terrain small enough for lavapipe: 256 cells of 1 m, clip levels of 256 texels. */
		constexpr auto Small{R"("GridSize": 256, "GridDivision": 256, "GridClipTexels": 256)"};

		// The keys come without their outer braces, which lets a case append more keys to Small:
		// Small + ", \"HeightMap\": [...]" becomes one valid object here.
		std::string
		definition (const std::string & keys)
		{
			return "{" + keys + "}";
		}

		/* Terrains over the relief picture ImageMagick made and the test's solid materials. */
		class TerrainRenderables : public Tests::RenderableTesting::Fixture
		{
			protected:

				void
				prepareStores (Tests::ResourcesEnvironment & environment) override
				{
					OVALIS_REQUIRE_TOOL("convert");

					const auto images = environment.dataStores() / "Images";
					std::filesystem::create_directories(images);
					ASSERT_EQ(Tests::runTool(Tests::GroundTesting::reliefCommand(images / "Relief.png")), 0);
				}

				std::shared_ptr< TerrainResource >
				terrain (const std::string & name, const std::string & keys)
				{
					return this->loadDefinition< TerrainResource >(name, definition(keys));
				}

				// The state expected after a refused load: no points, no valid bounds, and queries
				// that still answer with height 0 and no triangles instead of failing.
				static void
				expectEmpty (const TerrainResource & terrain)
				{
					EXPECT_EQ(terrain.heightfield().pointCount(), 0U);
					EXPECT_TRUE(terrain.heightfield().heights().empty());
					EXPECT_FALSE(terrain.boundingBox().isValid());
					EXPECT_EQ(terrain.boundingSphere().radius, 0.0F);
					EXPECT_EQ(terrain.getLevelAt(Vector3{1.0F, 0.0F, 1.0F}), 0.0F);

					Tests::GroundTesting::TriangleCounter counter;
					// The box is given with its maximum corner first. It surrounds the origin, so
					// a terrain that had kept its cells would report triangles here.
					EXPECT_EQ(terrain.visitTriangles({{10.0F, 1.0F, 10.0F}, {-10.0F, -1.0F, -10.0F}}, counter), 0U);
				}
		};
	}

	TEST(RenderableTerrainIdentity, ClassLabelIdentifierAndDefaults)
	{
		EXPECT_STREQ(TerrainResource::ClassId, "TerrainResource");
		EXPECT_EQ(TerrainResource::ClassUID, 0x5B93D5CC4FCD2636ULL);

		/* The default division is a power of two that is a power-of-two multiple of the 64-quad patch. */
		EXPECT_EQ(TerrainResource::DefaultDivision, 4096U);
		EXPECT_EQ(TerrainResource::DefaultSize, 5000.0F);

		// This test does not use the fixture, so it brings up its own environment; the services
		// must be up before start() is called.
		Tests::ResourcesEnvironment environment;
		ASSERT_TRUE(environment.servicesUp());

		// The terrain is constructed but never loaded: its geometry object, its name and its
		// parameters must exist from construction on.
		const auto terrain = std::make_shared< TerrainResource >(environment.start(), "Bare");
		EXPECT_EQ(terrain->terrainGeometry()->name(), "BareCDLOD");
		EXPECT_EQ(terrain->parameters().patchQuads, 64U);
		EXPECT_EQ(terrain->parameters().clipLevelTexels, 2048U);
		EXPECT_EQ(terrain->parameters().detailDistance, 384.0F);

		/* Before any heights: height 0, normal up, no triangles, whatever the position. */
		EXPECT_EQ(terrain->getLevelAt(Vector3{3.0F, 5.0F, 7.0F}), 0.0F);
		// This overload takes x, z and then an offset added to the height, and answers a position:
		// height 0 plus 1.5 goes into y, and the 7 goes into z.
		EXPECT_EQ(terrain->getLevelAt(3.0F, 7.0F, 1.5F), (Vector3{3.0F, 1.5F, 7.0F}));
		EXPECT_EQ(terrain->getNormalAt(Vector3{3.0F, 5.0F, 7.0F}), (Vector3{0.0F, 1.0F, 0.0F}));
		EXPECT_EQ(terrain->detailRenderable(), nullptr);
		// Nothing is asserted here: the call must simply return on a terrain that has no heights
		// yet.
		terrain->updateVisibility(Vector3{0.0F, 10.0F, 0.0F});
	}

	TEST_F(TerrainRenderables, TerrainObjectsAreCheckedBeforeAnyHeightIsMade)
	{
		struct Case
		{
			const char * name;
			std::string keys;
			// A case can expect Loaded together with a warning, since a bad optional key is
			// skipped and does not stop the load.
			Status status;
			Severity severity;
			std::string message;
		};

		/* The widest division and clip level pass the terrain's check and stop only at the missing material type, before
		 * any heightfield is made. */
		const std::vector< Case > cases{
			{"Widest", R"("GridDivision": 16384)", Status::Failed, Severity::Error, "Material resource type '<missing>' for terrain 'Widest' is not handled !"},
			{"TooWide", R"("GridDivision": 16385, "MaterialType": "MaterialStandardResource")", Status::Failed, Severity::Error,
				"Terrain 'TooWide': a division of 16385 (at most 16384) or a clip level of 2048 texels (at most 4096) is refused !"},
			{"LargestClip", R"("GridClipTexels": 4096)", Status::Failed, Severity::Error, "Material resource type '<missing>' for terrain 'LargestClip' is not handled !"},
			{"TooLargeClip", R"("GridClipTexels": 4097, "MaterialType": "MaterialStandardResource")", Status::Failed, Severity::Error,
				"Terrain 'TooLargeClip': a division of 4096 (at most 16384) or a clip level of 4097 texels (at most 4096) is refused !"},
			{"Beam", R"("MaterialType": "MaterialBeamResource")", Status::Failed, Severity::Error, "Material resource type 'MaterialBeamResource' for terrain 'Beam' is not handled !"},
			{"NoCells", R"("GridDivision": 0, "MaterialType": "MaterialStandardResource")", Status::Failed, Severity::Error, "Unable to initialize local data !"},
			{"NotAPowerOfTwo", std::string{R"("GridSize": 1000, "GridDivision": 1000, "GridClipTexels": 256, "MaterialType": "MaterialStandardResource", "MaterialName": "Red")"}, Status::Failed, Severity::Error,
				"Unable to build the CDLOD geometry of terrain 'NotAPowerOfTwo' !"},
			{"HeightMapObject", std::string{Small} + R"(, "HeightMap": {"ImageName": "Relief"}, "MaterialType": "MaterialStandardResource", "MaterialName": "Red")", Status::Loaded, Severity::Warning,
				"The key 'HeightMap' is not an array !"},
			{"PerlinObject", std::string{Small} + R"(, "PerlinNoise": {"Size": 3}, "MaterialType": "MaterialStandardResource", "MaterialName": "Red")", Status::Loaded, Severity::Warning,
				"The key 'PerlinNoise' is not an array !"},
			{"ImagelessOperation", std::string{Small} + R"(, "HeightMap": [{"Scale": 3}], "MaterialType": "MaterialStandardResource", "MaterialName": "Red")", Status::Loaded, Severity::Warning,
				"The key 'ImageName' is not present or not a string !"},
			{"Nameless", std::string{Small} + R"(, "MaterialType": "MaterialStandardResource")", Status::Loaded, Severity::Warning,
				"The key 'MaterialName' is not present or not a string !"},
		};

		// The cases stop at different stages. Division 16385 and clip level 4097 are one past
		// their limits and fail the first check. Division 0 passes that check but cannot give a
		// grid, and 1000 gives a grid that the geometry refuses because it is not a power of two.
		// A HeightMap or PerlinNoise that is not an array, an operation without a picture and a
		// missing material name cost a warning only.
		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);
			// Without this, messages from earlier cases would be counted again and the exact count
			// of one could fail.
			m_traces.clear();

			const auto terrain = this->terrain(entry.name, entry.keys);
			EXPECT_EQ(terrain->status(), entry.status);
			EXPECT_EQ(m_traces.count(entry.severity, Tag, entry.message), 1U);

			if ( entry.status == Status::Failed )
			{
				expectEmpty(*terrain);
			}
			else
			{
				EXPECT_TRUE(terrain->isFlagEnabled(Abstract::IsReadyForInstantiation));
				// The 256 cells and 256 texels come from Small, which every case expected to load
				// includes; a new loading case has to include it as well.
				EXPECT_EQ(terrain->heightfield().cellCount(), 256U);
				EXPECT_EQ(terrain->parameters().clipLevelTexels, 256U);
				// This is an address comparison: level 0 must be the terrain's own geometry
				// object.
				EXPECT_EQ(terrain->geometry(0), terrain->terrainGeometry().get());
				EXPECT_TRUE(terrain->terrainGeometry()->isLoaded());
				// The name is a C string, so one side is made a std::string to compare the
				// characters and not the pointers. Without a MaterialName the terrain takes the
				// default material.
				EXPECT_EQ(terrain->material(0)->name(), entry.name == std::string{"Nameless"} ? "Default" : "Red");
				/* lavapipe has no mesh shading: no detail window, so the scene registers no detail visual. */
				EXPECT_EQ(terrain->detailRenderable(), nullptr);
			}
		}
	}

	TEST_F(TerrainRenderables, DefinitionFilesHoldOneTerrain)
	{
		struct Case
		{
			const char * name;
			std::string content;
			Status status;
		};

		// Both files have the same layout and differ in the Type inside the Ground object, which
		// is what must decide whether the file is accepted.
		const std::vector< Case > cases{
			{"Good", std::string{R"({"Ground": {"Type": "TerrainResource", "Data": {)"} + Small + R"(, "MaterialType": "MaterialStandardResource", "MaterialName": "Blue"}}})", Status::Loaded},
			{"Ground", std::string{R"({"Ground": {"Type": "BasicGroundResource", "Data": {)"} + Small + R"(, "MaterialType": "MaterialStandardResource"}}})", Status::Failed},
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);
			m_traces.clear();

			m_environment.writeData(std::string{"Grounds/"} + entry.name + ".json", entry.content);

			const auto terrain = std::make_shared< TerrainResource >(this->resources(), entry.name);
			// The return value is dropped on purpose: both cases are judged by the status reached
			// after the wait.
			static_cast< void >(terrain->load(m_environment.dataStores() / "Grounds" / (std::string{entry.name} + ".json")));
			// The wait must succeed for the refused file too, so it tells that loading has ended,
			// not that it went well.
			ASSERT_TRUE(waitFor(terrain));
			EXPECT_EQ(terrain->status(), entry.status);
			EXPECT_EQ(m_traces.count(Severity::Error, Tag, "This file doesn't contains a Terrain definition !"), entry.status == Status::Failed ? 1U : 0U);
		}
	}

	TEST_F(TerrainRenderables, HeightsComeFromTheOperationsInOrder)
	{
		// Size must match the GridSize in Small, and Scale the "Scale" written in the definitions
		// below; changing one side alone would break the expected heights.
		constexpr float Size{256.0F};
		constexpr float Half{Size / 2.0F};
		constexpr float Scale{10.0F};

		/* The relief, then the same relief added: twice the relief, within twice the quantisation. */
		const auto once = this->terrain("Once", std::string{Small} + R"(, "HeightMap": [{"ImageName": "Relief", "Scale": 10}], "MaterialType": "MaterialStandardResource", "MaterialName": "Green", "UVMultiplier": 4)");
		const auto twice = this->terrain("Twice", std::string{Small} + R"(, "HeightMap": [{"ImageName": "Relief", "Scale": 10}, {"ImageName": "Relief", "Scale": 10, "Mode": "Add"}],
			"MaterialType": "MaterialStandardResource", "MaterialName": "Green")");
		ASSERT_EQ(once->status(), Status::Loaded);
		ASSERT_EQ(twice->status(), Status::Loaded);
		EXPECT_EQ(once->material(0)->name(), "Green");
		EXPECT_EQ(once->heightfield().uvMultiplier()[0], 4.0F);

		// The fixed seed makes a failing position come back on the next run.
		std::mt19937 random{99};
		std::uniform_real_distribution< float > coordinate{-Half, Half};
		float worstOnce = 0.0F;
		float worstTwice = 0.0F;

		for ( int index = 0; index < 1000; ++index )
		{
			const float x = coordinate(random);
			const float z = coordinate(random);
			// The relief function takes coordinates from 0 to 1 while the terrain is centred on
			// the origin: x = -128 becomes 0, x = 0 becomes 0.5 and x = 128 becomes 1.
			const auto expected = static_cast< float >(Scale * Tests::GroundTesting::relief((x + Half) / Size, (z + Half) / Size));

			// The y of the query is far below the ground here and far above it on the next line,
			// and it must have no effect on the height returned.
			worstOnce = std::max(worstOnce, std::abs(once->getLevelAt(Vector3{x, -300.0F, z}) - expected));
			worstTwice = std::max(worstTwice, std::abs(twice->getLevelAt(Vector3{x, 300.0F, z}) - 2.0F * expected));
		}

		/* One step of the 8-bit quantisation (the dequantisation may stray half a step from samples that are themselves
		 * half a step off), plus 0.05 % of the scale for the bilinear interpolation between 1 m samples and the
		 * smoothing of the dequantised picture (together about 0.02 % for this relief). */
		const float tolerance = Scale * (1.0F / 255.0F + 0.0005F);
		// The tolerance is about 0.044: 10 x (0.00392 + 0.0005). The second terrain sums two
		// quantised pictures, so it is allowed about 0.088.
		EXPECT_LE(worstOnce, tolerance);
		EXPECT_LE(worstTwice, 2.0F * tolerance);

		/* The box the culling and the geometry read is the heightfield's, fitted to its heights. */
		EXPECT_NEAR(once->boundingBox().maximum[1], 0.75F * Scale, Scale / 255.0F);
		// The relief lies between a quarter and three quarters of the scale, so the heights run
		// from 2.5 to 7.5, give or take one 8-bit step of about 0.039.
		EXPECT_NEAR(once->boundingBox().minimum[1], 0.25F * Scale, Scale / 255.0F);
		EXPECT_EQ(once->boundingBox().maximum[0], Half);
		// 256 cells need 257 points a side, with a four-byte height for each: at least 264196
		// bytes. It is a lower bound, since the terrain may hold more than its heights.
		EXPECT_GE(once->memoryOccupied(), 257U * 257U * 4U);

		/* The ground answers as the basic ground's: two triangles per cell, NaN answers the defaults. */
		Tests::GroundTesting::TriangleCounter counter;
		// The box is flat at y = 0 while the ground lies between 2.5 and 7.5, yet all 131072
		// triangles must be visited: cells are chosen by x and z, not by height.
		EXPECT_EQ(once->visitTriangles({{Half, 0.0F, Half}, {-Half, 0.0F, -Half}}, counter), 2U * 256U * 256U);

		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};
		EXPECT_EQ(once->getLevelAt(Vector3{NaN, 0.0F, 0.0F}), 0.0F);
		EXPECT_EQ(once->getNormalAt(Vector3{0.0F, 0.0F, NaN}), (Vector3{0.0F, 1.0F, 0.0F}));
		// The NaN position gives the default height 0, and the offset of 1 is still added to it.
		EXPECT_EQ(once->getLevelAt(NaN, 2.0F, 1.0F)[1], 1.0F);

		/* An unknown mode replaces, with the noise's default size and scale. */
		const auto noise = this->terrain("Noise", std::string{Small} + R"(, "HeightMap": [{"ImageName": "Relief", "Scale": 10}], "PerlinNoise": [{"Mode": "Screen"}],
			"MaterialType": "MaterialStandardResource", "MaterialName": "Green")");
		ASSERT_EQ(noise->status(), Status::Loaded);

		Base::VertexFactory::Grid< float > reference;
		// The reference grid has the same size and division as the loaded terrain, so the two
		// height arrays can be compared for exact equality. The 8 and 1 passed to the noise are
		// the default size and scale being checked.
		ASSERT_TRUE(reference.initializeByGridSize(Size, 256));
		reference.applyPerlinNoise(8.0F, 1.0F, Base::VertexFactory::PointTransformationMode::Replace);
		EXPECT_EQ(noise->heightfield().heights(), reference.heights()) << "the relief was not replaced by the default noise";
	}

	TEST_F(TerrainRenderables, CodeLoadsBuildTheGeometryOrEmptyTheHeightfield)
	{
		const auto red = this->resources().container< Material::StandardResource >()->getResource("Red", false);
		/* A terrain's clip levels default to 2048 texels: a 256-cell terrain lowers them itself. */
		const auto flat = std::make_shared< TerrainResource >(this->resources(), "Flat");
		// 512 m over 256 cells gives the cell size of 2 checked below; the last argument is the
		// texture coordinate multiplier.
		ASSERT_TRUE(flat->load(512.0F, 256, red, {}, 2.0F));
		// A true return from load does not yet mean Loaded, so the status is read after the wait.
		ASSERT_TRUE(waitFor(flat));
		ASSERT_EQ(flat->status(), Status::Loaded);
		EXPECT_EQ(flat->heightfield().cellSize(), 2.0F);
		EXPECT_EQ(flat->heightfield().uvMultiplier()[0], 2.0F);
		EXPECT_EQ(flat->getLevelAt(Vector3{100.0F, 5.0F, -100.0F}), 0.0F);

		m_traces.clear();
		const auto rough = std::make_shared< TerrainResource >(this->resources(), "Rough");
		// Diamond-square needs a power of two, so a division of 200 is changed to 256 and the load
		// goes on, with an information trace to tell of it.
		ASSERT_TRUE(rough->loadDiamondSquare(256.0F, 200, red, {.factor = 4.0F, .roughness = 0.5F, .seed = 3}, {}, 1.0F, 1.0F));
		ASSERT_TRUE(waitFor(rough));
		ASSERT_EQ(rough->status(), Status::Loaded);
		EXPECT_EQ(rough->heightfield().cellCount(), 256U);
		EXPECT_EQ(m_traces.count(Severity::Info, Tag, "The grid division (200) is not a power of two; snapped to 256 for diamond-square."), 1U);
		EXPECT_EQ(m_traces.count(Severity::Success, Tag, "Terrain 'Rough' loaded!"), 1U);

		/* A division the geometry refuses empties the heightfield. */
		m_traces.clear();
		const auto odd = std::make_shared< TerrainResource >(this->resources(), "Odd");
		// Unlike the diamond-square load, this one does not snap the division: 300 goes on to the
		// geometry, which refuses it. The failure is known when the call returns, so the status is
		// read without a wait.
		EXPECT_FALSE(odd->loadPerlinNoise(300.0F, 300, red, {.size = 2.0F, .factor = 3.0F}));
		EXPECT_EQ(odd->status(), Status::Failed);
		EXPECT_EQ(m_traces.count(Severity::Error, Tag, "Unable to build the CDLOD geometry of terrain 'Odd' !"), 1U);
		expectEmpty(*odd);

		/* Refused fractal parameters name themselves. */
		m_traces.clear();
		const auto fractal = std::make_shared< TerrainResource >(this->resources(), "Fractal");
		// The message checked below repeats the wavelength, lacunarity, gain and octaves given
		// here, so these values and that text have to change together.
		const Base::VertexFactory::FractalNoiseParams< float > refused{.wavelength = 64.0F, .amplitude = 5.0F, .heightOffset = 0.0F, .lacunarity = 0.5F, .gain = 0.5F, .octaves = 4, .seed = 1};
		EXPECT_FALSE(fractal->loadFractalNoise(256.0F, 256, red, refused, std::nullopt));
		EXPECT_EQ(m_traces.count(Severity::Error, Tag, "Terrain 'Fractal': invalid fractal noise (wavelength 64, lacunarity 0.5, gain 0.5, 4 octaves) !"), 1U);
		expectEmpty(*fractal);

		/* A null material. */
		m_traces.clear();
		const auto bare = std::make_shared< TerrainResource >(this->resources(), "Bare");
		EXPECT_FALSE(bare->load(256.0F, 256, nullptr));
		// A null material leaves two traces: a general one naming the renderable, matched by a
		// part of its text, and the terrain's own error, matched in full.
		EXPECT_TRUE(m_traces.anyContains("Material smart pointer attached to Renderable 'Bare' "));
		EXPECT_EQ(m_traces.count(Severity::Error, Tag, "Unable to use material for Terrain 'Bare' !"), 1U);
		// The material is refused before any height remains, so the terrain must look as if it had
		// never been loaded.
		expectEmpty(*bare);
	}
}
