#pragma once

#include <juce_core/juce_core.h>

class MorvinProcessor;

/** The support report of one processor: the processor's side of it. It fills the services'
    plain record (zarn::InstanceFacts) from the processor and its parameter tree, and the
    services write the text. Message thread. */
namespace sundrel::ui
{
    /** The whole report for a processor: nine lines joined with "\n". */
    juce::String systemReport (MorvinProcessor& processor);

    /** The current value text of the parameter with that id, or "?" when there is none. */
    juce::String parameterText (MorvinProcessor& processor, const juce::String& parameterId);
}
