/*
 * Merges the tiles of a layout into one mesh per region and slot, with vertices relative to the
 * region's centre. Slots come first, since setPlinth and setZoneOverlay refuse an index not yet
 * declared. For each region the tiles build in their own space into a sink, are turned and moved
 * into the region's shapes, and the plinth is added before a check that the result is finite. A
 * RegionScratch carries shapes, sink and list sizes between regions, and one failed region makes
 * buildGeometry return nothing.
 */
#include "Builder.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "CellHash.hpp"
#include "Tracer.hpp"

namespace Ovl::TileWorld
{
	namespace
	{
		/** @brief Turns own geometry about +Y by the quarter turns (exact cosines and sines), then moves it. */
		[[nodiscard]]
		Builder::Matrix4
		tileTransform (Rotation rotation, const Builder::Vector3 & translation) noexcept
		{
			// Table values keep the turns exact, where the cosine of a rounded quarter turn would
			// leave a tiny remainder. With rotation 1 the own point (1, 0, 0) lands at (0, 0, 1),
			// so +X turns to +Z.
			static constexpr std::array< float, 4 > Cosines{1.0F, 0.0F, -1.0F, 0.0F};
			static constexpr std::array< float, 4 > Sines{0.0F, 1.0F, 0.0F, -1.0F};

			const float cosine = Cosines[rotation % 4U];
			const float sine = Sines[rotation % 4U];

			/* Column-major: own (x, y, z) lands at (x·cos − z·sin, y, x·sin + z·cos) + translation. */
			return Builder::Matrix4{std::array< float, 16 >{
				cosine, 0.0F, sine, 0.0F,
				0.0F, 1.0F, 0.0F, 0.0F,
				-sine, 0.0F, cosine, 0.0F,
				translation.x(), translation.y(), translation.z(), 1.0F
			}};
		}

		/** @brief Whether every position, normal and texture coordinate of the shape is finite. */
		[[nodiscard]]
		bool
		isFiniteGeometry (const Shape & shape) noexcept
		{
			// An empty shape passes, so a slot the region does not use cannot fail it.
			return std::ranges::all_of(shape.vertices(), [] (const auto & vertex) {
				return vertex.position.isFinite() && vertex.normal.isFinite() && vertex.textureCoordinates.isFinite();
			});
		}
	}

	std::optional< uint32_t >
	Builder::declareSurface (SurfaceSlot slot) noexcept
	{
		if ( m_slots.size() >= MaximumSlots || slot.material == nullptr || !std::isfinite(slot.bounciness) || !std::isfinite(slot.stickiness) )
		{
			TraceError{TracerTag} << "declareSurface('" << slot.name << "'): refused (" << MaximumSlots << " slots at most, a material, finite contact values) !";

			return std::nullopt;
		}

		// Taken before the push, so the first slot gets 0; the plinth, the overlays and RegionMesh
		// refer to the slot by this number.
		const auto index = static_cast< uint32_t >(m_slots.size());
		m_slots.push_back(std::move(slot));

		return index;
	}

	bool
	Builder::setPlinth (const PlinthParameters & parameters) noexcept
	{
		// Tested apart because comparisons with NaN are false, so the range tests below would let
		// it through.
		const bool finite = std::isfinite(parameters.depth) && std::isfinite(parameters.rimHeight) && std::isfinite(parameters.rimWidth);

		if ( parameters.slot >= m_slots.size() || !finite || parameters.depth < 0.0F || parameters.rimHeight < 0.0F || parameters.rimWidth <= 0.0F )
		{
			TraceError{TracerTag} << "setPlinth(): refused (an undeclared slot, or a negative / non-finite size) !";

			return false;
		}

		// A refused call leaves the earlier plinth in place. The rim width is compared with the
		// tile size only in buildRegion, where the layout is known.
		m_plinth = parameters;

		return true;
	}

	bool
	Builder::setZoneOverlay (uint32_t kind, uint32_t slot) noexcept
	{
		if ( slot >= m_slots.size() || m_zoneOverlays.size() >= MaximumZoneOverlays )
		{
			TraceError{TracerTag} << "setZoneOverlay(" << kind << ", " << slot << "): refused (an undeclared slot, or " << MaximumZoneOverlays << " overlays already) !";

			return false;
		}

		// A kind set twice keeps its first slot, since buildZoneOverlays stops at the first match;
		// the later pair still counts towards the limit.
		m_zoneOverlays.emplace_back(kind, slot);

		return true;
	}

	uint32_t
	Builder::regionCount (const Layout & layout) noexcept
	{
		// Rounds up so that a partial region at the border counts: were the side 8, 17 columns
		// would give (17 + 7) / 8 = 3.
		const uint32_t columns = (layout.width() + RegionSide - 1) / RegionSide;
		const uint32_t rows = (layout.depth() + RegionSide - 1) / RegionSide;

		return columns * rows;
	}

	Builder::CellRange
	Builder::regionRange (const Layout & layout, uint32_t region) noexcept
	{
		const uint32_t columns = (layout.width() + RegionSide - 1) / RegionSide;

		if ( columns == 0 )
		{
			return {};
		}

		CellRange range;
		// Regions are numbered row by row. Were the side 8, a 20 by 12 layout would have 3 columns
		// of regions, and region 4 would start at x 8, y 8 and end before x 16, y 12.
		range.x0 = (region % columns) * RegionSide;
		range.y0 = (region / columns) * RegionSide;
		range.x1 = std::min(layout.width(), range.x0 + RegionSide);
		/* A region past the last row gives an empty range rather than a reversed one. */
		range.y0 = std::min(range.y0, layout.depth());
		range.y1 = std::min(layout.depth(), range.y0 + RegionSide);

		return range;
	}

	std::optional< std::vector< RegionMesh > >
	Builder::buildGeometry (const Layout & layout, const Relief & relief) const noexcept
	{
		std::vector< RegionMesh > meshes;
		const uint32_t count = regionCount(layout);
		RegionScratch scratch{m_slots.size()};

		for ( uint32_t region = 0; region < count; ++region )
		{
			auto regionMeshes = this->buildRegion(layout, relief, region, scratch);

			if ( !regionMeshes.has_value() )
			{
				return std::nullopt;
			}

			for ( auto & mesh : *regionMeshes )
			{
				meshes.push_back(std::move(mesh));
			}
		}

		return meshes;
	}

	std::optional< std::vector< RegionMesh > >
	Builder::buildRegion (const Layout & layout, const Relief & relief, uint32_t region) const noexcept
	{
		RegionScratch scratch{m_slots.size()};

		return this->buildRegion(layout, relief, region, scratch);
	}

	std::optional< std::vector< RegionMesh > >
	Builder::buildRegion (const Layout & layout, const Relief & relief, uint32_t region, RegionScratch & scratch) const noexcept
	{
		// The region test also keeps the range below from being empty, so range.x1 - 1 and
		// range.y1 - 1 cannot wrap.
		if ( !relief.isSizedFor(layout) || region >= regionCount(layout) )
		{
			TraceError{TracerTag} << "buildRegion(" << region << "): the relief is not sized for the layout, or no such region !";

			return std::nullopt;
		}

		const bool buildsPlinth = m_plinth.enabled && !m_slots.empty() && m_plinth.slot < m_slots.size();

		/* A rim reaching past the tile it borders folds its inner face back over the outer edge (and overflows for
		 * huge widths). */
		if ( buildsPlinth && m_plinth.rimHeight > 0.0F && m_plinth.rimWidth > layout.tileSize() )
		{
			TraceError{TracerTag} << "buildRegion(" << region << "): the plinth's rim (" << m_plinth.rimWidth << " m) is wider than a tile (" << layout.tileSize() << " m) !";

			return std::nullopt;
		}

		const auto range = regionRange(layout, region);
		const auto first = layout.cellCentre(range.x0, range.y0);
		const auto last = layout.cellCentre(range.x1 - 1, range.y1 - 1);
		// The midpoint of the first and last cell centres is the region's centre: with 2 m tiles,
		// 8 columns have their outer centres 14 m apart, so the origin lies 7 m past the first. Y
		// stays 0, so heights keep their values.
		const Vector3 origin{(first.x() + last.x()) * 0.5F, 0.0F, (first.z() + last.z()) * 0.5F};
		auto & shapes = scratch.shapes;

		/* Empty shapes (what a failed region left is dropped), with the room the last region's lists took. */
		for ( size_t slot = 0; slot < shapes.size(); ++slot )
		{
			const auto & [vertices, colors, triangles, edges] = scratch.sizes[slot];
			auto & shape = shapes[slot];
			shape.clear();
			shape.vertices().reserve(vertices);
			shape.vertexColors().reserve(colors);
			shape.triangles().reserve(triangles);
			shape.edges().reserve(edges);
		}

		if ( !this->buildTiles(layout, relief, range, origin, shapes, scratch.sink) )
		{
			TraceError{TracerTag} << "buildRegion(" << region << "): its tiles failed !";

			return std::nullopt;
		}

		if ( buildsPlinth )
		{
			this->buildPlinth(layout, relief, range, origin, shapes[m_plinth.slot]);
		}

		/* Sizes near the float range (a huge tile, relief, depth or rim height) overflow in the sums of corners,
		 * walls and transforms: such a region is refused rather than handed on with infinite vertices. */
		if ( !std::ranges::all_of(shapes, isFiniteGeometry) )
		{
			TraceError{TracerTag} << "buildRegion(" << region << "): its geometry is not finite (the tile size, the relief or the plinth is too large) !";

			return std::nullopt;
		}

		std::vector< RegionMesh > meshes;

		for ( uint32_t slot = 0; slot < shapes.size(); ++slot )
		{
			auto & shape = shapes[slot];
			// Noted before takeGeometry hands the lists over, as the next region reserves by these
			// counts.
			scratch.sizes[slot] = {shape.vertices().size(), shape.vertexColors().size(), shape.triangles().size(), shape.edges().size()};

			// A slot without triangles gives no mesh, so a mesh's place in the result is not its
			// slot number; RegionMesh carries that.
			if ( !shape.triangles().empty() )
			{
				meshes.push_back({shape.takeGeometry(), origin, region, slot});
			}
		}

		return meshes;
	}

	TileContext
	Builder::makeContext (const Layout & layout, const Relief & relief, uint32_t x, uint32_t y) const noexcept
	{
		const auto & cell = *layout.cell(x, y);
		const auto worldHeights = relief.cellHeights(x, y);

		TileContext context;
		context.centre = layout.cellCentre(x, y);
		context.tileSize = layout.tileSize();
		context.x = x;
		context.y = y;
		// The hash takes only the cell and the builder's seed, so a tile gets the same value in
		// whatever order regions are built.
		context.seed = cellHash(x, y, m_seed);
		context.rotation = cell.rotation;

		for ( uint32_t own = 0; own < 4; ++own )
		{
			// The tile builds unrotated, so the relief heights, given by world corner, are
			// reordered to its own corners; tileTransform later turns them back into place.
			context.heights[own] = worldHeights[worldCorner(own, cell.rotation)];

			/* The cell across the world side that the own side faces: none beyond the grid (the unsigned wrap of
			 * column or row 0 lands outside it too). */
			const auto side = worldSide(static_cast< Side >(own), cell.rotation);
			uint32_t acrossX = x;
			uint32_t acrossY = y;

			switch ( side )
			{
				case Side::North :
					acrossY = y - 1;
					break;

				case Side::East :
					acrossX = x + 1;
					break;

				case Side::South :
					acrossY = y + 1;
					break;

				case Side::West :
					acrossX = x - 1;
					break;
			}

			if ( const auto * across = layout.cell(acrossX, acrossY); across != nullptr && across->tile != nullptr )
			{
				// The pointer is borrowed from the layout, whose tiles must outlive the context. A
				// missing neighbour leaves the entry at its default.
				context.neighbours[own] = {across->tile.get(), across->rotation};
			}
		}

		return context;
	}

	bool
	Builder::buildTiles (const Layout & layout, const Relief & relief, const CellRange & range, const Vector3 & origin, std::vector< Shape > & shapes) const noexcept
	{
		SlotShapes sink{m_slots.size()};

		return this->buildTiles(layout, relief, range, origin, shapes, sink);
	}

	bool
	Builder::buildTiles (const Layout & layout, const Relief & relief, const CellRange & range, const Vector3 & origin, std::vector< Shape > & shapes, SlotShapes & sink) const noexcept
	{
		/* The region shapes get their bounds once, after the last merge, whatever ends the call. */
		using Assembler = Base::VertexFactory::ShapeAssembler< float, uint32_t >;
		std::vector< Assembler > assemblers;
		std::vector< bool > merged(shapes.size(), false);
		assemblers.reserve(shapes.size());

		for ( auto & shape : shapes )
		{
			assemblers.emplace_back(shape, Base::VertexFactory::BoundsUpdate::ByCaller);
		}

		// Runs before each return below, failures included, because the merges leave the bounds to
		// the caller.
		const auto updateBounds = [&shapes, &merged] {
			for ( size_t slot = 0; slot < shapes.size(); ++slot )
			{
				if ( merged[slot] )
				{
					shapes[slot].updateProperties();
				}
			}
		};

		for ( uint32_t y = range.y0; y < range.y1; ++y )
		{
			for ( uint32_t x = range.x0; x < range.x1; ++x )
			{
				const auto * cell = layout.cell(x, y);

				if ( cell == nullptr || cell->tile == nullptr )
				{
					TraceError{TracerTag} << "buildTiles(): the cell (" << x << ", " << y << ") holds no tile (validate the layout first) !";
					updateBounds();

					return false;
				}

				const auto & tile = *cell->tile;
				const auto context = this->makeContext(layout, relief, x, y);
				// Without this the previous tile's geometry would be merged again at this cell.
				sink.clear();

				if ( !tile.build(context, sink) )
				{
					TraceError{TracerTag} << "buildTiles(): the tile '" << tile.name() << "' refused to build at (" << x << ", " << y << ") !";
					updateBounds();

					return false;
				}

				// Overlays join the sink before the merge, in the tile's own space, so they turn
				// and move with it.
				if ( !m_zoneOverlays.empty() )
				{
					this->buildZoneOverlays(tile, context, sink);
				}

				// Taking the origin off the cell centre makes the vertices relative to the region;
				// instantiate() puts it back through the cursor.
				const auto transform = tileTransform(cell->rotation, context.centre - origin);
				const auto & cellShapes = sink.shapes();

				for ( size_t slot = 0; slot < cellShapes.size() && slot < assemblers.size(); ++slot )
				{
					if ( cellShapes[slot].triangles().empty() )
					{
						continue;
					}

					// On failure the tiles merged so far stay in the shapes; buildRegion clears
					// them when it next uses the scratch.
					if ( !assemblers[slot].merge(cellShapes[slot], transform, false) )
					{
						TraceError{TracerTag} << "buildTiles(): unable to merge the tile '" << tile.name() << "' at (" << x << ", " << y << ") !";
						updateBounds();

						return false;
					}

					merged[slot] = true;
				}
			}
		}

		updateBounds();

		return true;
	}
}
