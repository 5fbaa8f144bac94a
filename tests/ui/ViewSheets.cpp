// Sheets of the editor's parts: the top bar, the logos, the quick start and the about card.

#include "tests/ui/Sheets.h"

#include "engine/MorvinProcessor.h"
#include "ui/Palette.h"
#include "views/AboutCard.h"
#include "views/QuickStartPanel.h"

namespace morvin_test
{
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

        const auto logos = [] (zarn::TopBar& b)
        {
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
        g.setColour (zarn::ink1Tint.withAlpha (zarn::glassOpacity()));
        g.fillAll();
        g.setGradientFill (juce::ColourGradient (zarn::frost.withAlpha ((juce::uint8) 0x0f), 0.0f, 0.0f,
                                                 zarn::frost.withAlpha ((juce::uint8) 0x00), 0.0f, (float) getHeight(), false));
        g.fillAll();
    }

    std::unique_ptr<juce::Component> makeQuickStartSheet()
    {
        struct QuickStartSheet : PaneSheet
        {
            explicit QuickStartSheet (std::unique_ptr<MorvinProcessor> p)
                : PaneSheet (makePanel (*p)), processor (std::move (p))
            {
            }

            static std::unique_ptr<juce::Component> makePanel (MorvinProcessor& p)
            {
                auto tiles = sundrel::ui::quickStartTiles (p.parameters);
                sundrel::ui::QuickStartPanel::Callbacks callbacks;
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
        info.update = [] { return zarn::AboutUpdate { 2, "1.0.4" }; };
        return std::make_unique<PaneSheet> (std::make_unique<zarn::AboutCard> (std::move (info)));
    }

    //==============================================================================
    juce::StringArray LogosSheet::fileNames()
    {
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
        return { 20 + (index % 4) * 175, 20 + (index / 4) * 205, 160, 190 };
    }

    void LogosSheet::paint (juce::Graphics& g)
    {
        g.fillAll (zarn::ink1Tint);

        for (int i = 0; i < (int) logos.size(); ++i)
        {
            const auto area = cell (i);
            const auto onPaper = fileNames()[i].contains ("-ink") || fileNames()[i] == "zarn-horizontal.svg";

            g.setColour (onPaper ? zarn::paperTint : zarn::ink0Tint);
            g.fillRoundedRectangle (area.toFloat(), 8.0f);

            if (logos[(size_t) i] != nullptr)
                logos[(size_t) i]->drawWithin (g, area.reduced (16).toFloat(), juce::RectanglePlacement::centred, 1.0f);
        }
    }
}
