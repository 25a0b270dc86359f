/*
 * Checks the WAD parser on the two installed freedoom IWADs against readings made by other
 * programs, so that an expected value does not come from the parser itself. The suite's set-up
 * runs a python script and deutex once per IWAD and keeps their answers in static references. The
 * tests then parse the maps afresh through parseMap and compare record counts, player start,
 * surface order, floor area, texture pixels and animated flats with those answers. The references
 * are filled before the first test and are read, not changed, by the tests.
 */
#include <gtest/gtest.h>

#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "Base/Hash.hpp"
#include "Scenes/Loaders/WADTesting.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl;
using namespace Ovl::Tests::WADTesting;
namespace WAD = Ovl::Scenes::Loaders::WAD;

namespace
{
	/** @brief The record sizes of the counted map lumps. */
	const std::map< std::string, size_t > RecordSizes{
		{"THINGS", 10}, {"LINEDEFS", 14}, {"SIDEDEFS", 30}, {"VERTEXES", 4}, {"SEGS", 12}, {"SSECTORS", 4}, {"NODES", 28}, {"SECTORS", 26}
	};

	/** @brief The parser's count of one map lump. */
	size_t
	countOf (const WAD::Internal::RecordCounts & counts, const std::string & lump)
	{
		// A lump added to RecordSizes needs an entry here too: at() below throws std::out_of_range
		// for an unknown name, which fails the running test.
		const std::map< std::string, size_t > byName{
			{"THINGS", counts.things}, {"LINEDEFS", counts.linedefs}, {"SIDEDEFS", counts.sidedefs}, {"VERTEXES", counts.vertices},
			{"SEGS", counts.segs}, {"SSECTORS", counts.subsectors}, {"NODES", counts.nodes}, {"SECTORS", counts.sectors}
		};

		return byName.at(lump);
	}

	/** @brief What the outside programs say of one IWAD: deutex's directory and textures, the python reader's maps. */
	struct Reference
	{
		std::filesystem::path wad;
		// The whole file. The parser is given a span over these bytes, and the flat check indexes
		// them by the file offsets that the python reader reports.
		std::vector< std::byte > bytes;
		/** @brief Per map, deutex's size of each of its lumps. */
		std::map< std::string, std::map< std::string, uint64_t > > deutexSizes;
		/** @brief deutex's texture sizes (texture1.txt, and texture2.txt when the IWAD has one). */
		std::map< std::string, std::pair< int, int > > deutexTextures;
		// The parsed reference.json; the tests read its "maps", "textures", "flats" and "palette"
		// members.
		Json::Value python;
	};

	/** @brief The outside references, made once for the suite: each IWAD's python reading and deutex runs. */
	class WADFreedoomTest : public testing::Test
	{
		protected:

			static void
			SetUpTestSuite ()
			{
				// Leaves the references empty when something is missing. SetUp repeats the same
				// conditions for each test and reports there which requirement is not met.
				if ( !Tests::toolAvailable("python3") || !std::filesystem::exists(DeuTeX) || !std::filesystem::exists(FreedoomOne) || !std::filesystem::exists(FreedoomTwo) )
				{
					return;
				}

				// Must come before the two makeReference calls, which place their files below this
				// directory.
				s_directory = std::make_unique< DeuTeXDirectory >("wad-reference");
				// The order matters: the animated range test takes the second IWAD by its index,
				// 1.
				s_references.push_back(makeReference(FreedoomOne, "-doom", "doom.wad"));
				s_references.push_back(makeReference(FreedoomTwo, "-doom2", "doom2.wad"));
			}

			static void
			TearDownTestSuite ()
			{
				// The references are held in memory, so no test needs the scratch files after
				// set-up. Resetting the pointer deletes the directory; the IWADs are only
				// symlinked there, and remove_all removes a link without following it.
				s_references.clear();
				s_directory.reset();
			}

			void
			SetUp () override
			{
				OVALIS_REQUIRE_TOOL("python3");
				OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(DeuTeX), "The tool 'deutex'");
				OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(FreedoomOne) && std::filesystem::exists(FreedoomTwo), "The freedoom IWADs");
				ASSERT_EQ(s_references.size(), 2U);
			}

			// Uses EXPECT and not ASSERT because a fatal gtest assertion needs a function
			// returning void. A failed tool run is therefore recorded while the function carries
			// on and still returns a reference, perhaps a partly filled one.
			static Reference
			makeReference (const std::filesystem::path & wad, const std::string & iwadOption, const std::string & iwadName)
			{
				Reference reference;
				reference.wad = wad;
				reference.bytes = readBytes(wad);

				const auto directory = s_directory->path() / wad.stem();
				std::filesystem::create_directories(directory);
				// create_symlink throws if the name exists already. The scratch directory is
				// emptied on construction and each IWAD has its own subdirectory, so the name is
				// free.
				std::filesystem::create_symlink(wad, directory / iwadName);

				/* The python reader, from the public lump layout. */
				const auto json = directory / "reference.json";
				EXPECT_EQ(Tests::runTool({"python3", OVALIS_WAD_REFERENCE_SCRIPT, wad.string(), json.string()}), 0);
				std::ifstream jsonStream{json};
				Json::CharReaderBuilder builder;
				std::string errors;
				EXPECT_TRUE(Json::parseFromStream(builder, jsonStream, &reference.python, &errors)) << errors;

				/* deutex's directory listing (it wants the IWAD under its usual name in the directory given): every lump after a marker belongs to that map until the next one. */
				const auto listing = directory / "wadir.txt";
				// The listing is deutex's standard output, redirected into wadir.txt. The "." is
				// the IWAD's directory, since runDeuTeX starts deutex inside it.
				EXPECT_EQ(runDeuTeX(directory, {iwadOption, ".", "-wadir", iwadName}, listing), 0);
				std::ifstream listingStream{listing};
				// Captures the lump name, its size in bytes and the rest of the line. Lines of
				// another form, such as headings, do not match and are skipped.
				const std::regex entry{R"(^(\S+)\s+(\d+)\s+(.*)$)"};
				const std::regex marker{R"(^(E\dM\d|MAP\d\d)$)"};
				std::string line;
				std::string currentMap;

				while ( std::getline(listingStream, line) )
				{
					std::smatch match;

					if ( !std::regex_match(line, match, entry) )
					{
						continue;
					}

					if ( std::regex_match(match[1].str(), marker) )
					{
						currentMap = match[1].str();
					}
					else if ( !currentMap.empty() && match[3].str().find("Map") != std::string::npos )
					{
						// The "Map" test on the rest of the line keeps out the lumps listed after
						// the last map, because currentMap is never cleared. try_emplace keeps the
						// first size when a name comes twice under one marker.
						reference.deutexSizes[currentMap].try_emplace(match[1].str(), std::stoull(match[2].str()));
					}
				}

				/* deutex's textures: "NAME width height" lines, each followed by its "*" patch lines. */
				const auto extracted = directory / "extracted";
				std::filesystem::create_directories(extracted);
				EXPECT_EQ(runDeuTeX(directory, {iwadOption, ".", "-dir", "extracted", "-textures", "-xtract", iwadName}), 0);

				for ( const auto * table : {"texture1.txt", "texture2.txt"} )
				{
					// Without a texture2.txt the stream fails to open, getline fails at once and
					// the loop body does not run.
					std::ifstream textures{extracted / "textures" / table};

					while ( std::getline(textures, line) )
					{
						std::istringstream fields{line};
						std::string name;
						int width = 0;
						int height = 0;

						// Skips empty lines, ';' comments and '*' patch lines; a line must also
						// yield a name and two integers. "NAME 64 128" is stored as {64, 128}, and
						// a name in both tables keeps the size from texture2.txt.
						if ( !line.empty() && line[0] != ';' && line[0] != '*' && (fields >> name >> width >> height) )
						{
							reference.deutexTextures.insert_or_assign(name, std::pair{width, height});
						}
					}
				}

				EXPECT_FALSE(reference.deutexTextures.empty()) << wad;

				return reference;
			}

			static inline std::unique_ptr< DeuTeXDirectory > s_directory;
			static inline std::vector< Reference > s_references;
	};

	/** @brief Parses one map of a reference IWAD. */
	Outcome
	parseMap (const Reference & reference, const std::string & mapName)
	{
		WAD::Selection selection;
		selection.name = mapName;

		return parseCapturing(reference.bytes, selection, reference.wad.string());
	}
}

TEST_F(WADFreedoomTest, EveryMapsCountsAndPlayerStartMatchDeuTeXAndThePythonReader)
{
	size_t maps = 0;

	for ( const auto & reference : s_references )
	{
		for ( const auto & map : reference.python["maps"] )
		{
			const auto name = map["name"].asString();
			const auto outcome = parseMap(reference, name);
			// Fatal, because the checks below dereference the level.
			ASSERT_TRUE(outcome.level.has_value()) << name << ": " << (outcome.errors.empty() ? "" : outcome.errors.front());
			EXPECT_TRUE(outcome.errors.empty()) << name;
			EXPECT_EQ(outcome.level->name, name);
			++maps;

			ASSERT_TRUE(reference.deutexSizes.contains(name)) << name;

			for ( const auto & [lump, recordSize] : RecordSizes )
			{
				const auto parsed = countOf(outcome.counts, lump);
				// deutex gives bytes, the parser records: a THINGS lump of 1380 bytes holds 1380 /
				// 10 = 138 things. The division drops a trailing partial record.
				EXPECT_EQ(parsed, reference.deutexSizes.at(name).at(lump) / recordSize) << name << " " << lump;
				EXPECT_EQ(parsed, map["counts"][lump].asUInt64()) << name << " " << lump;
			}

			/* The first player-1 start, (x·s, floor·s, −y·s), facing (cos a, 0, −sin a). */
			ASSERT_FALSE(map["start"].isNull()) << name;
			const auto & start = map["start"];
			// Degrees to radians. An angle of 90 gives cos 0 and −sin −1, so the player faces
			// engine −Z, which is the map's +Y.
			const auto angle = start["angle"].asDouble() * 0.017453292;
			// With MapScale at 1/32, a start at x 64, y 64 is expected at X 2.0 and Z −2.0.
			EXPECT_NEAR(outcome.level->startPosition[0], start["x"].asDouble() * MapScale, 1e-4) << name;
			EXPECT_NEAR(outcome.level->startPosition[1], start["floor"].asDouble() * MapScale, 1e-4) << name;
			EXPECT_NEAR(outcome.level->startPosition[2], -start["y"].asDouble() * MapScale, 1e-4) << name;
			EXPECT_NEAR(outcome.level->startDirection[0], std::cos(angle), 1e-5) << name;
			EXPECT_NEAR(outcome.level->startDirection[2], -std::sin(angle), 1e-5) << name;

			/* One group per surface, surfaces ordered by name then unmasked first. */
			ASSERT_EQ(outcome.level->shape->groups().size(), outcome.level->surfaces.size()) << name;

			// Starts at 1 because each surface is compared with the one before it. The order is
			// strict, so a repeated pair of name and masked flag fails as well.
			for ( size_t surface = 1; surface < outcome.level->surfaces.size(); ++surface )
			{
				const auto & previous = outcome.level->surfaces[surface - 1];
				const auto & current = outcome.level->surfaces[surface];
				EXPECT_TRUE(previous.textureName < current.textureName || (previous.textureName == current.textureName && !previous.masked && current.masked)) << name;
			}
		}
	}

	// Guards against a silent pass: a reference without maps would leave the loops above with
	// nothing to check.
	EXPECT_EQ(maps, 68U);
}

TEST_F(WADFreedoomTest, EveryMapsFloorsCoverItsSectorsTracedByThePythonReader)
{
	for ( const auto & reference : s_references )
	{
		for ( const auto & map : reference.python["maps"] )
		{
			const auto name = map["name"].asString();
			const auto outcome = parseMap(reference, name);
			ASSERT_TRUE(outcome.level.has_value()) << name;

			const auto sectors = map["sectorArea"].asDouble();
			// A zero area would make the tolerance below zero too, and a level without floors
			// would then match it.
			ASSERT_GT(sectors, 0.0) << name;
			// Both areas are in map units², as floorArea divides the engine scale out. The
			// tolerance is relative: 0.5 %, or 5000 on an area of 1000000.
			EXPECT_NEAR(floorArea(*outcome.level), sectors, sectors * 0.005) << name;
		}
	}
}

TEST_F(WADFreedoomTest, TexturesMatchDeuTeXAndFlatsAndHolesMatchThePaletteAndPatchPosts)
{
	size_t texturesChecked = 0;
	size_t holesChecked = 0;
	size_t flatsChecked = 0;

	for ( const auto & reference : s_references )
	{
		const auto & python = reference.python;
		// Declared per IWAD, since the same texture name may stand for different pixels in the
		// other file.
		std::set< std::string > coloursChecked;
		std::vector< uint8_t > palette;
		const auto paletteText = python["palette"].asString();
		// 256 colours of 3 bytes, each byte written as two hexadecimal digits: 1536 characters.
		ASSERT_EQ(paletteText.size(), 768U * 2);

		for ( size_t index = 0; index < paletteText.size(); index += 2 )
		{
			palette.push_back(static_cast< uint8_t >(std::stoul(paletteText.substr(index, 2), nullptr, 16)));
		}

		for ( const auto & map : python["maps"] )
		{
			const auto name = map["name"].asString();
			const auto outcome = parseMap(reference, name);
			ASSERT_TRUE(outcome.level.has_value()) << name;

			for ( const auto & [textureName, texture] : outcome.level->textures )
			{
				// The pixel loops below index this buffer without bounds checks, so its RGBA size
				// is settled first.
				ASSERT_EQ(texture.pixels.size(), size_t{texture.width} * texture.height * 4) << textureName;

				if ( python["textures"].isMember(textureName) )
				{
					/* A composite texture: deutex's size; alpha 0 exactly where no patch post covers a pixel. */
					ASSERT_TRUE(reference.deutexTextures.contains(textureName)) << textureName;
					EXPECT_EQ(texture.width, reference.deutexTextures.at(textureName).first) << textureName;
					EXPECT_EQ(texture.height, reference.deutexTextures.at(textureName).second) << textureName;
					++texturesChecked;

					const auto & expected = python["textures"][textureName];

					/* Its colours, once per file: the reader's composition, patch over patch, of the same posts (uncovered
					 * pixels compared as 0). */
					if ( coloursChecked.insert(textureName).second )
					{
						// A copy, because the alpha checks further down still need the parser's
						// own pixels. Zeroing the uncovered ones keeps whatever colour lies under
						// alpha 0 out of the hash.
						auto covered = texture.pixels;

						for ( size_t pixel = 0; pixel < covered.size() / 4; ++pixel )
						{
							if ( covered[pixel * 4 + 3] == 0 )
							{
								std::fill_n(covered.begin() + static_cast< std::ptrdiff_t >(pixel * 4), 4, uint8_t{0});
							}
						}

						EXPECT_EQ(Base::Hash::sha1({reinterpret_cast< const char * >(covered.data()), covered.size()}), expected["rgba"].asString()) << textureName;
					}

					if ( expected["holes"].asUInt64() == 0 )
					{
						for ( size_t pixel = 0; pixel < texture.pixels.size() / 4; ++pixel )
						{
							ASSERT_EQ(texture.pixels[pixel * 4 + 3], 255) << textureName << " pixel " << pixel;
						}

						// Goes to the next texture: without holes there is no coverage map to
						// compare.
						continue;
					}

					const auto coverage = expected["coverage"].asString();
					// Two characters per pixel against four bytes: a 64 × 128 texture has 32768
					// bytes and needs 16384 characters.
					ASSERT_EQ(coverage.size(), texture.pixels.size() / 2) << textureName;

					for ( size_t pixel = 0; pixel < texture.pixels.size() / 4; ++pixel )
					{
						// The second character of a pair carries the flag: pixel 5 is read at
						// index 11.
						const auto covered = coverage[pixel * 2 + 1] == '1';
						ASSERT_EQ(texture.pixels[pixel * 4 + 3], covered ? 255 : 0) << textureName << " pixel " << pixel;
					}

					++holesChecked;
				}
				else
				{
					/* A flat: 64 × 64, each pixel PLAYPAL[index] of its lump's bytes, opaque. */
					ASSERT_TRUE(python["flats"].isMember(textureName)) << textureName;
					EXPECT_EQ(texture.width, 64);
					EXPECT_EQ(texture.height, 64);
					const auto offset = python["flats"][textureName].asUInt64();

					for ( size_t pixel = 0; pixel < 4096; ++pixel )
					{
						const auto index = static_cast< uint8_t >(reference.bytes.at(offset + pixel));
						// Index 5 takes palette bytes 15 to 17, and index 255 ends at byte 767,
						// the last one.
						const std::array< uint8_t, 4 > expected{palette[index * 3], palette[index * 3 + 1], palette[index * 3 + 2], 255};
						const std::array< uint8_t, 4 > actual{texture.pixels[pixel * 4], texture.pixels[pixel * 4 + 1], texture.pixels[pixel * 4 + 2], texture.pixels[pixel * 4 + 3]};
						ASSERT_EQ(actual, expected) << textureName << " pixel " << pixel;
					}

					++flatsChecked;
				}
			}
		}
	}

	// Show that each branch ran at least once; otherwise the loops could pass without comparing
	// anything.
	EXPECT_GT(texturesChecked, 0U);
	EXPECT_GT(holesChecked, 0U);
	EXPECT_GT(flatsChecked, 0U);
}

TEST_F(WADFreedoomTest, TheNukageRangeHasThreeFlatFramesOfPLAYPALColours)
{
	const auto & reference = s_references.at(1);
	const auto outcome = parseMap(reference, "MAP01");
	ASSERT_TRUE(outcome.level.has_value());

	const auto range = std::ranges::find(outcome.level->animatedRanges, std::string{"NUKAGE1-NUKAGE3"}, &WAD::AnimatedRange::name);
	ASSERT_NE(range, outcome.level->animatedRanges.end());
	EXPECT_EQ(range->frameNames, (std::vector< std::string >{"NUKAGE1", "NUKAGE2", "NUKAGE3"}));
	// Fatal, because frames[0] is read below.
	ASSERT_EQ(range->frames.size(), 3U);

	for ( const auto & frame : range->frames )
	{
		EXPECT_EQ(frame.width(), 64U);
		EXPECT_EQ(frame.height(), 64U);
		EXPECT_EQ(frame.channelMode(), Base::PixelFactory::ChannelMode::RGBA);
	}

	/* The frames are the flats themselves, as the map's static flat of the first name shows them. */
	if ( outcome.level->textures.contains("NUKAGE1") )
	{
		// Compared only when this map's static textures include the flat.
		EXPECT_TRUE(std::ranges::equal(range->frames[0].data(), outcome.level->textures.at("NUKAGE1").pixels));
	}
}
