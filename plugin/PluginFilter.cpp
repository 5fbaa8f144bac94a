// The module definitions' one entry into MORVIN's code: both plug-in formats (the framework's
// VST3 client and our CLAP wrapper) make their processor here.

#include "engine/MorvinProcessor.h"

/** A new processor for a plug-in instance; the wrapper owns it. Message thread. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MorvinProcessor();
}
