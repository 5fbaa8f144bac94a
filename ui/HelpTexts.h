#pragma once

#include <juce_core/juce_core.h>

namespace zarn
{
    /** An interface text: the label, " · " (blank, U+00B7 MIDDLE DOT, blank) and the
        description. Both are UTF-8; a null one counts as empty, so the separator is always
        there. */
    juce::String joinTip (const char* label, const char* description);
}

namespace sundrel::ui
{
    /** The help text of a parameter id, or of "tap" (the panel's TAP key): its label in
        capitals, " · " and what it does. The panel's tooltips and the editor's menus show it.
        Empty for an id that has none (ids compare exactly). Message thread. */
    juce::String helpText (const juce::String& id);
}
