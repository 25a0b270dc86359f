#include "OceanSurfaceResource.hpp"

#include <algorithm>
#include <cmath>

#include "Graphics/Frustum.hpp"
#include "Tracer.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/VertexBufferObject.hpp"

namespace Ovl::Graphics::Geometry
{
	OceanSurfaceResource::OceanSurfaceResource (Resources::AbstractServiceProvider & serviceProvider, std::string name) noexcept
		: Interface{serviceProvider, std::move(name), EnableHeightfieldSurface | EnableOceanSurface}
	{

	}

	OceanSurfaceResource::~OceanSurfaceResource ()
	{
		this->destroyFromHardware(true);
	}

	bool
	OceanSurfaceResource::load ()
	{
		return this->load(OceanSurfaceParameters{});
	}

	bool
	OceanSurfaceResource::load (const Json::Value & /*data*/)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		TraceWarning{TracerTag} << "This resource is not intended to be loaded by a JSON file!";

		return this->setLoadSuccess(false);
	}

	bool
	OceanSurfaceResource::load (const OceanSurfaceParameters & parameters)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( parameters.patchQuads < 2 || parameters.patchQuads % 2 != 0 || parameters.lodLevelCount < 1 || parameters.lodLevelCount > CDLODMaximumLevelsOfDetail || parameters.rootGridSize == 0 || !(parameters.cellSize > 0.0F) )
		{
			TraceError{TracerTag} << "Ocean '" << this->name() << "': invalid parameters (even patch quads, 1-" << CDLODMaximumLevelsOfDetail << " levels, a positive cell) !";

			return this->setLoadSuccess(false);
		}

		m_parameters = parameters;

		fillLevelOfDetailTables(parameters.detailDistance, parameters.morphStartRatio, parameters.lodLevelCount, m_lodRanges, m_morphConstants);

		/* The roots around the camera reach this far from it on each side. */
		const auto half = static_cast< float >(static_cast< double >(parameters.rootGridSize) * std::ldexp(1.0, static_cast< int >(parameters.lodLevelCount - 1)) * parameters.patchQuads * parameters.cellSize * 0.5);
		const float low = parameters.seaLevel - parameters.maxWaveHeight;
		const float high = parameters.seaLevel + parameters.maxWaveHeight;

		m_boundingBox.maximum = {half, std::max(low, high), half};
		m_boundingBox.minimum = {-half, std::min(low, high), -half};
		m_boundingSphere.centre = {0.0F, 0.0F, 0.0F};
		m_boundingSphere.radius = 0.5F * std::max(m_boundingBox.maximum[0] - m_boundingBox.minimum[0], m_boundingBox.maximum[1] - m_boundingBox.minimum[1]);

		return this->setLoadSuccess(true);
	}

	size_t
	OceanSurfaceResource::memoryOccupied () const noexcept
	{
		return (m_patchVertexBuffer != nullptr ? m_patchVertexBuffer->bytes() : 0) + (m_patchIndexBuffer != nullptr ? m_patchIndexBuffer->bytes() : 0);
	}

	double
	OceanSurfaceResource::rootNodeSize () const noexcept
	{
		return std::ldexp(1.0, static_cast< int >(m_parameters.lodLevelCount) - 1) * m_parameters.cellSize * m_parameters.patchQuads;
	}

	bool
	OceanSurfaceResource::createOnHardware (Vulkan::TransferManager & /*transferManager*/)
	{
		TraceError{TracerTag} << "Ocean '" << this->name() << "': the wave simulation and the GPU surface are not available in this build !";

		return false;
	}

	void
	OceanSurfaceResource::destroyFromHardware (bool clearLocalData)
	{
		this->retire(m_patchIndexBuffer);
		this->retire(m_patchVertexBuffer);
		m_patchIndexCount = 0;

		if ( clearLocalData )
		{
			m_selections.clear();
		}
	}

	void
	OceanSurfaceResource::prepareAdaptiveRendering (const Base::Math::Vector< 3, float > & cameraPosition, const Frustum * frustum, const uint64_t * /*frame*/) const
	{
		m_selections.clear();

		/* A camera off every map (not finite) draws nothing rather than a root grid at an undefined place. */
		if ( m_patchIndexCount == 0 || !std::isfinite(cameraPosition[0]) || !std::isfinite(cameraPosition[2]) )
		{
			return;
		}

		const double root = this->rootNodeSize();
		const auto half = static_cast< int64_t >(m_parameters.rootGridSize / 2);
		const auto centreX = static_cast< int64_t >(std::floor(cameraPosition[0] / root + 0.5));
		const auto centreZ = static_cast< int64_t >(std::floor(cameraPosition[2] / root + 0.5));

		for ( int64_t row = centreZ - half; row < centreZ + half; ++row )
		{
			for ( int64_t column = centreX - half; column < centreX + half; ++column )
			{
				this->selectNode(m_parameters.lodLevelCount - 1, static_cast< double >(column) * root, static_cast< double >(row) * root, cameraPosition, frustum);
			}
		}
	}

	bool
	OceanSurfaceResource::selectNode (uint32_t level, double originX, double originZ, const Base::Math::Vector< 3, float > & camera, const Frustum * frustum) const
	{
		const double size = std::ldexp(1.0, static_cast< int >(level)) * m_parameters.cellSize * m_parameters.patchQuads;

		Box box;
		box.minimum = {static_cast< float >(originX), m_boundingBox.minimum[1], static_cast< float >(originZ)};
		box.maximum = {static_cast< float >(originX + size), m_boundingBox.maximum[1], static_cast< float >(originZ + size)};

		const float distance = distanceToBox(camera, box);

		if ( distance > m_lodRanges[level] )
		{
			return false;
		}

		if ( frustum != nullptr && !frustum->isSeeing(box) )
		{
			return true;
		}

		const auto selection = [&] (uint32_t first, uint32_t count) {
			return Selection{first, count, static_cast< float >(originX), static_cast< float >(originZ), static_cast< float >(size), static_cast< float >(level)};
		};

		if ( level == 0 || distance > m_lodRanges[level - 1] )
		{
			m_selections.push_back(selection(0, m_patchIndexCount));

			return true;
		}

		const double child = size * 0.5;
		const uint32_t quarter = m_patchIndexCount / 4;

		for ( uint32_t index = 0; index < 4; ++index )
		{
			if ( !this->selectNode(level - 1, originX + (index & 1U) * child, originZ + (index >> 1U) * child, camera, frustum) )
			{
				m_selections.push_back(selection(index * quarter, quarter));
			}
		}

		return true;
	}

	std::array< float, 4 >
	OceanSurfaceResource::getAdaptiveDrawCallConstants (uint32_t index) const noexcept
	{
		const auto & selection = m_selections[index];

		return {selection.originX, selection.originZ, selection.size, selection.level};
	}
}
