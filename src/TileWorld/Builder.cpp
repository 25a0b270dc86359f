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
	}

	std::optional< uint32_t >
	Builder::declareSurface (SurfaceSlot slot) noexcept
	{
		if ( m_slots.size() >= MaximumSlots || slot.material == nullptr || !std::isfinite(slot.bounciness) || !std::isfinite(slot.stickiness) )
		{
			TraceError{TracerTag} << "declareSurface('" << slot.name << "'): refused (" << MaximumSlots << " slots at most, a material, finite contact values) !";

			return std::nullopt;
		}

		const auto index = static_cast< uint32_t >(m_slots.size());
		m_slots.push_back(std::move(slot));

		return index;
	}

	bool
	Builder::setPlinth (const PlinthParameters & parameters) noexcept
	{
		const bool finite = std::isfinite(parameters.depth) && std::isfinite(parameters.rimHeight) && std::isfinite(parameters.rimWidth);

		if ( parameters.slot >= m_slots.size() || !finite || parameters.depth < 0.0F || parameters.rimHeight < 0.0F || parameters.rimWidth <= 0.0F )
		{
			TraceError{TracerTag} << "setPlinth(): refused (an undeclared slot, or a negative / non-finite size) !";

			return false;
		}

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

		m_zoneOverlays.emplace_back(kind, slot);

		return true;
	}

	uint32_t
	Builder::regionCount (const Layout & layout) noexcept
	{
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
		CellSinks sinks;

		for ( uint32_t region = 0; region < count; ++region )
		{
			auto regionMeshes = this->buildRegion(layout, relief, region, sinks);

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
		CellSinks sinks;

		return this->buildRegion(layout, relief, region, sinks);
	}

	std::optional< std::vector< RegionMesh > >
	Builder::buildRegion (const Layout & layout, const Relief & relief, uint32_t region, CellSinks & sinks) const noexcept
	{
		if ( !relief.isSizedFor(layout) || region >= regionCount(layout) )
		{
			TraceError{TracerTag} << "buildRegion(" << region << "): the relief is not sized for the layout, or no such region !";

			return std::nullopt;
		}

		const auto range = regionRange(layout, region);
		const auto first = layout.cellCentre(range.x0, range.y0);
		const auto last = layout.cellCentre(range.x1 - 1, range.y1 - 1);
		const Vector3 origin{(first.x() + last.x()) * 0.5F, 0.0F, (first.z() + last.z()) * 0.5F};

		std::vector< Shape > shapes(m_slots.size());

		if ( !this->buildTiles(layout, relief, range, origin, shapes, sinks) )
		{
			TraceError{TracerTag} << "buildRegion(" << region << "): its tiles failed !";

			return std::nullopt;
		}

		if ( m_plinth.enabled && !m_slots.empty() && m_plinth.slot < m_slots.size() )
		{
			this->buildPlinth(layout, relief, range, origin, shapes[m_plinth.slot]);
		}

		std::vector< RegionMesh > meshes;

		for ( uint32_t slot = 0; slot < shapes.size(); ++slot )
		{
			if ( !shapes[slot].triangles().empty() )
			{
				meshes.push_back({std::move(shapes[slot]), origin, region, slot});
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
		context.seed = cellHash(x, y, m_seed);
		context.rotation = cell.rotation;

		for ( uint32_t own = 0; own < 4; ++own )
		{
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
				context.neighbours[own] = {across->tile.get(), across->rotation};
			}
		}

		return context;
	}

	bool
	Builder::buildTiles (const Layout & layout, const Relief & relief, const CellRange & range, const Vector3 & origin, std::vector< Shape > & shapes) const noexcept
	{
		CellSinks sinks;

		return this->buildTiles(layout, relief, range, origin, shapes, sinks);
	}

	bool
	Builder::buildTiles (const Layout & layout, const Relief & relief, const CellRange & range, const Vector3 & origin, std::vector< Shape > & shapes, CellSinks & sinks) const noexcept
	{
		/* Every tile first builds into a sink of its own (kept from region to region of a build, so their shapes keep
		 * their storage), up to the first cell that fails; the tiles before it then merge in order into shapes that
		 * were given room for them all, which get their bounds once; the failure is traced last, as it would be had
		 * each tile merged at once. */
		const auto width = range.x1 > range.x0 ? range.x1 - range.x0 : 0U;
		const auto cellCount = static_cast< size_t >(width) * (range.y1 > range.y0 ? range.y1 - range.y0 : 0U);
		const auto failure = this->buildCells(layout, relief, range, shapes.size(), sinks);
		const auto built = failure.has_value() ? failure->index : cellCount;

		this->reserveMerges(sinks, built, shapes);

		using Assembler = Base::VertexFactory::ShapeAssembler< float, uint32_t >;
		std::vector< Assembler > assemblers;
		std::vector< bool > merged(shapes.size(), false);
		assemblers.reserve(shapes.size());

		for ( auto & shape : shapes )
		{
			assemblers.emplace_back(shape, Base::VertexFactory::BoundsUpdate::ByCaller);
		}

		bool complete = true;

		for ( size_t index = 0; index < built && complete; ++index )
		{
			const uint32_t x = range.x0 + static_cast< uint32_t >(index % width);
			const uint32_t y = range.y0 + static_cast< uint32_t >(index / width);
			const auto & cell = *layout.cell(x, y);
			const auto transform = tileTransform(cell.rotation, layout.cellCentre(x, y) - origin);
			const auto & cellShapes = sinks[index].shapes();

			for ( size_t slot = 0; slot < cellShapes.size() && slot < assemblers.size(); ++slot )
			{
				if ( cellShapes[slot].triangles().empty() )
				{
					continue;
				}

				merged[slot] = true;

				if ( !assemblers[slot].merge(cellShapes[slot], transform, false) )
				{
					TraceError{TracerTag} << "buildTiles(): unable to merge the tile '" << cell.tile->name() << "' at (" << x << ", " << y << ") !";

					complete = false;

					break;
				}
			}
		}

		for ( size_t slot = 0; slot < shapes.size(); ++slot )
		{
			if ( merged[slot] )
			{
				shapes[slot].updateProperties();
			}
		}

		if ( complete && failure.has_value() )
		{
			const auto x = range.x0 + static_cast< uint32_t >(failure->index % width);
			const auto y = range.y0 + static_cast< uint32_t >(failure->index / width);

			switch ( failure->cause )
			{
				case CellFailure::Cause::NoTile :
					TraceError{TracerTag} << "buildTiles(): the cell (" << x << ", " << y << ") holds no tile (validate the layout first) !";
					break;

				case CellFailure::Cause::Refused :
					TraceError{TracerTag} << "buildTiles(): the tile '" << layout.cell(x, y)->tile->name() << "' refused to build at (" << x << ", " << y << ") !";
					break;

				case CellFailure::Cause::Unmergeable :
					TraceError{TracerTag} << "buildTiles(): unable to merge the tile '" << layout.cell(x, y)->tile->name() << "' at (" << x << ", " << y << ") !";
					break;
			}
		}

		return complete && !failure.has_value();
	}

	std::optional< Builder::CellFailure >
	Builder::buildCells (const Layout & layout, const Relief & relief, const CellRange & range, size_t mergedSlots, CellSinks & sinks) const noexcept
	{
		size_t index = 0;

		for ( uint32_t y = range.y0; y < range.y1; ++y )
		{
			for ( uint32_t x = range.x0; x < range.x1; ++x, ++index )
			{
				const auto * cell = layout.cell(x, y);

				if ( cell == nullptr || cell->tile == nullptr )
				{
					return CellFailure{index, CellFailure::Cause::NoTile};
				}

				if ( sinks.size() <= index )
				{
					sinks.emplace_back(m_slots.size());
				}

				auto & sink = sinks[index];
				const auto & tile = *cell->tile;
				const auto context = this->makeContext(layout, relief, x, y);
				sink.clear();

				if ( !tile.build(context, sink) )
				{
					return CellFailure{index, CellFailure::Cause::Refused};
				}

				if ( !m_zoneOverlays.empty() )
				{
					this->buildZoneOverlays(tile, context, sink);
				}

				for ( size_t slot = 0; slot < sink.shapes().size() && slot < mergedSlots; ++slot )
				{
					const auto & shape = sink.shapes()[slot];

					if ( !shape.triangles().empty() && !Base::VertexFactory::ShapeAssembler< float, uint32_t >::accepts(shape) )
					{
						return CellFailure{index, CellFailure::Cause::Unmergeable};
					}
				}
			}
		}

		return std::nullopt;
	}

	void
	Builder::reserveMerges (const CellSinks & sinks, size_t cellCount, std::vector< Shape > & shapes) noexcept
	{
		for ( size_t slot = 0; slot < shapes.size(); ++slot )
		{
			/* At most every source vertex, colour (the blank one for a source without colours) and triangle, and a
			 * half-edge per triangle side. */
			size_t vertices = 0;
			size_t colors = 0;
			size_t triangles = 0;

			for ( size_t index = 0; index < cellCount; ++index )
			{
				const auto & cellShapes = sinks[index].shapes();

				if ( slot < cellShapes.size() && !cellShapes[slot].triangles().empty() )
				{
					vertices += cellShapes[slot].vertices().size();
					colors += std::max< size_t >(cellShapes[slot].vertexColors().size(), 1);
					triangles += cellShapes[slot].triangles().size();
				}
			}

			if ( triangles == 0 )
			{
				continue;
			}

			auto & shape = shapes[slot];
			shape.vertices().reserve(shape.vertices().size() + vertices);
			shape.vertexColors().reserve(shape.vertexColors().size() + colors);
			shape.triangles().reserve(shape.triangles().size() + triangles);
			shape.edges().reserve(shape.edges().size() + 3 * triangles);
			shape.reserveConstructionIndexes(shape.vertices().size() + vertices, shape.vertexColors().size() + colors, shape.edges().size() + 3 * triangles);
		}
	}
}
