#include "state/Platform.h"

#include "engine/ParameterIds.h"
#include "services/Log.h"
#include "state/FactoryBank.h"
#include "state/PlatformTree.h"
#include "state/PresetValues.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sundrel
{

    namespace
    {
        class SystemClock final : public MillisecondClock
        {
        public:
            constexpr SystemClock() = default;

            double nowMs() const noexcept override
            {
                return juce::Time::getMillisecondCounterHiRes();
            }
        };

        // Constant-initialised, so the audio thread never meets a first-use guard.
        constinit const SystemClock systemClock;

        using platformTree::idProperty;
        using platformTree::onMessageThread;
        using platformTree::valueProperty;
    }

    const MillisecondClock& MillisecondClock::system() noexcept
    {
        return systemClock;
    }

    //==============================================================================
    Platform::Platform (juce::AudioProcessor& processorToUse,
                        juce::AudioProcessorValueTreeState& parameterTreeToUse,
                        juce::UndoManager& undoManagerToUse)
        : processor (processorToUse),
          parameterTree (parameterTreeToUse),
          undoManager (undoManagerToUse),
          stateType (parameterTreeToUse.state.getType()),
          midiLearn (processorToUse)
    {
        bypassValue = parameterTree.getRawParameterValue (morvin::idText (morvin::Param::bypass));

        const auto& parameters = processor.getParameters();
        stepStartsAt.assign (static_cast<size_t> (parameters.size()), false);
        lastFiniteValues = std::make_unique<std::atomic<float>[]> (static_cast<size_t> (parameters.size()));

        for (int i = 0; i < parameters.size(); ++i)
            lastFiniteValues[static_cast<size_t> (i)].store (parameters[i]->getValue());

        processor.addListener (this);
        parameterTree.state.addListener (this);
        undoManager.clearUndoHistory();
        startTimer (normalTimerMs);
    }

    Platform::~Platform()
    {
        stopTimer();
        parameterTree.state.removeListener (this);
        processor.removeListener (this);
        undoManager.clearUndoHistory();
    }

    //==============================================================================
    void Platform::beginBlock (const juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, bool inactive) noexcept
    {
        // Bypassed blocks are scanned too, so a controller learned while bypassed is not lost.
        midiLearn.scanMidi (midi);

        blockInactive.store (inactive, std::memory_order_relaxed);

        const auto sampleRate = processor.getSampleRate();
        blockMs.store (sampleRate > 0.0 ? buffer.getNumSamples() * 1000.0 / sampleRate : 0.0,
                       std::memory_order_relaxed);
        blockStartMs.store (nowMs(), std::memory_order_relaxed);

        // An inactive block passes its input through unchanged, so there is nothing to fade.
        if (inactive)
            gate.settleBypassed();
        else
            gate.beginBlock();
    }

    void Platform::applyOutputGate (juce::AudioBuffer<float>& buffer, double holdMs) noexcept
    {
        if (blockInactive.load (std::memory_order_relaxed))
            return;

        const auto outputs = processor.getBusCount (false) > 0 ? processor.getChannelCountOfBus (false, 0) : 0;
        const auto n = std::min (buffer.getNumChannels(), outputs);

        if (n <= 0)
            return;

        gate.process (buffer.getArrayOfWritePointers(), n, buffer.getNumSamples(),
                      processor.getSampleRate(), holdMs);
    }

    bool Platform::isAudioRunning() const
    {
        if (processor.isNonRealtime() || blockInactive.load (std::memory_order_relaxed))
            return false;

        if (bypassValue != nullptr && bypassValue->load (std::memory_order_relaxed) >= 0.5f)
            return false;

        const auto sinceBlock = nowMs() - blockStartMs.load (std::memory_order_relaxed);
        return sinceBlock < std::max (4.0 * blockMs.load (std::memory_order_relaxed), 100.0);
    }

    //==============================================================================
    void Platform::perform (std::function<void()> action, bool fade)
    {
        bool queued = false;

        {
            const juce::ScopedLock sl (lock);

            if (! queue.empty() || (fade && isAudioRunning()))
            {
                queue.push_back (std::move (action));
                queued = true;
            }
        }

        if (! queued)
        {
            runAction (action);
            return;
        }

        // Actions queued while a fade is awaited join that fade.
        if (fadePending)
            return;

        if (isAudioRunning())
        {
            wantedGeneration = gate.request();
            fadePending = true;
            fadeRequestMs = nowMs();
            startTimer (fadeTimerMs);
            return;
        }

        // Audio stopped between the two tests: nothing will fade.
        runPending();
    }

    void Platform::runPending()
    {
        completeRestore();

        for (;;)
        {
            std::function<void()> action;

            {
                const juce::ScopedLock sl (lock);

                if (queue.empty())
                    break;

                action = std::move (queue.front());
                queue.pop_front();
            }

            runAction (action);
        }

        if (fadePending)
        {
            gate.complete (wantedGeneration);
            fadePending = false;
            startTimer (normalTimerMs);
        }
    }

    void Platform::runAction (const std::function<void()>& action)
    {
        // A failing action must not unwind into the host's message loop or strand the actions
        // behind it: it is reported and dropped.
        juce::String failure;

        try
        {
            if (action)
                action();
            return;
        }
        catch (const std::exception& e)
        {
            failure = e.what();
        }
        catch (...)
        {
            failure = "unknown exception";
        }

        const auto message = "A state action failed: " + failure;
        zarn::log::write (message);

        if (onActionFailed)
            onActionFailed (message);
    }

    void Platform::setTickedByOwner (bool ticked)
    {
        tickedByOwner = ticked;

        // A fade keeps its quick timer either way; it hands over or resumes the normal pace at its end.
        if (fadePending)
            return;

        if (ticked)
            stopTimer();
        else
            startTimer (normalTimerMs);
    }

    void Platform::timerCallback()
    {
        // A state read on a host thread is completed here, before anything else touches the tree.
        completeRestore();

        // A gesture's undo step closes once the gesture has ended and its last values are flushed.
        // While another gesture is open, that gesture's first change closes it instead.
        if (stepEndDue)
        {
            if (gestureDepth.load() == 0)
                beginTransaction();
            else
                stepEndDue = false;
        }

        // Host program changes from threads that must not post messages wait here.
        if (session.hasPendingProgram())
            session.takePendingProgram();

        {
            const juce::ScopedValueSetter<bool> applyingNow (applying, true);
            midiLearn.applyPending();
        }

        // Long runs of gesture-less automation or MIDI control become undo steps of bounded size.
        if (gestureDepth.load() == 0 && ! fadePending
            && undoManager.getNumActionsInCurrentTransaction() >= maxActionsPerTransaction)
            undoManager.beginNewTransaction();

        if (fadePending)
        {
            const auto timeoutMs = std::max (3.0 * blockMs.load (std::memory_order_relaxed) + 5.0, 200.0);
            const bool keepWaiting = ! gate.isSilentFor (wantedGeneration)
                                     && isAudioRunning()
                                     && nowMs() - fadeRequestMs <= timeoutMs;

            if (! keepWaiting)
                runPending();
        }

        // While the owner does the ticks, the own timer is only wanted for a fade.
        if (tickedByOwner && ! fadePending && isTimerRunning())
            stopTimer();
    }

    //==============================================================================
    void Platform::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
    {
        gestureDepth.fetch_add (1);

        // The framework holds the parameter's listener lock here, so neither the tree (whose lock a
        // state swap holds while it notifies parameters) nor the undo manager is touched: the
        // gesture's step opens when its first change reaches the tree (valueTreePropertyChanged).
        // `applying` and the marks belong to the message thread.
        if (onMessageThread() && ! applying && juce::isPositiveAndBelow (index, static_cast<int> (stepStartsAt.size())))
            stepStartsAt[static_cast<size_t> (index)] = true;
    }

    void Platform::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int)
    {
        auto depth = gestureDepth.load();
        while (depth > 0 && ! gestureDepth.compare_exchange_weak (depth, depth - 1))
        {
        }

        // Closed by the timer's next tick, once the gesture's last values have been flushed.
        if (onMessageThread() && ! applying)
            stepEndDue = true;
    }

    void Platform::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
    {
        // Only changes the parameter tree records for undo open a gesture's step: not the platform's
        // own writes, not an undo or redo replaying the tree.
        if (applying || undoManager.isPerformingUndoRedo() || property != valueProperty
            || tree.getParent() != parameterTree.state)
            return;

        const auto index = midiLearn.indexOf (tree.getProperty (idProperty).toString());

        if (index < 0 || ! stepStartsAt[static_cast<size_t> (index)])
            return;

        // Called from inside the undo manager's perform, before it stores the change: the change is
        // the first of the new step.
        stepStartsAt[static_cast<size_t> (index)] = false;
        undoManager.beginNewTransaction();
    }

    void Platform::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
    {
        if (! juce::isPositiveAndBelow (index, processor.getParameters().size()))
            return;

        auto& lastFinite = lastFiniteValues[static_cast<size_t> (index)];

        if (std::isfinite (newValue))
        {
            lastFinite.store (newValue, std::memory_order_relaxed);
            return;
        }

        // The parameter already holds the bad value; putting the last good one back notifies every
        // listener again (this one included, with a finite value), so the tree's copy follows.
        processor.getParameters()[index]->setValueNotifyingHost (lastFinite.load (std::memory_order_relaxed));
    }

    void Platform::beginTransaction()
    {
        if (! onMessageThread())
            return;

        completeRestore();

        // Copying the state flushes parameter values not yet written to the tree, so those edits
        // land in the transaction that is closing.
        [[maybe_unused]] const auto flushed = parameterTree.copyState();
        undoManager.beginNewTransaction();

        std::fill (stepStartsAt.begin(), stepStartsAt.end(), false);
        stepEndDue = false;
    }

    //==============================================================================
    void Platform::setIdentity (const Identity& newIdentity, bool notifyHost)
    {
        {
            const juce::ScopedLock sl (lock);
            identity = newIdentity;
        }

        const auto programChanged = session.followIdentity (newIdentity);

        sendChangeMessage();

        if (! notifyHost || ! programChanged)
            return;

        // A host takes parameter changes that reach it after a program change for edits of that
        // program; while a whole state is set, the notice follows the parameters.
        if (holdingProgramNotice && onMessageThread())
            programNoticeDue = true;
        else
            tellHostProgramChanged();
    }

    void Platform::tellHostProgramChanged()
    {
        processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails {}.withProgramChanged (true));

        if (onMessageThread())
            hostProgramNotice.programChanged (session.getCurrentProgram());
    }

    Platform::ProgramNoticeHold::ProgramNoticeHold (Platform& owner)
        : platform (owner), outermost (! owner.holdingProgramNotice)
    {
        jassert (onMessageThread());
        platform.holdingProgramNotice = true;
    }

    Platform::ProgramNoticeHold::~ProgramNoticeHold()
    {
        if (! outermost)
            return;

        platform.holdingProgramNotice = false;

        if (std::exchange (platform.programNoticeDue, false))
            platform.tellHostProgramChanged();
    }

    Platform::Identity Platform::getIdentity() const
    {
        const juce::ScopedLock sl (lock);
        return identity;
    }

    juce::String Platform::getPresetName() const
    {
        const juce::ScopedLock sl (lock);
        return identity.name;
    }

    morvin::PresetBank Platform::getPresetBank() const
    {
        const juce::ScopedLock sl (lock);
        return identity.bank;
    }

    int Platform::getActiveSlot() const
    {
        const juce::ScopedLock sl (lock);
        return identity.slot;
    }

    void Platform::setUiScale (float scale)
    {
        uiScale.exchange (scale > 0.0f ? std::clamp (scale, 0.75f, 2.0f) : 0.0f);
    }

    //==============================================================================
    void Platform::applyState (const juce::NamedValueSet& values, const Identity& newIdentity, const juce::String& label,
                               bool askedByHost)
    {
        history.applyState (values, newIdentity, label, askedByHost);
    }

    void Platform::syncTreeFromParameters()
    {
        const juce::ScopedValueSetter<bool> applyingNow (applying, true);
        writeParameterValues (parameterTree.state);
    }

    void Platform::writeParameterValues (juce::ValueTree& state) const
    {
        for (auto* p : processor.getParameters())
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);

            if (parameter == nullptr)
                continue;

            auto child = state.getChildWithProperty (idProperty, parameter->getParameterID());

            if (! child.isValid())
                continue;

            const auto plain = parameter->convertFrom0to1 (parameter->getValue());
            const auto* stored = child.getPropertyPointer (valueProperty);

            // A stored value the parameter holds keeps its text.
            if (stored == nullptr || ! juce::approximatelyEqual (static_cast<float> (*stored), plain))
                child.setProperty (valueProperty, static_cast<double> (plain), nullptr);
        }
    }

    void Platform::undo()
    {
        history.undo();
    }

    void Platform::redo()
    {
        history.redo();
    }

    void Platform::selectSlot (int slot)
    {
        history.selectSlot (slot);
    }

    void Platform::copySlotToOther()
    {
        history.copySlotToOther();
    }

    Platform::Slot Platform::captureSlot()
    {
        return history.captureSlot();
    }

    juce::String Platform::copyLabel() const
    {
        return history.copyLabel();
    }

    //==============================================================================
    bool Platform::loadFactory (int index, bool addToRecent)
    {
        return session.loadFactory (index, addToRecent);
    }

    bool Platform::loadFactoryByName (const juce::String& name)
    {
        return session.loadFactoryByName (name);
    }

    void Platform::loadInit()
    {
        session.loadInit();
    }

    bool Platform::loadFile (const juce::File& file)
    {
        return session.loadFile (file);
    }

    bool Platform::loadUserPreset (const juce::String& name)
    {
        return session.loadUserPreset (name);
    }

    void Platform::step (int delta)
    {
        session.step (delta);
    }

    presets::PresetInfo Platform::describeCurrentPreset()
    {
        return session.describeCurrentPreset();
    }

    bool Platform::saveToFile (juce::File file)
    {
        return session.saveToFile (std::move (file));
    }

    morvin::SaveResult Platform::saveCurrentUserPreset()
    {
        return session.saveCurrentUserPreset();
    }

    bool Platform::deleteUserPreset (const juce::String& name)
    {
        return session.deleteUserPreset (name);
    }

    int Platform::getNumPrograms() const
    {
        return session.getNumPrograms();
    }

    juce::String Platform::getProgramName (int index) const
    {
        return session.getProgramName (index);
    }

    void Platform::setCurrentProgram (int index)
    {
        session.setCurrentProgram (index);
    }

    morvin::SaveResult Platform::saveUserPreset (const juce::String& name, const presets::PresetMeta& meta, bool overwrite)
    {
        return session.saveUserPreset (name, meta, overwrite);
    }

    bool Platform::renameUserPreset (const juce::String& oldName, const juce::String& newName)
    {
        return session.renameUserPreset (oldName, newName);
    }

    bool Platform::rewriteUserPresetMeta (const juce::String& name, const presets::PresetMeta& meta)
    {
        return session.rewriteUserPresetMeta (name, meta);
    }

    //==============================================================================
    Platform::Identity Platform::Parts::getIdentity() const
    {
        return platform.getIdentity();
    }

    void Platform::Parts::announceChange()
    {
        platform.sendChangeMessage();
    }

    void Platform::Parts::runPending()
    {
        platform.runPending();
    }

    void Platform::Parts::beginTransaction()
    {
        platform.beginTransaction();
    }

    void Platform::Parts::syncTreeFromParameters()
    {
        platform.syncTreeFromParameters();
    }

    void Platform::Parts::setIdentity (const Identity& newIdentity, bool notifyHost)
    {
        platform.setIdentity (newIdentity, notifyHost);
    }

    void Platform::Parts::perform (std::function<void()> action, bool fade)
    {
        platform.perform (std::move (action), fade);
    }

    bool Platform::Parts::hasQueuedActions() const
    {
        const juce::ScopedLock sl (platform.lock);
        return ! platform.queue.empty();
    }

    void Platform::Parts::applyState (const juce::NamedValueSet& values, const Identity& newIdentity,
                                      const juce::String& label, bool askedByHost)
    {
        platform.applyState (values, newIdentity, label, askedByHost);
    }

    int Platform::Parts::countChangedParameters (const juce::NamedValueSet& values)
    {
        return presets::countChangedParameters (platform.parameterTree, values);
    }

    juce::NamedValueSet Platform::Parts::captureValues()
    {
        return presets::captureValues (platform.parameterTree);
    }

    void Platform::Parts::renameUserSlots (const juce::String& oldName, const juce::String& newName)
    {
        platform.history.renameUserSlots (oldName, newName);
    }

    void Platform::Parts::holdingProgramNotice (const std::function<void()>& body)
    {
        const ProgramNoticeHold hold (platform);
        body();
    }

    void Platform::Parts::applying (const std::function<void()>& body)
    {
        const juce::ScopedValueSetter<bool> applyingNow (platform.applying, true);
        body();
    }

    void Platform::Parts::applyValues (const juce::NamedValueSet& values, bool inGestures)
    {
        presets::applyValues (platform.parameterTree, values, inGestures);
    }

} // namespace sundrel
