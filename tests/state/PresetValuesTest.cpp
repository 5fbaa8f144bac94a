/*
 * Tests the preset value helpers against a real processor's parameter tree: which ids and metadata
 * keys are excluded, how current values are captured, how one stored value is read for a
 * parameter, how a set is resolved to every preset parameter, how a set is applied with host
 * notifications, and how tag text is split. The helpers in the anonymous namespace convert between
 * plain and normalised values through each parameter's own range, so tests can state values in
 * plain units. HostRecorder listens to the processor and keeps the ids the host would be told
 * about. presetIds lists the 32 preset parameters in the order capture and resolve must follow.
 */
#include "engine/MorvinProcessor.h"
#include "engine/ParameterIds.h"
#include "state/PresetValues.h"
#include "tests/support/StringPrinting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using morvin_test::namesOf;

namespace pr = sundrel::presets;

namespace
{
    // clang-format off
    const char* const presetIds[] {
        "mode", "routing", "heads", "pitch", "lofi", "time", "division", "sync", "feel", "ratioR",
        "swing", "push", "feedback", "timeFx", "lowCut", "highCut", "reso", "drive", "age", "bright",
        "duck", "smart", "duckRelease", "clear", "throwArm", "send", "space", "size", "width", "mix",
        "output", "spill",
    };
    // clang-format on

    juce::RangedAudioParameter& param (MorvinProcessor& p, const char* id)
    {
        // A missing id throws instead of returning null, so a misspelt id fails its own test with
        // the id named.
        auto* r = p.parameters.getParameter (id);
        if (r == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        return *r;
    }

    float plain (MorvinProcessor& p, const char* id)
    {
        auto& r = param (p, id);
        // The stored value is normalised; mapping it back through the range gives plain units, so
        // a choice parameter reads as its index.
        return r.convertFrom0to1 (r.getValue());
    }

    // The default goes through the same conversion, so expectations follow the layout's defaults
    // instead of fixed numbers.
    float defaultPlain (MorvinProcessor& p, const char* id)
    {
        auto& r = param (p, id);
        return r.convertFrom0to1 (r.getDefaultValue());
    }

    void setPlain (MorvinProcessor& p, const char* id, float value)
    {
        auto& r = param (p, id);
        // Going through setValueNotifyingHost reaches listeners, so a HostRecorder attached at the
        // time records the change; for example feedback 72.5 is first normalised by its range.
        r.setValueNotifyingHost (r.convertTo0to1 (value));
    }

    /** Records what the host would see of parameter changes. */
    struct HostRecorder final : juce::AudioProcessorListener
    {
        // Each list keeps ids in arrival order, repeats included, so tests compare whole
        // sequences.
        juce::StringArray changed, begun, ended;
        juce::AudioProcessor& processor;

        // Registering here and unregistering in the destructor ties the listener to this object's
        // lifetime; the processor must outlive the recorder, since only a reference is held.
        explicit HostRecorder (juce::AudioProcessor& proc) : processor (proc) { processor.addListener (this); }
        ~HostRecorder() override { processor.removeListener (this); }

        juce::String idAt (int index) const
        {
            // The callbacks give a position in the processor's parameter list; this turns it back
            // into the parameter id.
            return dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index])->getParameterID();
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.add (idAt (index)); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begun.add (idAt (index)); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ended.add (idAt (index)); }
    };
}

TEST (PresetValues, ExcludedIdsAndMetaKeysAreExactAndCaseSensitive)
{
    // The comparison is exact, order included, so an added or reordered id fails here.
    EXPECT_EQ (pr::excludedParameters(), juce::StringArray ({ "bypass", "throw", "freeze", "duckSource" }));

    for (auto id : { "bypass", "throw", "freeze", "duckSource" })
        EXPECT_TRUE (pr::isExcludedParameter (id)) << id;
    // "throwArm" starts with the excluded "throw" yet is not excluded, so matching is by whole id,
    // not prefix.
    for (auto id : { "Bypass", "ducksource", "throwArm", "", "mix" })
        EXPECT_FALSE (pr::isExcludedParameter (id)) << id;

    for (auto key : { "presetName", "presetCategory", "presetTags", "presetDescription" })
        EXPECT_TRUE (pr::isMetaKey (key)) << key;
    for (auto key : { "presetname", "PresetName", "name", "" })
        EXPECT_FALSE (pr::isMetaKey (key)) << key;

    MorvinProcessor p;
    // The check on parameter objects agrees with the id list above.
    EXPECT_FALSE (pr::isPresetParameter (param (p, "bypass")));
    EXPECT_FALSE (pr::isPresetParameter (param (p, "duckSource")));
    EXPECT_TRUE (pr::isPresetParameter (param (p, "throwArm")));
}

TEST (PresetValues, CaptureHoldsThe32PresetParametersInLayoutOrderAsSnappedPlainValues)
{
    MorvinProcessor p;
    // Excluded parameters are moved off their defaults to show capture leaves them out even when
    // changed.
    setPlain (p, "bypass", 1.0f);
    setPlain (p, "freeze", 1.0f);
    setPlain (p, "feedback", 72.5f);
    setPlain (p, "mode", 3.0f);
    // A choice set from a normalised value between two choices snaps to the nearest index.
    param (p, "heads").setValueNotifyingHost (0.49f); // 0.49 * 6 = 2.94 -> index 3

    // Captured after every edit, so the values reflect all of them, heads snapped to 3.
    const auto values = pr::captureValues (p.parameters);

    // Exactly the 32 ids, in layout order; bypass and freeze are absent despite being set.
    EXPECT_EQ (namesOf (values), juce::StringArray (presetIds, (int) std::size (presetIds)));
    for (const auto& nv : values)
        EXPECT_TRUE (nv.value.isDouble()) << nv.name.toString();

    EXPECT_DOUBLE_EQ (static_cast<double> (values["feedback"]), 72.5);
    EXPECT_DOUBLE_EQ (static_cast<double> (values["mode"]), 3.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (values["heads"]), 3.0);
    // spill is never edited, so this is its default as captured.
    EXPECT_DOUBLE_EQ (static_cast<double> (values["spill"]), 1.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (values["time"]), static_cast<double> (defaultPlain (p, "time")));
}

TEST (PresetValues, ValueForTakesNumbersClampsThemAndFallsBackToTheDefault)
{
    MorvinProcessor p;
    // From the cases below, feedback clamps to 0..110 and falls back to a default of 40.
    auto& feedback = param (p, "feedback");
    auto& pitch = param (p, "pitch");

    struct Case
    {
        const char* what;
        juce::var stored;
        float expected;
    };
    // Each kind of var is covered: numbers of every width and bools convert, numeric text is
    // parsed, and anything that is not a finite number (NaN, infinities, text overflowing a
    // double, arrays, void) yields the default rather than a clamped end.
    const Case cases[] {
        { "double", 55.25, 55.25f },
        { "int", 12, 12.0f },
        { "64-bit int", juce::int64 (90), 90.0f },
        { "bool", true, 1.0f },
        { "numeric text", "66.5", 66.5f },
        { "beyond the end", 500.0, 110.0f },
        { "below the start", -3.0, 0.0f },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), 40.0f },
        { "infinite", std::numeric_limits<double>::infinity(), 40.0f },
        { "minus infinite", -std::numeric_limits<double>::infinity(), 40.0f },
        // Finite, so clamped like any other number, however far beyond what a float holds.
        { "beyond float range", 1.0e300, 110.0f },
        { "below float range", -1.0e39, 0.0f },
        { "1e40 as text", "1e40", 110.0f },
        { "beyond a double, as text", "1e999", 40.0f },
        { "array", juce::var (juce::Array<juce::var> { 1, 2 }), 40.0f },
        { "void", juce::var(), 40.0f },
    };

    for (const auto& c : cases)
    {
        juce::NamedValueSet set;
        set.set ("feedback", c.stored);
        EXPECT_FLOAT_EQ (pr::valueFor (feedback, set), c.expected) << c.what;
    }

    // An empty set has no entry at all, which also yields the default.
    EXPECT_FLOAT_EQ (pr::valueFor (feedback, {}), 40.0f) << "absent";

    // The value is clamped but not snapped: snapping is the caller's job.
    juce::NamedValueSet between;
    between.set ("pitch", 3.4);
    EXPECT_FLOAT_EQ (pr::valueFor (pitch, between), 3.4f);
}

TEST (PresetValues, ResolveGivesEveryPresetParameterAndDropsOthers)
{
    MorvinProcessor p;
    juce::NamedValueSet set;
    // Besides one preset parameter, the set holds an excluded id, an unknown id and a meta key;
    // the result must contain none of them.
    set.set ("feedback", 70.0);
    set.set ("bypass", 1.0);
    set.set ("noSuchParameter", 5.0);
    set.set ("presetName", "x");

    const auto resolved = pr::resolveValues (p.parameters, set);

    // The result has every preset parameter even though the set names only one.
    EXPECT_EQ (namesOf (resolved), juce::StringArray (presetIds, (int) std::size (presetIds)));
    for (auto id : presetIds)
    {
        // Only feedback comes from the set; each other parameter takes its default.
        const auto expected = std::string (id) == "feedback" ? 70.0f : defaultPlain (p, id);
        EXPECT_FLOAT_EQ (static_cast<float> (static_cast<double> (resolved[id])), expected) << id;
    }
}

TEST (PresetValues, ApplySetsOnlyChangedPresetParametersEachInItsOwnGesture)
{
    MorvinProcessor p;
    juce::NamedValueSet set;
    set.set ("feedback", 80.0); // changed
    set.set ("mix", 30.0);      // equal to the current value: untouched
    set.set ("heads", 2.6);     // snapped to index 3 when applied
    set.set ("bypass", 1.0);    // excluded: never applied
    set.set ("freeze", 1.0);
    set.set ("throw", 1.0);
    set.set ("duckSource", 1.0);

    // Only feedback and heads count: mix already equals its value, the excluded ids are ignored,
    // and every absent parameter is already at its default.
    EXPECT_EQ (pr::countChangedParameters (p.parameters, set), 2);

    // The recorder is attached after counting, so only applyValues' notifications are recorded.
    HostRecorder host (p);
    EXPECT_EQ (pr::applyValues (p.parameters, set), 2);

    // heads comes before feedback because application follows layout order, not the order entries
    // were added to the set.
    EXPECT_EQ (host.changed, juce::StringArray ({ "heads", "feedback" }));
    // Begin and end lists equal the change list, so each change sits in a gesture of its own.
    EXPECT_EQ (host.begun, host.changed);
    EXPECT_EQ (host.ended, host.changed);

    EXPECT_FLOAT_EQ (plain (p, "feedback"), 80.0f);
    // Here 2.6 lands on 3, unlike valueFor, which leaves snapping to the caller.
    EXPECT_FLOAT_EQ (plain (p, "heads"), 3.0f);
    for (auto id : { "bypass", "freeze", "throw", "duckSource" })
        EXPECT_FLOAT_EQ (plain (p, id), 0.0f) << id;

    // Everything the set leaves out returns to its default; a second apply has nothing to do.
    setPlain (p, "age", 7.0f);
    // age is absent from the set, so the set now differs from the state in age alone.
    EXPECT_EQ (pr::countChangedParameters (p.parameters, set), 1);
    EXPECT_EQ (pr::applyValues (p.parameters, set), 1);
    EXPECT_FLOAT_EQ (plain (p, "age"), defaultPlain (p, "age"));
    // After one apply the state matches the set, so both count and apply report zero.
    EXPECT_EQ (pr::countChangedParameters (p.parameters, set), 0);
    EXPECT_EQ (pr::applyValues (p.parameters, set), 0);
}

TEST (PresetValues, CapturedValuesApplyBackUnchanged)
{
    MorvinProcessor source;
    // clang-format off
    const std::pair<const char*, float> edits[] {
        { "time", 123.456f }, { "ratioR", 1.4f }, { "lowCut", 187.3f }, { "highCut", 7321.9f },
        { "output", -4.25f }, { "routing", 2.0f }, { "lofi", 1.0f }, { "spill", 0.0f },
    };
    // clang-format on
    for (const auto& [id, value] : edits)
        setPlain (source, id, value);

    MorvinProcessor target;
    const auto captured = pr::captureValues (source.parameters);
    // A fresh target starts at defaults, so everything the source changed must be carried by the
    // captured set.
    pr::applyValues (target.parameters, captured);

    // Continuous values pass the normalised form once more, so they may differ in the last bits.
    for (auto id : presetIds)
        EXPECT_NEAR (plain (target, id), plain (source, id), 1.0e-5f * std::max (1.0f, std::abs (plain (source, id)))) << id;
    // The remaining differences in the last bits are small enough that the count reports no
    // change.
    EXPECT_EQ (pr::countChangedParameters (target.parameters, captured), 0);
}

TEST (PresetValues, TagParsing)
{
    struct Case
    {
        const char* text;
        juce::StringArray expected;
    };
    // The cases show the rules: tags split on commas and semicolons, leading '#' marks and
    // surrounding blanks are removed, text is lowercased, empty tags are dropped, and a repeat
    // that differs only in case is dropped while the first keeps its place.
    const Case cases[] {
        { "#Dub; Tape, tape,, #", { "dub", "tape" } },
        { "", {} },
        { "  ,;;  , ", {} },
        { "ambient", { "ambient" } },
        { "##Lo-Fi ,  # warm ", { "lo-fi", "warm" } },
        { "\"a,b\", c", { "\"a,b\"", "c" } },           // quotes keep separators and stay in the tag
        { "Space Echo; SPACE ECHO", { "space echo" } }, // blanks inside a tag are kept
        { "x;X;y", { "x", "y" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (pr::parseTags (c.text), c.expected) << c.text;
}
