/*
 * Opens real popup menus through zarn::showMenu against a component on the desktop and probes the
 * menu windows that result: the tip row and its tooltip, a click running an action, how long the
 * shared menu look lives, and the pixels of an opaque menu's corners. MenuOwner has to exist
 * before a menu is shown, because it puts the target on screen, installs the default look and
 * takes keyboard focus. Every test that opens a menu ends by dismissing it and waiting on
 * menuClosed, so the next test starts with no modal window left.
 */
#include "tests/ui/WindowTestSupport.h"
#include "ui/kit/Looks.h"
#include "ui/kit/MenuRows.h"
#include "ui/kit/Palette.h"

#include <gtest/gtest.h>

using morvin_test::pumpUntil;

namespace
{
    // A 600 by 300 window at (100, 100) holding a 60 by 24 target for menus to attach to; the look
    // is held by shared_ptr so that a menu shown with it can keep it alive after the owner goes.
    struct MenuOwner
    {
        MenuOwner()
        {
            window.setSize (600, 300);
            window.setTopLeftPosition (100, 100);
            window.addAndMakeVisible (target);
            target.setBounds (10, 10, 60, 24);
            // No style flags are passed, so the window has no title bar; it must be on the desktop
            // and visible before the focus grab below, since a component that isn't showing can't
            // take keyboard focus.
            window.addToDesktop (0);
            window.setVisible (true);
            zarn::makeDefaultLook (*look);

            // The plug-in's window has the focus, as a host's would: a menu of an application
            // without it closes itself.
            window.setWantsKeyboardFocus (true);
            // Focus arrives through the window system, so the grab is retried while the message
            // loop is pumped, for up to 3000.
            pumpUntil ([this] { window.grabKeyboardFocus(); return window.hasKeyboardFocus (true); }, 3000);
        }

        ~MenuOwner()
        {
            // Pairs with makeDefaultLook in the constructor.
            zarn::releaseDefaultLook (*look);
        }

        std::shared_ptr<zarn::MenuLook> look = std::make_shared<zarn::MenuLook>();
        juce::Component window, target;
    };

    // Menu windows close on the message loop rather than at once, so this pumps until no modal
    // window remains and returns false if that takes longer than 3000.
    bool menuClosed()
    {
        return pumpUntil ([] { return morvin_test::noModalWindows(); }, 3000);
    }

    // The exact text both tip tests compare against what the TipRow and the tooltip window report.
    const juce::String loadTip = juce::String::fromUTF8 ("LOAD FILE \xc2\xb7 opens a .morvin preset file from anywhere");
}

// The on-screen check on the tip window below tests against this same rectangle, so it only holds
// on a display of this size.
TEST (Screen, TheVirtualScreenIs1366By728)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (display->userArea, juce::Rectangle<int> (0, 0, 1366, 728));
}

TEST (MenuWindow, ATipRowShowsItsTipAndAPlainRowNone)
{
    MenuOwner owner;
    zarn::MenuTipWindow tips (100);

    juce::PopupMenu menu;
    menu.addItem (zarn::menuItem ("Init preset", {}, [] {}));
    menu.addItem (zarn::withTip (zarn::menuItem (juce::String::fromUTF8 ("Load preset file\xe2\x80\xa6"), {}, [] {}), loadTip));
    zarn::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (owner.target), owner.look);

    auto* window = morvin_test::openedMenu();
    ASSERT_NE (window, nullptr);
    // Only an item built through withTip holds a TipRow, so the first one found belongs to the
    // second item.
    auto* row = morvin_test::findChild<zarn::TipRow> (*window);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getTooltip(), loadTip);
    EXPECT_EQ (&row->getLookAndFeel(), owner.look.get());
    EXPECT_EQ (row->getBounds(), row->getParentComponent()->getLocalBounds()) << "spans its item as a plain row does";

    morvin_test::hover (*row);
    ASSERT_TRUE (pumpUntil ([&] { return tips.isVisible(); }, 3000)) << "no tip over the tip row";
    EXPECT_EQ (tips.getTipFor (*row), loadTip);
    // Looking up the tip from the menu item that holds the row gives the same text as looking it
    // up from the row.
    EXPECT_EQ (tips.getTipFor (*row->getParentComponent()), loadTip) << "the menu item holding the row";

    // Beside its menu, where it hides none of the rows, and on the screen.
    EXPECT_FALSE (tips.getScreenBounds().intersects (window->getScreenBounds()))
        << tips.getScreenBounds().toString() << " over the menu at " << window->getScreenBounds().toString();
    // The tip has to fit inside the display's user area from the Screen test.
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, 1366, 728).contains (tips.getScreenBounds()));

    // The tip is drawn on the cream tooltip paper.
    morvin_test::snapshot (*window, "menu-window");
    const auto image = morvin_test::snapshot (tips, "menu-tip").x1;
    EXPECT_GT (morvin_test::countInk (image, image.getBounds(), tips.findColour (juce::TooltipWindow::backgroundColourId)), 30);

    // The plain row above has no tip: the window hides.
    auto* tipItem = row->getParentComponent();
    juce::Component* plain = nullptr;

    // Takes the first child of the item container other than the tip item; in this two-item menu
    // that is meant to be the plain row.
    for (auto* item : tipItem->getParentComponent()->getChildren())
        if (item != tipItem && plain == nullptr)
            plain = item;

    ASSERT_NE (plain, nullptr);
    EXPECT_TRUE (tips.getTipFor (*plain).isEmpty());
    morvin_test::hover (*plain);
    // Moving onto a row without a tip hides the tip window within 3000.
    EXPECT_TRUE (pumpUntil ([&] { return ! tips.isVisible(); }, 3000));

    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (menuClosed());
}

TEST (MenuWindow, ClickingATipRowRunsItsActionAndClosesTheMenu)
{
    MenuOwner owner;
    // Counts how often the row's action runs; completed is set by showMenu's callback.
    int loads = 0;
    bool completed = false;

    juce::PopupMenu menu;
    menu.addItem (zarn::withTip (zarn::menuItem (juce::String::fromUTF8 ("Load preset file\xe2\x80\xa6"), {}, [&] { ++loads; }), loadTip));
    zarn::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (owner.target), owner.look,
                    [&] (int) { completed = true; });

    auto* window = morvin_test::openedMenu();
    ASSERT_NE (window, nullptr);
    auto* row = morvin_test::findChild<zarn::TipRow> (*window);
    ASSERT_NE (row, nullptr);

    morvin_test::hover (*row);
    morvin_test::pumpFor (200);
    morvin_test::clickOn (*row);

    ASSERT_TRUE (menuClosed());
    // The action may run only after the menu has closed, so this waits for it; a count of exactly
    // one also catches the action running twice.
    EXPECT_TRUE (pumpUntil ([&] { return loads == 1; }, 2000));
    EXPECT_TRUE (completed);
}

TEST (MenuWindow, ClosingTheOwnerWithAMenuOpenTripsNoAssertion)
{
    // Held in a unique_ptr so the owner can be destroyed while the menu is still open; the
    // weak_ptr watches the look without keeping it alive.
    auto owner = std::make_unique<MenuOwner>();
    std::weak_ptr<zarn::MenuLook> look = owner->look;

    juce::PopupMenu sub;
    sub.addItem (zarn::menuItem (
        "100 %", {}, [] {}, true, true));
    juce::PopupMenu menu;
    menu.addItem (zarn::menuItem ("Init preset", {}, [] {}));
    menu.addItem (zarn::subMenuItem ("UI size", sub, "100 %"));
    zarn::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (owner->target), owner->look);

    auto* window = morvin_test::openedMenu();
    ASSERT_NE (window, nullptr);

    // The host closes the editor: its look goes from its hands, not from the menu's.
    owner = nullptr;
    // The open menu still holds the look after the owner is gone, and its window keeps drawing
    // with it.
    ASSERT_FALSE (look.expired());
    EXPECT_EQ (&window->getLookAndFeel(), look.lock().get());

    // Forces a paint after the owner is gone, so the menu draws with the look it holds.
    window->repaint();
    morvin_test::pumpFor (200);

    // However the menu ends (here: dismissed, as a click elsewhere would), the look goes after it.
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (menuClosed());
    // The look is released only once the menu has ended, and possibly on a later pass of the
    // message loop, hence the wait.
    EXPECT_TRUE (pumpUntil ([&] { return look.expired(); }, 2000));
}

TEST (MenuWindow, WithoutACompositorAMenuHasSquareCornersInItsOwnColours)
{
    MenuOwner owner;

    juce::PopupMenu menu;
    menu.addSectionHeader ("Sound");
    menu.addItem (zarn::menuItem ("Init preset", {}, [] {}));
    menu.addItem (zarn::menuItem ("Keep preset list open", "OFF", [] {}));
    zarn::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (owner.target), owner.look);

    auto* window = morvin_test::openedMenu();
    ASSERT_NE (window, nullptr);

    // With a compositor the window is not opaque, and the corner pixels below would show whatever
    // lies behind it.
    if (! window->isOpaque())
        GTEST_SKIP() << "a compositor draws the menus' transparency on this display";

    // The framework fills an opaque menu window white before the look draws; nothing of that
    // white may show, at the corners least of all. The outer edge runs square round them.
    const auto picture = morvin_test::snapshot (*window, "menu-window-opaque").x1;
    const auto w = picture.getWidth(), h = picture.getHeight();

    for (const auto& corner : { juce::Point<int> (0, 0), { w - 1, 0 }, { 0, h - 1 }, { w - 1, h - 1 } })
    {
        SCOPED_TRACE (corner.toString());
        // Each of the four outermost corner pixels must be ink0Tint, give or take 2.
        EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (picture, corner.x, corner.y), zarn::ink0Tint, 2));
    }

    // Inside the edge, the corners are the menu's body, as dark as the rest of it.
    for (const auto& corner : { juce::Rectangle<int> (1, 1, 5, 5), { w - 6, 1, 5, 5 }, { 1, h - 6, 5, 5 }, { w - 6, h - 6, 5, 5 } })
    {
        // A 5 by 5 block one pixel in from each corner: every pixel must count as far from white
        // (tolerance 100), and the block's average perceived brightness must stay below 0.4.
        SCOPED_TRACE (corner.toString());
        EXPECT_EQ (morvin_test::countInk (picture, corner, juce::Colours::white, 100), corner.getWidth() * corner.getHeight())
            << "a pixel near white";
        EXPECT_LT (morvin_test::averageOf (picture, corner).getPerceivedBrightness(), 0.4f);
    }

    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (menuClosed());
}
