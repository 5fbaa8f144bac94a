#pragma once

#include "services/EditorLink.h"
#include "ui/MorvinPanel.h"
#include "ui/TopBar.h"
#include "ui/kit/GlassOverlay.h"
#include "ui/kit/Looks.h"
#include "ui/kit/MenuRows.h"
#include "views/PresetMetaPlate.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

class MorvinProcessor;

namespace zarn
{
    class AboutCard;
    class PresetBrowser;
}

namespace sundrel::ui
{
    class QuickStartPanel;
}

/** MORVIN's editor: the window a host shows for one processor.

    It lays out a fixed 1000 x 540 picture, the View (the top bar above the image panel), and
    shows it at any scale from 75 % to 200 % through a transform. It keeps the top bar and the
    panel in step with the platform object, the undo manager and the MIDI learn map through their
    change messages and a tick every 33 ms (which also steps the panel's animation and does the
    platform's tick: see displayFrame), opens the preset browser, the quick start and the about
    card in a glass overlay, shows the main menu and the controls' menus, saves and loads presets
    through the plates and the file dialogs, and reports update results through its link to the
    update checker.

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

    /** The preset browser's size in the overlay. */
    static constexpr int browserWidth = 1180, browserHeight = 560;

    /** The pace of the editor's ticks (the panel's animation step, the platform's tick, the
        top bar's refresh): its own timer's, or that of the display's frames while it is on a
        screen. */
    static constexpr int timerMs = 33;

    /** While the display's frames pace the ticks, the editor's timer only watches that they
        still come, at this slower pace; when they stop, the timer takes the ticks back. */
    static constexpr int frameWatchMs = 1000;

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
    /** The main menu, built anew from the current state: presets and files, the settings, the
        SOUND section, MIDI learn, updates and support. */
    juce::PopupMenu buildMainMenu();

    /** The control menu of a parameter: its values, MIDI learn and its help text; empty for an
        id the parameter tree does not know. */
    juce::PopupMenu buildControlMenu (const juce::String& parameterId);

    /** Opens the main menu under the top bar's MENU key. */
    void showMainMenu();

    /** Opens the control menu of the parameter at the mouse; nothing when it has no rows. */
    void showControlMenu (const juce::String& parameterId);

    //==============================================================================
    /** Opens the preset browser in the overlay (unless it is open), or closes it. */
    void showPresetBrowser (bool show);

    /** Opens quick start in the overlay (unless it is open), or closes it. */
    void showQuickStart (bool show);

    /** Opens the about card in the overlay unless it is open. */
    void showAbout();

    /** Closes the open overlay and its view. */
    void closeOverlay();

    /** The top bar's update pill was clicked: the update alert. */
    void badgeClicked();

    //==============================================================================
    /** Main menu "Load preset file…": a file dialog, then the chosen file is loaded. */
    void loadPresetFile();

    /** Main menu "Save preset file…": a file dialog proposing the current preset's name, then
        the current settings are written to the chosen file. */
    void savePresetFile();

    /** The top bar's SAVE key: rewrites the current user preset in place with its own category,
        tags and description; anything else goes to the save-as plate. */
    void saveCurrent();

    /** The save-as plate with the current preset's name and meta. */
    void showSaveAs();

    /** The edit plate of a user preset's category, tags and description; nothing when its file
        does not read. */
    void showEditMeta (const juce::String& presetName);

    /** A notice with one OK button, titled with the product's name. */
    void showAlert (const juce::String& text);

    //==============================================================================
    /** What a file dialog is asked for. */
    struct FileRequest
    {
        juce::String title;
        juce::File start;    ///< the folder, or the proposed file in it
        juce::String filter; ///< "*.morvin"
        int flags = 0;       ///< juce::FileBrowserComponent flags
    };

    /** How the editor asks and tells the user: its alerts and its file dialogs. The constructor
        fills every member with the real windows (drawn with menuLook, centred on the editor,
        never blocking); a test puts its own answers in. Message thread. */
    struct Dialogs
    {
        /** A notice titled "MORVIN" with one OK button. */
        std::function<void (const juce::String& text)> notice;

        /** A question; onYes runs when the yes button answers it. */
        std::function<void (const juce::String& title, const juce::String& text, const juce::String& yesText,
                            const juce::String& noText, std::function<void()> onYes)>
            question;

        /** The "Update available" alert of a release. */
        std::function<void (const zarn::online::UpdateInfo&)> update;

        /** A file dialog; answer gets the chosen file, or an empty File when it was cancelled.
            The answer may come after the editor has gone. */
        std::function<void (const FileRequest&, std::function<void (const juce::File&)> answer)> chooseFile;
    };

    Dialogs dialogs;

    /** The folder both preset file dialogs start in: the presets folder when it exists, else
        the user's documents folder (the home folder when that does not exist). */
    static juce::File fileDialogFolder();

    //==============================================================================
    View& getView() noexcept { return view; }
    zarn::TopBar& getTopBar() noexcept { return topBar; }
    sundrel::ui::MorvinPanel& getPanel() noexcept { return panel; }
    zarn::GlassOverlay* getOverlay() const noexcept { return overlay.get(); }
    zarn::PresetBrowser* getBrowser() const noexcept { return browser; }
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

    /** One tick: the panel's step, the platform's tick, the learn pulse, every eighth one the top
        bar. */
    void tick();

    /** A frame of the display the editor is on: a tick once timerMs (less a little, for
        displays whose frames do not divide it) have passed since the last one. The framework
        runs the frames' timer for every window whatever the editor does, so ticks taken from it
        add no wake-up of the message thread; the editor's own timer drops to frameWatchMs. */
    void displayFrame();

    /** Whether the display's frames pace the ticks (else the editor's own timer does). */
    bool ticksFromFrames() const noexcept { return getTimerInterval() == frameWatchMs; }

private:
    void openOverlay (std::unique_ptr<juce::Component> content, juce::Point<int> contentSize);
    void closeLater (std::function<void (MorvinEditor&)> action);
    void saveAsWith (const juce::String& name, const juce::String& category, const juce::StringArray& tags,
                     const juce::String& description, bool overwrite);
    void refreshBrowser();
    juce::PopupMenu buildMidiLearnMenu();
    void openWithFramework (const FileRequest& request, std::function<void (const juce::File&)> answer);
    bool handleShortcut (const juce::KeyPress&);
    void scheduleQuickStartAtOpen();
    void recordQuickStartShown();

    MorvinProcessor& processor;
    std::shared_ptr<zarn::MenuLook> menuLook { std::make_shared<zarn::MenuLook>() };
    zarn::TooltipLook tooltipLook;
    zarn::online::EditorLink link;
    View view;
    zarn::TopBar topBar { "MORVIN" };
    sundrel::ui::MorvinPanel panel;
    std::unique_ptr<zarn::GlassOverlay> overlay;
    zarn::PresetBrowser* browser = nullptr;             // the overlay's content while it is the browser
    zarn::AboutCard* aboutCard = nullptr;               // the overlay's content while it is the card
    sundrel::ui::QuickStartPanel* quickStart = nullptr; // the overlay's content while it is quick start
    std::function<void (const juce::String&)> pendingAboutReply;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<zarn::MenuTipWindow> menuTipWindow;
    std::unique_ptr<juce::FileChooser> fileChooser;
    float scale = 1.0f;
    bool resizingSelf = false;
    bool rescaleScheduled = false;
    bool quickStartFirstShowing = false; // quick start opened as the first one: recorded once it is seen
    int ticks = 0;
    double lastTickMs = 0.0, lastFrameMs = 0.0;
    juce::VBlankAttachment frames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvinEditor)
};

namespace sundrel::ui
{
    /** The choices of the save-as and edit plates: the categories ("User", then the factory
        categories in display order), the preset tag parser and every factory tag as a
        suggestion. */
    zarn::PresetMetaPlate::Options plateOptions();
}
