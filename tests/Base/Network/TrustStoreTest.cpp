/*
 * Checks how CA certificates get into an asio TLS context: from a bundle file, from the first
 * usable candidate, or from the system store. Most checks compare certificateCount() before and
 * after a load, and failures are told apart by the exact log message. The later tests cover
 * sharing: contexts with only system trust use one OpenSSL store, while a context with an extra
 * bundle has its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <openssl/ssl.h>

#include "Base/Network/TrustStore.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/LocalServers.hpp"
#include "Support/TestCertificatesFixture.hpp"

using namespace Ovl::Base;
using namespace Ovl::Base::Network;

namespace
{
	constexpr auto TracerTag{"Network::TrustStore"};

	class TrustStoreTest : public Ovl::Tests::TestCertificatesFixture
	{
		protected:

			static std::string
			pem (const std::filesystem::path & path)
			{
				return Ovl::Tests::ScratchDirectory::read(path);
			}

			// Belongs to the fixture, so each test starts with a new context and an empty store.
			asio::ssl::context m_context{asio::ssl::context::tls_client};
			Ovl::Tests::ScratchDirectory m_scratch;
	};
}

TEST_F(TrustStoreTest, FreshContextHoldsNoCertificate)
{
	EXPECT_EQ(TrustStore::certificateCount(m_context), 0u);
}

TEST_F(TrustStoreTest, BundleOfSeveralCertificatesLoadsThemAll)
{
	// PEM blocks can simply be joined into one file. The count includes the two leaf certificates,
	// so the loader does not keep authorities only.
	const auto bundle = m_scratch.write("bundle.pem", pem(s_certificates->authority()) + pem(s_certificates->certificate("localhost")) + pem(s_certificates->certificate("other")));

	ASSERT_TRUE(TrustStore::applyCABundleFile(m_context, bundle));
	EXPECT_EQ(TrustStore::certificateCount(m_context), 3u);
}

TEST_F(TrustStoreTest, MissingBundleOrDirectoryIsReportedAsMissing)
{
	// A directory exists but is not a regular file, and it gets the same message as an absent
	// path.
	for ( const auto & path : {m_scratch / "absent.pem", m_scratch.path()} )
	{
		const Ovl::Tests::CapturedLog log;

		EXPECT_FALSE(TrustStore::applyCABundleFile(m_context, path));
		EXPECT_EQ(log.count(Severity::Error, TracerTag, "applyCABundleFile(), the CA bundle file '" + path.string() + "' does not exist !"), 1u) << path;
	}
}

TEST_F(TrustStoreTest, UnloadableBundleLeavesTheStoreUnchanged)
{
	// An empty file, text without a PEM block, and a well-formed PEM frame whose content is no
	// certificate.
	const std::vector< std::string > contents{"", "not a certificate\n", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"};

	for ( const auto & content : contents )
	{
		const auto path = m_scratch.write("bad.pem", content);
		const Ovl::Tests::CapturedLog log;

		EXPECT_FALSE(TrustStore::applyCABundleFile(m_context, path));
		// Stops the test here if nothing was logged, since front() needs an entry.
		ASSERT_EQ(log.size(), 1u);
		EXPECT_TRUE(log.entries().front().message.starts_with("applyCABundleFile(), unable to load the CA bundle file '" + path.string() + "' : ")) << log.entries().front().message;
		// The context is reused by all rounds, so a certificate left by an earlier one would show
		// here too.
		EXPECT_EQ(TrustStore::certificateCount(m_context), 0u);
	}
}

TEST_F(TrustStoreTest, CertificatesBeforeABrokenOneStay)
{
	// Certificates are added as they are read, so the valid first one is in the store before the
	// broken second one fails. A false result therefore does not mean an unchanged store.
	const auto path = m_scratch.write("partial.pem", pem(s_certificates->authority()) + "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");

	EXPECT_FALSE(TrustStore::applyCABundleFile(m_context, path));
	EXPECT_EQ(TrustStore::certificateCount(m_context), 1u);
}

TEST_F(TrustStoreTest, UnreadableBundleIsReported)
{
	if ( ::geteuid() == 0 )
	{
		GTEST_SKIP() << "permissions do not stop the superuser";
	}

	const auto path = m_scratch.write("locked.pem", pem(s_certificates->authority()));
	// The file still exists, so the failure must be reported as unreadable and not as missing.
	std::filesystem::permissions(path, std::filesystem::perms::none);
	const Ovl::Tests::CapturedLog log;

	EXPECT_FALSE(TrustStore::applyCABundleFile(m_context, path));
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "applyCABundleFile(), unable to read the CA bundle file '" + path.string() + "' !"), 1u);
}

TEST_F(TrustStoreTest, FirstExistingCandidateIsLoaded)
{
	// The absent first entry must be passed over without making the call fail.
	const std::vector< std::filesystem::path > candidates{m_scratch / "absent.pem", s_certificates->authority()};

	EXPECT_TRUE(TrustStore::applyFirstCABundleFile(m_context, candidates));
	EXPECT_EQ(TrustStore::certificateCount(m_context), 1u);

	const std::vector< std::filesystem::path > missing{m_scratch / "first.pem", m_scratch / "second.pem"};
	const Ovl::Tests::CapturedLog log;

	EXPECT_FALSE(TrustStore::applyFirstCABundleFile(m_context, missing));
	// When no candidate exists, the error names the first one in the list.
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "applyCABundleFile(), the CA bundle file '" + missing.front().string() + "' does not exist !"), 1u);
}

TEST_F(TrustStoreTest, SystemStoreFallsBackToTheDebianBundle)
{
	const bool anyBundle = std::filesystem::is_regular_file(TrustStore::SystemBundleFiles[0]) || std::filesystem::is_regular_file(TrustStore::SystemBundleFiles[1]);

	if ( !anyBundle )
	{
		GTEST_SKIP() << "no system bundle on this machine";
	}

	EXPECT_TRUE(TrustStore::applySystemTrustStore(m_context));
	// A low bar on purpose: the number of system authorities differs between machines, but a real
	// bundle holds far more than a test file.
	EXPECT_GT(TrustStore::certificateCount(m_context), 10u);
}

TEST_F(TrustStoreTest, SystemStoreIsParsedOnceAndSharedUnlessAContextAddsABundle)
{
	ASSERT_TRUE(TrustStore::systemTrustStoreAvailable());

	asio::ssl::context first{asio::ssl::context::tls_client};
	asio::ssl::context second{asio::ssl::context::tls_client};

	ASSERT_TRUE(TrustStore::shareSystemTrustStore(first));
	ASSERT_TRUE(TrustStore::shareSystemTrustStore(second));
	// Comparing the pointers proves that both contexts hold the same store object, which equal
	// counts could not.
	EXPECT_EQ(SSL_CTX_get_cert_store(first.native_handle()), SSL_CTX_get_cert_store(second.native_handle()));

	const auto systemCount = TrustStore::certificateCount(first);
	EXPECT_GT(systemCount, 10u);

	/* An extra bundle gets a store of the context's own: the shared one never sees the extra authority. */
	const auto trust = TrustStore::loadClientTrust(m_context, s_certificates->authority());
	EXPECT_TRUE(trust.systemLoaded);
	EXPECT_TRUE(trust.extraLoaded);
	EXPECT_NE(SSL_CTX_get_cert_store(m_context.native_handle()), SSL_CTX_get_cert_store(first.native_handle()));
	// The context has the system's certificates plus the test authority: 140 system entries would
	// give 141. The shared store must still have 140, or the extra authority would be trusted by
	// every context using it.
	EXPECT_EQ(TrustStore::certificateCount(m_context), systemCount + 1);
	EXPECT_EQ(TrustStore::certificateCount(second), systemCount);

	/* The shared store outlives the contexts that used it. */
	{
		asio::ssl::context transient{asio::ssl::context::tls_client};
		ASSERT_TRUE(TrustStore::shareSystemTrustStore(transient));
	}
	// OpenSSL counts references to a store, so destroying the transient context drops one
	// reference and leaves the certificates in place for the others.
	EXPECT_EQ(TrustStore::certificateCount(second), systemCount);
}

TEST_F(TrustStoreTest, FirstUseLoaderReportsTheCountAndAMissingExtraBundle)
{
	const Ovl::Tests::CapturedLog log;

	const auto loader = TrustStore::loaderOnFirstUse(m_context, {});
	ASSERT_TRUE(loader());
	// The count in the message is compared with the context after loading, so it must be taken
	// once the certificates are in.
	EXPECT_EQ(log.count(Severity::Info, TracerTag, "Trust store loaded on first use: " + std::to_string(TrustStore::certificateCount(m_context)) + " trusted CA certificates."), 1u);

	asio::ssl::context other{asio::ssl::context::tls_client};
	// The two results are independent: a missing extra bundle is reported through extraLoaded,
	// while the system's certificates are still loaded.
	const auto trust = TrustStore::loadClientTrust(other, m_scratch.path() / "missing.pem");
	EXPECT_TRUE(trust.systemLoaded);
	EXPECT_FALSE(trust.extraLoaded);
}
