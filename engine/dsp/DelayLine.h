#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvin::dsp
{

/** A circular delay line of N samples, N a power of two, addressed with a mask.

    A delay d (in samples, fractional allowed) is the sample written d writes ago, so a read
    for the current sample happens before that sample is written.

    resize() allocates and must not be called on the audio thread; clear(), write() and
    readCubic() never allocate and are real-time safe. */
struct DelayLine
{
    std::vector<float> buffer;
    int32_t mask = 0;
    int32_t writeIndex = 0;

    /** Length N for a line holding `seconds` at `sampleRate`: the smallest power of two that is
        at least 16 and at least ceil(sampleRate * seconds) + 8. */
    static int32_t lengthFor (double seconds, double sampleRate) noexcept;

    /** Sizes the line to lengthFor (seconds, sampleRate) zeros. Allocates. */
    void resize (double seconds, double sampleRate);

    /** Every sample to 0, writing restarts at slot 0. */
    void clear() noexcept;

    /** Every sample to 0 except the `newest` last written (delays 1 to newest), which stay
        where they are; writing carries on. */
    void clearAllBut (int32_t newest) noexcept;

    /** Moves writing back by `count` samples, so that the next `count` writes replace the
        newest ones. */
    void rewind (int32_t count) noexcept { writeIndex = (writeIndex - count) & mask; }

    void write (float x) noexcept
    {
        buffer[static_cast<std::size_t> (writeIndex)] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    /** The sample of whole delay `delaySamples` (no clamping; 0 is the slot written next). */
    float sampleAt (int32_t delaySamples) const noexcept
    {
        return buffer[static_cast<std::size_t> ((writeIndex - delaySamples) & mask)];
    }

    /** Four-point third-order Hermite (Catmull-Rom) read at delay d, in single precision.
        d is clamped to [2, mask - 4] so all four points lie inside the written history. */
    float readCubic (double delaySamples) const noexcept;
};

} // namespace morvin::dsp
