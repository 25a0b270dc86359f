#pragma once

/* What the benchmarks that race a peer in the same run share: a reporter that keeps each case's median real time and
 * prints ours over the peer's against a goal at the end, and the start of the library with the benchmark's own
 * defaults ahead of the command line's flags. */

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

/** @brief One comparison: our case, the peer's, the ratio aimed at (0: printed for reference, without a goal), and what a reference compares when its names do not say it. */
struct RatioGoal
{
	const char * ours;
	const char * peer;
	double goal;
	const char * note{nullptr};
};

/** @brief The console reporter keeping the median of every repeated case, to print the ratios once the run is over. */
class MedianRatioReporter final : public benchmark::ConsoleReporter
{
	public:

		explicit MedianRatioReporter (std::vector< RatioGoal > goals) noexcept : m_goals{std::move(goals)} { }

		void
		ReportRuns (const std::vector< Run > & reports) override
		{
			for ( const auto & run : reports )
			{
				if ( !run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" )
				{
					/* A case of arguments is named with them: "BM_Case/4096". */
					const auto & name = run.run_name;
					m_medians[name.args.empty() ? name.function_name : name.function_name + "/" + name.args] = {run.GetAdjustedRealTime(), benchmark::GetTimeUnitString(run.time_unit)};
				}
			}

			ConsoleReporter::ReportRuns(reports);
		}

		/**
		 * @brief One line per comparison: the ratio of the medians and whether it meets its goal; then one line that
		 * sums the goals up. A goal whose case did not run (it failed, or was filtered out) counts as missed.
		 * @return True when every goal was met and every comparison, a reference's too, had both its sides.
		 */
		bool
		printRatios () const
		{
			size_t goals = 0;
			size_t met = 0;
			size_t unmeasured = 0;

			for ( const auto & [ours, peer, goal, note] : m_goals )
			{
				const auto oursFound = m_medians.find(ours);
				const auto peerFound = m_medians.find(peer);
				goals += goal > 0.0 ? 1 : 0;

				if ( oursFound == m_medians.end() || peerFound == m_medians.end() || peerFound->second.time <= 0.0 )
				{
					const char * missing = oursFound == m_medians.end() ? (peerFound == m_medians.end() ? "neither side has a median" : "our side has no median") : "the peer's side has no median";
					std::printf("%-36s %-34s no ratio (%s: it failed, was filtered out or ran once)%s\n", ours, peer, missing, goal > 0.0 ? ": goal MISSED" : "");
					++unmeasured;

					continue;
				}

				const auto & [oursTime, oursUnit] = oursFound->second;
				const auto & [peerTime, peerUnit] = peerFound->second;
				/* Both times in our case's unit: the cases of a comparison may be registered in different units. */
				const double peerInOursUnit = peerTime * unitScale(peerUnit) / unitScale(oursUnit);
				const double ratio = oursTime / peerInOursUnit;

				if ( goal <= 0.0 )
				{
					std::printf("%-36s %-34s ours / peer = %.2f (for reference%s%s; median real times %.3f %s / %.3f %s)\n", ours, peer, ratio, note != nullptr ? ": " : "",
						note != nullptr ? note : "", oursTime, oursUnit, peerInOursUnit, oursUnit);

					continue;
				}

				met += ratio <= goal ? 1 : 0;
				std::printf("%-36s %-34s ours / peer = %.2f (goal %.2g): %s (median real times %.3f %s / %.3f %s)\n", ours, peer, ratio, goal, ratio <= goal ? "met" : "MISSED",
					oursTime, oursUnit, peerInOursUnit, oursUnit);
			}

			if ( met == goals && goals > 0 )
			{
				std::printf("Goals: all %zu met.\n", goals);
			}
			else if ( met < goals )
			{
				std::printf("Goals: %zu of %zu MISSED.\n", goals - met, goals);
			}

			if ( unmeasured > 0 )
			{
				std::printf("Comparisons without a ratio: %zu (a case failed or was filtered out).\n", unmeasured);
			}

			std::fflush(stdout);

			return met == goals && unmeasured == 0;
		}

	private:

		struct Median
		{
			double time;
			const char * unit;
		};

		/** @brief Nanoseconds in one of the library's time units. */
		static
		double
		unitScale (const char * unit) noexcept
		{
			const std::string name{unit};

			return name == "s" ? 1e9 : (name == "ms" ? 1e6 : (name == "us" ? 1e3 : 1.0));
		}

		std::vector< RatioGoal > m_goals;
		std::map< std::string, Median > m_medians;
};

/** @brief Starts the library with the defaults first and the command line after, so that its flags win; false on a flag it does not know. */
inline
bool
initializeWithDefaults (int argc, char ** argv, std::vector< std::string > defaults)
{
	std::vector< char * > arguments{argv[0]};

	for ( auto & flag : defaults )
	{
		arguments.push_back(flag.data());
	}

	arguments.insert(arguments.end(), argv + 1, argv + argc);

	auto count = static_cast< int >(arguments.size());

	benchmark::Initialize(&count, arguments.data());

	return !benchmark::ReportUnrecognizedArguments(count, arguments.data());
}
