/*
 * Checks the processor's parameter layout as a host sees it: the order and uniqueness of ids,
 * names, units, defaults, ranges and skews. It also checks the text shown for values, the text
 * parsed back, the numbers of choice values, and the text for NaN and infinities. Small helpers
 * reach a parameter by id through the processor's value tree and convert between plain values and
 * the 0-to-1 values the host uses. The ValueTexts cases call the morvin::text formatting and
 * parsing functions directly as well as through the parameters.
 */
#include "engine/MorvinProcessor.h"
#include "engine/ParameterIds.h"
#include "engine/ParameterLayout.h"
#include "engine/ValueTexts.h"
#include "engine/dsp/Codes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace t = morvin::text;

namespace
{
    juce::RangedAudioParameter& param (MorvinProcessor& p, const char* id)
    {
        // An unknown id gives null here, and the throw then fails the test with the id named.
        auto* r = p.parameters.getParameter (id);
        if (r == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        return *r;
    }

    float plainValue (MorvinProcessor& p, const char* id)
    {
        return p.parameters.getRawParameterValue (id)->load();
    }

    juce::String hostText (MorvinProcessor& p, const char* id, float plain)
    {
        auto& r = param (p, id);
        // The large length limit keeps the text from being cut short.
        return r.getText (r.convertTo0to1 (plain), 1024);
    }

    float typed (MorvinProcessor& p, const char* id, const char* text)
    {
        auto& r = param (p, id);
        // getValueForText yields a 0-to-1 value, and convertFrom0to1 maps it back to plain units
        // within the range: typed 500 % feedback becomes 110.
        return r.convertFrom0to1 (r.getValueForText (text));
    }
}

TEST (ParameterLayout, HoldsThe36ParametersInHostOrderWithUniqueIds)
{
    MorvinProcessor p;
    const auto& list = p.getParameters();
    ASSERT_EQ (list.size(), 36);

    std::set<juce::String> seen;
    for (int i = 0; i < list.size(); ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (list[i]);
        ASSERT_NE (withId, nullptr);
        // The host order must match parameterIds entry for entry, since index i is compared with
        // entry i.
        const auto expected = morvin::parameterIds[static_cast<std::size_t> (i)];
        EXPECT_EQ (withId->getParameterID(), juce::String (expected.data(), expected.size())) << i;
        EXPECT_EQ (withId->getVersionHint(), 1);
        seen.insert (withId->getParameterID());
    }
    // 36 entries in the set means no id appears twice.
    EXPECT_EQ (seen.size(), 36u);
    // The host's bypass parameter must be the one with id "bypass".
    EXPECT_EQ (p.getBypassParameter(), p.parameters.getParameter ("bypass"));
}

TEST (ParameterLayout, NamesLabelsAndDefaults)
{
    // clang-format off
    struct Case { const char* id; const char* name; const char* label; float plainDefault; };
    // A label is the unit shown after the value, and it is empty for choices and switches.
    // Defaults are plain values.
    const Case cases[] {
        { "mode", "Mode", "", 0 }, { "routing", "Routing", "", 1 }, { "heads", "Heads", "", 0 },
        { "pitch", "Pitch", "st", 0 }, { "lofi", "Lo-fi", "", 0 }, { "time", "Time", "ms", 375 },
        { "division", "Note", "", 3 }, { "sync", "Sync", "", 1 }, { "feel", "Feel", "", 1 },
        { "ratioR", "Right ratio", "", 1 }, { "swing", "Swing", "%", 0 }, { "push", "Push", "ms", 0 },
        { "feedback", "Feedback", "%", 40 }, { "timeFx", "Time FX", "", 0 }, { "lowCut", "Low cut", "Hz", 20 },
        { "highCut", "High cut", "Hz", 20000 }, { "reso", "Resonance", "%", 0 }, { "drive", "Drive", "dB", 0 },
        { "age", "Age", "", 2 }, { "bright", "Bright", "", 0 }, { "duck", "Duck", "dB", 0 },
        { "smart", "Smart duck", "", 0 }, { "duckRelease", "Duck release", "ms", 200 }, { "clear", "Clear", "", 0 },
        { "duckSource", "Duck source", "", 0 }, { "throw", "Throw", "", 0 }, { "throwArm", "Throw armed", "", 0 },
        { "freeze", "Freeze", "", 0 }, { "send", "Send", "", 0 }, { "space", "Space", "%", 0 },
        { "size", "Size", "%", 50 }, { "width", "Width", "%", 100 }, { "mix", "Mix", "%", 30 },
        { "output", "Output", "dB", 0 }, { "spill", "Spill", "", 1 }, { "bypass", "Bypass", "", 0 },
    };
    // clang-format on

    MorvinProcessor p;
    for (const auto& c : cases)
    {
        auto& r = param (p, c.id);
        EXPECT_EQ (r.getName (100), c.name) << c.id;
        EXPECT_EQ (r.getLabel(), c.label) << c.id;
        // The tree stores a value after a normalise round trip (375 reads 374.99997).
        EXPECT_NEAR (plainValue (p, c.id), c.plainDefault, 1.0e-4f * std::max (1.0f, c.plainDefault)) << c.id;
    }
}

TEST (ParameterLayout, RangesAndCentredSkews)
{
    // clang-format off
    struct Case { const char* id; float start, end, interval, skew; };
    // Each skew places a chosen value at the middle of the travel. For time, skew = log 0.5 /
    // log((250 - 0.1) / 3999.9) = 0.24997. For low cut, 0.5^(1 / 0.3431) x 980 + 20 gives about
    // 150 Hz. A skew of 1 is linear.
    const Case cases[] {
        { "pitch", -12, 12, 1, 1 }, { "time", 0.1f, 4000, 0, 0.2499662f }, { "ratioR", 0.25f, 4, 0, 0.4306765f },
        { "swing", 0, 75, 0, 1 }, { "push", -30, 30, 0, 1 }, { "feedback", 0, 110, 0, 1 },
        { "lowCut", 20, 1000, 0, 0.3431391f }, { "highCut", 1000, 20000, 0, 0.5192110f }, { "reso", 0, 100, 0, 1 },
        { "drive", 0, 24, 0, 1 }, { "age", 0, 10, 0, 1 }, { "duck", 0, 30, 0, 1 },
        { "duckRelease", 20, 2000, 0, 0.2890648f }, { "space", 0, 100, 0, 1 }, { "size", 0, 100, 0, 1 },
        { "width", 0, 200, 0, 1 }, { "mix", 0, 100, 0, 1 }, { "output", -12, 12, 0, 1 },
    };
    // clang-format on

    MorvinProcessor p;
    for (const auto& c : cases)
    {
        const auto& range = param (p, c.id).getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, c.start) << c.id;
        EXPECT_FLOAT_EQ (range.end, c.end) << c.id;
        EXPECT_FLOAT_EQ (range.interval, c.interval) << c.id;
        EXPECT_NEAR (range.skew, c.skew, 1.0e-6f) << c.id;
        EXPECT_FALSE (range.symmetricSkew) << c.id;
    }

    // A centre sits at the middle of the travel.
    const auto& time = param (p, "time").getNormalisableRange();
    // convertFrom0to1(0.5) is 0.1 + 3999.9 x 0.5^(1/skew), about 250 ms.
    EXPECT_NEAR (time.convertFrom0to1 (0.5f), 250.0f, 0.01f);
}

TEST (ValueTexts, NumbersRoundHalvesAwayFromZeroAndNeverSignAZero)
{
    // clang-format off
    struct Case { float value; const char* unit; int decimals; bool plus; const char* expected; };
    // Rounding is half away from zero at the given decimals, so 0.05 shows +0.1 and 0.5 % shows 1
    // %. A value that rounds to zero gets no sign even when plus is set. The unit follows a space,
    // and an empty unit adds nothing.
    const Case cases[] {
        { -0.04f, "dB", 1, true, "0.0 dB" }, { 0.04f, "dB", 1, true, "0.0 dB" },
        { 0.05f, "dB", 1, true, "+0.1 dB" }, { -0.05f, "dB", 1, true, "-0.1 dB" },
        { 3.0f, "dB", 1, true, "+3.0 dB" }, { -1.5f, "dB", 1, true, "-1.5 dB" },
        { 7.0f, "st", 0, true, "+7 st" }, { 0.0f, "st", 0, true, "0 st" }, { -12.0f, "st", 0, true, "-12 st" },
        { 33.0f, "%", 0, false, "33 %" }, { 0.5f, "%", 0, false, "1 %" }, { 12.5f, "dB", 1, false, "12.5 dB" },
        { -12.5f, "ms", 1, true, "-12.5 ms" }, { 2.0f, "", 1, false, "2.0" }, { 10.0f, "", 1, false, "10.0" },
        { 200.0f, "ms", 0, false, "200 ms" }, { -0.5f, "st", 0, true, "-1 st" },
    };
    // clang-format on

    for (const auto& c : cases)
        EXPECT_EQ (t::unitText (c.value, c.unit, c.decimals, c.plus), juce::String (c.expected)) << c.value;

    // numberText takes an integer counted in steps of 10^-decimals: -5 at 2 decimals is -0.05.
    EXPECT_EQ (t::numberText (-5, 2, false), "-0.05");
    EXPECT_EQ (t::numberText (123456, 3, true), "+123.456");
}

TEST (ValueTexts, TimeAndFrequencyChangeUnitsAtTheirThresholds)
{
    // clang-format off
    struct Case { float value; const char* expected; };
    // The unit is chosen after rounding. 9.96 rounds to 10 and shows whole milliseconds, and 999.5
    // rounds to 1000 and switches to seconds with two decimals. 9.95f is stored just below 9.95,
    // so it stays 9.9 ms.
    const Case times[] {
        { 0.1f, "0.1 ms" }, { 9.94f, "9.9 ms" }, { 9.96f, "10 ms" }, { 9.95f, "9.9 ms" }, { 375.0f, "375 ms" },
        { 999.4f, "999 ms" }, { 999.5f, "1.00 s" }, { 1000.0f, "1.00 s" }, { 1250.0f, "1.25 s" }, { 4000.0f, "4.00 s" },
    };
    // clang-format on
    for (const auto& c : times)
        EXPECT_EQ (t::timeText (c.value), juce::String (c.expected)) << c.value;

    // clang-format off
    const Case hertz[] {
        { 20.0f, "20 Hz" }, { 150.0f, "150 Hz" }, { 999.4f, "999 Hz" }, { 999.5f, "1.00 kHz" },
        { 6000.0f, "6.00 kHz" }, { 20000.0f, "20.00 kHz" }, { 1234.5f, "1.23 kHz" },
    };
    // clang-format on
    for (const auto& c : hertz)
        EXPECT_EQ (t::hzText (c.value), juce::String (c.expected)) << c.value;

    // Ratios show an x before the value, with two decimals.
    EXPECT_EQ (t::ratioText (1.0f), "x1.00");
    EXPECT_EQ (t::ratioText (0.25f), "x0.25");
    EXPECT_EQ (t::ratioText (4.0f), "x4.00");
}

TEST (ValueTexts, TypedTextsParse)
{
    // clang-format off
    struct Case { float (*parse) (const juce::String&); const char* text; float expected; };
    // parseHz takes a k or K suffix with or without Hz. parseTime treats s after a space, in
    // either case, as seconds, while "1.5s" parses as 1.5. parseRatio drops x marks in either case
    // and position. A word with no number parses as 0.
    const Case cases[] {
        { t::parseHz, "2k", 2000 }, { t::parseHz, "2 kHz", 2000 }, { t::parseHz, "2K", 2000 },
        { t::parseHz, "500", 500 }, { t::parseHz, "1.2k", 1200 }, { t::parseHz, "150 Hz", 150 },
        { t::parseTime, "1.5 s", 1500 }, { t::parseTime, "1.5 S", 1500 }, { t::parseTime, "1.5s", 1.5f },
        { t::parseTime, "250 ms", 250 }, { t::parseTime, "  2 s  ", 2000 },
        { t::parseRatio, "x2", 2 }, { t::parseRatio, "X1.5", 1.5f }, { t::parseRatio, "2x", 2 }, { t::parseRatio, "xX3", 3 },
        { t::parseNumber, "40 %", 40 }, { t::parseNumber, "-3.5 dB", -3.5f }, { t::parseNumber, "loud", 0 },
    };
    // clang-format on

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (c.parse (c.text), c.expected) << c.text;
}
// Saved states, preset files and hosts hold these choices as numbers: each code must stay the
// number of the choice it names, or old projects would come back in another mode.
TEST (ParameterLayout, EachCodeIsTheNumberOfTheChoiceItNames)
{
    using morvin::code;
    using morvin::EchoMode;
    using morvin::Routing;
    using morvin::TimeFx;

    // Each case converts the code of a choice to a 0-to-1 value and back to text through the
    // parameter, so a renumbered enum fails here.
    MorvinProcessor p;

    // clang-format off
    struct Case { const char* id; int number; const char* expected; };
    const Case cases[] {
        { "mode", code (EchoMode::tape), "Tape" },          { "mode", code (EchoMode::bbd), "BBD" },
        { "mode", code (EchoMode::digital), "Digital" },    { "mode", code (EchoMode::diffuse), "Diffuse" },
        { "mode", code (EchoMode::reverse), "Reverse" },    { "routing", code (Routing::stereo), "Stereo" },
        { "routing", code (Routing::pingPong), "Ping-pong" }, { "routing", code (Routing::dual), "Dual" },
        { "timeFx", code (TimeFx::glide), "Glide" },        { "timeFx", code (TimeFx::jump), "Jump" },
        { "timeFx", code (TimeFx::fade), "Fade" },
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ (hostText (p, c.id, static_cast<float> (c.number)), juce::String (c.expected)) << c.id << " " << c.number;

    // Mode and time-FX numbers outside the range clamp to the nearest end, while an unknown
    // routing becomes ping-pong.
    EXPECT_EQ (morvin::echoModeOf (7), EchoMode::reverse) << "out of range: the nearest mode";
    EXPECT_EQ (morvin::echoModeOf (-1), EchoMode::tape);
    EXPECT_EQ (morvin::timeFxOf (5), TimeFx::fade);
    EXPECT_EQ (morvin::routingOf (7), Routing::pingPong) << "an unknown routing is the default";
}

TEST (ValueTexts, WhatAHostSeesAndTypes)
{
    MorvinProcessor p;

    // clang-format off
    struct Case { const char* id; float plain; const char* expected; };
    // Heads 6 shows 1+2+3, matching mask 7 in the settings test. Division 3 shows 1/8.
    const Case cases[] {
        { "time", 375.0f, "375 ms" }, { "time", 1000.0f, "1.00 s" }, { "highCut", 20000.0f, "20.00 kHz" },
        { "lowCut", 20.0f, "20 Hz" }, { "age", 2.0f, "2.0" }, { "pitch", 0.0f, "0 st" }, { "pitch", 7.0f, "+7 st" },
        { "output", 3.0f, "+3.0 dB" }, { "feedback", 40.0f, "40 %" }, { "ratioR", 0.25f, "x0.25" },
        { "mode", 2.0f, "Digital" }, { "routing", 1.0f, "Ping-pong" }, { "heads", 6.0f, "1+2+3" },
        { "division", 3.0f, "1/8" }, { "duckSource", 1.0f, "Sidechain" }, { "duckRelease", 200.0f, "200 ms" },
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ (hostText (p, c.id, c.plain), juce::String (c.expected)) << c.id << " " << c.plain;

    // Switches use the framework's own on/off texts.
    EXPECT_EQ (hostText (p, "spill", 1.0f), param (p, "spill").getText (1.0f, 100));
    // The on and off texts must differ.
    EXPECT_NE (hostText (p, "spill", 1.0f), hostText (p, "spill", 0.0f));

    // The tolerances cover the normalise round trip of skewed ranges.
    EXPECT_NEAR (typed (p, "highCut", "1.2k"), 1200.0f, 0.05f);
    EXPECT_NEAR (typed (p, "time", "1.5 s"), 1500.0f, 0.05f);
    EXPECT_NEAR (typed (p, "ratioR", "x2"), 2.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (typed (p, "pitch", "+3 st"), 3.0f);
    EXPECT_FLOAT_EQ (typed (p, "feedback", "500"), 110.0f) << "typed values are limited to the range";
}

// A value that is no number has no text of its own: a host asking for the text of NaN or an
// infinity (VST3 hosts may ask for any normalised value) is shown the parameter's current
// value, never the integer a NaN turns into ("-9223372036854775808 st"). Every parameter is
// first moved to the end of its range furthest from its default, so that the two differ.
TEST (ValueTexts, AValueThatIsNoNumberShowsTheCurrentValue)
{
    MorvinProcessor p;
    for (auto* r : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (r);
        ASSERT_NE (ranged, nullptr);
        // A default below 0.5 moves to 1, and any other default moves to 0. This end is the one
        // farther from the default.
        const auto moved = ranged->getDefaultValue() < 0.5f ? 1.0f : 0.0f;
        ranged->setValueNotifyingHost (moved);
        const auto current = ranged->getText (ranged->getValue(), 1024);
        // If the moved text matched the default text, the NaN check below could not tell the
        // current value from the default.
        ASSERT_NE (current, ranged->getText (ranged->getDefaultValue(), 1024)) << ranged->paramID;

        for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() })
            EXPECT_EQ (ranged->getText (bad, 1024), current) << ranged->paramID << " at " << bad;
    }
    // Pitch and push default to 0, which sits at 0.5 on their linear ranges, so both were moved to
    // 0: -12 st and -30.0 ms.
    EXPECT_EQ (param (p, "pitch").getText (std::numeric_limits<float>::quiet_NaN(), 1024), juce::String ("-12 st"));
    EXPECT_EQ (param (p, "push").getText (std::numeric_limits<float>::quiet_NaN(), 1024), juce::String ("-30.0 ms"));
}
