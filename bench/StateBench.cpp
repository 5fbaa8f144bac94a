#include "engine/MorvinProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <string>

// Reading plug-in state blocks on the host's thread: a real state, and hostile blocks that
// once held the host for seconds (an attribute flood was copied in quadratic time) or
// crashed it (nesting behind a quoted close tag). The hostile ones must be refused in far
// less than a second; the state tests assert the refusals.
namespace
{
    juce::MemoryBlock blockAround (const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (text.size()));
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    std::string attributes (int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += " a" + std::to_string (i) + "=\"1\"";
        return text;
    }

    std::string repeated (const std::string& piece, int times)
    {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    }

    juce::MemoryBlock hostileBlock (int which)
    {
        switch (which)
        {
            case 0: return blockAround ("<MORVIN" + attributes (400000) + "/>");                         // 4.7 MB
            case 1: return blockAround ("<MORVIN presetName=\"" + std::string (50 << 20, 'n') + "\"/>"); // 50 MB
            case 2: return blockAround ("<MORVIN" + attributes (60000) + "/>");                          // 0.7 MB
            default: return blockAround ("<MORVIN><PARAM></PARAM \">" + repeated ("<a>", 100000) + repeated ("</a>", 100000) + "</MORVIN>");
        }
    }

    const char* const hostileNames[] { "400k attributes, 4.7 MB", "a 50 MB name", "60k attributes, 0.7 MB",
                                       "a quoted close tag before 100k levels, 0.7 MB" };
}

static void hostileStateRefused (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    MorvinProcessor p;
    const auto block = hostileBlock (static_cast<int> (state.range (0)));
    state.SetLabel (hostileNames[state.range (0)]);

    for (auto _ : state)
        benchmark::DoNotOptimize (p.loadState (block.getData(), static_cast<int> (block.getSize())));
}
BENCHMARK (hostileStateRefused)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);

static void realStateRead (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    MorvinProcessor source;
    auto* feedback = source.parameters.getParameter ("feedback");
    feedback->setValueNotifyingHost (0.7f);
    juce::MemoryBlock block;
    source.getStateInformation (block);

    MorvinProcessor p;

    for (auto _ : state)
        benchmark::DoNotOptimize (p.loadState (block.getData(), static_cast<int> (block.getSize())));

    state.SetLabel (std::to_string (block.getSize()) + " bytes");
}
BENCHMARK (realStateRead)->Unit (benchmark::kMicrosecond);
