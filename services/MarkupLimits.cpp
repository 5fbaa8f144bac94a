#include "services/MarkupLimits.h"

#include <algorithm>
#include <cstring>

namespace zarn::markup
{

namespace
{
    using Text = juce::String::CharPointerType;
    using juce::CharPointer_ASCII;

    /** The parser's identifier characters: its own table below 160, letters, digits and
        "_-:." above. */
    bool isIdentifierChar (juce::juce_wchar c) noexcept
    {
        static constexpr juce::uint32 legalChars[] { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

        if (c >= 0 && c < static_cast<juce::juce_wchar> (std::size (legalChars) * 32))
            return (legalChars[static_cast<size_t> (c >> 5)] & (1u << (c & 31))) != 0;

        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    Text endOfToken (Text p) noexcept
    {
        while (isIdentifierChar (*p))
            ++p;

        return p;
    }

    /** The framework's test of an XML name (XmlElement::isValidXmlName), which its element and
        attribute constructors assert: the parser reads names it then asserts on, such as "1a". */
    bool isNameStart (juce::juce_wchar c) noexcept
    {
        return c == ':' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || (c >= 0xc0 && c <= 0xd6) || (c >= 0xd8 && c <= 0xf6) || (c >= 0xf8 && c <= 0x2ff)
            || (c >= 0x370 && c <= 0x37d) || (c >= 0x37f && c <= 0x1fff) || (c >= 0x200c && c <= 0x200d)
            || (c >= 0x2070 && c <= 0x218f) || (c >= 0x2c00 && c <= 0x2fef) || (c >= 0x3001 && c <= 0xd7ff)
            || (c >= 0xf900 && c <= 0xfdcf) || (c >= 0xfdf0 && c <= 0xfffd) || (c >= 0x10000 && c <= 0xeffff);
    }

    bool isNameBody (juce::juce_wchar c) noexcept
    {
        return isNameStart (c) || c == '-' || c == '.' || c == 0xb7 || (c >= '0' && c <= '9')
            || (c >= 0x300 && c <= 0x36f) || (c >= 0x203f && c <= 0x2040);
    }

    bool isValidName (Text start, Text end) noexcept
    {
        if (start == end || ! isNameStart (start.getAndAdvance()))
            return false;

        for (; start != end; ++start)
            if (! isNameBody (*start))
                return false;

        return true;
    }

    /** The framework's XmlDocument reading a document element, step for step, with counters in
        place of the tree it would build. Each member function is named after the parser's own
        and moves through the text as it does; where the parser would report an error or run out
        of text, the walk stops and the text is unreadable. The parser's recursion into child
        elements is a level counter here. */
    class ParserWalk
    {
    public:
        explicit ParserWalk (Text text) noexcept : input (text) {}

        Bounds run() noexcept
        {
            if (input.isEmpty())
                return {};

            // The header: a leading "<?xml ... ?>".
            skipNextWhiteSpace();

            if (! outOfData && juce::CharacterFunctions::compareUpTo (input, CharPointer_ASCII ("<?xml"), 5) == 0)
            {
                const auto headerEnd = juce::CharacterFunctions::find (input, CharPointer_ASCII ("?>"));

                if (headerEnd.isEmpty())
                    return {};

                input = headerEnd + 2;
                skipNextWhiteSpace();
            }

            // A document type is never read: it is what entity expansion feeds on.
            if (outOfData || juce::CharacterFunctions::compareUpTo (input, CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
                return {};

            readDocumentElement();
            bounds.readable = ! failed;
            return bounds;
        }

    private:
        enum class Head
        {
            none,     // no element: the parser returns nothing, or the walk has failed
            complete, // an element closed by "/>"
            open      // the element's children follow
        };

        void readDocumentElement() noexcept
        {
            auto head = readNextElement (0);

            if (head != Head::open)
            {
                failed = failed || head == Head::none;
                return;
            }

            // Each level is one of the parser's readChildElements calls in progress.
            for (int levels = 1; levels > 0 && ! failed;)
            {
                const auto preWhitespaceInput = input;
                skipNextWhiteSpace();

                if (outOfData)
                    return fail(); // "unmatched tags"

                if (*input == '<')
                {
                    const auto c1 = input[1];

                    if (c1 == '/')
                    {
                        // The close tag ends at the first '>', whatever stands before it. The
                        // parser reads on from a close tag without one as if it were closed;
                        // such a text was cut off, and is refused.
                        const auto closeTag = input.indexOf (static_cast<juce::juce_wchar> ('>'));

                        if (closeTag < 0)
                            return fail();

                        input += closeTag + 1;
                        --levels;
                        continue;
                    }

                    if (c1 == '!' && juce::CharacterFunctions::compareUpTo (input + 2, CharPointer_ASCII ("[CDATA["), 7) == 0)
                    {
                        skipCData();
                        continue;
                    }

                    const auto child = readNextElement (levels);

                    if (child == Head::none)
                        return fail();

                    if (child == Head::open)
                        ++levels;

                    continue;
                }

                // Text. The parser reads it from before the white space it skipped; when what
                // it skipped was a processing instruction, the text reading stops at once and the
                // parser comes back to the same place for ever. Such a text is refused.
                input = preWhitespaceInput;
                readCharacterBlock();

                if (input == preWhitespaceInput)
                    return fail();
            }
        }

        /** The parser's readNextElement up to the end of the start tag, for an element at the
            given number of enclosing levels. */
        Head readNextElement (int enclosingLevels) noexcept
        {
            skipNextWhiteSpace();

            if (outOfData || *input != '<')
                return Head::none;

            ++input;
            auto tokenEnd = endOfToken (input);

            if (tokenEnd == input)
            {
                // A gap after the '<' is allowed before the name.
                skipNextWhiteSpace();
                tokenEnd = endOfToken (input);

                if (outOfData || tokenEnd == input)
                    return fail (Head::none); // "tag name missing"
            }

            if (! isValidName (input, tokenEnd))
                return fail (Head::none);

            ++bounds.elements;
            bounds.depth = std::max (bounds.depth, enclosingLevels + 1);
            input = tokenEnd;

            for (;;)
            {
                skipNextWhiteSpace();

                // The parser ends an element that runs out of text without an error; a text cut
                // off inside a tag is refused here.
                if (outOfData)
                    return fail (Head::none);

                const auto c = *input;

                if (c == '/' && input[1] == '>')
                {
                    input += 2;
                    return Head::complete;
                }

                if (c == '>')
                {
                    ++input;
                    return Head::open;
                }

                if (! isIdentifierChar (c))
                    return fail (Head::none); // "illegal character found in ..."

                const auto nameEnd = endOfToken (input);

                if (! isValidName (input, nameEnd))
                    return fail (Head::none);

                input = nameEnd;
                skipNextWhiteSpace();

                if (outOfData || readNextChar() != '=')
                    return fail (Head::none); // "expected '=' after attribute ..."

                skipNextWhiteSpace();

                if (outOfData)
                    return fail (Head::none);

                // The parser ends the tag at a value without quotes, without an error, and reads
                // the rest as content; such a text is malformed and refused.
                if (*input != '"' && *input != '\'')
                    return fail (Head::none);

                ++bounds.attributes;

                if (! readQuotedString())
                    return Head::none;
            }
        }

        bool readQuotedString() noexcept
        {
            const auto quote = readNextChar();

            for (;;)
            {
                const auto c = readNextChar();

                if (outOfData)
                    return fail (false); // "unmatched quotes"

                if (c == quote)
                    return true;

                --input;

                if (c == '&')
                {
                    if (! readEntity())
                        return false;

                    continue;
                }

                for (;;)
                {
                    const auto character = *input;

                    if (character == quote)
                    {
                        ++input;
                        return true;
                    }

                    if (character == '&')
                        break;

                    if (character == 0)
                        return fail (false); // "unmatched quotes"

                    ++input;
                }
            }
        }

        /** Text between elements, up to the next '<' that is not a comment. */
        void readCharacterBlock() noexcept
        {
            for (;;)
            {
                const auto c = *input;

                if (c == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        input += 4;

                        if (! skipPast ("-->"))
                            return fail(); // "unterminated comment"

                        continue;
                    }

                    return;
                }

                if (c == 0)
                    return fail(); // "unmatched tags"

                if (c == '&')
                {
                    if (! readEntity())
                        return;

                    continue;
                }

                for (;; ++input)
                {
                    const auto next = *input;

                    if (next == '\r' && input[1] == '\n')
                        continue;

                    if (next == '<' || next == '&')
                        break;

                    if (next == 0)
                        return fail(); // "unmatched tags"
                }
            }
        }

        /** The five named entities and character references read; any other name is one no
            document type declares here, which the parser reports ("unknown entity"). */
        bool readEntity() noexcept
        {
            ++input;

            for (const auto& [name, length] : { std::pair { "amp;", 4 }, { "quot;", 5 }, { "apos;", 5 }, { "lt;", 3 }, { "gt;", 3 } })
            {
                if (input.compareIgnoreCaseUpTo (CharPointer_ASCII (name), length) == 0)
                {
                    input += length;
                    return true;
                }
            }

            if (*input != '#')
                return fail (false);

            ++input;

            if (*input == 'x' || *input == 'X')
            {
                ++input;

                for (int digits = 0; input[0] != ';'; ++input)
                    if (juce::CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++digits > 8)
                        return fail (false); // "illegal escape sequence"

                ++input;
                return true;
            }

            if (input[0] < '0' || input[0] > '9')
                return fail (false); // "illegal escape sequence"

            for (int characters = 0;; ++input)
            {
                const auto c = input[0];

                if (c == 0)
                    return fail (false); // "unexpected end of input"

                if (c == ';')
                    break;

                if (++characters > 12)
                    return fail (false); // "illegal escape sequence"
            }

            ++input;
            return true;
        }

        void skipCData() noexcept
        {
            input += 9;

            for (;; ++input)
            {
                if (*input == 0)
                    return fail(); // "unterminated CDATA section"

                if (*input == ']' && input[1] == ']' && input[2] == '>')
                {
                    input += 3;
                    return;
                }
            }
        }

        /** White space, comments and processing instructions, as the parser skips them. */
        void skipNextWhiteSpace() noexcept
        {
            for (;;)
            {
                input.incrementToEndOfWhitespace();

                if (input.isEmpty())
                {
                    outOfData = true;
                    return;
                }

                if (*input != '<')
                    return;

                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;

                    if (! skipPast ("-->"))
                        return;

                    continue;
                }

                if (input[1] != '?')
                    return;

                input += 2;

                if (! skipPast ("?>"))
                    return;
            }
        }

        /** Moves past the next occurrence of the text; without one the text has run out. */
        bool skipPast (const char* close) noexcept
        {
            const auto at = input.indexOf (CharPointer_ASCII (close));

            if (at < 0)
            {
                outOfData = true;
                return false;
            }

            input += at + static_cast<int> (std::strlen (close));
            return true;
        }

        juce::juce_wchar readNextChar() noexcept
        {
            const auto c = input.getAndAdvance();

            if (c == 0)
            {
                outOfData = true;
                --input;
            }

            return c;
        }

        void fail() noexcept { failed = true; }

        template <typename Result>
        Result fail (Result result) noexcept
        {
            failed = true;
            return result;
        }

        Text input;
        bool outOfData = false;
        bool failed = false;
        Bounds bounds;
    };
}

bool declaresTypeOrEntity (const juce::String& text)
{
    return text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY");
}

Bounds markupBounds (const juce::String& text)
{
    return ParserWalk (text.getCharPointer()).run();
}

bool isWithinLimits (const juce::String& text, const Limits& limits)
{
    if (declaresTypeOrEntity (text))
        return false;

    const auto bounds = markupBounds (text);
    return bounds.readable && bounds.depth <= limits.maxDepth && bounds.elements <= limits.maxElements
           && bounds.attributes <= limits.maxAttributes;
}

std::unique_ptr<juce::XmlElement> parseWithinLimits (const juce::String& text, const Limits& limits)
{
    if (! isWithinLimits (text, limits))
        return {};

    juce::XmlDocument document (text);
    auto root = document.getDocumentElement();

    // Whatever the walk let through, a text the parser reports an error for is not read in part.
    if (root == nullptr || document.getLastParseError().isNotEmpty())
        return {};

    return root;
}

} // namespace zarn::markup
