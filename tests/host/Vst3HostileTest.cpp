// A hostile or careless host, through the built MORVIN.vst3: crafted and forged state chunks,
// state set from the host's own thread while the module applies parameter changes on its
// message thread and audio runs, values that are no number, absurd sample rates.
#include "tests/host/Vst3Loader.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>

using morvin::test::findParameter;
using morvin::test::loadVst3;

namespace
{
    const juce::String wrapperMarker { "JUCEPrivateData" };

    /** The chunk the module's component keeps in a host's project. */
    juce::MemoryBlock componentChunk (juce::AudioPluginInstance& p)
    {
        juce::MemoryBlock hostState;
        p.getStateInformation (hostState);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
        juce::MemoryBlock chunk;

        if (xml != nullptr)
            if (const auto* component = xml->getChildByName ("IComponent"))
                chunk.fromBase64Encoding (component->getAllSubText());

        return chunk;
    }

    /** Hands a component chunk to the module as a host restoring a project does. */
    void setComponentChunk (juce::AudioPluginInstance& p, const juce::MemoryBlock& chunk)
    {
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (state, block);
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    /** The plug-in's XML text inside a chunk: the block "VC2!", length, text, zero, then the
        wrapper's trailer. */
    juce::String stateTextOf (const juce::MemoryBlock& chunk)
    {
        if (chunk.getSize() < 9)
            return {};

        const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (chunk.getData()) == 0x21324356u
                                                  ? juce::ByteOrder::littleEndianInt (static_cast<const char*> (chunk.getData()) + 4)
                                                  : 0u);
        return juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()) + 8, std::min (length, static_cast<int> (chunk.getSize()) - 8));
    }

    /** A chunk as the module writes one: the block around a text, then the wrapper's trailer
        (8 bytes, a 64-bit length, the marker). */
    juce::MemoryBlock chunkAround (const std::string& text, std::uint32_t lengthField, std::uint64_t trailerLength)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (lengthField));
        out.write (text.data(), text.size());
        out.writeByte (0);
        out.writeInt64 (0);
        out.writeInt64 (static_cast<juce::int64> (trailerLength));
        out << wrapperMarker;
        return out.getMemoryBlock();
    }

    juce::MemoryBlock chunkAround (const std::string& text)
    {
        return chunkAround (text, static_cast<std::uint32_t> (text.size()), 0);
    }
}

TEST (Vst3Hostile, CraftedAndForgedChunksAreRefusedWithoutACrash)
{
    auto p = loadVst3();
    ASSERT_NE (p, nullptr);
    const auto before = componentChunk (*p);
    ASSERT_TRUE (stateTextOf (before).startsWith ("<?xml"));

    const std::string open = "<MORVIN presetName=\"Evil\"><PARAM id=\"mix\" value=\"99\"/>";
    const auto nested = (juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000)).toStdString();

    // The wrapper hands on (size - trailer length - 31) bytes; a forged trailer length makes
    // that more than the chunk holds. The block's own length claims the same.
    auto forged = [&] (std::int64_t lie) {
        const auto text = open + "</MORVIN>";
        const auto chunkSize = static_cast<std::int64_t> (8 + text.size() + 1 + 31);
        return chunkAround (text, static_cast<std::uint32_t> (chunkSize + lie - 9), static_cast<std::uint64_t> (-31 - lie));
    };

    const std::pair<const char*, juce::MemoryBlock> chunks[] {
        { "a quoted close tag before 100000 levels", chunkAround (open + "<PARAM></PARAM \">" + nested + "</MORVIN>") },
        { "plain nesting 100000 deep", chunkAround (open + nested + "</MORVIN>") },
        { "a document type", chunkAround ("<!DOCTYPE MORVIN><MORVIN presetName=\"Evil\"/>") },
        { "a trailer length 100 kB beyond the chunk", forged (100 * 1000) },
        { "a trailer length 50 MB beyond the chunk", forged (50 * 1024 * 1024) },
    };

    for (const auto& [what, chunk] : chunks)
    {
        setComponentChunk (*p, chunk);
        EXPECT_EQ (componentChunk (*p), before) << what;
    }

    // The same framing around a sound state is read.
    setComponentChunk (*p, chunkAround (open + "</MORVIN>"));
    EXPECT_EQ (findParameter (*p, "Mix")->getCurrentValueAsText(), "99 %");
}

TEST (Vst3Hostile, StatesSetFromTheHostsThreadWhileTheModuleAppliesControllersAndAudioRunsNeverAbort)
{
    auto p = loadVst3 (48000.0, 64);
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (48000.0, 64);

    // Two states that map controller 20 to a parameter: the module applies its values on its
    // own message thread, each inside a change gesture, while the host thread sets states.
    auto stateMapping = [&] (const char* mix, const char* learned) {
        const std::string text = std::string ("<MORVIN presetName=\"Mapped\"><PARAM id=\"mix\" value=\"") + mix
                                 + "\"/><MIDI><CC cc=\"20\" param=\"" + learned + "\"/></MIDI></MORVIN>";
        setComponentChunk (*p, chunkAround (text));
        return componentChunk (*p);
    };
    const juce::MemoryBlock states[] { stateMapping ("20", "feedback"), stateMapping ("80", "width") };
    ASSERT_TRUE (stateTextOf (states[1]).contains ("param=\"width\""));

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 64);
        for (int n = 0; ! stop.load(); ++n)
        {
            buffer.clear();
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, n % 128), 0);
            p->processBlock (buffer, midi);
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // At least a second, and at least 100 blocks (a loaded machine may need longer).
    auto* width = findParameter (*p, "Width");
    const auto start = std::chrono::steady_clock::now();
    const auto busyLongEnough = [&] {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        return elapsed > std::chrono::seconds (20) || (elapsed > std::chrono::seconds (1) && blocks.load() >= 100);
    };

    for (int n = 0; ! busyLongEnough(); ++n)
    {
        setComponentChunk (*p, states[n % 2]);
        width->setValueNotifyingHost (static_cast<float> (n % 10) / 10.0f);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    stop.store (true);
    audio.join();
    EXPECT_GE (blocks.load(), 100);

    // Once the module has applied what was left, a state set from the host's thread is what a
    // save right after gives back.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    setComponentChunk (*p, states[0]);
    EXPECT_EQ (stateTextOf (componentChunk (*p)), stateTextOf (states[0]));
}

TEST (Vst3Hostile, ValuesThatAreNoNumberNeverReachTheSavedState)
{
    auto p = loadVst3 (48000.0, 64);
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (48000.0, 64);
    morvin::test::setByText (*p, "Mix", "45");

    // Through the edit controller, and through the audio path's parameter changes.
    for (const auto* name : { "Mix", "Time", "Mode", "Bypass" })
        findParameter (*p, name)->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    p->processBlock (buffer, midi);
    std::this_thread::sleep_for (std::chrono::milliseconds (200)); // the module's tree flushes

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));

    const auto xml = juce::parseXML (stateTextOf (componentChunk (*p)));
    ASSERT_NE (xml, nullptr);

    for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto text = param->getStringAttribute ("value");
        EXPECT_TRUE (std::isfinite (text.getDoubleValue()) && text.containsAnyOf ("0123456789") && ! text.containsIgnoreCase ("nan"))
            << param->getStringAttribute ("id") << " = " << text;
    }

    EXPECT_DOUBLE_EQ (xml->getChildByAttribute ("id", "mix")->getDoubleAttribute ("value"), 45.0) << "the last number stays";
}

// At a rate the echo does not run at, the module sizes nothing from it and passes its input
// through unchanged, as while bypassed (it used to mute the dry signal too), and says so in
// its log; the same module prepared at a usual rate echoes again.
TEST (Vst3Hostile, AnAbsurdSampleRatePassesTheInputThroughInsteadOfSizingItsLines)
{
    const auto logFile = [] {
        const char* configHome = std::getenv ("XDG_CONFIG_HOME");
        const char* home = std::getenv ("HOME");
        const auto base = configHome != nullptr && *configHome == '/' ? juce::File (configHome)
                                                                      : juce::File (home != nullptr ? home : "/tmp").getChildFile (".config");
        return base.getChildFile ("Zarn DSP/MORVIN/logs/morvin.log");
    }();

    for (const auto rate : { 1.3e8, 2.0e6, 100.0 })
    {
        auto p = loadVst3 (rate, 128);
        ASSERT_NE (p, nullptr) << rate;
        morvin::test::setByText (*p, "Mix", "100");
        p->prepareToPlay (rate, 128);

        juce::AudioBuffer<float> buffer (2, 128);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i)
                buffer.setSample (ch, i, 0.5f * std::sin (0.05f * static_cast<float> (i + 7 * ch)));
        const juce::AudioBuffer<float> input (buffer);
        juce::MidiBuffer midi;
        for (int block = 0; block < 3; ++block)
        {
            p->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 128; ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << rate << " Hz, channel " << ch << ", sample " << i;
        }

        EXPECT_TRUE (logFile.loadFileAsString().contains ("Sample rate " + juce::String (rate) + " Hz refused"))
            << rate << " Hz, log " << logFile.getFullPathName();
    }
    EXPECT_TRUE (logFile.loadFileAsString().contains ("passes the audio through unchanged"));

    // The same module at a usual rate echoes: at mix 100 % the dry input is gone.
    auto p = loadVst3 (48000.0, 128);
    morvin::test::setByText (*p, "Mix", "100");
    p->prepareToPlay (48000.0, 128);
    juce::AudioBuffer<float> buffer (2, 128);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 128);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.5f, 128);
    juce::MidiBuffer midi;
    p->processBlock (buffer, midi);
    EXPECT_LT (buffer.getMagnitude (0, 128), 0.01f);
}

// A host that sets a value that is no number and then asks for its text, or asks for the text
// of NaN outright, is shown the parameter's current value, as the module keeps it, instead of
// what a NaN becomes as an integer ("-9223372036854775808 st", "-922337203685477580.8 ms").
TEST (Vst3Hostile, TheTextOfAValueThatIsNoNumberIsTheCurrentValue)
{
    auto p = loadVst3 (48000.0, 64);
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (48000.0, 64);

    struct Case
    {
        const char* name;
        const char* typed;
        const char* shown;
    };
    for (const auto& c : { Case { "Pitch", "+7", "+7 st" }, Case { "Push", "-12.5", "-12.5 ms" }, Case { "Time", "1.5 s", "1.50 s" },
                           Case { "Mode", "Digital", "Digital" } })
    {
        morvin::test::setByText (*p, c.name, c.typed);
        auto* q = findParameter (*p, c.name);
        ASSERT_NE (q, nullptr) << c.name;
        EXPECT_EQ (q->getCurrentValueAsText(), juce::String (c.shown)) << c.name;

        for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
            EXPECT_EQ (q->getText (bad, 128), juce::String (c.shown)) << c.name << " asked for " << bad;

        q->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ (q->getCurrentValueAsText(), juce::String (c.shown)) << c.name << " set to NaN";
    }
}
