/*
 * Draws the interface's glass look for buttons, text fields and cards, plus offset shadows and
 * anchored text. GlassButton holds only its accent and lit flags and passes its drawing, inset by
 * one pixel, to paintGlass, which other components can also call for their own areas. paintGlass
 * chooses the fill, outline and text alpha from the enabled, highlighted, down, lit and accent
 * states. dropShadow and innerShadow blur a copy of a path moved by an offset, and styleTextField
 * and drawCardFrame apply fixed colours and shapes.
 */
#include "ui/kit/GlassDrawing.h"

#include "ui/kit/Fonts.h"
#include "ui/kit/Palette.h"

namespace zarn
{
    namespace
    {
        // Insets half a pixel on each side so a 1-pixel stroke falls on whole pixels inside the
        // rectangle; {0, 0, 10, 10} gives {0.5, 0.5, 9, 9}. Width and height never drop below
        // zero.
        juce::Rectangle<float> outlineOf (juce::Rectangle<float> r)
        {
            return { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f), juce::jmax (0.0f, r.getHeight() - 1.0f) };
        }
    }

    //==============================================================================
    GlassButton::GlassButton (const juce::String& buttonText, bool accentFill)
        : juce::Button (buttonText),
          accent (accentFill)
    {
    }

    void GlassButton::setLit (bool shouldBeLit)
    {
        // Repaints only when the state actually changes.
        if (lit != shouldBeLit)
        {
            lit = shouldBeLit;
            repaint();
        }
    }

    void GlassButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
    {
        const auto b = getLocalBounds().toFloat();
        // The body is inset one pixel on every side, clamped at zero: an 80 x 24 button gives a
        // body at 1, 1 of 78 x 22.
        const juce::Rectangle<float> body (b.getX() + 1.0f, b.getY() + 1.0f,
                                           juce::jmax (0.0f, b.getWidth() - 2.0f), juce::jmax (0.0f, b.getHeight() - 2.0f));
        paintGlass (g, body, getButtonText(), highlighted, down, isEnabled(), accent, lit, 14.0f);
    }

    void paintGlass (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& text,
                     bool highlighted, bool down, bool enabled, bool accent, bool lit, float fontHeight)
    {
        constexpr float corner = 6.0f;
        // When disabled, every alpha below is multiplied by 0.4.
        const auto f = enabled ? 1.0f : 0.4f;
        juce::Colour textColour;

        if (accent)
        {
            auto fill = accentColour();

            // Highlight brightens and press darkens; both apply when the button is hovered and
            // pressed.
            if (highlighted)
                fill = fill.brighter (0.12f);

            if (down)
                fill = fill.darker (0.15f);

            g.setColour (fill.withMultipliedAlpha (f));
            g.fillRoundedRectangle (bounds, corner);
            g.setColour (frost.withAlpha (0.18f * f));
            g.drawRoundedRectangle (outlineOf (bounds), corner, 1.0f);
            textColour = accentTextColour();
        }
        else
        {
            // Lit beats highlighted, and pressing does not change the plain fill: lit 0.16,
            // hovered 0.10, otherwise 0.06. A disabled lit key gets 0.4 × 0.16 = 0.064.
            g.setColour (frost.withAlpha (f * (lit ? 0.16f : highlighted ? 0.10f
                                                                         : 0.06f)));
            g.fillRoundedRectangle (bounds, corner);
            g.setColour (frost.withAlpha (f * (lit ? 0.32f : 0.18f)));
            g.drawRoundedRectangle (outlineOf (bounds), corner, 1.0f);
            textColour = lit ? paperTint : paperTint.withAlpha ((juce::uint8) 0xe0);
        }

        g.setColour (textColour.withMultipliedAlpha (f));
        g.setFont (font (2, fontHeight, 0.08f));
        // The text drops one pixel while the button is held down.
        g.drawText (text, bounds.translated (0.0f, down ? 1.0f : 0.0f), juce::Justification::centred, false);
    }

    //==============================================================================
    void dropShadow (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float dx, float dy, float radius)
    {
        auto copy = shape;
        copy.applyTransform (juce::AffineTransform::translation (dx, dy));

        // A radius of 0.5 or less fills the moved shape sharply, with no blur.
        if (radius <= 0.5f)
        {
            g.setColour (colour);
            g.fillPath (copy);
            return;
        }

        juce::DropShadow (colour, juce::roundToInt (radius), {}).drawForPath (g, copy);
    }

    void innerShadow (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float dx, float dy, float radius)
    {
        // The margin covers the offset, the blur on both sides and 4 spare pixels; dx 0, dy 2 and
        // radius 3 give 12.
        const auto margin = std::abs (dx) + std::abs (dy) + 2.0f * radius + 4.0f;

        // A frame around the shape: everything near it except the shape itself.
        juce::Path frame;
        frame.addRectangle (shape.getBounds().expanded (margin));
        frame.addPath (shape);
        // Even-odd filling turns the shape into a hole in the rectangle, so only the surround
        // casts shadow.
        frame.setUsingNonZeroWinding (false);
        frame.applyTransform (juce::AffineTransform::translation (dx, dy));

        // Clipping to the shape keeps only the shadow that falls inside it; the saved state
        // restores the clip on return.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (shape);

        if (radius <= 0.5f)
        {
            g.setColour (colour);
            g.fillPath (frame);
        }
        else
        {
            juce::DropShadow (colour, juce::roundToInt (radius), {}).drawForPath (g, frame);
        }
    }

    //==============================================================================
    void drawAnchoredText (juce::Graphics& g, const juce::String& text, float x, float y, float height,
                           int anchor, const juce::Font& textFont, juce::Colour colour)
    {
        const auto w = juce::GlyphArrangement::getStringWidth (textFont, text);
        // Anchor 0 puts the left edge at x, 1 centres on x, and any other value ends the text at
        // x. A width of 40 at x 100 with anchor 1 starts at 80.
        const auto left = anchor == 0 ? x : anchor == 1 ? x - w / 2.0f
                                                        : x - w;

        g.setFont (textFont);
        g.setColour (colour);
        // Four pixels of slack past the measured width keep the last glyph from being clipped.
        g.drawText (text, juce::Rectangle<float> (left, y, w + 4.0f, height), juce::Justification::centredLeft, false);
    }

    void styleTextField (juce::TextEditor& field, const juce::String& placeholder, bool withIcon)
    {
        const auto fieldFont = font (1, 15.0f, 0.02f);
        field.setFont (fieldFont);
        // setFont affects only text typed later; this call restyles the text already there.
        field.applyFontToAllText (fieldFont);
        field.setTextToShowWhenEmpty (placeholder, ink6Tint);

        field.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        field.setColour (juce::TextEditor::textColourId, paperTint);
        field.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        field.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        field.setColour (juce::TextEditor::highlightColourId, frost.withAlpha ((juce::uint8) 0x33));
        field.setColour (juce::TextEditor::highlightedTextColourId, paperTint);
        field.setColour (juce::CaretComponent::caretColourId, paperTint);

        // A 32-pixel left indent in place of 10 when withIcon is set; the top indent is 7.
        field.setIndents (withIcon ? 32 : 10, 7);
    }

    void drawCardFrame (juce::Graphics& g, juce::Rectangle<float> area)
    {
        g.setColour (ink0Tint.withAlpha ((juce::uint8) 0x8c));
        g.fillRoundedRectangle (area, 6.0f);
        g.setColour (frost.withAlpha ((juce::uint8) 0x1a));
        g.drawRoundedRectangle (outlineOf (area), 6.0f, 1.0f);
    }
}
