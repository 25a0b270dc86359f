#include <benchmark/benchmark.h>

#include <memory>

#include "Base/Network/HTTPSClient.hpp"
#include "Base/Network/TrustStore.hpp"
#include "Support/LocalServers.hpp"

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
}

BENCHMARK(BM_RequestWithConnectionReuse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RequestWithoutConnectionReuse)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
