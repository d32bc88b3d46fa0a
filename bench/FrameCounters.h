#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

using BenchClock = std::chrono::steady_clock;

// Time per stereo frame and speed against real time, as plain numbers so that they print
// without a unit suffix.
inline void setFrameCounters (benchmark::State& state, int blockSize, double sampleRate, BenchClock::duration elapsed)
{
    const double frames = (double) state.iterations() * blockSize;
    const double seconds = std::chrono::duration<double> (elapsed).count();
    state.counters["ns_per_frame"] = seconds * 1e9 / frames;
    state.counters["realtime_x"] = frames / sampleRate / seconds;
}
