#pragma once

#include "engine/dsp/Codes.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <vector>

namespace sundrel
{

    /** The plug-in state block: what the host saves with its project and hands back later, written
        and read as plain data.

        The block is the framework's XML block ("VC2!", the text length, the UTF-8 text, a zero
        byte). Its root carries the preset identity and the editor scale; a "PARAM" child per
        parameter holds its id and plain value; one "MIDI" child holds the MIDI mappings.

        Pure functions of their arguments: no processor, no parameter tree, no locks of their own.
        Any thread may call them, for any number of blocks at once. The reader takes hostile bytes:
        it reads nothing past the size given (however the size was made), refuses whole what is
        short, foreign, damaged or larger than a state can be, and hands back only values within the
        ranges it was given. */
    namespace stateCodec
    {
        /** Largest state block read, and the most unknown "PARAM" entries carried from one. A real
            block is a few KiB and a build knows all but a handful of parameters. */
        constexpr int maxStateBytes = 1024 * 1024;
        constexpr int maxCarriedUnknownParameters = 64;

        /** The editor scales a state may name. */
        constexpr float minUiScale = 0.75f;
        constexpr float maxUiScale = 2.0f;

        /** What a state holds. */
        struct Record
        {
            juce::String presetName { "Init" };
            morvin::PresetBank presetBank = morvin::PresetBank::factory;

            /** The editor scale, minUiScale..maxUiScale; 0 or less when the state names none. */
            float uiScale = 0.0f;

            /** Of the parameter tree's type: a "PARAM" child (id, value) per parameter, in order,
                and whatever else the block held beside them. Values are kept as they were read
                (number or text), so a state that changed nothing is written back as it came. */
            juce::ValueTree parameters;

            /** The "MIDI" child as MidiLearn writes and reads it; invalid when the block had none. */
            juce::ValueTree midi;
        };

        /** A parameter the reader knows: its id and its plain range. */
        struct KnownParameter
        {
            juce::String id;
            float start = 0.0f;
            float end = 1.0f;
        };

        /** The block for a record. The root takes the type of record.parameters. */
        juce::MemoryBlock write (const Record& record);

        /** The record a block holds, or nothing when the block is refused: a size of 8 bytes or
            less or above maxStateBytes, another magic, the trailer of the framework's VST3 wrapper,
            a length that the size does not hold or without its closing zero, text that is no valid
            UTF-8, markup beyond a state's depth, element and attribute limits (or that the parser
            would not read whole), a root of another type than stateType (letter case aside), text
            between elements, or an element naming one attribute twice.

            The record's parameters take stateType. Of the known parameters, a value that is no
            finite number is dropped (the parameter takes its default) and one outside its range is
            set to the nearer end; unknown "PARAM" entries beyond maxCarriedUnknownParameters are
            dropped. The name is cut to a preset name's length; a bank that is no known word is
            the factory bank; an editor scale above 0 is clamped to its range, any other is none. */
        std::optional<Record> read (const void* data, int sizeInBytes, const juce::Identifier& stateType,
                                    const std::vector<KnownParameter>& known);
    }

} // namespace sundrel
