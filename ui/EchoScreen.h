#pragma once

#include "engine/dsp/Codes.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The echo screen in the middle of the panel: the dry signal and every repeat of the next two
    seconds as amber dot columns on two tracks, with the delay-time and sync readouts above them.
    The panel draws it (MorvinPanel::paintScreen); these are the sums behind the picture. */
namespace sundrel::ui
{
    /** One repeat on the echo screen: when it sounds (seconds), on which track (0 left,
        1 right) and how loud (at most 1). */
    struct EchoTap
    {
        double timeSeconds = 0.0;
        int track = 0;
        float gain = 1.0f;

        bool operator== (const EchoTap&) const = default;
    };

    /** What the echo screen's repeats depend on. */
    struct EchoSettings
    {
        double leftMs = 0.0, rightMs = 0.0;
        float feedbackPercent = 0.0f;
        bool freeze = false;
        morvin::EchoMode mode = morvin::EchoMode::tape;
        morvin::Routing routing = morvin::Routing::stereo;
    };

    /** What the echo screen shows at one moment: the brightness of its texts, its two readouts
        and every dot column it draws, in order. Two equal pictures are drawn pixel for pixel
        alike, so the panel draws the screen again only when its picture changed. */
    struct EchoScreenPicture
    {
        struct Column
        {
            float x = 0.0f, baselineY = 0.0f;
            int dots = 0;
            float alpha = 0.0f;

            bool operator== (const Column&) const = default;
        };

        float brightness = 0.0f;
        juce::String readout, sync;
        std::vector<Column> columns;

        bool operator== (const EchoScreenPicture& other) const
        {
            return brightness == other.brightness && readout == other.readout && sync == other.sync
                   && columns == other.columns;
        }
    };

    /** The repeats of the next two seconds for those settings: one series per track, or one
        alternating series for ping-pong; at most 128 (64 for ping-pong). */
    std::vector<EchoTap> echoTapsFor (const EchoSettings& settings);

    /** The same into a vector the caller keeps, which is cleared first (no allocation once it has
        grown to 128). */
    void echoTapsFor (const EchoSettings& settings, std::vector<EchoTap>& taps);

    /** How far ducking shrinks the echo columns: the duck reduction as a gain (0 from 100 dB). */
    float echoDuckFactor (float duckShownDb);

    /** The heights of the trail behind an echo column of that height: each step the height times
        (0.5 + 0.3 x space), up to 3 + 6 x space steps (space 0..1), ending before a column lower
        than 2.64 pixels (less than one dot). */
    std::vector<float> echoTrail (float height, float space);

    /** The same into a vector the caller keeps, which is cleared first. */
    void echoTrail (float height, float space, std::vector<float>& trail);

    /** The screen's delay-time text for a left delay in ms ("375 MS", "4.5 MS", "1.25 S");
        the time parameter's own text in capitals when the delay is not above 0. */
    juce::String timeReadoutFor (double leftMs, const juce::String& timeParameterText);

    /** The screen's sync text: "FREE", or the note value with its feel, the separator and the
        tempo ("1/8 D  -  120 BPM"). */
    juce::String syncReadoutFor (bool note, int division, int feel, double tempoBpm);
}
