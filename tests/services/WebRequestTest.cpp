// The HTTP request of the update check, against a loopback server that each test starts and
// that stops itself. Nothing but 127.0.0.1 is contacted.
#include "OnlineTestSupport.h"

#include <gtest/gtest.h>

using morvin_test::LoopbackServer;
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

    EXPECT_EQ (webRequest (server.url(), {}, 5000), R"({"product": "MORVIN"})");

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

    EXPECT_EQ (webRequest (server.url ("/report"), R"({"a": 1})", 5000), "ok");

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].rfind ("POST /report HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE (requests[0].find ("Content-Type: application/json\r\n"), std::string::npos) << requests[0];
}

TEST_F (WebRequest, FollowsARedirect)
{
    LoopbackServer server ([] (const std::string& request)
    {
        if (request.rfind ("GET /old", 0) == 0)
            return LoopbackServer::Reply { "HTTP/1.1 302 Found\r\nLocation: /new\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", "" };

        return LoopbackServer::ok ("moved here");
    });

    EXPECT_EQ (webRequest (server.url ("/old"), {}, 5000), "moved here");
    EXPECT_EQ (server.requests().size(), 2u);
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
        { "body over 1 MiB", LoopbackServer::ok (std::string ((size_t) zarn::online::maxFeedBytes + 1, 'x')) },
    };

    for (const auto& c : cases)
    {
        LoopbackServer server ([&] (const std::string&) { return c.reply; });
        EXPECT_EQ (webRequest (server.url(), {}, 5000), "") << c.name;
    }
}

TEST_F (WebRequest, ABodyOfExactlyOneMebibyteIsRead)
{
    const std::string body ((size_t) zarn::online::maxFeedBytes, 'x');
    LoopbackServer server ([&] (const std::string&) { return LoopbackServer::ok (body); });

    EXPECT_EQ ((int) webRequest (server.url(), {}, 5000).getNumBytesAsUTF8(), zarn::online::maxFeedBytes);
}

TEST_F (WebRequest, ATricklingServerIsCutOffAtTheDeadline)
{
    // 32 bytes every 100 ms is above the transfer's low-speed limit, so only the overall
    // deadline can end it.
    LoopbackServer server ([] (const std::string&)
    {
        LoopbackServer::Reply reply { "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", "{\"product\": \"MORVIN\", " };
        reply.chunkBytes = 32;
        reply.chunkIntervalMs = 100;
        reply.endless = true;
        return reply;
    });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (webRequest (server.url(), {}, 2000), "");
    EXPECT_GE (elapsedMs (start), 1900.0);
    EXPECT_LT (elapsedMs (start), 4000.0);
}

TEST_F (WebRequest, AServerThatNeverAnswersIsCutOffAtTheDeadline)
{
    LoopbackServer server ([] (const std::string&)
    {
        auto reply = LoopbackServer::ok ("too late");
        reply.delayMs = 6000;
        return reply;
    });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (webRequest (server.url(), {}, 1500), "");
    EXPECT_LT (elapsedMs (start), 3500.0);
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
    EXPECT_EQ (webRequest (juce::URL ("http://127.0.0.1:" + juce::String (port) + "/updates/morvin.json"), {}, 5000), "");
    EXPECT_LT (elapsedMs (start), 3000.0);
}
