/*
 * Builds the plain-text support report from an InstanceFacts record. instanceFacts reads the
 * format, audio and bus facts off a processor. systemInfo turns them, together with the machine's
 * OS, CPU and memory, into six lines. supportReport then adds the setup line and the two path
 * lines and joins them with line feeds. Paths pass through displayPath, which replaces the
 * configuration, documents or home prefix. Nothing is cached: each call asks the host, environment
 * and system again.
 */
#include "services/SupportReport.h"

#include "services/Log.h"
#include "services/Settings.h"
#include "services/Version.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstring>

namespace zarn
{
    namespace
    {
        juce::String onOff (bool on)
        {
            return on ? "on" : "off";
        }

        bool sidechainEnabled (const juce::AudioProcessor& processor)
        {
            // The count is checked first so that getBus is only asked for a second input bus the
            // processor has.
            if (processor.getBusCount (true) < 2)
                return false;

            const auto* bus = processor.getBus (true, 1);
            return bus != nullptr && bus->isEnabled();
        }

        int mainChannels (const juce::AudioProcessor& processor, bool isInput)
        {
            const auto* bus = processor.getBus (isInput, 0);
            return bus != nullptr ? bus->getNumberOfChannels() : 0;
        }

        /** How a folder is written when a path lies inside it: from "~" when the folder is
            inside the home folder, else by the name of the variable that sets it. */
        juce::String folderDisplayName (const juce::File& folder, const juce::String& home,
                                        const juce::String& variable)
        {
            const auto path = folder.getFullPathName();

            // An empty home would be a prefix of every path, so it is skipped. Example: home
            // "/home/u" and folder "/home/u/.config" give "~/.config".
            if (home.isNotEmpty() && path.startsWithIgnoreCase (home))
                return "~" + path.substring (home.length());

            return variable;
        }

        /** The user's configuration folder by the rule the settings store follows:
            XDG_CONFIG_HOME when it is an absolute path, else ~/.config. */
        juce::File configurationHome (const juce::String& home)
        {
            const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
            // A relative XDG_CONFIG_HOME is ignored, as the settings store ignores it.
            return xdg.startsWithChar ('/') ? juce::File (xdg) : juce::File (home).getChildFile (".config");
        }
    }

    juce::String processorBrand()
    {
#if defined(__x86_64__) || defined(__i386__)
        constexpr unsigned int lastBrandLeaf = 0x80000004u;
        unsigned int a = 0, b = 0, c = 0, d = 0;
        // Leaf 0x80000000 returns the highest extended leaf in a; a CPU that stops short of the
        // last brand leaf has no brand string.
        __cpuid (0x80000000u, a, b, c, d);

        if (a < lastBrandLeaf)
            return {};

        // The three leaves give 16 bytes each, 48 in all. The 49th byte stays zero so the text is
        // always terminated.
        char brand[49] = {};

        for (unsigned int leaf = 0; leaf < 3; ++leaf)
        {
            __cpuid (0x80000002u + leaf, a, b, c, d);
            // Registers are copied in a, b, c, d order, which is the order the brand string's
            // bytes come in.
            const unsigned int regs[4] = { a, b, c, d };
            std::memcpy (brand + 16 * leaf, regs, sizeof (regs));
        }

        return juce::String (juce::CharPointer_UTF8 (brand)).trim();
#else
        return {};
#endif
    }

    juce::String memoryText (int mebibytes)
    {
        // Example: 8191 MiB gives 8192 / 1024 = "8.0".
        return juce::String ((double) (mebibytes + 1) / 1024.0, 1);
    }

    juce::String wrapperName (const juce::AudioProcessor& processor)
    {
        // Any undefined wrapper type is reported as CLAP.
        if (processor.wrapperType == juce::AudioProcessor::wrapperType_Undefined)
            return "CLAP";

        return juce::AudioProcessor::getWrapperTypeDescription (processor.wrapperType);
    }

    InstanceFacts instanceFacts (const juce::AudioProcessor& processor)
    {
        InstanceFacts facts;
        facts.formatName = wrapperName (processor);
        facts.sampleRate = processor.getSampleRate();
        facts.blockSize = processor.getBlockSize();
        facts.latencySamples = processor.getLatencySamples();
        facts.offline = processor.isNonRealtime();
        facts.mainInputChannels = mainChannels (processor, true);
        facts.mainOutputChannels = mainChannels (processor, false);
        facts.sidechain = sidechainEnabled (processor);
        return facts;
    }

    juce::StringArray systemInfo (const InstanceFacts& facts, int build)
    {
        juce::StringArray lines;

        lines.add ("MORVIN " + juce::String (morvin::versionText) + " (build " + juce::String (build) + ", " + facts.formatName
                   + ", 64-bit, built Nov 16 2026)");

        lines.add ("Host: " + juce::String (juce::PluginHostType().getHostDescription()));

        lines.add ("OS: " + juce::SystemStats::getOperatingSystemName() + " 64-bit");

        lines.add ("CPU: " + processorBrand() + ", " + juce::String (juce::SystemStats::getNumPhysicalCpus())
                   + " cores / " + juce::String (juce::SystemStats::getNumCpus()) + " threads"
                   + (juce::SystemStats::hasAVX2() ? ", AVX2" : "") + "; RAM " + memoryText (juce::SystemStats::getMemorySizeInMegabytes()) + " GB");

        const auto rate = facts.sampleRate;
        const auto latency = facts.latencySamples;

        juce::String audio ("Audio: ");
        // A rate of 0 means the instance is not prepared. It prints as "not playing", and the
        // millisecond figure below is left out, so there is no division by zero.
        audio << (rate > 0 ? juce::String (rate) + " Hz" : juce::String ("not playing"))
              << ", buffer " << facts.blockSize
              << ", latency " << latency << " samples";

        if (rate > 0)
            audio << " (" << juce::String ((double) latency * 1000.0 / rate, 2) << " ms)";

        if (facts.offline)
            audio << ", offline render";

        lines.add (audio);

        lines.add ("Layout: " + juce::String (facts.mainInputChannels) + " in / "
                   + juce::String (facts.mainOutputChannels) + " out, sidechain "
                   + onOff (facts.sidechain));

        return lines;
    }

    juce::String supportReport (const InstanceFacts& facts, int build)
    {
        auto lines = systemInfo (facts, build);

        lines.add ("Setup: mode " + facts.mode + ", routing " + facts.routing + ", sync " + facts.sync
                   + ", duck source " + facts.duckSource + ", sidechain " + onOff (facts.sidechain));

        lines.addArray (pathLines());
        return lines.joinIntoString ("\n");
    }

    juce::String displayPath (const juce::File& file)
    {
        const auto path = file.getFullPathName();
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();

        const std::pair<juce::File, juce::String> folders[] {
            { configurationHome (home), "$XDG_CONFIG_HOME" },
            { juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), "$XDG_DOCUMENTS_DIR" },
            { juce::File (home), "~" },
        };

        // The order matters: the configuration and documents folders usually lie inside home, so
        // they are tried before home, the broadest prefix. An empty folder path is skipped because
        // it would match every path.
        for (const auto& [folder, variable] : folders)
        {
            const auto folderPath = folder.getFullPathName();

            if (folderPath.isNotEmpty() && path.startsWithIgnoreCase (folderPath))
                return folderDisplayName (folder, home, variable) + path.substring (folderPath.length());
        }

        // A path outside all three folders shows only its last name, so no folder above it
        // appears.
        return file.getFileName();
    }

    juce::StringArray pathLines()
    {
        return { "Settings: " + displayPath (settings::folder()), "Log: " + displayPath (log::file()) };
    }
}
