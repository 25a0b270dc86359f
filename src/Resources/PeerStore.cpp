/*
 * Copies files from a peer's data stores into the first local "data-stores" directory, on a pool
 * thread and one fetch at a time. fetch() resets the progress and submits runFetch(), which lists
 * the requested path and passes each entry to fetchFile(). A new file is downloaded under a
 * temporary name, checked against the peer's SHA-256 and only then renamed; an existing local file
 * is never replaced. m_mutex guards the progress fields that status() reports, and m_cancel is
 * handed to the requests and the hashing so that they can end early.
 */
#include "PeerStore.hpp"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "Base/IO.hpp"
#include "Base/Network/HTTPSClient.hpp"
#include "Base/Network/TrustStore.hpp"
#include "Base/ThreadPool.hpp"
#include "Console/Parameter.hpp"
#include "FileSystem.hpp"
#include "SharingServer.hpp"
#include "Tracer.hpp"
#include "Types.hpp"

namespace Ovl::Resources
{
	namespace
	{
		namespace fs = std::filesystem;

		using Base::Network::DownloadReport;
		using Base::Network::HTTPSClient;
		using Base::Network::PercentEncoding::Component;

		[[nodiscard]]
		std::string
		encodePath (const std::string & path)
		{
			return Base::Network::PercentEncoding::encode(path, Component::Path);
		}

		// The two clients differ only in their total budget. The connect, handshake, read and
		// write limits bound single phases, so a long transfer that keeps moving is ended by the
		// total budget alone. The body limit of 68,719,476,736 bytes is 64 GiB.
		[[nodiscard]]
		Base::Network::HTTPSClientOptions
		clientOptions (uint64_t totalBudgetMs)
		{
			Base::Network::HTTPSClientOptions options;
			options.tls.connectTimeout = std::chrono::milliseconds{3000};
			options.tls.handshakeTimeout = std::chrono::milliseconds{30000};
			options.tls.readTimeout = std::chrono::milliseconds{30000};
			options.tls.writeTimeout = std::chrono::milliseconds{30000};
			options.totalTimeoutMs = totalBudgetMs;
			options.maxFileBodyBytes = 68'719'476'736ULL;
			options.userAgent = "Ovalis-Engine resource peer";
			options.maxRedirects = 5;
			options.keepAlive = true;
			options.allowPrivateCleartext = true;
			options.useEnvironmentProxy = false;

			return options;
		}
	}

	// The clients are built on a reference to the context, so it is declared first: members are
	// destroyed in reverse order, and the context outlives both clients.
	struct PeerStore::Impl
	{
		asio::ssl::context context{asio::ssl::context::tls_client};
		std::unique_ptr< HTTPSClient > controlClient;
		std::unique_ptr< HTTPSClient > fileClient;
	};

	PeerStore::PeerStore (const FileSystem & fileSystem, std::shared_ptr< Base::ThreadPool > threadPool, const Base::Network::URI & peerURL, std::string bearerToken)
		: m_fileSystem{fileSystem}, m_threadPool{std::move(threadPool)}, m_url{Base::Network::to_string(peerURL)}, m_bearerToken{std::move(bearerToken)}, m_impl{std::make_unique< Impl >()}
	{
		// Request paths start with their own '/', so trailing ones are removed here: a base ending
		// in "/data//" becomes "/data", and "/index.json" then joins with a single slash.
		while ( !m_url.empty() && m_url.back() == '/' )
		{
			m_url.pop_back();
		}

		// m_url serves the requests; this masked form is the one for traces, error texts and
		// status().
		m_shownURL = Console::maskURLCredentials(m_url);

		/* An https peer is verified like any server; a plain http peer on the private network needs no store. */
		(void)Base::Network::TrustStore::applySystemTrustStore(m_impl->context);

		// Control requests (index, listings, digests) get 30 s in all, file downloads 21,600,000
		// ms, which is 6 hours.
		m_impl->controlClient = std::make_unique< HTTPSClient >(m_impl->context, clientOptions(30'000));
		m_impl->fileClient = std::make_unique< HTTPSClient >(m_impl->context, clientOptions(21'600'000));
	}

	// The pool task uses this object, so destruction has to wait for it. Setting the flag first
	// shortens the wait, as the running request, hash or file loop sees it and gives up.
	PeerStore::~PeerStore ()
	{
		m_cancel.store(true);

		std::unique_lock< std::mutex > lock{m_mutex};

		m_idle.wait(lock, [this] { return !m_running; });
	}

	std::string
	PeerStore::fileURL (const std::string & path) const
	{
		return m_url + "/files/" + encodePath(path);
	}

	std::vector< std::pair< std::string, std::string > >
	PeerStore::authorizationHeaders () const
	{
		// Without a token the header is left out altogether, not sent empty.
		if ( m_bearerToken.empty() )
		{
			return {};
		}

		return {{"Authorization", "Bearer " + m_bearerToken}};
	}

	// An answer with any HTTP status is returned as it is, so callers check the status themselves;
	// an empty result means there was no response.
	std::optional< std::pair< Base::Network::HTTPResponse, std::string > >
	PeerStore::get (const std::string & path, DownloadReport & report) const
	{
		Base::Network::HTTPRequestOptions options;
		options.headers = this->authorizationHeaders();
		options.cancelFlag = &m_cancel;

		return m_impl->controlClient->request(Base::Network::HTTPRequest::Method::GET, Base::Network::URI{m_url + path}, std::move(options), &report);
	}

	std::optional< Json::Value >
	PeerStore::fetchIndex () const
	{
		DownloadReport report;
		const auto response = this->get("/index.json", report);

		// A request without a response is traced as HTTP 0, with the outcome in the report telling
		// why.
		if ( !response.has_value() || response->first.statusCode() != 200 )
		{
			TraceError{TracerTag} << "The peer " << m_shownURL << " did not give its index (" << Base::Network::to_cstring(report.outcome) << ", HTTP " << (response.has_value() ? response->first.statusCode() : 0) << ").";

			return std::nullopt;
		}

		auto root = Base::FastJSON::getRootFromString(response->second, 16, true);

		if ( !root.has_value() || !root->isObject() )
		{
			TraceError{TracerTag} << "The index of the peer " << m_shownURL << " is not a JSON object.";

			return std::nullopt;
		}

		return root;
	}

	// True only means that the fetch has started; its result is read through status(). A missing
	// pool, a fetch already running or a refused submission gives false.
	bool
	PeerStore::fetch (const std::string & path)
	{
		if ( m_threadPool == nullptr )
		{
			return false;
		}

		{
			const std::lock_guard< std::mutex > lock{m_mutex};

			if ( m_running )
			{
				return false;
			}

			m_request = path;
			m_currentFile.clear();
			m_errors.clear();
			m_currentBytes = 0;
			m_currentTotal = 0;
			m_bytesReceived = 0;
			m_filesListed = 0;
			m_filesFetched = 0;
			m_filesKept = 0;
			m_filesFailed = 0;
			m_truncatedListing = false;
			// Set in the same locked block as the test above, so two callers cannot both start. It
			// also precedes the submission, because the task may finish and clear it before
			// submitDetached() returns.
			m_running = true;
		}

		// Clears a cancellation left from before; otherwise the new task would stop at its first
		// check.
		m_cancel.store(false);

		// The path is captured by copy, since the caller's string may be gone when the worker
		// runs.
		const bool submitted = m_threadPool->submitDetached([this, path] {
			this->runFetch(path);

			/* Notified under the lock: the destructor may free the condition variable as soon as it sees the end. */
			const std::lock_guard< std::mutex > lock{m_mutex};

			m_running = false;
			m_currentFile.clear();
			m_idle.notify_all();
		});

		if ( !submitted )
		{
			// No task will clear the flag now, so it is undone here; left set, it would refuse
			// later fetches and make the destructor wait forever.
			const std::lock_guard< std::mutex > lock{m_mutex};

			m_running = false;
			m_idle.notify_all();

			return false;
		}

		return true;
	}

	Json::Value
	PeerStore::status () const
	{
		// One lock covers the whole snapshot, so the counters belong to the same moment.
		const std::lock_guard< std::mutex > lock{m_mutex};

		Json::Value root{Json::objectValue};
		root["peer"] = m_shownURL;
		root["request"] = m_request;
		root["running"] = m_running;
		root["currentFile"] = m_currentFile;
		root["currentBytes"] = Json::Value::UInt64{m_currentBytes};
		root["currentTotal"] = Json::Value::UInt64{m_currentTotal};
		root["bytesReceived"] = Json::Value::UInt64{m_bytesReceived};
		root["filesListed"] = Json::Value::UInt64{m_filesListed};
		root["filesFetched"] = Json::Value::UInt64{m_filesFetched};
		root["filesKept"] = Json::Value::UInt64{m_filesKept};
		root["filesFailed"] = Json::Value::UInt64{m_filesFailed};
		root["truncatedListing"] = m_truncatedListing;

		Json::Value errors{Json::arrayValue};

		for ( const auto & error : m_errors )
		{
			errors.append(error);
		}

		root["errors"] = std::move(errors);

		return root;
	}

	// Takes m_mutex itself, so it must not be called with the lock held. Only the first
	// MaxKeptErrors messages are kept for status(); later ones are just traced.
	void
	PeerStore::reportError (const std::string & message)
	{
		TraceError{TracerTag} << message;

		const std::lock_guard< std::mutex > lock{m_mutex};

		if ( m_errors.size() < MaxKeptErrors )
		{
			m_errors.push_back(message);
		}
	}

	// Writes the truncated flag only when a listing was read; on the other returns the caller's
	// value stays.
	std::optional< std::vector< PeerStore::RemoteFile > >
	PeerStore::remoteFiles (const std::string & path, bool & truncated) const
	{
		DownloadReport report;
		const auto response = this->get("/list/" + encodePath(path), report);

		if ( !response.has_value() )
		{
			return std::nullopt;
		}

		const auto status = response->first.statusCode();

		// An empty path asks for the whole tree and cannot name a file, so its 404 falls through
		// to the failure below. For the single-file case the size is unknown, and the download
		// itself shows whether the file exists.
		if ( status == 404 && !path.empty() )
		{
			/* No such directory: the path names one file. */
			return std::vector< RemoteFile >{{path, std::nullopt}};
		}

		if ( status != 200 )
		{
			return std::nullopt;
		}

		const auto root = Base::FastJSON::getRootFromString(response->second, 8, true);

		if ( !root.has_value() || !root->isObject() || !(*root)["files"].isArray() )
		{
			return std::nullopt;
		}

		std::vector< RemoteFile > files;

		for ( const auto & element : (*root)["files"] )
		{
			// An entry without a usable path is skipped without an error, so filesListed counts
			// only the entries that will be tried.
			if ( !element.isObject() || !element["path"].isString() || element["path"].asString().empty() )
			{
				continue;
			}

			RemoteFile file{element["path"].asString(), std::nullopt};

			if ( element.isMember("size") && element["size"].isNumeric() )
			{
				file.size = Base::FastJSON::asValue< unsigned long long >(element["size"]);
			}

			files.push_back(std::move(file));
		}

		truncated = (*root)["truncated"].isBool() && (*root)["truncated"].asBool();

		return files;
	}

	std::optional< fs::path >
	PeerStore::destinationRoot () const
	{
		for ( const auto & dataDirectory : m_fileSystem.dataDirectories() )
		{
			// The directory must already exist: the first match wins and none is created. The
			// error_code overload makes an unreadable directory count as absent instead of
			// throwing.
			const auto dataStores = dataDirectory / DataStoresDirectoryName;
			std::error_code errorCode;

			if ( fs::is_directory(dataStores, errorCode) && !errorCode )
			{
				return dataStores;
			}
		}

		return std::nullopt;
	}

	void
	PeerStore::runFetch (const std::string & path)
	{
		const auto root = this->destinationRoot();

		if ( !root.has_value() )
		{
			this->reportError("No data directory holds a 'data-stores' directory to fetch into.");

			return;
		}

		bool truncated = false;
		const auto files = this->remoteFiles(path, truncated);

		if ( !files.has_value() )
		{
			this->reportError("The peer " + m_shownURL + " did not list '" + path + "'.");

			return;
		}

		{
			const std::lock_guard< std::mutex > lock{m_mutex};

			// Stored before the first file, so status() can show progress against the full count
			// while the loop runs.
			m_filesListed = files->size();
			m_truncatedListing = truncated;
		}

		TraceInfo{TracerTag} << "Fetching " << files->size() << " file(s) of '" << path << "' from " << m_shownURL << " into " << *root << " ...";

		for ( const auto & file : *files )
		{
			if ( m_cancel.load() )
			{
				this->reportError("Fetch cancelled.");

				return;
			}

			// A failed file is counted and reported inside the call and does not end the loop;
			// only a cancellation does.
			this->fetchFile(*root, file);
		}

		const std::lock_guard< std::mutex > lock{m_mutex};

		TraceSuccess{TracerTag} << "Fetch of '" << path << "' done: " << m_filesFetched << " fetched, " << m_filesKept << " kept, " << m_filesFailed << " failed.";
	}

	std::optional< std::string >
	PeerStore::remoteDigest (const std::string & path) const
	{
		const auto start = std::chrono::steady_clock::now();

		// The limit is tested between requests, so one already sent may run past it. Reaching the
		// limit and being cancelled both return an empty result, which is why fetchFile() looks at
		// m_cancel itself.
		while ( !m_cancel.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds{DigestWaitSeconds} )
		{
			DownloadReport report;
			const auto response = this->get("/sha256/" + encodePath(path), report);

			if ( !response.has_value() )
			{
				return std::nullopt;
			}

			// Only this status is worth another try; any other than 200 ends the wait at once.
			if ( response->first.statusCode() == 503 )
			{
				/* The peer is busy hashing: ask again a second later, unless cancelled meanwhile. */
				for ( int step = 0; step < 10 && !m_cancel.load(); ++step )
				{
					std::this_thread::sleep_for(std::chrono::milliseconds{100});
				}

				continue;
			}

			if ( response->first.statusCode() != 200 )
			{
				return std::nullopt;
			}

			const auto root = Base::FastJSON::getRootFromString(response->second, 4, true);

			if ( !root.has_value() || !root->isObject() || !(*root)["sha256"].isString() )
			{
				return std::nullopt;
			}

			return (*root)["sha256"].asString();
		}

		return std::nullopt;
	}

	void
	PeerStore::fetchFile (const fs::path & root, const RemoteFile & file)
	{
		const auto & path = file.path;

		// Counts the file as failed after reporting it. The lock is taken after reportError() has
		// released it, as the mutex is not recursive.
		const auto failed = [this] (const std::string & message) {
			this->reportError(message);

			const std::lock_guard< std::mutex > lock{m_mutex};

			++m_filesFailed;
		};

		// The path comes from the peer's answer and is checked before the disk is touched. Any
		// backslash is refused outright, so "a\b" never reaches the path check.
		const auto relative = path.find('\\') == std::string::npos ? Base::IO::beneathRelativePath(path) : std::nullopt;

		if ( !relative.has_value() )
		{
			failed("The peer listed '" + path + "', which leaves the data stores: refused.");

			return;
		}

		/* Everything happens inside the file's directory, opened (or created) beneath the stores and held: a symbolic
		 * link swapped in afterwards redirects nothing. */
		const auto directory = Base::IO::createDirectoriesBeneath(root, relative->parent_path());

		if ( !directory.isOpen() )
		{
			failed("The directory of '" + path + "' cannot be created or opened beneath the data stores: refused.");

			return;
		}

		const auto name = relative->filename();
		struct stat information{};

		/* A local file is only ever kept: identical to the peer's it counts as kept, otherwise it may be a local
		 * edit, which a copy never overwrites. */
		if ( ::fstatat(directory.get(), name.c_str(), &information, AT_SYMLINK_NOFOLLOW) == 0 )
		{
			// The lookup above does not follow links, so a symbolic link, a directory or a device
			// is not a regular file here and gives -1. O_NOFOLLOW repeats the refusal should the
			// entry be swapped between the two calls.
			const Base::IO::FileDescriptor local{S_ISREG(information.st_mode) ? ::openat(directory.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC) : -1};

			if ( !local.isOpen() )
			{
				failed("'" + path + "' exists locally and is not a regular file: kept, not overwritten.");

				return;
			}

			const auto expected = this->remoteDigest(path);
			const auto localDigest = SharingServer::fileSHA256(Base::IO::descriptorPath(local.get()), &m_cancel);

			// Both digests must be known and equal as text; a missing one never counts as a match.
			if ( expected.has_value() && localDigest.has_value() && *expected == *localDigest )
			{
				const std::lock_guard< std::mutex > lock{m_mutex};

				++m_filesKept;

				return;
			}

			if ( !expected.has_value() )
			{
				failed("'" + path + "': the peer gave no SHA-256 to compare with the local file, which is kept.");
			}
			else
			{
				failed("'" + path + "' differs from the peer's copy: the local file is kept, not overwritten.");
			}

			return;
		}

		{
			const std::lock_guard< std::mutex > lock{m_mutex};

			m_currentFile = path;
			m_currentBytes = 0;
			// 0 stands for an unknown size until the download reports a total.
			m_currentTotal = file.size.value_or(0);
		}

		/* The copy is written into a file of its own, created here and now: a "<name>.part" the user keeps, or any
		 * other file, is never opened, truncated or removed by the fetch. */
		fs::path partialName;
		Base::IO::FileDescriptor partial;

		// Starts as EEXIST so that the loop runs at least once. Only a name already taken leads to
		// another try, at most 8 in all: a collision followed by a success stops after two, and an
		// error such as EACCES stops at once.
		int error = EEXIST;

		for ( int attempt = 0; attempt < 8 && error == EEXIST; ++attempt )
		{
			partialName = Base::IO::temporarySiblingPath(name).filename();
			partialName += ".part";

			const int descriptor = ::openat(directory.get(), partialName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
			// errno is read straight after the call, before anything else can change it. A
			// descriptor of -1 leaves partial closed, which the test below detects.
			error = descriptor < 0 ? errno : 0;
			partial.reset(descriptor);
		}

		if ( !partial.isOpen() )
		{
			failed("Unable to create the partial copy of '" + path + "': " + Base::IO::systemErrorText(std::error_code{error, std::system_category()}));

			return;
		}

		// Each failure after the creation has to call this, or the temporary file would stay in
		// the data stores.
		const auto removePartial = [&directory, &partialName] {
			(void)::unlinkat(directory.get(), partialName.c_str(), 0);
		};

		Base::Network::HTTPRequestOptions options;
		options.headers = this->authorizationHeaders();
		options.cancelFlag = &m_cancel;

		DownloadReport report;

		/* Written through the descriptor's own entry: the very file created above. */
		const bool downloaded = m_impl->fileClient->download(Base::Network::URI{this->fileURL(path)}, Base::IO::descriptorPath(partial.get()), std::move(options), [this] (uint64_t received, std::optional< uint64_t > total) {
			// The callback locks m_mutex, so the download has to run without it. A total reported
			// by the transfer replaces the size from the listing.
			const std::lock_guard< std::mutex > lock{m_mutex};

			m_currentBytes = received;

			if ( total.has_value() )
			{
				m_currentTotal = *total;
			}
		}, &report);

		if ( !downloaded )
		{
			removePartial();

			failed("'" + path + "' was not downloaded (" + Base::Network::to_cstring(report.outcome) + ", HTTP " + std::to_string(report.httpStatus) + ").");

			return;
		}

		const auto expected = this->remoteDigest(path);
		const auto actual = SharingServer::fileSHA256(Base::IO::descriptorPath(partial.get()), &m_cancel);

		// Tested before the digests, because a cancellation also leaves them empty and would be
		// reported as a peer that gave no SHA-256.
		if ( m_cancel.load() )
		{
			removePartial();

			failed("'" + path + "': cancelled during its verification, the copy is deleted.");

			return;
		}

		if ( !expected.has_value() || !actual.has_value() || *expected != *actual )
		{
			removePartial();

			failed("'" + path + "': " + (expected.has_value() ? "the SHA-256 does not match, the copy is deleted." : "the peer gave no SHA-256, the copy is deleted."));

			return;
		}

		// Renaming within one directory shows the file complete or not at all. RENAME_NOREPLACE
		// makes the call fail if a file of that name has appeared since the first check, so that
		// file is kept.
		if ( ::renameat2(directory.get(), partialName.c_str(), directory.get(), name.c_str(), RENAME_NOREPLACE) != 0 )
		{
			// The text is built before the removal, since unlinkat() may overwrite errno.
			const auto message = "Unable to put '" + path + "' in place: " + Base::IO::systemErrorText(std::error_code{errno, std::system_category()});

			removePartial();

			failed(message);

			return;
		}

		// The descriptor still refers to the file after the rename. If its size cannot be read, 0
		// is counted and the fetch still succeeds.
		const auto size = ::fstat(partial.get(), &information) == 0 ? static_cast< uint64_t >(information.st_size) : uint64_t{0};

		TraceSuccess{TracerTag} << "'" << path << "' fetched (" << size << " bytes, SHA-256 " << *expected << ").";

		const std::lock_guard< std::mutex > lock{m_mutex};

		++m_filesFetched;
		// Only verified files add to this total; the bytes of a failed or cancelled download show
		// in currentBytes alone.
		m_bytesReceived += size;
	}
}
