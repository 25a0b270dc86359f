#include "Renderer.hpp"

#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/VideoMemoryUpdateQueues.hpp"
#include "Graphics/ViewMatricesInterface.hpp"

/* Materials and geometries changed on threads that must not record GPU work are updated by the rendering thread at the
 * start of the next frame: the renderer's entry points hand the requests to its queues. */

namespace Ovl::Graphics
{
	void
	Renderer::requestMaterialVideoMemoryUpdate (const std::weak_ptr< Material::Interface > & material)
	{
		m_videoMemoryUpdates->requestMaterialUpdate(material);
	}

	void
	Renderer::requestGeometryVideoMemoryUpdate (const std::weak_ptr< Geometry::Interface > & geometry)
	{
		m_videoMemoryUpdates->requestGeometryUpdate(geometry);
	}

	void
	Renderer::registerSurfaceGeometry (const std::weak_ptr< Geometry::Interface > & geometry)
	{
		m_videoMemoryUpdates->registerSurfaceGeometry(geometry);
	}

	void
	Renderer::flushMaterialVideoMemoryUpdates ()
	{
		m_videoMemoryUpdates->flushMaterials(this->currentFrameIndex());
	}

	void
	Renderer::flushGeometryVideoMemoryUpdates ()
	{
		m_videoMemoryUpdates->flushGeometries();
	}

	void
	Renderer::updateSurfaceGeometries (uint32_t readStateIndex)
	{
		const auto mainTarget = this->mainRenderTarget();

		if ( mainTarget == nullptr )
		{
			/* Without a swap chain there is no camera: the dead entries still go. */
			m_videoMemoryUpdates->pruneSurfaceGeometries();

			return;
		}

		this->refreshSurfaceGeometries(mainTarget->viewMatrices().position(readStateIndex));
	}

	void
	Renderer::refreshSurfaceGeometries (const Base::Math::Vector< 3, float > & cameraPosition)
	{
		m_videoMemoryUpdates->refreshSurfaceGeometries(cameraPosition, this->frameCounter(), this->currentFrameIndex());
	}

	std::array< size_t, 3 >
	Renderer::pendingVideoMemoryUpdates () const
	{
		return m_videoMemoryUpdates->pending();
	}
}
