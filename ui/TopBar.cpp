/*
 * Draws the plug-in's top bar: a monogram, a wordmark, a recessed preset name field with the
 * preset's source and an optional amber pill, and a row of tool keys. Each key is a ToolKey set up
 * once in the constructor from a table of glyph, tooltip and click action, and each action calls
 * an owner callback only when that callback is set. The setters store their state and, where they
 * can, repaint just the name field area. The background gradient and its sheen are rendered into a
 * cached image at the paint's physical pixel scale and rebuilt only when that scale or the width
 * changes. The copy key shows a temporary "COPIED" label, and a delayed callback puts the stored
 * label back.
 */
#include "ui/TopBar.h"

#include "ui/HelpTexts.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/GlassDrawing.h"
#include "ui/kit/Palette.h"

#include <cmath>
#include <limits>

namespace zarn
{
    namespace
    {
        // The copy key's temporary label. setSlot compares the key's text against it, so a slot
        // change during the flash only stores the new label and does not cut the flash short.
        const char* const copiedText = "COPIED";

        constexpr const char* presetsTip = "Click the name for the list; the arrows step through.";

        /** The colour with its red, green and blue multiplied by the factor and truncated. */
        juce::Colour scaledRgb (juce::Colour c, float factor)
        {
            // The result is truncated, not rounded: a factor of 0.625 on a red of 100 gives 62.5,
            // stored as 62.
            return juce::Colour ((juce::uint8) (c.getRed() * factor), (juce::uint8) (c.getGreen() * factor),
                                 (juce::uint8) (c.getBlue() * factor), c.getAlpha());
        }

        float sigmoid (float z)
        {
            // A logistic curve: 0.5 at z = 0, near 1 for large positive z and near 0 for large
            // negative z. applySheen uses it for soft band edges.
            return 1.0f / (1.0f + std::exp (-z));
        }

        juce::Font pillFont()
        {
            return font (2, 10.0f, 0.12f);
        }
    }

    //==============================================================================
    namespace parts
    {
        ToolKey::ToolKey (const juce::String& buttonText, bool isToggleStyle)
            : juce::Button (buttonText),
              toggleStyle (isToggleStyle)
        {
            // Only toggle-style keys (the slot keys) paint a filled face when their toggle state
            // is on.
            setMouseCursor (juce::MouseCursor::PointingHandCursor);

            // A click on a key leaves the keyboard focus with the editor: a key that took it and
            // then became disabled (undo after the last step) would swallow every shortcut.
            setWantsKeyboardFocus (false);
        }

        void ToolKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
        {
            // A toggled-on key gets a filled face and dark ink, and a hovered enabled key gets
            // only an outline. A disabled key fades its ink, and a pressed enabled key drops its
            // label by 1 px.
            const auto w = (float) getWidth(), h = (float) getHeight();
            const auto enabled = isEnabled();
            const auto on = toggleStyle && getToggleState();

            if (on)
            {
                g.setColour (paperTint);
                g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
            }
            else if (highlighted && enabled)
            {
                g.setColour (ink3Tint);
                // The jmax calls keep the outline's size from going negative on a key less than 1
                // px across.
                g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 3.0f, 1.0f);
            }

            auto ink = on ? ink0Tint : ink7Tint;

            // For example, an opaque ink's alpha becomes 255 × 0.35 = 89.25, which rounds to 89.
            if (! enabled)
                ink = ink.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) ink.getAlpha() * 0.35f)));

            const auto offset = down && enabled ? 1.0f : 0.0f;

            // A glyph, when one is set, replaces the button text as the key's label.
            if (glyph.isNotEmpty())
                drawGlyph (g, { 0.0f, offset, w, h }, ink, glyph, glyphSize);
            else
                drawAnchoredText (g, getButtonText(), w / 2.0f, offset, h, 1, font (1, 11.0f, 0.08f), ink);
        }
    }

    //==============================================================================
    TopBar::TopBar (const juce::String& name)
        : productName (name),
          prevKey ("prev", false), nextKey ("next", false), initKey ("default", false),
          saveKey ("SAVE", false), saveAsKey ("SAVE AS", false), undoKey ("undo", false), redoKey ("redo", false),
          slotAKey ("A", true), slotBKey ("B", true), copyKey ("A > B", false), menuKey ("menu", false)
    {
        // One row per key. A null glyph leaves the key showing its button text. Each click action
        // checks its callback first, so an owner may leave any callback unset.
        struct KeySetup
        {
            parts::ToolKey& key;
            const char* glyph;
            float glyphSize;
            const char* tipLabel;
            const char* tipText;
            std::function<void()> click;
        };

        // The keys' glyphs: ‹ U+2039, › U+203A, ⟲ U+27F2, ↶ U+21B6, ↷ U+21B7, ☰ U+2630.
        const KeySetup setups[] {
            { prevKey, "\xe2\x80\xb9", 17.0f, "PRESETS", presetsTip, [this] { if (onPrevious) onPrevious(); } },
            { nextKey, "\xe2\x80\xba", 17.0f, "PRESETS", presetsTip, [this] { if (onNext) onNext(); } },
            { initKey, "\xe2\x9f\xb2", 14.0f, "LOAD DEFAULT", "Back to the default preset.", [this] { if (onInit) onInit(); } },
            { saveKey, nullptr, 15.0f, "SAVE", "Save over your user preset, or as a new one.", [this] { if (onSave) onSave(); } },
            { saveAsKey, nullptr, 15.0f, "SAVE AS", "Save the current settings as a new user preset.", [this] { if (onSaveAs) onSaveAs(); } },
            { undoKey, "\xe2\x86\xb6", 15.0f, "UNDO", "Undo the last change (Ctrl/Cmd+Z).", [this] { if (onUndo) onUndo(); } },
            { redoKey, "\xe2\x86\xb7", 15.0f, "REDO", "Redo the last undone change (Ctrl/Cmd+Y).", [this] { if (onRedo) onRedo(); } },
            { slotAKey, nullptr, 15.0f, "A", "Settings slot A. Click to switch.", [this] { if (onSlot) onSlot (0); } },
            { slotBKey, nullptr, 15.0f, "B", "Settings slot B. Click to switch.", [this] { if (onSlot) onSlot (1); } },
            { copyKey, nullptr, 15.0f, "COPY", "Copy the current settings to the other slot.", [this] { if (onCopy) onCopy(); } },
            { menuKey, "\xe2\x98\xb0", 15.0f, "MENU",
              "Window size, presets, MIDI learn, tooltips, updates, the manual and more.", [this] { if (onMenu) onMenu(); } },
        };

        for (const auto& s : setups)
        {
            // fromUTF8 reads the glyph's bytes as UTF-8, the encoding the literals are written in.
            if (s.glyph != nullptr)
                s.key.glyph = juce::String::fromUTF8 (s.glyph);

            s.key.glyphSize = s.glyphSize;
            s.key.setTooltip (joinTip (s.tipLabel, s.tipText)); // the key no longer makes up its own
            s.key.onClick = s.click;
            addAndMakeVisible (s.key);
        }

        // Slot A starts out active, which also gives the copy key its first label.
        setSlot (0, juce::String::fromUTF8 ("A \xe2\x86\x92 B"));
        setSize (width, height);
    }

    TopBar::~TopBar() = default;

    parts::ToolKey& TopBar::getKey (Key key) noexcept
    {
        switch (key)
        {
            case Key::previous: return prevKey;
            case Key::next: return nextKey;
            case Key::init: return initKey;
            case Key::save: return saveKey;
            case Key::saveAs: return saveAsKey;
            case Key::undo: return undoKey;
            case Key::redo: return redoKey;
            case Key::slotA: return slotAKey;
            case Key::slotB: return slotBKey;
            case Key::copy: return copyKey;
            case Key::menu: break;
        }

        // Key::menu, and any value outside the listed cases, falls through to the menu key, so
        // every call returns a key.
        return menuKey;
    }

    //==============================================================================
    void TopBar::setPreset (const juce::String& name, const juce::String& kind)
    {
        // Nothing is repainted when neither the name nor the kind has changed, and a change
        // redraws only the name field area.
        if (name == presetName && kind == presetKind)
            return;

        presetName = name;
        presetKind = kind;
        repaint (nameFieldArea);
    }

    void TopBar::setUndoRedo (bool canUndo, bool canRedo)
    {
        undoKey.setEnabled (canUndo);
        redoKey.setEnabled (canRedo);
    }

    void TopBar::setSlot (int activeSlot, const juce::String& label)
    {
        slot = activeSlot;
        // dontSendNotification keeps the keys' onClick actions, and with them onSlot, from running
        // when the owner sets the slot. A slot other than 0 or 1 lights neither key.
        slotAKey.setToggleState (slot == 0, juce::dontSendNotification);
        slotBKey.setToggleState (slot == 1, juce::dontSendNotification);
        copyLabel = label;

        // While COPIED is showing, the new label is only stored, and the pending revert puts it on
        // the key.
        if (copyKey.getButtonText() != copiedText)
            copyKey.setButtonText (copyLabel);
    }

    void TopBar::setPill (const juce::String& text)
    {
        if (text == pillText)
            return;

        pillText = text;
        repaint (nameFieldArea);
    }

    void TopBar::setLogos (std::unique_ptr<juce::Drawable> monogramToUse, std::unique_ptr<juce::Drawable> wordmarkToUse)
    {
        monogram = std::move (monogramToUse);
        wordmark = std::move (wordmarkToUse);
        repaint();
    }

    void TopBar::showCopied()
    {
        copyKey.setButtonText (copiedText);

        // Every press schedules its own revert; a later press does not cancel an earlier one.
        callAfterDelay (copiedRevertMs, [bar = juce::Component::SafePointer<TopBar> (this)] {
            // The SafePointer becomes null if the bar is deleted before the delay ends, and the
            // revert then does nothing.
            if (bar != nullptr)
                bar->copyKey.setButtonText (bar->copyLabel);
        });
    }

    juce::Rectangle<float> TopBar::pillBounds() const
    {
        if (pillText.isEmpty())
            return {};

        // The pill is the text width plus 8 px on each side, with its right edge fixed at x 412.9.
        // A 40 px text gives a 56 px pill from 356.9 to 412.9.
        const auto p = juce::GlyphArrangement::getStringWidth (pillFont(), pillText) + 16.0f;
        return { 412.9f - p, 11.5f, p, 16.0f };
    }

    //==============================================================================
    void TopBar::setNameHover (bool hover)
    {
        // The cursor is set on every move, but a repaint happens only when the hover state flips.
        setMouseCursor (hover ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);

        if (hover != nameHover)
        {
            nameHover = hover;
            repaint (nameFieldArea);
        }
    }

    void TopBar::mouseMove (const juce::MouseEvent& e)
    {
        setNameHover (nameField.contains (e.position));
    }

    void TopBar::mouseExit (const juce::MouseEvent&)
    {
        setNameHover (false);
    }

    void TopBar::mouseUp (const juce::MouseEvent& e)
    {
        // A right click or a drag opens nothing. The pill is tested first, so a click on it calls
        // onBadge and not onPresets.
        if (e.mods.isRightButtonDown() || e.mouseWasDraggedSinceMouseDown())
            return;

        if (pillBounds().contains (e.position))
        {
            if (onBadge)
                onBadge();
        }
        else if (nameField.contains (e.position))
        {
            if (onPresets)
                onPresets();
        }
    }

    juce::String TopBar::getTooltip()
    {
        const auto p = getMouseXYRelative().toFloat();

        // With no pill text, pillBounds is empty and contains no point, so the name field's tip
        // applies instead.
        if (pillBounds().contains (p))
            return joinTip ("UPDATE", "A newer version is available: what is new, and the download link.");

        if (nameField.contains (p))
            return joinTip ("PRESETS", presetsTip);

        // Outside the pill and the name field the bar shows no tooltip.
        return {};
    }

    //==============================================================================
    void TopBar::resized()
    {
        // Keys placed with right() keep their distance from the right edge. At width 900 they sit
        // at the given x, and at width 1000 they move 100 px to the right.
        const auto right = [this] (float x) { return juce::roundToInt (x + (float) (getWidth() - 900)); };

        // The keys on the left keep fixed positions whatever the width.
        prevKey.setBounds (114, 8, 22, 23);
        nextKey.setBounds (424, 8, 22, 23);
        initKey.setBounds (452, 8, 24, 23);
        saveKey.setBounds (482, 8, 40, 23);
        saveAsKey.setBounds (528, 8, 54, 23);
        undoKey.setBounds (588, 8, 28, 24);
        redoKey.setBounds (622, 8, 28, 24);
        slotAKey.setBounds (right (739.4f), 8, 24, 23);
        slotBKey.setBounds (right (769.3f), 8, 24, 23);
        copyKey.setBounds (right (799.2f), 8, 52, 23);
        menuKey.setBounds (right (859.2f), 7, 29, 25);
    }

    void TopBar::rebuildBackground (float s)
    {
        const auto w = (float) getWidth(), h = (float) getHeight();

        backgroundScale = s;
        ++backgroundBuilds;

        // The image is sized in physical pixels (900 logical px at scale 2 gives 1800 px) and is
        // at least 1 × 1, so an empty bar still yields a valid image.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt (w * s)), juce::jmax (1, juce::roundToInt (h * s)),
                           true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (s));
            // The gradient covers the top 39 logical px. Below them, the dark line is ink0 with
            // its RGB at 0.625.
            g.setGradientFill (juce::ColourGradient (ink1Tint, 0.0f, 0.0f, ink0Tint, 0.0f, 39.0f, false));
            g.fillRect (0.0f, 0.0f, w, h);
            g.setColour (scaledRgb (ink0Tint, 0.625f)); // the dark bottom line
            g.fillRect (0.0f, 39.0f, w, h - 39.0f);
        }

        // The sheen touches only the rows above the line: 39 logical rows times the scale, for
        // example 78 rows at 2x.
        applySheen (image, juce::roundToInt (39.0f * s));
        background = image;
    }

    void TopBar::paint (juce::Graphics& g)
    {
        const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto w = (float) getWidth();

        // With these tolerances only a difference of about one float epsilon counts as the same
        // scale, so any real scale change rebuilds the image.
        const auto sameScale = juce::approximatelyEqual (s, backgroundScale,
                                                         juce::Tolerance<float>()
                                                             .withAbsolute (std::numeric_limits<float>::min())
                                                             .withRelative (std::numeric_limits<float>::epsilon()));

        // A resize also triggers a rebuild, because the image's width then no longer equals the
        // rounded w × s.
        if (! background.isValid() || ! sameScale || background.getWidth() != juce::roundToInt (w * s))
            rebuildBackground (s);

        // The image is stretched into the logical bounds, so at the scale it was built for each
        // image pixel covers one physical pixel.
        g.drawImage (background, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);

        // Monogram.
        if (monogram != nullptr)
        {
            monogram->drawWithin (g, { 12.0f, 7.5f, 24.0f, 24.0f }, juce::RectanglePlacement::centred, 1.0f);
        }
        else
        {
            g.setColour (paperTint);
            // The scale 0.078125 and the offset (14, 9.5) map the outline's 62..174 × 70..186 box
            // to about x 18.8..27.6 and y 15.0..24.0.
            g.fillPath (monogramOutline(), juce::AffineTransform::scale (0.078125f).translated (14.0f, 9.5f));
        }

        // Wordmark, in the room left of the previous key.
        const auto room = (float) prevKey.getX() - 6.0f - 44.0f;

        if (wordmark != nullptr)
        {
            wordmark->drawWithin (g, { 44.0f, 11.0f, juce::jmax (0.0f, room), 17.0f },
                                  juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);
        }
        else
        {
            g.setColour (paperTint);
            g.setFont (font (2, 16.0f, 0.08f));
            // drawFittedText may squeeze the name to 0.7 of its width on one line before it
            // shortens it.
            g.drawFittedText (productName, { 44, 8, juce::roundToInt (room), 23 }, juce::Justification::centredLeft, 1, 0.7f);
        }

        // The recessed name field.
        juce::Path field;
        field.addRoundedRectangle (nameField, 3.0f);
        // The field's fill is ink0 with its RGB at two thirds, truncated like every scaledRgb.
        g.setColour (scaledRgb (ink0Tint, 2.0f / 3.0f));
        g.fillPath (field);
        innerShadow (g, field, juce::Colours::black, 0.0f, 1.0f, 3.0f);
        g.setColour (nameHover ? ink3Tint : ink2Tint);
        g.drawRoundedRectangle (142.4f, 7.0f, 275.0f, 25.0f, 3.0f, 1.0f);

        const auto pill = pillBounds();
        // The kind text ends 8 px before the pill, or at x 407.9 when there is no pill.
        const auto rightLimit = ! pill.isEmpty() ? pill.getX() - 8.0f : 407.9f;

        // Where the preset comes from, right-aligned before the pill.
        const auto kindFont = font (1, 10.0f, 0.12f);
        // The kind text gets 8 px of padding, and an empty kind takes no width.
        const auto kindWidth = presetKind.isNotEmpty() ? juce::GlyphArrangement::getStringWidth (kindFont, presetKind) + 8.0f : 0.0f;
        const auto kindX = rightLimit - kindWidth;
        g.setFont (kindFont);
        g.setColour (ink5Tint);
        g.drawText (presetKind, juce::Rectangle<float> (kindX, 6.5f, kindWidth, 26.0f), juce::Justification::centredRight, false);

        g.setFont (font (1, 12.5f, 0.06f));
        g.setColour (paperTint);
        // The name's box runs from x 154.9 to 4 px before the kind's box and ends in an ellipsis
        // when too long. With no pill and no kind, it ends at 403.9.
        g.drawText (presetName, juce::Rectangle<float> (154.9f, 6.5f, kindX - 141.9f - 17.0f, 26.0f), juce::Justification::centredLeft, true);

        if (! pill.isEmpty())
        {
            g.setColour (amber.withAlpha ((juce::uint8) 0x29));
            g.fillRoundedRectangle (pill, 4.0f);
            g.setColour (amber.withAlpha ((juce::uint8) 0x99));
            g.drawRoundedRectangle (pill.getX() + 0.5f, pill.getY() + 0.5f, juce::jmax (0.0f, pill.getWidth() - 1.0f),
                                    juce::jmax (0.0f, pill.getHeight() - 1.0f), 4.0f, 1.0f);

            const auto t = juce::GlyphArrangement::getStringWidth (pillFont(), pillText);
            g.setColour (amberPale);
            g.setFont (pillFont());
            // The text is centred by hand from its measured width. The 4 px extra only widens the
            // box and does not move the start.
            g.drawText (pillText, juce::Rectangle<float> (pill.getCentreX() - t / 2.0f, pill.getY(), t + 4.0f, pill.getHeight()),
                        juce::Justification::centredLeft, false);
        }
    }

    //==============================================================================
    void applySheen (juce::Image& image, int rowCount)
    {
        // Only rows 0 up to rowCount are changed, clamped to the image height. An empty image or a
        // count of zero changes nothing.
        const auto columns = image.getWidth();
        const auto rows = juce::jmin (rowCount, image.getHeight());

        if (columns <= 0 || rows <= 0)
            return;

        // Per column: two soft bright bands (over 0.66 … 0.8 and 0.835 … 0.985 of the width) and
        // a ramp from darker at the left to lighter at the right.
        std::vector<float> bands ((size_t) columns), ramp ((size_t) columns);

        for (int i = 0; i < columns; ++i)
        {
            // u is the column's centre as a fraction of the width.
            const auto u = ((float) i + 0.5f) / (float) columns;
            // Each band is a product of two sigmoids, about 0.2 or 0.26 inside its span and
            // falling off over roughly 0.012 of the width at each edge.
            bands[(size_t) i] = 0.2f * sigmoid ((u - 0.66f) / 0.012f) * sigmoid ((0.8f - u) / 0.012f)
                                + 0.26f * sigmoid ((0.985f - u) / 0.012f) * sigmoid ((u - 0.835f) / 0.012f);
            // The ramp is -0.06 at u = 0, -0.042 at u = 0.3, where its rising term starts, and
            // 0.08 at u = 1.
            ramp[(size_t) i] = 0.08f * std::pow (juce::jlimit (0.0f, 1.0f, (u - 0.3f) / 0.7f), 1.5f) - 0.06f * (1.0f - u);
        }

        juce::Image::BitmapData data (image, 0, 0, columns, rows, juce::Image::BitmapData::readWrite);

        for (int j = 0; j < rows; ++j)
        {
            // e weights the bands, from about 1 on the top row down to about 0.75 on the last.
            const auto e = 0.75f + 0.25f * (1.0f - ((float) j + 0.5f) / (float) rows);

            for (int k = 0; k < columns; ++k)
            {
                // At u = 0.9 on the top row, the band is about 0.26 and the ramp about 0.058, so f
                // ≈ 0.42 × 0.318 ≈ 0.13.
                const auto f = 0.42f * (e * bands[(size_t) k] + ramp[(size_t) k]);

                // A change this small cannot show in 8-bit colour, so the pixel is skipped, as is
                // any fully transparent pixel below.
                if (std::abs (f) < 0.0001f)
                    continue;

                const auto c = data.getPixelColour (k, j);

                if (c.getAlpha() == 0)
                    continue;

                auto r = c.getFloatRed(), gr = c.getFloatGreen(), b = c.getFloatBlue();

                if (f > 0.0f)
                {
                    // A slightly warm screen.
                    r = 1.0f - (1.0f - r) * (1.0f - f);
                    // Green and blue take only 0.98 and 0.94 of the lightening. For example, f =
                    // 0.13 lifts a red of 0.2 to 1 - 0.8 × 0.87 = 0.304.
                    gr = 1.0f - (1.0f - 0.98f * f) * (1.0f - gr);
                    b = 1.0f - (1.0f - 0.94f * f) * (1.0f - b);
                }
                else
                {
                    // A negative f darkens by scaling: f = -0.03 keeps 97% of each channel.
                    r *= 1.0f + f;
                    gr *= 1.0f + f;
                    b *= 1.0f + f;
                }

                // Alpha is kept as it was, so only the colour of opaque and partly opaque pixels
                // changes.
                data.setPixelColour (k, j, juce::Colour::fromFloatRGBA (r, gr, b, c.getFloatAlpha()));
            }
        }
    }

    juce::Path monogramOutline()
    {
        // A bold Z: top bar, diagonal and bottom bar as one closed outline. The diagonal's ends
        // are cut level with the bars; dx is its horizontal thickness.
        constexpr float left = 62.0f, right = 174.0f, top = 70.0f, bottom = 186.0f, bar = 26.0f;
        const auto rise = bottom - top - 2.0f * bar;
        // Here rise = 186 - 70 - 52 = 64 and dx = 26 × hypot(112, 64) / 64 ≈ 52.4. This makes the
        // diagonal's thickness, measured across it, the same 26 as the bars.
        const auto dx = bar * std::hypot (right - left, rise) / rise;

        juce::Path p;
        // The ten points trace the outline in order: the top bar, down the diagonal's lower edge,
        // the bottom bar, and back up the diagonal's upper edge.
        p.startNewSubPath (left, top);
        p.lineTo (right, top);
        p.lineTo (right, top + bar);
        p.lineTo (left + dx, bottom - bar);
        p.lineTo (right, bottom - bar);
        p.lineTo (right, bottom);
        p.lineTo (left, bottom);
        p.lineTo (left, bottom - bar);
        p.lineTo (right - dx, top + bar);
        p.lineTo (left, top + bar);
        p.closeSubPath();
        return p;
    }
}
