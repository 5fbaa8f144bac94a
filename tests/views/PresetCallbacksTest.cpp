// The browser's record filled for a real processor: rows, lists, chips, the current key, hiding,
// renaming, deleting and showing user presets through the platform and the preset library.

#include "tests/state/LibraryFixture.h"
#include "tests/state/PlatformFixture.h"
#include "tests/support/FakeXdgOpen.h"
#include "tests/support/MessagePump.h"

#include "services/Settings.h"
#include "services/Trash.h"
#include "state/FactoryBank.h"
#include "state/PresetFile.h"
#include "state/PresetListItems.h"
#include "state/PresetLists.h"
#include "views/PresetCallbacks.h"

using morvin_test::PlatformRig;
using zarn::PresetBrowser;
namespace presets = sundrel::presets;
namespace keys = zarn::settings::keys;

namespace
{
    class Callbacks : public LibraryTest
    {
    protected:
        // Builds a fresh row list and returns the first user row with this name; if none matches,
        // it records a non-fatal failure and returns a default Item, so the test goes on and fails
        // at its later checks.
        PresetBrowser::Item userItem (const juce::String& name) const
        {
            for (const auto& item : callbacks.items())
                if (item.isUser && item.name == name)
                    return item;

            ADD_FAILURE() << "no user preset " << name;
            return {};
        }

        // Members are initialised in declaration order, so rig must stay above callbacks, whose
        // initialiser dereferences rig.processor.
        PlatformRig rig;
        PresetBrowser::Callbacks callbacks = sundrel::ui::presetCallbacks (*rig.processor);
    };
}

TEST_F (Callbacks, FillTheLibraryMembersAndLeaveTheEditorsEmpty)
{
    // The saved user preset is expected to come last, after every factory row, with the category
    // and mode name checked below.
    save ("Lead 2");

    EXPECT_EQ (callbacks.categories, presets::categories());
    EXPECT_TRUE (callbacks.hasQuickStart);
    EXPECT_EQ (callbacks.chipLabel, "MODE");

    const auto items = callbacks.items();
    // One row for each factory preset plus the single saved user preset, with Init as the first
    // factory row.
    ASSERT_EQ (items.size(), presets::factoryList().size() + 1);
    EXPECT_EQ (items.front().name, "Init");
    EXPECT_TRUE (items.back().isUser);
    EXPECT_EQ (items.back().name, "Lead 2");
    EXPECT_EQ (items.back().category, "Lead");
    EXPECT_EQ (items.back().modeName, "TAPE");
    EXPECT_FALSE (items.back().summary.isEmpty());

    save ("Lead 3");
    // items still holds the list taken before the second save, so the extra row can only come from
    // rebuilding on this call.
    EXPECT_EQ (callbacks.items().size(), items.size() + 1) << "a fresh list on every call";

    // The editor fills these.
    EXPECT_EQ (callbacks.load, nullptr);
    // All six editor-side members are left null here, so code using them must check for null or
    // wait until the editor sets them.
    EXPECT_EQ (callbacks.editMeta, nullptr);
    EXPECT_EQ (callbacks.saveAs, nullptr);
    EXPECT_EQ (callbacks.close, nullptr);
    EXPECT_EQ (callbacks.keepOpen, nullptr);
    EXPECT_EQ (callbacks.setKeepOpen, nullptr);
}

TEST_F (Callbacks, ChipColoursByModeName)
{
    using C = juce::Colour;

    // Each case pairs a mode name with the expected fill and text colours; a name that matches
    // none exactly, such as lower case or empty, gets the same pair as DIGITAL.
    const std::tuple<const char*, C, C> cases[] {
        { "TAPE", C (0xffe39a3b), C (0xff10282e) },
        { "BBD", C (0xff8a5a3c), C (0xfff7ece6) },
        { "DIFFUSE", C (0xff6f8fb0), C (0xff0e1a26) },
        { "REVERSE", C (0xff7a4f7e), C (0xfff7ecf6) },
        { "DIGITAL", C (0xffa9c3c4), C (0xff10282e) },
        { "tape", C (0xffa9c3c4), C (0xff10282e) }, // compared exactly
        { "", C (0xffa9c3c4), C (0xff10282e) },
    };

    for (const auto& [mode, fill, text] : cases)
    {
        PresetBrowser::Item item;
        item.modeName = mode;
        const auto look = callbacks.chipLook (item);
        EXPECT_EQ (look.fill, fill) << mode;
        EXPECT_EQ (look.text, text) << mode;
    }
}

TEST_F (Callbacks, FavouritesAndRecentLiveInTheSettings)
{
    // Empty keys and repeats are dropped and first-seen order is kept: {U:a, "", F:b, U:a} is
    // stored as {U:a, F:b}.
    callbacks.setFavourites ({ "U:a", "", "F:b", "U:a" });
    EXPECT_EQ (presets::readList (keys::favourites), juce::StringArray ({ "U:a", "F:b" }));
    EXPECT_EQ (callbacks.favourites(), juce::StringArray ({ "U:a", "F:b" }));

    // Writing the setting directly, bypassing setFavourites, must still show through favourites().
    presets::writeList (keys::favourites, { "F:c" });
    EXPECT_EQ (callbacks.favourites(), juce::StringArray ("F:c")) << "read on every call";

    // Recent lists the newest load first: loading factory 3 and then 5 gives {F:name of 5, F:name
    // of 3}.
    ASSERT_TRUE (rig.platform().loadFactory (3, true));
    ASSERT_TRUE (rig.platform().loadFactory (5, true));
    juce::StringArray expected;
    expected.add ("F:" + presets::factoryList()[5].name);
    expected.add ("F:" + presets::factoryList()[3].name);
    EXPECT_EQ (callbacks.recent(), expected);
}

TEST_F (Callbacks, TheCurrentKeyNamesTheLoadedPreset)
{
    auto& platform = rig.platform();
    // Keys are the preset name behind an F: prefix for factory presets or a U: prefix for user
    // presets; a fresh processor reports Init.
    EXPECT_EQ (callbacks.currentKey(), "F:Init");

    ASSERT_TRUE (platform.loadFactory (31, true));
    EXPECT_EQ (callbacks.currentKey(), "F:Cloud Echo");

    save ("Mine");
    ASSERT_TRUE (platform.loadUserPreset ("Mine"));
    EXPECT_EQ (callbacks.currentKey(), "U:Mine");

    // A preset loaded from a temp file has no library key, and the file is deleted before the
    // check, so the empty key cannot depend on the file still being there.
    const auto outside = juce::File::createTempFile (".morvin");
    ASSERT_TRUE (presets::writePresetFile (outside, preset ("Elsewhere")));
    ASSERT_TRUE (platform.loadFile (outside));
    outside.deleteFile();
    EXPECT_EQ (callbacks.currentKey(), "") << "a file from outside the library";
}

TEST_F (Callbacks, HideTakesAFactoryPresetOutOfTheRows)
{
    // Counts matching rows across both factory and user items.
    const auto countNamed = [this] (const juce::String& name) {
        int n = 0;

        for (const auto& item : callbacks.items())
            n += item.name == name ? 1 : 0;

        return n;
    };

    PresetBrowser::Item cloud;
    cloud.name = "Cloud Echo";
    // Only the name is set, and the hidden list stores that name.
    callbacks.hide (cloud, true);
    EXPECT_EQ (presets::getHidden(), juce::StringArray ("Cloud Echo"));
    EXPECT_EQ (countNamed ("Cloud Echo"), 0);

    // Unhiding brings back exactly one row.
    callbacks.hide (cloud, false);
    EXPECT_EQ (countNamed ("Cloud Echo"), 1);
}

TEST_F (Callbacks, RenameGivesTheLegalNameTheFileGot)
{
    struct Case
    {
        const char* what;
        const char* from;
        juce::String wanted;
        juce::String given;
    };

    // capped keeps appending the same text as longName while its UTF-8 size stays within 235
    // bytes, the limit rename is expected to cut at.
    const auto longName = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 200);
    juce::String capped;

    while ((capped + juce::String::fromUTF8 ("\xc3\xa9")).getNumBytesAsUTF8() <= 235)
        capped += juce::String::fromUTF8 ("\xc3\xa9");

    // Cases run in order against the saved files; an empty expected result means rename refused.
    // Renaming three onto the saved Other clashes, and five was never saved.
    const Case cases[] {
        { "characters a file name cannot hold", "one", "Dub: Tape/Echo?", "Dub TapeEcho" },
        { "only the letter case", "dub", "Dub", "Dub" },
        { "a name too long for a file is capped in bytes", "two", longName, capped },
        { "onto another preset: refused", "three", "Other", "" },
        { "no legal form at all", "four", "???", "" },
        { "a preset that is gone", "five", "Anything", "" },
    };

    // Saving dub lets the case-only rename to Dub show that a preset does not clash with itself.
    for (const auto* name : { "one", "dub", "two", "three", "four", "Other" })
        save (name);

    for (const auto& c : cases)
    {
        PresetBrowser::Item item;
        item.isUser = true;
        item.name = c.from;

        EXPECT_EQ (callbacks.rename (item, c.wanted), c.given) << c.what;

        // Only on success: the file must exist and its stem must equal the returned name.
        if (c.given.isNotEmpty())
        {
            EXPECT_TRUE (presets::fileForUserPreset (c.given).existsAsFile()) << c.what;
            EXPECT_EQ (presets::fileForUserPreset (c.given).getFileNameWithoutExtension(), c.given) << c.what;
        }
    }
}

TEST_F (Callbacks, RemovingTheCurrentPresetLeavesNoCurrentKey)
{
    save ("Gone Soon");
    ASSERT_TRUE (rig.platform().loadUserPreset ("Gone Soon"));
    // The removed preset is both current and a favourite, so one remove can be seen clearing both.
    callbacks.setFavourites ({ "U:Gone Soon", "F:Init" });

    // remove moves the file into the trash folder's files subfolder, removes its favourite key and
    // leaves no current key.
    EXPECT_TRUE (callbacks.remove (userItem ("Gone Soon")));
    EXPECT_FALSE (presets::fileForUserPreset ("Gone Soon").exists());
    EXPECT_TRUE (zarn::trashFolder().getChildFile ("files").getChildFile ("Gone Soon.morvin").existsAsFile());
    EXPECT_EQ (callbacks.favourites(), juce::StringArray ("F:Init"));
    EXPECT_EQ (callbacks.currentKey(), "");

    PresetBrowser::Item ghost;
    ghost.isUser = true;
    ghost.name = "Gone Soon";
    // Removing by name once the file is gone returns false.
    EXPECT_FALSE (callbacks.remove (ghost)) << "already gone";
}

TEST_F (Callbacks, RevealOpensTheFolderThatHoldsTheFile)
{
    // reveal reaches the fake opener asynchronously, so messages are pumped until a call is
    // recorded or the 5000 limit passes.
    morvin_test::FakeXdgOpen xdgOpen;
    save ("Shown");

    callbacks.reveal (userItem ("Shown"));
    ASSERT_TRUE (morvin_test::pumpUntil ([&] { return ! xdgOpen.calls().isEmpty(); }, 5000));
    // The single argument is the presets folder, not the preset file.
    EXPECT_EQ (xdgOpen.calls().getFirst(), juce::StringArray (presets::getPresetsFolder().getFullPathName()));
}
