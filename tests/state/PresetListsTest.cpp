#include "state/FactoryBank.h"
#include "state/PresetLists.h"
#include "tests/state/LibraryFixture.h"

namespace p = sundrel::presets;

using PresetLists = LibraryTest;

TEST_F (PresetLists, RecentKeepsTheTenNewestWithoutRepeats)
{
    for (int i = 0; i < 11; ++i)
        p::addRecent (true, "P" + juce::String (i));

    auto recent = p::getRecent();
    ASSERT_EQ (recent.size(), 10);
    EXPECT_EQ (recent[0], "U:P10");
    EXPECT_EQ (recent[9], "U:P1");

    p::addRecent (true, "P5");
    recent = p::getRecent();
    EXPECT_EQ (recent.size(), 10);
    EXPECT_EQ (recent[0], "U:P5");
    EXPECT_EQ (recent.indexOf ("U:P5"), 0);
    EXPECT_EQ (recent.indexOf ("U:P5", false, 1), -1) << "no second copy";

    p::addRecent (false, "Tape Echo");
    EXPECT_EQ (p::getRecent()[0], "F:Tape Echo");
}

TEST_F (PresetLists, StoredListsDropEmptyLinesAndSurviveARestartOfTheStore)
{
    zarn::settings::write ("recentPresets", "U:a\r\n\n   \r\nF:b\r\nU:c ");
    EXPECT_EQ (p::getRecent(), juce::StringArray ({ "U:a", "F:b", "U:c " }));

    p::setFavourites ({ "U:a", "", "F:b", "U:a" });
    zarn::settings::release();
    EXPECT_EQ (p::getFavourites(), juce::StringArray ({ "U:a", "F:b" }));
    EXPECT_EQ (zarn::settings::get()->getValue ("favourites"), "U:a\nF:b");
}

TEST_F (PresetLists, ReplacingAKeyKeepsOrderAndNeverDuplicates)
{
    p::writeList ("favourites", { "U:x", "F:y", "U:x", "U:z" });

    p::replaceInLists ("favourites", "U:x", "U:w");
    EXPECT_EQ (p::getFavourites(), juce::StringArray ({ "U:w", "F:y", "U:x", "U:z" })) << "only the first is replaced";

    p::replaceInLists ("favourites", "U:x", "U:z");
    EXPECT_EQ (p::getFavourites(), juce::StringArray ({ "U:w", "F:y", "U:z" })) << "the new key is already there: removed";

    p::replaceInLists ("favourites", "F:y", {});
    EXPECT_EQ (p::getFavourites(), juce::StringArray ({ "U:w", "U:z" }));

    zarn::settings::release();
    const auto before = zarn::settings::file().getLastModificationTime();
    p::replaceInLists ("recentPresets", "U:none", "U:other");
    EXPECT_FALSE (zarn::settings::get()->containsKey ("recentPresets")) << "a list without the key is not written";
    EXPECT_EQ (zarn::settings::file().getLastModificationTime(), before);
}

TEST_F (PresetLists, HidingAcceptsOnlyFactoryPresetsOtherThanInit)
{
    p::setFactoryHidden ("Init", true);
    p::setFactoryHidden ("No Such Preset", true);
    EXPECT_TRUE (p::getHidden().isEmpty());

    const auto name = sundrel::presets::factoryList()[5].name;
    p::setFactoryHidden (name, true);
    p::setFactoryHidden (name, true);
    EXPECT_EQ (p::getHidden(), juce::StringArray ({ name }));

    p::writeList ("hiddenPresets", { name, "x", name });
    p::setFactoryHidden (name, false);
    EXPECT_EQ (p::getHidden(), juce::StringArray ({ "x" }));

    EXPECT_FALSE (p::getShowHidden());
    p::setShowHidden (true);
    zarn::settings::release();
    EXPECT_TRUE (p::getShowHidden());
}

TEST_F (PresetLists, NamesHoldingControlCharactersNeverEnterAList)
{
    p::addRecent (true, "a");

    // A user preset file whose name holds a line feed, loaded again and again.
    for (int i = 0; i < 3; ++i)
    {
        p::addRecent (true, "evil\nU:forged");
        p::addRecent (true, "tab\there");
    }

    EXPECT_EQ (p::getRecent(), juce::StringArray ({ "U:a" }));
    EXPECT_EQ (zarn::settings::get()->getValue ("recentPresets"), "U:a");

    p::setFavourites ({ "U:x\r", "U:y", juce::String ("U:z") + juce::String::charToString (0x7f) });
    EXPECT_EQ (p::getFavourites(), juce::StringArray ({ "U:y" }));

    // A hand-edited list is read without such entries.
    zarn::settings::write ("hiddenPresets", juce::String ("Dub\nbell") + juce::String::charToString (7) + "\nTape");
    EXPECT_EQ (p::getHidden(), juce::StringArray ({ "Dub", "Tape" }));
}

TEST_F (PresetLists, OldEntriesHoldingALineBreakReadBackAsNoEntry)
{
    // An earlier version stored a user preset whose file name held a line break whole, as
    // "U:" + the name. Read at every break, it came back as presets nobody put in the list:
    // "U:Lead" and "Pad", or "U:Pad" when the break was a carriage return.
    zarn::settings::write ("recentPresets", "U:a\nU:Lead\rPad\nF:b\nU:Dub\r\rEcho\nU:c");
    EXPECT_EQ (p::getRecent(), juce::StringArray ({ "U:a", "F:b", "U:c" }));

    // A line feed inside the name left a piece without its "U:" or "F:": no key, no entry.
    zarn::settings::write ("favourites", "U:a\nU:Lead\nPad\nF:b\n Pad two\nF:c");
    EXPECT_EQ (p::getFavourites(), juce::StringArray ({ "U:a", "U:Lead", "F:b", "F:c" }));

    // The next change writes the list without them.
    p::addRecent (true, "d");
    EXPECT_EQ (zarn::settings::get()->getValue ("recentPresets"), "U:d\nU:a\nF:b\nU:c");

    // The hidden list holds factory names, not keys: a line without a prefix is an entry there.
    zarn::settings::write ("hiddenPresets", "Dub\nTape\rEcho\nBell");
    EXPECT_EQ (p::getHidden(), juce::StringArray ({ "Dub", "Bell" }));
}
