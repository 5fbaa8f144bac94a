#include "engine/dsp/DelayLine.h"
#include "engine/dsp/ReadHead.h"
#include "engine/dsp/WowFlutter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

using morvin::dsp::DelayLine;
using morvin::dsp::ReadHead;
using morvin::dsp::WowFlutter;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    // Reported per processed sample: seconds per sample, printed in ns.
    void countSamples (benchmark::State& state)
    {
        state.counters["per_sample"] = benchmark::Counter (blockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    DelayLine mainLine()
    {
        DelayLine line;
        line.resize (8.3, sampleRate);
        for (int n = 0; n < line.mask + 1; ++n)
            line.write (std::sin (0.01f * static_cast<float> (n)));
        return line;
    }
} // namespace

// One cubic read and one write on an 8.3 s line, the delay fixed at 375 ms plus a fraction.
static void delayLineReadWriteFixed (benchmark::State& state)
{
    auto line = mainLine();
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto y = line.readCubic (18000.37);
            line.write (0.5f * y);
        }
        benchmark::ClobberMemory();
    }
    countSamples (state);
}
BENCHMARK (delayLineReadWriteFixed);

// The same with a delay that moves every sample (gliding or modulated heads).
static void delayLineReadWriteMoving (benchmark::State& state)
{
    auto line = mainLine();
    double delay = 18000.0;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            delay += 0.731;
            if (delay > 500000.0)
                delay = 18000.0;
            const auto y = line.readCubic (delay);
            line.write (0.5f * y);
        }
        benchmark::ClobberMemory();
    }
    countSamples (state);
}
BENCHMARK (delayLineReadWriteMoving);

// A head step with its time effect: Glide (one read) or Jump and Fade held in crossfades (two).
static void readHeadStep (benchmark::State& state)
{
    const auto fx = morvin::timeFxOf (static_cast<int> (state.range (0)));
    auto line = mainLine();
    ReadHead head;
    head.prepare (sampleRate);
    head.setImmediately (18000.0);
    const std::array<double, 2> targets { 18000.0, 24000.0 };
    size_t which = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            if (! head.crossfading)
                which ^= 1u;
            const auto y = head.step (line, targets[which], 0.25, fx);
            line.write (0.5f * y);
        }
        benchmark::ClobberMemory();
    }
    countSamples (state);
}
BENCHMARK (readHeadStep)->ArgName ("timeFx")->Arg (0)->Arg (1)->Arg (2);

static void wowFlutterNext (benchmark::State& state)
{
    WowFlutter wow;
    wow.prepare (sampleRate, 0.13);
    wow.setDepths (morvin::EchoMode::tape, 5.0f, 18000.0);
    for (auto _ : state)
    {
        double sum = 0.0;
        for (int i = 0; i < blockSize; ++i)
            sum += wow.next();
        benchmark::DoNotOptimize (sum);
    }
    countSamples (state);
}
BENCHMARK (wowFlutterNext);
