/*
 * Builds a terrain's heights from a definition, a flat default or procedural noise, gives them to
 * a CDLOD geometry, attaches a material and answers ground queries from the same heights. The load
 * paths claim the resource with initializeEnqueuing(), fill m_heightfield, run
 * createGeometryFromLocalData() and setMaterial(), and report through setLoadSuccess(). Heights
 * must be complete before the geometry is built, because both sides share one Grid. The JSON load
 * attaches the material before the geometry and the other loads after it, so both steps call
 * loadDetailRenderable(), and the later one loads the optional near-camera window.
 * onDependenciesLoaded() finally checks that window against the material and sets the ready flag.
 */
#include "TerrainResource.hpp"

#include "Base/FastJSON.hpp"
#include "Graphics/Geometry/HeightfieldDetailSurfaceResource.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderer.hpp"
#include "GroundGrid.hpp"
#include "MeshResource.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Resources/Container.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"

namespace Ovl::Graphics::Renderable
{
	namespace
	{
		using Mode = Base::VertexFactory::PointTransformationMode;

		/* The mode an operation names; "Replace" for any other value. */
		Mode
		modeOf (const Json::Value & operation)
		{
			// A missing "Mode" leaves the optional empty and an unknown name gives no mode; both
			// end in Replace without a trace, so a misspelt mode does not stop the load.
			const auto name = Base::FastJSON::getValue< std::string >(operation, "Mode");

			return name.has_value() ? Base::VertexFactory::pointTransformationModeFromName(*name).value_or(Mode::Replace) : Mode::Replace;
		}
	}

	// The base takes the moved name first, which is why the geometry's name is built from
	// this->name() and not from the parameter. m_heightfield is non-null from here on, and
	// emptyHeightfield() keeps it so; the queries and the volume getters dereference it without a
	// check.
	TerrainResource::TerrainResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: Abstract{serviceProvider, std::move(name), flags},
		m_geometry{std::make_shared< Geometry::CDLODTerrainResource >(serviceProvider, this->name() + "CDLOD")},
		m_heightfield{std::make_shared< Grid >()}
	{
	}

	TerrainResource::~TerrainResource () = default;

	size_t
	TerrainResource::memoryOccupied () const noexcept
	{
		// pointCount() is taken as the points along one side, hence the square. With 4097 points
		// per side the heights count for 4097 * 4097 * 4 = 67141636 bytes, about 67 MB, on top of
		// what the geometry reports.
		const auto points = static_cast< size_t >(m_heightfield->pointCount());

		return (m_geometry != nullptr ? m_geometry->memoryOccupied() : 0) + points * points * 4;
	}

	const Geometry::Interface *
	TerrainResource::geometry (uint32_t /*levelOfDetail*/) const noexcept
	{
		return m_geometry.get();
	}

	float
	TerrainResource::getLevelAt (const Vector3 & worldPosition) const noexcept
	{
		// Only X and Z select the place on the grid; the height of the given position plays no
		// part in the result.
		return Scenes::gridLevelAt(*m_heightfield, worldPosition[0], worldPosition[2]);
	}

	TerrainResource::Vector3
	TerrainResource::getLevelAt (float x, float z, float offset) const noexcept
	{
		// The offset is added to the ground height alone: over ground at 12.5 an offset of 2 gives
		// Y = 14.5, with X and Z returned as given.
		return {x, Scenes::gridLevelAt(*m_heightfield, x, z) + offset, z};
	}

	size_t
	TerrainResource::visitTriangles (const Box & box, Scenes::GroundTriangleVisitor & visitor) const
	{
		return Scenes::visitGridTriangles(*m_heightfield, box, visitor);
	}

	TerrainResource::Vector3
	TerrainResource::getNormalAt (const Vector3 & worldPosition) const noexcept
	{
		return Scenes::gridNormalAt(*m_heightfield, worldPosition[0], worldPosition[2]);
	}

	void
	TerrainResource::updateVisibility (const Vector3 & worldPosition) noexcept
	{
		// The position may arrive before the geometry has finished loading, or after it failed;
		// the proxy is then left alone.
		if ( m_geometry != nullptr && m_geometry->isLoaded() )
		{
			m_geometry->updateRayTracingProxy(worldPosition);
		}
	}

	std::shared_ptr< Abstract >
	TerrainResource::detailRenderable () const noexcept
	{
		return m_detailRenderable;
	}

	void
	TerrainResource::emptyHeightfield ()
	{
		/* An empty grid: no heights, no cells, no offset, the empty box and a zero sphere. A new one, not the old one
		 * cleared: a geometry built before a later step failed keeps reading the heights its tables were made from. */
		m_heightfield = std::make_shared< Grid >();
	}

	TerrainResource::MaterialPointer
	TerrainResource::defaultMaterial () const
	{
		// A missing container gives null, which setMaterial() refuses, so a load without any
		// standard material ends as a failed load.
		auto * materials = this->serviceProvider().container< Material::StandardResource >();

		return materials != nullptr ? materials->getResource(Resources::Default) : nullptr;
	}

	bool
	TerrainResource::setMaterial (const MaterialPointer & material)
	{
		// The refusal comes before any change: the previous material, the ready flag and the
		// dependency stay as they were.
		if ( material == nullptr )
		{
			TraceError{ClassId} << "Material smart pointer attached to Renderable '" << this->name() << "' " << static_cast< const void * >(this) << " is null !";

			return false;
		}

		// The terrain is not drawable again until onDependenciesLoaded() has run for the new
		// material and put the flag back.
		this->disableFlag(IsReadyForInstantiation);
		m_material = material;

		// Must follow the assignment, since it reads m_material. Its failure only costs the detail
		// window and does not change the result of this method.
		this->loadDetailRenderable();

		return this->addDependency(m_material);
	}

	void
	TerrainResource::prepareDetailWindow ()
	{
		// Starts from the state without a window, so that each early return below leaves the CDLOD
		// drawing the whole ground, even when an earlier build had a window.
		m_detailRenderable.reset();
		m_detailSurface.reset();
		static_cast< void >(m_geometry->enableDetailWindow(false));

		const auto * renderer = this->serviceProvider().graphicsRenderer();
		const bool meshShading = renderer != nullptr && renderer->device() != nullptr && renderer->device()->meshShadersUsable();

		// The geometry is asked for a window only where mesh shaders are usable, and it may still
		// refuse. Both cases are normal: nothing is traced and the terrain load goes on.
		if ( !meshShading || !m_geometry->enableDetailWindow(true) )
		{
			static_cast< void >(m_geometry->enableDetailWindow(false));

			return;
		}

		/* The window's surface reads the terrain's clipmaps; without it the CDLOD draws the whole ground. */
		m_detailSurface = std::make_shared< Geometry::HeightfieldDetailSurfaceResource >(this->serviceProvider(), this->name() + "DetailWindow", m_geometry);

		// The surface is built from m_geometry, so this works only after the geometry's own load
		// has succeeded. The renderable is created after this test, so a non-null
		// m_detailRenderable implies a non-null m_detailSurface.
		if ( !m_detailSurface->loadFromTerrain() )
		{
			m_detailSurface.reset();
			static_cast< void >(m_geometry->enableDetailWindow(false));

			return;
		}

		/* Loaded with the material: now when one is attached already (a definition attaches it before the heights). */
		m_detailRenderable = std::make_shared< MeshResource >(this->serviceProvider(), this->name() + "DetailWindow");
		this->loadDetailRenderable();
	}

	void
	TerrainResource::loadDetailRenderable ()
	{
		// Called twice in a load, and returns here the time one half is missing. In the JSON load
		// the material comes first and prepareDetailWindow() does the work; in the code loads the
		// window comes first and setMaterial() does it.
		if ( m_detailRenderable == nullptr || m_material == nullptr )
		{
			return;
		}

		/* The detail renderable draws the window with the same material and options. */
		if ( !m_detailRenderable->load(m_detailSurface, m_material, m_rasterizationOptions) )
		{
			TraceWarning{ClassId} << "Terrain '" << this->name() << "': unable to load its detail window, the CDLOD draws the whole ground.";

			// The geometry must be told as well as the pointers cleared: with its window still
			// enabled it would leave the near ground to a renderable that no longer exists.
			static_cast< void >(m_geometry->enableDetailWindow(false));
			m_detailRenderable.reset();
			m_detailSurface.reset();
		}
	}

	bool
	TerrainResource::createGeometryFromLocalData ()
	{
		// The geometry receives the shared grid itself as read-only, not a copy, so every height
		// change and the UV multiplier must come before this call. A load that returns true can
		// still leave the status at Failed, which is why both are tested.
		if ( !m_geometry->load(std::const_pointer_cast< const Grid >(m_heightfield), m_parameters) || m_geometry->status() == Resources::Status::Failed )
		{
			TraceError{ClassId} << "Unable to build the CDLOD geometry of terrain '" << this->name() << "' !";

			return false;
		}

		// Its outcome is not part of the result: a terrain without a detail window is still a
		// valid terrain.
		this->prepareDetailWindow();

		return true;
	}

	bool
	TerrainResource::onDependenciesLoaded (const std::stop_token & /*stopToken*/)
	{
		// Waits until now because the relief reach is read from the material, which may still have
		// been loading when it was attached.
		if ( m_detailRenderable != nullptr && m_material != nullptr )
		{
			const float reach = m_material->meshShadingReliefReach();
			// Half a patch in whole quads, times the cell size, then halved. With 5000 m over 4096
			// quads a cell is about 1.22 m; a patch of 32 quads then guarantees 16 * 1.22 * 0.5,
			// about 9.8 m. The integer division makes 33 quads count like 32.
			const float guaranteed = static_cast< float >(m_geometry->parameters().patchQuads / 2) * m_heightfield->cellSize() * 0.5F;

			// With the 9.8 m above, a reach of 6 m keeps the window, while 12 m or 0 turns it off.
			if ( reach <= 0.0F || reach > guaranteed )
			{
				TraceInfo{ClassId} << "Terrain '" << this->name() << "': no detail window — the material's relief reaches " << reach << " m (0 = no handover band), the window guarantees " << guaranteed << " m. The CDLOD and its parallax draw the whole ground.";

				static_cast< void >(m_geometry->enableDetailWindow(false));
			}
			else
			{
				TraceInfo{ClassId} << "Terrain '" << this->name() << "': mesh-shading detail window enabled, relief as geometry up to " << reach << " m.";
			}
		}

		// Set whether or not the window was kept, since the CDLOD can draw the ground alone.
		this->enableFlag(IsReadyForInstantiation);

		return true;
	}

	bool
	TerrainResource::load ()
	{
		// A refusal returns at once without setLoadSuccess(), because this call has not started a
		// load and must not change the outcome of another one.
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		bool success = m_heightfield->initializeByGridSize(DefaultSize, DefaultDivision);

		// The && chain skips the remaining steps after the first failure, so no material is
		// attached to a geometry that was not built.
		success = success && this->createGeometryFromLocalData();
		success = success && this->setMaterial(this->defaultMaterial());

		if ( !success )
		{
			this->emptyHeightfield();
		}

		return this->setLoadSuccess(success);
	}

	bool
	TerrainResource::load (const std::filesystem::path & filepath)
	{
		const auto data = readGroundDefinition(filepath, this->serviceProvider(), ClassId, ClassId, "This file doesn't contains a Terrain definition !");

		if ( !data.has_value() )
		{
			// Enqueuing is left to the JSON overload called below, so a file that cannot be read
			// is marked as failed here through failLoading().
			this->failLoading();

			return false;
		}

		return this->load(*data);
	}

	TerrainResource::MaterialPointer
	TerrainResource::requestMaterial (const Json::Value & data) const
	{
		const auto materialName = Base::FastJSON::getValue< std::string >(data, "MaterialName");

		if ( !materialName.has_value() )
		{
			TraceWarning{ClassId} << "The key 'MaterialName' is not present or not a string !";

			return this->defaultMaterial();
		}

		auto * materials = this->serviceProvider().container< Material::StandardResource >();
		// The material may still be loading when it is returned; setMaterial() makes it a
		// dependency, and the terrain becomes ready only afterwards.
		auto material = materials != nullptr ? materials->getResource(*materialName, true) : nullptr;

		if ( material == nullptr )
		{
			TraceError{ClassId} << "Material '" << *materialName << "' is not available in data stores, using default one !";

			return this->defaultMaterial();
		}

		return material;
	}

	void
	TerrainResource::applyHeightMaps (const Json::Value & data)
	{
		const auto * heightMaps = Base::FastJSON::findMember(data, "HeightMap");

		if ( heightMaps == nullptr )
		{
			return;
		}

		if ( !heightMaps->isArray() )
		{
			TraceWarning{ClassId} << "The key 'HeightMap' is not an array !";

			return;
		}

		auto * images = this->serviceProvider().container< ImageResource >();

		// The operations run in array order on the same heights. A faulty entry is skipped with a
		// warning, and the later ones still apply.
		for ( const auto & operation : *heightMaps )
		{
			const auto imageName = Base::FastJSON::getValue< std::string >(operation, "ImageName");

			if ( !imageName.has_value() )
			{
				TraceWarning{ClassId} << "The key 'ImageName' is not present or not a string !";

				continue;
			}

			/* The pixels are needed now, so the image is loaded on this (loading) thread. */
			const auto image = images != nullptr ? images->getResource(*imageName, false) : nullptr;

			if ( image == nullptr )
			{
				TraceWarning{ClassId} << "Image '" << *imageName << "' is not available in data stores !";

				continue;
			}

			const bool inverse = Base::FastJSON::getValue< bool >(operation, "Inverse").value_or(false);
			const float scale = Base::FastJSON::getValue< float >(operation, "Scale").value_or(1.0F);
			// The lease is taken before data() is looked at, since it may have to bring back a
			// released CPU copy, and it stays in scope until the displacement below has read the
			// pixels.
			const auto lease = image->acquireLocalData();

			if ( !lease || !image->data().isValid() )
			{
				TraceWarning{ClassId} << "A height map image could not come back (its released CPU copy failed to reload): no displacement !";

				continue;
			}

			// Inversion is a change of sign: "Scale" 50 with "Inverse" true displaces by -50.
			m_heightfield->applyDisplacementMapping(image->data(), inverse ? -scale : scale, modeOf(operation));
		}
	}

	void
	TerrainResource::applyPerlinNoises (const Json::Value & data)
	{
		const auto * noises = Base::FastJSON::findMember(data, "PerlinNoise");

		if ( noises == nullptr )
		{
			return;
		}

		if ( !noises->isArray() )
		{
			TraceWarning{ClassId} << "The key 'PerlinNoise' is not an array !";

			return;
		}

		for ( const auto & operation : *noises )
		{
			// An entry without keys is still an operation: noise of size 8 and scale 1 in Replace
			// mode.
			const float size = Base::FastJSON::getValue< float >(operation, "Size").value_or(8.0F);
			const float scale = Base::FastJSON::getValue< float >(operation, "Scale").value_or(1.0F);

			m_heightfield->applyPerlinNoise(size, scale, modeOf(operation));
		}

		/* The noise only widens the box: it is fitted to the heights the geometry will quantise. */
		m_heightfield->updateBoundingBox();
	}

	bool
	TerrainResource::load (const Json::Value & data)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		/* A present value of the wrong type counts as absent; the CDLOD keys go into the parameters as they are read. */
		const float gridSize = Base::FastJSON::getValue< float >(data, "GridSize").value_or(DefaultSize);
		const uint32_t division = Base::FastJSON::getValue< unsigned int >(data, "GridDivision").value_or(DefaultDivision);

		// An absent key leaves the parameter's current value untouched, so the defaults of
		// CDLODTerrainParameters apply on a first load.
		if ( const auto distance = Base::FastJSON::getValue< float >(data, "GridDetailDistance") )
		{
			m_parameters.detailDistance = *distance;
		}

		if ( const auto quads = Base::FastJSON::getValue< unsigned int >(data, "GridPatchQuads") )
		{
			m_parameters.patchQuads = *quads;
		}

		if ( const auto texels = Base::FastJSON::getValue< unsigned int >(data, "GridClipTexels") )
		{
			m_parameters.clipLevelTexels = *texels;
		}

		// Checked before the grid is created, so an oversized definition costs no height memory: a
		// division of 16384 passes, 16385 is refused.
		if ( division > MaximumDivision || m_parameters.clipLevelTexels > MaximumClipTexels )
		{
			TraceError{ClassId} << "Terrain '" << this->name() << "': a division of " << division << " (at most " << MaximumDivision << ") or a clip level of " << m_parameters.clipLevelTexels << " texels (at most " << MaximumClipTexels << ") is refused !";

			return this->setLoadSuccess(false);
		}

		const auto materialType = Base::FastJSON::getValue< std::string >(data, "MaterialType");

		// An empty optional differs from any string, so a missing "MaterialType" is refused here
		// just like a wrong one.
		if ( materialType != Material::StandardResource::ClassId )
		{
			TraceError{ClassId} << "Material resource type '" << materialType.value_or("<missing>") << "' for terrain '" << this->name() << "' is not handled !";

			return this->setLoadSuccess(false);
		}

		if ( !m_heightfield->initializeByGridSize(gridSize, division) )
		{
			TraceError{ClassId} << "Unable to initialize local data !";

			return this->setLoadSuccess(false);
		}

		if ( !this->setMaterial(this->requestMaterial(data)) )
		{
			TraceError{ClassId} << "Unable to use material for Terrain '" << this->name() << "' !";

			this->emptyHeightfield();

			return this->setLoadSuccess(false);
		}

		// Height maps come before noise whatever the order of the keys in the object, so noise is
		// applied to the displaced heights.
		this->applyHeightMaps(data);
		this->applyPerlinNoises(data);

		// Zero and negative multipliers are ignored without a trace, and the grid keeps the
		// multiplier it had.
		if ( const auto multiplier = Base::FastJSON::getValue< float >(data, "UVMultiplier"); multiplier.has_value() && *multiplier > 0.0F )
		{
			m_heightfield->setUVMultiplier(*multiplier);
		}

		// The material is already attached here, so prepareDetailWindow() inside this call also
		// loads the detail renderable.
		if ( !this->createGeometryFromLocalData() )
		{
			this->emptyHeightfield();

			return this->setLoadSuccess(false);
		}

		return this->setLoadSuccess(true);
	}

	bool
	TerrainResource::finishCodeLoad (const MaterialPointer & material, const RasterizationOptions & options)
	{
		if ( !this->createGeometryFromLocalData() )
		{
			this->emptyHeightfield();

			return false;
		}

		// Stored before setMaterial(), which passes these options on to the detail renderable; set
		// later, the window would be drawn with the old ones.
		m_rasterizationOptions = options;

		if ( !this->setMaterial(material) )
		{
			TraceError{ClassId} << "Unable to use material for Terrain '" << this->name() << "' !";

			this->emptyHeightfield();

			return false;
		}

		return true;
	}

	bool
	TerrainResource::load (float size, uint32_t division, const MaterialPointer & material, const RasterizationOptions & options, float uvMultiplier)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( !initializeGroundGrid(*m_heightfield, size, division, uvMultiplier) )
		{
			TraceError{ClassId} << "Unable to initialize local data !";

			return this->setLoadSuccess(false);
		}

		// finishCodeLoad() empties the heights itself when it fails, so only the result is left to
		// report.
		return this->setLoadSuccess(this->finishCodeLoad(material, options));
	}

	bool
	TerrainResource::loadDiamondSquare (float size, uint32_t division, const MaterialPointer & material, const Base::VertexFactory::DiamondSquareParams< float > & params, const RasterizationOptions & options, float uvMultiplier, float heightShift)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		// Diamond-square halves its squares down to single cells, which needs a power of two per
		// side: a division of 1000 becomes 1024. The size stays the same, so the cells get
		// smaller.
		if ( !initializeGroundGrid(*m_heightfield, size, snapDivisionForDiamondSquare(division, ClassId), uvMultiplier) )
		{
			TraceError{ClassId} << "Unable to initialize local data !";

			return this->setLoadSuccess(false);
		}

		// The relief, the box and the shift must all be finished before finishCodeLoad(), which
		// builds the geometry from them.
		m_heightfield->applyDiamondSquare(params, Mode::Replace);
		m_heightfield->updateBoundingBox();
		shiftGridHeights(*m_heightfield, heightShift, NegligibleHeightShift);

		const bool success = this->finishCodeLoad(material, options);

		if ( success )
		{
			TraceSuccess{ClassId} << "Terrain '" << this->name() << "' loaded!";
		}

		return this->setLoadSuccess(success);
	}

	bool
	TerrainResource::loadPerlinNoise (float size, uint32_t division, const MaterialPointer & material, const Base::VertexFactory::PerlinNoiseParams< float > & params, const RasterizationOptions & options, float uvMultiplier, float heightShift)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( !initializeGroundGrid(*m_heightfield, size, division, uvMultiplier) )
		{
			TraceError{ClassId} << "Unable to initialize local data !";

			return this->setLoadSuccess(false);
		}

		m_heightfield->applyPerlinNoise(params.size, params.factor, Mode::Replace);
		m_heightfield->updateBoundingBox();
		shiftGridHeights(*m_heightfield, heightShift, NegligibleHeightShift);

		return this->setLoadSuccess(this->finishCodeLoad(material, options));
	}

	bool
	TerrainResource::loadFractalNoise (float size, uint32_t division, const MaterialPointer & material, const Base::VertexFactory::FractalNoiseParams< float > & params, const std::optional< Base::VertexFactory::EdgeFalloffParams< float > > & edgeFalloff, const RasterizationOptions & options, float uvMultiplier)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( !initializeGroundGrid(*m_heightfield, size, division, uvMultiplier) )
		{
			TraceError{ClassId} << "Unable to initialize local data !";

			return this->setLoadSuccess(false);
		}

		if ( !m_heightfield->applyFractalNoise(params, Mode::Replace) )
		{
			TraceError{ClassId} << "Terrain '" << this->name() << "': invalid fractal noise (wavelength " << params.wavelength << ", lacunarity " << params.lacunarity << ", gain " << params.gain << ", " << params.octaves << " octaves) !";

			// The grid was already initialised, so it is replaced by an empty one; the ground
			// queries of a failed terrain then do not read a half-made relief.
			this->emptyHeightfield();

			return this->setLoadSuccess(false);
		}

		// Runs after the noise because it reshapes the heights already there; without a falloff
		// the relief keeps its noise up to the border.
		if ( edgeFalloff.has_value() && !m_heightfield->applyEdgeFalloff(*edgeFalloff) )
		{
			TraceError{ClassId} << "Terrain '" << this->name() << "': invalid edge falloff (start " << edgeFalloff->start << ", edge height " << edgeFalloff->edgeHeight << ") !";

			this->emptyHeightfield();

			return this->setLoadSuccess(false);
		}

		return this->setLoadSuccess(this->finishCodeLoad(material, options));
	}
}
