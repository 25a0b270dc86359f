#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Base/ObservableTrait.hpp"
#include "ControllableTrait.hpp"
#include "Expression.hpp"
#include "Output.hpp"
#include "ServiceInterface.hpp"

namespace Ovl
{
	class PrimaryServices;

	static constexpr auto DefaultMCPEnabled{false};
	static constexpr uint16_t DefaultMCPPort{17778};
	static constexpr auto DefaultConsoleEnableRemoteListener{false};
	static constexpr uint16_t DefaultConsoleRemoteListenerPort{7777};
}

namespace Ovl::Console
{
	class RemoteListener;

	namespace MCP
	{
		class Server;
	}

	/** @brief Where a command call comes from. */
	enum class CommandOrigin : uint8_t
	{
		/** @brief A line of the engine itself or of its local console. */
		Local,
		/** @brief A line of the remote console. */
		RemoteConsole,
		/** @brief An MCP "tools/call". */
		MCP
	};

	/**
	 * @brief The console service: holds the top-level controllable objects, runs command
	 * lines (its own built-ins, or an expression routed down the object tree), writes the
	 * help text and the JSON list of every command, and completes names.
	 * @note Observers receive ExitRequested or HardExitRequested (empty payload) from the
	 * exit built-ins, synchronously, before the answer is returned. Every operation runs on
	 * the main thread and takes no lock; only the revision counter may be read anywhere.
	 * The controller never owns the objects it lists.
	 * Its network side opens the remote console and the MCP server from the settings and the
	 * command line at start; poll() runs what their network threads queued, on the main thread.
	 * A command whose result continues off the main thread (CommandResult::offMainThread()) runs
	 * that work on the controller's background worker (a short wait, CommandResult::waitOffMainThread(),
	 * on a second one, never behind a long work); poll() gives its answer once it is done,
	 * and a remote console client's later lines wait for it, so that each client reads its answers in order.
	 * That work may hand a step back to the main thread and wait for it (runOnConsoleThread()).
	 */
	class Controller final : public ServiceInterface, public Base::ObservableTrait
	{
		public:

			/** @brief The class identifier, also the service name and the trace tag. */
			OVL_DECLARE_CLASS_IDENTITY("ConsoleControllerService");

			/** @brief Notification codes sent to the observers. */
			enum NotificationCode : int32_t
			{
				/** @brief "exit", "quit" or "shutdown": a graceful stop that saves the settings. */
				ExitRequested = 0,
				/** @brief "hardExit": immediate termination without saving. */
				HardExitRequested = 1
			};

			/** @brief The literal header of the console help. */
			static constexpr std::string_view HelpHeader{
				"Remote Console \u2014 available commands\n\n"
				"Top-level built-ins:\n"
				"  help, help(), lsfunc()  Show this recursive command reference\n"
				"  listObjects, lsobj()\tList top-level controllable objects\n"
				"  exit, quit, shutdown\tGraceful shutdown (saves settings)\n"
				"  hardExit\t\t\t\tImmediate shutdown (no save)\n"
				"  describeCommands()      Every command as JSON (parameters, types, hints)\n\n"
				"Per-object built-ins (any depth):\n"
				"  <path>.lsfunc()\t\t List commands bound at that level\n"
				"  <path>.lsobj()\t\t  List sub-objects at that level\n"
				"  <path>.help()\t\t   Recursive dump from that level\n\n"
				"Registered objects and commands:\n"};

			/**
			 * @brief Raised by 1 on every change of the console tree's shape or of a command table.
			 * @note Readers compare it with the value they saw last. Any thread.
			 */
			static inline std::atomic_uint64_t s_consoleTreeRevision{0};

			/**
			 * @brief Long commands (imports, self-tests) waiting for or running on the background worker at most; one more is
			 * answered an error and its work is not run. A short wait (CommandResult::waitOffMainThread()) is never refused:
			 * its command's change is already made.
			 */
			static constexpr size_t MaxBackgroundCommands{8};

			/** @brief Receives a command's answer: its success and its outputs (to take). Called once, on the main thread. */
			using Answer = std::function< void (bool, std::vector< Output > &) >;

			/**
			 * @brief Handles a remote line that begins with "{": the line and the outputs to fill; returns success. Called off
			 * the main thread, on the background worker (a definition may take long to build), one line at a time.
			 */
			using JsonHandler = std::function< bool (const std::string &, std::vector< Output > &) >;

			/** @brief A controller without primary services: commands run locally only, nothing listens. */
			Controller () noexcept;

			/**
			 * @brief A controller whose start opens the remote console and the MCP server as the settings and the options ask.
			 * @param primaryServices The settings and the command line; must outlive the controller.
			 */
			explicit Controller (PrimaryServices & primaryServices) noexcept;

			Controller (const Controller & copy) = delete;
			Controller (Controller && other) = delete;
			Controller & operator= (const Controller & copy) = delete;
			Controller & operator= (Controller && other) = delete;

			/** @brief Detaches every top-level object (none is destroyed). */
			~Controller () override;

			/** @brief Adds a top-level object under its console name; refused (traced) when the name is taken. */
			bool add (ControllableTrait & object);

			/** @brief Removes the top-level object of this name; false when there is none. */
			bool remove (const std::string & name);

			/** @brief Removes the entry holding this very object; false when there is none. */
			bool remove (const ControllableTrait & object);

			/** @brief Clears every top-level object's link to this controller and empties the list (the revision stays). */
			void detachAll () noexcept;

			/** @brief Runs a command line and traces every output of its answer under the service's tag. */
			void executeCommand (const std::string & commandLine);

			/**
			 * @brief Runs a command line: a console built-in, or a dotted path run through invoke() (traced as typed, secrets masked).
			 * @return The command's success; unknown objects, invalid lines and unmatched built-ins append one Error output and return false.
			 * @note The work of a command that continues off the main thread runs here, before the answer is returned.
			 */
			bool executeCommand (const std::string & commandLine, std::vector< Output > & outputs, CommandOrigin origin = CommandOrigin::Local);

			/**
			 * @brief The one way a command of the object tree runs, whatever its origin (console lines, remote lines, MCP
			 * tool calls): resolves the dotted path, traces the call as "Executing command: path(arguments)" with
			 * secret arguments masked and web URLs redacted, then runs the command. Main thread.
			 * @param command The dotted path, as "Core.Settings.set".
			 * @return The command's success; an unknown object or command appends one Error output and returns false.
			 * @note Lines also reach the per-object built-ins (lsfunc, lsobj, help); MCP calls reach bound commands only. The work
			 * of a command that continues off the main thread runs here, before the answer is returned.
			 */
			bool invoke (const std::string & command, const std::vector< Argument > & arguments, std::vector< Output > & outputs, CommandOrigin origin);

			/**
			 * @brief Runs a command as invoke() does, and gives its answer to answer: at once, or, for a command that continues
			 * off the main thread, from poll() once its work is done. Main thread.
			 * @note With MaxBackgroundCommands long commands already waiting, another long one is answered an error and its work
			 * is not run.
			 */
			void invoke (const std::string & command, const std::vector< Argument > & arguments, CommandOrigin origin, Answer answer);

			/** @brief Runs a command line as executeCommand() does, answered as invoke() with an answer is. Main thread. */
			void executeCommand (const std::string & commandLine, CommandOrigin origin, Answer answer);

			/**
			 * @brief Waits until no command runs or waits on the background worker, then gives their answers.
			 * @note Main thread; before the services that the commands' work uses stop. Returns at once when none runs.
			 */
			void finishBackgroundCommands ();

			/**
			 * @brief Runs the task on the console's thread (the one that made the controller, the main thread) and returns
			 * once it has run: at once on that thread; from another one (a command's work off the main thread, for a step
			 * that only the main thread may take), at the next poll(), or while finishBackgroundCommands() or
			 * runConsoleThreadTasks() waits. Any thread.
			 * @return false, without running it, once the controller is being destroyed.
			 * @note The caller holds no lock that the main thread may wait for: that thread would never reach the task. A
			 * caller other than the background worker's jobs (which finishBackgroundCommands() ends) ends before the controller goes.
			 */
			bool runOnConsoleThread (const std::function< void () > & task);

			/** @brief Runs the tasks that other threads gave to runOnConsoleThread() by now. Console thread. */
			void runConsoleThreadTasks ();

			/** @brief Whether the calling thread is the console's (the one that made the controller). Any thread. */
			[[nodiscard]]
			bool onConsoleThread () const noexcept;

			/** @brief Commands given to the background worker whose answer has not been given yet. Main thread. */
			[[nodiscard]]
			size_t backgroundCommandCount () const noexcept { return m_backgroundCommands; }

			/** @brief Completes the last ";"-separated part of the line in place, or traces the candidates. */
			void complete (std::string & commandLine) const;

			/** @brief The compact JSON array of every command: path, help, parameters, hints. */
			[[nodiscard]]
			std::string describeCommands () const;

			/** @brief The top-level objects by name (the MCP side walks the tree from here). */
			[[nodiscard]]
			const std::map< std::string, ControllableTrait * > & objects () const noexcept { return m_objects; }

			/** @brief Writes the recursive dump of an object's commands and children, with path as the prefix. */
			static void dumpControllable (const ControllableTrait & object, std::ostream & out, const std::string & path);

			/* Remote access. */

			/**
			 * @brief Runs what the network front ends queued: the MCP requests, a pending move of the remote console,
			 * then the remote lines queued when it starts (later ones wait for the next call). Main thread, once per cycle.
			 */
			void poll ();

			/**
			 * @brief Opens the remote console on a loopback address; once it runs, it replaces the current one.
			 * @return false (traced) for a non-loopback address or when the new listener does not run; the current one then stays.
			 */
			bool startRemoteListener (const std::string & address, uint16_t port);

			/** @brief Closes the remote console, if open (traced). */
			void stopRemoteListener ();

			/** @brief "address:port" of the running remote console; empty when none runs. */
			[[nodiscard]]
			std::string remoteListenerEndpoint () const;

			/** @brief Moves the remote console at the next poll(); replaces an earlier request. */
			void requestRemoteListenerRestart (const std::string & address, uint16_t port);

			/**
			 * @brief Reads "port", "address:port" or "[IPv6]:port"; the address must be a numeric IP address.
			 * @return true when valid; address is written even when the port turns out invalid.
			 */
			static bool parseEndpoint (const std::string & text, const std::string & fallbackAddress, std::string & address, uint16_t & port);

			/** @brief Whether the text is a numeric loopback address (127.0.0.0/8 or ::1), the only kind the remote console listens on. */
			[[nodiscard]]
			static bool isLoopbackAddress (const std::string & address) noexcept;

			/** @brief The address a bare port listens on (the setting "Core/Console/RemoteListenerAddress", 127.0.0.1 by default). */
			[[nodiscard]]
			const std::string & remoteListenerDefaultAddress () const noexcept { return m_remoteAddress; }

			/** @brief The port of the settings or of the command line, proposed when the remote console is opened by hand. */
			[[nodiscard]]
			uint16_t remoteListenerPort () const noexcept { return m_remotePort; }

			/** @brief Installs the handler of remote lines that begin with "{" (replaces the previous one). */
			void setJsonHandler (JsonHandler handler);

			/**
			 * @brief Sets what the MCP server and the remote console call (on their network threads) when they queue work
			 * for poll(), so that the main loop can wait for it instead of sleeping a fixed time. Empty: none.
			 * @note Main thread; kept for servers opened later. The callable must be quick and thread-safe (see Base::WakeUpSignal).
			 */
			void setWakeUp (std::function< void () > wakeUp);

			/** @brief The MCP server while it runs, else null. */
			[[nodiscard]]
			const MCP::Server * mcpServer () const noexcept { return m_mcpServer.get(); }

			/** @brief The remote console while it runs, else null. */
			[[nodiscard]]
			const RemoteListener * remoteListener () const noexcept { return m_remoteListener.get(); }

		private:

			bool onInitialize () override;

			bool onTerminate () override;

			/** @brief Answers the console's own commands, matched against the whole line. */
			bool executeBuiltInCommand (const std::string & commandLine, std::vector< Output > & outputs);

			/** @brief Completes the first identifier among the top-level objects. */
			void loopOverObjectsName (Expression & expression, std::string & prefix, std::vector< std::string > & suggestions) const;

			/** @brief invoke() on a split path; callText is the call as its origin wrote it, traced once masked. */
			bool invoke (const std::vector< std::string > & objectPath, const std::string & commandName, const std::vector< Argument > & arguments,
				std::vector< Output > & outputs, CommandOrigin origin, const std::string & callText);

			/**
			 * @brief The object a path names: its first part among the top-level objects, the next ones among the children,
			 * up to the first empty part. Null, with the part that did not resolve, otherwise.
			 */
			[[nodiscard]]
			ControllableTrait * resolveObject (const std::vector< std::string > & objectPath, std::string & missing) const;

			/** @brief The call as it may be traced: values of secret arguments are masked, web URLs redacted. */
			[[nodiscard]]
			static std::string maskSecrets (const std::string & callText, const std::vector< Parameter > * parameters, const std::vector< Argument > & arguments);

			/** @brief Opens the MCP server from the settings and the options. */
			void startMCPServer ();

			/** @brief invoke() without its last step: a Deferred output may remain among the outputs. */
			bool dispatch (const std::string & command, const std::vector< Argument > & arguments, std::vector< Output > & outputs, CommandOrigin origin);

			/** @brief executeCommand() without its last step: a Deferred output may remain among the outputs. */
			bool dispatchLine (const std::string & commandLine, std::vector< Output > & outputs, CommandOrigin origin);

			/**
			 * @brief Answers a finished command: at once, or, when its outputs hold a Deferred one, gives that work to the
			 * background worker and the answer to poll(). Main thread.
			 * @return true when the answer waits for the worker.
			 */
			bool answerOrDefer (bool success, std::vector< Output > && outputs, Answer answer);

			/** @brief Refuses every later runOnConsoleThread() and releases the threads still waiting for a task not run. */
			void closeConsoleThreadTasks ();

			/** @brief Gives the answers of the commands the background worker has finished. Main thread. */
			void deliverFinishedCommands ();

			/**
			 * @brief Runs the remote console's lines: those held for a client whose background answer has come, then the
			 * queued ones of every client that waits for none. Main thread.
			 */
			void runRemoteLines ();

			std::map< std::string, ControllableTrait * > m_objects;
			PrimaryServices * m_primaryServices{nullptr};
			std::unique_ptr< MCP::Server > m_mcpServer;
			std::unique_ptr< RemoteListener > m_remoteListener;
			/* Listeners replaced while poll() runs their lines, destroyed when it ends. */
			std::vector< std::unique_ptr< RemoteListener > > m_retiredListeners;
			std::string m_remoteAddress{"127.0.0.1"};
			uint16_t m_remotePort{DefaultConsoleRemoteListenerPort};
			std::optional< std::pair< std::string, uint16_t > > m_pendingRestart;
			JsonHandler m_jsonHandler;
			std::function< void () > m_wakeUp;
			bool m_polling{false};
			/* Raised each time the remote console is replaced: a late answer for a client of an older one is dropped. */
			uint64_t m_listenerGeneration{0};
			/* The background worker, the answers it finished and the remote clients waiting for one (Controller.Background.cpp),
			 * made at the first command that continues off the main thread. */
			struct Background;
			std::unique_ptr< Background > m_background;
			size_t m_backgroundCommands{0};
			/* Those of m_backgroundCommands that are long work, not a short wait: the ones MaxBackgroundCommands bounds. */
			size_t m_longBackgroundCommands{0};
			/* The tasks other threads hand to the console's thread (runOnConsoleThread()), and that thread. */
			struct ConsoleThreadTasks;
			std::unique_ptr< ConsoleThreadTasks > m_consoleThreadTasks;
			const std::thread::id m_consoleThread;
	};
}
