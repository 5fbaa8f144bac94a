#include "engine/dsp/DelayLine.h"
#include "engine/dsp/PitchShifter.h"
#include "engine/dsp/RealFft.h"
#include "engine/dsp/ReverseReader.h"
#include "engine/dsp/SpaceNetwork.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <random>
#include <vector>

using morvin::dsp::DelayLine;
using morvin::dsp::PitchShifter;
using morvin::dsp::RealFft;
using morvin::dsp::ReverseReader;
using morvin::dsp::SpaceNetwork;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    // Reported per stereo sample (both sides): seconds per stereo sample, printed in ns.
    void countStereoSamples (benchmark::State& state)
    {
        state.counters["per_stereo_sample"] = benchmark::Counter (blockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    struct NoiseBlock
    {
        std::array<float, blockSize> left {}, right {};

        NoiseBlock()
        {
            std::mt19937 generator (1);
            std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
            for (int i = 0; i < blockSize; ++i)
            {
                left[static_cast<std::size_t> (i)] = noise (generator);
                right[static_cast<std::size_t> (i)] = noise (generator);
            }
        }
    };
} // namespace

// The space network on a noise pair at full mix; the argument is "size" in percent.
static void spaceNetwork (benchmark::State& state)
{
    SpaceNetwork network;
    network.prepare (sampleRate);
    network.setSize (static_cast<float> (state.range (0)) / 100.0f);
    const NoiseBlock input;

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            float l = input.left[static_cast<std::size_t> (i)], r = input.right[static_cast<std::size_t> (i)];
            network.process (l, r, 1.0f);
            benchmark::DoNotOptimize (l);
            benchmark::DoNotOptimize (r);
        }
    }
    countStereoSamples (state);
}
BENCHMARK (spaceNetwork)->Arg (0)->Arg (50)->Arg (100);

// Two pitch shifters (one per side) at +7 semitones.
static void pitchShifterPair (benchmark::State& state)
{
    std::array<PitchShifter, 2> shifters;
    for (auto& shifter : shifters)
    {
        shifter.prepare (sampleRate, &shifter == &shifters[1] ? 0.5 : 0.0); // as the engine staggers them
        shifter.ratio = std::pow (2.0, 7.0 / 12.0);
    }
    const NoiseBlock input;

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            benchmark::DoNotOptimize (shifters[0].process (input.left[static_cast<std::size_t> (i)]));
            benchmark::DoNotOptimize (shifters[1].process (input.right[static_cast<std::size_t> (i)]));
        }
    }
    countStereoSamples (state);
}
BENCHMARK (pitchShifterPair);

// The transforms of one frame of the pitch shifter at 48 kHz (4096 samples of noise), forward and
// back: each shifter runs one pair per quarter frame.
static void realFftForwardAndInverse (benchmark::State& state)
{
    constexpr int frameSize = 4096;
    RealFft fft;
    fft.prepare (frameSize);
    std::vector<float> frame (frameSize), re (frameSize / 2 + 1), im (frameSize / 2 + 1), back (frameSize);
    std::mt19937 generator (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (auto& x : frame)
        x = noise (generator);

    for (auto _ : state)
    {
        fft.forward (frame.data(), re.data(), im.data());
        fft.inverse (re.data(), im.data(), back.data());
        benchmark::DoNotOptimize (back.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (realFftForwardAndInverse);

// The same pair per 256-sample chunk, average against worst: each shifter transforms, moves and
// transforms back a frame within one sample in every 1024 (a quarter frame at 48 kHz), so the
// chunks that hold one cost more. The argument is the interval in semitones.
static void pitchShifterPairWorstChunk (benchmark::State& state)
{
    std::array<PitchShifter, 2> shifters;
    for (auto& shifter : shifters)
    {
        shifter.prepare (sampleRate, &shifter == &shifters[1] ? 0.5 : 0.0); // as the engine staggers them
        shifter.ratio = std::pow (2.0, static_cast<double> (state.range (0)) / 12.0);
    }
    const NoiseBlock input;
    const auto threadSeconds = [] {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1.0e-9;
    };

    double worst = 0.0, total = 0.0;
    int64_t chunks = 0;
    for (auto _ : state)
    {
        const auto start = threadSeconds();
        for (int i = 0; i < blockSize; ++i)
        {
            benchmark::DoNotOptimize (shifters[0].process (input.left[static_cast<std::size_t> (i)]));
            benchmark::DoNotOptimize (shifters[1].process (input.right[static_cast<std::size_t> (i)]));
        }
        const auto seconds = threadSeconds() - start;
        worst = std::max (worst, seconds);
        total += seconds;
        ++chunks;
    }
    state.counters["average_chunk_us"] = total / static_cast<double> (chunks) * 1.0e6;
    state.counters["worst_chunk_us"] = worst * 1.0e6;
}
BENCHMARK (pitchShifterPairWorstChunk)->Arg (12)->Arg (1)->Arg (-12)->Iterations (4000);

// Two reverse readers on 8.3 s main lines at a 500 ms delay and +12 semitones, with the
// write that follows each read in the engine.
static void reverseReaderPair (benchmark::State& state)
{
    constexpr double delay = 0.5 * sampleRate;
    const auto ratio = 2.0;
    std::array<DelayLine, 2> lines;
    std::array<ReverseReader, 2> readers;
    const NoiseBlock input;
    for (std::size_t side = 0; side < 2; ++side)
    {
        lines[side].resize (8.3, sampleRate);
        for (int n = 0; n < lines[side].mask + 1; ++n)
            lines[side].write (input.left[static_cast<std::size_t> (n % blockSize)]);
        readers[side].start (lines[side], delay, ratio, sampleRate);
    }

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            for (std::size_t side = 0; side < 2; ++side)
            {
                const auto out = readers[side].read (lines[side], delay, ratio, sampleRate);
                benchmark::DoNotOptimize (out);
                lines[side].write (0.5f * out + input.right[static_cast<std::size_t> (i)]);
            }
    }
    countStereoSamples (state);
}
BENCHMARK (reverseReaderPair);
