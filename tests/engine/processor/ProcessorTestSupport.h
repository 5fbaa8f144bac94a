#pragma once

#include "engine/MorvinProcessor.h"

#include <random>

/** What the processor's own tests share: setting a parameter as a host does, and a test noise. */
namespace morvin_test
{
    /** Sets the parameter with that id to a plain value, as a host's automation does. */
    inline void setPlain (MorvinProcessor& p, const char* id, float plain)
    {
        auto* r = p.parameters.getParameter (id);
        r->setValueNotifyingHost (r->convertTo0to1 (plain));
    }

    /** Uniform noise between -level and level in every channel, the same for the same seed. */
    inline juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed, float level = 0.5f)
    {
        std::mt19937 gen (seed);
        std::uniform_real_distribution<float> d (-level, level);
        juce::AudioBuffer<float> b (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                b.setSample (ch, i, d (gen));
        return b;
    }
}
