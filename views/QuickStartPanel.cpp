/*
 * Shows a grid of factory-preset tiles three wide, with a show-at-startup check box and Browse and
 * Start buttons. The panel keeps one selected index that hover, clicks and the arrow keys move.
 * Start, Return or a double click on a tile loads the selected tile's preset through the load
 * callback and then calls close. Every callback is optional and is tested before it is called. The
 * free functions build the tiles from the factory list and the tree's preset entries, and map a
 * preset name back to a tile index.
 */
#include "views/QuickStartPanel.h"

#include "state/FactoryBank.h"
#include "state/PresetListItems.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Palette.h"

namespace sundrel::ui
{
    namespace
    {
        const juce::Colour selectedTileFill { 0xe0263049 };
        const juce::Colour tileFill { 0xd00c1120 };

        // tileBounds steps 352 pixels per column and 146 per row, so these sizes leave an 18-pixel
        // gap between tiles.
        constexpr int tileWidth = 334, tileHeight = 128;

        /** One line from (x, y), its box as wide as the text, vertically centred. */
        void drawLine (juce::Graphics& g, const juce::String& text, float x, float y, float h,
                       const juce::Font& f, juce::Colour colour)
        {
            zarn::drawAnchoredText (g, text, x, y, h, 0, f, colour);
        }
    }

    //==============================================================================
    QuickStartPanel::Check::Check()
    {
        // The label is drawn with the look's default face: Barlow, as everywhere else.
        setDefaultSansSerifTypeface (zarn::faceTypeface (5));
    }

    // The box is inset by one pixel on each side. Unticked, it is a faint fill with an outline.
    // Ticked, it is an orange fill with a white tick and no outline.
    void QuickStartPanel::Check::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                              bool ticked, bool, bool highlighted, bool)
    {
        // jmax keeps the box from a negative size when the area given is narrower or shorter than
        // two pixels.
        const juce::Rectangle<float> box (x + 1.0f, y + 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f));

        // Hovering raises the unticked fill's alpha from 26 to 46 out of 255.
        g.setColour (ticked ? zarn::panelOrange
                            : juce::Colours::white.withAlpha ((juce::uint8) (highlighted ? 46 : 26)));
        g.fillRoundedRectangle (box, 3.0f);

        if (! ticked)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 89));
            g.drawRoundedRectangle (box, 3.0f, 1.0f);
            return;
        }

        // The tick's points are fractions of the box, so it scales with it: in a 20-pixel box it
        // runs from (4.8, 10) down to (8.6, 14.6) and up to (16, 5.4).
        juce::Path tick;
        tick.startNewSubPath (box.getX() + 0.24f * box.getWidth(), box.getY() + 0.5f * box.getHeight());
        tick.lineTo (box.getX() + 0.43f * box.getWidth(), box.getY() + 0.73f * box.getHeight());
        tick.lineTo (box.getX() + 0.8f * box.getWidth(), box.getY() + 0.27f * box.getHeight());
        g.setColour (juce::Colours::white);
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    //==============================================================================
    QuickStartPanel::QuickStartPanel (std::vector<Tile> tilesToShow, int selectedIndex, Callbacks callbacksToUse,
                                      std::unique_ptr<juce::Drawable> logoToShow)
        : tiles (std::move (tilesToShow)),
          selected (tiles.empty() ? 0 : juce::jlimit (0, (int) tiles.size() - 1, selectedIndex)),
          callbacks (std::move (callbacksToUse)),
          logo (std::move (logoToShow))
    {
        browseAllButton.onClick = [this] {
            if (callbacks.browseAll)
                callbacks.browseAll();
        };

        startButton.onClick = [this] { start(); };

        // The check box draws through the member look-and-feel. The destructor detaches it, so the
        // toggle is never left pointing at a destroyed look.
        startupToggle.setLookAndFeel (&check);
        startupToggle.setColour (juce::ToggleButton::textColourId, zarn::paperTint);
        // The startup state is read once, here. With no showAtStartup callback the box starts
        // unticked.
        startupToggle.setToggleState (callbacks.showAtStartup && callbacks.showAtStartup(), juce::dontSendNotification);
        startupToggle.onClick = [this] {
            if (callbacks.setShowAtStartup)
                callbacks.setShowAtStartup (startupToggle.getToggleState());
        };
        // The click flips the state before onClick runs, so setShowAtStartup receives the new
        // state.
        startupToggle.setClickingTogglesState (true);

        // Without the focus, keyPressed would never receive the arrow and Return keys.
        setWantsKeyboardFocus (true);
        addAndMakeVisible (browseAllButton);
        addAndMakeVisible (startButton);
        addAndMakeVisible (startupToggle);
        setSize (width, height);
    }

    QuickStartPanel::~QuickStartPanel()
    {
        startupToggle.setLookAndFeel (nullptr);
    }

    void QuickStartPanel::start()
    {
        // The constructor clamps selected into range, but it sets 0 when there are no tiles, so
        // the size test is what stops a load on an empty grid. close is called whether or not a
        // preset was loaded.
        if (selected >= 0 && selected < (int) tiles.size() && callbacks.load)
            callbacks.load (tiles[(size_t) selected].name);

        if (callbacks.close)
            callbacks.close();
    }

    juce::Rectangle<int> QuickStartPanel::tileBounds (int index)
    {
        // Tiles fill rows of three. For example, index 4 falls in column 1 and row 1, at (382,
        // 258).
        return { 30 + 352 * (index % 3), 112 + 146 * (index / 3), tileWidth, tileHeight };
    }

    int QuickStartPanel::tileAt (juce::Point<float> point) const
    {
        for (int i = 0; i < (int) tiles.size(); ++i)
            if (tileBounds (i).toFloat().contains (point))
                return i;

        // Returns -1 when the point falls between tiles or outside them; every caller ignores that
        // case.
        return -1;
    }

    void QuickStartPanel::select (int index)
    {
        selected = index;
        repaint();
    }

    //==============================================================================
    void QuickStartPanel::mouseMove (const juce::MouseEvent& e)
    {
        const auto tile = tileAt (e.position);

        // The selection follows the mouse. Repainting is skipped while the pointer stays on the
        // selected tile.
        if (tile >= 0 && tile != selected)
            select (tile);
    }

    void QuickStartPanel::mouseDown (const juce::MouseEvent& e)
    {
        const auto tile = tileAt (e.position);

        if (tile >= 0)
            select (tile);
    }

    void QuickStartPanel::mouseDoubleClick (const juce::MouseEvent& e)
    {
        if (tileAt (e.position) >= 0)
            start();
    }

    bool QuickStartPanel::keyPressed (const juce::KeyPress& key)
    {
        const auto n = (int) tiles.size();
        const auto mods = key.getModifiers();

        // Keys with Shift, Ctrl or Alt are left to other components, as is every key when there
        // are no tiles.
        if (n == 0 || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
            return false;

        const auto code = key.getKeyCode();

        if (code == juce::KeyPress::returnKey)
        {
            start();
            return true;
        }

        // Left and right wrap around the grid: with six tiles, left from 0 gives 5. Up and down
        // add 3 modulo n: with six tiles 1 goes to 4; with five tiles 4 goes to 2.
        if (code == juce::KeyPress::leftKey)
            select ((selected - 1 + n) % n);
        else if (code == juce::KeyPress::rightKey)
            select ((selected + 1) % n);
        else if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
            select ((selected + 3) % n); // two rows of three: both go to the other row
        else
            return false;

        return true;
    }

    //==============================================================================
    void QuickStartPanel::resized()
    {
        // The layout is fixed in the panel's own width-by-height coordinates. The browse button
        // ends 12 pixels left of the Start button (164 − 152).
        startupToggle.setBounds (26, 418, 200, 26);
        startButton.setBounds (960, 412, 110, 38);
        browseAllButton.setBounds (startButton.getX() - 164, 412, 152, 38);
    }

    void QuickStartPanel::paint (juce::Graphics& g)
    {
        using namespace zarn;

        // A vertical gradient takes the orange from alpha 41 at the top to transparent at 60
        // pixels.
        g.setGradientFill (juce::ColourGradient (panelOrange.withAlpha ((juce::uint8) 41), 550.0f, 0.0f,
                                                 panelOrange.withAlpha ((juce::uint8) 0), 550.0f, 60.0f, false));
        g.fillRect (0, 0, width, 60);

        // The logo is fitted left and vertically centred inside a fixed box. Without a logo, a
        // text wordmark is drawn in its place.
        if (logo != nullptr)
            logo->drawWithin (g, { 30.0f, 16.0f, 122.0f, 49.0f },
                              juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);
        else
            drawLine (g, "MORVIN", 30.0f, 22.0f, 40.0f, font (2, 34.0f, 0.04f), panelCream);

        drawLine (g, "QUICK START", 176.0f, 26.0f, 32.0f, font (1, 22.0f, 0.18f), paperTint);
        drawLine (g, "Pick a starting point. Every tile is a factory preset you can tweak and save.",
                  30.0f, 72.0f, 24.0f, font (5, 14.0f, 0.0f), ink8Tint);

        for (int i = 0; i < (int) tiles.size(); ++i)
        {
            const auto& tile = tiles[(size_t) i];
            const auto isSelected = i == selected;
            const auto r = tileBounds (i).toFloat();
            const auto x = r.getX(), y = r.getY();

            g.setColour (isSelected ? selectedTileFill : tileFill);
            g.fillRoundedRectangle (r, 6.0f);

            if (isSelected)
            {
                g.setColour (panelOrange);
                // The outline is inset half a pixel and sized one pixel under the tile (334 ×
                // 128), so the stroke stays inside the fill.
                g.drawRoundedRectangle (x + 0.5f, y + 0.5f, 333.0f, 127.0f, 6.0f, 1.5f);
            }
            else
            {
                g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 31));
                g.drawRoundedRectangle (x + 0.5f, y + 0.5f, 333.0f, 127.0f, 6.0f, 1.0f);
            }

            drawLine (g, tile.title, x + 22.0f, y + 18.0f, 30.0f, font (1, 21.0f, 0.1f), paperTint);

            g.setFont (font (5, 14.0f, 0.0f));
            g.setColour (paperTint.withAlpha ((juce::uint8) 217));
            // The text is kept to one line and may be squeezed to 90% of its width before it is
            // truncated.
            g.drawFittedText (tile.description, juce::Rectangle<float> (x + 22.0f, y + 52.0f, 294.0f, 22.0f).toNearestInt(),
                              juce::Justification::centredLeft, 1, 0.9f);

            // The selected tile's summary takes the accent of its outline: the panel's deep teal
            // would vanish into the tile's dark fill.
            g.setFont (font (5, 12.0f, 0.02f));
            g.setColour (isSelected ? panelOrange : ink6Tint);
            g.drawFittedText (tile.summary, juce::Rectangle<float> (x + 22.0f, y + 86.0f, 294.0f, 20.0f).toNearestInt(),
                              juce::Justification::centredLeft, 1, 0.9f);
        }

        zarn::drawAnchoredText (g, "Click the MORVIN logo to open this again", 490.0f, 419.0f, 24.0f, 1,
                                font (5, 12.0f, 0.02f), ink6Tint);
    }

    //==============================================================================
    std::vector<QuickStartPanel::Tile> quickStartTiles (juce::AudioProcessorValueTreeState& tree)
    {
        // The entries are listed once, then scanned in full for each factory tile.
        const auto entries = presets::listEntries (tree);
        std::vector<QuickStartPanel::Tile> tiles;

        for (const auto& entry : presets::quickStartTiles())
        {
            juce::String summary;

            // Only factory entries count, so a user preset of the same name never supplies the
            // summary. With no match, the summary stays empty.
            for (const auto& item : entries)
                if (! item.isUser && item.name == entry.name)
                    summary = presets::summaryLine (item); // the last one of that name counts

            tiles.push_back ({ entry.title, entry.description, summary, entry.name });
        }

        return tiles;
    }

    int quickStartTileOf (const std::vector<QuickStartPanel::Tile>& tiles, const juce::String& presetName)
    {
        for (size_t i = 0; i < tiles.size(); ++i)
            if (tiles[i].name == presetName)
                return (int) i;

        // An unknown name, or an empty tile list, gives 0, the first tile. The panel's constructor
        // clamps that index anyway.
        return 0;
    }
}
