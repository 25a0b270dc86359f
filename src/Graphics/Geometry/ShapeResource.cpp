/*
 * Holds a triangle shape in CPU memory, together with the bounds, sub-geometries and vertex buffer
 * that belong to it. A load opens with initializeEnqueuing(), fills m_localData, copies the bounds
 * and reports through setLoadSuccess(). An upload is framed by prepareUpload(), which checks the
 * shape and derives the sub-geometries, and finishUpload(), after which the CPU copy may be
 * released. A released copy comes back either from its source file, by the same reader as the
 * first load, or from a GPU read-back through adoptReadBack().
 */
#include "ShapeResource.hpp"

#include "Base/VertexFactory/FileIO.hpp"
#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "TraceReasons.hpp"
#include "TraceRepetitionLimit.hpp"
#include "Tracer.hpp"
#include "Vulkan/TransferManager.hpp"
#include "Vulkan/VertexBufferObject.hpp"

namespace Ovl::Graphics::Geometry
{
	ShapeResource::ShapeResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: Interface{serviceProvider, std::move(name), flags}
	{

	}

	bool
	ShapeResource::load ()
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		this->enableFlag(EnableTangentSpace | EnablePrimaryTextureCoordinates | EnableVertexColor);

		Base::VertexFactory::ShapeBuilderOptions< float > options;
		options.enableNormal = true;
		options.enableTextureCoordinates = true;
		options.enableVertexColor = true;
		options.useGlobalVertexColor = true;
		options.globalVertexColor = {1.0F, 0.0F, 0.0F, 1.0F};

		m_localData = Base::VertexFactory::ShapeGenerator::generateCuboid< float, uint32_t >(1.0F, 1.0F, 1.0F, options);
		this->copyBounds();

		return this->setLoadSuccess(true);
	}

	bool
	ShapeResource::load (const std::filesystem::path & filepath)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		// The flags must be set before the read, because readLocalData() derives from them which
		// attributes it requests.
		this->enableFlag(this->meshFileFlags());

		// A cancelled read also gives false here, but without an error trace.
		const bool success = this->readLocalData(filepath);

		if ( success )
		{
			this->copyBounds();
		}

		return this->setLoadSuccess(success);
	}

	bool
	ShapeResource::load (const Shape & shape)
	{
		// The copy goes to the rvalue overload, so the caller's shape stays intact and both forms
		// share one check.
		return this->load(Shape{shape});
	}

	bool
	ShapeResource::load (Shape && shape)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		// Tested before the move, so a refused shape leaves m_localData as it was.
		if ( shape.triangles().empty() )
		{
			TraceError{this->classLabel()} << "The base geometry is not usable ! Abort loading ...";

			return this->setLoadSuccess(false);
		}

		m_localData = std::move(shape);
		this->copyBounds();

		return this->setLoadSuccess(true);
	}

	bool
	ShapeResource::readLocalData (const std::filesystem::path & filepath)
	{
		Base::VertexFactory::ShapeLoadResult< float, uint32_t > result;
		Base::VertexFactory::ReadOptions options;
		options.requestNormals = this->isFlagEnabled(EnableNormal);
		options.requestTangentSpace = this->isFlagEnabled(EnableTangentSpace);
		// Either coordinate set is enough to request texture coordinates.
		options.requestTextureCoordinates = (this->flags() & (EnablePrimaryTextureCoordinates | EnableSecondaryTextureCoordinates)) != 0;
		options.requestVertexColors = this->isFlagEnabled(EnableVertexColor);
		/* The reader gives up when the load is asked to stop (the engine stops, the container stops its work). */
		options.stopToken = this->loadStopToken();

		/* The reader's messages do not know the file: they are held back and told after its name, once the capture
		 * ended (an outer one receives the whole line). The file is a reading: a message of each of its entries is held
		 * a bounded number of times, then its count (the reading's summary, held too). */
		std::string failure;
		std::vector< std::string > warnings;

		{
			const TraceReasons reasons{TraceReasons::Keeping::Held};
			bool read = false;

			{
				// This inner scope ends before the reasons are collected, so the repetition
				// summary is among them.
				const TraceRepetitionLimit reading;

				read = Base::VertexFactory::FileIO::read(filepath, result, options);
			}

			if ( !read && options.stopToken.stop_requested() )
			{
				/* Cancelled, as the reader told: no failure of the file. */
				return false;
			}

			if ( !read )
			{
				failure = reasons.after("Unable to load geometry from '" + filepath.string() + "' !");
			}
			else
			{
				warnings = reasons.reasons();
			}
		}

		if ( !failure.empty() )
		{
			TraceError{this->classLabel()} << failure;

			return false;
		}

		for ( const auto & warning : warnings )
		{
			TraceWarning{this->classLabel()} << "Geometry read from '" << filepath.string() << "': " << warning;
		}

		// Runs on the fresh result, before it is kept, so first loads and reloads receive the same
		// adjustment.
		this->adjustReadShape(result.shape);
		m_localData = std::move(result.shape);

		return true;
	}

	// The bounds are kept as separate members so that they still answer after onReleaseLocalData()
	// has emptied the shape.
	void
	ShapeResource::copyBounds () noexcept
	{
		m_boundingBox = m_localData.boundingBox();
		m_boundingSphere = m_localData.boundingSphere();
	}

	size_t
	ShapeResource::memoryOccupied () const noexcept
	{
		/* The shape's object is part of this one. */
		return sizeof(*this) - sizeof(Shape) + m_localData.memoryOccupied() + m_subGeometries.capacity() * sizeof(SubGeometry);
	}

	void
	ShapeResource::onReleaseLocalData ()
	{
		m_localData = Shape{};
	}

	bool
	ShapeResource::reloadLocalDataFromSource (const Resources::BaseInformation & source)
	{
		if ( source.sourceType() != Resources::SourceType::LocalData )
		{
			return false;
		}

		const auto path = source.dataString();

		// The test order matters: the path is dereferenced only once it is known to exist.
		if ( !path.has_value() || !this->readLocalData(*path) )
		{
			return false;
		}

		// Brings the reloaded copy to the state finishUpload() leaves; bounds and sub-geometries
		// are not recomputed.
		m_localData.releaseConstructionIndexes();

		return true;
	}

	uint32_t
	ShapeResource::subGeometryCount () const noexcept
	{
		return m_subGeometries.empty() ? 1U : static_cast< uint32_t >(m_subGeometries.size());
	}

	bool
	ShapeResource::updateVideoMemory ()
	{
		if ( this->isCreated() )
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
	ShapeResource::destroyFromHardware (bool clearLocalData)
	{
		this->retire(m_vertexBufferObject);

		if ( clearLocalData )
		{
			this->disableFlag(GeometryFlagsMask);
			m_localData.clear();
			m_subGeometries.clear();
		}
	}

	// Callers test the result first, then done: false means stop with a failure, true with done
	// set means nothing is left to upload, and true with done unset means go on and create the
	// buffers.
	bool
	ShapeResource::prepareUpload (bool & done)
	{
		done = false;

		if ( this->isCreated() )
		{
			TraceWarning{this->classLabel()} << "The buffers are already in video memory ! Use processLogics() instead.";
			done = true;

			return true;
		}

		if ( m_localData.triangles().empty() )
		{
			TraceError{this->classLabel()} << "Resource '" << this->name() << "' has invalid local data ! Loading into video memory cancelled.";

			return false;
		}

		this->copyBounds();

		if ( !buildSubGeometries(m_subGeometries, m_localData) )
		{
			TraceError{this->classLabel()} << "Resource '" << this->name() << "' fails to build sub-geometries !";

			return false;
		}

		return true;
	}

	// Call it only once the buffers are filled, since the local copy may be dropped from then on.
	void
	ShapeResource::finishUpload ()
	{
		m_localData.releaseConstructionIndexes();
		this->markLocalDataReleasable();
	}

	std::vector< Interface::Shape::Group >
	ShapeResource::groupsFromSubGeometries () const
	{
		std::vector< Shape::Group > groups;
		groups.reserve(m_subGeometries.size());

		for ( const auto & subGeometry : m_subGeometries )
		{
			// Three elements make one triangle: offset 36 and length 12 become a group starting at
			// triangle 12 with 4 triangles.
			groups.emplace_back(subGeometry.offset() / 3, subGeometry.length() / 3);
		}

		return groups;
	}

	bool
	ShapeResource::replaceVertexBuffer (Vulkan::TransferManager & transferManager, std::span< const float > vertices, uint32_t vertexCount, uint32_t vertexElementCount)
	{
		// The previous buffer is given up first, so a failed creation leaves the pointer null
		// rather than restoring it.
		this->retire(m_vertexBufferObject);

		m_vertexBufferObject = makeVertexBuffer(transferManager, vertices, vertexCount, vertexElementCount);

		if ( m_vertexBufferObject == nullptr )
		{
			TraceError{this->classLabel()} << "Unable to create the vertex buffer object (VBO) !";

			return false;
		}

		return true;
	}

	// A failed read-back leaves m_localData untouched.
	bool
	ShapeResource::adoptReadBack (Shape && shape, bool readable)
	{
		if ( !readable )
		{
			TraceError{this->classLabel()} << "The GPU copy of '" << this->name() << "' does not read back as a shape !";

			return false;
		}

		shape.releaseConstructionIndexes();
		m_localData = std::move(shape);

		return true;
	}
}
