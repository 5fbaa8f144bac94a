#pragma once

#include <algorithm>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvin::dsp
{

    /** A circular delay line of N samples, N a power of two, addressed with a mask.

        A delay d (in samples, fractional allowed) is the sample written d writes ago, so a read
        for the current sample happens before that sample is written.

        Clearing costs the same for any length: the line counts how many of its newest samples
        were written since it was last cleared (`history`), and every read beyond them returns 0,
        whatever the buffer still holds there, until writing has filled the whole line again.

        The buffer keeps a copy of its first `guard` samples after its last, so that the four points
        of a read, and the points of a run of reads, lie side by side without wrapping.

        resize() allocates and must not be called on the audio thread; everything else never
        allocates and is real-time safe. */
    struct DelayLine
    {
        /** Samples copied past the end (all of them in a shorter line): the longest run
            readCubicRun() reads in one stretch, and the four points of its last read. */
        static constexpr int32_t guard = 64 + 4;

        /** The N samples, followed by the copy of the first `guard`. */
        struct Samples
        {
            std::vector<float> storage;
            std::size_t length = 0;

            void assign (std::size_t n, float value)
            {
                storage.assign (n + static_cast<std::size_t> (guard), value);
                length = n;
            }
            std::size_t size() const noexcept { return length; }
            float* data() noexcept { return storage.data(); }
            const float* data() const noexcept { return storage.data(); }
            float& operator[] (std::size_t i) noexcept { return storage[i]; }
            const float& operator[] (std::size_t i) const noexcept { return storage[i]; }
            const float* begin() const noexcept { return storage.data(); }
            const float* end() const noexcept { return storage.data() + length; }
        };

        Samples buffer;
        int32_t mask = 0;
        int32_t writeIndex = 0;
        int32_t history = 0; // newest samples that hold what was written (delays 1 .. history), at most N

        /** Length N for a line holding `seconds` at `sampleRate`: the smallest power of two that is
            at least 16 and at least ceil(sampleRate * seconds) + 8. */
        static int32_t lengthFor (double seconds, double sampleRate) noexcept;

        /** Sizes the line to lengthFor (seconds, sampleRate) zeros. Allocates. */
        void resize (double seconds, double sampleRate);

        /** Every sample reads 0 from now on; writing restarts at slot 0. */
        void clear() noexcept
        {
            writeIndex = 0;
            history = 0;
        }

        /** Every sample reads 0 except the `newest` last written (delays 1 to newest), which stay
            where they are; writing carries on. */
        void clearAllBut (int32_t newest) noexcept { history = std::clamp (newest, 0, history); }

        /** Moves writing back by `count` samples, so that the next `count` writes replace the
            newest ones. */
        void rewind (int32_t count) noexcept
        {
            writeIndex = (writeIndex - count) & mask;
            history = std::max (history - count, 0);
        }

        void write (float x) noexcept
        {
            auto* data = buffer.data();
            data[writeIndex] = x;
            if (writeIndex < guard)
                data[writeIndex + mask + 1] = x;
            writeIndex = (writeIndex + 1) & mask;
            history += history <= mask ? 1 : 0;
        }

        /** write() for each of `count` values. */
        void write (const float* values, int32_t count) noexcept
        {
            auto* data = buffer.data();
            if (writeIndex >= guard && writeIndex + count <= mask + 1)
            {
                // Neither copied past the end nor wrapping. Four at a time: a run is short (at most
                // a span), and a string copy's start-up would cost more than the copy.
                auto* to = data + writeIndex;
                int32_t j = 0;
                for (; j + 4 <= count; j += 4)
                {
                    float four[4];
                    std::memcpy (four, values + j, sizeof (four));
                    std::memcpy (to + j, four, sizeof (four));
                }
                for (; j < count; ++j)
                    to[j] = values[j];
                writeIndex = (writeIndex + count) & mask;
                history = std::min (history + count, mask + 1);
                return;
            }
            for (int32_t j = 0; j < count; ++j)
            {
                data[writeIndex] = values[j];
                if (writeIndex < guard)
                    data[writeIndex + mask + 1] = values[j];
                writeIndex = (writeIndex + 1) & mask;
            }
            history = std::min (history + count, mask + 1);
        }

        /** The sample of whole delay `delaySamples` (no clamping; 0 is the slot written next, the
            oldest). */
        float sampleAt (int32_t delaySamples) const noexcept
        {
            const auto slot = (writeIndex - delaySamples) & mask;
            const auto age = ((delaySamples - 1) & mask) + 1; // delay 0 is delay N
            return age <= history ? buffer[static_cast<std::size_t> (slot)] : 0.0f;
        }

        /** out[j] += sampleAt (delay + stride x j) for j = 0 .. count - 1 (delay >= 1, stride >= 0):
            the whole delays of a read that runs back through the line at a whole speed. */
        void addSamples (int32_t delay, int32_t stride, int32_t count, float* out) const noexcept
        {
            const auto last = delay + stride * (count - 1);
            const auto lastSlot = writeIndex - last;
            if (delay >= 1 && last <= history && lastSlot >= 0) // every read written, none wrapping
            {
                const auto* p = buffer.data() + (writeIndex - delay);
                for (int32_t j = 0; j < count; ++j)
                    out[j] += p[-stride * j];
                return;
            }
            for (int32_t j = 0; j < count; ++j)
                out[j] += sampleAt (delay + stride * j);
        }

        /** Four-point third-order Hermite (Catmull-Rom) read at delay d, in single precision.
            d is clamped to [2, mask - 4] so all four points lie inside the written history.

            `ahead` reads as if that many more samples had been written meanwhile, so that a block
            can read the positions of its later samples before it writes its earlier ones; the
            caller makes sure that everything a read reaches is older than those writes. */
        float readCubic (double delaySamples, int32_t ahead = 0) const noexcept
        {
            const auto d = std::clamp (delaySamples, 2.0, static_cast<double> (mask - 4));
            const auto i = static_cast<int32_t> (d);
            const auto f = static_cast<float> (d - static_cast<double> (i));

            // p0 is one sample newer than delay i, p1 delay i, p2 delay i + 1, p3 delay i + 2.
            if (i + 2 - ahead <= history)
            {
                const auto* p = buffer.data() + ((writeIndex + ahead - i - 2) & mask);
                return hermite (p[3], p[2], p[1], p[0], f);
            }
            return hermite (sampleAt (i - 1 - ahead), sampleAt (i - ahead), sampleAt (i + 1 - ahead), sampleAt (i + 2 - ahead), f);
        }

        /** readCubic (delaySamples, j) for j = 0 .. count - 1 into out[j]: one delay, read at each
            of `count` samples to come. */
        void readCubicRun (double delaySamples, int32_t count, float* out) const noexcept
        {
            const auto d = std::clamp (delaySamples, 2.0, static_cast<double> (mask - 4));
            const auto i = static_cast<int32_t> (d);
            const auto f = static_cast<float> (d - static_cast<double> (i));
            if (i + 2 > history || count + 3 > std::min (guard, mask + 1))
            {
                for (int32_t j = 0; j < count; ++j)
                    out[j] = readCubic (delaySamples, j);
                return;
            }
            hermiteRun (buffer.data() + ((writeIndex - i - 2) & mask), f, out, count); // from p3 of the first read
        }

        /** readCubic (delays[j], j) for j = 0 .. count - 1 into out[j]: a delay for each of `count`
            samples to come. Where they all fall between the same two whole delays, as a slowly
            modulated read does, the points come from one stretch of the buffer. */
        void readCubicRun (const double* delays, int32_t count, float* out) const noexcept
        {
            int32_t whole[guard];
            float fraction[guard];
            const auto top = static_cast<double> (mask - 4);
            if (count <= 0 || count + 3 > std::min (guard, mask + 1))
            {
                for (int32_t j = 0; j < count; ++j)
                    out[j] = readCubic (delays[j], j);
                return;
            }
            int32_t apart = 0;
            for (int32_t j = 0; j < count; ++j)
            {
                auto d = delays[j] < 2.0 ? 2.0 : delays[j]; // std::clamp, in a form that vectorises
                d = top < d ? top : d;
                whole[j] = static_cast<int32_t> (d);
                fraction[j] = static_cast<float> (d - static_cast<double> (whole[j]));
            }
            for (int32_t j = 1; j < count; ++j)
                apart |= whole[j] ^ whole[0];
            if (apart != 0 || whole[0] + 2 > history)
            {
                for (int32_t j = 0; j < count; ++j)
                    out[j] = readCubic (delays[j], j);
                return;
            }
            hermiteRun (buffer.data() + ((writeIndex - whole[0] - 2) & mask), fraction, out, count);
        }

        /** out[j] = the spline through p[j + 3] .. p[j] at f (one fraction, or one per read). */
        static void hermiteRun (const float* __restrict p, float f, float* __restrict out, int32_t count) noexcept
        {
            for (int32_t j = 0; j < count; ++j)
                out[j] = hermite (p[j + 3], p[j + 2], p[j + 1], p[j], f);
        }
        static void hermiteRun (const float* __restrict p, const float* __restrict f, float* __restrict out, int32_t count) noexcept
        {
            for (int32_t j = 0; j < count; ++j)
                out[j] = hermite (p[j + 3], p[j + 2], p[j + 1], p[j], f[j]);
        }

        /** The Catmull-Rom spline through p0 .. p3 at t = f between p1 and p2. */
        static float hermite (float p0, float p1, float p2, float p3, float f) noexcept
        {
            return (((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) + (1.5f * (p1 - p2) + 0.5f * (p3 - p0)) * f) * f
                    + 0.5f * (p2 - p0))
                       * f
                   + p1;
        }
    };

} // namespace morvin::dsp
