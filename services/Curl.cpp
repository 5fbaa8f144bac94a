#include "services/Curl.h"

#include "services/Log.h"

#include <atomic>
#include <mutex>

#include <dlfcn.h>

namespace zarn::online
{
    namespace
    {
        std::atomic<bool> loaded { false };

        template <typename Function>
        bool bind (void* library, Function& function, const char* name)
        {
            function = reinterpret_cast<Function> (::dlsym (library, name));
            return function != nullptr;
        }

        /** The library's functions, or nothing. */
        const Curl* load()
        {
            // The plain name first (any distribution's default build), then Debian's GnuTLS one.
            void* library = nullptr;

            for (const char* name : { "libcurl.so.4", "libcurl-gnutls.so.4" })
                if ((library = ::dlopen (name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) != nullptr)
                    break;

            if (library == nullptr)
            {
                log::write ("Updates: libcurl could not be loaded; no update checks in this session");
                return nullptr;
            }

            static Curl curl {};

            const auto bound = bind (library, curl.global_init, "curl_global_init")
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

            if (! bound)
            {
                log::write ("Updates: the installed libcurl is older than 7.68; no update checks in this session");
                return nullptr;
            }

            // Once per process, before any handle: the library's global set-up is not
            // thread-safe in older versions.
            if (curl.global_init (CURL_GLOBAL_DEFAULT) != CURLE_OK)
            {
                log::write ("Updates: libcurl could not be initialised; no update checks in this session");
                return nullptr;
            }

            if (const auto* info = curl.version_info (CURLVERSION_NOW); info != nullptr && info->version != nullptr)
                log::write (juce::String ("Updates: loaded libcurl ") + info->version);

            loaded = true;
            return &curl;
        }
    }

    const Curl* Curl::get()
    {
        static std::once_flag once;
        static const Curl* curl = nullptr;
        std::call_once (once, [] { curl = load(); });
        return curl;
    }

    bool Curl::isLoaded()
    {
        return loaded.load();
    }
}
