/*
 * Exercises the preset file writer and reader against real files in a throwaway folder: the exact
 * bytes and number text writePresetFile produces, round trips through readPresetFile and
 * applyValues on a MorvinProcessor, how meta and value attributes are parsed, which hand-edited
 * forms are accepted, and which malformed, oversized or hostile inputs are refused. Each test
 * makes its own TempFolder, writes either a PresetInfo or raw text into it, and checks what comes
 * back. Refusal to read shows as a result whose has_value() is false, and a failed write as a
 * false return, so both paths are checked without exceptions.
 */
#include "engine/MorvinProcessor.h"
#include "state/PresetFile.h"
#include "state/PresetValues.h"
#include "tests/support/StringPrinting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using morvin_test::namesOf;

namespace pr = sundrel::presets;

namespace
{
    /** A fresh folder per test, removed afterwards. */
    struct TempFolder
    {
        // The folder is a child of the system temp directory under a name not yet in use when the
        // fixture is built, so one test's files never appear in another's folder.
        juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("morvin-presets", "", false);

        TempFolder() { dir.createDirectory(); }
        // Deleting recursively also removes whatever a failing test left behind, including
        // subfolders and FIFOs made inside.
        ~TempFolder() { dir.deleteRecursively(); }

        juce::File file (const char* name) const { return dir.getChildFile (name); }

        // Writes the given text as the whole file and returns it, so a case can be built and
        // passed to the reader in one expression.
        juce::File withText (const char* name, const juce::String& text) const
        {
            auto f = file (name);
            // The null line-ending argument keeps the text's own line breaks, so LF-only and CRLF
            // inputs reach the reader exactly as written.
            f.replaceWithText (text, false, false, nullptr);
            return f;
        }
    };

    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        return block;
    }

    // Converts the raw bytes with their size, so CR characters and embedded bytes are compared
    // exactly rather than through a text decoding.
    std::string textOf (const juce::File& f)
    {
        const auto block = bytesOf (f);
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    juce::String preset (const juce::String& attributes)
    {
        // Builds a file in the same header and CRLF layout the writer produces, with the given
        // attributes on a self-closing root element.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<MORVINPRESET " + attributes + "/>\r\n";
    }
}

TEST (PresetFile, WritesTheFrameworksXmlTextWithCrLfAndWrapsAfter60Characters)
{
    TempFolder tmp;

    pr::PresetInfo info;
    // The padded name is trimmed on writing, the blank category becomes "User", and the
    // description is trimmed and its &, < and > escaped, as the expected text shows.
    info.name = "  Slap Test ";
    info.meta.category = "   ";
    info.meta.tags = { "dub", "tape" };
    info.meta.description = " Tape & BBD <warm> ";
    info.values.set ("mode", 1.0);
    // Stored as the float nearest 1.4 widened to double, so the 15-decimal rule and its rounding
    // are exercised.
    info.values.set ("time", static_cast<double> (1.4f));
    info.values.set ("feedback", 105.0);
    info.values.set ("bypass", 1.0); // excluded: never written
    info.values.set ("output", -1.5);
    info.values.set ("presetName", "other"); // meta key among the values: never written
    info.values.set ("highCut", 20000.0);

    const auto file = tmp.file ("Slap Test.morvin");
    // ASSERT rather than EXPECT, so the byte comparison below never runs against a file that was
    // not written.
    ASSERT_TRUE (pr::writePresetFile (file, info));

    // Numbers: a whole number gets one decimal (1.0, 105.0, 20000.0); other values below 10 get
    // 15 decimals with trailing zeros removed: -1.5, and the float nearest 1.4, which is exactly
    // 1.39999997615814208984375, rounds at 15 decimals to 1.399999976158142.
    // Wrapping: the attribute widths " name=\"value\"" are mode 11, time 25, feedback 17 (53 so
    // far, not past 60), output 14 (67, past 60: the next attribute starts a new line indented
    // by 13 blanks, the length of "<MORVINPRESET"), highCut 18, presetName 23, presetCategory 22
    // (63: wrap), presetTags 23, then the description on the same line.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<MORVINPRESET mode=\"1.0\" time=\"1.399999976158142\" feedback=\"105.0\" output=\"-1.5\"\r\n"
        "              highCut=\"20000.0\" presetName=\"Slap Test\" presetCategory=\"User\"\r\n"
        "              presetTags=\"dub, tape\" presetDescription=\"Tape &amp; BBD &lt;warm&gt;\"/>\r\n";

    EXPECT_EQ (textOf (file), expected);

    // Nothing but the preset is left in the folder (the temporary file has replaced the target).
    EXPECT_EQ (tmp.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (PresetFile, NumbersAreWrittenInTheFrameworksDoubleForm)
{
    // Worked out from the form: whole numbers get one decimal; others get 16 decimals from 0.1
    // up to 1, one more per power of ten below (up to 20), 15 from 1 to 10, one fewer per power
    // of ten above (down to 10); trailing zeros are removed; 0, magnitudes of at least one million
    // and at most 0.00001 use 15 decimals and an exponent, zeros removed.
    // clang-format off
    struct Case { double value; const char* text; };
    const Case cases[] {
        { 0.0, "0.0" }, { 3.0, "3.0" }, { -12.0, "-12.0" }, { 0.25, "0.25" },
        { static_cast<double> (0.3f), "0.300000011920929" },  // 0.300000011920928955078125 at 16 decimals
        { static_cast<double> (123.456f), "123.4560012817383" }, // 123.456001281738281..., 13 decimals
        { 0.001, "0.001" }, { 1.0e-6, "1.0e-6" }, { 2.5e6, "2.5e6" },
    };
    // clang-format on

    TempFolder tmp;
    // Every case writes to the same file name, so each write also replaces the file left by the
    // previous case.
    for (const auto& c : cases)
    {
        pr::PresetInfo info;
        info.name = "n";
        info.values.set ("feedback", c.value);
        const auto file = tmp.file ("n.morvin");
        ASSERT_TRUE (pr::writePresetFile (file, info));
        const auto text = juce::String (textOf (file));
        // Takes the text between feedback=" and the next quote; the streamed value names the
        // failing case in the output.
        EXPECT_EQ (text.fromFirstOccurrenceOf ("feedback=\"", false, false).upToFirstOccurrenceOf ("\"", false, false),
                   c.text)
            << c.value;
    }
}

TEST (PresetFile, DefaultStateWrittenReadAndWrittenAgainGivesIdenticalBytes)
{
    TempFolder tmp;
    MorvinProcessor processor;

    pr::PresetInfo info;
    info.name = "Default";
    info.meta.category = "Tests";
    info.meta.tags = pr::parseTags ("one, two");
    info.meta.description = "Everything at its default.";
    // The values come from the processor's parameter tree as it stands after construction, so
    // every preset parameter is at its default.
    info.values = pr::captureValues (processor.parameters);

    const auto first = tmp.file ("first.morvin");
    ASSERT_TRUE (pr::writePresetFile (first, info));

    const auto read = pr::readPresetFile (first);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->name, info.name);
    EXPECT_EQ (read->meta.category, info.meta.category);
    EXPECT_EQ (read->meta.tags, info.meta.tags);
    EXPECT_EQ (read->meta.description, info.meta.description);
    EXPECT_EQ (namesOf (read->values), namesOf (info.values));
    // Compared at float precision, since the parameters hold floats while values carry doubles
    // parsed back from text.
    for (const auto& nv : info.values)
        EXPECT_EQ (static_cast<float> (static_cast<double> (read->values[nv.name])),
                   static_cast<float> (static_cast<double> (nv.value)))
            << nv.name.toString();

    const auto second = tmp.file ("second.morvin");
    ASSERT_TRUE (pr::writePresetFile (second, *read));
    // Identical bytes show that the number text read back and written again does not change, so
    // saving a loaded preset unedited reproduces its file.
    EXPECT_EQ (bytesOf (first), bytesOf (second));
}

TEST (PresetFile, EditedValuesSurviveAFileRoundTrip)
{
    TempFolder tmp;
    MorvinProcessor source;
    // A fixed seed makes the random state, and any failure, the same on every run.
    juce::Random random (20261213);

    for (auto* p : source.getParameters())
        p->setValueNotifyingHost (random.nextFloat());

    pr::PresetInfo info;
    info.name = "Random";
    info.values = pr::captureValues (source.parameters);

    const auto file = tmp.file ("random.morvin");
    ASSERT_TRUE (pr::writePresetFile (file, info));
    const auto read = pr::readPresetFile (file);
    ASSERT_TRUE (read.has_value());

    MorvinProcessor target;
    // A second processor starts at defaults, so only what the file carries can move its
    // parameters.
    pr::applyValues (target.parameters, read->values);

    // Each preset parameter arrives at the source's snapped plain value (continuous values pass
    // the normalised form once more, so they may differ in the last bits); the others stay at
    // their defaults.
    for (auto* p : source.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        // The parameter with the same ID in the target processor, whose value is checked against
        // the source.
        const auto* other = target.parameters.getParameter (ranged->getParameterID());
        // Preset parameters should arrive at the source's plain value; the others are expected to
        // keep the target's default, since applyValues leaves them out.
        const auto expected = pr::isPresetParameter (*ranged) ? ranged->convertFrom0to1 (ranged->getValue())
                                                              : other->convertFrom0to1 (other->getDefaultValue());
        // The tolerance scales with the magnitude but is never tighter than 1e-5: for an expected
        // 20000 it allows 0.2, for 0.5 it allows 0.00001.
        EXPECT_NEAR (other->convertFrom0to1 (other->getValue()), expected, 1.0e-5f * std::max (1.0f, std::abs (expected)))
            << ranged->getParameterID();
    }
    // Zero changed parameters means the applied state matches the file's values by the library's
    // own comparison too.
    EXPECT_EQ (pr::countChangedParameters (target.parameters, read->values), 0);
}

TEST (PresetFile, MetaAttributesReadAsDescribed)
{
    TempFolder tmp;

    struct Case
    {
        const char* what;
        const char* attributes;
        const char* name;
        const char* category;
        juce::StringArray tags;
        const char* description;
    };
    // In the first case the name keeps its blanks while category and description are trimmed, and
    // the tags are lower-cased, stripped of '#', split on ';' and ',', and cleared of empties and
    // repeats, giving dub and tape. A missing name falls back to the file name, but an empty name
    // attribute is kept empty.
    const Case cases[] {
        { "all present", "presetName=\" Pad \" presetCategory=\" Dub \" presetTags=\"#Dub; Tape, tape,, #\" presetDescription=\" Wide. \"", " Pad ", "Dub", { "dub", "tape" }, "Wide." },
        { "empty name", "presetName=\"\"", "", "User", {}, "" },
        { "no meta at all", "mix=\"50\"", "From File", "User", {}, "" },
        { "blank category", "presetCategory=\"  \"", "From File", "User", {}, "" },
        { "escaped texts", "presetName=\"A &amp; B\" presetDescription=\"&lt;x&gt; &#233;\"", "A & B", "User", {}, "<x> \xc3\xa9" },
    };

    for (const auto& c : cases)
    {
        // Every case reuses the file name "From File.morvin", which is where the fallback name
        // "From File" comes from.
        const auto file = tmp.withText ("From File.morvin", preset (c.attributes));
        const auto read = pr::readPresetFile (file);
        ASSERT_TRUE (read.has_value()) << c.what;
        // The expected texts are UTF-8 byte strings, so they are decoded as UTF-8 before being
        // compared with the parsed JUCE strings.
        EXPECT_EQ (read->name, juce::String::fromUTF8 (c.name)) << c.what;
        EXPECT_EQ (read->meta.category, c.category) << c.what;
        EXPECT_EQ (read->meta.tags, c.tags) << c.what;
        EXPECT_EQ (read->meta.description, juce::String::fromUTF8 (c.description)) << c.what;
    }
}

TEST (PresetFile, ANameLongerThanAnyPresetNameIsCut)
{
    TempFolder tmp;
    const auto name = juce::String::repeatedString ("n", 300);
    // The file has no XML declaration; a bare root element is enough to be read.
    const auto read = pr::readPresetFile (tmp.withText ("long.morvin", "<MORVINPRESET presetName=\"" + name + "\"/>"));
    ASSERT_TRUE (read.has_value());
    // The 300-character name is cut to its first 128 characters.
    EXPECT_EQ (read->name, name.substring (0, 128));
}

TEST (PresetFile, ValueAttributesAreReadOnlyWhenTheyAreNumbers)
{
    TempFolder tmp;
    // The root tag is lower case, lines end in LF only, and reso appears twice, so tag case, line
    // endings and repeated attributes are all covered by one file.
    const auto file = tmp.withText ("values.morvin",
                                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<morvinpreset drive=\"12 dB\" mode=\"Tape\" pitch=\"-12\" feedback=\" 55.5 \" age=\"e\" swing=\"+-\"\n"
                                    "   mix=\"\" width=\"1.5e2\" noSuchParameter=\"3\" bypass=\"1\" time=\"1e999\" reso=\"7\" reso=\"9\"\n"
                                    "   presetName=\"Edge\"/>");

    const auto read = pr::readPresetFile (file);
    ASSERT_TRUE (read.has_value()) << "a lower-case root tag is accepted";
    EXPECT_EQ (read->name, "Edge");

    // Dropped: "12 dB" (blank and letters), "Tape" (a word), "e" and "+-" (no digit), "" (empty).
    // Kept in document order, unknown and excluded ids included; a repeated name keeps its
    // first place and takes the later value.
    EXPECT_EQ (namesOf (read->values),
               juce::StringArray ({ "pitch", "feedback", "width", "noSuchParameter", "bypass", "time", "reso" }));
    EXPECT_EQ (static_cast<double> (read->values["pitch"]), -12.0);
    EXPECT_EQ (static_cast<double> (read->values["feedback"]), 55.5);
    EXPECT_EQ (static_cast<double> (read->values["width"]), 150.0);
    EXPECT_EQ (static_cast<double> (read->values["reso"]), 9.0);
    // 1e999 is past the double range; it is kept as an infinite number rather than dropped.
    EXPECT_TRUE (std::isinf (static_cast<double> (read->values["time"])));

    // Used on a processor: the excluded id is never applied, the unusable number takes the default.
    MorvinProcessor processor;
    pr::applyValues (processor.parameters, read->values);
    const auto plain = [&] (const char* id) {
        auto* p = processor.parameters.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    };
    EXPECT_FLOAT_EQ (plain ("bypass"), 0.0f);
    EXPECT_FLOAT_EQ (plain ("pitch"), -12.0f);
    // drive was dropped as text, so it is not among the values and keeps the processor's starting
    // value of 0.
    EXPECT_FLOAT_EQ (plain ("drive"), 0.0f);
    EXPECT_FLOAT_EQ (plain ("width"), 150.0f);
    const auto* time = processor.parameters.getParameter ("time");
    // The infinite time cannot be used as a parameter value, so time is set to its own default
    // rather than left unchanged.
    EXPECT_FLOAT_EQ (plain ("time"), time->convertFrom0to1 (time->getDefaultValue()));

    // Written again, the excluded id is left out and the unusable number too.
    ASSERT_TRUE (pr::writePresetFile (tmp.file ("again.morvin"), *read));
    const auto again = pr::readPresetFile (tmp.file ("again.morvin"));
    ASSERT_TRUE (again.has_value());
    // bypass and the infinite time are gone after rewriting, while the unknown noSuchParameter
    // survives both trips.
    EXPECT_EQ (namesOf (again->values), juce::StringArray ({ "pitch", "feedback", "width", "noSuchParameter", "reso" }));
}

TEST (PresetFile, AFileWithManyUnknownAttributesIsStillRead)
{
    TempFolder tmp;
    juce::String attributes;
    // A thousand unknown numeric attributes, named future0 to future999, each holding its own
    // index as its value.
    for (int i = 0; i < 1000; ++i)
        attributes << "future" << i << "=\"" << i << "\" ";

    const auto read = pr::readPresetFile (tmp.withText ("many.morvin", preset (attributes + "presetName=\"Many\"")));
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->name, "Many");
    // Exactly 1000 values: every unknown attribute is kept, and presetName is read as meta, not
    // counted among them.
    EXPECT_EQ (read->values.size(), 1000);
    EXPECT_EQ (static_cast<double> (read->values["future999"]), 999.0);
}

TEST (PresetFile, FilesThatAreNoPresetGiveNoResult)
{
    TempFolder tmp;
    // A directory carrying the preset extension must be refused like any non-file.
    tmp.file ("folder.morvin").createDirectory();

    struct Case
    {
        const char* what;
        juce::File file;
    };
    // Covers paths that cannot be opened, files with no content, a root tag that is not the
    // preset's, broken syntax, cut-off documents and an unknown entity; each gives no result
    // rather than part of a preset.
    const Case cases[] {
        { "empty path", juce::File() },
        { "missing file", tmp.file ("missing.morvin") },
        { "folder", tmp.file ("folder.morvin") },
        { "empty file", tmp.withText ("empty.morvin", "") },
        { "foreign root", tmp.withText ("foreign.morvin", "<PRESET mix=\"1\"/>") },
        { "unmatched quote", tmp.withText ("quote.morvin", "<MORVINPRESET mix=\"1/>") },
        { "unclosed root", tmp.withText ("unclosed.morvin", "<MORVINPRESET mix=\"1\">") },
        { "cut after its last attribute", tmp.withText ("cut.morvin", "<MORVINPRESET mix=\"1\" presetName=\"Cut\"") },
        { "cut inside its closing tag", tmp.withText ("cutclose.morvin", "<MORVINPRESET mix=\"1\"></MORVINPRE") },
        { "an entity neither XML nor HTML names", tmp.withText ("entity.morvin", "<MORVINPRESET presetName=\"&name;\"/>") },
        { "plain text", tmp.withText ("text.morvin", "feedback = 40") },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (pr::readPresetFile (c.file).has_value()) << c.what;
}

TEST (PresetFile, OldHandEditedFilesLoadAsTheyWereMeant)
{
    // Earlier versions loaded these; people have them. Each reads whole: every value and the
    // meta after the edit, and the entity as the character it names.
    TempFolder tmp;
    // The UTF-8 forms that the named entities in the cases are expected to decode to.
    const auto e = juce::String::fromUTF8 ("\xc3\xa9");
    const auto nbsp = juce::String::fromUTF8 ("\xc2\xa0");

    struct Case
    {
        const char* what;
        juce::String text;
        juce::String name, description;
        double feedback, mix;
    };

    // The forms accepted here are HTML named entities, unquoted values, single quotes, blanks
    // around '=' and text content after the start tag; each case still yields every value and the
    // name.
    const Case cases[] {
        { "a non-breaking space in the name", preset ("feedback=\"55\" mix=\"20\" presetName=\"Warm&nbsp;Tape\""),
          "Warm" + nbsp + "Tape", "", 55.0, 20.0 },
        { "accented letters in name and description",
          preset ("feedback=\"55\" mix=\"20\" presetName=\"Caf&eacute; Echo\" presetDescription=\"&Eacute;t&eacute; &mdash; &copy;&nbsp;me\""),
          "Caf" + e + " Echo", juce::String::fromUTF8 ("\xc3\x89t\xc3\xa9 \xe2\x80\x94 \xc2\xa9\xc2\xa0me"), 55.0, 20.0 },
        { "an entity in text after the element's tag", "<MORVINPRESET feedback=\"55\" mix=\"20\" presetName=\"x\">caf&eacute;</MORVINPRESET>",
          "x", "", 55.0, 20.0 },
        { "values without quotes", "<MORVINPRESET feedback=55 mix=20.5 presetName=\"Bare\"/>", "Bare", "", 55.0, 20.5 },
        { "a value without quotes right before the tag's end", "<MORVINPRESET presetName=\"End\" feedback=55 mix=20/>",
          "End", "", 55.0, 20.0 },
        { "a value without quotes before '>' and a closing tag", "<MORVINPRESET feedback=55 mix=-3e1 presetName=Open></MORVINPRESET>",
          "Open", "", 55.0, -30.0 },
        { "blanks around '=' and single quotes", "<MORVINPRESET feedback = 55 mix='20' presetName = 'Dub'\r\n/>", "Dub", "", 55.0, 20.0 },
        { "both, in the file an earlier version wrote and a person edited",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<MORVINPRESET mode=\"0.0\" feedback=66 mix=\"20.0\" presetName=\"R&eacute;sum&eacute;\"\r\n"
          "              presetCategory=\"User\" presetTags=\"\" presetDescription=\"\"/>\r\n",
          "R" + e + "sum" + e, "", 66.0, 20.0 },
    };

    for (const auto& c : cases)
    {
        // Labels every failure inside this loop iteration with the case's description.
        SCOPED_TRACE (c.what);
        const auto read = pr::readPresetFile (tmp.withText ("old.morvin", c.text));
        ASSERT_TRUE (read.has_value());
        EXPECT_EQ (read->name, c.name);
        EXPECT_EQ (read->meta.description, c.description);
        EXPECT_EQ (static_cast<double> (read->values["feedback"]), c.feedback);
        EXPECT_EQ (static_cast<double> (read->values["mix"]), c.mix);
    }
}

TEST (PresetFile, CutOffOrWronglyReadHandEditsStillGiveNoResult)
{
    // What the parser would read in part, wrongly or unsafely is refused, hand edit or not.
    TempFolder tmp;

    // Unquoted values must be non-empty and free of quotes, '<' and '&'; entities must end in ';',
    // match an HTML name in its exact case and not come from a document type; and any child
    // element is refused. Contrast with the accepted forms above: &nbsp; reads, &NBSP; does not.
    const std::pair<const char*, juce::String> cases[] {
        { "cut inside a value without quotes", "<MORVINPRESET feedback=55 mix=2" },
        { "cut after a value without quotes", "<MORVINPRESET feedback=55 " },
        { "cut inside a value after an entity", "<MORVINPRESET presetName=\"Caf&eacute;" },
        { "cut inside an entity", "<MORVINPRESET presetName=\"Caf&eacu" },
        { "cut before the closing tag", "<MORVINPRESET feedback=55 presetName=\"x\">caf&eacute;" },
        { "an entity without its semicolon", "<MORVINPRESET presetName=\"Caf&eacute Echo\"/>" },
        { "an HTML name in the wrong letter case", "<MORVINPRESET presetName=\"&NBSP;\"/>" },
        { "an entity neither XML nor HTML names", "<MORVINPRESET presetName=\"&morvin;\"/>" },
        { "an entity a document type declares", "<!DOCTYPE MORVINPRESET [<!ENTITY eacute \"x\">]><MORVINPRESET presetName=\"&eacute;\"/>" },
        { "an empty value without quotes", "<MORVINPRESET feedback= presetName=\"x\"/>" },
        { "a quote inside a value without quotes", "<MORVINPRESET feedback=5\"5 presetName=\"x\"/>" },
        { "markup inside a value without quotes", "<MORVINPRESET feedback=5<5 presetName=\"x\"/>" },
        { "an entity inside a value without quotes", "<MORVINPRESET presetName=Caf&eacute;/>" },
        { "nesting below the preset", "<MORVINPRESET feedback=55><child/></MORVINPRESET>" },
    };

    for (const auto& [what, text] : cases)
        EXPECT_FALSE (pr::readPresetFile (tmp.withText ("edited.morvin", text)).has_value()) << what;
}

TEST (PresetFile, AFailedWriteReportsFalseAndLeavesTheOldFileIntact)
{
    TempFolder tmp;
    pr::PresetInfo info;
    info.name = "x";

    // An empty File has no path to write, so the call fails.
    EXPECT_FALSE (pr::writePresetFile (juce::File(), info));
    // Missing parent folders are not created; the write fails instead.
    EXPECT_FALSE (pr::writePresetFile (tmp.dir.getChildFile ("no/such/folder/x.morvin"), info));

    // A target that cannot be replaced (a folder with something in it) stays as it was.
    const auto blocked = tmp.file ("blocked.morvin");
    // A non-empty directory sits where the file should go, so replacing it must fail.
    blocked.createDirectory();
    const auto inside = blocked.getChildFile ("keep.txt");
    inside.replaceWithText ("keep");
    EXPECT_FALSE (pr::writePresetFile (blocked, info));
    EXPECT_TRUE (blocked.isDirectory());
    EXPECT_EQ (inside.loadFileAsString(), "keep");
    // Only the blocked directory remains, so the temporary file written before the replace step
    // was removed after the failure.
    EXPECT_EQ (tmp.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no temporary file is left";
}

TEST (PresetFile, HostileFilesAreRefusedWithoutHarm)
{
    TempFolder tmp;

    // Two external declaration files: evil.dtd points at secret.dtd, whose entity would put SECRET
    // into the name if external declarations were followed.
    tmp.withText ("secret.dtd", "<!ENTITY leak \"SECRET\">");
    tmp.withText ("evil.dtd", "<!ENTITY leak SYSTEM \"secret.dtd\">");

    juce::String bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE MORVINPRESET [\n<!ENTITY a0 \"haha\">\n";
    // Kept to five levels (100000 copies) so that a reader which did expand it fails the test
    // instead of exhausting the machine's memory.
    for (int i = 1; i < 6; ++i)
    {
        const auto reference = "&a" + juce::String (i - 1) + ";";
        // Each level holds ten references to the level below; a5 would expand to 100000 copies of
        // the four-character text, 400000 characters.
        bomb << "<!ENTITY a" << i << " \"" << juce::String::repeatedString (reference, 10) << "\">\n";
    }
    bomb << "]>\n<MORVINPRESET presetName=\"&a5;\"/>";

    std::string deep;
    // 200000 nested open tags, about 600 kB, below the size limit, so the refusal must come from
    // nesting rather than size.
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";

    juce::MemoryBlock junk (64 * 1024, false);
    // A fixed seed keeps the 64 KiB of junk the same on every run.
    juce::Random random (7);
    random.fillBitsRandomly (junk.getData(), junk.getSize());

    std::string flood = "<MORVINPRESET"; // 80000 attributes in about 870 kB, under the size limit
    for (int i = 0; i < 80000; ++i)
        flood += " a" + std::to_string (i) + "=\"1\"";
    flood += "/>";

    juce::String big = "<MORVINPRESET presetName=\"";
    // A 10 MiB name, far past the size limit, so reading must stop on size.
    big << juce::String::repeatedString ("x", 10 * 1024 * 1024) << "\"/>";

    struct Case
    {
        const char* what;
        juce::String text;
    };
    const Case cases[] {
        { "entity expansion bomb", bomb },
        { "external document type", "<?xml version=\"1.0\"?>\n<!DOCTYPE MORVINPRESET SYSTEM \"evil.dtd\">\n<MORVINPRESET presetName=\"&leak;\"/>" },
        { "internal entity", "<!DOCTYPE x [<!ENTITY n \"N\">]><MORVINPRESET presetName=\"&n;\"/>" },
        { "entity declaration without a document type", "<!entity n \"N\"><MORVINPRESET presetName=\"n\"/>" },
        { "lower-case document type", "<!doctype MORVINPRESET><MORVINPRESET presetName=\"n\"/>" },
        { "deep nesting", juce::String ("<MORVINPRESET>" + deep + "</MORVINPRESET>") },
        { "one child element", "<MORVINPRESET presetName=\"n\"><child/></MORVINPRESET>" },
        { "over 1 MiB", big },
        { "eighty thousand attributes", juce::String (flood) },
    };

    for (const auto& c : cases)
    {
        const auto file = tmp.withText ("x.morvin", c.text);
        // The bytes before reading are kept to show reading never changes the file, refused or
        // not.
        const auto before = bytesOf (file);
        EXPECT_FALSE (pr::readPresetFile (file).has_value()) << c.what;
        EXPECT_EQ (bytesOf (file), before) << c.what;
    }

    const auto binary = tmp.file ("binary.morvin");
    binary.replaceWithData (junk.getData(), junk.getSize());
    EXPECT_FALSE (pr::readPresetFile (binary).has_value()) << "binary junk";

    // Exactly at the limit is still read; one byte more is not.
    const juce::String head = "<MORVINPRESET presetName=\"";
    const juce::String tail = "\"/>";
    // The limit is read from the library itself, so this check follows any change to it.
    const auto limit = static_cast<int> (pr::maxPresetFileBytes);
    // The filler length is the limit minus head and tail; all characters are ASCII and the text is
    // written without a byte-order mark, so the file holds exactly limit bytes.
    const auto atLimit = tmp.withText ("limit.morvin", head + juce::String::repeatedString ("y", limit - head.length() - tail.length()) + tail);
    ASSERT_EQ (atLimit.getSize(), limit);
    EXPECT_TRUE (pr::readPresetFile (atLimit).has_value());
    // One more filler character makes the file one byte over the limit.
    const auto overLimit = tmp.withText ("over.morvin", head + juce::String::repeatedString ("y", limit + 1 - head.length() - tail.length()) + tail);
    EXPECT_FALSE (pr::readPresetFile (overLimit).has_value());
}

TEST (PresetFile, AFifoNamedLikeAPresetIsRefusedWithoutWaitingForAWriter)
{
    TempFolder tmp;
    const auto fifo = tmp.file ("x.morvin");
    // The FIFO has no writer, so an open for reading that waits for a writer would never return on
    // its own.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // Reading runs on another thread, so a reader stuck in open cannot hang the test thread.
    auto reading = std::async (std::launch::async, [&] { return pr::readPresetFile (fifo).has_value(); });

    // A reader that blocked on the FIFO would wait for a writer forever; opening the write end
    // releases it so the test can end and report the fault.
    if (reading.wait_for (std::chrono::seconds (30)) != std::future_status::ready)
    {
        // A non-blocking open of the write end succeeds only while a reader has the FIFO open, and
        // opening it is what lets a waiting reader go on.
        const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
        FAIL() << "reading a FIFO blocked";
    }

    // get() waits for the result; a FIFO must give no preset.
    EXPECT_FALSE (reading.get());
}
