// The markup walk that runs before the framework's parser: it must count exactly what the parser
// builds, or the limits it guards can be walked around.

#include "services/MarkupLimits.h"

#include <gtest/gtest.h>

#include <random>

namespace markup = zarn::markup;

namespace
{
    struct Built
    {
        int depth = 0;
        int elements = 0;
        int attributes = 0;
    };

    /** What the parser built: element levels, elements and attributes (text nodes aside). */
    void measure (const juce::XmlElement& e, int level, Built& built)
    {
        built.depth = std::max (built.depth, level);
        ++built.elements;
        built.attributes += e.getNumAttributes();

        for (const auto* child : e.getChildIterator())
            if (! child->isTextElement())
                measure (*child, level + 1, built);
    }

    /** Parses a small text (small enough that the parser's recursion is harmless) and compares
        with the walk wherever the walk calls the text readable. */
    void expectWalkMatchesParser (const juce::String& text)
    {
        const auto walked = markup::markupBounds (text);

        if (! walked.readable)
            return;

        juce::XmlDocument document (text);
        const auto root = document.getDocumentElement();
        ASSERT_NE (root, nullptr) << text;
        EXPECT_EQ (document.getLastParseError(), "") << text;

        Built built;
        measure (*root, 1, built);
        EXPECT_EQ (walked.depth, built.depth) << text;
        EXPECT_EQ (walked.elements, built.elements) << text;
        EXPECT_EQ (walked.attributes, built.attributes) << text;
    }
}

TEST (MarkupLimits, CountsLevelsElementsAndAttributesAsTheParserReadsThem)
{
    struct Case
    {
        const char* what;
        juce::String text;
        int depth, elements, attributes;
    };

    const Case cases[] {
        { "one empty element", "<a/>", 1, 1, 0 },
        { "a state's shape", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MORVIN stateVersion=\"1\"><PARAM id=\"mix\" value=\"30.0\"/>"
                             "<MIDI><CC cc=\"7\" param=\"mix\"/></MIDI></MORVIN>",
          3, 4, 5 },
        // The parser ends a close tag at the first '>': the quote does not hide what follows.
        { "a quote in a close tag", "<M><a></a \"><b><c><d/></c></b></M>", 4, 5, 0 },
        { "a quote in a close tag before more nesting", "<M><a></a '\"><b><b><b><b/></b></b></b></M>", 5, 6, 0 },
        { "'>' inside a value", "<M a=\"x>y\" b='<z>'><c/></M>", 2, 2, 2 },
        { "comments, instructions and CDATA hide their markup", "<M><!-- <x><x> --><?pi <x> ?><![CDATA[<x><x>]]><y/></M>", 2, 2, 0 },
        { "text and the entities the parser knows", "<M>a &amp; b &LT; c &#60; d &#x3c;<y k=\"&quot;&apos;&gt;\"/>e</M>", 2, 2, 1 },
        { "a gap after '<'", "< M/>", 1, 1, 0 },
        { "the close tag's name is not checked", "<M><a></b></M>", 2, 2, 0 },
        { "content after the document element is not read", "<M/><x><x><x>", 1, 1, 0 },
    };

    for (const auto& c : cases)
    {
        const auto bounds = markup::markupBounds (c.text);
        EXPECT_TRUE (bounds.readable) << c.what;
        EXPECT_EQ (bounds.depth, c.depth) << c.what;
        EXPECT_EQ (bounds.elements, c.elements) << c.what;
        EXPECT_EQ (bounds.attributes, c.attributes) << c.what;
        expectWalkMatchesParser (c.text);
    }
}

TEST (MarkupLimits, WhatTheParserReportsOrReadsPastIsUnreadable)
{
    const std::pair<const char*, juce::String> cases[] {
        { "nothing", "" },
        { "only white space", " \r\n\t" },
        { "no element", "hello" },
        { "a document type", "<!DOCTYPE M><M/>" },
        { "cut after the last attribute", "<M a=\"1\" b=\"2\"" },
        { "cut inside a value", "<M a=\"1" },
        { "cut before the close tag", "<M><a/>" },
        { "cut inside the close tag", "<M><a/></M" },
        { "a value without quotes", "<M a=1/>" },
        { "an attribute without a value", "<M a/>" },
        { "an entity no document declares, in text", "<M>&name;</M>" },
        { "markup smuggled in an entity's name", "<M>&<x><x><x>;</M>" },
        { "an entity no document declares, in a value", "<M a=\"&name;\"/>" },
        { "a character reference cut at the end", "<M a=\"&#x" },
        { "a character reference of nine hex digits", "<M a=\"&#x123456789;\"/>" },
        { "a character reference of thirteen characters", "<M a=\"&#1234567890123;\"/>" },
        { "a character reference without a digit", "<M a=\"&#;\"/>" },
        { "an unterminated comment", "<M><!-- x</M>" },
        { "an unterminated CDATA section", "<M><![CDATA[x</M>" },
        { "an unterminated instruction", "<M><?x</M>" },
        { "a tag without a name", "<M>< ></M>" },
        { "an illegal character in a tag", "<M a=\"1\" %/>" },
        { "a name the parser reads but is no XML name", "<M 1a=\"1\"/>" },
        { "an element name of that kind", "<M><-x/></M>" },
        { "an unterminated header", "<?xml version=\"1.0\" <M/>" },
        // The parser itself would read this for ever: it skips the instruction as white space,
        // goes back to read text from before it, stops at its '<' and starts again.
        { "text right after an instruction", "<M><?p ?>x</M>" },
        { "text right after white space and an instruction", "<M> <?p ?> x</M>" },
        // The first byte of a three-byte character before plain ones: counted as three
        // characters to the close tag's '>' but stepped over as one, the parser would run two
        // characters past the end.
        { "a character's first byte before plain characters", juce::String::fromUTF8 ("<M></M\xed"
                                                                                      "ab>") },
    };

    for (const auto& [what, text] : cases)
        EXPECT_FALSE (markup::markupBounds (text).readable) << what;
}

namespace
{
    /** The seed text with one to four random insertions, deletions or replacements of the
        alphabet's characters. */
    juce::String randomEdit (const juce::String& seed, const juce::String& alphabet, std::mt19937& random)
    {
        auto text = seed;

        for (int edits = 1 + static_cast<int> (random() % 4); --edits >= 0;)
        {
            const auto at = static_cast<int> (random() % static_cast<unsigned> (text.length() + 1));
            const auto c = juce::String::charToString (alphabet[static_cast<int> (random() % static_cast<unsigned> (alphabet.length()))]);

            switch (random() % 3)
            {
                case 0: text = text.substring (0, at) + c + text.substring (at); break;
                case 1: text = text.substring (0, at) + text.substring (at + 1); break;
                default: text = text.substring (0, at) + c + text.substring (at + 1); break;
            }
        }

        return text;
    }
}

TEST (MarkupLimits, RandomEditsOfHandEditedDocumentsAreRepairedIntoWhatTheParserReadsAsCounted)
{
    // Values without quotes and HTML entities among the other constructs, edited at random: every
    // repaired text is one the walk reads, and the walk counts what the parser then builds.
    const juce::String seed = "<?xml version=\"1.0\"?><M a=1 b='x&eacute;'><P id=x value=-2.5/><!-- d=4 -->"
                              "<Q>t &nbsp; <![CDATA[<z>]]><R c=\"&#65;&copy;\" d = y></R></Q></M>";
    const juce::String alphabet = "<>/\"'=&;!-?[]# aQ\r\nx1";

    std::mt19937 random (20261214);
    int repaired = 0;

    for (int round = 0; round < 20000; ++round)
    {
        const auto text = randomEdit (seed, alphabet, random);
        const auto repairedText = markup::withHandEditsRepaired (text);

        if (repairedText != text)
        {
            ++repaired;
            EXPECT_TRUE (markup::markupBounds (repairedText).readable) << text << "\n"
                                                                       << repairedText;
            expectWalkMatchesParser (repairedText);
        }

        if (HasFailure())
            break;
    }

    EXPECT_GT (repaired, 1000) << "enough edited texts are repaired to compare";
}

TEST (MarkupLimits, RandomEditsOfAValidDocumentAreCountedExactlyWheneverTheyAreRead)
{
    // Valid text with every construct the walk follows, then random insertions, deletions and
    // replacements of the characters that steer the parser.
    const juce::String seed = "<?xml version=\"1.0\"?><!-- c --><M a=\"1\" b='&amp;'><P id=\"x\" value=\"2\"/>"
                              "<Q>t &lt; <![CDATA[<z>]]><?p ?><R c=\"&#65;\"></R></Q></M \">";
    const juce::String alphabet = "<>/\"'=&;!-?[]# aQ\r\nx1";

    std::mt19937 random (20261213);
    int read = 0;

    for (int round = 0; round < 20000; ++round)
    {
        const auto text = randomEdit (seed, alphabet, random);
        read += markup::markupBounds (text).readable ? 1 : 0;
        expectWalkMatchesParser (text);

        if (HasFailure())
            break;
    }

    EXPECT_GT (read, 1000) << "enough edited texts stay readable to compare";
}

TEST (MarkupLimits, HandEditsAreRepairedIntoWhatTheParserReadsWholeAndCorrectly)
{
    // Values without quotes get them; HTML entities, which the parser does not know, become
    // character references. Comments, CDATA and what is already right stay as they are.
    struct Case
    {
        const char* what;
        juce::String text, repaired;
        juce::String attributeA; // what the parser then reads for attribute "a"
    };

    const Case cases[] {
        { "values without quotes", "<M a=1 b='2' c = 3/>", "<M a=\"1\" b='2' c = \"3\"/>", "1" },
        { "a value before '>'", "<M a=x-1.5e3><n/></M>", "<M a=\"x-1.5e3\"><n/></M>", "x-1.5e3" },
        { "entities in a value", "<M a=\"&nbsp;&amp;&#65;&eacute;&Eacute;\"/>", "<M a=\"&#160;&amp;&#65;&#233;&#201;\"/>",
          juce::String::fromUTF8 ("\xc2\xa0&A\xc3\xa9\xc3\x89") },
        { "an entity in text", "<M a=\"1\">t &hellip;</M>", "<M a=\"1\">t &#8230;</M>", "1" },
        { "comments and CDATA untouched", "<M a=\"1\"><!-- b=2 &eacute; --><![CDATA[&eacute;]]></M>",
          "<M a=\"1\"><!-- b=2 &eacute; --><![CDATA[&eacute;]]></M>", "1" },
        { "nothing to repair", "<M a=\"1\"/>", "<M a=\"1\"/>", "1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto repaired = markup::withHandEditsRepaired (c.text);
        EXPECT_EQ (repaired, c.repaired);
        expectWalkMatchesParser (repaired);

        juce::XmlDocument document (repaired);
        const auto root = document.getDocumentElement();
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (document.getLastParseError(), "");
        EXPECT_EQ (root->getStringAttribute ("a"), c.attributeA);
    }

    // What cannot be read even so comes back unchanged, and stays unreadable.
    for (const juce::String text : { "<M a=1", "<M a=\"&foo;\"/>", "<M a=\"&eacute\"/>", "<!DOCTYPE M><M a=1/>", "<M a=1\"/>",
                                     "<M a=&amp;/>", "<M a=/>" })
    {
        EXPECT_EQ (markup::withHandEditsRepaired (text), text) << text;
        EXPECT_FALSE (markup::markupBounds (text).readable) << text;
    }
}

TEST (MarkupLimits, DocumentTypesAndEntityDeclarationsAreFoundInAnyLetterCaseAnywhere)
{
    const std::pair<const char*, bool> cases[] {
        { "<M/>", false },
        { "<!DOCTYPE M><M/>", true },
        { "<M><a/><!doctype x></M>", true },
        { "<M/><!EnTiTy x 'y'>", true },
        { "<!ENTITY", true },
        { "<! DOCTYPE M>", false },
        { "<!DOCTYP M>", false },
        { "<!ENTIT", false },
        { "&lt;!ENTITY", false },
        { "<!-- DOCTYPE --><M/>", false },
        { "<<!DOCTYPE", true },
        { "<!!DOCTYPE", false },
        { "", false },
    };

    for (const auto& [text, declares] : cases)
    {
        EXPECT_EQ (markup::declaresTypeOrEntity (text), declares) << text;

        // The same answer as looking for either declaration ignoring case.
        const juce::String t (text);
        EXPECT_EQ (markup::declaresTypeOrEntity (t), t.containsIgnoreCase ("<!DOCTYPE") || t.containsIgnoreCase ("<!ENTITY")) << text;
    }
}

TEST (MarkupLimits, ParsingWithinLimitsRefusesBeforeTheParserRuns)
{
    const markup::Limits limits { 3, 20, 10 };
    EXPECT_NE (markup::parseWithinLimits ("<M><a><b/></a></M>", limits), nullptr);
    EXPECT_EQ (markup::parseWithinLimits ("<M><a><b><c/></b></a></M>", limits), nullptr) << "four levels";
    EXPECT_EQ (markup::parseWithinLimits ("<M>" + juce::String::repeatedString ("<a/>", 10) + "</M>", limits), nullptr) << "eleven elements";
    EXPECT_EQ (markup::parseWithinLimits ("<M " + juce::String::repeatedString ("a=\"1\" ", 21) + "/>", limits), nullptr) << "21 attributes";
    EXPECT_EQ (markup::parseWithinLimits ("<!ENTITY x \"y\"><M/>", limits), nullptr) << "an entity declaration anywhere";

    // A quoted close tag followed by nesting far past any stack: refused, never parsed.
    const auto deep = "<M><a></a \">" + juce::String::repeatedString ("<x>", 200000) + juce::String::repeatedString ("</x>", 200000) + "</M>";
    EXPECT_EQ (markup::markupBounds (deep).depth, 200001);
    EXPECT_EQ (markup::parseWithinLimits (deep, limits), nullptr);
}
