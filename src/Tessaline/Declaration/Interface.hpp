#pragma once

#include <cstdint>
#include <string>

#include "VariableType.hpp"

namespace Ovl::Tessaline::Declaration
{
	/**
	 * @brief The base of every declaration of a stage: it checks itself, reports its name and the buffer bytes it
	 * occupies, and renders its GLSL.
	 * @note Declarations own copies of their names (given as C text); an empty name stands for no name, and name()
	 * then answers nullptr. Plain values, one thread at a time.
	 */
	class Interface
	{
		public:

			Interface () = default;
			Interface (const Interface & copy) = default;
			Interface (Interface && other) noexcept = default;
			Interface & operator= (const Interface & copy) = default;
			Interface & operator= (Interface && other) noexcept = default;

			virtual ~Interface () = default;

			/** @brief Whether the declaration can be rendered into a stage. */
			[[nodiscard]]
			virtual bool isValid () const = 0;

			/** @brief The declaration's name; nullptr when it has none. */
			[[nodiscard]]
			virtual const char * name () const = 0;

			/** @brief The buffer bytes the declaration occupies; 0 for everything that is not a buffer-backed block. */
			[[nodiscard]]
			virtual uint32_t bytes () const = 0;

			/** @brief The GLSL text of the declaration. */
			[[nodiscard]]
			virtual std::string sourceCode () const = 0;
	};

	/** @brief An owned copy of a C text; nullptr gives an empty string (no name). */
	[[nodiscard]]
	inline std::string
	ownText (const char * text)
	{
		return text == nullptr ? std::string{} : std::string{text};
	}

	/** @brief The C text of an owned name; nullptr for an empty one. */
	[[nodiscard]]
	inline const char *
	textOrNull (const std::string & text) noexcept
	{
		return text.empty() ? nullptr : text.c_str();
	}
}
