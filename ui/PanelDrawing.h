#pragma once

#include "ui/PanelLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** The panel's drawing helpers that need no panel: the meter scale, the mode knob's pointer,
    the LED counts, image frames, the echo screen's dot columns and the drawn background.
    Message thread (they draw into the paint's graphics context). */
namespace sundrel::ui
{
    /** Where a level stands on an LED column, as a fraction from the top: 0 at 0 dB and above,
        then through (-6, 0.18), (-12, 0.38), (-24, 0.64) and (-48, 0.95), linear between those
        points, and 1 below -48 dB. */
    float meterFraction (float levelDb);

    /** The mode knob's position 0..1 for an engine index (clamped to 0..4): the pointer at -64,
        -32, 0, +32 and +64 degrees on a 270-degree sweep that starts at -135 degrees. */
    float modeKnobPosition (int engineIndex);

    /** How many of the n LEDs between top and bottom a peak column lights for a level: the LEDs
        whose centre lies at or below the level's place on the column. */
    int peakLedsLit (float levelDb, float top, float bottom, int n);

    /** How many of the n gain-reduction LEDs light for a reduction: one per 3 dB, rounded. */
    int duckLedsLit (float reductionDb, int n);

    /** The length of an animation step: 1/30 s on the first tick (no previous tick), else the
        time since the previous tick, clamped to 0..0.1 s. */
    double frameSeconds (double nowSeconds, double lastTickSeconds);

    /** Draws one frame of a part's image strip (its "frames" frames stacked from the top) into
        the part's "box" at the opacity, within the clip rectangle when one with a positive size is
        given. False when nothing was drawn: no image, or an opacity of 0.002 or less. */
    bool drawFrame (juce::Graphics& g, const juce::Image& strip, const PanelPart& part, int frame, float opacity,
                    std::optional<juce::Rectangle<float>> clip = std::nullopt);

    /** One column of the echo screen's amber dots, growing upwards from the baseline y at x:
        roundToInt (height / 4.4) dots (at least one), 4.4 pixels apart, each a soft halo (6.2
        pixels across, at 0.22 of the alpha) under a bright core (3.1 across, at the alpha).
        The discs land on the nearest quarter of a physical pixel, assuming the context's origin
        falls on a whole physical pixel. */
    void drawDotColumn (juce::Graphics& g, float x, float baselineY, float height, float alpha);

    /** How many dots a column of that height has: roundToInt (height / 4.4), at least one. */
    int dotColumnDots (float height);

    /** A dot column of that many dots (drawDotColumn, with the count worked out). */
    void drawDots (juce::Graphics& g, float x, float baselineY, int dots, float alpha);

    /** Draws a caption in the current font and colour in one line. A caption wider than its area
        is narrowed (down to 70 % of its width) before it would lose letters to an ellipsis: the
        lamp buttons are small, and "BRIGHT" must still read as BRIGHT. */
    void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                      juce::Justification justification);

    /** The caption of a lamp part ("routing1" is "PING"); empty for any other name. */
    juce::String lampCaption (const juce::String& part);

    /** The drawn background of the panel (without artwork): the teal gradient, the groove under
        the upper section, the brand, the knobs' scales and captions and the meter wells. */
    void paintVectorBackground (juce::Graphics& g);
}
