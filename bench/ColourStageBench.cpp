#include "engine/dsp/ColourStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using morvin::dsp::ColourStage;

// One block of 256 samples through the colour stage in each mode (2 + lofi is Digital with the
// sample-and-hold); setup runs once per block as the engine calls it.
static void colourStageProcess (benchmark::State& state)
{
    constexpr int blockSize = 256;
    const auto mode = morvin::echoModeOf (static_cast<int> (state.range (0)));
    const auto lofi = state.range (1) != 0;

    ColourStage stage;
    stage.prepare (48000.0, ColourStage::leftNoiseSeed);
    std::vector<float> block (blockSize);
    for (int i = 0; i < blockSize; ++i)
        block[static_cast<size_t> (i)] = 0.8f * std::sin (0.07f * static_cast<float> (i));

    for (auto _ : state)
    {
        stage.setup (mode, 6.0f, 4.0f, false, lofi, 0.375);
        for (auto& x : block)
            x = 0.999f * stage.processSample (x) + 0.3f;
        benchmark::ClobberMemory();
    }
    state.counters["per_sample"] = benchmark::Counter (blockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (colourStageProcess)
    ->ArgNames ({ "mode", "lofi" })
    ->Args ({ 0, 0 })
    ->Args ({ 1, 0 })
    ->Args ({ 2, 0 })
    ->Args ({ 2, 1 })
    ->Args ({ 3, 0 })
    ->Args ({ 4, 0 });
