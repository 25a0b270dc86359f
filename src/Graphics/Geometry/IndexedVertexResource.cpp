/*
 * Keeps a shape's triangles on the GPU as a vertex buffer plus an index buffer, and can rebuild
 * the local shape from them. Upload flattens the local data into two arrays, checks the indices,
 * then replaces the vertex buffer before the index buffer. Read-back runs the other way, and both
 * directions derive the vertex layout from the resource flags, so those must not change between an
 * upload and a later read-back.
 */
#include "IndexedVertexResource.hpp"

#include <cstddef>

#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/TransferManager.hpp"
#include "Vulkan/VertexBufferObject.hpp"

namespace Ovl::Graphics::Geometry
{
	IndexedVertexResource::IndexedVertexResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: ShapeResource{serviceProvider, std::move(name), flags}
	{

	}

	IndexedVertexResource::~IndexedVertexResource ()
	{
		// A virtual call made in a destructor resolves to this class's own version, so the index
		// buffer is retired along with what the base releases.
		this->destroyFromHardware(true);
	}

	bool
	IndexedVertexResource::load (const Json::Value & /*data*/)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		TraceWarning{ClassId} << "FIXME: This function is not yet available !";

		return this->setLoadSuccess(false);
	}

	bool
	IndexedVertexResource::reloadLocalDataFromGPU ()
	{
		auto * renderer = this->renderer();

		if ( m_vertexBufferObject == nullptr || m_indexBufferObject == nullptr || renderer == nullptr )
		{
			return false;
		}

		// The buffers report bytes while the vectors count elements: 96 bytes make 24 floats or 24
		// indices. The vectors must have their full size before the download, since it writes into
		// their storage.
		std::vector< float > vertices(m_vertexBufferObject->bytes() / sizeof(float), 0.0F);
		std::vector< uint32_t > indices(m_indexBufferObject->bytes() / sizeof(uint32_t), 0U);

		auto & transferManager = renderer->transferManager();

		// The downloads fill temporaries only, so a failure of either one leaves the local shape
		// as it was.
		if ( !transferManager.downloadBuffer(*m_vertexBufferObject, std::as_writable_bytes(std::span{vertices}))
			|| !transferManager.downloadBuffer(*m_indexBufferObject, std::as_writable_bytes(std::span{indices})) )
		{
			return false;
		}

		const auto format = getShapeVertexFormat(this->flags(), true);
		Shape shape;
		const bool readable = shape.readIndexedVertexBuffer(vertices, indices, this->groupsFromSubGeometries(), format.normal, format.primaryTextureCoordinates, format.vertexColor, format.skeletalAnimation, format.secondaryTextureCoordinates);

		return this->adoptReadBack(std::move(shape), readable);
	}

	bool
	IndexedVertexResource::isCreated () const noexcept
	{
		return m_vertexBufferObject != nullptr && m_vertexBufferObject->isCreated() && m_indexBufferObject != nullptr && m_indexBufferObject->isCreated();
	}

	std::array< uint32_t, 2 >
	IndexedVertexResource::subGeometryRange (uint32_t subGeometryIndex) const noexcept
	{
		// Without sub-geometries the range is the whole index buffer, or empty when there is no
		// buffer. Otherwise an index out of range falls back to the first entry: asking for 5
		// among 3 entries returns entry 0.
		if ( m_subGeometries.empty() )
		{
			return {0, m_indexBufferObject != nullptr ? m_indexBufferObject->indexCount() : 0U};
		}

		const auto & entry = m_subGeometries[subGeometryIndex < m_subGeometries.size() ? subGeometryIndex : 0];

		return {entry.offset(), entry.length()};
	}

	bool
	IndexedVertexResource::createOnHardware (Vulkan::TransferManager & transferManager)
	{
		bool done = false;

		// Two cases end here: the preparation refused, or it reported through the flag that there
		// is nothing left to do. The flag is the result in both, so a true return does not imply
		// that this call uploaded anything.
		if ( !this->prepareUpload(done) || done )
		{
			return done;
		}

		const auto format = getShapeVertexFormat(this->flags(), true);
		std::vector< float > vertices;
		std::vector< uint32_t > indices;
		const auto elementCount = m_localData.createIndexedVertexBuffer(vertices, indices, format.normal, format.primaryTextureCoordinates, format.vertexColor, format.skeletalAnimation, format.secondaryTextureCoordinates);

		if ( vertices.empty() || indices.empty() || elementCount == 0 )
		{
			TraceError{ClassId} << "Unable to create the vertex buffer and the index buffer for geometry '" << this->name() << "' !";

			return false;
		}

		// The vertex count comes from the shape, not from the float array, whose length also
		// depends on the element count per vertex. It is the bound that the indices are checked
		// against.
		if ( !this->createVideoMemoryBuffers(transferManager, vertices, static_cast< uint32_t >(m_localData.vertices().size()), elementCount, indices) )
		{
			return false;
		}

		this->finishUpload();

		return true;
	}

	bool
	IndexedVertexResource::createVideoMemoryBuffers (Vulkan::TransferManager & transferManager, std::span< const float > vertices, uint32_t vertexCount, uint32_t vertexElementCount, std::span< const uint32_t > indices)
	{
		/* A geometry whose indices point past its vertices would make the GPU read outside the buffer: it never goes up. */
		if ( const auto position = findIndexPastVertices(indices, vertexCount); position < indices.size() )
		{
			TraceError{ClassId} << "The geometry '" << this->name() << "' has the index " << indices[position] << " (position " << position << ") past its " << vertexCount << " vertices ! Nothing is uploaded.";

			return false;
		}

		// Runs after the index check, so refused indices leave the current buffers in place.
		if ( !this->replaceVertexBuffer(transferManager, vertices, vertexCount, vertexElementCount) )
		{
			return false;
		}

		// The old buffer is handed over before the pointer is overwritten. If the creation below
		// fails, the pointer is null and isCreated() returns false, even though the new vertex
		// buffer is already there.
		this->retire(m_indexBufferObject);

		m_indexBufferObject = makeIndexBuffer(transferManager, indices);

		if ( m_indexBufferObject == nullptr )
		{
			TraceError{ClassId} << "Unable to get an index buffer object (IBO) !";

			return false;
		}

		return true;
	}

	void
	IndexedVertexResource::destroyFromHardware (bool clearLocalData)
	{
		ShapeResource::destroyFromHardware(clearLocalData);

		this->retire(m_indexBufferObject);
	}
}
