/*
 * Builds GLSL interface blocks from members kept in the order they were added, and renders them as
 * source text. Buffer-backed and push constant blocks also get byte offsets from one shared
 * placement pass, so bytes() and offsetOf() agree with each other. That pass is run again on each
 * call, hence members can still be added after a size was read. Structures used as members are
 * registered in the block first: the registry supplies both their layout and the type declarations
 * written ahead of the block.
 */
#include "Blocks.hpp"

#include <algorithm>

#include "Tracer.hpp"

namespace Ovl::Tessaline::Declaration
{
	namespace
	{
		const char *
		memoryLayoutWord (MemoryLayout layout) noexcept
		{
			switch ( layout )
			{
				case MemoryLayout::Shared :
					return "shared";

				case MemoryLayout::Packed :
					return "packed";

				case MemoryLayout::Std140 :
					return "std140";

				case MemoryLayout::Std430 :
					return "std430";
			}

			// Reached just for a value outside the enumerators, since the cases above all return.
			return "std140";
		}

		/** @brief Places members one after the other under a memory layout; structures come from the block's registry. */
		template< typename member_t >
		std::vector< MemberPlacement >
		placeMembers (const std::vector< member_t > & members, const BlockInterface & block, MemoryLayout layout)
		{
			std::vector< MemberPlacement > placements;
			placements.reserve(members.size());

			// The first free byte after the members placed so far. With std140, a float followed
			// by a vec4 gives offsets 0 and 16: the float ends at 4, alignUp raises that to 16,
			// and the next member starts its search at 32.
			uint32_t offset = 0;

			for ( const auto & member : members )
			{
				TypeLayout element;

				if ( member.type() == VariableType::Structure )
				{
					if ( const auto * structure = block.findStructure(member.typeName()) )
					{
						element = structure->layout(layout);
					}
				}
				else
				{
					element = valueLayout(member.type(), layout);
				}

				if ( member.isUnsizedArray() )
				{
					/* A run-time array takes its element alignment and no element. */
					const auto arrayed = arrayLayout(element, 1, layout);
					// The running offset is aligned but not advanced, because the element count is
					// unknown until run time. A uint followed by an unsized vec4 array places the
					// array at 16 with size 0, so the block's size stops at 16 and covers the
					// fixed part alone.
					offset = alignUp(offset, arrayed.alignment);
					placements.push_back({offset, 0});

					continue;
				}

				const auto placed = arrayLayout(element, member.arraySize(), layout);
				offset = alignUp(offset, placed.alignment);
				placements.push_back({offset, placed.size});
				offset += placed.size;
			}

			return placements;
		}

		// The end of the last member, with no rounding up to the block's alignment: a vec4
		// followed by a float ends at 20. An empty block gives 0.
		uint32_t
		endOf (const std::vector< MemberPlacement > & placements) noexcept
		{
			return placements.empty() ? 0 : placements.back().offset + placements.back().size;
		}

		template< typename member_t >
		std::optional< uint32_t >
		findOffset (const std::vector< member_t > & members, const std::vector< MemberPlacement > & placements, const char * memberName)
		{
			if ( memberName == nullptr )
			{
				return std::nullopt;
			}

			for ( size_t index = 0; index < members.size(); ++index )
			{
				// Unnamed members are skipped before the comparison, as a string_view cannot be
				// built from a null pointer. Placements share the index of their member, which
				// relies on placeMembers pushing one entry per member, unsized arrays included.
				if ( members[index].name() != nullptr && std::string_view{members[index].name()} == memberName )
				{
					return placements[index].offset;
				}
			}

			return std::nullopt;
		}
	}

	/* BlockInterface */

	bool
	BlockInterface::addStructureDeclaration (const Structure & structure)
	{
		const std::string structureName = ownText(structure.name());

		if ( const auto * existing = this->findStructure(structureName) )
		{
			// Two members may use the same structure, so a repeated name is accepted when the
			// generated source is identical and the declaration is stored once. The same name with
			// different source is refused, because GLSL cannot define one type name twice in a
			// scope.
			if ( existing->sourceCode() == structure.sourceCode() )
			{
				return true;
			}

			TraceError{TracerTag} << "This block interface has already declared a structure named '" << structureName << "' !";

			return false;
		}

		m_structures.emplace_back(structure);

		return true;
	}

	// The result points into m_structures, which stays the owner; nullptr means that no structure
	// of that name was registered.
	const Structure *
	BlockInterface::findStructure (const std::string & name) const noexcept
	{
		const auto found = std::ranges::find_if(m_structures, [&name] (const Structure & structure) {
			return structure.name() != nullptr && name == structure.name();
		});

		return found == m_structures.end() ? nullptr : &*found;
	}

	std::string
	BlockInterface::structuresSourceCode () const
	{
		std::string code;

		for ( const auto & structure : m_structures )
		{
			/* The block holds the structure's value: no variable of its own beside it. */
			code += structure.typeSourceCode();
		}

		return code;
	}

	// The text between the closing brace and the semicolon, with its leading space. An instance
	// named "ubLights" gives " ubLights" with array size 0, " ubLights[4]" with 4 and "
	// ubLights[]" with the unsized marker. That marker has to be tested before the non-zero case,
	// or it would be printed as a count.
	std::string
	BlockInterface::instanceSuffix () const
	{
		if ( m_instanceName.empty() )
		{
			return {};
		}

		if ( m_instanceArraySize == UnsizedInstanceArray )
		{
			return ' ' + m_instanceName + "[]";
		}

		if ( m_instanceArraySize != 0 )
		{
			return ' ' + m_instanceName + '[' + std::to_string(m_instanceArraySize) + ']';
		}

		return ' ' + m_instanceName;
	}

	/* AbstractBufferBackedBlock */

	bool
	AbstractBufferBackedBlock::refuseDuplicate (const char * name) const
	{
		// A true result means the caller must give up; the error has been traced by then.
		if ( !hasMember(m_members, name) )
		{
			return false;
		}

		TraceError{TracerTag} << "This buffer backed block has already a member named '" << ownText(name) << "' !";

		return true;
	}

	bool
	AbstractBufferBackedBlock::addMember (VariableType type, const char * name, const char * layoutQualifier)
	{
		if ( this->refuseDuplicate(name) )
		{
			return false;
		}

		m_members.emplace_back(type, name, layoutQualifier, 0);

		return true;
	}

	bool
	AbstractBufferBackedBlock::addMember (const Structure & structure, const char * layoutQualifier)
	{
		// A local copy keeps the characters behind c_str() alive for both the duplicate check and
		// the member's construction.
		const auto memberName = structure.instanceName();

		// The order matters: the structure is registered last, so a refused member name leaves no
		// stray structure declaration in the block.
		if ( this->refuseDuplicate(memberName.c_str()) || !this->addStructureDeclaration(structure) )
		{
			return false;
		}

		/* Structure-typed members carry no layout qualifier of their own. */
		static_cast< void >(layoutQualifier);
		m_members.emplace_back(structure.name(), memberName.c_str(), 0);

		return true;
	}

	bool
	AbstractBufferBackedBlock::addArrayMember (VariableType type, const char * name, uint32_t arraySize, const char * layoutQualifier)
	{
		// Size 0 is what addMember stores for a plain member, so it is refused here rather than
		// silently turning the array into a single value. Unlike a duplicate name, it is refused
		// without a trace.
		if ( this->refuseDuplicate(name) || arraySize == 0 )
		{
			return false;
		}

		m_members.emplace_back(type, name, layoutQualifier, arraySize);

		return true;
	}

	bool
	AbstractBufferBackedBlock::addArrayMember (const Structure & structure, const char * name, uint32_t arraySize, const char * layoutQualifier)
	{
		if ( this->refuseDuplicate(name) || arraySize == 0 || !this->addStructureDeclaration(structure) )
		{
			return false;
		}

		static_cast< void >(layoutQualifier);
		m_members.emplace_back(structure.name(), name, arraySize);

		return true;
	}

	// Gives for example "layout (column_major, std140, set = 0, binding = 2) ". When the matrix
	// layout is neither of the two tested, no matrix word is written and GLSL's own default
	// applies. The trailing space lets the caller append its qualifiers directly.
	std::string
	AbstractBufferBackedBlock::getLayoutQualifier () const
	{
		std::string prefix = "layout (";

		if ( m_matrixLayout == MatrixLayout::ColumnMajor )
		{
			prefix += "column_major, ";
		}
		else if ( m_matrixLayout == MatrixLayout::RowMajor )
		{
			prefix += "row_major, ";
		}

		prefix += memoryLayoutWord(m_memoryLayout);
		prefix += ", set = " + std::to_string(m_set) + ", binding = " + std::to_string(m_binding) + ") ";

		return prefix;
	}

	std::vector< MemberPlacement >
	AbstractBufferBackedBlock::memberPlacements () const
	{
		return placeMembers(m_members, *this, m_memoryLayout);
	}

	uint32_t
	AbstractBufferBackedBlock::bytes () const
	{
		const auto size = endOf(this->memberPlacements());
		const auto instances = this->instanceArraySize();

		// A block that is not an array, or whose instance count is unsized, counts once; the
		// unsized value is a marker and must not be multiplied. A 32-byte block with 3 instances
		// gives 96.
		return instances == 0 || instances == UnsizedInstanceArray ? size : size * instances;
	}

	// The offset is counted from the start of one block instance, even when the block is an
	// instance array. An unknown or null name gives nullopt.
	std::optional< uint32_t >
	AbstractBufferBackedBlock::offsetOf (const char * memberName) const
	{
		return findOffset(m_members, this->memberPlacements(), memberName);
	}

	std::string
	AbstractBufferBackedBlock::blockSourceCode (const char * qualifiers) const
	{
		// Structure types come first because GLSL needs a type declared before its use. The
		// qualifiers must end with a space, as the block name follows them directly.
		std::string code = this->structuresSourceCode() + this->getLayoutQualifier() + qualifiers + ownText(this->name()) + "\n{\n";

		for ( const auto & member : m_members )
		{
			code += '\t' + member.sourceCode();
		}

		return code + '}' + this->instanceSuffix() + ";\n";
	}

	std::string
	ShaderStorageBlock::sourceCode () const
	{
		switch ( m_access )
		{
			case BufferAccess::ReadOnly :
				return this->blockSourceCode("readonly buffer ");

			case BufferAccess::WriteOnly :
				return this->blockSourceCode("writeonly buffer ");

			case BufferAccess::ReadWrite :
				break;
		}

		// Read-write access has no keyword: a buffer block without "readonly" or "writeonly"
		// allows both.
		return this->blockSourceCode("buffer ");
	}

	/* PushConstantBlock */

	bool
	PushConstantBlock::addMember (VariableType type, const char * name)
	{
		if ( hasMember(m_members, name) )
		{
			TraceError{TracerTag} << "This push constant block has already a member named '" << ownText(name) << "' !";

			return false;
		}

		m_members.emplace_back(type, name, 0);

		return true;
	}

	bool
	PushConstantBlock::addArrayMember (VariableType type, const char * name, uint32_t arraySize)
	{
		if ( hasMember(m_members, name) )
		{
			TraceError{TracerTag} << "This push constant block has already a member named '" << ownText(name) << "' !";

			return false;
		}

		if ( arraySize == 0 )
		{
			return false;
		}

		m_members.emplace_back(type, name, arraySize);

		return true;
	}

	std::vector< MemberPlacement >
	PushConstantBlock::memberPlacements () const
	{
		// The layout is fixed to std430, the default for push constant blocks in Vulkan GLSL,
		// which is why sourceCode() needs no memory layout word.
		return placeMembers(m_members, *this, MemoryLayout::Std430);
	}

	uint32_t
	PushConstantBlock::bytes () const
	{
		return endOf(this->memberPlacements());
	}

	std::optional< uint32_t >
	PushConstantBlock::offsetOf (const char * memberName) const
	{
		return findOffset(m_members, this->memberPlacements(), memberName);
	}

	std::string
	PushConstantBlock::sourceCode () const
	{
		std::string code = "layout (push_constant) uniform " + ownText(this->name()) + "\n{\n";

		for ( const auto & member : m_members )
		{
			code += '\t' + member.sourceCode();
		}

		code += '}';

		// Without an instance name, GLSL puts the members in the global scope and shaders use them
		// unprefixed.
		if ( !this->instanceName().empty() )
		{
			code += ' ' + this->instanceName();
		}

		return code + ";\n";
	}

	/* AbstractShaderBlock */

	bool
	AbstractShaderBlock::refuseDuplicate (const char * name) const
	{
		if ( !hasMember(m_members, name) )
		{
			return false;
		}

		TraceError{TracerTag} << "This shader block has already a member named '" << ownText(name) << "' !";

		return true;
	}

	bool
	AbstractShaderBlock::addMember (VariableType type, const char * name, const char * interpolation)
	{
		if ( this->refuseDuplicate(name) )
		{
			return false;
		}

		m_members.emplace_back(type, name, interpolation, 0);

		return true;
	}

	bool
	AbstractShaderBlock::addMember (const Structure & structure, const char * interpolation)
	{
		const auto memberName = structure.instanceName();

		if ( this->refuseDuplicate(memberName.c_str()) || !this->addStructureDeclaration(structure) )
		{
			return false;
		}

		static_cast< void >(interpolation);
		m_members.emplace_back(structure.name(), memberName.c_str(), 0);

		return true;
	}

	bool
	AbstractShaderBlock::addArrayMember (VariableType type, const char * name, uint32_t arraySize, const char * interpolation)
	{
		if ( this->refuseDuplicate(name) || arraySize == 0 )
		{
			return false;
		}

		m_members.emplace_back(type, name, interpolation, arraySize);

		return true;
	}

	bool
	AbstractShaderBlock::addArrayMember (const Structure & structure, uint32_t arraySize, const char * interpolation)
	{
		const auto memberName = structure.instanceName();

		// As in the buffer-backed blocks, the name and the size are checked before the structure
		// is registered, so a refusal on either leaves the registry unchanged.
		if ( this->refuseDuplicate(memberName.c_str()) || arraySize == 0 || !this->addStructureDeclaration(structure) )
		{
			return false;
		}

		static_cast< void >(interpolation);
		m_members.emplace_back(structure.name(), memberName.c_str(), arraySize);

		return true;
	}

	std::string
	AbstractShaderBlock::blockSourceCode (const char * direction) const
	{
		// Stage blocks are matched by location, so no set, binding or memory layout is written.
		// The location applies to the first member and the following ones take consecutive
		// locations from there. The direction is given without a trailing space, which is added
		// here.
		std::string code = this->structuresSourceCode() + "layout (location = " + std::to_string(m_location) + ") " + direction + ' ' + ownText(this->name()) + "\n{\n";

		for ( const auto & member : m_members )
		{
			code += '\t' + member.sourceCode();
		}

		return code + '}' + this->instanceSuffix() + ";\n";
	}
}
