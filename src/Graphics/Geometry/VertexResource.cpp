/*
 * Uploads a shape as a plain vertex buffer without indices, and can rebuild that shape from the
 * buffer. Both directions derive the vertex format from the same flags, so the flags must not
 * change between createOnHardware() and reloadLocalDataFromGPU(). The base class supplies the
 * steps around the upload and takes over the shape read back.
 */
#include "VertexResource.hpp"

#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"
#include "Vulkan/TransferManager.hpp"
#include "Vulkan/VertexBufferObject.hpp"

namespace Ovl::Graphics::Geometry
{
	VertexResource::VertexResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: ShapeResource{serviceProvider, std::move(name), flags}
	{

	}

	VertexResource::~VertexResource ()
	{
		this->destroyFromHardware(true);
	}

	bool
	VertexResource::load (const Json::Value & /*data*/)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		TraceWarning{ClassId} << "FIXME: This function is not available yet !";

		return this->setLoadSuccess(false);
	}

	void
	VertexResource::adjustReadShape (Shape & shape) const noexcept
	{
		for ( auto & vertex : shape.vertices() )
		{
			// A change of sign, not 1 - V: 0.25 becomes -0.25. A second pass would undo it, so a
			// shape goes through here once.
			vertex.textureCoordinates[1] = -vertex.textureCoordinates[1];
			vertex.secondaryTextureCoordinates[1] = -vertex.secondaryTextureCoordinates[1];
		}
	}

	bool
	VertexResource::reloadLocalDataFromGPU ()
	{
		auto * renderer = this->renderer();

		if ( m_vertexBufferObject == nullptr || renderer == nullptr )
		{
			return false;
		}

		// Sized from the buffer's bytes, since the download fills exactly this span.
		std::vector< float > vertices(m_vertexBufferObject->bytes() / sizeof(float), 0.0F);

		if ( !renderer->transferManager().downloadBuffer(*m_vertexBufferObject, std::as_writable_bytes(std::span{vertices})) )
		{
			return false;
		}

		const auto format = getShapeVertexFormat(this->flags(), false);
		Shape shape;
		// The attribute arguments follow the same order as in createVertexBuffer(); a mismatch
		// would read floats as the wrong attribute.
		const bool readable = shape.readVertexBuffer(vertices, this->groupsFromSubGeometries(), format.normal, format.primaryTextureCoordinates, format.vertexColor, format.skeletalAnimation, format.secondaryTextureCoordinates);

		// The result is handed over even when unreadable, so that adoptReadBack() decides the
		// outcome.
		return this->adoptReadBack(std::move(shape), readable);
	}

	bool
	VertexResource::isCreated () const noexcept
	{
		return m_vertexBufferObject != nullptr && m_vertexBufferObject->isCreated();
	}

	std::array< uint32_t, 2 >
	VertexResource::subGeometryRange (uint32_t subGeometryIndex) const noexcept
	{
		if ( m_subGeometries.empty() )
		{
			return {0, m_vertexBufferObject != nullptr ? m_vertexBufferObject->vertexCount() : 0U};
		}

		// An index past the end falls back to the first entry instead of reading outside the list.
		const auto & entry = m_subGeometries[subGeometryIndex < m_subGeometries.size() ? subGeometryIndex : 0];

		return {entry.offset(), entry.length()};
	}

	bool
	VertexResource::createOnHardware (Vulkan::TransferManager & transferManager)
	{
		bool done = false;

		// Either outcome ends the call here, and the answer is whatever prepareUpload() left in
		// done.
		if ( !this->prepareUpload(done) || done )
		{
			return done;
		}

		const auto format = getShapeVertexFormat(this->flags(), false);
		std::vector< float > vertices;
		const auto elementCount = m_localData.createVertexBuffer(vertices, format.normal, format.primaryTextureCoordinates, format.vertexColor, format.skeletalAnimation, format.secondaryTextureCoordinates);

		if ( vertices.empty() || elementCount == 0 )
		{
			TraceError{ClassId} << "Buffers creation fails !";

			return false;
		}

		// The vertex count comes from the array itself: 48 floats at 8 per vertex are 6 vertices,
		// or two triangles.
		if ( !this->createVideoMemoryBuffers(transferManager, vertices, static_cast< uint32_t >(vertices.size() / elementCount), elementCount) )
		{
			return false;
		}

		// Runs only once the buffer exists, so a failed upload is never marked as finished.
		this->finishUpload();

		return true;
	}

	bool
	VertexResource::createVideoMemoryBuffers (Vulkan::TransferManager & transferManager, std::span< const float > vertices, uint32_t vertexCount, uint32_t vertexElementCount)
	{
		return this->replaceVertexBuffer(transferManager, vertices, vertexCount, vertexElementCount);
	}
}
