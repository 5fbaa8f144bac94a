#pragma once

#include "ui/kit/GlassDrawing.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace sundrel::ui
{
    /** Quick start: six factory presets as large tiles, shown in the editor's glass overlay at
        1100 x 470. The user picks a tile by pointing, clicking or with the arrow keys and starts
        it with START, a double-click or Return; BROWSE ALL goes to the full preset browser; a
        tick box says whether quick start shows when the editor opens.

        The panel keeps only its selection: what it shows comes in through the constructor and
        what it does goes out through its callbacks (an empty one is skipped). Message thread. */
    class QuickStartPanel : public juce::Component
    {
    public:
        struct Tile
        {
            juce::String title;       ///< the preset name in capitals
            juce::String description; ///< the factory preset's description
            juce::String summary;     ///< its one-line settings summary
            juce::String name;        ///< the factory preset's name, given to load
        };

        struct Callbacks
        {
            std::function<void (const juce::String&)> load; ///< loads the factory preset of that name
            std::function<void()> browseAll;                ///< closes quick start, opens the browser
            std::function<void()> close;                    ///< closes quick start
            std::function<bool()> showAtStartup;            ///< reads "quickStartAtStartup"
            std::function<void (bool)> setShowAtStartup;    ///< writes it
        };

        /** The look of the "Show at start-up" tick box. */
        class Check : public juce::LookAndFeel_V4
        {
        public:
            Check();

            void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                              bool ticked, bool isEnabled, bool highlighted, bool down) override;
        };

        /** Selects the tile at that index (clamped to the tiles; 0 when there are none). */
        QuickStartPanel (std::vector<Tile> tiles, int selectedIndex, Callbacks callbacks,
                         std::unique_ptr<juce::Drawable> logo);
        ~QuickStartPanel() override;

        /** Loads the selected tile's preset, then closes. */
        void start();

        /** The first tile whose rectangle holds the point, or -1. */
        int tileAt (juce::Point<float> point) const;

        /** Tile i's rectangle: three a row, 18 pixels apart. */
        static juce::Rectangle<int> tileBounds (int index);

        int getSelected() const noexcept { return selected; }

        zarn::GlassButton& getStartButton() noexcept { return startButton; }
        zarn::GlassButton& getBrowseAllButton() noexcept { return browseAllButton; }
        juce::ToggleButton& getStartupToggle() noexcept { return startupToggle; }

        static constexpr int width = 1100, height = 470;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void resized() override;

    private:
        void select (int index);

        std::vector<Tile> tiles;
        int selected = 0;
        Callbacks callbacks;
        std::unique_ptr<juce::Drawable> logo;
        zarn::GlassButton browseAllButton { "BROWSE ALL", false };
        zarn::GlassButton startButton { "START", true };
        juce::ToggleButton startupToggle { "Show at start-up" };
        Check check;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuickStartPanel)
    };

    /** The six quick-start tiles of the factory bank, in bank order, each with the settings
        summary of its preset as the preset list shows it (empty for a preset the list hides). */
    std::vector<QuickStartPanel::Tile> quickStartTiles (juce::AudioProcessorValueTreeState& tree);

    /** The tile of the preset of that name (exact comparison), or 0 when there is none. */
    int quickStartTileOf (const std::vector<QuickStartPanel::Tile>& tiles, const juce::String& presetName);
}
