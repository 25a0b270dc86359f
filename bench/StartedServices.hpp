#pragma once

/* What the benchmarks whose cases share one set of services for the whole program use to reach them. */

#include <benchmark/benchmark.h>

/**
 * @brief The program's one instance of the services, built at the first call, or null with the state skipped with the
 * failure when its flag ready is false (they did not start).
 */
template< typename services_t >
services_t *
startedServices (benchmark::State & state, const char * failure)
{
	static services_t instance;

	if ( !instance.ready )
	{
		state.SkipWithError(failure);

		return nullptr;
	}

	return &instance;
}
