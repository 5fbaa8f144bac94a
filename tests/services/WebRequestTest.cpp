// The HTTPS request of the update check, against loopback servers that each test starts and that
// stop themselves, and against a name that never resolves. Nothing but 127.0.0.1 is contacted.
#include "OnlineTestSupport.h"
#include "StalledResolver.h"

#include "services/Curl.h"

#include <gtest/gtest.h>

using morvin_test::LoopbackServer;
using morvin_test::trustedRequest;
using zarn::online::webRequest;

namespace
{
    class WebRequest : public testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            // A proxy from the environment must never carry a loopback request elsewhere.
            setenv ("no_proxy", "127.0.0.1,localhost", 1);
            setenv ("NO_PROXY", "127.0.0.1,localhost", 1);
        }

        void TearDown() override
        {
            morvin_test::stalledResolver::releaseAll();
        }

        static double elapsedMs (double start)
        {
            return juce::Time::getMillisecondCounterHiRes() - start;
        }
    };
}

TEST_F (WebRequest, ReturnsTheBodyOfA200AnswerAndSendsTheUserAgent)
{
    LoopbackServer server ([] (const std::string&) { return LoopbackServer::ok (R"({"product": "MORVIN"})"); });
    ASSERT_TRUE (server.isListening());

    EXPECT_EQ (trustedRequest (server.url(), {}, 5000), R"({"product": "MORVIN"})");
    EXPECT_TRUE (zarn::online::Curl::isLoaded());

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].rfind ("GET /updates/morvin.json HTTP/1.1\r\n", 0), 0u) << requests[0];

    const auto agent = "User-Agent: MORVIN/1.0.3 (" + juce::SystemStats::getOperatingSystemName() + ")\r\n";
    EXPECT_NE (requests[0].find (agent.toStdString()), std::string::npos) << requests[0];
    EXPECT_EQ (zarn::online::userAgent(), "MORVIN/1.0.3 (" + juce::SystemStats::getOperatingSystemName() + ")");
}

TEST_F (WebRequest, ABodyMakesItAJsonPost)
{
    LoopbackServer server ([] (const std::string&) { return LoopbackServer::ok ("ok"); });

    EXPECT_EQ (trustedRequest (server.url ("/report"), R"({"a": 1})", 5000), "ok");

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].rfind ("POST /report HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE (requests[0].find ("Content-Type: application/json\r\n"), std::string::npos) << requests[0];
}

TEST_F (WebRequest, FollowsARedirectToHttps)
{
    LoopbackServer server ([] (const std::string& request) {
        if (request.rfind ("GET /old", 0) == 0)
            return LoopbackServer::redirect ("/new");

        return LoopbackServer::ok ("moved here");
    });

    EXPECT_EQ (trustedRequest (server.url ("/old"), {}, 5000), "moved here");
    EXPECT_EQ (server.requests().size(), 2u);
}

TEST_F (WebRequest, OnlyHttpsIsSpokenAtTheFirstAddressAndAtEveryRedirect)
{
    // A plain http server that must never hear from the request, and the places a redirect
    // might lead to.
    LoopbackServer plain ([] (const std::string&) { return LoopbackServer::ok ("plain text"); }, 30000,
                          LoopbackServer::Protocol::http);
    const auto plainUrl = plain.url ("/plain").toString (false).toStdString();

    for (const auto& target : { plainUrl, std::string ("ftp://127.0.0.1:" + std::to_string (plain.port()) + "/feed.json"),
                                std::string ("file:///etc/hostname"), std::string ("gopher://127.0.0.1:" + std::to_string (plain.port()) + "/"),
                                std::string ("dict://127.0.0.1:" + std::to_string (plain.port()) + "/d:x"),
                                std::string ("HTTP://127.0.0.1:" + std::to_string (plain.port()) + "/upper") })
    {
        SCOPED_TRACE (target);
        LoopbackServer server ([&] (const std::string&) { return LoopbackServer::redirect (target); });

        EXPECT_EQ (trustedRequest (server.url(), {}, 5000), "");
        EXPECT_EQ (server.requests().size(), 1u);
    }

    // Nor is a first address of another kind fetched.
    for (const auto& address : { plainUrl, std::string ("ftp://127.0.0.1:" + std::to_string (plain.port()) + "/feed.json") })
    {
        SCOPED_TRACE (address);
        EXPECT_EQ (trustedRequest (juce::URL (address), {}, 5000), "");
    }

    EXPECT_TRUE (plain.requests().empty());
}

TEST_F (WebRequest, AServerWhoseCertificateIsNotTrustedIsRefused)
{
    // The loopback server's own certificate is trusted only when the request is told to.
    LoopbackServer server ([] (const std::string&) { return LoopbackServer::ok ("secret"); });

    EXPECT_EQ (webRequest (server.url(), {}, 5000), "");
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (WebRequest, FailedAnswersGiveAnEmptyText)
{
    struct Case
    {
        const char* name;
        LoopbackServer::Reply reply;
    };

    const Case cases[] {
        { "status 404", LoopbackServer::status (404, "{\"product\": \"MORVIN\"}") },
        { "status 500", LoopbackServer::status (500) },
        { "status 204", LoopbackServer::status (204, "") },
        { "body shorter than announced",
          { "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n", R"({"product": "MORVIN", "la)" } },
        { "body over 64 KiB", LoopbackServer::ok (std::string ((size_t) zarn::online::maxFeedBytes + 1, 'x')) },
        { "body over 64 KiB without a length",
          { "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", std::string ((size_t) zarn::online::maxFeedBytes + 100, 'x') } },
        { "too many redirects", LoopbackServer::redirect ("/again") },
    };

    for (const auto& c : cases)
    {
        LoopbackServer server ([&] (const std::string&) { return c.reply; });
        EXPECT_EQ (trustedRequest (server.url(), {}, 5000), "") << c.name;
    }
}

TEST_F (WebRequest, ABodyOfExactlyTheLimitIsRead)
{
    const std::string body ((size_t) zarn::online::maxFeedBytes, 'x');
    LoopbackServer server ([&] (const std::string&) { return LoopbackServer::ok (body); });

    EXPECT_EQ ((int) trustedRequest (server.url(), {}, 5000).getNumBytesAsUTF8(), zarn::online::maxFeedBytes);
}

TEST_F (WebRequest, ATricklingServerIsCutOffAtTheDeadline)
{
    // 32 bytes every 100 ms would keep a transfer without an overall deadline open for ever.
    LoopbackServer server ([] (const std::string&) {
        LoopbackServer::Reply reply { "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", "{\"product\": \"MORVIN\", " };
        reply.chunkBytes = 32;
        reply.chunkIntervalMs = 100;
        reply.endless = true;
        return reply;
    });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (trustedRequest (server.url(), {}, 2000), "");
    EXPECT_GE (elapsedMs (start), 1900.0);
    EXPECT_LT (elapsedMs (start), 4000.0);
}

TEST_F (WebRequest, AServerThatNeverAnswersIsCutOffAtTheDeadline)
{
    LoopbackServer server ([] (const std::string&) {
        auto reply = LoopbackServer::ok ("too late");
        reply.delayMs = 6000;
        return reply;
    });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (trustedRequest (server.url(), {}, 1500), "");
    EXPECT_LT (elapsedMs (start), 3500.0);
}

TEST_F (WebRequest, ANameServerThatNeverAnswersIsCutOffAtTheDeadline)
{
    // The lookup waits on its own thread; the request does not wait for it past its deadline.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (webRequest (juce::URL ("https://" + juce::String (morvin_test::stalledResolver::host) + "/updates/morvin.json"), {}, 1500), "");
    EXPECT_GE (elapsedMs (start), 1400.0);
    EXPECT_LT (elapsedMs (start), 3500.0);
    EXPECT_GE (morvin_test::stalledResolver::waiting(), 1); // the lookup itself still hangs
}

TEST_F (WebRequest, NoServerGivesAnEmptyTextQuickly)
{
    // A port that was just listened on and closed again: the connection is refused at once.
    int port = 0;
    {
        juce::StreamingSocket probe;
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        port = probe.getBoundPort();
    }

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (trustedRequest (juce::URL ("https://127.0.0.1:" + juce::String (port) + "/updates/morvin.json"), {}, 5000), "");
    EXPECT_LT (elapsedMs (start), 3000.0);
}
