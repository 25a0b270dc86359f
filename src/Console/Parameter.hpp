#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Argument.hpp"

namespace Ovl::Console
{
	/** @brief The type a command parameter converts its argument to. */
	enum class ParameterType : uint8_t
	{
		/** @brief The Argument itself, passed through unconverted. */
		Any = 0,
		Boolean = 1,
		Integer = 2,
		Float = 3,
		String = 4
	};

	/** @brief Returns "any", "boolean", "integer", "float" or "string"; "any" for every value outside the enumeration. */
	[[nodiscard]]
	constexpr const char *
	to_cstring (ParameterType type) noexcept
	{
		switch ( type )
		{
			case ParameterType::Boolean :
				return "boolean";

			case ParameterType::Integer :
				return "integer";

			case ParameterType::Float :
				return "float";

			case ParameterType::String :
				return "string";

			default :
				return "any";
		}
	}

	/** @brief How many arguments a parameter takes. */
	enum class ParameterArity : uint8_t
	{
		Required = 0,
		/** @brief The function receives an empty optional when the argument is absent. */
		Optional = 1,
		/** @brief The function receives all remaining arguments as a list. */
		Variadic = 2
	};

	/** @brief Hints for clients about a command; a set of flags (0 = none). */
	enum class CommandHint : uint8_t
	{
		None = 0,
		/** @brief The command does not change state. */
		ReadOnly = 1,
		/** @brief The command removes or overwrites something. */
		Destructive = 2,
		/** @brief Repeating the command has no further effect. */
		Idempotent = 4
	};

	[[nodiscard]]
	constexpr CommandHint
	operator| (CommandHint left, CommandHint right) noexcept
	{
		return static_cast< CommandHint >(static_cast< uint8_t >(left) | static_cast< uint8_t >(right));
	}

	/** @brief Returns whether every flag of hint is set in hints. */
	[[nodiscard]]
	constexpr bool
	hasHint (CommandHint hints, CommandHint hint) noexcept
	{
		return (static_cast< uint8_t >(hints) & static_cast< uint8_t >(hint)) == static_cast< uint8_t >(hint) && hint != CommandHint::None;
	}

	/**
	 * @brief The declaration of one command parameter: name, description, optional default,
	 * and the type and arity given by the bound function (Any and Required until resolved).
	 * @note Immutable once bound; may be read from any thread.
	 */
	class Parameter final
	{
		public:

			/** @brief A parameter without a default. */
			Parameter (std::string name, std::string description) noexcept
				: m_name{std::move(name)}, m_description{std::move(description)}
			{
			}

			Parameter (std::string name, std::string description, bool defaultValue)
				: Parameter{std::move(name), std::move(description)}
			{
				m_default.emplace(defaultValue);
			}

			Parameter (std::string name, std::string description, int32_t defaultValue)
				: Parameter{std::move(name), std::move(description)}
			{
				m_default.emplace(defaultValue);
			}

			Parameter (std::string name, std::string description, float defaultValue)
				: Parameter{std::move(name), std::move(description)}
			{
				m_default.emplace(defaultValue);
			}

			/** @brief A float default written as a double literal. */
			Parameter (std::string name, std::string description, double defaultValue)
				: Parameter{std::move(name), std::move(description), static_cast< float >(defaultValue)}
			{
			}

			Parameter (std::string name, std::string description, std::string defaultValue)
				: Parameter{std::move(name), std::move(description)}
			{
				m_default.emplace(std::move(defaultValue));
			}

			/** @brief A string default; a null C string gives the empty string. */
			Parameter (std::string name, std::string description, const char * defaultValue)
				: Parameter{std::move(name), std::move(description), std::string{defaultValue != nullptr ? defaultValue : ""}}
			{
			}

			/** @brief Returns a copy with the type and the arity replaced. */
			[[nodiscard]]
			Parameter
			resolved (ParameterType type, ParameterArity arity) const
			{
				Parameter copy{*this};
				copy.m_type = type;
				copy.m_arity = arity;

				return copy;
			}

			[[nodiscard]]
			const std::string & name () const noexcept { return m_name; }

			[[nodiscard]]
			const std::string & description () const noexcept { return m_description; }

			[[nodiscard]]
			const std::optional< Argument > & defaultValue () const noexcept { return m_default; }

			[[nodiscard]]
			ParameterType type () const noexcept { return m_type; }

			[[nodiscard]]
			ParameterArity arity () const noexcept { return m_arity; }

			/** @brief True when the argument may be left out: not Required, or defaulted. */
			[[nodiscard]]
			bool isOptional () const noexcept { return m_arity != ParameterArity::Required || m_default.has_value(); }

			/** @brief A copy that needs a value: a list parameter that takes one value at least ("openFiles" of no file is refused). */
			[[nodiscard]]
			Parameter
			needingOne () const
			{
				Parameter copy{*this};
				copy.m_needsOne = true;

				return copy;
			}

			/** @brief True when the list of a variadic parameter may not be empty (the tool schemas list it as required). */
			[[nodiscard]]
			bool needsOne () const noexcept { return m_needsOne; }

			/** @brief True when the parameter carries a secret (its name ends in "Token", "Password" or "Secret"). */
			[[nodiscard]]
			bool isSecret () const noexcept;

		private:

			std::string m_name;
			std::string m_description;
			std::optional< Argument > m_default;
			ParameterType m_type{ParameterType::Any};
			ParameterArity m_arity{ParameterArity::Required};
			bool m_needsOne{false};
	};

	/**
	 * @brief The resolved parameters of a command and its hints.
	 * @note Immutable once bound; may be read from any thread.
	 */
	class CommandSignature final
	{
		public:

			CommandSignature () noexcept = default;

			CommandSignature (std::vector< Parameter > parameters, CommandHint hints) noexcept
				: m_parameters{std::move(parameters)}, m_hints{hints}
			{
			}

			/** @brief Checks the declaration once, when bound. On failure writes the reason into error and returns false. */
			bool validate (std::string & error) const;

			/** @brief Refuses more arguments than parameters (unless the last is variadic), writing the reason into error. */
			bool checkArgumentCount (const std::vector< Argument > & arguments, std::string & error) const;

			/** @brief The usage text, as 'move(entity, x, y [, z = 0])'. */
			[[nodiscard]]
			std::string usage (const std::string & commandName) const;

			/** @brief "read-only", "destructive", "idempotent" for the set hints, joined by ", ". */
			[[nodiscard]]
			std::string hintsText () const;

			[[nodiscard]]
			const std::vector< Parameter > & parameters () const noexcept { return m_parameters; }

			[[nodiscard]]
			CommandHint hints () const noexcept { return m_hints; }

		private:

			std::vector< Parameter > m_parameters;
			CommandHint m_hints{CommandHint::None};
	};

	/** @brief The text shown in place of a secret value. */
	inline constexpr std::string_view MaskedSecret{"***"};

	/**
	 * @brief True when a name (a parameter, a settings key or a header field) carries a secret: it ends in "Token",
	 * "Password" or "Secret", or it is "Authorization", "Proxy-Authorization", "Cookie" or "Set-Cookie", in any letter case.
	 */
	[[nodiscard]]
	bool isSecretName (std::string_view name) noexcept;

	/**
	 * @brief The text with the user information of every URL in it (from "://" to the last "@" of the authority, as
	 * in "user:password@host") replaced by MaskedSecret; the rest of the text, and URLs without user information,
	 * unchanged. Any thread.
	 */
	[[nodiscard]]
	std::string maskURLCredentials (std::string_view text);

	/** @brief The hint words of a hint set joined by ", ". */
	[[nodiscard]]
	std::string hintsText (CommandHint hints);

	/** @brief True when the argument converts to the type (same rules as convertArgument). */
	[[nodiscard]]
	bool isConvertible (const Argument & argument, ParameterType type) noexcept;

	/** @brief The argument at index when present and not Undefined, else the parameter's default, else null. */
	[[nodiscard]]
	const Argument * selectArgument (const std::vector< Argument > & arguments, size_t index, const Parameter & parameter) noexcept;

	/** @brief "Missing argument 'name' (type: description)". */
	[[nodiscard]]
	std::string missingArgumentError (const Parameter & parameter);

	/** @brief "Argument 'name' expects a type, got 'text'." (the text of a secret parameter is masked); an argument with no text as written (JSON, code) is named with its kind: "got the string '800'". */
	[[nodiscard]]
	std::string conversionError (const Parameter & parameter, const Argument & argument);

	/** @brief Boolean, or the integer 0 or 1. The out value is written only on success. */
	bool convertArgument (const Argument & argument, bool & value);

	/** @brief Integer, or a finite whole float of magnitude at most 16777216. */
	bool convertArgument (const Argument & argument, int32_t & value);

	/** @brief Integer, or a finite float. */
	bool convertArgument (const Argument & argument, float & value);

	/** @brief Any argument but Undefined, written as text (writeArgument). */
	bool convertArgument (const Argument & argument, std::string & value);

	/** @brief Any argument but Undefined, copied whole. */
	bool convertArgument (const Argument & argument, Argument & value);

	/** @brief A string argument's value; else its source text; else the value in its default text form. */
	[[nodiscard]]
	std::string writeArgument (const Argument & argument);
}
