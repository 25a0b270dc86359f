/*
 * Instantiates the Shape template once; the extern declaration in Shape.hpp spares other sources
 * from doing so.
 */
#include "Shape.hpp"

namespace Ovl::Base::VertexFactory
{
	template class Shape< float, uint32_t >;
}
