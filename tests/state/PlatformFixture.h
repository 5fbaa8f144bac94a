#pragma once

#include "engine/MorvinProcessor.h"
#include "state/MillisecondClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>

namespace morvin_test
{
    /** Counts the change messages a broadcaster sends it. */
    struct ChangeCounter final : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    /** A clock the test moves by hand. */
    class ManualClock final : public sundrel::MillisecondClock
    {
    public:
        double nowMs() const noexcept override { return now.load(); }
        void advance (double ms) noexcept { now.store (now.load() + ms); }

        std::atomic<double> now { 1000.0 };
    };

    /** A prepared processor whose platform reads a manual clock. The clock is declared first so it
        outlives the processor. */
    struct PlatformRig
    {
        explicit PlatformRig (double sampleRate = 48000.0, int blockSize = 512)
            : rate (sampleRate), block (blockSize)
        {
            processor = std::make_unique<MorvinProcessor>();
            processor->platform.setClock (clock);
            processor->setRateAndBufferSizeDetails (rate, block);
            processor->prepareToPlay (rate, block);
            buffer.setSize (2, block);
        }

        sundrel::Platform& platform() { return processor->platform; }

        /** Fills the buffer with constant `level` in both channels and runs one active block at
            the clock's current time, then advances the clock by the block's duration. */
        void runBlock (float level = 1.0f, int samples = -1)
        {
            samples = samples < 0 ? block : samples;
            buffer.setSize (2, samples, false, false, true);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, samples);
            processor->processBlock (buffer, midi);
            clock.advance (samples * 1000.0 / rate);
        }

        void setParameter (const char* id, float plain)
        {
            auto* p = processor->parameters.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (plain));
        }

        float plain (const char* id) const
        {
            return processor->parameters.getRawParameterValue (id)->load();
        }

        /** What the message thread's timers do between two user actions: the parameter tree
            flushes the values that changed (its own timer), then the platform's timer ticks. */
        void turnMessageThread()
        {
            [[maybe_unused]] const auto flushed = processor->parameters.copyState();
            processor->platform.timerCallback();
        }

        ManualClock clock;
        double rate;
        int block;
        std::unique_ptr<MorvinProcessor> processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    /** Counts the program changes the processor reports to the host. */
    struct HostSpy final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
        {
            if (d.programChanged)
                ++programChanges;
        }
        int programChanges = 0;
    };

} // namespace morvin_test
