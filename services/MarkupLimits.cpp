#include "services/MarkupLimits.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace zarn::markup
{

    namespace
    {
        /** True when the first byte of every character of several bytes is followed by as many
            continuation bytes (10xxxxxx) as it announces. The framework's own check lets such a
            first byte stand before plain characters, and its string functions then disagree on
            where that character ends: counting characters (indexOf) takes the plain ones after it
            for characters of their own, stepping (operator++) skips them with it. The parser steps
            by such counts past a close tag, and would run past the end of the text. */
        bool holdsWholeCharacters (const juce::String& text)
        {
            const auto* bytes = reinterpret_cast<const unsigned char*> (text.toRawUTF8());

            for (size_t i = 0; bytes[i] != 0;)
            {
                const auto first = bytes[i++];
                const auto following = first < 0xc0 ? 0 : first < 0xe0 ? 1
                                                      : first < 0xf0   ? 2
                                                                       : 3;

                // The closing zero is no continuation byte: the loop stops at it.
                for (int k = 0; k < following; ++k, ++i)
                    if ((bytes[i] & 0xc0) != 0x80)
                        return false;
            }

            return true;
        }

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

        /** The named character entities of HTML 4 (and XHTML 1), sorted by name as bytes compare.
            Hand-edited files hold them; the framework's parser knows only the five of XML. */
        struct NamedEntity
        {
            const char* name;
            juce::uint32 character;
        };

        // clang-format off
    constexpr NamedEntity htmlEntities[] {
        { "AElig", 0xc6 }, { "Aacute", 0xc1 }, { "Acirc", 0xc2 }, { "Agrave", 0xc0 }, { "Alpha", 0x391 },
        { "Aring", 0xc5 }, { "Atilde", 0xc3 }, { "Auml", 0xc4 }, { "Beta", 0x392 }, { "Ccedil", 0xc7 },
        { "Chi", 0x3a7 }, { "Dagger", 0x2021 }, { "Delta", 0x394 }, { "ETH", 0xd0 }, { "Eacute", 0xc9 },
        { "Ecirc", 0xca }, { "Egrave", 0xc8 }, { "Epsilon", 0x395 }, { "Eta", 0x397 }, { "Euml", 0xcb },
        { "Gamma", 0x393 }, { "Iacute", 0xcd }, { "Icirc", 0xce }, { "Igrave", 0xcc }, { "Iota", 0x399 },
        { "Iuml", 0xcf }, { "Kappa", 0x39a }, { "Lambda", 0x39b }, { "Mu", 0x39c }, { "Ntilde", 0xd1 },
        { "Nu", 0x39d }, { "OElig", 0x152 }, { "Oacute", 0xd3 }, { "Ocirc", 0xd4 }, { "Ograve", 0xd2 },
        { "Omega", 0x3a9 }, { "Omicron", 0x39f }, { "Oslash", 0xd8 }, { "Otilde", 0xd5 }, { "Ouml", 0xd6 },
        { "Phi", 0x3a6 }, { "Pi", 0x3a0 }, { "Prime", 0x2033 }, { "Psi", 0x3a8 }, { "Rho", 0x3a1 },
        { "Scaron", 0x160 }, { "Sigma", 0x3a3 }, { "THORN", 0xde }, { "Tau", 0x3a4 }, { "Theta", 0x398 },
        { "Uacute", 0xda }, { "Ucirc", 0xdb }, { "Ugrave", 0xd9 }, { "Upsilon", 0x3a5 }, { "Uuml", 0xdc },
        { "Xi", 0x39e }, { "Yacute", 0xdd }, { "Yuml", 0x178 }, { "Zeta", 0x396 }, { "aacute", 0xe1 },
        { "acirc", 0xe2 }, { "acute", 0xb4 }, { "aelig", 0xe6 }, { "agrave", 0xe0 }, { "alefsym", 0x2135 },
        { "alpha", 0x3b1 }, { "amp", 0x26 }, { "and", 0x2227 }, { "ang", 0x2220 }, { "aring", 0xe5 },
        { "asymp", 0x2248 }, { "atilde", 0xe3 }, { "auml", 0xe4 }, { "bdquo", 0x201e }, { "beta", 0x3b2 },
        { "brvbar", 0xa6 }, { "bull", 0x2022 }, { "cap", 0x2229 }, { "ccedil", 0xe7 }, { "cedil", 0xb8 },
        { "cent", 0xa2 }, { "chi", 0x3c7 }, { "circ", 0x2c6 }, { "clubs", 0x2663 }, { "cong", 0x2245 },
        { "copy", 0xa9 }, { "crarr", 0x21b5 }, { "cup", 0x222a }, { "curren", 0xa4 }, { "dArr", 0x21d3 },
        { "dagger", 0x2020 }, { "darr", 0x2193 }, { "deg", 0xb0 }, { "delta", 0x3b4 }, { "diams", 0x2666 },
        { "divide", 0xf7 }, { "eacute", 0xe9 }, { "ecirc", 0xea }, { "egrave", 0xe8 }, { "empty", 0x2205 },
        { "emsp", 0x2003 }, { "ensp", 0x2002 }, { "epsilon", 0x3b5 }, { "equiv", 0x2261 }, { "eta", 0x3b7 },
        { "eth", 0xf0 }, { "euml", 0xeb }, { "euro", 0x20ac }, { "exist", 0x2203 }, { "fnof", 0x192 },
        { "forall", 0x2200 }, { "frac12", 0xbd }, { "frac14", 0xbc }, { "frac34", 0xbe }, { "frasl", 0x2044 },
        { "gamma", 0x3b3 }, { "ge", 0x2265 }, { "gt", 0x3e }, { "hArr", 0x21d4 }, { "harr", 0x2194 },
        { "hearts", 0x2665 }, { "hellip", 0x2026 }, { "iacute", 0xed }, { "icirc", 0xee }, { "iexcl", 0xa1 },
        { "igrave", 0xec }, { "image", 0x2111 }, { "infin", 0x221e }, { "int", 0x222b }, { "iota", 0x3b9 },
        { "iquest", 0xbf }, { "isin", 0x2208 }, { "iuml", 0xef }, { "kappa", 0x3ba }, { "lArr", 0x21d0 },
        { "lambda", 0x3bb }, { "lang", 0x2329 }, { "laquo", 0xab }, { "larr", 0x2190 }, { "lceil", 0x2308 },
        { "ldquo", 0x201c }, { "le", 0x2264 }, { "lfloor", 0x230a }, { "lowast", 0x2217 }, { "loz", 0x25ca },
        { "lrm", 0x200e }, { "lsaquo", 0x2039 }, { "lsquo", 0x2018 }, { "lt", 0x3c }, { "macr", 0xaf },
        { "mdash", 0x2014 }, { "micro", 0xb5 }, { "middot", 0xb7 }, { "minus", 0x2212 }, { "mu", 0x3bc },
        { "nabla", 0x2207 }, { "nbsp", 0xa0 }, { "ndash", 0x2013 }, { "ne", 0x2260 }, { "ni", 0x220b },
        { "not", 0xac }, { "notin", 0x2209 }, { "nsub", 0x2284 }, { "ntilde", 0xf1 }, { "nu", 0x3bd },
        { "oacute", 0xf3 }, { "ocirc", 0xf4 }, { "oelig", 0x153 }, { "ograve", 0xf2 }, { "oline", 0x203e },
        { "omega", 0x3c9 }, { "omicron", 0x3bf }, { "oplus", 0x2295 }, { "or", 0x2228 }, { "ordf", 0xaa },
        { "ordm", 0xba }, { "oslash", 0xf8 }, { "otilde", 0xf5 }, { "otimes", 0x2297 }, { "ouml", 0xf6 },
        { "para", 0xb6 }, { "part", 0x2202 }, { "permil", 0x2030 }, { "perp", 0x22a5 }, { "phi", 0x3c6 },
        { "pi", 0x3c0 }, { "piv", 0x3d6 }, { "plusmn", 0xb1 }, { "pound", 0xa3 }, { "prime", 0x2032 },
        { "prod", 0x220f }, { "prop", 0x221d }, { "psi", 0x3c8 }, { "quot", 0x22 }, { "rArr", 0x21d2 },
        { "radic", 0x221a }, { "rang", 0x232a }, { "raquo", 0xbb }, { "rarr", 0x2192 }, { "rceil", 0x2309 },
        { "rdquo", 0x201d }, { "real", 0x211c }, { "reg", 0xae }, { "rfloor", 0x230b }, { "rho", 0x3c1 },
        { "rlm", 0x200f }, { "rsaquo", 0x203a }, { "rsquo", 0x2019 }, { "sbquo", 0x201a }, { "scaron", 0x161 },
        { "sdot", 0x22c5 }, { "sect", 0xa7 }, { "shy", 0xad }, { "sigma", 0x3c3 }, { "sigmaf", 0x3c2 },
        { "sim", 0x223c }, { "spades", 0x2660 }, { "sub", 0x2282 }, { "sube", 0x2286 }, { "sum", 0x2211 },
        { "sup", 0x2283 }, { "sup1", 0xb9 }, { "sup2", 0xb2 }, { "sup3", 0xb3 }, { "supe", 0x2287 },
        { "szlig", 0xdf }, { "tau", 0x3c4 }, { "there4", 0x2234 }, { "theta", 0x3b8 }, { "thetasym", 0x3d1 },
        { "thinsp", 0x2009 }, { "thorn", 0xfe }, { "tilde", 0x2dc }, { "times", 0xd7 }, { "trade", 0x2122 },
        { "uArr", 0x21d1 }, { "uacute", 0xfa }, { "uarr", 0x2191 }, { "ucirc", 0xfb }, { "ugrave", 0xf9 },
        { "uml", 0xa8 }, { "upsih", 0x3d2 }, { "upsilon", 0x3c5 }, { "uuml", 0xfc }, { "weierp", 0x2118 },
        { "xi", 0x3be }, { "yacute", 0xfd }, { "yen", 0xa5 }, { "yuml", 0xff }, { "zeta", 0x3b6 }, { "zwj", 0x200d },
        { "zwnj", 0x200c }
    };
        // clang-format on

        /** The character an HTML entity name stands for (letter case counts), or 0. */
        juce::juce_wchar htmlEntityCharacter (const std::string& name) noexcept
        {
            const auto end = std::end (htmlEntities);
            const auto found = std::lower_bound (std::begin (htmlEntities), end, name,
                                                 [] (const NamedEntity& e, const std::string& n) { return std::strcmp (e.name, n.c_str()) < 0; });

            return found != end && name == found->name ? static_cast<juce::juce_wchar> (found->character) : 0;
        }

        /** A change that brings a hand edit into the form the parser reads whole: the text from
            `from` up to `to` is replaced. */
        struct Edit
        {
            Text from, to;
            juce::String replacement;
        };

        /** The framework's XmlDocument reading a document element, step for step, with counters in
            place of the tree it would build. Each member function is named after the parser's own
            and moves through the text as it does; where the parser would report an error or run out
            of text, the walk stops and the text is unreadable. The parser's recursion into child
            elements is a level counter here. */
        class ParserWalk
        {
        public:
            explicit ParserWalk (Text text) noexcept : input (text) {}

            /** A walk that also brings hand edits into the parser's form, writing down the edits
                instead of failing: an attribute value without quotes gets them, and an HTML entity
                becomes its character reference. Counts are not meaningful in this walk. */
            ParserWalk (Text text, std::vector<Edit>& editsToMake) noexcept : input (text), edits (&editsToMake) {}

            Bounds run()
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

            void readDocumentElement()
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
            Head readNextElement (int enclosingLevels)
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
                    // the rest as content; such a text is malformed and refused, unless the walk
                    // puts the quotes in.
                    if (*input != '"' && *input != '\'')
                    {
                        if (edits == nullptr || ! quoteUnquotedValue())
                            return fail (Head::none);

                        ++bounds.attributes;
                        continue;
                    }

                    ++bounds.attributes;

                    if (! readQuotedString())
                        return Head::none;
                }
            }

            /** A value without quotes, as HTML reads one: everything up to white space, '>' or
                "/>". Quotes, '<', '=', '`' and '&' inside it are refused (a hand edit that left
                them has no one reading), and so is an empty value. */
            bool quoteUnquotedValue()
            {
                const auto start = input;

                for (;; ++input)
                {
                    const auto c = *input;

                    if (c == 0 || juce::CharacterFunctions::isWhitespace (c) || c == '>' || (c == '/' && input[1] == '>'))
                        break;

                    if (c == '"' || c == '\'' || c == '<' || c == '=' || c == '`' || c == '&')
                        return false;
                }

                if (input == start)
                    return false;

                edits->push_back ({ start, start, "\"" });
                edits->push_back ({ input, input, "\"" });
                return true;
            }

            bool readQuotedString()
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
            void readCharacterBlock()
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
            bool readEntity()
            {
                const auto ampersand = input;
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
                    return edits != nullptr ? referenceHtmlEntity (ampersand) : fail (false);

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

            /** An HTML entity ("&eacute;": letters and digits, then ';') becomes its character
                reference, which the parser reads as that character. Any other name is refused. */
            bool referenceHtmlEntity (Text ampersand)
            {
                std::string name;

                for (; juce::CharacterFunctions::isLetterOrDigit (*input) && *input < 128; ++input)
                    if (name.size() < 16)
                        name += static_cast<char> (*input);

                const auto character = *input == ';' ? htmlEntityCharacter (name) : 0;

                if (character == 0)
                    return fail (false);

                ++input;
                edits->push_back ({ ampersand, input, "&#" + juce::String (static_cast<int> (character)) + ";" });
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
            std::vector<Edit>* edits = nullptr;
        };
    }

    bool declaresTypeOrEntity (const juce::String& text)
    {
        // As containsIgnoreCase would find either, but comparing letters only after a "<!": a whole
        // text compared ignoring case at every position costs more than the walk itself.
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            if (*p != '<' || p[1] != '!')
                continue;

            const auto name = p + 2;

            if (juce::CharacterFunctions::compareIgnoreCaseUpTo (name, CharPointer_ASCII ("DOCTYPE"), 7) == 0
                || juce::CharacterFunctions::compareIgnoreCaseUpTo (name, CharPointer_ASCII ("ENTITY"), 6) == 0)
                return true;
        }

        return false;
    }

    Bounds markupBounds (const juce::String& text)
    {
        if (! holdsWholeCharacters (text))
            return {};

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

    juce::String withHandEditsRepaired (const juce::String& text)
    {
        if (declaresTypeOrEntity (text))
            return text;

        std::vector<Edit> edits;

        if (! holdsWholeCharacters (text) || ! ParserWalk (text.getCharPointer(), edits).run().readable || edits.empty())
            return text;

        juce::String repaired;
        repaired.preallocateBytes (text.getNumBytesAsUTF8() + edits.size() * 8);
        auto done = text.getCharPointer();

        for (const auto& edit : edits)
        {
            repaired += juce::String (done, edit.from);
            repaired += edit.replacement;
            done = edit.to;
        }

        repaired += juce::String (done);
        return repaired;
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
