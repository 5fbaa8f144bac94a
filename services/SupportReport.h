#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class MorvinProcessor;

/** The support report: a short plain-text description of the plug-in, the host, the machine,
    the current audio set-up and where the settings and the log live, for the user to paste into
    a support request. Built on the message thread from the processor's current state; nothing
    is stored. Paths never show the user's home folder: it is written as "~". */
namespace zarn
{
    /** Report lines 1 to 6: product and build, host, OS, CPU and memory, audio, bus layout. */
    juce::StringArray systemInfo (juce::AudioProcessor& processor, int build);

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

namespace sundrel::ui
{
    /** The whole report for a processor: nine lines joined with "\n". Message thread. */
    juce::String systemReport (MorvinProcessor& processor);

    /** The current value text of the parameter with that id, or "?" when there is none. */
    juce::String parameterText (MorvinProcessor& processor, const juce::String& parameterId);
}
