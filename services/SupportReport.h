#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The support report: a short plain-text description of the plug-in, the host, the machine,
    the current audio set-up and where the settings and the log live, for the user to paste into
    a support request. Built on the message thread from a plain record of one plug-in instance
    that its processor fills (sundrel::ui::systemReport, engine/SystemReport.h); nothing is
    stored. Paths never show the user's home folder: it is written as "~". */
namespace zarn
{
    /** What the report says of one plug-in instance, as found at one moment. */
    struct InstanceFacts
    {
        juce::String formatName; // "VST3", "CLAP", ... as wrapperName gives it
        double sampleRate = 0.0; // 0 while the host has not prepared the instance
        int blockSize = 0;
        int latencySamples = 0;
        bool offline = false;
        int mainInputChannels = 0;                    // of the first input bus, 0 without one
        int mainOutputChannels = 0;                   // of the first output bus, 0 without one
        bool sidechain = false;                       // a second input bus exists and is enabled
        juce::String mode, routing, sync, duckSource; // the parameters' value texts
    };

    /** The facts the framework knows of any processor: its format, audio and buses. The
        parameter texts are left empty for the processor's owner to fill. Message thread. */
    InstanceFacts instanceFacts (const juce::AudioProcessor& processor);

    /** Report lines 1 to 6: product and build, host, OS, CPU and memory, audio, bus layout. */
    juce::StringArray systemInfo (const InstanceFacts& facts, int build);

    /** The whole report: nine lines joined with "\n" (no line feed after the last). */
    juce::String supportReport (const InstanceFacts& facts, int build);

    /** Report lines 8 and 9: the settings folder and the log file, as displayPath shows them. */
    juce::StringArray pathLines();

    /** A path for display: inside the configuration folder, the documents folder or the home
        folder it is written from that folder ("~/.config/Zarn DSP/MORVIN"); a configuration
        or documents folder outside home is written as "$XDG_CONFIG_HOME" or
        "$XDG_DOCUMENTS_DIR". Any other path shows only its last name. */
    juce::String displayPath (const juce::File& file);

    /** The plug-in format the processor runs in: "VST3", "CLAP" (the wrapper leaves the type
        undefined), or the framework's name of another wrapper type. */
    juce::String wrapperName (const juce::AudioProcessor& processor);

    /** Memory in GiB for the report: whole MiB plus one, divided by 1024, with exactly one
        decimal (16301 MiB gives "15.9"). */
    juce::String memoryText (int mebibytes);

    /** The processor's brand string from the CPU's extended brand-string leaves, trimmed;
        empty where the CPU has none. */
    juce::String processorBrand();
}
