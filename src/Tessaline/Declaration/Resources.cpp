/*
 * Renders each opaque uniform or specialization constant as one complete GLSL line from its stored
 * fields.
 */
#include "Resources.hpp"

namespace Ovl::Tessaline::Declaration
{
	std::string
	Sampler::sourceCode () const
	{
		std::string code = "layout(set = " + std::to_string(m_set) + ", binding = " + std::to_string(m_binding) + ") uniform " + m_type + ' ' + m_name;

		// Tested before the non-zero case, which would otherwise print the marker as a size of
		// 4294967295.
		if ( m_arraySize == UnsizedArray )
		{
			code += "[]";
		}
		else if ( m_arraySize != 0 )
		{
			code += '[' + std::to_string(m_arraySize) + ']';
		}

		return code + ";\n";
	}

	std::string
	TexelBuffer::sourceCode () const
	{
		return "layout (set = " + std::to_string(m_set) + ", binding = " + std::to_string(m_binding) + ") uniform " + m_type + ' ' + m_name + ";\n";
	}

	std::string
	SpecializationConstant::sourceCode () const
	{
		// The default is pasted verbatim: ID 3, uint, Count and "4u" give "layout(constant_id = 3)
		// const uint Count = 4u;".
		return "layout(constant_id = " + std::to_string(m_constantID) + ") const " + m_type + ' ' + m_name + " = " + m_defaultValue + ";\n";
	}
}
