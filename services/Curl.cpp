/*
 * Loads libcurl at run time by name and binds each function the request uses into a Curl table of
 * pointers. get() runs the search once per process under std::call_once and keeps the result in a
 * function-local static. It records the outcome in two atomic flags, which isLoaded and
 * isUnavailable read without starting a load. loadFirstUsable tries each candidate in turn, moving
 * on when a library fails to open, lacks a function or fails its global set-up, and returns the
 * first that passes every step.
 */
#include "services/Curl.h"

#include "services/Log.h"

#include <atomic>
#include <mutex>

#include <dlfcn.h>

namespace zarn::online
{
    namespace
    {
        // Both are set only inside get()'s one-time search, and at most one of them becomes true:
        // loaded when a library was found, unavailable when none was.
        std::atomic<bool> loaded { false };
        std::atomic<bool> unavailable { false };

        // Stores the symbol's address in the pointer, cast to its exact type; a missing symbol
        // leaves the pointer null and makes the call return false.
        template <typename Function>
        bool bind (void* library, Function& function, const char* name)
        {
            function = reinterpret_cast<Function> (::dlsym (library, name));
            return function != nullptr;
        }

        /** Every function the request uses; false when the library lacks one (older than 7.68,
            which brought curl_multi_wakeup). */
        bool bindAll (void* library, Curl& curl)
        {
            // The && chain stops at the first missing symbol, so the pointers after it keep the
            // null values that Curl {} gave them.
            return bind (library, curl.global_init, "curl_global_init")
                   && bind (library, curl.version_info, "curl_version_info")
                   && bind (library, curl.easy_init, "curl_easy_init")
                   && bind (library, curl.easy_setopt, "curl_easy_setopt")
                   && bind (library, curl.easy_getinfo, "curl_easy_getinfo")
                   && bind (library, curl.easy_cleanup, "curl_easy_cleanup")
                   && bind (library, curl.multi_init, "curl_multi_init")
                   && bind (library, curl.multi_add_handle, "curl_multi_add_handle")
                   && bind (library, curl.multi_remove_handle, "curl_multi_remove_handle")
                   && bind (library, curl.multi_perform, "curl_multi_perform")
                   && bind (library, curl.multi_poll, "curl_multi_poll")
                   && bind (library, curl.multi_wakeup, "curl_multi_wakeup")
                   && bind (library, curl.multi_info_read, "curl_multi_info_read")
                   && bind (library, curl.multi_cleanup, "curl_multi_cleanup")
                   && bind (library, curl.slist_append, "curl_slist_append")
                   && bind (library, curl.slist_free_all, "curl_slist_free_all");
        }
    }

    juce::StringArray Curl::candidateNames()
    {
        return { "libcurl.so.4", "libcurl-gnutls.so.4" };
    }

    std::optional<Curl> Curl::loadFirstUsable (const juce::StringArray& names)
    {
        for (const auto& name : names)
        {
            // Never unloaded (RTLD_NODELETE): a library that was initialised, or whose
            // dependencies registered handlers of their own, must stay where it is.
            void* library = ::dlopen (name.toRawUTF8(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);

            if (library == nullptr)
                continue;

            // Value-initialised, so every pointer starts null until bindAll fills it.
            Curl curl {};

            if (! bindAll (library, curl))
            {
                log::write ("Updates: " + name + " is older than libcurl 7.68; trying the next library");
                continue;
            }

            // Once per library, before any handle: the library's global set-up is not
            // thread-safe in older versions.
            if (curl.global_init (CURL_GLOBAL_DEFAULT) != CURLE_OK)
            {
                log::write ("Updates: " + name + " could not be initialised; trying the next library");
                continue;
            }

            // The version string is only logged, and only when the library reports one.
            if (const auto* info = curl.version_info (CURLVERSION_NOW); info != nullptr && info->version != nullptr)
                log::write ("Updates: loaded " + name + " (libcurl " + juce::String (info->version) + ")");

            return curl;
        }

        return std::nullopt;
    }

    const Curl* Curl::get()
    {
        static std::once_flag once;
        static std::optional<Curl> curl;

        // Concurrent first callers wait here until the search finishes, so the search and its
        // logging run once per process and every caller sees the same result.
        std::call_once (once, [] {
            const auto names = candidateNames();
            curl = loadFirstUsable (names);

            if (curl.has_value())
            {
                loaded = true;
                return;
            }

            unavailable = true;
            log::write ("Updates: no usable libcurl (7.68 or later) among " + names.joinIntoString (", ")
                        + "; updates cannot be checked on this system");
        });

        // Points into the function-local static, which lives until the process ends; null when no
        // candidate was usable.
        return curl.has_value() ? &*curl : nullptr;
    }

    // A plain read of the flag; neither this nor isUnavailable calls get(), so both are false
    // until the first get() has finished.
    bool Curl::isLoaded()
    {
        return loaded.load();
    }

    bool Curl::isUnavailable()
    {
        return unavailable.load();
    }
}
