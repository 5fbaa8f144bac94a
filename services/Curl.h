#pragma once

// Deprecated options are used on purpose, as fallbacks for older libraries.
#define CURL_DISABLE_DEPRECATION 1
#include <curl/curl.h>

#include <juce_core/juce_core.h>

#include <optional>

namespace zarn::online
{
    /** The parts of libcurl that the web request uses, loaded on the first request.

        The plug-in modules do not link libcurl: it pulls in some thirty libraries of its own (TLS,
        Kerberos, LDAP, ...), which every host would load and scan with the module although most
        sessions never check for updates. It is loaded with dlopen when the first request is
        made, and never unloaded: a name lookup that a stopped request left behind may still be
        running inside it. Any thread. */
    struct Curl
    {
        CURLcode (*global_init) (long flags);
        curl_version_info_data* (*version_info) (CURLversion);
        CURL* (*easy_init)();
        CURLcode (*easy_setopt) (CURL*, CURLoption, ...);
        CURLcode (*easy_getinfo) (CURL*, CURLINFO, ...);
        void (*easy_cleanup) (CURL*);
        CURLM* (*multi_init)();
        CURLMcode (*multi_add_handle) (CURLM*, CURL*);
        CURLMcode (*multi_remove_handle) (CURLM*, CURL*);
        CURLMcode (*multi_perform) (CURLM*, int* runningHandles);
        CURLMcode (*multi_poll) (CURLM*, struct curl_waitfd*, unsigned int, int timeoutMs, int* numFds);
        CURLMcode (*multi_wakeup) (CURLM*);
        CURLMsg* (*multi_info_read) (CURLM*, int* messagesLeft);
        CURLMcode (*multi_cleanup) (CURLM*);
        struct curl_slist* (*slist_append) (struct curl_slist*, const char*);
        void (*slist_free_all) (struct curl_slist*);

        /** The library, loaded and initialised on the first call from the first usable of
            candidateNames(); null when none is usable. Each candidate that is there but cannot
            be used is logged, and so is finding none. */
        static const Curl* get();

        /** True once a request has loaded the library in this process. */
        static bool isLoaded();

        /** True once get() looked for the library in this process and found none usable: the
            plug-in cannot make requests on this system. Loads nothing itself. */
        static bool isUnavailable();

        /** The names looked for, in order: the plain name first (any distribution's default
            build), then Debian's GnuTLS build. */
        static juce::StringArray candidateNames();

        /** Loads the first usable library among the names (found as dlopen finds them: by path,
            or through the library search path): one that holds every function above (version
            7.68 or later) and initialises. A candidate that is missing, too old or fails to
            initialise does not end the search; each one found but not usable is logged. Loads
            with dlopen and never unloads. */
        static std::optional<Curl> loadFirstUsable (const juce::StringArray& names);
    };
}
