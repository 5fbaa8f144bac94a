// The search for a usable libcurl, against small fake builds under libcurl's file names: by path
// in this process, and through the library search path in a worker process that makes a whole
// update check. No fake talks to a network.
#include "services/Curl.h"
#include "tests/services/IsolatedFolders.h"

#include <gtest/gtest.h>

namespace
{
    using zarn::online::Curl;

    // The fakes' folder comes from a build-time definition; each fake sits in a subfolder named
    // for its kind ("old", "broken", "usable-gnutls" and so on) under libcurl's own file name.
    const juce::File fakes (MORVIN_FAKE_CURL_DIR);

    // Full path of one fake, e.g. fake ("old", "libcurl.so.4") gives <fakes>/old/libcurl.so.4; the
    // whole path is then handed to the search as a candidate name.
    juce::String fake (const char* folder, const char* file)
    {
        return fakes.getChildFile (folder).getChildFile (file).getFullPathName();
    }

    // Turns a search result into one comparable string: "none" when no library was loaded, "?"
    // when the library reports no version text, else the reported version such as
    // "8.0.0-fake-usable-gnutls".
    juce::String versionOf (const std::optional<Curl>& curl)
    {
        if (! curl.has_value())
            return "none";

        const auto* info = curl->version_info (CURLVERSION_NOW);
        return info != nullptr && info->version != nullptr ? juce::String (info->version) : juce::String ("?");
    }

    // Empty fixture so that both tests get FreshSettingsFolder's setup, which refuses to run
    // outside the isolated HOME and starts without a settings store.
    class CurlSearch : public morvin::test::FreshSettingsFolder
    {
    };
}

TEST_F (CurlSearch, EveryCandidateIsTriedUntilAUsableOneLoads)
{
    // A path that does not exist; the search must pass over it without a word in the log (see the
    // last log check).
    const auto missing = fakes.getChildFile ("nowhere/libcurl.so.4").getFullPathName();
    const auto old = fake ("old", "libcurl.so.4");
    const auto oldGnutls = fake ("old-gnutls", "libcurl-gnutls.so.4");
    const auto broken = fake ("broken", "libcurl.so.4");
    const auto usable = fake ("usable-gnutls", "libcurl-gnutls.so.4");

    struct Case
    {
        const char* what;
        juce::StringArray names;
        const char* loaded;
    };

    // Each case gives candidate names in search order and the version expected, "none" meaning
    // loadFirstUsable returned no value; in { usable, old } the search stops at usable, so old is
    // not reached in that case.
    const Case cases[] {
        { "a too old library first does not stop the search", { old, usable }, "8.0.0-fake-usable-gnutls" },
        { "nor does a missing one or one that fails to start", { missing, broken, usable }, "8.0.0-fake-usable-gnutls" },
        { "the first usable one wins", { usable, old }, "8.0.0-fake-usable-gnutls" },
        { "only too old libraries", { old, oldGnutls }, "none" },
        { "none there at all", { missing }, "none" },
        { "no candidates", {}, "none" },
    };

    // All six cases run in one process, and the log checks below read what they wrote together.
    for (const auto& c : cases)
        EXPECT_EQ (versionOf (Curl::loadFirstUsable (c.names)), c.loaded) << c.what;

    // Each library found but not used is named in the log with its reason.
    const auto log = zarn::log::file().loadFileAsString();
    // The log quotes each candidate name as it was given, here a full path, together with the 7.68
    // threshold.
    EXPECT_TRUE (log.contains ("Updates: " + old + " is older than libcurl 7.68; trying the next library")) << log;
    EXPECT_TRUE (log.contains ("Updates: " + oldGnutls + " is older than libcurl 7.68; trying the next library")) << log;
    EXPECT_TRUE (log.contains ("Updates: " + broken + " could not be initialised; trying the next library")) << log;
    EXPECT_TRUE (log.contains ("Updates: loaded " + usable + " (libcurl 8.0.0-fake-usable-gnutls)")) << log;
    // Only a file that is there but unusable is reported; a missing one leaves no line at all.
    EXPECT_FALSE (log.contains (missing)) << "a candidate that is not there is no news";
}

TEST_F (CurlSearch, ACheckWithoutAUsableLibcurlSaysThatUpdatesCannotBeCheckedHere)
{
    // The system's own candidate names, found first in the fake folders: libcurl.so.4 too old and
    // then either an old or a usable GnuTLS build.
    struct Case
    {
        const char* what;
        const char* gnutlsFolder;
        const char* loaded;
        const char* cannot;
        const char* message;
    };

    const Case cases[] {
        { "no usable library", "old-gnutls", "none", "1",
          "Updates cannot be checked on this system. Install libcurl 7.68 or later to check for updates." },
        { "the GnuTLS build after a too old plain one", "usable-gnutls", "8.0.0-fake-usable-gnutls", "0",
          "Could not check for updates. Check the connection and try again later." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // "old" comes first on the worker's search path, so libcurl.so.4 is found as the too-old
        // fake; the second folder decides which libcurl-gnutls.so.4 is found, e.g. "usable-gnutls"
        // gives the usable build.
        const auto searchPath = fakes.getChildFile ("old").getFullPathName() + ":" + fakes.getChildFile (c.gnutlsFolder).getFullPathName();

        juce::ChildProcess worker;
        // /usr/bin/env sets LD_LIBRARY_PATH only for the worker, leaving this process's own
        // library search unchanged.
        ASSERT_TRUE (worker.start (juce::StringArray { "/usr/bin/env", "LD_LIBRARY_PATH=" + searchPath, MORVIN_CURL_WORKER }));
        // At most 20000 ms; a hanging worker fails the test instead of blocking it.
        ASSERT_TRUE (worker.waitForProcessToFinish (20000));
        const auto output = worker.readAllProcessOutput();
        EXPECT_EQ (worker.getExitCode(), 0u) << output;

        juce::StringPairArray seen;

        // The worker prints key=value lines; each is split at its first '=', so a value containing
        // '=' keeps the rest, and lines without '=' are skipped.
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.containsChar ('='))
                seen.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));

        EXPECT_EQ (seen["loaded"], c.loaded) << output;
        // Both cases end in the same status, because even the usable fake refuses every handle;
        // only cannotCheckOnThisSystem and the message tell the cases apart.
        EXPECT_EQ (seen["status"], "3") << output;
        EXPECT_EQ (seen["cannotCheckOnThisSystem"], c.cannot) << output;
        EXPECT_EQ (seen["message"], c.message) << output;
    }

    // The log names the real cause.
    EXPECT_TRUE (zarn::log::file().loadFileAsString().contains (
        "Updates: no usable libcurl (7.68 or later) among libcurl.so.4, libcurl-gnutls.so.4; updates cannot be checked on this system"));
}
