/*
 * Exposes the download manager to the console by binding commands that call its own methods and
 * turn the results into text or JSON. A ticket number from the download command is what the status
 * command expects. The bound functions capture this, so they must not be run once the manager is
 * destroyed.
 */
#include "Manager.hpp"

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "Console/CommandResult.hpp"

/* The console commands of the download manager. */

namespace Ovl::Net
{
	void
	Manager::onRegisterToConsole ()
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		this->bindCommand("download", "Downloads a https URL into the cache and returns a ticket.", CommandHint::Idempotent, [this] (const std::string & url) {
			const int ticket = this->download(Base::Network::URI{url});

			if ( ticket == 0 )
			{
				return CommandResult::error("Download refused (disabled, not https, or no thread pool). See the log.");
			}

			const auto number = std::to_string(ticket);

			// The status is read after the call returned, so the answer may already show a later
			// state than the one the ticket began with.
			return CommandResult::success("Ticket #" + number + " (" + to_cstring(this->downloadStatus(ticket)) + "). Poll with status(" + number + ").");
		}, Parameter{"url", "The https:// URL of the file to download."});

		this->bindCommand("status", "Returns a ticket status as JSON (status, filepath when Done, bytesReceived/bytesTotal, reason + httpStatus when Error, transfers remaining).", CommandHint::ReadOnly, [this] (int32_t ticket) {
			// Read once and reused, so the optional members below always agree with the status
			// reported, even if the ticket moves on meanwhile.
			const auto status = this->downloadStatus(ticket);

			Json::Value root{Json::objectValue};

			if ( status == DownloadStatus::Done )
			{
				root["filepath"] = this->downloadedFilepath(ticket).string();
				/* A file larger than the whole cache budget is delivered without being kept. */
				root["kept"] = this->isKeptInCache(ticket);
			}

			const auto [received, total] = this->downloadProgress(ticket);
			root["bytesReceived"] = Json::Value::UInt64{received};
			root["bytesTotal"] = Json::Value::UInt64{total};

			if ( status == DownloadStatus::Error )
			{
				const auto [outcome, httpStatus] = this->downloadFailure(ticket);

				// An HTTP status of 0 means there is none to report, and the member is left out;
				// the reason is given for every Error.
				if ( httpStatus != 0 )
				{
					root["httpStatus"] = httpStatus;
				}

				root["reason"] = Base::Network::to_cstring(outcome);
			}

			// This count takes no ticket: it concerns the manager as a whole, not the transfer
			// asked about.
			root["remaining"] = Json::Value::UInt64{this->fileRemainingCount()};
			root["status"] = to_cstring(status);
			root["ticket"] = ticket;

			return CommandResult::json(Base::FastJSON::stringify(root));
		}, Parameter{"ticket", "The ticket number returned by download()."});

		this->bindCommand("listCache", "Lists the download cache as JSON (url, filepath, bytes per entry).", CommandHint::ReadOnly, [this] () {
			Json::Value root{Json::arrayValue};

			// The loop runs over a copy, so the state lock is not held while the JSON is built.
			// Two URLs that differ only in query values look the same in the answer; their
			// filepath tells them apart.
			for ( const auto & [url, path, bytes] : this->cachedFiles() )
			{
				Json::Value entry{Json::objectValue};
				entry["bytes"] = Json::Value::UInt64{bytes};
				entry["filepath"] = path.string();
				/* URLs are answered like they are logged: without user information or query values. */
				entry["url"] = Base::Network::URI{url}.redacted();
				root.append(std::move(entry));
			}

			return CommandResult::json(Base::FastJSON::stringify(root));
		});

		this->bindCommand("clearCache", "Removes every downloaded file from the cache and rewrites its index.", CommandHint::Destructive | CommandHint::Idempotent, [this] () {
			// False also covers an unset cache directory, a failed walk and an index that could
			// not be written.
			if ( this->clearCache() )
			{
				return CommandResult::success("Download cache cleared.");
			}

			return CommandResult::error("Some cached files could not be removed, see the log.");
		});

		this->bindCommand("isEnabled", "Returns whether downloads are enabled (setting, cache directory and trust store all OK), as JSON.", CommandHint::ReadOnly, [this] () {
			Json::Value root{Json::objectValue};
			root["cacheBudgetBytes"] = Json::Value::UInt64{this->cacheMaxBytes()};
			root["enabled"] = this->enabled();

			// The reason is present only while downloads are disabled, so a reader should test
			// enabled first.
			if ( !this->enabled() )
			{
				root["reason"] = this->disabledReason();
			}

			return CommandResult::json(Base::FastJSON::stringify(root));
		});
	}
}
