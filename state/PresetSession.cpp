/*
 * Changes which preset is current by going through the Owner. Each load builds a Target of values,
 * name and bank, and hands Owner::perform an action that calls applyLoad. That action runs at once
 * or behind an output fade. Saving, renaming and deleting first call runPending so queued loads
 * land before the library or identity changes. Host program requests are kept in the
 * pendingProgram atomic by any thread and carried out by takePendingProgram on the message thread.
 * The program atomic is moved only through followIdentity.
 */
#include "state/PresetSession.h"

#include "state/FactoryBank.h"
#include "state/PresetFile.h"
#include "state/PresetLists.h"
#include "state/UserPresetLibrary.h"

namespace sundrel
{

    namespace
    {
        // Also false when no message manager exists, so a request made then stays pending until
        // takePendingProgram runs.
        bool onMessageThread()
        {
            return juce::MessageManager::existsAndIsCurrentThread();
        }

        // The bank flag is kept beside the name because a factory preset and a user file may share
        // a name; only both together match the current identity.
        struct ListEntry
        {
            bool isUser = false;
            juce::String name;
        };

        /** Factory entries ("Init" first, hidden ones left out unless shown), then the user preset
            files by name. */
        std::vector<ListEntry> visibleList()
        {
            std::vector<ListEntry> list;
            // With hidden entries shown the exclusion list is empty, so every factory entry passes
            // the test below.
            const auto hidden = presets::getShowHidden() ? juce::StringArray() : presets::getHidden();

            for (const auto& preset : presets::factoryList())
                if (! hidden.contains (preset.name))
                    list.push_back ({ false, preset.name });

            for (const auto& file : presets::listUserPresetFiles())
                list.push_back ({ true, file.getFileNameWithoutExtension() });

            return list;
        }
    }

    PresetSession::PresetSession (Owner& ownerToUse)
        : owner (ownerToUse)
    {
    }

    //==============================================================================
    void PresetSession::load (const Target& target, bool askedByHost)
    {
        // A fade is asked for only when at least one parameter would change; a load that changes
        // nothing asks for none.
        const bool fade = owner.countChangedParameters (target.values) > 0;
        // The target is captured by value because the action may run after the fade, when the
        // caller's Target no longer exists.
        owner.perform ([this, target, askedByHost] { applyLoad (target, askedByHost); }, fade);
    }

    void PresetSession::applyLoad (const Target& target, bool askedByHost)
    {
        // The slot is taken from the current identity, so a load replaces name and bank but keeps
        // the slot.
        owner.applyState (target.values, PresetIdentity { target.name, target.bank, owner.getIdentity().slot }, "Preset: " + target.name, askedByHost);
    }

    bool PresetSession::loadFactory (int index, bool addToRecent)
    {
        const auto& list = presets::factoryList();

        // A negative index, such as a name lookup that found nothing, ends here: nothing loads and
        // false is returned.
        if (index < 0 || index >= static_cast<int> (list.size()))
            return false;

        const auto& preset = list[(size_t) index];
        load (Target { presets::valuesOf (preset), preset.name, morvin::PresetBank::factory });

        // Index 0 is "Init", which is never added to the recent list.
        if (addToRecent && index > 0)
            presets::addRecent (false, preset.name);

        return true;
    }

    bool PresetSession::loadFactoryByName (const juce::String& name)
    {
        return loadFactory (presets::factoryIndexOf (name), true);
    }

    void PresetSession::loadInit()
    {
        loadFactory (0, false);
    }

    bool PresetSession::loadFile (const juce::File& file)
    {
        const auto preset = presets::readPresetFile (file);

        if (! preset.has_value())
            return false;

        const bool isUser = presets::isUserPresetFile (file);
        const auto storedName = preset->name.trim();
        // A file in the user library is named by its file name; any other file uses its stored
        // name unless that is blank. For example, "Bright.morvin" outside the library with a
        // stored name of "  " loads as "Bright".
        const auto name = isUser || storedName.isEmpty() ? file.getFileNameWithoutExtension() : storedName;

        load (Target { preset->values, name, isUser ? morvin::PresetBank::user : morvin::PresetBank::file });

        // Only user presets enter the recent list; a loose file does not.
        if (isUser)
            presets::addRecent (true, name);

        return true;
    }

    bool PresetSession::loadUserPreset (const juce::String& name)
    {
        if (name.isEmpty())
            return false;

        return loadFile (presets::fileForUserPreset (name));
    }

    //==============================================================================
    void PresetSession::step (int delta)
    {
        // The target is looked up inside the action, so a step waiting behind a fade is measured
        // from the identity that queued loads left, not from the one current when the step was
        // asked for.
        owner.perform ([this, delta] {
            const auto target = findStepTarget (delta);

            if (! target.has_value())
                return;

            // No change count here: a step fades even to an identical preset.
            applyLoad (*target, false);

            // Factory "Init" is kept out of the recent list; a user preset named "Init" still
            // enters it.
            if (target->bank == morvin::PresetBank::user || target->name != "Init")
                presets::addRecent (target->bank == morvin::PresetBank::user, target->name);
        },
                       true);
    }

    std::optional<PresetSession::Target> PresetSession::findStepTarget (int delta)
    {
        // The list is rebuilt on every step, so changes to the hidden setting and new user files
        // are seen at once.
        const auto list = visibleList();
        const auto n = static_cast<int> (list.size());

        if (n == 0 || delta == 0)
            return std::nullopt;

        const auto current = owner.getIdentity();
        const bool currentIsUser = current.bank == morvin::PresetBank::user;
        // When the current preset is not in the list, a forward step lands on the first entry and
        // a backward one on the last. For example, with n = 5, position -1 and delta 1 give index
        // 0, and position 0 and delta -1 give index 4.
        int position = delta > 0 ? -1 : 0;

        // The search runs from the end and stops at the first hit, so the highest matching index
        // is used.
        for (int i = n; --i >= 0;)
        {
            if (list[(size_t) i].isUser == currentIsUser && list[(size_t) i].name == current.name)
            {
                position = i;
                break;
            }
        }

        // A user preset file that cannot be read is stepped over in the same direction; after a
        // whole round without a readable entry there is no target.
        const auto direction = delta > 0 ? 1 : -1;
        // C++ remainder keeps the sign of the dividend, so n is added and the remainder taken
        // again to stay in 0..n-1. With n = 4, position 0 and delta -1, -1 % 4 is -1 and (4 - 1) %
        // 4 is 3. With position 2 and delta 7, 9 % 4 is 1.
        auto index = (n + (delta + position) % n) % n;

        // Past the first index each try moves by one entry in the step's direction, whatever the
        // size of delta, and at most n entries are tried.
        for (int tries = 0; tries < n; ++tries, index = (n + (index + direction) % n) % n)
        {
            const auto& entry = list[(size_t) index];

            if (! entry.isUser)
            {
                const auto at = presets::factoryIndexOf (entry.name);

                // A factory entry whose name no longer resolves is skipped like an unreadable
                // file.
                if (at < 0)
                    continue;

                return Target { presets::valuesOf (presets::factoryList()[(size_t) at]), entry.name, morvin::PresetBank::factory };
            }

            if (const auto preset = presets::readPresetFile (presets::fileForUserPreset (entry.name)))
                return Target { preset->values, entry.name, morvin::PresetBank::user };
        }

        return std::nullopt;
    }

    //==============================================================================
    presets::PresetInfo PresetSession::describeCurrentPreset()
    {
        const auto current = owner.getIdentity();

        presets::PresetInfo info;
        // Factory "Init" is described as "My preset" so that a save starting from it does not
        // offer the name "Init".
        info.name = current.bank == morvin::PresetBank::factory && current.name == "Init" ? juce::String ("My preset") : current.name;

        if (current.bank == morvin::PresetBank::user)
        {
            if (const auto preset = presets::readPresetFile (presets::fileForUserPreset (current.name)))
                info.meta = preset->meta;
        }
        else if (current.bank == morvin::PresetBank::factory)
        {
            // The test at > 0 leaves out "Init" (index 0) and unknown names (-1), so neither takes
            // metadata from the bank.
            if (const auto at = presets::factoryIndexOf (current.name); at > 0)
            {
                const auto& preset = presets::factoryList()[(size_t) at];
                info.meta.category = preset.category;
                info.meta.tags = preset.tags;
                info.meta.description = preset.description;
            }
        }

        // The values are the live parameters, not the stored preset's, so unsaved edits are
        // included.
        info.values = owner.captureValues();
        return info;
    }

    bool PresetSession::saveToFile (juce::File file)
    {
        // Queued loads are run first so the captured values are those of the preset last asked
        // for.
        owner.runPending();

        // The extension test ignores case, so "a.MORVIN" is kept, while "a.txt" becomes
        // "a.morvin".
        if (! file.getFileExtension().equalsIgnoreCase (".morvin"))
            file = file.withFileExtension (".morvin");

        auto info = describeCurrentPreset();
        // The stored name always follows the file name, whatever describeCurrentPreset chose.
        info.name = file.getFileNameWithoutExtension();

        if (! presets::writePresetFile (file, info))
            return false;

        // A file written into the user library becomes the current user preset. A file written
        // anywhere else leaves the identity unchanged and only tells the editor.
        if (presets::isUserPresetFile (file))
            owner.setIdentity (PresetIdentity { file.getFileNameWithoutExtension(), morvin::PresetBank::user, owner.getIdentity().slot }, true);
        else
            owner.announceChange();

        return true;
    }

    presets::SaveResult PresetSession::saveUserPreset (const juce::String& name, const presets::PresetMeta& meta, bool overwrite)
    {
        owner.runPending();

        presets::PresetInfo info;
        info.name = name;
        info.meta = meta;
        info.values = owner.captureValues();

        juce::String savedName;
        const auto result = presets::saveUserPreset (info, overwrite, savedName);

        if (result == presets::SaveResult::saved)
            owner.setIdentity (PresetIdentity { savedName, morvin::PresetBank::user, owner.getIdentity().slot }, true);

        return result;
    }

    presets::SaveResult PresetSession::saveCurrentUserPreset()
    {
        const auto current = owner.getIdentity();

        // Only a current user preset whose file still reads is rewritten, and its stored metadata
        // is reused. Anything else gets noLegalName without writing.
        if (current.bank == morvin::PresetBank::user)
            if (const auto preset = presets::readPresetFile (presets::fileForUserPreset (current.name)))
                return saveUserPreset (current.name, preset->meta, true);

        return presets::SaveResult::noLegalName;
    }

    bool PresetSession::renameUserPreset (const juce::String& oldName, const juce::String& newName)
    {
        owner.runPending();

        const auto renamed = presets::renameUserPreset (oldName, newName);

        // An empty name from the library means the rename failed. Otherwise the returned name, not
        // newName, is given to the slots and the identity.
        if (renamed.isEmpty())
            return false;

        owner.renameUserSlots (oldName, renamed);

        auto current = owner.getIdentity();

        if (current.bank == morvin::PresetBank::user && current.name == oldName)
            current.name = renamed;

        // The identity is set even when the current preset was not the one renamed, so the editor
        // and host are still told.
        owner.setIdentity (current, true);
        return true;
    }

    bool PresetSession::deleteUserPreset (const juce::String& name)
    {
        owner.runPending();

        if (! presets::deleteUserPreset (name))
            return false;

        auto current = owner.getIdentity();

        // The current state no longer belongs to a library preset.
        if (current.bank == morvin::PresetBank::user && current.name == name)
            current.bank = morvin::PresetBank::file;

        owner.setIdentity (current, true);
        return true;
    }

    bool PresetSession::rewriteUserPresetMeta (const juce::String& name, const presets::PresetMeta& meta)
    {
        const auto written = presets::rewriteMeta (name, meta);
        // The editor is told whether or not the write succeeded.
        owner.announceChange();
        return written;
    }

    //==============================================================================
    int PresetSession::getNumPrograms() const
    {
        // The count includes "Init" at index 0.
        return static_cast<int> (presets::factoryList().size());
    }

    juce::String PresetSession::getProgramName (int index) const
    {
        const auto& list = presets::factoryList();

        if (index < 0 || index >= static_cast<int> (list.size()))
            return {};

        // "Init" has no category, so it is named without the "category - " prefix used for every
        // other program.
        if (index == 0)
            return "Init";

        const auto& preset = list[(size_t) index];
        return preset.category + " - " + preset.name;
    }

    void PresetSession::setCurrentProgram (int index)
    {
        if (index < 0 || index >= getNumPrograms())
            return;

        // Only the latest request is kept: a request not yet taken is overwritten.
        pendingProgram.exchange (index);

        // Another thread (the audio thread among them) only leaves the request: posting a message
        // would take the message queue's lock. The platform's timer carries it out.
        if (onMessageThread())
            takePendingProgram();
    }

    void PresetSession::loadHostProgram (int index)
    {
        const auto& list = presets::factoryList();

        if (index < 0 || index >= static_cast<int> (list.size()))
            return;

        // Host program changes never enter the recent list, and their values are the program's,
        // not the user's edits.
        const auto& preset = list[(size_t) index];
        // askedByHost is passed as true and the recent list is left untouched.
        load (Target { presets::valuesOf (preset), preset.name, morvin::PresetBank::factory }, true);
    }

    int PresetSession::programFor (const PresetIdentity& id) const
    {
        // A host's program list holds only the factory programs: for a user preset or a file the
        // closest it can show is the program it showed last.
        if (id.bank != morvin::PresetBank::factory)
            return program.load();

        // A factory name that no longer resolves gives -1, which is raised to 0, the "Init"
        // program.
        return std::max (0, presets::factoryIndexOf (id.name));
    }

    bool PresetSession::followIdentity (const PresetIdentity& id)
    {
        const auto newProgram = programFor (id);
        // exchange stores and compares in one atomic step. If program is 3 and the identity maps
        // to 3, it returns false; if it maps to 5, program becomes 5 and it returns true.
        return program.exchange (newProgram) != newProgram;
    }

    void PresetSession::takePendingProgram()
    {
        // Swapping in -1 consumes the request, so each request loads at most once, and one
        // arriving after this swap waits for the next call.
        const auto index = pendingProgram.exchange (-1);

        if (index < 0)
            return;

        // While loads wait for their fade, the current program is not yet what was last asked for:
        // a request matching it still loads, behind them, so the latest request always wins.
        const bool loadsWaiting = owner.hasQueuedActions();

        // A user preset or a file leaves the host showing the last factory program: asking for that
        // one then loads it.
        const auto current = owner.getIdentity();
        // A factory name that no longer resolves also gives -1, so any request then loads.
        const auto loaded = current.bank == morvin::PresetBank::factory ? presets::factoryIndexOf (current.name) : -1;

        if (loadsWaiting || index != loaded)
            loadHostProgram (index);
    }

} // namespace sundrel
