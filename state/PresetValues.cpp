/*
 * Turns the parameter tree into value sets of plain values and back. forEachPresetParameter walks
 * the processor's ranged parameters and leaves out the excluded ids. valueFor reads one value and
 * falls back to the default; targetFor normalises it. countChangedParameters and applyValues share
 * the differs test, so on unchanged parameters the count equals what an apply would set. Tag
 * parsing and number checks are plain text helpers that use no tree.
 */
#include "state/PresetValues.h"

#include "engine/ParameterIds.h"

#include <cmath>
#include <limits>

namespace sundrel::presets
{

    namespace
    {
        /** Calls fn for every parameter of the tree's processor that presets carry, in host order. */
        template <typename Fn>
        void forEachPresetParameter (juce::AudioProcessorValueTreeState& tree, Fn&& fn)
        {
            // Parameters without a range are skipped, since they have no plain-value conversion.
            for (auto* p : tree.processor.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                    if (isPresetParameter (*ranged))
                        fn (*ranged);
        }

        float defaultPlainValue (const juce::RangedAudioParameter& parameter)
        {
            // convertFrom0to1 clamps to 0..1 and snaps to a legal value.
            return parameter.convertFrom0to1 (parameter.getDefaultValue());
        }

        /** Normalised value the parameter should have for a value set. */
        float targetFor (const juce::RangedAudioParameter& parameter, const juce::NamedValueSet& values)
        {
            // convertTo0to1 snaps the plain value before normalising it.
            return parameter.convertTo0to1 (valueFor (parameter, values));
        }

        bool differs (const juce::RangedAudioParameter& parameter, float target)
        {
            // The tolerance is in normalised units: a gap of 0.000001 or less counts as no change,
            // so nothing is set or counted for it.
            return std::abs (target - parameter.getValue()) > 0.000001f;
        }
    }

    const juce::StringArray& excludedParameters()
    {
        using morvin::idText;
        using morvin::Param;
        // The static list is built once, on first call; C++ makes that first construction happen
        // only once even across threads.
        static const juce::StringArray ids { idText (Param::bypass), idText (Param::throwOn), idText (Param::freeze),
                                             idText (Param::duckSource) };
        return ids;
    }

    bool isExcludedParameter (const juce::String& parameterId)
    {
        // The false argument makes the match case-sensitive, so "Bypass" is not excluded.
        return excludedParameters().contains (parameterId, false);
    }

    bool isMetaKey (const juce::String& attributeName)
    {
        return attributeName == "presetName" || attributeName == "presetCategory"
               || attributeName == "presetTags" || attributeName == "presetDescription";
    }

    bool isPresetParameter (const juce::RangedAudioParameter& parameter)
    {
        return ! isExcludedParameter (parameter.getParameterID());
    }

    float valueFor (const juce::RangedAudioParameter& parameter, const juce::NamedValueSet& values)
    {
        const auto fallback = defaultPlainValue (parameter);
        const auto* stored = values.getVarPointer (juce::Identifier (parameter.getParameterID()));

        // Values of other kinds, such as objects or arrays, give the default. Strings pass and are
        // read as numbers by the var conversion.
        if (stored == nullptr
            || ! (stored->isInt() || stored->isInt64() || stored->isBool() || stored->isDouble() || stored->isString()))
            return fallback;

        const auto number = static_cast<double> (*stored);

        // NaN and infinities give the default rather than being clamped.
        if (! std::isfinite (number))
            return fallback;

        return clampToRange (parameter.getNormalisableRange(), number);
    }

    float clampToRange (const juce::NormalisableRange<float>& range, double number)
    {
        // Narrowing a double that a float cannot hold is undefined behaviour: such a number lies
        // beyond either end of every range, and is taken to the nearer one before any narrowing.
        if (number > static_cast<double> (range.end))
            return range.end;

        if (number < static_cast<double> (range.start))
            return range.start;

        return juce::jlimit (range.start, range.end, static_cast<float> (number));
    }

    juce::NamedValueSet captureValues (juce::AudioProcessorValueTreeState& tree)
    {
        juce::NamedValueSet values;

        forEachPresetParameter (tree, [&] (juce::RangedAudioParameter& p) {
            // convertFrom0to1 snaps, so the captured value is a legal value of the parameter.
            values.set (p.getParameterID(), static_cast<double> (p.convertFrom0to1 (p.getValue())));
        });

        return values;
    }

    juce::NamedValueSet resolveValues (juce::AudioProcessorValueTreeState& tree, const juce::NamedValueSet& values)
    {
        juce::NamedValueSet resolved;

        forEachPresetParameter (tree, [&] (juce::RangedAudioParameter& p) {
            // Ids in values that name no preset parameter are never looked at, so they are
            // dropped.
            resolved.set (p.getParameterID(), static_cast<double> (valueFor (p, values)));
        });

        return resolved;
    }

    int countChangedParameters (juce::AudioProcessorValueTreeState& tree, const juce::NamedValueSet& values)
    {
        int changed = 0;

        forEachPresetParameter (tree, [&] (juce::RangedAudioParameter& p) {
            if (differs (p, targetFor (p, values)))
                ++changed;
        });

        return changed;
    }

    int applyValues (juce::AudioProcessorValueTreeState& tree, const juce::NamedValueSet& values, bool inGestures)
    {
        int changed = 0;

        forEachPresetParameter (tree, [&] (juce::RangedAudioParameter& p) {
            const auto target = targetFor (p, values);

            if (! differs (p, target))
                return;

            // Each parameter gets its own begin/end pair.
            if (inGestures)
                p.beginChangeGesture();

            p.setValueNotifyingHost (target);

            if (inGestures)
                p.endChangeGesture();

            ++changed;
        });

        return changed;
    }

    juce::StringArray parseTags (const juce::String& text)
    {
        juce::StringArray tokens;
        tokens.addTokens (text, ",;", "\"");

        juce::StringArray tags;

        for (const auto& token : tokens)
        {
            // " #Warm " gives "warm", and "##Lead" gives "lead" because every leading "#" is
            // stripped.
            const auto tag = token.trim().trimCharactersAtStart ("#").trim().toLowerCase();

            if (tag.isNotEmpty() && ! tags.contains (tag, false))
                tags.add (tag);
        }

        return tags;
    }

    bool looksLikeNumber (const juce::String& text)
    {
        // "1e-3" passes, but "-" and "e" fail because they hold no digit.
        return text.isNotEmpty() && text.containsOnly ("0123456789.-+eE") && text.containsAnyOf ("0123456789");
    }

} // namespace sundrel::presets
