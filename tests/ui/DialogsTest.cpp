/*
 * Tests the alert helpers in ui/kit/Dialogs through real modal AlertWindows over a DialogOwner
 * window, which also makes its look the process default. Each test opens an alert, waits for it
 * with opened, answers it by key or click, and waits with closed until no modal window remains.
 * The calls are asynchronous, so results are read only after pumping messages. The fixture's
 * destructor closes whatever alert a failed test left open before the owner, and with it the
 * default look, goes away.
 */
#include "services/UpdateChecker.h"
#include "tests/support/FakeXdgOpen.h"
#include "tests/ui/WindowTestSupport.h"
#include "ui/kit/Dialogs.h"
#include "ui/kit/Looks.h"

#include <gtest/gtest.h>

using morvin_test::pressKey;
using morvin_test::pumpUntil;
using morvin_test::topModal;

namespace
{
    /** Stands in for the editor: a window on the screen owning a shared look, the process
        default while it lives. */
    struct DialogOwner
    {
        // The window is put on the desktop and shown so that an alert has a visible window to open
        // over.
        DialogOwner()
        {
            window.setSize (600, 300);
            window.addToDesktop (0);
            window.setVisible (true);
            zarn::makeDefaultLook (*look);
        }

        ~DialogOwner()
        {
            // Releases the process default taken in the constructor, so it must run while look is
            // still alive.
            zarn::releaseDefaultLook (*look);
        }

        // Shared so that an alert can keep the look after its owner is gone, as the last test
        // checks.
        std::shared_ptr<zarn::MenuLook> look = std::make_shared<zarn::MenuLook>();
        juce::Component window;
    };

    class Dialogs : public testing::Test
    {
    protected:
        ~Dialogs() override
        {
            // Whatever a failed test left open.
            while (auto* alert = topModal<juce::AlertWindow>())
            {
                // Each pass closes the top alert and pumps for up to 2 s until another alert or
                // none is on top, so stacked alerts are closed one by one.
                alert->exitModalState (0);
                pumpUntil ([&] { return topModal<juce::AlertWindow>() != alert; }, 2000);
            }
        }

        /** Waits for the alert that the call opened. */
        static juce::AlertWindow* opened()
        {
            // Gives null if no alert appears within 3 s; callers assert on it.
            pumpUntil ([] { return topModal<juce::AlertWindow>() != nullptr; }, 3000);
            return topModal<juce::AlertWindow>();
        }

        static bool closed()
        {
            return pumpUntil ([] { return morvin_test::noModalWindows(); }, 3000);
        }

        static juce::StringArray buttonsOf (juce::AlertWindow& alert)
        {
            juce::StringArray texts;

            for (int i = 0; i < alert.getNumButtons(); ++i)
                texts.add (alert.getButton (i)->getButtonText());

            return texts;
        }

        // A member, so it is built before each test and destroyed only after the destructor body
        // has closed any leftover alerts.
        DialogOwner owner;
    };

    zarn::online::UpdateInfo release (const juce::String& download)
    {
        zarn::online::UpdateInfo info;
        info.latest = "1.0.4";
        // This date appears in the alert's description, as DownloadOpensTheLinkThroughTheLauncher
        // checks.
        info.released = "2026-06-01";
        info.download = download;
        info.notes = { "Smoother glide." };
        return info;
    }
}

TEST_F (Dialogs, AQuestionAnswersYesOnReturnOnly)
{
    for (const auto& key : { juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey) })
    {
        int yes = 0;
        zarn::askYesNo (&owner.window, owner.look, "Save preset", "A preset named \"Dub\" exists. Replace it?",
                        "REPLACE", "CANCEL", [&] { ++yes; });

        auto* alert = opened();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Save preset");
        // The description is the title, a full stop and a space, then the text.
        EXPECT_EQ (alert->getDescription(), "Save preset. A preset named \"Dub\" exists. Replace it?");
        EXPECT_EQ (buttonsOf (*alert), juce::StringArray ({ "REPLACE", "CANCEL" }));
        EXPECT_EQ (&alert->getLookAndFeel(), owner.look.get());

        EXPECT_TRUE (pressKey (*alert, key));
        ASSERT_TRUE (closed());
        // A short pump lets the answer's callback run after the window has gone, before yes is
        // read.
        morvin_test::pumpFor (50);
        EXPECT_EQ (yes, key.isKeyCode (juce::KeyPress::returnKey) ? 1 : 0) << key.getTextDescription();
    }
}

TEST_F (Dialogs, TheNoButtonRunsNothing)
{
    int yes = 0;
    zarn::askYesNo (&owner.window, owner.look, "Save preset", "Replace it?", "REPLACE", "CANCEL", [&] { ++yes; });

    auto* alert = opened();
    ASSERT_NE (alert, nullptr);
    auto* no = alert->getButton ("CANCEL");
    ASSERT_NE (no, nullptr);
    morvin_test::clickOn (*no);
    ASSERT_TRUE (closed());
    EXPECT_EQ (yes, 0);
}

TEST_F (Dialogs, ANoticeClosesOnReturnOrEscape)
{
    for (const auto& key : { juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey) })
    {
        zarn::showMessage (&owner.window, owner.look, "MORVIN", "The preset file could not be written.");

        auto* alert = opened();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (buttonsOf (*alert), juce::StringArray ({ "OK" }));
        EXPECT_TRUE (pressKey (*alert, key));
        EXPECT_TRUE (closed()) << key.getTextDescription();
    }
}

TEST_F (Dialogs, AnAlertWithoutALookDrawsWithTheDefault)
{
    zarn::showMessage (&owner.window, nullptr, "MORVIN", "text");
    auto* alert = opened();
    ASSERT_NE (alert, nullptr);
    // With no look given, the alert uses the process default, which the owner set.
    EXPECT_EQ (&alert->getLookAndFeel(), owner.look.get()) << "the owner's look is the process default";
    pressKey (*alert, juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (closed());
}

TEST_F (Dialogs, DownloadOpensTheLinkThroughTheLauncher)
{
    morvin_test::FakeXdgOpen xdgOpen;
    const juce::String link ("https://zarndsp.com/download/morvin-1.0.4.deb");

    zarn::showUpdateAlert (&owner.window, owner.look, release (link));
    auto* alert = opened();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Update available");
    EXPECT_TRUE (alert->getDescription().startsWith ("Update available. MORVIN 1.0.4 (2026-06-01) is available.")) << alert->getDescription();
    EXPECT_EQ (buttonsOf (*alert), juce::StringArray ({ "DOWNLOAD", "LATER" }));

    pressKey (*alert, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (closed());
    // The launch is asynchronous, so the test pumps until the fake records it.
    ASSERT_TRUE (pumpUntil ([&] { return xdgOpen.calls().size() == 1; }, 5000));
    EXPECT_EQ (xdgOpen.calls()[0], juce::StringArray (link));

    // LATER opens nothing.
    zarn::showUpdateAlert (&owner.window, owner.look, release (link));
    alert = opened();
    ASSERT_NE (alert, nullptr);
    pressKey (*alert, juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (closed());
    // 300 ms of pumping gives a stray launch time to show up in the count.
    morvin_test::pumpFor (300);
    EXPECT_EQ (xdgOpen.calls().size(), 1);
}

TEST_F (Dialogs, WithoutAnHttpsLinkOnlyLaterIsOffered)
{
    morvin_test::FakeXdgOpen xdgOpen;

    // Plain http, an empty link and https without a host each lose the DOWNLOAD key.
    for (const auto* link : { "http://zarndsp.com/morvin.deb", "", "https://" })
    {
        zarn::showUpdateAlert (&owner.window, owner.look, release (link));
        auto* alert = opened();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (buttonsOf (*alert), juce::StringArray ({ "LATER" })) << link;

        // Return presses the only button.
        pressKey (*alert, juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (closed()) << link;
    }

    morvin_test::pumpFor (300);
    EXPECT_TRUE (xdgOpen.calls().isEmpty());
}

TEST_F (Dialogs, AnAlertClosesWithItsOwnerAndKeepsItsLookUntilItIsGone)
{
    // Held in a unique_ptr so the owner can be destroyed while its alert is still open.
    auto owner2 = std::make_unique<DialogOwner>();
    // The weak_ptr lets the test watch the look outlive the owner and end only after the alert is
    // deleted.
    std::weak_ptr<zarn::MenuLook> look = owner2->look;
    int yes = 0;

    zarn::askYesNo (&owner2->window, owner2->look, "Save preset", "Replace it?", "REPLACE", "CANCEL", [&] { ++yes; });
    juce::Component::SafePointer<juce::AlertWindow> alert (opened());
    ASSERT_NE (alert, nullptr);

    owner2 = nullptr;
    ASSERT_FALSE (look.expired()) << "the alert still holds the look";
    ASSERT_TRUE (closed()) << "the host closed the editor: its question goes with it";
    EXPECT_TRUE (pumpUntil ([&] { return alert == nullptr; }, 2000));
    EXPECT_EQ (yes, 0) << "answered as cancelled";
    EXPECT_TRUE (pumpUntil ([&] { return look.expired(); }, 2000)) << "released once the alert is gone";
}
