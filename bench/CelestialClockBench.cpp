/* The celestial clock's astronomy.
 * - An observation search for Mars over 400 days (57,600 samples every 10 minutes, from Paris) against libnova on the same
 *   samples: the sun's and Mars's equatorial coordinates (VSOP87) and their horizontal ones, Mars computed only when the
 *   sun is 12° down, as the clock does. Goal: the clock at most as slow as libnova.
 * - One running calendar cycle with the Moon and the eight planets: the time advanced and the whole sky applied. Goal: under
 *   1 % of a 60 Hz frame (167 µs); the counter "frameShare" gives the fraction (printed with SI prefixes: 1.8m is 0.18 %).
 * Measured on the shared 16-core machine (loaded): the search 160 to 240 ms against libnova's 18.3 s; a cycle 30 to 36 µs, about 0.2 %.
 * On a shared machine, repeat and compare medians: --benchmark_repetitions=9 --benchmark_report_aggregates_only=true */

#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <libnova/mars.h>
#include <libnova/solar.h>
#include <libnova/transform.h>

#include "Scenes/Component/CelestialClock.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/SceneTesting.hpp"

namespace
{
	using Ovl::Scenes::Component::CelestialClock;

	constexpr double Start{2460676.5};
	constexpr double Days{400.0};
	constexpr float Latitude{48.8566F};
	constexpr float Longitude{2.3522F};
	constexpr uint32_t Mars{2};
	constexpr double FrameSeconds{1.0 / 60.0};

	/* A calendar clock over Paris on a node of its own scene. */
	struct ClockScene
	{
		Ovl::Scenes::Scene scene{Ovl::Tests::makeScene("Sky", 100.0F)};
		std::shared_ptr< CelestialClock > clock;

		ClockScene ()
		{
			const auto node = scene.root()->createChild("ClockPivot");
			clock = std::make_shared< CelestialClock >("Clock", *node);

			CelestialClock::Options options;
			options.calendar = true;
			options.calendarInstant = Start;
			options.latitude = Latitude;
			options.longitude = Longitude;
			options.timeScale = 60.0F;
			clock->configure(options);
		}
	};

	void
	BM_FindObservationWindows_Clock (benchmark::State & state)
	{
		ClockScene sky;
		size_t windows = 0;

		for ( auto _ : state )
		{
			const auto found = sky.clock->findObservationWindows(Mars, Start, Days);
			windows = found.size();
			benchmark::DoNotOptimize(found.data());
		}

		state.counters["windows"] = static_cast< double >(windows);
		state.SetItemsProcessed(state.iterations() * static_cast< int64_t >(Days * CelestialClock::ObservationSamplesPerDay));
	}

	void
	BM_FindObservationWindows_Libnova (benchmark::State & state)
	{
		ln_lnlat_posn observer{Longitude, Latitude};
		const auto samples = static_cast< int >(std::ceil(Days * CelestialClock::ObservationSamplesPerDay));
		size_t windows = 0;

		for ( auto _ : state )
		{
			bool open = false;
			windows = 0;

			for ( int sample = 0; sample < samples; ++sample )
			{
				const double julianDay = Start + sample / CelestialClock::ObservationSamplesPerDay;
				ln_equ_posn equatorial{};
				ln_hrz_posn horizontal{};
				ln_get_solar_equ_coords(julianDay, &equatorial);
				ln_get_hrz_from_equ(&equatorial, &observer, julianDay, &horizontal);
				bool visible = horizontal.alt <= -12.0;

				if ( visible )
				{
					ln_get_mars_equ_coords(julianDay, &equatorial);
					ln_get_hrz_from_equ(&equatorial, &observer, julianDay, &horizontal);
					visible = horizontal.alt >= 10.0;
				}

				windows += (visible && !open) ? 1 : 0;
				open = visible;
			}

			benchmark::DoNotOptimize(windows);
		}

		state.counters["windows"] = static_cast< double >(windows);
		state.SetItemsProcessed(state.iterations() * samples);
	}

	void
	BM_RunningCalendarCycle (benchmark::State & state)
	{
		ClockScene sky;
		sky.clock->setRunning(true);

		for ( auto _ : state )
		{
			sky.clock->processLogics(sky.scene);
		}

		const auto sample = sky.clock->skyState();
		benchmark::DoNotOptimize(sample);
		state.counters["moons"] = sample.moonCount;
		state.counters["planets"] = sample.planetCount;
		state.counters["frameShare"] = benchmark::Counter(static_cast< double >(state.iterations()) * FrameSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	}
}

BENCHMARK(BM_FindObservationWindows_Clock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindObservationWindows_Libnova)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunningCalendarCycle)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
