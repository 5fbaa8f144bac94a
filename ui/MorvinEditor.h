#pragma once

#include "services/EditorLink.h"
#include "ui/GlassOverlay.h"
#include "ui/Looks.h"
#include "ui/MenuRows.h"
#include "ui/MorvinPanel.h"
#include "ui/TopBar.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

class MorvinProcessor;

namespace zarn
{
    class AboutCard;
}

namespace sundrel::ui
{
    class QuickStartPanel;
}

/** MORVIN's editor: the window a host shows for one processor.

    It lays out a fixed 1000 x 540 picture, the View (the top bar above the image panel), and
    shows it at any scale from 75 % to 200 % through a transform. It keeps the top bar and the
    panel in step with the platform object, the undo manager and the MIDI learn map through their
    change messages and a 33 ms timer, opens the quick start and the about card in a glass
    overlay, and reports update results through its link to the update checker.

    A scale the editor chooses itself (the stored one, or a lower one that fits the display) is
    not stored; a resize by the host or the corner grip is stored in the plug-in state.

    Created by the processor's createEditor and deleted by the host. Message thread only. */
class MorvinEditor : public juce::AudioProcessorEditor,
                     public juce::ChangeListener,
                     public juce::Timer
{
public:
    explicit MorvinEditor (MorvinProcessor& processor);
    ~MorvinEditor() override;

    /** The 1000 x 540 picture: the top bar over the panel, shown through the editor's scale. */
    class View : public juce::Component
    {
    public:
        View();
        void paint (juce::Graphics&) override;
    };

    static constexpr int pictureWidth = 1000, pictureHeight = 540;
    static constexpr float minScale = 0.75f, maxScale = 2.0f;

    /** The scales the menu offers, and that fitting to a display chooses from. */
    static constexpr std::array<float, 5> scaleSteps { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };

    /** Room kept free around the window when fitting it to a display. */
    static constexpr int displayMarginWidth = 40, displayMarginHeight = 120;

    /** The work area assumed when no display is known. */
    static constexpr int assumedDisplayWidth = 1920, assumedDisplayHeight = 1040;

    static constexpr int timerMs = 33;
    static constexpr int topBarRefreshTicks = 8;
    static constexpr int tooltipDelayMs = 700;

    //==============================================================================
    /** Shows the picture at the scale (clamped to 75 … 200 %; 0 or less, or not a number, means
        100 %). With fitToDisplay a scale above 100 % is lowered to a step that fits the display's
        work area, never below 100 %. The scale is not stored. */
    void setScale (float newScale, bool fitToDisplay);
    float getScale() const noexcept { return scale; }

    /** Places the view, the top bar and the panel, and sets the resize limits and aspect ratio. */
    void layoutChildren();

    /** The top bar from the platform, the undo manager and the update checker. */
    void refreshTopBar();

    /** The panel's MIDI learn display from the learn map. */
    void refreshMidiState();

    /** Creates or deletes the tooltip windows. */
    void setTooltipsEnabled (bool on);

    //==============================================================================
    /** Opens quick start in the overlay (unless it is open), or closes it. */
    void showQuickStart (bool show);

    /** Opens the about card in the overlay unless it is open. */
    void showAbout();

    /** Closes the open overlay and its view. */
    void closeOverlay();

    /** The top bar's update pill was clicked: the update alert. */
    void badgeClicked();

    /** A notice with one OK button, titled with the product's name. */
    void showAlert (const juce::String& text);

    //==============================================================================
    // The main menu, the control menu, the preset browser and preset saving belong with their
    // own views; until the editor has them these keys and clicks do nothing.
    void showMainMenu();
    void showControlMenu (const juce::String& parameterId);
    void showPresetBrowser (bool show);
    void saveCurrent();
    void showSaveAs();

    //==============================================================================
    View& getView() noexcept { return view; }
    zarn::TopBar& getTopBar() noexcept { return topBar; }
    sundrel::ui::MorvinPanel& getPanel() noexcept { return panel; }
    zarn::GlassOverlay* getOverlay() const noexcept { return overlay.get(); }
    zarn::AboutCard* getAboutCard() const noexcept { return aboutCard; }
    sundrel::ui::QuickStartPanel* getQuickStart() const noexcept { return quickStart; }
    juce::TooltipWindow* getTooltipWindow() const noexcept { return tooltipWindow.get(); }
    const std::shared_ptr<zarn::MenuLook>& getMenuLook() const noexcept { return menuLook; }

    //==============================================================================
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

private:
    void openOverlay (std::unique_ptr<juce::Component> content, juce::Point<int> contentSize);
    void closeLater (std::function<void (MorvinEditor&)> action);
    void scheduleQuickStartAtOpen();
    void pinPlatformScale();

    MorvinProcessor& processor;
    std::shared_ptr<zarn::MenuLook> menuLook { std::make_shared<zarn::MenuLook>() };
    zarn::TooltipLook tooltipLook;
    zarn::online::EditorLink link;
    View view;
    zarn::TopBar topBar { "MORVIN" };
    sundrel::ui::MorvinPanel panel;
    std::unique_ptr<zarn::GlassOverlay> overlay;
    zarn::AboutCard* aboutCard = nullptr;             // the overlay's content while it is the card
    sundrel::ui::QuickStartPanel* quickStart = nullptr; // the overlay's content while it is quick start
    std::function<void (const juce::String&)> pendingAboutReply;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<zarn::MenuTipWindow> menuTipWindow;
    std::unique_ptr<juce::FileChooser> fileChooser;
    float scale = 1.0f;
    bool resizingSelf = false;
    bool rescaleScheduled = false;
    int ticks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvinEditor)
};
