#pragma once

#include "engine/dsp/Codes.h"
#include "state/PresetIdentity.h"
#include "state/PresetInfo.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <optional>

namespace sundrel
{

    /** The preset session: the operations that change which preset is current (loading a factory
        preset, a user preset or a ".morvin" file, stepping through the visible list, saving,
        renaming, deleting and re-describing user presets) and the factory presets as the host's
        programs.

        It holds neither the parameters nor the identity: it reaches them through the Owner it is
        given, which applies a whole state as one undo step behind its output fade. What it holds is
        the program the host shows and the program a host asked for last.

        Threads: the host program calls (getNumPrograms, getCurrentProgram, getProgramName,
        setCurrentProgram, hasPendingProgram, dropPendingProgram, followIdentity) may come from any
        thread and touch only atomics and the factory list, which never changes. Everything else runs
        on the message thread. */
    class PresetSession
    {
    public:
        /** What a preset load applies: plain parameter values keyed by id, name and bank. */
        struct Target
        {
            juce::NamedValueSet values;
            juce::String name;
            morvin::PresetBank bank = morvin::PresetBank::factory;
        };

        /** What the session is given of the rest of the state: the identity, the action queue, the
            whole-state apply and the current parameter values. */
        class Owner
        {
        public:
            virtual ~Owner() = default;

            /** Any thread. */
            virtual PresetIdentity getIdentity() const = 0;

            /** Any thread: stores the identity and tells the editor; tells the host when notifyHost
                is set and its program changed (the owner calls followIdentity). */
            virtual void setIdentity (const PresetIdentity& identity, bool notifyHost) = 0;

            /** Message thread: tells the editor that what it shows of the current preset may have
                changed, without changing the identity. */
            virtual void announceChange() = 0;

            /** Message thread: runs the action now, or queues it behind an output fade. */
            virtual void perform (std::function<void()> action, bool fade) = 0;

            /** Message thread: runs every queued action in order. */
            virtual void runPending() = 0;

            /** Any thread: whether actions wait in the queue. */
            virtual bool hasQueuedActions() const = 0;

            /** Message thread: sets the values and the identity as one undo step named label. */
            virtual void applyState (const juce::NamedValueSet& values, const PresetIdentity& identity,
                                     const juce::String& label, bool askedByHost) = 0;

            /** Message thread: how many preset parameters the values would change. */
            virtual int countChangedParameters (const juce::NamedValueSet& values) = 0;

            /** Message thread: the current plain value of every preset parameter. */
            virtual juce::NamedValueSet captureValues() = 0;

            /** Message thread: the A/B slots that hold the user preset oldName take newName. */
            virtual void renameUserSlots (const juce::String& oldName, const juce::String& newName) = 0;
        };

        /** The owner outlives the session. */
        explicit PresetSession (Owner& owner);

        //==============================================================================
        /** Factory list entry index ("Init" is 0); false when out of range. */
        bool loadFactory (int index, bool addToRecent);
        bool loadFactoryByName (const juce::String& name);
        void loadInit();

        /** A ".morvin" file; false when it cannot be read. */
        bool loadFile (const juce::File& file);

        /** The user preset of that name; false when it cannot be read. */
        bool loadUserPreset (const juce::String& name);

        /** The next (+1) or previous (-1) preset of the visible list, wrapping at both ends; user
            preset files that cannot be read are stepped over. */
        void step (int delta);

        /** The current state described as a preset. */
        presets::PresetInfo describeCurrentPreset();

        /** Writes the current state as a ".morvin" file (the extension is forced). A write that
            fails changes nothing. */
        bool saveToFile (juce::File file);

        /** Stores the current state as a user preset; returns the library's result. Only a preset
            saved becomes the current one. */
        morvin::SaveResult saveUserPreset (const juce::String& name, const presets::PresetMeta& meta, bool overwrite);

        /** Rewrites the current user preset in place; noLegalName when it is none. */
        morvin::SaveResult saveCurrentUserPreset();

        bool renameUserPreset (const juce::String& oldName, const juce::String& newName);
        bool deleteUserPreset (const juce::String& name);
        bool rewriteUserPresetMeta (const juce::String& name, const presets::PresetMeta& meta);

        //==============================================================================
        /** Host programs: "Init" and then the factory bank. The current program is the factory
            index of the current preset; a user preset or a file leaves it at the last factory
            program, since a host's program list has no entry for them. */
        int getNumPrograms() const;
        int getCurrentProgram() const noexcept { return program.load(); }
        juce::String getProgramName (int index) const;

        /** Any thread: leaves a request for a factory program (only the latest counts), carried out
            at once on the message thread. Out-of-range indices are ignored. */
        void setCurrentProgram (int index);

        /** Any thread: whether a host's program request waits for the message thread. */
        bool hasPendingProgram() const noexcept { return pendingProgram.load() >= 0; }

        /** Message thread: loads the program a host asked for, unless it is the one already loaded. */
        void takePendingProgram();

        /** Any thread: forgets a waiting program request (a whole state read replaces it). */
        void dropPendingProgram() noexcept { pendingProgram.store (-1); }

        /** Any thread: the host's program follows the identity; true when it changed. */
        bool followIdentity (const PresetIdentity& identity);

    private:
        void load (const Target& target, bool askedByHost = false);
        void applyLoad (const Target& target, bool askedByHost);
        void loadHostProgram (int index);
        std::optional<Target> findStepTarget (int delta);
        int programFor (const PresetIdentity& id) const;

        Owner& owner;
        std::atomic<int> program { 0 };
        std::atomic<int> pendingProgram { -1 };

        JUCE_DECLARE_NON_COPYABLE (PresetSession)
    };

} // namespace sundrel
