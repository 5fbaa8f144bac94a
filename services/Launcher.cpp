#include "services/Launcher.h"

#include "services/Log.h"
#include "services/UpdateChecker.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace zarn::platform
{
    namespace
    {
        /** What the watching process reports when it could not start xdg-open at all. */
        constexpr int spawnFailed = -1;

        void reportFailure (const juce::String& target, const juce::String& why, std::function<void()> onFailure)
        {
            log::write ("Could not open " + target.quoted() + ": " + why);

            if (onFailure != nullptr)
                juce::MessageManager::callAsync (std::move (onFailure));
        }

        /** The first executable regular file of that name in PATH's folders, or empty. */
        juce::String findOnPath (const juce::String& name)
        {
            const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});

            for (auto folder : juce::StringArray::fromTokens (path.isNotEmpty() ? path : "/usr/local/bin:/usr/bin:/bin", ":", {}))
            {
                if (folder.isEmpty())
                    folder = ".";

                const auto candidate = folder + "/" + name;
                struct stat info
                {};

                if (::stat (candidate.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) && ::access (candidate.toRawUTF8(), X_OK) == 0)
                    return candidate;
            }

            return {};
        }

        void setSignal (int signal, void (*handler) (int))
        {
            struct sigaction action
            {};
            action.sa_handler = handler;
            sigemptyset (&action.sa_mask);
            ::sigaction (signal, &action, nullptr);
        }

        /** The watching process, a grandchild of the plug-in's process that nobody waits for (it
            is adopted and reaped by the system once its parent has gone). It starts xdg-open,
            waits for it and writes its wait status to the pipe. A forked copy of a threaded
            process, so only async-signal-safe calls from here on. */
        [[noreturn]] void watchLaunch (int statusFd, const char* program, char* const* argv)
        {
            setSignal (SIGCHLD, SIG_DFL);
            setSignal (SIGPIPE, SIG_DFL);
            sigset_t none;
            sigemptyset (&none);
            ::sigprocmask (SIG_SETMASK, &none, nullptr);

            // Keep the pipe as descriptor 3 (closed on exec), stdin reads nothing, and none of
            // the host's other descriptors reach xdg-open.
            if (statusFd != 3)
                ::dup3 (statusFd, 3, O_CLOEXEC);

            const auto nothing = ::open ("/dev/null", O_RDWR | O_CLOEXEC);

            if (nothing >= 0)
                ::dup2 (nothing, 0);

            if (::close_range (4, ~0u, 0) != 0)
                for (int fd = 4; fd < 4096; ++fd)
                    ::close (fd);

            int result = spawnFailed;
            const auto child = ::vfork();

            if (child == 0)
            {
                ::execve (program, argv, environ);
                ::_exit (127);
            }

            if (child > 0)
            {
                int status = 0;

                while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
                {}

                result = status;
            }

            // The plug-in may have stopped listening: a closed pipe must not kill this process
            // before it exits on its own.
            setSignal (SIGPIPE, SIG_IGN);
            [[maybe_unused]] const auto written = ::write (3, &result, sizeof (result));
            ::_exit (0);
        }

        struct Watch
        {
            int fd = -1;
            juce::String target;
            std::function<void()> onFailure;
            juce::uint32 startMs = 0;
        };

        /** Collects the verdicts of running launches on the message thread. */
        class LaunchWatcher final : private juce::Timer,
                                    private juce::DeletedAtShutdown
        {
        public:
            LaunchWatcher() = default;

            ~LaunchWatcher() override
            {
                for (auto& watch : watches)
                    ::close (watch.fd);

                clearSingletonInstance();
            }

            JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL_INLINE (LaunchWatcher)

            void add (Watch watch)
            {
                watches.push_back (std::move (watch));
                startTimer (20);
            }

        private:
            void timerCallback() override
            {
                const auto now = juce::Time::getMillisecondCounter();

                for (auto it = watches.begin(); it != watches.end();)
                {
                    int status = 0;
                    const auto got = ::read (it->fd, &status, sizeof (status));
                    const auto waiting = got < 0 && (errno == EAGAIN || errno == EINTR);

                    if (waiting && now - it->startMs < (juce::uint32) launchWatchMs)
                    {
                        ++it;
                        continue;
                    }

                    ::close (it->fd);
                    auto watch = std::move (*it);
                    it = watches.erase (it);

                    if (waiting)
                        continue; // still running: it handed the target to a program that stays open

                    if (got != (ssize_t) sizeof (status))
                        reportFailure (watch.target, "the launcher stopped", std::move (watch.onFailure));
                    else if (status == spawnFailed)
                        reportFailure (watch.target, "xdg-open could not be started", std::move (watch.onFailure));
                    else if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
                        reportFailure (watch.target, "xdg-open ended with status " + juce::String (WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status)),
                                       std::move (watch.onFailure));
                }

                if (watches.empty())
                    stopTimer();
            }

            std::vector<Watch> watches;
        };

        bool launch (const juce::String& target, std::function<void()> onFailure)
        {
            JUCE_ASSERT_MESSAGE_THREAD

            const auto program = findOnPath ("xdg-open").toStdString();

            if (program.empty())
            {
                reportFailure (target, "xdg-open was not found", std::move (onFailure));
                return false;
            }

            // Everything the child processes use is made here: after the fork they may not allocate.
            std::string argument = target.toStdString();
            std::vector<char*> argv { const_cast<char*> (program.c_str()), argument.data(), nullptr };

            int fds[2];

            if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
            {
                reportFailure (target, "no pipe", std::move (onFailure));
                return false;
            }

            // The pipe is read without blocking; the watching process writes to a blocking end.
            ::fcntl (fds[1], F_SETFL, 0);

            const auto middle = ::_Fork();

            if (middle == 0)
            {
                // The middle process only starts the watcher and leaves at once, so the plug-in
                // reaps it right away and the watcher is adopted by the system.
                const auto watcher = ::_Fork();

                if (watcher == 0)
                    watchLaunch (fds[1], program.c_str(), argv.data());

                ::_exit (watcher < 0 ? 1 : 0);
            }

            ::close (fds[1]);

            if (middle < 0)
            {
                ::close (fds[0]);
                reportFailure (target, "no process could be started", std::move (onFailure));
                return false;
            }

            int status = 0;

            while (::waitpid (middle, &status, 0) < 0 && errno == EINTR)
            {}

            // A watcher that never started closes the pipe with nothing written: reported as a
            // failure by the watch. (A host that reaps children itself leaves waitpid nothing.)
            LaunchWatcher::getInstance()->add ({ fds[0], target, std::move (onFailure), juce::Time::getMillisecondCounter() });
            return true;
        }
    }

    bool openUrl (const juce::String& url, std::function<void()> onFailure)
    {
        if (! online::isSafeHttpsUrl (url))
        {
            reportFailure (url, "not a plain https link", std::move (onFailure));
            return false;
        }

        return launch (url, std::move (onFailure));
    }

    bool openFile (const juce::File& file, std::function<void()> onFailure)
    {
        if (file.getFullPathName().isEmpty() || ! file.exists())
        {
            reportFailure (file.getFullPathName(), "it does not exist", std::move (onFailure));
            return false;
        }

        return launch (file.getFullPathName(), std::move (onFailure));
    }

    bool revealFile (const juce::File& file, std::function<void()> onFailure)
    {
        const auto folder = file.isDirectory() ? file : file.getParentDirectory();

        if (file.getFullPathName().isEmpty() || ! folder.isDirectory())
        {
            reportFailure (file.getFullPathName(), "its folder does not exist", std::move (onFailure));
            return false;
        }

        return launch (folder.getFullPathName(), std::move (onFailure));
    }
}
