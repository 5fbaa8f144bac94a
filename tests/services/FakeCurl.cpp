// A stand-in for libcurl, built into small shared objects under libcurl's file names, for the
// tests of the library search. Nothing here talks to a network: every handle is refused.
//
//   FAKE_CURL_VERSION      the version text the library reports
//   FAKE_CURL_HAS_WAKEUP   1: the functions of libcurl 7.68 and later are there (curl_multi_poll,
//                          curl_multi_wakeup); 0: an older library without them
//   FAKE_CURL_INIT_RESULT  what curl_global_init returns (0: success)
#define CURL_DISABLE_TYPECHECK 1
#define CURL_DISABLE_DEPRECATION 1
#include <curl/curl.h>

extern "C"
{
    CURLcode curl_global_init (long)
    {
        return static_cast<CURLcode> (FAKE_CURL_INIT_RESULT);
    }

    curl_version_info_data* curl_version_info (CURLversion)
    {
        static curl_version_info_data info {};
        info.version = FAKE_CURL_VERSION;
        return &info;
    }

    CURL* curl_easy_init() { return nullptr; }
    CURLcode curl_easy_setopt (CURL*, CURLoption, ...) { return CURLE_FAILED_INIT; }
    CURLcode curl_easy_getinfo (CURL*, CURLINFO, ...) { return CURLE_FAILED_INIT; }
    void curl_easy_cleanup (CURL*) {}
    CURLM* curl_multi_init() { return nullptr; }
    CURLMcode curl_multi_add_handle (CURLM*, CURL*) { return CURLM_BAD_HANDLE; }
    CURLMcode curl_multi_remove_handle (CURLM*, CURL*) { return CURLM_BAD_HANDLE; }
    CURLMcode curl_multi_perform (CURLM*, int*) { return CURLM_BAD_HANDLE; }
    CURLMsg* curl_multi_info_read (CURLM*, int*) { return nullptr; }
    CURLMcode curl_multi_cleanup (CURLM*) { return CURLM_BAD_HANDLE; }
    struct curl_slist* curl_slist_append (struct curl_slist*, const char*) { return nullptr; }
    void curl_slist_free_all (struct curl_slist*) {}

#if FAKE_CURL_HAS_WAKEUP
    CURLMcode curl_multi_poll (CURLM*, struct curl_waitfd*, unsigned int, int, int*)
    {
        return CURLM_BAD_HANDLE;
    }
    CURLMcode curl_multi_wakeup (CURLM*) { return CURLM_BAD_HANDLE; }
#endif
}
