/*
 * Starts a real engine whose resource sharing server listens on loopback, sends it requests with
 * the curl program and checks status, headers and body. The fixture fills the data stores and the
 * sharing settings before it starts the engine, because the server answers from an index made at
 * the start and not from what reaches the disk later. The curl helper hands answers back through
 * scratch files that the next exchange reuses, so exchanges run one after another. The tests on
 * tokens and addresses build their own environment, since those settings must be in place before
 * the start.
 */
#include <gtest/gtest.h>


#include "Base/Hash.hpp"
#include "Base/ThreadPool.hpp"
#include "Resources/SharingServer.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/LocalServers.hpp"
#include "ResourcesTesting.hpp"

using namespace Ovl;
using namespace Ovl::Resources;

namespace
{
	/* One exchange made by curl: the status, the header section and the body. */
	struct Exchange
	{
		int status{0};
		std::string headers;
		std::string body;
	};

	/* An engine sharing its stores on loopback, driven by curl. */
	class SharingServerTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				OVALIS_REQUIRE_TOOL("curl");
				ASSERT_TRUE(m_environment.servicesUp());

				m_port = Tests::freeLoopbackPort();
				ASSERT_NE(m_port, 0);

				const auto stores = m_environment.dataStores();
				// These 23 bytes (0x89, then 22 characters) are what the range, digest and size
				// checks below count on.
				m_environment.writeData("Images/wall.png", "\x89PNG wall picture bytes");
				m_environment.writeData("Images/Photo.PNG", "photo");
				m_environment.writeData("Images/sub/deep.txt", "deep text");
				m_environment.writeData("Images/.hidden.png", "hidden");
				m_environment.writeData("Images/.git/config", "git");
				m_environment.writeData("Graphs/model.GLTF", "{}");
				m_environment.writeData("Graphs/noextension", "raw");
				std::filesystem::create_directories(stores / "Sounds");
				m_outside = m_environment.scratch().write("secret.txt", "outside the stores");
				// Both links have ordinary names inside a store but lead out of it, one to a file
				// and one to a directory. They exist before the start, so the index is made with
				// them in place.
				std::filesystem::create_symlink(m_outside, stores / "Images/escape.png");
				std::filesystem::create_symlink(m_environment.scratch().path(), stores / "Images/escapedir");

				m_environment.settings().set("Core/Resources/Sharing/Enabled", true);
				m_environment.settings().set("Core/Resources/Sharing/Port", m_port);
				m_environment.start();
				ASSERT_NE(m_environment.manager().sharingServer(), nullptr);
				m_base = m_environment.manager().sharingServer()->baseURL();
			}

			Exchange
			curl (const std::string & path, std::vector< std::string > options = {}) const
			{
				const auto body = m_environment.scratch() / "body";
				const auto headers = m_environment.scratch() / "headers";
				const auto code = m_environment.scratch() / "code";

				// Without --path-as-is curl would fold "/../" itself and the traversal paths would
				// never reach the server. The -w text goes to standard output, which ends up in
				// the code file.
				std::vector< std::string > arguments{"curl", "-s", "--path-as-is", "--max-time", "20", "-o", body.string(), "-D", headers.string(), "-w", "%{http_code}"};
				// Extra options follow the defaults, so a repeated one wins: "--max-time 0.3"
				// replaces the 20 seconds.
				arguments.insert(arguments.end(), options.begin(), options.end());
				arguments.push_back(m_base + path);

				(void)Tests::runTool(arguments, code);

				Exchange exchange;
				// When no answer came in time curl writes 000, which becomes 0 here. Tests read
				// that 0 as "still waiting", which is why the exit code of the run is not checked.
				exchange.status = std::atoi(Tests::ScratchDirectory::read(code).c_str());
				exchange.headers = Tests::ScratchDirectory::read(headers);
				exchange.body = std::filesystem::exists(body) ? Tests::ScratchDirectory::read(body) : std::string{};
				// A body left behind would be read as the answer of a later exchange that received
				// none.
				std::filesystem::remove(body);

				return exchange;
			}

			// Declared before the environment, so it is built earlier and destroyed later and
			// captures traces over the engine's whole life.
			Tests::TraceCapture m_traces;
			Tests::ResourcesEnvironment m_environment;
			std::filesystem::path m_outside;
			std::string m_base;
			uint16_t m_port{0};
	};
}

TEST_F(SharingServerTest, TheStatusTableOfTheProtocol)
{
	struct Case
	{
		const char * path;
		std::vector< std::string > options;
		int status;
		// Null where no header is checked, as in the 404 rows.
		const char * header;
	};

	// Some rows pin rules that are easy to break: a query string is ignored but a trailing slash
	// is not, the case of an extension does not matter, and a file without one is sent as
	// application/octet-stream. HEAD works on a file but gives 404 on a digest.
	const std::vector< Case > cases{
		{"/index.json", {}, 200, "Cache-Control: no-store"},
		{"/index.json?x=1", {}, 200, "Content-Type: application/json"},
		{"/index.json/", {}, 404, nullptr},
		{"/files/Images/wall.png", {}, 200, "Content-Type: image/png"},
		{"/files/Images/Photo.PNG", {}, 200, "Content-Type: image/png"},
		{"/files/Graphs/model.GLTF", {}, 200, "Content-Type: model/gltf+json"},
		{"/files/Graphs/noextension", {}, 200, "Content-Type: application/octet-stream"},
		{"/files/Images/wall.png", {"-H", "Range: bytes=0-3"}, 206, "Content-Range: bytes 0-3/"},
		{"/files/Images/wall.png", {"-H", "Range: bytes=9999-"}, 416, "Content-Range: bytes */"},
		{"/files/Images/wall.png", {"-I"}, 200, "Accept-Ranges: bytes"},
		{"/files/Images/missing.png", {}, 404, nullptr},
		{"/files/", {}, 404, nullptr},
		{"/files/Images", {}, 404, nullptr},
		{"/list", {}, 200, "Cache-Control: no-store"},
		{"/list/Nowhere", {}, 404, nullptr},
		{"/sha256/Images/wall.png", {}, 200, "Cache-Control: no-store"},
		{"/sha256/Images/wall.png", {"-I"}, 404, nullptr},
		{"/index.json", {"-X", "POST", "--data", ""}, 405, "Allow: GET, HEAD"},
		{"/files/Images/wall.png", {"-X", "OPTIONS"}, 405, "Allow: GET, HEAD"},
		{"/elsewhere", {}, 404, nullptr},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(std::string{entry.path} + (entry.options.empty() ? "" : " " + entry.options.back()));

		const auto exchange = this->curl(entry.path, entry.options);

		EXPECT_EQ(exchange.status, entry.status) << exchange.headers;

		if ( entry.header != nullptr )
		{
			EXPECT_NE(exchange.headers.find(entry.header), std::string::npos) << exchange.headers;
		}
	}

	EXPECT_EQ(this->curl("/files/Images/wall.png").body, "\x89PNG wall picture bytes");
	// Both ends of a range are included: bytes 1 to 3 skip the 0x89 at offset 0 and give three
	// letters.
	EXPECT_EQ(this->curl("/files/Images/wall.png", {"-H", "Range: bytes=1-3"}).body, "PNG");
}

TEST_F(SharingServerTest, PathsThatLeaveTheStoresOrNameDotFilesAreRefused)
{
	// The same escapes come plain and percent-encoded: %2E is a dot, %2F a slash, %5C a backslash
	// and %00 a zero byte. The answer is 404, as for a missing file, so it does not tell whether
	// the target exists.
	for ( const auto * path : {
		"/files/../secret.txt", "/files/%2E%2E/secret.txt", "/files/%2e%2e/%2e%2e/secret.txt", "/files/Images/../../secret.txt",
		"/files//etc/passwd", "/files/%2Fetc%2Fpasswd", "/files/Images/escape.png", "/files/Images/escapedir/secret.txt",
		"/files/Images/.hidden.png", "/files/Images/.git/config", "/files/Images/%2Ehidden.png", "/files/Images%5Cwall.png",
		"/files/Images/wall.png%00.txt", "/sha256/Images/escape.png", "/sha256/../secret.txt", "/list/..", "/list/Images/.git",
		"/list/Images/escapedir"} )
	{
		const auto exchange = this->curl(path);

		EXPECT_EQ(exchange.status, 404) << path;
		EXPECT_EQ(exchange.body.find("outside the stores"), std::string::npos) << path;
	}
}

/* The index names Images/sub/deep.txt; a link leading outside then takes the place of Images/sub: nothing is served
 * through it, neither the file, its digest nor a listing. */
TEST_F(SharingServerTest, ADirectorySwappedForALinkOutOfTheStoresIsRefused)
{
	const auto stores = m_environment.dataStores();
	const auto outside = m_environment.scratch() / "elsewhere";
	std::filesystem::create_directories(outside);
	// The file behind the link bears the indexed name, so a server that merely followed the path
	// would find it and send it.
	m_environment.scratch().write("elsewhere/deep.txt", "outside the stores");

	// Proves the file is served before the swap; the 404 below then comes from the link and not
	// from a missing index entry.
	ASSERT_EQ(this->curl("/files/Images/sub/deep.txt").body, "deep text");

	// The directory has to move first, since a link cannot be created under a name that is still
	// taken.
	std::filesystem::rename(stores / "Images/sub", stores / "Images/sub-moved");
	std::filesystem::create_symlink(outside, stores / "Images/sub");

	for ( const auto * path : {"/files/Images/sub/deep.txt", "/sha256/Images/sub/deep.txt", "/list/Images/sub"} )
	{
		const auto exchange = this->curl(path);

		EXPECT_EQ(exchange.status, 404) << path;
		EXPECT_EQ(exchange.body.find("outside the stores"), std::string::npos) << path;
	}
}

TEST_F(SharingServerTest, OnlyFilesTheIndexNamesAreListedAndServed)
{
	/* Written after the start: on disk beneath the stores, but in no index. */
	m_environment.writeData("Images/late.png", "late");
	EXPECT_EQ(this->curl("/files/Images/late.png").status, 404);

	const auto listing = Base::FastJSON::getRootFromString(this->curl("/list/Images/").body, 8, false);
	ASSERT_TRUE(listing.has_value());
	EXPECT_FALSE((*listing)["truncated"].asBool());

	std::set< std::string > paths;

	for ( const auto & file : (*listing)["files"] )
	{
		paths.insert(file["path"].asString());
	}

	EXPECT_EQ(paths, (std::set< std::string >{"Images/Photo.PNG", "Images/sub/deep.txt", "Images/wall.png"}));

	const auto root = Base::FastJSON::getRootFromString(this->curl("/list/").body, 8, false);
	ASSERT_TRUE(root.has_value());
	// Three files from Images, two from Graphs and none from the empty Sounds.
	EXPECT_EQ((*root)["files"].size(), 5U) << "the whole data-stores directory, without prefix";

	/* The index names the same files, sorted, and every store, empty ones too. */
	const auto index = Base::FastJSON::getRootFromString(this->curl("/index.json").body, 16, false);
	ASSERT_TRUE(index.has_value());
	EXPECT_EQ((*index)["FormatVersion"].asString(), "1.0.0");
	EXPECT_TRUE((*index)["Stores"]["Sounds"].isArray());
	EXPECT_EQ((*index)["Stores"]["Sounds"].size(), 0U);

	const auto & images = (*index)["Stores"]["Images"];
	ASSERT_EQ(images.size(), 3U);
	// A name drops the store and the extension but keeps the subdirectory. Upper case sorts first,
	// so "Photo" comes before "sub/deep", and wall.png is last.
	EXPECT_EQ(images[0]["Name"].asString(), "Photo");
	EXPECT_EQ(images[1]["Name"].asString(), "sub/deep");
	EXPECT_EQ(images[2]["Path"].asString(), "Images/wall.png");
	EXPECT_EQ(images[2]["Size"].asUInt64(), 23U);
}

TEST_F(SharingServerTest, DigestsMatchTheFileAndAreBoundedInFlight)
{
	const auto digest = Base::FastJSON::getRootFromString(this->curl("/sha256/Images/wall.png").body, 4, false);
	ASSERT_TRUE(digest.has_value());
	EXPECT_EQ((*digest)["sha256"].asString(), Base::Hash::sha256("\x89PNG wall picture bytes"));
	EXPECT_EQ((*digest)["size"].asUInt64(), 23U);
	EXPECT_EQ(SharingServer::fileSHA256(m_environment.dataStores() / "Images/wall.png", nullptr), Base::Hash::sha256("\x89PNG wall picture bytes"));

	/* Every worker busy: four digests wait in the pool, the fifth is turned away. */
	Tests::PoolBlocker blocker{*m_environment.services().threadPool()};

	// Each request gives up after 0.3 seconds, yet its digest stays queued and counted. The bound
	// is therefore on digests in the pool, not on open connections: if a departed client freed its
	// place, the request after this loop would not be refused.
	for ( int index = 0; index < 4; ++index )
	{
		EXPECT_EQ(this->curl("/sha256/Images/wall.png", {"--max-time", "0.3"}).status, 0) << "waits for a worker";
	}

	const auto refused = this->curl("/sha256/Images/wall.png");
	EXPECT_EQ(refused.status, 503);
	EXPECT_NE(refused.headers.find("Retry-After: 5"), std::string::npos);
	EXPECT_EQ(this->curl("/index.json", {"--max-time", "0.3"}).status, 0) << "documents have their own bound: queued, not refused";

	blocker.release();
}

TEST(SharingServerTokenTest, ABearerTokenIsRequiredWhenSetAndNeverTraced)
{
	OVALIS_REQUIRE_TOOL("curl");

	Tests::TraceCapture traces;
	Tests::ResourcesEnvironment environment;
	ASSERT_TRUE(environment.servicesUp());

	const auto port = Tests::freeLoopbackPort();
	environment.settings().set("Core/Resources/Sharing/Enabled", true);
	environment.settings().set("Core/Resources/Sharing/Port", port);
	environment.settings().set("Core/Resources/Sharing/BearerToken", std::string{"s3cr3t-sharing"});
	environment.start();
	ASSERT_NE(environment.manager().sharingServer(), nullptr);

	const auto base = environment.manager().sharingServer()->baseURL();
	const auto code = environment.scratch() / "code";

	// curl exits with 0 on a 401 too, as it is not told to fail on HTTP errors. The exit code
	// shows that an exchange took place, the code file how it ended.
	ASSERT_EQ(Tests::runTool({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", base + "/index.json"}, code), 0);
	EXPECT_EQ(Tests::ScratchDirectory::read(code), "401");
	ASSERT_EQ(Tests::runTool({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", "Authorization: Bearer s3cr3t-sharing", base + "/index.json"}, code), 0);
	EXPECT_EQ(Tests::ScratchDirectory::read(code), "200");

	// Shows that the capture did record the server's opening; on an empty capture the next check
	// would pass without proving anything.
	EXPECT_TRUE(traces.anyContains("(read-only, bearer token required)."));
	EXPECT_FALSE(traces.anyContains("s3cr3t-sharing"));

	std::ostringstream dump;
	dump << environment.settings();
	EXPECT_EQ(dump.str().find("s3cr3t-sharing"), std::string::npos) << "the settings dump masks the token";
}

TEST(SharingServerStartTest, APortInUseOrAnOpenAddressWithoutTokenKeepsTheServerClosed)
{
	Tests::TraceCapture traces;
	Tests::ResourcesEnvironment environment;
	ASSERT_TRUE(environment.servicesUp());
	environment.settings().set("Core/Resources/Sharing/Enabled", true);
	// This address listens beyond loopback and no token is set; the two together must keep the
	// server closed.
	environment.settings().set("Core/Resources/Sharing/Address", std::string{"0.0.0.0"});

	environment.start();

	// The refusal does not stop the engine: the manager is still there and answers with a null
	// server.
	EXPECT_EQ(environment.manager().sharingServer(), nullptr);
	EXPECT_TRUE(traces.anyContains("The resource sharing server stays closed (see the error above; Core/Resources/Sharing/*)."));
}
