/* The tile world against plain loops over the same data, in the same run.
 * - One relaxation sweep of a 512 × 512-cell relief (the largest lattice, 513 × 513 corners): constrain of a relief
 *   that already keeps its rules, so it reads every cell's limits, finds its kept list of 1,048,576 edge constraints
 *   up to date and sweeps it once, against one plain read of the same constraint list (both corners' heights and the
 *   limit of every edge, the worst excess kept). Goal: within 2×. For reference, the first relaxation of a copy of
 *   the relief, which writes the list anew before its sweep.
 * - A scatter of 1,000,000 points (40 × 25 cells of 40 m, a 32 × 20 zone each at spacing 1 m, half-step jitter, over
 *   a noise relief), against drawing the same count of outputs from one std::mt19937 as the scatter draws (three per
 *   point: two jitters and the variant). Goal: within 3×.
 * - The region meshes of a 64 × 64 layout of two-triangle tiles (4 m, over a noise relief, every cell turned by its
 *   own quarter turns): 64 regions of 128 triangles through the tiles' sinks and the region merges, against writing the
 *   same 24,576 vertices (position, normal, texture coordinates) into a plain vector. Goal: within 4×. For reference,
 *   the tiles' own builds alone (each into its emptied sink, no merge): the part of the build that the tiles spend.
 * Every case runs 5 repetitions in random interleaving unless the command line says otherwise; the ratios of the
 * medians are printed at the end. */

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "MedianRatios.hpp"
#include "TileWorld/Builder.hpp"
#include "TileWorld/BuilderTesting.hpp"
#include "TileWorld/Layout.hpp"
#include "TileWorld/Relief.hpp"
#include "TileWorld/Scatter.hpp"
#include "TileWorld/TileWorldTesting.hpp"

namespace
{
	using namespace Ovl::TileWorld;

	constexpr uint32_t ReliefCells{512};
	constexpr uint32_t ScatterColumns{40};
	constexpr uint32_t ScatterRows{25};
	constexpr size_t ScatterPoints{1000000};
	constexpr uint32_t GeometryCells{64};
	constexpr float GeometryTileSize{4.0F};

	/* 512 × 512 tiles of 16 m allowing a rise of 1 m per metre, 0.5 along their X edges, over 10 m of noise relaxed
	 * once: every edge then keeps its rule. */
	struct RelaxedRelief
	{
		Layout layout{Ovl::Tests::makeUniformLayout(ReliefCells, ReliefCells, 16.0F, Ovl::Tests::makeTile("slope", {}, {1.0F, 0.5F, SlopeAxis::X}))};
		Relief relief;

		RelaxedRelief ()
		{
			static_cast< void >(relief.generate(layout, {10.0F, 64.0F, 1}));
			static_cast< void >(relief.constrain(layout));
		}
	};

	RelaxedRelief &
	relaxedRelief ()
	{
		static RelaxedRelief relaxed;

		return relaxed;
	}

	void
	BM_ConstrainOneSweep (benchmark::State & state)
	{
		auto & [layout, relief] = relaxedRelief();
		ReliefReport report;

		for ( auto _ : state )
		{
			report = relief.constrain(layout);
			benchmark::DoNotOptimize(report);
		}

		if ( report.sweeps != 1 || !report.converged )
		{
			state.SkipWithError("the relief took more than one sweep");
		}

		state.counters["constraints"] = static_cast< double >(ReliefCells) * ReliefCells * 4.0;
	}

	void
	BM_ConstrainFirstOfACopy (benchmark::State & state)
	{
		const auto & [layout, relief] = relaxedRelief();
		ReliefReport report;

		for ( auto _ : state )
		{
			state.PauseTiming();
			Relief copy = relief;
			state.ResumeTiming();
			report = copy.constrain(layout);
			benchmark::DoNotOptimize(report);
		}

		if ( report.sweeps != 1 || !report.converged )
		{
			state.SkipWithError("the relief took more than one sweep");
		}
	}

	/* The constraint list as the relaxation holds it: two corner indices and a limit. */
	struct PlainConstraint
	{
		size_t first;
		size_t second;
		float maxDelta;
	};

	void
	BM_ReadConstraintList (benchmark::State & state)
	{
		const auto & [layout, relief] = relaxedRelief();
		const size_t width = layout.width() + 1;
		std::vector< PlainConstraint > constraints;
		constraints.reserve(static_cast< size_t >(ReliefCells) * ReliefCells * 4);

		for ( uint32_t y = 0; y < ReliefCells; ++y )
		{
			for ( uint32_t x = 0; x < ReliefCells; ++x )
			{
				const size_t corner = y * width + x;
				/* North and south edges under the axis slope of 0.5, west and east under the slope of 1. */
				constraints.push_back({corner, corner + 1, 8.0F});
				constraints.push_back({corner + width, corner + width + 1, 8.0F});
				constraints.push_back({corner, corner + width, 16.0F});
				constraints.push_back({corner + 1, corner + width + 1, 16.0F});
			}
		}

		const float * heights = relief.heights().data();

		for ( auto _ : state )
		{
			double worst = 0.0;

			for ( const auto & constraint : constraints )
			{
				const double difference = static_cast< double >(heights[constraint.first]) - static_cast< double >(heights[constraint.second]);
				worst = std::max(worst, std::abs(difference) - static_cast< double >(constraint.maxDelta));
			}

			benchmark::DoNotOptimize(worst);
		}

		state.counters["constraints"] = static_cast< double >(constraints.size());
	}

	/* 40 × 25 cells of 40 m (unit 1.25 m): a zone of 32 × 20 units at spacing 1 m holds 40 × 25 points. */
	struct ScatterField
	{
		Layout layout;
		Relief relief;

		ScatterField ()
		{
			Zone zone;
			zone.width = 32;
			zone.depth = 20;
			const auto tile = Ovl::Tests::makeTile("field", {}, {}, {zone});
			layout = Ovl::Tests::makeUniformLayout(ScatterColumns, ScatterRows, 40.0F, tile);
			static_cast< void >(relief.generate(layout, {6.0F, 120.0F, 2}));
		}
	};

	void
	BM_Scatter (benchmark::State & state)
	{
		static const ScatterField field;
		const ScatterParameters parameters{.spacing = 1.0F, .jitter = 0.5F, .seed = 3};
		size_t count = 0;

		for ( auto _ : state )
		{
			const auto placements = scatter(field.layout, field.relief, parameters);
			count = placements.has_value() ? placements->size() : 0;
			benchmark::DoNotOptimize(count);
		}

		if ( count != ScatterPoints )
		{
			state.SkipWithError("the scatter did not give a million points");
		}

		state.counters["points"] = static_cast< double >(count);
	}

	void
	BM_DrawMersenneTwister (benchmark::State & state)
	{
		std::mt19937 engine{3};

		for ( auto _ : state )
		{
			uint32_t mixed = 0;

			for ( size_t draw = 0; draw < ScatterPoints * 3; ++draw )
			{
				mixed ^= static_cast< uint32_t >(engine());
			}

			benchmark::DoNotOptimize(mixed);
		}

		state.counters["outputs"] = static_cast< double >(ScatterPoints * 3);
	}

	/* 64 × 64 two-triangle tiles turned cell by cell over 6 m of noise, one slot. */
	struct TiledGround
	{
		Layout layout{Ovl::Tests::layoutOf(GeometryCells, GeometryCells, GeometryTileSize, Ovl::Tests::makeBuildingTile("ground", Ovl::Tests::twoTriangleBuild()), [] (uint32_t x, uint32_t y) { return static_cast< Rotation >((x + 3 * y) % 4); })};
		Relief relief{Ovl::Tests::noiseRelief(layout, 6.0F, 4)};
		Builder builder{Ovl::Tests::builderWith({"ground"})};
	};

	const TiledGround &
	tiledGround ()
	{
		static const TiledGround ground;

		return ground;
	}

	void
	BM_BuildGeometry (benchmark::State & state)
	{
		const auto & ground = tiledGround();
		size_t triangles = 0;

		for ( auto _ : state )
		{
			const auto meshes = ground.builder.buildGeometry(ground.layout, ground.relief);
			triangles = 0;

			for ( size_t index = 0; meshes.has_value() && index < meshes->size(); ++index )
			{
				triangles += (*meshes)[index].shape.triangles().size();
			}

			benchmark::DoNotOptimize(triangles);
		}

		if ( triangles != static_cast< size_t >(GeometryCells) * GeometryCells * 2 )
		{
			state.SkipWithError("the layout did not give two triangles per cell");
		}

		state.counters["vertices"] = static_cast< double >(triangles * 3);
	}

	/* What the region merges start from: every cell's tile building once into a sink of one slot, emptied before each
	 * tile, from the context the builder gives it (heights in the tile's own order, centre, size, cell, rotation); no
	 * merge, no region. */
	void
	BM_TileBuildsAlone (benchmark::State & state)
	{
		const auto & ground = tiledGround();
		const auto & layout = ground.layout;
		SlotShapes sink{1};
		size_t triangles = 0;

		for ( auto _ : state )
		{
			triangles = 0;

			for ( uint32_t y = 0; y < GeometryCells; ++y )
			{
				for ( uint32_t x = 0; x < GeometryCells; ++x )
				{
					const auto & cell = *layout.cell(x, y);
					const auto worldHeights = ground.relief.cellHeights(x, y);
					TileContext context;
					context.centre = layout.cellCentre(x, y);
					context.tileSize = layout.tileSize();
					context.x = x;
					context.y = y;
					context.rotation = cell.rotation;

					for ( uint32_t own = 0; own < 4; ++own )
					{
						context.heights[own] = worldHeights[worldCorner(own, cell.rotation)];
					}

					sink.clear();

					if ( cell.tile->build(context, sink) )
					{
						triangles += sink.shapes()[0].triangles().size();
					}
				}
			}

			benchmark::DoNotOptimize(triangles);
		}

		if ( triangles != static_cast< size_t >(GeometryCells) * GeometryCells * 2 )
		{
			state.SkipWithError("the tiles did not give two triangles each");
		}
	}

	void
	BM_WriteTileVertices (benchmark::State & state)
	{
		using Vertex = Shape::Vertex;
		using Vector3 = RegionMesh::Vector3;

		const auto & ground = tiledGround();
		const float half = GeometryTileSize * 0.5F;
		std::vector< Vertex > vertices;
		vertices.reserve(static_cast< size_t >(GeometryCells) * GeometryCells * 6);

		for ( auto _ : state )
		{
			vertices.clear();

			for ( uint32_t y = 0; y < GeometryCells; ++y )
			{
				for ( uint32_t x = 0; x < GeometryCells; ++x )
				{
					const auto heights = ground.relief.cellHeights(x, y);
					const auto centre = ground.layout.cellCentre(x, y);
					const Vector3 northWest{centre.x() - half, heights[0], centre.z() - half};
					const Vector3 northEast{centre.x() + half, heights[1], centre.z() - half};
					const Vector3 southEast{centre.x() + half, heights[2], centre.z() + half};
					const Vector3 southWest{centre.x() - half, heights[3], centre.z() + half};

					for ( const auto & corner : {northWest, southWest, southEast, northWest, southEast, northEast} )
					{
						vertices.emplace_back(corner, Vector3{0.0F, 1.0F, 0.0F}, Vector3{corner.x(), corner.z(), 0.0F});
					}
				}
			}

			benchmark::DoNotOptimize(vertices.data());
			benchmark::ClobberMemory();
		}

		state.counters["vertices"] = static_cast< double >(vertices.size());
	}
}

BENCHMARK(BM_ConstrainOneSweep)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ConstrainFirstOfACopy)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ReadConstraintList)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_Scatter)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_DrawMersenneTwister)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BuildGeometry)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_TileBuildsAlone)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_WriteTileVertices)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	/* A goal of 0: a reference without a goal. */
	MedianRatioReporter reporter{{
		{"BM_ConstrainOneSweep", "BM_ReadConstraintList", 2.0},
		{"BM_ConstrainFirstOfACopy", "BM_ReadConstraintList", 0.0},
		{"BM_Scatter", "BM_DrawMersenneTwister", 3.0},
		{"BM_BuildGeometry", "BM_WriteTileVertices", 4.0},
		{"BM_TileBuildsAlone", "BM_WriteTileVertices", 0.0}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
