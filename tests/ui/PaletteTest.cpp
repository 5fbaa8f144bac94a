/*
 * Checks the palette's colour constants and its two process-wide settings. One table ties each
 * base ink and paper to its tinted constant and a published ARGB value, so changing either the
 * tint rule or a constant alone makes the test fail. The PaletteValues fixture saves the accent
 * colour and glass opacity when it is built and puts them back when it is destroyed, so tests that
 * change them leave other tests unaffected.
 */
#include "ui/kit/Palette.h"

#include "tests/support/Snapshots.h"

#include <gtest/gtest.h>

using morvin_test::coloursMatch;

namespace
{
    // A base colour, its precomputed tint constant and the value both must reach.
    struct Shade
    {
        const char* name;
        juce::Colour base, shade;
        juce::uint32 expected; // the shade's ARGB value as published for the interface
    };

    // tinted() of each base and each stored tint constant are both compared against the same
    // expected value.
    const Shade shades[] {
        { "ink0", zarn::ink0, zarn::ink0Tint, 0xff0e1c24 },
        { "ink1", zarn::ink1, zarn::ink1Tint, 0xff152c37 },
        { "ink2", zarn::ink2, zarn::ink2Tint, 0xff1e3c4b },
        { "ink3", zarn::ink3, zarn::ink3Tint, 0xff2a5163 },
        { "ink4", zarn::ink4, zarn::ink4Tint, 0xff3a6d81 },
        { "ink5", zarn::ink5, zarn::ink5Tint, 0xff4e8ea3 },
        { "ink6", zarn::ink6, zarn::ink6Tint, 0xff76abbd },
        { "ink7", zarn::ink7, zarn::ink7Tint, 0xffa4c8d4 },
        { "ink8", zarn::ink8, zarn::ink8Tint, 0xffcce0e7 },
        { "ink9", zarn::ink9, zarn::ink9Tint, 0xffe6f0f3 },
        { "paper", zarn::paper, zarn::paperTint, 0xffebf3f2 },
    };

    /** Leaves the process-wide accent and glass opacity as it found them. */
    struct PaletteValues : testing::Test
    {
        // Runs after every TEST_F body, even one that stopped on a failed assertion, so the saved
        // values always go back.
        ~PaletteValues() override
        {
            zarn::setAccentColour (savedAccent);
            zarn::setGlassOpacity (savedOpacity);
        }

        // Both members are set when the fixture is built, before the test body changes anything.
        const juce::Colour savedAccent = zarn::accentColour();
        const float savedOpacity = zarn::glassOpacity();
    };
}

TEST (Palette, TheTintRuleGivesEveryPublishedShade)
{
    for (const auto& s : shades)
    {
        SCOPED_TRACE (s.name);
        EXPECT_TRUE (coloursMatch (zarn::tinted (s.base), juce::Colour (s.expected)));
        EXPECT_TRUE (coloursMatch (s.shade, juce::Colour (s.expected)));
    }
}

TEST (Palette, TintingTheTealItselfChangesNothing)
{
    // The target is the teal re-lit to its own lightness: the teal.
    EXPECT_TRUE (coloursMatch (zarn::tinted (zarn::tintTeal), zarn::tintTeal));
}

// Compared with exact equality on ARGB, with no tolerance, unlike the coloursMatch checks
// elsewhere.
TEST (Palette, BaseAndPanelColoursHaveTheirValues)
{
    // clang-format off
    const std::pair<juce::Colour, juce::uint32> colours[] {
        { zarn::ink0, 0xff0e1424 }, { zarn::ink1, 0xff172036 }, { zarn::ink2, 0xff222d48 }, { zarn::ink3, 0xff323e5c },
        { zarn::ink4, 0xff4a5672 }, { zarn::ink5, 0xff68728a }, { zarn::ink6, 0xff8c95a8 }, { zarn::ink7, 0xffb3b9c6 },
        { zarn::ink8, 0xffd5d8df }, { zarn::ink9, 0xffebecef }, { zarn::paper, 0xfff4f1ea }, { zarn::frost, 0xffa9c3c4 },
        { zarn::amber, 0xffe4a43c }, { zarn::amberPale, 0xfff5deae }, { zarn::tipPaper, 0xfff3ead3 },
        { zarn::tipInk, 0xff1d1a10 }, { zarn::tintTeal, 0xff245560 }, { zarn::panelCream, 0xfff0e7d3 },
        { zarn::panelOrange, 0xffe39a3b }, { zarn::panelTealDeep, 0xff10282e }, { zarn::screenAmber, 0xffffb04a },
        { zarn::throwRed, 0xffd23a2a },
    };
    // clang-format on

    for (const auto& [colour, argb] : colours)
        EXPECT_EQ (colour.getARGB(), argb);
}

TEST_F (PaletteValues, TheAccentTextReadsOnTheAccent)
{
    // Perceived brightness √(0.241 r² + 0.691 g² + 0.068 b²): amber ≈ 0.69 and panelOrange ≈ 0.67
    // are light (dark text), ink1 ≈ 0.12 is dark (white text).
    const std::pair<juce::Colour, juce::Colour> cases[] {
        { zarn::amber, zarn::ink0Tint },
        { zarn::panelOrange, zarn::ink0Tint },
        { zarn::ink1, juce::Colours::white },
    };

    for (const auto& [accent, text] : cases)
    {
        zarn::setAccentColour (accent);
        // Setting the accent must read back the same colour before its text colour is checked.
        EXPECT_TRUE (coloursMatch (zarn::accentColour(), accent));
        EXPECT_TRUE (coloursMatch (zarn::accentTextColour(), text)) << accent.toDisplayString (true);
    }
}

TEST_F (PaletteValues, TheGlassOpacityIsClampedToZeroToOne)
{
    // 1.4 is clamped to 1 and -0.2 to 0, while 0.86 is kept; 0 and 1 themselves are stored
    // unchanged, so both ends of the range are inclusive.
    const std::pair<float, float> cases[] { { 1.4f, 1.0f }, { -0.2f, 0.0f }, { 0.86f, 0.86f }, { 0.0f, 0.0f }, { 1.0f, 1.0f } };

    for (const auto& [set, stored] : cases)
    {
        zarn::setGlassOpacity (set);
        EXPECT_FLOAT_EQ (zarn::glassOpacity(), stored) << set;
    }
}
