/*
 * Presents the part of a terrain near the camera as a drawable geometry by forwarding to the
 * terrain. Loading builds only a one-cell base grid sized from the terrain's bounds; the real cell
 * layout is worked out on request from the camera position. The other queries pass straight
 * through, and each falls back to a neutral value or to the base class when no terrain was given.
 */
#include "HeightfieldDetailSurfaceResource.hpp"

#include <algorithm>
#include <cmath>

#include "Tracer.hpp"

namespace Ovl::Graphics::Geometry
{
	HeightfieldDetailSurfaceResource::HeightfieldDetailSurfaceResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, std::shared_ptr< CDLODTerrainResource > terrain) noexcept
		: VertexGridResource{serviceProvider, std::move(name), EnableHeightfieldSurface | EnableMeshShadingSurface},
		m_terrain{std::move(terrain)}
	{
	}

	bool
	HeightfieldDetailSurfaceResource::loadFromTerrain ()
	{
		if ( m_terrain == nullptr || !m_terrain->detailWindowEnabled() )
		{
			TraceError{ClassId} << "Detail surface '" << this->name() << "': the terrain has no detail window !";

			return false;
		}

		const auto & box = m_terrain->boundingBox();
		// The grid is square, so the longer horizontal side decides: a terrain of 2048 by 1024
		// gives a size of 2048. The height axis, index 1, plays no part.
		const float size = std::max(box.maximum[0] - box.minimum[0], box.maximum[2] - box.minimum[2]);

		return this->load(size, 1, 1.0F);
	}

	std::optional< MeshShadingSurface >
	HeightfieldDetailSurfaceResource::meshShadingSurfaceFor (const Base::Math::Vector< 3, float > & cameraPosition) const
	{
		if ( m_terrain == nullptr )
		{
			return std::nullopt;
		}

		const auto window = m_terrain->detailWindowFor(cameraPosition);

		if ( !window.has_value() )
		{
			return std::nullopt;
		}

		const float cellSize = m_terrain->cellSize();
		// Rounds instead of truncating, so that a quotient of 127.999 from float division still
		// gives 128 cells. The clamp to zero keeps a negative result from wrapping to a huge
		// unsigned count. The same count serves both axes.
		const auto cells = static_cast< uint32_t >(std::max(0L, std::lroundf(window->size / cellSize)));

		return MeshShadingSurface{window->originX, window->originZ, cellSize, m_terrain->textureCoordinateTransform()[0], cells, cells};
	}

	const Vulkan::DescriptorSet *
	HeightfieldDetailSurfaceResource::surfaceDescriptorSet () const noexcept
	{
		return m_terrain != nullptr ? m_terrain->surfaceDescriptorSet() : nullptr;
	}

	void
	HeightfieldDetailSurfaceResource::markSurfaceDrawn (uint64_t frame) const noexcept
	{
		if ( m_terrain != nullptr )
		{
			m_terrain->markSurfaceDrawn(frame);
		}
	}

	uint64_t
	HeightfieldDetailSurfaceResource::surfaceUpdatedFrame () const noexcept
	{
		return m_terrain != nullptr ? m_terrain->surfaceUpdatedFrame() : 0;
	}

	const Interface::Box &
	HeightfieldDetailSurfaceResource::boundingBox () const noexcept
	{
		return m_terrain != nullptr ? m_terrain->boundingBox() : VertexGridResource::boundingBox();
	}

	const Interface::Sphere &
	HeightfieldDetailSurfaceResource::boundingSphere () const noexcept
	{
		return m_terrain != nullptr ? m_terrain->boundingSphere() : VertexGridResource::boundingSphere();
	}
}
