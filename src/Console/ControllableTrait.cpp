/*
 * Keeps a tree of named console objects, each with its own commands, and routes an expression
 * through it to the command it names. Objects link to a parent or directly to a controller, and
 * the links are raw pointers without ownership, so the destructor has to undo them on both sides.
 * execute() walks down by identifiers, then run() calls the bound function and turns a throw into
 * an error output. Changes to the children or commands raise a revision counter held by the
 * controller.
 */
#include "ControllableTrait.hpp"

#include <sstream>

#include "Base/String.hpp"
#include "CommandResult.hpp"
#include "CommandSteps.hpp"
#include "Controller.hpp"
#include "TraceRepetitionLimit.hpp"
#include "Tracer.hpp"

namespace Ovl::Console
{
	namespace
	{
		constexpr auto TracerTag{"ControllableTrait"};

		// Callers change the map first and raise the number afterwards, so a new number never
		// announces a change still to be made.
		void
		raiseRevision () noexcept
		{
			Controller::s_consoleTreeRevision.fetch_add(1, std::memory_order_seq_cst);
		}

		// Gives only non-empty names; an empty text gives an empty list, which bindTypedCommand()
		// refuses and unbindCommand() passes over.
		std::vector< std::string >
		splitNames (const std::string & names)
		{
			auto parts = Base::String::explode(names, ',', false);

			/* An empty text splits into one empty part. */
			std::erase_if(parts, [] (const std::string & part) { return part.empty(); });

			return parts;
		}
	}

	ControllableTrait::~ControllableTrait ()
	{
		if ( m_console != nullptr )
		{
			m_console->remove(*this);
		}

		this->unregisterFromParent();

		// The children are not destroyed with this object. Their back link is cleared because
		// their own destructor or rootConsole() would otherwise follow it into a dead parent.
		for ( auto & [name, child] : m_children )
		{
			if ( child->m_parent == this )
			{
				child->m_parent = nullptr;
			}
		}
	}

	void
	ControllableTrait::bindTypedCommand (const std::string & names, const std::string & description, const Binding & binding, const CommandSignature & signature)
	{
		std::string error;

		// The signature is checked before any name is touched, so a bad one binds nothing at all.
		if ( !signature.validate(error) )
		{
			TraceError{TracerTag} << "Command '" << names << "' not bound: " << error << ".";

			return;
		}

		const auto commandNames = splitNames(names);

		if ( commandNames.empty() )
		{
			TraceError{TracerTag} << "A typed command was bound without a name !";

			return;
		}

		std::string primaryName;

		for ( const auto & name : commandNames )
		{
			// An existing command keeps its binding and only the clashing name is skipped; the
			// other names in the list are still bound.
			if ( m_commands.contains(name) )
			{
				TraceError{TracerTag} << "Command '" << name << "' already exists !";

				continue;
			}

			Command command;
			command.binding = binding;
			command.help = description;

			if ( !signature.parameters().empty() )
			{
				command.help += " Usage: ";
				command.help += signature.usage(name);
			}

			command.description = description;
			command.name = name;

			// The first name really bound becomes the primary name of those that follow. Binding
			// "open,load" gives both the primary name "open"; if "open" was already taken, "load"
			// becomes its own primary name.
			if ( primaryName.empty() )
			{
				primaryName = name;
			}

			command.primaryName = primaryName;
			command.parameters = signature.parameters();
			command.hints = signature.hints();

			m_commands.emplace(name, std::move(command));
		}

		raiseRevision();
	}

	void
	ControllableTrait::unbindCommand (const std::string & names)
	{
		for ( const auto & name : splitNames(names) )
		{
			if ( m_commands.erase(name) > 0 )
			{
				raiseRevision();
			}
		}
	}

	void
	ControllableTrait::runRegistrationOnce ()
	{
		if ( !m_registered )
		{
			// Set before the hook is called, so a hook that leads back here does not run a second
			// time. Moving the object to another parent does not run it again either.
			m_registered = true;

			this->onRegisterToConsole();
		}
	}

	bool
	ControllableTrait::registerToConsole (Controller & controller)
	{
		if ( !controller.add(*this) )
		{
			TraceError{TracerTag} << "Unable to register this object to the console.";

			return false;
		}

		// Runs after the controller has accepted the object, so a refused object never reaches its
		// hook.
		this->runRegistrationOnce();

		return true;
	}

	bool
	ControllableTrait::registerToObject (ControllableTrait & parent)
	{
		if ( m_parent == &parent )
		{
			return true;
		}

		// The old link goes before the new name is checked: when the name is taken, the object
		// ends up with no parent.
		this->unregisterFromParent();

		if ( parent.m_children.contains(m_consoleName) )
		{
			TraceError{TracerTag} << "Sub object named '" << m_consoleName << "' already exists !";

			return false;
		}

		parent.m_children.emplace(m_consoleName, this);
		m_parent = &parent;

		raiseRevision();

		this->runRegistrationOnce();

		return true;
	}

	void
	ControllableTrait::unregisterFromParent () noexcept
	{
		if ( m_parent != nullptr )
		{
			const auto entry = m_parent->m_children.find(m_consoleName);

			// The entry is erased only if it points to this object, so another object held under
			// the same name stays in place. The lookup relies on m_consoleName being the name used
			// at registration.
			if ( entry != m_parent->m_children.end() && entry->second == this )
			{
				m_parent->m_children.erase(entry);

				raiseRevision();
			}
		}

		m_parent = nullptr;
	}

	Controller *
	ControllableTrait::rootConsole () const noexcept
	{
		const auto * object = this;

		// Only the topmost object's controller counts; the result is null when that object is not
		// attached to one. The parent links must not form a cycle, or this walk would not end.
		while ( object->m_parent != nullptr )
		{
			object = object->m_parent;
		}

		return object->m_console;
	}

	bool
	ControllableTrait::execute (Expression & expression, std::vector< Output > & outputs)
	{
		// Each level consumes one identifier, so the recursion goes one object deeper per name;
		// when none is left, this object is the one that owns the command.
		const auto identifier = expression.nextIdentifier();

		if ( !identifier.empty() )
		{
			const auto child = m_children.find(identifier);

			if ( child == m_children.end() )
			{
				outputs.emplace_back(Base::Severity::Error, "Console object '" + identifier + "' not found !");

				return false;
			}

			return child->second->execute(expression, outputs);
		}

		/* Routed without the controller, the command's answer is whole when this returns: its later work runs here. */
		return completeDeferred(this->run(expression.commandName(), expression.arguments(), outputs, true), outputs);
	}

	bool
	ControllableTrait::run (const std::string & commandName, const std::vector< Argument > & arguments, std::vector< Output > & outputs, bool builtIns)
	{
		/* One command is one reading: what it reads cannot flood the log (its work off the main thread continues it). */
		const TraceRepetitionLimit reading;

		// Built-in names are tried first, so a bound command called "help" is reached only when
		// builtIns is false.
		if ( builtIns && this->checkBuiltInCommands(commandName, outputs) )
		{
			return true;
		}

		const auto command = m_commands.find(commandName);

		if ( command == m_commands.end() )
		{
			outputs.emplace_back(Base::Severity::Error, "Object command '" + commandName + "()' not found !");

			return false;
		}

		/* A copy: the command may unbind itself while it runs. */
		const auto binding = command->second.binding;

		/* A command that throws answers an error: one call must not end the process for every client. */
		try
		{
			// An index rather than an iterator, since the command may make the list grow and
			// reallocate. Outputs already there before the call keep their messages.
			const auto first = outputs.size();
			const bool success = binding(arguments, outputs);

			/* The work a command leaves for later answers its failures in the command's name. */
			for ( auto output = outputs.begin() + static_cast< std::ptrdiff_t >(first); output != outputs.end(); ++output )
			{
				if ( output->kind == OutputKind::Deferred )
				{
					output->message = commandName;
				}
			}

			return success;
		}
		catch ( ... )
		{
			// Outputs the command appended before it threw stay in the list, ahead of this error.
			appendCommandFailure(commandName, outputs);
		}

		return false;
	}

	bool
	ControllableTrait::checkBuiltInCommands (const std::string & name, std::vector< Output > & outputs) const
	{
		std::ostringstream answer;

		if ( name == "lsfunc" )
		{
			for ( const auto & [commandName, command] : m_commands )
			{
				answer << commandName << "() - " << command.help << '\n';
			}
		}
		else if ( name == "lsobj" )
		{
			for ( const auto & [childName, child] : m_children )
			{
				answer << '\'' << childName << "'\n";
			}
		}
		else if ( name == "help" )
		{
			Controller::dumpControllable(*this, answer, m_consoleName);
		}
		else
		{
			// An unknown name leaves the outputs untouched, which lets run() go on to the bound
			// commands.
			return false;
		}

		outputs.emplace_back(Base::Severity::Info, answer);

		return true;
	}

	void
	ControllableTrait::complete (Expression & expression, std::string & prefix, std::vector< std::string > & suggestions) const
	{
		prefix = expression.nextIdentifier();

		if ( prefix.empty() )
		{
			return;
		}

		for ( const auto & [childName, child] : m_children )
		{
			if ( childName == prefix )
			{
				// An exact name drops the siblings gathered so far and continues inside that
				// child. With children "cam" and "camera", typing "cam" completes within "cam" and
				// does not offer "camera".
				suggestions.clear();
				child->complete(expression, prefix, suggestions);

				return;
			}

			if ( childName.starts_with(prefix) )
			{
				suggestions.emplace_back(childName);
			}
		}

		for ( const auto & [commandName, command] : m_commands )
		{
			// A command typed in full is not offered again: "save" suggests "saveAll()" but not
			// "save()".
			if ( commandName.size() > prefix.size() && commandName.starts_with(prefix) )
			{
				suggestions.emplace_back(commandName + "()");
			}
		}
	}

	const ControllableTrait *
	ControllableTrait::resolve (Expression & expression) const
	{
		const auto * object = this;

		// Without any identifier the object itself is the answer; one unknown name on the way
		// gives null, not the last object reached.
		for ( auto identifier = expression.nextIdentifier(); !identifier.empty(); identifier = expression.nextIdentifier() )
		{
			const auto child = object->m_children.find(identifier);

			if ( child == object->m_children.end() )
			{
				return nullptr;
			}

			object = child->second;
		}

		return object;
	}
}
