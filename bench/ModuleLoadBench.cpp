// What a host pays to load MORVIN: dlopen of the module, the factory scan, creating and
// activating one instance and processing its first block, for the CLAP and the VST3 module.
//
// Each iteration runs morvin_module_loader in a fresh process (a module is loaded only once per
// process), which times that path itself; the benchmark reports that time, and the number of
// shared libraries the module brought into the process. Other builds of the modules can be
// measured the same way by naming them in MORVIN_BENCH_CLAP and MORVIN_BENCH_VST3.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
    struct Measurement
    {
        bool ok = false;
        long long micros = 0;
        int librariesBefore = 0, librariesAfter = 0;
    };

    /** A private, empty settings folder for the loaded modules, made once. */
    const std::string& privateHome()
    {
        static const std::string home = [] {
            char pattern[] = "/tmp/morvin-load-bench.XXXXXX";
            const char* made = mkdtemp (pattern);
            return std::string (made != nullptr ? made : "/tmp");
        }();
        return home;
    }

    Measurement load (const char* format, const std::string& module)
    {
        int pipeEnds[2];
        if (pipe (pipeEnds) != 0)
            return {};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);

        const std::string home = "HOME=" + privateHome(), config = "XDG_CONFIG_HOME=" + privateHome() + "/.config";
        const std::string display = std::string ("DISPLAY=") + (std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "");
        char* childEnvironment[] { const_cast<char*> (home.c_str()), const_cast<char*> (config.c_str()),
                                   const_cast<char*> (display.c_str()), nullptr };
        char* arguments[] { const_cast<char*> (MORVIN_MODULE_LOADER), const_cast<char*> (format),
                            const_cast<char*> (module.c_str()), nullptr };

        pid_t child = 0;
        const auto spawned = posix_spawn (&child, MORVIN_MODULE_LOADER, &actions, nullptr, arguments, childEnvironment) == 0;
        posix_spawn_file_actions_destroy (&actions);
        close (pipeEnds[1]);

        std::string output;
        char buffer[256];
        for (ssize_t n; (n = read (pipeEnds[0], buffer, sizeof (buffer))) > 0;)
            output.append (buffer, (size_t) n);
        close (pipeEnds[0]);

        int status = 0;
        if (! spawned || waitpid (child, &status, 0) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            return {};

        Measurement m;
        m.ok = std::sscanf (output.c_str(), "micros=%lld libraries_before=%d libraries_after=%d",
                            &m.micros, &m.librariesBefore, &m.librariesAfter)
               == 3;
        return m;
    }

    std::string moduleFor (const char* variable, const char* built)
    {
        const char* chosen = std::getenv (variable);
        return chosen != nullptr && *chosen != 0 ? chosen : built;
    }

    void loadToFirstBlock (benchmark::State& state, const char* format, const std::string& module)
    {
        if (! std::filesystem::exists (module))
        {
            state.SkipWithError (("no module at " + module).c_str());
            return;
        }

        Measurement last;

        for (auto _ : state)
        {
            last = load (format, module);

            if (! last.ok)
            {
                state.SkipWithError ("the loader failed");
                return;
            }

            state.SetIterationTime (static_cast<double> (last.micros) / 1.0e6);
        }

        state.counters["libraries"] = last.librariesAfter - last.librariesBefore;
        state.SetLabel (module);
    }

    void ClapModuleLoadToFirstBlock (benchmark::State& state)
    {
        loadToFirstBlock (state, "clap", moduleFor ("MORVIN_BENCH_CLAP", MORVIN_CLAP_FILE));
    }

    void Vst3ModuleLoadToFirstBlock (benchmark::State& state)
    {
        loadToFirstBlock (state, "vst3", moduleFor ("MORVIN_BENCH_VST3", MORVIN_VST3_SO));
    }
}

BENCHMARK (ClapModuleLoadToFirstBlock)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (Vst3ModuleLoadToFirstBlock)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
