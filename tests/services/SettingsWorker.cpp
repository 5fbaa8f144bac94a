// A second process on the settings file, as another plug-in module or host would be: it either
// writes a key of its own again and again, or starts its store from the file again and again and
// checks that the lists written before it started are all there, or opens the store once in
// whatever the test left in the file's place and makes one change.
//
//   morvin_settings_worker write <key> <rounds>
//   morvin_settings_worker read <rounds>
//   morvin_settings_worker open [unprivileged]
//
// write and read exit with 0 when every round went well, 1 when a reader found a list missing or
// changed or a file was set aside, 2 on a usage error. open prints what the store read and
// whether its change is still waiting to be written, and exits with 0; "unprivileged" first
// gives up the root user's rights (the rights that let root write into a read-only folder).
#include "services/Settings.h"

#include <iostream>

#include <unistd.h>

namespace
{
    int openOnce (bool unprivileged)
    {
        if (unprivileged && ::geteuid() == 0 && (::setgid (65534) != 0 || ::setuid (65534) != 0))
        {
            std::cerr << "morvin_settings_worker: could not give up the root user's rights" << std::endl;
            return 2;
        }

        auto* store = zarn::settings::get();
        std::cout << "tooltips=" << (store->getBoolValue ("tooltips", true) ? 1 : 0) << std::endl;

        zarn::settings::write ("presetKeepOpen", "1");
        std::cout << "pending=" << (store->needsToBeSaved() ? 1 : 0) << std::endl;

        zarn::settings::release();
        return 0;
    }
}

int main (int argc, char* argv[])
{
    const juce::String role (argc > 1 ? argv[1] : "");

    if (role == "open" && (argc == 2 || (argc == 3 && juce::String (argv[2]) == "unprivileged")))
        return openOnce (argc == 3);

    if (! ((role == "write" && argc == 4) || (role == "read" && argc == 3)))
    {
        std::cerr << "usage: morvin_settings_worker write <key> <rounds> | read <rounds> | open [unprivileged]" << std::endl;
        return 2;
    }

    const auto rounds = juce::String (argv[argc - 1]).getIntValue();
    namespace keys = zarn::settings::keys;

    // The lists as the test wrote them before any worker started.
    const juce::StringPairArray lists = [] {
        juce::StringPairArray l;
        l.set (keys::favourites, "F:Tape Slap\nU:Mine");
        l.set (keys::hiddenPresets, "Dark Room");
        l.set (keys::recentPresets, "U:Mine\nF:Tape Slap\nF:Dark Room");
        return l;
    }();

    int lost = 0;

    for (int round = 0; round < rounds; ++round)
    {
        // A writer keeps its store, as a module does for its lifetime; a reader starts its store
        // from the file each round, as each newly loaded module does.
        // The value's length changes every round, so no two versions of the file in a row have
        // the same size.
        if (role == "write")
        {
            zarn::settings::write (argv[2], juce::String (round) + juce::String::repeatedString ("=", round % 61));
            continue;
        }

        zarn::settings::release();
        auto* store = zarn::settings::get();

        for (const auto& key : lists.getAllKeys())
            if (store->getValue (key) != lists[key])
                ++lost;
    }

    zarn::settings::release();

    if (lost > 0)
        std::cerr << "morvin_settings_worker: lists lost or changed " << lost << " times" << std::endl;

    return lost == 0 && ! zarn::settings::setAsideFile().exists() ? 0 : 1;
}
