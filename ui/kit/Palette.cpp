/*
 * Computes the tint rule behind the written-out shades, keeps the accent colour and glass opacity
 * as process-wide values behind getters and setters, and picks a text colour that reads on a given
 * fill.
 */
#include "ui/kit/Palette.h"

#include <cmath>

namespace zarn
{
    juce::Colour tinted (juce::Colour base)
    {
        const auto target = juce::Colour::fromHSL (tintTeal.getHue(),
                                                   tintTeal.getSaturationHSL(),
                                                   base.getLightness(),
                                                   base.getFloatAlpha());
        return base.interpolatedWith (target, 0.68f);
    }

    namespace
    {
        // A function-local static is set on its first call, so these values are read from amber
        // and 0.55 on first use rather than during static start-up.
        juce::Colour& accent()
        {
            static juce::Colour colour = amber;
            return colour;
        }

        float& opacity()
        {
            static float value = 0.55f;
            return value;
        }
    }

    juce::Colour accentColour() { return accent(); }
    void setAccentColour (juce::Colour colour) { accent() = colour; }
    juce::Colour accentTextColour() { return textColourOn (accentColour()); }

    juce::Colour textColourOn (juce::Colour fill)
    {
        const auto r = fill.getFloatRed(), g = fill.getFloatGreen(), b = fill.getFloatBlue();
        // The weights add to 1, so pure white scores 1 and takes ink0Tint, while pure blue scores
        // √0.068 ≈ 0.26 and takes white.
        const auto brightness = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
        return brightness > 0.55f ? ink0Tint : juce::Colours::white;
    }

    float glassOpacity() { return opacity(); }

    void setGlassOpacity (float value)
    {
        opacity() = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    }
}
