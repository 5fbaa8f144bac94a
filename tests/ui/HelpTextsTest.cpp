/*
 * Checks the help texts that the UI shows for each parameter id and for "tap", and the helper that
 * joins a label and its text. A local table holds every expected text, ordered like the engine's
 * parameter id list, with "tap" last. One test looks up each id and compares the whole text. The
 * others check that the table matches the parameter list one to one, that lookups compare ids
 * exactly, that the separator has exact bytes, and how joinTip treats a missing label or text.
 */
#include "ui/HelpTexts.h"

#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

namespace
{
    struct Help
    {
        const char* id;
        const char* text; // UTF-8; " \xc2\xb7 " is the separator
    };

    // The order matters: the second test pairs entry i with parameter id i, so adding or moving a
    // parameter means updating this table in the same place.
    const Help table[] {
        { "mode", "MODE \xc2\xb7 the echo engine: TAPE, BBD, DIGITAL, DIFFUSE (every repeat a cloud) or REVERSE" },
        { "routing", "ROUTING \xc2\xb7 STEREO: each side its own echo. PING: the repeats bounce left and right. DUAL: the right side at its own ratio" },
        { "heads", "HEADS \xc2\xb7 TAPE: which playback heads play, at 1x, 2x and 3x the time" },
        { "pitch", "PITCH \xc2\xb7 shifts every repeat again, -12 to +12 semitones (shimmer up, dark down). REVERSE: the playback speed" },
        { "lofi", "LO-FI \xc2\xb7 DIGITAL: early digital, the rate and the bits come down as AGE goes up" },
        { "time", "TIME \xc2\xb7 the delay time, 0.1 ms to 4 s (in ms when SYNC is MS)" },
        { "division", "NOTE \xc2\xb7 the note value when SYNC is NOTE, 1/64 to 4 bars; FEEL makes it dotted or triplet" },
        { "sync", "SYNC \xc2\xb7 MS: free time. NOTE: locked to the host tempo" },
        { "feel", "FEEL \xc2\xb7 STR straight, DOT dotted, TRIP triplet note values" },
        { "ratioR", "RATIO \xc2\xb7 DUAL: the right side's time as a multiple of the left" },
        { "swing", "SWING \xc2\xb7 PING: the off-beat repeats come later, the on-beat ones stay on the grid" },
        { "push", "PUSH \xc2\xb7 moves every repeat earlier or later, -30 to +30 ms: push or lay back" },
        { "feedback", "FEEDBACK \xc2\xb7 how many repeats: up to 110 %, where the echo sings on by itself and stays safe" },
        { "timeFx", "TIME FX \xc2\xb7 what a time change does: GLIDE bends the pitch like tape, JUMP cuts, FADE cross-fades" },
        { "lowCut", "LOW CUT \xc2\xb7 takes the lows out of the repeats, a little more every pass" },
        { "highCut", "HIGH CUT \xc2\xb7 takes the top out of the repeats, a little more every pass" },
        { "reso", "RESONANCE \xc2\xb7 a peak at both cut-offs: vowel and wah colours in the repeats" },
        { "drive", "DRIVE \xc2\xb7 how hard the echo circuit is hit: warmth, then grit, at the same loudness" },
        { "age", "AGE \xc2\xb7 how worn the echo is: tape wow and flutter, darker passes, more hiss; LO-FI: lower rate and bits" },
        { "bright", "BRIGHT \xc2\xb7 TAPE and BBD keep their top end: analog character without the mud" },
        { "duck", "DUCK \xc2\xb7 turns the repeats down by this many dB while you play; they come back in the gaps" },
        { "smart", "SMART \xc2\xb7 holds the ducking through short gaps, so the repeats only rise between phrases" },
        { "duckRelease", "RELEASE \xc2\xb7 how fast the ducked repeats come back" },
        { "clear", "CLEAR \xc2\xb7 a new phrase after a pause wipes the old repeats" },
        { "duckSource", "DUCK SOURCE \xc2\xb7 what the ducking listens to: the input or the sidechain" },
        { "throw", "THROW \xc2\xb7 hold it (or a MIDI note): only what plays now goes into the echo. Click to arm" },
        { "throwArm", "THROW ARMED \xc2\xb7 lit: the echo only takes what plays while THROW is held" },
        { "freeze", "FREEZE \xc2\xb7 holds the repeats as an endless loop; play over it" },
        { "send", "SEND \xc2\xb7 the repeats only, no dry signal: for an effect send" },
        { "space", "SPACE \xc2\xb7 melts the repeats into a cloud, a little more every pass" },
        { "size", "SIZE \xc2\xb7 how big the cloud is, from a small room to a huge space" },
        { "width", "WIDTH \xc2\xb7 the stereo width of the repeats, mono to extra wide" },
        { "mix", "MIX \xc2\xb7 dry and echo: the dry stays full up to 50 %, the echo is full from 50 %" },
        { "output", "LEVEL \xc2\xb7 output level" },
        { "spill", "SPILL \xc2\xb7 the repeats ring out when MORVIN is bypassed" },
        { "bypass", "BYPASS \xc2\xb7 MORVIN out of the path (the tail rings out with SPILL)" },
        { "tap", "TAP \xc2\xb7 tap the time; SYNC NOTE picks the nearest note value" },
    };
}

TEST (HelpTexts, EveryIdHasItsTextExactly)
{
    // The expected text is decoded as UTF-8 so the multi-byte separator matches the returned
    // string, and the id is streamed so a failure names the entry.
    for (const auto& h : table)
        EXPECT_EQ (sundrel::ui::helpText (h.id), juce::String::fromUTF8 (h.text)) << h.id;
}

TEST (HelpTexts, EveryParameterHasOneAndTapToo)
{
    // The table above holds the 36 parameter ids in layout order, then "tap".
    ASSERT_EQ (std::size (table), morvin::numParameters + 1);

    // Each id is built from its data and size, so the check does not depend on the ids being
    // null-terminated.
    for (size_t i = 0; i < morvin::numParameters; ++i)
        EXPECT_EQ (juce::String (morvin::parameterIds[i].data(), morvin::parameterIds[i].size()), table[i].id);

    // "tap" is not a parameter, so it is checked on its own, after the loop over the parameter
    // ids.
    EXPECT_TRUE (sundrel::ui::helpText ("tap").startsWith ("TAP"));
}

TEST (HelpTexts, IdsCompareExactly)
{
    // Each id here differs from a real one only by case, a trailing blank or being empty, so any
    // lookup that ignores case or trims blanks would fail this test.
    for (const auto* id : { "Mode", "mode ", "", "TAP", "Output" })
        EXPECT_TRUE (sundrel::ui::helpText (id).isEmpty()) << "\"" << id << "\"";
}

TEST (HelpTexts, TheSeparatorIsBlankMiddleDotBlank)
{
    const auto text = sundrel::ui::helpText ("output");
    EXPECT_EQ (text, juce::String::fromUTF8 ("LEVEL \xc2\xb7 output level"));

    // Checks the raw bytes, since a string comparison alone would pass with any equal-looking
    // separator.
    const auto* utf8 = text.toRawUTF8();
    const unsigned char separator[] { 0x20, 0xc2, 0xb7, 0x20 };
    // "LEVEL" is 5 bytes, so the separator starts at offset 5 and covers 4 bytes: blank, the
    // two-byte middle dot, blank.
    EXPECT_EQ (std::memcmp (utf8 + 5, separator, 4), 0);
}

TEST (HelpTexts, JoinTipKeepsTheSeparatorForMissingParts)
{
    EXPECT_EQ (zarn::joinTip ("SAVE", "Save over your user preset."), juce::String::fromUTF8 ("SAVE \xc2\xb7 Save over your user preset."));
    // A null label still yields the separator, so the text keeps its place after it.
    EXPECT_EQ (zarn::joinTip (nullptr, "text"), juce::String::fromUTF8 (" \xc2\xb7 text"));
    // A null text leaves the label followed by the full separator, trailing blank included.
    EXPECT_EQ (zarn::joinTip ("LABEL", nullptr), juce::String::fromUTF8 ("LABEL \xc2\xb7 "));
    // Text that starts with a multi-byte character is appended unchanged after the separator.
    EXPECT_EQ (zarn::joinTip ("A", "\xe2\x86\x92 B"), juce::String::fromUTF8 ("A \xc2\xb7 \xe2\x86\x92 B"));
}
