/*
 * Checks how preset list entries turn into browser rows: the summary line and mode name derived
 * from an entry's values, the order and indices listEntries gives to factory and user presets, an
 * entry following its user file when that file changes, and hiding factory presets. Tests run on
 * the LibraryTest fixture, whose save and preset helpers create user presets, plus a
 * MorvinProcessor whose parameter tree is passed to listEntries.
 */
#include "engine/MorvinProcessor.h"
#include "state/FactoryBank.h"
#include "state/PresetFile.h"
#include "state/PresetListItems.h"
#include "state/PresetLists.h"
#include "tests/state/LibraryFixture.h"

namespace p = sundrel::presets;

namespace
{
    // Builds an entry holding only the given values; everything else is absent, so summaryLine and
    // modeName must fall back to defaults, as the empty case shows.
    p::ListEntry entryWith (std::initializer_list<std::pair<const char*, double>> values)
    {
        p::ListEntry e;
        for (const auto& [id, v] : values)
            e.values.set (id, v);
        return e;
    }

    // The separator, given as UTF-8 bytes, that the expected summaries use between their parts.
    const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");

    juce::String joined (std::initializer_list<const char*> parts)
    {
        juce::StringArray a;
        for (auto* s : parts)
            a.add (s);
        return a.joinIntoString (dot);
    }
}

class PresetListItems : public LibraryTest
{
protected:
    MorvinProcessor processor;
};

TEST_F (PresetListItems, SummaryLinesAndModeNames)
{
    // clang-format off
    struct Case { p::ListEntry entry; juce::String summary; const char* mode; };
    // Worked cases: 999.6 ms shows as 1000 MS, while 1000 switches to seconds with two decimals,
    // 1.00 S; pitch 0.4 gives no PITCH part; routing 0 and 2 show STEREO and DUAL, with PING by
    // default; modes 4 and 7 both read REVERSE; with send on, the summary ends in SEND and has no
    // MIX part.
    const Case cases[] {
        { entryWith ({}), joined ({ "1/8 D", "FB 40%", "PING", "MIX 30%" }), "TAPE" },
        { entryWith ({ { "sync", 0 }, { "time", 999.6 } }), joined ({ "1000 MS", "FB 40%", "PING", "MIX 30%" }), "TAPE" },
        { entryWith ({ { "sync", 0 }, { "time", 1000 } }), joined ({ "1.00 S", "FB 40%", "PING", "MIX 30%" }), "TAPE" },
        { entryWith ({ { "sync", 0 }, { "time", 1250 }, { "mode", 4 } }), joined ({ "1.25 S", "FB 40%", "PING", "MIX 30%" }), "REVERSE" },
        { entryWith ({ { "pitch", -12 }, { "routing", 0 } }), joined ({ "1/8 D", "FB 40%", "STEREO", "PITCH -12", "MIX 30%" }), "TAPE" },
        { entryWith ({ { "pitch", 7 }, { "routing", 2 }, { "mode", 7 } }), joined ({ "1/8 D", "FB 40%", "DUAL", "PITCH +7", "MIX 30%" }), "REVERSE" },
        { entryWith ({ { "pitch", 0.4 }, { "mode", 1 } }), joined ({ "1/8 D", "FB 40%", "PING", "MIX 30%" }), "BBD" },
        { entryWith ({ { "division", 0 }, { "feel", 2 }, { "duck", 12 }, { "smart", 1 }, { "space", 20 },
                       { "drive", 4 }, { "bright", 1 }, { "send", 1 }, { "mode", 3 } }),
          joined ({ "1/64 T", "FB 40%", "PING", "DUCK 12 SMART", "SPACE 20", "DRIVE 4", "BRIGHT", "SEND" }), "DIFFUSE" },
        { entryWith ({ { "feel", 0 }, { "division", 4 }, { "feedback", 35 }, { "duck", 12 }, { "mix", 25 }, { "mode", 2 } }),
          joined ({ "1/4", "FB 35%", "PING", "DUCK 12", "MIX 25%" }), "DIGITAL" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        EXPECT_EQ (p::summaryLine (c.entry), c.summary);
        EXPECT_EQ (p::modeName (c.entry), juce::String (c.mode));
    }
}

TEST_F (PresetListItems, InitLeadsTheListAndUserPresetsFollowByFileName)
{
    save ("Zeta");
    save ("Alpha");
    const auto folder = p::getPresetsFolder();
    // An unreadable file in the presets folder, to show that it is skipped in the list but still
    // counted in the indices.
    folder.getChildFile ("Broken.morvin").replaceWithText ("<not xml");
    auto renamed = preset ("Inside Name");
    // The file name differs from the name stored inside, to show which of the two the list uses.
    ASSERT_TRUE (p::writePresetFile (folder.getChildFile ("Outside Name.morvin"), renamed));

    const auto entries = p::listEntries (processor.parameters);
    const auto factoryCount = static_cast<int> (p::factoryList().size());
    // Only three user entries: Broken.morvin gives no entry.
    ASSERT_EQ (static_cast<int> (entries.size()), factoryCount + 3);

    EXPECT_EQ (entries[0].name, "Init");
    EXPECT_FALSE (entries[0].isUser);
    EXPECT_EQ (p::summaryLine (entries[0]), joined ({ "1/8 D", "FB 40%", "PING", "MIX 30%" }));

    const auto& first = entries[(size_t) factoryCount];
    const auto& second = entries[(size_t) factoryCount + 1];
    const auto& third = entries[(size_t) factoryCount + 2];
    EXPECT_TRUE (first.isUser);
    EXPECT_EQ (first.name, "Alpha");
    EXPECT_EQ (first.index, 0);
    EXPECT_EQ (second.name, "Outside Name") << "listed under its file name";
    // User indices follow sorted file order, Alpha 0, Broken 1, Outside Name 2, Zeta 3, so the
    // skipped file still takes a place.
    EXPECT_EQ (second.index, 2) << "the unreadable Broken.morvin still counts";
    EXPECT_EQ (third.name, "Zeta");
    EXPECT_EQ (third.index, 3);

    // Resolved values: every preset parameter present, missing ones at their defaults.
    EXPECT_EQ (first.values.size(), 32);
    // The -1 fallback would show if mix were missing; 30 is the value the resolved entry carries.
    EXPECT_NEAR (first.valueOr ("mix", -1.0f), 30.0f, 1.0e-3f);

    const auto items = p::toBrowserItems (entries);
    ASSERT_EQ (items.size(), entries.size());
    EXPECT_EQ (items[0].modeName, "TAPE");
    EXPECT_EQ (items[(size_t) factoryCount].summary, p::summaryLine (first));
}

TEST_F (PresetListItems, AUserPresetsEntryAndItemFollowItsFile)
{
    // Entries are kept while their files are unchanged; a changed file gives a new entry.
    save ("Alpha", 20.0f);
    const auto factoryCount = p::factoryList().size();

    auto items = p::toBrowserItems (p::listEntries (processor.parameters));
    ASSERT_EQ (items.size(), factoryCount + 1);
    EXPECT_EQ (items.back().category, "Lead");
    EXPECT_TRUE (items.back().summary.contains ("FB 20%")) << items.back().summary;

    juce::String saved;
    // Overwrites the same user preset with feedback 85; rewriteMeta then changes only its
    // category.
    ASSERT_EQ (p::saveUserPreset (preset ("Alpha", 85.0f), true, saved), morvin::SaveResult::saved);
    p::PresetMeta meta;
    meta.category = "Pad";
    ASSERT_TRUE (p::rewriteMeta ("Alpha", meta));

    items = p::toBrowserItems (p::listEntries (processor.parameters));
    // Still one user item: the changed file replaces its entry rather than adding a second.
    ASSERT_EQ (items.size(), factoryCount + 1);
    EXPECT_EQ (items.back().category, "Pad");
    EXPECT_TRUE (items.back().summary.contains ("FB 85%")) << items.back().summary;
    EXPECT_EQ (items.back().modeName, "TAPE");
}

TEST_F (PresetListItems, HiddenFactoryPresetsAppearOnlyWhenShown)
{
    const auto& list = p::factoryList();
    const auto name = list[3].name;
    p::setFactoryHidden (name, true);

    auto entries = p::listEntries (processor.parameters);
    EXPECT_EQ (entries.size(), list.size() - 1);
    for (const auto& e : entries)
        EXPECT_NE (e.name, name);

    p::setShowHidden (true);
    entries = p::listEntries (processor.parameters);
    ASSERT_EQ (entries.size(), list.size());
    // Shown again, the hidden preset keeps its factory index 3 and carries the hidden flag.
    EXPECT_TRUE (entries[3].hidden);
    EXPECT_EQ (entries[3].index, 3);

    // Quick-start tiles keep their positions.
    const auto& tiles = p::quickStartTiles();
    // With hidden presets shown, entry positions match factory indices, so each tile's factory
    // index finds its entry and that entry's quickStartIndex must equal the tile's position.
    for (size_t t = 0; t < tiles.size(); ++t)
    {
        const auto at = p::factoryIndexOf (tiles[t].name);
        ASSERT_GE (at, 0);
        EXPECT_EQ (entries[(size_t) at].quickStartIndex, static_cast<int> (t));
    }
}
