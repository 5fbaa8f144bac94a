#include "OnlineTestSupport.h"

#include "services/EditorLink.h"
#include "services/JobThread.h"
#include "services/Settings.h"

#include <gtest/gtest.h>

using namespace zarn::online;
using morvin_test::pumpUntil;
using morvin_test::signedFeedText;
using morvin_test::testKeys;

namespace
{
    using Calls = std::vector<std::string>;

    const std::string upToDateText = "message: You're up to date: MORVIN 1.0.3 is the latest version.";
    const std::string failureText = "message: Could not check for updates. Check the connection and try again later.";

    /** A link whose callbacks write down what they were called with, in order. */
    struct RecordingLink
    {
        explicit RecordingLink (UpdateChecker& checker) : link (checker)
        {
            link.onChange = [this] { calls.push_back ("change"); };
            link.onUpdate = [this] (const UpdateInfo& info) { calls.push_back ("update " + info.latest.toStdString()); };
            link.onMessage = [this] (const juce::String& text) { calls.push_back ("message: " + text.toStdString()); };
        }

        EditorLink link;
        Calls calls;
    };

    class EditorLinkTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            zarn::settings::release();
            zarn::settings::file().deleteFile();

            checker.feedKey = testKeys().publicKey;
            checker.transport = [this] (const juce::URL&, const juce::String&, int) {
                for (int i = 0; i < 1000 && hold; ++i)
                    juce::Thread::sleep (5);

                ++requests;
                const std::lock_guard<std::mutex> guard (mutex);
                return response;
            };
        }

        void TearDown() override
        {
            hold = false;
            std::atomic<bool> ran { false };
            ASSERT_TRUE (pumpUntil ([&] { return runJob (updateSlot, [&ran] { ran = true; }); }));
            ASSERT_TRUE (pumpUntil ([&] { return ran.load(); }));
            stopJobs(); // the finished job leaves the slot, as the last processor's guard makes it
            morvin_test::pumpFor (50);
            zarn::settings::release();
            zarn::settings::file().deleteFile();
        }

        void serve (const juce::String& text)
        {
            const std::lock_guard<std::mutex> guard (mutex);
            response = text;
        }

        /** Waits until the link has heard a change and then lets every message be delivered. */
        static void settle (const RecordingLink& link, size_t atLeast = 1)
        {
            ASSERT_TRUE (pumpUntil ([&] { return link.calls.size() >= atLeast; }));
            morvin_test::pumpFor (100);
        }

        std::mutex mutex;
        juce::String response;
        std::atomic<int> requests { 0 };
        std::atomic<bool> hold { false };
        UpdateChecker checker;
    };
}

TEST_F (EditorLinkTest, AskingWhenUpToDateGivesChangeThenTheUpToDateText)
{
    serve (signedFeedText ("1.0.3"));
    RecordingLink editor (checker);

    EXPECT_TRUE (editor.link.checkNow());
    settle (editor);

    EXPECT_EQ (editor.calls, (Calls { "change", upToDateText }));
    EXPECT_FALSE (editor.link.manualCheck);
}

TEST_F (EditorLinkTest, AskingWithoutAnAnswerGivesChangeThenTheFailureText)
{
    serve ("");
    RecordingLink editor (checker);

    editor.link.checkNow();
    settle (editor);

    EXPECT_EQ (editor.calls, (Calls { "change", failureText }));
}

TEST_F (EditorLinkTest, AskingOnASystemThatCannotMakeRequestsSaysSoInsteadOfBlamingTheConnection)
{
    // No usable libcurl: the transport answers nothing, and the check is told why.
    serve ("");
    checker.cannotRequest = [] { return true; };
    RecordingLink editor (checker);

    editor.link.checkNow();
    settle (editor);

    EXPECT_EQ (editor.calls, (Calls { "change", "message: Updates cannot be checked on this system. "
                                                "Install libcurl 7.68 or later to check for updates." }));
    EXPECT_EQ (checker.status.load(), UpdateChecker::failed);
    EXPECT_TRUE (checker.cannotCheckOnThisSystem.load());

    // Once requests work again, a failure is the connection's once more, and success clears it.
    checker.cannotRequest = [] { return false; };
    RecordingLink later (checker);
    EXPECT_TRUE (pumpUntil ([&] { return later.link.checkNow(); }));
    settle (later);
    EXPECT_EQ (later.calls, (Calls { "change", failureText }));

    serve (signedFeedText ("1.0.3"));
    RecordingLink last (checker);
    EXPECT_TRUE (pumpUntil ([&] { return last.link.checkNow(); }));
    settle (last);
    EXPECT_FALSE (checker.cannotCheckOnThisSystem.load());
}

TEST_F (EditorLinkTest, AskingWhenAnUpdateExistsGivesChangeThenTheRelease)
{
    serve (signedFeedText ("1.0.4"));
    RecordingLink editor (checker);

    editor.link.checkNow();
    settle (editor);

    EXPECT_EQ (editor.calls, (Calls { "change", "update 1.0.4" }));
}

TEST_F (EditorLinkTest, AnOrdinaryUpdateFoundAutomaticallyOnlyRefreshes)
{
    serve (signedFeedText ("1.0.4"));
    RecordingLink editor (checker);

    editor.link.opened();
    settle (editor);

    EXPECT_EQ (editor.calls, (Calls { "change" }));
    EXPECT_EQ (pillText (checker.isUpdateAvailable(), checker.getInfo().latest), "UPDATE 1.0.4");
}

TEST_F (EditorLinkTest, AFailedAutomaticCheckOnlyRefreshes)
{
    serve ("");
    RecordingLink editor (checker);

    editor.link.opened();
    settle (editor);

    EXPECT_EQ (editor.calls, (Calls { "change" }));
    EXPECT_EQ (checker.status.load(), UpdateChecker::failed);
}

TEST_F (EditorLinkTest, ACriticalUpdateIsShownByOneEditorOnly)
{
    serve (signedFeedText ("1.0.4", true));
    RecordingLink first (checker);
    RecordingLink second (checker);

    first.link.opened();
    settle (first);
    settle (second);

    // The first link in the listeners' order takes the notice; the other only refreshes.
    const Calls shown { "change", "update 1.0.4" }, refreshed { "change" };
    EXPECT_TRUE ((first.calls == shown && second.calls == refreshed) || (first.calls == refreshed && second.calls == shown))
        << first.calls.size() << " " << second.calls.size();

    // An editor opened later in this process, and the same check again: no alert.
    RecordingLink third (checker);
    checker.checkNow();
    settle (third);
    EXPECT_EQ (third.calls, (Calls { "change" }));

    // Nor in a later process with the same settings file.
    zarn::settings::release();
    UpdateChecker laterProcess;
    laterProcess.feedKey = testKeys().publicKey;
    laterProcess.transport = checker.transport;
    RecordingLink laterEditor (laterProcess);
    laterEditor.link.opened();
    settle (laterEditor);
    EXPECT_EQ (laterEditor.calls, (Calls { "change" }));
}

TEST_F (EditorLinkTest, OnlyTheAskingEditorGetsTheAnswer)
{
    serve (signedFeedText ("1.0.3"));
    RecordingLink asking (checker);
    RecordingLink other (checker);

    asking.link.checkNow();
    settle (asking, 2);
    settle (other);

    EXPECT_EQ (asking.calls, (Calls { "change", upToDateText }));
    EXPECT_EQ (other.calls, (Calls { "change" }));
}

TEST_F (EditorLinkTest, AskingWhileTheAutomaticCheckRunsReportsThatChecksOutcome)
{
    serve (signedFeedText ("1.0.4"));
    hold = true;
    RecordingLink editor (checker);

    editor.link.opened();                  // the automatic check waits in its request
    EXPECT_FALSE (editor.link.checkNow()); // refused: the slot is busy
    EXPECT_TRUE (editor.link.manualCheck);

    hold = false;
    settle (editor, 2);

    EXPECT_EQ (editor.calls, (Calls { "change", "update 1.0.4" }));
    EXPECT_EQ (requests.load(), 1);
}

TEST_F (EditorLinkTest, AskingWhileAGatedAutomaticCheckRunsGivesTheTextOfTheUnchangedStatus)
{
    // The automatic check stops at the daily gate, so the status stays "not checked" and the
    // asking editor is told that the check could not be made.
    zarn::settings::write ("lastUpdateCheck", juce::String (juce::Time::currentTimeMillis() - 1000));
    hold = true;
    RecordingLink editor (checker);

    editor.link.opened();
    editor.link.checkNow();
    hold = false;
    settle (editor, 2);

    EXPECT_EQ (editor.calls, (Calls { "change", failureText }));
    EXPECT_EQ (requests.load(), 0);
}

TEST_F (EditorLinkTest, ANewLinkNeverHearsOfACheckFromBeforeIt)
{
    RecordingLink before (checker);
    checker.sendChangeMessage(); // pending: the answer to a check made before the new editor

    RecordingLink after (checker);
    EXPECT_EQ (before.calls, (Calls { "change" })); // delivered at once, to the existing link

    morvin_test::pumpFor (100);
    EXPECT_TRUE (after.calls.empty());
    EXPECT_EQ (before.calls, (Calls { "change" }));
}

TEST_F (EditorLinkTest, AClosedEditorHearsNothingAndEmptyCallbacksAreSkipped)
{
    serve (signedFeedText ("1.0.4"));
    RecordingLink staying (checker);
    EditorLink bare (checker); // no callbacks at all

    {
        RecordingLink closing (checker);
        closing.link.checkNow();
    }

    bare.checkNow();
    settle (staying);

    ASSERT_FALSE (staying.calls.empty());
    for (const auto& call : staying.calls)
        EXPECT_EQ (call, "change");
}

TEST_F (EditorLinkTest, MessagesFromAnotherBroadcasterAreIgnored)
{
    RecordingLink editor (checker);
    juce::ChangeBroadcaster stranger;

    editor.link.changeListenerCallback (&stranger);
    EXPECT_TRUE (editor.calls.empty());
}
