/*
 * Times the per-block conversion of raw parameter values into the engine's settings, with sync and
 * ratioR at 1, time at 375 and a host tempo of 128.
 */
#include "engine/EngineSettings.h"

#include <benchmark/benchmark.h>

using morvin::EngineSettings;

// Cost of condensing the parameters into the engine's settings, once per block.
static void settingsSnapshot (benchmark::State& state)
{
    // The empty braces value-initialise every other parameter.
    morvin::ParameterValues values {};
    values[morvin::index (morvin::Param::sync)] = 1.0f;
    values[morvin::index (morvin::Param::time)] = 375.0f;
    values[morvin::index (morvin::Param::ratioR)] = 1.0f;
    morvin::BlockContext context;
    context.hostBpm = 128.0;

    for (auto _ : state)
    {
        EngineSettings settings;
        // Both the result and the filled settings pass through DoNotOptimize, so the conversion
        // cannot be dropped as unused.
        benchmark::DoNotOptimize (morvin::makeEngineSettings (settings, values, context));
        benchmark::DoNotOptimize (settings);
    }
}
BENCHMARK (settingsSnapshot);
