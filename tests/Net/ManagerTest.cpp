/*
 * Drives the download manager through a harness that owns its settings, cache directory, thread
 * pool and recorded notifications, with nginx, small scripted servers or unused loopback ports at
 * the other end. A test writes its settings and cache files first, calls start(), asks for URLs by
 * download(), waits with settle() and then compares ticket status, files on disk, notifications
 * and traces. Settings and cache directory outlive a run, which lets a second start() show what
 * was kept. Trace texts are often matched word for word, so rewording a message in the manager
 * breaks tests here. The later groups need no certificates and cover registered peers, refusals
 * and stopping.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "Base/Network/HTTPServer.hpp"
#include "Net/Manager.hpp"
#include "Support/LocalServers.hpp"
#include "Support/NetManagerHarness.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/ScriptedPeer.hpp"
#include "Support/TestCertificatesFixture.hpp"
#include "Support/TestHTTPServer.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using Ovl::Base::Network::DownloadOutcome;
using Ovl::Base::Network::URI;
using Ovl::Net::DownloadStatus;
using Ovl::Net::Manager;
using Ovl::Tests::NetManagerHarness;
using Ovl::Tests::ScratchDirectory;

namespace
{
	// Passed to each exact trace count below, so a message sent under another tag is not counted.
	constexpr auto TracerTag{"NetManagerService"};

	/* Observers tell the service apart by this identifier. */
	static_assert(Manager::ClassUID == 0x3981C1B93D2D994AULL);

	/* A download manager over nginx on loopback, with the test authority trusted through the CA bundle setting. */
	class ManagerTest : public Ovl::Tests::TestCertificatesFixture
	{
		protected:

			// Only writes a setting. Neither nginx nor the manager runs yet, so a test can still
			// change other settings before its first m_harness.start().
			void
			setUpWithCertificates () override
			{
				m_harness.settings().set< std::string >("Core/Net/CABundleFile", s_certificates->authority().string());
			}

			// Must be called before nginxURI(), which puts the server's port in the URL. The
			// ASSERT leaves only this helper when it fails, not the test that called it.
			void
			startNginx ()
			{
				// The certificate is the one for "localhost", the host name nginxURI() uses. The
				// extra location answers with a redirect from https to plain http, which the
				// failure table expects to be rejected.
				ASSERT_TRUE(m_nginx.start(s_certificates->certificate("localhost"), s_certificates->key("localhost"),
					"    location = /to-http { return 301 http://127.0.0.1/ten.txt; }\n"));
				m_nginx.serve("ten.txt", "0123456789");
				// Mixed case on purpose: the cache test asks for this name and expects a cached
				// file ending in ".glb".
				m_nginx.serve("Tree.GLB", std::string(1000, 'g'));
			}

			[[nodiscard]]
			URI
			nginxURI (const std::string & path) const
			{
				return URI{"https://localhost:" + std::to_string(m_nginx.port()) + path};
			}

			/* The access log lines of requests for the path. */
			[[nodiscard]]
			size_t
			requestsFor (const std::string & path) const
			{
				// The space after the path ends the match, so a request for "/ten.txt?v=2" does
				// not count for "/ten.txt". nginx logs a request when it finishes, so a line can
				// appear slightly after the client has its file; callers therefore poll with
				// eventually() where a new line is due.
				const auto lines = m_nginx.accessLog();

				return static_cast< size_t >(std::count_if(lines.begin(), lines.end(), [&path] (const std::string & line) {
					return line.find("GET " + path + " ") != std::string::npos;
				}));
			}

			// Members are destroyed in reverse order: the harness goes first, while the server and
			// the trace capture it may still use are alive.
			Ovl::Tests::TraceCapture m_traces;
			Ovl::Tests::NginxServer m_nginx;
			// Collects notifications over several polls, because take() empties the recorder each
			// time.
			std::vector< std::pair< int32_t, int > > m_seen;
			NetManagerHarness m_harness;
	};
}

TEST_F(ManagerTest, DownloadIsServedFromTheCacheByTheNextRun)
{
	this->startNginx();
	const auto uri = this->nginxURI("/Tree.GLB");

	auto & first = m_harness.start();
	ASSERT_TRUE(first.enabled()) << first.disabledReason();

	const int ticket = first.download(uri);
	// Tickets count from 1 within a run; 0 is the answer for a refused download.
	ASSERT_EQ(ticket, 1);
	ASSERT_EQ(m_harness.settle(ticket), DownloadStatus::Done);

	const auto path = first.downloadedFilepath(ticket);
	EXPECT_EQ(path, m_harness.cacheDirectory() / Manager::cacheFilenameFor(uri));
	EXPECT_EQ(path.extension(), ".glb");
	EXPECT_EQ(ScratchDirectory::read(path), std::string(1000, 'g'));
	// The pair is bytes received, then bytes expected; both reach 1000 for this file.
	EXPECT_EQ(first.downloadProgress(ticket), (std::pair< uint64_t, uint64_t >{1000, 1000}));
	EXPECT_TRUE(first.isKeptInCache(ticket));
	EXPECT_TRUE(m_harness.cacheFilesWithExtension(".part").empty());

	const auto notifications = m_harness.notifications.take();
	// Three is the minimum: started, file downloaded, all finished. The number of progress
	// notifications between them is not fixed, so only the ends and the single file announcement
	// are checked.
	ASSERT_GE(notifications.size(), 3U);
	EXPECT_EQ(notifications.front(), (std::pair< int32_t, int >{Manager::DownloadStarted, ticket}));
	EXPECT_EQ(notifications.back(), (std::pair< int32_t, int >{Manager::DownloadsFinished, 0}));
	EXPECT_EQ(std::count(notifications.begin(), notifications.end(), std::pair< int32_t, int >{Manager::FileDownloaded, ticket}), 1);

	ASSERT_TRUE(m_harness.stop());
	// Waits until the first transfer's log line is there. Without it, the last check of this test
	// could read a log that is still empty and fail on a correct run.
	ASSERT_TRUE(Ovl::Tests::eventually([this] { return this->requestsFor("/Tree.GLB") == 1; }));

	/* The next run finds the file in the index: Done at once, announced, no transfer. */
	auto & second = m_harness.start();
	const int again = second.download(uri);
	// Numbering restarts with each run, so the same URL gets ticket 1 again.
	ASSERT_EQ(again, 1);
	EXPECT_EQ(second.downloadStatus(again), DownloadStatus::Done);
	EXPECT_EQ(second.downloadedFilepath(again), path);
	EXPECT_EQ(second.fileRemainingCount(), 0U);

	// A cache hit is Done at once, but its notification waits for this call. The list is exactly
	// one entry: no start or finish is announced, since nothing was transferred.
	second.dispatchCompleted();
	EXPECT_EQ(m_harness.notifications.take(), (std::vector< std::pair< int32_t, int > >{{Manager::FileDownloaded, again}}));
	EXPECT_EQ(this->requestsFor("/Tree.GLB"), 1U);
}

TEST_F(ManagerTest, OneURLKeepsOneTicketAndOneTransfer)
{
	this->startNginx();
	auto & manager = m_harness.start();
	const auto uri = this->nginxURI("/ten.txt");

	const int ticket = manager.download(uri);
	// The first transfer may be queued, running or done at this point; the same ticket has to come
	// back in each case.
	EXPECT_EQ(manager.download(uri), ticket);
	ASSERT_EQ(m_harness.settle(ticket), DownloadStatus::Done);
	(void)m_harness.notifications.take();

	/* A Done ticket is announced again, without a transfer. */
	EXPECT_EQ(manager.download(uri), ticket);
	manager.dispatchCompleted();
	EXPECT_EQ(m_harness.notifications.take(), (std::vector< std::pair< int32_t, int > >{{Manager::FileDownloaded, ticket}}));
	// Counts tickets, not calls: three requests for one URL leave a count of 1.
	EXPECT_EQ(manager.fileCount(), 1U);

	/* Another URL text (a query) is another ticket and another file. */
	const int other = manager.download(this->nginxURI("/ten.txt?v=2"));
	// The query is part of the identity of a URL, although nginx serves the same file for both.
	EXPECT_EQ(other, ticket + 1);
	ASSERT_EQ(m_harness.settle(other), DownloadStatus::Done);
	EXPECT_NE(manager.downloadedFilepath(other), manager.downloadedFilepath(ticket));
	EXPECT_TRUE(Ovl::Tests::eventually([this] { return this->requestsFor("/ten.txt") == 1; }));
}

TEST_F(ManagerTest, TransfersRunSideBySideAndAreAnnouncedOnce)
{
	this->startNginx();
	auto & manager = m_harness.start();

	/* Files of several sizes, one large enough to arrive in many blocks. */
	std::map< int, std::string > expected;

	std::vector< std::string > contents;

	for ( size_t index = 0; index < 6; ++index )
	{
		// Index 0 gives 3,000,000 bytes of 'a', index 1 gives 100 of 'b' and index 5 gives 500 of
		// 'f'. The distinct letters reveal content stored under the wrong ticket.
		contents.emplace_back(index == 0 ? 3000000 : 100 * index, static_cast< char >('a' + index));
		m_nginx.serve("file" + std::to_string(index) + ".bin", contents.back());
	}

	for ( size_t index = 0; index < contents.size(); ++index )
	{
		expected.emplace(manager.download(this->nginxURI("/file" + std::to_string(index) + ".bin")), contents[index]);
	}

	// The map is keyed by ticket and emplace() ignores a key it already has, so a size of 6 proves
	// six different tickets.
	ASSERT_EQ(expected.size(), 6U);

	for ( const auto & [ticket, content] : expected )
	{
		ASSERT_EQ(m_harness.settle(ticket), DownloadStatus::Done);
		EXPECT_EQ(ScratchDirectory::read(manager.downloadedFilepath(ticket)), content);
	}

	// Files can be settled before the last notification is out, so each poll dispatches, appends
	// what arrived to m_seen and looks for the closing DownloadsFinished. Appending keeps the full
	// order for the checks below.
	ASSERT_TRUE(Ovl::Tests::eventually([&manager, this] {
		manager.dispatchCompleted();

		const auto notifications = m_harness.notifications.take();
		m_seen.insert(m_seen.end(), notifications.begin(), notifications.end());

		return !m_seen.empty() && m_seen.back().first == Manager::DownloadsFinished;
	}));

	/* Activity starts and finishes in turn (once, unless a transfer ended before the next was issued). */
	bool active = false;

	for ( const auto & [code, ticket] : m_seen )
	{
		if ( code == Manager::DownloadStarted || code == Manager::DownloadsFinished )
		{
			// A start is valid only while inactive, a finish only while active. For start, finish
			// the flag goes false, true, false; two starts in a row would fail on the second.
			EXPECT_EQ(active, code == Manager::DownloadsFinished);
			active = !active;
		}
	}

	EXPECT_FALSE(active);

	/* Each file announced once, progress only before its file. */

	for ( const auto & [ticket, content] : expected )
	{
		// Finds the file's announcement; the last check of the loop then searches from that
		// position on, so any progress reported after it is caught.
		const auto announced = std::find(m_seen.begin(), m_seen.end(), std::pair< int32_t, int >{Manager::FileDownloaded, ticket});
		ASSERT_NE(announced, m_seen.end());
		EXPECT_EQ(std::count(m_seen.begin(), m_seen.end(), *announced), 1);
		EXPECT_EQ(std::find(announced, m_seen.end(), std::pair< int32_t, int >{Manager::DownloadProgressed, ticket}), m_seen.end());
	}

	EXPECT_EQ(manager.cachedFiles().size(), 6U);
}

TEST_F(ManagerTest, FailuresAreReportedOnTheTicket)
{
	this->startNginx();

	// One failure scenario with the outcome and HTTP status the ticket must report. The status is
	// 0 unless the outcome is HTTPStatus, even for the redirect, which nginx did answer with a
	// 301.
	struct Case
	{
		const char * name;
		bool trustAuthority;
		std::string url;
		DownloadOutcome outcome;
		uint16_t httpStatus;
	};

	// Built after startNginx() because the URLs carry its port. The last entry uses a port picked
	// as free, so the connection finds no listener.
	const std::vector< Case > cases{
		{"missing file", true, this->nginxURI("/missing.bin").redacted(), DownloadOutcome::HTTPStatus, 404},
		{"https to http redirect", true, this->nginxURI("/to-http").redacted(), DownloadOutcome::Protocol, 0},
		{"untrusted server", false, this->nginxURI("/ten.txt").redacted(), DownloadOutcome::TLSFailure, 0},
		{"nobody listening", true, "https://127.0.0.1:" + std::to_string(Ovl::Tests::freeLoopbackPort()) + "/ten.txt", DownloadOutcome::Unreachable, 0},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);

		// Written ahead of start() in each pass, so that the run begins with the trust its case
		// asks for.
		m_harness.settings().set< std::string >("Core/Net/CABundleFile", testCase.trustAuthority ? s_certificates->authority().string() : std::string{});
		auto & manager = m_harness.start();
		const URI uri{testCase.url};

		const int ticket = manager.download(uri);
		// These failures happen during the transfer: download() still hands out a ticket, and the
		// error shows up on it later.
		ASSERT_NE(ticket, 0);
		ASSERT_EQ(m_harness.settle(ticket), DownloadStatus::Error);
		EXPECT_EQ(manager.downloadFailure(ticket), (std::pair{testCase.outcome, testCase.httpStatus}));
		EXPECT_TRUE(manager.downloadedFilepath(ticket).empty());
		EXPECT_TRUE(manager.cachedFiles().empty());
		EXPECT_TRUE(m_harness.cacheFilesWithExtension(".part").empty());

		// Rebuilds the expected trace. The missing file ends in " (HTTP 404).", while cases with
		// status 0 end in a plain full stop.
		std::string expected = "Download of '" + uri.redacted() + "' (ticket #" + std::to_string(ticket) + ") failed: " + Base::Network::to_cstring(testCase.outcome);
		expected += testCase.httpStatus != 0 ? " (HTTP " + std::to_string(testCase.httpStatus) + ")." : ".";
		EXPECT_EQ(m_traces.count(Base::Severity::Error, TracerTag, expected), 1U);

		const auto notifications = m_harness.notifications.take();
		// FileDownloaded is sent for a failed ticket as well. It means the ticket is settled, so
		// an observer has to read the status before using the file.
		EXPECT_NE(std::find(notifications.begin(), notifications.end(), std::pair< int32_t, int >{Manager::FileDownloaded, ticket}), notifications.end());
	}
}

TEST_F(ManagerTest, FailedTicketIsRetriedOnTheSameTicket)
{
	this->startNginx();
	auto & manager = m_harness.start();
	const auto uri = this->nginxURI("/later.txt");

	const int ticket = manager.download(uri);
	ASSERT_EQ(m_harness.settle(ticket), DownloadStatus::Error);

	// Served only after the first attempt has failed, so success can come only from the retry.
	m_nginx.serve("later.txt", "now here");
	EXPECT_EQ(manager.download(uri), ticket);
	EXPECT_EQ(m_traces.count(Base::Severity::Info, TracerTag, "'" + uri.redacted() + "' failed before; retrying on ticket #1."), 1U);
	// The old failure is cleared by the new request itself. Success is therefore read here whether
	// the retry is still running or already over, and does not prove that a file exists.
	EXPECT_EQ(manager.downloadFailure(ticket), (std::pair{DownloadOutcome::Success, uint16_t{0}}));

	ASSERT_EQ(m_harness.settle(ticket), DownloadStatus::Done);
	EXPECT_EQ(ScratchDirectory::read(manager.downloadedFilepath(ticket)), "now here");
	EXPECT_EQ(manager.fileCount(), 1U);
}

TEST_F(ManagerTest, EvictionKeepsTheCacheUnderItsBudget)
{
	this->startNginx();
	// Room for two of the 10-byte files: 20 bytes fit, the third makes 30, and dropping one brings
	// the total back to 20.
	m_harness.settings().set< uint64_t >("Core/Net/CacheMaxBytes", 25);
	auto & manager = m_harness.start();

	std::vector< int > tickets;

	for ( const auto * name : {"a.txt", "b.txt", "c.txt"} )
	{
		m_nginx.serve(name, "0123456789");
		tickets.push_back(manager.download(this->nginxURI(std::string{"/"} + name)));
		// Settling each file before asking for the next fixes the order of use as a, b, c, which
		// makes a.txt the one to evict.
		ASSERT_EQ(m_harness.settle(tickets.back()), DownloadStatus::Done);
	}

	/* The least recently used file went; its ticket stays Done with no file behind it. */
	const auto files = manager.cachedFiles();
	ASSERT_EQ(files.size(), 2U);
	// The list runs from least to most recently used here, with the URL as the first element of
	// each entry.
	EXPECT_EQ(std::get< 0 >(files[0]), Base::Network::to_string(this->nginxURI("/b.txt")));
	EXPECT_EQ(std::get< 0 >(files[1]), Base::Network::to_string(this->nginxURI("/c.txt")));
	EXPECT_EQ(m_traces.count(Base::Severity::Info, TracerTag, "1 cached file(s) evicted, the cache is back under 25 bytes."), 1U);
	EXPECT_EQ(manager.downloadStatus(tickets[0]), DownloadStatus::Done);
	// Done alone does not promise a file: after an eviction the path is empty, and callers must
	// check it.
	EXPECT_TRUE(manager.downloadedFilepath(tickets[0]).empty());
	EXPECT_FALSE(std::filesystem::exists(m_harness.cacheDirectory() / Manager::cacheFilenameFor(this->nginxURI("/a.txt"))));

	/* Asking again for the evicted file fetches it again rather than announcing a file that is gone. */
	EXPECT_EQ(manager.download(this->nginxURI("/a.txt")), tickets[0]);
	// Bringing a.txt back makes 30 bytes again, so another file has to go; the sum below checks
	// that the budget still holds.
	ASSERT_EQ(m_harness.settle(tickets[0]), DownloadStatus::Done);
	EXPECT_FALSE(manager.downloadedFilepath(tickets[0]).empty());
	EXPECT_TRUE(Ovl::Tests::eventually([this] { return this->requestsFor("/a.txt") == 2; }));

	uint64_t total = 0;

	for ( const auto & file : manager.cachedFiles() )
	{
		total += std::get< 2 >(file);
	}

	EXPECT_LE(total, 25U);
}

TEST_F(ManagerTest, FileLargerThanTheBudgetIsDeliveredButNotKept)
{
	this->startNginx();
	// Half the size of the 10-byte file, so no eviction could ever make room for it.
	m_harness.settings().set< uint64_t >("Core/Net/CacheMaxBytes", 5);
	const auto uri = this->nginxURI("/ten.txt");

	{
		auto & manager = m_harness.start();
		const int ticket = manager.download(uri);
		ASSERT_EQ(m_harness.settle(ticket), DownloadStatus::Done);

		const auto path = manager.downloadedFilepath(ticket);
		ASSERT_FALSE(path.empty());
		EXPECT_EQ(ScratchDirectory::read(path), "0123456789");
		EXPECT_FALSE(manager.isKeptInCache(ticket));
		EXPECT_TRUE(manager.cachedFiles().empty());
		EXPECT_TRUE(m_traces.anyContains("larger than the whole cache budget of 5 bytes: delivered, not kept."));
		// An oversized file must not push others out: it is handled apart from eviction and leaves
		// no eviction trace.
		EXPECT_FALSE(m_traces.anyContains("evicted"));

		// The delivered file stays readable during the run and is removed by the stop, so its path
		// must not be kept beyond it.
		ASSERT_TRUE(m_harness.stop());
		EXPECT_FALSE(std::filesystem::exists(path));
	}

	/* Nothing was kept, so the next run transfers again. */
	auto & manager = m_harness.start();
	(void)m_harness.notifications.take();
	const int ticket = manager.download(uri);
	ASSERT_EQ(m_harness.settle(ticket), DownloadStatus::Done);
	// The recorder was emptied just before, so a leading DownloadStarted belongs to this run and
	// shows a real transfer; a cache hit would give only FileDownloaded.
	EXPECT_EQ(m_harness.notifications.take().front(), (std::pair< int32_t, int >{Manager::DownloadStarted, ticket}));
	EXPECT_TRUE(Ovl::Tests::eventually([this] { return this->requestsFor("/ten.txt") == 2; }));
}

TEST_F(ManagerTest, FailedInstallIsAnErrorNotASuccess)
{
	this->startNginx();
	const auto uri = this->nginxURI("/ten.txt");

	/* A non-empty directory where the file should go: the rename of the part file fails. */
	const auto blocked = m_harness.cacheDirectory() / Manager::cacheFilenameFor(uri);
	// Creating "inside" also creates the blocked directory itself and keeps it non-empty, so a
	// file cannot be renamed over it.
	std::filesystem::create_directories(blocked / "inside");

	auto & manager = m_harness.start();
	const int ticket = manager.download(uri);
	ASSERT_EQ(m_harness.settle(ticket), DownloadStatus::Error);
	// The transfer itself worked; the ticket fails on the local step after it, so the outcome is
	// LocalIO with HTTP status 0.
	EXPECT_EQ(manager.downloadFailure(ticket), (std::pair{DownloadOutcome::LocalIO, uint16_t{0}}));
	EXPECT_TRUE(manager.cachedFiles().empty());
	EXPECT_TRUE(m_harness.cacheFilesWithExtension(".part").empty());
	EXPECT_TRUE(m_traces.anyContains("Unable to install '"));
	// The success message must come only after the install, so it may not appear here.
	EXPECT_FALSE(m_traces.anyContains("' downloaded ("));
}

TEST_F(ManagerTest, URLsWhoseNamesCollideNeverShareAFile)
{
	this->startNginx();
	m_nginx.serve("first.txt", "first");
	m_nginx.serve("second.txt", "second");
	const auto first = this->nginxURI("/first.txt");
	const auto second = this->nginxURI("/second.txt");

	/* An earlier run recorded the first URL under the name the second one hashes to. */
	const auto sharedName = Manager::cacheFilenameFor(second);
	// "first" is 5 bytes long, matching the "Bytes" value in the index entry. Both files must be
	// in place before start(), so that the run begins with them.
	m_harness.writeCacheFile(sharedName, "first");
	m_harness.writeCacheFile("index.json",
		"{\"Files\": [{\"URL\": \"" + Base::Network::to_string(first) + "\", \"Filename\": \"" + sharedName + "\", \"Bytes\": 5, \"LastUse\": 1}]}");

	auto & manager = m_harness.start();
	const int ticket = manager.download(second);
	ASSERT_EQ(m_harness.settle(ticket), DownloadStatus::Done);

	const auto secondPath = manager.downloadedFilepath(ticket);
	// The hashed name is already held by the first URL through the index, so the second one has to
	// be given a different name instead of overwriting it.
	EXPECT_NE(secondPath.filename(), sharedName);
	EXPECT_EQ(ScratchDirectory::read(secondPath), "second");
	EXPECT_EQ(ScratchDirectory::read(m_harness.cacheDirectory() / sharedName), "first");

	const int firstTicket = manager.download(first);
	// Done without a settle(): the first URL is answered from the index, under a name that is not
	// its own hash.
	EXPECT_EQ(manager.downloadStatus(firstTicket), DownloadStatus::Done);
	EXPECT_EQ(ScratchDirectory::read(manager.downloadedFilepath(firstTicket)), "first");
	EXPECT_EQ(manager.cachedFiles().size(), 2U);
}

TEST_F(ManagerTest, ALinkInThePlaceOfAPartFileNeverRedirectsTheDownload)
{
	this->startNginx();
	m_nginx.serve("model.bin", "model");
	const auto uri = this->nginxURI("/model.bin");

	/* Another process put a link where the download will write its part file. */
	ScratchDirectory outside;
	const auto victim = outside.write("victim.txt", "untouched");
	auto & manager = m_harness.start();
	// Placed after start() and before download(), so the link is there when the part file is to be
	// created.
	std::filesystem::create_symlink(victim, m_harness.cacheDirectory() / (Manager::cacheFilenameFor(uri) + ".part"));

	const int ticket = manager.download(uri);
	// The download has to fail rather than write through the link; the victim's unchanged text
	// below shows that nothing went to the target.
	ASSERT_EQ(m_harness.settle(ticket), DownloadStatus::Error);
	EXPECT_EQ(manager.downloadFailure(ticket).first, DownloadOutcome::LocalIO);
	EXPECT_EQ(ScratchDirectory::read(victim), "untouched");
	EXPECT_FALSE(std::filesystem::exists(m_harness.cacheDirectory() / Manager::cacheFilenameFor(uri)));

	/* Once the link is gone, the same ticket downloads. */
	std::filesystem::remove(m_harness.cacheDirectory() / (Manager::cacheFilenameFor(uri) + ".part"));
	ASSERT_EQ(manager.download(uri), ticket);
	ASSERT_EQ(m_harness.settle(ticket), DownloadStatus::Done);
	EXPECT_EQ(ScratchDirectory::read(manager.downloadedFilepath(ticket)), "model");
	// The installed file must be a regular file, not a link that happens to read the same.
	EXPECT_FALSE(std::filesystem::is_symlink(manager.downloadedFilepath(ticket)));
}

TEST_F(ManagerTest, AClearedCacheFreesTheNamesOnlyOfURLsWithoutTickets)
{
	this->startNginx();
	// Only the second and third files are served. The first URL exists solely as an index entry
	// and is never requested.
	m_nginx.serve("second.txt", "second");
	m_nginx.serve("third.txt", "third");
	const auto first = this->nginxURI("/first.txt");
	const auto second = this->nginxURI("/second.txt");
	const auto third = this->nginxURI("/third.txt");

	/* An earlier run recorded the first URL under the name the second one hashes to. */
	const auto sharedName = Manager::cacheFilenameFor(second);
	m_harness.writeCacheFile(sharedName, "first");
	m_harness.writeCacheFile("index.json",
		"{\"Files\": [{\"URL\": \"" + Base::Network::to_string(first) + "\", \"Filename\": \"" + sharedName + "\", \"Bytes\": 5, \"LastUse\": 1}]}");

	auto & manager = m_harness.start();

	/* The third URL takes a ticket and its own name; then the cache is emptied. */
	const int thirdTicket = manager.download(third);
	ASSERT_EQ(m_harness.settle(thirdTicket), DownloadStatus::Done);
	// Remembered before the cache is emptied, to be compared with the name used after it.
	const auto thirdName = manager.downloadedFilepath(thirdTicket).filename();
	ASSERT_TRUE(manager.clearCache());
	EXPECT_TRUE(manager.cachedFiles().empty());

	/* The first URL held its name only through the index: the second URL now gets its own hashed name. */
	const int ticket = manager.download(second);
	ASSERT_EQ(m_harness.settle(ticket), DownloadStatus::Done);
	EXPECT_EQ(manager.downloadedFilepath(ticket).filename(), sharedName);
	EXPECT_EQ(ScratchDirectory::read(manager.downloadedFilepath(ticket)), "second");

	/* The third URL's ticket still names its file: downloading it again reuses that name. */
	const int again = manager.download(third);
	EXPECT_EQ(again, thirdTicket);
	// The ticket was Done, but its file went with the cache, so this is a new transfer and has to
	// be waited for.
	ASSERT_EQ(m_harness.settle(again), DownloadStatus::Done);
	EXPECT_EQ(manager.downloadedFilepath(again).filename(), thirdName);
	// The second and third files; the first URL's entry was removed by clearCache() and does not
	// return.
	EXPECT_EQ(manager.cachedFiles().size(), 2U);
}

TEST(ManagerPeerTest, RegisteredPeerIsReachedInClearWithItsToken)
{
	// Kept in one constant because the last check searches the traces for this same text.
	constexpr auto Token{"peer-secret-7f3a"};
	Ovl::Tests::TraceCapture traces;
	NetManagerHarness harness;

	Base::Network::HTTPServerOptions options;
	// Makes the server demand this token, so the successful download below proves that the manager
	// sent it.
	options.bearerToken = Token;
	Ovl::Tests::TestHTTPServer peer{options};
	ASSERT_TRUE(peer.start());

	auto & manager = harness.start();
	ASSERT_TRUE(manager.enabled());
	const auto base = "http://127.0.0.1:" + std::to_string(peer.port());

	/* Plain http is refused until the origin is registered. */
	EXPECT_EQ(manager.download(URI{base + "/file"}), 0);
	EXPECT_EQ(traces.count(Base::Severity::Error, TracerTag, "Only https:// URLs (and a registered peer's) are downloadable, '" + base + "/file' refused."), 1U);

	// Registered with a trailing slash here and without one further down: only the origin counts,
	// so both calls address the same peer.
	ASSERT_TRUE(manager.registerPeer(URI{base + "/"}, Token));
	EXPECT_EQ(traces.count(Base::Severity::Info, TracerTag, "Peer " + base + " registered (bearer token)."), 1U);

	const int ticket = manager.download(URI{base + "/file"});
	ASSERT_NE(ticket, 0);
	ASSERT_EQ(harness.settle(ticket), DownloadStatus::Done);
	EXPECT_EQ(ScratchDirectory::read(manager.downloadedFilepath(ticket)), "0123456789");

	/* A wrong token is the server's refusal; the new token replaces the old one. */
	ASSERT_TRUE(manager.registerPeer(URI{base}, "wrong"));
	// A different path from the first download: "/file" is already Done and would be announced
	// again without contacting the server.
	const int refused = manager.download(URI{base + "/large"});
	ASSERT_EQ(harness.settle(refused), DownloadStatus::Error);
	EXPECT_EQ(manager.downloadFailure(refused), (std::pair{DownloadOutcome::HTTPStatus, uint16_t{401}}));

	// Covers the whole test, including the registration and the refused request: the token must
	// not reach the traces.
	EXPECT_FALSE(traces.anyContains(Token));
}

TEST(ManagerPeerTest, PeerOriginsAreNormalisedOrRefused)
{
	Ovl::Tests::TraceCapture traces;
	NetManagerHarness harness;
	auto & manager = harness.start();

	// The accepted flag picks both the expected return value and the severity, Info or Error,
	// under which the message is looked up.
	struct Case
	{
		const char * url;
		const char * token;
		bool accepted;
		const char * message;
	};

	// Accepted origins are reduced to scheme, host and port: letters become lower case, the path
	// is dropped, and a missing port becomes 80 for http or 443 for https. Refused are another
	// scheme, an empty host, a port above 65535, and a token with a line break, which could
	// otherwise add a header line of its own to a request.
	const std::vector< Case > cases{
		{"http://PEER.Example.org/some/path", "", true, "Peer http://peer.example.org:80 registered (no token)."},
		{"HTTPS://peer.example.org", "t", true, "Peer https://peer.example.org:443 registered (bearer token)."},
		{"http://10.0.0.7:8080/", "", true, "Peer http://10.0.0.7:8080 registered (no token)."},
		{"ftp://peer.example.org/", "", false, "The peer URL 'ftp://peer.example.org/' has no usable origin (http(s)://host:port)."},
		{"http:///nohost", "", false, "The peer URL 'http:/nohost' has no usable origin (http(s)://host:port)."},
		{"http://peer.example.org:99999/", "", false, "The peer URL 'http://peer.example.org/' has no usable origin (http(s)://host:port)."},
		{"http://peer.example.org/", "abc\r\nX-Injected: 1", false, "The bearer token of the peer http://peer.example.org:80 holds a control character, peer refused."},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.url);
		// Each case must see only its own message, since the count below has to be exactly 1.
		traces.clear();

		EXPECT_EQ(manager.registerPeer(URI{testCase.url}, testCase.token), testCase.accepted);
		EXPECT_EQ(traces.count(testCase.accepted ? Base::Severity::Info : Base::Severity::Error, TracerTag, testCase.message), 1U);
		EXPECT_FALSE(traces.anyContains("X-Injected"));
	}

	/* A registered origin admits http URLs; another port of the same host does not. */
	EXPECT_NE(manager.download(URI{"http://10.0.0.7:8080/x.bin"}), 0);
	// The port belongs to the origin: 8080 was registered, so 8081 stays refused. These calls
	// check only whether a ticket is given, not how the transfer ends.
	EXPECT_EQ(manager.download(URI{"http://10.0.0.7:8081/x.bin"}), 0);
	EXPECT_NE(manager.download(URI{"HTTPS://other.example.org/y.bin"}), 0);
}

TEST(ManagerStateTest, InvalidTicketsAnswerNeutralValues)
{
	NetManagerHarness harness;
	auto & manager = harness.start();

	// Zero, a negative number, and numbers not issued yet: with no download made, even ticket 1 is
	// invalid.
	for ( const int ticket : {0, -1, 1, 1000} )
	{
		SCOPED_TRACE(ticket);
		EXPECT_EQ(manager.downloadStatus(ticket), DownloadStatus::Error);
		EXPECT_TRUE(manager.downloadedFilepath(ticket).empty());
		EXPECT_EQ(manager.downloadProgress(ticket), (std::pair< uint64_t, uint64_t >{0, 0}));
		// An unknown ticket has status Error but failure Success, so the failure says something
		// only together with a valid ticket.
		EXPECT_EQ(manager.downloadFailure(ticket), (std::pair{DownloadOutcome::Success, uint16_t{0}}));
	}
}

TEST(ManagerStateTest, DisabledManagerRefusesEveryDownload)
{
	struct Case
	{
		const char * name;
		bool settingEnabled;
		bool cacheDirectoryIsAFile;
		const char * reason;
	};

	const std::vector< Case > cases{
		{"switched off", false, false, "the setting Core/Net/DownloadEnabled is false"},
		{"cache directory unusable", true, true, "the download cache directory is not usable"},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		NetManagerHarness harness;
		harness.settings().set< bool >("Core/Net/DownloadEnabled", testCase.settingEnabled);

		if ( testCase.cacheDirectoryIsAFile )
		{
			// The parent has to exist before a file can be created in it. The temporary stream is
			// closed at the end of its statement, so the file is on disk before start().
			std::filesystem::create_directories(harness.cacheDirectory().parent_path());
			std::ofstream{harness.cacheDirectory()} << "not a directory";
		}

		auto & manager = harness.start();
		// A disabled manager still counts as usable: the service starts, gives its reason and
		// refuses each download with 0, without creating a ticket.
		EXPECT_TRUE(manager.usable());
		EXPECT_FALSE(manager.enabled());
		EXPECT_EQ(manager.disabledReason(), testCase.reason);
		EXPECT_EQ(manager.download(URI{"https://example.org/a.bin"}), 0);
		EXPECT_EQ(manager.fileCount(), 0U);
	}
}

TEST(ManagerStateTest, WithoutAThreadPoolTheTicketFailsAtOnce)
{
	Ovl::Tests::TraceCapture traces;
	// With 0 the manager finds no thread pool to run transfers on, as the trace below states.
	NetManagerHarness harness{0};
	auto & manager = harness.start();

	const int ticket = manager.download(URI{"https://example.org/a.bin"});
	// This is not a refusal: a ticket is issued and fails inside download(), which is why no
	// settle() is needed.
	ASSERT_EQ(ticket, 1);
	EXPECT_EQ(manager.downloadStatus(ticket), DownloadStatus::Error);
	EXPECT_EQ(manager.downloadFailure(ticket), (std::pair{DownloadOutcome::LocalIO, uint16_t{0}}));
	EXPECT_EQ(manager.fileRemainingCount(), 0U);
	EXPECT_EQ(traces.count(Base::Severity::Error, TracerTag, "No thread pool available, 'https://example.org/a.bin' fails."), 1U);

	manager.dispatchCompleted();
	// Observers get the full sequence even though nothing was transferred, so code that pairs
	// starts with finishes stays balanced.
	EXPECT_EQ(harness.notifications.take(), (std::vector< std::pair< int32_t, int > >{
		{Manager::DownloadStarted, ticket}, {Manager::FileDownloaded, ticket}, {Manager::DownloadsFinished, 0}}));
}

TEST(ManagerStateTest, StopDropsQueuedTransfersWithoutWaitingForThem)
{
	NetManagerHarness harness{1};
	auto & manager = harness.start();

	/* The only worker is busy, so the transfer stays queued. */
	std::promise< void > started;
	std::promise< void > release;
	std::shared_future< void > released{release.get_future()};
	// Holds the single worker until release is set. The shared future is captured by value, so the
	// task has its own copy.
	ASSERT_TRUE(harness.pool->submitDetached([&started, released] {
		started.set_value();
		released.wait();
	}));
	// Waits until the worker is really inside the blocking task; otherwise it could still be free
	// to pick up the download.
	started.get_future().wait();

	const int ticket = manager.download(URI{"https://example.org/a.bin"});
	ASSERT_EQ(manager.downloadStatus(ticket), DownloadStatus::Pending);

	// Returns while the worker is still blocked, since release is set only further down: it drops
	// queued work but does not wait for running tasks.
	manager.requestStop();
	EXPECT_EQ(manager.download(URI{"https://example.org/b.bin"}), 0);
	EXPECT_EQ(harness.pool->queuedCount(), 0U);

	// Must come before the pool's wait(), which would otherwise wait for a task that cannot end.
	release.set_value();
	harness.pool->wait();
	ASSERT_TRUE(harness.stop());
}

TEST(ManagerStateTest, StopSettlesTheTicketsItDropped)
{
	NetManagerHarness harness{1};
	auto & manager = harness.start();

	std::promise< void > release;
	std::shared_future< void > released{release.get_future()};
	ASSERT_TRUE(harness.pool->submitDetached([released] { released.wait(); }));

	const int ticket = manager.download(URI{"https://example.org/a.bin"});
	manager.requestStop();
	release.set_value();
	harness.pool->wait();

	// The dropped transfer never ran, so no worker could report its end. After terminate() the
	// ticket reads Error with Cancelled and no longer counts as remaining.
	ASSERT_TRUE(manager.terminate());
	EXPECT_EQ(manager.downloadStatus(ticket), DownloadStatus::Error);
	EXPECT_EQ(manager.downloadFailure(ticket).first, DownloadOutcome::Cancelled);
	EXPECT_EQ(manager.fileRemainingCount(), 0U);
}

TEST(ManagerStateTest, StopCancelsARunningTransfer)
{
	/* A peer that announces a large body and trickles it until the client goes away. */
	std::atomic< bool > testOver{false};
	Ovl::Tests::ScriptedPeer peer{[&testOver] (int descriptor) {
		(void)Ovl::Tests::ScriptedPeer::receiveUntil(descriptor, "\r\n\r\n");
		Ovl::Tests::ScriptedPeer::send(descriptor, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");

		// Bounds the handler: 4000 bytes with a 5 ms pause each last at least 20 seconds, far less
		// than the announced body needs but ample for the test.
		for ( int sent = 0; sent < 4000 && !testOver; ++sent )
		{
			// MSG_NOSIGNAL turns a closed connection into a failed send() instead of a SIGPIPE
			// that would end the test process.
			if ( ::send(descriptor, "x", 1, MSG_NOSIGNAL) != 1 )
			{
				return;
			}

			std::this_thread::sleep_for(std::chrono::milliseconds{5});
		}
	}};

	NetManagerHarness harness;
	auto & manager = harness.start();
	const auto base = "http://127.0.0.1:" + std::to_string(peer.port());
	ASSERT_TRUE(manager.registerPeer(URI{base}, ""));

	const int ticket = manager.download(URI{base + "/slow.bin"});
	// The stop must hit a transfer already receiving its body, so the test waits for the first
	// bytes.
	ASSERT_TRUE(Ovl::Tests::eventually([&manager, ticket] { return manager.downloadProgress(ticket).first > 0; }));
	EXPECT_EQ(manager.downloadProgress(ticket).second, 1000000U);

	ASSERT_TRUE(manager.terminate());
	EXPECT_EQ(manager.downloadStatus(ticket), DownloadStatus::Error);
	EXPECT_EQ(manager.downloadFailure(ticket).first, DownloadOutcome::Cancelled);
	EXPECT_TRUE(harness.cacheFilesWithExtension(".part").empty());
	EXPECT_TRUE(manager.cachedFiles().empty());
	// Lets the handler leave its loop even if it has not noticed the closed connection yet.
	testOver = true;
}

TEST(ManagerStateTest, StopCancelsATransferThatTheServerNeverAnswers)
{
	/* The peer reads the request and answers nothing until the client goes away: only the stop can end the wait. */
	Ovl::Tests::ScriptedPeer peer{[] (int descriptor) {
		(void)Ovl::Tests::ScriptedPeer::receiveUntil(descriptor, "never sent", 1U << 20);
	}};

	NetManagerHarness harness;
	auto & manager = harness.start();
	const auto base = "http://127.0.0.1:" + std::to_string(peer.port());
	ASSERT_TRUE(manager.registerPeer(URI{base}, ""));

	const int ticket = manager.download(URI{base + "/silent.bin"});
	ASSERT_TRUE(Ovl::Tests::eventually([&manager, ticket] { return manager.downloadStatus(ticket) == DownloadStatus::Transferring; }));
	// Gives the worker time to get from the Transferring state to waiting for the answer, the wait
	// the stop has to break.
	std::this_thread::sleep_for(std::chrono::milliseconds{200});

	// Created just before the stop, so the count below covers only what is traced from here on.
	const Ovl::Tests::TraceCapture traces;
	const auto start = std::chrono::steady_clock::now();
	ASSERT_TRUE(manager.terminate());
	// The peer never answers, so a stop that waited for the response or for a long timeout would
	// exceed this limit.
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{2});
	EXPECT_EQ(manager.downloadStatus(ticket), DownloadStatus::Error);
	EXPECT_EQ(manager.downloadFailure(ticket).first, DownloadOutcome::Cancelled);
	EXPECT_TRUE(harness.cacheFilesWithExtension(".part").empty());
	// A cancelled download is traced as a warning, unlike the failures above, which are errors.
	EXPECT_EQ(traces.count(Base::Severity::Warning, TracerTag, "Download of '" + base + "/silent.bin' (ticket #" + std::to_string(ticket) + ") failed: Cancelled (the downloads stop: the transfer was interrupted)."), 1U);
}

TEST(ManagerStateTest, ConcurrentRequestsOfOneURLShareATicket)
{
	NetManagerHarness harness;
	auto & manager = harness.start();

	/* Nobody listens there: each transfer fails quickly, and may be retried by a later request. */
	const URI shared{"https://127.0.0.1:" + std::to_string(Ovl::Tests::freeLoopbackPort()) + "/shared.bin"};
	std::vector< std::thread > threads;
	// Sized up front: each thread writes only its own element, so the vector needs no lock and
	// never reallocates.
	std::vector< int > tickets(8, 0);

	for ( size_t index = 0; index < tickets.size(); ++index )
	{
		// The index is captured by value because the loop goes on changing it while the threads
		// run.
		threads.emplace_back([&manager, &shared, &tickets, index] {
			tickets[index] = manager.download(shared);
			(void)manager.download(URI{"https://127.0.0.1:1/own" + std::to_string(index) + ".bin"});
		});
	}

	for ( auto & thread : threads )
	{
		thread.join();
	}

	EXPECT_TRUE(std::all_of(tickets.begin(), tickets.end(), [&tickets] (int ticket) { return ticket == tickets.front() && ticket != 0; }));
	// Eight requests for the shared URL make one ticket and the eight own URLs make one each: 9 in
	// total.
	EXPECT_EQ(manager.fileCount(), tickets.size() + 1);

	// Tickets are numbered without gaps from 1, so this visits all 9, whichever thread got which.
	for ( int ticket = 1; ticket <= static_cast< int >(manager.fileCount()); ++ticket )
	{
		EXPECT_EQ(harness.settle(ticket), DownloadStatus::Error);
	}

	EXPECT_EQ(manager.fileRemainingCount(), 0U);
}
