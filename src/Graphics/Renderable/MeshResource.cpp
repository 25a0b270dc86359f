/*
 * Builds a drawable from one geometry and one material, taken from defaults, a glTF file, given
 * objects or a JSON definition. Each load path opens with initializeEnqueuing(), attaches its
 * dependencies through setGeometry() and setMaterial(), and reports its outcome with
 * setLoadSuccess(). Once the dependencies are loaded, onDependenciesLoaded() marks the mesh ready
 * and starts the automatic levels of detail. Both bounding volumes come from the finest level.
 */
#include "MeshResource.hpp"

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Geometry/VertexResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "MeshDefinition.hpp"
#include "MeshFileImporter.hpp"
#include "MultiLayerMeshResource.hpp"
#include "Resources/Container.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::Renderable
{
	MeshResource::MeshResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: Abstract{serviceProvider, std::move(name), flags}
	{
	}

	MeshResource::~MeshResource ()
	{
		// The job uses m_levels and the service provider through raw pointers, so it has to end
		// while this object is still whole.
		m_levels.stopAutomaticLOD();
	}

	bool
	MeshResource::setGeometry (const std::shared_ptr< Geometry::Interface > & geometry)
	{
		if ( geometry == nullptr )
		{
			TraceError{ClassId} << "The geometry resource is null ! Unable to attach it to the renderable object '" << this->name() << "' " << static_cast< const void * >(this) << ".";

			return false;
		}

		return this->attachLevel(m_levels, geometry);
	}

	bool
	MeshResource::setMaterial (const std::shared_ptr< Material::Interface > & material)
	{
		return this->attachMaterial(m_material, material);
	}

	bool
	MeshResource::load ()
	{
		// When this refuses, the load leaves without setLoadSuccess(); past this point each exit
		// goes through it.
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		auto * geometries = this->serviceProvider().container< Geometry::VertexResource >();
		auto * materials = this->serviceProvider().container< Material::StandardResource >();

		// The order matters: both containers are tested before either is used, and the material is
		// requested only once the geometry is attached.
		const bool attached = geometries != nullptr && materials != nullptr && this->setGeometry(geometries->getResource(Resources::Default)) &&
			this->setMaterial(materials->getResource(Resources::Default));

		return this->setLoadSuccess(attached);
	}

	bool
	MeshResource::load (const std::filesystem::path & filepath)
	{
		if ( !isGLTFPath(filepath) )
		{
			return ResourceTrait::load(filepath);
		}

		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		/* The file's single mesh: its geometry and its first material (a mesh without materials loads without one). */
		const auto mesh = importGLTFMesh(ClassId, this->serviceProvider(), filepath);

		// Geometry comes first, and a failure there skips the material. With three materials in
		// the file only the first is attached.
		if ( !mesh.has_value() || !this->setGeometry(mesh->geometry) || (!mesh->materials.empty() && !this->setMaterial(mesh->materials.front())) )
		{
			return this->setLoadSuccess(false);
		}

		copySkeletalData(mesh->renderable.get(), *this);

		return this->setLoadSuccess(true);
	}

	bool
	MeshResource::load (const std::shared_ptr< Geometry::Interface > & geometry, const std::shared_ptr< Material::Interface > & material, const RasterizationOptions & options)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		// A null material is skipped here because setMaterial() would refuse it and fail the load.
		const bool attached = this->setGeometry(geometry) && (material == nullptr || this->setMaterial(material));

		if ( attached )
		{
			m_rasterizationOptions = options;
		}

		return this->setLoadSuccess(attached);
	}

	bool
	MeshResource::load (const Json::Value & data)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		const auto reference = MeshDefinition::readGeometryReference(data);

		// Must come before requestGeometry(), which would look for any other type among the
		// indexed geometries: "RawVertexResource" is a valid type to read but stops here.
		if ( !MeshDefinition::isHandledGeometryType(reference.type) )
		{
			TraceWarning{ClassId} << "Geometry resource type '" << reference.type << "' is not handled !";

			return this->setLoadSuccess(false);
		}

		// A name is required here, although requestGeometry() could fall back to the default
		// resource.
		if ( !reference.hasName )
		{
			TraceError{ClassId} << "The key 'GeometryName' for '" << reference.type << "' is not present or not a string !";

			return this->setLoadSuccess(false);
		}

		// A null geometry, as given when the container is missing, is refused and traced by
		// setGeometry().
		if ( !this->setGeometry(MeshDefinition::requestGeometry(this->serviceProvider(), reference)) )
		{
			return this->setLoadSuccess(false);
		}

		// The condition tests presence and not value, so a scale of 0 is applied too.
		if ( const auto scale = MeshDefinition::readUniformScale(data) )
		{
			this->setMeshScale(*scale);
		}

		/* The layer: the first element of a non-empty "Layers" array, else the definition itself when it names a material. */
		const Json::Value * layer = nullptr;

		// The data is known to be an object by now, since hasName is set only for one, so
		// isMember() can be called on it. A filled "Layers" array wins over material keys at the
		// top level.
		if ( data.isMember("Layers") && data["Layers"].isArray() && !data["Layers"].empty() )
		{
			layer = &data["Layers"][0];
		}
		else if ( data.isMember("MaterialType") || data.isMember("MaterialName") )
		{
			layer = &data;
		}

		if ( layer == nullptr )
		{
			TraceError{ClassId} << "No material definition found ! Expected 'Layers' array or 'MaterialType'/'MaterialName' keys.";

			return this->setLoadSuccess(false);
		}

		const auto material = MultiLayerMeshResource::parseLayer(this->serviceProvider(), *layer);

		if ( material == nullptr )
		{
			TraceError{ClassId} << "No suitable material resource found !";

			return this->setLoadSuccess(false);
		}

		if ( !this->setMaterial(material) )
		{
			return this->setLoadSuccess(false);
		}

		m_rasterizationOptions = MultiLayerMeshResource::parseLayerOptions(*layer);

		return this->setLoadSuccess(true);
	}

	bool
	MeshResource::onDependenciesLoaded (const std::stop_token & /*stopToken*/)
	{
		// The mesh is marked ready without waiting for the job: it can be drawn with the levels it
		// has while coarser ones are added. A refused or skipped generation does not fail the
		// load.
		this->enableFlag(IsReadyForInstantiation);
		m_levels.startAutomaticLOD({&this->serviceProvider(), this->name(), ClassId, false});

		return true;
	}

	const Abstract::Box &
	MeshResource::boundingBox () const noexcept
	{
		// Level 0 stays the same when levels are appended, so the box does not change as the job
		// publishes. A mesh without geometry gives the null box.
		const auto * finest = m_levels.geometry(0);

		return finest != nullptr ? finest->boundingBox() : NullBoundingBox;
	}

	const Abstract::Sphere &
	MeshResource::boundingSphere () const noexcept
	{
		const auto * finest = m_levels.geometry(0);

		return finest != nullptr ? finest->boundingSphere() : NullBoundingSphere;
	}

	void
	MeshResource::appendUnknownKeys (const Json::Value & data, std::string_view path, std::vector< Base::FastJSON::UnknownMember > & found)
	{
		MeshDefinition::appendUnknownKeys(data, path, found);
	}
}
