#pragma once

#include "services/Version.h"

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace zarn::online
{
    /** The release that a valid feed announces. Plain record. */
    struct UpdateInfo
    {
        juce::String latest;     ///< the newest version, as the feed writes it (1.0.4)
        juce::String released;   ///< release date text, shown as the feed writes it
        juce::String download;   ///< the download link of the platform's installer
        juce::StringArray notes; ///< one line of release notes per entry
        bool critical = false;   ///< announced without being asked for

        /** True when the download link is a well-formed https address (isSafeHttpsUrl); the
            update alert offers its download key only then. */
        bool hasDownloadLink() const;
    };

    /** True for a well-formed https address: "https://" (any case), a host, an optional port of
        digits, then only the characters an address may hold (RFC 3986) with percent signs
        before two hexadecimal digits. User information before the host (an "@" there), blanks,
        quotes, control characters, characters beyond ASCII, "$" and "'" never pass, so such an
        address goes where it reads and is safe to hand to a launcher. */
    bool isSafeHttpsUrl (const juce::String& text);

    /** -1, 0 or 1 as version a is older than, equal to or newer than version b. Versions are
        compared part by part at every "."; each part counts by its leading decimal digits
        (none or a missing part is 0), so 1.0 equals 1.0.0, 1.10 is newer than 1.9 and
        1.0.3-beta equals 1.0.3. */
    int compareVersions (const juce::String& a, const juce::String& b);

    /** "MORVIN/" + the version + " (" + the operating system's name + ")". */
    juce::String userAgent();

    /** One HTTPS request: a GET, or a POST of the body's UTF-8 bytes as JSON when the body is
        not empty, with the User-Agent header and up to 5 redirects. https is the only protocol
        spoken, for the address and at every redirect, and the server's certificate is checked
        against the system's authorities. Returns the response text, or an empty text when no
        connection opens, the status is neither 0 nor 200, the transfer breaks off, the body
        passes maxFeedBytes or the whole request (name lookup included) takes longer than
        timeoutMs. Ends at once when the job threads are stopped (CancelOnStop).

        libcurl is loaded by the first request (see Curl.h). Blocks; never call it on the
        message thread. */
    juce::String webRequest (const juce::URL& url, const juce::String& body, int timeoutMs);

    /** The same request, trusting the certificates in extraTrustedPem (PEM text) as well.
        Tests use it to reach their own loopback server; the plug-in never does. */
    juce::String webRequest (const juce::URL& url, const juce::String& body, int timeoutMs,
                             const juce::String& extraTrustedPem);

    /** The process-wide update checker. Fetches the signed feed on the update job slot, at
        most once per process and once a day on its own and whenever the user asks, keeps the
        last accepted result under its lock and tells the message thread by a change message.

        check() runs on the job thread; everything else on the message thread. The public
        configuration members (transport, cannotRequest, feedKey, currentVersion, requestTimeoutMs,
        clock) are set before the first check and not changed while one runs. */
    class UpdateChecker : public juce::ChangeBroadcaster
    {
    public:
        enum Status
        {
            notChecked = 0,      ///< no check has fetched the feed in this process
            upToDate = 1,        ///< a valid feed announced no newer version
            updateAvailable = 2, ///< a valid feed announced a newer version
            failed = 3           ///< no answer, not a signed JSON object, or another product
        };

        /** A checker of its own; the plug-in uses instance(). */
        UpdateChecker();
        ~UpdateChecker() override;

        /** The one checker of the process, created on first use and destroyed at module exit. */
        static UpdateChecker& instance();

        /** Starts the automatic check on the update slot when "checkForUpdates" is on and no
            automatic check was started yet in this process. The job checks (not forced) and
            then posts the change message. Message thread. */
        void checkIfDue();

        /** Starts a forced check on the update slot; false when the slot was still busy.
            Message thread. */
        bool checkNow();

        /** Fetches and verifies the feed unless, without force, the last attempt was less than
            a day ago. Returns whether an update is available afterwards. Job thread. */
        bool check (bool force);

        /** A copy of the last accepted newer release (empty when none). Any thread. */
        UpdateInfo getInfo() const;

        /** The last accepted feed announced a newer version. Any thread. */
        bool isUpdateAvailable() const;

        /** True once per version and settings file when the available update is critical;
            records in the settings that it was given. Message thread. */
        bool takeCriticalNotice();

        /** The "checkForUpdates" setting (on when absent). */
        bool isEnabled() const;

        /** Stores the "checkForUpdates" setting and writes the settings file. */
        void setEnabled (bool enabled);

        /** The feed's address: the "updateUrl" setting, or the maker's feed when absent. A check
            fetches it only when it is a well-formed https address (isSafeHttpsUrl). */
        juce::URL feedUrl() const;

        /** The maker's feed address, used when the settings name none. */
        static constexpr const char* defaultFeedUrl = "https://zarndsp.com/updates/morvin.json";

        /** One day in milliseconds: the least time between two automatic checks. */
        static constexpr juce::int64 checkIntervalMs = 86'400'000;

        /** The product's time-out of the feed request, in milliseconds. */
        static constexpr int defaultRequestTimeoutMs = 5000;

        //==============================================================================
        /** How the feed is fetched: (address, body, time-out in ms) -> response or empty. */
        std::function<juce::String (const juce::URL&, const juce::String&, int)> transport {
            [] (const juce::URL& url, const juce::String& body, int timeoutMs) { return webRequest (url, body, timeoutMs); }
        };

        /** Asked after a check that got no valid answer: true when the transport cannot make
            requests at all on this system (no usable libcurl is installed), false when the
            failure may be the connection's or the server's. */
        std::function<bool()> cannotRequest;

        /** The public key that checks the feed's signature. */
        juce::RSAKey feedKey;

        /** The running version. */
        juce::String currentVersion { morvin::versionText };

        /** Time-out of the feed request, in milliseconds: the product's own unless a test
            shortens it. */
        int requestTimeoutMs = defaultRequestTimeoutMs;

        /** The current time in milliseconds since 1970-01-01 UTC. */
        std::function<juce::int64()> clock { [] { return juce::Time::currentTimeMillis(); } };

        /** An automatic check was already started in this process. */
        std::atomic<bool> dueStarted { false };

        /** A Status value; read without the lock while a check runs. */
        std::atomic<int> status { notChecked };

        /** The last check that fetched failed because this system cannot make requests at all
            (see cannotRequest); the status is then failed. */
        std::atomic<bool> cannotCheckOnThisSystem { false };

    private:
        bool offerJob (bool force);

        mutable std::mutex lock;
        UpdateInfo info;
        bool hasUpdate = false;

        JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateChecker)
        JUCE_DECLARE_NON_COPYABLE (UpdateChecker)
    };
}
