#pragma once

#include <juce_graphics/juce_graphics.h>

/** The interface's colours. Every view draws with these; the framework's widgets get them through
    the looks (ui/Looks.h). All are opaque ARGB unless a caller applies an alpha.

    The base colours, panel colours and tinted shades never change. The accent colour and the
    glass opacity are process-wide values that the editor sets when it opens. Message thread. */
namespace zarn
{
    //==============================================================================
    // Base colours. ink0 … ink9 ramp from dark to light; the interface mostly draws with their
    // tinted shades below.
    inline const juce::Colour ink0 { 0xff0e1424 }; ///< darkest; menu background of the scheme
    inline const juce::Colour ink1 { 0xff172036 }; ///< window background of the scheme
    inline const juce::Colour ink2 { 0xff222d48 }; ///< widget background of the scheme
    inline const juce::Colour ink3 { 0xff323e5c }; ///< outline and default fill of the scheme
    inline const juce::Colour ink4 { 0xff4a5672 };
    inline const juce::Colour ink5 { 0xff68728a };
    inline const juce::Colour ink6 { 0xff8c95a8 };
    inline const juce::Colour ink7 { 0xffb3b9c6 };
    inline const juce::Colour ink8 { 0xffd5d8df };
    inline const juce::Colour ink9 { 0xffebecef };
    inline const juce::Colour paper { 0xfff4f1ea };     ///< default and menu text of the scheme
    inline const juce::Colour frost { 0xffa9c3c4 };     ///< glass lines, outlines and highlights
    inline const juce::Colour amber { 0xffe4a43c };     ///< highlighted fill, sliders, ticks
    inline const juce::Colour amberPale { 0xfff5deae }; ///< highlighted text
    inline const juce::Colour tipPaper { 0xfff3ead3 };  ///< tooltip background
    inline const juce::Colour tipInk { 0xff1d1a10 };    ///< tooltip text
    inline const juce::Colour tintTeal { 0xff245560 };  ///< what the tinted shades lean towards

    //==============================================================================
    // Panel colours: the image panel, its drawn fallback and the quick start.
    inline const juce::Colour panelCream { 0xfff0e7d3 };
    inline const juce::Colour panelOrange { 0xffe39a3b }; ///< the accent while an editor runs
    inline const juce::Colour panelTealDeep { 0xff10282e };
    inline const juce::Colour screenAmber { 0xffffb04a };
    inline const juce::Colour throwRed { 0xffd23a2a };

    //==============================================================================
    /** The tint rule: the base mixed 68 % towards tintTeal re-lit to the base's HSL lightness,
        in the framework's colour arithmetic. Only used to make the shades below. */
    juce::Colour tinted (juce::Colour base);

    // The tinted shades, tinted (ink0) … tinted (ink9) and tinted (paper). They are written out
    // (the tests check them against the rule) so that no static initialiser depends on another.
    inline const juce::Colour ink0Tint { 0xff0e1c24 };
    inline const juce::Colour ink1Tint { 0xff152c37 };
    inline const juce::Colour ink2Tint { 0xff1e3c4b };
    inline const juce::Colour ink3Tint { 0xff2a5163 };
    inline const juce::Colour ink4Tint { 0xff3a6d81 };
    inline const juce::Colour ink5Tint { 0xff4e8ea3 };
    inline const juce::Colour ink6Tint { 0xff76abbd };
    inline const juce::Colour ink7Tint { 0xffa4c8d4 };
    inline const juce::Colour ink8Tint { 0xffcce0e7 };
    inline const juce::Colour ink9Tint { 0xffe6f0f3 };
    inline const juce::Colour paperTint { 0xffebf3f2 };

    //==============================================================================
    /** The accent: amber until setAccentColour; the editor sets panelOrange. Shared by every
        editor of the process. */
    juce::Colour accentColour();
    void setAccentColour (juce::Colour colour);

    /** Text that reads on a fill of that colour: ink0Tint when its perceived brightness
        √(0.241 r² + 0.691 g² + 0.068 b²) is above 0.55, else white. */
    juce::Colour textColourOn (juce::Colour fill);

    /** textColourOn (accentColour()). */
    juce::Colour accentTextColour();

    /** The opacity of the glass overlay's veil, 0 … 1: 0.55 until set; the editor sets 0.86.
        The setter clamps to 0 … 1. */
    float glassOpacity();
    void setGlassOpacity (float opacity);
}
