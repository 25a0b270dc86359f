#pragma once

#include <string>
#include <vector>

#include "AbstractShader.hpp"
#include "Declaration/StageInterface.hpp"
#include "Tracer.hpp"

/* The declaring rules of the stage-interface declarations, shared by the stage classes. */

namespace Ovl::Tessaline::StageInterface
{
	/** @brief Declares a named variable (input, output, fragment output): refuse invalid, warn on a name already used, else append. */
	template< typename declaration_t >
	bool
	declareNamed (const char * tag, std::vector< declaration_t > & list, const declaration_t & declaration, const char * invalidMessage, const char * duplicatePrefix)
	{
		if ( !declaration.isValid() )
		{
			TraceError{tag} << invalidMessage;

			return false;
		}

		if ( hasDeclarationNamed(list, declaration.name()) )
		{
			TraceWarning{tag} << duplicatePrefix << declaration.name() << "' already exists !";

			return true;
		}

		list.emplace_back(declaration);

		return true;
	}

	/** @brief Declares a stage block: refuse invalid, warn on an instance name already used (the message shows the block name). */
	template< typename block_t >
	bool
	declareBlock (const char * tag, std::vector< block_t > & list, const block_t & block, const char * invalidMessage, const char * duplicatePrefix)
	{
		if ( !block.isValid() )
		{
			TraceError{tag} << invalidMessage;

			return false;
		}

		if ( hasBlockInstance(list, block.instanceName()) )
		{
			TraceWarning{tag} << duplicatePrefix << block.name() << "' already exists !";

			return true;
		}

		list.emplace_back(block);

		return true;
	}

	/** @brief Declares a primitive: refuse invalid (when a message is given), warn on a primitive already there. */
	template< typename primitive_t >
	bool
	declarePrimitive (const char * tag, std::vector< primitive_t > & list, const primitive_t & primitive, const char * invalidMessage, const char * duplicatePrefix)
	{
		if ( invalidMessage != nullptr && !primitive.isValid() )
		{
			TraceError{tag} << invalidMessage;

			return false;
		}

		for ( const auto & existing : list )
		{
			if ( existing.primitive() == primitive.primitive() )
			{
				TraceWarning{tag} << duplicatePrefix << (primitive.name() == nullptr ? "" : primitive.name()) << "' already exists !";

				return true;
			}
		}

		list.emplace_back(primitive);

		return true;
	}
}
