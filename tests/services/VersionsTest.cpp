#include "services/UpdateChecker.h"

#include <gtest/gtest.h>

using namespace zarn::online;

TEST (CompareVersions, ComparesPartByPartByLeadingDigits)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };

    const Case cases[] {
        { "1.0.3", "1.0.3", 0 },
        { "1.0.4", "1.0.3", 1 },
        { "1.0.3", "1.0.4", -1 },
        { "1.0.10", "1.0.9", 1 }, // 10 > 9 as numbers, not as text
        { "1.10", "1.9", 1 },
        { "1.0", "1.0.0", 0 }, // a missing part counts as 0
        { "1.0.3.1", "1.0.3", 1 },
        { "1.0.3-beta", "1.0.3", 0 }, // "3-beta" counts by its leading digits: 3
        { "2", "1.9.9", 1 },
        { "01.002", "1.2", 0 },
        { "1..2", "1.0.2", 0 }, // three parts, the middle one empty (0)
        { "", "0", 0 },         // no parts against one part of 0
        { "", "1", -1 },
        { " 1.0.4 \n", "1.0.4", 0 }, // trimmed first
        { "v1.0.4", "1.0.3", -1 },   // "v1" has no leading digits: 0
        { "1.0.x", "1.0.0", 0 },
        { "99999999999999999999999", "9223372036854775806", 1 }, // saturates, no overflow
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ (compareVersions (c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST (UpdateInfo, HasADownloadLinkOnlyForAWellFormedHttpsAddress)
{
    const std::pair<const char*, bool> cases[] {
        { "https://a", true }, // the prefix and one more character: 9
        { "https://", false }, // the prefix alone
        { "HTTPS://zarndsp.com/MORVIN.exe", true },
        { "Https://zarndsp.com", true },
        { "https://zarndsp.com/download/MORVIN-1.0.4.exe?os=linux&arch=x86_64#top", true },
        { "https://zarndsp.com/MORVIN%201.0.4.exe", true },
        { "https://zarndsp.com:443/x", true },
        { "https://[::1]:8443/x", true },
        { "https://cdn.zarndsp.com/a/b;v=2/(c)/*+,=!~_-.", true },
        { "http://zarndsp.com/MORVIN.exe", false },
        { " https://zarndsp.com", false },
        { "ftp://zarndsp.com/x", false },
        { "", false },
        // What a launcher or a shell could act on.
        { "https://zarndsp.com/$(reboot)", false },
        { "https://zarndsp.com/`id`", false },
        { "https://zarndsp.com/a'b", false },
        { "https://zarndsp.com/a\"b", false },
        { "https://zarndsp.com/a b", false },
        { "https://zarndsp.com/a\tb", false },
        { "https://zarndsp.com/\n--help", false },
        { "https://zarndsp.com/a\x7f", false },
        { "https://zarndsp.com/a\\b", false },
        { "https://zarndsp.com/<b>", false },
        { "https://zarndsp.com/a{b}|c^d", false },
        { "https://zarndsp.com/\xc3\xa4", false },
        // Not well formed.
        { "https:///MORVIN.exe", false },
        { "https://:443/x", false },
        { "https://zarndsp.com:44a/x", false },
        { "https://zarndsp.com:/x", false },
        { "https://zarndsp.com/%zz", false },
        { "https://zarndsp.com/%2", false },
        { "https://zarndsp.com/a#b#c", false },
        { "https://zarndsp.com/[x]", false },
        { "https://[zarndsp.com]/x", false },
        // User information before the host: the address reads as one host and goes to another.
        { "https://zarndsp.com@evil.example/x", false },
        { "https://zarndsp.com:443@evil.example/x", false },
        { "https://@zarndsp.com/x", false },
        { "https://user:secret@zarndsp.com/x", false },
        // An "@" after the host is part of the path or query and goes nowhere else.
        { "https://zarndsp.com/download/@latest?by=me@zarndsp.com", true },
    };

    for (const auto& [link, expected] : cases)
    {
        UpdateInfo info;
        info.download = juce::String::fromUTF8 (link);
        EXPECT_EQ (info.hasDownloadLink(), expected) << link;
        EXPECT_EQ (isSafeHttpsUrl (info.download), expected) << link;
    }
}
