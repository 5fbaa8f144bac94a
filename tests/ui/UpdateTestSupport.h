#pragma once

// An update feed that answers what the test says, for the editor's update notices.

#include "services/Settings.h"
#include "tests/services/OnlineTestSupport.h"
#include "tests/ui/EditorTestSupport.h"

namespace morvin_test
{
    /** The update feed answers with what the test says, signed with the test key. Afterwards the
        checker knows no update, its status is "not checked" again and the time of the last
        check is what it was. */
    struct StubFeed
    {
        StubFeed()
        {
            checker().feedKey = testKeys().publicKey;
            answer ({});
        }

        ~StubFeed()
        {
            jobsIdle();
            answer (signedFeedText ("1.0.3"));
            checker().check (true); // no update known any more
            checker().feedKey = savedKey;
            checker().status = 0;
            zarn::settings::write (zarn::settings::keys::lastUpdateCheck, savedLastCheck);
        }

        /** The feed's text for every request from now on; empty: no answer. */
        void answer (const juce::String& text)
        {
            checker().transport = [text] (const juce::URL&, const juce::String&, int) { return text; };
        }

        static zarn::online::UpdateChecker& checker() { return OfflineUpdates::checker(); }

        const juce::RSAKey savedKey = checker().feedKey;
        const juce::String savedLastCheck = zarn::settings::get()->getValue (zarn::settings::keys::lastUpdateCheck,
                                                                             zarn::settings::keys::lastUpdateCheckDefault);
        OfflineUpdates offline; // the transport goes back to answering nothing
    };
}
