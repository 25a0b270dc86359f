/*
 * Splits the copies of one renderable over cubic grid cells and gives each occupied cell a static
 * entity with one instanced visual, so that draw and shadow distances are set per cell and not for
 * the whole set. buildInstanceClusters() drives the steps: it filters the copies by position,
 * derives one edge for all cells, sorts the copies into cells, then creates an entity per cell.
 * The helpers exchange indices into the caller's copies, which must therefore stay unchanged
 * during the call. The skipped count starts in the filter and grows in the sort; the warning and
 * the summary both read it.
 */
#include "InstanceClusters.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <span>

#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Component/MultipleVisuals.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		constexpr auto TracerTag{"InstanceCluster"};

		using Frame = Base::Math::CartesianFrame< float >;
		using CellKey = std::array< int64_t, 3 >;

		/** @brief Whether a copy's position is finite and within the clustered range on every axis. */
		bool
		isPlaceable (const Frame & copy) noexcept
		{
			const auto & position = copy.position();

			return std::all_of(position.data(), position.data() + 3, [] (float coordinate) {
				// The bound also keeps later sums finite: a spread is at most 2e15 per axis, so
				// the area in cellEdge() stays at or below about 4e30.
				return std::isfinite(coordinate) && std::abs(coordinate) <= MaximumClusterCoordinate;
			});
		}

		/** @brief The cell edge from the copies' horizontal spread and the target per cell, held to the bounds. */
		float
		cellEdge (const std::vector< Frame > & copies, const std::vector< size_t > & placeable, const InstanceClusterOptions & options) noexcept
		{
			// The bounds start inverted so that the first copy sets both ends. The list must hold
			// at least one index, since its size divides the area below; the caller checks this.
			auto minimumX = std::numeric_limits< float >::max();
			auto maximumX = std::numeric_limits< float >::lowest();
			auto minimumZ = minimumX;
			auto maximumZ = maximumX;

			for ( const auto index : placeable )
			{
				const auto & copy = copies[index];
				minimumX = std::min(minimumX, copy.position()[0]);
				maximumX = std::max(maximumX, copy.position()[0]);
				minimumZ = std::min(minimumZ, copy.position()[2]);
				maximumZ = std::max(maximumZ, copy.position()[2]);
			}

			// Height plays no part here although the cells are cubes, so copies stacked over
			// several cells in Y give fewer per cell than the target.
			const auto area = static_cast< double >(maximumX - minimumX) * static_cast< double >(maximumZ - minimumZ);
			// For a spread of 100 by 400 with 4000 copies and a target of 1000, the edge is
			// sqrt(40000 * 1000 / 4000) = 100. Copies on a line along X or Z, or all at one point,
			// have no area and take the maximum edge.
			auto edge = area > 0.0 ?
				static_cast< float >(std::sqrt(area * static_cast< double >(options.targetInstancesPerCell) / static_cast< double >(placeable.size()))) :
				options.maximumCellSize;

			// The negated test also catches a NaN edge, which a plain "less than" would let
			// through.
			if ( !(edge >= options.minimumCellSize) )
			{
				return options.minimumCellSize;
			}

			return std::min(edge, options.maximumCellSize);
		}

		/**
		 * @brief The copies' indices by cell, in input order inside a cell, the cells in ascending key order. A copy whose
		 * key would leave the 64-bit range (a tiny edge far from the origin) is counted in skipped, not placed.
		 */
		std::map< CellKey, std::vector< size_t > >
		sortIntoCells (const std::vector< Frame > & copies, const std::vector< size_t > & placeable, float edge, size_t & skipped) noexcept
		{
			/* Below 2^62, a floored quotient converts to int64_t exactly. */
			constexpr auto KeyLimit{0x1p62};

			// The map is ordered, so the same copies and options number their cells the same way
			// on each call.
			std::map< CellKey, std::vector< size_t > > cells;

			for ( const auto index : placeable )
			{
				const auto & position = copies[index].position();
				CellKey key{};
				auto representable = true;

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					// Flooring keeps the cells equal around the origin: with an edge of 10, -3
					// goes to cell -1 and 3 to cell 0, where truncation would put both in cell 0.
					const auto cell = std::floor(static_cast< double >(position[axis]) / static_cast< double >(edge));

					// This test has to come before the cast, because converting a double outside
					// the int64_t range is undefined behaviour.
					if ( !(std::abs(cell) < KeyLimit) )
					{
						representable = false;

						break;
					}

					key[axis] = static_cast< int64_t >(cell);
				}

				if ( representable )
				{
					cells[key].push_back(index);
				}
				else
				{
					++skipped;
				}
			}

			return cells;
		}
	}

	size_t
	buildInstanceClusters (Scene & scene, const std::string & baseName, const std::shared_ptr< Graphics::Renderable::Abstract > & renderable, const std::vector< Frame > & copies, const InstanceClusterOptions & options) noexcept
	{
		if ( renderable == nullptr || copies.empty() )
		{
			return 0;
		}

		// The minimum is tested by negation so that NaN is refused too. A positive minimum keeps
		// the edge above zero, and the edge is a divisor in sortIntoCells().
		if ( options.targetInstancesPerCell == 0 || !(options.minimumCellSize > 0.0F) || options.minimumCellSize > options.maximumCellSize )
		{
			TraceError{TracerTag} << "Invalid clustering options: target " << options.targetInstancesPerCell << " per cell, bounds [" << options.minimumCellSize << ", " << options.maximumCellSize << "].";

			return 0;
		}

		std::vector< size_t > placeable;
		placeable.reserve(copies.size());

		for ( size_t index = 0; index < copies.size(); ++index )
		{
			if ( isPlaceable(copies[index]) )
			{
				placeable.push_back(index);
			}
		}

		// sortIntoCells() adds to this count by reference, so the cells must be built before the
		// count is tested or reported.
		auto skipped = copies.size() - placeable.size();
		// With nothing placeable, cellEdge() would divide by zero; the maximum then only serves
		// the text of the warning.
		const auto edge = placeable.empty() ? options.maximumCellSize : cellEdge(copies, placeable, options);
		const auto cells = sortIntoCells(copies, placeable, edge, skipped);

		if ( skipped > 0 )
		{
			TraceWarning{TracerTag} << baseName << ": " << skipped << " of the " << copies.size() << " copies are skipped (a position not finite, beyond " << MaximumClusterCoordinate << " or in no representable cell of " << edge << " units).";
		}

		size_t cellCount = 0;

		for ( const auto & [key, indices] : cells )
		{
			Base::Math::Vector< 3, float > centroid{};

			for ( const auto index : indices )
			{
				centroid += copies[index].position();
			}

			centroid /= static_cast< float >(indices.size());

			std::vector< Frame > localFrames;
			localFrames.reserve(indices.size());

			for ( const auto index : indices )
			{
				// Only the position moves; the rest of the frame is kept, as the entity's frame is
				// built from the centroid alone. Copies at X = 10 and X = 14 give a centroid of 12
				// and local positions of -2 and 2.
				auto local = copies[index];
				local.setPosition(local.position() - centroid);
				localFrames.push_back(local);
			}

			// The number is the count of cells created so far, not the grid key, so a cell whose
			// entity fails leaves its number to the next one.
			const auto entityName = baseName + "/cell-" + std::to_string(cellCount);
			const auto entity = scene.createStaticEntity(entityName, Frame{centroid});

			if ( entity == nullptr )
			{
				TraceWarning{TracerTag} << "Unable to create the entity of cell " << entityName << ".";

				continue;
			}

			/* A refused link drops the component; the entity stays. */
			entity->componentBuilder< Component::MultipleVisuals >(entityName + "/Visuals")
				.setup([&options] (Component::MultipleVisuals & visuals) {
					const auto instance = visuals.getRenderableInstance();

					if ( instance == nullptr )
					{
						return;
					}

					/* The instance stores a negative or NaN distance as 0: no limit. */
					instance->setShadowCastingDistance(options.shadowDistance);
					instance->setShadowLevelOfDetailBias(options.shadowLODBias);
					instance->setDrawDistances(0.0F, options.drawDistance);
				})
				.build(std::shared_ptr< const Graphics::Renderable::Abstract >{renderable}, std::span< const Frame >{localFrames}, options.lighting);

			++cellCount;
		}

		// Every copy that was not skipped sits in exactly one cell, so the subtraction gives the
		// total over all cells.
		const auto placed = copies.size() - skipped;

		TraceInfo{TracerTag} << baseName << ": " << placed << " instances split into " << cellCount << " cells of " << edge << " units (" << (cellCount > 0 ? placed / cellCount : 0) << " per cell on average).";

		return cellCount;
	}
}
