/*
 * Builds the panel's help texts. joinTip joins a label and a description around a separator.
 * helpText looks an id up in a table built from a fixed list of id, label and description triples.
 * The table is a function-local static, so it is built on the first helpText call and kept for the
 * life of the program; each later call is a map lookup that returns the text or an empty string.
 */
#include "ui/HelpTexts.h"

#include <map>

namespace zarn
{
    juce::String joinTip (const char* label, const char* description)
    {
        // fromUTF8 decodes each part, so labels and descriptions may hold multi-byte characters;
        // the separator literal is decoded the same way.
        return juce::String::fromUTF8 (label != nullptr ? label : "")
               + juce::String::fromUTF8 (" \xc2\xb7 ")
               + juce::String::fromUTF8 (description != nullptr ? description : "");
    }
}

namespace sundrel::ui
{
    namespace
    {
        // Since C++11 a function-local static is initialised exactly once, even when two threads
        // reach it at the same time.
        const std::map<juce::String, juce::String>& helpTable()
        {
            // The lambda runs once, right away, so the finished table can be const.
            static const std::map<juce::String, juce::String> table = [] {
                struct Entry
                {
                    // The key the panel looks up, compared exactly, case included.
                    const char* id;
                    const char* label;
                    const char* description;
                };

                // The order of the entries does not matter, since the map sorts by id; if an id
                // were listed twice, emplace would keep its first entry and ignore the later one.
                const Entry entries[] {
                    { "mode", "MODE", "the echo engine: TAPE, BBD, DIGITAL, DIFFUSE (every repeat a cloud) or REVERSE" },
                    { "routing", "ROUTING", "STEREO: each side its own echo. PING: the repeats bounce left and right. DUAL: the right side at its own ratio" },
                    { "heads", "HEADS", "TAPE: which playback heads play, at 1x, 2x and 3x the time" },
                    { "pitch", "PITCH", "shifts every repeat again, -12 to +12 semitones (shimmer up, dark down). REVERSE: the playback speed" },
                    { "lofi", "LO-FI", "DIGITAL: early digital, the rate and the bits come down as AGE goes up" },
                    { "time", "TIME", "the delay time, 0.1 ms to 4 s (in ms when SYNC is MS)" },
                    { "division", "NOTE", "the note value when SYNC is NOTE, 1/64 to 4 bars; FEEL makes it dotted or triplet" },
                    { "sync", "SYNC", "MS: free time. NOTE: locked to the host tempo" },
                    { "feel", "FEEL", "STR straight, DOT dotted, TRIP triplet note values" },
                    { "ratioR", "RATIO", "DUAL: the right side's time as a multiple of the left" },
                    { "swing", "SWING", "PING: the off-beat repeats come later, the on-beat ones stay on the grid" },
                    { "push", "PUSH", "moves every repeat earlier or later, -30 to +30 ms: push or lay back" },
                    { "feedback", "FEEDBACK", "how many repeats: up to 110 %, where the echo sings on by itself and stays safe" },
                    { "timeFx", "TIME FX", "what a time change does: GLIDE bends the pitch like tape, JUMP cuts, FADE cross-fades" },
                    { "lowCut", "LOW CUT", "takes the lows out of the repeats, a little more every pass" },
                    { "highCut", "HIGH CUT", "takes the top out of the repeats, a little more every pass" },
                    { "reso", "RESONANCE", "a peak at both cut-offs: vowel and wah colours in the repeats" },
                    { "drive", "DRIVE", "how hard the echo circuit is hit: warmth, then grit, at the same loudness" },
                    { "age", "AGE", "how worn the echo is: tape wow and flutter, darker passes, more hiss; LO-FI: lower rate and bits" },
                    { "bright", "BRIGHT", "TAPE and BBD keep their top end: analog character without the mud" },
                    { "duck", "DUCK", "turns the repeats down by this many dB while you play; they come back in the gaps" },
                    { "smart", "SMART", "holds the ducking through short gaps, so the repeats only rise between phrases" },
                    { "duckRelease", "RELEASE", "how fast the ducked repeats come back" },
                    { "clear", "CLEAR", "a new phrase after a pause wipes the old repeats" },
                    { "duckSource", "DUCK SOURCE", "what the ducking listens to: the input or the sidechain" },
                    { "throw", "THROW", "hold it (or a MIDI note): only what plays now goes into the echo. Click to arm" },
                    { "throwArm", "THROW ARMED", "lit: the echo only takes what plays while THROW is held" },
                    { "freeze", "FREEZE", "holds the repeats as an endless loop; play over it" },
                    { "send", "SEND", "the repeats only, no dry signal: for an effect send" },
                    { "space", "SPACE", "melts the repeats into a cloud, a little more every pass" },
                    { "size", "SIZE", "how big the cloud is, from a small room to a huge space" },
                    { "width", "WIDTH", "the stereo width of the repeats, mono to extra wide" },
                    { "mix", "MIX", "dry and echo: the dry stays full up to 50 %, the echo is full from 50 %" },
                    { "output", "LEVEL", "output level" },
                    { "spill", "SPILL", "the repeats ring out when MORVIN is bypassed" },
                    { "bypass", "BYPASS", "MORVIN out of the path (the tail rings out with SPILL)" },
                    { "tap", "TAP", "tap the time; SYNC NOTE picks the nearest note value" },
                };

                // Keyed by juce::String, so a lookup needs no conversion of the caller's id.
                std::map<juce::String, juce::String> map;

                for (const auto& e : entries)
                    map.emplace (e.id, zarn::joinTip (e.label, e.description));

                return map;
            }();

            return table;
        }
    }

    juce::String helpText (const juce::String& id)
    {
        const auto& table = helpTable();
        // find never inserts, unlike operator[], so an unknown id leaves the shared table
        // unchanged.
        const auto it = table.find (id);
        // A miss gives an empty String, which callers can test with isEmpty.
        return it != table.end() ? it->second : juce::String();
    }
}
