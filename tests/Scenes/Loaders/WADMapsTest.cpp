#include <gtest/gtest.h>

#include "Scenes/Loaders/WADTesting.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl;
using namespace Ovl::Tests::WADTesting;
namespace WAD = Ovl::Scenes::Loaders::WAD;

namespace
{
	/** @brief A two-sided line's flag. */
	constexpr uint16_t TwoSided{0x04};

	/** @brief A masked middle texture that hangs from the bottom of its opening. */
	constexpr uint16_t LowerUnpegged{0x10};

	/**
	 * @brief A square room of 128 units split at x = 64 by one two-sided line from (64, 128) to (64, 0): its front
	 * side faces the left half (sector 0), its back side the right half (sector 1). The player starts at (32, 64).
	 */
	MapRecords
	splitRoom (const MapRecords::Sector & left, const MapRecords::Sector & right, const MapRecords::Side & innerFront, const MapRecords::Side & innerBack, uint16_t innerFlags = 0)
	{
		MapRecords map;
		map.vertices = {{0, 0}, {0, 128}, {64, 128}, {128, 128}, {128, 0}, {64, 0}};
		map.sectors = {left, right};

		/* The outer walls run clockwise: each room lies on the right of its lines, their front sides. */
		const std::array< std::array< uint16_t, 2 >, 6 > outer{{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}}};
		const std::array< int16_t, 6 > outerSectors{0, 0, 1, 1, 1, 0};

		for ( size_t index = 0; index < outer.size(); ++index )
		{
			MapRecords::Side side;
			side.middle = "WALL";
			side.sector = outerSectors[index];
			map.sides.push_back(side);
			map.lines.push_back({outer[index][0], outer[index][1], 0x01, static_cast< int16_t >(index)});
		}

		auto front = innerFront;
		front.sector = 0;
		auto back = innerBack;
		back.sector = 1;
		map.sides.push_back(front);
		map.sides.push_back(back);
		map.lines.push_back({2, 5, static_cast< uint16_t >(TwoSided | innerFlags), 6, 7});
		map.things.push_back({32, 64, 90, 1});

		return map;
	}

	/** @brief A texture MIDGRATE of 64 × 64 whose patch covers every other column (so it has holes). */
	void
	addGrate (WADFile & file)
	{
		file.add("PNAMES", patchNames({"MIDPATCH"}));
		file.add("TEXTURE1", textureTable({{"MIDGRATE", 64, 64, {{0, 0, 0}}}}));
		file.add("MIDPATCH", picture(64, 64, {{0, 64}, {0, 0}}));
	}

	/** @brief Writes the map as MAP01 of a PWAD, lets glbsp build its nodes, and parses what it wrote. */
	Outcome
	buildAndParse (const Tests::ScratchDirectory & scratch, const MapRecords & map, bool withGrate = false)
	{
		WADFile file;
		map.addTo(file, "MAP01");

		if ( withGrate )
		{
			addGrate(file);
		}

		const auto input = scratch.path() / "room.wad";
		const auto output = scratch.path() / "room-nodes.wad";
		writeBytes(input, file.bytes());
		EXPECT_EQ(Tests::runTool({"glbsp", "-q", "-noprog", input.string(), "-o", output.string()}), 0);

		const auto bytes = readBytes(output);

		return parseCapturing(bytes, {}, "room-nodes.wad");
	}

	MapRecords::Sector
	sector (int16_t floor, int16_t ceiling, std::string floorFlat = "FLOOR", std::string ceilingFlat = "CEIL")
	{
		return {floor, ceiling, std::move(floorFlat), std::move(ceilingFlat), 160};
	}

	/** @brief The lowest and highest engine X and Z of a set of triangles. */
	std::array< double, 4 >
	groundBounds (const std::vector< Triangle > & triangles)
	{
		std::array< double, 4 > bounds{1e9, -1e9, 1e9, -1e9};

		for ( const auto & triangle : triangles )
		{
			for ( const auto & corner : triangle.corners )
			{
				bounds[0] = std::min(bounds[0], corner[0]);
				bounds[1] = std::max(bounds[1], corner[0]);
				bounds[2] = std::min(bounds[2], corner[2]);
				bounds[3] = std::max(bounds[3], corner[2]);
			}
		}

		return bounds;
	}

	class WADNodesTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				OVALIS_REQUIRE_TOOL("glbsp");
			}

			Tests::ScratchDirectory m_scratch;
	};
}

TEST_F(WADNodesTest, TheSplitRoomsTwoHalvesGetTheirOwnFloorAndCeilingPolygons)
{
	const auto outcome = buildAndParse(m_scratch, splitRoom(sector(0, 128, "LEFTFLAT"), sector(0, 128, "RIGHTFLT"), {}, {}));
	ASSERT_TRUE(outcome.level.has_value()) << (outcome.errors.empty() ? "" : outcome.errors.front());
	const auto & level = *outcome.level;

	/* Each half is 64 × 128 map units: X from 0 to 2 (or 2 to 4), Z from -4 to 0 at 1/32. */
	for ( const auto & [flat, low, high] : {std::tuple{"LEFTFLAT", 0.0, 2.0}, std::tuple{"RIGHTFLT", 2.0, 4.0}} )
	{
		const auto triangles = surfaceTriangles(level, flat, false);
		ASSERT_FALSE(triangles.empty()) << flat;
		double area = 0.0;

		for ( const auto & triangle : triangles )
		{
			EXPECT_NEAR(triangle.normal[1], 1.0, 1e-6) << flat;
			area += groundArea(triangle);
		}

		EXPECT_NEAR(area, 64.0 * 128.0, 1e-2) << flat;
		const auto bounds = groundBounds(triangles);
		EXPECT_NEAR(bounds[0], low, 1e-5) << flat;
		EXPECT_NEAR(bounds[1], high, 1e-5) << flat;
		EXPECT_NEAR(bounds[2], -4.0, 1e-5) << flat;
		EXPECT_NEAR(bounds[3], 0.0, 1e-5) << flat;
	}

	/* Both ceilings over the whole room, facing down at 128 / 32. */
	const auto ceilings = surfaceTriangles(level, "CEIL", false);
	double ceilingArea = 0.0;

	for ( const auto & triangle : ceilings )
	{
		EXPECT_NEAR(triangle.normal[1], -1.0, 1e-6);
		EXPECT_NEAR(triangle.corners[0][1], 4.0, 1e-6);
		ceilingArea += groundArea(triangle);
	}

	EXPECT_NEAR(ceilingArea, 128.0 * 128.0, 1e-2);

	/* The start stands in the left half on its floor, facing -Z (angle 90). */
	EXPECT_NEAR(level.startPosition[0], 1.0F, 1e-6F);
	EXPECT_NEAR(level.startPosition[1], 0.0F, 1e-6F);
	EXPECT_NEAR(level.startPosition[2], -2.0F, 1e-6F);
	EXPECT_NEAR(level.startDirection[0], 0.0F, 1e-6F);
	EXPECT_NEAR(level.startDirection[2], -1.0F, 1e-6F);
}

TEST_F(WADNodesTest, TheStepsLowerWallIsTwentyFourHighFacingTheLowerSideAndNoUpperWallJoinsTwoSkies)
{
	MapRecords::Side front;
	front.lower = "STEPLOW";
	front.upper = "UPPERTX";
	MapRecords::Side back;
	back.lower = "BACKLOW";
	back.upper = "UPPERTX";

	const auto skies = buildAndParse(m_scratch, splitRoom(sector(0, 128, "FLOOR", "F_SKY1"), sector(24, 160, "FLOOR", "F_SKY1"), front, back));
	ASSERT_TRUE(skies.level.has_value()) << (skies.errors.empty() ? "" : skies.errors.front());

	const auto lower = surfaceTriangles(*skies.level, "STEPLOW", false);
	ASSERT_EQ(lower.size(), 2U);
	const auto [bottom, top] = heightRange(lower);
	EXPECT_NEAR(bottom, 0.0, 1e-6);
	EXPECT_NEAR(top, 24.0 / 32.0, 1e-6);

	/* Drawn from the lower side: its normal points into the left half (-X). */
	for ( const auto & triangle : lower )
	{
		EXPECT_NEAR(triangle.normal[0], -1.0, 1e-6);
		EXPECT_NEAR(triangle.normal[2], 0.0, 1e-6);
	}

	EXPECT_TRUE(surfaceTriangles(*skies.level, "BACKLOW", false).empty());
	EXPECT_TRUE(surfaceTriangles(*skies.level, "UPPERTX", false).empty());
	/* Sky ceilings stay open. */
	EXPECT_TRUE(surfaceTriangles(*skies.level, "F_SKY1", false).empty());

	/* With one sky only, the back upper wall closes 128 to 160 from the taller side (+X). */
	const auto oneSky = buildAndParse(m_scratch, splitRoom(sector(0, 128, "FLOOR", "F_SKY1"), sector(24, 160), front, back));
	ASSERT_TRUE(oneSky.level.has_value());
	const auto upper = surfaceTriangles(*oneSky.level, "UPPERTX", false);
	ASSERT_EQ(upper.size(), 2U);
	const auto [upperBottom, upperTop] = heightRange(upper);
	EXPECT_NEAR(upperBottom, 4.0, 1e-6);
	EXPECT_NEAR(upperTop, 5.0, 1e-6);
	EXPECT_NEAR(upper[0].normal[0], 1.0, 1e-6);
}

TEST_F(WADNodesTest, TheMaskedMiddleHangsFromTheTopOfItsOpeningOrStandsOnItsBottomWithTheFlag)
{
	MapRecords::Side grate;
	grate.middle = "MIDGRATE";

	for ( const auto & [flags, low, high] : {std::tuple{uint16_t{0}, 2.0, 4.0}, std::tuple{LowerUnpegged, 0.0, 2.0}} )
	{
		const auto outcome = buildAndParse(m_scratch, splitRoom(sector(0, 128), sector(0, 128), grate, {}, flags), true);
		ASSERT_TRUE(outcome.level.has_value()) << (outcome.errors.empty() ? "" : outcome.errors.front());

		/* The grate has holes: its one quad (the back side has no middle) is a masked surface. */
		EXPECT_TRUE(surfaceTriangles(*outcome.level, "MIDGRATE", false).empty());
		const auto middle = surfaceTriangles(*outcome.level, "MIDGRATE", true);
		ASSERT_EQ(middle.size(), 2U) << flags;
		const auto [bottom, top] = heightRange(middle);
		EXPECT_NEAR(bottom, low, 1e-6) << flags;
		EXPECT_NEAR(top, high, 1e-6) << flags;

		/* Drawn once: v runs from 0 at its top to 1 at its bottom. */
		for ( const auto & triangle : middle )
		{
			for ( size_t corner = 0; corner < 3; ++corner )
			{
				EXPECT_NEAR(triangle.uv[corner][1], triangle.corners[corner][1] == high ? 0.0 : 1.0, 1e-6) << flags;
			}
		}

		ASSERT_TRUE(outcome.level->textures.contains("MIDGRATE"));
		const auto & texture = outcome.level->textures.at("MIDGRATE");
		EXPECT_EQ(texture.pixels[3], 255);
		EXPECT_EQ(texture.pixels[7], 0);
	}
}
