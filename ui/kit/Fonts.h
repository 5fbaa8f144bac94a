#pragma once

#include <juce_graphics/juce_graphics.h>

/** The interface's typefaces, all embedded in the plug-in: seven Barlow faces for text, and
    DejaVu Sans for symbols (arrows, stars, the keys' glyphs) that Barlow lacks. Any text drawn in
    a Barlow font falls back to DejaVu Sans for such characters, so they look the same on every
    machine whatever fonts it has.

    The faces are created together on first use and released when the framework shuts down (and
    created again if it starts again). Message thread. */
namespace zarn
{
    /** The Barlow faces by index:
        0 Barlow Condensed Regular, 1 Barlow Condensed SemiBold, 2 Barlow Condensed Bold,
        3 Barlow Condensed Black, 4 Barlow Regular, 5 Barlow SemiBold, 6 Barlow Bold. */
    inline constexpr int numFaces = 7;

    /** The embedded file name of a face ("BarlowCondensed-Bold.ttf"); the index is clamped to
        0 … numFaces - 1. */
    const char* faceFileName (int index);

    /** The typeface of a face (index clamped to 0 … numFaces - 1). A face that could not be made
        from its embedded file is replaced by the symbol face, and failing that left null. */
    juce::Typeface::Ptr faceTypeface (int index);

    /** The one way the interface gets a font: face index (clamped to 0 … numFaces - 1) at a
        height in logical pixels, with an extra kerning factor (0 for none). Characters the face
        lacks come from the symbol face. A face that is missing gives the symbol face, and when
        that is missing too, the framework's default sans-serif. */
    juce::Font font (int index, float height, float kerning);

    /** DejaVu Sans (the symbol face); null only if the embedded file could not be read. */
    juce::Typeface::Ptr symbolTypeface();

    /** The symbol face at a height, plain. */
    juce::Font symbolFont (float height);

    /** Draws a glyph text ("☰", "↶") in the symbol face at that height, in the colour, centred in
        the area, without an ellipsis. */
    void drawGlyph (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour,
                    const juce::String& glyph, float size);
}
