#include "Grid.hpp"

namespace Ovl::Base::VertexFactory
{
	template class Grid< float, uint32_t >;
}
