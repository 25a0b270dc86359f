/*
 * Checks the disk cache that keeps block-compressed mip chains between launches. The path under
 * test starts at cacheKey(), whose value names the entry's file; getOrCompress() then either reads
 * that file or compresses the pixmap and writes it. The tests step into this path by altering,
 * replacing or directly storing an entry, then ask tryLoad() to refuse and erase it and
 * getOrCompress() to produce it again. The counters compressions() and hits() tell which way a
 * request went. Caches built by the fixture share one directory and one compressor, and the damage
 * loops reuse one key, so each pass must leave a good entry for the next.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/ThreadPool.hpp"
#include "FileSystem.hpp"
#include "Graphics/TextureCache.hpp"
#include "Graphics/TextureCompressor.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Settings.hpp"
#include "Support/HostileFiles.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using namespace Ovl::Graphics;
using Base::PixelFactory::ChannelMode;
using Pixmap = TextureCache::Pixmap;

namespace
{
	// Traces are counted under this class identifier, so messages of other services do not disturb
	// the exact counts.
	constexpr auto Tag{TextureCache::ClassId};

	// Sixteen zero-padded digits, the form an entry's file name takes before its extension. The
	// buffer has 17 characters for the final NUL, and the cast gives %llx the exact type it needs
	// where uint64_t is another integer type.
	std::string
	hex (uint64_t key)
	{
		char text[17];
		std::snprintf(text, sizeof(text), "%016llx", static_cast< unsigned long long >(key));

		return text;
	}

	// Byte i is i * 31 + seed modulo 256, so seed 3 starts with 3, 34, 65, 96. Two seeds differ in
	// every byte, which gives pixmaps of one extent different content and so different keys. Alpha
	// varies along with the colours.
	Pixmap
	pattern (uint32_t width, uint32_t height, uint8_t seed)
	{
		Pixmap pixmap{width, height, ChannelMode::RGBA};

		for ( size_t index = 0; index < pixmap.data().size(); ++index )
		{
			pixmap.data()[index] = static_cast< uint8_t >(index * 31 + seed);
		}

		return pixmap;
	}

	/* Textbook FNV-1a over the bytes, then the cache's combines (what the key is for bytes below 128). */
	uint64_t
	textbookKey (const Pixmap & pixmap, uint32_t mipCount)
	{
		// FNV-1a starts from this basis and applies the exclusive or before the multiplication;
		// the other order is FNV-1 and gives different keys.
		uint64_t hash = 0xCBF29CE484222325ULL;

		for ( const auto byte : pixmap.data() )
		{
			hash = (hash ^ byte) * 0x100000001B3ULL;
		}

		// The order of these values is part of the key, as each combine depends on the hash before
		// it. The helper only stands for a BC7 request with sRGB off, the one it is compared with.
		for ( const uint64_t value : {uint64_t{pixmap.width()}, uint64_t{pixmap.height()}, uint64_t{pixmap.channelCount()}, uint64_t{mipCount}, uint64_t{0x4C494E45}} )
		{
			hash ^= value + 0x9E3779B9ULL + (hash << 6) + (hash >> 2);
		}

		return hash;
	}

	/* A started compressor and a cache over the scratch home's cache directory; a second cache is a later launch. */
	class TextureCacheTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				// A fatal failure here keeps the test body from running on a compressor that did
				// not start.
				ASSERT_TRUE(m_compressor.initialize());
			}

			void
			TearDown () override
			{
				static_cast< void >(m_compressor.terminate());
			}

			// Each call builds a new cache whose counters start at zero, over the same services
			// and therefore the same files. The check is an EXPECT because a fatal gtest assertion
			// cannot be used in a function that returns a value.
			std::unique_ptr< TextureCache >
			launch ()
			{
				auto cache = std::make_unique< TextureCache >(m_environment.services(), m_compressor);
				EXPECT_TRUE(cache->initialize());

				return cache;
			}

			std::filesystem::path
			directory ()
			{
				return m_environment.services().fileSystem().cacheDirectory(TextureCache::DirectoryName);
			}

			Tests::ResourcesEnvironment m_environment;
			// Declared before the compressor, which takes the pool in its initialiser; members are
			// built in this order and destroyed in reverse.
			std::shared_ptr< Base::ThreadPool > m_pool{std::make_shared< Base::ThreadPool >(4)};
			TextureCompressor m_compressor{m_pool};
	};

	/* Rewrites a stored entry through a function of its bytes. */
	void
	alter (const std::filesystem::path & path, const std::function< void (std::vector< char > &) > & change)
	{
		// The whole file is read and closed before it is opened again with truncation. The output
		// is flushed when the function returns, so the caller's next load sees the changed bytes.
		std::ifstream input{path, std::ios::binary};
		std::vector< char > bytes{std::istreambuf_iterator< char >{input}, std::istreambuf_iterator< char >{}};
		input.close();
		change(bytes);
		std::ofstream output{path, std::ios::binary | std::ios::trunc};
		output.write(bytes.data(), static_cast< std::streamsize >(bytes.size()));
	}

	/* A BC7 level of the extent, its blocks filled with one byte. */
	CompressedMipLevel
	levelOf (uint32_t width, uint32_t height)
	{
		// A partial block counts as a whole one of 16 bytes: 4x4 and 1x1 both take 16 bytes, 8x2
		// takes 32. Widening to size_t comes first so that the product is not computed in 32 bits.
		const size_t bytes = ((size_t{width} + 3) / 4) * ((size_t{height} + 3) / 4) * 16;

		return CompressedMipLevel{std::vector< uint8_t >(bytes, 7), width, height};
	}

	/* The first levels of a consistent BC7 chain below level 0. */
	std::vector< CompressedMipLevel >
	chainOf (uint32_t width, uint32_t height, uint32_t levels)
	{
		std::vector< CompressedMipLevel > chain;

		for ( uint32_t level = 0; level < levels; ++level )
		{
			// Each side is halved on its own and stops at 1: 8x2 with four levels gives 8x2, 4x1,
			// 2x1 and 1x1.
			chain.push_back(levelOf(std::max(width >> level, 1U), std::max(height >> level, 1U)));
		}

		return chain;
	}

	// Writes the value as four little-endian bytes whatever the host's order: 21 becomes 15 00 00
	// 00 in hexadecimal. The vector must already reach offset + 4, since nothing is resized here.
	void
	put (std::vector< char > & bytes, size_t offset, uint32_t value)
	{
		for ( int shift = 0; shift < 4; ++shift )
		{
			bytes[offset + static_cast< size_t >(shift)] = static_cast< char >((value >> (8 * shift)) & 0xFFU);
		}
	}
}

TEST(TextureCacheKeyTest, TheKeysNameTheEntriesAsDocumented)
{
	// One opaque black texel is enough to pin two complete keys. A change in the hash moves these
	// literals, and entries stored under the former names would no longer be found.
	Pixmap black{1, 1, ChannelMode::RGBA};
	black.data() = {0, 0, 0, 255};

	EXPECT_EQ(hex(TextureCache::cacheKey(black, 0, BlockFormat::BC7, false)), "36b7a610f672b28b");
	EXPECT_EQ(hex(TextureCache::cacheKey(black, 0, BlockFormat::BC7, true)), "0cdcd10b5f9e115e");

	/* Bytes below 128 hash as textbook FNV-1a; a byte of 200 enters with its sign. */
	Pixmap low{2, 1, ChannelMode::RGBA};
	// The largest byte is 127, so reading the bytes as signed or unsigned gives the same hash.
	low.data() = {1, 2, 3, 127, 90, 80, 70, 60};
	EXPECT_EQ(TextureCache::cacheKey(low, 3, BlockFormat::BC7, false), textbookKey(low, 3));
	// As a signed byte 200 is -56, which widens to 0xFFFFFFFFFFFFFFC8 and flips the upper bits of
	// the hash as well.
	low.data()[0] = 200;
	EXPECT_NE(TextureCache::cacheKey(low, 3, BlockFormat::BC7, false), textbookKey(low, 3));

	/* The colour space only matters to BC7; 0 levels and the full count explicitly are two requests. */
	const auto grey = pattern(8, 8, 1);
	EXPECT_NE(TextureCache::cacheKey(grey, 0, BlockFormat::BC7, true), TextureCache::cacheKey(grey, 0, BlockFormat::BC7, false));
	EXPECT_EQ(TextureCache::cacheKey(grey, 0, BlockFormat::BC5, true), TextureCache::cacheKey(grey, 0, BlockFormat::BC5, false));
	EXPECT_EQ(TextureCache::cacheKey(grey, 0, BlockFormat::BC4, true), TextureCache::cacheKey(grey, 0, BlockFormat::BC4, false));
	// An 8x8 texture has exactly four levels (8, 4, 2, 1), so both requests yield the same chain
	// and still get two entries.
	EXPECT_NE(TextureCache::cacheKey(grey, 0, BlockFormat::BC7, true), TextureCache::cacheKey(grey, 4, BlockFormat::BC7, true));
	EXPECT_NE(TextureCache::cacheKey(grey, 0, BlockFormat::BC5, false), TextureCache::cacheKey(grey, 0, BlockFormat::BC4, false));

	/* An alpha that is data is another BC7 request (no coverage treatment); keys without it are those stored before. */
	EXPECT_NE(TextureCache::cacheKey(grey, 0, BlockFormat::BC7, false, true), TextureCache::cacheKey(grey, 0, BlockFormat::BC7, false));
	EXPECT_NE(TextureCache::cacheKey(grey, 0, BlockFormat::BC7, false, true), TextureCache::cacheKey(grey, 0, BlockFormat::BC7, true, true));
	EXPECT_EQ(TextureCache::cacheKey(grey, 0, BlockFormat::BC4, false, true), TextureCache::cacheKey(grey, 0, BlockFormat::BC4, false));
	// Passing false explicitly gives the same literal as leaving the argument out above.
	EXPECT_EQ(hex(TextureCache::cacheKey(black, 0, BlockFormat::BC7, true, false)), "0cdcd10b5f9e115e");
}

TEST_F(TextureCacheTest, TheNextLaunchReadsTheChainInsteadOfCompressing)
{
	const auto pixmap = pattern(32, 16, 3);
	// Lives outside the block below so that the first launch's chain can be compared after its
	// cache is gone.
	std::vector< CompressedMipLevel > first;

	{
		// This cache is destroyed at the end of the block, so the second one can know the chain
		// only from the file.
		const auto cache = this->launch();
		ASSERT_TRUE(cache->isEnabled());

		first = cache->getOrCompress("Stones", pixmap, 0, BlockFormat::BC7, true, {});
		ASSERT_FALSE(first.empty());
		EXPECT_EQ(cache->compressions(), 1U);
		EXPECT_EQ(cache->hits(), 0U);
		EXPECT_TRUE(std::filesystem::exists(this->directory() / (hex(TextureCache::cacheKey(pixmap, 0, BlockFormat::BC7, true)) + ".bc7cache")));
	}

	const auto cache = this->launch();
	const auto second = cache->getOrCompress("Stones", pixmap, 0, BlockFormat::BC7, true, {});

	EXPECT_EQ(cache->hits(), 1U);
	EXPECT_EQ(cache->compressions(), 0U);
	ASSERT_EQ(second.size(), first.size());

	for ( size_t level = 0; level < first.size(); ++level )
	{
		EXPECT_EQ(second[level].width, first[level].width);
		EXPECT_EQ(second[level].height, first[level].height);
		// The bytes must match, not only the extents: a hit has to be indistinguishable from a
		// fresh compression.
		EXPECT_EQ(second[level].data, first[level].data) << level;
	}

	/* A changed source is another entry: compressed again. */
	auto changed = pixmap;
	// One bit of one byte is enough: byte 5 is 5 * 31 + 3 = 158 and becomes 222. The request keeps
	// the name "Stones", which shows that the content finds the entry and the name does not.
	changed.data()[5] ^= 0x40;
	static_cast< void >(cache->getOrCompress("Stones", changed, 0, BlockFormat::BC7, true, {}));
	EXPECT_EQ(cache->compressions(), 1U);
}

TEST_F(TextureCacheTest, DamagedEntriesAreIgnoredErasedAndWrittenAgain)
{
	const auto pixmap = pattern(4, 4, 9);
	// Must be built from the same level count, format and colour space as the requests below, or
	// the test would alter a file that getOrCompress() does not use.
	const auto key = TextureCache::cacheKey(pixmap, 1, BlockFormat::BC7, false);

	struct Case
	{
		const char * name;
		std::function< void (std::vector< char > &) > change;
		// Text expected in the trace, or null when the entry must be dropped without any message.
		const char * warning;
	};

	// The offsets follow the file's layout: format at 8, level count at 12, then width at 16,
	// height at 20 and byte count at 24, with the blocks from 28. The stored entry has one 4x4
	// level, so 28 + 16 = 44 bytes. Cutting it to 22 ends inside the height. The 8x2 case declares
	// 32 bytes and grows the file to 28 + 32 = 60, so the entry agrees with itself and only the
	// comparison with the requested 4x4 can refuse it.
	const std::vector< Case > cases{
		{"older version", [] (auto & bytes) { put(bytes, 4, 5); }, nullptr},
		{"foreign magic", [] (auto & bytes) { bytes[0] = 'X'; }, nullptr},
		{"another format", [] (auto & bytes) { put(bytes, 8, 1); }, nullptr},
		{"no level", [] (auto & bytes) { put(bytes, 12, 0); }, nullptr},
		{"21 levels", [] (auto & bytes) { put(bytes, 12, 21); }, nullptr},
		{"ends in a level's fields", [] (auto & bytes) { bytes.resize(22); }, nullptr},
		{"17 bytes for a 4x4 level", [] (auto & bytes) { put(bytes, 24, 17); }, "declares 17 bytes for a 4x4 BC7 level"},
		{"more bytes than the file holds", [] (auto & bytes) { bytes.resize(bytes.size() - 1); }, "(or more than the file holds)"},
		{"a chain of another size", [] (auto & bytes) { put(bytes, 16, 8); put(bytes, 20, 2); put(bytes, 24, 32); bytes.resize(60, 0); }, "holds a 8x2 chain for a 4x4 texture"}
	};

	const auto cache = this->launch();
	// Reference for every pass, and the first entry to be altered.
	const auto stored = cache->getOrCompress("Tile", pixmap, 1, BlockFormat::BC7, false, {});
	ASSERT_EQ(stored.size(), 1U);

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.name);

		// An entry exists at this point in every pass: the one stored above, or the one written
		// again at the end of the previous pass.
		alter(cache->cacheFilePath(key), entry.change);

		// Starts just before the load, so the check for no trace at all is not upset by earlier
		// compressions.
		Tests::TraceCapture traces;
		EXPECT_TRUE(cache->tryLoad(key, BlockFormat::BC7, 4, 4).empty());
		EXPECT_FALSE(std::filesystem::exists(cache->cacheFilePath(key))) << "a damaged entry is erased";

		if ( entry.warning != nullptr )
		{
			EXPECT_TRUE(traces.anyContains(entry.warning));
		}
		else
		{
			EXPECT_TRUE(traces.entries().empty());
		}

		/* The next request compresses and writes the entry again. */
		const auto compressed = cache->compressions();
		const auto again = cache->getOrCompress("Tile", pixmap, 1, BlockFormat::BC7, false, {});
		ASSERT_EQ(again.size(), 1U);
		EXPECT_EQ(again[0].data, stored[0].data);
		EXPECT_EQ(cache->compressions(), compressed + 1);
		// Proves the new file is readable, and leaves a good entry for the next case to damage.
		EXPECT_FALSE(cache->tryLoad(key, BlockFormat::BC7, 4, 4).empty());
	}

	/* 20 levels is the most an entry may hold: the full chain of a 524288-texel-wide texture. */
	ASSERT_TRUE(cache->store(key, BlockFormat::BC7, chainOf(524288, 1, 20)));
	// Loaded without an extent, since this chain does not belong to the 4x4 pixmap behind the key.
	// 524288 is 2 to the 19th, so 19 halvings after level 0 make 20 levels.
	EXPECT_EQ(cache->tryLoad(key, BlockFormat::BC7).size(), 20U);
	EXPECT_FALSE(cache->store(key, BlockFormat::BC7, {}));
}

/* Each level's extent follows from level 0 (halved, rounded down, at least 1) and its size from its extent: a chain
 * whose levels lie is erased and compressed again, whatever its byte counts say. */
TEST_F(TextureCacheTest, InconsistentMipChainsAreErasedAndWrittenAgain)
{
	const auto pixmap = pattern(64, 64, 5);
	const auto key = TextureCache::cacheKey(pixmap, 0, BlockFormat::BC7, true);

	/* A lie that makes the entry larger than the request's whole chain is refused before the entry is read; the
	 * others when their level is. */
	constexpr auto LevelLies{"below a 64x64 level 0, ignored."};
	// The bound for 64x64 is 16 + 7 * 12 + 343 blocks of 16 bytes = 5588 bytes. Two 64x64 levels
	// alone hold 8192 bytes and exceed it; the swapped chain takes 16 + 36 + 5376 = 5428, passes,
	// and is refused by its levels instead.
	constexpr auto TooLarge{"allowed: refused."};

	struct Case
	{
		const char * name;
		// Width and height each level declares, level 0 first.
		std::vector< std::pair< uint32_t, uint32_t > > extents;
		/* The trace of the refusal; none when the chain is used. */
		const char * refusal;
	};

	const std::vector< Case > cases{
		{"the full chain", {{64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}, nullptr},
		{"the first three levels", {{64, 64}, {32, 32}, {16, 16}}, nullptr},
		{"level 1 declared 4096x4096", {{64, 64}, {4096, 4096}}, TooLarge},
		{"levels 1 and 2 swapped", {{64, 64}, {16, 16}, {32, 32}}, LevelLies},
		{"level 1 as large as level 0", {{64, 64}, {64, 64}}, TooLarge},
		{"level 1 of 4x4", {{64, 64}, {4, 4}}, LevelLies},
		{"a level skipped", {{64, 64}, {16, 16}, {8, 8}}, LevelLies},
		{"only the height halved", {{64, 64}, {64, 32}}, TooLarge},
		{"a 1x1 level too early", {{64, 64}, {32, 32}, {1, 1}}, LevelLies},
		{"a level past 1x1", {{64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}, {1, 1}}, TooLarge},
	};

	const auto cache = this->launch();

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.name);

		std::vector< CompressedMipLevel > chain;

		for ( const auto & [width, height] : entry.extents )
		{
			// Every level gets the byte count that fits its own declared extent, so only the
			// relation between the levels is wrong.
			chain.push_back(levelOf(width, height));
		}

		// Storing accepts a chain whose levels do not follow from each other, which is how the
		// lies reach the disk; the check happens on loading.
		ASSERT_TRUE(cache->store(key, BlockFormat::BC7, chain));

		const Tests::TraceCapture traces;
		const auto loaded = cache->tryLoad(key, BlockFormat::BC7, 64, 64);

		if ( entry.refusal == nullptr )
		{
			// A shorter chain is accepted as long as its levels are right, even under the key of a
			// full-chain request.
			EXPECT_EQ(loaded.size(), chain.size());
			EXPECT_TRUE(std::filesystem::exists(cache->cacheFilePath(key)));

			continue;
		}

		EXPECT_TRUE(loaded.empty());
		EXPECT_FALSE(std::filesystem::exists(cache->cacheFilePath(key))) << "an inconsistent entry is erased";
		EXPECT_TRUE(traces.anyContains(entry.refusal));

		const auto compressed = cache->compressions();
		const auto again = cache->getOrCompress("Bricks", pixmap, 0, BlockFormat::BC7, true, {});
		// The full 64x64 chain: 64, 32, 16, 8, 4, 2, 1.
		ASSERT_EQ(again.size(), 7U);
		EXPECT_EQ(cache->compressions(), compressed + 1);
		EXPECT_EQ(cache->tryLoad(key, BlockFormat::BC7, 64, 64).size(), 7U);
	}

	/* A non-square chain halves each side on its own down to 1; past 1x1, or asked for any size, a lie is still found
	 * by its levels. */
	ASSERT_TRUE(cache->store(key, BlockFormat::BC7, chainOf(8, 2, 4)));
	EXPECT_EQ(cache->tryLoad(key, BlockFormat::BC7, 8, 2).size(), 4U);

	auto pastTheEnd = chainOf(8, 2, 4);
	pastTheEnd.push_back(levelOf(1, 1));
	ASSERT_TRUE(cache->store(key, BlockFormat::BC7, pastTheEnd));
	// Without an extent there is no request to bound the file size, so the second 1x1 level has to
	// be caught by the level check.
	EXPECT_TRUE(cache->tryLoad(key, BlockFormat::BC7).empty());

	// The same lie that was refused for its size in the table. Loaded for any size, it reaches the
	// level check and leaves the other message.
	ASSERT_TRUE(cache->store(key, BlockFormat::BC7, {levelOf(64, 64), levelOf(4096, 4096)}));
	const Tests::TraceCapture traces;
	EXPECT_TRUE(cache->tryLoad(key, BlockFormat::BC7).empty());
	EXPECT_TRUE(traces.anyContains(LevelLies));
	EXPECT_FALSE(std::filesystem::exists(cache->cacheFilePath(key)));
}

/* Whatever lies in an entry's place is read only when it is a regular file no larger than the request's whole chain;
 * nothing waits on it, and the compression that follows writes the entry again. */
TEST_F(TextureCacheTest, EntriesThatAreNoBoundedRegularFileAreCompressedAgain)
{
	const auto pixmap = pattern(16, 16, 7);
	const auto key = TextureCache::cacheKey(pixmap, 0, BlockFormat::BC7, true);
	const auto cache = this->launch();
	const auto stored = cache->getOrCompress("Sand", pixmap, 0, BlockFormat::BC7, true, {});
	ASSERT_EQ(stored.size(), 5U);

	const auto sparse = [] (uint64_t size) {
		// The size is captured by value because the returned function runs long after this call
		// has ended.
		return [size] (const std::filesystem::path & path) { Tests::makeSparseFile(path, size); };
	};

	struct Case
	{
		const char * name;
		std::function< void (const std::filesystem::path &) > replace;
	};

	// Opening a FIFO for reading normally blocks until a writer appears, hence the time limit on
	// the load below. The stored file is removed first, as mkfifo fails on an existing path.
	const std::vector< Case > cases{
		{"a FIFO", [] (const std::filesystem::path & path) { std::filesystem::remove(path); ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
		{"a sparse 64 GiB file", sparse(uint64_t{64} << 30U)},
		/* One byte more than the whole 16x16 chain: the header, 5 level headers and 256 + 64 + 3 x 16 bytes. */
		{"larger than any chain of the request", sparse(16 + 5 * 12 + 368 + 1)},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.name);
		const auto path = cache->cacheFilePath(key);
		entry.replace(path);

		// Bounds the load to five seconds; an empty optional means that it did not return in time,
		// while an empty chain inside it is the expected refusal.
		const auto loaded = Tests::readWithin(path, std::chrono::seconds{5}, [&] { return cache->tryLoad(key, BlockFormat::BC7, 16, 16); });

		ASSERT_TRUE(loaded.has_value()) << "the entry's read waited on what lies in its place";
		EXPECT_TRUE(loaded->empty());

		const auto compressed = cache->compressions();
		const auto again = cache->getOrCompress("Sand", pixmap, 0, BlockFormat::BC7, true, {});
		EXPECT_EQ(cache->compressions(), compressed + 1);
		ASSERT_EQ(again.size(), stored.size());
		// symlink_status() does not follow links, so a link to a regular file would not pass for
		// the rewritten entry.
		EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
		EXPECT_EQ(cache->tryLoad(key, BlockFormat::BC7, 16, 16).size(), stored.size());
	}
}

TEST_F(TextureCacheTest, SwitchedOffItWritesNothingAndCompressesEveryTime)
{
	// Set before the launch, because the cache reports its disabled state while it starts; the
	// capture below opens first for the same reason.
	m_environment.services().settings().set< bool >(TextureCache::EnabledKey, false);

	Tests::TraceCapture traces;
	const auto cache = this->launch();

	EXPECT_FALSE(cache->isEnabled());
	EXPECT_EQ(traces.count(Base::Severity::Info, Tag, "The texture disk cache is disabled by settings. Textures will be compressed at every launch."), 1U);

	const auto pixmap = pattern(8, 8, 4);

	// Two identical requests: with the cache on, the second would be a hit and the count would
	// stay at 1.
	for ( int run = 0; run < 2; ++run )
	{
		EXPECT_FALSE(cache->getOrCompress("Off", pixmap, 0, BlockFormat::BC4, false, {}).empty());
	}

	EXPECT_EQ(cache->compressions(), 2U);
	// Holds whether the directory was never created or exists and is empty.
	EXPECT_FALSE(std::filesystem::exists(this->directory()) && !std::filesystem::is_empty(this->directory()));
}

TEST(TextureCacheClearTest, TheSwitchErasesOnlyTheEntries)
{
	Tests::ResourcesEnvironment first;
	const auto directory = first.services().fileSystem().cacheDirectory(TextureCache::DirectoryName);
	TextureCompressor compressor;
	ASSERT_TRUE(compressor.initialize());

	{
		TextureCache cache{first.services(), compressor};
		ASSERT_TRUE(cache.initialize());

		// Three seeds give three keys, and so three files to erase.
		for ( uint8_t seed = 0; seed < 3; ++seed )
		{
			ASSERT_FALSE(cache.getOrCompress("Entry", pattern(4, 4, seed), 0, BlockFormat::BC7, true, {}).empty());
		}

		// The temporary stream closes at the end of the statement, so the file is complete before
		// the cache is cleared.
		std::ofstream{directory / "notes.txt"} << "kept";
		// A directory that carries an entry's extension: the name alone must not be enough to
		// erase it.
		std::filesystem::create_directories(directory / "kept.bc7cache");

		Tests::TraceCapture traces;
		cache.clearCache();
		EXPECT_EQ(traces.count(Base::Severity::Success, Tag, "Texture cache cleared (3 entrie(s) erased)."), 1U);
	}

	EXPECT_TRUE(std::filesystem::exists(directory / "notes.txt"));
	EXPECT_TRUE(std::filesystem::is_directory(directory / "kept.bc7cache"));

	static_cast< void >(compressor.terminate());
}

TEST_F(TextureCacheTest, WithoutACacheDirectoryNothingIsWrittenBesideTheProgram)
{
	/* Primary services whose file system found no cache directory (window-less tools, test hosts). */
	Tests::PrimaryServicesHarness bare{Identification{"OvalisCacheless", Base::Version{1, 0, 0}, "Example", "example.org"}, std::vector< std::string >{}};
	// Precondition of the whole test: with a cache directory the checks below would prove nothing.
	ASSERT_TRUE(bare.fileSystem().cacheDirectory().empty());

	const Tests::ScratchDirectory workingDirectory;
	const auto previous = std::filesystem::current_path();
	// Any entry written to a relative path would now land in this empty directory, where the last
	// check would find it.
	std::filesystem::current_path(workingDirectory.path());

	Tests::TraceCapture traces;
	TextureCache cache{bare.primaryServices(), m_compressor};
	EXPECT_TRUE(cache.initialize()) << "a cache that cannot persist is no start failure";
	EXPECT_FALSE(cache.isEnabled());
	EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, "No cache directory ! Textures will be compressed at every launch."), 1U);

	const auto chain = cache.getOrCompress("loose", pattern(8, 8, 3), 0, BlockFormat::BC7, false, {});
	EXPECT_EQ(chain.size(), 4U) << "still compressed";
	EXPECT_TRUE(std::filesystem::is_empty(workingDirectory.path())) << "no entry in the working directory";

	static_cast< void >(cache.terminate());
	// The working directory belongs to the whole process, so it is restored for later tests. The
	// checks since the change are EXPECTs, as a fatal one would leave the test before this line.
	std::filesystem::current_path(previous);
}
