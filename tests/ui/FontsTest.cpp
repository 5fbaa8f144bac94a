/*
 * Checks the font helpers against a table of the seven embedded Barlow faces. Each face index must
 * name its file, load a typeface with the expected family and style, and give fonts that share
 * that one cached typeface. The checks also cover clamping of out-of-range indices, the kerning
 * factor, the embedded DejaVu Sans fallback for symbols Barlow lacks, the bundled licence texts,
 * and centring in drawGlyph.
 */
#include "ui/kit/Fonts.h"

#include "resources/Resources.h"
#include "tests/support/Snapshots.h"

#include <gtest/gtest.h>

namespace
{
    // One row of the expected face table: the index passed to the font helpers and what that index
    // must resolve to.
    struct Face
    {
        int index;
        const char* fileName;
        const char* family;
        const char* style;
    };

    // Indices run 0 to 6 in order, so the clamping checks below expect any index past 6 to land on
    // the last row.
    const Face faces[] {
        { 0, "BarlowCondensed-Regular.ttf", "Barlow Condensed", "Regular" },
        { 1, "BarlowCondensed-SemiBold.ttf", "Barlow Condensed", "SemiBold" },
        { 2, "BarlowCondensed-Bold.ttf", "Barlow Condensed", "Bold" },
        { 3, "BarlowCondensed-Black.ttf", "Barlow Condensed", "Black" },
        { 4, "Barlow-Regular.ttf", "Barlow", "Regular" },
        { 5, "Barlow-SemiBold.ttf", "Barlow", "SemiBold" },
        { 6, "Barlow-Bold.ttf", "Barlow", "Bold" },
    };

    // The characters the interface draws that Barlow does not have.
    const juce::juce_wchar symbols[] { 0x27f2, 0x21b6, 0x21b7, 0x2630, 0x2192, 0x25b8, 0x2605, 0x2606, 0x25be, 0x21e5 };
}

TEST (Fonts, EachFaceIsItsEmbeddedBarlowFile)
{
    for (const auto& f : faces)
    {
        // Tags each failure with the file name, because one loop covers every face.
        SCOPED_TRACE (f.fileName);
        EXPECT_STREQ (zarn::faceFileName (f.index), f.fileName);

        const auto data = zarn::resources::find (f.fileName);
        ASSERT_TRUE (data.exists());
        // More than four bytes, so reading the four-byte header on the next line stays inside the
        // data.
        ASSERT_GT (data.size, 4u);
        // Read big-endian, the first four bytes must equal the tag the message names.
        EXPECT_EQ (juce::ByteOrder::bigEndianInt (data.bytes), 0x00010000u) << "a TrueType file";

        const auto typeface = zarn::faceTypeface (f.index);
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), f.family);
        EXPECT_EQ (typeface->getStyle(), f.style);

        // The font is expected to reuse the exact typeface pointer of its face, not just a
        // typeface with the same name.
        const auto font = zarn::font (f.index, 13.0f, 0.0f);
        EXPECT_EQ (font.getTypefacePtr(), typeface);
        EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);
    }
}

TEST (Fonts, AnIndexOutsideTheTableTakesTheNearestFace)
{
    // Clamped at both ends: -1 gives face 0, while 7 and 1000 give face 6.
    EXPECT_EQ (zarn::font (-1, 12.0f, 0.0f).getTypefacePtr(), zarn::faceTypeface (0));
    EXPECT_EQ (zarn::font (7, 12.0f, 0.0f).getTypefacePtr(), zarn::faceTypeface (6));
    EXPECT_EQ (zarn::font (1000, 12.0f, 0.0f).getTypefacePtr(), zarn::faceTypeface (6));
    EXPECT_STREQ (zarn::faceFileName (-5), "BarlowCondensed-Regular.ttf");
}

TEST (Fonts, TheKerningFactorIsTheOneAskedFor)
{
    EXPECT_FLOAT_EQ (zarn::font (4, 13.0f, 0.0f).getExtraKerningFactor(), 0.0f);
    // Height and kerning are kept separately: asking for 0.12 changes neither the other value nor
    // the face.
    EXPECT_FLOAT_EQ (zarn::font (2, 11.5f, 0.12f).getExtraKerningFactor(), 0.12f);
    EXPECT_FLOAT_EQ (zarn::font (2, 11.5f, 0.12f).getHeight(), 11.5f);

    // Kerning spreads the letters: the same word is wider.
    EXPECT_GT (juce::GlyphArrangement::getStringWidth (zarn::font (2, 11.5f, 0.12f), "SAVE PRESET"),
               juce::GlyphArrangement::getStringWidth (zarn::font (2, 11.5f, 0.0f), "SAVE PRESET") + 5.0f);
}

TEST (Fonts, TheTypefacesAreMadeOnce)
{
    const auto first = zarn::faceTypeface (3);

    // Fifty sizes and the same pointer each time, so asking for a new size never builds a new
    // typeface.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (zarn::font (3, 10.0f + (float) i, 0.05f).getTypefacePtr(), first);

    EXPECT_EQ (zarn::symbolTypeface(), zarn::symbolTypeface());
}

TEST (Fonts, SymbolsBarlowLacksComeFromTheEmbeddedSymbolFace)
{
    const auto symbol = zarn::symbolTypeface();
    ASSERT_NE (symbol, nullptr);
    EXPECT_EQ (symbol->getName(), "DejaVu Sans");
    EXPECT_TRUE (zarn::resources::find ("DejaVuSans.ttf").exists());
    EXPECT_TRUE (zarn::resources::find ("DejaVuSans-Bold.ttf").exists());

    for (const auto c : symbols)
    {
        // Every listed codepoint must have a glyph in the symbol face and none in face 2, so the
        // fallback is what draws it.
        EXPECT_TRUE (symbol->getNominalGlyphForCodepoint (c).has_value()) << std::hex << (int) c;
        EXPECT_FALSE (zarn::faceTypeface (2)->getNominalGlyphForCodepoint (c).has_value()) << std::hex << (int) c;
    }

    // Every face's fonts name the symbol face as their fallback, and find it for a symbol.
    for (const auto& f : faces)
    {
        const auto font = zarn::font (f.index, 14.0f, 0.0f);
        EXPECT_TRUE (font.getPreferredFallbackFamilies().contains ("DejaVu Sans")) << f.fileName;
        // The lookup for a symbol must resolve to the symbol face from every face, not only from
        // the face checked above.
        EXPECT_EQ (font.findSuitableFontForText (juce::String::charToString (0x25b8)).getTypefaceName(), "DejaVu Sans") << f.fileName;
    }
}

TEST (Fonts, TheLicencesTravelWithTheTypefaces)
{
    EXPECT_TRUE (zarn::resources::find ("Barlow-OFL.txt").asText().contains ("SIL Open Font License"));
    EXPECT_TRUE (zarn::resources::find ("DejaVu-LICENSE.txt").asText().contains ("Bitstream"));
}

TEST (Fonts, AGlyphDrawsCentredInItsArea)
{
    // The final argument clears the image to transparent, so any ink found later came from the
    // glyph.
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (image);
        zarn::drawGlyph (g, { 0.0f, 0.0f, 40.0f, 40.0f }, juce::Colours::white, juce::String::charToString (0x2630), 15.0f);
    }

    // ☰: three bars, centred.
    const auto ink = morvin_test::inkBounds (image, image.getBounds(), juce::Colours::transparentBlack);
    ASSERT_FALSE (ink.isEmpty());
    // Half-pixel rounding and glyph side bearings allow a small offset; the vertical tolerance is
    // wider because glyph metrics are not symmetric.
    EXPECT_NEAR (ink.getCentreX(), 20, 2);
    EXPECT_NEAR (ink.getCentreY(), 20, 3);
}
