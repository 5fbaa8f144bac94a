// Preset loading, stepping, the user preset wrappers and the host programs.

#include "state/FactoryBank.h"
#include "state/Platform.h"
#include "state/PresetFile.h"
#include "state/PresetLists.h"
#include "state/PresetValues.h"
#include "state/UserPresetLibrary.h"

namespace sundrel
{

namespace
{
    // True only when a message manager exists and the caller is running on its thread.
    bool onMessageThread()
    {
        return juce::MessageManager::existsAndIsCurrentThread();
    }

    // isUser keeps a user file and a factory preset with the same name apart, both in the list and
    // when finding the current position.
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
        // When hidden presets are shown the exclusion list is empty, so every factory entry stays
        // in the list.
        const auto hidden = presets::getShowHidden() ? juce::StringArray() : presets::getHidden();

        for (const auto& preset : presets::factoryList())
            if (! hidden.contains (preset.name))
                list.push_back ({ false, preset.name });

        for (const auto& file : presets::listUserPresetFiles())
            list.push_back ({ true, file.getFileNameWithoutExtension() });

        return list;
    }
}

//==============================================================================
void Platform::load (const Target& target, bool askedByHost)
{
    // A load fades only when at least one parameter would change; loading the values already in
    // place switches without a fade.
    const bool fade = presets::countChangedParameters (parameterTree, target.values) > 0;
    perform ([this, target, askedByHost] { applyLoad (target, askedByHost); }, fade);
}

void Platform::applyLoad (const Target& target, bool askedByHost)
{
    // The active slot is kept, so a load replaces what the current A/B slot holds instead of
    // switching slots; the "Preset: " label makes undoing it fade.
    applyState (target.values, Identity { target.name, target.bank, getActiveSlot() }, "Preset: " + target.name, askedByHost);
}

bool Platform::loadFactory (int index, bool addToRecent)
{
    const auto& list = presets::factoryList();

    // An out-of-range index, including a negative one from factoryIndexOf for an unknown name,
    // returns false and loads nothing.
    if (index < 0 || index >= static_cast<int> (list.size()))
        return false;

    const auto& preset = list[(size_t) index];
    load (Target { presets::valuesOf (preset), preset.name, morvin::PresetBank::factory });

    // Entry 0, listed first as Init, never enters the recent list; loadInit also passes false.
    if (addToRecent && index > 0)
        presets::addRecent (false, preset.name);

    return true;
}

bool Platform::loadFactoryByName (const juce::String& name)
{
    return loadFactory (presets::factoryIndexOf (name), true);
}

void Platform::loadInit()
{
    loadFactory (0, false);
}

bool Platform::loadFile (const juce::File& file)
{
    // An unreadable file returns false and leaves the state unchanged.
    const auto preset = presets::readPresetFile (file);

    if (! preset.has_value())
        return false;

    const bool isUser = presets::isUserPresetFile (file);
    const auto storedName = preset->name.trim();
    // A library file is named by its file name; any other file uses its stored name unless that is
    // blank after trimming, e.g. "Pad.morvin" storing only spaces loads as "Pad".
    const auto name = isUser || storedName.isEmpty() ? file.getFileNameWithoutExtension() : storedName;

    load (Target { preset->values, name, isUser ? morvin::PresetBank::user : morvin::PresetBank::file });

    if (isUser)
        presets::addRecent (true, name);

    return true;
}

bool Platform::loadUserPreset (const juce::String& name)
{
    if (name.isEmpty())
        return false;

    return loadFile (presets::fileForUserPreset (name));
}

//==============================================================================
void Platform::step (int delta)
{
    perform ([this, delta]
             {
                 const auto target = findStepTarget (delta);

                 if (! target.has_value())
                     return;

                 // No change count here: a step fades even to an identical preset.
                 applyLoad (*target, false);

                 // Only the factory Init is kept out of the recent list; a user preset named Init
                 // is still added.
                 if (target->bank == morvin::PresetBank::user || target->name != "Init")
                     presets::addRecent (target->bank == morvin::PresetBank::user, target->name);
             },
             true);
}

std::optional<Platform::Target> Platform::findStepTarget (int delta)
{
    const auto list = visibleList();
    const auto n = static_cast<int> (list.size());

    if (n == 0 || delta == 0)
        return std::nullopt;

    const auto current = getIdentity();
    const bool currentIsUser = current.bank == morvin::PresetBank::user;
    // When the current identity is not in the visible list, a step forward lands on the first
    // entry and a step back on the last. The search runs from the end, so the last matching entry
    // counts.
    int position = delta > 0 ? -1 : 0;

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
    // Adding n keeps a negative remainder in range: with n = 5, position 0 and delta -1 gives (5 +
    // -1) % 5 = 4; position 4 and delta 1 gives (5 + 0) % 5 = 0, wrapping to the first entry.
    auto index = (n + (delta + position) % n) % n;

    // tries is bounded by n, so each entry is tried at most once before giving up.
    for (int tries = 0; tries < n; ++tries, index = (n + (index + direction) % n) % n)
    {
        const auto& entry = list[(size_t) index];

        if (! entry.isUser)
        {
            const auto at = presets::factoryIndexOf (entry.name);

            // A factory entry whose name no longer resolves is stepped over like an unreadable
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
presets::PresetInfo Platform::describeCurrentPreset()
{
    const auto current = getIdentity();

    presets::PresetInfo info;
    // The factory Init is described as "My preset"; every other identity keeps its own name.
    info.name = current.bank == morvin::PresetBank::factory && current.name == "Init" ? juce::String ("My preset") : current.name;

    if (current.bank == morvin::PresetBank::user)
    {
        if (const auto preset = presets::readPresetFile (presets::fileForUserPreset (current.name)))
            info.meta = preset->meta;
    }
    else if (current.bank == morvin::PresetBank::factory)
    {
        // at > 0 leaves out Init at index 0 and unknown names, so those get no category, tags or
        // description; a preset from an outside file gets none either.
        if (const auto at = presets::factoryIndexOf (current.name); at > 0)
        {
            const auto& preset = presets::factoryList()[(size_t) at];
            info.meta.category = preset.category;
            info.meta.tags = preset.tags;
            info.meta.description = preset.description;
        }
    }

    info.values = presets::captureValues (parameterTree);
    return info;
}

bool Platform::saveToFile (juce::File file)
{
    runPending();

    // Any other extension is replaced, e.g. "Lead.txt" is saved as "Lead.morvin".
    if (! file.getFileExtension().equalsIgnoreCase (".morvin"))
        file = file.withFileExtension (".morvin");

    auto info = describeCurrentPreset();
    // The name written into the file follows the file name, not the current identity.
    info.name = file.getFileNameWithoutExtension();

    if (! presets::writePresetFile (file, info))
        return false;

    // Saving into the user library makes the file the current user preset; saving elsewhere keeps
    // the identity and only notifies listeners.
    if (presets::isUserPresetFile (file))
        setIdentity (Identity { file.getFileNameWithoutExtension(), morvin::PresetBank::user, getActiveSlot() }, true);
    else
        sendChangeMessage();

    return true;
}

presets::SaveResult Platform::saveUserPreset (const juce::String& name, const presets::PresetMeta& meta, bool overwrite)
{
    runPending();

    presets::PresetInfo info;
    info.name = name;
    info.meta = meta;
    info.values = presets::captureValues (parameterTree);

    juce::String savedName;
    // The library fills savedName with the name it actually saved under, and the identity takes
    // that name, not the requested one.
    const auto result = presets::saveUserPreset (info, overwrite, savedName);

    if (result == presets::SaveResult::saved)
        setIdentity (Identity { savedName, morvin::PresetBank::user, getActiveSlot() }, true);

    return result;
}

presets::SaveResult Platform::saveCurrentUserPreset()
{
    const auto current = getIdentity();

    // Only a user preset whose file still reads can be saved over, keeping its meta; anything else
    // returns noLegalName.
    if (current.bank == morvin::PresetBank::user)
        if (const auto preset = presets::readPresetFile (presets::fileForUserPreset (current.name)))
            return saveUserPreset (current.name, preset->meta, true);

    return presets::SaveResult::noLegalName;
}

bool Platform::renameUserPreset (const juce::String& oldName, const juce::String& newName)
{
    runPending();

    const auto renamed = presets::renameUserPreset (oldName, newName);

    // An empty result means the rename failed; otherwise it is the name the file ended up with.
    if (renamed.isEmpty())
        return false;

    {
        const juce::ScopedLock sl (lock);

        // A/B slots holding the old user preset are renamed too, so switching slots keeps the new
        // name.
        for (auto& slot : abSlots)
            if (slot.filled && slot.bank == morvin::PresetBank::user && slot.name == oldName)
                slot.name = renamed;
    }

    auto current = getIdentity();

    if (current.bank == morvin::PresetBank::user && current.name == oldName)
        current.name = renamed;

    setIdentity (current, true);
    return true;
}

bool Platform::deleteUserPreset (const juce::String& name)
{
    runPending();

    if (! presets::deleteUserPreset (name))
        return false;

    auto current = getIdentity();

    // The current state no longer belongs to a library preset.
    if (current.bank == morvin::PresetBank::user && current.name == name)
        current.bank = morvin::PresetBank::file;

    setIdentity (current, true);
    return true;
}

bool Platform::rewriteUserPresetMeta (const juce::String& name, const presets::PresetMeta& meta)
{
    const auto written = presets::rewriteMeta (name, meta);
    // Listeners are notified whether or not the write succeeded.
    sendChangeMessage();
    return written;
}

//==============================================================================
int Platform::getNumPrograms() const
{
    // The host sees every factory entry as a program, Init included, and no user presets.
    return static_cast<int> (presets::factoryList().size());
}

juce::String Platform::getProgramName (int index) const
{
    const auto& list = presets::factoryList();

    if (index < 0 || index >= static_cast<int> (list.size()))
        return {};

    // Entry 0 is shown as "Init" without a category; every other entry as "category - name".
    if (index == 0)
        return "Init";

    const auto& preset = list[(size_t) index];
    return preset.category + " - " + preset.name;
}

void Platform::setCurrentProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;

    // exchange overwrites any earlier request not yet carried out, so only the latest index is
    // loaded.
    pendingProgram.exchange (index);

    // Another thread (the audio thread among them) only leaves the request: posting a message
    // would take the message queue's lock. The platform's timer carries it out.
    if (onMessageThread())
        takePendingProgram();
}

void Platform::loadHostProgram (int index)
{
    const auto& list = presets::factoryList();

    if (index < 0 || index >= static_cast<int> (list.size()))
        return;

    // Host program changes never enter the recent list, and their values are the program's,
    // not the user's edits.
    const auto& preset = list[(size_t) index];
    // Passing true marks the load as asked for by the host, which applyState receives as
    // askedByHost.
    load (Target { presets::valuesOf (preset), preset.name, morvin::PresetBank::factory }, true);
}

int Platform::programFor (const Identity& id) const
{
    // A host's program list holds only the factory programs: for a user preset or a file the
    // closest it can show is the program it showed last.
    if (id.bank != morvin::PresetBank::factory)
        return program.load();

    // A factory name that is not found maps to program 0.
    return std::max (0, presets::factoryIndexOf (id.name));
}

int Platform::factoryProgramOf (const Identity& id) const
{
    // Any identity outside the factory bank gives -1, as does a factory name that is not found.
    return id.bank == morvin::PresetBank::factory ? presets::factoryIndexOf (id.name) : -1;
}

} // namespace sundrel
