#pragma once

// Helpers for the update checker's tests: a test key pair, signing, and a
// loopback HTTP server that the test itself starts and stops.

#include "services/SignedFeed.h"
#include "services/UpdateChecker.h"
#include "tests/support/MessagePump.h"

#include <juce_events/juce_events.h>

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace morvin_test
{
    struct KeyPair
    {
        juce::RSAKey publicKey, privateKey;
    };

    /** A key pair made once per test run (1024 bits: its modulus is far above any SHA-256
        number, and it is quick to make). */
    inline const KeyPair& testKeys()
    {
        static const KeyPair keys = []
        {
            KeyPair k;
            juce::RSAKey::createKeyPair (k.publicKey, k.privateKey, 1024, nullptr, 0);
            return k;
        }();
        return keys;
    }

    /** A second, unrelated key pair. */
    inline const KeyPair& otherKeys()
    {
        static const KeyPair keys = []
        {
            KeyPair k;
            juce::RSAKey::createKeyPair (k.publicKey, k.privateKey, 1024, nullptr, 0);
            return k;
        }();
        return keys;
    }

    /** Signs the doc the publisher's way: "sig" = private key applied to the SHA-256 number of
        the canonical text, in hexadecimal. Returns the doc as JSON text. */
    inline juce::String signFeed (const juce::var& doc, const juce::RSAKey& privateKey,
                                  juce::JSON::Spacing spacing = juce::JSON::Spacing::multiLine)
    {
        auto value = zarn::online::sha256Number (zarn::online::canonicalJson (doc));
        privateKey.applyToValue (value);
        doc.getDynamicObject()->setProperty ("sig", value.toString (16));
        return juce::JSON::toString (doc, juce::JSON::FormatOptions {}.withSpacing (spacing));
    }

    /** A feed object with the members the checker reads, in the publisher's order. */
    inline juce::var makeFeed (const juce::String& latest, bool critical = false,
                               const juce::String& product = "MORVIN")
    {
        juce::DynamicObject::Ptr download (new juce::DynamicObject());
        download->setProperty ("win", "https://zarndsp.com/download/MORVIN-" + latest + ".exe");

        juce::DynamicObject::Ptr feed (new juce::DynamicObject());
        feed->setProperty ("product", product);
        feed->setProperty ("latest", latest);
        feed->setProperty ("released", "2026-03-01");
        feed->setProperty ("download", juce::var (download.get()));
        feed->setProperty ("notes", juce::Array<juce::var> { "Faster tape heads", "New presets" });
        feed->setProperty ("critical", critical);
        return juce::var (feed.get());
    }

    /** The text of a signed feed for that version, signed with the test key. */
    inline juce::String signedFeedText (const juce::String& latest, bool critical = false,
                                        const juce::String& product = "MORVIN")
    {
        return signFeed (makeFeed (latest, critical, product), testKeys().privateKey);
    }

    //==============================================================================
    /** A plain HTTP/1.1 server on 127.0.0.1 with a port of the system's choice, serving each
        connection from a callback on its own thread. It stops itself after its lifetime, and
        its destructor stops it at once. Nothing but loopback is ever touched. */
    class LoopbackServer final : private juce::Thread
    {
    public:
        struct Reply
        {
            std::string head;            ///< status line and headers, each ended by CRLF, plus CRLF
            std::string body;            ///< sent after the head
            int chunkBytes = 0;          ///< > 0: the body goes out in pieces of this size...
            int chunkIntervalMs = 0;     ///< ...this far apart
            bool endless = false;        ///< after the body, keep sending pieces until stopped
            int delayMs = 0;             ///< wait this long before answering at all
        };

        static Reply ok (const std::string& body)
        {
            return { "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                         + std::to_string (body.size()) + "\r\nConnection: close\r\n\r\n",
                     body };
        }

        static Reply status (int code, const std::string& body = "{}")
        {
            return { "HTTP/1.1 " + std::to_string (code) + " Nope\r\nContent-Length: "
                         + std::to_string (body.size()) + "\r\nConnection: close\r\n\r\n",
                     body };
        }

        explicit LoopbackServer (std::function<Reply (const std::string& request)> respondTo,
                                 int lifetimeMs = 30000)
            : juce::Thread ("loopback server"),
              respond (std::move (respondTo)),
              endTime (juce::Time::getMillisecondCounterHiRes() + lifetimeMs)
        {
            listening = listener.createListener (0, "127.0.0.1");
            startThread();
        }

        ~LoopbackServer() override
        {
            stopThread (5000);
        }

        bool isListening() const { return listening; }

        juce::URL url (const juce::String& path = "/updates/morvin.json") const
        {
            return juce::URL ("http://127.0.0.1:" + juce::String (listener.getBoundPort()) + path);
        }

        std::vector<std::string> requests() const
        {
            const std::lock_guard<std::mutex> guard (mutex);
            return received;
        }

    private:
        bool finished() const
        {
            return threadShouldExit() || juce::Time::getMillisecondCounterHiRes() > endTime;
        }

        void run() override
        {
            while (listening && ! finished())
            {
                if (listener.waitUntilReady (true, 20) != 1)
                    continue;

                std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

                if (client != nullptr)
                    serve (*client);
            }
        }

        void serve (juce::StreamingSocket& client)
        {
            std::string request;
            char buffer[1024];

            while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 65536 && ! finished())
            {
                if (client.waitUntilReady (true, 50) != 1)
                    continue;

                const auto n = client.read (buffer, (int) sizeof (buffer), false);

                if (n <= 0)
                    return;

                request.append (buffer, (size_t) n);
            }

            {
                const std::lock_guard<std::mutex> guard (mutex);
                received.push_back (request);
            }

            const auto reply = respond (request);

            for (const auto answerAt = juce::Time::getMillisecondCounterHiRes() + reply.delayMs;
                 juce::Time::getMillisecondCounterHiRes() < answerAt;)
            {
                if (finished())
                    return;

                juce::Thread::sleep (10);
            }

            if (! send (client, reply.head))
                return;

            if (reply.chunkBytes <= 0)
            {
                send (client, reply.body);
                return;
            }

            for (size_t at = 0; at < reply.body.size() && ! finished(); at += (size_t) reply.chunkBytes)
            {
                if (! send (client, reply.body.substr (at, (size_t) reply.chunkBytes)))
                    return;

                juce::Thread::sleep (reply.chunkIntervalMs);
            }

            const std::string filler ((size_t) reply.chunkBytes, ' ');

            while (reply.endless && ! finished())
            {
                if (! send (client, filler))
                    return;

                juce::Thread::sleep (reply.chunkIntervalMs);
            }
        }

        /** Writes without raising SIGPIPE when the client has gone. */
        static bool send (juce::StreamingSocket& client, const std::string& data)
        {
            size_t at = 0;

            while (at < data.size())
            {
                const auto n = ::send (client.getRawSocketHandle(), data.data() + at, data.size() - at, MSG_NOSIGNAL);

                if (n <= 0)
                    return false;

                at += (size_t) n;
            }

            return true;
        }

        std::function<Reply (const std::string&)> respond;
        const double endTime;
        juce::StreamingSocket listener;
        bool listening = false;
        mutable std::mutex mutex;
        std::vector<std::string> received;
    };
}
