// The preset browser in a real window on the virtual screen, fed by a real processor's
// callbacks: its row menu, the rename and delete dialogs working through the preset library,
// and what happens when the browser goes while its menu or a dialog is still open.

#include "tests/state/LibraryFixture.h"
#include "tests/state/PlatformFixture.h"
#include "tests/support/StringPrinting.h"
#include "tests/ui/WindowTestSupport.h"
#include "tests/ui/XClicks.h"

#include "services/Trash.h"
#include "state/FactoryBank.h"
#include "state/PresetLists.h"
#include "ui/kit/Looks.h"
#include "views/PresetCallbacks.h"

using morvin_test::PlatformRig;
using morvin_test::pressKey;
using morvin_test::pumpFor;
using morvin_test::pumpUntil;
using morvin_test::topModal;
using zarn::PresetBrowser;
namespace presets = sundrel::presets;
namespace keys = zarn::settings::keys;

namespace
{
    /** The editor as far as the browser sees it: a window with the shared menu look, holding the
        browser at its content size and filling the editor's members of the record. */
    class BrowserWindow : public LibraryTest
    {
    protected:
        // The three user presets are saved before the browser opens, so its first list already
        // holds them.
        void SetUp() override
        {
            LibraryTest::SetUp();

            for (const auto* name : { "dub", "Lead 2", "Other" })
                save (name);

            window.setSize (1200, 600);
            window.setTopLeftPosition (20, 20);
            // The window takes the look before makeDefaultLook is applied to it; TearDown undoes
            // both, in reverse order.
            window.setLookAndFeel (look.get());
            zarn::makeDefaultLook (*look);
            window.addToDesktop (0);
            window.setVisible (true);
            // Key presses in the tests go through the window's peer, so the window must have the
            // keyboard focus before the browser is added.
            EXPECT_TRUE (morvin_test::focusWindow (window));
            openBrowser();
        }

        void TearDown() override
        {
            // Menus and dialogs are closed before the browser is destroyed. Each alert is exited
            // and waited on until a different one, or none, is on top, so a dialog left by a
            // failed check does not outlive the fixture.
            juce::PopupMenu::dismissAllActiveMenus();

            while (auto* alert = topModal<juce::AlertWindow>())
            {
                alert->exitModalState (0);
                pumpUntil ([&] { return topModal<juce::AlertWindow>() != alert; }, 2000);
            }

            pumpUntil ([] { return morvin_test::noModalWindows(); }, 2000);
            // The browser goes before the look is released and before the window stops using it.
            browser = nullptr;
            zarn::releaseDefaultLook (*look);
            window.setLookAndFeel (nullptr);
            LibraryTest::TearDown();
        }

        void openBrowser()
        {
            // Starts from the real callbacks of the rig's processor. load is sent to the platform:
            // a user preset by its name, a factory preset by the index found for its name. close
            // only counts.
            auto callbacks = sundrel::ui::presetCallbacks (*rig.processor);
            callbacks.load = [this] (const PresetBrowser::Item& item) {
                if (item.isUser)
                    rig.platform().loadUserPreset (item.name);
                else
                    rig.platform().loadFactory (presets::factoryIndexOf (item.name), true);
            };
            callbacks.close = [this] { ++closes; };

            browser = std::make_unique<PresetBrowser> (std::move (callbacks));
            window.addAndMakeVisible (*browser);
            browser->setBounds (10, 20, 1180, 560);
            // The User tab limits the visible rows to the three saved presets, which userNames and
            // openRowMenu rely on.
            browser->setFilter ("User");
        }

        /** The item of a shown user preset. */
        PresetBrowser::Item userItem (const juce::String& name) const
        {
            // Searches every item, not only the visible ones. With no match it records a failure
            // and returns a default Item.
            for (const auto& item : browser->getItems())
                if (item.isUser && item.name == name)
                    return item;

            ADD_FAILURE() << "no user preset " << name;
            return {};
        }

        /** The names shown, in the browser's order. */
        juce::StringArray userNames() const
        {
            juce::StringArray names;

            // visibleItems is in drawn order, so an index in this list is a row index for
            // rowBounds.
            for (const auto& item : browser->visibleItems())
                names.add (item.name);

            return names;
        }

        static juce::StringArray sorted (juce::StringArray names)
        {
            // A case-sensitive sort, so expected lists can be compared without depending on the
            // browser's ordering.
            names.sort (false);
            return names;
        }

        /** Right-clicks a shown row and waits for its menu. */
        juce::Component* openRowMenu (const juce::String& name)
        {
            const auto row = userNames().indexOf (name);
            EXPECT_GE (row, 0) << name;
            // The right click goes through the window's peer at the centre of the row found by
            // name.
            morvin_test::clickAt (*browser, browser->rowBounds (row).getCentre().toFloat(), juce::ModifierKeys::rightButtonModifier);
            return morvin_test::openedMenu();
        }

        /** Picks the menu's n-th row that can be picked (1 = the first), by keys. */
        static void pickRow (juce::Component& menu, int n)
        {
            for (int i = 0; i < n; ++i)
                pressKey (menu, juce::KeyPress (juce::KeyPress::downKey));

            // Keys go through the menu window's own peer, so menu must be the window returned by
            // openedMenu.
            pressKey (menu, juce::KeyPress (juce::KeyPress::returnKey));
        }

        static juce::AlertWindow* opened()
        {
            // Waits up to 3 s for an alert, then returns whatever alert is on top, or null if none
            // came.
            pumpUntil ([] { return topModal<juce::AlertWindow>() != nullptr; }, 3000);
            return topModal<juce::AlertWindow>();
        }

        static bool closed()
        {
            return pumpUntil ([] { return morvin_test::noModalWindows(); }, 3000);
        }

        /** Opens the rename dialog for the preset, types the new name and confirms it. */
        void renameTo (const juce::String& from, const juce::String& to)
        {
            // Opens the dialog straight from the browser rather than from the row menu. The new
            // text goes into the 'name' editor and Return confirms it.
            browser->rename (userItem (from));
            auto* alert = opened();
            ASSERT_NE (alert, nullptr);
            alert->getTextEditor ("name")->setText (to);
            pressKey (*alert, juce::KeyPress (juce::KeyPress::returnKey));
            ASSERT_TRUE (closed());
            pumpFor (50);
        }

        PlatformRig rig;
        // Shared so that a test can count owners: an open menu holding a share raises use_count.
        std::shared_ptr<zarn::MenuLook> look = std::make_shared<zarn::MenuLook>();
        juce::Component window;
        std::unique_ptr<PresetBrowser> browser;
        int closes = 0;
    };

    // The rows of a user preset's menu without editMeta (the editor fills it): Load, Add to
    // favourites, Rename..., Delete..., Show in folder.
    constexpr int favouriteRow = 2, renameRow = 3, deleteRow = 4;
}

//==============================================================================
TEST_F (BrowserWindow, ARightClickSelectsTheRowAndOpensItsMenuInTheEditorsLook)
{
    ASSERT_EQ (userNames(), juce::StringArray ({ "dub", "Lead 2", "Other" }));

    auto* menu = openRowMenu ("Lead 2");
    ASSERT_NE (menu, nullptr);
    // The right click must have selected the row by the time its menu shows.
    EXPECT_EQ (browser->getSelectionKey(), "U:Lead 2");
    EXPECT_EQ (&menu->getLookAndFeel(), look.get());
    EXPECT_GE (look.use_count(), 2) << "the menu holds a share of the look";

    pickRow (*menu, favouriteRow);
    ASSERT_TRUE (closed());
    // Waits for the stored favourites list to hold only the new key, then checks the browser's own
    // copy.
    EXPECT_TRUE (pumpUntil ([] { return presets::readList (keys::favourites) == juce::StringArray ("U:Lead 2"); }, 2000));
    EXPECT_EQ (browser->getFavourites(), juce::StringArray ("U:Lead 2"));
}

TEST_F (BrowserWindow, AfterAddingAFavouriteTheFirstClickInTheSearchBoxTakesTheTyping)
{
    // Every click through the display, as a user's: the row menu's "Add to favourites", then
    // one click in the search box and "dub" typed at once.
    auto* menu = openRowMenu ("Lead 2");
    ASSERT_NE (menu, nullptr);
    // menuRows keeps only the visible children taller than 12 px.
    const auto rows = morvin_test::menuRows (*menu);
    ASSERT_GT (rows.size(), favouriteRow);
    // Both clicks go through the X server, so the menu and then the window take the display's
    // focus as they would for a user; the typing after that must still reach the search box.
    morvin_test::xClickOn (*rows[favouriteRow]);
    ASSERT_TRUE (closed());
    EXPECT_TRUE (pumpUntil ([] { return presets::readList (keys::favourites) == juce::StringArray ("U:Lead 2"); }, 2000));

    morvin_test::xClickOn (browser->getSearchBox());
    morvin_test::typeText (window, "dub");
    pumpFor (50);
    EXPECT_EQ (browser->getSearchBox().getText(), "dub");
    EXPECT_EQ (userNames(), juce::StringArray ("dub"));
}

TEST_F (BrowserWindow, RenameFocusesTheNameSelectedSoTypingReplacesIt)
{
    auto* menu = openRowMenu ("Other");
    ASSERT_NE (menu, nullptr);
    pickRow (*menu, renameRow);
    auto* alert = opened();
    ASSERT_NE (alert, nullptr);
    auto* box = alert->getTextEditor ("name");
    // The name editor must get the focus with its whole text selected, so typed text replaces
    // 'Other'.
    ASSERT_TRUE (pumpUntil ([&] { return box->hasKeyboardFocus (false); }, 3000)) << "typing needs no click first";
    EXPECT_EQ (box->getHighlightedText(), "Other");

    morvin_test::typeText (*alert, "Night Bus");
    pressKey (*alert, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (closed());
    pumpFor (50);
    EXPECT_EQ (userNames(), juce::StringArray ({ "dub", "Lead 2", "Night Bus" }));
}

TEST_F (BrowserWindow, RenameFromTheMenuMovesTheFileAndKeepsTheSelection)
{
    auto* menu = openRowMenu ("dub");
    ASSERT_NE (menu, nullptr);
    pickRow (*menu, renameRow);

    auto* alert = opened();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Rename preset");
    EXPECT_EQ (alert->getTextEditorContents ("name"), "dub");
    EXPECT_EQ (alert->getNumButtons(), 2);
    EXPECT_EQ (alert->getButton (0)->getButtonText(), "Rename");
    EXPECT_EQ (alert->getButton (1)->getButtonText(), "Cancel");

    // After trimming, only the letter case changes. The file must move from dub.morvin to
    // Dub.morvin, and the selection key must follow the new name.
    alert->getTextEditor ("name")->setText ("  Dub  ");
    pressKey (*alert, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (closed());
    pumpFor (50);

    EXPECT_EQ (userNames(), juce::StringArray ({ "Dub", "Lead 2", "Other" })) << "a change of letter case is a rename";
    EXPECT_EQ (browser->getSelectionKey(), "U:Dub");
    EXPECT_TRUE (presets::getPresetsFolder().getChildFile ("Dub.morvin").existsAsFile());
    EXPECT_FALSE (presets::getPresetsFolder().getChildFile ("dub.morvin").exists());
}

TEST_F (BrowserWindow, RenameGoesThroughTheLibrarysRules)
{
    juce::String capped;

    // capped grows by one whole character while its UTF-8 size stays at or below 235 bytes, so it
    // is the longest run of that character that fits. The 200-character name in the second case
    // must come out as exactly this.
    while ((capped + juce::String::fromUTF8 ("\xe2\x82\xac")).getNumBytesAsUTF8() <= 235)
        capped += juce::String::fromUTF8 ("\xe2\x82\xac");

    struct Case
    {
        const char* what;
        juce::String from, to;
        juce::StringArray namesAfter;
        juce::String selectedAfter;
    };

    // The cases run in order on one library, each starting from what the one before left. 'Other'
    // becomes 'Other 2', the second case renames that to capped, and the last three leave every
    // name as it was, with dub selected.
    const Case cases[] {
        { "characters a file cannot hold are dropped", "Other", "Oth/er: 2?", { "dub", "Lead 2", "Other 2" }, "U:Other 2" },
        { "a long name is capped in bytes", "Other 2", juce::String::repeatedString (juce::String::fromUTF8 ("\xe2\x82\xac"), 200), { capped, "dub", "Lead 2" }, "U:" + capped },
        { "onto another preset: refused, nothing changes", "dub", "Lead 2", { capped, "dub", "Lead 2" }, "U:dub" },
        { "the same text: nothing asked", "dub", "dub", { capped, "dub", "Lead 2" }, "U:dub" },
        { "no legal form: refused", "dub", "con", { capped, "dub", "Lead 2" }, "U:dub" },
    };

    for (const auto& c : cases)
    {
        // The selection is set to the preset being renamed, so selectedAfter shows whether it
        // followed the new name.
        browser->setSelectionKey ("U:" + c.from);
        renameTo (c.from, c.to);
        EXPECT_EQ (sorted (userNames()), sorted (c.namesAfter)) << c.what;
        EXPECT_EQ (browser->getSelectionKey(), c.selectedAfter) << c.what;
    }

    // Cancel renames nothing.
    browser->rename (userItem ("dub"));
    auto* alert = opened();
    ASSERT_NE (alert, nullptr);
    alert->getTextEditor ("name")->setText ("Renamed");
    // Escape cancels, and the name typed before it must not be applied.
    pressKey (*alert, juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (closed());
    pumpFor (50);
    EXPECT_TRUE (userNames().contains ("dub"));
}

TEST_F (BrowserWindow, DeleteAsksThenMovesThePresetToTheTrash)
{
    // Loading Lead 2 makes it the current preset, and its favourite entry lets the test check that
    // deleting it clears both.
    ASSERT_TRUE (rig.platform().loadUserPreset ("Lead 2"));
    presets::setFavourites ({ "U:Lead 2", "F:Init" });
    browser->refresh();
    browser->setSelectionKey ("U:Lead 2");

    morvin_test::clickOn (browser->getDeleteButton());
    auto* alert = opened();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Delete preset");
    EXPECT_TRUE (alert->getDescription().endsWith ("Move \"Lead 2\" to the trash?")) << alert->getDescription();
    EXPECT_EQ (&alert->getLookAndFeel(), look.get());

    // Delete has no key of its own: Return answers Cancel (which has the focus), as does Escape.
    for (const auto key : { juce::KeyPress::returnKey, juce::KeyPress::escapeKey })
    {
        // The first pass uses the dialog that is already open. After it closes, the second pass
        // opens a new one.
        if (alert == nullptr)
        {
            morvin_test::clickOn (browser->getDeleteButton());
            alert = opened();
            ASSERT_NE (alert, nullptr);
        }

        pressKey (*alert, juce::KeyPress (key));
        ASSERT_TRUE (closed());
        pumpFor (50);
        EXPECT_TRUE (presets::fileForUserPreset ("Lead 2").existsAsFile());
        alert = nullptr;
    }

    morvin_test::clickOn (browser->getDeleteButton());
    alert = opened();
    ASSERT_NE (alert, nullptr);
    // Only a click on the Delete button itself deletes.
    morvin_test::clickOn (*alert->getButton ("Delete"));
    ASSERT_TRUE (closed());
    pumpFor (50);

    EXPECT_FALSE (presets::fileForUserPreset ("Lead 2").exists());
    // The file goes into the trash folder's files directory, with a matching .trashinfo record
    // under info.
    const auto trashed = zarn::trashFolder().getChildFile ("files").getChildFile ("Lead 2.morvin");
    EXPECT_TRUE (trashed.existsAsFile());
    EXPECT_TRUE (zarn::trashFolder().getChildFile ("info").getChildFile ("Lead 2.morvin.trashinfo").existsAsFile());
    EXPECT_EQ (presets::getFavourites(), juce::StringArray ("F:Init"));
    EXPECT_EQ (rig.platform().getPresetBank(), morvin::PresetBank::file) << "the current preset no longer belongs to the library";

    EXPECT_EQ (userNames(), juce::StringArray ({ "dub", "Other" }));
    // The selection key is kept though its preset is gone, and with no item behind it Load and
    // Delete are disabled.
    EXPECT_EQ (browser->getSelectionKey(), "U:Lead 2");
    EXPECT_FALSE (browser->getDeleteButton().isEnabled());
    EXPECT_FALSE (browser->getLoadButton().isEnabled());
}

//==============================================================================
TEST_F (BrowserWindow, ABrowserClosedWhileItsRowMenuIsOpenLeavesTheMenuHarmless)
{
    // Each pass picks a different row, with Load (row 1) last. From the second pass on, the
    // browser destroyed in the pass before is opened again first.
    for (const auto row : { deleteRow, renameRow, favouriteRow, 1 })
    {
        if (browser == nullptr)
            openBrowser();

        auto* menu = openRowMenu ("dub");
        ASSERT_NE (menu, nullptr);

        // The editor closes the overlay (or the host the editor) while the menu is up.
        browser = nullptr;
        // Repaints the open menu after its browser is gone, before a row is picked.
        menu->repaint();
        pumpFor (50);

        pickRow (*menu, row);
        ASSERT_TRUE (closed()) << row;
        pumpFor (100);

        // No row may act: no dialog opens, the file stays, no favourites are stored and the
        // current preset is still Init.
        EXPECT_TRUE (morvin_test::noModalWindows()) << "no dialog opened for row " << row;
        EXPECT_TRUE (presets::fileForUserPreset ("dub").existsAsFile()) << row;
        EXPECT_TRUE (presets::readList (keys::favourites).isEmpty()) << row;
        EXPECT_EQ (rig.platform().getPresetName(), "Init") << row;
    }
}

TEST_F (BrowserWindow, ADialogClosesWithItsBrowserAndActsOnNothing)
{
    // The host closes the editor (and the browser with it) while a dialog is up: the dialog
    // goes too, answering as cancelled.
    browser->remove (userItem ("dub"));
    // A SafePointer, so the wait below can see the alert deleted once the browser goes.
    juce::Component::SafePointer<juce::AlertWindow> alert (opened());
    ASSERT_NE (alert, nullptr);
    browser = nullptr;
    ASSERT_TRUE (closed());
    EXPECT_TRUE (pumpUntil ([&] { return alert == nullptr; }, 2000));
    EXPECT_TRUE (presets::fileForUserPreset ("dub").existsAsFile());

    openBrowser();
    // The same check for rename, with a new name already typed: destroying the browser must close
    // the dialog and leave the name unchanged.
    browser->rename (userItem ("dub"));
    alert = opened();
    ASSERT_NE (alert, nullptr);
    alert->getTextEditor ("name")->setText ("Renamed");
    browser = nullptr;
    ASSERT_TRUE (closed());
    EXPECT_TRUE (pumpUntil ([&] { return alert == nullptr; }, 2000));
    pumpFor (50);
    EXPECT_TRUE (presets::fileForUserPreset ("dub").existsAsFile());
    EXPECT_FALSE (presets::fileForUserPreset ("Renamed").exists());
}
