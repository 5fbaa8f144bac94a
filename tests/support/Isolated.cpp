// morvin_isolated: runs a test process with its own empty HOME and configuration folders, so that
// tests never read or write the developer's settings, presets or logs.
//
//   morvin_isolated [--display | --screen WxH] <program> [<arguments>...]
//
//   --display        also give it a virtual X server (screen 1920 x 1080)
//   --screen WxH     the same with a screen of that size (1366x728 for the editor's display fitting)
//
// With MORVIN_TEST_HAS_DISPLAY set, a display the tests share is already running (DISPLAY names it)
// and none is started here; so too when MORVIN_TEST_DISPLAY_DIR names the folder of running
// tests/support/display-server.sh servers (ctest starts them for a whole run). A test that puts
// windows on the screen (MORVIN_TEST_WINDOW_DISPLAY_DIR names the folder) has one of them to itself:
// the one ctest's resource allocation gave it (CTEST_RESOURCE_GROUP_0_DISPLAY_<W>X<H>), or, in a
// ctest run without the resources file, the first one free; it holds the server's lock file for
// its whole run either way. Other display tests (offscreen renders, no focus, no pointer, no
// screen read-back) connect to the first server, whoever else is on it.
//
// The folder is removed on every way out (the test's end, or a signal to the runner), and only
// after every process started from here has ended: helpers a test starts (a virtual X server, a
// launcher's child) may outlive it and would otherwise write into the folder after it is gone.
// The runner is the sub-reaper of everything started from it, so a helper whose parent has gone
// is its child and it waits for each one.
//
// It is a program rather than a script because it runs once for every test: on a busy machine each
// process a test's start and end make costs as much as a small test, and this does in one process
// what a script needs a shell, mkdir, grep and rm for.

#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifndef MORVIN_TEST_FONT_DIR
#define MORVIN_TEST_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace
{
    const char* const name = "morvin_isolated";

    // The signals that stop a test (a ctest time-out, an interrupted run).
    sigset_t stopSignals()
    {
        sigset_t set;
        sigemptyset (&set);
        sigaddset (&set, SIGHUP);
        sigaddset (&set, SIGINT);
        sigaddset (&set, SIGTERM);
        return set;
    }

    // Those and a child's end: all the runner waits for once the test runs.
    sigset_t watchedSignals()
    {
        auto set = stopSignals();
        sigaddset (&set, SIGCHLD);
        return set;
    }

    double seconds()
    {
        timespec now {};
        clock_gettime (CLOCK_MONOTONIC, &now);
        return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
    }

    // Waits up to the given time for one of the signals in the set; 0 when none came.
    int waitForSignal (const sigset_t& set, double timeoutSeconds)
    {
        timespec timeout {};
        timeout.tv_sec = (time_t) timeoutSeconds;
        timeout.tv_nsec = (long) ((timeoutSeconds - (double) timeout.tv_sec) * 1.0e9);

        for (;;)
        {
            const int caught = sigtimedwait (&set, nullptr, &timeout);

            if (caught > 0)
                return caught;

            if (errno != EINTR)
                return 0;
        }
    }

    // The exit status a shell reports for a process stopped by a signal.
    int statusForSignal (int number)
    {
        return 128 + number;
    }

    bool isFile (const std::string& path)
    {
        struct stat info = {};
        return stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode);
    }

    // Removes a folder and everything in it; sub-folders a test made unreadable or unwritable are
    // opened up first.
    void removeTree (const std::string& path)
    {
        struct stat info = {};

        if (lstat (path.c_str(), &info) != 0)
            return;

        if (! S_ISDIR (info.st_mode))
        {
            unlink (path.c_str());
            return;
        }

        if ((info.st_mode & S_IRWXU) != S_IRWXU)
            chmod (path.c_str(), S_IRWXU);

        if (auto* folder = opendir (path.c_str()))
        {
            std::vector<std::string> entries;

            while (auto* entry = readdir (folder))
                if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                    entries.push_back (path + "/" + entry->d_name);

            closedir (folder);

            for (const auto& entry : entries)
                removeTree (entry);
        }

        if (rmdir (path.c_str()) != 0)
            std::fprintf (stderr, "%s: cannot remove %s: %s\n", name, path.c_str(), std::strerror (errno));
    }

    // Every process below this one: its children, theirs, and so on.
    std::vector<pid_t> descendants()
    {
        std::multimap<pid_t, pid_t> children;

        if (auto* proc = opendir ("/proc"))
        {
            while (auto* entry = readdir (proc))
            {
                char* end = nullptr;
                const long pid = std::strtol (entry->d_name, &end, 10);

                if (pid <= 0 || *end != 0)
                    continue;

                std::ifstream stat ("/proc/" + std::string (entry->d_name) + "/stat");
                std::string line;
                std::getline (stat, line);

                // "pid (command) state ppid ...": the command may itself hold parentheses.
                const auto close = line.rfind (')');

                if (close == std::string::npos)
                    continue;

                char state = 0;
                long parent = 0;

                if (std::sscanf (line.c_str() + close + 1, " %c %ld", &state, &parent) == 2)
                    children.emplace ((pid_t) parent, (pid_t) pid);
            }

            closedir (proc);
        }

        std::vector<pid_t> found;
        std::vector<pid_t> toVisit { getpid() };

        while (! toVisit.empty())
        {
            const auto parent = toVisit.back();
            toVisit.pop_back();

            for (auto [it, end] = children.equal_range (parent); it != end; ++it)
            {
                found.push_back (it->second);
                toVisit.push_back (it->second);
            }
        }

        return found;
    }

    struct Runner
    {
        std::string folder;
        pid_t child = -1;
        std::optional<int> childStatus;

        // Reaps every child that has ended (the test or a helper left to this runner); false once
        // none is left.
        bool reap()
        {
            for (;;)
            {
                int status = 0;
                const pid_t pid = waitpid (-1, &status, WNOHANG);

                if (pid == 0)
                    return true;

                if (pid < 0)
                {
                    if (errno == EINTR)
                        continue;

                    return false;
                }

                if (pid == child)
                    childStatus = WIFSIGNALED (status) ? statusForSignal (WTERMSIG (status)) : WEXITSTATUS (status);
            }
        }

        // Waits up to a second for the stragglers to end by themselves, then asks them to stop,
        // then ends them; the folder goes after the last one.
        void cleanUp()
        {
            if (folder.empty())
                return;

            const auto start = seconds();
            bool asked = false;
            bool ended = false;
            sigset_t childEnds;
            sigemptyset (&childEnds);
            sigaddset (&childEnds, SIGCHLD);

            while (reap())
            {
                const auto elapsed = seconds() - start;

                if (elapsed >= 4.0)
                {
                    std::string pids;

                    for (auto pid : descendants())
                        pids += " " + std::to_string (pid);

                    std::fprintf (stderr, "%s: processes%s outlived the test; %s is left behind\n", name,
                                  pids.c_str(), folder.c_str());
                    return;
                }

                const auto signalAll = [] (int stop) {
                    for (auto pid : descendants())
                        kill (pid, stop);
                };

                if (elapsed >= 3.0 && ! ended)
                {
                    signalAll (SIGKILL);
                    ended = true;
                }
                else if (elapsed >= 1.0 && ! asked)
                {
                    signalAll (SIGTERM);
                    asked = true;
                }

                waitForSignal (childEnds, 0.1);
            }

            removeTree (folder);
        }

        [[noreturn]] void exitWith (int status)
        {
            cleanUp();
            std::exit (status);
        }

        // Exits when a stop signal is pending (the runner is still setting up: nothing to pass on).
        void stopIfAsked (double waitSeconds)
        {
            if (const int caught = waitForSignal (stopSignals(), waitSeconds))
                exitWith (statusForSignal (caught));
        }

        // Takes the lock of the shared server in the folder, waiting for it if asked to; false at
        // once otherwise when another test holds it.
        bool lockServer (const std::string& server, bool wait)
        {
            const int file = open ((server + "/lock").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);

            if (file < 0)
                return false;

            while (flock (file, LOCK_EX | LOCK_NB) != 0)
            {
                if (! wait || (errno != EWOULDBLOCK && errno != EINTR))
                {
                    close (file);
                    return false;
                }

                stopIfAsked (0.05);
            }

            return true; // the file stays open, and the lock held, until the runner ends: after the clean-up
        }

        // The shared server this test connects to, when there is one; empty otherwise.
        std::string chooseServer (const std::string& screen)
        {
            const char* windowServers = std::getenv ("MORVIN_TEST_WINDOW_DISPLAY_DIR");
            const char* sharedServers = std::getenv ("MORVIN_TEST_DISPLAY_DIR");
            const bool windowTest = windowServers != nullptr && *windowServers != 0;
            const std::string servers = windowTest ? windowServers : (sharedServers != nullptr ? sharedServers : "");

            if (servers.empty() || ! isFile (servers + "/s0/display"))
                return {};

            if (! windowTest)
                return servers + "/s0";

            // ctest's allocation, in a variable named by the screen size upper-cased (1366X728),
            // holds "id:s1,slots:1".
            std::string allocation;
            const auto x = screen.find ('x');

            if (x != std::string::npos && x > 0 && x + 1 < screen.size()
                && screen.find_first_not_of ("0123456789x") == std::string::npos && screen.find ('x', x + 1) == std::string::npos)
            {
                const auto variable = "CTEST_RESOURCE_GROUP_0_DISPLAY_" + screen.substr (0, x) + "X" + screen.substr (x + 1);

                if (const char* value = std::getenv (variable.c_str()))
                    allocation = value;
            }

            auto id = allocation.rfind ("id:", 0) == 0 ? allocation.substr (3) : allocation;
            id = id.substr (0, id.find (','));

            const bool isServerId = (id.size() == 2 || id.size() == 3) && id[0] == 's'
                                    && id.find_first_not_of ("0123456789", 1) == std::string::npos;

            if (isServerId)
            {
                const auto server = servers + "/" + id;

                if (! isFile (server + "/display") || ! lockServer (server, true))
                {
                    std::fprintf (stderr, "%s: no virtual X server %s in %s\n", name, id.c_str(), servers.c_str());
                    exitWith (1);
                }

                return server;
            }

            for (;;)
            {
                glob_t found {};

                if (glob ((servers + "/s*").c_str(), 0, nullptr, &found) == 0)
                {
                    for (size_t i = 0; i < found.gl_pathc; ++i)
                    {
                        const std::string candidate = found.gl_pathv[i];

                        if (isFile (candidate + "/display") && lockServer (candidate, false))
                        {
                            globfree (&found);
                            return candidate;
                        }
                    }
                }

                globfree (&found);
                stopIfAsked (0.1);
            }
        }

        void makeFolders()
        {
            // The folder is named by a random id; should it exist all the same, mkdir fails and
            // nothing is removed.
            std::ifstream uuidFile ("/proc/sys/kernel/random/uuid");
            std::string uuid;

            if (! std::getline (uuidFile, uuid) || uuid.empty())
            {
                std::fprintf (stderr, "%s: cannot read a random id\n", name);
                std::exit (1);
            }

            const char* tmp = std::getenv ("TMPDIR");
            const std::string path = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/morvin-test." + uuid;

            if (mkdir (path.c_str(), S_IRWXU) != 0)
            {
                std::fprintf (stderr, "%s: cannot make %s: %s\n", name, path.c_str(), std::strerror (errno));
                std::exit (1);
            }

            folder = path;
            const auto home = folder + "/home";

            // Each exists and is empty; a test's own temporary folder too, so that tests that run
            // side by side never share scratch files.
            const std::pair<const char*, std::string> folders[] = {
                { "HOME", home },
                { "XDG_CONFIG_HOME", home + "/.config" },
                { nullptr, home + "/.local" },
                { "XDG_DATA_HOME", home + "/.local/share" },
                { "XDG_CACHE_HOME", home + "/.cache" },
                { "TMPDIR", folder + "/tmp" },
            };

            for (const auto& [variable, made] : folders)
            {
                if (mkdir (made.c_str(), S_IRWXU) != 0)
                {
                    std::fprintf (stderr, "%s: cannot make %s: %s\n", name, made.c_str(), std::strerror (errno));
                    exitWith (1);
                }

                if (variable != nullptr)
                    setenv (variable, made.c_str(), 1);
            }
        }
    };

    [[noreturn]] void usage()
    {
        std::fprintf (stderr, "usage: %s [--display | --screen WxH] <program> [<arguments>...]\n", name);
        std::exit (2);
    }
}

int main (int argc, char** argv)
{
    // The stop signals wait until the runner is ready to act on them: one that comes while it sets
    // up is taken afterwards, and the clean-up still removes the folder. Until here, the runner
    // has made nothing.
    sigset_t original;
    const auto watched = watchedSignals();
    sigprocmask (SIG_BLOCK, &watched, &original);

    prctl (PR_SET_CHILD_SUBREAPER, 1);

    bool display = false;
    std::string screen = "1920x1080";
    int first = 1;

    for (; first < argc; ++first)
    {
        if (std::strcmp (argv[first], "--display") == 0)
            display = true;
        else if (std::strcmp (argv[first], "--screen") == 0 && first + 1 < argc)
        {
            display = true;
            screen = argv[++first];
        }
        else
            break;
    }

    if (first >= argc)
        usage();

    Runner runner;
    runner.makeFolders();

    // The framework's window code asks gsettings for the desktop's scale and theme in every test
    // that opens a display. The memory store answers with the settings' defaults, which is what an
    // empty HOME's own store holds, without loading dconf, reading the machine's databases or
    // making dconf's cache folder in HOME.
    setenv ("GSETTINGS_BACKEND", "memory", 1);

    // The framework reads every font on the machine the first time it makes a typeface. MORVIN
    // draws with the typefaces it carries; the tests see the one folder of system fonts the build
    // takes DejaVu Sans from, so they draw alike whatever fonts a machine has, and a test does not
    // spend its time reading all of them.
    setenv ("JUCE_FONT_PATH", MORVIN_TEST_FONT_DIR, 1);

    if (display)
    {
        const auto server = runner.chooseServer (screen);

        if (! server.empty())
        {
            std::ifstream displayFile (server + "/display");
            std::string displayName;
            std::getline (displayFile, displayName);
            setenv ("DISPLAY", displayName.c_str(), 1);
            setenv ("XAUTHORITY", (server + "/Xauthority").c_str(), 1);
            setenv ("MORVIN_TEST_HAS_DISPLAY", "1", 1);
        }
    }

    // The test's own allocator keeps what it frees: test processes make and drop many engines,
    // whose large blocks the C library would otherwise map and unmap on each (every block above
    // 128 kB by default), and on a virtual machine the page faults of touching fresh pages again
    // dominate a test's time. Blocks up to 32 MB come from the heap, which is never trimmed and
    // grows 16 MB at a time. Settings the caller gives come after these and win. (A sanitizer's
    // allocator ignores them.)
    std::string tunables = "GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=2147483647"
                           ":glibc.malloc.top_pad=16777216";

    if (const char* given = std::getenv ("GLIBC_TUNABLES"); given != nullptr && *given != 0)
        tunables += std::string (":") + given;

    std::vector<char*> command;
    const char* hasDisplay = std::getenv ("MORVIN_TEST_HAS_DISPLAY");
    std::string serverArguments = "-screen 0 " + screen + "x24 -nolisten tcp";

    if (display && (hasDisplay == nullptr || *hasDisplay == 0))
    {
        // A server of the test's own, for the test alone; the tunables reach the test, not the
        // server.
        for (const char* word : { "xvfb-run", "-a", "-s" })
            command.push_back (const_cast<char*> (word));

        command.push_back (serverArguments.data());
        command.push_back (const_cast<char*> ("env"));
        command.push_back (tunables.data());
    }
    else
    {
        putenv (tunables.data());
    }

    for (int i = first; i < argc; ++i)
        command.push_back (argv[i]);

    command.push_back (nullptr);

    // A stop signal that came while setting up is acted on now, before the test starts.
    runner.stopIfAsked (0.0);

    // Started without copying the runner (the C library's spawn shares its memory until the exec),
    // with the signals the test expects unblocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setsigmask (&attributes, &original);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK);
    const int error = posix_spawnp (&runner.child, command[0], nullptr, &attributes, command.data(), environ);
    posix_spawnattr_destroy (&attributes);

    if (error != 0)
    {
        std::fprintf (stderr, "%s: cannot run %s: %s\n", name, command[0], std::strerror (error));
        runner.exitWith (error == ENOENT ? 127 : 126);
    }

    for (;;)
    {
        const int caught = waitForSignal (watched, 3600.0);

        if (caught == SIGCHLD)
        {
            runner.reap();

            if (runner.childStatus)
                runner.exitWith (*runner.childStatus);
        }
        else if (caught != 0)
        {
            // Passed on to the test, which ends; the clean-up waits for it like any other.
            kill (runner.child, caught);
            runner.exitWith (statusForSignal (caught));
        }
    }
}
