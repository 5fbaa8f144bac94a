/*
 * Checks the factory preset bank against a text copy of the published table: order, category,
 * name, quick-start flag and each stored value in order. It then checks the derived factory list,
 * which puts Init first, along with exact-name lookup, the quick-start tiles, descriptions, tags
 * and the sorted tag index. A real MorvinProcessor confirms that every stored value is legal for
 * its parameter. It also confirms that applying any preset sets its values and returns every other
 * parameter to its default. Helpers parse the rows' "id value" text and read parameters back in
 * plain units.
 */
#include "engine/MorvinProcessor.h"
#include "state/FactoryBank.h"
#include "state/PresetValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace pr = sundrel::presets;

namespace
{
    /** The bank as published, typed as text rows: number (index in the factory list), category,
        name, quick-start flag and the stored values. */
    struct Row
    {
        // One-based, so it equals the preset's index in the factory list, where Init takes index
        // 0.
        int number;
        const char* category;
        const char* name;
        // True for the rows that must appear as quick-start tiles.
        bool quickStart;
        // Comma-separated "id value" pairs in the bank's stored order; the order is compared as
        // well as the values.
        const char* values;
    };

    // Row i is compared with bank entry i, and pair k of each row with stored value k, so
    // reordering rows or pairs here fails the test.
    const Row publishedBank[] {
        { 1, "Vocals", "Vocal Eighth Dotted", true, "feedback 35, duck 12, lowCut 180, highCut 7000, mix 25" },
        { 2, "Vocals", "Vocal Slap", false, "sync 0, time 110, routing 0, feedback 8, lowCut 200, highCut 6000, drive 4, mix 22" },
        { 3, "Vocals", "Vocal Quarter Smart Duck", false, "division 4, feel 0, feedback 45, duck 18, smart 1, lowCut 220, highCut 6500, mix 32" },
        { 4, "Vocals", "Vocal Doubler", false, "mode 2, sync 0, time 24, routing 2, ratioR 1.4, feedback 0, width 180, mix 40" },
        { 5, "Vocals", "Vocal Space Throw", false, "throwArm 1, division 4, feel 0, feedback 55, space 45, lowCut 250, highCut 6000, mix 50" },
        { 6, "Vocals", "Vocal Bright BBD", false, "mode 1, bright 1, feedback 38, duck 10, lowCut 160, mix 26" },
        { 7, "Vocals", "Vocal Triplet Wash", false, "division 4, feel 2, feedback 50, space 30, duck 14, lowCut 200, highCut 7500, mix 28" },
        { 8, "Drums", "Snare Tape Slap", false, "sync 0, time 95, routing 0, feedback 20, drive 6, lowCut 250, highCut 6000, mix 30" },
        { 9, "Drums", "Drum Bus Sixteenths", false, "mode 2, division 2, feel 0, feedback 25, lowCut 300, highCut 9000, duck 8, mix 18" },
        { 10, "Drums", "Hats Ping Shuffle", false, "mode 2, division 2, feel 0, swing 40, feedback 40, lowCut 1000, mix 30" },
        { 11, "Drums", "Kick Dub Thump", false, "mode 1, division 4, feel 1, feedback 55, highCut 2500, lowCut 40, throwArm 1, mix 45" },
        { 12, "Drums", "Room Smear", false, "mode 3, sync 0, time 60, routing 0, feedback 30, size 25, mix 22" },
        { 13, "Drums", "Percussion Triplets", false, "division 3, feel 2, feedback 45, age 4, lowCut 400, mix 28" },
        { 14, "Guitar", "Guitar Slapback", true, "sync 0, time 120, routing 0, feedback 12, drive 5, age 3, mix 35" },
        { 15, "Guitar", "Lead Guitar Dotted Eighth", false, "mode 2, feedback 45, duck 10, highCut 8000, mix 35" },
        { 16, "Guitar", "Analog Lead", false, "mode 1, division 4, feel 0, feedback 50, age 4, mix 32" },
        { 17, "Guitar", "Multi Head Tape", false, "heads 6, sync 0, time 160, feedback 45, age 5, drive 4, mix 35" },
        { 18, "Guitar", "Clean Guitar Shimmer", false, "mode 2, division 5, feel 0, pitch 12, feedback 50, space 50, lowCut 300, mix 35" },
        { 19, "Guitar", "Wide Stereo Rhythm", false, "mode 2, routing 2, division 3, feel 0, ratioR 1.5, feedback 30, mix 30" },
        { 20, "Synth", "Synth Ping Pong", true, "mode 2, division 3, feel 1, feedback 50, lowCut 150, mix 32" },
        { 21, "Synth", "Arp Sixteenths", false, "mode 2, division 2, feel 0, feedback 35, lowCut 200, highCut 10000, mix 25" },
        { 22, "Synth", "Pad Wash", false, "mode 3, division 4, feel 1, feedback 60, space 60, size 70, mix 40" },
        { 23, "Synth", "Lo-Fi Keys", false, "mode 2, lofi 1, age 6, division 4, feel 0, feedback 40, mix 30" },
        { 24, "Synth", "Bass Synth Tight", false, "mode 1, division 2, feel 0, feedback 20, lowCut 250, width 60, mix 18" },
        { 25, "Synth", "Lead Triplet Tape", false, "division 3, feel 2, feedback 45, age 3, drive 3, mix 30" },
        { 26, "Dub", "Dub Tape Siren", true, "throwArm 1, division 4, feel 1, feedback 85, drive 6, age 5, lowCut 120, highCut 5000, reso 30, mix 50" },
        { 27, "Dub", "Dub Snare Throw", false, "throwArm 1, division 4, feel 0, feedback 65, mode 1, lowCut 300, highCut 4000, space 25, mix 50" },
        { 28, "Dub", "Dub Runaway", false, "throwArm 1, division 4, feel 1, feedback 105, drive 8, age 6, lowCut 150, highCut 4500, mix 45" },
        { 29, "Dub", "Dub Spring Room", false, "division 3, feel 1, feedback 60, space 40, size 35, age 4, highCut 6000, mix 40" },
        { 30, "Dub", "Dub Freeze Loop", false, "sync 1, division 6, feel 0, feedback 50, mix 50" },
        { 31, "Ambient", "Cloud Echo", true, "mode 3, division 5, feel 0, feedback 70, space 75, size 80, mix 45" },
        { 32, "Ambient", "Shimmer Halo", false, "mode 3, pitch 12, division 5, feel 0, feedback 65, space 70, size 85, lowCut 250, mix 45" },
        { 33, "Ambient", "Endless Tape", false, "division 6, feel 0, feedback 95, age 6, space 35, highCut 7000, mix 40" },
        { 34, "Ambient", "Frozen Pad", false, "mode 3, division 6, feel 0, feedback 70, space 80, size 90, mix 50" },
        { 35, "Ambient", "Dark Descent", false, "mode 3, pitch -12, division 5, feel 1, feedback 60, space 60, highCut 6000, mix 40" },
        { 36, "Ambient", "Huge Wide Space", false, "mode 2, division 4, feel 1, feedback 75, space 90, size 100, width 160, mix 50" },
        { 37, "Creative", "Reverse Swell", true, "mode 4, division 4, feel 0, feedback 40, space 30, mix 40" },
        { 38, "Creative", "Reverse Octave", false, "mode 4, pitch 12, division 5, feel 0, feedback 35, mix 40" },
        { 39, "Creative", "Flanger Short", false, "mode 2, sync 0, time 3, routing 0, feedback 70, timeFx 0, mix 50" },
        { 40, "Creative", "Fifth Cascade", false, "mode 2, pitch 7, division 4, feel 0, feedback 55, space 30, mix 35" },
        { 41, "Creative", "Broken Cassette", false, "age 10, drive 12, division 4, feel 0, feedback 55, highCut 5000, mix 40" },
        { 42, "Creative", "Jump Cuts", false, "mode 2, timeFx 1, division 3, feel 0, feedback 50, mix 40" },
        { 43, "Classic", "Studio Tape Slow", false, "sync 1, division 3, feel 0, feedback 35, highCut 6500, drive 3, age 3, mix 30" },
        { 44, "Classic", "Studio Tape Fast", false, "sync 1, division 3, feel 1, feedback 30, highCut 11000, age 1, mix 28" },
        { 45, "Classic", "Three Head Echo", false, "heads 6, sync 0, time 180, feedback 55, lowCut 120, highCut 5000, drive 5, age 5, mix 35" },
        { 46, "Classic", "Oil Can Echo", false, "sync 0, time 300, feedback 50, highCut 3500, reso 25, age 8, space 20, size 30, mix 30" },
        { 47, "Classic", "Analog Box Warm", false, "mode 1, sync 1, division 3, feel 1, feedback 45, highCut 4000, age 4, mix 30" },
        { 48, "Classic", "Compact Analog", false, "mode 1, sync 0, time 320, feedback 40, bright 1, mix 28" },
        { 49, "Classic", "Clean Digital Rack", false, "mode 2, routing 0, sync 1, division 3, feel 1, feedback 35, mix 25" },
        { 50, "Classic", "Early Digital Grit", false, "mode 2, lofi 1, sync 1, division 4, feel 0, feedback 40, highCut 8000, mix 28" },
        { 51, "Classic", "Telephone Echo", false, "sync 0, time 250, feedback 35, lowCut 700, highCut 2500, reso 40, drive 10, mix 35" },
        { 52, "Classic", "AM Radio Echo", false, "mode 2, lofi 1, sync 1, division 3, feel 0, feedback 40, lowCut 350, highCut 3800, drive 8, mix 32" },
        { 53, "Bass", "Bass Slap Tight", false, "routing 0, sync 0, time 90, feedback 10, highCut 4000, mix 20" },
        { 54, "Bass", "Bass Wide Double", false, "mode 2, routing 2, sync 0, time 30, ratioR 1.5, feedback 0, lowCut 300, width 160, mix 30" },
        { 55, "Bass", "Dub Bass Bounce", false, "sync 1, division 4, feel 1, feedback 30, lowCut 80, highCut 2500, drive 6, duck 10, mix 25" },
        { 56, "Bass", "Fuzz Bass Double", false, "mode 1, routing 2, sync 0, time 25, ratioR 1.3, feedback 0, lowCut 200, drive 12, mix 30" },
        { 57, "Bass", "Bass Chorus Room", false, "mode 1, sync 0, time 18, feedback 20, lowCut 200, age 7, space 25, size 30, mix 30" },
        { 58, "Rhythm", "Accent Eighths", false, "heads 3, sync 1, division 3, feel 0, feedback 45, mix 30" },
        { 59, "Rhythm", "Shuffle Sixteenths", false, "mode 2, routing 1, sync 1, division 2, feel 0, swing 55, feedback 40, mix 25" },
        { 60, "Rhythm", "Galloping Heads", false, "heads 4, sync 1, division 4, feel 0, feedback 40, mix 30" },
        { 61, "Rhythm", "Dotted Digital Pong", false, "mode 2, routing 1, sync 1, division 3, feel 1, feedback 50, highCut 9000, mix 28" },
        { 62, "Rhythm", "Triplet Cross", false, "mode 2, routing 2, sync 1, division 3, feel 2, ratioR 1.5, feedback 40, mix 28" },
        { 63, "Rhythm", "Quarter Push", false, "sync 1, division 4, feel 0, push -8, feedback 35, drive 4, mix 25" },
        { 64, "Rhythm", "Half Note Swell", false, "sync 1, division 5, feel 0, feedback 55, duck 12, smart 1, mix 30" },
        { 65, "Modulation", "Analog Chorus Wide", false, "mode 1, routing 2, sync 0, time 12, ratioR 1.6, feedback 0, age 8, width 170, mix 40" },
        { 66, "Modulation", "Tape Chorus Deep", false, "sync 0, time 20, feedback 10, highCut 9000, age 10, mix 40" },
        { 67, "Modulation", "Vibrato Only", false, "routing 0, sync 0, time 6, feedback 0, age 10, mix 100" },
        { 68, "Modulation", "Slow Flange BBD", false, "mode 1, sync 0, time 2, feedback 60, age 9, mix 50" },
        { 69, "Modulation", "Ensemble Strings", false, "mode 1, routing 2, sync 0, time 15, ratioR 1.33, feedback 30, age 8, space 30, width 180, mix 45" },
        { 70, "Modulation", "Watery Echo", false, "mode 1, sync 1, division 3, feel 1, feedback 40, highCut 5000, age 9, mix 30" },
        { 71, "Modulation", "Chorus Echo Keys", false, "mode 1, sync 0, time 350, feedback 35, age 7, space 15, mix 28" },
        { 72, "Spaces", "Small Room", false, "mode 3, sync 0, time 20, feedback 20, highCut 9000, space 60, size 25, mix 25" },
        { 73, "Spaces", "Bright Plate", false, "mode 3, sync 0, time 30, feedback 35, lowCut 150, highCut 14000, space 85, size 45, mix 25" },
        { 74, "Spaces", "Medium Chamber", false, "mode 3, sync 0, time 40, feedback 40, highCut 7500, space 75, size 55, mix 25" },
        { 75, "Spaces", "Dark Hall", false, "mode 3, sync 0, time 60, feedback 55, highCut 4500, space 90, size 75, mix 30" },
        { 76, "Spaces", "Vast Cathedral", false, "mode 3, sync 0, time 120, feedback 75, lowCut 100, highCut 6000, space 100, size 95, width 150, mix 35" },
        { 77, "Spaces", "Spring Tank", false, "sync 0, time 35, feedback 55, lowCut 300, highCut 4500, reso 45, age 4, space 50, size 20, mix 25" },
        { 78, "Spaces", "Massive Swell", false, "mode 3, sync 1, division 4, feel 0, feedback 85, highCut 7000, space 100, size 100, width 170, mix 40" },
        { 79, "Spaces", "Nebula Drift", false, "mode 3, sync 1, division 6, feel 0, feedback 90, age 6, space 100, size 90, mix 40" },
        { 80, "Spaces", "Echo Chamber Long", false, "sync 1, division 3, feel 1, feedback 50, space 60, size 65, mix 30" },
        { 81, "Pitch", "Crystal Fifths", false, "mode 4, pitch 7, sync 1, division 4, feel 0, feedback 45, space 30, mix 35" },
        { 82, "Pitch", "Rising Octave Crystals", false, "mode 4, pitch 12, sync 1, division 3, feel 0, feedback 55, space 40, size 60, mix 35" },
        { 83, "Pitch", "Reverse Grains", false, "mode 4, sync 1, division 3, feel 1, feedback 35, width 160, mix 35" },
        { 84, "Pitch", "Sub Octave Slap", false, "mode 2, pitch -12, sync 0, time 120, feedback 15, mix 30" },
        { 85, "Pitch", "Fourth Steps Up", false, "mode 2, pitch 5, routing 1, sync 1, division 3, feel 0, feedback 55, mix 30" },
        { 86, "Pitch", "Falling Fifths", false, "pitch -7, sync 1, division 4, feel 0, feedback 55, highCut 7000, space 25, mix 35" },
        { 87, "Pitch", "Major Third Echo", false, "mode 2, pitch 4, sync 1, division 3, feel 1, feedback 40, mix 30" },
        { 88, "Pitch", "Half Step Stairs Down", false, "mode 2, pitch -1, routing 1, sync 1, division 2, feel 0, feedback 70, mix 30" },
        { 89, "Pitch", "Octave Shimmer Wash", false, "mode 3, pitch 12, sync 1, division 6, feel 0, feedback 70, lowCut 300, space 90, size 90, mix 40" },
        { 90, "FX", "Alien Ping Pong", false, "mode 2, lofi 1, pitch 7, routing 1, sync 1, division 2, feel 0, feedback 60, lowCut 500, highCut 3000, reso 60, mix 35" },
        { 91, "FX", "Submerged", false, "mode 1, sync 0, time 250, feedback 50, highCut 1200, reso 50, age 9, space 40, mix 40" },
        { 92, "FX", "Broken Transmitter", false, "mode 2, lofi 1, sync 1, division 3, feel 2, feedback 45, lowCut 600, highCut 2800, drive 14, age 7, mix 35" },
        { 93, "FX", "Endless Loop", false, "sync 1, division 4, feel 0, feedback 98, lowCut 150, highCut 4000, drive 6, mix 30" },
        { 94, "FX", "Reverse Swell Strums", false, "mode 4, sync 1, division 4, feel 0, feedback 20, width 140, mix 50" },
        { 95, "FX", "Robot Voice", false, "mode 2, lofi 1, sync 0, time 8, feedback 65, mix 40" },
    };

    // Splits the text on commas, then each trimmed item on spaces, taking the first token as the
    // id and parsing the second as a float: "ratioR 1.4" gives ("ratioR", 1.4f). An item with no
    // value token reads as 0, since an out-of-range StringArray index yields an empty string.
    std::vector<std::pair<juce::String, float>> parseValues (const char* text)
    {
        std::vector<std::pair<juce::String, float>> pairs;
        // The empty quote-character argument means no character is treated as a quote.
        for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
        {
            const auto parts = juce::StringArray::fromTokens (item.trim(), " ", "");
            pairs.emplace_back (parts[0], parts[1].getFloatValue());
        }
        return pairs;
    }

    // The parameter's current value turned from normalised 0–1 into plain units by its own range;
    // the id must exist, as the pointer is used unchecked.
    float plain (MorvinProcessor& p, const juce::String& id)
    {
        auto* r = p.parameters.getParameter (id);
        return r->convertFrom0to1 (r->getValue());
    }

    // Same as plain() but for the default value, which is what any parameter a preset does not
    // store should end up at.
    float defaultPlain (MorvinProcessor& p, const juce::String& id)
    {
        auto* r = p.parameters.getParameter (id);
        return r->convertFrom0to1 (r->getDefaultValue());
    }

    // Throws with the name instead of indexing with -1, so a missing preset fails the test with a
    // readable message.
    const pr::FactoryPreset& factoryPreset (const char* name)
    {
        const auto index = pr::factoryIndexOf (name);
        if (index < 0)
            throw std::runtime_error (std::string ("no factory preset ") + name);
        return pr::factoryList()[static_cast<size_t> (index)];
    }
}

TEST (FactoryBank, HoldsThePublishedRowsInOrder)
{
    const auto& bank = pr::buildFactoryBank();
    // Checking both the table length and the literal 95 catches a row dropped from bank and table
    // alike.
    ASSERT_EQ (bank.size(), std::size (publishedBank));
    ASSERT_EQ (bank.size(), 95u);

    for (size_t i = 0; i < bank.size(); ++i)
    {
        const auto& row = publishedBank[i];
        const auto& entry = bank[i];
        // Keeps the table itself consistent: row i must carry number i + 1.
        ASSERT_EQ (row.number, static_cast<int> (i) + 1);
        EXPECT_EQ (entry.preset.category, row.category) << row.name;
        EXPECT_EQ (entry.preset.name, row.name);
        EXPECT_EQ (entry.quickStart, row.quickStart) << row.name;

        const auto expected = parseValues (row.values);
        ASSERT_EQ (entry.preset.values.size(), expected.size()) << row.name;
        for (size_t k = 0; k < expected.size(); ++k)
        {
            // Both ids are compared as juce::String, and the index k in the message points at a
            // pair out of order.
            EXPECT_EQ (juce::String (entry.preset.values[k].first), expected[k].first) << row.name << " #" << k;
            // Compared exactly, so the bank must store the same float that the published decimal
            // parses to, for example 1.4 for ratioR.
            EXPECT_EQ (entry.preset.values[k].second, expected[k].second) << row.name << " " << expected[k].first;
        }
    }
}

TEST (FactoryBank, CategoriesNamesAndTheFactoryList)
{
    // The fixed category order; the ordering check on the list below depends on these indices.
    EXPECT_EQ (pr::categories(), juce::StringArray ({ "Vocals", "Drums", "Guitar", "Synth", "Dub", "Ambient", "Creative",
                                                      "Classic", "Bass", "Rhythm", "Modulation", "Spaces", "Pitch", "FX" }));

    const auto& bank = pr::buildFactoryBank();
    // Seeded with "Init", so a bank preset named Init counts as a repeat; insert().second is false
    // for a duplicate.
    std::set<juce::String> names { "Init" };
    for (const auto& entry : bank)
    {
        EXPECT_TRUE (pr::categories().contains (entry.preset.category)) << entry.preset.name;
        EXPECT_TRUE (names.insert (entry.preset.name).second) << "repeated name " << entry.preset.name;
    }

    // The bank is already in category order, so the list is "Init" and then the bank.
    const auto& list = pr::factoryList();
    // Init plus the 95 bank presets.
    ASSERT_EQ (list.size(), 96u);
    EXPECT_EQ (list[0].name, "Init");
    EXPECT_EQ (list[0].category, "Init");
    EXPECT_TRUE (list[0].values.empty());
    EXPECT_EQ (list[0].description, "Every control at its default.");
    EXPECT_EQ (list[0].tags, juce::StringArray ({ "default", "init" }));
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_EQ (list[i].name, bank[i - 1].preset.name) << i;

    // Category indices must never decrease along the list, so each category forms one run; an
    // unknown category gives -1 and fails at the first row.
    int previousCategory = 0;
    for (size_t i = 1; i < list.size(); ++i)
    {
        const auto category = pr::categories().indexOf (list[i].category);
        EXPECT_GE (category, previousCategory) << list[i].name;
        previousCategory = category;
    }
    EXPECT_EQ (list[1].name, "Vocal Eighth Dotted");
    // Row number 31 in the table, which matches its list index because Init sits at 0.
    EXPECT_EQ (list[31].name, "Cloud Echo");

    // clang-format off
    struct Lookup { const char* name; int index; };
    // Lookup is exact: a different case, a trailing space, the empty string or an unknown name all
    // give -1, and Init is found at 0.
    const Lookup lookups[] {
        { "Init", 0 }, { "Vocal Eighth Dotted", 1 }, { "Cloud Echo", 31 }, { "Robot Voice", 95 },
        { "cloud echo", -1 }, { "Cloud Echo ", -1 }, { "", -1 }, { "Nothing", -1 },
    };
    // clang-format on
    for (const auto& l : lookups)
        EXPECT_EQ (pr::factoryIndexOf (l.name), l.index) << l.name;
}

TEST (FactoryBank, QuickStartTilesAreTheSixMarkedPresetsInBankOrder)
{
    const auto& tiles = pr::quickStartTiles();
    // clang-format off
    const char* const expected[][2] {
        { "VOCAL EIGHTH DOTTED", "Vocal Eighth Dotted" }, { "GUITAR SLAPBACK", "Guitar Slapback" },
        { "SYNTH PING PONG", "Synth Ping Pong" },         { "DUB TAPE SIREN", "Dub Tape Siren" },
        { "CLOUD ECHO", "Cloud Echo" },                   { "REVERSE SWELL", "Reverse Swell" },
    };
    // clang-format on

    ASSERT_EQ (tiles.size(), std::size (expected));
    for (size_t i = 0; i < tiles.size(); ++i)
    {
        // The title is the preset name in upper case; the name must match exactly and the
        // description comes from the preset itself.
        EXPECT_EQ (tiles[i].title, expected[i][0]);
        EXPECT_EQ (tiles[i].name, expected[i][1]);
        EXPECT_EQ (tiles[i].description, factoryPreset (expected[i][1]).description);
    }
}

TEST (FactoryBank, DescriptionsAndTags)
{
    struct Text
    {
        const char* name;
        const char* description;
        const char* tags;
    };
    // Fixed texts for the six quick-start presets and six others whose wording names controls or
    // behaviour.
    const Text published[] {
        { "Vocal Eighth Dotted", "The classic dotted eighth behind a lead vocal, ducked so the words stay clear.", "vocal lead dotted duck" },
        { "Guitar Slapback", "The rockabilly tape slap: one bright repeat right behind the note.", "guitar slap rockabilly tape" },
        { "Synth Ping Pong", "Clean dotted eighths bouncing across the stereo field.", "synth ping pong dotted" },
        { "Dub Tape Siren", "Hold THROW, ride the TIME knob: the tape bends and sings like a dub desk.", "dub throw tape siren" },
        { "Cloud Echo", "Repeats that melt into a slowly blooming cloud.", "ambient cloud diffuse space" },
        { "Reverse Swell", "Every phrase comes back backwards, swelling into the next.", "reverse swell backwards" },
        { "Vocal Space Throw", "Armed THROW: hold it on the last word and it floats away into the cloud.", "vocal throw space dub" },
        { "Dub Runaway", "Feedback past 100 %: the echo grows on its own and stays safe.", "dub runaway oscillate feedback" },
        { "Dub Freeze Loop", "One bar of tape: press FREEZE to hold it as a loop and play over it.", "dub freeze loop bar" },
        { "Flanger Short", "A 3 ms delay with feedback: ride TIME for a flanger sweep.", "flanger short comb" },
        { "Vibrato Only", "MIX 100: only the wobbling delayed signal, a pure pitch vibrato.", "vibrato tape mod" },
        { "Endless Loop", "Feedback at the edge: the loop keeps building and darkening.", "loop endless feedback" },
    };

    for (const auto& t : published)
    {
        const auto& preset = factoryPreset (t.name);
        EXPECT_EQ (preset.description, t.description) << t.name;
        // The published tags are space-separated words, compared in order with the preset's
        // StringArray.
        EXPECT_EQ (preset.tags, juce::StringArray::fromTokens (t.tags, " ", "")) << t.name;
    }

    // Every other row: one sentence, three to five lower-case single-word tags.
    for (const auto& entry : pr::buildFactoryBank())
    {
        const auto& p = entry.preset;
        // One sentence only: it ends with a period, and no ". " appears before that final period,
        // so "One. Two." fails.
        EXPECT_TRUE (p.description.endsWithChar ('.')) << p.name;
        EXPECT_FALSE (p.description.dropLastCharacters (1).contains (". ")) << p.name;
        // No leading or trailing whitespace.
        EXPECT_EQ (p.description, p.description.trim()) << p.name;
        EXPECT_GE (p.tags.size(), 3) << p.name;
        EXPECT_LE (p.tags.size(), 5) << p.name;
        for (const auto& tag : p.tags)
        {
            // Each tag must be lower case, non-empty and free of spaces, so it stays a single
            // word.
            EXPECT_EQ (tag, tag.toLowerCase()) << p.name;
            EXPECT_TRUE (tag.isNotEmpty() && ! tag.containsChar (' ')) << p.name;
        }
    }

    // The index covers Init's tags ("default", "init") and the bank's; it must hold no repeats and
    // be sorted ignoring case.
    const auto tags = pr::factoryTags();
    EXPECT_TRUE (tags.contains ("default", false));
    EXPECT_TRUE (tags.contains ("init", false));
    EXPECT_TRUE (tags.contains ("rockabilly", false));
    std::set<juce::String> unique (tags.begin(), tags.end());
    EXPECT_EQ (unique.size(), static_cast<size_t> (tags.size()));
    for (int i = 1; i < tags.size(); ++i)
        EXPECT_LE (tags[i - 1].compareIgnoreCase (tags[i]), 0) << tags[i - 1] << " " << tags[i];
}

TEST (FactoryBank, EveryValueIsALegalValueOfAPresetParameter)
{
    MorvinProcessor processor;

    for (const auto& entry : pr::buildFactoryBank())
    {
        for (const auto& [id, value] : entry.preset.values)
        {
            // An unknown id returns null here, and the assertion stops the test before it is
            // dereferenced below.
            auto* p = processor.parameters.getParameter (id);
            ASSERT_NE (p, nullptr) << entry.preset.name << " " << id;
            // Only parameters that presets may store are allowed in a row.
            EXPECT_TRUE (pr::isPresetParameter (*p)) << entry.preset.name << " " << id;

            const auto& range = p->getNormalisableRange();
            EXPECT_GE (value, range.start) << entry.preset.name << " " << id;
            EXPECT_LE (value, range.end) << entry.preset.name << " " << id;
            // A positive interval marks a stepped parameter; a value off its grid, such as 4.5 on
            // whole steps, would snap to something else and fail.
            if (range.interval > 0.0f)
            {
                EXPECT_EQ (range.snapToLegalValue (value), value) << entry.preset.name << " " << id;
            }
        }
    }
}

TEST (FactoryBank, ApplyingAPresetSetsItsValuesAndDefaultsEverythingElse)
{
    MorvinProcessor processor;

    for (const auto& preset : pr::factoryList())
    {
        // Presets are applied one after another to the same processor, so the default check below
        // also proves that values left over from the previous preset are reset.
        pr::applyValues (processor.parameters, pr::valuesOf (preset));

        for (auto* parameter : processor.getParameters())
        {
            // Every parameter is taken to be ranged; the cast result is used without a null check.
            const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const auto id = ranged->getParameterID();
            // The default applies unless the preset stores this id, in which case the stored value
            // is expected.
            auto expected = defaultPlain (processor, id);
            for (const auto& [setId, value] : preset.values)
                if (id == setId)
                    expected = value;

            // Continuous values pass the normalised form once, so allow float rounding.
            EXPECT_NEAR (plain (processor, id), expected, 1.0e-5f * std::max (1.0f, std::abs (expected)))
                << preset.name << " " << id;
        }
    }

    // Init stores nothing, so applying it only resets parameters to their defaults.
    EXPECT_TRUE (pr::valuesOf (factoryPreset ("Init")).isEmpty());

    // The first quick-start preset stores no sync, note or feel: they stay at Note, 1/8, dotted.
    pr::applyValues (processor.parameters, pr::valuesOf (factoryPreset ("Vocal Eighth Dotted")));
    // The loop ended on the last list entry, Robot Voice, which stores sync 0; reading 1 here
    // shows the reset rather than a leftover value.
    EXPECT_EQ (plain (processor, "sync"), 1.0f);
    EXPECT_EQ (plain (processor, "division"), 3.0f);
    EXPECT_EQ (plain (processor, "feel"), 1.0f);

    pr::applyValues (processor.parameters, pr::valuesOf (factoryPreset ("Dub Runaway")));
    // A stored feedback of 105 survives the normalised round trip, so the range must reach past
    // 100; the tolerance allows float rounding.
    EXPECT_NEAR (plain (processor, "feedback"), 105.0f, 1.0e-4f);
}

TEST (FactoryBank, ValuesOfKeepsTheStoredOrderAsDoubles)
{
    const auto values = pr::valuesOf (factoryPreset ("Vocal Doubler"));
    const char* const order[] { "mode", "sync", "time", "routing", "ratioR", "feedback", "width", "mix" };

    // One entry per stored pair, with names in the stored order.
    ASSERT_EQ (values.size(), static_cast<int> (std::size (order)));
    for (int i = 0; i < values.size(); ++i)
    {
        EXPECT_EQ (values.getName (i).toString(), order[i]);
        // Each value is held as a double rather than a float or an int.
        EXPECT_TRUE (values.getValueAt (i).isDouble());
    }
    // Equal to the float 1.4 widened to double (about 1.39999998), not to the double 1.4, showing
    // that the stored float is widened as-is.
    EXPECT_EQ (static_cast<double> (values["ratioR"]), static_cast<double> (1.4f));
}
