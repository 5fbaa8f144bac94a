#pragma once

#include <juce_core/juce_core.h>

namespace zarn
{

/** One preset as the preset browser and the quick start show it: a plain copyable record with
    no values. The browser derives the row's preset key from isUser and name. */
struct PresetBrowserItem
{
    bool isUser = false;
    int index = 0;
    juce::String name;
    juce::String category;
    juce::String description;
    juce::StringArray tags;
    bool hidden = false;
    int quickStartIndex = -1;
    juce::String summary;
    juce::String modeName;
};

} // namespace zarn
