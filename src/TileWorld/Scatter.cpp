#include "Scatter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <utility>

#include "Base/LargePages.hpp"
#include "CellHash.hpp"
#include "Tracer.hpp"

namespace Ovl::TileWorld
{
	namespace
	{
		constexpr float MinimumSpacing{0.25F};
		constexpr float MaximumJitter{0.5F};
		constexpr uint32_t MaximumMinimumPerZone{64};
		/* 4π and 2π as the nearest floats. */
		constexpr float MaximumStartAngle{12.566371F};
		constexpr float MaximumSweep{6.2831855F};

		/** @brief A point in a tile's own frame, in 1/32 of the tile side. */
		struct OwnPoint
		{
			float x{0.0F};
			float z{0.0F};
		};

		/** @brief Where a cell stands and how its tile is turned. */
		struct CellFrame
		{
			Placement::Vector3 centre;
			uint32_t x{0};
			uint32_t y{0};
			Rotation rotation{0};
			/* The tile side over 32, and half of it. */
			float unit{0.0F};
			float halfSize{0.0F};
		};

		/** @brief The random stream of a cell: its jitter and variant draws. */
		class CellStream final
		{
			public:

				CellStream (uint32_t x, uint32_t y, uint32_t seed) noexcept : m_engine{cellHash(x, y, seed)} { }

				/** @brief A value in [−1, 1) from the top 24 bits of the next output. */
				[[nodiscard]]
				float
				jitter () noexcept
				{
					const float value = 2.0F * (static_cast< float >(m_engine() >> 8) * 0x1.0p-24F) - 1.0F;

					return std::min(value, 0x1.FFFFFEp-1F);
				}

				/** @brief The next output unchanged. */
				[[nodiscard]]
				uint32_t variant () noexcept { return static_cast< uint32_t >(m_engine()); }

			private:

				std::mt19937 m_engine;
		};

		/** @brief Turns own points into placements and keeps them, up to the limit. */
		class Collector final
		{
			public:

				Collector (const Layout & layout, const Relief & relief, size_t expected) noexcept : m_layout{layout}, m_relief{relief}
				{
					m_placements.reserve(std::min(expected, MaximumPlacements));
					/* A million placements fill 36 MB: in large pages they are faulted in a few hundred times less often. */
					Base::adviseLargePages(m_placements.data(), m_placements.capacity() * sizeof(Placement));
				}

				/** @brief Places an own point of the cell in the world; false when the vector is full (traced). */
				[[nodiscard]]
				bool
				add (const CellFrame & frame, const OwnPoint & point, const std::array< float, 2 > & facing, uint32_t variant) noexcept
				{
					if ( m_placements.size() >= MaximumPlacements )
					{
						traceOverflow();

						return false;
					}

					const auto offset = turnToWorld(point.x * frame.unit - frame.halfSize, point.z * frame.unit - frame.halfSize, frame.rotation);
					Placement placement{
						.position = {frame.centre.x() + offset[0], 0.0F, frame.centre.z() + offset[1]},
						.facing = {facing[0], 0.0F, facing[1]},
						.variant = variant,
						.x = frame.x,
						.y = frame.y
					};
					placement.position.y() = m_relief.surfaceHeight(m_layout, placement.position).value_or(0.0F);
					m_placements.push_back(placement);

					return true;
				}

				[[nodiscard]]
				std::vector< Placement > take () noexcept { return std::move(m_placements); }

				static
				void
				traceOverflow () noexcept
				{
					TraceError{ScatterTracerTag} << "scatter(): more than " << MaximumPlacements << " points, refused !";
				}

			private:

				const Layout & m_layout;
				const Relief & m_relief;
				std::vector< Placement > m_placements;
		};

		/** @brief The nearest whole count of steps (halves away from zero) raised to a floor; 0 without usable length. */
		[[nodiscard]]
		double
		stepCount (double usable, double length, float spacing, uint32_t floor) noexcept
		{
			if ( !(usable > 0.0) )
			{
				return 0.0;
			}

			return std::max(std::round(length / static_cast< double >(spacing)), static_cast< double >(floor));
		}

		/**
		 * @brief How a rectangle zone is spread: its margin and usable extents in 1/32 units, and its columns and rows.
		 * The counts are kept in double: a tile size near the float range makes them far too large for an integer.
		 */
		struct RectanglePlan
		{
			float margin{0.0F};
			float extentX{0.0F};
			float extentZ{0.0F};
			double columns{0.0};
			double rows{0.0};

			RectanglePlan (const Zone & zone, const CellFrame & frame, const ScatterParameters & parameters) noexcept
				: margin{parameters.margin / frame.unit}, extentX{static_cast< float >(zone.width) - 2.0F * margin}, extentZ{static_cast< float >(zone.depth) - 2.0F * margin}
			{
				/* The least number of points lies along the longer side, X on a tie. */
				const bool deeper = zone.width < zone.depth;
				columns = stepCount(extentX, static_cast< double >(frame.unit) * extentX, parameters.spacing, deeper ? 1 : parameters.minimumPerZone);
				rows = stepCount(extentZ, static_cast< double >(frame.unit) * extentZ, parameters.spacing, deeper ? parameters.minimumPerZone : 1);
			}

			[[nodiscard]] double points () const noexcept { return columns * rows; }
		};

		/** @brief How an arc zone is spread at its mid radius (1/32 units); no point when the arc is not valid. */
		struct ArcPlan
		{
			float radius{0.0F};
			double count{0.0};

			ArcPlan (const Zone & zone, const CellFrame & frame, const ScatterParameters & parameters) noexcept
			{
				/* Written so that a NaN angle fails. */
				if ( zone.centreX > 32 || zone.centreZ > 32 || zone.innerRadius >= zone.outerRadius || !(std::abs(zone.startAngle) <= MaximumStartAngle) || !(zone.sweep > 0.0F && zone.sweep <= MaximumSweep) )
				{
					return;
				}

				radius = (static_cast< float >(zone.innerRadius) + static_cast< float >(zone.outerRadius)) * 0.5F;
				const double length = static_cast< double >(radius) * static_cast< double >(zone.sweep) * static_cast< double >(frame.unit) - 2.0 * static_cast< double >(parameters.margin);
				count = stepCount(length, length, parameters.spacing, parameters.minimumPerZone);
			}

			[[nodiscard]] double points () const noexcept { return count; }
		};

		/** @brief Spreads a rectangle zone in rows and columns; false when the limit is passed. */
		[[nodiscard]]
		bool
		scatterRectangle (const Zone & zone, const CellFrame & frame, const ScatterParameters & parameters, CellStream & stream, Collector & collector) noexcept
		{
			const RectanglePlan plan{zone, frame, parameters};

			if ( plan.points() == 0.0 )
			{
				return true;
			}

			const auto facing = sideDirection(worldSide(zone.side, frame.rotation));
			const auto columns = static_cast< uint32_t >(plan.columns);
			const auto rows = static_cast< uint32_t >(plan.rows);

			for ( uint32_t row = 0; row < rows; ++row )
			{
				for ( uint32_t column = 0; column < columns; ++column )
				{
					const float jitterX = stream.jitter();
					const float jitterZ = stream.jitter();
					const uint32_t variant = stream.variant();
					const OwnPoint point{
						static_cast< float >(zone.x) + plan.margin + (static_cast< float >(column) + 0.5F + parameters.jitter * jitterX) * plan.extentX / static_cast< float >(columns),
						static_cast< float >(zone.z) + plan.margin + (static_cast< float >(row) + 0.5F + parameters.jitter * jitterZ) * plan.extentZ / static_cast< float >(rows)
					};

					if ( !collector.add(frame, point, facing, variant) )
					{
						return false;
					}
				}
			}

			return true;
		}

		/** @brief Spreads an arc zone at its mid radius; invalid arcs are skipped; false when the limit is passed. */
		[[nodiscard]]
		bool
		scatterArc (const Zone & zone, const CellFrame & frame, const ScatterParameters & parameters, CellStream & stream, Collector & collector) noexcept
		{
			const ArcPlan plan{zone, frame, parameters};

			if ( plan.points() == 0.0 )
			{
				return true;
			}

			const float radius = plan.radius;
			const float angularMargin = parameters.margin / (frame.unit * radius);
			const auto points = static_cast< uint32_t >(plan.count);
			const float step = (zone.sweep - 2.0F * angularMargin) / static_cast< float >(points);

			for ( uint32_t index = 0; index < points; ++index )
			{
				const float jitter = stream.jitter();
				const uint32_t variant = stream.variant();
				const float angle = zone.startAngle + angularMargin + (static_cast< float >(index) + 0.5F + parameters.jitter * jitter) * step;
				const float cosine = std::cos(angle);
				const float sine = std::sin(angle);
				const OwnPoint point{static_cast< float >(zone.centreX) + radius * cosine, static_cast< float >(zone.centreZ) + radius * sine};
				/* Away from the centre, unless the zone faces inwards. */
				auto facing = turnToWorld(cosine, sine, frame.rotation);

				if ( zone.inward )
				{
					facing = {-facing[0], -facing[1]};
				}

				if ( !collector.add(frame, point, facing, variant) )
				{
					return false;
				}
			}

			return true;
		}

		/** @brief Whether the parameters take a zone, and as what: a rectangle or an arc. */
		[[nodiscard]]
		std::optional< ZoneShape >
		selected (const Zone & zone, const ScatterParameters & parameters) noexcept
		{
			if ( zone.kind != parameters.kind )
			{
				return std::nullopt;
			}

			switch ( parameters.filter )
			{
				case ZoneFilter::All :
					return zone.shape == ZoneShape::Rectangle ? ZoneShape::Rectangle : ZoneShape::Arc;

				case ZoneFilter::Rectangles :
					return zone.shape == ZoneShape::Rectangle ? std::optional{ZoneShape::Rectangle} : std::nullopt;

				case ZoneFilter::Arcs :
					return zone.shape == ZoneShape::Arc ? std::optional{ZoneShape::Arc} : std::nullopt;

				default :
					return std::nullopt;
			}
		}

		/** @brief Calls visit (cell frame, tile) for every cell holding a tile, row by row; stops when it returns false. */
		template< typename visitor_t >
		[[nodiscard]]
		bool
		forEachTiledCell (const Layout & layout, visitor_t && visit) noexcept
		{
			const float unit = layout.tileSize() / 32.0F;
			const float halfSize = layout.tileSize() * 0.5F;

			for ( uint32_t y = 0; y < layout.depth(); ++y )
			{
				for ( uint32_t x = 0; x < layout.width(); ++x )
				{
					const auto * cell = layout.cell(x, y);

					if ( cell->tile != nullptr && !visit(CellFrame{layout.cellCentre(x, y), x, y, cell->rotation, unit, halfSize}, *cell->tile) )
					{
						return false;
					}
				}
			}

			return true;
		}
	}

	std::optional< std::vector< Placement > >
	scatter (const Layout & layout, const Relief & relief, const ScatterParameters & parameters) noexcept
	{
		/* Written so that a NaN fails. */
		const bool spacingValid = std::isfinite(parameters.spacing) && parameters.spacing >= MinimumSpacing;
		const bool jitterValid = std::isfinite(parameters.jitter) && parameters.jitter >= 0.0F && parameters.jitter <= MaximumJitter;
		const bool marginValid = std::isfinite(parameters.margin) && parameters.margin >= 0.0F;

		if ( !spacingValid || !jitterValid || !marginValid || parameters.minimumPerZone > MaximumMinimumPerZone || !relief.isSizedFor(layout) )
		{
			TraceError{ScatterTracerTag} << "scatter(): refused (spacing ≥ " << MinimumSpacing << " m, jitter 0 to 0.5, a margin ≥ 0, a minimum per zone ≤ " << MaximumMinimumPerZone << ", the relief sized for the layout) !";

			return std::nullopt;
		}

		/* The points are counted first: a call that would pass the limit fails at once, and the result is reserved. */
		double total = 0.0;

		static_cast< void >(forEachTiledCell(layout, [&parameters, &total] (const CellFrame & frame, const TileInterface & tile) {
			for ( const auto & zone : tile.zones() )
			{
				if ( const auto shape = selected(zone, parameters); shape.has_value() )
				{
					total += *shape == ZoneShape::Rectangle ? RectanglePlan{zone, frame, parameters}.points() : ArcPlan{zone, frame, parameters}.points();
				}
			}

			return true;
		}));

		if ( total > static_cast< double >(MaximumPlacements) )
		{
			Collector::traceOverflow();

			return std::nullopt;
		}

		Collector collector{layout, relief, static_cast< size_t >(total)};

		const bool kept = forEachTiledCell(layout, [&parameters, &collector] (const CellFrame & frame, const TileInterface & tile) {
			CellStream stream{frame.x, frame.y, parameters.seed};

			for ( const auto & zone : tile.zones() )
			{
				const auto shape = selected(zone, parameters);

				if ( shape.has_value() && !(*shape == ZoneShape::Rectangle ? scatterRectangle(zone, frame, parameters, stream, collector) : scatterArc(zone, frame, parameters, stream, collector)) )
				{
					return false;
				}
			}

			return true;
		});

		if ( !kept )
		{
			return std::nullopt;
		}

		return collector.take();
	}
}
