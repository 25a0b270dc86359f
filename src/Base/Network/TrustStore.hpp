#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "ASIO.hpp"
#include <asio/ssl/context.hpp>

namespace Ovl::Base::Network
{
	/**
	 * @brief Fills the certificate store of a client TLS context with the certificate authorities that outgoing
	 * connections verify their peers against.
	 * @note The apply functions are stateless: call them on the thread that starts the owning service, before the
	 * context serves any connection. shareSystemTrustStore() and loadClientTrust() may be called from any thread: the
	 * system bundle is parsed once per process and its store shared by the contexts that use it alone. Failures are traced at severity Error under "Network::TrustStore" and reported by false; the context keeps
	 * what it held before (plus the certificates of a partly loaded bundle).
	 */
	class TrustStore final
	{
		public:

			/** @brief The system bundle files, tried in this order: the first that exists is loaded. */
			static constexpr const char * SystemBundleFiles[]{"/etc/ssl/cert.pem", "/etc/ssl/certs/ca-certificates.crt"};

			TrustStore () = delete;

			/**
			 * @brief Adds the certificates of the system bundle (the first existing file of SystemBundleFiles).
			 * @return false, with the messages of applyCABundleFile(), when none exists or the one found does not load.
			 */
			static bool applySystemTrustStore (asio::ssl::context & context);

			/**
			 * @brief Adds the certificates of the first existing regular file among the candidates.
			 * @return false when none exists (the missing-file message names the first candidate) or it does not load.
			 */
			static bool applyFirstCABundleFile (asio::ssl::context & context, std::span< const std::filesystem::path > candidates);

			/** @brief Adds every certificate of a PEM bundle file. @return true when the whole file was read and every certificate added. */
			static bool applyCABundleFile (asio::ssl::context & context, const std::filesystem::path & path);

			/** @brief What loadClientTrust() managed. */
			struct ClientTrust
			{
				/** @brief The system bundle loaded: without it the context trusts nothing. */
				bool systemLoaded{false};
				/** @brief The extra bundle loaded (true when none was asked for). */
				bool extraLoaded{true};
			};

			/** @brief True when one of SystemBundleFiles exists as a regular file (nothing is read). */
			[[nodiscard]]
			static bool systemTrustStoreAvailable () noexcept;

			/**
			 * @brief Makes the context use the store of the system bundle, parsed on the process's first call and shared
			 * with every context given it (they must not add certificates of their own afterwards). Any thread.
			 * @return false when the system bundle does not load (traced on the first call only; the result is kept).
			 */
			static bool shareSystemTrustStore (asio::ssl::context & context);

			/**
			 * @brief Fills the trust of a client context: the shared system store, or, with an extra bundle, a store of
			 * the context's own holding the system bundle and that bundle. Any thread, before the context's first connection.
			 */
			static ClientTrust loadClientTrust (asio::ssl::context & context, const std::filesystem::path & extraBundle);

			/**
			 * @brief A loader for HTTPSClientOptions::prepareTrust: loadClientTrust() on the context when the client first
			 * connects, traced (Info) with the number of certificates. The context must outlive the loader.
			 */
			[[nodiscard]]
			static std::function< bool () > loaderOnFirstUse (asio::ssl::context & context, std::filesystem::path extraBundle);

			/** @brief The number of certificates (not revocation lists) now in the context's store. */
			[[nodiscard]]
			static uint64_t certificateCount (asio::ssl::context & context) noexcept;
	};
}
