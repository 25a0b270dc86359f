#include "VertexResource.hpp"

#include <cstddef>

#include "Base/VertexFactory/FileIO.hpp"
#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"
#include "Vulkan/TransferManager.hpp"
#include "Vulkan/VertexBufferObject.hpp"

namespace Ovl::Graphics::Geometry
{
	VertexResource::VertexResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: Interface{serviceProvider, std::move(name), flags}
	{

	}

	VertexResource::~VertexResource ()
	{
		this->destroyFromHardware(true);
	}

	bool
	VertexResource::load ()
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
	VertexResource::load (const std::filesystem::path & filepath)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		const bool success = this->readLocalData(filepath);

		if ( success )
		{
			this->copyBounds();
		}

		return this->setLoadSuccess(success);
	}

	bool
	VertexResource::load (const Json::Value & /*data*/)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		TraceWarning{TracerTag} << "FIXME: This function is not available yet !";

		return this->setLoadSuccess(false);
	}

	bool
	VertexResource::load (const Shape & shape)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( shape.triangles().empty() )
		{
			TraceError{TracerTag} << "The base geometry is not usable ! Abort loading ...";

			return this->setLoadSuccess(false);
		}

		m_localData = shape;
		this->copyBounds();

		return this->setLoadSuccess(true);
	}

	bool
	VertexResource::readLocalData (const std::filesystem::path & filepath)
	{
		Base::VertexFactory::ShapeLoadResult< float, uint32_t > result;
		Base::VertexFactory::ReadOptions options;
		options.requestNormals = this->isFlagEnabled(EnableNormal);
		options.requestTangentSpace = this->isFlagEnabled(EnableTangentSpace);
		options.requestTextureCoordinates = (this->flags() & (EnablePrimaryTextureCoordinates | EnableSecondaryTextureCoordinates)) != 0;
		options.requestVertexColors = this->isFlagEnabled(EnableVertexColor);

		if ( !Base::VertexFactory::FileIO::read(filepath, result, options) )
		{
			TraceError{TracerTag} << "Unable to load geometry from '" << filepath.string() << "' !";

			return false;
		}

		m_localData = std::move(result.shape);

		for ( auto & vertex : m_localData.vertices() )
		{
			vertex.textureCoordinates[1] = -vertex.textureCoordinates[1];
			vertex.secondaryTextureCoordinates[1] = -vertex.secondaryTextureCoordinates[1];
		}

		return true;
	}

	void
	VertexResource::copyBounds () noexcept
	{
		m_boundingBox = m_localData.boundingBox();
		m_boundingSphere = m_localData.boundingSphere();
	}

	size_t
	VertexResource::memoryOccupied () const noexcept
	{
		const auto & shape = m_localData;

		return sizeof(*this)
			+ shape.vertices().capacity() * sizeof(Shape::Vertex)
			+ shape.vertexColors().capacity() * sizeof(Shape::Color)
			+ shape.triangles().capacity() * sizeof(Shape::Triangle)
			+ shape.edges().capacity() * sizeof(Shape::Edge)
			+ shape.groups().capacity() * sizeof(Shape::Group)
			+ m_subGeometries.capacity() * sizeof(SubGeometry);
	}

	void
	VertexResource::onReleaseLocalData ()
	{
		m_localData = Shape{};
	}

	bool
	VertexResource::reloadLocalDataFromSource (const Resources::BaseInformation & source)
	{
		if ( source.sourceType() != Resources::SourceType::LocalData )
		{
			return false;
		}

		const auto path = source.dataString();

		if ( !path.has_value() || !this->readLocalData(*path) )
		{
			return false;
		}

		m_localData.releaseConstructionIndexes();

		return true;
	}

	bool
	VertexResource::reloadLocalDataFromGPU ()
	{
		auto * renderer = this->renderer();

		if ( m_vertexBufferObject == nullptr || renderer == nullptr )
		{
			return false;
		}

		std::vector< float > vertices(m_vertexBufferObject->bytes() / sizeof(float), 0.0F);

		if ( !renderer->transferManager().downloadBuffer(*m_vertexBufferObject, std::as_writable_bytes(std::span{vertices})) )
		{
			return false;
		}

		std::vector< Shape::Group > groups;
		groups.reserve(m_subGeometries.size());

		for ( const auto & subGeometry : m_subGeometries )
		{
			groups.emplace_back(subGeometry.offset() / 3, subGeometry.length() / 3);
		}

		const auto format = getShapeVertexFormat(this->flags(), false);
		Shape shape;

		if ( !shape.readVertexBuffer(vertices, groups, format.normal, format.primaryTextureCoordinates, format.vertexColor, format.skeletalAnimation, format.secondaryTextureCoordinates) )
		{
			TraceError{TracerTag} << "The GPU copy of '" << this->name() << "' does not read back as a shape !";

			return false;
		}

		shape.releaseConstructionIndexes();
		m_localData = std::move(shape);

		return true;
	}

	bool
	VertexResource::isCreated () const noexcept
	{
		return m_vertexBufferObject != nullptr && m_vertexBufferObject->isCreated();
	}

	uint32_t
	VertexResource::subGeometryCount () const noexcept
	{
		return m_subGeometries.empty() ? 1U : static_cast< uint32_t >(m_subGeometries.size());
	}

	std::array< uint32_t, 2 >
	VertexResource::subGeometryRange (uint32_t subGeometryIndex) const noexcept
	{
		if ( m_subGeometries.empty() )
		{
			return {0, m_vertexBufferObject != nullptr ? m_vertexBufferObject->vertexCount() : 0U};
		}

		const auto & entry = m_subGeometries[subGeometryIndex < m_subGeometries.size() ? subGeometryIndex : 0];

		return {entry.offset(), entry.length()};
	}

	bool
	VertexResource::createOnHardware (Vulkan::TransferManager & transferManager)
	{
		if ( this->isCreated() )
		{
			TraceWarning{TracerTag} << "The buffers are already in video memory ! Use processLogics() instead.";

			return true;
		}

		if ( m_localData.triangles().empty() )
		{
			TraceError{TracerTag} << "Resource '" << this->name() << "' has invalid local data ! Loading into video memory cancelled.";

			return false;
		}

		this->copyBounds();

		if ( !buildSubGeometries(m_subGeometries, m_localData) )
		{
			TraceError{TracerTag} << "Resource '" << this->name() << "' fails to build sub-geometries !";

			return false;
		}

		const auto format = getShapeVertexFormat(this->flags(), false);
		std::vector< float > vertices;
		const auto elementCount = m_localData.createVertexBuffer(vertices, format.normal, format.primaryTextureCoordinates, format.vertexColor, format.skeletalAnimation, format.secondaryTextureCoordinates);

		if ( vertices.empty() || elementCount == 0 )
		{
			TraceError{TracerTag} << "Buffers creation fails !";

			return false;
		}

		if ( !this->createVideoMemoryBuffers(transferManager, vertices, static_cast< uint32_t >(vertices.size() / elementCount), elementCount) )
		{
			return false;
		}

		m_localData.releaseConstructionIndexes();
		this->markLocalDataReleasable();

		return true;
	}

	bool
	VertexResource::createVideoMemoryBuffers (Vulkan::TransferManager & transferManager, std::span< const float > vertices, uint32_t vertexCount, uint32_t vertexElementCount)
	{
		this->retire(m_vertexBufferObject);

		m_vertexBufferObject = makeVertexBuffer(transferManager, vertices, vertexCount, vertexElementCount);

		if ( m_vertexBufferObject == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the vertex buffer object (VBO) !";

			return false;
		}

		return true;
	}

	bool
	VertexResource::updateVideoMemory ()
	{
		if ( this->isCreated() )
		{
			TraceError{TracerTag} << "Updating geometry in video memory is not handled yet !";
		}
		else
		{
			TraceWarning{TracerTag} << "No buffer in video memory to update !";
		}

		return false;
	}

	void
	VertexResource::destroyFromHardware (bool clearLocalData)
	{
		this->retire(m_vertexBufferObject);

		if ( clearLocalData )
		{
			this->disableFlag(GeometryFlagsMask);
			m_localData.clear();
			m_subGeometries.clear();
		}
	}
}
