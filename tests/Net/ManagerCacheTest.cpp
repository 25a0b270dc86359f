#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Net/Manager.hpp"
#include "Support/NetManagerHarness.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using Ovl::Base::Network::URI;
using Ovl::Base::Severity;
using Ovl::Net::DownloadStatus;
using Ovl::Net::Manager;
using Ovl::Tests::NetManagerHarness;
using Ovl::Tests::ScratchDirectory;

namespace
{
	constexpr auto TracerTag{"NetManagerService"};

	/* FNV-1a 64-bit written out here, as the reference of the file names. */
	std::string
	hashDigits (const std::string & text)
	{
		uint64_t hash = 0xCBF29CE484222325ULL;

		for ( const unsigned char byte : text )
		{
			hash = (hash ^ byte) * 0x100000001B3ULL;
		}

		char digits[17];
		std::snprintf(digits, sizeof(digits), "%016llx", static_cast< unsigned long long >(hash));

		return digits;
	}

	/* One index entry as an earlier run would have written it. */
	struct Entry
	{
		std::string url;
		std::string filename;
		uint64_t bytes;
		uint64_t lastUse;
	};

	std::string
	indexText (const std::vector< Entry > & entries)
	{
		std::string text = "{\"Files\": [";

		for ( size_t index = 0; index < entries.size(); ++index )
		{
			const auto & entry = entries[index];
			text += (index != 0 ? ", " : "");
			text += "{\"URL\": \"" + entry.url + "\", \"Filename\": \"" + entry.filename + "\", \"Bytes\": " + std::to_string(entry.bytes) + ", \"LastUse\": " + std::to_string(entry.lastUse) + "}";
		}

		return text + "]}";
	}

	/* The URL texts of the cache listing, in order. */
	std::vector< std::string >
	cachedURLs (const Manager & manager)
	{
		std::vector< std::string > urls;

		for ( const auto & file : manager.cachedFiles() )
		{
			urls.push_back(std::get< 0 >(file));
		}

		return urls;
	}

	class ManagerCacheTest : public testing::Test
	{
		protected:

			/* Leaves an entry's file and returns the entry. */
			Entry
			cached (const std::string & url, const std::string & filename, uint64_t bytes, uint64_t lastUse)
			{
				m_harness.writeCacheFile(filename, std::string(bytes, 'x'));

				return Entry{url, filename, bytes, lastUse};
			}

			[[nodiscard]]
			std::string
			indexOnDisk () const
			{
				return ScratchDirectory::read(m_harness.cacheDirectory() / "index.json");
			}

			Ovl::Tests::TraceCapture m_traces;
			NetManagerHarness m_harness;
	};
}

TEST(ManagerCacheFilenameTest, HashOfTheWholeURLAndAShortPlainExtension)
{
	struct Case
	{
		const char * url;
		const char * extension;
	};

	const std::vector< Case > cases{
		{"https://example.org/images/Photo.JPG", ".jpg"},
		{"https://example.org/images/photo.png?name=evil.exe", ".png"},
		{"https://example.org/archive.tar.gz", ".gz"},
		{"https://example.org/file", ""},
		{"https://example.org/file.", ""},
		{"https://example.org/.profile", ""},
		{"https://example.org/a.tar-gz", ""},
		{"https://example.org/a.%C3%A9", ""},
		{"https://example.org/directory.d/", ""},
		{"https://example.org/a.abcdefghijklmnop", ""},
		{"https://example.org/a.abcdefghijklmnO", ".abcdefghijklmno"},
		{"https://example.org/a.7z", ".7z"},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.url);
		const URI uri{testCase.url};

		EXPECT_EQ(Manager::cacheFilenameFor(uri), hashDigits(Base::Network::to_string(uri)) + testCase.extension);
	}

	/* The query is part of the hashed text but never of the extension. */
	const auto first = Manager::cacheFilenameFor(URI{"https://example.org/a.bin?v=1"});
	const auto second = Manager::cacheFilenameFor(URI{"https://example.org/a.bin?v=2"});
	EXPECT_NE(first, second);
	EXPECT_EQ(first.substr(16), ".bin");
	EXPECT_EQ(second.substr(16), ".bin");
}

TEST_F(ManagerCacheTest, HostileIndexEntriesAreSkippedOrDropped)
{
	struct Case
	{
		const char * name;
		std::string entryJSON;
		Severity severity;
		std::string message;
		bool rewritten;
	};

	const std::vector< Case > cases{
		{"bytes as a string", R"({"URL": "https://h.org/b", "Filename": "b.bin", "Bytes": "3"})", Severity::Warning, "Malformed entry in the download cache index, skipped.", false},
		{"negative bytes", R"({"URL": "https://h.org/b", "Filename": "b.bin", "Bytes": -3})", Severity::Warning, "Malformed entry in the download cache index, skipped.", false},
		{"URL not a string", R"({"URL": 7, "Filename": "b.bin", "Bytes": 3})", Severity::Warning, "Malformed entry in the download cache index, skipped.", false},
		{"entry not an object", R"(["https://h.org/b", "b.bin", 3])", Severity::Warning, "Malformed entry in the download cache index, skipped.", false},
		{"parent step", R"({"URL": "https://h.org/b", "Filename": "../../escape.bin", "Bytes": 3})", Severity::Warning, "Cached file name '../../escape.bin' leaves the cache directory, entry dropped.", true},
		{"absolute name", R"({"URL": "https://h.org/b", "Filename": "/etc/passwd", "Bytes": 3})", Severity::Warning, "Cached file name '/etc/passwd' leaves the cache directory, entry dropped.", true},
		{"the index itself", R"({"URL": "https://h.org/b", "Filename": "index.json", "Bytes": 3})", Severity::Warning, "Cached file name 'index.json' is not a cache file name, entry dropped.", true},
		{"a sub-directory", R"({"URL": "https://h.org/b", "Filename": "sub/b.bin", "Bytes": 3})", Severity::Warning, "Cached file name 'sub/b.bin' is not a cache file name, entry dropped.", true},
		{"link out of the cache", R"({"URL": "https://h.org/b", "Filename": "outside.bin", "Bytes": 3})", Severity::Warning, "Cached file name 'outside.bin' leaves the cache directory, entry dropped.", true},
		{"missing file", R"({"URL": "https://h.org/b", "Filename": "gone.bin", "Bytes": 3})", Severity::Warning, "Cached file 'gone.bin' vanished, entry dropped.", true},
		{"file of another URL", R"({"URL": "https://h.org/b", "Filename": "a.bin", "Bytes": 3})", Severity::Warning, "Cached file 'a.bin' is already held by another URL, entry dropped.", true},
	};

	/* A file of the cache that is a symbolic link to a file elsewhere. */
	const auto elsewhere = m_harness.writeCacheFile("../elsewhere.bin", "not ours");
	std::filesystem::create_symlink(elsewhere, m_harness.cacheDirectory() / "outside.bin");

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		ASSERT_TRUE(m_harness.stop());
		m_traces.clear();

		m_harness.writeCacheFile("a.bin", "aaa");
		m_harness.writeCacheFile("b.bin", "bbb");
		m_harness.writeCacheFile("sub/b.bin", "bbb");
		const auto original = R"({"Files": [{"URL": "https://h.org/a", "Filename": "a.bin", "Bytes": 3, "LastUse": 4}, )" + testCase.entryJSON + "]}";
		m_harness.writeCacheFile("index.json", original);

		auto & manager = m_harness.start();
		ASSERT_TRUE(manager.enabled());
		EXPECT_EQ(cachedURLs(manager), std::vector< std::string >{"https://h.org/a"});
		EXPECT_EQ(m_traces.count(testCase.severity, TracerTag, testCase.message), 1U);

		/* A dropped entry is written away at the stop; a skipped one leaves the file as it was. */
		ASSERT_TRUE(m_harness.stop());
		EXPECT_EQ(this->indexOnDisk() == original, !testCase.rewritten);
		EXPECT_EQ(ScratchDirectory::read(m_harness.cacheDirectory() / "a.bin"), "aaa");
	}
}

TEST_F(ManagerCacheTest, UnreadableIndexStartsEmptyAndKeepsTheFiles)
{
	std::string deep;

	for ( int level = 0; level < 200; ++level )
	{
		deep += "[";
	}

	const std::vector< std::pair< const char *, std::string > > cases{
		{"array at the top", R"([{"URL": "https://h.org/a", "Filename": "a.bin", "Bytes": 3}])"},
		{"files not an array", R"({"Files": {"URL": "https://h.org/a", "Filename": "a.bin", "Bytes": 3}})"},
		{"no files", R"({"Entries": []})"},
		{"not JSON", "\x01\x02garbage"},
		{"deep nesting", R"({"Files": )" + deep},
	};

	for ( const auto & [name, text] : cases )
	{
		SCOPED_TRACE(name);
		ASSERT_TRUE(m_harness.stop());
		m_traces.clear();

		m_harness.writeCacheFile("a.bin", "aaa");
		m_harness.writeCacheFile("index.json", text);

		auto & manager = m_harness.start();
		ASSERT_TRUE(manager.enabled());
		EXPECT_TRUE(manager.cachedFiles().empty());
		EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, "The download cache index could not be read, starting with an empty cache."), 1U);
		EXPECT_TRUE(std::filesystem::exists(m_harness.cacheDirectory() / "a.bin"));
	}
}

TEST_F(ManagerCacheTest, EveryTruncationOfTheIndexIsSurvived)
{
	m_harness.writeCacheFile("a.bin", "aaa");
	/* Small, so that every length is tried: one start per length. */
	const std::string valid{R"({"Files":[{"URL":"https://h.org/a","Filename":"a.bin","Bytes":3}]})"};

	for ( size_t length = 0; length < valid.size(); ++length )
	{
		SCOPED_TRACE(length);
		ASSERT_TRUE(m_harness.stop());
		m_harness.writeCacheFile("index.json", valid.substr(0, length));

		auto & manager = m_harness.start();
		ASSERT_TRUE(manager.enabled());
		EXPECT_TRUE(manager.cachedFiles().empty());
	}

	ASSERT_TRUE(m_harness.stop());
	m_harness.writeCacheFile("index.json", valid);
	EXPECT_EQ(cachedURLs(m_harness.start()), std::vector< std::string >{"https://h.org/a"});
}

TEST_F(ManagerCacheTest, IndexSizesAndUseNumbersAreTakenWithCare)
{
	/* The budget counts the bytes on disk, not what the index claims. */
	m_harness.writeCacheFile("a.bin", std::string(40, 'a'));
	m_harness.writeCacheFile("index.json", R"({"Files": [{"URL": "https://h.org/a", "Filename": "a.bin", "Bytes": 1}]})");

	auto & manager = m_harness.start();
	const auto files = manager.cachedFiles();
	ASSERT_EQ(files.size(), 1U);
	EXPECT_EQ(std::get< 2 >(files[0]), 40U);

	/* An entry without "LastUse" loads with use number 0; its next use is number 1. */
	EXPECT_EQ(manager.download(URI{"https://h.org/a"}), 1);
	m_harness.manager().dispatchCompleted();

	const auto root = Base::FastJSON::getRootFromString(this->indexOnDisk(), 16, false);
	ASSERT_TRUE(root.has_value());
	EXPECT_EQ((*root)["Files"][0]["LastUse"].asUInt64(), 1U);
	EXPECT_EQ((*root)["Files"][0]["Bytes"].asUInt64(), 40U);
}

TEST_F(ManagerCacheTest, StartEvictsTheLeastRecentlyUsedUntilUnderBudget)
{
	struct Case
	{
		const char * name;
		uint64_t budget;
		std::vector< Entry > entries;
		std::vector< std::string > kept;
		size_t evicted;
	};

	const std::vector< Case > cases{
		{"oldest first", 100, {{"https://h.org/1", "1.bin", 60, 1}, {"https://h.org/2", "2.bin", 60, 2}, {"https://h.org/3", "3.bin", 30, 3}}, {"https://h.org/2", "https://h.org/3"}, 1},
		{"ties in URL order", 70, {{"https://h.org/b", "b.bin", 40, 5}, {"https://h.org/a", "a.bin", 40, 5}, {"https://h.org/c", "c.bin", 30, 9}}, {"https://h.org/b", "https://h.org/c"}, 1},
		{"no limit", 0, {{"https://h.org/1", "1.bin", 60, 1}, {"https://h.org/2", "2.bin", 60, 2}}, {"https://h.org/1", "https://h.org/2"}, 0},
		{"exactly the budget", 120, {{"https://h.org/1", "1.bin", 60, 1}, {"https://h.org/2", "2.bin", 60, 2}}, {"https://h.org/1", "https://h.org/2"}, 0},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		ASSERT_TRUE(m_harness.stop());
		m_traces.clear();
		std::filesystem::remove_all(m_harness.cacheDirectory());

		std::vector< Entry > entries;

		for ( const auto & entry : testCase.entries )
		{
			entries.push_back(this->cached(entry.url, entry.filename, entry.bytes, entry.lastUse));
		}

		m_harness.writeCacheFile("index.json", indexText(entries));
		m_harness.settings().set< uint64_t >("Core/Net/CacheMaxBytes", testCase.budget);

		auto & manager = m_harness.start();
		EXPECT_EQ(cachedURLs(manager), testCase.kept);

		const auto message = std::to_string(testCase.evicted) + " cached file(s) evicted, the cache is back under " + std::to_string(testCase.budget) + " bytes.";
		EXPECT_EQ(m_traces.count(Severity::Info, TracerTag, message), testCase.evicted != 0 ? 1U : 0U);

		for ( const auto & entry : entries )
		{
			const bool kept = std::find(testCase.kept.begin(), testCase.kept.end(), entry.url) != testCase.kept.end();
			EXPECT_EQ(std::filesystem::exists(m_harness.cacheDirectory() / entry.filename), kept) << entry.filename;
		}
	}
}

TEST_F(ManagerCacheTest, StartRemovesOnlyPartFiles)
{
	m_harness.writeCacheFile("0123456789abcdef.bin.part", "half");
	m_harness.writeCacheFile("other.part", "half");
	m_harness.writeCacheFile("kept.part.bak", "whole");
	m_harness.writeCacheFile("kept.partial", "whole");

	(void)m_harness.start();
	EXPECT_EQ(m_traces.count(Severity::Info, TracerTag, "2 partial download file(s) left by a previous run removed."), 1U);
	EXPECT_TRUE(m_harness.cacheFilesWithExtension(".part").empty());
	EXPECT_TRUE(std::filesystem::exists(m_harness.cacheDirectory() / "kept.part.bak"));
	EXPECT_TRUE(std::filesystem::exists(m_harness.cacheDirectory() / "kept.partial"));
}

TEST_F(ManagerCacheTest, CacheHitsAreRecordedAtTheNextFullDispatch)
{
	const auto original = indexText({this->cached("https://h.org/a", "a.bin", 3, 7), {"https://h.org/gone", "gone.bin", 3, 2}});
	m_harness.writeCacheFile("index.json", original);

	auto & manager = m_harness.start();

	/* The dropped entry makes the index dirty, but a dispatch with nothing to announce writes nothing. */
	manager.dispatchCompleted();
	EXPECT_EQ(this->indexOnDisk(), original);

	const int ticket = manager.download(URI{"https://h.org/a"});
	EXPECT_EQ(manager.downloadStatus(ticket), DownloadStatus::Done);
	EXPECT_EQ(manager.downloadProgress(ticket), (std::pair< uint64_t, uint64_t >{3, 3}));
	manager.dispatchCompleted();

	const auto expected = "{\n\t\"Files\" : \n\t[\n\t\t{\n\t\t\t\"Bytes\" : 3,\n\t\t\t\"Filename\" : \"a.bin\",\n\t\t\t\"LastUse\" : 8,\n\t\t\t\"URL\" : \"https://h.org/a\"\n\t\t}\n\t]\n}";
	EXPECT_EQ(this->indexOnDisk(), expected);
	EXPECT_FALSE(std::filesystem::exists(m_harness.cacheDirectory() / "index.json.tmp"));
}

TEST_F(ManagerCacheTest, ClearingKeepsOnlyAnEmptyIndex)
{
	m_harness.writeCacheFile("index.json", indexText({this->cached("https://h.org/a", "a.bin", 3, 1), this->cached("https://h.org/b", "b.bin", 3, 2)}));
	m_harness.writeCacheFile("stray.txt", "not indexed");
	std::filesystem::create_directories(m_harness.cacheDirectory() / "empty-directory");

	auto & manager = m_harness.start();
	const int ticket = manager.download(URI{"https://h.org/a"});
	ASSERT_EQ(manager.downloadStatus(ticket), DownloadStatus::Done);

	ASSERT_TRUE(manager.clearCache());
	EXPECT_TRUE(manager.cachedFiles().empty());
	EXPECT_EQ(this->indexOnDisk(), "{\n\t\"Files\" : []\n}");

	std::vector< std::string > left;

	for ( const auto & entry : std::filesystem::directory_iterator{m_harness.cacheDirectory()} )
	{
		left.push_back(entry.path().filename().string());
	}

	EXPECT_EQ(left, std::vector< std::string >{"index.json"});

	/* The ticket stays Done, without a file behind it. */
	EXPECT_EQ(manager.downloadStatus(ticket), DownloadStatus::Done);
	EXPECT_TRUE(manager.downloadedFilepath(ticket).empty());

	/* What cannot be removed is reported, and the rest still goes. */
	m_harness.writeCacheFile("full-directory/inside.txt", "x");
	m_harness.writeCacheFile("c.bin", "c");
	EXPECT_FALSE(manager.clearCache());
	EXPECT_TRUE(m_traces.anyContains("Unable to remove the cached file '" + (m_harness.cacheDirectory() / "full-directory").string() + "': "));
	EXPECT_FALSE(std::filesystem::exists(m_harness.cacheDirectory() / "c.bin"));
}

TEST_F(ManagerCacheTest, UnwritableIndexStaysDirtyUntilWritten)
{
	m_harness.writeCacheFile("index.json", indexText({this->cached("https://h.org/a", "a.bin", 3, 1)}));

	/* A directory in the way of the temporary file makes every write fail. */
	std::filesystem::create_directories(m_harness.cacheDirectory() / "index.json.tmp" / "blocker");

	auto & manager = m_harness.start();
	(void)manager.download(URI{"https://h.org/a"});
	manager.dispatchCompleted();
	EXPECT_EQ(m_traces.count(Severity::Error, TracerTag, "Unable to write the download cache index."), 1U);
	EXPECT_EQ(Base::FastJSON::getRootFromString(this->indexOnDisk(), 16, false).value()["Files"][0]["LastUse"].asUInt64(), 1U);

	/* Once the way is clear the next full dispatch writes it. */
	std::filesystem::remove_all(m_harness.cacheDirectory() / "index.json.tmp");
	(void)manager.download(URI{"https://h.org/a"});
	manager.dispatchCompleted();
	EXPECT_EQ(Base::FastJSON::getRootFromString(this->indexOnDisk(), 16, false).value()["Files"][0]["LastUse"].asUInt64(), 3U);

	/* A stop that cannot write a dirty index says so. */
	std::filesystem::create_directories(m_harness.cacheDirectory() / "index.json.tmp" / "blocker");
	(void)manager.download(URI{"https://h.org/a"});
	EXPECT_FALSE(manager.terminate());
}
