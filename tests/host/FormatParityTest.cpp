// The VST3 and CLAP modules wrap the same processor: for the same input, parameter values and
// block size they must render the same audio. The VST3 module is loaded through the framework's
// VST3 hosting, the CLAP module through the test's own CLAP host.
#include "tests/host/ClapTestHost.h"
#include "tests/host/Vst3Loader.h"

namespace
{
    using morvin::test::loadVst3;

    /** Deterministic white noise in [-0.5, 0.5) from a linear congruential generator. */
    struct Noise
    {
        uint32_t state = 12345u;
        float next()
        {
            state = state * 1664525u + 1013904223u;
            return static_cast<float> (state >> 8) / 16777216.0f - 0.5f;
        }
    };
}

TEST (FormatParity, Vst3AndClapRenderTheSameAudio)
{
    auto vst3 = loadVst3();
    ASSERT_NE (vst3, nullptr);
    clap_test_host::Instance clap;
    ASSERT_NE (clap.plugin, nullptr);

    // The same settings, typed as a user would into either host.
    // clang-format off
    const std::pair<const char*, const char*> settings[] {
        { "Mode", "Digital" }, { "Time", "250" }, { "Feedback", "75" }, { "Mix", "50" }, { "Width", "150" },
    };
    // clang-format on

    for (const auto& [name, text] : settings)
    {
        for (auto* q : vst3->getParameters())
            if (q->getName (100) == name)
                q->setValue (q->getValueForText (text));

        double plain = 0.0;
        ASSERT_TRUE (clap.params->text_to_value (clap.plugin, clap.idOf (name), text, &plain)) << name;
        clap.set ({ { name, plain } });
    }

    constexpr int blockSize = 512;
    vst3->setPlayConfigDetails (2, 2, 48000.0, blockSize);
    vst3->prepareToPlay (48000.0, blockSize);
    ASSERT_TRUE (clap.activate (48000.0, blockSize));

    Noise noise;
    juce::MidiBuffer midi;
    for (int b = 0; b < 40; ++b)
    {
        clap_test_host::Block block (blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            const auto l = noise.next(), r = noise.next();
            block.inL[static_cast<size_t> (i)] = l;
            block.inR[static_cast<size_t> (i)] = r;
            buffer.setSample (0, i, l);
            buffer.setSample (1, i, r);
        }

        vst3->processBlock (buffer, midi);
        ASSERT_EQ (block.run (clap), CLAP_PROCESS_CONTINUE);

        for (int i = 0; i < blockSize; ++i)
        {
            ASSERT_EQ (buffer.getSample (0, i), block.outL[static_cast<size_t> (i)]) << "block " << b << " sample " << i;
            ASSERT_EQ (buffer.getSample (1, i), block.outR[static_cast<size_t> (i)]) << "block " << b << " sample " << i;
        }
    }

    vst3->releaseResources();
}
