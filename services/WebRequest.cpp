#include "services/Curl.h"
#include "services/JobThread.h"
#include "services/SignedFeed.h"
#include "services/UpdateChecker.h"
#include "services/Version.h"

#include <atomic>
#include <chrono>

namespace zarn::online
{
    namespace
    {
        using Clock = std::chrono::steady_clock;

        /** One transfer's handles, released in the right order whatever happens. */
        struct Transfer
        {
            explicit Transfer (const Curl& library)
                : curl (library), multi (curl.multi_init()), easy (curl.easy_init())
            {
            }

            ~Transfer()
            {
                // Leaving the multi handle ends the transfer. A name lookup still waiting
                // (a name server that never answers) is left to finish on its own thread: the
                // quick-exit option keeps this from waiting for it.
                if (added)
                    curl.multi_remove_handle (multi, easy);

                if (easy != nullptr)
                    curl.easy_cleanup (easy);

                if (multi != nullptr)
                    curl.multi_cleanup (multi);

                if (headers != nullptr)
                    curl.slist_free_all (headers);
            }

            Transfer (const Transfer&) = delete;
            Transfer& operator= (const Transfer&) = delete;

            template <typename Value>
            bool set (CURLoption option, Value value)
            {
                return curl.easy_setopt (easy, option, value) == CURLE_OK;
            }

            const Curl& curl;
            CURLM* const multi;
            CURL* const easy;
            curl_slist* headers = nullptr;
            bool added = false;

            juce::MemoryBlock received;
            bool overLimit = false;
        };

        size_t receive (char* data, size_t size, size_t count, void* userData)
        {
            auto& transfer = *static_cast<Transfer*> (userData);
            const auto bytes = size * count;

            if (transfer.received.getSize() + bytes > static_cast<size_t> (maxFeedBytes))
            {
                transfer.overLimit = true;
                return 0; // ends the transfer with a write error
            }

            transfer.received.append (data, bytes);
            return bytes;
        }

        /** https for the first address and for every redirect; nothing else is ever spoken.
            The protocol list by name where the library knows it (7.85), else by bit mask. */
        bool httpsOnly (Transfer& t)
        {
            if (t.set (CURLOPT_PROTOCOLS_STR, "https") && t.set (CURLOPT_REDIR_PROTOCOLS_STR, "https"))
                return true;

            return t.set (CURLOPT_PROTOCOLS, (long) CURLPROTO_HTTPS) && t.set (CURLOPT_REDIR_PROTOCOLS, (long) CURLPROTO_HTTPS);
        }

        bool configure (Transfer& t, const juce::URL& url, int timeoutMs, const juce::String& extraTrustedPem,
                        const std::string& agent, const std::string& postData)
        {
            const auto post = ! postData.empty();
            const auto address = url.toString (! post).toStdString();

            if (t.multi == nullptr || t.easy == nullptr || ! httpsOnly (t))
                return false;

            const auto ok = t.set (CURLOPT_URL, address.c_str())
                            && t.set (CURLOPT_FOLLOWLOCATION, 1L)
                            && t.set (CURLOPT_MAXREDIRS, 5L)
                            && t.set (CURLOPT_NOSIGNAL, 1L)
                            && t.set (CURLOPT_USERAGENT, agent.c_str())
                            && t.set (CURLOPT_WRITEFUNCTION, receive)
                            && t.set (CURLOPT_WRITEDATA, static_cast<void*> (&t))
                            && t.set (CURLOPT_MAXFILESIZE, (long) maxFeedBytes)
                            && t.set (CURLOPT_CONNECTTIMEOUT_MS, (long) juce::jmax (1, timeoutMs))
                            && t.set (CURLOPT_TIMEOUT_MS, (long) juce::jmax (1, timeoutMs));

            if (! ok)
                return false;

            // Libraries before 7.87 do not know it; a stop then may wait for a pending name
            // lookup, and the job threads give up on such a wait after their limit.
            t.set (CURLOPT_QUICK_EXIT, 1L);

            if (post)
            {
                t.headers = t.curl.slist_append (nullptr, "Content-Type: application/json");

                if (t.headers == nullptr
                    || ! t.set (CURLOPT_HTTPHEADER, t.headers)
                    || ! t.set (CURLOPT_POSTFIELDSIZE, (long) postData.size())
                    || ! t.set (CURLOPT_COPYPOSTFIELDS, postData.c_str()))
                    return false;
            }

            if (extraTrustedPem.isNotEmpty())
            {
                const auto pem = extraTrustedPem.toStdString();
                curl_blob blob { const_cast<char*> (pem.data()), pem.size(), CURL_BLOB_COPY };

                if (! t.set (CURLOPT_CAINFO_BLOB, &blob))
                    return false;
            }

            return true;
        }
    }

    juce::String userAgent()
    {
        return juce::String ("MORVIN/") + morvin::versionText + " (" + juce::SystemStats::getOperatingSystemName() + ")";
    }

    juce::String webRequest (const juce::URL& url, const juce::String& body, int timeoutMs)
    {
        return webRequest (url, body, timeoutMs, {});
    }

    juce::String webRequest (const juce::URL& url, const juce::String& body, int timeoutMs, const juce::String& extraTrustedPem)
    {
        const auto* curl = Curl::get();

        if (curl == nullptr)
            return {};

        const auto agent = userAgent().toStdString();
        const auto postData = body.toStdString();
        const auto deadline = Clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMs));

        Transfer t (*curl);

        if (! configure (t, url, timeoutMs, extraTrustedPem, agent, postData))
            return {};

        if (t.curl.multi_add_handle (t.multi, t.easy) != CURLM_OK)
            return {};

        t.added = true;

        // The transfer runs here, step by step, so that it ends at its deadline or as soon as
        // the job threads are stopped, whatever the network does: the stopping thread only
        // raises the flag and wakes the wait, and never calls into the transfer itself.
        std::atomic<bool> cancelled { false };
        bool completed = false;

        {
            const CancelOnStop cancelOnStop ([&] {
                cancelled = true;
                t.curl.multi_wakeup (t.multi);
            });

            for (;;)
            {
                int running = 0;

                if (t.curl.multi_perform (t.multi, &running) != CURLM_OK)
                    break;

                if (running == 0)
                {
                    completed = true;
                    break;
                }

                const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();

                if (cancelled || left <= 0)
                    break;

                if (t.curl.multi_poll (t.multi, nullptr, 0, (int) juce::jmin<long long> (left, 1000), nullptr) != CURLM_OK)
                    break;
            }
        }

        if (! completed)
            return {};

        CURLcode result = CURLE_FAILED_INIT;
        int messagesLeft = 0;

        while (auto* message = t.curl.multi_info_read (t.multi, &messagesLeft))
            if (message->msg == CURLMSG_DONE && message->easy_handle == t.easy)
                result = message->data.result;

        long status = 0;

        if (result != CURLE_OK || t.overLimit || t.curl.easy_getinfo (t.easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
            return {};

        if (status != 0 && status != 200)
            return {};

        return juce::String::createStringFromData (t.received.getData(), (int) t.received.getSize());
    }
}
