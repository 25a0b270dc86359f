#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "Base/IO.hpp"

namespace Ovl
{
	class FileSystem;

	namespace Base
	{
		class ThreadPool;

		namespace Network
		{
			class HTTPServer;
			class HTTPServerConnection;
		}
	}
}

namespace Ovl::Resources
{
	/**
	 * @brief The read-only HTTP server through which peer engines read this engine's data stores: the sharing index
	 * ("/index.json"), recursive listings ("/list/<dir>"), files with byte ranges ("/files/<path>") and their SHA-256
	 * ("/sha256/<path>"). GET and HEAD only.
	 * @note Paths are relative to the "data-stores" directories of the data directories, opened beneath them (a symbolic
	 * link never leads out); no path with a component beginning with "." is served, and only the files the sharing
	 * index names are listed and served. The index, listings and digests are computed on the thread pool, never on
	 * the network thread. start(), isRunning(), baseURL() and destruction on the owner's (main) thread.
	 * Messages go under "ResourceSharingServer"; the bearer token is never traced.
	 */
	class SharingServer final
	{
		public:

			static constexpr auto TracerTag{"ResourceSharingServer"};

			/** @brief Digest jobs in flight at most; further digest requests are answered 503. */
			static constexpr size_t MaxDigestJobs{4};
			/** @brief Index and listing jobs in flight at most; further such requests are answered 503. */
			static constexpr size_t MaxDocumentJobs{4};
			/** @brief Files of one listing at most (the answer then says "truncated"). */
			static constexpr size_t MaxListingEntries{100000};
			/** @brief The read size of a digest. */
			static constexpr size_t HashingChunkBytes{1048576};
			/** @brief The delay announced with a 503. */
			static constexpr uint32_t RetryAfterSeconds{5};
			static constexpr auto DefaultAddress{"127.0.0.1"};

			/** @brief The sharing index text. */
			using IndexProvider = std::function< std::string () >;
			/** @brief The paths, relative to "data-stores", of the files that may be served. */
			using SharedPathsProvider = std::function< std::shared_ptr< const std::unordered_set< std::string > > () >;

			/**
			 * @param sharedPaths Without it every file that is not a dot-file is shared (tests of the protocol alone).
			 */
			SharingServer (const FileSystem & fileSystem, std::shared_ptr< Base::ThreadPool > threadPool, IndexProvider indexProvider, SharedPathsProvider sharedPaths = {});

			SharingServer (const SharingServer & copy) = delete;
			SharingServer (SharingServer && other) = delete;
			SharingServer & operator= (const SharingServer & copy) = delete;
			SharingServer & operator= (SharingServer && other) = delete;

			/** @brief Stops the server, then waits for the jobs in flight. */
			~SharingServer ();

			/**
			 * @brief Listens on the address and port, requiring the token when it is not empty.
			 * @return true when listening (also when it already was); false after a trace (bad address, a non-loopback
			 * address without a token, a port in use).
			 */
			bool start (const std::string & address, uint16_t port, std::string bearerToken);

			[[nodiscard]]
			bool isRunning () const;

			/** @brief "http://address:port" while listening; empty otherwise. */
			[[nodiscard]]
			std::string baseURL () const;

			/** @brief The content type of a file by its extension, letter case ignored. */
			[[nodiscard]]
			static std::string_view contentType (const std::filesystem::path & filepath);

			/** @brief 64 lower-case hexadecimal digits, or nothing when the file cannot be read or the cancel flag rises. */
			[[nodiscard]]
			static std::optional< std::string > fileSHA256 (const std::filesystem::path & filepath, const std::atomic< bool > * cancel);

			/** @brief A request path opened beneath the data stores. */
			struct Resolved
			{
				/** @brief The directory (O_PATH) or the regular file (open for reading). */
				Base::IO::FileDescriptor file;
				/** @brief The normal relative path ("/" separated, empty for the root). */
				std::string relative;
			};

			/**
			 * @brief A request path, still percent-encoded, opened beneath the first data directory's "data-stores" that
			 * holds it as a directory (or a regular file), in one resolution that no symbolic link leads out of: nothing for
			 * an escape, a dot component, a NUL or a backslash. What is sent is read from the descriptor, never by the path.
			 */
			[[nodiscard]]
			std::optional< Resolved > resolve (std::string_view encodedPath, bool directoryWanted) const;

		private:

			/** @brief The kinds of jobs the network thread hands to the pool. */
			enum class JobKind : uint8_t
			{
				Document,
				Digest
			};

			void handleRequest (const std::shared_ptr< Base::Network::HTTPServerConnection > & connection);

			/** @brief Whether a relative path may be served: no dot component and, with a provider, named by the index. */
			[[nodiscard]]
			bool isServable (const std::string & relativePath, const std::unordered_set< std::string > * shared) const;

			/**
			 * @brief Runs a job on the pool that computes an answer, then sends it from the network thread.
			 * @note Answers 503 at once when there is no pool or too many jobs of that kind are in flight.
			 */
			void runOffThread (const std::shared_ptr< Base::Network::HTTPServerConnection > & connection, JobKind kind, std::function< std::function< void (Base::Network::HTTPServerConnection &) > () > job);

			/** @brief The listing answer of a directory (a pool worker). */
			[[nodiscard]]
			std::function< void (Base::Network::HTTPServerConnection &) > buildListing (const std::filesystem::path & directory, const std::string & prefix) const;

			const FileSystem & m_fileSystem;
			std::shared_ptr< Base::ThreadPool > m_threadPool;
			IndexProvider m_indexProvider;
			SharedPathsProvider m_sharedPaths;
			std::unique_ptr< Base::Network::HTTPServer > m_server;
			mutable std::mutex m_mutex;
			std::condition_variable m_jobsDone;
			size_t m_digestJobs{0};
			size_t m_documentJobs{0};
	};
}
