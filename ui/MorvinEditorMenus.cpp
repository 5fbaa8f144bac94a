// The editor's two popup menus: the main menu under the MENU key and the menu of a panel
// control. Both are built anew each time they open, so every text, tick and enabled state is a
// picture of that moment; a row that needs the editor does nothing once the editor has gone.

#include "ui/MorvinEditor.h"

#include "engine/MorvinProcessor.h"
#include "engine/SystemReport.h"
#include "services/Launcher.h"
#include "services/Log.h"
#include "services/Settings.h"
#include "services/Version.h"
#include "state/PresetLists.h"
#include "state/UserPresetLibrary.h"
#include "ui/HelpTexts.h"
#include "views/AboutCard.h"

#include <cmath>
#include <utility>
#include <vector>

namespace
{
    namespace keys = zarn::settings::keys;
    using zarn::menuItem;
    using zarn::subMenuItem;
    using zarn::withTip;

    /** A row action that needs the editor: it runs only while the editor exists, since a menu
        runs asynchronously and may outlive it. */
    std::function<void()> act (MorvinEditor& editor, std::function<void (MorvinEditor&)> action)
    {
        // The lambda keeps a SafePointer, not a reference, so a row picked after the editor is
        // deleted finds null and does nothing. The action is moved into the lambda, which then
        // owns it.
        return [safe = juce::Component::SafePointer<MorvinEditor> (&editor), action = std::move (action)] {
            if (safe != nullptr)
                action (*safe);
        };
    }

    // Right-hand text of a toggle row. It is read while the menu is built, so it does not follow a
    // change made while the menu is open.
    juce::String onOff (bool on)
    {
        return on ? "ON" : "OFF";
    }

    // Every tip built here goes through the shared joiner, so these rows' tips share one shape.
    juce::String tip (const char* label, const char* description)
    {
        return zarn::joinTip (label, description);
    }

    /** Sets a parameter as one change gesture, as a host sees a click on a control. */
    void setInGesture (juce::RangedAudioParameter& parameter, float normalised)
    {
        // Bracketing the single change lets a host that records automation treat the click as one
        // touch, as it treats a drag. setValueNotifyingHost takes a normalised 0..1 value, not a
        // plain one.
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (normalised);
        parameter.endChangeGesture();
    }

    /** Stores the negation of an on/off setting (written at once). */
    void toggle (const zarn::settings::Flag& flag)
    {
        // The stored value is read again at click time. A row is therefore inverted from the
        // setting's present state, not from the ON/OFF it showed when the menu was built.
        flag.write (! flag.read());
    }

    int choiceIndex (const juce::RangedAudioParameter& parameter, float normalised)
    {
        // convertFrom0to1 turns the normalised value into the choice index as a float; rounding
        // makes it an integer. For example, a three-choice parameter at 0.5 converts to 1.0,
        // giving index 1.
        return juce::roundToInt (parameter.convertFrom0to1 (normalised));
    }

    /** One row per choice added to the menu; the current one ticked, the default marked
        "default" when asked. */
    void addChoiceRows (juce::PopupMenu& menu, juce::AudioParameterChoice& parameter, bool markDefault)
    {
        // Reads go through the RangedAudioParameter interface, where the normalised value and its
        // conversions are public.
        const juce::RangedAudioParameter& ranged = parameter;
        // Both the current value and the default become indices, so they compare directly with the
        // loop counter.
        const auto current = choiceIndex (ranged, ranged.getValue());
        const auto fallback = choiceIndex (ranged, ranged.getDefaultValue());

        // Each row captures the parameter by reference and its index by value. The parameter must
        // therefore still exist whenever the menu row is picked.
        for (int i = 0; i < parameter.choices.size(); ++i)
        {
            // Take choices {A, B, C} with default 0 and current value 2: row A gets "default"
            // (only when markDefault is set), and row C is ticked. A click converts the index back
            // to 0..1 before setting it.
            menu.addItem (menuItem (
                parameter.choices[i], markDefault && i == fallback ? "default" : "",
                [&parameter, i] { setInGesture (parameter, parameter.convertTo0to1 ((float) i)); },
                true, i == current));
        }
    }

    // Submenu for the main menu's SOUND section. Unlike the control menu, it marks the default
    // choice.
    juce::PopupMenu choiceMenu (juce::AudioParameterChoice& parameter)
    {
        juce::PopupMenu menu;
        addChoiceRows (menu, parameter, true);
        return menu;
    }

    /** The values the SOUND section offers for a continuous parameter. */
    std::vector<float> valueListOf (morvin::Param p)
    {
        using P = morvin::Param;

        // Plain values, in the parameter's own units, that the main menu lists for these six
        // parameters. Any other parameter gets an empty list, and so an empty submenu.
        switch (p)
        {
            case P::pitch: return { -12.0f, -7.0f, -5.0f, 0.0f, 5.0f, 7.0f, 12.0f };
            case P::ratioR: return { 0.5f, 0.6667f, 0.75f, 1.0f, 1.3333f, 1.5f, 2.0f };
            case P::swing: return { 0.0f, 25.0f, 50.0f, 75.0f };
            case P::push: return { -20.0f, -10.0f, 0.0f, 10.0f, 20.0f };
            case P::reso: return { 0.0f, 25.0f, 50.0f, 75.0f, 100.0f };
            case P::duckRelease: return { 50.0f, 100.0f, 200.0f, 400.0f, 800.0f };
            default: return {};
        }
    }

    /** One row per listed value: its text, ticked at the current value, "default" at the
        default. */
    juce::PopupMenu valueMenu (juce::RangedAudioParameter& parameter, const std::vector<float>& values)
    {
        juce::PopupMenu menu;

        for (const auto v : values)
        {
            const auto n = parameter.convertTo0to1 (v); // snapped to the range's legal values
            // The tick and "default" tests compare normalised values within 0.0001 rather than
            // exactly, since each listed value has passed through a snap and a float conversion. A
            // listed value outside the range converts to an end of the range, so it can share its
            // tick with that end.
            menu.addItem (menuItem (
                parameter.getText (n, 24),
                std::abs (parameter.getDefaultValue() - n) < 0.0001f ? "default" : "",
                [&parameter, n] { setInGesture (parameter, n); },
                true, std::abs (parameter.getValue() - n) < 0.0001f));
        }

        return menu;
    }

    /** A parameter's name for a menu, or its id when the processor has no such parameter. */
    juce::String nameOf (juce::AudioProcessorValueTreeState& tree, const juce::String& id, int maximumLength)
    {
        // An unknown id, for example a stored mapping whose parameter no longer exists, still
        // shows as its raw id rather than as an empty row.
        if (auto* parameter = tree.getParameter (id))
            return parameter->getName (maximumLength);

        return id;
    }

    /** Opens a folder in the file manager, making it first; a folder that cannot be made or
        does not exist is not opened. */
    void openFolder (const juce::File& folder)
    {
        // Making the folder first means a fresh install still opens its folder. The path check
        // keeps a File with an empty path from being opened.
        folder.createDirectory();

        if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
            zarn::platform::openFile (folder);
    }
}

//==============================================================================
juce::PopupMenu MorvinEditor::buildMainMenu()
{
    auto& platform = processor.platform;
    auto& tree = processor.parameters;
    // The checker is a process-wide instance. Its update row appears only when it already reports
    // an update; the click reads the info again rather than using the text built here.
    auto& checker = zarn::online::UpdateChecker::instance();
    juce::PopupMenu menu;

    if (checker.isUpdateAvailable())
    {
        menu.addItem (withTip (menuItem ("Update available: " + checker.getInfo().latest + juce::String::fromUTF8 ("\xe2\x80\xa6"), {},
                                         act (*this, [] (MorvinEditor& e) { e.dialogs.update (zarn::online::UpdateChecker::instance().getInfo()); })),
                               tip ("UPDATE", "what is new, and the download link")));
    }

    // Captures the processor's platform directly rather than the editor, so this row needs no act
    // wrapper.
    menu.addItem (withTip (menuItem ("Init preset", {}, [&platform] { platform.loadFactory (0, false); }),
                           tip ("INIT", "every musical control back to its default (the session settings stay)")));
    menu.addItem (withTip (menuItem (juce::String::fromUTF8 ("Load preset file\xe2\x80\xa6"), {}, act (*this, [] (MorvinEditor& e) { e.loadPresetFile(); })),
                           tip ("LOAD FILE", "opens a .morvin preset file from anywhere")));
    menu.addItem (withTip (menuItem (juce::String::fromUTF8 ("Save preset file\xe2\x80\xa6"), {}, act (*this, [] (MorvinEditor& e) { e.savePresetFile(); })),
                           tip ("SAVE FILE", "saves the current settings as a .morvin file to share")));
    menu.addItem (withTip (menuItem ("Open presets folder", {}, [] { openFolder (sundrel::presets::getPresetsFolder()); }),
                           tip ("PRESETS FOLDER", "opens the folder with your user presets")));
    // Toggling only writes the setting; the browser has to be refreshed to show or drop hidden
    // presets, which needs the editor.
    menu.addItem (withTip (menuItem ("Show hidden presets", onOff (sundrel::presets::getShowHidden()),
                                     act (*this, [] (MorvinEditor& e) {
                                         toggle (keys::showHiddenPresets);
                                         e.refreshBrowser();
                                     })),
                           tip ("HIDDEN PRESETS", "show the factory presets you hid (right-click a preset > Hide)")));
    // Only stores the setting, so no editor is needed.
    menu.addItem (withTip (menuItem ("Keep preset list open", onOff (keys::presetKeepOpen.read()), [] { toggle (keys::presetKeepOpen); }),
                           tip ("KEEP OPEN", "on: a click in the preset list loads the preset and the list stays open (audition); "
                                             "off: a click loads it and closes the list")));
    menu.addSeparator();

    // A picked size is fitted to the display's work area as at opening, so the window never
    // outgrows the screen; the picked step is what is stored and ticked.
    juce::PopupMenu sizes;
    // A stored scale of zero or less counts as none. The tick then follows the live scale: with
    // nothing stored and a scale of 1.25, the "125 %" row is ticked, if 1.25 is one of the steps.
    const auto stored = processor.platform.getUiScale();
    const auto chosen = stored > 0.0f ? stored : scale;

    for (const auto step : scaleSteps)
    {
        // Each label is the step as a rounded percentage, so a step of 1.25 reads "125 %". A click
        // first applies the step, then stores it.
        sizes.addItem (menuItem (juce::String (juce::roundToInt (step * 100.0f)) + " %", {},
                                 act (*this, [step] (MorvinEditor& e) {
                                     e.setScale (step, true);
                                     e.processor.platform.setUiScale (step);
                                 }),
                                 true, std::abs (step - chosen) < 0.001f));
    }

    // The right-hand text shows the live scale. After fitting to the screen or a grip resize, that
    // may be no step at all.
    menu.addItem (withTip (subMenuItem ("UI size", sizes, juce::String (juce::roundToInt (scale * 100.0f)) + " %"),
                           tip ("UI SIZE", "window size from 75 to 200 % (100 % by default); the corner grip resizes freely")));
    // After the toggle, the value is read back so the editor applies exactly what is now stored.
    menu.addItem (withTip (menuItem ("Tooltips", onOff (keys::tooltips.read()),
                                     act (*this, [] (MorvinEditor& e) {
                                         toggle (keys::tooltips);
                                         e.setTooltipsEnabled (keys::tooltips.read());
                                     })),
                           tip ("TOOLTIPS", "show or hide these help balloons")));
    menu.addSeparator();

    menu.addSectionHeader ("SOUND");

    using P = morvin::Param;
    using morvin::idText;

    // A parameter that is missing or is not a choice parameter gets no row.
    for (const auto& [text, p] : { std::pair { "Tape heads", P::heads }, std::pair { "Duck source", P::duckSource } })
        if (auto* parameter = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (idText (p))))
            menu.addItem (withTip (subMenuItem (text, choiceMenu (*parameter), parameter->getCurrentChoiceName()),
                                   sundrel::ui::helpText (idText (p))));

    // The right-hand text is the parameter's current text. Each submenu lists the fixed values
    // from valueListOf.
    for (const auto& [text, p] : { std::pair { "Pitch", P::pitch }, std::pair { "Dual ratio", P::ratioR },
                                   std::pair { "Swing", P::swing }, std::pair { "Push", P::push },
                                   std::pair { "Resonance", P::reso }, std::pair { "Duck release", P::duckRelease } })
        if (auto* parameter = tree.getParameter (idText (p)))
            menu.addItem (withTip (subMenuItem (text, valueMenu (*parameter, valueListOf (p)), parameter->getCurrentValueAsText()),
                                   sundrel::ui::helpText (idText (p))));

    for (const auto& [text, p] : { std::pair { "Lo-fi", P::lofi }, std::pair { "Clear", P::clear }, std::pair { "Spill", P::spill } })
    {
        if (auto* parameter = tree.getParameter (idText (p)))
        {
            // A value of 0.5 or more counts as on. A click sets the opposite extreme, 0 from on
            // and 1 from off, using the state captured here.
            const auto on = parameter->getValue() >= 0.5f;
            menu.addItem (withTip (menuItem (text, onOff (on), [parameter, on] { setInGesture (*parameter, on ? 0.0f : 1.0f); }),
                                   sundrel::ui::helpText (idText (p))));
        }
    }

    menu.addSeparator();

    // The count is shown as text: three mappings read "3 CC", and none shows nothing.
    const auto mappings = platform.midiLearn.getMappings();
    menu.addItem (withTip (subMenuItem ("MIDI learn", buildMidiLearnMenu(),
                                        mappings.empty() ? juce::String() : juce::String ((int) mappings.size()) + " CC"),
                           tip ("MIDI", "learn a controller for a control, forget one, or clear them all (right-click a control too)")));
    menu.addSeparator();

    // Only stores the preference; whatever reads it later acts on it.
    menu.addItem (withTip (menuItem ("Check for updates", onOff (keys::checkForUpdates.read()), [] { toggle (keys::checkForUpdates); }),
                           tip ("UPDATES", "once a day at most, when the plug-in opens; a plain request, no personal data")));
    // checkNow belongs to the editor, hence act.
    menu.addItem (withTip (menuItem ("Check now", {}, act (*this, [] (MorvinEditor& e) { e.link.checkNow(); })),
                           tip ("CHECK NOW", "look for a newer version right away")));
    menu.addSeparator();

    menu.addItem (withTip (menuItem ("User manual", {}, [] { sundrel::ui::openManual(); }),
                           tip ("MANUAL", "opens the PDF user manual")));
    menu.addItem (withTip (menuItem ("Copy system info", {},
                                     act (*this, [] (MorvinEditor& e) {
                                         // The report is made at click time, so it describes the
                                         // moment of copying.
                                         juce::SystemClipboard::copyTextToClipboard (sundrel::ui::systemReport (e.processor));
                                     })),
                           tip ("SYSTEM INFO", "copies version, format, host, OS, sample rate, buffer and latency for support (no personal data)")));
    menu.addItem (withTip (menuItem ("Open log folder", {}, [] { openFolder (zarn::log::folder()); }),
                           tip ("LOG FOLDER", "morvin.log: what the plug-in did (load, sample rate, errors); attach it to a support e-mail")));
    // Showing the card needs the editor, hence act.
    menu.addItem (withTip (menuItem ("About MORVIN", "v" + juce::String (morvin::versionText), act (*this, [] (MorvinEditor& e) { e.showAbout(); })),
                           tip ("ABOUT", "version and build, update status, the user manual and the web site")));

    return menu;
}

juce::PopupMenu MorvinEditor::buildMidiLearnMenu()
{
    auto& midiLearn = processor.platform.midiLearn;
    auto& tree = processor.parameters;
    // An empty id means no learn is armed, as the check further down relies on.
    const auto armed = midiLearn.getLearnTargetId();
    const auto mappings = midiLearn.getMappings();
    juce::PopupMenu menu;

    juce::PopupMenu learn;

    // Every processor parameter is offered, except those that are not ranged parameters or that
    // the host cannot automate.
    for (auto* p : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (parameter == nullptr || ! parameter->isAutomatable())
            continue;

        const auto id = parameter->getParameterID();
        // A negative CC means no mapping. CC 74 shows as "CC 74" beside the name, and the armed
        // parameter is ticked.
        const auto cc = midiLearn.getCcFor (id);
        learn.addItem (menuItem (
            parameter->getName (32), cc >= 0 ? "CC " + juce::String (cc) : juce::String(),
            [&midiLearn, id] { midiLearn.startLearn (id); }, true, id == armed));
    }

    menu.addItem (withTip (subMenuItem ("Learn", learn), tip ("LEARN", "pick a control, then move a knob or fader on your MIDI controller")));

    // The cancel row exists only while a learn is armed, and names the armed parameter.
    if (armed.isNotEmpty())
        menu.addItem (menuItem ("Cancel learn", nameOf (tree, armed, 32), [&midiLearn] { midiLearn.cancelLearn(); }));

    menu.addSeparator();

    // A disabled placeholder, so the list under the separator is never blank.
    if (mappings.empty())
        menu.addItem (menuItem ("No mappings yet", "Right-click a control", {}, false));

    for (const auto& mapping : mappings)
    {
        // One forget row per mapping. The parameter id is copied into the action, so the row still
        // works if the list changes later.
        menu.addItem (withTip (menuItem ("Forget CC " + juce::String (mapping.controller) + "  " + nameOf (tree, mapping.parameterId, 32), {},
                                         [&midiLearn, id = mapping.parameterId] { midiLearn.forget (id); }),
                               tip ("FORGET", "removes this controller from the control")));
    }

    menu.addSeparator();
    // Clear all is disabled when there is nothing to clear.
    menu.addItem (menuItem (
        "Clear all", {}, [&midiLearn] { midiLearn.clearAll(); }, ! mappings.empty()));

    return menu;
}

juce::PopupMenu MorvinEditor::buildControlMenu (const juce::String& parameterId)
{
    juce::PopupMenu menu;
    // An unknown id yields an empty menu, which showControlMenu then declines to open.
    auto* parameter = processor.parameters.getParameter (parameterId);

    if (parameter == nullptr)
        return menu;

    menu.addSectionHeader (parameter->getName (40));

    // A choice parameter lists its choices with the current one ticked but no default mark; a
    // switch gets Off and On.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        addChoiceRows (menu, *choice, false);
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
    {
        const auto on = parameter->getValue() > 0.5f;
        menu.addItem (menuItem (
            "Off", {}, [parameter] { setInGesture (*parameter, 0.0f); }, true, ! on));
        menu.addItem (menuItem (
            "On", {}, [parameter] { setInGesture (*parameter, 1.0f); }, true, on));
    }
    else
    {
        // The label shows the default's text, and the right-hand hint names the mouse shortcut
        // that does the same. Setting goes through a gesture, like the panel's own controls.
        menu.addItem (menuItem ("Default (" + parameter->getText (parameter->getDefaultValue(), 24) + ")", "Dbl-click",
                                [parameter] { setInGesture (*parameter, parameter->getDefaultValue()); }));
        // The value editor lives in the editor's panel, hence act.
        menu.addItem (menuItem (juce::String::fromUTF8 ("Type a value\xe2\x80\xa6"), {},
                                act (*this, [parameterId] (MorvinEditor& e) { e.panel.showValueEditor (parameterId); })));
    }

    menu.addSeparator();

    auto& midiLearn = processor.platform.midiLearn;
    const auto cc = midiLearn.getCcFor (parameterId);

    // While this parameter is armed, the learn row becomes a cancel row. Otherwise it starts a
    // learn and shows any present CC.
    if (midiLearn.getLearnTargetId() == parameterId)
        menu.addItem (menuItem ("Cancel MIDI learn", {}, [&midiLearn] { midiLearn.cancelLearn(); }));
    else
        menu.addItem (menuItem (cc >= 0 ? "MIDI learn (now CC " + juce::String (cc) + ")" : juce::String ("MIDI learn"), {},
                                [&midiLearn, parameterId] { midiLearn.startLearn (parameterId); }));

    // Shown only when a controller is mapped to this parameter.
    if (cc >= 0)
        menu.addItem (menuItem ("Clear MIDI (CC " + juce::String (cc) + ")", {}, [&midiLearn, parameterId] { midiLearn.forget (parameterId); }));

    // The help text appears as a disabled row, with its separator added only when there is text.
    if (const auto help = sundrel::ui::helpText (parameterId); help.isNotEmpty())
    {
        menu.addSeparator();
        menu.addItem (menuItem (help, {}, {}, false));
    }

    return menu;
}

//==============================================================================
void MorvinEditor::showMainMenu()
{
    // Popup menus are windows of their own, which the editor's tooltip window never sees: the
    // main menu's tip rows (no other menu has them) get a tooltip window of their own, which
    // places the tip beside the menu. It lives only while the menu is open, since a tooltip
    // window watches the pointer on a timer of its own for as long as it exists.
    if (tooltipWindow != nullptr)
        menuTipWindow = std::make_unique<zarn::MenuTipWindow> (tooltipDelayMs);

    // The close callback clears the tip window only if it is still the one made for this menu. The
    // editor is held by SafePointer because the menu may close after the editor is gone.
    zarn::showMenu (buildMainMenu(),
                    juce::PopupMenu::Options().withTargetComponent (topBar.getMenuKey()).withMinimumWidth (236),
                    menuLook,
                    [editor = juce::Component::SafePointer<MorvinEditor> (this), tips = menuTipWindow.get()] (int) {
                        // A menu opened since keeps the window made for it.
                        if (editor != nullptr && editor->menuTipWindow.get() == tips)
                            editor->menuTipWindow = nullptr;
                    });
}

void MorvinEditor::showControlMenu (const juce::String& parameterId)
{
    // The menu is built first so that an empty one is never opened.
    auto menu = buildControlMenu (parameterId);
    auto hasRow = false;

    // Any item that is not a separator counts, the section header included. A menu for an unknown
    // id has no items and returns early.
    for (juce::PopupMenu::MenuItemIterator row (menu); row.next();)
        hasRow = hasRow || ! row.getItem().isSeparator;

    if (! hasRow)
        return;

    // A zero-size target area at the mouse places the menu at the pointer rather than at the
    // panel's edge.
    const auto mouse = juce::Desktop::getMousePosition();
    zarn::showMenu (std::move (menu),
                    juce::PopupMenu::Options().withTargetComponent (panel).withTargetScreenArea ({ mouse.x, mouse.y, 0, 0 }),
                    menuLook);
}
