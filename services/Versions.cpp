#include "services/UpdateChecker.h"

#include <limits>

namespace zarn::online
{
    namespace
    {
        /** The value of a part's leading decimal digits; 0 when it has none. Saturates instead
            of overflowing on absurdly long parts. */
        juce::int64 leadingNumber (const juce::String& part)
        {
            constexpr auto limit = std::numeric_limits<juce::int64>::max();
            juce::int64 value = 0;

            for (auto p = part.getCharPointer(); ! p.isEmpty(); ++p)
            {
                const auto c = *p;

                if (c < '0' || c > '9')
                    break;

                const auto digit = (juce::int64) (c - '0');
                value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
            }

            return value;
        }

        /** The parts between the dots; an empty text has none, "1..2" has three. */
        juce::StringArray versionParts (const juce::String& version)
        {
            juce::StringArray parts;

            if (version.isEmpty())
                return parts;

            auto rest = version;

            for (;;)
            {
                const auto dot = rest.indexOfChar ('.');

                if (dot < 0)
                {
                    parts.add (rest);
                    return parts;
                }

                parts.add (rest.substring (0, dot));
                rest = rest.substring (dot + 1);
            }
        }
    }

    bool UpdateInfo::hasDownloadLink() const
    {
        return download.startsWithIgnoreCase ("https://") && download.length() >= 9;
    }

    int compareVersions (const juce::String& a, const juce::String& b)
    {
        const auto partsA = versionParts (a.trim());
        const auto partsB = versionParts (b.trim());

        for (int i = 0; i < juce::jmax (partsA.size(), partsB.size()); ++i)
        {
            const auto x = leadingNumber (partsA[i]);
            const auto y = leadingNumber (partsB[i]);

            if (x != y)
                return x < y ? -1 : 1;
        }

        return 0;
    }
}
