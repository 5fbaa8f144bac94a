#include "state/Platform.h"

#include "services/Log.h"
#include "state/FactoryBank.h"

#include <algorithm>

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

    bool onMessageThread()
    {
        return juce::MessageManager::existsAndIsCurrentThread();
    }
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
    bypassValue = parameterTree.getRawParameterValue ("bypass");

    processor.addListener (this);
    undoManager.clearUndoHistory();
    startTimer (normalTimerMs);
}

Platform::~Platform()
{
    stopTimer();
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

    if (! inactive)
    {
        gate.snapshotRequested = gate.requested.load();
        gate.snapshotDone = gate.done.load();
        gate.snapshotValid = true;
        return;
    }

    // An inactive block passes its input through unchanged, so there is nothing to fade: a
    // pending request is acknowledged at once.
    gate.snapshotValid = false;
    const auto req = gate.requested.load();

    if (req == gate.done.load() || req == gate.abandoned.load())
    {
        gate.gain = 1.0f;
        gate.silentSamples = 0;
    }
    else
    {
        gate.gain = 0.0f;
        gate.silent.store (req);
        gate.silentSamples = 0;
    }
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
        wantedGeneration = gate.requested.fetch_add (1) + 1;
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
        gate.done.store (wantedGeneration);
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

void Platform::timerCallback()
{
    // Host program changes from threads that must not post messages wait here.
    if (pendingProgram.load() >= 0)
        takePendingProgram();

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
        const bool keepWaiting = isBehind (gate.silent.load(), wantedGeneration)
                                 && isAudioRunning()
                                 && nowMs() - fadeRequestMs <= timeoutMs;

        if (! keepWaiting)
            runPending();
    }
}

void Platform::takePendingProgram()
{
    const auto index = pendingProgram.exchange (-1);

    if (index >= 0 && index != program.load())
        loadHostProgram (index);
}

//==============================================================================
void Platform::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int)
{
    gestureDepth.fetch_add (1);

    // `applying` belongs to the message thread; beginTransaction acts only there anyway.
    if (onMessageThread() && ! applying)
        beginTransaction();
}

void Platform::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int)
{
    auto depth = gestureDepth.load();
    while (depth > 0 && ! gestureDepth.compare_exchange_weak (depth, depth - 1))
    {
    }

    if (onMessageThread() && ! applying)
        beginTransaction();
}

void Platform::beginTransaction()
{
    if (! onMessageThread())
        return;

    // Copying the state flushes parameter values not yet written to the tree, so those edits
    // land in the transaction that is closing.
    [[maybe_unused]] const auto flushed = parameterTree.copyState();
    undoManager.beginNewTransaction();
}

//==============================================================================
void Platform::setIdentity (const Identity& newIdentity, bool notifyHost)
{
    {
        const juce::ScopedLock sl (lock);
        identity = newIdentity;
    }

    const auto newProgram = programFor (newIdentity);
    const auto oldProgram = program.exchange (newProgram);

    sendChangeMessage();

    if (notifyHost && oldProgram != newProgram)
        processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails {}.withProgramChanged (true));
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

int Platform::getPresetBank() const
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

} // namespace sundrel
