/*
 * Turns vertex arrays supplied by the caller into GPU buffers, with or without indices. Both
 * resource classes share one path: a load() enters the loading state, checks interleaved data or
 * builds it from separate arrays, then calls uploadToGPU(), which computes the bounds and creates
 * the buffers. The upload therefore happens during loading, and createOnHardware() merely confirms
 * that it did. The derived classes decide through buffersCreated() which buffers count as
 * complete, and report their draw range in vertices or in indices.
 */
#include "RawVertexResource.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/TransferManager.hpp"
#include "Vulkan/VertexBufferObject.hpp"

namespace Ovl::Graphics::Geometry
{
	using Vector3 = Base::Math::Vector< 3, float >;

	RawGeometryBase::RawGeometryBase (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: Interface{serviceProvider, std::move(name), flags}
	{

	}

	// These three overloads accept no source at all. They mark the load as failed and return false
	// whatever failLoading() answers, which is why its result is discarded.
	bool
	RawGeometryBase::load ()
	{
		TraceError{this->classLabel()} << "Default loading is not supported for raw geometry resources !";

		static_cast< void >(this->failLoading());

		return false;
	}

	bool
	RawGeometryBase::load (const std::filesystem::path & /*filepath*/)
	{
		TraceError{this->classLabel()} << "File loading is not supported for raw geometry resources !";

		static_cast< void >(this->failLoading());

		return false;
	}

	bool
	RawGeometryBase::load (const Json::Value & /*data*/)
	{
		TraceError{this->classLabel()} << "JSON loading is not supported for raw geometry resources !";

		static_cast< void >(this->failLoading());

		return false;
	}

	bool
	RawGeometryBase::createOnHardware (Vulkan::TransferManager & /*transferManager*/)
	{
		// buffersCreated() is answered by the derived class, so an indexed geometry with only its
		// vertex buffer is reported as having no data.
		if ( this->buffersCreated() )
		{
			return true;
		}

		TraceError{this->classLabel()} << "No data available ! Use load() with raw buffers first.";

		return false;
	}

	bool
	RawGeometryBase::updateVideoMemory ()
	{
		// Both branches return false; they differ only in telling the caller whether there was
		// something to update.
		if ( this->buffersCreated() )
		{
			TraceError{this->classLabel()} << "Updating geometry in video memory is not handled yet !";
		}
		else
		{
			TraceWarning{this->classLabel()} << "No buffer in video memory to update !";
		}

		return false;
	}

	void
	RawGeometryBase::destroyFromHardware (bool clearLocalData)
	{
		this->retire(m_vertexBufferObject);

		this->retire(m_indexBufferObject);

		// The flags and bounds describe the loaded data rather than the GPU objects, so they
		// survive when only the buffers are released.
		if ( clearLocalData )
		{
			this->disableFlag(GeometryFlagsMask);
			m_boundingBox = Shape::emptyBox();
			m_boundingSphere = {};
		}
	}

	void
	RawGeometryBase::computeBoundingVolumes (Box & box, Sphere & sphere, const Vector3 & firstCorner, const Vector3 & secondCorner) noexcept
	{
		// The corners may be any two opposite ones, because each axis is sorted on its own.
		for ( size_t axis = 0; axis < 3; ++axis )
		{
			box.maximum[axis] = std::max(firstCorner[axis], secondCorner[axis]);
			box.minimum[axis] = std::min(firstCorner[axis], secondCorner[axis]);
		}

		sphere.centre = (box.maximum + box.minimum) * 0.5F;
		// Both corners are equally far from the centre, so either gives half the diagonal. Corners
		// (0, 0, 0) and (2, 4, 4) give the centre (1, 2, 2) and a radius of 3.
		sphere.radius = (secondCorner - sphere.centre).length();
	}

	void
	RawGeometryBase::computeBoundingVolumes (Box & box, Sphere & sphere, std::span< const float > vertexData, uint32_t vertexCount, uint32_t vertexElementCount) noexcept
	{
		// Reset first, so that data refused below gives empty volumes instead of leaving old ones.
		// The loop only ever widens the box, so it also has to start from the empty one.
		box = Shape::emptyBox();
		sphere = {};

		// The position is taken from the first three floats of a vertex, whatever follows it. With
		// 8 floats per vertex, vertex 2 starts at float 16.
		const auto positionAt = [&vertexData, vertexElementCount] (size_t vertex) {
			const auto * floats = vertexData.data() + vertex * vertexElementCount;

			return Vector3{floats[0], floats[1], floats[2]};
		};

		// Fewer than 3 floats per vertex would make positionAt() read past the last one. The
		// product is computed in size_t because two 32-bit counts can overflow 32 bits.
		if ( vertexCount == 0 || vertexElementCount < 3 || vertexData.size() < static_cast< size_t >(vertexCount) * vertexElementCount )
		{
			return;
		}

		for ( size_t vertex = 0; vertex < vertexCount; ++vertex )
		{
			const auto position = positionAt(vertex);

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				box.maximum[axis] = std::max(box.maximum[axis], position[axis]);
				box.minimum[axis] = std::min(box.minimum[axis], position[axis]);
			}
		}

		sphere.centre = (box.maximum + box.minimum) * 0.5F;

		// A second pass is needed because the centre is known only once the box is complete. The
		// sphere reaches the farthest vertex from the box centre, which is not necessarily the
		// smallest enclosing sphere.
		for ( size_t vertex = 0; vertex < vertexCount; ++vertex )
		{
			sphere.radius = std::max(sphere.radius, (positionAt(vertex) - sphere.centre).length());
		}
	}

	bool
	RawGeometryBase::checkInterleaved (std::span< const float > vertexAttributes, uint32_t vertexElementCount) const
	{
		// Tested before the size, which also keeps a count of 0 out of the modulo and division
		// below.
		if ( vertexElementCount < 3 )
		{
			TraceError{this->classLabel()} << "Vertex element count must be at least 3 (position xyz), got " << vertexElementCount << " !";

			return false;
		}

		// With 8 floats per vertex, 24 floats pass as 3 vertices and 25 are refused. The upper
		// limit is there because the callers cast the vertex count to 32 bits.
		if ( vertexAttributes.empty() || vertexAttributes.size() % vertexElementCount != 0 || vertexAttributes.size() / vertexElementCount > UINT32_MAX )
		{
			TraceError{this->classLabel()} << "Vertex attributes size (" << vertexAttributes.size() << ") is not a multiple of vertexElementCount (" << vertexElementCount << ") !";

			return false;
		}

		return true;
	}

	std::optional< std::vector< float > >
	RawGeometryBase::interleave (std::span< const float > positions, std::span< const float > normals, std::span< const float > textureCoordinates, std::span< const float > colors, uint32_t & elementCount, bool indexed, bool hasIndices)
	{
		// The positions fix the vertex count that the other arrays are measured against. An empty
		// optional array means that the attribute is absent, while one of the wrong length rejects
		// the whole geometry.
		if ( positions.empty() || positions.size() % 3 != 0 || positions.size() / 3 > UINT32_MAX )
		{
			TraceError{this->classLabel()} << "Positions size (" << positions.size() << ") must be a non-zero multiple of 3 !";

			return std::nullopt;
		}

		if ( indexed && !hasIndices )
		{
			TraceError{this->classLabel()} << "Index buffer is empty !";

			return std::nullopt;
		}

		const size_t count = positions.size() / 3;

		if ( !normals.empty() && normals.size() != 3 * count )
		{
			TraceError{this->classLabel()} << "Normals size (" << normals.size() << ") does not match vertexCount * 3 (" << 3 * count << ") !";

			return std::nullopt;
		}

		if ( !textureCoordinates.empty() && textureCoordinates.size() != 2 * count )
		{
			TraceError{this->classLabel()} << "Texture coordinates size (" << textureCoordinates.size() << ") does not match vertexCount * 2 (" << 2 * count << ") !";

			return std::nullopt;
		}

		if ( !colors.empty() && colors.size() != 4 * count )
		{
			TraceError{this->classLabel()} << "Colors size (" << colors.size() << ") does not match vertexCount * 4 (" << 4 * count << ") !";

			return std::nullopt;
		}

		// Reached only after all size checks, so rejected input does not change the flags. They
		// must agree with the attributes written below, since they describe what a vertex
		// contains.
		this->enableFlag((normals.empty() ? 0U : EnableNormal) | (textureCoordinates.empty() ? 0U : EnablePrimaryTextureCoordinates) | (colors.empty() ? 0U : EnableVertexColor));

		// Positions alone give 3 floats, positions with texture coordinates 5, and all four
		// attributes 12. The caller receives this as the stride for uploadToGPU().
		elementCount = 3 + (normals.empty() ? 0U : 3U) + (textureCoordinates.empty() ? 0U : 2U) + (colors.empty() ? 0U : 4U);

		std::vector< float > vertices;
		vertices.reserve(count * elementCount);

		for ( size_t vertex = 0; vertex < count; ++vertex )
		{
			// Copies one vertex's share of an array and skips absent attributes. For vertex 1 and
			// a width of 3 it takes floats 3 to 5.
			const auto append = [&vertices, vertex] (std::span< const float > source, size_t width) {
				if ( !source.empty() )
				{
					vertices.insert(vertices.end(), source.begin() + static_cast< ptrdiff_t >(vertex * width), source.begin() + static_cast< ptrdiff_t >((vertex + 1) * width));
				}
			};

			// The order of these calls is the memory layout of a vertex: position, normal, texture
			// coordinates, colour. It has to match the order in which the shaders' vertex input is
			// described.
			append(positions, 3);
			append(normals, 3);
			append(textureCoordinates, 2);
			append(colors, 4);
		}

		return vertices;
	}

	bool
	RawGeometryBase::uploadToGPU (std::span< const float > vertexData, uint32_t vertexCount, uint32_t vertexElementCount, std::span< const uint32_t > indices, const RawGeometryOptions & options)
	{
		auto * renderer = this->renderer();

		if ( renderer == nullptr )
		{
			TraceError{this->classLabel()} << "No renderer: the raw geometry '" << this->name() << "' cannot go to the GPU !";

			return false;
		}

		/* Indices from outside never point past the vertices. */
		if ( const auto position = findIndexPastVertices(indices, vertexCount); position < indices.size() )
		{
			// With 4 vertices, indices 0 to 3 pass and a 4 ends here. Topology, bounds and buffers
			// have not been touched yet, so they stay as they were. An empty span cannot fail, as
			// no position is below a size of 0.
			TraceError{this->classLabel()} << "The geometry '" << this->name() << "' has the index " << indices[position] << " (position " << position << ") past its " << vertexCount << " vertices ! Nothing is uploaded.";

			return false;
		}

		m_topology = options.topology;

		// Both corners are needed; a single one is ignored and the vertices are scanned instead.
		// Given corners are taken as they are, without comparing them to the vertices, so they can
		// also leave room for displacement done in a shader.
		if ( options.firstCorner.has_value() && options.secondCorner.has_value() )
		{
			computeBoundingVolumes(m_boundingBox, m_boundingSphere, *options.firstCorner, *options.secondCorner);
		}
		else
		{
			computeBoundingVolumes(m_boundingBox, m_boundingSphere, vertexData, vertexCount, vertexElementCount);
		}

		auto & transferManager = renderer->transferManager();

		this->retire(m_vertexBufferObject);

		m_vertexBufferObject = makeVertexBuffer(transferManager, vertexData, vertexCount, vertexElementCount);

		if ( m_vertexBufferObject == nullptr )
		{
			TraceError{this->classLabel()} << "Unable to create the vertex buffer object (VBO) !";

			return false;
		}

		// An empty span means a geometry without indices, as RawVertexResource passes it, and is
		// not an error at this point.
		if ( !indices.empty() )
		{
			this->retire(m_indexBufferObject);

			m_indexBufferObject = makeIndexBuffer(transferManager, indices);

			if ( m_indexBufferObject == nullptr )
			{
				TraceError{this->classLabel()} << "Unable to create the index buffer object (IBO) !";

				return false;
			}
		}

		return true;
	}

	/* Raw vertex resource. */

	RawVertexResource::RawVertexResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: RawGeometryBase{serviceProvider, std::move(name), flags}
	{

	}

	RawVertexResource::~RawVertexResource ()
	{
		this->destroyFromHardware(true);
	}

	bool
	RawVertexResource::load (std::span< const float > vertexAttributes, uint32_t vertexElementCount, const RawGeometryOptions & options)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( !this->checkInterleaved(vertexAttributes, vertexElementCount) )
		{
			return this->setLoadSuccess(false);
		}

		// checkInterleaved() has established that the division is exact and that the result fits
		// in 32 bits.
		return this->setLoadSuccess(this->uploadToGPU(vertexAttributes, static_cast< uint32_t >(vertexAttributes.size() / vertexElementCount), vertexElementCount, {}, options));
	}

	bool
	RawVertexResource::load (std::span< const float > positions, std::span< const float > normals, std::span< const float > textureCoordinates, std::span< const float > colors, const RawGeometryOptions & options)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		uint32_t elementCount = 0;
		// The last two arguments say that no indices are expected, so their absence is not
		// reported.
		const auto vertices = this->interleave(positions, normals, textureCoordinates, colors, elementCount, false, false);

		if ( !vertices.has_value() )
		{
			return this->setLoadSuccess(false);
		}

		return this->setLoadSuccess(this->uploadToGPU(*vertices, static_cast< uint32_t >(positions.size() / 3), elementCount, {}, options));
	}

	std::array< uint32_t, 2 >
	RawVertexResource::subGeometryRange (uint32_t /*subGeometryIndex*/) const noexcept
	{
		// Counted in vertices, and empty until a vertex buffer exists.
		return {0, m_vertexBufferObject != nullptr ? m_vertexBufferObject->vertexCount() : 0U};
	}

	bool
	RawVertexResource::buffersCreated () const noexcept
	{
		return m_vertexBufferObject != nullptr && m_vertexBufferObject->isCreated();
	}

	/* Raw indexed vertex resource. */

	RawIndexedVertexResource::RawIndexedVertexResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: RawGeometryBase{serviceProvider, std::move(name), flags}
	{

	}

	RawIndexedVertexResource::~RawIndexedVertexResource ()
	{
		this->destroyFromHardware(true);
	}

	bool
	RawIndexedVertexResource::load (std::span< const float > vertexAttributes, uint32_t vertexElementCount, std::span< const uint32_t > indices, const RawGeometryOptions & options)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( !this->checkInterleaved(vertexAttributes, vertexElementCount) )
		{
			return this->setLoadSuccess(false);
		}

		// This has to be caught here, because uploadToGPU() would accept the empty span and report
		// success without creating an index buffer.
		if ( indices.empty() )
		{
			TraceError{ClassId} << "Index buffer is empty !";

			return this->setLoadSuccess(false);
		}

		return this->setLoadSuccess(this->uploadToGPU(vertexAttributes, static_cast< uint32_t >(vertexAttributes.size() / vertexElementCount), vertexElementCount, indices, options));
	}

	bool
	RawIndexedVertexResource::load (std::span< const float > positions, std::span< const uint32_t > indices, std::span< const float > normals, std::span< const float > textureCoordinates, std::span< const float > colors, const RawGeometryOptions & options)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		uint32_t elementCount = 0;
		// Passing true makes interleave() reject missing indices itself, which gives this overload
		// the same rule as the interleaved one.
		const auto vertices = this->interleave(positions, normals, textureCoordinates, colors, elementCount, true, !indices.empty());

		if ( !vertices.has_value() )
		{
			return this->setLoadSuccess(false);
		}

		return this->setLoadSuccess(this->uploadToGPU(*vertices, static_cast< uint32_t >(positions.size() / 3), elementCount, indices, options));
	}

	std::array< uint32_t, 2 >
	RawIndexedVertexResource::subGeometryRange (uint32_t /*subGeometryIndex*/) const noexcept
	{
		// Counted in indices, not vertices: a quad of 4 vertices and 6 indices gives {0, 6}.
		return {0, m_indexBufferObject != nullptr ? m_indexBufferObject->indexCount() : 0U};
	}

	bool
	RawIndexedVertexResource::buffersCreated () const noexcept
	{
		// uploadToGPU() creates the vertex buffer first, so a failed index buffer can leave it
		// alone; testing both keeps that state from counting as created.
		return m_vertexBufferObject != nullptr && m_vertexBufferObject->isCreated() && m_indexBufferObject != nullptr && m_indexBufferObject->isCreated();
	}
}
