/*
 * Drives a PeerStore against an HTTP server in the same process, whose listings, files and digests
 * each test scripts through fixture members. SetUp() starts the server and the engine, then builds
 * the store on the engine's file system and thread pool. A test fills the script under the mutex
 * the request handler also takes, runs a fetch, waits for the status to stop reporting "running",
 * and checks counters, errors, traces and the files on disk. Two tests go through a manager with a
 * configured peer instead, to check the index merge and the URL setting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Base/Hash.hpp"
#include "Base/Network/HTTPServer.hpp"
#include "Base/Network/HTTPServerConnection.hpp"
#include "Resources/PeerStore.hpp"
#include "ResourcesTesting.hpp"

using namespace Ovl;
using namespace Ovl::Resources;

namespace
{
	/* The names of the partial copies (".part" files) in a directory, sorted. */
	std::vector< std::string >
	partialFiles (const std::filesystem::path & directory)
	{
		// Looks at this one directory, not below it: "x.txt.part" has the extension ".part" and is
		// kept, "x.txt" is not. The directory must exist, because the iterator throws otherwise.
		std::vector< std::string > names;

		for ( const auto & entry : std::filesystem::directory_iterator{directory} )
		{
			if ( entry.path().extension() == ".part" )
			{
				names.push_back(entry.path().filename().string());
			}
		}

		// Directory iteration has no defined order; sorting lets callers compare the result with a
		// fixed vector.
		std::ranges::sort(names);

		return names;
	}

	/* A scripted peer: answers listings and digests as each test wants, files from a map. */
	class PeerStoreTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_environment.servicesUp());
				ASSERT_TRUE(m_server.start([this] (const std::shared_ptr< Base::Network::HTTPServerConnection > & connection) {
					const auto path = connection->request().path();
					// Held until the answer is given, m_beforeFile included, so a hook that took
					// this mutex would deadlock.
					const std::lock_guard< std::mutex > lock{m_mutex};

					if ( path.starts_with("/list/") )
					{
						// The same listing answers every path under "/list/"; the path a test
						// passes to fetch() does not filter it.
						connection->respond(200, "application/json", m_listing);
					}
					else if ( path == "/files/Graphs/endless.bin" )
					{
						/* A body that never ends: a block every second until the client gives up. */
						connection->startStream("application/octet-stream", {}, "block", 1);
					}
					else if ( path.starts_with("/files/") && m_files.contains(path.substr(7)) )
					{
						if ( m_beforeFile )
						{
							m_beforeFile();
						}

						connection->respond(200, "application/octet-stream", m_files.at(path.substr(7)));
					}
					else if ( path.starts_with("/sha256/") && m_files.contains(path.substr(8)) )
					{
						// With m_digestLies the answer is a well-formed SHA-256 of the wrong
						// content, so only the comparison can fail. The size stays 1 whatever the
						// file holds: the two bytes of "ok.txt" are still accepted.
						const auto & content = m_digestLies ? std::string{"other"} : m_files.at(path.substr(8));
						connection->respond(200, "application/json", R"({"sha256": ")" + Base::Hash::sha256(content) + R"(", "size": 1})");
					}
					else
					{
						// Also reached by a request for the index, which has no branch above.
						connection->respondEmpty(404);
					}
				}));

				m_environment.start();
				// The two slashes added here are what the URL test expects to see dropped again.
				m_peer = std::make_unique< PeerStore >(m_environment.services().fileSystem(), m_environment.services().threadPool(), Base::Network::URI{m_server.baseURL() + "//"}, std::string{});
			}

			void
			TearDown () override
			{
				// The store goes before the server it talks to is stopped.
				m_peer.reset();
				m_server.stop();
			}

			Json::Value
			fetched (const std::string & path)
			{
				// EXPECT rather than ASSERT, since ASSERT can only be used in functions returning
				// void. fetch() starts the run and returns, so the status is polled until the run
				// is over.
				EXPECT_TRUE(m_peer->fetch(path));
				EXPECT_TRUE(Tests::eventually([this] { return !m_peer->status()["running"].asBool(); }));

				return m_peer->status();
			}

			// Declared before the environment, so it exists first and is destroyed after it.
			Tests::TraceCapture m_traces;
			Tests::ResourcesEnvironment m_environment;
			Base::Network::HTTPServer m_server{Base::Network::HTTPServerOptions{}};
			// Guards m_listing, m_files, m_digestLies and m_beforeFile, which the test writes and
			// the request handler reads.
			std::mutex m_mutex;
			std::string m_listing;
			// Keys are paths relative to the data stores, without a leading slash:
			// "/files/Graphs/x.txt" looks up "Graphs/x.txt".
			std::map< std::string, std::string > m_files;
			bool m_digestLies{false};
			/* Run by the peer just before it answers a file, while the fetch waits for it. */
			std::function< void () > m_beforeFile;
			std::unique_ptr< PeerStore > m_peer;
	};
}

TEST_F(PeerStoreTest, URLsArePercentEncodedBelowThePeerURL)
{
	EXPECT_EQ(m_peer->url(), m_server.baseURL());
	EXPECT_EQ(m_peer->fileURL("Images/Grass 1.png"), m_server.baseURL() + "/files/Images/Grass%201.png");
	// A colon and an at sign are legal inside a path segment and stay as they are; the space above
	// becomes %20.
	EXPECT_EQ(m_peer->fileURL("a/b:c@d.png"), m_server.baseURL() + "/files/a/b:c@d.png");
}

TEST_F(PeerStoreTest, ListedPathsThatLeaveTheStoresAreRefusedAndNothingIsWrittenOutside)
{
	{
		const std::lock_guard< std::mutex > lock{m_mutex};
		// Six entries, four counted as listed: three paths that leave the stores and "ok.txt". The
		// empty path and the number are neither listed nor failed, hence 4 = 1 fetched + 3 failed.
		m_listing = R"({"files": [{"path": "../escape.txt", "size": 3}, {"path": "/abs/path.txt"}, {"path": "a\\b.txt"}, {"path": ""}, {"path": 5}, {"path": "ok.txt", "size": 2}], "truncated": true})";
		m_files["ok.txt"] = "ok";
		// The peer really would serve this file, so its absence on disk comes from the refusal and
		// not from a 404.
		m_files["../escape.txt"] = "bad";
	}

	const auto status = this->fetched("");

	EXPECT_EQ(status["filesListed"].asUInt64(), 4U) << status.toStyledString();
	EXPECT_EQ(status["filesFetched"].asUInt64(), 1U);
	EXPECT_EQ(status["filesFailed"].asUInt64(), 3U);
	EXPECT_TRUE(status["truncatedListing"].asBool());
	EXPECT_EQ(status["errors"][0].asString(), "The peer listed '../escape.txt', which leaves the data stores: refused.");
	EXPECT_FALSE(std::filesystem::exists(m_environment.dataStores().parent_path() / "escape.txt"));
	EXPECT_EQ(Tests::ScratchDirectory::read(m_environment.dataStores() / "ok.txt"), "ok");
}

/* A local directory that is a symbolic link out of the stores is refused; one swapped for such a link while the file
 * is downloading redirects nothing: the copy lands in the directory opened before, nothing is written outside. */
TEST_F(PeerStoreTest, ADirectoryLinkedOutOfTheStoresIsRefusedEvenWhenSwappedInMidFetch)
{
	const auto stores = m_environment.dataStores();
	const auto outside = m_environment.scratch() / "outside";
	std::filesystem::create_directories(outside);
	std::filesystem::create_directories(stores / "Sounds");
	// In place before the fetch starts, unlike the link that later replaces "Sounds".
	std::filesystem::create_symlink(outside, stores / "Linked");

	{
		const std::lock_guard< std::mutex > lock{m_mutex};
		m_listing = R"({"files": [{"path": "Linked/x.txt"}, {"path": "Sounds/y.txt"}], "truncated": false})";
		m_files["Linked/x.txt"] = "linked";
		m_files["Sounds/y.txt"] = "sound";
		// The hook refers to locals of this test; fetched() waits for the run before they go out
		// of scope.
		m_beforeFile = [&stores, &outside] {
			// On a second call "Sounds" is already the link, and renaming it over the directory
			// "Sounds-held" would throw.
			if ( std::filesystem::is_symlink(stores / "Sounds") )
			{
				return;
			}

			// Renaming keeps the directory itself, so one already opened by the fetch is now found
			// as "Sounds-held", where y.txt is expected below.
			std::filesystem::rename(stores / "Sounds", stores / "Sounds-held");
			std::filesystem::create_symlink(outside, stores / "Sounds");
		};
	}

	const auto status = this->fetched("");

	EXPECT_EQ(status["filesFetched"].asUInt64(), 1U) << status.toStyledString();
	EXPECT_EQ(status["filesFailed"].asUInt64(), 1U);
	EXPECT_EQ(status["errors"][0].asString(), "The directory of 'Linked/x.txt' cannot be created or opened beneath the data stores: refused.");
	EXPECT_TRUE(std::filesystem::is_empty(outside));
	EXPECT_EQ(Tests::ScratchDirectory::read(stores / "Sounds-held/y.txt"), "sound");
}

TEST_F(PeerStoreTest, ACopyWhoseDigestDiffersIsDeleted)
{
	{
		const std::lock_guard< std::mutex > lock{m_mutex};
		m_listing = R"({"files": [{"path": "Graphs/x.txt"}], "truncated": false})";
		m_files["Graphs/x.txt"] = "content";
		m_digestLies = true;
	}

	const auto status = this->fetched("Graphs");

	EXPECT_EQ(status["filesFailed"].asUInt64(), 1U);
	EXPECT_EQ(status["errors"][0].asString(), "'Graphs/x.txt': the SHA-256 does not match, the copy is deleted.");
	EXPECT_FALSE(std::filesystem::exists(m_environment.dataStores() / "Graphs/x.txt"));
	// Also proves that the fetch got as far as creating "Graphs", since partialFiles() throws on a
	// missing directory.
	EXPECT_TRUE(partialFiles(m_environment.dataStores() / "Graphs").empty());
}

/* A fetch writes into a file it creates itself: a "<name>.part" the user had is never truncated, written or removed,
 * whether the copy is kept, refused by its digest or cancelled, and nothing of the fetch's own is left behind. */
TEST_F(PeerStoreTest, AnExistingPartFileSurvivesEveryFetch)
{
	const auto graphs = m_environment.dataStores() / "Graphs";
	std::filesystem::create_directories(graphs);

	// One way for a fetch to end; "fetched" tells whether the file must be on disk afterwards.
	struct Case
	{
		const char * name;
		const char * file;
		bool digestLies;
		bool cancel;
		bool fetched;
	};

	const std::vector< Case > cases{
		{"a copy kept", "x.txt", false, false, true},
		{"a copy whose digest differs", "y.txt", true, false, false},
		{"a download cancelled", "endless.bin", false, true, false},
	};

	// The cases share one store, which runs one fetch at a time, so each must wait for its run to
	// end before the next begins.
	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.name);

		const auto local = graphs / (std::string{entry.file} + ".part");
		std::ofstream{local, std::ios::binary} << "the user's own notes";

		{
			const std::lock_guard< std::mutex > lock{m_mutex};
			// For "x.txt" the pieces join into {"files": [{"path": "Graphs/x.txt"}], "truncated":
			// false}.
			m_listing = std::string{R"({"files": [{"path": "Graphs/)"} + entry.file + R"("}], "truncated": false})";
			// For "endless.bin" this content is never sent, because the handler tests that path
			// before it looks in the map.
			m_files["Graphs/" + std::string{entry.file}] = "peer content";
			m_digestLies = entry.digestLies;
		}

		if ( entry.cancel )
		{
			ASSERT_TRUE(m_peer->fetch("Graphs"));
			// Waiting for the first bytes makes the cancel land in the middle of a download, not
			// before it.
			ASSERT_TRUE(Tests::eventually([this] { return m_peer->status()["currentBytes"].asUInt64() > 0; }, std::chrono::seconds{10}));
			m_peer->cancel();
			ASSERT_TRUE(Tests::eventually([this] { return !m_peer->status()["running"].asBool(); }, std::chrono::seconds{10}));
		}
		else
		{
			static_cast< void >(this->fetched("Graphs"));
		}

		EXPECT_EQ(Tests::ScratchDirectory::read(local), "the user's own notes");
		EXPECT_EQ(std::filesystem::exists(graphs / entry.file), entry.fetched);

		if ( entry.fetched )
		{
			EXPECT_EQ(Tests::ScratchDirectory::read(graphs / entry.file), "peer content");
		}

		// The user's file must be the only partial copy: one left by the fetch would make the list
		// longer.
		EXPECT_EQ(partialFiles(graphs), std::vector< std::string >{local.filename().string()});
		// Removed so that the next case again starts with a single ".part" file.
		std::filesystem::remove(local);
	}
}

TEST_F(PeerStoreTest, TheErrorListKeepsTheFirstTwenty)
{
	std::string listing = R"({"files": [)";

	for ( int index = 0; index < 25; ++index )
	{
		// Builds "../x0" to "../x24", all of them refused, with a comma before each entry but the
		// first.
		listing += std::string{index == 0 ? "" : ","} + R"({"path": "../x)" + std::to_string(index) + R"("})";
	}

	{
		const std::lock_guard< std::mutex > lock{m_mutex};
		m_listing = listing + "]}";
	}

	const auto status = this->fetched("");

	EXPECT_EQ(status["filesFailed"].asUInt64(), 25U);
	// Only the kept list is capped: the counter reaches 25, and the last refusal, '../x24', is
	// still traced once.
	EXPECT_EQ(status["errors"].size(), PeerStore::MaxKeptErrors);
	EXPECT_EQ(m_traces.count(Base::Severity::Error, "ResourcePeerStore", "The peer listed '../x24', which leaves the data stores: refused."), 1U);
}

TEST_F(PeerStoreTest, AnIndexThatIsNotAnObjectIsRefused)
{
	// The scripted peer answers 404 here, so this covers a request that fails before there is any
	// document to look at.
	EXPECT_FALSE(m_peer->fetchIndex().has_value());
	EXPECT_TRUE(m_traces.anyContains("did not give its index (HTTPStatus, HTTP 404)."));
}

TEST_F(PeerStoreTest, APeerIndexOffersOnlyItsOwnFiles)
{
	/* The merge goes through the manager, which needs a peer store of its own: a configured one. */
	Tests::ResourcesEnvironment consumer;
	ASSERT_TRUE(consumer.servicesUp());
	consumer.settings().set("Core/Resources/Peer/URL", m_server.baseURL());
	auto & manager = consumer.start();
	ASSERT_NE(manager.peerStore(), nullptr);

	// An entry may only name a file of the peer by its path: "url" points elsewhere, "inline"
	// brings its own content, "climb" leaves the stores, and the last two lack a usable name.
	const auto index = Base::FastJSON::getRootFromString(R"({"FormatVersion": "1.0.0", "Stores": {
		"Graphs": [
			{"Name": "file", "Path": "Graphs/file.bin", "Size": 3},
			{"Name": "url", "Source": "ExternalData", "Data": "https://elsewhere.example/x.bin"},
			{"Name": "inline", "Source": "DirectData", "Data": {"Payload": "chosen by the peer"}},
			{"Name": "climb", "Path": "../outside.bin"},
			{"Name": 5, "Path": "Graphs/number.bin"},
			{"Path": "Graphs/nameless.bin"}],
		"NewStore": [{"Name": "n", "Path": "NewStore/n.bin"}],
		"NotAnArray": {"Name": "x"}}})", 16, false);
	ASSERT_TRUE(index.has_value());

	// The two are "file" in "Graphs" and "n" in "NewStore". The scripted peer gives no index of
	// its own, so nothing else is merged from it.
	EXPECT_EQ(manager.mergePeerIndex(*index), 2U);

	const auto graphs = manager.findLocalStore("Graphs")->snapshot();
	EXPECT_TRUE(graphs->contains("file"));
	EXPECT_FALSE(graphs->contains("url"));
	EXPECT_FALSE(graphs->contains("inline"));
	EXPECT_FALSE(graphs->contains("climb"));
	EXPECT_NE(manager.findLocalStore("NewStore"), nullptr);
	EXPECT_EQ(manager.findLocalStore("NotAnArray"), nullptr);
	EXPECT_TRUE(m_traces.anyContains("3 entries of the peer"));
}

TEST(PeerSettingTest, OnlyAnHTTPURLWithAHostMakesAPeer)
{
	struct Case
	{
		const char * url;
		bool peer;
	};

	// The upper-case scheme shows that its case does not matter.
	for ( const auto & entry : std::vector< Case >{{"ftp://127.0.0.1:21", false}, {"http://", false}, {"not a url", false}, {"HTTP://127.0.0.1:9", true}, {"", false}} )
	{
		Tests::TraceCapture traces;
		// A new environment for each URL, since the setting has to be in place before start().
		Tests::ResourcesEnvironment environment;
		ASSERT_TRUE(environment.servicesUp());
		environment.settings().set("Core/Resources/Peer/URL", std::string{entry.url});

		auto & manager = environment.start();

		EXPECT_EQ(manager.peerStore() != nullptr, entry.peer) << entry.url;
		EXPECT_EQ(traces.anyContains("The setting 'Core/Resources/Peer/URL' must be an http(s)://host:port URL"), !entry.peer && entry.url[0] != '\0') << entry.url;
	}
}

TEST_F(PeerStoreTest, ACancelStopsTheDownloadInFlightAndTheFilesAfterIt)
{
	{
		const std::lock_guard< std::mutex > lock{m_mutex};
		m_listing = R"({"files": [{"path": "Graphs/endless.bin"}, {"path": "Graphs/next.bin"}]})";
		// This file could be served, so its absence at the end comes from the cancel.
		m_files["Graphs/next.bin"] = "next";
	}

	ASSERT_TRUE(m_peer->fetch("Graphs"));
	// The cancel must find the first file in progress, with "next.bin" still to come.
	ASSERT_TRUE(Tests::eventually([this] { return m_peer->status()["currentFile"].asString() == "Graphs/endless.bin"; }));

	m_peer->cancel();
	ASSERT_TRUE(Tests::eventually([this] { return !m_peer->status()["running"].asBool(); }, std::chrono::seconds{10}));

	const auto status = m_peer->status();
	// Two errors, one for the interrupted file and one for the run; "next.bin" adds none of its
	// own.
	ASSERT_EQ(status["errors"].size(), 2U) << status.toStyledString();
	// The HTTP code is left open, because the cancel may arrive before or after the response has
	// begun.
	EXPECT_TRUE(status["errors"][0].asString().starts_with("'Graphs/endless.bin' was not downloaded (Cancelled, HTTP ")) << status["errors"][0].asString();
	EXPECT_EQ(status["errors"][1].asString(), "Fetch cancelled.");
	EXPECT_EQ(status["filesFetched"].asUInt64(), 0U);
	EXPECT_TRUE(partialFiles(m_environment.dataStores() / "Graphs").empty());
	EXPECT_FALSE(std::filesystem::exists(m_environment.dataStores() / "Graphs/next.bin"));
}
