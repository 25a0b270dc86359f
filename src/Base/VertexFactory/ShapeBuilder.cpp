/*
 * Instantiates the builder once for float vertices and 32-bit indexes.
 */
#include "ShapeBuilder.hpp"

namespace Ovl::Base::VertexFactory
{
	template class ShapeBuilder< float, uint32_t >;
}
