#include "engine/MorvinProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <random>

// The whole processor per stereo frame, per mode: the engine plus the processor's own mix,
// width, bypass and meter stage. Compare with the engine's own benchmark.
static void processorPerMode (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    MorvinProcessor p;

    auto set = [&p] (const char* id, float plain)
    {
        auto* r = p.parameters.getParameter (id);
        r->setValueNotifyingHost (r->convertTo0to1 (plain));
    };
    set ("mode", static_cast<float> (state.range (0)));
    set ("feedback", 70.0f);
    set ("space", 40.0f);
    set ("pitch", 7.0f);

    constexpr int blockSize = 512;
    p.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    std::mt19937 gen (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, noise (gen));

        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns_per_frame"] = benchmark::Counter (static_cast<double> (state.iterations() * blockSize),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (processorPerMode)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
