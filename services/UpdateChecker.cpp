/*
 * Keeps a process-wide answer to whether a newer release exists, filled by fetching a signed JSON
 * feed. checkIfDue and checkNow run on the message thread and hand a closure to the update job
 * slot. On that slot, check throttles automatic fetches to one a day through a settings timestamp,
 * refuses addresses that are not https, validates the feed and stores the result under the mutex.
 * The closure then posts a change message back, and a weak reference drops that message if the
 * checker is gone.
 */
#include "services/UpdateChecker.h"

#include "services/Curl.h"
#include "services/JobThread.h"
#include "services/Log.h"
#include "services/Settings.h"
#include "services/SignedFeed.h"

namespace zarn::online
{
    namespace
    {
        // Feed properties: the product name, the latest version, its release text, a download
        // object holding the link under win, a notes array and a critical flag.
        const juce::Identifier productKey { "product" }, latestKey { "latest" }, releasedKey { "released" },
            downloadKey { "download" }, winKey { "win" }, notesKey { "notes" }, criticalKey { "critical" };
    }

    //==============================================================================
    UpdateChecker::UpdateChecker()
        : cannotRequest ([] { return Curl::isUnavailable(); }),
          feedKey (productFeedKey())
    {
    }

    UpdateChecker::~UpdateChecker()
    {
        // Clearing first means change messages still queued by finished jobs find no checker.
        masterReference.clear();
    }

    UpdateChecker& UpdateChecker::instance()
    {
        static UpdateChecker checker;
        return checker;
    }

    void UpdateChecker::checkIfDue()
    {
        if (! isEnabled())
            return;

        // The flag is set before the job is offered and stays set even if the slot refuses the
        // job, so at most one automatic start is tried per process.
        if (dueStarted.exchange (true))
            return;

        offerJob (false);
    }

    bool UpdateChecker::checkNow()
    {
        return offerJob (true);
    }

    bool UpdateChecker::offerJob (bool force)
    {
        // The weak reference is made here, on the message thread, and only read there again:
        // the posted call does nothing once the checker has gone.
        juce::WeakReference<UpdateChecker> self (this);

        return runJob (updateSlot, [this, self, force] {
            check (force);

            juce::MessageManager::callAsync ([self] {
                if (auto* checker = self.get())
                    checker->sendChangeMessage();
            });
        });
    }

    bool UpdateChecker::check (bool force)
    {
        const auto now = clock();

        if (! force)
        {
            // With now at 200,000,000 and a stored 150,000,000, the test is 150,000,000 >
            // 113,600,000, so the cached answer is returned without fetching.
            const auto last = settings::get()->getValue (settings::keys::lastUpdateCheck,
                                                         settings::keys::lastUpdateCheckDefault)
                                  .getLargeIntValue();

            // Written as "last > now - interval" rather than "now - last < interval": a
            // hand-edited value far in the past cannot overflow the subtraction.
            if (last > now - checkIntervalMs)
                return isUpdateAvailable();
        }

        // Written before fetching, so a failed or refused fetch also starts the next day-long
        // wait.
        settings::write (settings::keys::lastUpdateCheck, juce::String (now));

        // Only https is ever spoken, at the first address as at every redirect; an address of
        // any other kind in the settings is not fetched at all.
        const auto url = feedUrl();

        if (! isSafeHttpsUrl (url.toString (true)))
        {
            log::write ("Updates: the updateUrl setting is not an https address; no check made");
            cannotCheckOnThisSystem.store (false);
            status.store (failed);
            return isUpdateAvailable();
        }

        const auto response = transport != nullptr ? transport (url, {}, requestTimeoutMs) : juce::String();
        const auto doc = parseSigned (response, feedKey);

        if (doc.getDynamicObject() == nullptr || doc.getProperty (productKey, {}).toString() != "MORVIN")
        {
            // Only an empty answer together with a transport that cannot work at all marks the
            // system as unable. Every failure leaves the previous hasUpdate and info as they were.
            cannotCheckOnThisSystem.store (response.isEmpty() && cannotRequest != nullptr && cannotRequest());
            status.store (failed);
            return isUpdateAvailable();
        }

        cannotCheckOnThisSystem.store (false);

        UpdateInfo found;
        found.latest = doc.getProperty (latestKey, {}).toString();
        found.released = doc.getProperty (releasedKey, {}).toString();
        found.critical = (bool) doc.getProperty (criticalKey, {});

        const auto download = doc.getProperty (downloadKey, {});

        if (download.getDynamicObject() != nullptr)
            found.download = download.getProperty (winKey, {}).toString();

        const auto notes = doc.getProperty (notesKey, {});

        if (const auto* entries = notes.getArray())
            for (const auto& note : *entries)
                found.notes.add (note.toString());

        // Latest 1.0.4 against a running 1.0.3 compares as 1 and counts as newer; 1.0.3-beta
        // against 1.0.3 compares as 0 and does not.
        const auto newer = found.latest.isNotEmpty() && compareVersions (found.latest, currentVersion) > 0;

        {
            const std::lock_guard<std::mutex> guard (lock);
            hasUpdate = newer;
            // A result that is not newer clears info, so getInfo then returns an empty record.
            info = newer ? found : UpdateInfo {};
        }

        // Set after the lock is released, so a reader that sees updateAvailable finds info already
        // stored.
        status.exchange (newer ? updateAvailable : upToDate);
        return newer;
    }

    UpdateInfo UpdateChecker::getInfo() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return info;
    }

    bool UpdateChecker::isUpdateAvailable() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return hasUpdate;
    }

    bool UpdateChecker::takeCriticalNotice()
    {
        const auto copy = getInfo();

        if (isUpdateAvailable() && copy.critical)
        {
            // One key per version, the prefix followed by a version such as 1.0.4. Once that key
            // is written true, that version never gives the notice again, while a later critical
            // version gets a fresh key.
            const auto key = settings::keys::criticalShownPrefix + copy.latest;

            if (! settings::get()->getBoolValue (key, false))
            {
                settings::write (key, true);
                return true;
            }
        }

        return false;
    }

    bool UpdateChecker::isEnabled() const
    {
        return settings::keys::checkForUpdates.read();
    }

    void UpdateChecker::setEnabled (bool enabled)
    {
        settings::keys::checkForUpdates.write (enabled);
    }

    juce::URL UpdateChecker::feedUrl() const
    {
        return juce::URL (settings::get()->getValue (settings::keys::updateUrl, defaultFeedUrl));
    }
}
