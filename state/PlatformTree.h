#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

// What the platform's sources (Platform.cpp, PlatformState.cpp) share about the parameter tree:
// its properties' names, and whether the caller may touch the tree (the message thread).
namespace sundrel::platformTree
{
    inline const juce::Identifier idProperty { "id" };
    inline const juce::Identifier valueProperty { "value" };

    inline bool onMessageThread()
    {
        return juce::MessageManager::existsAndIsCurrentThread();
    }
}
