/*
 * Builds a flat, image-displaced or procedural height grid, wraps it in a geometry, pairs it with
 * one material, and answers height, normal and triangle queries from that geometry's grid. Loads
 * that make their own grid fill a local one first, turn it into a geometry through makeGeometry(),
 * then attach both parts with setGeometry() and setMaterial(), which clear the readiness flag
 * until onDependenciesLoaded() raises it. Once initializeEnqueuing() has opened a load,
 * setLoadSuccess() closes it on each path; failures found earlier use failLoading() or just return
 * false. The queries leave the grid unchanged and have a neutral answer when no geometry is
 * attached.
 */
#include "BasicGroundResource.hpp"

#include "Base/FastJSON.hpp"
#include "Graphics/Geometry/VertexGridResource.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "GroundGrid.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Resources/Container.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::Renderable
{
	namespace
	{
		/* The grid of the default ground. */
		constexpr float DefaultSize{1024.0F};
		// With the size above, each cell is 1024 / 16 = 64 units wide.
		constexpr uint32_t DefaultDivision{16};

		/* The flags of the grounds built from a definition or from code. */
		constexpr uint32_t ShapedGridFlags{Geometry::EnableTangentSpace | Geometry::EnablePrimaryTextureCoordinates | Geometry::EnableVertexColor | Geometry::EnablePrimitiveRestart};

		using Mode = Base::VertexFactory::PointTransformationMode;
	}

	BasicGroundResource::BasicGroundResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: Abstract{serviceProvider, std::move(name), flags}
	{
	}

	const BasicGroundResource::Grid *
	BasicGroundResource::grid () const noexcept
	{
		// The address points into the geometry, so it is good only while m_geometry keeps that
		// geometry. Each query therefore asks for it again instead of storing it.
		return m_geometry != nullptr ? &m_geometry->localData() : nullptr;
	}

	const Geometry::Interface *
	BasicGroundResource::geometry (uint32_t /*levelOfDetail*/) const noexcept
	{
		return m_geometry.get();
	}

	const BasicGroundResource::Box &
	BasicGroundResource::boundingBox () const noexcept
	{
		// The result is a reference, so the fallback has to be an object that outlives the call
		// and not a temporary.
		return m_geometry != nullptr ? m_geometry->boundingBox() : NullBoundingBox;
	}

	const BasicGroundResource::Sphere &
	BasicGroundResource::boundingSphere () const noexcept
	{
		return m_geometry != nullptr ? m_geometry->boundingSphere() : NullBoundingSphere;
	}

	float
	BasicGroundResource::getLevelAt (const Vector3 & worldPosition) const noexcept
	{
		const auto * localGrid = this->grid();

		// Only x and z are used: the height of the given position has no effect. A ground without
		// geometry counts as lying at 0.
		return localGrid != nullptr ? Scenes::gridLevelAt(*localGrid, worldPosition[0], worldPosition[2]) : 0.0F;
	}

	BasicGroundResource::Vector3
	BasicGroundResource::getLevelAt (float x, float z, float offset) const noexcept
	{
		const auto * localGrid = this->grid();
		const float level = localGrid != nullptr ? Scenes::gridLevelAt(*localGrid, x, z) : 0.0F;

		// The offset is added even when there is no grid: a level of 12 with an offset of 1.5
		// gives y = 13.5, and without a grid y = 1.5.
		return {x, level + offset, z};
	}

	size_t
	BasicGroundResource::visitTriangles (const Box & box, Scenes::GroundTriangleVisitor & visitor) const
	{
		const auto * localGrid = this->grid();

		return localGrid != nullptr ? Scenes::visitGridTriangles(*localGrid, box, visitor) : 0;
	}

	BasicGroundResource::Vector3
	BasicGroundResource::getNormalAt (const Vector3 & worldPosition) const noexcept
	{
		const auto * localGrid = this->grid();

		// Without a grid the normal is that of flat ground, so callers still receive a vector of
		// length 1.
		return localGrid != nullptr ? Scenes::gridNormalAt(*localGrid, worldPosition[0], worldPosition[2]) : Vector3{0.0F, 1.0F, 0.0F};
	}

	// The template can be defined here and not in the header because its callers, setGeometry()
	// and setMaterial(), are in this same file. The null check comes first, so a refused pointer
	// leaves the slot and the readiness as they were.
	template< typename resource_t >
	bool
	BasicGroundResource::attach (std::shared_ptr< resource_t > & slot, const std::shared_ptr< resource_t > & resource, const char * kind)
	{
		if ( resource == nullptr )
		{
			TraceError{ClassId} << kind << " pointer tried to be attached to renderable object '" << this->name() << "' " << static_cast< const void * >(this) << " is null !";

			return false;
		}

		// Cleared before the slot changes: a ground that was ready with its former resource is not
		// ready with the new one until onDependenciesLoaded() has run.
		this->disableFlag(IsReadyForInstantiation);
		slot = resource;

		return this->addDependency(slot);
	}

	bool
	BasicGroundResource::setGeometry (const GridGeometry & geometry)
	{
		return this->attach(m_geometry, geometry, "Geometry");
	}

	bool
	BasicGroundResource::setMaterial (const MaterialPointer & material)
	{
		return this->attach(m_material, material, "Material");
	}

	bool
	BasicGroundResource::onDependenciesLoaded (const std::stop_token & /*stopToken*/)
	{
		this->enableFlag(IsReadyForInstantiation);

		return true;
	}

	BasicGroundResource::MaterialPointer
	BasicGroundResource::defaultMaterial () const
	{
		auto * materials = this->serviceProvider().container< Material::StandardResource >();

		return materials != nullptr ? materials->getResource(Resources::Default) : nullptr;
	}

	BasicGroundResource::GridGeometry
	BasicGroundResource::makeGeometry (const std::string & geometryName, uint32_t geometryFlags, const Grid & grid, const char * failure) const
	{
		// The geometry is made directly and not through a container, so a name used twice, as the
		// default ground's can be, still gives two separate geometries.
		auto geometry = std::make_shared< Geometry::VertexGridResource >(this->serviceProvider(), geometryName, geometryFlags);

		if ( !geometry->load(grid) || geometry->status() == Resources::Status::Failed )
		{
			TraceError{ClassId} << failure;

			return nullptr;
		}

		return geometry;
	}

	bool
	BasicGroundResource::load (const GridGeometry & geometry, const MaterialPointer & material, const RasterizationOptions & options)
	{
		// This load opens itself, which is why the JSON load, already open when it has its parts,
		// attaches them on its own instead of coming here.
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( !this->setGeometry(geometry) )
		{
			TraceError{ClassId} << "Unable to set grid geometry for basic ground '" << this->name() << "' !";

			return this->setLoadSuccess(false);
		}

		if ( !this->setMaterial(material) )
		{
			TraceError{ClassId} << "Unable to set material for basic ground '" << this->name() << "' !";

			return this->setLoadSuccess(false);
		}

		m_rasterizationOptions = options;

		return this->setLoadSuccess(true);
	}

	bool
	BasicGroundResource::load ()
	{
		// The grid and the material are made before any load is open, because the attaching load
		// called at the end opens it. Failures up to there are therefore reported with
		// failLoading() and not with setLoadSuccess(false).
		Grid flat;

		auto geometry = flat.initializeByGridSize(DefaultSize, DefaultDivision) ?
			this->makeGeometry("DefaultBasicGroundGeometry", Geometry::EnablePrimitiveRestart, flat, "Unable to create default grid geometry to generate the default basic ground !") :
			nullptr;

		if ( geometry == nullptr )
		{
			this->failLoading();

			return false;
		}

		auto material = this->defaultMaterial();

		if ( material == nullptr )
		{
			TraceError{ClassId} << "Unable to get default material to generate the default basic ground !";

			this->failLoading();

			return false;
		}

		return this->load(geometry, material, {});
	}

	bool
	BasicGroundResource::load (const std::filesystem::path & filepath)
	{
		// The file is read before a load is open, so a missing definition ends in failLoading();
		// the JSON load called below opens its own.
		const auto data = readGroundDefinition(filepath, this->serviceProvider(), ClassId, ClassId, "This file doesn't contains a basic ground definition !");

		if ( !data.has_value() )
		{
			this->failLoading();

			return false;
		}

		return this->load(*data);
	}

	// Each early return leaves the grid as it was, so a height map that cannot be used costs a
	// warning and gives a flat ground, not a failed load.
	void
	BasicGroundResource::applyHeightMap (Grid & grid, const Json::Value & heightMap) const
	{
		const auto imageName = Base::FastJSON::getValue< std::string >(heightMap, "ImageName");

		if ( !imageName.has_value() )
		{
			TraceWarning{ClassId} << "The key 'ImageName' is not present or not a string !";

			return;
		}

		/* The pixels are needed now, so the image is loaded on this (loading) thread. */
		auto * images = this->serviceProvider().container< ImageResource >();
		const auto image = images != nullptr ? images->getResource(*imageName, false) : nullptr;

		if ( image == nullptr )
		{
			TraceWarning{ClassId} << "Image '" << *imageName << "' is not available in data stores !";

			return;
		}

		const bool inverse = Base::FastJSON::getValue< bool >(heightMap, "Inverse").value_or(false);
		float scale = 1.0F;

		// Looking for the key first tells an absent scale, which silently means 1, from one of the
		// wrong type, which also means 1 but is warned about.
		if ( Base::FastJSON::findMember(heightMap, "Scale") != nullptr )
		{
			if ( const auto value = Base::FastJSON::getValue< float >(heightMap, "Scale") )
			{
				scale = *value;
			}
			else
			{
				TraceWarning{ClassId} << "The key 'Scale' is not a finite number !";
			}
		}

		// The lease stays in scope to the end of the function, past the displacement that reads
		// the pixels. The image may have released its CPU copy, so its data is tested after the
		// lease is taken and not before.
		const auto lease = image->acquireLocalData();

		if ( !lease || !image->data().isValid() )
		{
			TraceWarning{ClassId} << "Image '" << *imageName << "' could not come back (its released CPU copy failed to reload): no displacement !";

			return;
		}

		// Inversion is only a change of sign: a "Scale" of 50 with "Inverse" displaces by -50,
		// turning hills into hollows.
		grid.applyDisplacementMapping(image->data(), inverse ? -scale : scale, Mode::Replace);
	}

	bool
	BasicGroundResource::load (const Json::Value & data)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		const auto gridSize = Base::FastJSON::getValue< float >(data, "GridSize");

		if ( !gridSize.has_value() )
		{
			TraceError{ClassId} << "The key 'GridSize' is not present or not a finite number !";

			return this->setLoadSuccess(false);
		}

		const auto division = Base::FastJSON::getValue< unsigned int >(data, "GridDivision");

		if ( !division.has_value() )
		{
			TraceError{ClassId} << "The key 'GridDivision' is not present or not an unsigned integer !";

			return this->setLoadSuccess(false);
		}

		// Tested before the grid is made, since its size grows with the square of the division:
		// 4096 is still accepted and already means 4096 × 4096 = 16,777,216 cells.
		if ( *division > MaximumDivision )
		{
			TraceError{ClassId} << "Basic ground '" << this->name() << "': a division of " << *division << " exceeds " << MaximumDivision << " !";

			return this->setLoadSuccess(false);
		}

		Grid shaped;

		if ( !shaped.initializeByGridSize(*gridSize, *division) )
		{
			TraceError{ClassId} << "Unable to create grid geometry to generate the basic ground !";

			return this->setLoadSuccess(false);
		}

		// The heights, like the UV multiplier further down, are set on the local grid before
		// makeGeometry() takes it.
		if ( const auto * heightMap = Base::FastJSON::findMember(data, "HeightMap"); heightMap != nullptr )
		{
			this->applyHeightMap(shaped, *heightMap);
		}

		const auto materialType = Base::FastJSON::getValue< std::string >(data, "MaterialType");

		if ( !materialType.has_value() )
		{
			TraceError{ClassId} << "The key 'MaterialType' is not present or not a string !";

			return this->setLoadSuccess(false);
		}

		const auto materialName = Base::FastJSON::getValue< std::string >(data, "MaterialName");

		if ( !materialName.has_value() )
		{
			TraceError{ClassId} << "The key 'MaterialName' is not present or not a string !";

			return this->setLoadSuccess(false);
		}

		if ( Base::FastJSON::findMember(data, "UVMultiplier") != nullptr )
		{
			if ( const auto multiplier = Base::FastJSON::getValue< float >(data, "UVMultiplier") )
			{
				// A zero or negative multiplier is passed over without a message, and the grid
				// keeps the one it had.
				if ( *multiplier > 0.0F )
				{
					shaped.setUVMultiplier(*multiplier);
				}
			}
			else
			{
				TraceWarning{ClassId} << "The key 'UVMultiplier' is not a finite number !";
			}
		}

		auto geometry = this->makeGeometry(this->name() + "Geometry", ShapedGridFlags, shaped, "Unable to create grid geometry to generate the basic ground !");

		if ( geometry == nullptr )
		{
			return this->setLoadSuccess(false);
		}

		// Stays null for another material type or when there is no container. setMaterial() then
		// refuses it, so the warning about the type is followed by a failed load.
		MaterialPointer material;

		if ( *materialType == Material::StandardResource::ClassId )
		{
			if ( auto * materials = this->serviceProvider().container< Material::StandardResource >(); materials != nullptr )
			{
				material = materials->getResource(*materialName, true);
			}
		}
		else
		{
			TraceWarning{ClassId} << "Material resource type '" << *materialType << "' for basic ground '" << this->name() << "' is not handled !";
		}

		/* The attaching load, inside the load already open. */
		if ( !this->setGeometry(geometry) )
		{
			TraceError{ClassId} << "Unable to set grid geometry for basic ground '" << this->name() << "' !";

			return this->setLoadSuccess(false);
		}

		if ( !this->setMaterial(material) )
		{
			TraceError{ClassId} << "Unable to set material for basic ground '" << this->name() << "' !";

			return this->setLoadSuccess(false);
		}

		// The definition has no key read for these options, so a load from JSON goes back to the
		// defaults whatever was set before.
		m_rasterizationOptions = {};

		return this->setLoadSuccess(true);
	}

	bool
	BasicGroundResource::load (float size, uint32_t division, const MaterialPointer & material, const RasterizationOptions & options, float uvMultiplier)
	{
		Grid flat;

		if ( !initializeGroundGrid(flat, size, division, uvMultiplier) )
		{
			TraceError{ClassId} << "Unable to generate a basic ground geometry !";

			return false;
		}

		auto geometry = this->makeGeometry(this->name() + "GridGeometry", ShapedGridFlags, flat, "Unable to generate a basic ground geometry !");

		// The test on the left stops a null geometry before the attaching load, so that load is
		// not even opened.
		return geometry != nullptr && this->load(geometry, material, options);
	}

	bool
	BasicGroundResource::loadDiamondSquare (float size, uint32_t division, const MaterialPointer & material, const Base::VertexFactory::DiamondSquareParams< float > & params, const RasterizationOptions & options, float uvMultiplier, float heightShift)
	{
		// Diamond-square halves its step down to one cell, which needs a power of two as division.
		// The grid must be made with the snapped value and not with the one asked for.
		const auto snapped = snapDivisionForDiamondSquare(division, ClassId);

		Grid relief;

		if ( !initializeGroundGrid(relief, size, snapped, uvMultiplier) )
		{
			TraceError{ClassId} << "Unable to generate a grid shape !";

			return false;
		}

		relief.applyDiamondSquare(params, Mode::Replace);
		/* The relief only widens the box from the flat grid's: the box is fitted to the heights before any shift. */
		relief.updateBoundingBox();
		// The shift has to follow the relief, which is applied in Replace mode and would overwrite
		// heights raised earlier.
		shiftGridHeights(relief, heightShift, NegligibleHeightShift);

		auto geometry = this->makeGeometry(this->name() + "GridGeometryDiamondSquare", ShapedGridFlags, relief, "Unable to generate a basic ground geometry !");

		return geometry != nullptr && this->load(geometry, material, options);
	}

	bool
	BasicGroundResource::loadPerlinNoise (float size, uint32_t division, const MaterialPointer & material, const Base::VertexFactory::PerlinNoiseParams< float > & params, const RasterizationOptions & options, float uvMultiplier, float heightShift)
	{
		Grid relief;

		if ( !initializeGroundGrid(relief, size, division, uvMultiplier) )
		{
			TraceError{ClassId} << "Unable to generate a grid shape !";

			return false;
		}

		// Noise can be evaluated at any point, so the division is used as given, without the
		// snapping of the diamond-square relief.
		relief.applyPerlinNoise(params.size, params.factor, Mode::Replace);
		// Fitted to the noise before the shift, in the same order as for the diamond-square
		// relief.
		relief.updateBoundingBox();
		shiftGridHeights(relief, heightShift, NegligibleHeightShift);

		auto geometry = this->makeGeometry(this->name() + "GridGeometryPerlinNoise", ShapedGridFlags, relief, "Unable to generate a basic ground geometry !");

		return geometry != nullptr && this->load(geometry, material, options);
	}
}
