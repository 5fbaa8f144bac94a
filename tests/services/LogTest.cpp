/*
 * Tests the log writer. Each line is a 20-byte local time stamp, the text with its line breaks
 * turned to blanks, and a line feed. Lines are appended to the file. Before a line would take the
 * file past maxFileBytes, the files rotate, keeping two older ones. Lines stay whole when many
 * threads and two processes write at once. Nothing is written through a symbolic link, and a line
 * is dropped when the logs folder cannot be made. The fixture gives each test a settings folder
 * that does not exist yet. fillLog builds files of exact sizes so that rotation can be probed byte
 * by byte.
 */
#include "services/Log.h"
#include "tests/services/IsolatedFolders.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    class Log : public morvin::test::FreshSettingsFolder
    {
    protected:
        // The path of the nth older log file, named as the writer names it.
        static juce::File rotated (int n)
        {
            return zarn::log::folder().getChildFile (zarn::log::rotatedName (n));
        }

        /** Makes the log file hold exactly `bytes` bytes of filler lines ending in `mark`. */
        static void fillLog (const juce::File& f, juce::int64 bytes, char mark)
        {
            // The folder is created here, so files can be prepared before any write has made it.
            ASSERT_TRUE (zarn::log::folder().createDirectory().wasOk());
            std::string text (static_cast<std::size_t> (bytes), mark);

            // Puts a line feed at every hundredth byte (indexes 99, 199, 299, …), so 300 bytes
            // become three whole 100-byte lines.
            for (std::size_t i = 99; i < text.size(); i += 100)
                text[i] = '\n';

            ASSERT_TRUE (f.replaceWithData (text.data(), text.size()));
            // The rotation cases depend on the exact byte count, so the size is checked.
            ASSERT_EQ (f.getSize(), bytes);
        }

        static juce::StringArray lines()
        {
            juce::StringArray result;
            // Splitting on the line feed leaves an empty piece after the final one, which is
            // removed. Strings holding only blanks are kept.
            result.addTokens (zarn::log::file().loadFileAsString(), "\n", {});
            result.removeEmptyStrings (false);
            return result;
        }
    };

    // "YYYY-MM-DD HH:MM:SS " is 20 bytes; a 79-byte text and the line feed make 100.
    constexpr int stampBytes = 20;

    /** The local time as the log stamps it, from the same clock (the seconds clock, which may
        lag the finer one by a few milliseconds at a second's boundary). */
    std::string localStamp()
    {
        // std::time gives whole seconds, which matches the stamp's resolution. localtime_r avoids
        // the shared buffer that localtime uses.
        const auto now = std::time (nullptr);
        std::tm local {};
        localtime_r (&now, &local);

        char text[32] = {};
        // 19 characters; the space after them makes stampBytes.
        std::strftime (text, sizeof (text), "%Y-%m-%d %H:%M:%S", &local);
        return text;
    }
}

TEST_F (Log, ItsPlaceIsLogsBesideTheSettingsFile)
{
    EXPECT_EQ (zarn::log::folder(), zarn::settings::folder().getChildFile ("logs"));
    EXPECT_EQ (zarn::log::file(), zarn::log::folder().getChildFile ("morvin.log"));
    EXPECT_EQ (zarn::log::rotatedName (1), "morvin.1.log");
    EXPECT_EQ (zarn::log::rotatedName (2), "morvin.2.log");
    EXPECT_EQ (zarn::log::rotatedName (10), "morvin.10.log");
}

TEST_F (Log, TheFirstWriteCreatesTheFolderAndOneStampedLine)
{
    ASSERT_FALSE (zarn::settings::folder().exists());

    // Stamps taken before and after the write bracket it. Even if a second boundary falls in
    // between, the logged stamp equals one of the two.
    const auto before = localStamp();
    // Includes a two-byte UTF-8 character, which must come through byte for byte.
    zarn::log::write (juce::String::fromUTF8 ("Loaded at 48000 Hz \xc2\xb7 ok"));
    const auto after = localStamp();

    const auto raw = zarn::log::file().loadFileAsString().toStdString();
    // Anchored at both ends with a single line feed, so the file must hold exactly one line.
    static const std::regex form (R"(^(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}) Loaded at 48000 Hz \xc2\xb7 ok\n$)");
    std::smatch m;
    ASSERT_TRUE (std::regex_match (raw, m, form)) << raw;
    EXPECT_TRUE (m[1] == before || m[1] == after) << m[1];

    // Writing needs no settings store.
    EXPECT_FALSE (zarn::settings::file().exists());
}

TEST_F (Log, LineBreaksInTheTextBecomeBlanks)
{
    // "\r\n" becomes two blanks and a lone '\r' or '\n' becomes one, giving "alpha  beta gamma
    // delta".
    zarn::log::write ("alpha\r\nbeta\rgamma\ndelta");

    const auto all = zarn::log::file().loadFileAsString();
    EXPECT_EQ (all.substring (stampBytes), "alpha  beta gamma delta\n");
    EXPECT_FALSE (all.containsChar ('\r'));
}

TEST_F (Log, LinesAreAppendedToWhatTheFileHeld)
{
    ASSERT_TRUE (zarn::log::folder().createDirectory().wasOk());
    // A line from an earlier session; writing must keep it, not truncate the file.
    ASSERT_TRUE (zarn::log::file().replaceWithText ("2026-01-01 00:00:00 from an earlier session\n", false, false, nullptr));

    zarn::log::write ("first");
    zarn::log::write ("second");

    const auto l = lines();
    ASSERT_EQ (l.size(), 3);
    EXPECT_EQ (l[0], "2026-01-01 00:00:00 from an earlier session");
    EXPECT_EQ (l[1].substring (stampBytes), "first");
    EXPECT_EQ (l[2].substring (stampBytes), "second");
}

TEST_F (Log, RotatesOnlyWhenALineWouldPassOneMebibyte)
{
    struct Case
    {
        const char* what;
        juce::int64 existingBytes;
        int lineBytes;
        bool rotates;
    };

    // 1 MiB = 1,048,576 bytes; the file may reach it exactly.
    const Case cases[] = {
        { "ends exactly at the limit", 1'048'476, 100, false },
        { "one byte past the limit", 1'048'477, 100, true },
        { "well past the limit", 1'048'500, 100, true },
        { "a single line longer than the limit", 1'000, 1'500'000, true },
    };

    // 1,048,476 + 100 = 1,048,576, exactly maxFileBytes, so no rotation. 1,048,477 + 100 =
    // 1,048,577 rotates. A 1,500,000-byte line rotates even though it alone is over the limit.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clears the previous case's files so that each case starts from the same three.
        zarn::log::folder().deleteRecursively();

        // The older files are given different sizes so the test can tell where each one moved.
        fillLog (rotated (2), 300, '2');
        fillLog (rotated (1), 200, '1');
        fillLog (zarn::log::file(), c.existingBytes, 'c');

        // The stamp and the line feed add 21 bytes, so a 79-byte text makes a 100-byte line.
        const std::string text (static_cast<std::size_t> (c.lineBytes - stampBytes - 1), 'x');
        zarn::log::write (text);

        if (c.rotates)
        {
            // morvin.2.log (300 bytes) is gone, morvin.1.log moved to .2, morvin.log to .1, and
            // a new morvin.log holds the line alone.
            EXPECT_EQ (rotated (2).getSize(), 200);
            EXPECT_EQ (rotated (1).getSize(), c.existingBytes);
            EXPECT_EQ (zarn::log::file().getSize(), c.lineBytes);
            EXPECT_TRUE (zarn::log::file().loadFileAsString().endsWith (juce::String (text) + "\n"));
        }
        else
        {
            EXPECT_EQ (rotated (2).getSize(), 300);
            EXPECT_EQ (rotated (1).getSize(), 200);
            EXPECT_EQ (zarn::log::file().getSize(), c.existingBytes + c.lineBytes);
            // Filling the file exactly to the limit is allowed.
            EXPECT_EQ (zarn::log::file().getSize(), zarn::log::maxFileBytes);
        }
    }
}

TEST_F (Log, RotationWorksWithNoEarlierFiles)
{
    // 1,048,570 bytes plus the 25-byte line "next" comes to 1,048,595, which is over the limit.
    // The file rotates even though no older files exist, and no second older file is created.
    fillLog (zarn::log::file(), 1'048'570, 'c');
    zarn::log::write ("next");

    EXPECT_EQ (rotated (1).getSize(), 1'048'570);
    EXPECT_FALSE (rotated (2).exists());
    EXPECT_EQ (zarn::log::file().getSize(), stampBytes + 5);
}

TEST_F (Log, LinesFromManyThreadsAreAllPresentAndWhole)
{
    // 2000 lines of about 240 bytes each, roughly 480 kB, which stays below rotation so that every
    // line is in one file.
    constexpr int threads = 8;
    constexpr int linesPerThread = 250;
    std::vector<std::thread> writers;

    for (int t = 0; t < threads; ++t)
        writers.emplace_back ([t] {
            for (int i = 0; i < linesPerThread; ++i)
                zarn::log::write ("thread " + juce::String (t) + " line " + juce::String (i) + " " + juce::String::repeatedString ("=", 200));
        });

    for (auto& w : writers)
        w.join();

    // Matches whole lines only, so a line torn or mixed with another fails here.
    static const std::regex form (R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} thread (\d+) line (\d+) ={200}$)");
    std::set<std::pair<int, int>> seen;
    int lastLine[threads];
    std::fill (std::begin (lastLine), std::end (lastLine), -1);

    const auto l = lines();
    ASSERT_EQ (l.size(), threads * linesPerThread);

    for (const auto& line : l)
    {
        std::smatch m;
        const auto s = line.toStdString();
        ASSERT_TRUE (std::regex_match (s, m, form)) << s;
        const int t = std::stoi (m[1]);
        const int i = std::stoi (m[2]);
        // insert reports false on a duplicate, which would mean one line was written twice.
        EXPECT_TRUE (seen.insert ({ t, i }).second);
        EXPECT_GT (i, lastLine[t]); // each thread's lines in its own order
        lastLine[t] = i;
    }

    EXPECT_EQ (seen.size(), (std::size_t) (threads * linesPerThread));
}

TEST_F (Log, AnotherModuleWritingAtTheSameTimeOverwritesNothing)
{
    // A second module in the host has its own lock; a second process stands in for it here.
    // 800 lines of about 1 kB stay below the rotation size.
    constexpr int linesEach = 400;
    const auto longText = juce::String::repeatedString ("-", 1000);
    ASSERT_TRUE (zarn::log::folder().createDirectory().wasOk());

    // The child process writes the same file at the same time and leaves through _exit, which
    // skips the exit handlers of the state it copied.
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        for (int i = 0; i < linesEach; ++i)
            zarn::log::write ("other " + juce::String (i) + " " + longText);

        ::_exit (0);
    }

    for (int i = 0; i < linesEach; ++i)
        zarn::log::write ("this " + juce::String (i) + " " + longText);

    int status = 0;
    // The child must have finished normally before the file is read.
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));

    const auto l = lines();
    // 800 lines of about 1 kB stay under one mebibyte, so the count shows that nothing was lost or
    // overwritten.
    ASSERT_EQ (l.size(), 2 * linesEach);
    int ours = 0, theirs = 0;

    for (const auto& line : l)
    {
        // Every line keeps its whole 1000-dash tail, so no write cut into another.
        EXPECT_TRUE (line.endsWith (" " + longText));
        const auto body = line.substring (stampBytes);
        ours += body.startsWith ("this ") ? 1 : 0;
        theirs += body.startsWith ("other ") ? 1 : 0;
    }

    EXPECT_EQ (ours, linesEach);
    EXPECT_EQ (theirs, linesEach);
}

TEST_F (Log, TwoProcessesLoggingPastRotationKeepEveryLine)
{
    // Two modules (or hosts) log 2.4 MB between them: the files rotate twice, every line ends
    // up in one of the three files, whole, and no file passes 1 MiB.
    constexpr int linesEach = 1200;
    const auto longText = juce::String::repeatedString ("-", 1000);
    ASSERT_TRUE (zarn::log::folder().createDirectory().wasOk());

    const auto writeLines = [&] (const char* who) {
        for (int i = 0; i < linesEach; ++i)
            zarn::log::write (juce::String (who) + " " + juce::String (i) + " " + longText);
    };

    // Both processes write past the limit, so they may both try to rotate at about the same time.
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        writeLines ("other");
        ::_exit (0);
    }

    writeLines ("this");

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));

    std::set<std::string> seen;

    // Checks the oldest file first, then the newer one, then the current file.
    for (const auto& f : { rotated (2), rotated (1), zarn::log::file() })
    {
        ASSERT_TRUE (f.existsAsFile()) << f.getFileName();
        // None of the files passes the limit, even with two writers rotating.
        EXPECT_LE (f.getSize(), zarn::log::maxFileBytes) << f.getFileName();

        juce::StringArray fileLines;
        fileLines.addTokens (f.loadFileAsString(), "\n", {});
        fileLines.removeEmptyStrings (false);

        for (const auto& line : fileLines)
        {
            EXPECT_TRUE (line.endsWith (" " + longText)) << f.getFileName();
            // Uses the writer's name and number, the text before the dashes, as a key. A duplicate
            // key fails the insert.
            EXPECT_TRUE (seen.insert (line.substring (stampBytes).upToFirstOccurrenceOf (" -", false, false).toStdString()).second);
        }
    }

    // Each of the 2400 keys must appear exactly once, across all three files.
    for (const auto* who : { "this", "other" })
        for (int i = 0; i < linesEach; ++i)
            EXPECT_EQ (seen.count (who + std::string (" ") + std::to_string (i)), 1u) << who << " " << i;

    EXPECT_EQ (seen.size(), (std::size_t) (2 * linesEach));
}

TEST_F (Log, TheLogIsNeverWrittenThroughASymbolicLink)
{
    // Something else linked in the log's place keeps its contents; the line is dropped.
    ASSERT_TRUE (zarn::log::folder().createDirectory().wasOk());
    const auto elsewhere = zarn::settings::folder().getChildFile ("elsewhere.txt");
    ASSERT_TRUE (elsewhere.replaceWithText ("untouched"));
    // morvin.log is a symbolic link to a file outside the logs folder.
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), zarn::log::file().getFullPathName().toRawUTF8()), 0);

    zarn::log::write ("not through the link");

    // The target is unchanged and the link is still present, so the writer neither followed the
    // link nor replaced it.
    EXPECT_EQ (elsewhere.loadFileAsString(), "untouched");
    EXPECT_TRUE (zarn::log::file().isSymbolicLink());
}

TEST_F (Log, ALogsFolderThatIsASymbolicLinkIsRefusedLikeALinkedFile)
{
    // "logs" linked to another folder, which holds a full-size log of its own: neither a new
    // file nor a rotation may happen there, and the line is dropped.
    const auto elsewhere = zarn::settings::folder().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    const auto theirs = elsewhere.getChildFile ("morvin.log");
    // The target folder holds a file already at maxFileBytes, so any write into it would force a
    // rotation there.
    ASSERT_TRUE (theirs.replaceWithText (juce::String::repeatedString ("x", (int) zarn::log::maxFileBytes)));
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), zarn::log::folder().getFullPathName().toRawUTF8()), 0);

    zarn::log::write ("not through the linked folder");

    EXPECT_EQ (theirs.getSize(), zarn::log::maxFileBytes);
    // Still one entry, so no rotated file and no new file was made in the target folder.
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "nothing rotated or added";
    EXPECT_TRUE (zarn::log::folder().isSymbolicLink());

    // With the link gone, the log is written as usual.
    ASSERT_TRUE (zarn::log::folder().deleteFile());
    // With the link gone, the next write makes a real logs folder.
    zarn::log::write ("kept");
    EXPECT_EQ (zarn::log::file().loadFileAsString().substring (stampBytes), "kept\n");
}

TEST_F (Log, ALogFolderThatCannotBeMadeDropsTheLineQuietly)
{
    // A plain file named "logs" stands where the folder belongs.
    ASSERT_TRUE (zarn::settings::folder().createDirectory().wasOk());
    // A plain file named "logs" stops the folder from being created.
    ASSERT_TRUE (zarn::log::folder().replaceWithText ("in the way"));

    zarn::log::write ("lost");

    EXPECT_TRUE (zarn::log::folder().existsAsFile());
    // The line was dropped and the file in the way was left exactly as it was.
    EXPECT_EQ (zarn::log::folder().loadFileAsString(), "in the way");

    // Writing works again once the way is clear.
    ASSERT_TRUE (zarn::log::folder().deleteFile());
    // The earlier failure is not remembered, so the next write succeeds.
    zarn::log::write ("kept");
    EXPECT_EQ (zarn::log::file().loadFileAsString().substring (stampBytes), "kept\n");
}
