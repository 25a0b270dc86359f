/*
 * Prepares the settings first, then lets each test start the server and the client separately.
 * Both ends draw on the same certificates: the server presents the one for localhost, and the
 * client gets their authority as its CA bundle. startServer must run before url, and startClient
 * before finishes or settles, because these dereference the pointers without a check.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "Base/Network/URI.hpp"
#include "Base/ThreadPool.hpp"
#include "FileSystem.hpp"
#include "Identification.hpp"
#include "Net/APIClient.hpp"
#include "PlatformSpecific/UserInfo.hpp"
#include "Settings.hpp"
#include "Support/CommandLine.hpp"
#include "Support/Eventually.hpp"
#include "Support/LocalServers.hpp"
#include "Support/TLSTestServer.hpp"
#include "Support/TestCertificatesFixture.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Tests
{
	/* The services an API client needs, a CA of its own and a server whose answers the test chooses. */
	class APIClientHarness : public TestCertificatesFixture
	{
		protected:

			void
			setUpWithCertificates () override
			{
				m_commandLine->initialize();
				m_fileSystem = std::make_unique< FileSystem >(*m_commandLine, m_userInfo, m_identification, false);
				m_settings = std::make_unique< Settings >(*m_commandLine, *m_fileSystem, "1.0.0");
				m_settings->setValue(Net::APIClient::CABundleFileKey, s_certificates->authority().string());
				m_settings->setValue(Net::APIClient::TimeoutSecondsKey, int64_t{20});
			}

			void
			TearDown () override
			{
				// A test that never called startClient has no client to terminate.
				if ( m_client != nullptr )
				{
					m_client->terminate();
				}
			}

			/* Starts the client (with two workers unless told otherwise). */
			Net::APIClient &
			startClient (size_t workers = 2)
			{
				// With 0 workers no pool is made, so on a first call the client gets a null one.
				if ( workers > 0 )
				{
					m_pool = std::make_shared< Base::ThreadPool >(workers);
				}

				m_client = std::make_unique< Net::APIClient >(*m_settings, m_pool);
				EXPECT_TRUE(m_client->initialize());

				return *m_client;
			}

			/* Starts the server with a handler. */
			TLSTestServer &
			startServer (TLSTestServer::Handler handler)
			{
				// A second call replaces the server, and references returned earlier then dangle.
				m_server = std::make_unique< TLSTestServer >(s_certificates->certificate("localhost"), s_certificates->key("localhost"), std::move(handler));
				EXPECT_NE(m_server->port(), 0);

				return *m_server;
			}

			/* Dispatches on this (main) thread until the ticket has ended. */
			bool
			finishes (int ticket)
			{
				return eventually([this, ticket] {
					m_client->dispatchCompleted();
					const auto status = m_client->requestStatus(ticket);

					return status == Net::APIRequestStatus::Done || status == Net::APIRequestStatus::Error || status == Net::APIRequestStatus::Cancelled;
				});
			}

			/* Dispatches until nothing is in flight and the last dispatch has seen it. */
			bool
			settles ()
			{
				return eventually([this] {
					// A request may end between this dispatch and the count below, so a count of
					// zero does not prove that its completion was dispatched. The extra dispatch
					// after a successful wait covers that case, and the comma operator makes its
					// result true.
					m_client->dispatchCompleted();

					return m_client->inFlightCount() == 0;
				}) && (m_client->dispatchCompleted(), true);
			}

			[[nodiscard]]
			Base::Network::URI
			url (const std::string & path) const
			{
				return Base::Network::URI{m_server->url(path)};
			}

			TraceCapture m_traces;
			CommandLine m_commandLine{{}};
			PlatformSpecific::UserInfo m_userInfo;
			Identification m_identification{"APIClientTest", Base::Version{1, 0, 0}, "Ovalis", "ovalis.example"};
			std::unique_ptr< FileSystem > m_fileSystem;
			std::unique_ptr< Settings > m_settings;
			std::shared_ptr< Base::ThreadPool > m_pool;
			std::unique_ptr< TLSTestServer > m_server;
			// Declared last, so it is destroyed first, while the settings, pool and server still
			// exist.
			std::unique_ptr< Net::APIClient > m_client;
	};
}
