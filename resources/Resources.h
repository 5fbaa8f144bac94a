#pragma once

#include <juce_core/juce_core.h>

/** The files embedded in the plug-in (typefaces and their licences, images, the panel layout),
    found by the file name they were embedded under. Read-only data; any thread. */
namespace zarn::resources
{
    /** The bytes of one embedded file; empty when there is no such file. */
    struct Data
    {
        const void* bytes = nullptr;
        size_t size = 0;

        bool exists() const noexcept { return bytes != nullptr; }
        juce::String asText() const { return exists() ? juce::String::fromUTF8 (static_cast<const char*> (bytes), (int) size) : juce::String(); }
    };

    /** The first embedded file, in the table's order, named exactly fileName
        ("BarlowCondensed-Bold.ttf"); empty when none is. */
    Data find (const juce::String& fileName);

    /** Every embedded file's name, in the table's order. */
    juce::StringArray fileNames();
}
