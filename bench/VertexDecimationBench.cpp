/* Level-of-detail reduction of a rolling patch of 100,352 triangles (open border, texture seam, two groups)
 * to 10 %: the quadric decimator against meshopt_simplify on the same mesh and ratio. Each run reports its
 * triangle count and the symmetric Hausdorff distance to the source as counters. */

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include "Base/VertexFactory/ShapeDecimator.hpp"
#include "Base/VertexFactory/ShapeSimplifier.hpp"
#include "Support/MeshSurface.hpp"

namespace
{
	using namespace Ovl::Base::VertexFactory;
	using TestShape = Shape< float, uint32_t >;

	constexpr float Ratio{0.1F};

	const TestShape &
	source ()
	{
		static const auto shape = Ovl::Tests::makeRollingPatch({224, 150, 80, true});

		return shape;
	}

	const Ovl::Tests::TriangleSoup &
	sourceSoup ()
	{
		static const auto soup = Ovl::Tests::soupOf(source());

		return soup;
	}

	void
	reportError (benchmark::State & state, const Ovl::Tests::TriangleSoup & result)
	{
		state.counters["triangles"] = static_cast< double >(result.indices.size() / 3);
		state.counters["hausdorff"] = Ovl::Tests::hausdorffDistance(sourceSoup(), result);
		state.counters["hausdorff_per_extent"] = state.counters["hausdorff"] / 2.0;
	}

	void
	BM_ShapeDecimator (benchmark::State & state)
	{
		const auto & shape = source();
		TestShape result;

		for ( auto _ : state )
		{
			result = ShapeDecimator< float, uint32_t >{shape, shape, Ratio}.decimate();
			benchmark::DoNotOptimize(result.triangles().data());
		}

		state.counters["source_triangles"] = static_cast< double >(shape.triangles().size());
		reportError(state, Ovl::Tests::soupOf(result));
	}

	void
	BM_MeshoptSimplify (benchmark::State & state)
	{
		const auto & shape = source();
		std::vector< uint32_t > indices;
		std::vector< float > positions;

		for ( const auto & triangle : shape.triangles() )
		{
			indices.insert(indices.end(), triangle.vertexIndices.begin(), triangle.vertexIndices.end());
		}

		for ( const auto & vertex : shape.vertices() )
		{
			positions.insert(positions.end(), {vertex.position[0], vertex.position[1], vertex.position[2]});
		}

		const auto target = 3 * static_cast< size_t >(std::round(static_cast< float >(shape.triangles().size()) * Ratio));
		std::vector< uint32_t > simplified(indices.size());
		size_t kept = 0;

		for ( auto _ : state )
		{
			kept = meshopt_simplify(simplified.data(), indices.data(), indices.size(), positions.data(), shape.vertices().size(), 12, target, 1.0F, 0, nullptr);
			benchmark::DoNotOptimize(simplified.data());
		}

		simplified.resize(kept);
		state.counters["source_triangles"] = static_cast< double >(shape.triangles().size());
		reportError(state, Ovl::Tests::soupOf(shape, simplified));
	}

	/* The group-wise simplification built on meshoptimizer, with its shape conversion. */
	void
	BM_SimplifyShape (benchmark::State & state)
	{
		const auto & shape = source();
		TestShape result;

		for ( auto _ : state )
		{
			result = *simplifyShape(shape, {Ratio, 1.0F, false});
			benchmark::DoNotOptimize(result.triangles().data());
		}

		state.counters["source_triangles"] = static_cast< double >(shape.triangles().size());
		reportError(state, Ovl::Tests::soupOf(result));
	}
}

BENCHMARK(BM_ShapeDecimator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshoptSimplify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimplifyShape)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
