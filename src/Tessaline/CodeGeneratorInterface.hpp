#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace Ovl::Tessaline
{
	/** @brief The code list a fragment goes to: preparation (top), main instructions, or outputs. */
	enum class Location : uint8_t
	{
		Top = 0,
		Main = 1,
		Output = 2
	};

	/** @brief Line breaks streamed into a Code fragment. */
	enum class Line : uint8_t
	{
		End = 0,
		Blank = 1
	};

	/**
	 * @brief The three ordered code lists of a GLSL body (a stage's main or a function): preparation, main and output
	 * instructions. Entries are kept as given, never removed or reordered.
	 * @note Not guarded: one thread builds a body.
	 */
	class CodeGeneratorInterface
	{
		public:

			CodeGeneratorInterface () = default;
			CodeGeneratorInterface (const CodeGeneratorInterface & copy) = default;
			CodeGeneratorInterface (CodeGeneratorInterface && other) noexcept = default;
			CodeGeneratorInterface & operator= (const CodeGeneratorInterface & copy) = default;
			CodeGeneratorInterface & operator= (CodeGeneratorInterface && other) noexcept = default;

			virtual ~CodeGeneratorInterface () = default;

			/** @brief Appends a fragment to the preparation list. */
			virtual void addTopInstruction (const std::string & instruction);

			/** @brief Appends a fragment to the main list. */
			virtual void addInstruction (const std::string & instruction);

			/** @brief Appends a fragment to the output list. */
			virtual void addOutputInstruction (const std::string & instruction);

			/** @brief Appends to the main list a comment line indented by the given number of tabs. */
			virtual void addComment (const std::string & comment, uint32_t indentation = 1);

			/**
			 * @brief Renders the body: each non-empty section under its comment. The extra texts open the preparation
			 * and the output sections, ahead of their lists.
			 */
			[[nodiscard]]
			std::string getCode (const std::string & topExtra = {}, const std::string & outputExtra = {}) const;

			[[nodiscard]]
			const std::vector< std::string > & topInstructions () const noexcept { return m_topInstructions; }

			[[nodiscard]]
			const std::vector< std::string > & instructions () const noexcept { return m_instructions; }

			[[nodiscard]]
			const std::vector< std::string > & outputInstructions () const noexcept { return m_outputInstructions; }

		private:

			std::vector< std::string > m_topInstructions;
			std::vector< std::string > m_instructions;
			std::vector< std::string > m_outputInstructions;
	};

	/**
	 * @brief Writes one code fragment with stream syntax and hands it to its target's list when it goes out of scope.
	 * Line::End breaks the line and indents the next one; Line::Blank leaves an empty line between them.
	 * @note A short-lived local object: fragments reach a list in the order their Code objects end.
	 */
	class Code final
	{
		public:

			Code (CodeGeneratorInterface & target, Location location, uint32_t indentation = 1);

			Code (const Code & copy) = delete;
			Code (Code && other) = delete;
			Code & operator= (const Code & copy) = delete;
			Code & operator= (Code && other) = delete;

			/** @brief Ends the fragment with a line feed and hands it over. */
			~Code ();

			Code & operator<< (const char * text);
			Code & operator<< (const std::string & text);
			Code & operator<< (char character);
			/** @brief Six significant digits, no forced decimal point (1.0 is written 1): write GLSL float literals as text. */
			Code & operator<< (float value);
			Code & operator<< (uint32_t value);
			Code & operator<< (Line line);

		private:

			CodeGeneratorInterface & m_target;
			Location m_location;
			std::string m_indentation;
			std::ostringstream m_buffer;
	};
}
