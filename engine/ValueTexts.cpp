/*
 * Value texts are built from integers that were rounded once, half away from zero, so no float
 * formatting takes part. The parse rules read a typed text's leading number and scale it by what
 * follows.
 */
#include "engine/ValueTexts.h"

#include <cmath>
#include <cstdlib>

namespace morvin::text
{

    int64_t roundHalfAway (double x) noexcept
    {
        return static_cast<int64_t> (std::llround (x));
    }

    juce::String numberText (int64_t scaled, int decimals, bool plusSign)
    {
        // Takes the magnitude without negating the most negative value: -(scaled + 1) always fits,
        // and the + 1 is added unsigned, so -2^63 gives 2^63.
        const auto m = scaled < 0 ? static_cast<uint64_t> (-(scaled + 1)) + 1u : static_cast<uint64_t> (scaled);
        juce::String t;

        if (decimals > 0)
        {
            uint64_t p = 1;
            for (int i = 0; i < decimals; ++i)
                p *= 10u;

            // Builds the whole part, a point, then the fraction padded to `decimals` digits:
            // scaled 1205 with 2 decimals gives "12", ".", "05".
            t << juce::String (m / p) << "." << juce::String (m % p).paddedLeft ('0', decimals);
        }
        else
        {
            t << juce::String (m);
        }

        if (scaled < 0)
            return "-" + t;

        // A negative value always gets its minus; the plus is added only when asked for and the
        // value is nonzero.
        if (plusSign && scaled != 0)
            return "+" + t;

        return t;
    }

    namespace
    {
        double powerOfTen (int decimals) noexcept
        {
            double p = 1.0;
            for (int i = 0; i < decimals; ++i)
                p *= 10.0;
            return p;
        }

        // Values above 999 shown in thousands with two decimals; the division by 1000 is done
        // in single precision before the scaling, so that 999.5 reads 1.00 and not 0.99.
        juce::String thousandsText (float value, const char* unit)
        {
            const float thousands = value / 1000.0f;
            return numberText (roundHalfAway (100.0 * static_cast<double> (thousands)), 2, false) + unit;
        }
    }

    juce::String unitText (float value, const juce::String& unit, int decimals, bool plusSign)
    {
        // For example, -3.25 with 1 decimal scales to -32.5, rounds to -33 and reads "-3.3".
        auto t = numberText (roundHalfAway (static_cast<double> (value) * powerOfTen (decimals)), decimals, plusSign);

        if (unit.isNotEmpty())
            t << " " << unit;

        return t;
    }

    juce::String hzText (float value)
    {
        // The threshold tests the rounded value: 999.4 reads "999 Hz", while 999.5 rounds to 1000
        // and reads "1.00 kHz".
        if (roundHalfAway (value) > 999)
            return thousandsText (value, " kHz");

        return numberText (roundHalfAway (value), 0, false) + " Hz";
    }

    juce::String timeText (float value)
    {
        const auto tenths = roundHalfAway (10.0 * static_cast<double> (value));

        // Up to 99 tenths keeps one decimal, so 9.94 gives "9.9 ms". 9.96 gives 100 tenths and
        // falls to the whole-ms branch as "10 ms".
        if (tenths <= 99)
            return numberText (tenths, 1, false) + " ms";

        if (roundHalfAway (value) <= 999)
            return numberText (roundHalfAway (value), 0, false) + " ms";

        return thousandsText (value, " s");
    }

    juce::String ratioText (float value)
    {
        return "x" + numberText (roundHalfAway (100.0 * static_cast<double> (value)), 2, false);
    }

    float parseNumber (const juce::String& text)
    {
        return text.getFloatValue();
    }

    float parseHz (const juce::String& text)
    {
        auto v = text.getFloatValue();

        // A k anywhere in the text counts, so "1.5k" and "1.5 kHz" both give 1500.
        if (text.containsAnyOf ("kK"))
            v *= 1000.0f;

        return v;
    }

    float parseTime (const juce::String& text)
    {
        auto v = text.getFloatValue();

        // The blank matters: "375 ms" also ends in s but not in " s", so only seconds texts are
        // scaled. "1.25 s" gives 1250, while "1.25s" gives 1.25.
        if (text.trim().endsWithIgnoreCase (" s"))
            v *= 1000.0f;

        return v;
    }

    float parseRatio (const juce::String& text)
    {
        // Strips any run of leading x or X, so "x1.50" gives 1.5.
        return text.trimCharactersAtStart ("xX").getFloatValue();
    }

} // namespace morvin::text
