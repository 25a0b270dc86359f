/*
 * Instantiates the three mesh codecs once, for float vertex data and 32-bit indices.
 */
#include "FileFormatMDx.hpp"
#include "FileFormatOBJ.hpp"
#include "FileFormatSTL.hpp"

namespace Ovl::Base::VertexFactory
{
	template class FileFormatSTL< float, uint32_t >;
	template class FileFormatOBJ< float, uint32_t >;
	template class FileFormatMDx< float, uint32_t >;
}
