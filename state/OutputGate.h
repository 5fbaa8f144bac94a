#pragma once

#include <atomic>
#include <cstdint>

namespace sundrel
{

    /** Fades the output around whole-state changes (a preset load, an A/B switch, an undo step).

        Plain C++: no processor, no parameter tree, no locks; the two threads meet only in four
        generation counters.

        Message thread: request() asks for a fade and returns the generation it waits for;
        isSilentFor() and hasGivenUp() tell how far the audio thread got; complete() says the
        actions of that generation have run.

        Audio thread: beginBlock() takes the block's view of the counters (so the message thread
        moving them mid-block cannot split one block's decision), process() scales the channels in
        place, and settleBypassed() stands in for process() after a block that passed its input
        through unchanged. The gate fades out over 5 ms, reports `silent`, keeps the output at zero
        until `done` catches up (or gives up after 0.25 s of silence and reports `abandoned`), holds
        the silence and fades back in over 10 ms.

        The counters wrap; compare them with isBehind(). Everything but the four counters belongs to
        the audio thread: `gain` and `silentSamples` may be read or set elsewhere only while no block
        runs. */
    class OutputGate
    {
    public:
        static constexpr double fadeOutMs = 5.0;
        static constexpr double fadeInMs = 10.0;
        static constexpr double abandonAfterSeconds = 0.25;
        static constexpr double fallbackSampleRate = 44100.0;

        /** True when generation g lies behind w, counting across the wrap at 2^32. */
        static constexpr bool isBehind (std::uint32_t g, std::uint32_t w) noexcept
        {
            return static_cast<std::int32_t> (g - w) < 0;
        }

        //==============================================================================
        /** Message thread: asks for a fade; returns the generation to complete() once the actions
            waiting for it have run. */
        std::uint32_t request() noexcept { return requested.fetch_add (1) + 1; }

        /** Message thread: the actions of that generation have run; the output may come back. */
        void complete (std::uint32_t generation) noexcept { done.store (generation); }

        /** Any thread: whether the output has been silent for that generation (or a later one). */
        bool isSilentFor (std::uint32_t generation) const noexcept
        {
            return ! isBehind (silent.load(), generation);
        }

        /** Any thread: whether the audio thread stopped waiting for that generation. */
        bool hasGivenUp (std::uint32_t generation) const noexcept { return abandoned.load() == generation; }

        //==============================================================================
        /** Audio thread, before an active block: the generation pair process() decides by. */
        void beginBlock() noexcept;

        /** Audio thread, instead of process() after a block that passed its input through
            unchanged: there is nothing to fade, so a pending request is acknowledged at once and
            the next active block comes back from silence; with nothing pending the gain is full. */
        void settleBypassed() noexcept;

        /** Audio thread: scales the given channels in place. holdMs is the silence kept after
            `done` (or the give-up) before the fade in. */
        void process (float* const* channels, int numChannels, int numSamples,
                      double sampleRate, double holdMs) noexcept;

        //==============================================================================
        std::atomic<std::uint32_t> requested { 0 }; // written by the message thread
        std::atomic<std::uint32_t> done { 0 };      // written by the message thread
        std::atomic<std::uint32_t> silent { 0 };    // written by the audio thread
        std::atomic<std::uint32_t> abandoned { 0 }; // written by the audio thread

        float gain = 1.0f;              // fade position, 0..1
        std::int64_t silentSamples = 0; // silence counted while waiting for `done`

    private:
        int holdSamples = 0;
        double countRate = 0.0; // the rate silentSamples and holdSamples count at
        std::uint32_t snapshotRequested = 0;
        std::uint32_t snapshotDone = 0;
        bool snapshotValid = false;
    };

} // namespace sundrel
