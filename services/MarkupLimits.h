#pragma once

#include <juce_core/juce_core.h>

#include <limits>

/*  Checks made on an XML text before the framework's parser sees it. The parser expands entities
    declared in a document type (and fetches external ones when it reads a file), and it descends
    into child elements by recursion without a limit; none of the plug-in's documents (the
    settings file, preset files, plug-in states) needs any of that. Free functions without state;
    any thread.
*/
namespace zarn::markup
{
    /** True when the text declares a document type or an entity (ignoring letter case). */
    bool declaresTypeOrEntity (const juce::String& text);

    /** Upper bounds of what the parser would build from a text: the element nesting it would
        descend to and the number of attributes it would read. */
    struct Bounds
    {
        int depth = 0;
        int attributes = 0;
    };

    /** Every '<' that can open a tag counts as an open element unless its tag ends with "/>" or
        it closes one ("</"), and every '=' inside a tag counts as an attribute; markup the parser
        skips (comments, CDATA) is counted as if it were elements, so the bounds are never below
        what the parser builds. Quotes are followed inside tags, as the parser reads attribute
        values. One pass, no recursion. */
    Bounds markupBounds (const juce::String& text);

    /** What one kind of document may hold. */
    struct Limits
    {
        int maxDepth;
        int maxAttributes = std::numeric_limits<int>::max();
    };

    /** True when the text declares no document type or entity and stays within the limits, so
        the parser may be given it. */
    bool isWithinLimits (const juce::String& text, const Limits& limits);
}
