#include "services/JobThread.h"
#include "services/SignedFeed.h"
#include "services/UpdateChecker.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zarn::online
{
    namespace
    {
        /** Cancels a web stream when a request outlives its deadline. The framework's stream
            honours its connection time-out only while connecting, and a server that keeps
            sending a few bytes at a time would hold a read open indefinitely; cancelling from
            a second thread is the stream's own way to end a blocking call. */
        class Deadline
        {
        public:
            Deadline (juce::WebInputStream& streamToCancel, int timeoutMs)
                : stream (streamToCancel),
                  end (std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMs))),
                  watcher ([this] { watch(); })
            {
            }

            ~Deadline()
            {
                {
                    const std::lock_guard<std::mutex> guard (mutex);
                    done = true;
                }

                wake.notify_all();
                watcher.join();
            }

            bool passed() const
            {
                const std::lock_guard<std::mutex> guard (mutex);
                return fired || std::chrono::steady_clock::now() >= end;
            }

        private:
            void watch()
            {
                std::unique_lock<std::mutex> guard (mutex);

                if (! wake.wait_until (guard, end, [this] { return done; }))
                {
                    fired = true;
                    guard.unlock();
                    stream.cancel();
                }
            }

            juce::WebInputStream& stream;
            const std::chrono::steady_clock::time_point end;
            mutable std::mutex mutex;
            std::condition_variable wake;
            bool done = false, fired = false;
            std::thread watcher;
        };
    }

    juce::String userAgent()
    {
        return juce::String ("MORVIN") + "/" + "1.0.3" + " (" + juce::SystemStats::getOperatingSystemName() + ")";
    }

    juce::String webRequest (const juce::URL& url, const juce::String& body, int timeoutMs)
    {
        const auto post = body.isNotEmpty();
        const auto target = post ? url.withPOSTData (juce::MemoryBlock (body.toRawUTF8(), body.getNumBytesAsUTF8()))
                                 : url;

        auto headers = "User-Agent: " + userAgent();

        if (post)
            headers << "\r\nContent-Type: application/json";

        juce::WebInputStream stream (target, post);
        stream.withExtraHeaders (headers)
              .withConnectionTimeout (timeoutMs)
              .withNumRedirectsToFollow (5);

        juce::MemoryOutputStream received;

        {
            // Ended early by its deadline, or by the job threads being stopped when the last
            // plug-in instance goes.
            const Deadline deadline (stream, timeoutMs);
            const CancelOnStop cancelOnStop ([&stream] { stream.cancel(); });

            if (! stream.connect (nullptr) || deadline.passed())
                return {};

            const auto statusCode = stream.getStatusCode();

            if (statusCode != 0 && statusCode != 200)
                return {};

            // Small reads, so that the deadline is looked at often even when data trickle in.
            char buffer[512];

            while (! stream.isExhausted())
            {
                if (deadline.passed())
                    return {};

                const auto numRead = stream.read (buffer, (int) sizeof (buffer));

                if (numRead <= 0)
                    break;

                if (received.getDataSize() + (size_t) numRead > (size_t) maxFeedBytes)
                    return {};

                received.write (buffer, (size_t) numRead);
            }

            // A transfer that broke off (a shorter body than announced, a cancelled stream)
            // is no answer.
            if (deadline.passed() || stream.isError())
                return {};
        }

        return received.toString();
    }
}
