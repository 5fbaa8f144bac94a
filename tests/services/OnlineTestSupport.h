#pragma once

// Helpers for the update checker's tests: a test key pair, signing, and a loopback https (or
// http) server with a certificate of its own that the test itself starts and stops.

#include "services/SignedFeed.h"
#include "services/UpdateChecker.h"
#include "tests/services/TestOnlyKeyPairs.h"
#include "tests/support/MessagePump.h"

#include <juce_events/juce_events.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <csignal>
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

    /** The tests' signing key pair, fixed and test-only (1024 bits: its modulus is far above
        any SHA-256 number). */
    inline const KeyPair& testKeys()
    {
        static const KeyPair keys { juce::RSAKey (test_only_keys::firstPublic),
                                    juce::RSAKey (test_only_keys::firstPrivate) };
        return keys;
    }

    /** A second, unrelated key pair. */
    inline const KeyPair& otherKeys()
    {
        static const KeyPair keys { juce::RSAKey (test_only_keys::secondPublic),
                                    juce::RSAKey (test_only_keys::secondPrivate) };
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
    /** A certificate for 127.0.0.1 made once per test run (a fresh P-256 key, self-signed, valid
        for a day), for the loopback server's https. Requests trust it only when told to. */
    class TestCertificate
    {
    public:
        static const TestCertificate& get()
        {
            static const TestCertificate certificate;
            return certificate;
        }

        /** The certificate as PEM text: what a request is told to trust. */
        const juce::String& pem() const { return pemText; }

        EVP_PKEY* key() const { return privateKey; }
        X509* certificate() const { return cert; }

    private:
        TestCertificate()
        {
            privateKey = EVP_EC_gen ("P-256");
            cert = X509_new();
            X509_set_version (cert, 2);
            ASN1_INTEGER_set (X509_get_serialNumber (cert), 1);
            X509_gmtime_adj (X509_getm_notBefore (cert), -3600);
            X509_gmtime_adj (X509_getm_notAfter (cert), 86400);
            X509_set_pubkey (cert, privateKey);

            auto* name = X509_get_subject_name (cert);
            X509_NAME_add_entry_by_txt (name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*> ("127.0.0.1"), -1, -1, 0);
            X509_set_issuer_name (cert, name);

            X509V3_CTX context;
            X509V3_set_ctx_nodb (&context);
            X509V3_set_ctx (&context, cert, cert, nullptr, nullptr, 0);

            for (const auto& [nid, value] : { std::pair { NID_subject_alt_name, "IP:127.0.0.1" },
                                              std::pair { NID_basic_constraints, "critical,CA:TRUE" } })
            {
                auto* extension = X509V3_EXT_conf_nid (nullptr, &context, nid, value);
                X509_add_ext (cert, extension, -1);
                X509_EXTENSION_free (extension);
            }

            X509_sign (cert, privateKey, EVP_sha256());

            auto* bio = BIO_new (BIO_s_mem());
            PEM_write_bio_X509 (bio, cert);
            char* data = nullptr;
            const auto size = BIO_get_mem_data (bio, &data);
            pemText = juce::String::fromUTF8 (data, (int) size);
            BIO_free (bio);
        }

        ~TestCertificate()
        {
            X509_free (cert);
            EVP_PKEY_free (privateKey);
        }

        EVP_PKEY* privateKey = nullptr;
        X509* cert = nullptr;
        juce::String pemText;
    };

    /** A request through the product's transport that also trusts the test certificate. */
    inline juce::String trustedRequest (const juce::URL& url, const juce::String& body, int timeoutMs)
    {
        return zarn::online::webRequest (url, body, timeoutMs, TestCertificate::get().pem());
    }

    //==============================================================================
    /** An HTTP/1.1 server on 127.0.0.1 with a port of the system's choice, speaking https with
        the test certificate (or plain http when asked), serving each connection from a callback
        on its own thread. It stops itself after its lifetime, and its destructor stops it at
        once. Nothing but loopback is ever touched. */
    class LoopbackServer final : private juce::Thread
    {
    public:
        struct Reply
        {
            std::string head;        ///< status line and headers, each ended by CRLF, plus CRLF
            std::string body;        ///< sent after the head
            int chunkBytes = 0;      ///< > 0: the body goes out in pieces of this size...
            int chunkIntervalMs = 0; ///< ...this far apart
            bool endless = false;    ///< after the body, keep sending pieces until stopped
            int delayMs = 0;         ///< wait this long before answering at all
        };

        enum class Protocol
        {
            https,
            http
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

        static Reply redirect (const std::string& location)
        {
            return { "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", "" };
        }

        explicit LoopbackServer (std::function<Reply (const std::string& request)> respondTo,
                                 int lifetimeMs = 30000, Protocol protocolToSpeak = Protocol::https)
            : juce::Thread ("loopback server"),
              respond (std::move (respondTo)),
              endTime (juce::Time::getMillisecondCounterHiRes() + lifetimeMs),
              protocol (protocolToSpeak)
        {
            // A client that goes away mid-answer must not end the test process.
            std::signal (SIGPIPE, SIG_IGN);

            if (protocol == Protocol::https)
            {
                const auto& certificate = TestCertificate::get();
                tls = SSL_CTX_new (TLS_server_method());
                SSL_CTX_use_certificate (tls, certificate.certificate());
                SSL_CTX_use_PrivateKey (tls, certificate.key());
            }

            listening = listener.createListener (0, "127.0.0.1");
            startThread();
        }

        ~LoopbackServer() override
        {
            stopThread (5000);
            SSL_CTX_free (tls);
        }

        bool isListening() const { return listening; }

        int port() const { return listener.getBoundPort(); }

        juce::URL url (const juce::String& path = "/updates/morvin.json") const
        {
            return juce::URL ((protocol == Protocol::https ? "https" : "http") + juce::String ("://127.0.0.1:")
                              + juce::String (port()) + path);
        }

        std::vector<std::string> requests() const
        {
            const std::lock_guard<std::mutex> guard (mutex);
            return received;
        }

    private:
        /** One accepted connection, plain or TLS. Reads and writes wait at most 50 ms each, so
            the server notices its end even while a client stalls. */
        class Connection
        {
        public:
            Connection (int socketToUse, SSL_CTX* tlsContext) : fd (socketToUse)
            {
                const timeval wait { 0, 50000 };
                ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof (wait));
                ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof (wait));

                if (tlsContext != nullptr)
                {
                    ssl = SSL_new (tlsContext);
                    SSL_set_fd (ssl, fd);
                }
            }

            ~Connection()
            {
                if (ssl != nullptr)
                {
                    SSL_shutdown (ssl);
                    SSL_free (ssl);
                }
            }

            /** Completes the TLS handshake (nothing to do for plain http). */
            bool open (const std::function<bool()>& finished)
            {
                while (ssl != nullptr && ! finished())
                {
                    const auto result = SSL_accept (ssl);

                    if (result == 1)
                        return true;

                    if (! retry (result))
                        return false;
                }

                return ssl == nullptr;
            }

            /** Bytes read (> 0), 0 when nothing came in time, -1 when the connection ended. */
            int read (char* buffer, int size)
            {
                if (ssl == nullptr)
                {
                    const auto n = ::recv (fd, buffer, (size_t) size, 0);
                    return n > 0 ? (int) n : (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) ? 0
                                                                                                                    : -1;
                }

                const auto n = SSL_read (ssl, buffer, size);
                return n > 0 ? n : retry (n) ? 0
                                             : -1;
            }

            bool send (const std::string& data, const std::function<bool()>& finished)
            {
                size_t at = 0;

                while (at < data.size() && ! finished())
                {
                    const auto left = data.size() - at;

                    if (ssl == nullptr)
                    {
                        const auto n = ::send (fd, data.data() + at, left, MSG_NOSIGNAL);

                        if (n > 0)
                            at += (size_t) n;
                        else if (! (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)))
                            return false;
                    }
                    else
                    {
                        const auto n = SSL_write (ssl, data.data() + at, (int) left);

                        if (n > 0)
                            at += (size_t) n;
                        else if (! retry (n))
                            return false;
                    }
                }

                return at == data.size();
            }

        private:
            bool retry (int result) const
            {
                const auto error = SSL_get_error (ssl, result);
                return (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE
                        || (error == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)));
            }

            int fd;
            SSL* ssl = nullptr;
        };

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
                {
                    Connection connection (client->getRawSocketHandle(), tls);
                    serve (connection);
                }
            }
        }

        void serve (Connection& client)
        {
            const auto stop = [this] { return finished(); };

            if (! client.open (stop))
                return;

            std::string request;
            char buffer[1024];

            while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 65536 && ! finished())
            {
                const auto n = client.read (buffer, (int) sizeof (buffer));

                if (n < 0)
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

            if (! client.send (reply.head, stop))
                return;

            if (reply.chunkBytes <= 0)
            {
                client.send (reply.body, stop);
                return;
            }

            for (size_t at = 0; at < reply.body.size() && ! finished(); at += (size_t) reply.chunkBytes)
            {
                if (! client.send (reply.body.substr (at, (size_t) reply.chunkBytes), stop))
                    return;

                juce::Thread::sleep (reply.chunkIntervalMs);
            }

            const std::string filler ((size_t) reply.chunkBytes, ' ');

            while (reply.endless && ! finished())
            {
                if (! client.send (filler, stop))
                    return;

                juce::Thread::sleep (reply.chunkIntervalMs);
            }
        }

        std::function<Reply (const std::string&)> respond;
        const double endTime;
        const Protocol protocol;
        SSL_CTX* tls = nullptr;
        juce::StreamingSocket listener;
        bool listening = false;
        mutable std::mutex mutex;
        std::vector<std::string> received;
    };
}
