#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class MorvinProcessor;

namespace sundrel
{
    class Platform;
}

namespace morvin
{
    /** What the views may reach of a processor: its parameter tree, its undo manager, its
        platform object and its peak meters, and nothing else of it. A record of references, made from
        a processor that outlives it; message thread, except the meters, which are atomics. */
    struct ProcessorModel
    {
        /** Takes the processor's parts. Not explicit: a processor serves wherever its model is
            asked for. */
        ProcessorModel (MorvinProcessor& processor);

        juce::AudioProcessorValueTreeState& parameters;
        juce::UndoManager& undoManager;
        sundrel::Platform& platform;

        /** Input left, input right, output left, output right: the highest absolute sample since
            they were last taken (MorvinProcessor::peaks). */
        std::array<std::atomic<float>, 4>& peaks;
    };
}
