// The save-as and edit plate over a real window on the virtual screen: where the focus goes,
// typing and keys through the window, saving once, the category menu, and the plate's lifetime.

#include "tests/support/StringPrinting.h"
#include "tests/ui/WindowTestSupport.h"
#include "tests/ui/XClicks.h"

#include "ui/kit/Looks.h"
#include "ui/kit/Palette.h"
#include "views/PresetMetaPlate.h"

using morvin_test::pressKey;
using morvin_test::pumpFor;
using morvin_test::pumpUntil;
using morvin_test::topModal;
using zarn::PresetMetaPlate;

namespace
{
    /** The editor's content view as far as the plate sees it: a window with the shared menu
        look, 1000 x 540, focused as a host focuses the plug-in's window. */
    class PlateWindow : public testing::Test
    {
    protected:
        PlateWindow()
        {
            host = std::make_unique<juce::Component>();
            host->setSize (1000, 540);
            host->setTopLeftPosition (40, 40);
            host->setLookAndFeel (look.get());
            host->addToDesktop (0);
            host->setVisible (true);
            EXPECT_TRUE (morvin_test::focusWindow (*host));

            options.categories = { "User", "Vocals", "Dub", "Ambient" };
            options.tagSuggestions = { "tape", "tape-echo", "warm" };
        }

        ~PlateWindow() override
        {
            juce::PopupMenu::dismissAllActiveMenus();
            pumpUntil ([] { return morvin_test::noModalWindows(); }, 2000);

            if (host != nullptr)
                host->setLookAndFeel (nullptr);

            host = nullptr;
            pumpFor (20);
        }

        PresetMetaPlate& open (bool nameEditable)
        {
            plate = PresetMetaPlate::open (
                *host, nameEditable ? "Save preset" : "Edit preset", nameEditable, values, options,
                [this] (const PresetMetaPlate::Values& v) { saved.push_back (v); }, 1.1111112f);
            pumpFor (50);
            return *plate;
        }

        /** Whether the component has the focus, allowing for the virtual display's focus events
            to arrive (a busy machine delivers them late). */
        static bool focused (juce::Component& component)
        {
            return pumpUntil ([&] { return component.hasKeyboardFocus (false); }, 3000);
        }

        void press (int keyCode)
        {
            pressKey (*host, juce::KeyPress (keyCode));
        }

        std::shared_ptr<zarn::MenuLook> look = std::make_shared<zarn::MenuLook>();
        std::unique_ptr<juce::Component> host;
        PresetMetaPlate::Values values { "Warm Tape", "Dub", { "warm" }, "" };
        PresetMetaPlate::Options options;
        juce::Component::SafePointer<PresetMetaPlate> plate;
        std::vector<PresetMetaPlate::Values> saved;
    };
}

TEST_F (PlateWindow, TheSaveAsPlateFocusesTheSelectedNameAndTheEditPlateTheDescription)
{
    auto& p = open (true);
    ASSERT_TRUE (focused (p.getNameBox()));
    EXPECT_EQ (p.getNameBox().getHighlightedRegion(), juce::Range<int> (0, 9)) << "the whole name selected";
    EXPECT_EQ (p.getParentComponent(), host.get());
    EXPECT_EQ (host->getChildren().getLast(), &p) << "in front of everything";

    // Typing replaces the selected name; the focused field's frame is amber.
    morvin_test::typeText (*host, "Dub Siren");
    pumpFor (50);
    EXPECT_EQ (p.getNameBox().getText(), "Dub Siren");

    // The name field's frame is amber while the name box has the focus.
    const auto frameEdge = [&] {
        const auto field = p.getNameBox().getBounds().expanded (1);
        const auto topLeft = p.localPointToGlobal (field.getTopLeft()) - host->getScreenPosition();
        return morvin_test::averageOf (morvin_test::render (*host), { topLeft.x + 20, topLeft.y - 2, 200, 4 });
    };

    const auto lit = frameEdge();
    morvin_test::clickOn (p.getDescriptionBox());
    ASSERT_TRUE (focused (p.getDescriptionBox()));
    const auto plain = frameEdge();
    EXPECT_GT (lit.getRed() - lit.getBlue(), plain.getRed() - plain.getBlue() + 15);

    p.close();
    auto& q = open (false);
    ASSERT_TRUE (focused (q.getDescriptionBox()));
    EXPECT_TRUE (q.getNameBox().isReadOnly());
    morvin_test::typeText (*host, "Softer.");
    pumpFor (50);
    EXPECT_EQ (q.getDescriptionBox().getText(), "Softer.");
}

TEST_F (PlateWindow, ReturnPressedTwiceSavesOnceAndThePlateGoes)
{
    ASSERT_TRUE (focused (open (true).getNameBox()));
    morvin_test::typeText (*host, "Night Dub");
    press (juce::KeyPress::returnKey);
    press (juce::KeyPress::returnKey);

    ASSERT_TRUE (pumpUntil ([this] { return plate == nullptr; }, 3000));
    pumpFor (50);
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_EQ (saved[0].name, "Night Dub");
    EXPECT_EQ (saved[0].category, "Dub");
    EXPECT_EQ (saved[0].tags, juce::StringArray ("warm"));

    open (true);
    press (juce::KeyPress::escapeKey);
    press (juce::KeyPress::escapeKey);
    ASSERT_TRUE (pumpUntil ([this] { return plate == nullptr; }, 3000));
    EXPECT_EQ (saved.size(), 1u) << "Escape cancels";
    EXPECT_EQ (host->getNumChildComponents(), 0);
}

TEST_F (PlateWindow, TagsAreTypedIntoTheTagBox)
{
    auto& p = open (true);
    morvin_test::clickAt (p, p.chipLayout().rects.back().getCentre());
    ASSERT_TRUE (p.isAddingTag());
    ASSERT_TRUE (focused (p.getTagBox()));

    morvin_test::typeText (*host, "Dub,");
    pumpFor (50);
    EXPECT_EQ (p.getChips(), juce::StringArray ({ "warm", "dub" })) << "the comma commits at once";

    ASSERT_TRUE (focused (p.getTagBox()));
    morvin_test::typeText (*host, "ta");
    pumpFor (20);
    press (juce::KeyPress::tabKey);
    pumpFor (50);
    EXPECT_EQ (p.getChips(), juce::StringArray ({ "warm", "dub", "tape" }));
    EXPECT_TRUE (focused (p.getTagBox())) << "Tab takes the suggestion and keeps the focus";

    ASSERT_TRUE (focused (p.getTagBox()));
    morvin_test::typeText (*host, "70\"s");
    pumpFor (20);
    press (juce::KeyPress::returnKey);
    pumpFor (50);
    EXPECT_EQ (p.getChips(), juce::StringArray ({ "warm", "dub", "tape", "70s" }));

    // Leaving the box for the description commits what is left and closes the box.
    ASSERT_TRUE (focused (p.getTagBox()));
    morvin_test::typeText (*host, "lo-fi");
    morvin_test::clickOn (p.getDescriptionBox());
    pumpFor (50);
    EXPECT_FALSE (p.isAddingTag());
    EXPECT_FALSE (p.getTagBox().isVisible());
    EXPECT_EQ (p.getChips(), juce::StringArray ({ "warm", "dub", "tape", "70s", "lo-fi" }));
    EXPECT_TRUE (focused (p.getDescriptionBox()));

    // SAVE with text still in the tag box.
    morvin_test::clickAt (p, p.chipLayout().rects.back().getCentre());
    ASSERT_TRUE (focused (p.getTagBox()));
    morvin_test::typeText (*host, "late");
    morvin_test::clickAt (p, p.saveBounds().getCentre());
    ASSERT_TRUE (pumpUntil ([this] { return plate == nullptr; }, 3000));
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_EQ (saved[0].tags, juce::StringArray ({ "warm", "dub", "tape", "70s", "lo-fi", "late" }));
}

TEST_F (PlateWindow, AnEmptyNameSendsTheFocusBackToIt)
{
    values.name = {};
    auto& p = open (true);
    morvin_test::clickOn (p.getDescriptionBox());
    EXPECT_TRUE (focused (p.getDescriptionBox()));

    morvin_test::clickAt (p, p.saveBounds().getCentre());
    pumpFor (50);
    EXPECT_TRUE (saved.empty());
    EXPECT_NE (plate, nullptr);
    EXPECT_TRUE (focused (p.getNameBox()));
}

TEST_F (PlateWindow, TheCategoryMenuPicksACategory)
{
    auto& p = open (true);
    morvin_test::clickAt (p, p.categoryBounds().getCentre());
    auto* menu = morvin_test::openedMenu();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (&menu->getLookAndFeel(), look.get());

    // Nothing is highlighted when the menu opens: four rows down from the top is Ambient.
    for (int i = 0; i < 4; ++i)
        pressKey (*menu, juce::KeyPress (juce::KeyPress::downKey));

    pressKey (*menu, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([] { return morvin_test::noModalWindows(); }, 3000));
    pumpFor (50);
    EXPECT_EQ (p.collectValues().category, "Ambient");
}

TEST_F (PlateWindow, AfterPickingACategoryTheFirstClickOnTheDescriptionTakesTheTyping)
{
    // As a user does it, every click through the display: a category from the menu, one click
    // in the description, typing at once, SAVE. The click on the menu gave the menu's window
    // the display's focus; the click that brings it back must leave the focus in the box that
    // was clicked.
    auto& p = open (true);
    morvin_test::xClickAt (p, p.categoryBounds().getCentre());
    auto* menu = morvin_test::openedMenu();
    ASSERT_NE (menu, nullptr);
    const auto rows = morvin_test::menuRows (*menu);
    ASSERT_EQ (rows.size(), 4);
    morvin_test::xClickOn (*rows[1]);
    ASSERT_TRUE (pumpUntil ([] { return morvin_test::noModalWindows(); }, 3000));
    pumpFor (100);
    EXPECT_EQ (p.collectValues().category, "Vocals");

    morvin_test::xClickOn (p.getDescriptionBox());
    morvin_test::typeText (*host, "Long dub tail");
    pumpFor (50);
    morvin_test::xClickAt (p, p.saveBounds().getCentre());
    ASSERT_TRUE (pumpUntil ([this] { return plate == nullptr; }, 3000));
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_EQ (saved[0].name, "Warm Tape") << "the name kept its text";
    EXPECT_EQ (saved[0].description, "Long dub tail");
}

TEST_F (PlateWindow, AMenuAnsweringAfterThePlateWentDoesNothing)
{
    auto& p = open (true);
    morvin_test::clickAt (p, p.categoryBounds().getCentre());
    auto* menu = morvin_test::openedMenu();
    ASSERT_NE (menu, nullptr);

    // The editor closes: the host goes, and the plate with it at once.
    host->setLookAndFeel (nullptr);
    host = nullptr;
    EXPECT_EQ (plate, nullptr);

    pressKey (*menu, juce::KeyPress (juce::KeyPress::downKey));
    pressKey (*menu, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (pumpUntil ([] { return morvin_test::noModalWindows(); }, 3000));
    pumpFor (50);
    EXPECT_TRUE (saved.empty());
}

TEST_F (PlateWindow, ThePlateGoesWithItsHostEvenWhileItHasTheFocus)
{
    auto& p = open (true);
    ASSERT_TRUE (focused (p.getNameBox()));
    host->setLookAndFeel (nullptr);
    host = nullptr;
    EXPECT_EQ (plate, nullptr);
    pumpFor (100);
}
