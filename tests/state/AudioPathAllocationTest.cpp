/*
 * Checks that the audio callback path never touches the heap. The first test confirms that the
 * scoped counter really sees a single `new`. The second runs processBlock and processBlockBypassed
 * through a MIDI learn, a gate fade, silence, done and fade-in sequence, and a bypass
 * acknowledgement, and the counted total over the whole sequence must not grow. The third runs
 * long system exclusive messages mixed with notes and a controller through both paths, counting
 * only inside the processing calls.
 */
#include "tests/state/PlatformFixture.h"

#include "tests/support/AllocationCounter.h"

using morvin::test::ScopedAllocationCounter;
using morvin::test::totalAllocations;

namespace
{
    // A volatile global target means the store of the new pointer cannot be dropped as unused, so
    // the allocation really happens and the counter has something to see.
    void* volatile sink = nullptr;
}

// Proves the counter is live, so that a zero in the later tests means no allocation rather than a
// counter that sees nothing.
TEST (AudioPathAllocation, TheCounterSeesAnAllocation)
{
    std::size_t seen = 0;
    {
        ScopedAllocationCounter counter;
        sink = new int (7);
        // Read while the counter is still in scope; the matching delete comes after the scope
        // ends, so only the single new is counted.
        seen = counter.allocations();
    }
    delete static_cast<int*> (sink);
    EXPECT_EQ (seen, 1u);
}

TEST (AudioPathAllocation, BlockPrologueLearnGateAndBypassedBlocksNeverAllocate)
{
    // 48 kHz with 256-sample blocks, matching the buffer size and clock step used in the block
    // lambda.
    morvin_test::PlatformRig rig (48000.0, 256);
    auto& platform = rig.platform();
    // Learning is armed before any block, so the first controller seen inside a counted
    // processBlock call is the one that gets learned.
    platform.midiLearn.startLearn ("mix");

    // Each call refills both channels with a constant 0.5 and posts a controller at sample 3 and a
    // note-on at sample 5; setSize is asked not to reallocate, so the buffer keeps its storage
    // between calls.
    auto block = [&] (bool bypassed, int controller) {
        rig.buffer.setSize (2, 256, false, false, true);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (rig.buffer.getWritePointer (c), 0.5f, 256);
        rig.midi.clear();
        rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, 100), 3);
        rig.midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 5);

        {
            // Only the processor call is inside this counter; preparing the buffer and the MIDI
            // events happens outside it.
            ScopedAllocationCounter counter;
            if (bypassed)
                rig.processor->processBlockBypassed (rig.buffer, rig.midi);
            else
                rig.processor->processBlock (rig.buffer, rig.midi);
        }
        // Moves the rig clock on by one block's length in milliseconds: 256 * 1000 / 48000 ≈ 5.33
        // ms.
        rig.clock.advance (256 * 1000.0 / 48000.0);
    };

    // The baseline for the whole sequence, so allocations by perform and timerCallback between
    // blocks also count.
    const auto before = totalAllocations();
    block (false, 20); // learns controller 20 for mix and latches its value
    platform.perform ([] {}, true);
    for (int i = 0; i < 3; ++i)
        block (false, 20); // fade out, silence reported, waiting
    // After the three blocks the gate must have reported silence exactly once before the timer
    // runs, and the timer callback must then mark it done.
    ASSERT_EQ (platform.gate.silent.load(), 1u);
    platform.timerCallback();
    ASSERT_EQ (platform.gate.done.load(), 1u);
    for (int i = 0; i < 8; ++i)
        block (false, 21); // hold and fade in
    platform.perform ([] {}, true);
    // Controller 22 goes through the bypassed path, so any learn or controller handling there is
    // counted as well.
    block (true, 22); // a bypassed block acknowledges the request
    block (false, 20);

    EXPECT_EQ (totalAllocations() - before, 0u);
    // Learn was armed before the first counted block, so CC 20 bound to "mix" shows the learn work
    // ran inside the zero-allocation window.
    EXPECT_EQ (platform.midiLearn.getCcFor ("mix"), 20) << "the learn ran on the counted path";
}

// System exclusive messages share the stream with notes and controllers: the held-note count
// and the MIDI learn scan read each event's bytes where they lie, so a long message (far beyond
// the few bytes a message object keeps without the heap) allocates nothing, bypassed or not.
TEST (AudioPathAllocation, SysExInTheStreamAllocatesNothing)
{
    morvin_test::PlatformRig rig (48000.0, 256);
    rig.platform().midiLearn.startLearn ("mix");

    // Masking each byte with 0x7f keeps every data byte below 0x80, so none of them can read as a
    // status byte inside the system exclusive message.
    std::vector<juce::uint8> sysEx (200);
    for (std::size_t i = 0; i < sysEx.size(); ++i)
        sysEx[i] = static_cast<juce::uint8> (i & 0x7f);
    const auto longMessage = juce::MidiMessage::createSysExMessage (sysEx.data(), static_cast<int> (sysEx.size()));
    // Guards the premise that the message is larger than the message object's small inline
    // storage.
    ASSERT_GT (longMessage.getRawDataSize(), 8);

    std::size_t allocations = 0;
    // Runs plain, bypassed, then plain again, so both paths are covered and the plain path is seen
    // after a bypassed block.
    for (const bool bypassed : { false, true, false })
    {
        rig.buffer.setSize (2, 256, false, false, true);
        rig.buffer.clear();
        rig.midi.clear();
        rig.midi.addEvent (longMessage, 0);
        rig.midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 1);
        rig.midi.addEvent (longMessage, 2);
        rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 64), 3);
        rig.midi.addEvent (juce::MidiMessage::noteOff (1, 60), 4);
        // One more long message lands on the block's last sample, 255, so the scan reaches the end
        // of the stream.
        rig.midi.addEvent (longMessage, 255);

        ScopedAllocationCounter counter;
        if (bypassed)
            rig.processor->processBlockBypassed (rig.buffer, rig.midi);
        else
            rig.processor->processBlock (rig.buffer, rig.midi);
        // Summed over all three blocks; a single allocation in any of them fails the test.
        allocations += counter.allocations();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (rig.platform().midiLearn.getCcFor ("mix"), 21) << "the learn ran on the counted path";
    // The note-on at 1 and note-off at 4 share a block, so the held-note count must return to
    // zero.
    EXPECT_EQ (rig.processor->getHeldNotes(), 0);
}
