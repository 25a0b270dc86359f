/*
 * Collects the members of a GLSL struct, writes its source text and measures it for a buffer block
 * by walking the members in the order they were added.
 */
#include "Structure.hpp"

#include <algorithm>
#include <cstring>

#include "Tracer.hpp"

namespace Ovl::Tessaline::Declaration
{
	bool
	Structure::addMember (VariableType type, const char * name)
	{
		// A null name never counts as a duplicate, which also keeps null out of strcmp().
		const auto sameName = [name] (const Member::Structure & member) {
			return name != nullptr && member.name() != nullptr && std::strcmp(member.name(), name) == 0;
		};

		if ( std::ranges::any_of(m_members, sameName) )
		{
			TraceError{TracerTag} << "This structure has already a member named '" << name << "' !";

			return false;
		}

		m_members.emplace_back(type, name);

		return true;
	}

	std::string
	Structure::sourceCode () const
	{
		std::string code = this->typeSourceCode();

		if ( !m_instanceName.empty() )
		{
			/* The variable goes between the closing brace and the semicolon. */
			code.resize(code.size() - 2);
			code += ' ' + m_instanceName + ";\n";
		}

		return code;
	}

	std::string
	Structure::typeSourceCode () const
	{
		std::string code = "struct " + m_name + "\n{\n";

		for ( const auto & member : m_members )
		{
			code += '\t' + member.sourceCode();
		}

		return code + "};\n";
	}

	TypeLayout
	Structure::layout (MemoryLayout memoryLayout) const noexcept
	{
		uint32_t offset = 0;
		// Any layout but std430 starts at 16, so even a struct of one float takes 16 bytes.
		uint32_t alignment = memoryLayout == MemoryLayout::Std430 ? 1 : 16;

		for ( const auto & member : m_members )
		{
			const auto value = valueLayout(member.type(), memoryLayout);

			// With a vec2 then a vec3, the offset goes 8, 16, 28, and the final rounding gives 32.
			offset = alignUp(offset, value.alignment) + value.size;
			alignment = std::max(alignment, value.alignment);
		}

		return {alignUp(offset, alignment), alignment};
	}
}
