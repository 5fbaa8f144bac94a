/*
 * Checks the launch helpers against a fake xdg-open whose calls() lists each call's arguments. A
 * link or path must reach it as one argument and never pass through a shell. Links that are not
 * plain https, missing files and an xdg-open that is absent or cannot run all count as failures. A
 * helper's return value says whether a launch was started. A refused target still invokes the
 * failure callback, but only once the message loop runs, so tests pump before counting. Several
 * tests also wait for every child process to be gone.
 */
#include "services/Launcher.h"
#include "services/UpdateChecker.h"
#include "services/Log.h"
#include "tests/support/FakeXdgOpen.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

using morvin_test::pumpUntil;

namespace
{
    class Launcher : public testing::Test
    {
    protected:
        // Removes the temporary path whether or not a test made it into a folder.
        ~Launcher() override
        {
            folder.deleteRecursively();
        }

        /** Waits until the fake has been called n times and the launch's verdict is in. */
        bool calledTimes (int n)
        {
            // Waits for at least n calls, then pumps a little longer so that an extra call or a
            // late failure can still arrive. The exact count check then fails if, for n = 1, a
            // second call turns up during the pause.
            const auto called = pumpUntil ([&] { return xdgOpen.calls().size() >= n; }, 5000);
            morvin_test::pumpFor (150);
            return called && xdgOpen.calls().size() == n;
        }

        // Each returned callback adds to the fixture's count, so it must not outlive the fixture.
        std::function<void()> countFailure()
        {
            return [this] { ++failures; };
        }

        bool noChildrenLeft()
        {
            // Polls for up to 3 s so that an xdg-open that has not been reaped fails the test
            // instead of passing by chance.
            return pumpUntil ([] { return morvin_test::childProcesses().isEmpty(); }, 3000);
        }

        morvin_test::FakeXdgOpen xdgOpen;
        // createTempFile only picks a unique name; tests that need the folder create it
        // themselves.
        const juce::File folder { juce::File::createTempFile ("launcher") };
        int failures = 0;
    };
}

TEST_F (Launcher, ALinkArrivesAsOneArgumentAndNoProcessIsLeft)
{
    // "&", ";", "(", ")" and "*" mean something to a shell; here they are only characters.
    const juce::String link ("https://zarndsp.com/morvin/manual?a=1&b=(id);c=*");
    EXPECT_TRUE (zarn::platform::openUrl (link, countFailure()));

    // Only checks that the launch was started; the outcome comes later through the callback.
    ASSERT_TRUE (calledTimes (1));
    // A one-element list: the whole link, including '&' and ';', is passed as a single argument.
    EXPECT_EQ (xdgOpen.calls()[0], juce::StringArray (link));
    EXPECT_EQ (failures, 0);
    EXPECT_TRUE (noChildrenLeft()) << morvin_test::childProcesses().joinIntoString (", ");
}

TEST_F (Launcher, APathThatLooksLikeShellCodeIsOnlyAName)
{
    // Were the name run by a shell, it would create the marker in the working folder.
    folder.createDirectory();
    // A random suffix, so that a marker left by another run cannot be mistaken for one made here.
    const auto markerName = "morvin-injected-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    const auto marker = juce::File::getCurrentWorkingDirectory().getChildFile (markerName);
    const auto file = folder.getChildFile ("$(touch " + markerName + ") `touch " + markerName + "` \"quoted\" 'single'; touch "
                                           + markerName + " #.pdf");
    // Shows the name did not split into further path parts, so it is a single file inside the
    // folder.
    ASSERT_EQ (file.getParentDirectory(), folder);
    ASSERT_TRUE (file.create());

    EXPECT_TRUE (zarn::platform::openFile (file, countFailure()));
    ASSERT_TRUE (calledTimes (1));
    EXPECT_EQ (xdgOpen.calls()[0], juce::StringArray (file.getFullPathName()));
    // A shell would have run touch in the working folder, which is why the marker is looked for
    // there.
    EXPECT_FALSE (marker.exists()) << "nothing ran the name";
    EXPECT_EQ (failures, 0);

    // The folder itself, and revealing a file: its folder opens.
    EXPECT_TRUE (zarn::platform::openFile (folder, countFailure()));
    ASSERT_TRUE (calledTimes (2));
    EXPECT_TRUE (zarn::platform::revealFile (file, countFailure()));
    ASSERT_TRUE (calledTimes (3));
    // Opening the folder and revealing the file both pass the folder's own path.
    EXPECT_EQ (xdgOpen.calls()[1], juce::StringArray (folder.getFullPathName()));
    EXPECT_EQ (xdgOpen.calls()[2], juce::StringArray (folder.getFullPathName()));
    EXPECT_FALSE (marker.exists());
    EXPECT_TRUE (noChildrenLeft());
}

TEST_F (Launcher, LinksThatAreNotPlainHttpsAreRefused)
{
    // Wrong schemes, malformed https, a leading blank or dash, blanks, quotes, shell characters,
    // control characters and the empty string.
    const juce::String refused[] {
        "http://zarndsp.com/",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "https://",
        "https:/zarndsp.com",
        " https://zarndsp.com/",
        "https://zarndsp.com/a b",
        "https://zarndsp.com/\"x\"",
        "https://zarndsp.com/'x'",
        "https://zarndsp.com/`id`",
        "https://zarndsp.com/$(id)",
        "https://zarndsp.com/\nx",
        "https://zarndsp.com/\tx",
        "https://zarndsp.com/" + juce::String::charToString (0x7f),
        "https://zarndsp.com/" + juce::String::charToString (0x01),
        "https://zarndsp.com/" + juce::String::charToString (0x85),
        "-https://zarndsp.com/",
        "",
    };

    for (const auto& link : refused)
    {
        EXPECT_FALSE (zarn::platform::openUrl (link, countFailure())) << link;
    }

    // Each refusal also calls the callback, once per link, after the message loop has run.
    EXPECT_TRUE (pumpUntil ([&] { return failures == (int) std::size (refused); }, 3000)) << failures;
    morvin_test::pumpFor (200);
    // None of the refused links reached the fake.
    EXPECT_TRUE (xdgOpen.calls().isEmpty());

    // The scheme is matched regardless of letter case, and percent-encoded bytes are accepted.
    for (const auto* link : { "https://zarndsp.com/", "HTTPS://ZARNDSP.COM/MORVIN", "https://zarndsp.com/caf%C3%A9" })
        EXPECT_TRUE (zarn::online::isSafeHttpsUrl (link)) << link;
}

TEST_F (Launcher, AFailedOpenIsReportedOnTheMessageThreadOnce)
{
    xdgOpen.setExitCode (3); // xdg-open: no program for the target

    bool onMessageThread = false;
    // The process did start, so the call returns true; the failure comes from its exit status.
    EXPECT_TRUE (zarn::platform::openUrl ("https://zarndsp.com/morvin/manual", [&] {
        ++failures;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    }));

    ASSERT_TRUE (pumpUntil ([&] { return failures == 1; }, 5000));
    EXPECT_TRUE (onMessageThread);
    // The extra pump would expose a second report of the same failure.
    morvin_test::pumpFor (200);
    EXPECT_EQ (failures, 1);
    EXPECT_EQ (xdgOpen.calls().size(), 1);
    EXPECT_TRUE (zarn::log::file().loadFileAsString().contains ("xdg-open ended with status 3"));
    EXPECT_TRUE (noChildrenLeft());
}

TEST_F (Launcher, NoXdgOpenOrNoFileIsAFailure)
{
    // A missing file, an empty File and a reveal inside a missing folder are each refused: false
    // is returned and the callback runs.
    EXPECT_FALSE (zarn::platform::openFile (folder.getChildFile ("missing.pdf"), countFailure()));
    EXPECT_FALSE (zarn::platform::openFile (juce::File(), countFailure()));
    EXPECT_FALSE (zarn::platform::revealFile (folder.getChildFile ("missing/deeper.morvin"), countFailure()));
    ASSERT_TRUE (pumpUntil ([&] { return failures == 3; }, 3000));

    // A PATH that holds no xdg-open.
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    ::setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);
    // xdg-open cannot be found, so nothing is launched. PATH is restored immediately, before
    // pumping, so the rest of the test sees the original value.
    EXPECT_FALSE (zarn::platform::openUrl ("https://zarndsp.com/", countFailure()));
    ::setenv ("PATH", path.toRawUTF8(), 1);

    ASSERT_TRUE (pumpUntil ([&] { return failures == 4; }, 3000));
    morvin_test::pumpFor (100);
    EXPECT_TRUE (xdgOpen.calls().isEmpty());
}

TEST_F (Launcher, AnXdgOpenThatCannotRunIsAFailure)
{
    // Found on PATH, but not a program the system can start.
    const auto broken = xdgOpen.folder.getChildFile ("xdg-open");
    // Executable, but the kernel cannot start it because its interpreter does not exist. The
    // launch still returns true, and the failure arrives afterwards.
    broken.replaceWithText ("#!/nonexistent/interpreter\n", false, false, "\n");
    broken.setExecutePermission (true);

    EXPECT_TRUE (zarn::platform::openUrl ("https://zarndsp.com/", countFailure()));
    ASSERT_TRUE (pumpUntil ([&] { return failures == 1; }, 5000));
    EXPECT_TRUE (noChildrenLeft());
}
