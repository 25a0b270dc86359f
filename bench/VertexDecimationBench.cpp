/* Level-of-detail reduction of rolling patches of 10,082, 100,352 and 1,002,528 triangles (open border,
 * texture seam, two groups) to 10 %: the quadric decimator against meshopt_simplify on the same mesh and
 * ratio. The argument is the patch's quads per side. Each run reports its triangle count and the symmetric
 * Hausdorff distance to the source as counters; the decimator's label is the fingerprint of its result, so that
 * a faster decimator can be shown to give the same shapes at every size.
 * Unless the command line says otherwise, every case runs 5 repetitions in random interleaving, so that the two
 * sides are measured over the same stretch of time on a machine whose speed drifts; compare the medians. The
 * first decimation of the process also pays for faulting in its working memory, which later ones reuse. */

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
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

	/* Quads per side of the three patches: 2 × cells² triangles each. */
	constexpr int64_t SmallCells{71};
	constexpr int64_t MediumCells{224};
	constexpr int64_t LargeCells{708};

	/* The patch of a size, its seam and group split at the same relative places for every size. */
	const TestShape &
	source (const benchmark::State & state)
	{
		static std::map< int64_t, TestShape > shapes;
		const auto cells = state.range(0);
		auto found = shapes.find(cells);

		if ( found == shapes.end() )
		{
			const auto n = static_cast< uint32_t >(cells);

			found = shapes.emplace(cells, Ovl::Tests::makeRollingPatch({n, n * 150 / 224, n * 80 / 224, true})).first;
		}

		return found->second;
	}

	const Ovl::Tests::TriangleSoup &
	sourceSoup (const benchmark::State & state)
	{
		static std::map< int64_t, Ovl::Tests::TriangleSoup > soups;
		auto found = soups.find(state.range(0));

		if ( found == soups.end() )
		{
			found = soups.emplace(state.range(0), Ovl::Tests::soupOf(source(state))).first;
		}

		return found->second;
	}

	void
	reportError (benchmark::State & state, const Ovl::Tests::TriangleSoup & result)
	{
		state.counters["triangles"] = static_cast< double >(result.indices.size() / 3);
		state.counters["hausdorff"] = Ovl::Tests::hausdorffDistance(sourceSoup(state), result);
		state.counters["hausdorff_per_extent"] = state.counters["hausdorff"] / 2.0;
	}

	void
	BM_ShapeDecimator (benchmark::State & state)
	{
		const auto & shape = source(state);
		TestShape result;

		for ( auto _ : state )
		{
			result = ShapeDecimator< float, uint32_t >{shape, shape, Ratio}.decimate();
			benchmark::DoNotOptimize(result.triangles().data());
		}

		char label[32];
		std::snprintf(label, sizeof(label), "fingerprint %016llx", static_cast< unsigned long long >(Ovl::Tests::shapeFingerprint(result)));
		state.SetLabel(label);
		state.counters["source_triangles"] = static_cast< double >(shape.triangles().size());
		reportError(state, Ovl::Tests::soupOf(result));
	}

	void
	BM_MeshoptSimplify (benchmark::State & state)
	{
		const auto & shape = source(state);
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
		const auto & shape = source(state);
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

BENCHMARK(BM_ShapeDecimator)->Unit(benchmark::kMillisecond)->Arg(SmallCells)->Arg(MediumCells)->Arg(LargeCells);
BENCHMARK(BM_MeshoptSimplify)->Unit(benchmark::kMillisecond)->Arg(SmallCells)->Arg(MediumCells)->Arg(LargeCells);
BENCHMARK(BM_SimplifyShape)->Unit(benchmark::kMillisecond)->Arg(SmallCells)->Arg(MediumCells)->Arg(LargeCells);

int
main (int argc, char ** argv)
{
	/* The defaults first: flags given on the command line come later and win. */
	std::vector< char * > arguments{argv[0]};
	std::string repetitions{"--benchmark_repetitions=5"};
	std::string interleaving{"--benchmark_enable_random_interleaving=true"};

	arguments.push_back(repetitions.data());
	arguments.push_back(interleaving.data());
	arguments.insert(arguments.end(), argv + 1, argv + argc);

	auto count = static_cast< int >(arguments.size());

	benchmark::Initialize(&count, arguments.data());

	if ( benchmark::ReportUnrecognizedArguments(count, arguments.data()) )
	{
		return 1;
	}

	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();

	return 0;
}
