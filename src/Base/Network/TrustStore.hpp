#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "ASIO.hpp"
#include <asio/ssl/context.hpp>

namespace Ovl::Base::Network
{
	/**
	 * @brief Fills the certificate store of a client TLS context with the certificate authorities that outgoing
	 * connections verify their peers against.
	 * @note Stateless. Call on the thread that starts the owning service, before the context serves any connection.
	 * Failures are traced at severity Error under "Network::TrustStore" and reported by false; the context keeps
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

			/** @brief The number of certificates (not revocation lists) now in the context's store. */
			[[nodiscard]]
			static uint64_t certificateCount (asio::ssl::context & context) noexcept;
	};
}
