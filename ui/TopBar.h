#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zarn
{
    namespace parts
    {
        /** One small key of the top bar: a glyph or a short text, drawn flat; a toggle-style key
            shows its on state as a filled key. Message thread. */
        class ToolKey : public juce::Button
        {
        public:
            ToolKey (const juce::String& buttonText, bool isToggleStyle);

            void paintButton (juce::Graphics&, bool highlighted, bool down) override;

            juce::String glyph; ///< drawn in the symbol face instead of the text when set
            float glyphSize = 15.0f;
            const bool toggleStyle; ///< draws the toggled-on state as a filled key
        };
    }

    /** The 1000 x 40 strip above the panel: the maker's monogram, the product wordmark, the current
        preset's name and source in a recessed name field, an update pill when a newer version
        exists, and eleven keys (previous, next, default, SAVE, SAVE AS, undo, redo, A, B, copy,
        menu).

        The bar decides nothing: every key and click calls one of its callbacks (an empty one does
        nothing), and the owner pushes what to show through the setters, which repaint only what
        changed. Its background (a gradient with a sheen) is computed once per device scale and
        width. Message thread. */
    class TopBar : public juce::Component,
                   public juce::TooltipClient
    {
    public:
        explicit TopBar (const juce::String& productName);
        ~TopBar() override;

        std::function<void()> onPrevious, onNext, onInit, onSave, onSaveAs, onUndo, onRedo, onCopy,
            onMenu, onPresets, onBadge;
        std::function<void (int)> onSlot; ///< 0 for A, 1 for B

        /** The preset's name and its source ("FACTORY", "USER" or "FILE"). */
        void setPreset (const juce::String& name, const juce::String& kind);

        /** Enables or disables the undo and redo keys. */
        void setUndoRedo (bool canUndo, bool canRedo);

        /** The active settings slot (0 A, 1 B) and the copy key's text ("A → B"); the copy key
            keeps reading "COPIED" until its revert. */
        void setSlot (int activeSlot, const juce::String& label);

        /** The update pill's text; empty for no pill. */
        void setPill (const juce::String& text);
        const juce::String& getPillText() const noexcept { return pillText; }

        /** The monogram and the wordmark; a null one is drawn by the bar itself. */
        void setLogos (std::unique_ptr<juce::Drawable> monogramToUse, std::unique_ptr<juce::Drawable> wordmarkToUse);

        /** The copy key reads "COPIED" for 900 ms, then its label again. Every press schedules
            its own revert; a later press does not cancel an earlier one. */
        void showCopied();

        /** The copy key's revert time. */
        static constexpr int copiedRevertMs = 900;

        /** Runs the function on the message thread after the delay in milliseconds: the
            framework's timer. Tests put their own clock in to run the copy key's reverts in the
            order they choose. */
        std::function<void (int delayMs, std::function<void()>)> callAfterDelay {
            [] (int delayMs, std::function<void()> function) { juce::Timer::callAfterDelay (delayMs, std::move (function)); }
        };

        /** The main menu's target. */
        juce::Component& getMenuKey() noexcept { return menuKey; }

        /** The pill's rectangle; empty when there is no pill. */
        juce::Rectangle<float> pillBounds() const;

        enum class Key
        {
            previous,
            next,
            init,
            save,
            saveAs,
            undo,
            redo,
            slotA,
            slotB,
            copy,
            menu
        };
        parts::ToolKey& getKey (Key key) noexcept;

        /** The name field, in bar coordinates. */
        static inline const juce::Rectangle<float> nameField { 141.9f, 6.5f, 276.0f, 26.0f };

        /** What a change of the name field repaints: the field enlarged to whole pixels. */
        static inline const juce::Rectangle<int> nameFieldArea { 141, 6, 277, 27 };

        static constexpr int width = 1000, height = 40;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        juce::String getTooltip() override;

        /** How often the background has been computed (for tests of the cache). */
        int getBackgroundBuilds() const noexcept { return backgroundBuilds; }

    private:
        void setNameHover (bool hover);
        void rebuildBackground (float deviceScale);

        juce::String productName;
        juce::String presetName { "Default" };
        juce::String presetKind { "FACTORY" };
        juce::String pillText;
        juce::String copyLabel;
        int slot = 0;
        bool nameHover = false;
        std::unique_ptr<juce::Drawable> monogram, wordmark;
        juce::Image background;
        float backgroundScale = 0.0f;
        int backgroundBuilds = 0;

        parts::ToolKey prevKey, nextKey, initKey, saveKey, saveAsKey, undoKey, redoKey,
            slotAKey, slotBKey, copyKey, menuKey;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
    };

    /** The top bar's sheen, in place over the image's top rows: two soft bright bands towards
        the right and a ramp from darker at the left to lighter at the right, fading down the
        rows. Works on ARGB, RGB and single-channel images; fully transparent pixels stay. */
    void applySheen (juce::Image& image, int rows);

    /** The maker's monogram as one closed outline in a 256-unit square, for when its drawing is
        missing. */
    juce::Path monogramOutline();
}
