/*
 * Keeps the table of top-level console objects and turns a command, given as a text line or as a
 * dotted name with typed arguments, into a run on the object it names. dispatchLine() and
 * dispatch() both lead to the invoke() overload that traces the call with its secrets masked,
 * resolves the object path and calls ControllableTrait::run(). Their callers then settle the work
 * a command deferred. Lines without a dot go to the built-in commands, some of which walk the same
 * object tree. The table holds non-owning pointers, paired with each object's m_console link back
 * to this controller.
 */
#include "Controller.hpp"
#include "Controller.Background.hpp"

#include <map>
#include <set>
#include <sstream>

#include "Base/FastJSON.hpp"
#include "Base/Network/URI.hpp"
#include "Base/String.hpp"
#include "MCP/Server.hpp"
#include "Parameter.hpp"
#include "RemoteListener.hpp"
#include "Tracer.hpp"

namespace Ovl::Console
{
	namespace
	{
		const char *
		arityText (const Parameter & parameter) noexcept
		{
			// Tested first, so a variadic parameter is never reported as merely optional or
			// required.
			if ( parameter.arity() == ParameterArity::Variadic )
			{
				return "variadic";
			}

			return parameter.isOptional() ? "optional" : "required";
		}

		/* The log form of a web URL argument that carries user information, a query or a fragment; empty for any other text. */
		std::string
		redactedWebURL (const std::string & text)
		{
			// Spares ordinary text the cost of being parsed as a URI.
			if ( text.find("://") == std::string::npos )
			{
				return {};
			}

			const Base::Network::URI uri{text};
			const auto & scheme = uri.scheme();

			if ( scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss" )
			{
				return {};
			}

			const auto & domain = uri.domain();

			// Nothing to hide: the empty result keeps this URL out of the replacements made by
			// maskSecrets().
			if ( domain.username().empty() && domain.password().empty() && domain.options().empty() && uri.encodedQuery().empty() && uri.fragment().empty() )
			{
				return {};
			}

			return uri.redacted();
		}

		// The parameter must have a default value, as it is dereferenced here; describeObject()
		// tests that first. A secret's default is shown only as the mask.
		Json::Value
		defaultToJson (const Parameter & parameter)
		{
			if ( parameter.isSecret() )
			{
				return Json::Value{std::string{MaskedSecret}};
			}

			return toJson(*parameter.defaultValue());
		}

		// Appends to one flat array, this object's commands first, then those of its children,
		// depth first. Nesting shows only in the path: command "c" of child "B" under "A" is
		// listed as "A.B.c".
		void
		describeObject (const ControllableTrait & object, const std::string & path, Json::Value & list)
		{
			for ( const auto & [name, command] : object.commands() )
			{
				Json::Value entry{Json::objectValue};
				entry["path"] = path + "." + name;
				entry["help"] = command.help;

				Json::Value parameters{Json::arrayValue};

				for ( const auto & parameter : command.parameters )
				{
					Json::Value description{Json::objectValue};
					description["name"] = parameter.name();
					description["type"] = to_cstring(parameter.type());
					description["description"] = parameter.description();
					description["arity"] = arityText(parameter);

					if ( parameter.defaultValue() )
					{
						description["default"] = defaultToJson(parameter);
					}

					parameters.append(std::move(description));
				}

				entry["parameters"] = std::move(parameters);

				Json::Value hints{Json::arrayValue};

				if ( hasHint(command.hints, CommandHint::ReadOnly) )
				{
					hints.append("readOnly");
				}

				if ( hasHint(command.hints, CommandHint::Destructive) )
				{
					hints.append("destructive");
				}

				if ( hasHint(command.hints, CommandHint::Idempotent) )
				{
					hints.append("idempotent");
				}

				entry["hints"] = std::move(hints);

				list.append(std::move(entry));
			}

			for ( const auto & [name, child] : object.children() )
			{
				describeObject(*child, path + "." + name, list);
			}
		}

		/* The parameter that receives the argument at this position, if any. */
		const Parameter *
		parameterAt (const std::vector< Parameter > & parameters, size_t index) noexcept
		{
			if ( index < parameters.size() )
			{
				return &parameters[index];
			}

			// With two parameters, the last one variadic, index 1 is found above and index 4 comes
			// back to that last one. Without a variadic end, surplus arguments have no parameter.
			if ( !parameters.empty() && parameters.back().arity() == ParameterArity::Variadic )
			{
				return &parameters.back();
			}

			return nullptr;
		}
	}

	// The constructing thread becomes the console's thread, the one onConsoleThread() compares
	// with, so build the controller on the thread that will call poll(). Without services,
	// onInitialize() opens nothing on the network.
	Controller::Controller () noexcept
		: ServiceInterface{ClassId}, m_consoleThreadTasks{std::make_unique< ConsoleThreadTasks >()}, m_consoleThread{std::this_thread::get_id()}
	{
	}

	// Only the address of the services is kept: they must outlive their use here.
	Controller::Controller (PrimaryServices & primaryServices) noexcept
		: ServiceInterface{ClassId}, m_primaryServices{&primaryServices}, m_consoleThreadTasks{std::make_unique< ConsoleThreadTasks >()}, m_consoleThread{std::this_thread::get_id()}
	{
	}

	// The tasks close after the background work has ended, because that work may be waiting for a
	// step on this thread. Once closed, runOnConsoleThread() returns false to other threads
	// instead of making them wait for a poll() that will not come. After onTerminate(), the
	// repeated steps find little or nothing left to do.
	Controller::~Controller ()
	{
		this->finishBackgroundCommands();
		this->closeConsoleThreadTasks();
		m_mcpServer.reset();
		m_remoteListener.reset();
		m_retiredListeners.clear();
		this->detachAll();
	}

	// The first object of a name keeps it: a second one is refused and its m_console is not
	// touched. The object is not owned and must be removed before it is destroyed.
	bool
	Controller::add (ControllableTrait & object)
	{
		if ( m_objects.contains(object.consoleName()) )
		{
			TraceError{ClassId} << "Console object named '" << object.consoleName() << "' already exists !";

			return false;
		}

		m_objects.emplace(object.consoleName(), &object);
		object.m_console = this;

		s_consoleTreeRevision.fetch_add(1, std::memory_order_seq_cst);

		return true;
	}

	// Unlinks the object without destroying it; its commands and children stay with it. An unknown
	// name gives false.
	bool
	Controller::remove (const std::string & name)
	{
		const auto entry = m_objects.find(name);

		if ( entry == m_objects.end() )
		{
			return false;
		}

		// The link is cleared only while it points here, so an object since attached to another
		// controller keeps that one.
		if ( entry->second->m_console == this )
		{
			entry->second->m_console = nullptr;
		}

		m_objects.erase(entry);

		s_consoleTreeRevision.fetch_add(1, std::memory_order_seq_cst);

		return true;
	}

	bool
	Controller::remove (const ControllableTrait & object)
	{
		const auto entry = m_objects.find(object.consoleName());

		// The name alone is not enough: an object that add() refused shares its name with the
		// registered one and must not evict it.
		if ( entry == m_objects.end() || entry->second != &object )
		{
			return false;
		}

		return this->remove(object.consoleName());
	}

	// Clears the back links before emptying the table, so that objects outliving the controller do
	// not keep a pointer to it.
	void
	Controller::detachAll () noexcept
	{
		for ( auto & [name, object] : m_objects )
		{
			if ( object->m_console == this )
			{
				object->m_console = nullptr;
			}
		}

		m_objects.clear();
	}

	// Works by text, not by position: it collects the values to hide from the arguments, then
	// replaces them wherever they occur in the call. parameters is null for an unknown command;
	// the secret key names and the web URLs are still handled then.
	std::string
	Controller::maskSecrets (const std::string & callText, const std::vector< Parameter > * parameters, const std::vector< Argument > & arguments)
	{
		if ( arguments.empty() )
		{
			return callText;
		}

		// Keyed by text, so a value passed twice is replaced in one pass.
		std::set< std::string > secrets;
		std::map< std::string, std::string > webURLs;

		for ( size_t index = 0; index < arguments.size(); ++index )
		{
			const auto * parameter = parameters != nullptr ? parameterAt(*parameters, index) : nullptr;
			/* A value that follows a secret key name (as in set("Core/MCP/BearerToken", value)) is secret too. */
			const bool followsSecretKey = index > 0 && arguments[index - 1].type() == ArgumentType::String && isSecretName(arguments[index - 1].get< std::string >());

			if ( (parameter != nullptr && parameter->isSecret()) || followsSecretKey )
			{
				auto text = writeArgument(arguments[index]);

				// An empty value gives nothing to search for in the call.
				if ( !text.empty() )
				{
					secrets.emplace(std::move(text));
				}
			}
			else if ( arguments[index].type() == ArgumentType::String )
			{
				const auto & text = arguments[index].get< std::string >();

				if ( auto redacted = redactedWebURL(text); !redacted.empty() )
				{
					webURLs.emplace(text, std::move(redacted));
				}
			}
		}

		auto masked = callText;

		/* URLs first: a secret found inside one must not break the URL's match. */
		for ( const auto & [url, redacted] : webURLs )
		{
			masked = Base::String::replace(url, redacted, masked);
		}

		for ( const auto & secret : secrets )
		{
			masked = Base::String::replace(secret, MaskedSecret, masked);
		}

		return masked;
	}

	// Returns null with missing set to the first name not found. For an empty path it returns null
	// and leaves missing as it was, so callers must test that case themselves.
	ControllableTrait *
	Controller::resolveObject (const std::vector< std::string > & objectPath, std::string & missing) const
	{
		if ( objectPath.empty() )
		{
			return nullptr;
		}

		const auto top = m_objects.find(objectPath.front());

		if ( top == m_objects.end() )
		{
			missing = objectPath.front();

			return nullptr;
		}

		auto * object = top->second;

		// An empty name ends the walk: {"A", "", "B"} gives A, and B is not looked up.
		for ( size_t index = 1; index < objectPath.size() && !objectPath[index].empty(); ++index )
		{
			const auto child = object->m_children.find(objectPath[index]);

			if ( child == object->m_children.end() )
			{
				missing = objectPath[index];

				return nullptr;
			}

			object = child->second;
		}

		return object;
	}

	// Every command with an object path ends here. callText serves the trace only; what runs is
	// decided by the path, the name and the arguments.
	bool
	Controller::invoke (const std::vector< std::string > & objectPath, const std::string & commandName, const std::vector< Argument > & arguments,
		std::vector< Output > & outputs, CommandOrigin origin, const std::string & callText)
	{
		std::string missing;
		// Resolved before the trace because masking needs the command's parameters. A failure is
		// reported only after the trace, so refused calls are logged too.
		auto * target = this->resolveObject(objectPath, missing);
		const std::vector< Parameter > * parameters = nullptr;

		if ( target != nullptr )
		{
			if ( const auto command = target->m_commands.find(commandName); command != target->m_commands.end() )
			{
				parameters = &command->second.parameters;
			}
		}

		// Masked before the conversion, on the text as given, since a converted text could stop
		// matching the argument values.
		TraceInfo{ClassId} << "Executing command: " << toCaretNotation(maskSecrets(callText, parameters, arguments));

		// Must precede the null test: an empty path also gives a null target, but with no missing
		// name to report.
		if ( objectPath.empty() || commandName.empty() )
		{
			outputs.emplace_back(Base::Severity::Error, "Invalid command !");

			return false;
		}

		if ( target == nullptr )
		{
			outputs.emplace_back(Base::Severity::Error, "Console object '" + missing + "' not found !");

			return false;
		}

		// For calls from MCP the per-object "lsfunc", "lsobj" and "help" are turned off: such a
		// name runs only if the object has bound it.
		return target->run(commandName, arguments, outputs, origin != CommandOrigin::MCP);
	}

	// Waits for the work the command deferred, so the outputs are complete on return. The overload
	// taking an Answer shares dispatch() but hands that work to the background worker.
	bool
	Controller::invoke (const std::string & command, const std::vector< Argument > & arguments, std::vector< Output > & outputs, CommandOrigin origin)
	{
		return completeDeferred(this->dispatch(command, arguments, outputs, origin), outputs);
	}

	bool
	Controller::dispatch (const std::string & command, const std::vector< Argument > & arguments, std::vector< Output > & outputs, CommandOrigin origin)
	{
		auto objectPath = Base::String::explode(command, '.');
		std::string commandName;

		// "A.B.run" splits into the path {"A", "B"} and the command "run". A name without an
		// object, such as "run", leaves both empty, and invoke() answers "Invalid command !".
		if ( objectPath.size() >= 2 )
		{
			commandName = std::move(objectPath.back());
			objectPath.pop_back();
		}
		else
		{
			objectPath.clear();
		}

		/* The call written as a console line would be: the trace is the same whatever the origin. */
		std::string callText = command + '(';

		for ( size_t index = 0; index < arguments.size(); ++index )
		{
			if ( index > 0 )
			{
				callText += ", ";
			}

			if ( arguments[index].type() == ArgumentType::String )
			{
				const auto & text = arguments[index].get< std::string >();
				// A text holding a double quote is written between single quotes, so the traced
				// call stays readable.
				const char quote = text.find('"') == std::string::npos ? '"' : '\'';

				callText += quote;
				callText += text;
				callText += quote;
			}
			else
			{
				callText += writeArgument(arguments[index]);
			}
		}

		callText += ')';

		return this->invoke(objectPath, commandName, arguments, outputs, origin, callText);
	}

	bool
	Controller::executeCommand (const std::string & commandLine, std::vector< Output > & outputs, CommandOrigin origin)
	{
		return completeDeferred(this->dispatchLine(commandLine, outputs, origin), outputs);
	}

	// Starts the command without completing what it defers; the two kinds of executeCommand() that
	// call it differ in how they do that.
	bool
	Controller::dispatchLine (const std::string & commandLine, std::vector< Output > & outputs, CommandOrigin origin)
	{
		// A dot anywhere sends the line to Expression, even one inside an argument; "help" has
		// none and stays here.
		if ( commandLine.empty() || commandLine.find('.') == std::string::npos )
		{
			// Built-in commands do not pass through invoke(), which traces the others.
			TraceInfo{ClassId} << "Executing command: " << toCaretNotation(commandLine);

			return this->executeBuiltInCommand(commandLine, outputs);
		}

		const Expression expression{commandLine};

		return this->invoke(expression.identifiers(), expression.commandName(), expression.arguments(), outputs, origin, commandLine);
	}

	// For callers that want no result: the outputs go to the trace and the success is dropped.
	void
	Controller::executeCommand (const std::string & commandLine)
	{
		std::vector< Output > outputs;

		this->executeCommand(commandLine, outputs);

		for ( const auto & output : outputs )
		{
			switch ( output.severity )
			{
				case Base::Severity::Error :
				case Base::Severity::Fatal :
					TraceError{ClassId} << output.message;
					break;

				case Base::Severity::Warning :
					TraceWarning{ClassId} << output.message;
					break;

				// Success messages come here too and are traced as information.
				default :
					TraceInfo{ClassId} << output.message;
					break;
			}
		}
	}

	// Compares the whole line with fixed spellings, so "exit" is known but "exit()" is not, nor is
	// "help" followed by a space.
	bool
	Controller::executeBuiltInCommand (const std::string & commandLine, std::vector< Output > & outputs)
	{
		if ( commandLine == "help" || commandLine == "help()" || commandLine == "lsfunc()" )
		{
			std::ostringstream help;
			help << HelpHeader;

			for ( const auto & [name, object] : m_objects )
			{
				dumpControllable(*object, help, name);
			}

			outputs.emplace_back(Base::Severity::Info, help);

			return true;
		}

		if ( commandLine == "listObjects" || commandLine == "lsobj()" )
		{
			std::ostringstream list;

			for ( const auto & [name, object] : m_objects )
			{
				list << '\'' << name << "'\n";
			}

			outputs.emplace_back(Base::Severity::Info, list);

			return true;
		}

		if ( commandLine == "describeCommands" || commandLine == "describeCommands()" )
		{
			Output output{Base::Severity::Info, this->describeCommands()};
			// Marks the text as JSON for whoever reads the outputs.
			output.kind = OutputKind::Json;
			outputs.emplace_back(std::move(output));

			return true;
		}

		if ( commandLine == "exit" || commandLine == "quit" || commandLine == "shutdown" )
		{
			outputs.emplace_back(Base::Severity::Success, "Goodbye !");
			// Nothing stops here: the observers of the notification decide, and the command still
			// returns its answer.
			this->notify(ExitRequested);

			return true;
		}

		if ( commandLine == "hardExit" )
		{
			outputs.emplace_back(Base::Severity::Warning, "Wild exit command invoked !");
			this->notify(HardExitRequested);

			return true;
		}

		outputs.emplace_back(Base::Severity::Error, "Invalid command !");

		return false;
	}

	// Text counterpart of describeObject(), with the same order and paths: an object's commands,
	// then its children under the longer path.
	void
	Controller::dumpControllable (const ControllableTrait & object, std::ostream & out, const std::string & path)
	{
		for ( const auto & [name, command] : object.commands() )
		{
			out << "  " << path << '.' << name << "()\n";
			out << "\t  " << command.help << '\n';

			for ( const auto & parameter : command.parameters )
			{
				out << "\t    " << parameter.name() << " (" << to_cstring(parameter.type());

				if ( parameter.arity() == ParameterArity::Variadic )
				{
					out << ", zero or more";
				}
				else if ( parameter.isOptional() )
				{
					out << ", optional";
				}

				out << ") " << parameter.description() << '\n';
			}

			if ( const auto hints = hintsText(command.hints); !hints.empty() )
			{
				out << "\t    [" << hints << "]\n";
			}
		}

		for ( const auto & [name, child] : object.children() )
		{
			dumpControllable(*child, out, path + "." + name);
		}
	}

	// Gives one flat JSON array covering the whole tree; with no object registered it is empty.
	std::string
	Controller::describeCommands () const
	{
		Json::Value list{Json::arrayValue};

		for ( const auto & [name, object] : m_objects )
		{
			describeObject(*object, name, list);
		}

		return Base::FastJSON::stringify(list);
	}

	// Takes one identifier from the expression. An exact match hands the rest to that object,
	// which rewrites prefix and suggestions; otherwise every name starting with the identifier is
	// suggested, all of them when it is empty.
	void
	Controller::loopOverObjectsName (Expression & expression, std::string & prefix, std::vector< std::string > & suggestions) const
	{
		prefix = expression.nextIdentifier();

		for ( const auto & [name, object] : m_objects )
		{
			// The table is sorted, so "Core" is met before "CoreAudio" and an exact name wins over
			// longer ones.
			if ( name == prefix )
			{
				suggestions.clear();
				object->complete(expression, prefix, suggestions);

				return;
			}

			if ( name.starts_with(prefix) )
			{
				suggestions.emplace_back(name);
			}
		}
	}

	// Changes the line only when a single suggestion is left. Several are traced for the user to
	// choose from, and the line stays as typed.
	void
	Controller::complete (std::string & commandLine) const
	{
		if ( commandLine.empty() )
		{
			return;
		}

		// Only the part after the last ";" is completed; the commands before it are kept as they
		// are.
		const auto parts = Base::String::explode(commandLine, ';');
		Expression expression{parts.empty() ? std::string{} : parts.back()};

		std::string prefix;
		std::vector< std::string > suggestions;

		if ( expression.identifiers().empty() || expression.commandName().empty() )
		{
			this->loopOverObjectsName(expression, prefix, suggestions);
		}

		if ( suggestions.empty() )
		{
			TraceWarning{ClassId} << "No match found !";
		}
		else if ( suggestions.size() > 1 )
		{
			for ( const auto & suggestion : suggestions )
			{
				TraceInfo{ClassId} << suggestion;
			}
		}
		else if ( suggestions.front().starts_with(prefix) )
		{
			commandLine += suggestions.front().substr(prefix.size());
		}
	}
}
