#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace morvin
{

    /** The 36 automatable parameters in host order, with ranges, defaults, labels, value texts
        and the parse rules for typed texts. No side effects; called once per processor. */
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Skew that puts `centre` at the middle of the control's travel, in single precision. */
    float centredSkew (float start, float end, float centre) noexcept;

} // namespace morvin
