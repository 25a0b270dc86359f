/*
 * Collects GLSL text in three ordered lists and joins them into one body, preparation first, then
 * main, then output. Code is the streaming front end: it gathers one fragment in its own buffer
 * and passes it to a list of its target when it is destroyed. Nothing reaches the target before
 * then, so two overlapping Code objects deliver in the order they are destroyed, not the order
 * they were created.
 */
#include "CodeGeneratorInterface.hpp"

#include <locale>

namespace Ovl::Tessaline
{
	void
	CodeGeneratorInterface::addTopInstruction (const std::string & instruction)
	{
		m_topInstructions.emplace_back(instruction);
	}

	void
	CodeGeneratorInterface::addInstruction (const std::string & instruction)
	{
		m_instructions.emplace_back(instruction);
	}

	void
	CodeGeneratorInterface::addOutputInstruction (const std::string & instruction)
	{
		m_outputInstructions.emplace_back(instruction);
	}

	void
	CodeGeneratorInterface::addComment (const std::string & comment, uint32_t indentation)
	{
		m_instructions.emplace_back(std::string(indentation, '\t') + "/* " + comment + " */\n");
	}

	// Fragments are joined with no separator, so an entry added directly must carry its own line
	// feed, as the destructor of Code and addComment provide.
	std::string
	CodeGeneratorInterface::getCode (const std::string & topExtra, const std::string & outputExtra) const
	{
		std::string code;

		if ( !topExtra.empty() || !m_topInstructions.empty() )
		{
			code += "\t/* Preparation instructions */\n";
			code += topExtra;

			for ( const auto & instruction : m_topInstructions )
			{
				code += instruction;
			}

			code += '\n';
		}

		if ( !m_instructions.empty() )
		{
			code += "\t/* Main instructions */\n";

			for ( const auto & instruction : m_instructions )
			{
				code += instruction;
			}

			code += '\n';
		}

		if ( !outputExtra.empty() || !m_outputInstructions.empty() )
		{
			code += "\t/* Output instructions */\n";
			code += outputExtra;

			for ( const auto & instruction : m_outputInstructions )
			{
				code += instruction;
			}
		}

		return code;
	}

	Code::Code (CodeGeneratorInterface & target, Location location, uint32_t indentation)
		: m_target{target}, m_location{location}, m_indentation(indentation, '\t')
	{
		/* GLSL numbers never take the user's decimal separator. */
		m_buffer.imbue(std::locale::classic());
		// The first line is indented here and later ones by the Line operator, so with an
		// indentation of 2 "a", Line::End, "b" becomes "\t\ta\n\t\tb".
		m_buffer << m_indentation;
	}

	// The target is held by reference and written to here, so it must outlive the fragment.
	Code::~Code ()
	{
		m_buffer << '\n';

		switch ( m_location )
		{
			case Location::Top :
				m_target.addTopInstruction(m_buffer.str());
				break;

			case Location::Main :
				m_target.addInstruction(m_buffer.str());
				break;

			case Location::Output :
				m_target.addOutputInstruction(m_buffer.str());
				break;
		}
	}

	Code &
	Code::operator<< (const char * text)
	{
		// Streaming a null char pointer is undefined behaviour; a null text adds nothing instead.
		if ( text != nullptr )
		{
			m_buffer << text;
		}

		return *this;
	}

	Code &
	Code::operator<< (const std::string & text)
	{
		m_buffer << text;

		return *this;
	}

	Code &
	Code::operator<< (char character)
	{
		m_buffer << character;

		return *this;
	}

	Code &
	Code::operator<< (float value)
	{
		m_buffer << value;

		return *this;
	}

	Code &
	Code::operator<< (uint32_t value)
	{
		m_buffer << value;

		return *this;
	}

	Code &
	Code::operator<< (Line line)
	{
		switch ( line )
		{
			case Line::End :
				m_buffer << '\n' << m_indentation;
				break;

			case Line::Blank :
				m_buffer << "\n\n" << m_indentation;
				break;
		}

		return *this;
	}
}
