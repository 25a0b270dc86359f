#include "TrustStore.hpp"

#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "Base/IO.hpp"
#include "Base/Logging.hpp"

namespace Ovl::Base::Network
{
	namespace
	{
		constexpr auto TracerTag{"Network::TrustStore"};

		/* OpenSSL decodes a certificate's extensions (key identifiers, constraints) into the certificate
		 * itself the first time a verification looks at them. The store's certificates are shared by every
		 * connection of the context, and that first decoding writes fields that concurrent handshakes on
		 * other threads read: decode them all now, while the store is still filled by one thread. */
		void
		cacheCertificateExtensions (asio::ssl::context & context) noexcept
		{
			auto * store = SSL_CTX_get_cert_store(context.native_handle());

			if ( store == nullptr )
			{
				return;
			}

			auto * objects = X509_STORE_get0_objects(store);
			const auto total = objects != nullptr ? sk_X509_OBJECT_num(objects) : 0;

			for ( int index = 0; index < total; ++index )
			{
				if ( auto * certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, index)); certificate != nullptr )
				{
					/* A purpose of -1 checks nothing; it only fills the certificate's extension cache. */
					static_cast< void >(X509_check_purpose(certificate, -1, 0));
				}
			}
		}
	}

	bool
	TrustStore::systemTrustStoreAvailable () noexcept
	{
		for ( const auto * candidate : SystemBundleFiles )
		{
			std::error_code errorCode;

			if ( std::filesystem::is_regular_file(candidate, errorCode) )
			{
				return true;
			}
		}

		return false;
	}

	bool
	TrustStore::shareSystemTrustStore (asio::ssl::context & context)
	{
		/* Parsing the system bundle costs tens of milliseconds: once per process, kept for its whole life. */
		static std::once_flag s_loaded;
		static X509_STORE * s_store{nullptr};

		std::call_once(s_loaded, [] () {
			asio::ssl::context loader{asio::ssl::context::tls_client};

			if ( applySystemTrustStore(loader) )
			{
				auto * store = SSL_CTX_get_cert_store(loader.native_handle());

				if ( store != nullptr && X509_STORE_up_ref(store) == 1 )
				{
					s_store = store;
				}
			}
		});

		if ( s_store == nullptr )
		{
			return false;
		}

		/* The context takes a reference of its own; lookups in a shared store are locked by OpenSSL. */
		SSL_CTX_set1_cert_store(context.native_handle(), s_store);

		return true;
	}

	TrustStore::ClientTrust
	TrustStore::loadClientTrust (asio::ssl::context & context, const std::filesystem::path & extraBundle)
	{
		ClientTrust trust;

		if ( extraBundle.empty() )
		{
			trust.systemLoaded = shareSystemTrustStore(context);

			return trust;
		}

		/* The extra certificates must not reach the shared store: this context parses the system bundle into its own. */
		trust.systemLoaded = applySystemTrustStore(context);
		trust.extraLoaded = trust.systemLoaded && applyCABundleFile(context, extraBundle);

		return trust;
	}

	std::function< bool () >
	TrustStore::loaderOnFirstUse (asio::ssl::context & context, std::filesystem::path extraBundle)
	{
		return [&context, extraBundle = std::move(extraBundle)] () {
			const auto trust = loadClientTrust(context, extraBundle);

			if ( !trust.systemLoaded )
			{
				return false;
			}

			Logging::log(Severity::Info, TracerTag, "Trust store loaded on first use: " + std::to_string(certificateCount(context)) + " trusted CA certificates.");

			return true;
		};
	}

	bool
	TrustStore::applySystemTrustStore (asio::ssl::context & context)
	{
		const std::vector< std::filesystem::path > candidates{std::begin(SystemBundleFiles), std::end(SystemBundleFiles)};

		return applyFirstCABundleFile(context, candidates);
	}

	bool
	TrustStore::applyFirstCABundleFile (asio::ssl::context & context, std::span< const std::filesystem::path > candidates)
	{
		if ( candidates.empty() )
		{
			Logging::log(Severity::Error, TracerTag, "applyFirstCABundleFile(), no CA bundle file to try !");

			return false;
		}

		for ( const auto & candidate : candidates )
		{
			std::error_code errorCode;

			if ( std::filesystem::is_regular_file(candidate, errorCode) )
			{
				return applyCABundleFile(context, candidate);
			}
		}

		/* None exists: the first one is reported missing. */
		return applyCABundleFile(context, candidates.front());
	}

	bool
	TrustStore::applyCABundleFile (asio::ssl::context & context, const std::filesystem::path & path)
	{
		std::error_code statusError;

		if ( !std::filesystem::is_regular_file(path, statusError) )
		{
			Logging::log(Severity::Error, TracerTag, "applyCABundleFile(), the CA bundle file '" + path.string() + "' does not exist !");

			return false;
		}

		std::string content;

		if ( !IO::fileGetContents(path, content) )
		{
			Logging::log(Severity::Error, TracerTag, "applyCABundleFile(), unable to read the CA bundle file '" + path.string() + "' !");

			return false;
		}

		/* The data pointer of an empty string is valid: an empty file then fails like a file without a certificate,
		 * where a null pointer would make the loader skip it as a success. */
		asio::error_code loadError;
		context.add_certificate_authority(asio::const_buffer{content.data(), content.size()}, loadError);

		if ( loadError )
		{
			Logging::log(Severity::Error, TracerTag, "applyCABundleFile(), unable to load the CA bundle file '" + path.string() + "' : " + IO::systemErrorText(loadError));

			return false;
		}

		cacheCertificateExtensions(context);

		return true;
	}

	uint64_t
	TrustStore::certificateCount (asio::ssl::context & context) noexcept
	{
		auto * store = SSL_CTX_get_cert_store(context.native_handle());

		if ( store == nullptr )
		{
			return 0;
		}

		auto * objects = X509_STORE_get0_objects(store);

		if ( objects == nullptr )
		{
			return 0;
		}

		uint64_t count = 0;
		const auto total = sk_X509_OBJECT_num(objects);

		for ( int index = 0; index < total; ++index )
		{
			if ( X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, index)) == X509_LU_X509 )
			{
				++count;
			}
		}

		return count;
	}
}
