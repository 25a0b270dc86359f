#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <ranges>
#include <regex>

#include <unistd.h>

#include "Scenes/Loaders/WADTesting.hpp"
#include "Support/AddressSpaceLimit.hpp"

using namespace Ovl;
using namespace Ovl::Tests::WADTesting;
namespace WAD = Ovl::Scenes::Loaders::WAD;

namespace
{
	constexpr auto FileName{"hostile.wad"};

	/** @brief No hostile parse may map more than this beyond what the process holds (the largest file the loader reads). */
	constexpr uint64_t ParseHeadroom{WAD::MaxFileSize};

	/** @brief parseCapturing() under the headroom where the address-space limit can be used (not under a sanitizer). */
	Outcome
	parseBounded (std::span< const std::byte > data, const WAD::Selection & selection = {})
	{
		if ( Tests::AddressSpaceLimit::unsupportedReason() != nullptr )
		{
			return parseCapturing(data, selection, FileName);
		}

		const Tests::AddressSpaceLimit limit{ParseHeadroom};
		EXPECT_TRUE(limit.applied());

		return parseCapturing(data, selection, FileName);
	}

	/** @brief A node record: partition (x, y, dx, dy), an empty bounding box pair, right and left children. */
	std::string
	node (int16_t x, int16_t y, int16_t dx, int16_t dy, uint16_t right, uint16_t left)
	{
		Tests::ByteBuilder bytes;
		bytes.i16(x).i16(y).i16(dx).i16(dy).zeros(16).u16(right).u16(left);

		return bytes.bytes();
	}

	/** @brief A partition far left of every vertex: the whole polygon lies on its right, nothing on its left. */
	std::string
	passingNode (uint16_t right, uint16_t left)
	{
		return node(-32000, 0, 0, 1, right, left);
	}

	constexpr uint16_t Subsector{0x8000};

	/**
	 * @brief A square room of side 128 (four one-sided lines around one sector) with its own SEGS, one subsector of
	 * its four segs, and the NODES given.
	 */
	MapRecords
	squareRoom (std::string nodes)
	{
		MapRecords map;
		map.vertices = {{0, 0}, {0, 128}, {128, 128}, {128, 0}};
		map.sectors = {{0, 128, "FLOOR", "CEIL", 160}};

		Tests::ByteBuilder segs;

		for ( uint16_t index = 0; index < 4; ++index )
		{
			map.lines.push_back({index, static_cast< uint16_t >((index + 1) % 4), 0x01, static_cast< int16_t >(index)});
			map.sides.push_back({0, 0, "-", "-", "WALL", 0});
			segs.u16(index).u16(static_cast< uint16_t >((index + 1) % 4)).u16(0).u16(index).u16(0).u16(0);
		}

		map.things.push_back({64, 64, 0, 1});
		map.segs = segs.bytes();
		map.subsectors = Tests::ByteBuilder{}.u16(4).u16(0).bytes();
		map.nodes = std::move(nodes);
		map.withNodeLumps = true;

		return map;
	}

	std::vector< std::byte >
	asWAD (const MapRecords & map, const std::function< void (WADFile &) > & more = {})
	{
		WADFile file;
		map.addTo(file, "MAP01");

		if ( more )
		{
			more(file);
		}

		return file.bytes();
	}

	[[nodiscard]]
	uint32_t
	readLE (const std::vector< std::byte > & bytes, size_t offset)
	{
		uint32_t value = 0;
		std::memcpy(&value, bytes.data() + offset, sizeof(value));

		return value;
	}

	/** @brief The bytes of a little-endian value written over bytes at offset. */
	template< typename value_t >
	void
	overwrite (std::vector< std::byte > & bytes, size_t offset, value_t value)
	{
		std::memcpy(bytes.data() + offset, &value, sizeof(value_t));
	}

	/** @brief p·a + q·b = gcd, the gcd positive. */
	std::array< int64_t, 3 >
	extendedGCD (int64_t p, int64_t q)
	{
		if ( q == 0 )
		{
			return p < 0 ? std::array< int64_t, 3 >{-p, -1, 0} : std::array< int64_t, 3 >{p, 1, 0};
		}

		const auto [g, a, b] = extendedGCD(q, p % q);

		return {g, b, a - (p / q) * b};
	}

	/**
	 * @brief NODES of one chain, root first in the walk: growth cuts tangent to a circle of radius 20000 around the
	 * origin (each slices one corner off the polygon, adding one vertex), then cuts that pass the polygon by (each keeps
	 * it whole). Every left child is subsector 0; the last right child too.
	 */
	std::string
	deepChain (size_t growth, size_t total)
	{
		constexpr double Radius{20000.0};
		constexpr double Magnitude{10000.0};
		std::vector< std::string > walk;

		for ( size_t step = 0; step < total; ++step )
		{
			const auto right = step + 1 < total ? static_cast< uint16_t >(total - 2 - step) : Subsector;

			if ( step >= growth )
			{
				walk.push_back(passingNode(right, Subsector));

				continue;
			}

			/* Direction (sin, -cos) keeps the origin on the right; a primitive vector lets the line sit at any offset. */
			const auto angle = 2.0 * std::numbers::pi * static_cast< double >(step) / static_cast< double >(growth);
			auto dx = static_cast< int64_t >(std::lround(Magnitude * std::sin(angle)));
			auto dy = static_cast< int64_t >(std::lround(-Magnitude * std::cos(angle)));

			/* Nudging the smaller component reaches a primitive vector at once when the other one is a multiple. */
			while ( extendedGCD(dx, -dy)[0] != 1 )
			{
				++(std::abs(dx) < std::abs(dy) ? dx : dy);
			}

			const auto [g, a, b] = extendedGCD(dx, -dy);
			const auto c = static_cast< int64_t >(std::llround(Radius * std::hypot(static_cast< double >(dx), static_cast< double >(dy))));
			/* dx·y0 − dy·x0 = c at (b·c, a·c), then slid along the line to the tangent point. */
			const double tangentX = Radius * std::cos(angle);
			const double tangentY = Radius * std::sin(angle);
			const auto baseX = b * c;
			const auto baseY = a * c;
			const auto slide = std::llround(((tangentX - static_cast< double >(baseX)) * static_cast< double >(dx) + (tangentY - static_cast< double >(baseY)) * static_cast< double >(dy)) / static_cast< double >(dx * dx + dy * dy));
			const auto x0 = baseX + slide * dx;
			const auto y0 = baseY + slide * dy;
			walk.push_back(node(static_cast< int16_t >(x0), static_cast< int16_t >(y0), static_cast< int16_t >(dx), static_cast< int16_t >(dy), right, Subsector));
		}

		/* The walk starts at the last node. */
		std::string nodes;

		for ( auto record = walk.rbegin(); record != walk.rend(); ++record )
		{
			nodes += *record;
		}

		return nodes;
	}

	/** @brief A map of one sector whose corners are (±20000, ±20000), one subsector, and the nodes given. */
	MapRecords
	wideMap (std::string nodes)
	{
		MapRecords map;
		map.vertices = {{-20000, -20000}, {-20000, 20000}, {20000, 20000}, {20000, -20000}};
		map.sectors = {{0, 128, "FLOOR", "CEIL", 160}};
		map.lines.push_back({0, 1, 0x01, 0});
		map.sides.push_back({0, 0, "-", "-", "WALL", 0});
		/* Its one seg, along the line at x = -20000, names the sector and leaves the polygon whole. */
		map.segs = Tests::ByteBuilder{}.u16(0).u16(1).u16(0).u16(0).u16(0).u16(0).bytes();
		map.subsectors = Tests::ByteBuilder{}.u16(1).u16(0).bytes();
		map.nodes = std::move(nodes);
		map.withNodeLumps = true;

		return map;
	}

	/** @brief One hostile input and the one Error its parse ends with (empty: it parses). */
	struct HostileCase
	{
		std::string label;
		std::function< std::vector< std::byte > () > bytes;
		std::string error;
		WAD::Selection selection{};
	};

	std::vector< HostileCase >
	hostileTable ()
	{
		const auto room = [] { return asWAD(squareRoom(passingNode(Subsector, Subsector))); };
		const auto withTable = [] (std::string table) {
			return [table] {
				return asWAD(squareRoom(passingNode(Subsector, Subsector)), [&table] (WADFile & file) { file.add("TEXTURE1", table); });
			};
		};
		/* A patch-name list of a count and the names given, before a table whose one texture names the list's first patch. */
		const auto withNames = [] (uint32_t count, std::vector< std::string > names) {
			return [count, names] {
				auto lump = patchNames(names);
				std::memcpy(lump.data(), &count, sizeof(count));

				return asWAD(squareRoom(passingNode(Subsector, Subsector)), [&lump] (WADFile & file) {
					file.add("PNAMES", lump).add("TEXTURE1", textureTable({{"TEKWALL5", 8, 8, {{0, 0, 0}}}}));
				});
			};
		};

		return {
			{"an 11-byte file", [] { return std::vector< std::byte >(11, std::byte{'P'}); }, "The file hostile.wad is not a WAD !"},
			{"a wrong magic", [room] { auto bytes = room(); bytes[0] = std::byte{'J'}; return bytes; }, "The file hostile.wad is not a WAD !"},
			{"a 12-byte PWAD without lumps", [] { return WADFile{}.bytes(); }, "Map 1 not found in hostile.wad !"},
			{"a directory past the file", [room] {
				auto bytes = room();
				overwrite< uint32_t >(bytes, 8, static_cast< uint32_t >(bytes.size() - 15));
				return bytes;
			}, "Corrupted WAD directory in hostile.wad !"},
			{"a lump count of 2^32 - 1", [room] { auto bytes = room(); overwrite< uint32_t >(bytes, 4, 0xFFFFFFFFU); return bytes; }, "Corrupted WAD directory in hostile.wad !"},
			{"a lump one byte past the end", [room] {
				auto bytes = room();
				const auto directory = readLE(bytes, 8);
				/* THINGS (the second entry) made to end one byte past the data. */
				overwrite< uint32_t >(bytes, directory + 16 + 4, static_cast< uint32_t >(bytes.size() + 1 - readLE(bytes, directory + 16)));
				return bytes;
			}, "Corrupted WAD hostile.wad : lump 'THINGS' lies outside the file !"},
			{"a lump ending at the end", [room] {
				auto bytes = room();
				const auto directory = readLE(bytes, 8);
				overwrite< uint32_t >(bytes, directory + 16 + 4, static_cast< uint32_t >(bytes.size() - readLE(bytes, directory + 16)));
				return bytes;
			}, ""},
			{"TEXTURE1 count -1", withTable(Tests::ByteBuilder{}.i32(-1).zeros(32).bytes()), "Corrupted WAD hostile.wad : the TEXTURE1 table (-1 entries) is larger than its lump !"},
			{"TEXTURE1 count 2^30", withTable(Tests::ByteBuilder{}.i32(1 << 30).zeros(32).bytes()), "Corrupted WAD hostile.wad : the TEXTURE1 table (1073741824 entries) is larger than its lump !"},
			{"TEXTURE1 of more entries than it may hold", withTable(Tests::ByteBuilder{}.i32(65537).zeros(65537 * 4).bytes()), "Corrupted WAD hostile.wad : the TEXTURE1 table (65537 entries) holds more than 65536 textures !"},
			{"an entry offset 21 bytes before the end", withTable(Tests::ByteBuilder{}.i32(1).i32(8 + 30 - 21).zeros(30).bytes()), "Corrupted WAD hostile.wad : TEXTURE1 entry #0 lies outside its lump !"},
			{"an entry offset 22 bytes before the end", withTable(Tests::ByteBuilder{}.i32(1).i32(8 + 30 - 22).zeros(30).bytes()), ""},
			{"a patch list past its lump", withTable(Tests::ByteBuilder{}.i32(1).i32(8).text("T", 8).u32(0).u16(8).u16(8).u32(0).u16(1).zeros(9).bytes()), "Corrupted WAD hostile.wad : the patch list of TEXTURE1 entry #0 runs past its lump !"},
			{"a PNAMES count past its one name", withNames(1000, {"TEKPAT"}), "Corrupted WAD hostile.wad : the PNAMES lump counts 1000 patch names, but its 12 bytes hold 1 !"},
			{"a PNAMES count of 2^32 - 1", withNames(0xFFFFFFFFU, {"TEKPAT", "OTHER"}), "Corrupted WAD hostile.wad : the PNAMES lump counts 4294967295 patch names, but its 20 bytes hold 2 !"},
			{"a PNAMES count below its names", withNames(1, {"TEKPAT", "OTHER"}), ""},
			{"a node that points to itself", [] { return asWAD(squareRoom(passingNode(0, Subsector))); }, "Corrupted WAD hostile.wad : the BSP node #0 is reached twice (a cycle) !"},
			{"a cycle of three nodes", [] { return asWAD(squareRoom(passingNode(2, Subsector) + passingNode(0, Subsector) + passingNode(1, Subsector))); }, "Corrupted WAD hostile.wad : the BSP node #2 is reached twice (a cycle) !"},
			{"a deep chain that grows its polygons", [] { return asWAD(wideMap(deepChain(1024, 32000))); }, "Corrupted WAD hostile.wad : the BSP floor polygons exceed 16777216 vertices !"},
			{"sidedefs whose sector is 65535", [] {
				auto map = squareRoom(passingNode(Subsector, Subsector));
				for ( auto & side : map.sides )
				{
					side.sector = -1;
				}
				return asWAD(map);
			}, "Map MAP01 produced no geometry !"},
			{"a map without vertices", [] {
				auto map = squareRoom(passingNode(Subsector, Subsector));
				map.vertices.clear();
				return asWAD(map);
			}, "Map MAP01 produced no geometry !"},
			{"VERTEXES of 65537 records", [] {
				auto map = squareRoom(passingNode(Subsector, Subsector));
				map.vertices.resize(65537, {0, 0});
				return asWAD(map);
			}, "Map MAP01 has more VERTEXES than its 16-bit indices address !"},
			{"NODES of 65537 records", [] { return asWAD(squareRoom(std::string(65537 * 28, '\0'))); }, "Map MAP01 has more NODES than its 16-bit indices address !"},
			{"a map lacking SSECTORS before a full one", [] {
				WADFile file;
				auto lacking = squareRoom(passingNode(Subsector, Subsector));
				lacking.addTo(file, "MAP01");
				std::erase_if(file.lumps, [] (const auto & lump) { return lump.first == "SSECTORS"; });
				squareRoom(passingNode(Subsector, Subsector)).addTo(file, "MAP02");
				return file.bytes();
			}, "Map MAP01 is missing geometry lumps !"},
			{"an index past the markers", room, "Map 2 not found in hostile.wad !", {"", 2}},
			{"a lower-case selection", room, "Map map01 not found in hostile.wad !", {"map01", 1}}
		};
	}
}

TEST(WADHostileTest, EachHostileFileEndsWithItsOwnExactMessage)
{
	for ( const auto & hostile : hostileTable() )
	{
		const auto bytes = hostile.bytes();
		const auto outcome = parseBounded(bytes, hostile.selection);

		if ( hostile.error.empty() )
		{
			EXPECT_TRUE(outcome.level.has_value()) << hostile.label;
			EXPECT_TRUE(outcome.errors.empty()) << hostile.label;

			continue;
		}

		EXPECT_FALSE(outcome.level.has_value()) << hostile.label;
		EXPECT_EQ(outcome.errors, std::vector< std::string >{hostile.error}) << hostile.label;
	}
}

TEST(WADHostileTest, AChainOfTangentCutsGrowsOnePolygonWithinTheBudget)
{
	/* 1024 corners sliced one by one: the last polygon, subsector 0's floor, has about 1024 vertices. */
	const auto bytes = asWAD(wideMap(deepChain(1024, 1100)));
	const auto outcome = parseCapturing(bytes, {}, FileName);
	ASSERT_TRUE(outcome.level.has_value()) << (outcome.errors.empty() ? "" : outcome.errors.front());
	const auto floors = surfaceTriangles(*outcome.level, "FLOOR", false);
	EXPECT_GT(floors.size(), 1000U);
	EXPECT_NEAR(floorArea(*outcome.level), std::numbers::pi * 20000.0 * 20000.0, 0.001 * std::numbers::pi * 20000.0 * 20000.0);
}

TEST(WADHostileTest, APatchColumnOffsetPastItsLumpLeavesThatColumnUncovered)
{
	auto patch = picture(4, 4, {{0, 4}});
	/* Column 2's offset points past the lump. */
	const auto past = static_cast< uint32_t >(patch.size() + 10);
	std::memcpy(patch.data() + 8 + 4 * 2, &past, sizeof(past));

	auto map = squareRoom(passingNode(Subsector, Subsector));

	for ( auto & side : map.sides )
	{
		side.middle = "HOLEY";
	}

	const auto bytes = asWAD(map, [&patch] (WADFile & file) {
		file.add("PNAMES", patchNames({"HOLEPAT"})).add("TEXTURE1", textureTable({{"HOLEY", 4, 4, {{0, 0, 0}}}})).add("HOLEPAT", patch);
	});
	const auto outcome = parseCapturing(bytes, {}, FileName);
	ASSERT_TRUE(outcome.level.has_value()) << (outcome.errors.empty() ? "" : outcome.errors.front());
	ASSERT_TRUE(outcome.level->textures.contains("HOLEY"));
	const auto & texture = outcome.level->textures.at("HOLEY");

	for ( size_t y = 0; y < 4; ++y )
	{
		for ( size_t x = 0; x < 4; ++x )
		{
			EXPECT_EQ(texture.pixels[(y * 4 + x) * 4 + 3], x == 2 ? 0 : 255) << x << ", " << y;
		}
	}
}

/* A PNAMES lump that counts no name still loads, but no texture can take a patch: the one warning names the lump and
 * says what the user will see, the walls' texture comes out uncovered; a count of one takes the patch, without a word. */
TEST(WADHostileTest, APatchNameCountOfZeroLoadsWithAWarningThatTheWallsAreBlank)
{
	for ( const auto & [count, warned] : {std::pair{uint32_t{0}, true}, std::pair{uint32_t{1}, false}} )
	{
		auto names = patchNames({"WALLPAT", "OTHER"});
		std::memcpy(names.data(), &count, sizeof(count));
		auto map = squareRoom(passingNode(Subsector, Subsector));

		for ( auto & side : map.sides )
		{
			side.middle = "PATCHED";
		}

		const auto bytes = asWAD(map, [&names] (WADFile & file) {
			file.add("PNAMES", names).add("TEXTURE1", textureTable({{"PATCHED", 4, 4, {{0, 0, 0}}}})).add("WALLPAT", picture(4, 4, {{0, 4}}));
		});
		const auto outcome = parseCapturing(bytes, {}, FileName);
		ASSERT_TRUE(outcome.level.has_value()) << count << (outcome.errors.empty() ? "" : outcome.errors.front());
		EXPECT_TRUE(outcome.errors.empty()) << count;
		const auto blank = std::ranges::count(outcome.warnings, std::string{"The PNAMES lump of hostile.wad counts 0 patch names (its 20 bytes hold 2): every texture made of patches, and the walls it covers, will be blank."});
		EXPECT_EQ(blank, warned ? 1 : 0) << count;

		ASSERT_TRUE(outcome.level->textures.contains("PATCHED")) << count;
		const auto & pixels = outcome.level->textures.at("PATCHED").pixels;
		const auto covered = std::ranges::count_if(std::views::iota(size_t{0}, pixels.size() / 4), [&pixels] (size_t pixel) { return pixels[pixel * 4 + 3] != 0; });
		EXPECT_EQ(covered, warned ? 0 : 16) << count;
	}
}

TEST(WADHostileTest, TexturesOfEveryShapeHoldEachPatchPixelInPlaceAndNothingOutsideThePatch)
{
	/* Pictures are composed column by column and then written out in rows, by blocks of four rows and columns where
	 * they fit: sizes off those blocks, rows past the widest streamed one, and a patch set off inside its texture. */
	struct Case
	{
		uint16_t width;
		uint16_t height;
		uint16_t patchWidth;
		uint16_t patchHeight;
		int16_t originX;
		int16_t originY;
	};

	const std::array< Case, 7 > cases{{
		/* Narrower and shorter than one block. */
		{3, 5, 3, 5, 0, 0},
		/* Whole blocks across, two rows left below them. */
		{8, 6, 8, 6, 0, 0},
		{12, 9, 12, 9, 0, 0},
		/* A flat's size: whole blocks both ways. */
		{64, 64, 64, 64, 0, 0},
		/* The widest rows written by whole blocks, then one wider. */
		{512, 7, 512, 7, 0, 0},
		{516, 3, 516, 3, 0, 0},
		/* A patch set off inside its texture: uncovered on every side. */
		{20, 13, 9, 6, 5, 3}
	}};

	for ( const auto & test : cases )
	{
		auto map = squareRoom(passingNode(Subsector, Subsector));

		for ( auto & side : map.sides )
		{
			side.middle = "SHAPED";
		}

		const auto patch = picture(test.patchWidth, test.patchHeight, {{0, static_cast< uint8_t >(test.patchHeight)}});
		const auto bytes = asWAD(map, [&] (WADFile & file) {
			file.add("PNAMES", patchNames({"SHAPEPAT"})).add("TEXTURE1", textureTable({{"SHAPED", test.width, test.height, {{test.originX, test.originY, 0}}}})).add("SHAPEPAT", patch);
		});
		const auto outcome = parseCapturing(bytes, {}, FileName);
		ASSERT_TRUE(outcome.level.has_value()) << (outcome.errors.empty() ? "" : outcome.errors.front());
		ASSERT_TRUE(outcome.level->textures.contains("SHAPED"));
		const auto & texture = outcome.level->textures.at("SHAPED");
		ASSERT_EQ(texture.width, test.width);
		ASSERT_EQ(texture.height, test.height);
		ASSERT_EQ(texture.pixels.size(), size_t{test.width} * test.height * 4);

		for ( int32_t y = 0; y < test.height; ++y )
		{
			for ( int32_t x = 0; x < test.width; ++x )
			{
				/* The patch's pixel at (column, row) is palette entry column + row; without PLAYPAL, grey of that level. */
				const auto column = x - test.originX;
				const auto row = y - test.originY;
				const bool covered = column >= 0 && column < test.patchWidth && row >= 0 && row < test.patchHeight;
				const auto level = covered ? static_cast< uint8_t >(column + row) : uint8_t{0};
				const std::array< uint8_t, 4 > expected{level, level, level, covered ? uint8_t{255} : uint8_t{0}};
				const auto * pixel = texture.pixels.data() + (static_cast< size_t >(y) * test.width + static_cast< size_t >(x)) * 4;
				const std::array< uint8_t, 4 > actual{pixel[0], pixel[1], pixel[2], pixel[3]};
				ASSERT_EQ(actual, expected) << test.width << " x " << test.height << " at " << x << ", " << y;
			}
		}
	}
}

TEST(WADHostileTest, ASectorWhoseLinesAllReferenceItOnBothSidesStillHasItsFloor)
{
	auto map = squareRoom(passingNode(Subsector, Subsector));
	map.sides.push_back({0, 0, "-", "-", "-", 0});

	for ( auto & line : map.lines )
	{
		line.flags = 0x04;
		line.back = 4;
	}

	const auto bytes = asWAD(map);
	const auto outcome = parseCapturing(bytes, {}, FileName);
	ASSERT_TRUE(outcome.level.has_value()) << (outcome.errors.empty() ? "" : outcome.errors.front());
	/* No step and no sky: each side's middle is the only wall, drawn once from the top of the opening (64 high by default). */
	const auto walls = surfaceTriangles(*outcome.level, "WALL", false);
	EXPECT_EQ(walls.size(), 8U);
	const auto [bottom, top] = heightRange(walls);
	EXPECT_NEAR(bottom, 2.0, 1e-6);
	EXPECT_NEAR(top, 4.0, 1e-6);
	EXPECT_NEAR(floorArea(*outcome.level), 128.0 * 128.0, 1e-3);
}

TEST(WADHostileTest, NameFieldsReadUpToTheirFirstZeroWithOnlyASCIILettersUpperCased)
{
	/* The rule, one byte at a time. */
	const auto expected = [] (const std::array< uint8_t, 8 > & field) {
		std::string name;

		for ( const auto byte : field )
		{
			if ( byte == 0 )
			{
				break;
			}

			name += static_cast< char >(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
		}

		return name;
	};
	const auto check = [&expected] (const std::array< uint8_t, 8 > & field) {
		std::vector< std::byte > bytes(9, std::byte{0x5A});
		std::memcpy(bytes.data() + 1, field.data(), field.size());
		std::array< char, 8 > characters;
		characters.fill('?');
		const auto length = WAD::Internal::readName(bytes, 1, characters);
		const auto name = expected(field);
		ASSERT_EQ(std::string(characters.data(), length), name) << static_cast< int >(field[0]) << ", " << static_cast< int >(field[7]);
		/* Zero-padded past the name, whatever followed its first zero. */
		ASSERT_TRUE(std::all_of(characters.begin() + static_cast< ptrdiff_t >(length), characters.end(), [] (char character) { return character == '\0'; }));
	};

	/* Every byte value, first and last of a full field and after a letter that ends at a zero with bytes behind it. */
	for ( unsigned value = 0; value < 256; ++value )
	{
		const auto byte = static_cast< uint8_t >(value);
		check({byte, 'a', 'z', '`', '{', 'A', 'Z', 'm'});
		check({'q', 'r', 's', 't', 'u', 'v', 'w', byte});
		check({'q', byte, 0, 'x', 'y', 0xE1, 'z', 'a'});
	}

	check({0, 'a', 'b', 'c', 'd', 'e', 'f', 'g'});
	check({0xE1, 0xFA, 0x80, 0xFF, 0x7F, 0x41, 0x61, 0x7A});
}

TEST(WADHostileTest, LumpsAreFoundByNameAmongNamesOfEveryByteAndTheFirstOfTwoEqualNamesIsTaken)
{
	/* The ceiling's flat is named with a high-bit byte, which orders before or after the letters as characters are
	 * signed or not. Without PLAYPAL, a flat's colours are its palette indices: the lump read shows by its bytes. */
	auto room = squareRoom(passingNode(Subsector, Subsector));
	room.sectors[0].ceilingFlat = "\xC3\xC5IL";
	const auto bytes = asWAD(room, [] (WADFile & file) {
		std::mt19937 random{85};

		for ( int index = 0; index < 64; ++index )
		{
			std::string name(1 + random() % 8, ' ');

			for ( auto & character : name )
			{
				const auto letter = static_cast< char >('A' + random() % 26);
				character = random() % 2 == 0 ? letter : static_cast< char >(static_cast< uint8_t >(letter) | 0x80);
			}

			file.add(name, std::string(16, 'x'));
		}

		file.add("floor", std::string(4096, '\x07'));
		file.add("\xC6LOOR", std::string(4096, '\x05'));
		file.add("FLOOR", std::string(4096, '\x09'));
		file.add("\xC3\xC5iL", std::string(4096, '\x0B'));
		file.add("\xC3\xC5IL", std::string(4096, '\x0D'));
	});
	const auto outcome = parseCapturing(bytes, {}, FileName);
	ASSERT_TRUE(outcome.level.has_value()) << (outcome.errors.empty() ? "" : outcome.errors.front());
	ASSERT_TRUE(outcome.level->textures.contains("FLOOR"));
	ASSERT_TRUE(outcome.level->textures.contains("\xC3\xC5IL"));
	EXPECT_EQ(outcome.level->textures.at("FLOOR").pixels[0], 7);
	EXPECT_EQ(outcome.level->textures.at("\xC3\xC5IL").pixels[0], 11);
}

namespace
{
	/** @brief freedoom2's MAP01 as deutex writes it (a PWAD of its eleven lumps, the directory last), once per suite. */
	class WADExtractedMapTest : public testing::Test
	{
		protected:

			static void
			SetUpTestSuite ()
			{
				if ( !std::filesystem::exists(DeuTeX) || !std::filesystem::exists(FreedoomTwo) )
				{
					return;
				}

				const DeuTeXDirectory directory{"wad-extracted"};

				if ( extractLevels(FreedoomTwo, "-doom2", "doom2.wad", directory.path()) == 0 )
				{
					s_map = readBytes(directory.path() / "levels" / "map01.wad");
				}
			}

			void
			SetUp () override
			{
				OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(DeuTeX), "The tool 'deutex'");
				OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(FreedoomTwo), "The freedoom IWADs");
				ASSERT_GT(s_map.size(), 12U);
			}

			static inline std::vector< std::byte > s_map;
	};

	/** @brief One directory entry as the file gives it. */
	struct Entry
	{
		std::string name;
		uint32_t offset;
		uint32_t size;
	};

	std::vector< Entry >
	directoryOf (const std::vector< std::byte > & bytes)
	{
		std::vector< Entry > entries;
		const auto count = readLE(bytes, 4);
		const auto directory = readLE(bytes, 8);

		for ( uint32_t index = 0; index < count; ++index )
		{
			const auto at = directory + 16 * index;
			const std::string raw{reinterpret_cast< const char * >(bytes.data()) + at + 8, 8};
			entries.push_back({raw.substr(0, raw.find('\0')), readLE(bytes, at), readLE(bytes, at + 4)});
		}

		return entries;
	}

	/** @brief The same WAD with its directory right after the header, its lumps after it in their order. */
	std::vector< std::byte >
	directoryFirst (const std::vector< std::byte > & bytes)
	{
		const auto entries = directoryOf(bytes);
		Tests::ByteBuilder file;
		file.text("PWAD").u32(static_cast< uint32_t >(entries.size())).u32(12);
		auto offset = static_cast< uint32_t >(12 + 16 * entries.size());

		for ( const auto & entry : entries )
		{
			file.u32(offset).u32(entry.size).text(entry.name, 8);
			offset += entry.size;
		}

		for ( const auto & entry : entries )
		{
			file.text({reinterpret_cast< const char * >(bytes.data()) + entry.offset, entry.size});
		}

		std::vector< std::byte > result(file.size());
		std::memcpy(result.data(), file.bytes().data(), result.size());

		return result;
	}
}

TEST_F(WADExtractedMapTest, EveryTruncationEndsWithTheMessageOfWhatItCuts)
{
	ASSERT_TRUE(parseCapturing(s_map, {}, FileName).level.has_value());

	for ( const auto & layout : {s_map, directoryFirst(s_map)} )
	{
		const auto entries = directoryOf(layout);
		const uint64_t directory = readLE(layout, 8);
		ASSERT_TRUE(parseCapturing(layout, {}, FileName).level.has_value());

		for ( size_t length = 0; length < layout.size(); ++length )
		{
			std::string expected;

			if ( length < 12 )
			{
				expected = "The file hostile.wad is not a WAD !";
			}
			else if ( length < directory + 16 * entries.size() )
			{
				expected = "Corrupted WAD directory in hostile.wad !";
			}
			else
			{
				const auto cut = std::ranges::find_if(entries, [length] (const Entry & entry) { return uint64_t{entry.offset} + entry.size > length; });
				ASSERT_NE(cut, entries.end()) << length;
				expected = "Corrupted WAD hostile.wad : lump '" + cut->name + "' lies outside the file !";
			}

			const auto outcome = parseCapturing(std::span{layout}.first(length), {}, FileName);
			ASSERT_FALSE(outcome.level.has_value()) << length;
			ASSERT_EQ(outcome.errors, std::vector< std::string >{expected}) << length;
		}
	}
}

TEST_F(WADExtractedMapTest, ThousandRandomMutationsParseOrEndWithOneKnownMessage)
{
	const std::regex known{
		R"(^(The file hostile\.wad is not a WAD !)"
		R"(|Corrupted WAD directory in hostile\.wad !)"
		R"(|Corrupted WAD hostile\.wad : lump '[\s\S]*' lies outside the file !)"
		R"(|Map [\s\S]* not found in hostile\.wad !)"
		R"(|Map [\s\S]* is missing geometry lumps !)"
		R"(|Map [\s\S]* has more (VERTEXES|LINEDEFS|SIDEDEFS|SECTORS|SEGS|SSECTORS|NODES) than its 16-bit indices address !)"
		R"(|Corrupted WAD hostile\.wad : the BSP node #\d+ is reached twice \(a cycle\) !)"
		R"(|Corrupted WAD hostile\.wad : the BSP floor polygons exceed 16777216 vertices !)"
		R"(|Map [\s\S]* produced no geometry !)"
		R"(|Unable to build the shape for map [\s\S]* !)$)"
	};

	std::mt19937 random{85};
	const auto directory = readLE(s_map, 8);
	size_t parsed = 0;

	for ( size_t mutation = 0; mutation < 1000; ++mutation )
	{
		auto bytes = s_map;
		const auto changes = std::uniform_int_distribution< size_t >{1, 8}(random);

		for ( size_t change = 0; change < changes; ++change )
		{
			/* A third of the changes hit the header and directory, the rest the records. */
			const auto inHeader = std::uniform_int_distribution< int >{0, 2}(random) == 0;
			const auto position = inHeader ?
				std::uniform_int_distribution< size_t >{0, 11 + bytes.size() - directory}(random) :
				std::uniform_int_distribution< size_t >{12, bytes.size() - 1}(random);
			const auto at = inHeader && position >= 12 ? directory + position - 12 : position;
			bytes[std::min(at, bytes.size() - 1)] = static_cast< std::byte >(std::uniform_int_distribution< int >{0, 255}(random));
		}

		const auto outcome = parseBounded(bytes);

		if ( outcome.level.has_value() )
		{
			EXPECT_TRUE(outcome.errors.empty()) << mutation;
			++parsed;

			continue;
		}

		ASSERT_EQ(outcome.errors.size(), 1U) << mutation;
		EXPECT_TRUE(std::regex_match(outcome.errors.front(), known)) << mutation << ": " << outcome.errors.front();
	}

	/* Most mutations of the records leave a map that still parses. */
	EXPECT_GT(parsed, 100U);
}
