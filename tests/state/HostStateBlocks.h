#pragma once

// Plug-in state blocks for the state tests: the block a processor writes, blocks in the
// framework's form around any text, and a processor moved well away from its defaults.

#include "tests/state/PlatformFixture.h"

#include "state/FactoryBank.h"

namespace morvin_test
{
    inline juce::MemoryBlock stateOf (MorvinProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    /** A block in the framework's form around any text: "VC2!", the length, the text, a zero. */
    inline juce::MemoryBlock blockAround (const juce::String& text)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (text.getNumBytesAsUTF8()));
        out << text;
        out.writeByte (0);
        return block;
    }

    inline juce::String xmlOf (const juce::MemoryBlock& block)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                       static_cast<int> (block.getSize()) - 9);
    }

    inline void setState (MorvinProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    /** A MORVIN state text with the given attributes and children inside the root. */
    inline juce::String stateText (const juce::String& rootAttributes, const juce::String& children)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MORVIN " + rootAttributes + ">" + children + "</MORVIN>";
    }

    /** Moves a processor well away from its defaults, with a name, a scale and a mapping. */
    inline void giveNonDefaultState (PlatformRig& rig)
    {
        rig.setParameter ("mode", 2.0f);
        rig.setParameter ("time", 812.5f);
        rig.setParameter ("feedback", 77.0f);
        rig.setParameter ("mix", 64.0f);
        rig.setParameter ("freeze", 1.0f);
        rig.setParameter ("duckSource", 1.0f);
        rig.platform().setIdentity ({ "Tape Room", morvin::PresetBank::user, 1 }, false);
        rig.platform().setUiScale (1.5f);

        juce::ValueTree midi ("MIDI");
        midi.appendChild (juce::ValueTree ("CC", { { "cc", 7 }, { "param", "mix" } }), nullptr);
        midi.appendChild (juce::ValueTree ("CC", { { "cc", 21 }, { "param", "feedback" } }), nullptr);
        rig.platform().midiLearn.restoreFrom (midi);
    }
}
