#include "services/Log.h"
#include "services/Settings.h"
#include "tests/services/IsolatedFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using morvin::test::FreshSettingsFolder;
    namespace keys = zarn::settings::keys;

    class Settings : public FreshSettingsFolder
    {
    };

    std::unique_ptr<juce::XmlElement> parseSettingsFile()
    {
        return juce::parseXML (zarn::settings::file());
    }

    /** The "val" of the VALUE element named key in the settings file, or nothing. */
    std::optional<juce::String> storedText (const juce::String& key)
    {
        if (auto xml = parseSettingsFile())
            for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
                if (e->getStringAttribute ("name") == key)
                    return e->getStringAttribute ("val");

        return std::nullopt;
    }

    /** Sets an environment variable for one scope and restores the old value afterwards. */
    class ScopedEnvironment
    {
    public:
        ScopedEnvironment (const char* nameToSet, const char* value) : name (nameToSet)
        {
            if (const char* old = std::getenv (name))
                previous = old;

            if (value != nullptr)
                ::setenv (name, value, 1);
            else
                ::unsetenv (name);
        }

        ~ScopedEnvironment()
        {
            if (previous)
                ::setenv (name, previous->c_str(), 1);
            else
                ::unsetenv (name);
        }

    private:
        const char* name;
        std::optional<std::string> previous;
    };
}

TEST_F (Settings, EveryKeyReadsItsDefaultWhenNoFileExists)
{
    // The defaults of the settings table: tooltips and update checks on, everything else off,
    // "0" or empty.
    struct FlagCase
    {
        zarn::settings::Flag flag;
        const char* key;
        bool fallback;
    };

    const FlagCase flags[] = {
        { keys::checkForUpdates, "checkForUpdates", true },
        { keys::tooltips, "tooltips", true },
        { keys::presetKeepOpen, "presetKeepOpen", false },
        { keys::quickStartAtStartup, "quickStartAtStartup", false },
        { keys::quickStartShown, "quickStartShown", false },
        { keys::quickStartSeen, "quickStartSeen", false },
        { keys::showHiddenPresets, "showHiddenPresets", false },
    };

    for (const auto& c : flags)
    {
        SCOPED_TRACE (c.key);
        EXPECT_STREQ (c.flag.key, c.key);
        EXPECT_EQ (c.flag.fallback, c.fallback);
        EXPECT_EQ (c.flag.read(), c.fallback);
    }

    auto* store = zarn::settings::get();
    EXPECT_STREQ (keys::lastUpdateCheck, "lastUpdateCheck");
    EXPECT_EQ (store->getValue (keys::lastUpdateCheck, keys::lastUpdateCheckDefault), "0");
    EXPECT_EQ (store->getValue (keys::lastUpdateCheck, keys::lastUpdateCheckDefault).getLargeIntValue(), 0);

    EXPECT_STREQ (keys::updateUrl, "updateUrl");
    EXPECT_FALSE (store->containsKey (keys::updateUrl));

    EXPECT_STREQ (keys::criticalShownPrefix, "criticalShown_");
    EXPECT_FALSE (store->getBoolValue (juce::String (keys::criticalShownPrefix) + "1.0.4", false));

    for (const char* list : { keys::hiddenPresets, keys::favourites, keys::recentPresets })
        EXPECT_TRUE (store->getValue (list).isEmpty()) << list;

    EXPECT_STREQ (keys::hiddenPresets, "hiddenPresets");
    EXPECT_STREQ (keys::favourites, "favourites");
    EXPECT_STREQ (keys::recentPresets, "recentPresets");

    // Reading creates nothing on disk.
    EXPECT_FALSE (zarn::settings::folder().exists());
}

TEST_F (Settings, TheFirstChangeCreatesTheFoldersAndWritesAtOnce)
{
    keys::tooltips.write (false);

    // No timer, no shutdown: the file is on disk as soon as write returns.
    ASSERT_TRUE (zarn::settings::file().existsAsFile());
    EXPECT_EQ (storedText ("tooltips"), juce::String ("0"));

    zarn::settings::write (keys::lastUpdateCheck, (juce::int64) 1'800'000'000'123);
    EXPECT_EQ (storedText ("lastUpdateCheck"), juce::String ("1800000000123"));

    zarn::settings::write (keys::favourites, juce::StringArray { "F:Tape Slap", "U:Mine" }.joinIntoString ("\n"));
    EXPECT_EQ (storedText ("favourites"), juce::String ("F:Tape Slap\nU:Mine"));

    keys::presetKeepOpen.write (true);
    EXPECT_EQ (storedText ("presetKeepOpen"), juce::String ("1"));
}

TEST_F (Settings, TheFileHasTheFrameworkPropertiesForm)
{
    keys::quickStartShown.write (true);
    zarn::settings::write ("someKey", "some text & <more>");

    auto xml = parseSettingsFile();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    EXPECT_EQ (xml->getNumAttributes(), 0);
    ASSERT_EQ (xml->getNumChildElements(), 2);

    juce::StringPairArray seen;

    for (auto* e : xml->getChildIterator())
    {
        EXPECT_EQ (e->getTagName(), "VALUE");
        ASSERT_EQ (e->getNumAttributes(), 2);
        EXPECT_EQ (e->getAttributeName (0), "name");
        EXPECT_EQ (e->getAttributeName (1), "val");
        EXPECT_EQ (e->getNumChildElements(), 0);
        seen.set (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
    }

    EXPECT_EQ (seen["quickStartShown"], "1");
    EXPECT_EQ (seen["someKey"], "some text & <more>");

    // UTF-8 XML with the usual declaration, so other tools and older versions read it too.
    EXPECT_TRUE (zarn::settings::file().loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

TEST_F (Settings, TheFileHoldsTheSameBytesAsTheFrameworksPropertiesFileWrites)
{
    // Earlier versions wrote the file through the framework's properties file; every version
    // reads what any other wrote. The same values in the same order give the same bytes, an XML
    // value stored as a child element included.
    const std::pair<const char*, juce::String> values[] {
        { "tooltips", "0" },
        { "favourites", "F:Tape Slap\nU:Mine & \"Yours\" <3>" },
        { "markup", "<STATE a=\"1\"><X b=\"2\"/></STATE>" },
        { "long", juce::String::repeatedString ("wrapped past sixty characters ", 4) },
        { "lastUpdateCheck", "1800000000123" },
    };

    const auto frameworkFile = zarn::settings::folder().getSiblingFile ("framework.xml");

    {
        juce::PropertiesFile framework (frameworkFile, zarn::settings::options());

        for (const auto& [key, value] : values)
        {
            zarn::settings::write (key, value);
            framework.setValue (key, value);
        }
    }

    juce::MemoryBlock ours, theirs;
    ASSERT_TRUE (zarn::settings::file().loadFileAsData (ours));
    ASSERT_TRUE (frameworkFile.loadFileAsData (theirs));
    EXPECT_EQ (ours, theirs) << ours.toString() << "\n---\n"
                             << theirs.toString();

    const auto xml = parseSettingsFile();
    ASSERT_NE (xml, nullptr);
    const auto* markup = xml->getChildByAttribute ("name", "markup");
    ASSERT_NE (markup, nullptr);
    EXPECT_FALSE (markup->hasAttribute ("val"));
    ASSERT_NE (markup->getChildByName ("STATE"), nullptr) << "an XML value is stored as a child element";

    zarn::settings::release();
    EXPECT_EQ (zarn::settings::get()->getValue ("markup"), values[2].second);
    EXPECT_EQ (zarn::settings::get()->getValue ("favourites"), values[1].second);
}

TEST_F (Settings, SettingAnUnchangedValueLeavesTheFileUntouched)
{
    keys::showHiddenPresets.write (true);
    const auto f = zarn::settings::file();

    // Backdate the file so that any rewrite shows in its modification time.
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    ASSERT_TRUE (f.setLastModificationTime (old));
    const auto stamp = f.getLastModificationTime();

    keys::showHiddenPresets.write (true);
    zarn::settings::write ("showHiddenPresets", "1");
    EXPECT_EQ (f.getLastModificationTime(), stamp);

    keys::showHiddenPresets.write (false);
    EXPECT_GT (f.getLastModificationTime(), stamp);
    EXPECT_EQ (storedText ("showHiddenPresets"), juce::String ("0"));
}

TEST_F (Settings, ValuesAndUnknownKeysSurviveARestart)
{
    writeSettingsFile ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<PROPERTIES>\n"
                       "  <VALUE name=\"fromAnOlderVersion\" val=\"kept\"/>\n"
                       "  <VALUE name=\"tooltips\" val=\"0\"/>\n"
                       "  <VALUE name=\"markup\"><STATE a=\"1\"><X/></STATE></VALUE>\n"
                       "</PROPERTIES>\n");

    // A value that is itself XML is stored as the VALUE's child and read back as its text.
    EXPECT_EQ (zarn::settings::get()->getValue ("markup"), "<STATE a=\"1\"><X/></STATE>");

    EXPECT_FALSE (keys::tooltips.read());
    keys::quickStartAtStartup.write (true);
    EXPECT_EQ (storedText ("fromAnOlderVersion"), juce::String ("kept"));
    EXPECT_EQ (zarn::settings::get()->getValue ("markup"), "<STATE a=\"1\"><X/></STATE>");

    zarn::settings::release();

    // A new store (the next host session) reads what the last one wrote.
    EXPECT_FALSE (keys::tooltips.read());
    EXPECT_TRUE (keys::quickStartAtStartup.read());
    EXPECT_EQ (zarn::settings::get()->getValue ("fromAnOlderVersion"), "kept");
    EXPECT_FALSE (zarn::settings::setAsideFile().exists());
}

TEST_F (Settings, KeysAreCaseSensitive)
{
    writeSettingsFile ("<PROPERTIES><VALUE name=\"Tooltips\" val=\"0\"/></PROPERTIES>");

    EXPECT_TRUE (keys::tooltips.read());
    keys::tooltips.write (false);
    EXPECT_EQ (storedText ("Tooltips"), juce::String ("0"));
    EXPECT_EQ (storedText ("tooltips"), juce::String ("0"));
}

TEST_F (Settings, BoolsReadTrueOnlyForANonZeroLeadingInteger)
{
    struct Case
    {
        const char* stored;
        bool expected;
    };

    // clang-format off
    const Case cases[] = {
        { "1", true }, { "0", false }, { "7", true }, { "-2", true }, { "12abc", true },
        { "true", false }, { "yes", false }, { "", false }, { "0x1", false },
    };
    // clang-format on

    juce::String text ("<PROPERTIES>");

    for (int i = 0; i < (int) std::size (cases); ++i)
        text << "<VALUE name=\"flag" << i << "\" val=\"" << cases[i].stored << "\"/>";

    writeSettingsFile (text + "</PROPERTIES>");

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].stored);
        // The opposite default shows that the stored text, not the default, decided.
        EXPECT_EQ (zarn::settings::get()->getBoolValue ("flag" + juce::String (i), ! cases[i].expected), cases[i].expected);
    }
}

TEST_F (Settings, AnUnreadableFileIsKeptAsideAndDefaultsLoad)
{
    struct Case
    {
        const char* what;
        const char* text;
    };

    const Case cases[] = {
        { "cut off mid-element", "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"favourites\" val=\"F:Tape" },
        { "another root element", "<SOMETHING><VALUE name=\"tooltips\" val=\"0\"/></SOMETHING>" },
        { "not XML at all", "\x01\x02garbage" },
        { "empty", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startFromSettingsFile (c.text);

        EXPECT_TRUE (keys::tooltips.read());
        EXPECT_TRUE (zarn::log::file().loadFileAsString().contains ("settings.xml could not be read; kept it as settings.xml.bad"));

        // The old file is moved aside before anything is written, byte for byte.
        EXPECT_FALSE (zarn::settings::file().exists());
        ASSERT_TRUE (zarn::settings::setAsideFile().existsAsFile());
        EXPECT_EQ (zarn::settings::setAsideFile().loadFileAsString(), juce::String (c.text));
        EXPECT_EQ (zarn::settings::setAsideFile().getFileName(), "settings.xml.bad");

        keys::tooltips.write (false);
        EXPECT_EQ (storedText ("tooltips"), juce::String ("0"));
        EXPECT_EQ (zarn::settings::setAsideFile().loadFileAsString(), juce::String (c.text));
    }
}

TEST_F (Settings, AHostileFileIsRefusedUnparsedAndKeptAside)
{
    // What a hand edit can leave that the parser must never see: it recurses once per nested
    // element, reads every byte of a huge file and expands declared entities.
    const juce::String head ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                             "  <VALUE name=\"tooltips\" val=\"0\"/>\n");

    juce::String manyKeys (head);
    for (int i = 0; i < 3000; ++i)
        manyKeys << "  <VALUE name=\"k" << i << "\" val=\"" << i << "\"/>\n";

    struct Case
    {
        const char* what;
        juce::String text;
        juce::int64 sparseBytes = 0; // > 0: a file of this size, holes after the text
    };

    const Case cases[] = {
        { "30 000 nested elements",
          head + "  <VALUE name=\"x\">" + juce::String::repeatedString ("<a>", 30000)
              + juce::String::repeatedString ("</a>", 30000) + "</VALUE>\n</PROPERTIES>\n" },
        { "a 200 MB file", head + "</PROPERTIES>\n", 200LL * 1024 * 1024 },
        { "an entity declaration",
          "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES [<!ENTITY a \"aaaaaaaaaa\">]>\n"
          "<PROPERTIES><VALUE name=\"tooltips\" val=\"&a;\"/></PROPERTIES>\n" },
        { "3000 keys", manyKeys + "</PROPERTIES>\n" },
        { "120 000 elements with names of their own, 4 levels, within the size limit", head + "  <VALUE name=\"x\"><L>" + [] {
             // Names of three characters, a letter first: 720 kB of elements.
             const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
             const std::string rest = letters + "0123456789_";
             std::string elements; // (appending to a juce::String copies it whole each time)

             for (size_t i = 0; i < 120000; ++i)
                 elements += std::string ("<") + letters[i % letters.size()] + rest[(i / letters.size()) % rest.size()]
                             + rest[i / (letters.size() * rest.size())] + "/>";

             return juce::String (elements);
         }() + "</L></VALUE>\n</PROPERTIES>\n" },
        { "one element past the limit", head + "  <VALUE name=\"x\"><L>" + juce::String::repeatedString ("<e/>", 4093) + "</L></VALUE>\n</PROPERTIES>\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startFromSettingsFile (c.text);

        if (c.sparseBytes > 0)
        {
            ASSERT_EQ (::truncate (zarn::settings::file().getFullPathName().toRawUTF8(), (off_t) c.sparseBytes), 0);
        }

        const auto bytesBefore = zarn::settings::file().getSize();

        // Defaults, not the file's "tooltips" 0; the file kept aside whole, and the reason logged.
        EXPECT_TRUE (keys::tooltips.read());
        EXPECT_FALSE (zarn::settings::file().exists());
        ASSERT_TRUE (zarn::settings::setAsideFile().existsAsFile());
        EXPECT_EQ (zarn::settings::setAsideFile().getSize(), bytesBefore);
        EXPECT_TRUE (zarn::log::file().loadFileAsString().contains ("; kept it as settings.xml.bad and started from the defaults"));

        // The store works from there on.
        keys::tooltips.write (false);
        EXPECT_EQ (storedText ("tooltips"), juce::String ("0"));
    }

    // Just inside the limits: read as usual. The root, two VALUEs, one L and 4092 e: 4096 elements.
    startFromSettingsFile (head + "  <VALUE name=\"x\"><L>" + juce::String::repeatedString ("<e/>", 4092) + "</L></VALUE>\n</PROPERTIES>\n");
    EXPECT_FALSE (keys::tooltips.read());
    EXPECT_FALSE (zarn::settings::setAsideFile().exists());

    juce::String fewerKeys (head);
    for (int i = 0; i < 2000; ++i)
        fewerKeys << "  <VALUE name=\"k" << i << "\" val=\"" << i << "\"/>\n";
    startFromSettingsFile (fewerKeys + "</PROPERTIES>\n");

    EXPECT_FALSE (keys::tooltips.read());
    EXPECT_EQ (zarn::settings::get()->getValue ("k1999"), "1999");
    EXPECT_FALSE (zarn::settings::setAsideFile().exists());
}

namespace
{
    /** What a settings worker run with a time limit did. */
    struct WorkerRun
    {
        bool finished = false;
        juce::uint32 exitCode = 0;
        juce::String output;
    };

    /** Runs the settings worker with these arguments in a child process, so that a hang or a
        crash there fails the test instead of stopping it: a worker still running after the
        limit is killed. */
    WorkerRun runWorker (const juce::StringArray& arguments, int limitMs = 20000)
    {
        juce::StringArray command { MORVIN_SETTINGS_WORKER };
        command.addArray (arguments);

        juce::ChildProcess child;
        WorkerRun run;

        if (! child.start (command))
            return run;

        run.finished = child.waitForProcessToFinish (limitMs);

        if (! run.finished)
        {
            child.kill();
            return run;
        }

        run.exitCode = child.getExitCode();
        run.output = child.readAllProcessOutput();
        return run;
    }

    bool isFifo (const juce::File& f)
    {
        struct stat info
        {};
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
    }

    /** A non-empty folder where the file would be kept aside: nothing can be renamed onto it. */
    void blockSetAside()
    {
        ASSERT_TRUE (zarn::settings::setAsideFile().getChildFile ("keep.txt").create().wasOk());
    }
}

TEST_F (Settings, WhatStandsInTheFilesPlaceNeverHangsOrCrashesAndIsNeverParsed)
{
    // Run in a worker process each: before the mend, a FIFO hung the host (the framework's
    // properties file opened it and waited for a writer), and a refused file that could not be
    // kept aside went to the framework's parser unchecked: 30 000 levels crashed it and a
    // document type naming a FIFO hung it.
    const juce::String deep = "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"tooltips\" val=\"0\"/><VALUE name=\"x\">"
                              + juce::String::repeatedString ("<a>", 30000) + juce::String::repeatedString ("</a>", 30000)
                              + "</VALUE></PROPERTIES>\n";
    const auto fifoElsewhere = zarn::settings::folder().getSiblingFile ("elsewhere.fifo");
    const juce::String typeNamingAFifo = "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES [<!ENTITY e SYSTEM \""
                                         + fifoElsewhere.getFullPathName() + "\">]>\n"
                                                                             "<PROPERTIES><VALUE name=\"tooltips\" val=\"&e;\"/></PROPERTIES>\n";

    enum class Thing
    {
        fifo,
        folder,
        text
    };

    struct Case
    {
        const char* what;
        Thing thing;
        juce::String text;
        bool keptAside;
    };

    const Case cases[] {
        { "a FIFO", Thing::fifo, {}, true },
        { "a FIFO that cannot be kept aside", Thing::fifo, {}, false },
        { "a folder", Thing::folder, {}, true },
        { "30 000 levels that cannot be kept aside", Thing::text, deep, false },
        { "a document type naming a FIFO, that cannot be kept aside", Thing::text, typeNamingAFifo, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        zarn::settings::release();
        zarn::settings::folder().getParentDirectory().deleteRecursively();
        ASSERT_TRUE (zarn::settings::folder().createDirectory().wasOk());
        ASSERT_EQ (::mkfifo (fifoElsewhere.getFullPathName().toRawUTF8(), 0600), 0);

        const auto target = zarn::settings::file();

        switch (c.thing)
        {
            case Thing::fifo: ASSERT_EQ (::mkfifo (target.getFullPathName().toRawUTF8(), 0600), 0); break;
            case Thing::folder: ASSERT_TRUE (target.getChildFile ("inside.txt").create().wasOk()); break;
            case Thing::text: ASSERT_TRUE (target.replaceWithText (c.text, false, false, nullptr)); break;
        }

        if (! c.keptAside)
            blockSetAside();

        const auto run = runWorker ({ "open" });
        ASSERT_TRUE (run.finished) << "the store hung";
        EXPECT_EQ (run.exitCode, 0u) << run.output;

        // Defaults, not the file's "tooltips" 0, whether or not the file could be kept aside.
        EXPECT_TRUE (run.output.contains ("tooltips=1")) << run.output;
        const auto log = zarn::log::file().loadFileAsString();

        if (c.keptAside)
        {
            // Out of the way, renamed and nothing else; the change is written to a new file.
            EXPECT_TRUE (run.output.contains ("pending=0")) << run.output;
            EXPECT_TRUE (log.contains ("; kept it as settings.xml.bad and started from the defaults")) << log;
            EXPECT_TRUE (c.thing != Thing::fifo || isFifo (zarn::settings::setAsideFile()));
            EXPECT_TRUE (c.thing != Thing::folder || zarn::settings::setAsideFile().getChildFile ("inside.txt").existsAsFile());
            EXPECT_TRUE (target.existsAsFile());
            EXPECT_EQ (storedText ("presetKeepOpen"), juce::String ("1"));
        }
        else
        {
            // Left where it was, untouched; the change stays in memory.
            EXPECT_TRUE (run.output.contains ("pending=1")) << run.output;
            EXPECT_TRUE (log.contains ("could not be kept aside as settings.xml.bad; left it unread, the settings run on the defaults in memory")) << log;
            EXPECT_TRUE (c.thing != Thing::fifo || isFifo (target));
            EXPECT_TRUE (c.thing != Thing::text || target.loadFileAsString() == c.text);
        }
    }
}

TEST_F (Settings, AFileInAReadOnlyFolderIsNeverParsedWhenItCannotBeKeptAside)
{
    // 30 000 levels in a folder that the plug-in may read but not change. The worker runs as
    // an ordinary user (root may write anywhere), which must be able to reach the folder and
    // write the log beside it.
    const juce::String deep = "<PROPERTIES><VALUE name=\"tooltips\" val=\"0\"/><VALUE name=\"x\">"
                              + juce::String::repeatedString ("<a>", 30000) + juce::String::repeatedString ("</a>", 30000)
                              + "</VALUE></PROPERTIES>\n";
    writeSettingsFile (deep);

    const auto folder = zarn::settings::folder();
    const auto logs = zarn::log::folder();
    ASSERT_TRUE (logs.createDirectory().wasOk());
    ASSERT_EQ (::chmod (logs.getFullPathName().toRawUTF8(), 0777), 0);

    for (auto dir = folder.getParentDirectory(); dir.getFileName() != "" && dir != juce::File ("/"); dir = dir.getParentDirectory())
    {
        ASSERT_EQ (::chmod (dir.getFullPathName().toRawUTF8(), 0755), 0) << dir.getFullPathName();

        if (dir.getFileName().startsWith ("morvin-test."))
            break;
    }

    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);

    const auto run = runWorker ({ "open", "unprivileged" });
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);

    ASSERT_TRUE (run.finished) << "the store hung";
    EXPECT_EQ (run.exitCode, 0u) << run.output;
    EXPECT_TRUE (run.output.contains ("tooltips=1")) << run.output;
    EXPECT_TRUE (run.output.contains ("pending=1")) << run.output;
    EXPECT_EQ (zarn::settings::file().loadFileAsString(), deep);
    EXPECT_FALSE (zarn::settings::setAsideFile().exists());
    EXPECT_TRUE (zarn::log::file().loadFileAsString().contains ("could not be kept aside as settings.xml.bad; left it unread"));
}

TEST_F (Settings, WritersAndReadersInOtherProcessesNeverSetAValidFileAside)
{
    // Other modules and hosts replace the file while this one reads it. Each write replaces the
    // file whole, so every read finds one whole version: never one to set aside, and the lists
    // that every version carries are never lost.
    zarn::settings::write (keys::favourites, "F:Tape Slap\nU:Mine");
    zarn::settings::write (keys::hiddenPresets, "Dark Room");
    zarn::settings::write (keys::recentPresets, "U:Mine\nF:Tape Slap\nF:Dark Room");
    zarn::settings::release();

    const juce::String worker (MORVIN_SETTINGS_WORKER);
    const juce::StringArray commands[] = {
        { worker, "write", "writerA", "2000" },
        { worker, "write", "writerB", "2000" },
        { worker, "read", "1000" },
        { worker, "read", "1000" },
    };

    std::vector<std::unique_ptr<juce::ChildProcess>> workers;

    for (const auto& command : commands)
    {
        workers.push_back (std::make_unique<juce::ChildProcess>());
        ASSERT_TRUE (workers.back()->start (command)) << command.joinIntoString (" ");
    }

    for (size_t i = 0; i < workers.size(); ++i)
    {
        const auto output = workers[i]->readAllProcessOutput();
        ASSERT_TRUE (workers[i]->waitForProcessToFinish (60000));
        EXPECT_EQ (workers[i]->getExitCode(), 0u) << commands[i].joinIntoString (" ") << "\n"
                                                  << output;
    }

    EXPECT_FALSE (zarn::settings::setAsideFile().exists());
    EXPECT_FALSE (zarn::log::file().loadFileAsString().contains ("kept it as"));
    EXPECT_EQ (storedText (keys::favourites), juce::String ("F:Tape Slap\nU:Mine"));
    EXPECT_EQ (storedText (keys::hiddenPresets), juce::String ("Dark Room"));

    // Neither writer's last value was lost to the other's.
    const auto last = juce::String (1999) + juce::String::repeatedString ("=", 1999 % 61);
    EXPECT_EQ (storedText ("writerA"), last);
    EXPECT_EQ (storedText ("writerB"), last);
}

TEST_F (Settings, ConcurrentWritersAllLand)
{
    // The message thread and the update job both write; every write rewrites the whole file
    // under the store's lock, so the last file holds every key.
    constexpr int threads = 4;
    constexpr int keysPerThread = 25;
    std::vector<std::thread> writers;

    for (int t = 0; t < threads; ++t)
        writers.emplace_back ([t] {
            for (int k = 0; k < keysPerThread; ++k)
                zarn::settings::write ("key" + juce::String (t) + "_" + juce::String (k), t * 1000 + k);
        });

    for (auto& w : writers)
        w.join();

    auto xml = parseSettingsFile();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), threads * keysPerThread);

    for (int t = 0; t < threads; ++t)
        for (int k = 0; k < keysPerThread; ++k)
            EXPECT_EQ (storedText ("key" + juce::String (t) + "_" + juce::String (k)), juce::String (t * 1000 + k));
}

TEST_F (Settings, AnotherModulesChangeIsSeenAtTheNextReadAndKeptByTheNextWrite)
{
    // An older module (the framework's properties file, as earlier versions used it) writes its
    // whole copy of the file. This store sees that change at its next read, and its own next
    // change leaves it in place.
    keys::tooltips.write (false);
    juce::PropertiesFile other (zarn::settings::file(), zarn::settings::options());
    EXPECT_FALSE (other.getBoolValue ("tooltips", true));

    other.setValue ("presetKeepOpen", true);
    EXPECT_EQ (storedText ("presetKeepOpen"), juce::String ("1"));
    EXPECT_TRUE (keys::presetKeepOpen.read());

    keys::quickStartSeen.write (true);
    EXPECT_EQ (storedText ("quickStartSeen"), juce::String ("1"));
    EXPECT_EQ (storedText ("presetKeepOpen"), juce::String ("1"));
    EXPECT_EQ (storedText ("tooltips"), juce::String ("0"));

    auto xml = parseSettingsFile();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
}

TEST_F (Settings, TwoStoresInOneProcessChangingDifferentKeysLoseNothing)
{
    // The VST3 and the CLAP module in one host: each module has its store over the same file.
    // One records recent presets, the other favourites, each many times, in turn; one of them
    // was opened before the other had written anything.
    zarn::settings::Store other (zarn::settings::file());
    ASSERT_FALSE (other.containsKey (keys::favourites));

    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE (round);
        const auto favourites = "F:Tape Slap\nU:Mine " + juce::String (round);
        const auto recent = "U:Recent " + juce::String (round) + "\nF:Dark Room";

        zarn::settings::write (keys::favourites, favourites);
        other.setValue (keys::recentPresets, recent);

        if (round % 50 == 0)
            other.setValue ("otherOnly" + juce::String (round), round);

        ASSERT_EQ (storedText (keys::favourites), favourites);
        ASSERT_EQ (storedText (keys::recentPresets), recent);

        // Each sees the other's change at its next read.
        other.refresh();
        ASSERT_EQ (other.getValue (keys::favourites), favourites);
        ASSERT_EQ (zarn::settings::get()->getValue (keys::recentPresets), recent);
    }

    EXPECT_FALSE (other.needsToBeSaved());
    EXPECT_FALSE (zarn::settings::get()->needsToBeSaved());

    for (int round = 0; round < 200; round += 50)
        EXPECT_EQ (storedText ("otherOnly" + juce::String (round)), juce::String (round));

    // A key one store removes goes from the file, and the other one's keys stay.
    other.removeValue ("otherOnly0");
    EXPECT_EQ (storedText ("otherOnly0"), std::nullopt);
    EXPECT_FALSE (zarn::settings::get()->containsKey ("otherOnly0"));
    EXPECT_EQ (storedText ("otherOnly50"), juce::String ("50"));
    EXPECT_TRUE (storedText (keys::favourites).has_value());
}

TEST_F (Settings, TwoProcessesChangingDifferentListsManyTimesLoseNothing)
{
    // Two hosts, each with the plug-in open: one keeps recording recent presets, the other keeps
    // changing favourites, while this process changes a flag of its own. Every writer's last
    // value is in the file at the end.
    keys::tooltips.write (false);

    const juce::String worker (MORVIN_SETTINGS_WORKER);
    constexpr int rounds = 400;
    const juce::StringArray commands[] = {
        { worker, "write", keys::favourites, juce::String (rounds) },
        { worker, "write", keys::recentPresets, juce::String (rounds) },
    };

    std::vector<std::unique_ptr<juce::ChildProcess>> workers;

    for (const auto& command : commands)
    {
        workers.push_back (std::make_unique<juce::ChildProcess>());
        ASSERT_TRUE (workers.back()->start (command)) << command.joinIntoString (" ");
    }

    for (int round = 0; round < rounds; ++round)
        zarn::settings::write ("mine", round);

    for (size_t i = 0; i < workers.size(); ++i)
    {
        const auto output = workers[i]->readAllProcessOutput();
        ASSERT_TRUE (workers[i]->waitForProcessToFinish (60000));
        EXPECT_EQ (workers[i]->getExitCode(), 0u) << commands[i].joinIntoString (" ") << "\n"
                                                  << output;
    }

    // The worker's value in its last round: the round number and round % 61 equals signs.
    const auto last = juce::String (rounds - 1) + juce::String::repeatedString ("=", (rounds - 1) % 61);
    EXPECT_EQ (storedText (keys::favourites), last);
    EXPECT_EQ (storedText (keys::recentPresets), last);
    EXPECT_EQ (storedText ("mine"), juce::String (rounds - 1));
    EXPECT_EQ (storedText ("tooltips"), juce::String ("0"));
    EXPECT_FALSE (zarn::settings::setAsideFile().exists());

    // This process sees the others' last values at its next read.
    EXPECT_EQ (zarn::settings::get()->getValue (keys::favourites), last);
}

TEST_F (Settings, TheFolderFollowsXdgConfigHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto xdg = home.getChildFile ("elsewhere");
    xdg.deleteRecursively();

    {
        ScopedEnvironment env ("XDG_CONFIG_HOME", xdg.getFullPathName().toRawUTF8());
        EXPECT_EQ (zarn::settings::folder(), xdg.getChildFile ("Zarn DSP").getChildFile ("MORVIN"));
        EXPECT_EQ (zarn::settings::file(), zarn::settings::folder().getChildFile ("settings.xml"));
        EXPECT_FALSE (xdg.exists()); // computing the place creates nothing

        zarn::settings::release();
        keys::tooltips.write (false);
        EXPECT_TRUE (xdg.getChildFile ("Zarn DSP/MORVIN/settings.xml").existsAsFile());
        zarn::settings::release();
        xdg.deleteRecursively();
    }

    const auto fallback = home.getChildFile (".config/Zarn DSP/MORVIN");

    for (const char* value : { static_cast<const char*> (nullptr), "", "relative/config" })
    {
        SCOPED_TRACE (value == nullptr ? "unset" : value);
        ScopedEnvironment env ("XDG_CONFIG_HOME", value);
        EXPECT_EQ (zarn::settings::folder(), fallback);
    }
}

TEST_F (Settings, AReleasedStoreIsReadAgainFromDisk)
{
    keys::tooltips.write (false);
    EXPECT_FALSE (keys::tooltips.read());

    // Another module changed the file meanwhile: the next read sees it, and so does a new store.
    juce::PropertiesFile other (zarn::settings::file(), zarn::settings::options());
    other.setValue ("tooltips", true);
    EXPECT_TRUE (keys::tooltips.read());

    other.setValue ("tooltips", false);
    zarn::settings::release();
    EXPECT_FALSE (keys::tooltips.read());
}

TEST_F (Settings, AFolderThatCannotBeMadeKeepsValuesInMemory)
{
    // A plain file where the "Zarn DSP" folder belongs: the folder cannot be created (this holds
    // even for root, unlike file permissions).
    const auto blocker = zarn::settings::folder().getParentDirectory();
    ASSERT_TRUE (blocker.replaceWithText ("in the way"));

    keys::tooltips.write (false);
    zarn::settings::write (keys::favourites, "F:Tape Slap");

    EXPECT_FALSE (zarn::settings::file().exists());
    EXPECT_FALSE (keys::tooltips.read());
    EXPECT_EQ (zarn::settings::get()->getValue (keys::favourites), "F:Tape Slap");
    EXPECT_TRUE (zarn::settings::get()->needsToBeSaved()); // retried on the next change or release

    // Once the way is clear, the next change writes everything that was kept.
    ASSERT_TRUE (blocker.deleteFile());
    keys::presetKeepOpen.write (true);
    EXPECT_EQ (storedText ("tooltips"), juce::String ("0"));
    EXPECT_EQ (storedText ("favourites"), juce::String ("F:Tape Slap"));
    EXPECT_EQ (storedText ("presetKeepOpen"), juce::String ("1"));
}
