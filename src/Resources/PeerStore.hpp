#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "Base/Network/URI.hpp"

namespace Ovl
{
	class FileSystem;

	namespace Base
	{
		class ThreadPool;

		namespace Network
		{
			class HTTPResponse;
			struct DownloadReport;
		}
	}
}

namespace Ovl::Resources
{
	/**
	 * @brief The client side of resource sharing with one peer engine: reads its sharing index, builds the URLs of its
	 * files and copies files or directories of its data stores into this engine's data stores in the background, each
	 * verified by the SHA-256 the peer computes for it.
	 * @note A copy never replaces a local file whose content differs from the peer's: that file is reported and kept.
	 * fetch(), status(), cancel(), fetchIndex() and fileURL() may be called from any thread; one fetch runs at a time on
	 * a pool worker. Messages go under "ResourcePeerStore"; the bearer token is never traced.
	 */
	class PeerStore final
	{
		public:

			static constexpr auto TracerTag{"ResourcePeerStore"};

			/** @brief Error messages kept in the status at most. */
			static constexpr size_t MaxKeptErrors{20};

			/** @brief How long a file's digest is asked for while the peer answers 503. */
			static constexpr auto DigestWaitSeconds{120};

			/** @brief One file named by the peer: its path relative to "data-stores" and its size when given. */
			struct RemoteFile
			{
				std::string path;
				std::optional< uint64_t > size;
			};

			/** @brief Builds the TLS context and the two clients; sends nothing. */
			PeerStore (const FileSystem & fileSystem, std::shared_ptr< Base::ThreadPool > threadPool, const Base::Network::URI & peerURL, std::string bearerToken);

			PeerStore (const PeerStore & copy) = delete;
			PeerStore (PeerStore && other) = delete;
			PeerStore & operator= (const PeerStore & copy) = delete;
			PeerStore & operator= (PeerStore && other) = delete;

			/** @brief Raises the cancel flag and waits until no fetch runs. */
			~PeerStore ();

			/** @brief The peer URL, without trailing "/", its user information masked: the form traces and answers show. */
			[[nodiscard]]
			const std::string & url () const noexcept { return m_shownURL; }

			/** @brief The peer URL + "/files/" + the path percent-encoded. */
			[[nodiscard]]
			std::string fileURL (const std::string & path) const;

			/** @brief A GET of the peer URL + path (beginning with "/"), with the token and the cancel flag. */
			[[nodiscard]]
			std::optional< std::pair< Base::Network::HTTPResponse, std::string > > get (const std::string & path, Base::Network::DownloadReport & report) const;

			/** @brief The peer's sharing index; nothing (traced) when it cannot be read or is not a JSON object. */
			[[nodiscard]]
			std::optional< Json::Value > fetchIndex () const;

			/**
			 * @brief Starts copying a file or a directory (relative to "data-stores"; empty: everything) in the background.
			 * @return false when there is no thread pool or a fetch is already running.
			 */
			bool fetch (const std::string & path);

			/** @brief The state of the last fetch as a JSON object. */
			[[nodiscard]]
			Json::Value status () const;

			/** @brief Stops a running fetch at its next read; does not wait. */
			void cancel () noexcept { m_cancel.store(true); }

		private:

			struct Impl;

			void reportError (const std::string & message);

			[[nodiscard]]
			std::optional< std::vector< RemoteFile > > remoteFiles (const std::string & path, bool & truncated) const;

			[[nodiscard]]
			std::optional< std::filesystem::path > destinationRoot () const;

			void runFetch (const std::string & path);

			void fetchFile (const std::filesystem::path & root, const RemoteFile & file);

			/** @brief The peer's digest of a file, waiting while it answers 503; nothing when it gives none. */
			[[nodiscard]]
			std::optional< std::string > remoteDigest (const std::string & path) const;

			/** @brief The header lines every request carries. */
			[[nodiscard]]
			std::vector< std::pair< std::string, std::string > > authorizationHeaders () const;

			const FileSystem & m_fileSystem;
			std::shared_ptr< Base::ThreadPool > m_threadPool;
			std::string m_url;
			std::string m_shownURL;
			std::string m_bearerToken;
			std::unique_ptr< Impl > m_impl;
			mutable std::mutex m_mutex;
			std::condition_variable m_idle;
			std::string m_request;
			std::string m_currentFile;
			std::vector< std::string > m_errors;
			uint64_t m_currentBytes{0};
			uint64_t m_currentTotal{0};
			uint64_t m_bytesReceived{0};
			uint64_t m_filesListed{0};
			uint64_t m_filesFetched{0};
			uint64_t m_filesKept{0};
			uint64_t m_filesFailed{0};
			bool m_running{false};
			bool m_truncatedListing{false};
			std::atomic< bool > m_cancel{false};
	};
}
