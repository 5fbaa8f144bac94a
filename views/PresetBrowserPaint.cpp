// The preset browser's drawing: the card, the title, the search field's frame and icon, the tab
// column with its counts, the column headers, the rows, the scroll thumbs, the empty-list texts
// and the footer. The buttons and the search box draw themselves.

#include "views/PresetBrowser.h"

#include "ui/kit/Fonts.h"
#include "ui/kit/Palette.h"

namespace zarn
{
    namespace
    {
        /** The table's columns after the star cell: x and width of name, category, chip and
            settings. Without a chip label the chip column has no width. */
        struct Columns
        {
            // Shares browserWidth minus 334 among the four columns by fraction. With browserWidth
            // 834 and a chip, n is 500, so name runs 296 to 466, category 466 to 556, chip 556 to
            // 626 and settings 626 to 796. The widths are clamped at zero when the browser is
            // narrower than 334, but the x positions are not.
            Columns (float browserWidth, bool withChip)
            {
                const auto n = browserWidth - 334.0f;
                const auto nameFraction = withChip ? 0.34f : 0.4f;
                const auto categoryFraction = withChip ? 0.18f : 0.2f;
                const auto chipFraction = withChip ? 0.14f : 0.0f;
                // The fractions always sum to 1, so settings gets 0.34 of n with a chip column and
                // 0.4 without one.
                const auto settingsFraction = 1.0f - nameFraction - categoryFraction - chipFraction;

                nameWidth = juce::jmax (0.0f, n * nameFraction);
                categoryX = 296.0f + n * nameFraction;
                categoryWidth = juce::jmax (0.0f, n * categoryFraction);
                chipX = 296.0f + n * (nameFraction + categoryFraction);
                chipWidth = juce::jmax (0.0f, n * chipFraction);
                settingsX = 296.0f + n * (nameFraction + categoryFraction + chipFraction);
                settingsWidth = juce::jmax (0.0f, n * settingsFraction);
            }

            static constexpr float nameX = 296.0f;
            float nameWidth, categoryX, categoryWidth, chipX, chipWidth, settingsX, settingsWidth;
        };

        // A corner radius of half the 3 px width gives the thumb fully round ends.
        void fillThumb (juce::Graphics& g, float x, float y, float height)
        {
            g.setColour (frost.withAlpha (0.18f));
            g.fillRoundedRectangle (x, y, 3.0f, height, 1.5f);
        }

        // filter holds the active tab's name. Favourites, User and Recent each get their own hint,
        // and any other tab gets the no-match text.
        juce::String emptyListText (const juce::String& tab)
        {
            if (tab == "Favourites")
                return "Click a star to add favourites";

            if (tab == "User")
                return "Save a preset to see it here";

            if (tab == "Recent")
                return "Presets you load show up here";

            return "No presets match";
        }
    }

    void PresetBrowser::paint (juce::Graphics& g)
    {
        // Drawing order is card, title, search frame, tabs, divider, rows, then either the empty
        // text or the list thumb, and last the footer, so later parts paint over earlier ones.
        const auto w = (float) getWidth(), h = (float) getHeight();

        // The card under the tabs and the list.
        const juce::Rectangle<float> card (18.0f, 98.0f, w - 36.0f, h - 168.0f);
        g.setColour (ink0Tint.withAlpha (0.76f));
        g.fillRoundedRectangle (card, 8.0f);
        // A faint frost gradient that fades out over the card's top 120 px, laid over the flat
        // fill.
        g.setGradientFill (juce::ColourGradient (frost.withAlpha (0.04f), 0.0f, 98.0f, frost.withAlpha (0.0f), 0.0f, 218.0f, false));
        g.fillRoundedRectangle (card, 8.0f);
        g.setColour (frost.withAlpha (0.08f));
        // The half-pixel offsets and the 1 px smaller size centre the 1 px outline on whole pixels
        // inside the filled card.
        g.drawRoundedRectangle (18.5f, 98.5f, juce::jmax (0.0f, w - 37.0f), juce::jmax (0.0f, h - 169.0f), 8.0f, 1.0f);
        g.setColour (frost.withAlpha (0.1f));
        g.fillRect (26.0f, 98.5f, w - 52.0f, 1.0f);

        g.setColour (ink7Tint);
        g.setFont (font (2, 16.0f, 0.3f));
        g.drawText ("PRESETS", juce::Rectangle<float> (28.0f, 22.0f, 300.0f, 22.0f), juce::Justification::centredLeft, false);

        // The search field's frame and magnifier.
        const auto search = searchBox.getBounds().toFloat();
        // The frame and magnifier follow searchBox's current bounds, so they move with the box's
        // layout; the box then draws its text on top.
        drawCardFrame (g, search);
        const auto cx = search.getX() + 17.0f;
        const auto cy = search.getY() + search.getHeight() / 2.0f - 1.0f;
        g.setColour (ink6Tint);
        g.drawEllipse (cx - 6.0f, cy - 6.0f, 12.0f, 12.0f, 1.6f);
        g.drawLine (cx + 4.3f, cy + 4.3f, cx + 8.5f, cy + 8.5f, 1.8f);

        paintTabs (g);

        g.setColour (frost.withAlpha (0.08f));
        // Splits the tab column (left of 250) from the list, which starts at 262.
        g.fillRect (250.0f, 108.0f, 1.0f, h - 180.0f);

        const auto visible = visibleItems();
        paintRows (g, visible);

        // An empty list shows the tab's hint instead of rows. Otherwise a thumb appears only when
        // there are more items than rowCount() rows.
        if (visible.empty())
        {
            g.setFont (font (1, 17.0f, 0.0f));
            g.setColour (ink7Tint);
            g.drawText (emptyListText (filter), juce::Rectangle<float> (262.0f, 140.0f, w - 300.0f, 80.0f),
                        juce::Justification::centred, false);
        }
        else if ((int) visible.size() > rowCount())
        {
            const auto count = (float) visible.size();
            const auto track = (float) rowCount() * 40.0f;
            // The thumb scales with the visible share of the list but is never shorter than 24 px.
            // With 10 rows and 25 items, track is 400 and thumb 160. y then moves 16 px per scroll
            // step, so at listScroll 15 the thumb ends exactly at 540, the track's bottom.
            const auto thumb = juce::jmax (24.0f, (float) rowCount() * track / count);
            const auto y = 140.0f + (float) listScroll * (track - thumb) / juce::jmax (1.0f, count - (float) rowCount());
            fillThumb (g, w - 32.0f, y, thumb);
        }

        paintFooter (g);
    }

    void PresetBrowser::paintTabs (juce::Graphics& g)
    {
        for (int i = 0; i < tabs.size(); ++i)
        {
            const auto r = tabBounds (i).toFloat();

            // tabBounds can give an empty rectangle, and such a tab draws nothing, neither its
            // label nor its count.
            if (r.isEmpty())
                continue;

            // The active tab is found by comparing names with filter, while hover is tracked by
            // index in hoverTab.
            const auto active = tabs[i] == filter;

            if (active || i == hoverTab)
            {
                g.setColour (frost.withAlpha (active ? 0.14f : 0.08f));
                g.fillRoundedRectangle (r, 6.0f);
            }

            g.setFont (font (1, 18.0f, 0.03f));
            g.setColour (active ? paperTint : paperTint.withAlpha (0.92f));
            g.drawText (tabs[i], r.withTrimmedLeft (12.0f), juce::Justification::centredLeft, false);

            g.setFont (font (1, 16.0f, 0.0f));
            g.setColour (ink7Tint.withAlpha (0.8f));
            // The count shares the label's rectangle, right-aligned and kept 12 px from its right
            // edge.
            g.drawText (juce::String (countFor (tabs[i])), r.withWidth (juce::jmax (0.0f, r.getWidth() - 12.0f)),
                        juce::Justification::centredRight, false);
        }

        if (tabs.size() > tabRowCount())
        {
            const auto count = (float) tabs.size();
            const auto track = (float) tabRowCount() * 31.0f;
            const auto thumb = juce::jmax (24.0f, (float) tabRowCount() * track / count);
            // With tabRowCount 4 and 8 tabs, track is 124 and thumb 62. At tabScroll 4, y is 170
            // and the thumb ends at 232, the bottom of the track.
            const auto y = 108.0f + (track - thumb) * (float) tabScroll / juce::jmax (1.0f, count - (float) tabRowCount());
            fillThumb (g, 242.0f, y, thumb);
        }
    }

    void PresetBrowser::paintRows (juce::Graphics& g, const std::vector<Item>& visible)
    {
        const auto w = (float) getWidth();
        // An empty chipLabel removes both the chip header and the chip cells, and Columns gives
        // the space to the other columns.
        const auto withChip = callbacks.chipLabel.isNotEmpty();
        const Columns columns (w, withChip);

        g.setFont (font (2, 14.0f, 0.2f));
        g.setColour (ink7Tint.withAlpha (0.85f));
        const auto header = [&g] (const juce::String& text, float x, float width) {
            g.drawText (text, juce::Rectangle<float> (x, 108.0f, width, 26.0f), juce::Justification::centredLeft, false);
        };
        // The NAME header starts at 300 and is 4 px narrower than the name column, matching the
        // rows' name text rather than nameX.
        header ("NAME", 300.0f, juce::jmax (0.0f, columns.nameWidth - 4.0f));
        header ("CATEGORY", columns.categoryX, columns.categoryWidth);

        if (withChip)
            header (callbacks.chipLabel, columns.chipX, columns.chipWidth);

        header ("SETTINGS", columns.settingsX, columns.settingsWidth);

        g.setColour (frost.withAlpha (0.08f));
        g.fillRect (262.0f, 136.0f, w - 300.0f, 1.0f);

        const auto chipFont = font (2, 12.5f, 0.12f);

        // Draws at most rowCount() rows starting at item listScroll, and stops early at the end of
        // the list.
        for (int r = 0; r < rowCount() && listScroll + r < (int) visible.size(); ++r)
        {
            const auto& item = visible[(size_t) (listScroll + r)];
            // The key identifies the item for both the selection and the favourites checks below.
            const auto key = keyOf (item);
            const auto y = 140.0f + 40.0f * (float) r;
            const juce::Rectangle<float> row (262.0f, y, w - 300.0f, 38.0f);

            // Selection outranks hover. hoverRow counts on-screen rows from the top, not item
            // indices.
            if (key == selectionKey)
            {
                g.setColour (accentColour().withAlpha (0.3f));
                g.fillRoundedRectangle (row, 6.0f);
                g.setColour (accentColour().withAlpha (0.85f));
                g.drawRoundedRectangle (262.5f, y + 0.5f, juce::jmax (0.0f, w - 301.0f), 37.0f, 6.0f, 1.0f);
            }
            else if (r == hoverRow)
            {
                g.setColour (frost.withAlpha (0.09f));
                g.fillRoundedRectangle (row, 6.0f);
            }

            // The star sits in a 34 px cell at the row's left and turns amber when the key is in
            // favourites.
            const auto favourite = favourites.contains (key);
            g.setFont (font (2, 19.0f, 0.0f));
            g.setColour (favourite ? amber : ink6Tint.withAlpha (0.8f));
            g.drawText (favourite ? juce::String::fromUTF8 ("\xe2\x98\x85") : juce::String::fromUTF8 ("\xe2\x98\x86"),
                        juce::Rectangle<float> (262.0f, y, juce::jmin (w - 300.0f, 34.0f), 38.0f), juce::Justification::centred, false);

            g.setFont (font (1, 19.0f, 0.02f));
            // Hidden items draw their name at half alpha (128 of 255).
            g.setColour (item.hidden ? paperTint.withAlpha ((juce::uint8) 128) : paperTint);
            g.drawText (item.name, juce::Rectangle<float> (300.0f, y, juce::jmax (0.0f, columns.nameWidth - 4.0f), 38.0f),
                        juce::Justification::centredLeft, true);

            g.setFont (font (1, 17.0f, 0.03f));
            g.setColour (ink8Tint);
            g.drawText (item.category, juce::Rectangle<float> (columns.categoryX, y, columns.categoryWidth, 38.0f),
                        juce::Justification::centredLeft, true);

            if (withChip && item.modeName.isNotEmpty())
            {
                // Without a chipLook callback, every chip gets the frost fill with paper text.
                const auto look = callbacks.chipLook != nullptr ? callbacks.chipLook (item)
                                                                : ChipLook { frost.withAlpha (0.12f), paperTint };
                const auto textWidth = juce::GlyphArrangement::getStringWidth (chipFont, item.modeName);
                const juce::Rectangle<float> chip (columns.chipX, y + 9.0f,
                                                   juce::jmin (columns.chipWidth - 4.0f, textWidth + 14.0f), 20.0f);
                g.setColour (look.fill);
                g.fillRoundedRectangle (chip, 4.0f);
                g.setColour (look.text);
                g.setFont (chipFont);
                g.drawText (item.modeName, chip, juce::Justification::centred, false);
            }

            g.setFont (font (1, 17.0f, 0.03f));
            g.setColour (ink8Tint.withAlpha ((juce::uint8) 230));
            g.drawText (item.summary, juce::Rectangle<float> (columns.settingsX, y, juce::jmax (0.0f, columns.settingsWidth - 8.0f), 38.0f),
                        juce::Justification::centredLeft, true);
        }
    }

    void PresetBrowser::paintFooter (juce::Graphics& g)
    {
        const auto w = (float) getWidth(), h = (float) getHeight();

        g.setColour (frost.withAlpha ((juce::uint8) 20));
        g.fillRect (28.0f, h - 68.0f, w - 56.0f, 1.0f);

        // The footer text is 520 px wide unless the visible keepOpen button starts closer, in
        // which case it stops 44 px before it.
        const auto c = keepOpenButton.isVisible() ? juce::jmin (520.0f, (float) keepOpenButton.getX() - 44.0f) : 520.0f;
        g.setFont (font (1, 16.0f, 0.03f));
        g.setColour (ink7Tint);

        // When the current item has a description or tags, the footer shows two lines about it:
        // the description (or the name if there is no description) and the tag line. Otherwise it
        // falls through to the totals.
        if (const auto* item = currentItem(); item != nullptr && (item->description.isNotEmpty() || ! item->tags.isEmpty()))
        {
            g.setColour (paperTint.withAlpha ((juce::uint8) 217));
            g.drawText (item->description.isNotEmpty() ? item->description : item->name,
                        juce::Rectangle<float> (28.0f, h - 66.0f, c, 34.0f), juce::Justification::bottomLeft, true);

            g.setFont (font (1, 14.0f, 0.04f));
            g.setColour (ink7Tint);
            // Doubles the space before each tag that follows a space, to widen the gaps between
            // tags.
            g.drawText (tagLine (*item).replace (" #", "  #"), juce::Rectangle<float> (28.0f, h - 34.0f, c, 34.0f),
                        juce::Justification::topLeft, true);
            return;
        }

        int factory = 0, user = 0;

        // Counts over all items, not only the visible ones. The conditional picks which counter to
        // increment.
        for (const auto& item : items)
            ++(item.isUser ? user : factory);

        g.drawText (juce::String (factory) + juce::String::fromUTF8 (" factory \xc2\xb7 ") + juce::String (user)
                        + juce::String::fromUTF8 (" user \xc2\xb7 Double-click to load"),
                    juce::Rectangle<float> (28.0f, h - 68.0f, c, 68.0f), juce::Justification::centredLeft, false);
    }
}
