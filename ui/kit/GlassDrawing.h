#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The glass-style drawing that the overlay's views share: glass buttons, shadows, anchored
    text, styled text fields and card frames. Colours and fonts from ui/Palette.h and ui/Fonts.h.
    Message thread. */
namespace zarn
{
    /** The views' glass-style button: a frosted key, or one filled with the accent colour. */
    class GlassButton : public juce::Button
    {
    public:
        GlassButton (const juce::String& buttonText, bool accentFill);

        /** Shows the button switched on (a selected filter, an active mode). */
        void setLit (bool shouldBeLit);

        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        const bool accent; ///< filled with the accent colour
        bool lit = false;  ///< drawn as switched on (set through setLit to repaint)
    };

    /** Draws a glass button body with its text centred in bounds (moved down by 1 while down):
        accent buttons in the accent colour (brighter when highlighted, darker when down), others
        in frost (stronger when lit or highlighted). A disabled button draws at 0.4 of the alpha.
        Text in Barlow Condensed Bold at fontHeight. */
    void paintGlass (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& text,
                     bool highlighted, bool down, bool enabled, bool accent, bool lit, float fontHeight);

    /** A shadow of the shape, offset by (dx, dy) and blurred by the radius (a solid copy for a
        radius up to 0.5). */
    void dropShadow (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float dx, float dy, float radius);

    /** A shadow cast inside the shape by its surroundings, offset by (dx, dy). */
    void innerShadow (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float dx, float dy, float radius);

    /** One line of text whose left edge (anchor 0), centre (anchor 1) or right edge (any other
        anchor) lies at x, in a box from y of the given height, vertically centred, no ellipsis. */
    void drawAnchoredText (juce::Graphics& g, const juce::String& text, float x, float y, float height,
                           int anchor, const juce::Font& font, juce::Colour colour);

    /** Styles a text field for glass: Barlow Condensed SemiBold 15, transparent background and
        outlines, the placeholder in ink6Tint, room at the left for a search icon when withIcon. */
    void styleTextField (juce::TextEditor& field, const juce::String& placeholder, bool withIcon);

    /** A dark, rounded card with a faint frost edge. */
    void drawCardFrame (juce::Graphics& g, juce::Rectangle<float> area);
}
