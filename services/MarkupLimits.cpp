#include "services/MarkupLimits.h"

#include <algorithm>
#include <cstring>

namespace zarn::markup
{
    bool declaresTypeOrEntity (const juce::String& text)
    {
        return text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY");
    }

    Bounds markupBounds (const juce::String& text)
    {
        const auto* s = text.toRawUTF8();
        const auto n = std::strlen (s);
        const auto isBlank = [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };

        Bounds bounds;
        int depth = 0;

        for (std::size_t i = 0; i < n; ++i)
        {
            if (s[i] != '<')
                continue;

            auto j = i + 1;
            while (j < n && isBlank (s[j]))
                ++j;

            if (j >= n)
                break;

            if (s[j] == '!' || s[j] == '?')
                continue;

            const bool closing = s[j] == '/';

            // Find the end of the tag, stepping over quoted attribute values.
            char quote = 0;
            auto k = j;
            for (; k < n; ++k)
            {
                if (quote != 0)
                {
                    if (s[k] == quote)
                        quote = 0;
                }
                else if (s[k] == '"' || s[k] == '\'')
                {
                    quote = s[k];
                }
                else if (s[k] == '=')
                {
                    ++bounds.attributes;
                }
                else if (s[k] == '>')
                {
                    break;
                }
            }

            if (closing)
            {
                depth = std::max (0, depth - 1);
            }
            else
            {
                bounds.depth = std::max (bounds.depth, depth + 1);
                const bool selfClosing = k < n && s[k - 1] == '/';
                if (! selfClosing)
                    ++depth;
            }

            i = k;
        }

        return bounds;
    }

    bool isWithinLimits (const juce::String& text, const Limits& limits)
    {
        if (declaresTypeOrEntity (text))
            return false;

        const auto bounds = markupBounds (text);
        return bounds.depth <= limits.maxDepth && bounds.attributes <= limits.maxAttributes;
    }
}
