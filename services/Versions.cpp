#include "services/UpdateChecker.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <string>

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

    bool isSafeHttpsUrl (const juce::String& text)
    {
        // Byte by byte over the UTF-8 text: every byte of a multi-byte character is above 127
        // and refused as it comes.
        const std::string address = text.toStdString();
        const std::string scheme = "https://";

        if (address.size() < scheme.size()
            || ! std::equal (scheme.begin(), scheme.end(), address.begin(),
                             [] (char a, char b) { return a == std::tolower ((unsigned char) b); }))
            return false;

        const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
        const auto isHex = [&] (char c) { return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
        const auto isUnreserved = [&] (char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit (c) || c == '-' || c == '.' || c == '_'
                   || c == '~';
        };

        // Sub-delimiters without "$" and "'": a launcher or shell could take those for
        // expansion or quoting, and no download address needs them.
        const auto isSubDelimiter = [] (char c) { return std::strchr ("!&()*+,;=", c) != nullptr && c != 0; };

        const auto rest = address.substr (scheme.size());
        const auto authorityEnd = std::min (rest.find_first_of ("/?#"), rest.size());
        const auto hostAndPort = rest.substr (0, authorityEnd);

        // User information before the host ("https://zarndsp.com@elsewhere.example/") reads as
        // one host and goes to another: no address with an "@" before its host passes.
        if (hostAndPort.find ('@') != std::string::npos)
            return false;

        std::string host = hostAndPort, port;

        if (! hostAndPort.empty() && hostAndPort.front() == '[')
        {
            const auto close = hostAndPort.find (']');

            if (close == std::string::npos || close < 2)
                return false;

            host = hostAndPort.substr (0, close + 1);
            port = hostAndPort.substr (close + 1);

            for (auto c : host.substr (1, host.size() - 2))
                if (! (isHex (c) || c == ':' || c == '.'))
                    return false;
        }
        else if (const auto colon = hostAndPort.find (':'); colon != std::string::npos)
        {
            host = hostAndPort.substr (0, colon);
            port = hostAndPort.substr (colon);
        }

        if (host.empty())
            return false;

        if (! port.empty() && (port.size() < 2 || port[0] != ':' || ! std::all_of (port.begin() + 1, port.end(), isDigit)))
            return false;

        // Every character of the address from RFC 3986, percent signs only before two
        // hexadecimal digits, brackets only around an address literal, one fragment at most.
        bool inFragment = false;

        for (std::size_t i = 0; i < rest.size(); ++i)
        {
            const auto c = rest[i];

            if (c == '%')
            {
                if (i + 2 >= rest.size() || ! isHex (rest[i + 1]) || ! isHex (rest[i + 2]))
                    return false;

                i += 2;
                continue;
            }

            if (c == '#')
            {
                if (inFragment)
                    return false;

                inFragment = true;
                continue;
            }

            if ((c == '[' || c == ']') && i < authorityEnd)
                continue;

            if (! (isUnreserved (c) || isSubDelimiter (c) || c == ':' || c == '/' || c == '?' || c == '@'))
                return false;
        }

        return true;
    }

    bool UpdateInfo::hasDownloadLink() const
    {
        return isSafeHttpsUrl (download);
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
