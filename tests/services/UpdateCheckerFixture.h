#pragma once

// The update checker's test fixtures: a checker on a fresh settings file with the test key and a
// clock of the test's, answered by a transport of the test's or, over https, by a loopback
// server; and a server that trickles a feed and never ends.

#include "tests/services/OnlineTestSupport.h"
#include "tests/services/StalledResolver.h"

#include "services/JobThread.h"
#include "services/Log.h"
#include "services/Settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace morvin_test::update_checks
{
    using namespace zarn::online;
    using morvin_test::LoopbackServer;
    using morvin_test::pumpUntil;
    using morvin_test::signedFeedText;
    using morvin_test::testKeys;

    inline constexpr juce::int64 day = 86'400'000;
    inline constexpr juce::int64 now = 1'800'000'000'000; // 2027-01-15, any fixed time serves

    /** Starts every test from an empty settings file. */
    inline void resetSettings()
    {
        zarn::settings::release();
        zarn::settings::file().deleteFile();
    }

    inline juce::String setting (const juce::String& key)
    {
        return zarn::settings::get()->getValue (key, "<absent>");
    }

    /** Counts the checker's change messages on the message thread. */
    struct ChangeCounter final : juce::ChangeListener
    {
        explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
        ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

        juce::ChangeBroadcaster& broadcaster;
        int count = 0;
    };

    class UpdateCheckerTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            setenv ("no_proxy", "127.0.0.1,localhost", 1);
            setenv ("NO_PROXY", "127.0.0.1,localhost", 1);
            resetSettings();

            checker.feedKey = testKeys().publicKey;
            checker.clock = [this] { return clockMs.load(); };
            checker.transport = [this] (const juce::URL& url, const juce::String& body, int timeoutMs) {
                ++requests;
                const std::lock_guard<std::mutex> guard (mutex);
                lastUrl = url.toString (true);
                lastBody = body;
                lastTimeoutMs = timeoutMs;
                return response;
            };
        }

        void TearDown() override
        {
            // No job of this test may outlive its checker; the finished one left in the slot is
            // deleted as the last processor's guard deletes it.
            waitForIdleSlot();
            stopJobs();
            resetSettings();
        }

        void serve (const juce::String& text)
        {
            const std::lock_guard<std::mutex> guard (mutex);
            response = text;
        }

        static void waitForIdleSlot()
        {
            // A job offered while the slot is busy is refused; one that starts has the slot to
            // itself, so the slot is idle again once an empty job was accepted and has run.
            std::atomic<bool> ran { false };
            ASSERT_TRUE (pumpUntil ([&] { return runJob (updateSlot, [&ran] { ran = true; }); }));
            ASSERT_TRUE (pumpUntil ([&] { return ran.load(); }));
        }

        std::mutex mutex;
        juce::String response, lastUrl, lastBody;
        int lastTimeoutMs = 0;
        std::atomic<int> requests { 0 };
        std::atomic<juce::int64> clockMs { now };

        UpdateChecker checker;
    };

    /** The whole path through the product's transport, against a loopback https server whose
        certificate the transport is told to trust. */
    class UpdateCheckerOverHttps : public UpdateCheckerTest
    {
    protected:
        void SetUp() override
        {
            UpdateCheckerTest::SetUp();
            checker.transport = morvin_test::trustedRequest;
        }

        void TearDown() override
        {
            morvin_test::stalledResolver::releaseAll();
            UpdateCheckerTest::TearDown();
        }
    };

    /** A server that sends a valid feed 32 bytes every 100 ms and never ends: only the request's
        deadline ends a check of it. */
    inline LoopbackServer::Reply tricklingReply()
    {
        LoopbackServer::Reply trickle { "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",
                                        signedFeedText ("1.0.4").toStdString() };
        trickle.chunkBytes = 32;
        trickle.chunkIntervalMs = 100;
        trickle.endless = true;
        return trickle;
    }

    /** Checks against a trickling server and returns how long the check took, in ms. */
    inline double checkATricklingServer (UpdateChecker& checker)
    {
        checker.status = UpdateChecker::updateAvailable;
        LoopbackServer server ([] (const std::string&) { return tricklingReply(); });
        zarn::settings::write ("updateUrl", server.url().toString (false));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        checker.check (true);
        return juce::Time::getMillisecondCounterHiRes() - start;
    }
}
