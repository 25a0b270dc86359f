/*
 * Turns a square grid of heights into one interleaved vertex buffer and one index buffer of
 * triangle strips, and replaces both when new heights arrive. A load fills m_localData,
 * createOnHardware() generates and uploads from it, and m_publishedPointCount then tells other
 * threads which grid size may be staged. stageGrid() leaves a grid in m_stagedGrid under
 * m_stagingLock; updateVideoMemory() takes it out, makes it the local grid and uploads again.
 * Flags decide the vertex layout, so they and the colour mode have to be settled before the
 * upload. The derived class at the end describes the same grid as square cells for mesh shading.
 */
#include "VertexGridResource.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Base/Math/Vector.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/TransferManager.hpp"
#include "Vulkan/VertexBufferObject.hpp"

namespace Ovl::Graphics::Geometry
{
	namespace
	{
		// Shared by load() and by the JSON load for missing or unusable values: 1000 units over
		// 500 quads gives quads 2 units wide.
		constexpr uint32_t DefaultDivision{500};
		constexpr float DefaultSize{1000.0F};
		constexpr float DefaultUVMultiplier{500.0F};
	}

	VertexGridResource::VertexGridResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: Interface{serviceProvider, std::move(name), flags}
	{

	}

	VertexGridResource::~VertexGridResource ()
	{
		// A virtual call made in a destructor stays at this class's level, so a derived override
		// would not run here.
		this->destroyFromHardware(true);
	}

	bool
	VertexGridResource::load ()
	{
		// When enqueuing is refused the load stops without touching the grid or the load status;
		// setLoadSuccess() is reached only after this step has succeeded.
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( !m_localData.initializeByGridSize(DefaultSize, DefaultDivision) )
		{
			return this->setLoadSuccess(false);
		}

		m_localData.setUVMultiplier(DefaultUVMultiplier);

		return this->setLoadSuccess(true);
	}

	bool
	VertexGridResource::load (const Json::Value & data)
	{
		uint32_t division = DefaultDivision;
		float size = DefaultSize;
		float uvMultiplier = DefaultUVMultiplier;

		// Members can be looked up by name only in an object; other JSON leaves the three defaults
		// in place.
		if ( data.isObject() )
		{
			/* A value that is no unsigned 32-bit integer keeps the default. */
			if ( const auto & value = data["Division"]; value.isUInt() )
			{
				division = value.asUInt();
			}

			if ( const auto & value = data["Size"]; value.isNumeric() )
			{
				size = value.asFloat();
			}

			if ( const auto & value = data["UVMultiplier"]; value.isNumeric() )
			{
				uvMultiplier = value.asFloat();
			}
		}

		/* The division comes from outside: it is checked before any height is allocated. */
		if ( division > MaximumDivision )
		{
			// This branch has to open the load itself, because it reports the failure through
			// setLoadSuccess(). The normal path leaves that to load(size, division, uvMultiplier),
			// so it is not done twice.
			if ( !this->initializeEnqueuing(false) )
			{
				return false;
			}

			TraceError{TracerTag} << "Vertex grid '" << this->name() << "': a division of " << division << " exceeds " << MaximumDivision << " !";

			return this->setLoadSuccess(false);
		}

		return this->load(size, division, uvMultiplier);
	}

	bool
	VertexGridResource::load (float size, uint32_t division, float uvMultiplier)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( !m_localData.initializeByGridSize(size, division) )
		{
			TraceError{TracerTag} << "Unable to initialize local data !";

			return this->setLoadSuccess(false);
		}

		if ( uvMultiplier > 0.0F )
		{
			m_localData.setUVMultiplier(uvMultiplier);
		}

		return this->setLoadSuccess(true);
	}

	bool
	VertexGridResource::load (const Grid & grid)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		// Checked before the copy, so a refused grid leaves the current one unchanged.
		if ( !grid.isValid() )
		{
			TraceError{TracerTag} << "The grid geometry is invalid!";

			return this->setLoadSuccess(false);
		}

		m_localData = grid;

		return this->setLoadSuccess(true);
	}

	size_t
	VertexGridResource::memoryOccupied () const noexcept
	{
		// Heights count by capacity, not size, since that is what the vector really holds. Video
		// memory is not included.
		return sizeof(*this) + m_localData.heights().capacity() * sizeof(float);
	}

	bool
	VertexGridResource::isCreated () const noexcept
	{
		// Both buffers have to exist: a vertex buffer alone cannot be drawn as strips. Creation,
		// updates and the colour setters all rely on this answer.
		return m_vertexBufferObject != nullptr && m_vertexBufferObject->isCreated() && m_indexBufferObject != nullptr && m_indexBufferObject->isCreated();
	}

	std::array< uint32_t, 2 >
	VertexGridResource::subGeometryRange (uint32_t /*subGeometryIndex*/) const noexcept
	{
		return {0, m_indexBufferObject != nullptr ? m_indexBufferObject->indexCount() : 0U};
	}

	// Appends floats in a fixed order: position, then tangent space or normal, texture
	// coordinates, colour, influences, weights. The number pushed for the current flags must equal
	// elementCount, otherwise the returned index and the vertex stride drift apart. A new
	// attribute therefore needs the same change in getElementCountFromFlags().
	uint32_t
	VertexGridResource::addVertexToBuffer (size_t pointIndex, std::vector< float > & vertices, uint32_t elementCount) const
	{
		const auto & grid = m_localData;
		const auto points = grid.pointCount();
		// Points are numbered row by row: with 501 points per side, point 502 is x = 1, y = 1.
		const auto x = static_cast< uint32_t >(pointIndex % points);
		const auto y = static_cast< uint32_t >(pointIndex / points);
		const auto has = [this] (uint32_t bit) { return this->isFlagEnabled(bit); };
		const auto push = [&vertices] (std::initializer_list< float > values) { vertices.insert(vertices.end(), values); };

		const auto position = grid.position(x, y);
		const auto coordinates = grid.textureCoordinates3D(x, y);

		push({position[0], position[1], position[2]});

		// Tangent space already contains the normal, so it wins over EnableNormal; writing both
		// would store the normal twice.
		if ( has(EnableTangentSpace) )
		{
			const auto normal = grid.normal(x, y, position);
			const auto tangent = grid.tangent(x, y, position, coordinates);
			const auto binormal = Base::Math::Vector< 3, float >::crossProduct(normal, tangent);

			push({tangent[0], tangent[1], tangent[2], binormal[0], binormal[1], binormal[2], normal[0], normal[1], normal[2]});
		}
		else if ( has(EnableNormal) )
		{
			const auto normal = grid.normal(x, y, position);

			push({normal[0], normal[1], normal[2]});
		}

		// Both sets receive the same coordinates. A 3D flag counts only when its set is enabled,
		// and adds the third component right after the first two.
		for ( const auto & [enable, threeD] : {std::pair{EnablePrimaryTextureCoordinates, Enable3DPrimaryTextureCoordinates}, std::pair{EnableSecondaryTextureCoordinates, Enable3DSecondaryTextureCoordinates}} )
		{
			if ( has(enable) )
			{
				push({coordinates[0], coordinates[1]});

				if ( has(threeD) )
				{
					push({coordinates[2]});
				}
			}
		}

		if ( has(EnableVertexColor) )
		{
			switch ( m_vertexColorMode )
			{
				case VertexColorMode::Fixed :
					push({m_vertexColor[0], m_vertexColor[1], m_vertexColor[2], 1.0F});
					break;

				case VertexColorMode::Image :
					if ( m_vertexColorImage != nullptr && m_vertexColorImage->data().isValid() )
					{
						// Dividing by the multiplier brings the coordinates back to the image's
						// own range: with a multiplier of 500, a coordinate of 250 samples at 0.5.
						const auto & uv = grid.uvMultiplier();
						const auto color = m_vertexColorImage->data().linearSample(coordinates[0] / uv[0], coordinates[1] / uv[1]);

						push({color.red(), color.green(), color.blue(), 1.0F});
					}
					else
					{
						// Without a usable image the fixed colour stands in, so the vertex still
						// gets its four floats.
						push({m_vertexColor[0], m_vertexColor[1], m_vertexColor[2], 1.0F});
					}
					break;

				case VertexColorMode::Random :
				{
					const auto random = [] {
						// The factor is 2 to the power of -31. A large rand() value can round up
						// when converted to float, and the clamp keeps the result within 1. New
						// values are drawn at each generation, so an update also changes the
						// colours.
						return std::clamp(static_cast< float >(std::rand()) * 0x1p-31F, 0.0F, 1.0F);
					};

					push({random(), random(), random(), 1.0F});
					break;
				}

				case VertexColorMode::FromCoordinates :
				{
					const auto & uv = grid.uvMultiplier();

					push({coordinates[0] / uv[0], coordinates[1] / uv[1], 1.0F - coordinates[2], 1.0F});
					break;
				}
			}
		}

		/* The grid has no bone data: the influences are zeros and the weights ones, so that the layout stays the flags' one. */
		if ( has(EnableInfluence) )
		{
			push({0.0F, 0.0F, 0.0F, 0.0F});
		}

		if ( has(EnableWeight) )
		{
			push({1.0F, 1.0F, 1.0F, 1.0F});
		}

		// The vertex just appended is the last one: with 3 floats per vertex, 6 floats in the
		// array give 6 / 3 - 1 = 1.
		return static_cast< uint32_t >(vertices.size() / elementCount) - 1;
	}

	// Each strip alternates between a lower and an upper point. With 2 quads and 3 points per
	// side, the first strip is 0 1 2 3 4 5 and the second 1 6 3 7 5 8, each followed by the
	// restart index: 9 vertices and 14 indices. Vertices are thus numbered in order of first use,
	// not by grid position.
	bool
	VertexGridResource::generateGPUBuffers (std::vector< float > & vertices, uint32_t elementCount, std::vector< uint32_t > & indices) const
	{
		const auto & grid = m_localData;

		if ( !grid.isValid() || elementCount == 0 )
		{
			TraceError{TracerTag} << "Resource '" << this->name() << "' has invalid local data ! Loading into video memory cancelled.";

			return false;
		}

		const size_t quads = grid.cellCount();
		const size_t points = grid.pointCount();

		vertices.clear();
		indices.clear();
		// Exact final sizes: 500 quads per side mean 501 × 501 = 251001 vertices and 500 × 1003 =
		// 501500 indices.
		vertices.reserve(static_cast< size_t >(elementCount) * points * points);
		indices.reserve(quads * (2 * points + 1));

		/* The indices of the points of the previous strip's upper row, reused by the next strip. */
		std::vector< uint32_t > lowerRow(points, 0);

		for ( size_t row = 0; row < quads; ++row )
		{
			std::vector< uint32_t > upperRow(points, 0);

			for ( size_t column = 0; column < points; ++column )
			{
				// Only the first strip creates its lower points. Later strips take the indices of
				// the row above them in the buffer, which keeps each point stored once.
				const auto lower = row == 0 ? this->addVertexToBuffer(row * points + column, vertices, elementCount) : lowerRow[column];
				const auto upper = this->addVertexToBuffer((row + 1) * points + column, vertices, elementCount);

				indices.push_back(lower);
				indices.push_back(upper);
				upperRow[column] = upper;
			}

			// Without this separator the next strip would be joined to this one by triangles
			// running across the whole grid.
			indices.push_back(RestartIndex);
			lowerRow = std::move(upperRow);
		}

		if ( vertices.empty() || indices.empty() )
		{
			TraceError{TracerTag} << "Buffers creation fails !";

			return false;
		}

		return true;
	}

	bool
	VertexGridResource::uploadGrid (Vulkan::TransferManager & transferManager)
	{
		const auto elementCount = getElementCountFromFlags(this->flags());
		std::vector< float > vertices;
		std::vector< uint32_t > indices;

		if ( !this->generateGPUBuffers(vertices, elementCount, indices) )
		{
			return false;
		}

		const auto vertexCount = static_cast< uint32_t >(vertices.size() / elementCount);
		// Both new buffers are built into local variables first, so a failure returns with the
		// previous pair still in place and drawable.
		auto vertexBuffer = makeVertexBuffer(transferManager, vertices, vertexCount, elementCount);

		if ( vertexBuffer == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the vertex buffer object (VBO) !";

			return false;
		}

		auto indexBuffer = makeIndexBuffer(transferManager, indices);

		if ( indexBuffer == nullptr )
		{
			TraceError{TracerTag} << "Unable to get an index buffer object (IBO) !";

			return false;
		}

		/* The buffers frames in flight may read go behind those frames; the new ones take their place. */
		this->retire(m_vertexBufferObject);

		this->retire(m_indexBufferObject);

		m_vertexBufferObject = std::move(vertexBuffer);
		m_indexBufferObject = std::move(indexBuffer);
		// Stored last, with release order, so that a thread reading the count in stageGrid() sees
		// it only after the buffers are in place.
		m_publishedPointCount.store(m_localData.pointCount(), std::memory_order_release);

		return true;
	}

	bool
	VertexGridResource::createOnHardware (Vulkan::TransferManager & transferManager)
	{
		if ( this->isCreated() )
		{
			TraceWarning{TracerTag} << "The buffers are already in video memory ! Use processLogics() instead.";

			return true;
		}

		return this->uploadGrid(transferManager);
	}

	bool
	VertexGridResource::stageGrid (Grid grid)
	{
		/* Read from any thread: the point count the rendering thread published with the buffers. */
		const auto published = m_publishedPointCount.load(std::memory_order_acquire);

		// Zero means there are no buffers, either before creation or after destroyFromHardware().
		if ( published == 0 )
		{
			TraceError{TracerTag} << "The grid '" << this->name() << "' is not in video memory: nothing to update !";

			return false;
		}

		// Both the declared side and the real number of heights have to match: 501 points per side
		// require 251001 heights.
		if ( grid.pointCount() != published || grid.heights().size() != static_cast< size_t >(published) * published )
		{
			TraceError{TracerTag} << "The grid '" << this->name() << "' keeps " << published << " points per side: a grid of " << grid.pointCount() << " cannot replace it !";

			return false;
		}

		{
			const std::lock_guard< std::mutex > guard{m_stagingLock};

			// A grid still waiting here is overwritten, so only the latest one staged before an
			// update is published. The lock ends before the renderer is called.
			m_stagedGrid = std::move(grid);
		}

		/* A grid not owned by a shared pointer is published by its owner's own call to updateVideoMemory(). */
		if ( auto * renderer = this->renderer(); renderer != nullptr )
		{
			// Locking the weak pointer yields null when no shared pointer owns the object, and
			// otherwise keeps it alive during the request.
			if ( const auto self = this->weak_from_this().lock(); self != nullptr )
			{
				renderer->requestGeometryVideoMemoryUpdate(std::static_pointer_cast< Interface >(self));
			}
		}

		return true;
	}

	bool
	VertexGridResource::updateVideoMemory ()
	{
		if ( !this->isCreated() )
		{
			TraceWarning{TracerTag} << "No buffer in video memory to update !";

			return false;
		}

		std::optional< Grid > staged;

		{
			const std::lock_guard< std::mutex > guard{m_stagingLock};

			// Swapping with an empty optional takes the grid and clears the slot in one short
			// lock. The upload then runs unlocked, and a grid staged meanwhile waits for the next
			// update.
			staged.swap(m_stagedGrid);
		}

		if ( !staged.has_value() )
		{
			TraceWarning{TracerTag} << "Updating geometry in video memory is not handled yet !";

			return true;
		}

		auto * renderer = this->renderer();

		if ( renderer == nullptr )
		{
			return false;
		}

		m_localData = std::move(*staged);

		if ( !this->uploadGrid(renderer->transferManager()) )
		{
			return false;
		}

		// Reached only after a successful upload: the ray-tracing structure still describes the
		// previous heights.
		this->markBLASStale();

		return true;
	}

	void
	VertexGridResource::destroyFromHardware (bool clearLocalData)
	{
		// Cleared before the buffers go, so that stageGrid() refuses new grids from this point.
		m_publishedPointCount.store(0, std::memory_order_release);
		this->retire(m_vertexBufferObject);

		this->retire(m_indexBufferObject);

		if ( clearLocalData )
		{
			this->disableFlag(GeometryFlagsMask);
			this->enableFlag(EnablePrimitiveRestart);

			// The multiplier is saved across the reset because a new Grid would bring its own; a
			// later load that sets none keeps the earlier value.
			const auto uvMultiplier = m_localData.uvMultiplier();
			m_localData = Grid{};
			m_localData.setUVMultiplier(uvMultiplier);
		}
	}

	// Runs the same generation as the upload, so the indices refer to vertices in the order the
	// vertex buffer holds them. The vertices made here are dropped.
	std::vector< uint32_t >
	VertexGridResource::generateTriangleListIndicesForRT () const
	{
		std::vector< float > vertices;
		std::vector< uint32_t > strips;

		if ( !this->generateGPUBuffers(vertices, getElementCountFromFlags(this->flags()), strips) )
		{
			return {};
		}

		std::vector< uint32_t > triangles;
		triangles.reserve(2 * strips.size());

		size_t start = 0;

		// Goes one step past the end so that a last strip without a restart index would be closed
		// too.
		for ( size_t end = 0; end <= strips.size(); ++end )
		{
			if ( end < strips.size() && strips[end] != RestartIndex )
			{
				continue;
			}

			// Each window of three consecutive indices is one triangle, so a strip of n indices
			// gives n - 2. The test on end comes first for runs too short to hold one.
			for ( size_t k = start; end >= 3 && k + 2 < end; ++k )
			{
				const auto a = strips[k];
				const auto b = strips[k + 1];
				const auto c = strips[k + 2];

				// A repeated index would give a triangle without area.
				if ( a == b || b == c || a == c )
				{
					continue;
				}

				// Strips reverse the winding of every second triangle, and swapping two corners
				// restores it: 0 1 2 3 becomes (0, 1, 2) and (1, 3, 2). Parity is counted from the
				// strip's own start.
				if ( (k - start) % 2 == 0 )
				{
					triangles.insert(triangles.end(), {a, b, c});
				}
				else
				{
					triangles.insert(triangles.end(), {a, c, b});
				}
			}

			start = end + 1;
		}

		return triangles;
	}

	// Colours are baked into the vertex buffer at upload, so the setters ask here first and leave
	// everything unchanged once the buffers exist.
	bool
	VertexGridResource::colorChoiceTooLate () const
	{
		if ( this->isCreated() )
		{
			TraceError{TracerTag} << "Vertex color must be enabled before loading the data !";

			return true;
		}

		return false;
	}

	void
	VertexGridResource::enableVertexColor (const Base::Math::Vector< 4, float > & color)
	{
		if ( this->colorChoiceTooLate() )
		{
			return;
		}

		m_vertexColorMode = VertexColorMode::Fixed;
		m_vertexColor = color;
		m_vertexColorImage.reset();
	}

	void
	VertexGridResource::enableVertexColor (const std::shared_ptr< ImageResource > & image)
	{
		if ( this->colorChoiceTooLate() )
		{
			return;
		}

		m_vertexColorMode = VertexColorMode::Image;
		// m_vertexColor keeps its value, as it is the fallback for a null or invalid image.
		m_vertexColorImage = image;
	}

	void
	VertexGridResource::enableVertexColorRandom ()
	{
		if ( this->colorChoiceTooLate() )
		{
			return;
		}

		m_vertexColorMode = VertexColorMode::Random;
		m_vertexColorImage.reset();
	}

	void
	VertexGridResource::enableVertexColorFromCoords ()
	{
		if ( this->colorChoiceTooLate() )
		{
			return;
		}

		m_vertexColorMode = VertexColorMode::FromCoordinates;
		m_vertexColorImage.reset();
	}

	DisplacedGridResource::DisplacedGridResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, float targetCellSize, uint32_t flags) noexcept
		: VertexGridResource{serviceProvider, std::move(name), flags | EnableMeshShadingSurface},
		m_targetCellSize{targetCellSize > 0.0F ? targetCellSize : 1.0F}
	{

	}

	// Rewrites the m_surface member at each call and returns its address, so the pointer lives as
	// long as this object and its contents follow the latest call.
	const MeshShadingSurface *
	DisplacedGridResource::meshShadingSurface () const
	{
		const auto & grid = this->localData();

		if ( !grid.isValid() )
		{
			return nullptr;
		}

		const auto size = 2.0F * grid.halfSize();
		// Rounds to a whole number of cells: a size of 1000 with a target of 3 gives 333 cells of
		// about 3.003 units. A target of 3000 rounds to 0, and the minimum below makes it one
		// cell.
		auto cells = static_cast< int64_t >(std::round(size / m_targetCellSize));

		if ( cells < 2 )
		{
			cells = 1;
		}

		m_surface.originX = -grid.halfSize();
		m_surface.originZ = -grid.halfSize();
		m_surface.cellSize = size / static_cast< float >(cells);
		// Texture coordinates per unit of length: a multiplier of 500 over 1000 units gives 0.5.
		m_surface.textureCoordinateScale = grid.uvMultiplier()[0] / size;
		m_surface.cellCountX = static_cast< uint32_t >(cells);
		m_surface.cellCountZ = static_cast< uint32_t >(cells);

		return &m_surface;
	}
}
