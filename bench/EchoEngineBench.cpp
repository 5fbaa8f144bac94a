#include "tests/engine/echo/EngineRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

using morvin::EchoEngine;
using morvin::EngineSettings;

// Cost of the echo engine per 256-sample chunk at 48 kHz, the processor's chunk size, reported
// as ns per stereo frame. Denormals are flushed as in the processor's audio block.

using namespace morvin::test;

namespace
{
    constexpr int chunk = 256;

    EngineSettings defaults (morvin::EchoMode mode)
    {
        return modeDefaults (mode, 18000.0); // dotted eighths at 120 bpm
    }

    /** Tape with all three heads, pitch +7, space 100, drive 12 dB, duck 12 dB with a key. */
    EngineSettings heaviest()
    {
        return heaviestSettings (18000.0);
    }

    void runEngine (benchmark::State& state, const EngineSettings& s, bool withKey)
    {
        FlushToZeroScope ftz;
        EchoEngine engine;
        engine.prepare (sampleRate);
        std::mt19937 random (5);
        std::normal_distribution<float> noise (0.0f, 0.25f);
        Stereo in (chunk), key (chunk), out (chunk);
        for (size_t i = 0; i < chunk; ++i)
        {
            in.left[i] = noise (random);
            in.right[i] = noise (random);
            key.left[i] = key.right[i] = noise (random);
        }
        for (int warm = 0; warm < 200; ++warm)
            engine.process (in.left.data(), in.right.data(), out.left.data(), out.right.data(), chunk, s,
                            withKey ? key.left.data() : nullptr, withKey ? key.right.data() : nullptr);

        for (auto _ : state)
        {
            engine.process (in.left.data(), in.right.data(), out.left.data(), out.right.data(), chunk, s,
                            withKey ? key.left.data() : nullptr, withKey ? key.right.data() : nullptr);
            benchmark::DoNotOptimize (out.left.data());
            benchmark::ClobberMemory();
        }
        // Seconds per stereo frame (printed with its SI prefix, e.g. "80n" for 80 ns).
        state.counters["per_frame"] = benchmark::Counter (static_cast<double> (chunk),
                                                          benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
}

static void engineTapeDefault (benchmark::State& state) { runEngine (state, defaults (morvin::EchoMode::tape), false); }
static void engineBbdDefault (benchmark::State& state) { runEngine (state, defaults (morvin::EchoMode::bbd), false); }
static void engineDigitalDefault (benchmark::State& state) { runEngine (state, defaults (morvin::EchoMode::digital), false); }
static void engineReverseDefault (benchmark::State& state) { runEngine (state, defaults (morvin::EchoMode::reverse), false); }

static void engineDiffuseSpace100 (benchmark::State& state)
{
    auto s = defaults (morvin::EchoMode::diffuse);
    s.space = 1.0f;
    runEngine (state, s, false);
}

static void engineHeaviest (benchmark::State& state) { runEngine (state, heaviest(), true); }

// The heaviest setting's tails dying away in silence after a burst of noise (feedback 90 %,
// restarted every 4 s), with denormals flushed (argument 1) and without (0): the engine keeps
// what it stores clear of denormals itself, so both cost the same.
static void engineDecayingTails (benchmark::State& state)
{
    std::optional<FlushToZeroScope> ftz;
    if (state.range (0) != 0)
        ftz.emplace();
    EchoEngine engine;
    engine.prepare (sampleRate);
    const auto s = heaviest();
    std::mt19937 random (5);
    std::normal_distribution<float> noise (0.0f, 0.25f);
    Stereo burst (chunk), quiet (chunk), out (chunk);
    for (size_t i = 0; i < chunk; ++i)
    {
        burst.left[i] = noise (random);
        burst.right[i] = noise (random);
    }
    const int cycle = samples (4.0) / chunk;
    int c = 0;
    for (auto _ : state)
    {
        const auto& in = c < 20 ? burst : quiet;
        engine.process (in.left.data(), in.right.data(), out.left.data(), out.right.data(), chunk, s, in.left.data(), in.right.data());
        benchmark::DoNotOptimize (out.left.data());
        benchmark::ClobberMemory();
        c = c + 1 < cycle ? c + 1 : 0;
    }
    state.counters["per_frame"] = benchmark::Counter (static_cast<double> (chunk),
                                                      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (engineDecayingTails)->Arg (1)->Arg (0);

BENCHMARK (engineTapeDefault);
BENCHMARK (engineBbdDefault);
BENCHMARK (engineDigitalDefault);
BENCHMARK (engineDiffuseSpace100);
BENCHMARK (engineReverseDefault);
BENCHMARK (engineHeaviest);

namespace
{
    /** This thread's CPU time in seconds: a chunk's cost without the time the scheduler gave to
        other processes, which would otherwise decide the worst chunk on a busy machine. */
    double threadSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1.0e-9;
    }
}

// The chunk in which a clear empties the lines, against the average chunk: a note after
// 0.4 s of silence triggers each clear. worst_over_average is the slowest chunk of all, which
// the machine's own interruptions can set; position_worst_over_average takes each chunk of the
// cycle at its median over the cycles, so that what a clear itself costs shows.
static void engineClearWorstChunk (benchmark::State& state)
{
    FlushToZeroScope ftz;
    EchoEngine engine;
    engine.prepare (sampleRate);
    auto s = defaults (morvin::EchoMode::tape);
    s.clear = true;
    s.feedback = 0.8f;
    Stereo note (chunk), quiet (chunk), out (chunk);
    std::fill (note.left.begin(), note.left.end(), 0.5f);
    note.right = note.left;
    const int cycle = samples (0.4) / chunk + 4; // chunks of silence, then four of note

    double worst = 0.0, total = 0.0;
    int64_t chunks = 0;
    std::vector<std::vector<double>> byPosition (static_cast<size_t> (cycle));
    for (auto& times : byPosition)
        times.reserve (static_cast<size_t> (state.max_iterations));
    for (auto _ : state)
    {
        for (int c = 0; c < cycle; ++c)
        {
            const auto& in = c >= cycle - 4 ? note : quiet;
            const auto start = threadSeconds();
            engine.process (in.left.data(), in.right.data(), out.left.data(), out.right.data(), chunk, s, nullptr, nullptr);
            const auto seconds = threadSeconds() - start;
            benchmark::DoNotOptimize (out.left.data());
            worst = std::max (worst, seconds);
            total += seconds;
            ++chunks;
            byPosition[static_cast<size_t> (c)].push_back (seconds);
        }
    }
    const auto average = total / static_cast<double> (chunks);
    double positionWorst = 0.0, positionTotal = 0.0;
    for (auto& times : byPosition)
    {
        std::nth_element (times.begin(), times.begin() + static_cast<std::ptrdiff_t> (times.size() / 2), times.end());
        positionWorst = std::max (positionWorst, times[times.size() / 2]);
        positionTotal += times[times.size() / 2];
    }
    state.counters["average_chunk_us"] = average * 1.0e6;
    state.counters["worst_chunk_us"] = worst * 1.0e6;
    state.counters["worst_over_average"] = worst / average;
    state.counters["position_worst_over_average"] = positionWorst / (positionTotal / static_cast<double> (cycle));
}
BENCHMARK (engineClearWorstChunk)->Iterations (50)->Unit (benchmark::kMillisecond);

// The full five-minute soaks (the test suite runs them shorter). Select them with
// --benchmark_filter=Soak.
static void engineSoakRandomAutomation (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto result = soak (300.0, 1u, false);
        state.counters["clean"] = result.clean ? 1.0 : 0.0;
        state.counters["max_abs"] = result.maxAbs;
    }
}
static void engineSoakReverseFreeze (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto result = soak (300.0, 3u, true);
        state.counters["clean"] = result.clean ? 1.0 : 0.0;
        state.counters["max_abs"] = result.maxAbs;
    }
}
BENCHMARK (engineSoakRandomAutomation)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (engineSoakReverseFreeze)->Iterations (1)->Unit (benchmark::kSecond);
