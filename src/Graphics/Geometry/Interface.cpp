/*
 * Holds the shared GPU plumbing of geometry resources: vertex and index upload, range lists and
 * the bottom-level ray-tracing structure (BLAS). Once the dependencies are loaded, control goes
 * from the derived class's createOnHardware() to buildAccelerationStructure(), which reads the
 * buffers through virtual accessors, so the upload has to come first. The static helpers touch no
 * member state and report failure by a null pointer or false. GPU objects that the geometry
 * replaces or drops here pass through retire(), because the GPU may still be using them.
 */
#include "Interface.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

#include "Graphics/Renderer.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Tracer.hpp"
#include "Vulkan/AccelerationStructure.hpp"
#include "Vulkan/AccelerationStructureBuilder.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/TransferManager.hpp"
#include "Vulkan/VertexBufferObject.hpp"

namespace Ovl::Graphics::Geometry
{
	std::string
	getFlagsString (uint32_t flags)
	{
		// Rows follow ascending bit order. The array size and the rows must grow together: a
		// missing row would be filled with a null name, from which no string can be built.
		constexpr std::array< std::pair< uint32_t, const char * >, 15 > Names{{
			{EnableNormal, "EnableNormal"}, {EnableTangentSpace, "EnableTangentSpace"},
			{EnablePrimaryTextureCoordinates, "EnablePrimaryTextureCoordinates"}, {EnableSecondaryTextureCoordinates, "EnableSecondaryTextureCoordinates"},
			{EnableVertexColor, "EnableVertexColor"}, {EnableInfluence, "EnableInfluence"}, {EnableWeight, "EnableWeight"},
			{Enable3DPrimaryTextureCoordinates, "Enable3DPrimaryTextureCoordinates"}, {Enable3DSecondaryTextureCoordinates, "Enable3DSecondaryTextureCoordinates"},
			{EnableDynamicVertexBuffer, "EnableDynamicVertexBuffer"}, {EnableAbsolutePosition, "EnableAbsolutePosition"},
			{EnablePrimitiveRestart, "EnablePrimitiveRestart"}, {EnableHeightfieldSurface, "EnableHeightfieldSurface"},
			{EnableMeshShadingSurface, "EnableMeshShadingSurface"}, {EnableOceanSurface, "EnableOceanSurface"}
		}};

		std::string text;

		for ( const auto & [bit, name] : Names )
		{
			text += std::string{name} + " : " + ((flags & bit) != 0 ? "yes" : "no") + "\n";
		}

		return text;
	}

	Interface::Interface (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: ResourceTrait{serviceProvider, std::move(name), flags}
	{

	}

	// Left to the members' own destructors, both objects would be freed at once; retiring them
	// leaves the moment to the renderer.
	Interface::~Interface ()
	{
		this->retire(m_blas);

		this->retire(m_rtIndexBuffer);
	}

	Renderer *
	Interface::renderer () const noexcept
	{
		return this->serviceProvider().graphicsRenderer();
	}

	// The type-erased end of both overloads: a shared pointer to void still carries the deleter of
	// the real type, so one queue can take buffers and structures alike.
	void
	Interface::retire (std::shared_ptr< void > object) const
	{
		if ( auto * renderer = this->renderer(); renderer != nullptr && object != nullptr )
		{
			renderer->deferredDestructor().retireObject(std::move(object));
		}

		/* Without a renderer nothing draws: the last reference goes now. */
	}

	// The product is computed in 64 bits so that it cannot wrap: 2^30 vertices of 4 floats would
	// give 0 in 32 bits and match an empty array. For 4 vertices of 8 floats the array must hold
	// exactly 32.
	std::unique_ptr< Vulkan::VertexBufferObject >
	Interface::makeVertexBuffer (Vulkan::TransferManager & transferManager, std::span< const float > vertices, uint32_t vertexCount, uint32_t vertexElementCount)
	{
		/* The counts come from outside: they are checked against the array before anything is allocated. */
		if ( vertexCount == 0 || vertexElementCount == 0 || vertices.size() != static_cast< uint64_t >(vertexCount) * vertexElementCount )
		{
			return {};
		}

		auto buffer = std::make_unique< Vulkan::VertexBufferObject >(transferManager.device(), vertexCount, vertexElementCount, false);

		if ( !buffer->createOnHardware() || !buffer->transferData(transferManager, Vulkan::MemoryRegion{vertices.data(), 0, vertices.size_bytes()}) )
		{
			return {};
		}

		return buffer;
	}

	std::unique_ptr< Vulkan::IndexBufferObject >
	Interface::makeIndexBuffer (Vulkan::TransferManager & transferManager, std::span< const uint32_t > indices)
	{
		// The upper bound protects the narrowing cast below, which would otherwise drop the high
		// bits of the count.
		if ( indices.empty() || indices.size() > UINT32_MAX )
		{
			return {};
		}

		auto buffer = std::make_unique< Vulkan::IndexBufferObject >(transferManager.device(), static_cast< uint32_t >(indices.size()));

		if ( !buffer->createOnHardware() || !buffer->transferData(transferManager, Vulkan::MemoryRegion{indices.data(), 0, indices.size_bytes()}) )
		{
			return {};
		}

		return buffer;
	}

	// Assigning to the two output pointers frees at once whatever they held, so a caller replacing
	// live buffers must retire them first. Index values are not compared with vertexCount here;
	// findIndexPastVertices() does that check.
	bool
	Interface::createPatchMesh (Vulkan::TransferManager & transferManager, std::span< const float > vertices, uint32_t vertexCount, uint32_t vertexElementCount, std::span< const uint32_t > indices, std::unique_ptr< Vulkan::VertexBufferObject > & vertexBuffer, std::unique_ptr< Vulkan::IndexBufferObject > & indexBuffer) const
	{
		vertexBuffer = makeVertexBuffer(transferManager, vertices, vertexCount, vertexElementCount);

		if ( vertexBuffer == nullptr )
		{
			TraceError{this->classLabel()} << "Unable to create the patch vertex buffer object (VBO) !";

			return false;
		}

		indexBuffer = makeIndexBuffer(transferManager, indices);

		if ( indexBuffer == nullptr )
		{
			TraceError{this->classLabel()} << "Unable to create the patch index buffer object (IBO) !";

			// Also empties the caller's pointer, so a failed call does not leave half a mesh
			// behind.
			this->retire(vertexBuffer);

			return false;
		}

		return true;
	}

	// Compare the result with indices.size(): {0, 1, 4, 2} with 4 vertices gives 2, the position
	// of the 4, while a valid list of four gives 4. An empty list gives 0, which is its size and
	// so counts as valid.
	size_t
	Interface::findIndexPastVertices (std::span< const uint32_t > indices, uint32_t vertexCount) noexcept
	{
		const auto found = std::ranges::find_if(indices, [vertexCount] (uint32_t index) { return index >= vertexCount; });

		return static_cast< size_t >(found - indices.begin());
	}

	bool
	Interface::onDependenciesLoaded (const std::stop_token & /*stopToken*/)
	{
		// A geometry already on the GPU skips the upload, and then a missing renderer is no
		// failure.
		if ( !this->isCreated() )
		{
			auto * renderer = this->renderer();

			if ( renderer == nullptr || !this->createOnHardware(renderer->transferManager()) )
			{
				TraceError{TracerTag} << "Unable to send the geometry resource '" << this->name() << "' (" << this->classLabel() << ") into the video memory !";

				return false;
			}
		}

		// Returns nothing on purpose for the result: a geometry without a ray-tracing structure
		// still loads and can be drawn.
		this->buildAccelerationStructure();

		return true;
	}

	std::optional< MeshShadingSurface >
	Interface::meshShadingSurfaceFor (const Base::Math::Vector< 3, float > & /*cameraPosition*/) const
	{
		if ( const auto * surface = this->meshShadingSurface(); surface != nullptr )
		{
			return *surface;
		}

		return std::nullopt;
	}

	bool
	Interface::buildSubGeometries (std::vector< SubGeometry > & subGeometries, uint32_t length)
	{
		if ( length == 0 )
		{
			return false;
		}

		// Cleared only after the length check, so a refused call keeps the previous list.
		subGeometries.clear();
		subGeometries.emplace_back(0, length);

		return true;
	}

	bool
	Interface::buildSubGeometries (std::vector< SubGeometry > & subGeometries, const Shape & shape)
	{
		if ( shape.triangles().empty() )
		{
			return false;
		}

		subGeometries.clear();

		// A single group leaves the list empty, which stands for one range over the whole shape.
		if ( shape.groups().size() >= 2 )
		{
			subGeometries.reserve(shape.groups().size());

			for ( const auto & [firstTriangle, triangleCount] : shape.groups() )
			{
				// Groups count triangles and ranges count indices: a group starting at triangle 10
				// with 4 triangles becomes (30, 12).
				subGeometries.emplace_back(3 * firstTriangle, 3 * triangleCount);
			}
		}

		return true;
	}

	bool
	Interface::buildSubGeometries (std::vector< SubGeometry > & subGeometries, const Grid & grid)
	{
		if ( grid.heights().empty() )
		{
			return false;
		}

		subGeometries.clear();

		return true;
	}

	// Picks the vertices, then an index source, then describes one entry per range and builds. The
	// exits before the stale flag is cleared keep the previous structure; past that point it is
	// gone, and a failure leaves none.
	void
	Interface::buildAccelerationStructure ()
	{
		auto * renderer = this->renderer();
		auto * builder = renderer != nullptr ? renderer->accelerationStructureBuilder() : nullptr;

		if ( builder == nullptr || builder->rayTracingDisabled() )
		{
			return;
		}

		if ( (this->topology() != Topology::TriangleList && this->topology() != Topology::TriangleStrip) || this->isFlagEnabled(EnableInfluence) )
		{
			return;
		}

		const auto * dedicatedVertices = this->dedicatedRTVertexBufferObject();
		const auto * vertices = dedicatedVertices != nullptr ? dedicatedVertices : this->vertexBufferObject();

		if ( vertices == nullptr || !vertices->isCreated() )
		{
			return;
		}

		const auto * dedicatedIndices = this->dedicatedRTIndexBufferObject();

		// Dedicated vertices are numbered differently from the drawn ones, so the drawn index
		// buffer cannot stand in for a missing dedicated one.
		if ( dedicatedVertices != nullptr && (dedicatedIndices == nullptr || !dedicatedIndices->isCreated()) )
		{
			return;
		}

		// Cleared before the build rather than after it, so a markBLASStale() arriving meanwhile
		// is not lost.
		m_blasStale.store(false, std::memory_order_release);

		this->retire(m_blas);

		this->retire(m_rtIndexBuffer);

		Vulkan::BLASGeometryInput base{};
		base.vertexBuffer = vertices->handle();
		base.vertexCount = vertices->vertexCount();
		// The stride is in bytes, 4 per float: 8 floats per vertex give 32.
		base.vertexStride = 4 * vertices->vertexElementCount();

		std::vector< uint32_t > hostIndices;
		uint32_t indexCount = 0;

		if ( dedicatedIndices != nullptr )
		{
			base.indexBuffer = dedicatedIndices->handle();
			indexCount = dedicatedIndices->indexCount();
		}
		else if ( this->topology() == Topology::TriangleStrip )
		{
			// The strip's own index buffer is not in list form, so a strip geometry must override
			// this hook; the base version returns an empty list.
			hostIndices = this->generateTriangleListIndicesForRT();

			if ( hostIndices.empty() )
			{
				TraceError{TracerTag} << "Geometry '" << this->name() << "' uses TriangleStrip but generateTriangleListIndicesForRT() returned empty indices !";

				return;
			}
		}
		else if ( const auto * indices = this->indexBufferObject(); indices != nullptr && indices->isCreated() )
		{
			base.indexBuffer = indices->handle();
			indexCount = indices->indexCount();
		}
		else
		{
			// Drops an incomplete last triangle: 8 vertices give 6 indices, 0 to 5, and 2 vertices
			// give no structure.
			const auto listLength = base.vertexCount - (base.vertexCount % 3);

			if ( listLength == 0 )
			{
				return;
			}

			hostIndices.resize(listLength);
			// With index i naming vertex i, a sub-geometry's vertex range also serves unchanged as
			// an index range.
			std::iota(hostIndices.begin(), hostIndices.end(), 0U);
		}

		bool useHostIndices = false;

		if ( !hostIndices.empty() )
		{
			indexCount = static_cast< uint32_t >(hostIndices.size());

			auto rtIndices = std::make_unique< Vulkan::IndexBufferObject >(renderer->device(), indexCount);

			if ( rtIndices->createOnHardware() && rtIndices->transferData(renderer->transferManager(), hostIndices) )
			{
				base.indexBuffer = rtIndices->handle();
				// Kept as a member because rtIndexBufferObject() hands it out after the build.
				m_rtIndexBuffer = std::move(rtIndices);
			}
			else
			{
				TraceError{TracerTag} << "Failed to create RT index buffer for geometry '" << this->name() << "' ! Falling back to CPU indices.";

				base.indexBuffer = VK_NULL_HANDLE;
				useHostIndices = true;
			}
		}

		std::vector< Vulkan::BLASGeometryInput > inputs;

		// The CPU fallback describes all the indices as one entry, even when the geometry has
		// several sub-geometries.
		if ( useHostIndices || this->subGeometryCount() < 2 )
		{
			auto input = base;
			input.firstIndex = 0;
			input.indexCount = indexCount;

			if ( useHostIndices )
			{
				// Points into the local vector, which must not be resized before buildBLAS() has
				// been called.
				input.cpuIndices = hostIndices.data();
				input.cpuIndexCount = indexCount;
			}

			inputs.push_back(input);
		}
		else
		{
			for ( uint32_t index = 0; index < this->subGeometryCount(); ++index )
			{
				const auto [first, count] = this->subGeometryRange(index);
				auto input = base;
				input.firstIndex = first;
				input.indexCount = count;
				inputs.push_back(input);
			}
		}

		// Filled from the inputs themselves so that position i matches entry i of the structure:
		// ranges (0, 30) and (30, 12) give {0, 30}.
		m_blasFirstIndices.clear();

		for ( const auto & input : inputs )
		{
			m_blasFirstIndices.push_back(input.firstIndex);
		}

		m_blas = builder->buildBLAS(inputs, false);

		if ( m_blas == nullptr )
		{
			TraceError{TracerTag} << "Failed to build BLAS for geometry '" << this->name() << "' !";
		}
	}
}
