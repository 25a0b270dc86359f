#include "CubemapMovieResource.hpp"

namespace Ovl::Graphics
{
	const Base::PixelFactory::Pixmap< uint8_t > &
	CubemapMovieResource::face (const Frame & frame, size_t faceIndex) noexcept
	{
		return frame.cubemap != nullptr ? frame.cubemap->data()[faceIndex] : frame.faces[faceIndex];
	}
}
