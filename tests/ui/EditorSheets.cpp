// Sheets of the editor: its top bar, the logos, quick start and the about card on their own, and
// the whole editor at 75 %, 100 % and 200 % and with quick start and the about card open in its
// overlay.

#include "tests/ui/EditorTestSupport.h"
#include "tests/ui/Sheets.h"

#include "ui/kit/Palette.h"
#include "views/AboutCard.h"
#include "views/QuickStartPanel.h"

namespace morvin_test
{
    // Three bars are laid out with barArea and differ in logos, preset name and kind, pill, slot
    // label and the two undo and redo flags, so one sheet shows each state. Each bar is kept in
    // bars, so it lives as long as the sheet.
    TopBarSheet::TopBarSheet()
    {
        setOpaque (true);

        for (int i = 0; i < 3; ++i)
        {
            auto bar = std::make_unique<zarn::TopBar> ("MORVIN");
            bar->setBounds (barArea (i));
            addAndMakeVisible (*bar);
            bars.push_back (std::move (bar));
        }

        // Bars 0 and 1 get the cream logos through this lambda; bar 2 is left without them.
        const auto logos = [] (zarn::TopBar& b) {
            b.setLogos (sundrel::ui::drawableFromResource ("monogram-cream.svg"),
                        sundrel::ui::drawableFromResource ("wordmark-cream.svg"));
        };

        logos (bar (0));
        bar (0).setPreset ("Init", "FACTORY");
        bar (0).setUndoRedo (false, false);

        logos (bar (1));
        bar (1).setPreset ("Dub Station Late Night Feedback Spiral With Tape Wobble", "USER");
        bar (1).setPill ("UPDATE 1.0.4");
        bar (1).setSlot (1, juce::String::fromUTF8 ("B \xe2\x86\x92 A"));
        bar (1).setUndoRedo (false, true);

        bar (2).setPreset ("Borrowed Space", "FILE");
        bar (2).setUndoRedo (true, true);

        // The sheet's own width and height are set last, after all the bars have been placed.
        setSize (width, height);
    }

    TopBarSheet::~TopBarSheet() = default;

    void TopBarSheet::paint (juce::Graphics& g)
    {
        g.fillAll (zarn::ink1Tint);
    }

    //==============================================================================
    PaneSheet::PaneSheet (std::unique_ptr<juce::Component> viewToShow)
        : view (std::move (viewToShow))
    {
        // The sheet takes its size from the view, so the view must already be sized when it is
        // passed in. The view is then moved to the origin so it fills the sheet exactly.
        setOpaque (true);
        setSize (view->getWidth(), view->getHeight());
        view->setTopLeftPosition (0, 0);
        addAndMakeVisible (*view);
    }

    PaneSheet::~PaneSheet() = default;

    void PaneSheet::paint (juce::Graphics& g)
    {
        // The overlay's pane over a dark editor: its veil and its light from the top.
        g.fillAll (zarn::ink0Tint);
        // The order of the layers matters: the veil at glassOpacity goes over the opaque ink, and
        // the frost gradient goes over both. The gradient runs from alpha 0x0f at the top to 0 at
        // the bottom edge.
        g.setColour (zarn::ink1Tint.withAlpha (zarn::glassOpacity()));
        g.fillAll();
        g.setGradientFill (juce::ColourGradient (zarn::frost.withAlpha ((juce::uint8) 0x0f), 0.0f, 0.0f,
                                                 zarn::frost.withAlpha ((juce::uint8) 0x00), 0.0f, (float) getHeight(), false));
        g.fillAll();
    }

    namespace
    {
        std::unique_ptr<juce::Component> makeQuickStartSheet()
        {
            struct QuickStartSheet : PaneSheet
            {
                // The base is built before the processor member, so makePanel reads *p while p
                // still owns the processor. Only then is it moved in, and the sheet keeps it alive
                // for as long as the panel.
                explicit QuickStartSheet (std::unique_ptr<MorvinProcessor> p)
                    : PaneSheet (makePanel (*p)), processor (std::move (p))
                {
                }

                static std::unique_ptr<juce::Component> makePanel (MorvinProcessor& p)
                {
                    auto tiles = sundrel::ui::quickStartTiles (p.parameters);
                    sundrel::ui::QuickStartPanel::Callbacks callbacks;
                    // The callback always answers true, so the panel is built as if it were set to
                    // show at startup.
                    callbacks.showAtStartup = [] { return true; };
                    return std::make_unique<sundrel::ui::QuickStartPanel> (std::move (tiles), 1, std::move (callbacks),
                                                                           sundrel::ui::drawableFromResource ("wordmark-cream.svg"));
                }

                std::unique_ptr<MorvinProcessor> processor;
            };

            return std::make_unique<QuickStartSheet> (std::make_unique<MorvinProcessor>());
        }

        std::unique_ptr<juce::Component> makeAboutSheet()
        {
            auto info = sundrel::ui::aboutInfo();
            // A fixed update answer makes the card show the same state on every run, whatever the
            // network does.
            info.update = [] { return zarn::AboutUpdate { 2, "1.0.4" }; };
            return std::make_unique<PaneSheet> (std::make_unique<zarn::AboutCard> (std::move (info)));
        }
    }

    //==============================================================================
    juce::StringArray LogosSheet::fileNames()
    {
        // Paint uses this order twice: the index picks both the cell and the background, so names
        // and logos must stay aligned.
        return { "monogram-cream.svg", "wordmark-cream.svg", "zarn-horizontal-reversed.svg", "zarn-stacked-reversed.svg",
                 "monogram-ink.svg", "wordmark-ink.svg", "zarn-horizontal.svg" };
    }

    LogosSheet::LogosSheet()
    {
        setOpaque (true);

        for (const auto& name : fileNames())
            logos.push_back (sundrel::ui::drawableFromResource (name));

        setSize (width, height);
    }

    juce::Rectangle<int> LogosSheet::cell (int index) const
    {
        // There are four cells per row, spaced 175 across and 205 down. For example, index 5 gives
        // column 1 and row 1, which is the cell (195, 225, 160, 190). Seven logos fill one full
        // row and three cells of the next.
        return { 20 + (index % 4) * 175, 20 + (index / 4) * 205, 160, 190 };
    }

    void LogosSheet::paint (juce::Graphics& g)
    {
        g.fillAll (zarn::ink1Tint);

        for (int i = 0; i < (int) logos.size(); ++i)
        {
            const auto area = cell (i);
            // For example, "monogram-ink.svg" goes on paper. "zarn-horizontal-reversed.svg"
            // contains no "-ink" and is not the exact name, so it goes on dark ink.
            const auto onPaper = fileNames()[i].contains ("-ink") || fileNames()[i] == "zarn-horizontal.svg";

            g.setColour (onPaper ? zarn::paperTint : zarn::ink0Tint);
            g.fillRoundedRectangle (area.toFloat(), 8.0f);

            // A resource that did not load leaves its cell drawn but empty.
            if (logos[(size_t) i] != nullptr)
                logos[(size_t) i]->drawWithin (g, area.reduced (16).toFloat(), juce::RectanglePlacement::centred, 1.0f);
        }
    }

    //==============================================================================
    namespace
    {
        /** A processor with its editor at a scale, prepared by a function, the editor filling the
            sheet. */
        class EditorSheet : public juce::Component
        {
        public:
            EditorSheet (float scale, const std::function<void (MorvinEditor&)>& prepare)
            {
                // No automatic update check: the about card shows the same state on every run.
                OfflineUpdates::checker().dueStarted = true;
                // The rig is created only after the flag above is set, because opening the editor
                // is what would start the check.
                rig = std::make_unique<EditorRig>();

                setOpaque (true);
                auto& editor = *rig->editor;
                editor.setScale (scale, false);
                addAndMakeVisible (editor);

                // Prepare runs after scaling and adding the editor, so any overlay it opens sits
                // inside an editor that is already sized.
                if (prepare != nullptr)
                    prepare (editor);

                // The sheet follows the scaled editor. At 0.75, for example, the editor's 1000 x
                // 540 becomes 750 x 405.
                setSize (editor.getWidth(), editor.getHeight());
            }

            void paint (juce::Graphics& g) override
            {
                g.fillAll (juce::Colours::black); // the editor covers it
            }

        private:
            std::unique_ptr<EditorRig> rig;
        };

        // The lambda copies scale and prepare, so each call builds a fresh sheet with a new rig.
        // An empty prepare leaves the editor as it opened.
        Sheet editorSheet (const juce::String& name, float scale, std::function<void (MorvinEditor&)> prepare = {})
        {
            return { name, [scale, prepare] {
                        return std::unique_ptr<juce::Component> (std::make_unique<EditorSheet> (scale, prepare));
                    } };
        }
    }

    /** The product's picture (the README's): a factory preset playing, its meters up. */
    void showPlaying (MorvinEditor& editor)
    {
        // A dynamic_cast to a reference throws std::bad_cast if the editor's processor is not a
        // MorvinProcessor.
        auto& processor = dynamic_cast<MorvinProcessor&> (*editor.getAudioProcessor());
        processor.platform.loadFactoryByName ("Synth Ping Pong");
        // The bar is refreshed directly so the loaded name shows without pumping for the
        // platform's change message.
        editor.refreshTopBar();

        // The same four levels are written before each of eight steps of 1/30 s, which gives the
        // panel about 0.27 s of metering before the picture is taken.
        for (int frame = 0; frame < 8; ++frame)
        {
            const float levels[] { 0.42f, 0.38f, 0.56f, 0.5f };

            for (size_t i = 0; i < processor.peaks.size(); ++i)
                processor.peaks[i] = levels[i];

            editor.getPanel().advance (1.0 / 30.0);
        }
    }

    std::vector<Sheet> editorSheets()
    {
        // The factories are called when a sheet is drawn, so each one builds a new component.
        return {
            { "top-bar", [] { return std::unique_ptr<juce::Component> (std::make_unique<TopBarSheet>()); } },
            { "logos", [] { return std::unique_ptr<juce::Component> (std::make_unique<LogosSheet>()); } },
            { "quick-start-panel", makeQuickStartSheet },
            { "about-card", makeAboutSheet },
            editorSheet ("editor-75", 0.75f),
            editorSheet ("editor-100", 1.0f),
            editorSheet ("editor-200", 2.0f),
            editorSheet ("editor-quick-start", 1.0f, [] (MorvinEditor& e) { e.showQuickStart (true); }),
            editorSheet ("editor-about", 1.0f, [] (MorvinEditor& e) { e.showAbout(); }),
            editorSheet ("product", 1.0f, showPlaying),
        };
    }
}
