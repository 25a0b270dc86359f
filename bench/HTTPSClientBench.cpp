#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/Network/HTTPSClient.hpp"
#include "Base/Network/TrustStore.hpp"
#include "Identification.hpp"
#include "Net/Manager.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/LocalServers.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::Base::Network;

namespace
{
	/* One certificate authority and one nginx on 127.0.0.1 for the whole program. */
	struct LocalSite
	{
		Ovl::Tests::TestCertificates certificates;
		Ovl::Tests::NginxServer nginx;
		asio::ssl::context context{asio::ssl::context::tls_client};
		bool ready{false};

		LocalSite ()
		{
			ready = certificates.valid() && TrustStore::applyCABundleFile(context, certificates.authority()) &&
				nginx.start(certificates.certificate("localhost"), certificates.key("localhost"));
			nginx.serve("small.json", std::string(512, 'j'));
		}

		[[nodiscard]]
		URI
		uri () const
		{
			return URI{"https://localhost:" + std::to_string(nginx.port()) + "/small.json"};
		}

		/* The large file of the throughput runs, written once on first use. */
		[[nodiscard]]
		std::string
		largeFileURL ()
		{
			if ( !largeFileWritten )
			{
				nginx.serve("large.bin", std::string(LargeFileBytes, 'D'));
				largeFileWritten = true;
			}

			return "https://localhost:" + std::to_string(nginx.port()) + "/large.bin";
		}

		static constexpr size_t LargeFileBytes{256ULL * 1024 * 1024};

		bool largeFileWritten{false};
	};

	LocalSite &
	site ()
	{
		static LocalSite instance;

		return instance;
	}

	void
	requestLatency (benchmark::State & state, bool keepAlive)
	{
		auto & local = site();

		if ( !local.ready )
		{
			state.SkipWithError("the local nginx or the test certificates are unavailable");

			return;
		}

		HTTPSClientOptions options;
		options.keepAlive = keepAlive;
		options.useEnvironmentProxy = false;
		const HTTPSClient client{local.context, options};
		const auto uri = local.uri();

		for ( auto _ : state )
		{
			auto response = client.request(HTTPRequest::Method::GET, uri, {});

			if ( !response || response->second.size() != 512 )
			{
				state.SkipWithError("request failed");

				return;
			}

			benchmark::DoNotOptimize(response);
		}
	}

	/* Every request after the first reuses the pooled connection: no TCP or TLS handshake. */
	void
	BM_RequestWithConnectionReuse (benchmark::State & state)
	{
		requestLatency(state, true);
	}

	/* Every request opens a new TCP connection and performs a full TLS handshake. */
	void
	BM_RequestWithoutConnectionReuse (benchmark::State & state)
	{
		requestLatency(state, false);
	}

	/* The primary services in a scratch home, the download manager trusting the test authority. */
	class DownloadHost final
	{
		public:

			explicit DownloadHost (const std::filesystem::path & authority)
			{
				::setenv("HOME", m_home.path().c_str(), 1);
				::unsetenv("XDG_CONFIG_HOME");
				::unsetenv("XDG_CACHE_HOME");
				::unsetenv("XDG_DATA_HOME");

				const auto settings = m_home.write("settings.json",
					"{ \"Core\" : { \"Net\" : { \"CABundleFile\" : \"" + authority.string() + "\" } } }");
				m_items = {"HTTPSClientBench", "-q", "--disable-settings-autosave", "--settings-filepath", settings.string()};

				for ( const auto & item : m_items )
				{
					m_argv.push_back(item.c_str());
				}

				const Ovl::Identification identification{"HTTPSClientBench", Ovl::Base::Version{1, 0, 0}, "Ovalis", "ovalis.example"};
				m_services = std::make_unique< Ovl::PrimaryServices >(static_cast< int >(m_argv.size()), m_argv.data(), identification);
				m_ready = m_services->initialize() && m_services->netManager().enabled();
			}

			DownloadHost (const DownloadHost &) = delete;
			DownloadHost & operator= (const DownloadHost &) = delete;

			~DownloadHost ()
			{
				m_services->terminate();
			}

			[[nodiscard]]
			bool ready () const noexcept { return m_ready; }

			/* Downloads the URL through the manager, dispatching on this (main) thread until it ends; the file's size, 0 on failure. */
			uint64_t
			fetch (const std::string & url)
			{
				auto & manager = m_services->netManager();
				const int ticket = manager.download(URI{url});

				if ( ticket == 0 )
				{
					return 0;
				}

				auto status = manager.downloadStatus(ticket);

				while ( status == Ovl::Net::DownloadStatus::Pending || status == Ovl::Net::DownloadStatus::Transferring )
				{
					std::this_thread::sleep_for(std::chrono::microseconds{500});
					manager.dispatchCompleted();
					status = manager.downloadStatus(ticket);
				}

				std::error_code error;
				const auto bytes = status == Ovl::Net::DownloadStatus::Done ? std::filesystem::file_size(manager.downloadedFilepath(ticket), error) : 0;

				/* Every round transfers: nothing stays in the cache. */
				manager.clearCache();

				return error ? 0 : bytes;
			}

		private:

			Ovl::Tests::ScratchDirectory m_home;
			std::vector< std::string > m_items;
			std::vector< const char * > m_argv;
			std::unique_ptr< Ovl::PrimaryServices > m_services;
			bool m_ready{false};
	};

	void
	recordThroughput (benchmark::State & state)
	{
		state.SetBytesProcessed(static_cast< int64_t >(state.iterations()) * static_cast< int64_t >(LocalSite::LargeFileBytes));
	}

	/* A 256 MiB file from the local nginx through the download manager: ticket, pool worker, cache file, dispatch. */
	void
	BM_DownloadManagerLargeFile (benchmark::State & state)
	{
		auto & local = site();

		if ( !local.ready )
		{
			state.SkipWithError("the local nginx or the test certificates are unavailable");

			return;
		}

		const auto url = local.largeFileURL();
		DownloadHost host{local.certificates.authority()};

		if ( !host.ready() )
		{
			state.SkipWithError("the download manager did not start");

			return;
		}

		int round = 0;

		for ( auto _ : state )
		{
			/* A new query each round: a URL already cached would be served without a transfer. */
			if ( host.fetch(url + "?round=" + std::to_string(++round)) != LocalSite::LargeFileBytes )
			{
				state.SkipWithError("download failed");

				return;
			}
		}

		recordThroughput(state);
	}

	/* The same file through the HTTPS client alone, into a file. */
	void
	BM_HTTPSClientLargeFile (benchmark::State & state)
	{
		auto & local = site();

		if ( !local.ready )
		{
			state.SkipWithError("the local nginx or the test certificates are unavailable");

			return;
		}

		const auto url = local.largeFileURL();
		HTTPSClientOptions options;
		options.useEnvironmentProxy = false;
		const HTTPSClient client{local.context, options};
		const Ovl::Tests::ScratchDirectory scratch;
		const auto destination = scratch / "large.bin";

		for ( auto _ : state )
		{
			if ( !client.download(URI{url}, destination, nullptr) || std::filesystem::file_size(destination) != LocalSite::LargeFileBytes )
			{
				state.SkipWithError("download failed");

				return;
			}
		}

		recordThroughput(state);
	}

	/* The reference: the curl program fetching the same file into a file (one process per round, new connection each time). */
	void
	BM_CurlLargeFile (benchmark::State & state)
	{
		auto & local = site();

		if ( !local.ready || !Ovl::Tests::toolAvailable("curl") )
		{
			state.SkipWithError("the local nginx, the test certificates or curl are unavailable");

			return;
		}

		const auto url = local.largeFileURL();
		const Ovl::Tests::ScratchDirectory scratch;
		const auto destination = scratch / "large.bin";

		for ( auto _ : state )
		{
			if ( Ovl::Tests::runTool({"curl", "--silent", "--fail", "--noproxy", "*", "--cacert", local.certificates.authority().string(),
					"--output", destination.string(), url}) != 0 || std::filesystem::file_size(destination) != LocalSite::LargeFileBytes )
			{
				state.SkipWithError("curl failed");

				return;
			}
		}

		recordThroughput(state);
	}
}

BENCHMARK(BM_RequestWithConnectionReuse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RequestWithoutConnectionReuse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DownloadManagerLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_HTTPSClientLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CurlLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
