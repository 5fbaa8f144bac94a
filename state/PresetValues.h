#pragma once

#include "state/PresetInfo.h"

#include <juce_audio_processors/juce_audio_processors.h>

/*  Preset value sets: the parameter tree turned into plain values and back.

    A value set maps a parameter id to the parameter's plain value (its own unit after
    denormalisation: milliseconds, per cent, hertz, decibels, a choice index, 0 or 1 for a switch)
    held as a double. Presets, A/B slots and preset loads all carry values in this form.

    Free functions that keep no state. The functions taking the parameter tree walk the processor's
    parameter list and must be called on the message thread; the others may run on any thread.
*/
namespace sundrel::presets
{

    /** "bypass", "throw", "freeze" and "duckSource": never captured, written or applied by presets or
        A/B slots (the plug-in state still stores them). Built on first use. */
    const juce::StringArray& excludedParameters();

    /** True for the excluded ids above; the comparison is case-sensitive. */
    bool isExcludedParameter (const juce::String& parameterId);

    /** True for "presetName", "presetCategory", "presetTags" and "presetDescription" (case-sensitive). */
    bool isMetaKey (const juce::String& attributeName);

    /** True when the parameter belongs in presets (its id is not excluded). */
    bool isPresetParameter (const juce::RangedAudioParameter& parameter);

    /** The plain value a value set gives for one parameter: the stored number clamped to the range
        (not snapped), or the parameter's default when the set has no finite number for it. */
    float valueFor (const juce::RangedAudioParameter& parameter, const juce::NamedValueSet& values);

    /** A finite number taken to the nearer end of the range when it lies outside, however far
        (beyond what a float holds included), as a float. */
    float clampToRange (const juce::NormalisableRange<float>& range, double number);

    /** Every preset parameter's current plain value, snapped, in parameter order. */
    juce::NamedValueSet captureValues (juce::AudioProcessorValueTreeState& tree);

    /** Every preset parameter's value as valueFor gives it, in parameter order; ids that name no
        preset parameter are dropped, missing ones take their defaults. */
    juce::NamedValueSet resolveValues (juce::AudioProcessorValueTreeState& tree, const juce::NamedValueSet& values);

    /** How many preset parameters applyValues would set. */
    int countChangedParameters (juce::AudioProcessorValueTreeState& tree, const juce::NamedValueSet& values);

    /** Sets every preset parameter whose target differs from its current value, each inside its own
        change gesture so the host records it (or without one, when the change is no user's edit);
        returns how many were set. */
    int applyValues (juce::AudioProcessorValueTreeState& tree, const juce::NamedValueSet& values, bool inGestures = true);

    /** Tags from a typed text: split at "," and ";" outside double quotes, each trimmed, stripped of
        leading "#", lower-cased; empty and repeated tags are dropped. */
    juce::StringArray parseTags (const juce::String& text);

    /** A value attribute's text is a number when it holds only number characters and a digit. */
    bool looksLikeNumber (const juce::String& text);

} // namespace sundrel::presets
