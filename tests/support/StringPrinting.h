#pragma once

// String lists in test failures: ["a", "b"].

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
