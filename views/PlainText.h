#pragma once

#include <juce_core/juce_core.h>

namespace zarn
{
    /** The text as one plain line: tabs, line and paragraph breaks become blanks, and every other
        control character (C0, DEL, C1) is dropped. Names, descriptions and tips pasted or read
        from hand-edited files pass through it before they are shown or stored. */
    inline juce::String oneLineText (const juce::String& text)
    {
        juce::String out;
        out.preallocateBytes (text.getNumBytesAsUTF8());

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (c == '\t' || c == '\n' || c == '\r' || c == 0x0b || c == 0x0c || c == 0x2028 || c == 0x2029)
                out << ' ';
            else if (c >= 0x20 && ! (c >= 0x7f && c <= 0x9f))
                out << juce::String::charToString (c);
        }

        return out;
    }
}
