#include "ui/MorvinEditor.h"

#include "engine/MorvinProcessor.h"
#include "services/Settings.h"
#include "state/FactoryBank.h"
#include "state/UserPresetLibrary.h"
#include "ui/HelpTexts.h"
#include "ui/HostKeys.h"
#include "ui/PanelLayout.h"
#include "ui/kit/Dialogs.h"
#include "ui/kit/Palette.h"
#include "views/AboutCard.h"
#include "views/PresetBrowser.h"
#include "views/PresetCallbacks.h"
#include "views/QuickStartPanel.h"

#include <cmath>
#include <utility>

namespace
{
    namespace keys = zarn::settings::keys;

    /** The overlay's scale for a view of that size: the view at most 976 x 528 of the picture,
        and never above 0.8228571. */
    float overlayScale (juce::Point<int> contentSize)
    {
        return juce::jmin (976.0f / (float) contentSize.x, 528.0f / (float) contentSize.y, 0.8228571f);
    }

    /** What the editors of every instance share lives as long as the instances: when the last
        processor of the process goes, the panel's decoded images go with it, and a later editor
        decodes them again. Set when the module (or a program linking the processor) starts:
        the processor's createEditor reaches this file, so it is always linked with it. */
    [[maybe_unused]] const bool releasesWithTheLastInstance = [] {
        MorvinProcessor::lastInstanceGone = &sundrel::ui::emptyImageCache;
        return true;
    }();
}

juce::AudioProcessorEditor* createMorvinEditor (MorvinProcessor& processor)
{
    return new MorvinEditor (processor);
}

//==============================================================================
MorvinEditor::View::View()
{
    setOpaque (true);
}

void MorvinEditor::View::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

//==============================================================================
MorvinEditor::MorvinEditor (MorvinProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      panel (p, [] (const juce::String& id) { return sundrel::ui::helpText (id); })
{
    // Both stay so after the editor closes; every editor of the process sets the same values.
    zarn::setAccentColour (zarn::panelOrange);
    zarn::setGlassOpacity (0.86f);

    if (&getLookAndFeel() != menuLook.get())
        setLookAndFeel (menuLook.get());

    zarn::makeDefaultLook (*menuLook);

    setTooltipsEnabled (keys::tooltips.read());

    topBar.setLogos (sundrel::ui::drawableFromResource ("monogram-cream.svg"),
                     sundrel::ui::drawableFromResource ("wordmark-cream.svg"));

    dialogs.notice = [this] (const juce::String& text) { zarn::showMessage (this, menuLook, "MORVIN", text); };
    dialogs.question = [this] (const juce::String& title, const juce::String& text, const juce::String& yesText,
                               const juce::String& noText, std::function<void()> onYes) {
        zarn::askYesNo (this, menuLook, title, text, yesText, noText, std::move (onYes));
    };
    dialogs.update = [this] (const zarn::online::UpdateInfo& info) { zarn::showUpdateAlert (this, menuLook, info); };
    dialogs.chooseFile = [this] (const FileRequest& request, std::function<void (const juce::File&)> answer) {
        openWithFramework (request, std::move (answer));
    };

    auto& platform = processor.platform;
    topBar.onPrevious = [&platform] { platform.step (-1); };
    topBar.onNext = [&platform] { platform.step (1); };
    topBar.onInit = [&platform] { platform.loadFactory (0, false); };
    topBar.onSave = [this] { saveCurrent(); };
    topBar.onSaveAs = [this] { showSaveAs(); };
    topBar.onUndo = [&platform] { platform.undo(); };
    topBar.onRedo = [&platform] { platform.redo(); };
    topBar.onSlot = [&platform] (int slot) { platform.selectSlot (slot); };
    topBar.onCopy = [this] {
        processor.platform.copySlotToOther();
        topBar.showCopied();
    };
    topBar.onMenu = [this] { showMainMenu(); };
    topBar.onPresets = [this] { showPresetBrowser (browser == nullptr); }; // the name field toggles the list
    topBar.onBadge = [this] { badgeClicked(); };

    panel.onControlMenu = [this] (const juce::String& parameterId) { showControlMenu (parameterId); };
    panel.onLogoClick = [this] { showQuickStart (true); };

    view.addAndMakeVisible (topBar);
    view.addAndMakeVisible (panel);
    addAndMakeVisible (view);

    platform.addChangeListener (this);
    processor.undoManager.addChangeListener (this);
    platform.midiLearn.addChangeListener (this);

    link.onChange = [this] {
        refreshTopBar();

        if (aboutCard != nullptr)
            aboutCard->refreshRows();
    };

    link.onUpdate = [this] (const zarn::online::UpdateInfo& info) {
        if (pendingAboutReply != nullptr)
            std::exchange (pendingAboutReply, nullptr) ("Version " + info.latest + " is available.");

        dialogs.update (info);
    };

    link.onMessage = [this] (const juce::String& text) {
        if (pendingAboutReply != nullptr)
            std::exchange (pendingAboutReply, nullptr) (text);
        else
            showAlert (text);
    };

    setWantsKeyboardFocus (true);
    setResizable (true, true);

    layoutChildren();
    setScale (platform.getUiScale(), true);
    refreshTopBar();
    refreshMidiState();

    link.opened();

    // One tick a frame for the editor, its panel and the platform: the editor's 33 ms timer until
    // the display's frames come, then those frames.
    panel.takeOverSteps();
    platform.setTickedByOwner (true);
    startTimer (timerMs);
    frames = juce::VBlankAttachment (this, [this] { displayFrame(); });
    scheduleQuickStartAtOpen();
}

MorvinEditor::~MorvinEditor()
{
    frames = {};
    stopTimer();
    processor.platform.setTickedByOwner (false);

    // Closing the editor never leaves a held throw on.
    if (auto* throwParameter = processor.parameters.getParameter (morvin::idText (morvin::Param::throwOn)))
        if (throwParameter->getValue() >= 0.5f)
            throwParameter->setValueNotifyingHost (0.0f);

    processor.platform.removeChangeListener (this);
    processor.undoManager.removeChangeListener (this);
    processor.platform.midiLearn.removeChangeListener (this);

    closeOverlay();
    fileChooser = nullptr;
    setTooltipsEnabled (false);

    // Menus and alerts still open hold the look themselves; only the defaults let go of it here.
    zarn::releaseDefaultLook (*menuLook);
    setLookAndFeel (nullptr);
}

//==============================================================================
void MorvinEditor::scheduleQuickStartAtOpen()
{
    // The first editor in settings that never recorded quick start opens it; later ones only
    // while the user keeps its start-up box ticked. Hosts may build an editor only to learn
    // that one exists and delete it unseen, so the first showing is recorded once quick start
    // is on the screen (recordQuickStartShown), not here.
    auto open = false;

    if (! keys::quickStartShown.read() && ! keys::quickStartSeen.read())
    {
        quickStartFirstShowing = true;
        open = true;
    }
    else
    {
        open = keys::quickStartAtStartup.read();
    }

    if (open)
    {
        juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<MorvinEditor> (this)] {
            if (editor != nullptr && editor->overlay == nullptr)
                editor->showQuickStart (true);
        });
    }
}

void MorvinEditor::recordQuickStartShown()
{
    if (quickStartFirstShowing && quickStart != nullptr && quickStart->isShowing())
    {
        quickStartFirstShowing = false;
        keys::quickStartShown.write (true);
    }
}

void MorvinEditor::layoutChildren()
{
    view.setBounds (0, 0, pictureWidth, pictureHeight);
    topBar.setBounds (0, 0, zarn::TopBar::width, zarn::TopBar::height);
    panel.setBounds (0, zarn::TopBar::height, pictureWidth, pictureHeight - zarn::TopBar::height);

    const juce::ScopedValueSetter<bool> selfResize (resizingSelf, true);
    setResizeLimits (juce::roundToInt (minScale * pictureWidth), juce::roundToInt (minScale * pictureHeight),
                     juce::roundToInt (maxScale * pictureWidth), juce::roundToInt (maxScale * pictureHeight));
    getConstrainer()->setFixedAspectRatio ((double) pictureWidth / (double) pictureHeight);
}

void MorvinEditor::setScale (float newScale, bool fitToDisplay)
{
    auto b = newScale > 0.0f ? juce::jlimit (minScale, maxScale, newScale) : 1.0f;

    if (fitToDisplay && b > 1.0f)
    {
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        const auto* display = isShowing() ? displays.getDisplayForRect (getScreenBounds()) : displays.getPrimaryDisplay();

        const auto w = (display != nullptr ? display->userArea.getWidth() : assumedDisplayWidth) - displayMarginWidth;
        const auto h = (display != nullptr ? display->userArea.getHeight() : assumedDisplayHeight) - displayMarginHeight;
        const auto fits = [w, h] (float s) { return (float) w >= s * pictureWidth && (float) h >= s * pictureHeight; };

        if (! fits (b))
        {
            auto best = scaleSteps.front();

            for (const auto step : scaleSteps)
                if (b + 0.0001f >= step && fits (step))
                    best = step;

            b = best;
        }

        b = juce::jmax (b, 1.0f); // fitting lowers a large scale, never below 100 %
    }

    scale = b;
    view.setTransform (juce::AffineTransform::scale (scale));

    {
        const juce::ScopedValueSetter<bool> selfResize (resizingSelf, true);
        setBounds (getX(), getY(), juce::roundToInt (scale * pictureWidth), juce::roundToInt (scale * pictureHeight));
    }

    view.repaint();
}

void MorvinEditor::resized()
{
    const auto w = getWidth();

    if (w <= 0)
        return;

    const auto a = (float) w / (float) pictureWidth;
    view.setTransform (juce::AffineTransform::scale (a));

    // A resize by the host or the corner grip is remembered with the plug-in's state.
    if (! resizingSelf && std::abs (a - scale) > 0.0001f)
    {
        scale = a;
        processor.platform.setUiScale (a);
    }
}

void MorvinEditor::parentHierarchyChanged()
{
    if (! rescaleScheduled && getPeer() != nullptr)
    {
        // The first time the editor is on a screen, the stored scale is fitted again to the
        // display that now holds it.
        rescaleScheduled = true;
        juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<MorvinEditor> (this)] {
            if (editor != nullptr && editor->isShowing())
                editor->setScale (editor->scale, true);
        });
    }

    // The host's window keeps its platform scale factor: the framework offers no per-window
    // override on Linux, whose windowing system does not scale plug-in windows by itself.
}

void MorvinEditor::paint (juce::Graphics& g)
{
    // The view fills all of itself with this colour and its opaque contents. The framework keeps
    // a parent from painting under an opaque child only when the child has no transform, and the
    // view has one: leave out its inside here, all but the pixels at its edges that a fractional
    // scale may leave partly covered. (The panel's moving parts redraw up to 30 times a second.)
    g.excludeClipRegion (view.getBoundsInParent().reduced (2));
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

bool MorvinEditor::keyPressed (const juce::KeyPress& key)
{
    if (handleShortcut (key))
        return true;

    // Not ours: the host gets it (Space for its transport, its own shortcuts). The key still
    // counts as unused here.
    zarn::passKeyToHost (*this, key);
    return false;
}

bool MorvinEditor::handleShortcut (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    if (! mods.isCtrlDown())
        return false;

    auto& platform = processor.platform;
    const auto c = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());

    if (c == 'Z')
    {
        if (mods.isShiftDown())
            platform.redo();
        else
            platform.undo();

        return true;
    }

    if (c == 'Y' && ! mods.isShiftDown())
    {
        platform.redo();
        return true;
    }

    if (c == 'C' && mods.isShiftDown())
    {
        platform.copySlotToOther();
        topBar.showCopied();
        return true;
    }

    return false;
}

void MorvinEditor::timerCallback()
{
    if (ticksFromFrames())
    {
        // Frames still come: they do the ticks. They stopped (the window left its screen without
        // the framework telling the attachment): the timer takes the ticks back.
        if (juce::Time::getMillisecondCounterHiRes() - lastFrameMs < 2.0 * timerMs)
            return;

        startTimer (timerMs);
    }

    tick();
}

void MorvinEditor::displayFrame()
{
    const auto nowMs = juce::Time::getMillisecondCounterHiRes();
    lastFrameMs = nowMs;

    if (! ticksFromFrames())
        startTimer (frameWatchMs);

    if (nowMs - lastTickMs >= timerMs - 4)
        tick();
}

void MorvinEditor::tick()
{
    lastTickMs = juce::Time::getMillisecondCounterHiRes();
    processor.platform.timerCallback();
    panel.step();
    ++ticks;
    recordQuickStartShown();

    if (processor.platform.midiLearn.getLearnTargetId().isNotEmpty())
        panel.repaint(); // the armed control's outline pulses

    if (ticks % topBarRefreshTicks == 0)
        refreshTopBar();
}

void MorvinEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &processor.platform.midiLearn)
    {
        refreshMidiState();
        return;
    }

    refreshTopBar();

    if (source == &processor.platform && browser != nullptr)
        browser->repaint();
}

void MorvinEditor::refreshTopBar()
{
    auto& platform = processor.platform;
    const auto bank = platform.getPresetBank();

    topBar.setPreset (platform.getPresetName(), bank == morvin::PresetBank::user ? "USER" : bank == morvin::PresetBank::file ? "FILE"
                                                                                                                             : "FACTORY");
    topBar.setUndoRedo (processor.undoManager.canUndo(), processor.undoManager.canRedo());
    topBar.setSlot (platform.getActiveSlot(), platform.copyLabel());
    topBar.setPill (zarn::online::currentPillText());
}

void MorvinEditor::refreshMidiState()
{
    auto& midiLearn = processor.platform.midiLearn;
    panel.setMidiState (midiLearn.getLearnTargetId(), midiLearn.getMappings());
}

void MorvinEditor::setTooltipsEnabled (bool on)
{
    if (on && tooltipWindow == nullptr)
    {
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, tooltipDelayMs);
        tooltipWindow->setLookAndFeel (&tooltipLook);
        tooltipWindow->setAlwaysOnTop (true);
    }
    else if (! on && tooltipWindow != nullptr)
    {
        tooltipWindow->setLookAndFeel (nullptr);
        tooltipWindow = nullptr;
        menuTipWindow = nullptr;
    }
}

//==============================================================================
void MorvinEditor::openOverlay (std::unique_ptr<juce::Component> content, juce::Point<int> contentSize)
{
    closeOverlay(); // a new view always replaces the old one

    overlay = std::make_unique<zarn::GlassOverlay> (view, std::move (content), contentSize, [this] {
        closeLater ([] (MorvinEditor& editor) {
            editor.closeOverlay();

            if (editor.isShowing())
                editor.grabKeyboardFocus();
        });
    });

    view.addAndMakeVisible (*overlay);

    const auto e = overlayScale (contentSize);
    overlay->setBounds (0, 0, juce::roundToInt ((float) pictureWidth / e), juce::roundToInt ((float) pictureHeight / e));
    overlay->setTransform (juce::AffineTransform::scale (e));
    overlay->toFront (overlay->isShowing());
}

void MorvinEditor::closeOverlay()
{
    recordQuickStartShown(); // closed between two ticks, it was still seen

    if (overlay != nullptr)
    {
        view.removeChildComponent (overlay.get());
        overlay = nullptr;
    }

    browser = nullptr;
    aboutCard = nullptr;
    quickStart = nullptr;
    pendingAboutReply = nullptr; // a check still running then answers by alert
}

void MorvinEditor::closeLater (std::function<void (MorvinEditor&)> action)
{
    // Views close themselves from here, never from inside their own callbacks.
    juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<MorvinEditor> (this), action = std::move (action)] {
        if (editor != nullptr)
            action (*editor);
    });
}

void MorvinEditor::showPresetBrowser (bool show)
{
    if (! show)
    {
        if (browser != nullptr)
            closeOverlay();

        return;
    }

    if (browser != nullptr)
        return;

    auto callbacks = sundrel::ui::presetCallbacks (processor);
    auto& platform = processor.platform;

    callbacks.load = [&platform] (const zarn::PresetBrowser::Item& item) {
        if (item.isUser)
        {
            if (item.name.isNotEmpty())
                platform.loadFile (sundrel::presets::fileForUserPreset (item.name));
        }
        else
        {
            platform.loadFactory (sundrel::presets::factoryIndexOf (item.name), true); // an unknown name loads nothing
        }
    };
    callbacks.saveAs = [this] { showSaveAs(); };
    callbacks.editMeta = [this] (const zarn::PresetBrowser::Item& item) { showEditMeta (item.name); };
    callbacks.close = [this] {
        closeLater ([] (MorvinEditor& editor) {
            if (editor.browser != nullptr)
                editor.closeOverlay();
        });
    };
    callbacks.keepOpen = [] { return keys::presetKeepOpen.read(); };
    callbacks.setKeepOpen = [] (bool on) { keys::presetKeepOpen.write (on); };

    auto content = std::make_unique<zarn::PresetBrowser> (std::move (callbacks));
    auto* shown = content.get();
    openOverlay (std::move (content), { browserWidth, browserHeight });
    browser = shown;

    if (shown->isShowing())
        shown->grabKeyboardFocus();
}

void MorvinEditor::refreshBrowser()
{
    if (browser != nullptr)
        browser->refresh();
}

void MorvinEditor::showQuickStart (bool show)
{
    if (! show)
    {
        if (quickStart != nullptr)
            closeOverlay();

        return;
    }

    if (quickStart != nullptr)
        return;

    auto tiles = sundrel::ui::quickStartTiles (processor.parameters);
    const auto selected = sundrel::ui::quickStartTileOf (tiles, processor.platform.getPresetName());

    sundrel::ui::QuickStartPanel::Callbacks callbacks;
    callbacks.load = [this] (const juce::String& name) {
        processor.platform.loadFactory (sundrel::presets::factoryIndexOf (name), true);
    };
    callbacks.browseAll = [this] {
        closeLater ([] (MorvinEditor& editor) {
            editor.closeOverlay();
            editor.showPresetBrowser (true);
        });
    };
    callbacks.close = [this] {
        closeLater ([] (MorvinEditor& editor) {
            if (editor.quickStart != nullptr)
                editor.closeOverlay();
        });
    };
    callbacks.showAtStartup = [] { return keys::quickStartAtStartup.read(); };
    callbacks.setShowAtStartup = [] (bool on) { keys::quickStartAtStartup.write (on); };

    auto content = std::make_unique<sundrel::ui::QuickStartPanel> (std::move (tiles), selected, std::move (callbacks),
                                                                   sundrel::ui::drawableFromResource ("wordmark-cream.svg"));
    auto* shown = content.get();
    openOverlay (std::move (content), { sundrel::ui::QuickStartPanel::width, sundrel::ui::QuickStartPanel::height });
    quickStart = shown;

    if (shown->isShowing())
        shown->grabKeyboardFocus();
}

void MorvinEditor::showAbout()
{
    if (aboutCard != nullptr)
        return;

    auto info = sundrel::ui::aboutInfo();
    info.checkNow = [this] (std::function<void (const juce::String&)> reply) {
        pendingAboutReply = std::move (reply); // an older one is dropped
        link.checkNow();
    };

    auto card = std::make_unique<zarn::AboutCard> (std::move (info));
    auto* shown = card.get();
    openOverlay (std::move (card), { zarn::AboutCard::width, zarn::AboutCard::height });
    aboutCard = shown;
}

void MorvinEditor::badgeClicked()
{
    if (zarn::online::pillKind (topBar.getPillText()) == 3)
        dialogs.update (zarn::online::UpdateChecker::instance().getInfo());
}
