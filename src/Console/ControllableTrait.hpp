#pragma once

#include <map>
#include <string>
#include <vector>

#include "Expression.hpp"
#include "Output.hpp"
#include "Parameter.hpp"
#include "TypedBinding.hpp"

namespace Ovl::Console
{
	class Controller;

	/** @brief One entry of an object's command table (each alias has its own entry). */
	struct Command final
	{
		Binding binding;
		/** @brief The description, followed by " Usage: " and the usage under this name when the command has parameters. */
		std::string help;
		std::string description;
		std::string name;
		/** @brief The first name this command was bound under by the same call; differs from name in an alias entry. */
		std::string primaryName;
		std::vector< Parameter > parameters;
		CommandHint hints{CommandHint::None};
	};

	/**
	 * @brief Makes an object reachable from the console: a console name, a table of typed
	 * commands, named sub-objects, a parent and, for a top-level object, the controller.
	 * @note Links are non-owning: destroying an object unlinks it from its controller,
	 * its parent and its children, and destroys none of them. Every operation runs on
	 * the main thread; the tables are not locked. Refusals are traced as errors under
	 * the tag "ControllableTrait".
	 */
	class ControllableTrait
	{
		public:

			ControllableTrait (const ControllableTrait & copy) = delete;
			ControllableTrait (ControllableTrait && other) = delete;
			ControllableTrait & operator= (const ControllableTrait & copy) = delete;
			ControllableTrait & operator= (ControllableTrait && other) = delete;

			virtual ~ControllableTrait ();

			[[nodiscard]]
			const std::string & consoleName () const noexcept { return m_consoleName; }

			[[nodiscard]]
			const std::map< std::string, Command > & commands () const noexcept { return m_commands; }

			[[nodiscard]]
			const std::map< std::string, ControllableTrait * > & children () const noexcept { return m_children; }

			[[nodiscard]]
			ControllableTrait * parent () const noexcept { return m_parent; }

			/**
			 * @brief Binds a command under one name or several names separated by ",".
			 * @note Refused (traced) when the signature is inconsistent or no name is given;
			 * a name already bound is refused alone and the others are bound.
			 */
			void bindTypedCommand (const std::string & names, const std::string & description, const Binding & binding, const CommandSignature & signature);

			/**
			 * @brief Binds an ordinary function, declaring one parameter per function parameter.
			 * @note The function returns a CommandResult; see TypedBinding for the parameter types.
			 */
			template< typename function_t, typename... parameters_t >
			requires (std::is_same_v< parameters_t, Parameter > && ...)
			void
			bindCommand (const std::string & names, const std::string & description, CommandHint hints, function_t function, parameters_t... parameters)
			{
				const std::array< Parameter, sizeof...(parameters_t) > declared{std::move(parameters)...};
				CommandSignature signature{TypedBinding::resolveParameters< function_t >(declared), hints};
				auto binding = TypedBinding::makeBinding(std::move(function), signature);

				this->bindTypedCommand(names, description, binding, signature);
			}

			/** @brief Removes the commands of these names (separated by ","); unknown names are ignored. */
			void unbindCommand (const std::string & names);

			/** @brief Adds this object to the controller as a top-level object; runs onRegisterToConsole() the first time. */
			bool registerToConsole (Controller & controller);

			/**
			 * @brief Attaches this object under a parent, leaving its current parent first.
			 * @return true when attached (or already there); false, detached, when the parent has a child of this name.
			 */
			bool registerToObject (ControllableTrait & parent);

			/** @brief Leaves the parent, if any. */
			void unregisterFromParent () noexcept;

			/** @brief The controller holding the root of this object's tree, or null. */
			[[nodiscard]]
			Controller * rootConsole () const noexcept;

			/**
			 * @brief Routes an expression down from this object and runs the command it names, with the work it leaves to run
			 * off the main thread (CommandResult::offMainThread()), which runs here before it returns.
			 * @return The command's success; routing failures append one Error output and return false.
			 */
			bool execute (Expression & expression, std::vector< Output > & outputs);

			/**
			 * @brief Runs a command of this very object with typed arguments; with builtIns, the per-object built-ins
			 * "lsfunc", "lsobj" and "help" answer first.
			 * @return The command's success; an unknown name appends one Error output and returns false.
			 * @note Work the command leaves to run off the main thread stays among the outputs as a Deferred output, named after
			 * the command, for the controller to run (see completeDeferred()).
			 */
			bool run (const std::string & commandName, const std::vector< Argument > & arguments, std::vector< Output > & outputs, bool builtIns);

			/** @brief Answers the per-object built-ins "lsfunc", "lsobj" and "help"; false for any other command. */
			bool checkBuiltInCommands (const std::string & commandName, std::vector< Output > & outputs) const;

			/** @brief Completes the name reached last by the expression among the children and the commands. */
			void complete (Expression & expression, std::string & prefix, std::vector< std::string > & suggestions) const;

			/**
			 * @brief Follows the expression's remaining identifiers to the object they name.
			 * @return The object, or null when a child is missing. Does not run anything.
			 */
			[[nodiscard]]
			const ControllableTrait * resolve (Expression & expression) const;

		protected:

			/** @brief A detached object with no command. */
			explicit ControllableTrait (std::string consoleName) noexcept : m_consoleName{std::move(consoleName)} { }

		private:

			friend class Controller;

			/** @brief Binds the commands (and attaches sub-objects); runs once, at the first attachment. */
			virtual void onRegisterToConsole () = 0;

			void runRegistrationOnce ();

			std::string m_consoleName;
			std::map< std::string, Command > m_commands;
			std::map< std::string, ControllableTrait * > m_children;
			ControllableTrait * m_parent{nullptr};
			Controller * m_console{nullptr};
			bool m_registered{false};
	};
}
