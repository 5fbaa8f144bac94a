#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** The texts that the host and the editor show for parameter values, and the rules that
    turn typed texts back into values. Plain functions of plain values; any thread. */
namespace morvin::text
{

    /** Nearest whole number, halves away from zero (0.5 -> 1, -0.5 -> -1). */
    int64_t roundHalfAway (double x) noexcept;

    /** Fixed-point text of a value already multiplied by 10^decimals and rounded. A value that
        rounds to zero never shows a sign. */
    juce::String numberText (int64_t scaled, int decimals, bool plusSign);

    /** A number with the given decimals, then a blank and the unit unless the unit is empty. */
    juce::String unitText (float value, const juce::String& unit, int decimals, bool plusSign);

    /** "150 Hz" below 999.5, "6.00 kHz" from there. */
    juce::String hzText (float value);

    /** "9.9 ms" below 9.95, "375 ms" below 999.5, "1.25 s" from there. */
    juce::String timeText (float value);

    /** "x1.00" */
    juce::String ratioText (float value);

    /** Plain number; a unit after it is ignored, no number gives 0. */
    float parseNumber (const juce::String& text);

    /** A number, times 1000 when the text holds a k in either case. */
    float parseHz (const juce::String& text);

    /** A number, times 1000 when the trimmed text ends with " s". */
    float parseTime (const juce::String& text);

    /** A number after any leading x or X. */
    float parseRatio (const juce::String& text);

} // namespace morvin::text
