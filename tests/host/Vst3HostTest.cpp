// Loads the built MORVIN.vst3 bundle through the framework's VST3 hosting, as a host would.
#include "services/Version.h"
#include "tests/host/Vst3Loader.h"

#include <cmath>

#include <dlfcn.h>

using morvin::test::findParameter;

namespace
{
    // Every test loads at 48000 Hz with 512-sample blocks; when descriptionOut is given, it
    // receives the description the loader found.
    std::unique_ptr<juce::AudioPluginInstance> loadMorvin (juce::PluginDescription* descriptionOut = nullptr)
    {
        return morvin::test::loadVst3 (48000.0, 512, descriptionOut);
    }

    const juce::File& bundle = morvin::test::vst3Bundle();
}

TEST (Vst3Host, TheBundleDescribesMorvin)
{
    // Checked before loading, so a missing build fails with the bundle's path rather than with a
    // null instance.
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

    juce::PluginDescription d;
    auto p = loadMorvin (&d);
    ASSERT_NE (p, nullptr);

    EXPECT_EQ (d.name, "MORVIN");
    EXPECT_EQ (d.manufacturerName, "Zarn DSP");
    EXPECT_EQ (d.version, "1.0.3");
    // Matching both the literal and the generated constant means the bundle and the build's
    // version text must agree.
    EXPECT_EQ (d.version, morvin::versionText) << "the version the build generated";
    EXPECT_EQ (d.category, "Fx|Delay");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (p->getName(), "MORVIN");
    EXPECT_TRUE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_EQ (p->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p->getMainBusNumOutputChannels(), 2);
}

TEST (Vst3Host, ListsThe36ParametersInOrderWithTheirTexts)
{
    auto p = loadMorvin();
    ASSERT_NE (p, nullptr);

    const char* names[] {
        "Mode", "Routing", "Heads", "Pitch", "Lo-fi", "Time", "Note", "Sync", "Feel", "Right ratio",
        "Swing", "Push", "Feedback", "Time FX", "Low cut", "High cut", "Resonance", "Drive", "Age", "Bright",
        "Duck", "Smart duck", "Duck release", "Clear", "Duck source", "Throw", "Throw armed", "Freeze", "Send", "Space",
        "Size", "Width", "Mix", "Output", "Spill", "Bypass"
    };

    const auto& params = p->getParameters();
    // At least 36, not exactly: only the first 36 are checked, in order, by name, with 100 as the
    // longest name asked for.
    ASSERT_GE (params.size(), 36);
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ (params[i]->getName (100), names[i]) << i;

    // Texts the host shows for the defaults and for a few values set through the host.
    struct Case
    {
        const char* name;
        // Left empty, the default's text is read; otherwise this normalised value is set through
        // setValue before the text is read.
        std::optional<float> normalised;
        const char* expected;
    };
    // The cases run in order on one instance, so a value set by one case stays set for every case
    // after it.
    const Case cases[] {
        { "Time", std::nullopt, "375 ms" },
        { "Routing", std::nullopt, "Ping-pong" },
        { "Feedback", std::nullopt, "40 %" },
        { "Age", std::nullopt, "2.0" },
        { "High cut", 1.0f, "20.00 kHz" },
        { "Low cut", 0.0f, "20 Hz" },
        { "Output", 0.625f, "+3.0 dB" },
        { "Mode", 0.5f, "Digital" },
        { "Right ratio", 0.0f, "x0.25" },
    };

    for (const auto& c : cases)
    {
        auto* q = findParameter (*p, c.name);
        ASSERT_NE (q, nullptr) << c.name;
        if (c.normalised)
            q->setValue (*c.normalised);
        EXPECT_EQ (q->getCurrentValueAsText(), juce::String (c.expected)) << c.name;
    }
}

TEST (Vst3Host, AudioPassesThroughABlock)
{
    auto p = loadMorvin();
    ASSERT_NE (p, nullptr);

    // Two inputs and two outputs at the same rate and block size as prepareToPlay below.
    p->setPlayConfigDetails (2, 2, 48000.0, 512);
    p->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    for (int i = 0; i < 512; ++i)
    {
        buffer.setSample (0, i, 0.5f * std::sin (0.05f * static_cast<float> (i)));
        buffer.setSample (1, i, 0.25f * std::cos (0.03f * static_cast<float> (i)));
    }
    // A copy of the input, taken before processBlock overwrites the buffer in place.
    juce::AudioBuffer<float> input (buffer);
    juce::MidiBuffer midi;

    p->processBlock (buffer, midi);

    // At the defaults the dry signal passes at unity and the first repeat is 375 ms away,
    // so the first block leaves the plug-in unchanged.
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            worst = std::max (worst, std::abs (buffer.getSample (ch, i) - input.getSample (ch, i)));
    // The bound allows only float rounding, so any gain change or early repeat fails.
    EXPECT_LT (worst, 1.0e-6f);

    p->releaseResources();
}

TEST (Vst3Host, LoadingAndPlayingLoadsNoNetworkLibrary)
{
    // libcurl and its thirty-odd libraries are loaded by the first update check only, never by a
    // host's scan or an instance that plays.
    auto p = loadMorvin();
    ASSERT_NE (p, nullptr);
    // One silent block played, so the check covers an instance that has played, not only one that
    // was loaded.
    p->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    p->processBlock (buffer, midi);
    p->releaseResources();

    // With RTLD_NOLOAD, dlopen loads nothing and returns a handle only if the library is already
    // in the process, so null means it was never loaded.
    for (const char* library : { "libcurl.so.4", "libcurl-gnutls.so.4" })
        EXPECT_EQ (dlopen (library, RTLD_LAZY | RTLD_NOLOAD), nullptr) << library;
}
