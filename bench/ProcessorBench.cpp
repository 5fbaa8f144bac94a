#include "engine/MorvinProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <ctime>
#include <random>
#include <vector>

using morvin::EchoEngine;
using morvin::EngineSettings;

// The whole processor per stereo frame, per mode: the engine plus the processor's own mix,
// width, bypass and meter stage. Compare with the engine's own benchmark.
static void processorPerMode (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    MorvinProcessor p;

    auto set = [&p] (const char* id, float plain) {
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

namespace
{
    double threadSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1.0e-9;
    }
}

// What the processor costs above its engine: the same noise through the whole processor and
// through an engine of its own with the settings the processor reads, block by block in turn,
// each timed on this thread's CPU clock, so that the difference is the processor's own work
// (block prologue, settings, channels, the mixing stage, meters and output gate). Argument 0:
// the parameters settled; 1: mix, width and output move all the time, so every smoother runs.
static void processorAboveEngine (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    MorvinProcessor p;
    constexpr int blockSize = 512;
    constexpr int chunk = 256;
    constexpr double rate = 48000.0;
    p.prepareToPlay (rate, blockSize);
    const bool moving = state.range (0) != 0;

    auto set = [&p] (const char* id, float plain) {
        auto* r = p.parameters.getParameter (id);
        r->setValueNotifyingHost (r->convertTo0to1 (plain));
    };

    std::mt19937 gen (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            source.setSample (ch, i, noise (gen));
    std::vector<float> inL (blockSize), inR (blockSize), outL (chunk), outR (chunk);

    EchoEngine engine;
    engine.prepare (rate);
    juce::MidiBuffer midi;

    double processorSeconds = 0.0, engineSeconds = 0.0;
    int64_t frames = 0;
    int step = 0;
    for (auto _ : state)
    {
        if (moving)
        {
            // A new value every block: the smoothers (20 ms) never settle.
            ++step;
            set ("mix", 30.0f + 20.0f * static_cast<float> (step % 2));
            set ("width", 60.0f + 40.0f * static_cast<float> (step % 2));
            set ("output", -3.0f * static_cast<float> (step % 2));
        }

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, 0, blockSize);
        auto start = threadSeconds();
        p.processBlock (buffer, midi);
        processorSeconds += threadSeconds() - start;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        EngineSettings s;
        p.readSettings (s);
        std::copy_n (source.getReadPointer (0), blockSize, inL.begin());
        std::copy_n (source.getReadPointer (1), blockSize, inR.begin());
        start = threadSeconds();
        {
            juce::ScopedNoDenormals noDenormals;
            for (int offset = 0; offset < blockSize; offset += chunk)
                engine.process (inL.data() + offset, inR.data() + offset, outL.data(), outR.data(), chunk, s, nullptr, nullptr);
        }
        engineSeconds += threadSeconds() - start;
        benchmark::DoNotOptimize (outL.data());
        frames += blockSize;
    }

    const auto perFrame = [frames] (double seconds) { return seconds * 1.0e9 / static_cast<double> (frames); };
    state.counters["processor_ns"] = perFrame (processorSeconds);
    state.counters["engine_ns"] = perFrame (engineSeconds);
    state.counters["above_engine_ns"] = perFrame (processorSeconds - engineSeconds);
}
BENCHMARK (processorAboveEngine)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
