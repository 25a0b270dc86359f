#include "ShapeDecimator.hpp"

namespace Ovl::Base::VertexFactory
{
	template class ShapeDecimator< float, uint32_t >;
}
