#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include <json/json.h>

namespace Ovl::Console
{
	/** @brief What a console argument holds. */
	enum class ArgumentType : uint8_t
	{
		Undefined = 0,
		Boolean = 1,
		Integer = 2,
		Float = 3,
		String = 4
	};

	/**
	 * @brief One typed argument of a console command, with the text it was written as.
	 * @note A copyable value. The accessors never fail: on a type they cannot read they
	 * trace a warning under the tag "Argument" and return the zero value. They are
	 * read-only and may be called from any thread.
	 */
	class Argument final
	{
		public:

			/** @brief An Undefined argument. */
			Argument () noexcept = default;

			explicit Argument (bool value) noexcept : m_type{ArgumentType::Boolean}, m_value{value} { }

			explicit Argument (int32_t value) noexcept : m_type{ArgumentType::Integer}, m_value{value} { }

			explicit Argument (float value) noexcept : m_type{ArgumentType::Float}, m_value{value} { }

			explicit Argument (std::string value) noexcept : m_type{ArgumentType::String}, m_value{std::move(value)} { }

			explicit Argument (const char * value) : Argument{std::string{value != nullptr ? value : ""}} { }

			/** @brief An argument parsed from a command line, with its token as written. */
			template< typename value_t >
			[[nodiscard]]
			static Argument
			parsed (value_t value, std::string sourceText)
			{
				Argument argument{std::move(value)};
				argument.m_sourceText = std::move(sourceText);

				return argument;
			}

			[[nodiscard]]
			ArgumentType type () const noexcept { return m_type; }

			/** @brief The token as written on the command line (the inner text of a quoted string); empty for arguments built in code. */
			[[nodiscard]]
			const std::string & sourceText () const noexcept { return m_sourceText; }

			/** @brief The boolean, or a number > 0; false with a warning for any other type. */
			[[nodiscard]]
			bool asBoolean () const;

			/** @brief The integer, or a float rounded half away from zero when it fits in 32 bits; 0 with a warning otherwise. */
			[[nodiscard]]
			int32_t asInteger () const;

			/** @brief The float, or an integer converted; 0 with a warning for any other type. */
			[[nodiscard]]
			float asFloat () const;

			/** @brief The string; empty with a warning for any other type. */
			[[nodiscard]]
			std::string asString () const;

			/** @brief Direct read of the stored alternative; call only when type() matches. */
			template< typename value_t >
			[[nodiscard]]
			const value_t &
			get () const noexcept
			{
				return *std::get_if< value_t >(&m_value);
			}

		private:

			ArgumentType m_type{ArgumentType::Undefined};
			std::variant< std::monostate, bool, int32_t, float, std::string > m_value;
			std::string m_sourceText;
	};

	/** @brief The argument as a JSON value: boolean, integer, number (a float widened to double) or string; null when Undefined. */
	[[nodiscard]]
	Json::Value toJson (const Argument & argument);
}
