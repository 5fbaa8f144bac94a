#include "tests/services/UpdateCheckerFixture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zarn::online;
using morvin_test::LoopbackServer;
using morvin_test::pumpUntil;
using morvin_test::signedFeedText;
using morvin_test::testKeys;
using namespace morvin_test::update_checks;

//==============================================================================
TEST_F (UpdateCheckerTest, AForcedCheckOfANewerSignedFeedReportsTheRelease)
{
    serve (signedFeedText ("1.0.4"));

    EXPECT_TRUE (checker.check (true));
    EXPECT_EQ (checker.status.load(), UpdateChecker::updateAvailable);
    EXPECT_TRUE (checker.isUpdateAvailable());

    const auto info = checker.getInfo();
    EXPECT_EQ (info.latest, "1.0.4");
    EXPECT_EQ (info.released, "2026-03-01");
    EXPECT_EQ (info.download, "https://zarndsp.com/download/MORVIN-1.0.4.exe");
    EXPECT_EQ (info.notes, juce::StringArray ({ "Faster tape heads", "New presets" }));
    EXPECT_FALSE (info.critical);

    // One GET of the default address with the request time-out.
    EXPECT_EQ (requests.load(), 1);
    EXPECT_EQ (lastUrl, "https://zarndsp.com/updates/morvin.json");
    EXPECT_EQ (lastBody, "");
    EXPECT_EQ (lastTimeoutMs, 5000);
}

TEST_F (UpdateCheckerTest, StatusFollowsTheFeedsVersionProductAndSignature)
{
    auto withoutLatest = morvin_test::makeFeed ("1.0.4");
    withoutLatest.getDynamicObject()->removeProperty ("latest");

    struct Case
    {
        const char* name;
        juce::String feed;
        int status;
    };

    const Case cases[] {
        { "same version", signedFeedText ("1.0.3"), UpdateChecker::upToDate },
        { "1.0.10", signedFeedText ("1.0.10"), UpdateChecker::updateAvailable },
        { "1.0.3.1", signedFeedText ("1.0.3.1"), UpdateChecker::updateAvailable },
        { "1.0", signedFeedText ("1.0"), UpdateChecker::upToDate },
        { "older", signedFeedText ("1.0.2"), UpdateChecker::upToDate },
        { "no latest", morvin_test::signFeed (withoutLatest, testKeys().privateKey), UpdateChecker::upToDate },
        { "product in lower case", signedFeedText ("1.0.4", false, "morvin"), UpdateChecker::failed },
        { "another product", signedFeedText ("1.0.4", false, "MORVINX"), UpdateChecker::failed },
        { "signed by another key", morvin_test::signFeed (morvin_test::makeFeed ("1.0.4"), morvin_test::otherKeys().privateKey),
          UpdateChecker::failed },
        { "unsigned", juce::JSON::toString (morvin_test::makeFeed ("1.0.4")), UpdateChecker::failed },
        { "no answer", "", UpdateChecker::failed },
    };

    for (const auto& c : cases)
    {
        serve (c.feed);
        checker.check (true);
        EXPECT_EQ (checker.status.load(), c.status) << c.name;

        if (c.status != UpdateChecker::failed)
        {
            EXPECT_EQ (checker.isUpdateAvailable(), c.status == UpdateChecker::updateAvailable) << c.name;
        }
    }
}

TEST_F (UpdateCheckerTest, AFailedCheckKeepsTheLastResultAndANotNewerFeedClearsIt)
{
    serve (signedFeedText ("1.0.4"));
    ASSERT_TRUE (checker.check (true));

    serve ("{\"product\": \"MORVIN\"}");
    EXPECT_TRUE (checker.check (true)); // the previous answer stands
    EXPECT_EQ (checker.status.load(), UpdateChecker::failed);
    EXPECT_EQ (checker.getInfo().latest, "1.0.4");

    serve (signedFeedText ("1.0.3"));
    EXPECT_FALSE (checker.check (true));
    EXPECT_EQ (checker.status.load(), UpdateChecker::upToDate);
    EXPECT_EQ (checker.getInfo().latest, "");
    EXPECT_TRUE (checker.getInfo().notes.isEmpty());
}

TEST_F (UpdateCheckerTest, TheFeedsOddMembersAreReadByTheFrameworksRules)
{
    auto feed = morvin_test::makeFeed ("1.0.4");
    auto& d = *feed.getDynamicObject();
    d.setProperty ("critical", " Yes ");
    d.setProperty ("download", "https://not-an-object.example");
    d.setProperty ("notes", "not an array");
    serve (morvin_test::signFeed (feed, testKeys().privateKey));

    ASSERT_TRUE (checker.check (true));
    auto info = checker.getInfo();
    EXPECT_TRUE (info.critical);
    EXPECT_EQ (info.download, "");
    EXPECT_TRUE (info.notes.isEmpty());

    d.setProperty ("critical", 0);
    d.setProperty ("notes", juce::Array<juce::var> { 1, true, "three" });
    serve (morvin_test::signFeed (feed, testKeys().privateKey));

    ASSERT_TRUE (checker.check (true));
    info = checker.getInfo();
    EXPECT_FALSE (info.critical);
    EXPECT_EQ (info.notes, juce::StringArray ({ "1", "1", "three" }));
}

//==============================================================================
TEST_F (UpdateCheckerTest, TheDailyGateSkipsChecksWithinADayOfTheLastAttempt)
{
    serve (signedFeedText ("1.0.4"));

    struct Case
    {
        const char* name;
        juce::String last;
        bool runs;
    };

    const Case cases[] {
        { "never checked", "0", true },
        { "1000 ms ago", juce::String (now - 1000), false },
        { "a day less 1 ms ago", juce::String (now - day + 1), false },
        { "exactly a day ago", juce::String (now - day), true },
        { "two days ago", juce::String (now - 2 * day), true },
        { "in the future (clock set back)", juce::String (now + 10 * day), false },
        { "hand-edited far past", juce::String (std::numeric_limits<juce::int64>::min()), true },
        { "hand-edited far future", juce::String (std::numeric_limits<juce::int64>::max()), false },
        { "not a number", "soon", true },
    };

    for (const auto& c : cases)
    {
        zarn::settings::write ("lastUpdateCheck", c.last);
        checker.status = UpdateChecker::notChecked;
        requests = 0;

        checker.check (false);

        EXPECT_EQ (requests.load(), c.runs ? 1 : 0) << c.name;
        EXPECT_EQ (checker.status.load(), c.runs ? UpdateChecker::updateAvailable : UpdateChecker::notChecked) << c.name;
        EXPECT_EQ (setting ("lastUpdateCheck"), c.runs ? juce::String (now) : c.last) << c.name;
    }
}

TEST_F (UpdateCheckerTest, EveryCheckThatPassesTheGateRecordsItsTimeFirst)
{
    // The time is written before the request, so a failing feed still counts as an attempt.
    juce::String seenDuringRequest;
    checker.transport = [&] (const juce::URL&, const juce::String&, int) {
        seenDuringRequest = setting ("lastUpdateCheck");
        return juce::String();
    };

    EXPECT_FALSE (checker.check (false));
    EXPECT_EQ (seenDuringRequest, juce::String (now));
    EXPECT_EQ (checker.status.load(), UpdateChecker::failed);

    // The next day's automatic check runs again.
    clockMs = now + day;
    checker.check (false);
    EXPECT_EQ (setting ("lastUpdateCheck"), juce::String (now + day));

    // A forced check ignores and overwrites a time in the future.
    zarn::settings::write ("lastUpdateCheck", juce::String (now + 30 * day));
    checker.check (true);
    EXPECT_EQ (setting ("lastUpdateCheck"), juce::String (now + day));
}

TEST_F (UpdateCheckerTest, TheAutomaticCheckStartsAtMostOncePerProcess)
{
    ChangeCounter changes (checker);
    serve (signedFeedText ("1.0.4"));

    checker.checkIfDue();
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 1; }));
    EXPECT_EQ (requests.load(), 1);
    EXPECT_EQ (checker.status.load(), UpdateChecker::updateAvailable);

    // Due again a day later, but this process has had its automatic check.
    clockMs = now + 2 * day;
    checker.checkIfDue();
    morvin_test::pumpFor (200);
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (requests.load(), 1);

    // A check the user asks for still runs.
    EXPECT_TRUE (checker.checkNow());
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 2; }));
    EXPECT_EQ (requests.load(), 2);
}

TEST_F (UpdateCheckerTest, AnAutomaticCheckWithinADaySendsNoRequestButStillAChangeMessage)
{
    ChangeCounter changes (checker);
    zarn::settings::write ("lastUpdateCheck", juce::String (now - 1000));

    checker.checkIfDue();
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 1; }));
    EXPECT_EQ (requests.load(), 0);
    EXPECT_EQ (checker.status.load(), UpdateChecker::notChecked);
}

TEST_F (UpdateCheckerTest, WithChecksOffNoAutomaticCheckStartsButAskingStillChecks)
{
    ChangeCounter changes (checker);
    serve (signedFeedText ("1.0.4"));

    checker.setEnabled (false);
    EXPECT_EQ (setting ("checkForUpdates"), "0");
    EXPECT_FALSE (checker.isEnabled());

    checker.checkIfDue();
    morvin_test::pumpFor (200);
    EXPECT_EQ (changes.count, 0);
    EXPECT_FALSE (checker.dueStarted.load());

    EXPECT_TRUE (checker.checkNow());
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 1; }));
    EXPECT_EQ (requests.load(), 1);

    // Turned on again, the automatic check of this process is still to come.
    checker.setEnabled (true);
    EXPECT_TRUE (checker.isEnabled());
    clockMs = now + day;
    checker.checkIfDue();
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 2; }));
    EXPECT_EQ (requests.load(), 2);
}

TEST_F (UpdateCheckerTest, AnAutomaticCheckRefusedByABusySlotIsNotRetried)
{
    std::atomic<bool> release { false };
    checker.transport = [&] (const juce::URL&, const juce::String&, int) {
        ++requests;
        for (int i = 0; i < 500 && ! release; ++i)
            juce::Thread::sleep (10);
        return juce::String();
    };

    ChangeCounter changes (checker);
    ASSERT_TRUE (checker.checkNow());
    ASSERT_TRUE (pumpUntil ([&] { return requests.load() == 1; }));

    EXPECT_FALSE (checker.checkNow()); // refused while the first runs
    checker.checkIfDue();              // refused too, and used up
    EXPECT_TRUE (checker.dueStarted.load());

    release = true;
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 1; }));

    clockMs = now + 2 * day;
    checker.checkIfDue();
    morvin_test::pumpFor (200);
    EXPECT_EQ (requests.load(), 1);
}

//==============================================================================
TEST_F (UpdateCheckerTest, ACriticalUpdateIsAnnouncedOncePerVersionAndSettingsFile)
{
    serve (signedFeedText ("1.0.4", true));

    ASSERT_TRUE (checker.check (true));
    EXPECT_TRUE (checker.takeCriticalNotice());
    EXPECT_FALSE (checker.takeCriticalNotice());
    EXPECT_EQ (setting ("criticalShown_1.0.4"), "1");

    // Found again the same day by a forced check: not announced again.
    ASSERT_TRUE (checker.check (true));
    EXPECT_FALSE (checker.takeCriticalNotice());

    // A later process with the same settings file: still not announced.
    zarn::settings::release();
    UpdateChecker later;
    later.feedKey = testKeys().publicKey;
    later.transport = checker.transport;
    ASSERT_TRUE (later.check (true));
    EXPECT_FALSE (later.takeCriticalNotice());

    // A new critical version is announced, once.
    serve (signedFeedText ("1.0.5", true));
    ASSERT_TRUE (checker.check (true));
    EXPECT_TRUE (checker.takeCriticalNotice());
    EXPECT_FALSE (checker.takeCriticalNotice());
}

TEST_F (UpdateCheckerTest, AnOrdinaryOrAbsentUpdateGivesNoCriticalNotice)
{
    EXPECT_FALSE (checker.takeCriticalNotice());

    serve (signedFeedText ("1.0.4", false));
    ASSERT_TRUE (checker.check (true));
    EXPECT_FALSE (checker.takeCriticalNotice());

    // Critical but not newer.
    serve (signedFeedText ("1.0.3", true));
    ASSERT_FALSE (checker.check (true));
    EXPECT_FALSE (checker.takeCriticalNotice());
    EXPECT_EQ (setting ("criticalShown_1.0.3"), "<absent>");
}

TEST_F (UpdateCheckerTest, TheUpdateUrlSettingReplacesTheWholeAddress)
{
    EXPECT_EQ (checker.feedUrl().toString (true), "https://zarndsp.com/updates/morvin.json");

    zarn::settings::write ("updateUrl", "https://127.0.0.1:9/elsewhere.json?x=1");
    EXPECT_EQ (checker.feedUrl().toString (true), "https://127.0.0.1:9/elsewhere.json?x=1");

    checker.check (true);
    EXPECT_EQ (lastUrl, "https://127.0.0.1:9/elsewhere.json?x=1");
}

TEST_F (UpdateCheckerTest, AnUpdateUrlThatIsNotAnHttpsAddressIsNeverFetched)
{
    serve (signedFeedText ("1.0.4"));

    for (const char* address : { "http://127.0.0.1:9/feed.json", "ftp://127.0.0.1/feed.json", "file:///etc/hostname",
                                 "https://zarndsp.com/$(reboot)", "127.0.0.1/feed.json" })
    {
        SCOPED_TRACE (address);
        zarn::log::file().deleteFile();
        zarn::settings::write ("updateUrl", address);
        checker.status = UpdateChecker::upToDate;

        EXPECT_FALSE (checker.check (true));
        EXPECT_EQ (checker.status.load(), UpdateChecker::failed);
        EXPECT_EQ (requests.load(), 0);
        EXPECT_TRUE (zarn::log::file().loadFileAsString().contains ("the updateUrl setting is not an https address"));
    }
}

TEST_F (UpdateCheckerTest, TheProcessCheckerUsesTheProductKeyAndVersion)
{
    auto& instance = UpdateChecker::instance();
    EXPECT_EQ (&instance, &UpdateChecker::instance());
    EXPECT_EQ (instance.feedKey, productFeedKey());
    EXPECT_EQ (instance.currentVersion, "1.0.3");
    EXPECT_EQ (instance.status.load(), UpdateChecker::notChecked);
}

//==============================================================================
// The whole path through the product's transport, against a loopback https server whose
// certificate the transport is told to trust.

namespace
{
    std::string deeplyNestedFeed()
    {
        return "{\"product\": \"MORVIN\", \"latest\": \"1.0.4\", \"x\": " + std::string (30000, '[')
               + std::string (30000, ']') + ", \"sig\": \"1\"}";
    }

    std::string manyMembersFeed()
    {
        std::string members;

        for (int i = 0; i < 8000; ++i)
            members += "\"" + std::to_string (i) + "\":0,";

        return "{\"product\": \"MORVIN\", " + members + "\"sig\": \"1\"}";
    }
}

TEST_F (UpdateCheckerOverHttps, AFeedFromTheUpdateUrlIsFetchedAndAccepted)
{
    const auto feed = signedFeedText ("1.0.4").toStdString();
    LoopbackServer server ([&] (const std::string&) { return LoopbackServer::ok (feed); });
    zarn::settings::write ("updateUrl", server.url().toString (false));

    ChangeCounter changes (checker);
    ASSERT_TRUE (checker.checkNow());
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 1; }));

    EXPECT_EQ (checker.status.load(), UpdateChecker::updateAvailable);
    EXPECT_EQ (checker.getInfo().latest, "1.0.4");
    ASSERT_EQ (server.requests().size(), 1u);
    EXPECT_NE (server.requests()[0].find ("User-Agent: MORVIN/1.0.3 ("), std::string::npos);
}

TEST_F (UpdateCheckerOverHttps, HostileAnswersEndInTheFailedStatusWithinTheDeadline)
{
    const auto valid = signedFeedText ("1.0.4");

    auto changedValue = juce::JSON::parse (valid);
    changedValue.getDynamicObject()->setProperty ("latest", "1.0.5");

    auto reordered = juce::JSON::parse (valid);
    const auto released = reordered.getProperty ("released", {});
    reordered.getDynamicObject()->removeProperty ("released");
    reordered.getDynamicObject()->setProperty ("released", released);

    auto hugeSig = juce::JSON::parse (valid);
    hugeSig.getDynamicObject()->setProperty ("sig", juce::String::repeatedString ("f", 60000));

    struct Case
    {
        const char* name;
        LoopbackServer::Reply reply;
    };

    const Case cases[] {
        { "changed value", LoopbackServer::ok (juce::JSON::toString (changedValue).toStdString()) },
        { "reordered members", LoopbackServer::ok (juce::JSON::toString (reordered).toStdString()) },
        { "wrong key", LoopbackServer::ok (morvin_test::signFeed (morvin_test::makeFeed ("1.0.4"),
                                                                  morvin_test::otherKeys().privateKey)
                                               .toStdString()) },
        { "truncated body", { "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string (valid.length()) + "\r\nConnection: close\r\n\r\n", valid.substring (0, valid.length() - 20).toStdString() } },
        { "30 000-deep nesting", LoopbackServer::ok (deeplyNestedFeed()) },
        { "8000 members", LoopbackServer::ok (manyMembersFeed()) },
        { "huge sig", LoopbackServer::ok (juce::JSON::toString (hugeSig).toStdString()) },
        { "over 64 KiB", LoopbackServer::ok (valid.toStdString() + std::string (64 * 1024, ' ')) },
        { "redirected to http", LoopbackServer::redirect ("http://127.0.0.1:9/updates/morvin.json") },
        { "status 500 with a valid feed", LoopbackServer::status (500, valid.toStdString()) },
    };

    for (const auto& c : cases)
    {
        // Start from an accepted feed, so that "failed" is the hostile answer's doing.
        checker.status = UpdateChecker::updateAvailable;

        LoopbackServer server ([&] (const std::string&) { return c.reply; });
        zarn::settings::write ("updateUrl", server.url().toString (false));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        checker.check (true);
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

        EXPECT_EQ (checker.status.load(), UpdateChecker::failed) << c.name;
        EXPECT_LT (elapsed, UpdateChecker::defaultRequestTimeoutMs + 2000.0) << c.name;
    }
}

TEST_F (UpdateCheckerOverHttps, ATricklingServerIsCutOffAtTheRequestDeadline)
{
    checker.requestTimeoutMs = 400;
    const auto elapsed = checkATricklingServer (checker);

    EXPECT_EQ (checker.status.load(), UpdateChecker::failed);
    EXPECT_GE (elapsed, 350.0) << "the deadline, not the answer, ended the request";
    EXPECT_LT (elapsed, 400.0 + 2000.0);
}

TEST_F (UpdateCheckerOverHttps, TheLastInstanceClosesQuicklyWhileTheNameServerNeverAnswers)
{
    // A check waits on a name server that never answers when the host closes the plug-in's
    // last instance: the close must not wait for the lookup.
    namespace stalled = morvin_test::stalledResolver;
    zarn::settings::write ("updateUrl", "https://" + juce::String (stalled::host) + "/updates/morvin.json");
    zarn::log::file().deleteFile();

    auto lastInstance = std::make_unique<JobGuard>();
    ASSERT_TRUE (checker.checkNow());
    ASSERT_TRUE (pumpUntil ([] { return stalled::waiting() > 0; }));
    juce::Thread::sleep (200); // the request settles into its wait

    lastInstance.reset();

    // A stop that waited for the lookup would give up after its wait and log that the job "has
    // not stopped"; this one ended the job at once.
    EXPECT_EQ (updateSlot, nullptr);
    EXPECT_FALSE (zarn::log::file().loadFileAsString().contains ("has not stopped")); // ended, not given up on
    EXPECT_GE (stalled::waiting(), 1);                                                // the lookup still hangs
    EXPECT_EQ (checker.status.load(), UpdateChecker::failed);
}
