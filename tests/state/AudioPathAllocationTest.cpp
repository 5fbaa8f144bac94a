#include "tests/state/PlatformFixture.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Every global operator new of this test program is counted while the calling thread is armed.
namespace
{
    thread_local bool armed = false;
    std::atomic<int> allocations { 0 };

    void* allocate (std::size_t size)
    {
        if (armed)
            allocations.fetch_add (1);

        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    struct Armed
    {
        Armed() { armed = true; }
        ~Armed() { armed = false; }
    };

    void* volatile sink = nullptr;
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

TEST (AudioPathAllocation, TheCounterSeesAnAllocation)
{
    allocations.store (0);
    {
        Armed a;
        sink = new int (7);
    }
    delete static_cast<int*> (sink);
    EXPECT_EQ (allocations.load(), 1);
}

TEST (AudioPathAllocation, BlockPrologueLearnGateAndBypassedBlocksNeverAllocate)
{
    morvin_test::PlatformRig rig (48000.0, 256);
    auto& platform = rig.platform();
    platform.midiLearn.startLearn ("mix");

    auto block = [&] (bool bypassed, int controller) {
        rig.buffer.setSize (2, 256, false, false, true);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (rig.buffer.getWritePointer (c), 0.5f, 256);
        rig.midi.clear();
        rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, 100), 3);
        rig.midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 5);

        {
            Armed a;
            if (bypassed)
                rig.processor->processBlockBypassed (rig.buffer, rig.midi);
            else
                rig.processor->processBlock (rig.buffer, rig.midi);
        }
        rig.clock.advance (256 * 1000.0 / 48000.0);
    };

    allocations.store (0);
    block (false, 20); // learns controller 20 for mix and latches its value
    platform.perform ([] {}, true);
    for (int i = 0; i < 3; ++i)
        block (false, 20); // fade out, silence reported, waiting
    ASSERT_EQ (platform.gate.silent.load(), 1u);
    platform.timerCallback();
    ASSERT_EQ (platform.gate.done.load(), 1u);
    for (int i = 0; i < 8; ++i)
        block (false, 21); // hold and fade in
    platform.perform ([] {}, true);
    block (true, 22);      // a bypassed block acknowledges the request
    block (false, 20);

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (platform.midiLearn.getCcFor ("mix"), 20) << "the learn ran on the counted path";
}
