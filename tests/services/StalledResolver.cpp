/*
 * Replaces getaddrinfo for the whole test process so that lookups of names ending in
 * ".never-answers.test" block until releaseAll is called or a minute passes, then fail with
 * EAI_AGAIN. Every other name goes to the next getaddrinfo in symbol order, found through dlsym. A
 * shared counter of blocked calls lets tests see, through waiting(), that a lookup has really
 * started waiting.
 */
#include "StalledResolver.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <dlfcn.h>
#include <netdb.h>

namespace
{
    std::atomic<int> waitingLookups { 0 };
    std::atomic<int> releases { 0 };

    bool isStalled (const char* node)
    {
        // "feed.never-answers.test" matches. A name shorter than the suffix is refused before the
        // pointer subtraction could step before its start.
        const char* suffix = ".never-answers.test";
        const auto length = std::strlen (node), suffixLength = std::strlen (suffix);
        return length >= suffixLength && std::strcmp (node + length - suffixLength, suffix) == 0;
    }
}

namespace morvin_test::stalledResolver
{
    int waiting()
    {
        return waitingLookups.load();
    }

    void releaseAll()
    {
        // A counter rather than a flag: each lookup compares it with the value it saw on entry, so
        // lookups that begin after a release wait again.
        ++releases;
    }
}

extern "C" int getaddrinfo (const char* node, const char* service, const struct addrinfo* hints,
                            struct addrinfo** result) noexcept
{
    if (node != nullptr && isStalled (node))
    {
        // Polls rather than waits on a condition: the lookup thread may outlive the test and
        // must never touch an object that static destruction has already taken down.
        const auto generation = releases.load();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes (1);
        ++waitingLookups;

        while (releases.load() == generation && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        --waitingLookups;
        return EAI_AGAIN;
    }

    using Lookup = int (*) (const char*, const char*, const struct addrinfo*, struct addrinfo**);
    // Resolved once, on the first lookup that is not stalled.
    static const auto next = reinterpret_cast<Lookup> (::dlsym (RTLD_NEXT, "getaddrinfo"));
    return next (node, service, hints, result);
}
