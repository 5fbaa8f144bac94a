// The editor's preset saving and files without a display: SAVE, the save-as and edit plates, the
// replace question, the load and save file dialogs with every message, answered through the
// editor's dialog seam, and real round trips of user presets and preset files.

#include "services/Settings.h"
#include "state/FactoryBank.h"
#include "state/PresetFile.h"
#include "state/PresetLists.h"
#include "state/UserPresetLibrary.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/EditorTestSupport.h"
#include "tests/ui/WindowTestSupport.h"
#include "views/PresetBrowser.h"
#include "views/PresetMetaPlate.h"

#include <gtest/gtest.h>

using morvin_test::EditorRig;
using zarn::PresetMetaPlate;

namespace
{
    namespace keys = zarn::settings::keys;
    namespace presets = sundrel::presets;

    class EditorFiles : public testing::Test
    {
    protected:
        EditorFiles()
        {
            presets::getPresetsFolder().deleteRecursively();
            dialogs.attach (*rig);
        }

        ~EditorFiles() override
        {
            rig.close();
            morvin_test::pumpFor (20); // plates and posted calls of the closed editor go
            presets::getPresetsFolder().deleteRecursively();
            scratch.deleteRecursively();
        }

        sundrel::Platform& platform() { return rig.processor->platform; }

        void setPlain (const char* id, float plain)
        {
            auto* parameter = rig.processor->parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
        }

        float plain (const char* id)
        {
            return rig.processor->parameters.getRawParameterValue (id)->load();
        }

        /** The plate open over the editor's view, or null. */
        PresetMetaPlate* plate()
        {
            auto* found = morvin_test::findChild<PresetMetaPlate> (rig->getView());
            return found != nullptr && ! found->isClosing() ? found : nullptr;
        }

        /** Saves the open plate with the given name (and the values it shows otherwise). */
        void saveAs (const juce::String& name)
        {
            auto* p = plate();
            ASSERT_NE (p, nullptr);
            p->getNameBox().setText (name, false);
            p->save();
            morvin_test::pumpFor (10);
        }

        /** A user preset written directly to the library. */
        void writeUserPreset (const juce::String& name, const presets::PresetMeta& meta, float feedback)
        {
            presets::PresetInfo info;
            info.name = name;
            info.meta = meta;
            info.values.set ("feedback", feedback);
            ASSERT_EQ (presets::saveUserPreset (info, true, savedName), presets::SaveResult::saved);
        }

        /** The last file request, answered with the file. */
        void answerFile (const juce::File& file)
        {
            ASSERT_FALSE (dialogs.files.empty());
            dialogs.files.back().answer (file);
        }

        morvin_test::QuietEditorSettings settings;
        EditorRig rig;
        morvin_test::RecordedDialogs dialogs;
        juce::File scratch { juce::File::createTempFile ("editor-files") };
        juce::String savedName;
    };

    presets::PresetMeta meta (const char* category, juce::StringArray tags, const char* description)
    {
        presets::PresetMeta m;
        m.category = category;
        m.tags = std::move (tags);
        m.description = description;
        return m;
    }
}

//==============================================================================
TEST_F (EditorFiles, SaveOnAFactoryPresetOpensTheSaveAsPlateWithItsNameAndMeta)
{
    // "Init" is offered as "My preset".
    rig->getTopBar().onSave();
    auto* p = plate();
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getTitle(), "Save preset");
    EXPECT_EQ (p->getNameBox().getText(), "My preset");
    EXPECT_FALSE (p->getNameBox().isReadOnly());
    EXPECT_EQ (p->getCategories()[p->getCategoryIndex()], "User");
    EXPECT_EQ (p->getParentComponent(), &rig->getView());
    EXPECT_TRUE (p->getTransform() == juce::AffineTransform::scale (10.0f / 9.0f));
    p->close();
    morvin_test::pumpFor (10);

    // Another factory preset: its own name, category, tags and description.
    ASSERT_TRUE (platform().loadFactoryByName ("Synth Ping Pong"));
    const auto& entry = presets::factoryList()[(size_t) presets::factoryIndexOf ("Synth Ping Pong")];
    rig->getTopBar().onSaveAs();
    p = plate();
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getNameBox().getText(), "Synth Ping Pong");
    EXPECT_EQ (p->getCategories()[p->getCategoryIndex()], entry.category);
    EXPECT_EQ (p->getChips(), entry.tags);
    EXPECT_EQ (p->getDescriptionBox().getText(), entry.description);

    // The plates' choices: "User", then the factory categories; every factory tag suggested.
    const auto options = sundrel::ui::plateOptions();
    juce::StringArray categories { "User" };
    categories.addArray (presets::categories());
    EXPECT_EQ (options.categories, categories);
    EXPECT_EQ (p->getCategories(), categories);
    EXPECT_EQ (options.tagSuggestions, presets::factoryTags());
    EXPECT_EQ (options.parseTags ("Tape, #warm,tape"), juce::StringArray ({ "tape", "warm" }));
}

TEST_F (EditorFiles, SaveAsWritesAUserPresetThatTheBrowserThenLoads)
{
    setPlain ("feedback", 77.0f);
    rig->showPresetBrowser (true);
    auto* browser = rig->getBrowser();
    ASSERT_NE (browser, nullptr);

    // The browser's SAVE AS opens the plate over everything, the browser included.
    browser->getSaveAsButton().onClick();
    ASSERT_NE (plate(), nullptr);
    EXPECT_EQ (rig->getView().getChildren().getLast(), plate());
    saveAs ("  Night Dub.  ");

    const auto file = presets::getPresetsFolder().getChildFile ("Night Dub.morvin");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (dialogs.notices.isEmpty());
    EXPECT_EQ (platform().getPresetName(), "Night Dub");
    EXPECT_EQ (platform().getPresetBank(), morvin::PresetBank::user);
    EXPECT_FLOAT_EQ ((float) presets::readPresetFile (file)->values["feedback"], 77.0f);

    // The open browser was refreshed: the new preset is a row, and loading it restores it.
    const zarn::PresetBrowser::Item* saved = nullptr;

    for (const auto& item : browser->getItems())
        if (item.isUser && item.name == "Night Dub")
            saved = &item;

    ASSERT_NE (saved, nullptr);
    const auto item = *saved;

    ASSERT_TRUE (platform().loadFactory (0, false));
    EXPECT_FLOAT_EQ (plain ("feedback"), 40.0f);
    browser->select (item);
    browser->loadCurrent();
    EXPECT_FLOAT_EQ (plain ("feedback"), 77.0f);
    EXPECT_EQ (platform().getPresetName(), "Night Dub");
    EXPECT_TRUE (presets::readList (keys::recentPresets).contains ("U:Night Dub"));

    // A factory row loads through the factory list.
    for (const auto& row : browser->getItems())
        if (! row.isUser && row.name == "Synth Ping Pong")
            browser->select (row);

    browser->loadCurrent();
    EXPECT_EQ (platform().getPresetName(), "Synth Ping Pong");
    EXPECT_EQ (platform().getPresetBank(), morvin::PresetBank::factory);
}

TEST_F (EditorFiles, SaveRewritesTheCurrentUserPresetInPlaceWithItsOwnMeta)
{
    writeUserPreset ("Lead 2", meta ("Synth", { "lead", "wide" }, "Bright lead."), 50.0f);
    ASSERT_TRUE (platform().loadUserPreset ("Lead 2"));
    setPlain ("feedback", 90.0f);

    rig->getTopBar().onSave();
    EXPECT_EQ (plate(), nullptr) << "no plate: saved in place";
    EXPECT_TRUE (dialogs.notices.isEmpty());

    const auto read = presets::readPresetFile (presets::fileForUserPreset ("Lead 2"));
    ASSERT_TRUE (read.has_value());
    EXPECT_FLOAT_EQ ((float) read->values["feedback"], 90.0f);
    EXPECT_EQ (read->meta.category, "Synth");
    EXPECT_EQ (read->meta.tags, juce::StringArray ({ "lead", "wide" }));
    EXPECT_EQ (read->meta.description, "Bright lead.");

    // Deleted outside the plug-in: SAVE asks for a name instead of recreating the file silently.
    ASSERT_TRUE (presets::fileForUserPreset ("Lead 2").deleteFile());
    rig->getTopBar().onSave();
    ASSERT_NE (plate(), nullptr);
    EXPECT_EQ (plate()->getNameBox().getText(), "Lead 2");
    EXPECT_FALSE (presets::fileForUserPreset ("Lead 2").exists());
    plate()->close();
    morvin_test::pumpFor (10);

    // A file that no longer reads: the same.
    ASSERT_TRUE (presets::getPresetsFolder().getChildFile ("Lead 2.morvin").replaceWithText ("broken"));
    rig->getTopBar().onSave();
    EXPECT_NE (plate(), nullptr);
    EXPECT_EQ (presets::getPresetsFolder().getChildFile ("Lead 2.morvin").loadFileAsString(), "broken");
}

TEST_F (EditorFiles, SaveAsTellsAboutBadNamesAsksBeforeReplacingAndReportsAnUnwritableFolder)
{
    // A name no file can have.
    rig->showSaveAs();
    saveAs ("con");
    EXPECT_EQ (dialogs.notices, juce::StringArray ("Please give the preset a name a file can have."));
    EXPECT_EQ (platform().getPresetName(), "Init") << "the current preset stays";

    // An existing name padded with blanks: the question names the trimmed legal name.
    writeUserPreset ("Dub", meta ("User", {}, ""), 50.0f);
    setPlain ("feedback", 66.0f);
    rig->showSaveAs();
    saveAs ("  Dub ");
    ASSERT_EQ (dialogs.questions.size(), 1u);
    const auto& question = dialogs.questions[0];
    EXPECT_EQ (question.title, "Save preset");
    EXPECT_EQ (question.text, "A preset named \"Dub\" exists. Replace it?");
    EXPECT_EQ (question.yesText, "REPLACE");
    EXPECT_EQ (question.noText, "CANCEL");
    EXPECT_FLOAT_EQ ((float) presets::readPresetFile (presets::fileForUserPreset ("Dub"))->values["feedback"], 50.0f)
        << "nothing is written before the answer";

    // REPLACE writes it (CANCEL never calls back).
    question.onYes();
    EXPECT_FLOAT_EQ ((float) presets::readPresetFile (presets::fileForUserPreset ("Dub"))->values["feedback"], 66.0f);
    EXPECT_EQ (platform().getPresetName(), "Dub");
    EXPECT_EQ (dialogs.notices.size(), 1);

    // The answer comes after the editor has gone: nothing.
    rig->showSaveAs();
    saveAs ("Dub");
    ASSERT_EQ (dialogs.questions.size(), 2u);
    setPlain ("feedback", 12.0f);
    rig.close();
    dialogs.questions[1].onYes();
    EXPECT_FLOAT_EQ ((float) presets::readPresetFile (presets::fileForUserPreset ("Dub"))->values["feedback"], 66.0f);
}

TEST_F (EditorFiles, AnUnwritablePresetsFolderIsReported)
{
    // Something that is not a folder stands where the presets folder belongs.
    const auto folder = presets::getPresetsFolder();
    folder.getParentDirectory().createDirectory();
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    rig->showSaveAs();
    saveAs ("Anything");
    EXPECT_EQ (dialogs.notices, juce::StringArray ("The preset could not be saved: the presets folder is not writable."));
    EXPECT_EQ (platform().getPresetName(), "Init");
    folder.deleteFile();
}

TEST_F (EditorFiles, TheEditPlateRewritesOnlyTheMeta)
{
    writeUserPreset ("Lead 2", meta ("Synth", { "lead" }, "Bright lead."), 50.0f);
    rig->showPresetBrowser (true);

    // From the browser's row menu entry.
    zarn::PresetBrowser::Item item;
    item.isUser = true;
    item.name = "Lead 2";
    auto editRow = rig->getBrowser()->rowMenu (item);
    bool opened = false;

    for (juce::PopupMenu::MenuItemIterator it (editRow); it.next();)
        if (it.getItem().text.startsWith ("Edit category"))
        {
            it.getItem().action();
            opened = true;
        }

    ASSERT_TRUE (opened);
    auto* p = plate();
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getTitle(), "Edit preset");
    EXPECT_TRUE (p->getNameBox().isReadOnly());
    EXPECT_EQ (p->getNameBox().getText(), "Lead 2");
    EXPECT_EQ (p->getCategories()[p->getCategoryIndex()], "Synth");
    EXPECT_EQ (p->getChips(), juce::StringArray ("lead"));

    p->setCategoryIndex (p->getCategories().indexOf ("Ambient"));
    p->getDescriptionBox().setText ("Softer now.", false);
    p->getNameBox().setText ("Ignored", false);
    p->save();
    morvin_test::pumpFor (10);

    const auto read = presets::readPresetFile (presets::fileForUserPreset ("Lead 2"));
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->meta.category, "Ambient");
    EXPECT_EQ (read->meta.description, "Softer now.");
    EXPECT_FLOAT_EQ ((float) read->values["feedback"], 50.0f) << "the values stay";
    EXPECT_FALSE (presets::fileForUserPreset ("Ignored").exists());

    // A preset whose file does not read gets no plate.
    rig->showEditMeta ("Gone");
    EXPECT_EQ (plate(), nullptr);
}

//==============================================================================
TEST_F (EditorFiles, TheLoadDialogLoadsAPresetFileAndRefusesAnythingElse)
{
    // No presets folder yet: the dialog starts in the documents folder, or at home without one.
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto fallback = documents.isDirectory() ? documents : juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    rig->loadPresetFile();
    ASSERT_EQ (dialogs.files.size(), 1u);
    const auto& request = dialogs.files[0].request;
    EXPECT_EQ (request.title, "Load preset file");
    EXPECT_EQ (request.filter, "*.morvin");
    EXPECT_EQ (request.start, fallback);
    EXPECT_EQ (request.flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);

    // Cancelled: nothing.
    answerFile ({});
    EXPECT_TRUE (dialogs.notices.isEmpty());

    // A plain text file named like a preset: the message, and nothing loads.
    ASSERT_TRUE (scratch.createDirectory());
    const auto text = scratch.getChildFile ("notes.morvin");
    ASSERT_TRUE (text.replaceWithText ("just some notes"));
    rig->loadPresetFile();
    answerFile (text);
    EXPECT_EQ (dialogs.notices, juce::StringArray ("This is not a MORVIN preset file."));
    EXPECT_EQ (platform().getPresetName(), "Init");

    // A preset file from elsewhere loads under its stored name as a file.
    presets::PresetInfo info;
    info.name = "Shared Echo";
    info.values.set ("feedback", 61.0);
    const auto shared = scratch.getChildFile ("from a friend.morvin");
    ASSERT_TRUE (presets::writePresetFile (shared, info));
    rig->loadPresetFile();
    answerFile (shared);
    EXPECT_EQ (dialogs.notices.size(), 1);
    EXPECT_EQ (platform().getPresetName(), "Shared Echo");
    EXPECT_EQ (platform().getPresetBank(), morvin::PresetBank::file);
    EXPECT_FLOAT_EQ (plain ("feedback"), 61.0f);

    // With a presets folder, the dialog starts there; an answer after the editor has gone does
    // nothing.
    writeUserPreset ("Dub", meta ("User", {}, ""), 50.0f);
    rig->loadPresetFile();
    EXPECT_EQ (dialogs.files.back().request.start, presets::getPresetsFolder());
    rig.close();
    answerFile (presets::fileForUserPreset ("Dub"));
    EXPECT_EQ (rig.processor->platform.getPresetName(), "Shared Echo");
}

TEST_F (EditorFiles, TheSaveDialogProposesTheCurrentNameAndWritesTheChosenFile)
{
    // Right after the editor opens, the proposal is "Init.morvin".
    rig->savePresetFile();
    ASSERT_EQ (dialogs.files.size(), 1u);
    const auto request = dialogs.files[0].request;
    EXPECT_EQ (request.title, "Save preset file");
    EXPECT_EQ (request.filter, "*.morvin");
    EXPECT_EQ (request.start.getFileName(), "Init.morvin");
    EXPECT_EQ (request.flags, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting);

    // A file elsewhere, chosen without the extension: written as ".morvin", the identity stays.
    setPlain ("feedback", 83.0f);
    ASSERT_TRUE (scratch.createDirectory());
    answerFile (scratch.getChildFile ("Gift"));
    const auto written = scratch.getChildFile ("Gift.morvin");
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_TRUE (dialogs.notices.isEmpty());
    EXPECT_EQ (platform().getPresetName(), "Init");
    EXPECT_EQ (presets::readPresetFile (written)->name, "Gift");

    // Loaded back after a change: the round trip restores the settings.
    setPlain ("feedback", 10.0f);
    rig->loadPresetFile();
    answerFile (written);
    EXPECT_FLOAT_EQ (plain ("feedback"), 83.0f);
    EXPECT_EQ (platform().getPresetName(), "Gift");

    // The proposal follows the current preset's name, made legal; into the presets folder the
    // file becomes the current user preset and an open browser lists it.
    writeUserPreset ("Dub", meta ("User", {}, ""), 50.0f);
    ASSERT_TRUE (platform().loadFactoryByName ("Synth Ping Pong"));
    rig->showPresetBrowser (true);
    rig->savePresetFile();
    EXPECT_EQ (dialogs.files.back().request.start, presets::getPresetsFolder().getChildFile ("Synth Ping Pong.morvin"));
    answerFile (dialogs.files.back().request.start);
    EXPECT_EQ (platform().getPresetName(), "Synth Ping Pong");
    EXPECT_EQ (platform().getPresetBank(), morvin::PresetBank::user);
    auto listed = false;

    for (const auto& item : rig->getBrowser()->getItems())
        listed = listed || (item.isUser && item.name == "Synth Ping Pong");

    EXPECT_TRUE (listed);

    // A place no file can be written: the message.
    rig->savePresetFile();
    answerFile (written.getChildFile ("inside a file.morvin"));
    EXPECT_EQ (dialogs.notices, juce::StringArray ("The preset file could not be written."));
}
