/*
 * Builds grounds from JSON definitions, from definition files and from code, then checks their
 * status, their traced messages and what the height, normal and triangle queries answer. The
 * fixture first makes two pictures, a relief whose heights follow a known function and a plain
 * white one, which the definitions refer to by name. Loading may finish later than the call that
 * starts it, so a ground loaded from code or from a file is waited for before its grid is read.
 * Loops that count exact messages clear the capture at each turn.
 */
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/Geometry/VertexGridResource.hpp"
#include "Graphics/Renderable/BasicGroundResource.hpp"
#include "GroundTesting.hpp"
#include "RenderableTesting.hpp"

namespace Ovl::Graphics::Renderable
{
	namespace
	{
		using Severity = Base::Severity;
		using Status = Resources::Status;
		using Vector3 = BasicGroundResource::Vector3;

		// The source tag the ground's messages are counted under; a message traced by another
		// class does not match.
		constexpr auto Tag{"BasicGroundResource"};

		using Tests::GroundTesting::relief;
		using Tests::GroundTesting::reliefCommand;
		using Counter = Tests::GroundTesting::TriangleCounter;

		/* Grounds over a 513² 16-bit relief and a white picture made by ImageMagick, and the test's solid materials. */
		class GroundRenderables : public Tests::RenderableTesting::Fixture
		{
			protected:

				// Makes the pictures that definitions name without folder or extension: "Relief"
				// and "White". Each command must return 0, since a missing picture would otherwise
				// surface later as wrong heights.
				void
				prepareStores (Tests::ResourcesEnvironment & environment) override
				{
					OVALIS_REQUIRE_TOOL("convert");

					const auto images = environment.dataStores() / "Images";
					// The folder has to exist before the tool writes into it; the call does
					// nothing if it is already there.
					std::filesystem::create_directories(images);
					ASSERT_EQ(Tests::runTool(reliefCommand(images / "Relief.png")), 0);
					// A uniform picture makes the expected height the same at any point, namely
					// the scale itself: white at scale 20 gives 20.
					ASSERT_EQ(Tests::runTool({"convert", "-size", "8x8", "xc:white", (images / "White.png").string()}), 0);
				}

				// Hands back the ground whether or not it loaded; callers check the status, as
				// several definitions are meant to fail.
				std::shared_ptr< BasicGroundResource >
				ground (const std::string & name, const std::string & definition)
				{
					return this->loadDefinition< BasicGroundResource >(name, definition);
				}

				[[nodiscard]]
				std::shared_ptr< Material::Interface >
				material (const std::string & name) const
				{
					return this->resources().container< Material::StandardResource >()->getResource(name, false);
				}
		};
	}

	TEST(RenderableBasicGroundIdentity, ClassLabelAndIdentifier)
	{
		// Compares the characters, not the addresses of the two strings.
		EXPECT_STREQ(BasicGroundResource::ClassId, "BasicGroundResource");
		/* 64-bit FNV-1a of the label, computed outside the engine. */
		EXPECT_EQ(BasicGroundResource::ClassUID, 0x9109578FF45C268EULL);
	}

	TEST(RenderableBasicGroundIdentity, AGroundWithoutGeometryAnswersTheFlatDefaults)
	{
		// Builds its own environment instead of using the fixture, so neither pictures nor
		// materials are needed.
		Tests::ResourcesEnvironment environment;
		ASSERT_TRUE(environment.servicesUp());

		// Deliberately not loaded: the queries below have to answer without a grid, a geometry or
		// a material.
		const auto ground = std::make_shared< BasicGroundResource >(environment.start(), "Bare");
		Counter counter;

		EXPECT_EQ(ground->getLevelAt(Vector3{3.0F, 9.0F, -2.0F}), 0.0F);

		// The arguments are X, Z and a height offset. The answer is a full point whose Y is the
		// level plus the offset, here 0 + 1.5.
		const auto point = ground->getLevelAt(3.0F, -2.0F, 1.5F);
		EXPECT_EQ(point[0], 3.0F);
		EXPECT_EQ(point[1], 1.5F);
		EXPECT_EQ(point[2], -2.0F);

		EXPECT_EQ(ground->getNormalAt(Vector3{}), (Vector3{0.0F, 1.0F, 0.0F}));
		// The box is given with its maximum corner first. The returned number and the visitor's
		// own count are both checked, as they could disagree.
		EXPECT_EQ(ground->visitTriangles({{10.0F, 10.0F, 10.0F}, {-10.0F, -10.0F, -10.0F}}, counter), 0U);
		EXPECT_EQ(counter.count, 0U);
		EXPECT_EQ(ground->geometry(0), nullptr);
		EXPECT_TRUE(ground->isOpaque(0));
		EXPECT_FALSE(ground->requiresGrabPass(0));
		EXPECT_FALSE(ground->boundingBox().isValid());
		EXPECT_EQ(ground->boundingSphere().radius, 0.0F);
	}

	TEST_F(GroundRenderables, HeightsFollowTheImageWithinItsQuantisation)
	{
		// These constants repeat the GridSize and Scale of the definition below and must change
		// together with it; the expected heights are computed from them.
		constexpr float Size{100.0F};
		constexpr float Half{Size / 2.0F};
		constexpr float Scale{10.0F};

		const auto ground = this->ground("Relief", R"({"GridSize": 100, "GridDivision": 128, "HeightMap": {"ImageName": "Relief", "Scale": 10},
			"MaterialType": "MaterialStandardResource", "MaterialName": "Green"})");
		ASSERT_EQ(ground->status(), Status::Loaded);
		EXPECT_TRUE(ground->isFlagEnabled(Abstract::IsReadyForInstantiation));
		ASSERT_NE(ground->geometry(0), nullptr);
		// A ground loaded from a definition names its geometry after itself with "Geometry"
		// appended.
		EXPECT_EQ(ground->geometry(0)->name(), "ReliefGeometry");
		EXPECT_EQ(ground->material(0)->name(), "Green");

		/* The PNG is read as 8-bit: one step of its quantisation (the dequantisation may stray half a step from samples
		 * that are themselves half a step off), plus 0.05 % of the scale for the bilinear interpolation between the
		 * samples and the smoothing of the dequantised picture. */
		const float tolerance = Scale * (1.0F / 255.0F + 0.0005F);
		// A fixed seed repeats the same points on each run, so a failure can be reproduced.
		std::mt19937 random{1234};
		std::uniform_real_distribution< float > coordinate{-Half, Half};
		float worst = 0.0F;

		for ( int index = 0; index < 1000; ++index )
		{
			const float x = coordinate(random);
			const float z = coordinate(random);
			// The grid is centred on the origin while the relief function takes 0 to 1, hence the
			// shift by half the size: x = -50 maps to 0, x = 0 to 0.5.
			const auto expected = static_cast< float >(Scale * relief((x + Half) / Size, (z + Half) / Size));

			// Keeps the largest error alone, so a bad ground yields one failure instead of up to a
			// thousand. The height of 1000 in the query must have no effect.
			worst = std::max(worst, std::abs(ground->getLevelAt(Vector3{x, 1000.0F, z}) - expected));
		}

		EXPECT_LE(worst, tolerance) << "the largest difference from the function over 1000 points";

		/* Y never matters, and the offset form agrees. */
		EXPECT_EQ(ground->getLevelAt(Vector3{3.0F, -50.0F, 7.0F}), ground->getLevelAt(Vector3{3.0F, 50.0F, 7.0F}));
		// The offset form takes X and Z as its first two arguments, so the same place is written
		// (3, 7) here and (3, 0, 7) in the vector form.
		EXPECT_EQ(ground->getLevelAt(3.0F, 7.0F, 2.0F)[1], ground->getLevelAt(Vector3{3.0F, 0.0F, 7.0F}) + 2.0F);

		/* NaN and infinite coordinates answer the flat defaults, not a border cell. */
		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};
		EXPECT_EQ(ground->getLevelAt(Vector3{NaN, 0.0F, 3.0F}), 0.0F);
		EXPECT_EQ(ground->getLevelAt(Vector3{3.0F, 0.0F, -std::numeric_limits< float >::infinity()}), 0.0F);
		EXPECT_EQ(ground->getNormalAt(Vector3{NaN, 0.0F, NaN}), (Vector3{0.0F, 1.0F, 0.0F}));

		/* The triangles: two per cell, here the whole grid, then 3 × 2 cells. */
		Counter whole;
		// 128 × 128 cells with two triangles each: 32768. The box has no thickness in Y, yet the
		// whole relief is visited, so height does not filter the cells.
		EXPECT_EQ(ground->visitTriangles({{Half, 0.0F, Half}, {-Half, 0.0F, -Half}}, whole), 2U * 128U * 128U);
		EXPECT_EQ(whole.count, 2U * 128U * 128U);

		// 100 / 128 = 0.78125 units. As the division is even, the origin falls on a border between
		// cells and the multiples below count cells from there.
		const float cell = Size / 128.0F;
		Counter part;
		// X runs from 0.5 to 2.5 cells and touches cells 0, 1 and 2; Z runs from 0.5 to 1.5 and
		// touches 0 and 1. That makes 6 cells, or 12 triangles, partly covered cells included.
		EXPECT_EQ(ground->visitTriangles({{2.5F * cell, -100.0F, 1.5F * cell}, {0.5F * cell, 100.0F, 0.5F * cell}}, part), 12U);

		Counter none;
		// One NaN bound is enough to select nothing, although the other bounds are valid.
		EXPECT_EQ(ground->visitTriangles({{NaN, 0.0F, 1.0F}, {-1.0F, 0.0F, -1.0F}}, none), 0U);
	}

	TEST_F(GroundRenderables, GroundObjectsAreReadKeyByKeyWithTheirMessages)
	{
		struct Case
		{
			const char * name;
			const char * definition;
			Status status;
			Severity severity;
			const char * message;
		};

		// The grid size, the division and both material keys are required: without them the load
		// fails. A faulty height map, scale or UV multiplier merely warns and the ground loads
		// without it. The severity does not follow the status: an unhandled material type fails
		// with a warning.
		const std::vector< Case > cases{
			/* The widest division passes its check and fails only later, on the missing type (no 4097² geometry is built). */
			{"Widest", R"({"GridSize": 64, "GridDivision": 4096, "MaterialName": "Red"})", Status::Failed, Severity::Error,
				"The key 'MaterialType' is not present or not a string !"},
			{"TooWide", R"({"GridSize": 64, "GridDivision": 4097, "MaterialType": "MaterialStandardResource", "MaterialName": "Red"})", Status::Failed, Severity::Error,
				"Basic ground 'TooWide': a division of 4097 exceeds 4096 !"},
			{"Sizeless", R"({"GridDivision": 8, "MaterialType": "MaterialStandardResource", "MaterialName": "Red"})", Status::Failed, Severity::Error,
				"The key 'GridSize' is not present or not a finite number !"},
			{"NegativeDivision", R"({"GridSize": 8, "GridDivision": -3, "MaterialType": "MaterialStandardResource", "MaterialName": "Red"})", Status::Failed, Severity::Error,
				"The key 'GridDivision' is not present or not an unsigned integer !"},
			{"NoCells", R"({"GridSize": 8, "GridDivision": 0, "MaterialType": "MaterialStandardResource", "MaterialName": "Red"})", Status::Failed, Severity::Error,
				"Unable to create grid geometry to generate the basic ground !"},
			{"Typeless", R"({"GridSize": 8, "GridDivision": 8, "MaterialName": "Red"})", Status::Failed, Severity::Error,
				"The key 'MaterialType' is not present or not a string !"},
			{"Nameless", R"({"GridSize": 8, "GridDivision": 8, "MaterialType": "MaterialStandardResource"})", Status::Failed, Severity::Error,
				"The key 'MaterialName' is not present or not a string !"},
			{"Beam", R"({"GridSize": 8, "GridDivision": 8, "MaterialType": "MaterialBeamResource", "MaterialName": "Red"})", Status::Failed, Severity::Warning,
				"Material resource type 'MaterialBeamResource' for basic ground 'Beam' is not handled !"},
			{"NoImageName", R"({"GridSize": 8, "GridDivision": 8, "HeightMap": {"Scale": 3}, "MaterialType": "MaterialStandardResource", "MaterialName": "Red"})", Status::Loaded, Severity::Warning,
				"The key 'ImageName' is not present or not a string !"},
			{"HeightMapNotAnObject", R"({"GridSize": 8, "GridDivision": 8, "HeightMap": "White", "MaterialType": "MaterialStandardResource", "MaterialName": "Red"})", Status::Loaded, Severity::Warning,
				"The key 'ImageName' is not present or not a string !"},
			{"StringScale", R"({"GridSize": 8, "GridDivision": 8, "HeightMap": {"ImageName": "White", "Scale": "tall"}, "MaterialType": "MaterialStandardResource", "MaterialName": "Red"})", Status::Loaded, Severity::Warning,
				"The key 'Scale' is not a finite number !"},
			{"StringMultiplier", R"({"GridSize": 8, "GridDivision": 8, "UVMultiplier": "x", "MaterialType": "MaterialStandardResource", "MaterialName": "Red"})", Status::Loaded, Severity::Warning,
				"The key 'UVMultiplier' is not a finite number !"},
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);
			// Different entries expect the same text, such as the missing 'MaterialType', so the
			// count must start from zero for each.
			m_traces.clear();

			const auto ground = this->ground(entry.name, entry.definition);
			EXPECT_EQ(ground->status(), entry.status);

			if ( entry.message != nullptr )
			{
				EXPECT_EQ(m_traces.count(entry.severity, Tag, entry.message), 1U);
			}

			if ( entry.status == Status::Loaded )
			{
				// A loaded ground must also be ready for use, even when one of its optional keys
				// was refused.
				EXPECT_TRUE(ground->isFlagEnabled(Abstract::IsReadyForInstantiation));
			}
		}

		/* The relief keys: a white pixel at scale 20 inverted is 20 units down; the multiplier only when above 0. */
		struct Relief
		{
			const char * name;
			// A fragment of JSON placed between the grid keys and the material keys, so it carries
			// no comma at either end.
			const char * keys;
			float height;
			float uvMultiplier;
		};

		// A scale that is text leaves 1, so white stands 1 unit high. A height map without an
		// image name gives a flat ground whatever its scale. A multiplier of 0, -2 or text leaves
		// 1.
		const std::vector< Relief > reliefs{
			{"Inverse", R"("HeightMap": {"ImageName": "White", "Scale": 20, "Inverse": true})", -20.0F, 1.0F},
			{"Upright", R"("HeightMap": {"ImageName": "White", "Scale": 20})", 20.0F, 1.0F},
			{"StringScaleKeepsOne", R"("HeightMap": {"ImageName": "White", "Scale": "tall"})", 1.0F, 1.0F},
			{"Flat", R"("HeightMap": {"Scale": 20})", 0.0F, 1.0F},
			{"ZeroMultiplier", R"("UVMultiplier": 0)", 0.0F, 1.0F},
			{"NegativeMultiplier", R"("UVMultiplier": -2)", 0.0F, 1.0F},
			{"StringMultiplierKeepsOne", R"("UVMultiplier": "x")", 0.0F, 1.0F},
			{"Repeated", R"("UVMultiplier": 6.5)", 0.0F, 6.5F},
		};

		for ( const auto & entry : reliefs )
		{
			SCOPED_TRACE(entry.name);
			m_traces.clear();

			const auto ground = this->ground(entry.name, std::string{R"({"GridSize": 8, "GridDivision": 8, )"} + entry.keys + R"(, "MaterialType": "MaterialStandardResource", "MaterialName": "Red"})");
			ASSERT_EQ(ground->status(), Status::Loaded);
			// Stops here if there is no grid, as the checks below go through this pointer.
			ASSERT_NE(ground->grid(), nullptr);

			// The centre, a place near a corner and one inside a cell. The ground reaches 4 units
			// from the origin, so 3.9 is still on it.
			for ( const auto & [x, z] : {std::pair{0.0F, 0.0F}, std::pair{-3.9F, 3.9F}, std::pair{2.2F, -1.7F}} )
			{
				EXPECT_NEAR(ground->getLevelAt(Vector3{x, 0.0F, z}), entry.height, 1e-3F) << x << ", " << z;
			}

			// One number in the definition sets the multiplier of both texture axes.
			EXPECT_EQ(ground->grid()->uvMultiplier()[0], entry.uvMultiplier);
			EXPECT_EQ(ground->grid()->uvMultiplier()[1], entry.uvMultiplier);

			// Matches "ZeroMultiplier" and "NegativeMultiplier" by the end of their names.
			// "StringMultiplierKeepsOne" does not match, and must not, since text does cause a
			// warning. Renaming an entry can therefore change what is checked.
			if ( std::string_view{entry.name}.ends_with("Multiplier") )
			{
				EXPECT_FALSE(m_traces.anyContains("UVMultiplier")) << "0 and -2 are kept silently";
			}
		}
	}

	TEST_F(GroundRenderables, DefinitionFilesHoldOneBasicGround)
	{
		struct Case
		{
			const char * name;
			const char * content;
			Status status;
			// Null when no error is expected, as for the well-formed file.
			const char * message;
		};

		// The file must hold a "Ground" object with a textual "Type" naming this class and a
		// "Data" object. Another type and missing data share one message, while a missing "Ground"
		// or a "Type" that is a number is reported by key.
		const std::vector< Case > cases{
			{"Good", R"({"Ground": {"Type": "BasicGroundResource", "Data": {"GridSize": 16, "GridDivision": 4, "MaterialType": "MaterialStandardResource", "MaterialName": "Blue"}}})", Status::Loaded, nullptr},
			{"Terrain", R"({"Ground": {"Type": "TerrainResource", "Data": {"GridSize": 16, "GridDivision": 4, "MaterialType": "MaterialStandardResource", "MaterialName": "Blue"}}})", Status::Failed,
				"This file doesn't contains a basic ground definition !"},
			{"Dataless", R"({"Ground": {"Type": "BasicGroundResource"}})", Status::Failed, "This file doesn't contains a basic ground definition !"},
			{"Groundless", R"({"Grounds": {}})", Status::Failed, "The key 'Ground' is not present or not an object !"},
			{"Typeless", R"({"Ground": {"Type": 3, "Data": {}}})", Status::Failed, "The key 'Type' is not present or not a string !"},
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);
			m_traces.clear();

			const auto path = m_environment.dataStores() / "Grounds" / (std::string{entry.name} + ".json");
			// The relative path must name the same file as the full path above: one is used for
			// writing, the other for loading.
			m_environment.writeData(std::string{"Grounds/"} + entry.name + ".json", entry.content);

			const auto ground = std::make_shared< BasicGroundResource >(this->resources(), entry.name);
			// The returned value is ignored because good and bad files share this loop; the status
			// after the wait decides.
			static_cast< void >(ground->load(path));
			ASSERT_TRUE(waitFor(ground));
			EXPECT_EQ(ground->status(), entry.status);

			if ( entry.message != nullptr )
			{
				EXPECT_EQ(m_traces.count(Severity::Error, Tag, entry.message), 1U);
			}
		}

		/* A file that is no JSON object. */
		m_environment.writeData("Grounds/List.json", "[1, 2]");
		const auto list = std::make_shared< BasicGroundResource >(this->resources(), "List");
		// The file is refused within the call itself, so the status can be read without waiting.
		EXPECT_FALSE(list->load(m_environment.dataStores() / "Grounds" / "List.json"));
		EXPECT_EQ(list->status(), Status::Failed);
		EXPECT_TRUE(m_traces.anyContains("does not hold a JSON object !"));
	}

	TEST_F(GroundRenderables, CodeLoadsShapeTheGridTheQueriesRead)
	{
		const auto red = this->material("Red");
		ASSERT_NE(red, nullptr);

		/* The default ground: 1024 units, 16 cells, flat, with the default material. */
		const auto standard = std::make_shared< BasicGroundResource >(this->resources(), "Standard");
		EXPECT_TRUE(standard->load());
		ASSERT_TRUE(waitFor(standard));
		ASSERT_EQ(standard->status(), Status::Loaded);
		EXPECT_EQ(standard->geometry(0)->name(), "DefaultBasicGroundGeometry");
		// 1024 units over 16 cells give the cell size of 64 checked next.
		EXPECT_EQ(standard->grid()->cellCount(), 16U);
		EXPECT_EQ(standard->grid()->cellSize(), 64.0F);
		EXPECT_EQ(standard->material(0)->name(), "Default");

		/* Diamond-square snaps the division up to a power of two, and says so. */
		struct Snap
		{
			uint32_t division;
			uint32_t cells;
			bool traced;
		};

		// 100 rises to 128. 64 and 1 are powers of two already and stay, without a message. 0
		// becomes 1, the smallest power, and is reported like any other change.
		for ( const auto & entry : {Snap{100, 128, true}, Snap{64, 64, false}, Snap{1, 1, false}, Snap{0, 1, true}} )
		{
			SCOPED_TRACE(entry.division);
			m_traces.clear();

			const auto name = "Rough" + std::to_string(entry.division);
			const auto ground = std::make_shared< BasicGroundResource >(this->resources(), name);
			// The relief itself is not compared here; what counts is the number of cells and the
			// name given to the geometry.
			ASSERT_TRUE(ground->loadDiamondSquare(32.0F, entry.division, red, {.factor = 2.0F, .roughness = 0.5F, .seed = 7}));
			ASSERT_TRUE(waitFor(ground));
			ASSERT_EQ(ground->status(), Status::Loaded);
			EXPECT_EQ(ground->grid()->cellCount(), entry.cells);
			EXPECT_EQ(ground->geometry(0)->name(), name + "GridGeometryDiamondSquare");
			// Expects the exact sentence once or not at all, so a message for a division that was
			// not changed fails too.
			EXPECT_EQ(m_traces.count(Severity::Info, Tag, "The grid division (" + std::to_string(entry.division) + ") is not a power of two; snapped to " + std::to_string(entry.cells) + " for diamond-square."), entry.traced ? 1U : 0U);
		}

		/* A height shift: 1e-8 changes nothing, 1 raises every height and the box. */
		const auto same = std::make_shared< BasicGroundResource >(this->resources(), "Same");
		const auto raised = std::make_shared< BasicGroundResource >(this->resources(), "Raised");
		const auto plain = std::make_shared< BasicGroundResource >(this->resources(), "Plain");
		// Shared by the three grounds, so that they may differ by the height shift alone.
		const Base::VertexFactory::PerlinNoiseParams< float > noise{.size = 3.0F, .factor = 2.0F};
		// The last argument is the height shift; the third ground below leaves it out and serves
		// as the reference.
		ASSERT_TRUE(same->loadPerlinNoise(20.0F, 40, red, noise, {}, 1.0F, 1e-8F));
		ASSERT_TRUE(raised->loadPerlinNoise(20.0F, 40, red, noise, {}, 1.0F, 1.0F));
		ASSERT_TRUE(plain->loadPerlinNoise(20.0F, 40, red, noise));

		// All three have to be loaded before any grid is read, because the comparisons go through
		// their heights and boxes.
		for ( const auto & ground : {same, raised, plain} )
		{
			ASSERT_TRUE(waitFor(ground));
			ASSERT_EQ(ground->status(), Status::Loaded) << ground->name();
		}

		// Exact equality of the whole list: the tiny shift must not alter a single height.
		EXPECT_EQ(same->grid()->heights(), plain->grid()->heights());
		// Without this check the comparisons could pass on three flat grounds and prove nothing
		// about the noise.
		EXPECT_GT(plain->boundingBox().maximum[1] - plain->boundingBox().minimum[1], 0.5F) << "the noise makes relief";

		for ( size_t index = 0; index < plain->grid()->heights().size(); ++index )
		{
			// Stops at the first point that differs instead of reporting the whole grid.
			ASSERT_FLOAT_EQ(raised->grid()->heights()[index], plain->grid()->heights()[index] + 1.0F) << "point " << index;
		}

		// Both ends of the box rise by the same amount, so the box follows the heights and keeps
		// its thickness.
		EXPECT_FLOAT_EQ(raised->boundingBox().minimum[1], plain->boundingBox().minimum[1] + 1.0F);
		EXPECT_FLOAT_EQ(raised->boundingBox().maximum[1], plain->boundingBox().maximum[1] + 1.0F);
		// With 20 units over 40 cells a cell is 0.5 wide, so this place lies between grid points
		// and the shift is checked through the interpolation as well.
		EXPECT_FLOAT_EQ(raised->getLevelAt(Vector3{1.3F, 0.0F, -2.1F}), plain->getLevelAt(Vector3{1.3F, 0.0F, -2.1F}) + 1.0F);

		/* A flat ground from code keeps its options; a grid that cannot be made leaves the resource as it was. */
		RasterizationOptions wire{};
		wire.polygonMode = PolygonMode::Line;
		const auto flat = std::make_shared< BasicGroundResource >(this->resources(), "Flat");
		// The last argument is the UV multiplier, read back from the grid below.
		ASSERT_TRUE(flat->load(10.0F, 5, red, wire, 2.0F));
		ASSERT_TRUE(waitFor(flat));
		EXPECT_EQ(flat->layerRasterizationOptions(0)->polygonMode, PolygonMode::Line);
		// Grounds built from code append "GridGeometry" to their name, unlike the "Geometry" of
		// those read from a definition.
		EXPECT_EQ(flat->geometry(0)->name(), "FlatGridGeometry");
		EXPECT_EQ(flat->grid()->uvMultiplier()[0], 2.0F);

		const auto refused = std::make_shared< BasicGroundResource >(this->resources(), "Refused");
		// A negative size is rejected while the grid is being made, before the resource starts
		// loading, so its status stays Unloaded and not Failed.
		EXPECT_FALSE(refused->load(-1.0F, 5, red));
		EXPECT_EQ(refused->status(), Status::Unloaded);
		EXPECT_EQ(m_traces.count(Severity::Error, Tag, "Unable to generate a basic ground geometry !"), 1U);

		/* Attaching nothing is refused with the ground's address. */
		m_traces.clear();
		const auto empty = std::make_shared< BasicGroundResource >(this->resources(), "Empty");
		// Here loading has begun by the time the missing geometry is noticed, hence Failed, in
		// contrast to the refused grid above.
		EXPECT_FALSE(empty->load(nullptr, red));
		EXPECT_EQ(empty->status(), Status::Failed);
		// Matches the start of the message alone, because the address that follows changes from
		// run to run.
		EXPECT_TRUE(m_traces.anyContains("Geometry pointer tried to be attached to renderable object 'Empty' "));
		EXPECT_EQ(m_traces.count(Severity::Error, Tag, "Unable to set grid geometry for basic ground 'Empty' !"), 1U);
	}
}
