#pragma once

/* The counter of the audio benchmarks: how many times real time an operation on a sound of this duration runs. */

#include <benchmark/benchmark.h>

inline
void
setAudioRate (benchmark::State & state, double seconds, const char * counter = "xRealTime")
{
	state.counters[counter] = benchmark::Counter(seconds * static_cast< double >(state.iterations()), benchmark::Counter::kIsRate);
}
