#include "CubemapResource.hpp"

#include "Tracer.hpp"

namespace Ovl::Graphics
{
	bool
	CubemapResource::load (const CubemapPixmaps & faces)
	{
		if ( m_loaded )
		{
			TraceError{ClassId} << "The cubemap resource '" << m_name << "' is already loaded !";

			return false;
		}

		const auto & first = faces[0];

		for ( const auto & face : faces )
		{
			if ( !face.isValid() || face.width() != face.height() || face.width() != first.width() || face.channelMode() != first.channelMode() )
			{
				TraceError{ClassId} << "Unable to load the cubemap resource '" << m_name << "': the six faces must be valid squares of one size and channel count !";

				return false;
			}
		}

		m_faces = faces;
		m_faceSize = first.width();
		m_isHDR = false;
		m_loaded = true;

		return true;
	}

	bool
	CubemapResource::loadHDR (uint32_t faceSize, std::array< std::vector< uint16_t >, 6 > faces)
	{
		if ( m_loaded )
		{
			TraceError{ClassId} << "The cubemap resource '" << m_name << "' is already loaded !";

			return false;
		}

		const auto expected = static_cast< uint64_t >(faceSize) * faceSize * 4;

		for ( const auto & face : faces )
		{
			if ( faceSize == 0 || face.size() != expected )
			{
				TraceError{ClassId} << "Unable to load the HDR cubemap resource '" << m_name << "': each face must hold " << expected << " half floats !";

				return false;
			}
		}

		m_hdrFaces = std::move(faces);
		m_faceSize = faceSize;
		m_isHDR = true;
		m_loaded = true;

		return true;
	}

	std::span< const uint16_t >
	CubemapResource::hdrFaceData (uint32_t faceIndex) const noexcept
	{
		if ( faceIndex >= m_hdrFaces.size() )
		{
			return {};
		}

		return m_hdrFaces[faceIndex];
	}
}
