/*
 * Instantiates the ShapeProcessor template explicitly for float vertices and 32-bit indices.
 */
#include "ShapeProcessor.hpp"

namespace Ovl::Base::VertexFactory
{
	template class ShapeProcessor< float, uint32_t >;
}
