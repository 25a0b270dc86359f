/*
 * Builds small zip archives in memory and checks how USDZArchive and the Reader's table parser
 * treat them. Entries go through zipArchive() and bytesOf() into openMemory(), or through a
 * scratch directory into open(). The tests then query names, ranges and bytes, or equip an
 * AssetResolver and ask through it. Messages are compared word for word through a TraceCapture,
 * which has to exist before the call whose messages it counts. The last two tests damage a valid
 * archive byte by byte, and compare the parsed table with what Python reads from an archive it
 * wrote itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "Scenes/Loaders/USDTesting.hpp"
#include "Scenes/Loaders/USDZArchive.hpp"
#include "Support/ByteBuilder.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using Ovl::Scenes::Loaders::USDZArchive;
namespace Reader = Ovl::Scenes::Loaders::USD::Reader;

namespace
{
	struct Entry
	{
		std::string name;
		std::string content;
		/** @brief The compression method the headers state (0, stored, for a USDZ). */
		uint16_t method{0};
	};

	/** @brief A zip archive as USDZ writers make it: stored entries, each one's data aligned to 64 bytes by padding. */
	std::string
	zipArchive (const std::vector< Entry > & entries)
	{
		Tests::ByteBuilder archive;
		Tests::ByteBuilder directory;

		for ( const auto & entry : entries )
		{
			const auto localOffset = static_cast< uint32_t >(archive.size());
			// Offset at which the data would start without padding: the fixed part of a local
			// header is 30 bytes, then comes the name. For a first entry named scene.usda this is
			// 0 + 30 + 10 = 40, so 24 bytes of padding bring the data to offset 64.
			const auto unpadded = archive.size() + 30 + entry.name.size();
			/* The padding is an extra field of its own: a 4-byte header at least. */
			auto padding = static_cast< uint16_t >((64 - unpadded % 64) % 64);
			// One to three bytes cannot hold the extra field's own header, so a whole block is
			// added, which keeps the alignment. With 62 bytes unpadded, 2 becomes 66 and the data
			// starts at 128.
			padding = static_cast< uint16_t >(padding != 0 && padding < 4 ? padding + 64 : padding);
			const auto size = static_cast< uint32_t >(entry.content.size());

			// The CRC field is written as 0, and the tests still expect these archives to open.
			// Both size fields carry the same value because the content is written as it is, even
			// when the stated method is not 0.
			archive.u32(0x04034B50).u16(20).u16(0).u16(entry.method).u16(0).u16(0).u32(0).u32(size).u32(size);
			archive.u16(static_cast< uint16_t >(entry.name.size())).u16(padding).text(entry.name);

			if ( padding != 0 )
			{
				// The field's length counts only what follows its 4-byte header: a padding of 24
				// is written as 4 bytes of header and 20 zeros.
				archive.u16(0x1986).u16(static_cast< uint16_t >(padding - 4)).zeros(padding - 4U);
			}

			archive.text(entry.content);

			// Collected apart because the central directory has to follow all the local entries. A
			// record is 46 bytes plus the name, with the two sizes at offsets 20 and 24 and the
			// local header's offset at 42; the damage test patches those positions.
			directory.u32(0x02014B50).u16(20).u16(20).u16(0).u16(entry.method).u16(0).u16(0).u32(0).u32(size).u32(size);
			directory.u16(static_cast< uint16_t >(entry.name.size())).u16(0).u16(0).u16(0).u16(0).u32(0).u32(localOffset).text(entry.name);
		}

		const auto directoryOffset = static_cast< uint32_t >(archive.size());
		const auto count = static_cast< uint16_t >(entries.size());
		archive.text(directory.bytes());
		// With its empty comment the end record is exactly 22 bytes, and the directory's offset
		// sits at byte 16 of it. The damage test relies on both.
		archive.u32(0x06054B50).u16(0).u16(0).u16(count).u16(count).u32(static_cast< uint32_t >(directory.size())).u32(directoryOffset).u16(0);

		return archive.bytes();
	}

	std::vector< std::byte >
	bytesOf (std::string_view text)
	{
		const auto * first = reinterpret_cast< const std::byte * >(text.data());

		// The braces hold two pointers, which do not convert to std::byte, so this picks the
		// iterator-range constructor and copies the text, zero bytes included.
		return {first, first + text.size()};
	}

	constexpr auto Layer{"#usda 1.0\ndef \"Root\" (references = @geometry/box.usda@) {}\n"};

	// A missing entry and an empty one both give an empty string, so this suits only entries with
	// content.
	std::string
	entryText (const USDZArchive & archive, const std::string & name)
	{
		size_t size = 0;
		const auto * bytes = archive.bytes(name, size);

		return bytes == nullptr ? std::string{} : std::string{reinterpret_cast< const char * >(bytes), size};
	}
}

TEST(USDZArchive, TheFirstStoredLayerIsTheRootWhateverItsName)
{
	struct Case
	{
		std::vector< Entry > entries;
		std::string root;
		std::string directory;
	};

	// The order in the archive decides, not the name or the format: scene.usdc wins over the later
	// a.usda, and a/B.USDA over Scene.Usd, its upper-case extension counting as a layer. Entries
	// without a USD extension, or without any, are passed over.
	const std::vector< Case > cases{
		{{{"textures/a.png", "png"}, {"scene.usdc", "PXR-USDC"}, {"a.usda", Layer}}, "scene.usdc", ""},
		{{{"models/room.usda", Layer}, {"models/a.usd", "#usda 1.0\n"}}, "models/room.usda", "models"},
		{{{"readme.txt", "x"}, {"NoDot", "y"}, {"a/B.USDA", Layer}, {"Scene.Usd", Layer}}, "a/B.USDA", "a"}};

	for ( const auto & entry : cases )
	{
		USDZArchive archive;

		ASSERT_TRUE(archive.openMemory(bytesOf(zipArchive(entry.entries)), "test.usdz"));
		EXPECT_EQ(archive.rootLayer(), entry.root);
		EXPECT_EQ(archive.rootDirectory(), entry.directory);
		EXPECT_EQ(archive.entryCount(), entry.entries.size());
		EXPECT_FALSE(archive.mapped());
		EXPECT_TRUE(archive.archivePath().empty());
	}

	const Tests::TraceCapture capture;
	USDZArchive archive;
	EXPECT_FALSE(archive.openMemory(bytesOf(zipArchive({{"readme.txt", "x"}, {"image.png", "y"}})), "images.usdz"));
	EXPECT_EQ(capture.count(Base::Severity::Error, "USDLoader", "'images.usdz' holds no USD layer at all."), 1U);
	// A refused archive must not also report that it was read.
	EXPECT_EQ(capture.count(Base::Severity::Info, "USDLoader", "Archive 'images.usdz' read into memory: 2 entries, root layer ''."), 0U);
}

TEST(USDZArchive, NamesAndNormalisation)
{
	struct NameCase
	{
		std::string_view name;
		bool usd;
	};

	// Only the last extension counts, in any letter case. A bare "usda" has no extension, and a
	// nested .usdz is not a layer.
	for ( const auto & [name, usd] : std::vector< NameCase >{{"a/B.USDA", true}, {"Scene.Usd", true}, {"x.usdc", true}, {"readme.txt", false}, {"usda", false}, {"x.usdz", false}, {"x.usda.png", false}} )
	{
		EXPECT_EQ(USDZArchive::isUSDName(name), usd) << name;
	}

	struct PathCase
	{
		std::string_view path;
		std::string normal;
	};

	// A ".." removes the segment before it and is dropped when there is none, so no path climbs
	// above the archive's top. In a/../../b the first ".." cancels a, the second has nothing left
	// to remove, and b remains.
	for ( const auto & [path, normal] : std::vector< PathCase >{{"./a//b/../c.png", "a/c.png"}, {"\\a\\c.png", "a/c.png"}, {"..", ""}, {"../x/./y//z/../w.png", "x/y/w.png"}, {"a/../../b", "b"}, {"", ""}} )
	{
		EXPECT_EQ(USDZArchive::normalize(path), normal) << path;
	}
}

TEST(USDZArchive, ResolutionRulesInOrder)
{
	USDZArchive archive;
	// The names are chosen to collide: two entries end in /wood.png, while mywood.png ends in the
	// same letters without a separator before them. The root layer lies in models, which becomes
	// the base for relative assets.
	ASSERT_TRUE(archive.openMemory(bytesOf(zipArchive({{"models/scene.usda", Layer}, {"models/tex/wood.png", "wood"}, {"other/wood.png", "other"}, {"models/tex/mywood.png", "mine"}, {"models/geometry/box.usda", "#usda 1.0\n"}})), "test.usdz"));

	Reader::AssetResolver resolver;
	archive.equip(resolver);
	EXPECT_EQ(resolver.currentWorkingPath(), "models");
	EXPECT_EQ(resolver.searchPaths(), std::vector< std::string >{"models"});

	struct Case
	{
		std::string asset;
		std::vector< std::string > searchPaths;
		std::string entry;
	};

	// An entry's full name matches, also after normalisation; tex/wood.png is relative to the root
	// layer's directory. A bare name is matched by suffix on whole path segments: mywood.png has
	// one candidate and is found, wood.png has two and is refused. An empty expected entry stands
	// for a failed resolution.
	const std::vector< Case > cases{
		{"other/wood.png", {}, "other/wood.png"},
		{"./other//wood.png", {}, "other/wood.png"},
		{"tex/wood.png", {}, "models/tex/wood.png"},
		{"box.usda", {"models/geometry"}, "models/geometry/box.usda"},
		{"mywood.png", {}, "models/tex/mywood.png"},
		{"wood.png", {}, ""},
		{"absent.png", {}, ""}};

	const Tests::TraceCapture capture;

	for ( const auto & entry : cases )
	{
		// A marker value, since a failed resolution must leave the output string as it was.
		std::string found{"unchanged"};
		const bool resolved = archive.resolve(entry.asset, entry.searchPaths, found);

		EXPECT_EQ(resolved, !entry.entry.empty()) << entry.asset;
		EXPECT_EQ(found, entry.entry.empty() ? "unchanged" : entry.entry) << entry.asset;
	}

	EXPECT_EQ(capture.count(Base::Severity::Warning, "USDLoader", "Asset 'wood.png' matches SEVERAL archive entries by suffix; refusing to guess. The asset is dropped rather than replaced by the wrong one."), 1U);

	/* One entry left with that suffix: it is the answer, and mywood.png does not match it. */
	USDZArchive single;
	ASSERT_TRUE(single.openMemory(bytesOf(zipArchive({{"scene.usda", Layer}, {"tex/wood.png", "wood"}, {"tex/mywood.png", "mine"}})), "single.usdz"));
	std::string found;
	EXPECT_TRUE(single.resolve("wood.png", {}, found));
	EXPECT_EQ(found, "tex/wood.png");

	/* Through the resolver, every extension is the archive's: nothing is looked up on disk. */
	std::string resolved;
	std::string error;
	EXPECT_TRUE(resolver.resolve("tex/wood.png", resolved, error));
	EXPECT_EQ(resolved, "models/tex/wood.png");
	// This path exists on common Unix systems, so a fallback to the disk would make the call
	// succeed.
	EXPECT_FALSE(resolver.resolve("/etc/passwd", resolved, error));
	EXPECT_EQ(error, "not in archive: /etc/passwd\n");
}

TEST(USDZArchive, EquippingWithARootAtTheTopLeavesEmptyPaths)
{
	USDZArchive archive;
	ASSERT_TRUE(archive.openMemory(bytesOf(zipArchive({{"room.usda", Layer}})), "room.usdz"));

	Reader::AssetResolver resolver;
	// A path set beforehand shows that equip() replaces it even when the root's directory is
	// empty. The search paths then hold one empty string rather than being an empty list.
	resolver.setCurrentWorkingPath("/somewhere");
	archive.equip(resolver);

	EXPECT_EQ(archive.rootDirectory(), "");
	EXPECT_EQ(resolver.currentWorkingPath(), "");
	EXPECT_EQ(resolver.searchPaths(), std::vector< std::string >{""});

	for ( const auto extension : USDZArchive::HandledExtensions )
	{
		// "*" is the catch-all, so it is probed with an extension of no particular meaning, the
		// others with a file name that carries them.
		const auto * handler = resolver.handlerFor(extension == "*" ? std::string{"file.bin"} : "file." + std::string{extension});
		ASSERT_NE(handler, nullptr) << extension;
		// The handlers hold the archive's address, so the archive must stay in place and outlive
		// the resolver it equipped.
		EXPECT_EQ(handler->userData, &archive) << extension;
	}
}

// The handlers return 0 on success, -1 when the name is not in the archive and -2 for a null
// argument they need or a read limit below the entry's size. sizeHandler() and readHandler()
// compare names as given, while resolveHandler() normalises "./tex/wood.png" to "tex/wood.png": a
// caller resolves first and passes the resolved name on.
TEST(USDZArchive, HandlersTakeExactNamesAndNeverTruncate)
{
	const std::string hundred(100, 'h');
	USDZArchive archive;
	ASSERT_TRUE(archive.openMemory(bytesOf(zipArchive({{"scene.usda", Layer}, {"tex/wood.png", hundred}})), "test.usdz"));
	void * self = &archive;

	uint64_t size = 0;
	std::string error;
	EXPECT_EQ(USDZArchive::sizeHandler("tex/wood.png", &size, &error, self), 0);
	EXPECT_EQ(size, 100U);
	EXPECT_EQ(USDZArchive::sizeHandler("./tex/wood.png", &size, &error, self), -1);
	EXPECT_EQ(error, "not in archive: ./tex/wood.png\n");
	EXPECT_EQ(USDZArchive::sizeHandler("tex/wood.png", nullptr, &error, self), -2);
	EXPECT_EQ(USDZArchive::sizeHandler("tex/wood.png", &size, nullptr, nullptr), -2);

	std::vector< uint8_t > buffer(100, 0);
	// A marker: the 99-byte read of a 100-byte entry must fail without touching the read size or
	// the buffer, rather than deliver the first 99 bytes.
	uint64_t readSize = 7;
	error.clear();
	EXPECT_EQ(USDZArchive::readHandler("tex/wood.png", 99, buffer.data(), &readSize, &error, self), -2);
	EXPECT_EQ(error, "entry larger than the requested read: tex/wood.png\n");
	EXPECT_EQ(readSize, 7U);
	EXPECT_EQ(buffer, std::vector< uint8_t >(100, 0));
	EXPECT_EQ(USDZArchive::readHandler("tex/wood.png", 100, buffer.data(), &readSize, &error, self), 0);
	EXPECT_EQ(readSize, 100U);
	EXPECT_EQ(buffer, std::vector< uint8_t >(100, 'h'));
	// The error string is optional here: without it the code is still -1, not -2.
	EXPECT_EQ(USDZArchive::readHandler("./tex/wood.png", 100, buffer.data(), &readSize, nullptr, self), -1);
	EXPECT_EQ(USDZArchive::readHandler("tex/wood.png", 100, nullptr, &readSize, &error, self), -2);

	std::string resolved;
	error.clear();
	EXPECT_EQ(USDZArchive::resolveHandler("./tex/wood.png", {}, &resolved, &error, self), 0);
	EXPECT_EQ(resolved, "tex/wood.png");
	EXPECT_EQ(USDZArchive::resolveHandler("nothing.png", {}, &resolved, &error, self), -1);
	EXPECT_EQ(error, "not in archive: nothing.png\n");
	EXPECT_EQ(USDZArchive::resolveHandler("nothing.png", {}, nullptr, &error, self), -2);

	/* A layer pulled in through the resolver comes from the archive. */
	Reader::AssetResolver resolver;
	archive.equip(resolver);
	Reader::Layer layer;
	std::string warnings;
	std::string errors;
	ASSERT_TRUE(Reader::loadLayerFromAsset(resolver, "./scene.usda", {}, layer, warnings, errors)) << errors;
	ASSERT_EQ(layer.primSpecs.size(), 1U);
	// The reference is only recorded, not followed: geometry/box.usda is absent from this archive
	// and the layer loads all the same.
	EXPECT_EQ(layer.primSpecs[0].references, (std::vector< Reader::Arc >{{"geometry/box.usda", ""}}));
}

TEST(USDZArchive, AFileIsMappedAndEntriesLieInPlace)
{
	const Tests::ScratchDirectory scratch;
	const auto content = zipArchive({{"scene.usda", Layer}, {"tex/wood.png", "wooden"}});
	const auto path = scratch.write("scene.usdz", content);

	const Tests::TraceCapture capture;
	USDZArchive archive;
	ASSERT_TRUE(archive.open(path));
	EXPECT_TRUE(archive.mapped());
	EXPECT_EQ(archive.archivePath(), path);
	EXPECT_EQ(capture.count(Base::Severity::Info, "USDLoader", "Archive 'scene.usdz' mapped: 2 entries, root layer 'scene.usda'."), 1U);

	const auto range = archive.entryRange("tex/wood.png");
	ASSERT_TRUE(range.has_value());
	// The first entry's data fills 64 to 123; the next header and name would end at 165, and 27
	// bytes of padding put this data at 192.
	EXPECT_EQ(range->first % 64, 0U);
	// The second member of an entry range is a length, not an end offset.
	EXPECT_EQ(content.substr(range->first, range->second), "wooden");
	EXPECT_EQ(entryText(archive, "tex/wood.png"), "wooden");
	// Ranges need the full entry name; the suffix matching of resolve() does not apply.
	EXPECT_FALSE(archive.entryRange("wood.png").has_value());

	/* From memory, the same entries answer but lie in no file. */
	USDZArchive memory;
	ASSERT_TRUE(memory.openMemory(bytesOf(content), "scene.usdz"));
	EXPECT_FALSE(memory.entryRange("tex/wood.png").has_value());
	EXPECT_FALSE(memory.entryRange("scene.usda").has_value());
	EXPECT_EQ(entryText(memory, "tex/wood.png"), "wooden");

	// Starts non-zero to show that a missing entry resets the size.
	size_t size = 5;
	EXPECT_EQ(memory.bytes("absent", size), nullptr);
	EXPECT_EQ(size, 0U);
}

TEST(USDZArchive, FilesThatCannotBeReadAreRefused)
{
	const Tests::ScratchDirectory scratch;
	const Tests::TraceCapture capture;

	USDZArchive missing;
	const auto absent = scratch / "absent.usdz";
	EXPECT_FALSE(missing.open(absent));
	EXPECT_EQ(capture.count(Base::Severity::Error, "USDLoader", "The archive '" + absent.string() + "' is not a readable file !"), 1U);

	/* An empty file cannot be mapped, and reading it yields no byte. */
	USDZArchive empty;
	const auto emptyPath = scratch.write("empty.usdz", "");
	EXPECT_FALSE(empty.open(emptyPath));
	EXPECT_EQ(capture.count(Base::Severity::Warning, "USDLoader", "Unable to map the archive '" + emptyPath.string() + "' (an empty file), reading it into memory."), 1U);
	EXPECT_EQ(capture.count(Base::Severity::Error, "USDLoader", "Unable to read the archive '" + emptyPath.string() + "' !"), 1U);
	// The path is kept only for an archive that opened.
	EXPECT_TRUE(empty.archivePath().empty());

	USDZArchive directory;
	EXPECT_FALSE(directory.open(scratch.path()));

	USDZArchive nothing;
	EXPECT_FALSE(nothing.openMemory({}, "nothing.usdz"));
	EXPECT_EQ(capture.count(Base::Severity::Error, "USDLoader", "The archive 'nothing.usdz' is empty !"), 1U);
}

TEST(USDZArchiveHostile, DamagedTablesAreRefusedWithTheirReason)
{
	const auto good = zipArchive({{"scene.usda", Layer}, {"tex/wood.png", "wooden"}});
	// The inner search finds the last directory record, the outer one the record before it. With
	// exactly two entries that is the first record, and so the start of the directory; a third
	// entry in the archive would break this.
	const auto directoryOffset = good.rfind(std::string{"PK\x01\x02", 4}, good.rfind(std::string{"PK\x01\x02", 4}) - 1);

	const auto patched = [&good] (size_t offset, uint32_t value) { return Tests::USDTesting::patchedCopy(good, offset, value); };

	struct Case
	{
		std::string label;
		std::string bytes;
		std::string error;
	};

	// The end record is the last 22 bytes and the directory stops where it begins, so end -
	// directoryOffset is the directory's length: (46 + 10) + (46 + 12) = 114 bytes.
	const auto end = good.size() - 22;
	// Each case breaks one thing, so that the check meant for it is the one that answers. Cutting
	// a single byte already leaves the end record incomplete, and the "compressed" entry only
	// states method 8 over plain content.
	const std::vector< Case > cases{
		{"compressed", zipArchive({{"scene.usda", Layer, 8}}), "the entry 'scene.usda' is compressed (method 8); USDZ entries are stored\n"},
		{"no end record", good.substr(0, good.size() - 1), "no zip end of central directory record\n"},
		{"too short", "PK", "the archive holds 2 bytes, too few for a zip archive\n"},
		{"directory past the end", patched(end + 16, 0x7FFFFFFF), "the central directory (2 entries, " + std::to_string(end - directoryOffset) + " bytes at 2147483647) does not fit the archive\n"},
		{"two sizes", patched(directoryOffset + 20, 0x10000000), "the entry 'scene.usda' states two sizes (268435456 and " + std::to_string(std::string_view{Layer}.size()) + ")\n"},
		{"local header elsewhere", patched(directoryOffset + 42, 0x7FFFFF00), "the local header of 'scene.usda' lies outside the archive's entries\n"}};

	for ( const auto & entry : cases )
	{
		Reader::USDZAsset table;
		std::string warnings;
		std::string errors;
		const auto bytes = bytesOf(entry.bytes);

		EXPECT_FALSE(Reader::readUSDZAssetInfoFromMemory(bytes, table, warnings, errors)) << entry.label;
		EXPECT_EQ(errors, entry.error) << entry.label;
	}

	/* Both sizes claim more bytes than the archive holds. */
	auto lying = patched(directoryOffset + 20, 0x10000000);
	const uint32_t lyingSize = 0x10000000;
	std::memcpy(lying.data() + directoryOffset + 24, &lyingSize, sizeof(lyingSize));
	Reader::USDZAsset table;
	std::string warnings;
	std::string errors;
	EXPECT_FALSE(Reader::readUSDZAssetInfoFromMemory(bytesOf(lying), table, warnings, errors));
	EXPECT_TRUE(errors.starts_with("the entry 'scene.usda' (268435456 bytes at ")) << errors;

	/* Every truncation is refused, never read past. */
	for ( size_t length = 0; length < good.size(); ++length )
	{
		const auto bytes = bytesOf(good.substr(0, length));
		// Cleared each time, so that a reason found below comes from this length and not from an
		// earlier one.
		errors.clear();

		EXPECT_FALSE(Reader::readUSDZAssetInfoFromMemory(bytes, table, warnings, errors)) << length;
		EXPECT_FALSE(errors.empty()) << length;
	}

	/* Random damage is read or refused with a reason; whatever is read lies inside the archive. */
	std::mt19937 random{84};

	for ( int round = 0; round < 500; ++round )
	{
		auto damaged = good;

		for ( int edit = 0; edit < 3; ++edit )
		{
			// The right side of an assignment is evaluated first since C++17, so the value is
			// drawn before the position and the sequence does not depend on the compiler.
			damaged[random() % damaged.size()] = static_cast< char >(random());
		}

		const auto bytes = bytesOf(damaged);
		errors.clear();

		if ( Reader::readUSDZAssetInfoFromMemory(bytes, table, warnings, errors) )
		{
			for ( const auto & [name, range] : table.entries )
			{
				// In the parser's table a range is begin and end, unlike the offset and length of
				// entryRange(). Equal values are allowed, as for an empty entry.
				EXPECT_LE(range.first, range.second) << round << " " << name;
				EXPECT_LE(range.second, damaged.size()) << round << " " << name;
			}
		}
		else
		{
			EXPECT_FALSE(errors.empty()) << round;
		}
	}
}

TEST(USDZArchive, TheTableEqualsPythonsZipReading)
{
	OVALIS_REQUIRE_TOOL(Tests::PythonInterpreter);

	const Tests::ScratchDirectory scratch;
	const auto archivePath = scratch / "python.usdz";

	/* Python's own zip writer, stored entries; it prints name, data offset and size of each. */
	const auto output = Tests::runPythonScript(scratch.path(), R"(import sys, zipfile
path = open(sys.argv[1]).read().strip()
with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as archive:
    archive.writestr('scene.usda', '#usda 1.0\ndef "A" {}\n')
    archive.writestr('textures/grid.png', bytes(range(256)) * 3)
    archive.writestr('empty.txt', b'')
    archive.writestr('geometry/', b'')
with zipfile.ZipFile(path) as archive:
    for info in archive.infolist():
        if info.is_dir():
            continue
        with open(path, 'rb') as raw:
            raw.seek(info.header_offset + 26)
            lengths = raw.read(4)
        start = info.header_offset + 30 + lengths[0] + lengths[1] * 256 + lengths[2] + lengths[3] * 256
        print(info.filename, start, info.file_size)
)", archivePath.string());

	ASSERT_TRUE(output.has_value());

	USDZArchive archive;
	ASSERT_TRUE(archive.open(archivePath));
	EXPECT_EQ(archive.rootLayer(), "scene.usda");
	// The directory entry geometry/ is not counted, while the empty file is.
	EXPECT_EQ(archive.entryCount(), 3U);

	std::ifstream listing{*output};
	std::string name;
	uint64_t start = 0;
	uint64_t size = 0;
	size_t lines = 0;

	// Extraction splits at white space, so the names in the script must not contain any.
	while ( listing >> name >> start >> size )
	{
		++lines;

		if ( size == 0 )
		{
			/* An empty entry is listed but not present: its begin is not below its end. */
			EXPECT_FALSE(archive.entryRange(name).has_value()) << name;

			continue;
		}

		const auto range = archive.entryRange(name);
		ASSERT_TRUE(range.has_value()) << name;
		EXPECT_EQ(range->first, start) << name;
		EXPECT_EQ(range->second, size) << name;
	}

	// Without this count, an empty or cut listing would pass with nothing compared.
	EXPECT_EQ(lines, 3U);
}
