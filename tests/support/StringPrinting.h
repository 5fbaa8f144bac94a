#pragma once

// String lists in test failures, printed as ["a", "b"], and the small string helpers several tests
// use.

#include <juce_core/juce_core.h>

#include <ostream>

namespace juce
{
    inline void PrintTo (const StringArray& list, std::ostream* out)
    {
        *out << "[";

        for (int i = 0; i < list.size(); ++i)
            *out << (i > 0 ? ", " : "") << list[i].quoted();

        *out << "]";
    }
}

namespace morvin_test
{
    /** A text written in UTF-8 in a test's source. */
    inline juce::String fromUtf8 (const char* text)
    {
        return juce::String (juce::CharPointer_UTF8 (text));
    }

    /** The names in a set of values, in its order. */
    inline juce::StringArray namesOf (const juce::NamedValueSet& set)
    {
        juce::StringArray names;
        for (const auto& nv : set)
            names.add (nv.name.toString());
        return names;
    }
}
