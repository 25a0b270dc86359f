#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Base/ThreadPool.hpp"
#include "Graphics/CloudShapeResource.hpp"
#include "Graphics/MoonSurfacePhotometry.hpp"

extern char ** environ;

/* The sky's CPU work against its references in the same run:
 * - MoonSurfacePhotometry::measure on a 2048 × 1024 RGB map, against python3-numpy computing the same table from the
 *   same cells with vectorised arrays (its own clock, the interpreter's start left out; goal: at most numpy's time);
 * - the worst cloud shape (256 voxels wide, 256 puffs) grown on the pool of every core against one thread (goal: 8×
 *   faster on 16 cores). */
namespace
{
	using Ovl::Graphics::CloudShapeResource;
	using Ovl::Graphics::MoonSurfacePhotometry;

	constexpr uint32_t MapWidth{2048};
	constexpr uint32_t MapHeight{1024};

	/* A surface with bright and dark regions in every channel, the same every run. */
	const MoonSurfacePhotometry::Pixmap &
	surfaceMap ()
	{
		static const auto map = [] {
			MoonSurfacePhotometry::Pixmap pixmap{MapWidth, MapHeight, Ovl::Base::PixelFactory::ChannelMode::RGB};
			uint32_t state{2024};

			for ( auto & value : pixmap.data() )
			{
				state = state * 1664525U + 1013904223U;
				value = static_cast< uint8_t >(60 + ((state >> 24) % 120));
			}

			return pixmap;
		}();

		return map;
	}

	/* The numpy peer: the same cells (128 × 256 block means of the linear luminance), the same near side, weights and
	 * Lommel-Seeliger table, each entry one vectorised sum over the cells. Prints its own elapsed seconds. */
	constexpr auto NumpyPeer{R"(
import numpy as np, sys, time
np.seterr(all="ignore")
w, h = int(sys.argv[2]), int(sys.argv[3])
raw = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, 3)
start = time.perf_counter()
lin = raw.astype(np.float64) / 255.0
b = 0.2126 * lin[:, :, 0] + 0.7152 * lin[:, :, 1] + 0.0722 * lin[:, :, 2]
n, m = min(h, 128), min(w, 256)
cells = b.reshape(n, h // n, m, w // m).mean(axis=(1, 3))
lat = (0.5 - (np.arange(n) + 0.5) / n) * np.pi
lon = ((np.arange(m) + 0.5) / m - 0.5) * 2.0 * np.pi
near = np.abs(lon) < np.pi / 2
LON, LAT = np.meshgrid(lon[near], lat)
N = np.stack([np.cos(LON) * np.cos(LAT), np.sin(LON) * np.cos(LAT), np.sin(LAT)], axis=-1).reshape(-1, 3)
wgt = (np.cos(LAT) ** 2 * np.cos(LON)).reshape(-1)
a = cells[:, near].reshape(-1)
mean = (a * wgt).sum() / wgt.sum()
step = np.deg2rad(5.0)
ls = -np.pi / 2 + step * np.arange(37)
lo = -np.pi + step * np.arange(73)
LO, LS = np.meshgrid(lo, ls)
S = np.stack([np.cos(LO) * np.cos(LS), np.sin(LO) * np.cos(LS), np.sin(LS)], axis=-1).reshape(-1, 3)
mu = N[:, 0]
mu0 = S @ N.T
valid = (mu0 > 0) & (mu[None, :] > 0)
factor = np.where(valid, mu0 / (mu[None, :] + np.where(valid, mu0, 1.0)), 0.0) * wgt[None, :]
A = factor.sum(axis=1)
B = (factor * a[None, :]).sum(axis=1)
table = np.where(A > 1e-9 * wgt.sum(), B / (mean * A), 1.0).reshape(37, 73)
print(time.perf_counter() - start)
)"};

	/* Runs a program with an argument vector, its output into a file; the exit status, or -1. */
	int
	run (const std::vector< std::string > & arguments, const std::filesystem::path & output)
	{
		std::vector< char * > argv;

		for ( const auto & argument : arguments )
		{
			argv.push_back(const_cast< char * >(argument.c_str()));
		}

		argv.push_back(nullptr);
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		pid_t child{0};
		const auto started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
		posix_spawn_file_actions_destroy(&actions);
		int status{0};

		return started && ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	void
	MoonMeasure (benchmark::State & state)
	{
		const auto & map = surfaceMap();

		for ( auto _ : state )
		{
			auto photometry = MoonSurfacePhotometry::measure(map, true);
			benchmark::DoNotOptimize(photometry);
		}
	}

	void
	MoonMeasureNumpy (benchmark::State & state)
	{
		const auto directory = std::filesystem::temp_directory_path() / ("ovalis-skybench-" + std::to_string(::getpid()));
		std::filesystem::create_directories(directory);
		const auto raw = directory / "map.rgb";
		const auto output = directory / "seconds.txt";
		std::ofstream{raw, std::ios::binary}.write(reinterpret_cast< const char * >(surfaceMap().data().data()), static_cast< std::streamsize >(surfaceMap().data().size()));

		for ( auto _ : state )
		{
			if ( run({"/usr/bin/python3", "-c", NumpyPeer, raw.string(), std::to_string(MapWidth), std::to_string(MapHeight)}, output) != 0 )
			{
				state.SkipWithError("python3-numpy did not run (scripts/setup.sh installs it)");
				break;
			}

			std::ifstream file{output};
			double seconds{0.0};
			file >> seconds;
			state.SetIterationTime(seconds);
		}

		std::filesystem::remove_all(directory);
	}

	CloudShapeResource::Parameters
	worstCloud ()
	{
		CloudShapeResource::Parameters parameters;
		parameters.resolution = 256;
		parameters.puffCount = 256;

		return parameters;
	}

	void
	CloudWorstOneThread (benchmark::State & state)
	{
		for ( auto _ : state )
		{
			auto grown = CloudShapeResource::grow(worstCloud());
			benchmark::DoNotOptimize(grown);
		}
	}

	void
	CloudWorstPool (benchmark::State & state)
	{
		Ovl::Base::ThreadPool pool{std::max(1U, std::thread::hardware_concurrency()) - 1};

		for ( auto _ : state )
		{
			auto grown = CloudShapeResource::grow(worstCloud(), &pool);
			benchmark::DoNotOptimize(grown);
		}
	}
}

BENCHMARK(MoonMeasure)->Unit(benchmark::kMillisecond);
BENCHMARK(MoonMeasureNumpy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(CloudWorstOneThread)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(CloudWorstPool)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
