/*
 * Assembles a mesh from two lists that are filled separately: geometries, where the first one
 * attached is the finest level of detail, and material layers, where layer i draws sub-geometry i.
 * A load opens with initializeEnqueuing(), appends through setGeometry() and addMaterial(), and
 * reports its outcome through setLoadSuccess(). Nothing compares the two lists at that stage.
 * onDependenciesLoaded() does so later, and only then raises IsReadyForInstantiation and starts
 * the automatic level-of-detail work. The query methods answer from level 0 and from m_layers,
 * with fallbacks for a mesh that is still empty.
 */
#include "MultiLayerMeshResource.hpp"

#include "Base/FastJSON.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Geometry/VertexResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "MeshDefinition.hpp"
#include "MeshFileImporter.hpp"
#include "Resources/Container.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::Renderable
{
	MultiLayerMeshResource::MultiLayerMeshResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: Abstract{serviceProvider, std::move(name), flags}
	{
	}

	MultiLayerMeshResource::~MultiLayerMeshResource ()
	{
		// Done in the destructor body, while the members and base classes still exist: they are
		// destroyed only after it returns, and the job must not outlive them.
		m_levels.stopAutomaticLOD();
	}

	// Adds a level on each accepted call instead of replacing the previous one, so the order of
	// the calls decides the level numbers.
	bool
	MultiLayerMeshResource::setGeometry (const std::shared_ptr< Geometry::Interface > & geometry)
	{
		if ( geometry == nullptr )
		{
			TraceError{ClassId} << "Geometry pointer tried to be attached to renderable object '" << this->name() << "' " << static_cast< const void * >(this) << " is null !";

			return false;
		}

		return this->attachLevel(m_levels, geometry);
	}

	bool
	MultiLayerMeshResource::addMaterial (const std::shared_ptr< Material::Interface > & material, const RasterizationOptions & options, uint32_t flags)
	{
		if ( material == nullptr )
		{
			TraceError{ClassId} << "Material pointer tried to be attached to renderable object '" << this->name() << "' " << static_cast< const void * >(this) << " is null !";

			return false;
		}

		// Registered before the layer is stored: a refused material leaves m_layers as it was.
		if ( !this->addDependency(material) )
		{
			return false;
		}

		// The layer count is about to change, so the mesh stops being ready until
		// onDependenciesLoaded() has compared the counts again.
		this->disableFlag(IsReadyForInstantiation);
		// The size is read before the append, so names start at 0: with two layers present, the
		// new one is "MeshLayer2".
		m_layers.emplace_back("MeshLayer" + std::to_string(m_layers.size()), material, options, flags);

		return true;
	}

	bool
	MultiLayerMeshResource::load ()
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		auto * geometries = this->serviceProvider().container< Geometry::VertexResource >();
		auto * materials = this->serviceProvider().container< Material::StandardResource >();

		// The order matters: both containers are tested before geometries is dereferenced. A
		// missing default geometry is then refused by setGeometry().
		if ( geometries == nullptr || materials == nullptr || !this->setGeometry(geometries->getResource(Resources::Default)) )
		{
			return this->setLoadSuccess(false);
		}

		// Layers may have been added before the load. Clearing them leaves exactly one,
		// "MeshLayer0", which matches a geometry with a single sub-geometry.
		m_layers.clear();

		return this->setLoadSuccess(this->addMaterial(materials->getResource(Resources::Default), RasterizationOptions{}, 0));
	}

	bool
	MultiLayerMeshResource::load (const std::filesystem::path & filepath)
	{
		// Handed over before initializeEnqueuing(), because the JSON load() makes that call
		// itself.
		if ( !isGLTFPath(filepath) )
		{
			return ResourceTrait::load(filepath);
		}

		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		/* The file's single mesh: its geometry, then every material as a layer, in order. */
		const auto mesh = importGLTFMesh(ClassId, this->serviceProvider(), filepath);

		// has_value() comes first, since reading through an empty optional is undefined behaviour.
		if ( !mesh.has_value() || !this->setGeometry(mesh->geometry) )
		{
			return this->setLoadSuccess(false);
		}

		// The order of the file's materials becomes the layer order, and so decides which
		// sub-geometry each one covers. A refusal halfway fails the load, although the earlier
		// layers stay in m_layers.
		for ( const auto & material : mesh->materials )
		{
			if ( !this->addMaterial(material, RasterizationOptions{}, 0) )
			{
				return this->setLoadSuccess(false);
			}
		}

		// The local import result lets go of its renderable when this method returns, so the
		// skeletal data is taken over here, before success is reported.
		copySkeletalData(mesh->renderable.get(), *this);

		return this->setLoadSuccess(true);
	}

	// Prefers a fallback to a failure: an unhandled type or a missing name is traced, and a
	// geometry is still requested. Null can come back only from that request, and the JSON load()
	// then fails.
	std::shared_ptr< Geometry::Interface >
	MultiLayerMeshResource::parseGeometry (const Json::Value & definition)
	{
		// An optional value: without a usable scale in the definition, the current mesh scale is
		// kept.
		if ( const auto scale = MeshDefinition::readUniformScale(definition) )
		{
			this->setMeshScale(*scale);
		}

		auto reference = MeshDefinition::readGeometryReference(definition);

		if ( !MeshDefinition::isHandledGeometryType(reference.type) )
		{
			TraceWarning{ClassId} << "Geometry resource type '" << reference.type << "' is not handled !";

			// The reference that was read is dropped whole, name included, because that name
			// belongs to a type that cannot be served here.
			return MeshDefinition::requestGeometry(this->serviceProvider(), MeshDefinition::GeometryReference{});
		}

		// Traced only. The request below still goes out with this reference, so the type asked for
		// is kept.
		if ( !reference.hasName )
		{
			TraceError{ClassId} << "The key 'GeometryName' for '" << reference.type << "' is not present or not a string !";
		}

		return MeshDefinition::requestGeometry(this->serviceProvider(), reference);
	}

	std::shared_ptr< Material::Interface >
	MultiLayerMeshResource::parseLayer (Resources::AbstractServiceProvider & serviceProvider, const Json::Value & layerDefinition)
	{
		// isObject() guards the lookups, as JsonCpp does not accept a key lookup on an array, a
		// string or a number. The type only decides on the warning: the material comes from the
		// standard container in every case.
		if ( layerDefinition.isObject() && layerDefinition.isMember("MaterialType") && layerDefinition["MaterialType"].isString() )
		{
			if ( const auto type = layerDefinition["MaterialType"].asString(); type != "MaterialStandardResource" )
			{
				TraceWarning{ClassId} << "Material resource type '" << type << "' is not handled ! Using 'MaterialStandardResource' instead.";
			}
		}

		auto * materials = serviceProvider.container< Material::StandardResource >();

		// The one case without a fallback, as the default material lives in this same container.
		// The JSON load() turns the null into a failed load.
		if ( materials == nullptr )
		{
			return nullptr;
		}

		if ( layerDefinition.isObject() && layerDefinition.isMember("MaterialName") && layerDefinition["MaterialName"].isString() )
		{
			return materials->getResource(layerDefinition["MaterialName"].asString(), true);
		}

		TraceError{ClassId} << "The key 'MaterialName' for 'MaterialStandardResource' is not present or not a string !";

		return materials->getResource(Resources::Default);
	}

	// Starts from the default options and overwrites only what the layer states. For example,
	// "EnableDoubleSidedFace" true with "DrawingMode" "Line" gives CullingMode::None and
	// PolygonMode::Line, while a layer without either key keeps both defaults.
	RasterizationOptions
	MultiLayerMeshResource::parseLayerOptions (const Json::Value & layerDefinition) noexcept
	{
		RasterizationOptions options{};

		if ( const auto doubleSided = Base::FastJSON::getValue< bool >(layerDefinition, "EnableDoubleSidedFace") )
		{
			// An explicit false also writes a value, Back, whereas a missing key leaves the
			// default alone.
			options.cullingMode = *doubleSided ? CullingMode::None : CullingMode::Back;
		}

		if ( const auto mode = Base::FastJSON::getValue< std::string >(layerDefinition, "DrawingMode") )
		{
			// The comparison is case-sensitive: "line" matches none of the three names and
			// silently keeps the default mode.
			if ( *mode == "Fill" )
			{
				options.polygonMode = PolygonMode::Fill;
			}
			else if ( *mode == "Line" )
			{
				options.polygonMode = PolygonMode::Line;
			}
			else if ( *mode == "Point" )
			{
				options.polygonMode = PolygonMode::Point;
			}
		}

		return options;
	}

	bool
	MultiLayerMeshResource::load (const Json::Value & data)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		const auto geometry = this->parseGeometry(data);

		if ( geometry == nullptr )
		{
			TraceError{ClassId} << "No suitable geometry resource found !";

			return this->setLoadSuccess(false);
		}

		static_cast< void >(this->setGeometry(geometry));

		if ( !data.isObject() || !data.isMember("Layers") )
		{
			TraceError{ClassId} << "'Layers' key doesn't exist !";

			return this->setLoadSuccess(false);
		}

		const auto & layers = data["Layers"];

		if ( !layers.isArray() )
		{
			TraceError{ClassId} << "'Layers' key must be a JSON array !";

			return this->setLoadSuccess(false);
		}

		// An empty array is refused here, with a clear message, instead of surfacing later as a
		// mismatch between sub-geometries and layers.
		if ( layers.empty() )
		{
			TraceError{ClassId} << "'Layers' array is empty !";

			return this->setLoadSuccess(false);
		}

		// Cleared only once the array has passed its checks, so that entry 0 of the definition
		// becomes layer 0.
		m_layers.clear();

		// The entries are not counted against the geometry here, as it may still be loading. A
		// geometry with three sub-geometries needs three entries, or onDependenciesLoaded()
		// rejects the mesh.
		for ( const auto & layer : layers )
		{
			const auto material = parseLayer(this->serviceProvider(), layer);

			if ( material == nullptr )
			{
				TraceError{ClassId} << "No suitable material resource found !";

				return this->setLoadSuccess(false);
			}

			if ( !this->addMaterial(material, parseLayerOptions(layer), 0) )
			{
				TraceError{ClassId} << "Unable to add material layer !";

				return this->setLoadSuccess(false);
			}
		}

		return this->setLoadSuccess(true);
	}

	bool
	MultiLayerMeshResource::load (const std::shared_ptr< Geometry::Interface > & geometry, const std::shared_ptr< Material::Interface > & material, const RasterizationOptions & options)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( !this->beginWithGeometry(geometry) )
		{
			return this->setLoadSuccess(false);
		}

		if ( material == nullptr )
		{
			TraceError{ClassId} << "Unable to set material for mesh '" << this->name() << "' !";

			return this->setLoadSuccess(false);
		}

		m_layers.clear();

		return this->setLoadSuccess(this->addMaterial(material, options, 0));
	}

	bool
	MultiLayerMeshResource::beginWithGeometry (const std::shared_ptr< Geometry::Interface > & geometry)
	{
		if ( geometry == nullptr )
		{
			TraceError{ClassId} << "Unable to set geometry for mesh '" << this->name() << "' !";

			return false;
		}

		return this->setGeometry(geometry);
	}

	// Replaces the current layers. An empty material list returns true with no layer, which
	// onDependenciesLoaded() then rejects for a geometry that has sub-geometries.
	bool
	MultiLayerMeshResource::addLayers (const std::vector< std::shared_ptr< Material::Interface > > & materials, const std::vector< RasterizationOptions > & options)
	{
		m_layers.clear();

		for ( size_t index = 0; index < materials.size(); ++index )
		{
			if ( materials[index] == nullptr )
			{
				TraceError{ClassId} << "One material of the list is empty !";

				return false;
			}

			// The option list may be shorter than the material list: with three materials and one
			// option, layer 0 takes options[0] and layers 1 and 2 take the defaults. Surplus
			// options are ignored.
			if ( !this->addMaterial(materials[index], index < options.size() ? options[index] : RasterizationOptions{}, 0) )
			{
				return false;
			}
		}

		return true;
	}

	bool
	MultiLayerMeshResource::load (const std::shared_ptr< Geometry::Interface > & geometry, const std::vector< std::shared_ptr< Material::Interface > > & materials, const std::vector< RasterizationOptions > & options)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( !this->beginWithGeometry(geometry) )
		{
			return this->setLoadSuccess(false);
		}

		return this->setLoadSuccess(this->addLayers(materials, options));
	}

	bool
	MultiLayerMeshResource::load (const std::vector< std::shared_ptr< Geometry::Interface > > & geometries, const std::vector< std::shared_ptr< Material::Interface > > & materials, const std::vector< RasterizationOptions > & options)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( geometries.empty() )
		{
			TraceError{ClassId} << "No geometry at all for mesh '" << this->name() << "' !";

			return this->setLoadSuccess(false);
		}

		// Tested before the loop, so a list that is too long attaches nothing at all.
		if ( geometries.size() > LevelsOfDetail::MaxLevels )
		{
			TraceError{ClassId} << "Mesh '" << this->name() << "' was given " << geometries.size() << " levels of detail, the ceiling is " << LevelsOfDetail::MaxLevels << " !";

			return this->setLoadSuccess(false);
		}

		// The position in the list becomes the level number, so the caller must sort from finest
		// to coarsest. A null at index 2 fails the load after levels 0 and 1 were attached.
		for ( size_t level = 0; level < geometries.size(); ++level )
		{
			if ( geometries[level] == nullptr )
			{
				TraceError{ClassId} << "Level of detail " << level << " of mesh '" << this->name() << "' is null !";

				return this->setLoadSuccess(false);
			}

			if ( !this->setGeometry(geometries[level]) )
			{
				return this->setLoadSuccess(false);
			}
		}

		return this->setLoadSuccess(this->addLayers(materials, options));
	}

	// Runs the checks that had to wait for the geometries, whose sub-geometry counts are needed. A
	// false return leaves the mesh not ready and starts no level-of-detail job.
	bool
	MultiLayerMeshResource::onDependenciesLoaded (const std::stop_token & /*stopToken*/)
	{
		const auto levels = m_levels.snapshot();
		const uint32_t finest = !levels.empty() && levels[0] != nullptr ? levels[0]->subGeometryCount() : 0;

		// One set of layers serves every level, so a layer index must mean the same sub-geometry
		// in each. Counts of 3, 3 and 2 fail at level 2.
		for ( size_t level = 1; level < levels.size(); ++level )
		{
			if ( const auto count = levels[level]->subGeometryCount(); count != finest )
			{
				TraceError{ClassId} << "Resource '" << this->name() << "' (MeshResource) structure ill-formed! Level of detail " << level << " exposes " << count << " sub-geometries where the finest one exposes " << finest << "!";

				return false;
			}
		}

		// Layers are paired with sub-geometries by index: 3 sub-geometries with 2 layers would
		// leave the last one without a material.
		if ( finest != m_layers.size() )
		{
			TraceError{ClassId} << "Resource '" << this->name() << "' (MeshResource) structure ill-formed! There is " << finest << " sub-geometries and " << m_layers.size() << " rendering layers!";

			return false;
		}

		// Raised only after both checks, and before the automatic levels are started: the mesh can
		// be instantiated without waiting for them.
		this->enableFlag(IsReadyForInstantiation);
		m_levels.startAutomaticLOD({&this->serviceProvider(), this->name(), ClassId, true});

		return true;
	}

	uint32_t
	MultiLayerMeshResource::subGeometryCount () const noexcept
	{
		const auto * finest = m_levels.geometry(0);

		return finest != nullptr ? finest->subGeometryCount() : 0;
	}

	bool
	MultiLayerMeshResource::isOpaque (uint32_t layerIndex) const noexcept
	{
		if ( m_layers.empty() )
		{
			return true;
		}

		// An index too high is traced and answered for layer 0, which exists because the empty
		// case has already returned.
		if ( layerIndex >= m_layers.size() )
		{
			TraceError{ClassId} << "MeshResource::isOpaque(), layer index " << layerIndex << " overflow on '" << this->name() << "' !";

			layerIndex = 0;
		}

		return isMaterialOpaque(m_layers[layerIndex].material().get());
	}

	bool
	MultiLayerMeshResource::requiresGrabPass (uint32_t layerIndex) const noexcept
	{
		// Unlike isOpaque(), an index past the layers is simply false, without a trace. The
		// comparison must stay on the left, as it keeps the vector access in range.
		return layerIndex < m_layers.size() && materialRequiresGrabPass(m_layers[layerIndex].material().get());
	}

	const Material::Interface *
	MultiLayerMeshResource::material (uint32_t layerIndex) const noexcept
	{
		if ( m_layers.empty() )
		{
			return nullptr;
		}

		if ( layerIndex >= m_layers.size() )
		{
			TraceError{ClassId} << "MeshResource::material(), layer index " << layerIndex << " overflow on '" << this->name() << "' !";

			layerIndex = 0;
		}

		// A raw pointer without ownership: the caller must not keep it beyond the life of the
		// layer.
		return m_layers[layerIndex].material().get();
	}

	const RasterizationOptions *
	MultiLayerMeshResource::layerRasterizationOptions (uint32_t layerIndex) const noexcept
	{
		if ( layerIndex >= m_layers.size() )
		{
			TraceError{ClassId} << "MeshResource::layerRasterizationOptions(), layer index " << layerIndex << " overflow on '" << this->name() << "' !";

			return nullptr;
		}

		// No copy is made, so the pointer may dangle once m_layers is cleared or grows.
		return &m_layers[layerIndex].rasterizationOptions();
	}

	// Level 0 gives the bounds whatever level is drawn. The result is a reference, so the fallback
	// is a lasting object and not a temporary.
	const Abstract::Box &
	MultiLayerMeshResource::boundingBox () const noexcept
	{
		const auto * finest = m_levels.geometry(0);

		return finest != nullptr ? finest->boundingBox() : NullBoundingBox;
	}

	const Abstract::Sphere &
	MultiLayerMeshResource::boundingSphere () const noexcept
	{
		const auto * finest = m_levels.geometry(0);

		return finest != nullptr ? finest->boundingSphere() : NullBoundingSphere;
	}

	void
	MultiLayerMeshResource::appendUnknownKeys (const Json::Value & data, std::string_view path, std::vector< Base::FastJSON::UnknownMember > & found)
	{
		MeshDefinition::appendUnknownKeys(data, path, found);
	}
}
