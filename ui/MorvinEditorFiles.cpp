// The editor's preset saving and files: the SAVE key, the save-as and edit plates, the replace
// question, the load and save file dialogs and the messages that go with them.

#include "ui/MorvinEditor.h"

#include "engine/MorvinProcessor.h"
#include "state/FactoryBank.h"
#include "state/PresetFile.h"
#include "state/PresetValues.h"
#include "state/UserPresetLibrary.h"
#include "views/PresetBrowser.h"

namespace
{
    using SafeEditor = juce::Component::SafePointer<MorvinEditor>;

    /** Both plates open a little larger than the picture's own pixels. */
    constexpr float plateScale = 10.0f / 9.0f;

    const juce::String presetFilter = "*.morvin";

    /** A user preset's file, when it reads. */
    std::optional<sundrel::presets::PresetInfo> readUserPreset (const juce::String& name)
    {
        return sundrel::presets::readPresetFile (sundrel::presets::fileForUserPreset (name));
    }

    sundrel::presets::PresetMeta metaOf (const juce::String& category, const juce::StringArray& tags,
                                         const juce::String& description)
    {
        sundrel::presets::PresetMeta meta;
        meta.category = category;
        meta.tags = tags;
        meta.description = description;
        return meta;
    }

    zarn::PresetMetaPlate::Values valuesOf (const juce::String& name, const sundrel::presets::PresetMeta& meta)
    {
        return { name, meta.category, meta.tags, meta.description };
    }
}

namespace sundrel::ui
{
    zarn::PresetMetaPlate::Options plateOptions()
    {
        zarn::PresetMetaPlate::Options options;
        options.categories.add ("User");
        options.categories.addArray (sundrel::presets::categories());
        options.parseTags = [] (const juce::String& text) { return sundrel::presets::parseTags (text); };
        options.tagSuggestions = sundrel::presets::factoryTags();
        return options;
    }
}

//==============================================================================
juce::File MorvinEditor::fileDialogFolder()
{
    const auto presets = sundrel::presets::getPresetsFolder();

    if (presets.getFullPathName().isNotEmpty() && presets.isDirectory())
        return presets;

    // The framework names a documents folder on every Linux desktop (the XDG one, else
    // ~/Documents); where that folder does not exist the dialog starts at home.
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return documents.isDirectory() ? documents : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

void MorvinEditor::openWithFramework (const FileRequest& request, std::function<void (const juce::File&)> answer)
{
    // The desktop's own dialog where the framework finds one (zenity or kdialog), else the
    // framework's own. The previous dialog goes with its chooser.
    fileChooser = std::make_unique<juce::FileChooser> (request.title, request.start, request.filter, true);

    // The desktop dialog is started in the start folder by making it the process's working
    // folder; the host's own working folder is put back at once (the dialog has its copy).
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();

    fileChooser->launchAsync (request.flags, [answer = std::move (answer)] (const juce::FileChooser& chooser) {
        answer (chooser.getResult());
    });

    if (juce::File::getCurrentWorkingDirectory() != workingFolder)
        workingFolder.setAsCurrentWorkingDirectory();
}

void MorvinEditor::loadPresetFile()
{
    FileRequest request { "Load preset file", fileDialogFolder(), presetFilter,
                          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles };

    dialogs.chooseFile (request, [editor = SafeEditor (this)] (const juce::File& file) {
        if (editor == nullptr || file.getFullPathName().isEmpty())
            return;

        if (! editor->processor.platform.loadFile (file))
            editor->showAlert ("This is not a MORVIN preset file.");
    });
}

void MorvinEditor::savePresetFile()
{
    const auto name = processor.platform.getPresetName();
    FileRequest request { "Save preset file",
                          fileDialogFolder().getChildFile (juce::File::createLegalFileName (name) + ".morvin"),
                          presetFilter,
                          juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting };

    dialogs.chooseFile (request, [editor = SafeEditor (this)] (const juce::File& file) {
        if (editor == nullptr || file.getFullPathName().isEmpty())
            return;

        if (! editor->processor.platform.saveToFile (file))
            editor->showAlert ("The preset file could not be written.");

        editor->refreshBrowser();
    });
}

void MorvinEditor::saveCurrent()
{
    const auto identity = processor.platform.getIdentity();

    if (identity.bank != morvin::PresetBank::user)
    {
        showSaveAs();
        return;
    }

    // A user preset is rewritten in place with its own meta; one whose file has gone (or no
    // longer reads) asks for a name instead of being recreated silently.
    const auto preset = readUserPreset (identity.name);

    if (! preset.has_value())
    {
        showSaveAs();
        return;
    }

    switch (processor.platform.saveUserPreset (identity.name, preset->meta, true))
    {
        case sundrel::presets::SaveResult::saved: refreshBrowser(); break;
        case sundrel::presets::SaveResult::noLegalName: showSaveAs(); break;
        case sundrel::presets::SaveResult::writeFailed: showAlert ("The preset could not be saved: the presets folder is not writable."); break;
        default: break;
    }
}

void MorvinEditor::showSaveAs()
{
    const auto info = processor.platform.describeCurrentPreset();

    zarn::PresetMetaPlate::open (
        view, "Save preset", true, valuesOf (info.name, info.meta), sundrel::ui::plateOptions(),
        [editor = SafeEditor (this)] (const zarn::PresetMetaPlate::Values& v) {
            if (editor != nullptr)
                editor->saveAsWith (v.name, v.category, v.tags, v.description, false);
        },
        plateScale);
}

void MorvinEditor::saveAsWith (const juce::String& name, const juce::String& category, const juce::StringArray& tags,
                               const juce::String& description, bool overwrite)
{
    switch (processor.platform.saveUserPreset (name, metaOf (category, tags, description), overwrite))
    {
        case sundrel::presets::SaveResult::saved:
            refreshBrowser();
            break;

        case sundrel::presets::SaveResult::alreadyExists:
            dialogs.question ("Save preset",
                              "A preset named \"" + sundrel::presets::legalPresetName (name) + "\" exists. Replace it?",
                              "REPLACE", "CANCEL",
                              [editor = SafeEditor (this), name, category, tags, description] {
                                  if (editor != nullptr)
                                      editor->saveAsWith (name, category, tags, description, true);
                              });
            break;

        case sundrel::presets::SaveResult::noLegalName:
            showAlert ("Please give the preset a name a file can have.");
            break;

        case sundrel::presets::SaveResult::writeFailed:
            showAlert ("The preset could not be saved: the presets folder is not writable.");
            break;

        default:
            break;
    }
}

void MorvinEditor::showEditMeta (const juce::String& presetName)
{
    const auto preset = readUserPreset (presetName);

    if (! preset.has_value())
        return;

    // The name is shown but not editable: only the meta is rewritten.
    zarn::PresetMetaPlate::open (
        view, "Edit preset", false, valuesOf (presetName, preset->meta), sundrel::ui::plateOptions(),
        [editor = SafeEditor (this), presetName] (const zarn::PresetMetaPlate::Values& v) {
            if (editor == nullptr)
                return;

            editor->processor.platform.rewriteUserPresetMeta (presetName, metaOf (v.category, v.tags, v.description));
            editor->refreshBrowser();
        },
        plateScale);
}

void MorvinEditor::showAlert (const juce::String& text)
{
    dialogs.notice (text);
}
