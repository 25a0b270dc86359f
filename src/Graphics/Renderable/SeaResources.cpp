/*
 * Provides two water surfaces, each pairing one geometry with one material: a basic sea on a
 * vertex grid, and an ocean on a surface built from parameters. Attaching a new geometry lowers
 * IsReadyForInstantiation, and onDependenciesLoaded() raises it again once the dependencies are
 * in. The basic sea's loads from code meet in finishLoad(), while the ocean's default load goes
 * through its parameter overload. Neither can be described by JSON: those loads end in failure.
 */
#include "SeaResources.hpp"

#include "Graphics/Geometry/VertexGridResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "GroundGrid.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Resources/Container.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::Renderable
{
	namespace
	{
		/* The grid of the default sea. */
		constexpr float DefaultSize{1024.0F};
		constexpr uint32_t DefaultDivision{16};

		/* The flags of the seas built from code. */
		constexpr uint32_t SeaGridFlags{Geometry::EnableTangentSpace | Geometry::EnablePrimaryTextureCoordinates | Geometry::EnablePrimitiveRestart};

		// Null when the provider has no standard-material container, so the result has to be
		// checked before use.
		std::shared_ptr< Material::Interface >
		defaultStandardMaterial (Resources::AbstractServiceProvider & serviceProvider)
		{
			auto * materials = serviceProvider.container< Material::StandardResource >();

			return materials != nullptr ? materials->getResource(Resources::Default) : nullptr;
		}
	}

	/* Basic sea. */

	BasicSeaResource::BasicSeaResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: Abstract{serviceProvider, std::move(name), flags}
	{
	}

	// The requested level is ignored: the same grid answers for all of them, and the result is
	// null until a geometry has been attached.
	const Geometry::Interface *
	BasicSeaResource::geometry (uint32_t /*levelOfDetail*/) const noexcept
	{
		return m_geometry.get();
	}

	// Returned by reference, hence a shared null box for a sea without geometry.
	const BasicSeaResource::Box &
	BasicSeaResource::boundingBox () const noexcept
	{
		return m_geometry != nullptr ? m_geometry->boundingBox() : NullBoundingBox;
	}

	const BasicSeaResource::Sphere &
	BasicSeaResource::boundingSphere () const noexcept
	{
		return m_geometry != nullptr ? m_geometry->boundingSphere() : NullBoundingSphere;
	}

	bool
	BasicSeaResource::setGeometry (const GridGeometry & geometry)
	{
		if ( geometry == nullptr )
		{
			TraceError{ClassId} << "The geometry resource is null ! Unable to attach it to the renderable object '" << this->name() << "' " << static_cast< const void * >(this) << ".";

			return false;
		}

		// Lowered before the pointer changes, so the sea does not count as ready with a grid whose
		// loading has not been confirmed.
		this->disableFlag(IsReadyForInstantiation);
		m_geometry = geometry;

		return this->addDependency(m_geometry);
	}

	bool
	BasicSeaResource::setMaterial (const MaterialPointer & material)
	{
		return this->attachMaterial(m_material, material);
	}

	bool
	BasicSeaResource::onDependenciesLoaded (const std::stop_token & /*stopToken*/)
	{
		// There is nothing to compare here, unlike a layered mesh: one grid goes with one
		// material.
		this->enableFlag(IsReadyForInstantiation);

		return true;
	}

	bool
	BasicSeaResource::load ()
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		auto geometry = std::make_shared< Geometry::VertexGridResource >(this->serviceProvider(), "DefaultBasicSeaGeometry");

		// Two signs of failure are tested, the returned value and the resource status; either one
		// is enough to give up.
		if ( !geometry->load(DefaultSize, DefaultDivision, 1.0F) || geometry->status() == Resources::Status::Failed )
		{
			TraceError{ClassId} << "Unable to create default grid geometry to generate the default basic sea !";

			return this->setLoadSuccess(false);
		}

		// The chain stops at the first refusal, so the default material is fetched only once the
		// grid is accepted. The sea level is not touched on this path.
		return this->setLoadSuccess(this->setGeometry(geometry) && this->setMaterial(defaultStandardMaterial(this->serviceProvider())));
	}

	// The definition is not even read: any JSON marks the resource as failed.
	bool
	BasicSeaResource::load (const Json::Value & /*data*/)
	{
		this->failLoading();

		return false;
	}

	// Common end of the two loads from code. The caller must already have passed
	// initializeEnqueuing(), and must return this result as it is, because setLoadSuccess() has
	// been called on every path.
	bool
	BasicSeaResource::finishLoad (const GridGeometry & geometry, const MaterialPointer & material, float level)
	{
		if ( !this->setGeometry(geometry) )
		{
			TraceError{ClassId} << "Unable to use grid geometry for basic sea '" << this->name() << "' !";

			return this->setLoadSuccess(false);
		}

		if ( !this->setMaterial(material) )
		{
			TraceError{ClassId} << "Unable to use material for basic sea '" << this->name() << "' !";

			return this->setLoadSuccess(false);
		}

		// Set only when both parts are accepted. The heights of a ready-made grid are not changed
		// here; only the load by size and division shifts the grid it builds.
		this->setLevel(level);

		return this->setLoadSuccess(true);
	}

	bool
	BasicSeaResource::load (const GridGeometry & geometry, const MaterialPointer & material, float level)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		return this->finishLoad(geometry, material, level);
	}

	bool
	BasicSeaResource::load (float size, uint32_t division, const MaterialPointer & material, float level, float uvMultiplier)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		// The name derives from the sea's own: a sea called "Bay" gets "BayGridGeometry".
		auto geometry = std::make_shared< Geometry::VertexGridResource >(this->serviceProvider(), this->name() + "GridGeometry", SeaGridFlags);

		// A level other than zero, negative ones included, needs a grid whose heights can be
		// edited before the geometry exists. At exactly zero there is nothing to shift, and the
		// geometry builds its grid directly.
		if ( level != 0.0F )
		{
			Base::VertexFactory::Grid< float > grid;

			if ( !grid.initializeByGridSize(size, division) )
			{
				TraceError{ClassId} << "Unable to initialize a basic sea grid !";

				return this->setLoadSuccess(false);
			}

			// Zero or a negative multiplier leaves the grid's own texture scale in place.
			if ( uvMultiplier > 0.0F )
			{
				grid.setUVMultiplier(uvMultiplier);
			}

			// Must come before geometry->load(grid), which builds the geometry from the heights as
			// they are at that moment.
			static_cast< void >(shiftGridHeights(grid, level, 0.0F));

			if ( !geometry->load(grid) || geometry->status() == Resources::Status::Failed )
			{
				TraceError{ClassId} << "Unable to generate a basic sea geometry from grid !";

				return this->setLoadSuccess(false);
			}
		}
		else if ( !geometry->load(size, division, uvMultiplier) || geometry->status() == Resources::Status::Failed )
		{
			TraceError{ClassId} << "Unable to generate a basic sea geometry !";

			return this->setLoadSuccess(false);
		}

		return this->finishLoad(geometry, material, level);
	}

	/* Ocean. */

	OceanResource::OceanResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: Abstract{serviceProvider, std::move(name), flags}
	{
	}

	bool
	OceanResource::onDependenciesLoaded (const std::stop_token & /*stopToken*/)
	{
		this->enableFlag(IsReadyForInstantiation);

		return true;
	}

	// Does not call initializeEnqueuing(), since the overload it forwards to does. A missing
	// default material arrives there as null and is reported there.
	bool
	OceanResource::load ()
	{
		return this->load(Geometry::OceanSurfaceParameters{}, defaultStandardMaterial(this->serviceProvider()));
	}

	bool
	OceanResource::load (const Json::Value & /*data*/)
	{
		// The load is opened first, so that the refusal can be reported as a normal failed load.
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		TraceWarning{ClassId} << "This resource is not intended to be loaded by a JSON file!";

		return this->setLoadSuccess(false);
	}

	bool
	OceanResource::load (const Geometry::OceanSurfaceParameters & parameters, const MaterialPointer & material)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		// Checked before the surface is built, which spares that work for a load that cannot
		// succeed.
		if ( material == nullptr )
		{
			TraceError{ClassId} << "Ocean '" << this->name() << "': no material !";

			return this->setLoadSuccess(false);
		}

		// Kept in a local until it has been built: a failure below leaves the current m_geometry
		// and m_material untouched.
		auto surface = std::make_shared< Geometry::OceanSurfaceResource >(this->serviceProvider(), this->name() + "Surface");

		if ( !surface->load(parameters) || surface->status() == Resources::Status::Failed )
		{
			TraceError{ClassId} << "Ocean '" << this->name() << "': unable to build its surface !";

			return this->setLoadSuccess(false);
		}

		this->disableFlag(IsReadyForInstantiation);
		m_geometry = std::move(surface);
		m_material = material;
		// The level comes from the same parameters as the surface, so the two agree.
		this->setLevel(parameters.seaLevel);

		// Both must be registered for the load to succeed; if the surface is refused, the material
		// is not registered at all.
		return this->setLoadSuccess(this->addDependency(m_geometry) && this->addDependency(m_material));
	}
}
