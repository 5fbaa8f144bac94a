#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <memory>

/*  Checks made on an XML text before the framework's parser sees it. The parser expands entities
    declared in a document type (and fetches external ones when it reads a file), it descends into
    child elements by recursion without a limit, and it pools every tag and attribute name it
    reads (a cost that grows faster than the text). None of the plug-in's documents (the settings
    file, preset files, plug-in states) needs any of that. Free functions without state; any
    thread.
*/
namespace zarn::markup
{
    /** True when the text declares a document type or an entity (ignoring letter case). */
    bool declaresTypeOrEntity (const juce::String& text);

    /** What the framework's parser would build from a text. */
    struct Bounds
    {
        /** The parser would read the document element to its end without reporting an error
            and without running out of text. Nothing else below is meaningful when this is false. */
        bool readable = false;

        /** Deepest element level; the document element is level 1. */
        int depth = 0;

        /** Elements and attributes the parser would create. */
        int elements = 0;
        int attributes = 0;
    };

    /** Walks the text exactly as the framework's parser reads a document (the same character
        classes, the same rules for comments, processing instructions, CDATA, entities, quoted
        values and closing tags, which end at the first '>' whatever comes before it), counting
        instead of building: one pass, no recursion, no allocation. A document type makes the
        text unreadable, and so does a name the framework holds for no XML name (it asserts on
        those), anything the parser would report as an error (an entity that no document type
        declares included), would read past (a document element cut off inside a tag or before
        its closing tag), or would never finish reading (text right after a processing
        instruction inside an element, where the parser comes back to the same place for ever). */
    Bounds markupBounds (const juce::String& text);

    /** What one kind of document may hold. */
    struct Limits
    {
        int maxDepth;
        int maxAttributes = std::numeric_limits<int>::max();
        int maxElements = std::numeric_limits<int>::max();
    };

    /** True when the text declares no document type or entity, is readable and stays within the
        limits, so the parser may be given it. */
    bool isWithinLimits (const juce::String& text, const Limits& limits);

    /** The text with what earlier versions' files may hold from a hand edit put into the form
        the parser reads whole and correctly: an attribute value without quotes (mix=30) gets
        them, and a named character entity of HTML (&nbsp;, &eacute;), which the parser does
        not know, becomes its character reference. A text that needs no such change, or that
        the walk cannot read even so (cut off, an unknown entity, a document type), comes back
        unchanged, for isWithinLimits or parseWithinLimits to refuse. */
    juce::String withHandEditsRepaired (const juce::String& text);

    /** Parses the text only when it is within the limits; a text the parser then still reports
        an error for is refused too. Returns the document element, or nothing. */
    std::unique_ptr<juce::XmlElement> parseWithinLimits (const juce::String& text, const Limits& limits);
}
