/*
 * Compiles the float, 32-bit-index assembler once for all its users.
 */
#include "ShapeAssembler.hpp"

namespace Ovl::Base::VertexFactory
{
	// Satisfies the header's extern template; without it, users could fail to link.
	template class ShapeAssembler< float, uint32_t >;
}
