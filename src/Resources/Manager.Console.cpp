/*
 * Binds the commands that let a console user inspect and steer resource loading, CPU memory and
 * the exchange with a peer engine. A single registration method holds the handlers as lambdas;
 * they check their arguments, call a container, a resource, the peer store or the sharing server,
 * and turn the outcome into a CommandResult. Two local lambdas do the lookups: one turns text into
 * a container, the other goes on to a held resource or a ready-made refusal. Loads and peer
 * fetches run in the background, so one command starts them and another is polled for their state.
 */
#include "Manager.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "Console/CommandResult.hpp"
#include "PeerStore.hpp"
#include "SharingServer.hpp"

/* The console commands of the resource manager. */

namespace Ovl::Resources
{
	namespace
	{
		// Shared by loadResource and resourceStatus; the other commands taking a container spell
		// out their own text because they add an example id.
		constexpr auto ContainerDescription{"The container id or name (listContainers() lists them)."};

		/** @brief The refusal of an unknown container name, naming the containers there are (by id, and by name when it differs). */
		[[nodiscard]]
		Console::CommandResult
		containerNotFound (const std::string & container, const std::vector< ContainerInterface * > & containers)
		{
			// Grows into the quoted list of the message. Two containers, one with id 'A' and name
			// 'B', the other with 'C' for both, give: 'A' ('B'), 'C'.
			std::string known;

			for ( const auto * candidate : containers )
			{
				// The string is empty only before the first candidate, so this one test places the
				// separators without an index.
				known += known.empty() ? "'" : ", '";
				known += candidate->resourceClassId();
				known += "'";

				if ( candidate->name() != candidate->resourceClassId() )
				{
					known += " ('" + candidate->name() + "')";
				}
			}

			// With no container at all, the general sentence would end in an empty list, so this
			// case has its own wording.
			if ( known.empty() )
			{
				return Console::CommandResult::error("Container '" + container + "' not found ! There is no container.");
			}

			return Console::CommandResult::error("Container '" + container + "' not found ! The containers are " + known + ".");
		}

		// Answers when findResource() gave nothing. The data commands work on an object in the
		// container, so a name that is merely available is not enough for them.
		[[nodiscard]]
		Console::CommandResult
		resourceNotHeld (const std::string & container, const std::string & resource)
		{
			return Console::CommandResult::error("The container '" + container + "' holds no resource '" + resource + "' !");
		}

		// Answers when the container itself turns the name down, either by refusing a load request
		// or by having no status for it. Unlike resourceNotHeld(), it does not speak of what is
		// currently held.
		[[nodiscard]]
		Console::CommandResult
		noSuchResource (const std::string & container, const std::string & resource)
		{
			return Console::CommandResult::error("No resource '" + resource + "' in container '" + container + "' !");
		}
	}

	// The bound handlers outlive this call, so they capture the local helper lambdas by value; a
	// reference would dangle once the method returns. They also keep the manager's address, which
	// means none may run after the manager is destroyed.
	void
	Manager::onRegisterToConsole ()
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		/* The container named by its class identifier or its own name, exactly. */
		const auto resolveContainer = [this] (const std::string & name) -> ContainerInterface * {
			// The first match in containers() order wins, should the name of one container equal
			// the identifier of another. The comparison is case-sensitive and the text is not
			// trimmed.
			for ( auto * container : this->containers() )
			{
				if ( name == container->resourceClassId() || name == container->name() )
				{
					return container;
				}
			}

			return nullptr;
		};

		/* A resource the named container holds, or the error that answers for it. */
		const auto findHeld = [this, resolveContainer] (const std::string & containerName, const std::string & resourceName) -> std::pair< std::shared_ptr< ResourceTrait >, std::optional< CommandResult > > {
			const auto * container = resolveContainer(containerName);

			if ( container == nullptr )
			{
				// The two halves of the pair go together: a null resource comes with a filled
				// refusal, a found resource with an empty one. Callers rely on this and
				// dereference the refusal after testing only the resource, so a new return path
				// here must keep the pairing.
				return {nullptr, containerNotFound(containerName, this->containers())};
			}

			auto resource = container->findResource(resourceName);

			if ( resource == nullptr )
			{
				return {nullptr, resourceNotHeld(containerName, resourceName)};
			}

			return {std::move(resource), std::nullopt};
		};

		this->bindCommand("sharingStatus", "Returns the resource sharing state as JSON: this engine's server (Core/Resources/Sharing/*) and its peer (Core/Resources/Peer/*).", CommandHint::ReadOnly, [this] () {
			Json::Value root{Json::objectValue};
			// False covers two states, no server object and a server that is not running. The
			// three keys are in the answer either way, with empty strings standing for an absent
			// server or peer, so a reader need not test for missing members.
			root["serving"] = m_sharingServer != nullptr && m_sharingServer->isRunning();
			root["serverURL"] = m_sharingServer != nullptr ? m_sharingServer->baseURL() : std::string{};
			root["peer"] = m_peerStore != nullptr ? m_peerStore->url() : std::string{};

			return CommandResult::json(Base::FastJSON::stringify(root));
		});

		this->bindCommand("fetchFromPeer", "Copies a data-store file, or every file under a data-store directory, from the peer (Core/Resources/Peer/URL) into this engine's data stores, in the background; each file is verified by its SHA-256. Follow it with peerFetchStatus().", CommandHint::Destructive, [this] (const std::string & path) {
			// The peer store exists only when connectPeer() accepted the URL and registered the
			// peer, so each peer command that uses it tests the pointer first.
			if ( m_peerStore == nullptr )
			{
				return CommandResult::error("No peer: set 'Core/Resources/Peer/URL' (and its BearerToken), then restart.");
			}

			// A false return is reported as a fetch already under way. The path is handed over as
			// typed, and an empty one is valid: it asks for everything.
			if ( !m_peerStore->fetch(path) )
			{
				return CommandResult::error("A fetch from the peer is already running (peerFetchStatus()).");
			}

			return CommandResult::success("Fetching '" + path + "' from " + m_peerStore->url() + " ...");
		}, Parameter{"path", "The path relative to data-stores/, '/' separated, e.g. 'USD/WorldLobby.usdz' or 'Images'. Empty = everything."});

		this->bindCommand("peerFetchStatus", "Returns the state of the last fetchFromPeer() as JSON (files listed, fetched, kept, failed; the current file's progress; the errors).", CommandHint::ReadOnly, [this] () {
			if ( m_peerStore == nullptr )
			{
				return CommandResult::error("No peer: 'Core/Resources/Peer/URL' is empty.");
			}

			return CommandResult::json(Base::FastJSON::stringify(m_peerStore->status()));
		});

		this->bindCommand("cancelPeerFetch", "Stops a running fetchFromPeer() at its next read (the file in flight is not kept).", CommandHint::None, [this] () {
			if ( m_peerStore == nullptr )
			{
				return CommandResult::error("No peer: 'Core/Resources/Peer/URL' is empty.");
			}

			// The reply confirms the request, not the end of the fetch; peerFetchStatus() is the
			// command to ask for the state afterwards.
			m_peerStore->cancel();

			return CommandResult::success("Cancellation requested.");
		});

		this->bindCommand("listContainers", "Lists all resource containers with loaded/available counts as JSON.", CommandHint::ReadOnly, [this] () {
			Json::Value root{Json::arrayValue};

			for ( const auto * container : this->containers() )
			{
				Json::Value entry{Json::objectValue};
				entry["id"] = container->resourceClassId();
				entry["name"] = container->name();
				// The explicit 64-bit type picks one Json::Value constructor. A bare size_t is
				// ambiguous on platforms where it is a distinct type from the library's integers,
				// and the braces reject a narrowing conversion at compile time.
				entry["loaded"] = Json::Value::UInt64{container->resourceCount()};
				entry["available"] = Json::Value::UInt64{container->availableResourceNames().size()};
				root.append(std::move(entry));
			}

			return CommandResult::json(Base::FastJSON::stringify(root));
		});

		this->bindCommand("memoryCensus", "Returns the CPU memory the loaded resources hold (their local data, not their GPU memory) per container, largest first, as JSON.", CommandHint::ReadOnly, [this] () {
			// One container's figures, read once. Sorting and output then work on fixed numbers,
			// and the totals equal the sum of the lines even if a resource loads or is released
			// meanwhile.
			struct Line
			{
				const ContainerInterface * container;
				uint64_t bytes;
				uint64_t unusedBytes;
			};

			std::vector< Line > lines;
			uint64_t totalBytes = 0;
			uint64_t totalUnusedBytes = 0;

			for ( const auto * container : this->containers() )
			{
				const Line line{container, container->memoryOccupied(), container->unusedMemoryOccupied()};

				totalBytes += line.bytes;
				totalUnusedBytes += line.unusedBytes;
				lines.push_back(line);
			}

			// Descending by bytes; the stable sort leaves equal containers in containers() order.
			// Sizes A=10, B=30, C=10 come out as B, A, C, so repeated calls are easy to compare.
			std::stable_sort(lines.begin(), lines.end(), [] (const Line & left, const Line & right) { return left.bytes > right.bytes; });

			Json::Value containers{Json::arrayValue};

			for ( const auto & line : lines )
			{
				Json::Value entry{Json::objectValue};
				entry["id"] = line.container->resourceClassId();
				entry["loaded"] = Json::Value::UInt64{line.container->resourceCount()};
				entry["bytes"] = Json::Value::UInt64{line.bytes};
				entry["unusedBytes"] = Json::Value::UInt64{line.unusedBytes};
				containers.append(std::move(entry));
			}

			Json::Value root{Json::objectValue};
			root["totalBytes"] = Json::Value::UInt64{totalBytes};
			root["totalUnusedBytes"] = Json::Value::UInt64{totalUnusedBytes};
			// A JSON array keeps the sorted order, which an object keyed by container id would
			// lose, since jsoncpp orders members by key.
			root["containers"] = std::move(containers);

			return CommandResult::json(Base::FastJSON::stringify(root));
		});

		this->bindCommand("releaseLocalData", "Releases now, whatever 'Core/Resources/ReleaseLocalData' says and without the grace delay, the CPU copy of every uploaded resource no reader holds and whose class can reload it. Returns the count.", CommandHint::None, [this] () {
			/* Only copies that can come back are dropped: a reader of a released copy then reloads it. */
			const auto released = this->releaseLocalData(true, true);

			return CommandResult::success(std::to_string(released) + " CPU copies released.");
		});

		this->bindCommand("acquireLocalData", "Takes a lease on the CPU copy of a held resource, reloading it when released (store source, else GPU readback), then drops it: reports the outcome as JSON (diagnostic).", CommandHint::None, [findHeld] (const std::string & containerName, const std::string & resourceName) {
			// The shared pointer held here keeps the resource alive until the command has
			// answered, even if its container lets go of it in between.
			const auto [resource, refusal] = findHeld(containerName, resourceName);

			if ( resource == nullptr )
			{
				return *refusal;
			}

			Json::Value root{Json::objectValue};
			// Both "before" values must be read ahead of acquireLocalData(), which may reload the
			// copy and so change them.
			root["residentBefore"] = resource->isLocalDataResident();
			root["bytesBefore"] = Json::Value::UInt64{resource->memoryOccupied()};

			{
				// The inner block sets the lifetime of the lease. The leased size is read while it
				// is held, and the closing brace drops it, so that residentAfter describes the
				// resource without this command's own hold on it.
				auto lease = resource->acquireLocalData();

				// The lease converts to bool explicitly, hence the cast; false tells that no CPU
				// copy could be obtained.
				root["leased"] = static_cast< bool >(lease);
				root["bytesLeased"] = Json::Value::UInt64{resource->memoryOccupied()};
			}

			root["residentAfter"] = resource->isLocalDataResident();

			return CommandResult::json(Base::FastJSON::stringify(root));
		}, Parameter{"container", "The container id or name (listContainers() lists them), e.g. 'ImageResource'."}, Parameter{"resource", "The resource name."});

		this->bindCommand("requestLocalData", "Asks for the CPU copy of a held resource without waiting: answers whether it was leased (resident), otherwise schedules its reload on the thread pool (diagnostic; ask again later).", CommandHint::None, [findHeld] (const std::string & containerName, const std::string & resourceName) {
			const auto [resource, refusal] = findHeld(containerName, resourceName);

			if ( resource == nullptr )
			{
				return *refusal;
			}

			Json::Value root{Json::objectValue};

			{
				// Held just long enough to be tested. A false answer means the copy was not there
				// yet, and the command can be repeated until it is true.
				auto lease = resource->requestLocalData();

				root["leased"] = static_cast< bool >(lease);
			}

			// Read after the lease is gone, so it is the size at the time of the answer and not a
			// guarantee that the copy stays.
			root["bytes"] = Json::Value::UInt64{resource->memoryOccupied()};

			return CommandResult::json(Base::FastJSON::stringify(root));
		}, Parameter{"container", "The container id or name (listContainers() lists them), e.g. 'ImageResource'."}, Parameter{"resource", "The resource name."});

		this->bindCommand("listResources", "Lists the available resources of a container as JSON.", CommandHint::ReadOnly, [this, resolveContainer] (const std::string & containerName) {
			const auto * container = resolveContainer(containerName);

			if ( container == nullptr )
			{
				return containerNotFound(containerName, this->containers());
			}

			Json::Value root{Json::arrayValue};

			// These are the names the container can offer, loaded or not. A container that offers
			// none answers with an empty array, not with an error.
			for ( const auto & name : container->availableResourceNames() )
			{
				root.append(name);
			}

			return CommandResult::json(Base::FastJSON::stringify(root));
		}, Parameter{"container", "The container id or name (listContainers() lists them), e.g. 'SkyBoxResource'."});

		this->bindCommand("loadResource", "Requests the asynchronous loading of a resource (downloads it first when its source is ExternalData). Poll it with resourceStatus().", CommandHint::Idempotent, [this, resolveContainer] (const std::string & containerName, const std::string & resourceName) {
			// Not const, unlike in the query commands, because requestResource() changes the
			// container.
			auto * container = resolveContainer(containerName);

			if ( container == nullptr )
			{
				return containerNotFound(containerName, this->containers());
			}

			// True means only that the request was taken. A load that fails later shows up in
			// resourceStatus(), not here.
			if ( !container->requestResource(resourceName) )
			{
				return noSuchResource(containerName, resourceName);
			}

			return CommandResult::success("Loading of '" + resourceName + "' requested. Poll with resourceStatus(" + containerName + ", " + resourceName + ").");
		}, Parameter{"container", ContainerDescription}, Parameter{"resource", "The resource name (listResources() lists them)."});

		this->bindCommand("resourceStatus", "Returns the loading status of a resource: Unloaded, Enqueuing, ManualEnqueuing, Loading, Loaded or Failed.", CommandHint::ReadOnly, [this, resolveContainer] (const std::string & containerName, const std::string & resourceName) {
			const auto * container = resolveContainer(containerName);

			if ( container == nullptr )
			{
				return containerNotFound(containerName, this->containers());
			}

			const auto status = container->resourceStatus(resourceName);

			// An empty optional means the name is unknown to the container; a known resource that
			// is not loaded still has a status. The test must come before the dereference below.
			if ( !status.has_value() )
			{
				return noSuchResource(containerName, resourceName);
			}

			return CommandResult::info(to_cstring(*status));
		}, Parameter{"container", ContainerDescription}, Parameter{"resource", "The resource name (listResources() lists them)."});
	}
}
