#include "services/EditorLink.h"
#include "services/UpdateChecker.h"

#include <gtest/gtest.h>

using namespace zarn::online;

TEST (UpdateTexts, ManualCheckMessagesFollowTheStatus)
{
    const auto upToDate = "You're up to date: MORVIN 1.0.3 is the latest version.";
    const auto couldNot = "Could not check for updates. Check the connection and try again later.";

    EXPECT_EQ (manualCheckMessage (UpdateChecker::upToDate), upToDate);
    EXPECT_EQ (manualCheckMessage (UpdateChecker::updateAvailable), "");
    EXPECT_EQ (manualCheckMessage (UpdateChecker::failed), couldNot);
    EXPECT_EQ (manualCheckMessage (UpdateChecker::notChecked), couldNot);

    // A failed check on a system that cannot make requests at all says so; the flag changes
    // no other status's text.
    const auto cannot = "Updates cannot be checked on this system. Install libcurl 7.68 or later to check for updates.";
    EXPECT_EQ (manualCheckMessage (UpdateChecker::failed, true), cannot);
    EXPECT_EQ (manualCheckMessage (UpdateChecker::failed, false), couldNot);
    EXPECT_EQ (manualCheckMessage (UpdateChecker::upToDate, true), upToDate);
    EXPECT_EQ (manualCheckMessage (UpdateChecker::notChecked, true), couldNot);
}

TEST (UpdateTexts, PillShowsUpdateAndVersionOnlyWhenAnUpdateIsAvailable)
{
    EXPECT_EQ (pillText (true, "1.0.4"), "UPDATE 1.0.4");
    EXPECT_EQ (pillText (true, ""), "");
    EXPECT_EQ (pillText (false, "1.0.4"), "");

    EXPECT_EQ (pillKind ("UPDATE 1.0.4"), 3);
    EXPECT_EQ (pillKind ("UPDATE"), 3);
    EXPECT_EQ (pillKind (""), 0);
    EXPECT_EQ (pillKind ("update 1.0.4"), 0);
}

TEST (UpdateTexts, AlertTextListsVersionDateAndNotes)
{
    const auto middleDot = juce::String (juce::CharPointer_UTF8 ("\xc2\xb7"));

    UpdateInfo info;
    info.latest = "1.0.4";
    info.released = "2026-03-01";
    info.notes = { "Faster tape heads", "New presets" };

    EXPECT_EQ (updateAlertTitle(), "Update available");
    EXPECT_EQ (updateAlertText (info), "MORVIN 1.0.4 (2026-03-01) is available.\n"
                                           + middleDot + " Faster tape heads\n"
                                           + middleDot + " New presets");

    UpdateInfo bare;
    bare.latest = "1.0.4";
    EXPECT_EQ (updateAlertText (bare), "MORVIN 1.0.4 is available.");
}
