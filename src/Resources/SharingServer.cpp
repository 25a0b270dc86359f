/*
 * Decides every request on the network thread, but leaves the index text, directory walks and
 * hashing to pool workers. A file or directory path first goes through resolve(), which turns it
 * into an open descriptor, and for files through isServable() against the shared set; after that
 * the content is read through the descriptor. runOffThread() carries a job to a worker and its
 * answer back to the network thread through the server's post(). The counters under m_mutex bound
 * the jobs in flight and tell the destructor when no worker uses this object any more.
 */
#include "SharingServer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <vector>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "Base/Hash.hpp"
#include "Base/IO.hpp"
#include "Base/Network/HTTPServer.hpp"
#include "Base/Network/HTTPServerConnection.hpp"
#include "Base/Network/URI.hpp"
#include "Base/ThreadPool.hpp"
#include "FileSystem.hpp"
#include "Tracer.hpp"
#include "Types.hpp"

namespace Ovl::Resources
{
	namespace
	{
		namespace fs = std::filesystem;

		using Base::Network::HTTPServerConnection;

		constexpr std::string_view IndexPath{"/index.json"};
		constexpr std::string_view FilesPrefix{"/files/"};
		constexpr std::string_view ListPath{"/list"};
		constexpr std::string_view ListPrefix{"/list/"};
		constexpr std::string_view DigestPrefix{"/sha256/"};
		constexpr auto NoStoreHeader{"Cache-Control: no-store\r\n"};
		constexpr auto JSONType{"application/json"};

		[[nodiscard]]
		std::string
		retryAfterHeader ()
		{
			// A complete header line with its own CRLF, like NoStoreHeader: a delay of 5 gives
			// "Retry-After: 5\r\n".
			return "Retry-After: " + std::to_string(SharingServer::RetryAfterSeconds) + "\r\n";
		}

		/** @brief Whether any "/"-separated component begins with "." ("." and ".." included). */
		[[nodiscard]]
		bool
		hasDotComponent (std::string_view path) noexcept
		{
			size_t start = 0;

			// The bound is inclusive: for "a/" the last pass starts at 2, the size, where substr()
			// is still valid and gives an empty component. For "a/.b" the passes see "a", then
			// ".b", and the answer is true.
			while ( start <= path.size() )
			{
				const auto end = path.find('/', start);
				const auto component = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);

				// Doubled, leading or trailing slashes give empty components, on which front()
				// must not be called.
				if ( !component.empty() && component.front() == '.' )
				{
					return true;
				}

				if ( end == std::string_view::npos )
				{
					break;
				}

				start = end + 1;
			}

			return false;
		}

		[[nodiscard]]
		std::string
		toHex (const Base::Hash::SHA256::Digest & digest)
		{
			constexpr std::string_view Digits{"0123456789abcdef"};

			std::string text;
			text.reserve(digest.size() * 2);

			for ( const auto byte : digest )
			{
				// High half first, so the byte 0x3F becomes "3f".
				text.push_back(Digits[byte >> 4]);
				text.push_back(Digits[byte & 0x0F]);
			}

			return text;
		}
	}

	// Keeps a reference to the file system, which must outlive the server. Nothing listens until
	// start().
	SharingServer::SharingServer (const FileSystem & fileSystem, std::shared_ptr< Base::ThreadPool > threadPool, IndexProvider indexProvider, SharedPathsProvider sharedPaths)
		: m_fileSystem{fileSystem}, m_threadPool{std::move(threadPool)}, m_indexProvider{std::move(indexProvider)}, m_sharedPaths{std::move(sharedPaths)}
	{

	}

	SharingServer::~SharingServer ()
	{
		if ( m_server == nullptr )
		{
			return;
		}

		// Read before the stop, which would make it false: a server whose start failed also exists
		// here, and must not be traced as stopped.
		const bool wasListening = m_server->isRunning();

		// Stopping comes before the wait, so that no new request adds a job while the counters
		// drain.
		m_server->stop();

		{
			std::unique_lock< std::mutex > lock{m_mutex};

			// Jobs capture this and post to m_server, so the members may only be destroyed once
			// both counters are back to 0.
			m_jobsDone.wait(lock, [this] { return m_digestJobs == 0 && m_documentJobs == 0; });
		}

		if ( wasListening )
		{
			TraceInfo{TracerTag} << "Resource sharing server stopped.";
		}
	}

	bool
	SharingServer::start (const std::string & address, uint16_t port, std::string bearerToken)
	{
		if ( m_server != nullptr && m_server->isRunning() )
		{
			return true;
		}

		// Noted now because the token is moved into the options below, before the final trace
		// needs this.
		const bool tokenRequired = !bearerToken.empty();

		Base::Network::HTTPServerOptions options;
		options.address = address;
		options.port = port;
		options.bearerToken = std::move(bearerToken);
		options.name = "Resource sharing server";
		options.maxHeaderBytes = 16384;
		options.maxBodyBytes = 0;
		options.maxConnections = 32;

		m_server = std::make_unique< Base::Network::HTTPServer >(std::move(options));

		if ( !m_server->start([this] (const std::shared_ptr< HTTPServerConnection > & connection) { this->handleRequest(connection); }) )
		{
			TraceError{TracerTag} << "The resource sharing server stays closed (see the error above; Core/Resources/Sharing/*).";

			return false;
		}

		TraceSuccess{TracerTag} << "Resource sharing server listening on " << m_server->baseURL() << " (read-only, " << (tokenRequired ? "bearer token required" : "no token: loopback only") << ").";

		return true;
	}

	bool
	SharingServer::isRunning () const
	{
		return m_server != nullptr && m_server->isRunning();
	}

	std::string
	SharingServer::baseURL () const
	{
		if ( m_server == nullptr )
		{
			return {};
		}

		return m_server->baseURL();
	}

	std::string_view
	SharingServer::contentType (const fs::path & filepath)
	{
		auto extension = filepath.extension().string();

		// Only ASCII letters are folded, without the locale: ".PNG" becomes ".png", and other
		// bytes stay as they are.
		for ( auto & character : extension )
		{
			if ( character >= 'A' && character <= 'Z' )
			{
				character = static_cast< char >(character - 'A' + 'a');
			}
		}

		// The keys carry the dot because extension() returns it. The returned views point to
		// string literals, so callers may keep them.
		static constexpr std::array< std::pair< std::string_view, std::string_view >, 13 > Types{{
			{".json", "application/json"},
			{".png", "image/png"},
			{".jpg", "image/jpeg"},
			{".jpeg", "image/jpeg"},
			{".webp", "image/webp"},
			{".ktx2", "image/ktx2"},
			{".gltf", "model/gltf+json"},
			{".glb", "model/gltf-binary"},
			{".usdz", "model/vnd.usdz+zip"},
			{".wav", "audio/wav"},
			{".ogg", "audio/ogg"},
			{".mp3", "audio/mpeg"},
			{".txt", "text/plain; charset=utf-8"}
		}};

		for ( const auto & [known, type] : Types )
		{
			if ( extension == known )
			{
				return type;
			}
		}

		return "application/octet-stream";
	}

	std::optional< std::string >
	SharingServer::fileSHA256 (const fs::path & filepath, const std::atomic< bool > * cancel)
	{
		std::ifstream stream;

		if ( !Base::IO::openInputFile(filepath, stream) )
		{
			return std::nullopt;
		}

		Base::Hash::SHA256 hash;
		std::vector< char > buffer(HashingChunkBytes);

		// The last read usually comes up short and sets the end-of-file state, so gcount() decides
		// what is hashed, not the stream state. A file of 2,500,000 bytes is hashed as 1,048,576
		// twice, then 402,848. An empty file gives the digest of no data.
		while ( stream.good() )
		{
			// Tested once per chunk, so a raised flag takes effect after one read at most.
			if ( cancel != nullptr && cancel->load() )
			{
				return std::nullopt;
			}

			stream.read(buffer.data(), static_cast< std::streamsize >(buffer.size()));

			if ( const auto count = stream.gcount(); count > 0 )
			{
				hash.update(buffer.data(), static_cast< size_t >(count));
			}
		}

		// The loop ends the same way on end of file and on a read error; only bad() tells them
		// apart, and the digest of a partly read file must not be returned.
		if ( stream.bad() )
		{
			return std::nullopt;
		}

		Base::Hash::SHA256::Digest digest{};
		hash.final(digest);

		return toHex(digest);
	}

	std::optional< SharingServer::Resolved >
	SharingServer::resolve (std::string_view encodedPath, bool directoryWanted) const
	{
		const auto decoded = Base::Network::PercentEncoding::decode(encodedPath);

		// Tested after decoding, so that "%2e%2e" is seen as "..", and before normalization, which
		// would fold "a/../b" into "b" and hide the dots. A NUL would also cut the path short in
		// the system calls.
		if ( decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos || hasDotComponent(decoded) )
		{
			return std::nullopt;
		}

		std::string relative;

		if ( !decoded.empty() )
		{
			// Gives each file one spelling, the one compared with the shared set: "a//b/" becomes
			// "a/b/", then loses its trailing slash.
			relative = fs::path{decoded}.lexically_normal().generic_string();

			while ( !relative.empty() && relative.back() == '/' )
			{
				relative.pop_back();
			}
		}

		// The first data directory holding an entry of the wanted kind wins. An entry of the other
		// kind, or a file that cannot be reopened, does not end the search.
		for ( const auto & dataDirectory : m_fileSystem.dataDirectories() )
		{
			const auto dataStores = dataDirectory / DataStoresDirectoryName;

			/* Opened as a bare reference first: a device or a pipe is never opened for reading. */
			auto entry = relative.empty() ?
				Base::IO::FileDescriptor{::open(Base::IO::systemPath(dataStores).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)} :
				Base::IO::openBeneath(dataStores, relative, O_PATH, 0, true);

			struct stat information{};

			if ( !entry.isOpen() || ::fstat(entry.get(), &information) != 0 )
			{
				continue;
			}

			if ( directoryWanted && S_ISDIR(information.st_mode) )
			{
				return Resolved{std::move(entry), relative};
			}

			if ( !directoryWanted && S_ISREG(information.st_mode) )
			{
				/* Reopened through the descriptor's own entry: the same file, whatever the path names meanwhile. */
				Base::IO::FileDescriptor file{::open(Base::IO::descriptorPath(entry.get()).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC)};

				if ( file.isOpen() )
				{
					return Resolved{std::move(file), relative};
				}
			}
		}

		return std::nullopt;
	}

	bool
	SharingServer::isServable (const std::string & relativePath, const std::unordered_set< std::string > * shared) const
	{
		if ( hasDotComponent(relativePath) )
		{
			return false;
		}

		// Exact, case-sensitive match on the normalized path. A null set leaves the dot test alone
		// to decide.
		return shared == nullptr || shared->contains(relativePath);
	}

	void
	SharingServer::handleRequest (const std::shared_ptr< HTTPServerConnection > & connection)
	{
		const auto & request = connection->request();

		if ( request.method != "GET" && request.method != "HEAD" )
		{
			connection->respondEmpty(405, "Allow: GET, HEAD\r\n");

			return;
		}

		const auto path = request.path();
		// Points into the local string above, so whatever a job needs later must be copied into
		// it.
		const std::string_view view{path};

		// Handled before the shared set is fetched, as the index does not depend on it.
		if ( view == IndexPath )
		{
			this->runOffThread(connection, JobKind::Document, [this] {
				auto body = m_indexProvider ? m_indexProvider() : std::string{"{}"};

				return [body = std::move(body)] (HTTPServerConnection & target) {
					target.respond(200, JSONType, body, NoStoreHeader);
				};
			});

			return;
		}

		// One snapshot for the whole request: the shared pointer keeps the set alive until the
		// check is done.
		const auto shared = m_sharedPaths ? m_sharedPaths() : nullptr;

		if ( view.size() > FilesPrefix.size() - 1 && view.starts_with(FilesPrefix) )
		{
			auto resolved = this->resolve(view.substr(FilesPrefix.size()), false);

			// A file that exists but is not shared gets the same 404 as a missing one.
			if ( !resolved.has_value() || !this->isServable(resolved->relative, shared.get()) )
			{
				connection->respondEmpty(404);

				return;
			}

			connection->respondFile(std::move(resolved->file), contentType(resolved->relative));

			return;
		}

		if ( view == ListPath || view.starts_with(ListPrefix) )
		{
			// "/list" is shorter than the prefix, so substr() would throw on it. Both "/list" and
			// "/list/" list the root, "/list/textures" lists "textures", and "/listing" matches
			// neither test and ends in the 404.
			const auto rest = view == ListPath ? std::string_view{} : view.substr(ListPrefix.size());
			auto resolved = this->resolve(rest, true);

			if ( !resolved.has_value() )
			{
				connection->respondEmpty(404);

				return;
			}

			/* The walk starts from the opened directory (held by the job), never from its path. */
			const auto directory = std::make_shared< Base::IO::FileDescriptor >(std::move(resolved->file));

			// The job is stored in a std::function, which must be copyable: the shared pointer
			// lets its copies hold one descriptor. The prefix is copied since this frame ends
			// before the job runs.
			this->runOffThread(connection, JobKind::Document, [this, directory, prefix = resolved->relative] {
				return this->buildListing(Base::IO::descriptorPath(directory->get()), prefix);
			});

			return;
		}

		// A HEAD request falls through to the final 404, so no hashing is spent on an answer
		// without a body.
		if ( view.size() >= DigestPrefix.size() && view.starts_with(DigestPrefix) && request.method == "GET" )
		{
			auto resolved = this->resolve(view.substr(DigestPrefix.size()), false);

			if ( !resolved.has_value() || !this->isServable(resolved->relative, shared.get()) )
			{
				connection->respondEmpty(404);

				return;
			}

			/* Hashed and measured through the opened file (held by the job), never by its path. */
			const auto file = std::make_shared< Base::IO::FileDescriptor >(std::move(resolved->file));

			// The return type is spelled out because the two lambdas returned below have different
			// types and could not be deduced together.
			this->runOffThread(connection, JobKind::Digest, [file] () -> std::function< void (HTTPServerConnection &) > {
				const auto digest = fileSHA256(Base::IO::descriptorPath(file->get()), nullptr);

				struct stat information{};
				const auto size = ::fstat(file->get(), &information) == 0 ? static_cast< uint64_t >(information.st_size) : uint64_t{0};

				if ( !digest.has_value() )
				{
					return [] (HTTPServerConnection & target) { target.respondEmpty(500); };
				}

				Json::Value root{Json::objectValue};
				root["sha256"] = *digest;
				root["size"] = Json::Value::UInt64{size};

				return [body = Base::FastJSON::stringify(root)] (HTTPServerConnection & target) {
					target.respond(200, JSONType, body, NoStoreHeader);
				};
			});

			return;
		}

		connection->respondEmpty(404);
	}

	void
	SharingServer::runOffThread (const std::shared_ptr< HTTPServerConnection > & connection, JobKind kind, std::function< std::function< void (HTTPServerConnection &) > () > job)
	{
		{
			// Test and increment share one lock, so the limit holds exactly: with four digests
			// running, a fifth gets 503. The kinds are counted apart, so long digests do not use
			// up the places of listings.
			const std::lock_guard< std::mutex > lock{m_mutex};

			auto & count = kind == JobKind::Digest ? m_digestJobs : m_documentJobs;
			const auto limit = kind == JobKind::Digest ? MaxDigestJobs : MaxDocumentJobs;

			if ( m_threadPool == nullptr || count >= limit )
			{
				connection->respondEmpty(503, retryAfterHeader());

				return;
			}

			++count;
		}

		/* Notified under the lock: the destructor may free the condition variable as soon as the count reaches 0. */
		const auto release = [this, kind] {
			const std::lock_guard< std::mutex > lock{m_mutex};

			--(kind == JobKind::Digest ? m_digestJobs : m_documentJobs);
			m_jobsDone.notify_all();
		};

		// Weak, so that a waiting or running job does not keep a closed connection alive.
		const std::weak_ptr< HTTPServerConnection > weakConnection{connection};

		const bool submitted = m_threadPool->submitDetached([this, weakConnection, job = std::move(job), release] {
			auto answer = job();

			/* The answer is written by the network thread; a connection closed meanwhile gets nothing. */
			m_server->post([weakConnection, answer = std::move(answer)] {
				if ( const auto target = weakConnection.lock(); target != nullptr && !target->isClosed() )
				{
					answer(*target);
				}
			});

			// Must stay last: once the count reaches 0 the destructor may go on and destroy
			// m_server, which the post above uses.
			release();
		});

		if ( !submitted )
		{
			// A refused job never runs, so the place counted above is given back here.
			release();

			connection->respondEmpty(503, retryAfterHeader());
		}
	}

	std::function< void (HTTPServerConnection &) >
	SharingServer::buildListing (const fs::path & directory, const std::string & prefix) const
	{
		// Fetched on the worker when the walk begins, apart from the set handleRequest() read.
		const auto shared = m_sharedPaths ? m_sharedPaths() : nullptr;

		Json::Value files{Json::arrayValue};
		bool truncated = false;
		std::error_code errorCode;

		// increment() with an error code replaces ++, which would throw. The first walk error ends
		// the loop and is handled after it.
		for ( fs::recursive_directory_iterator iterator{Base::IO::systemTreePath(directory), fs::directory_options::skip_permission_denied, errorCode}, end; !errorCode && iterator != end; iterator.increment(errorCode) )
		{
			const auto & entry = *iterator;
			std::error_code statusError;

			if ( !entry.is_regular_file(statusError) || statusError )
			{
				continue;
			}

			// Rebuilds the path as a file request would name it: "wood/oak.png" under the prefix
			// "textures" becomes "textures/wood/oak.png", the form the shared set holds.
			const auto relative = entry.path().lexically_relative(directory).generic_string();
			const auto path = prefix.empty() ? relative : prefix + "/" + relative;

			if ( !this->isServable(path, shared.get()) )
			{
				continue;
			}

			// Tested only once another servable file turns up, so a listing of exactly 100000
			// files is not marked as truncated.
			if ( files.size() >= MaxListingEntries )
			{
				truncated = true;

				break;
			}

			const auto size = entry.file_size(statusError);

			// A file that vanished since the walk reached it is left out; the listing goes on.
			if ( statusError )
			{
				continue;
			}

			Json::Value file{Json::objectValue};
			file["path"] = path;
			file["size"] = Json::Value::UInt64{size};
			files.append(std::move(file));
		}

		// A walk cut short by an error answers 500 and drops the files already gathered, rather
		// than pass a partial list off as complete.
		if ( errorCode )
		{
			Base::IO::logDirectoryWalkError(directory, errorCode);

			return [] (HTTPServerConnection & target) { target.respondEmpty(500); };
		}

		Json::Value root{Json::objectValue};
		root["files"] = std::move(files);
		root["truncated"] = truncated;

		return [body = Base::FastJSON::stringify(root)] (HTTPServerConnection & target) {
			target.respond(200, JSONType, body, NoStoreHeader);
		};
	}
}
