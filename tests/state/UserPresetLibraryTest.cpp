/*
 * Exercises the user preset library against a real presets folder on disk: how wanted names become
 * legal file names, what each save returns, how the listing is ordered and filtered, how the
 * cached listing notices changes, and what rename, delete and meta edits do to the files, the
 * favourites and recent lists and the trash. Each test starts from the fixture's state and builds
 * on its own earlier steps, so the order of calls inside a test matters. Failure cases are forced
 * with a plain file where a folder should be, a zero file-size limit, and a child process killed
 * in the middle of a save.
 */
#include "services/Trash.h"
#include "state/PresetFile.h"
#include "state/PresetValues.h"
#include "state/PresetLists.h"
#include "tests/state/LibraryFixture.h"

#include <chrono>
#include <csignal>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace p = sundrel::presets;

using UserPresetLibrary = LibraryTest;

// Outer spaces and trailing dots go, characters such as colon, quote, slash and question mark are
// dropped, and reserved device names give an empty result in any letter case. A longer word that
// only starts like one ("con 2", "LPT10") stays.
TEST_F (UserPresetLibrary, LegalNames)
{
    // clang-format off
    struct Case { const char* wanted; const char* legal; };
    // Slashes are dropped but the dots between them stay, so "../../etc" becomes "....etc": no
    // separator survives to climb out of the folder. A lone ".." and a name starting with "~" come
    // out empty.
    const Case cases[] {
        { "  Warm Tape.  ", "Warm Tape" }, { "Dub: \"Deep\" / Wide?", "Dub Deep  Wide" },
        { "????", "" }, { "....", "" }, { "LPT1", "" }, { "nul", "" }, { "Con", "" },
        { "con 2", "con 2" }, { "LPT10", "LPT10" }, { "Lead. . .", "Lead" },
        { "line\nfeed\ttab", "linefeedtab" }, { "~home", "" }, { "../../etc", "....etc" }, { "..", "" },
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ (p::legalPresetName (juce::String::fromUTF8 (c.wanted)), juce::String::fromUTF8 (c.legal)) << c.wanted;

    // A long name of four-byte characters is cut so that it still fits a file name.
    juce::String wide;
    // 120 four-byte characters make 480 UTF-8 bytes, far beyond the 255 bytes a Linux file name
    // may take.
    for (int i = 0; i < 120; ++i)
        wide << juce::String::fromUTF8 ("\xf0\x9f\x8e\xb8");
    const auto legal = p::legalPresetName (wide);
    // The extension ".morvin" takes 7 bytes and the temporary file's suffix 13, so the legal name
    // may hold at most 255 - 20 = 235 bytes. The cut must also fall between characters, or the
    // name would not stay valid UTF-8.
    EXPECT_LE (legal.getNumBytesAsUTF8() + 7 + 13, 255u) << "room for the extension and the temporary file's suffix";
    EXPECT_TRUE (legal.isNotEmpty());
    juce::String saved;
    // The cut name must be usable for a real save, not just short enough on paper.
    EXPECT_EQ (p::saveUserPreset (preset (wide), false, saved), morvin::SaveResult::saved);
}

TEST_F (UserPresetLibrary, NamesDropTheInvisibleCharactersThatChangeHowTheyShow)
{
    // A right-to-left override makes the rest of a name show reversed ("Dub " + RLO + "evol"
    // shows as "Dub love"); marks, isolates, zero-width characters and byte order marks hide
    // inside a name that looks like another. Like control characters, they are dropped; visible letters of any script stay.
    // clang-format off
    struct Case { const char* what; const char* wanted; const char* legal; };
    // Literals are split wherever a letter follows a hex escape: without the split, C++ would read
    // that letter as part of the escape's value.
    const Case cases[] {
        { "right-to-left override", "Dub \xe2\x80\xae" "evol", "Dub evol" },
        { "left-to-right override and pop", "\xe2\x80\xad" "Tape\xe2\x80\xac", "Tape" },
        { "embeddings", "\xe2\x80\xaa" "a\xe2\x80\xab" "b", "ab" },
        { "isolates", "\xe2\x81\xa6" "a\xe2\x81\xa7" "b\xe2\x81\xa8" "c\xe2\x81\xa9", "abc" },
        { "direction marks", "\xe2\x80\x8e" "Lead\xe2\x80\x8f\xd8\x9c", "Lead" },
        { "zero-width space, non-joiner, joiner and word joiner", "Sl\xe2\x80\x8b" "a\xe2\x80\x8c" "p\xe2\x80\x8d" "b\xe2\x81\xa0" "ack", "Slapback" },
        { "byte order mark inside and in front", "\xef\xbb\xbf" "Warm\xef\xbb\xbf" "Tape", "WarmTape" },
        { "soft hyphen", "Ping\xc2\xad" "Pong", "PingPong" },
        { "line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "abc" },
        { "C1 control characters", "a\xc2\x85" "b\xc2\x9b" "c", "abc" },
        { "only invisible characters", "\xe2\x80\xae\xe2\x80\x8b\xef\xbb\xbf", "" },
        { "letters of other scripts stay", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd0\xad\xd1\x85\xd0\xbe \xe3\x82\xa8\xe3\x82\xb3\xe3\x83\xbc",
          "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd0\xad\xd1\x85\xd0\xbe \xe3\x82\xa8\xe3\x82\xb3\xe3\x83\xbc" },
    };
    // clang-format on

    for (const auto& c : cases)
        EXPECT_EQ (p::legalPresetName (juce::String::fromUTF8 (c.wanted)), juce::String::fromUTF8 (c.legal)) << c.what;

    // A save names the file without them.
    juce::String saved;
    // The saved out-parameter receives the legal name, which names the file as well.
    EXPECT_EQ (p::saveUserPreset (preset (juce::String::fromUTF8 ("Dub \xe2\x80\xae"
                                                                  "evol")),
                                  false, saved),
               morvin::SaveResult::saved);
    EXPECT_EQ (saved, "Dub evol");
    EXPECT_TRUE (p::getPresetsFolder().getChildFile ("Dub evol.morvin").existsAsFile());
}

TEST_F (UserPresetLibrary, SaveCodesAndTheWrittenFile)
{
    juce::String saved;
    // The trailing dot is dropped both from the file name and from the name stored inside the
    // file.
    EXPECT_EQ (p::saveUserPreset (preset ("Warm Tape."), false, saved), morvin::SaveResult::saved);
    EXPECT_EQ (saved, "Warm Tape");
    const auto file = p::getPresetsFolder().getChildFile ("Warm Tape.morvin");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (p::readPresetFile (file)->name, "Warm Tape");

    const auto before = file.loadFileAsString();
    // Without the overwrite flag an existing name gives alreadyExists and the file's bytes stay
    // the same; with the flag the same call replaces it.
    EXPECT_EQ (p::saveUserPreset (preset ("Warm Tape", 10.0f), false, saved), morvin::SaveResult::alreadyExists);
    EXPECT_EQ (file.loadFileAsString(), before) << "no overwrite without asking";
    EXPECT_EQ (p::saveUserPreset (preset ("Warm Tape", 10.0f), true, saved), morvin::SaveResult::saved);
    EXPECT_NE (file.loadFileAsString(), before);

    // Names that legalize to nothing give noLegalName before any file is touched.
    EXPECT_EQ (p::saveUserPreset (preset ("???"), false, saved), morvin::SaveResult::noLegalName);
    EXPECT_EQ (p::saveUserPreset (preset ("LPT1"), false, saved), morvin::SaveResult::noLegalName);

    // A file where the folder should be.
    LibraryTest::wipe();
    // The settings folder exists, but a plain file sits where the presets folder should be, so the
    // folder cannot be made and the save reports writeFailed.
    zarn::settings::folder().createDirectory();
    p::getPresetsFolder().replaceWithText ("not a folder");
    EXPECT_EQ (p::saveUserPreset (preset ("Any"), false, saved), morvin::SaveResult::writeFailed);
}

TEST_F (UserPresetLibrary, ListingIsNaturalOrderOfRegularMorvinFilesOnly)
{
    save ("Lead 10");
    save ("lead 2");
    save ("Lead 1");
    const auto folder = p::getPresetsFolder();
    // A copy of a valid preset whose extension differs only in letter case: extensions are matched
    // without regard to case.
    folder.getChildFile ("Caps.MORVIN").replaceWithText (folder.getChildFile ("Lead 1.morvin").loadFileAsString());
    folder.getChildFile ("notes.txt").replaceWithText ("x");
    folder.getChildFile ("sub").createDirectory();
    folder.getChildFile ("sub/Inner.morvin").replaceWithText ("x");
    // A named pipe that carries the extension is not a regular file; like the text file and the
    // subfolder, it must be left out of the listing.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("Pipe.morvin").getFullPathName().toRawUTF8(), 0600), 0);

    juce::StringArray names;
    for (const auto& f : p::listUserPresetFiles())
        names.add (f.getFileName());
    // Natural order compares digit runs by value and ignores case: 1, 2, 10 rather than 1, 10, 2,
    // and "lead 2" falls between the two "Lead" names.
    EXPECT_EQ (names, juce::StringArray ({ "Caps.MORVIN", "Lead 1.morvin", "lead 2.morvin", "Lead 10.morvin" }));

    EXPECT_EQ (p::fileForUserPreset ("Caps").getFileName(), "Caps.MORVIN") << "found by name too";
    EXPECT_TRUE (p::isUserPresetFile (folder.getChildFile ("X.MoRvIn")));
    // Only files directly in the presets folder count; a subfolder's file is refused even with the
    // right extension.
    EXPECT_FALSE (p::isUserPresetFile (folder.getChildFile ("sub/X.morvin")));
}

namespace
{
    /** The names of the listed user presets, in order. */
    juce::StringArray listedNames()
    {
        juce::StringArray names;

        for (const auto& f : p::listUserPresetFiles())
            names.add (f.getFileNameWithoutExtension());

        return names;
    }

    /** What readUserPresetFiles holds for one name, or null. */
    std::shared_ptr<const p::PresetInfo> recordOf (const std::vector<p::UserPresetFile>& files, const juce::String& name)
    {
        // A linear search on the file name without its extension. Callers that dereference the
        // result check it first, since an absent name gives null.
        for (const auto& f : files)
            if (f.file.getFileNameWithoutExtension() == name)
                return f.preset;

        return nullptr;
    }

    /** Runs a command in another process, as a file manager or a second host would change the
        folder. */
    void runElsewhere (const juce::StringArray& command)
    {
        juce::ChildProcess child;
        // The ASSERTs here only return from this helper, so the test goes on after a failure but
        // is still marked failed. The child gets ten seconds.
        ASSERT_TRUE (child.start (command, 0)) << command.joinIntoString (" ");
        ASSERT_TRUE (child.waitForProcessToFinish (10000));
        ASSERT_EQ (child.getExitCode(), 0u) << command.joinIntoString (" ");
    }
}

TEST_F (UserPresetLibrary, AFolderChangedByAnotherProcessIsListedAgainAtTheNextRefresh)
{
    save ("Alpha", 10.0f);
    save ("Beta", 20.0f);
    save ("Gamma", 30.0f);
    ASSERT_EQ (listedNames(), juce::StringArray ({ "Alpha", "Beta", "Gamma" }));

    // Once the folder has settled (a folder changed in the last two seconds is listed again on
    // every call), the listing and what each file held are kept: nothing is read again.
    std::this_thread::sleep_for (std::chrono::milliseconds (2100));
    // By now the folder is more than two seconds old, so two reads in a row must hand back the
    // very same records.
    const auto first = p::readUserPresetFiles();
    const auto second = p::readUserPresetFiles();
    ASSERT_EQ (second.size(), 3u);

    // Comparing the shared pointers checks identity: equal contents read a second time would not
    // pass.
    for (size_t i = 0; i < second.size(); ++i)
        EXPECT_EQ (second[i].preset, first[i].preset) << "the same record: the file was not read again";

    // Another process adds one, renames one, deletes one and replaces one whole.
    const auto folder = p::getPresetsFolder();
    const auto path = [&] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
    // Written beside the presets folder, so it is not listed until the last command moves it in.
    const auto elsewhere = folder.getSiblingFile ("elsewhere.morvin");
    ASSERT_TRUE (p::writePresetFile (elsewhere, preset ("Replaced", 77.0f)));

    // The order fixes the expected values. Delta is copied from Alpha before Alpha is replaced, so
    // it holds 10. Epsilon is Beta renamed and holds 20. Gamma is gone, and Alpha is replaced
    // whole by a file holding 77.
    runElsewhere ({ "cp", path ("Alpha.morvin"), path ("Delta.morvin") });
    runElsewhere ({ "mv", path ("Beta.morvin"), path ("Epsilon.morvin") });
    runElsewhere ({ "rm", path ("Gamma.morvin") });
    runElsewhere ({ "mv", elsewhere.getFullPathName(), path ("Alpha.morvin") });

    // The folder changed within the last two seconds, so this call lists it again rather than
    // returning the kept listing.
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Alpha", "Delta", "Epsilon" }));

    const auto third = p::readUserPresetFiles();
    ASSERT_NE (recordOf (third, "Alpha"), nullptr);
    // Alpha keeps its name but is a different file, so its cached record must not be reused.
    EXPECT_EQ (static_cast<double> (recordOf (third, "Alpha")->values["feedback"]), 77.0) << "the replaced file is read again";
    EXPECT_EQ (static_cast<double> (recordOf (third, "Delta")->values["feedback"]), 10.0);
    EXPECT_EQ (static_cast<double> (recordOf (third, "Epsilon")->values["feedback"]), 20.0);

    // A look-up by name follows too: the renamed preset is found under its new name only.
    EXPECT_FALSE (p::fileForUserPreset ("Beta").exists());
    // The name look-up uses the refreshed listing, not a name cached before the rename.
    EXPECT_TRUE (p::fileForUserPreset ("Epsilon").existsAsFile());
}

// No wait here: the library's own changes must show on the very next call, even though the folder
// settled earlier in other tests' terms.
TEST_F (UserPresetLibrary, TheLibrarysOwnSavesRenamesDeletesAndMetaEditsShowAtOnce)
{
    save ("Alpha", 10.0f);
    save ("Beta", 20.0f);
    ASSERT_EQ (listedNames(), juce::StringArray ({ "Alpha", "Beta" }));

    juce::String saved;
    // Overwriting Alpha with a feedback of 66 must replace the kept record, not leave the old
    // value of 10.
    ASSERT_EQ (p::saveUserPreset (preset ("Alpha", 66.0f), true, saved), morvin::SaveResult::saved);
    EXPECT_EQ (static_cast<double> (recordOf (p::readUserPresetFiles(), "Alpha")->values["feedback"]), 66.0);

    // A rename returns the legal new name, and the listing follows it at once.
    ASSERT_EQ (p::renameUserPreset ("Beta", "Gamma"), "Gamma");
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Alpha", "Gamma" }));

    p::PresetMeta meta;
    meta.category = "Pad";
    ASSERT_TRUE (p::rewriteMeta ("Gamma", meta));
    EXPECT_EQ (recordOf (p::readUserPresetFiles(), "Gamma")->meta.category, "Pad");

    ASSERT_TRUE (p::deleteUserPreset ("Alpha"));
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Gamma" }));

    save ("Delta");
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Delta", "Gamma" }));
}

TEST_F (UserPresetLibrary, RenameMovesTheFileAndFollowsTheLists)
{
    save ("dub");
    // The list holds the same key twice. The rename updates only the first "U:dub" entry and
    // leaves the later duplicate as written.
    p::writeList ("favourites", { "U:dub", "F:Init", "U:dub" }); // a hand-edited list
    p::addRecent (true, "dub");

    EXPECT_EQ (p::renameUserPreset ("dub", "Dub Echo"), "Dub Echo");
    EXPECT_FALSE (p::getPresetsFolder().getChildFile ("dub.morvin").exists());
    const auto moved = p::getPresetsFolder().getChildFile ("Dub Echo.morvin");
    ASSERT_TRUE (moved.existsAsFile());
    EXPECT_EQ (p::readPresetFile (moved)->name, "Dub Echo");
    EXPECT_EQ (p::getFavourites(), juce::StringArray ({ "U:Dub Echo", "F:Init", "U:dub" }));
    // addRecent with true stores the name under the "U:" prefix, and the rename rewrites that
    // entry too.
    EXPECT_EQ (p::getRecent(), juce::StringArray ({ "U:Dub Echo" }));

    // Only the letter case changes.
    EXPECT_EQ (p::renameUserPreset ("Dub Echo", "dub echo"), "dub echo");
    // A rename that changes only letter case must still move the file.
    EXPECT_TRUE (p::getPresetsFolder().getChildFile ("dub echo.morvin").existsAsFile());

    // A missing source or a target that legalizes to nothing gives an empty result.
    EXPECT_EQ (p::renameUserPreset ("missing", "New"), "");
    EXPECT_EQ (p::renameUserPreset ("dub echo", "???"), "");
}

// On a case-sensitive file system "dub" and "Dub" are two files. Renaming one onto the other is
// refused, and both keep their values, 11 and 22.
TEST_F (UserPresetLibrary, ARenameNeverReplacesAnotherPreset)
{
    save ("dub", 11.0f);
    save ("Dub", 22.0f);
    const auto folder = p::getPresetsFolder();

    EXPECT_EQ (p::renameUserPreset ("dub", "Dub"), "") << "a different file already has that name";
    EXPECT_EQ (p::readPresetFile (folder.getChildFile ("Dub.morvin"))->values["feedback"], juce::var (22.0));
    EXPECT_EQ (p::readPresetFile (folder.getChildFile ("dub.morvin"))->values["feedback"], juce::var (11.0));
}

TEST_F (UserPresetLibrary, HostileNamesTouchNothingOutsideTheFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto outside = home.getChildFile ("victim.morvin");
    outside.replaceWithText ("keep me");
    save ("inside");

    for (const auto* name : { "../../victim", "~/victim", "/tmp/victim", "..", "a/../../victim" })
    {
        // Each hostile name must resolve either inside the presets folder or to a default File,
        // never to a path outside it.
        EXPECT_EQ (p::fileForUserPreset (name).getFullPathName().startsWith (p::getPresetsFolder().getFullPathName())
                       || p::fileForUserPreset (name) == juce::File(),
                   true)
            << name;
        EXPECT_FALSE (p::deleteUserPreset (name)) << name;
        EXPECT_FALSE (p::rewriteMeta (name, {})) << name;
        EXPECT_EQ (p::renameUserPreset (name, "x"), "") << name;
        // Renaming a real preset to a hostile name must not yield a name beginning with "~".
        EXPECT_EQ (p::renameUserPreset ("inside", name).startsWith ("~"), false) << name;
    }

    EXPECT_EQ (outside.loadFileAsString(), "keep me");
}

TEST_F (UserPresetLibrary, DeleteMovesToTheTrashWithARestoreRecordAndDropsTheKeys)
{
    save ("Gone");
    p::setFavourites ({ "U:Gone", "F:Init" });
    p::addRecent (true, "Gone");

    // Deleting also removes the preset's keys from the favourites and recent lists; keys of other
    // presets stay.
    EXPECT_TRUE (p::deleteUserPreset ("Gone"));
    EXPECT_FALSE (p::getPresetsFolder().getChildFile ("Gone.morvin").exists());
    EXPECT_EQ (p::getFavourites(), juce::StringArray ({ "F:Init" }));
    EXPECT_TRUE (p::getRecent().isEmpty());

    const auto trash = zarn::trashFolder();
    // The layout follows the freedesktop trash: the file goes under files/, and a .trashinfo
    // record under info/ holds its original absolute path and the deletion date.
    EXPECT_TRUE (trash.getChildFile ("files/Gone.morvin").existsAsFile());
    const auto info = trash.getChildFile ("info/Gone.morvin.trashinfo").loadFileAsString();
    EXPECT_TRUE (info.startsWith ("[Trash Info]\nPath=/"));
    EXPECT_TRUE (info.contains ("/Presets/Gone.morvin\n"));
    EXPECT_TRUE (info.contains ("DeletionDate="));

    // A second preset of the same name gets its own place in the trash.
    save ("Gone");
    EXPECT_TRUE (p::deleteUserPreset ("Gone"));
    // The name is taken in the trash, so the second file and its record both get " 2" added.
    EXPECT_TRUE (trash.getChildFile ("files/Gone 2.morvin").existsAsFile());
    EXPECT_TRUE (trash.getChildFile ("info/Gone 2.morvin.trashinfo").existsAsFile());

    // Nothing is left under that name, and an empty name never matches, so both calls return
    // false.
    EXPECT_FALSE (p::deleteUserPreset ("Gone"));
    EXPECT_FALSE (p::deleteUserPreset (""));

    // The trash and its folders, made by the first delete, are the user's alone.
    for (const auto& folder : { trash, trash.getChildFile ("files"), trash.getChildFile ("info") })
    {
        struct stat status
        {};
        ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &status), 0) << folder.getFullPathName();
        // Only the owner may read, write or enter the trash and its two subfolders.
        EXPECT_EQ (status.st_mode & 0777, 0700u) << folder.getFullPathName();
    }
}

TEST_F (UserPresetLibrary, ADeleteThatCannotWriteItsRestoreRecordKeepsThePresetAndSaysSo)
{
    save ("Kept");
    p::addRecent (true, "Kept");
    const auto file = p::fileForUserPreset ("Kept");
    const auto before = file.loadFileAsString();

    // No byte can be written to any file (as on a full disk): the record cannot be written.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    // A file-size limit of zero makes any write that would grow a file fail. SIGXFSZ is ignored
    // first, so the process gets an error back instead of being killed.
    rlimit previous {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &previous), 0);
    rlimit none = previous;
    none.rlim_cur = 0;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &none), 0);

    const auto deleted = p::deleteUserPreset ("Kept");

    ::setrlimit (RLIMIT_FSIZE, &previous);
    // The signal handler is restored only after the limit is lifted, so no write can hit the limit
    // while the default action, killing the process, is in place.
    std::signal (SIGXFSZ, previousHandler);

    // The delete writes the restore record before moving the file. When the record fails, the
    // preset, its recent entry and an empty trash must all remain.
    EXPECT_FALSE (deleted);
    EXPECT_EQ (file.loadFileAsString(), before) << "the preset stays where it was";
    EXPECT_EQ (p::getRecent(), juce::StringArray ({ "U:Kept" }));
    EXPECT_EQ (zarn::trashFolder().getChildFile ("files").getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_EQ (zarn::trashFolder().getChildFile ("info").getNumberOfChildFiles (juce::File::findFiles), 0) << "no record left half-written";

    EXPECT_TRUE (p::deleteUserPreset ("Kept")) << "with room again, the delete goes through";
}

TEST_F (UserPresetLibrary, ASaveCutOffWhileWritingLeavesNothingThatIsListed)
{
    save ("Warm");
    const auto before = p::fileForUserPreset ("Warm").loadFileAsString();

    // A child process overwrites the preset and is killed by the system the moment it writes
    // its first byte: a crash in the middle of a save.
    const auto child = ::fork();
    // The cut-off save runs in a child, because the default action for SIGXFSZ would kill the test
    // process itself.
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        std::signal (SIGXFSZ, SIG_DFL);
        // Both the soft and the hard limit are zero, and SIGXFSZ has its default action again, so
        // the first byte the save writes kills the child.
        const rlimit none { 0, 0 };
        ::setrlimit (RLIMIT_FSIZE, &none);
        juce::String saved;
        // Reaching _exit would mean the save wrote nothing. _exit skips atexit handlers and static
        // destructors, so the child runs none of the test framework's teardown.
        p::saveUserPreset (preset ("Warm", 99.0f), true, saved);
        ::_exit (0);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGXFSZ) << "the save was cut off";

    const auto folder = p::getPresetsFolder();
    // Two files remain: the untouched preset and the temporary file the save was writing. The save
    // therefore writes beside the preset and does not write into it in place.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2) << "the temporary file is left behind";

    juce::StringArray listed;
    for (const auto& f : p::listUserPresetFiles())
        listed.add (f.getFileName());
    // The leftover temporary file is not listed, and the preset's bytes are unchanged.
    EXPECT_EQ (listed, juce::StringArray ({ "Warm.morvin" }));
    EXPECT_EQ (p::fileForUserPreset ("Warm").loadFileAsString(), before) << "the preset itself is intact";
}

TEST_F (UserPresetLibrary, RewriteMetaKeepsNameAndValues)
{
    save ("Meta");
    p::PresetMeta meta;
    meta.category = "Ambient";
    // Tags go in with case duplicates and outer spaces. The stored tags must equal what parseTags
    // makes of the comma-joined form.
    meta.tags = { "Wide", "wide", " Dark " };
    meta.description = "Rewritten.";
    EXPECT_TRUE (p::rewriteMeta ("Meta", meta));

    const auto read = p::readPresetFile (p::fileForUserPreset ("Meta"));
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->name, "Meta");
    EXPECT_EQ (read->meta.category, "Ambient");
    EXPECT_EQ (read->meta.tags, p::parseTags ("Wide, wide, Dark"));
    // The values stay as saved, 55 being the feedback the fixture's save gives, and the name stays
    // "Meta". A name with no file gives false.
    EXPECT_EQ (read->values["feedback"], juce::var (55.0));
    EXPECT_FALSE (p::rewriteMeta ("Absent", meta));
}
