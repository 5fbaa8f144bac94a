/*
 * Builds the processor's parameter layout in host order, one entry per Param, each made by a
 * helper that turns the Param into a framework id with version hint 1 and adds a float, choice or
 * switch parameter. Float parameters get their value texts and parse rules from the text functions
 * through the attribute builders, so host and editor show the same figures. The three parameter
 * subclasses differ from the framework's own classes only in getText, which first passes a
 * non-finite normalised value through finiteNormalised. createParameterLayout is the one entry
 * point, and everything else here only serves it.
 */
#include "engine/ParameterLayout.h"

#include "engine/ParameterIds.h"
#include "engine/ValueTexts.h"
#include "engine/dsp/Codes.h"

#include <cmath>

namespace morvin
{

    // The framework's skewed range maps a proportion p to start + (end - start) * p^(1/skew), so
    // solving 0.5^(1/skew) = (centre - start) / (end - start) gives this formula. For Time, (250 -
    // 0.1) / (4000 - 0.1) ≈ 0.0625, and ln 0.5 / ln 0.0625 ≈ 0.25. A centre at the midpoint gives
    // 1, which is a linear range, and the centre must lie strictly between start and end.
    float centredSkew (float start, float end, float centre) noexcept
    {
        return std::log (0.5f) / std::log ((centre - start) / (end - start));
    }

    namespace
    {
        using Attributes = juce::AudioParameterFloatAttributes;
        using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

        // The text is rebuilt from the view's pointer and length rather than read as a C string,
        // and every parameter carries version hint 1.
        juce::ParameterID pid (Param p)
        {
            return { juce::String (idOf (p).data(), idOf (p).size()), 1 };
        }

        // The framework's value-to-text form takes a maximum length; texts are never shortened.
        auto text (std::function<juce::String (float)> f)
        {
            return [f = std::move (f)] (float value, int /*maximumLength*/) { return f (value); };
        }

        auto number()
        {
            // A text typed with a unit after the figure parses as its leading number (see
            // parseNumber).
            return [] (const juce::String& t) { return text::parseNumber (t); };
        }

        Attributes unitAttr (const juce::String& unit, int decimals, bool plusSign)
        {
            // The lambda captures unit, decimals and sign by value, so each parameter keeps its
            // own formatting after this returns. For example, Push at -2.46 with 1 decimal and a
            // plus sign shows "-2.5 ms".
            return Attributes()
                .withLabel (unit)
                .withStringFromValueFunction (text ([unit, decimals, plusSign] (float v) { return text::unitText (v, unit, decimals, plusSign); }))
                .withValueFromStringFunction (number());
        }

        Attributes hzAttr()
        {
            // Hz texts switch to kHz at 999.5, and the parse rule accepts a typed k, so either
            // form reads back.
            return Attributes()
                .withLabel ("Hz")
                .withStringFromValueFunction (text (text::hzText))
                .withValueFromStringFunction (text::parseHz);
        }

        Attributes timeAttr()
        {
            // Time texts switch from ms to s at 999.5, and parseTime reads a trailing " s" back as
            // thousands of milliseconds.
            return Attributes()
                .withLabel ("ms")
                .withStringFromValueFunction (text (text::timeText))
                .withValueFromStringFunction (text::parseTime);
        }

        Attributes ratioAttr()
        {
            // There is no label because the unit is the text's leading x: 1.0 shows as "x1.00".
            return Attributes()
                .withStringFromValueFunction (text (text::ratioText))
                .withValueFromStringFunction (text::parseRatio);
        }

        // A VST3 host may ask for the text of any normalised value, one that is no number too. The
        // framework would take a NaN or an infinity into its range and on into integers (a choice
        // index, or a float text's rounded figures: "-9223372036854775808 st"). The parameters
        // below show the text of their current value instead, or of their default while that is no
        // number either; for finite values they give what the framework's own classes give. Any
        // thread, as the framework's getText.

        /** `normalised`, or the current normalised value of `p` when `normalised` is no number. */
        float finiteNormalised (const juce::AudioProcessorParameter& p, float normalised) noexcept
        {
            // The fallback order is the asked value, then the parameter's current value, then its
            // default.
            if (std::isfinite (normalised))
                return normalised;
            const auto current = p.getValue();
            return std::isfinite (current) ? current : p.getDefaultValue();
        }

        // It keeps its own copy of the value-to-text function, because getText here must call it
        // with a value it has first made finite.
        class FloatParameter final : public juce::AudioParameterFloat
        {
        public:
            FloatParameter (const juce::ParameterID& id, const juce::String& parameterName, juce::NormalisableRange<float> valueRange,
                            float defaultValue, const Attributes& attributes)
                : AudioParameterFloat (id, parameterName, valueRange, defaultValue, attributes),
                  valueText (attributes.getStringFromValueFunction())
            {
            }

        private:
            juce::String getText (float normalisedValue, int maximumLength) const override
            {
                // Makes the normalised value finite, maps it into the plain range, then formats it
                // with the stored function; maximumLength is passed on, but the text wrapper
                // ignores it.
                return valueText (convertFrom0to1 (finiteNormalised (*this, normalisedValue)), maximumLength);
            }

            std::function<juce::String (float, int)> valueText;
        };

        class ChoiceParameter final : public juce::AudioParameterChoice
        {
        public:
            using AudioParameterChoice::AudioParameterChoice;

        private:
            juce::String getText (float normalisedValue, int /*maximumLength*/) const override
            {
                // This is the same index lookup as the framework's choice text, done on a finite
                // value: the plain value is the choice index, truncated to int.
                return choices[static_cast<int> (convertFrom0to1 (finiteNormalised (*this, normalisedValue)))];
            }
        };

        class SwitchParameter final : public juce::AudioParameterBool
        {
        public:
            using AudioParameterBool::AudioParameterBool;

        private:
            juce::String getText (float normalisedValue, int /*maximumLength*/) const override
            {
                // A value of one half or more reads On.
                return finiteNormalised (*this, normalisedValue) >= 0.5f ? TRANS ("On") : TRANS ("Off");
            }
        };

        juce::NormalisableRange<float> linearRange (float start, float end, float interval = 0.0f)
        {
            // Skew 1 gives equal travel per unit. Interval 0 means continuous; only Pitch passes
            // 1, so it steps in whole semitones.
            return { start, end, interval, 1.0f, false };
        }

        juce::NormalisableRange<float> centredRange (float start, float end, float centre)
        {
            // Continuous, with the skew placing `centre` at mid-travel (see centredSkew).
            return { start, end, 0.0f, centredSkew (start, end, centre), false };
        }

        void boolParam (Layout& layout, Param p, const char* name, bool defaultValue)
        {
            // The layout takes ownership of each parameter. The three helpers differ only in the
            // class they make.
            layout.add (std::make_unique<SwitchParameter> (pid (p), name, defaultValue, juce::AudioParameterBoolAttributes()));
        }

        void choiceParam (Layout& layout, Param p, const char* name, const juce::StringArray& choices, int defaultIndex)
        {
            layout.add (std::make_unique<ChoiceParameter> (pid (p), name, choices, defaultIndex, juce::AudioParameterChoiceAttributes()));
        }

        void floatParam (Layout& layout, Param p, const char* name, juce::NormalisableRange<float> range,
                         float defaultValue, const Attributes& attributes)
        {
            layout.add (std::make_unique<FloatParameter> (pid (p), name, range, defaultValue, attributes));
        }
    }

    // Parameters are added here in the same order as the Param enum, entry by entry, and this add
    // order is the order hosts see.
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
    {
        Layout l;

        // Defaults come from the code enums, so each choice list must keep its enum's numbering.
        // tape is 0, so Mode defaults to "Tape".
        choiceParam (l, Param::mode, "Mode", { "Tape", "BBD", "Digital", "Diffuse", "Reverse" }, code (EchoMode::tape));
        // pingPong is 1, which is the "Ping-pong" entry.
        choiceParam (l, Param::routing, "Routing", { "Stereo", "Ping-pong", "Dual" }, code (Routing::pingPong));
        // Index 0 is the single head "1".
        choiceParam (l, Param::heads, "Heads", { "1", "2", "3", "1+2", "1+3", "2+3", "1+2+3" }, 0);
        // Whole semitones from -12 to +12. The plus sign shows only on positive steps, so 0 shows
        // "0 st".
        floatParam (l, Param::pitch, "Pitch", linearRange (-12.0f, 12.0f, 1.0f), 0.0f, unitAttr ("st", 0, true));
        boolParam (l, Param::lofi, "Lo-fi", false);
        // A skew of about 0.25 puts 250 ms at mid-travel, and the 375 ms default shows "375 ms".
        floatParam (l, Param::time, "Time", centredRange (0.1f, 4000.0f, 250.0f), 375.0f, timeAttr());
        // The defaults are "1/8" (index 3) here, "Note" for Sync and "Dotted" for Feel.
        choiceParam (l, Param::division, "Note", { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1/1", "2/1", "4/1" }, 3);
        choiceParam (l, Param::sync, "Sync", { "ms", "Note" }, 1);
        choiceParam (l, Param::feel, "Feel", { "Straight", "Dotted", "Triplet" }, 1);
        // Centred at x1.00: (1 - 0.25) / (4 - 0.25) = 0.2, giving a skew of ln 0.5 / ln 0.2 ≈
        // 0.43.
        floatParam (l, Param::ratioR, "Right ratio", centredRange (0.25f, 4.0f, 1.0f), 1.0f, ratioAttr());
        floatParam (l, Param::swing, "Swing", linearRange (0.0f, 75.0f), 0.0f, unitAttr ("%", 0, false));
        floatParam (l, Param::push, "Push", linearRange (-30.0f, 30.0f), 0.0f, unitAttr ("ms", 1, true));
        floatParam (l, Param::feedback, "Feedback", linearRange (0.0f, 110.0f), 40.0f, unitAttr ("%", 0, false));
        choiceParam (l, Param::timeFx, "Time FX", { "Glide", "Jump", "Fade" }, code (TimeFx::glide));
        // Both cut-offs default to the open end of their range: Low cut at its 20 Hz start and
        // High cut at its 20 kHz end, which reads "20.00 kHz".
        floatParam (l, Param::lowCut, "Low cut", centredRange (20.0f, 1000.0f, 150.0f), 20.0f, hzAttr());
        floatParam (l, Param::highCut, "High cut", centredRange (1000.0f, 20000.0f, 6000.0f), 20000.0f, hzAttr());
        floatParam (l, Param::reso, "Resonance", linearRange (0.0f, 100.0f), 0.0f, unitAttr ("%", 0, false));
        floatParam (l, Param::drive, "Drive", linearRange (0.0f, 24.0f), 0.0f, unitAttr ("dB", 1, false));
        // An empty unit gives a bare figure, so the default reads "2.0".
        floatParam (l, Param::age, "Age", linearRange (0.0f, 10.0f), 2.0f, unitAttr ({}, 1, false));
        boolParam (l, Param::bright, "Bright", false);
        floatParam (l, Param::duck, "Duck", linearRange (0.0f, 30.0f), 0.0f, unitAttr ("dB", 1, false));
        boolParam (l, Param::smart, "Smart duck", false);
        // Built with plain ms attributes rather than timeAttr, so it never switches to seconds. A
        // typed text is read as its leading number in ms, so "1 s" gives 1.
        floatParam (l, Param::duckRelease, "Duck release", centredRange (20.0f, 2000.0f, 200.0f), 200.0f, unitAttr ("ms", 0, false));
        boolParam (l, Param::clear, "Clear", false);
        choiceParam (l, Param::duckSource, "Duck source", { "Input", "Sidechain" }, 0);
        boolParam (l, Param::throwOn, "Throw", false);
        boolParam (l, Param::throwArm, "Throw armed", false);
        boolParam (l, Param::freeze, "Freeze", false);
        boolParam (l, Param::send, "Send", false);
        floatParam (l, Param::space, "Space", linearRange (0.0f, 100.0f), 0.0f, unitAttr ("%", 0, false));
        floatParam (l, Param::size, "Size", linearRange (0.0f, 100.0f), 50.0f, unitAttr ("%", 0, false));
        floatParam (l, Param::width, "Width", linearRange (0.0f, 200.0f), 100.0f, unitAttr ("%", 0, false));
        floatParam (l, Param::mix, "Mix", linearRange (0.0f, 100.0f), 30.0f, unitAttr ("%", 0, false));
        // Signed dB: +1.5 shows "+1.5 dB", and 0 shows "0.0 dB".
        floatParam (l, Param::output, "Output", linearRange (-12.0f, 12.0f), 0.0f, unitAttr ("dB", 1, true));
        // The only switch that defaults to on.
        boolParam (l, Param::spill, "Spill", true);
        boolParam (l, Param::bypass, "Bypass", false);

        return l;
    }

} // namespace morvin
