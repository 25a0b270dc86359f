/*
 * Renders structure and block members as single GLSL lines and computes block member sizes; the
 * block variants put their optional qualifier before a shared declaration line.
 */
#include "Member.hpp"

namespace Ovl::Tessaline::Declaration::Member
{
	std::string
	Structure::sourceCode () const
	{
		return ownText(to_cstring(m_type)) + ' ' + m_name + ";\n";
	}

	uint32_t
	AbstractBlockMember::bytes () const
	{
		const auto size = size_bytes(m_type);

		// Counts 0 and 1 both give one element's size; a 16-byte type with count 4 gives 64.
		return m_arraySize > 1 ? size * m_arraySize : size;
	}

	std::string
	AbstractBlockMember::declarationLine () const
	{
		std::string line = m_typeName + ' ' + m_name;

		// A size of 1 still prints "[1]", so it stays an array in GLSL.
		if ( m_arraySize != 0 )
		{
			line += '[' + std::to_string(m_arraySize) + ']';
		}

		return line + ";\n";
	}

	std::string
	BufferBackedBlock::sourceCode () const
	{
		if ( this->type() == VariableType::Structure || m_layoutQualifier.empty() )
		{
			return this->declarationLine();
		}

		return "layout (" + m_layoutQualifier + ") " + this->declarationLine();
	}

	std::string
	ShaderBlock::sourceCode () const
	{
		if ( this->type() == VariableType::Structure || m_interpolation.empty() )
		{
			return this->declarationLine();
		}

		return m_interpolation + ' ' + this->declarationLine();
	}
}
