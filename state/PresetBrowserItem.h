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

        /** True when every search token occurs, ignoring case, in the name, the category, the
            description or the tags joined by blanks; no tokens match every item. */
        bool matches (const juce::StringArray& tokens) const
        {
            const auto joinedTags = tags.joinIntoString (" ");

            for (const auto& token : tokens)
                if (! name.containsIgnoreCase (token) && ! category.containsIgnoreCase (token)
                    && ! description.containsIgnoreCase (token) && ! joinedTags.containsIgnoreCase (token))
                    return false;

            return true;
        }
    };

} // namespace zarn
