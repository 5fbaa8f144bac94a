#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace morvin::dsp
{

    /** One Schroeder allpass section: a circular buffer of S samples and a delay of `length`
        samples (1 .. S-1) with the fixed coefficient 0.62. H(z) = (z^-L - g) / (1 - g z^-L).

        A new length is not taken up at once: the read position `position` glides there (see
        Diffuser::setScale), reading between whole samples on the way, so that a change of size
        bends the smear instead of cutting it. Settled, it reads exactly at `length`.

        A clear costs the same for any length: slots older than the `history` samples written since
        the last clear read as 0. */
    struct AllpassLine
    {
        static constexpr float coefficient = 0.62f;

        std::vector<float> buffer;
        std::int32_t index = 0;   // slot written next
        std::int32_t length = 1;  // allpass delay in samples
        float position = 1.0f;    // delay read now, samples; equals length once settled
        std::int32_t history = 0; // samples written since the last clear, at most S

        void clear() noexcept
        {
            index = 0;
            history = 0;
        }

        /** One allpass step; audio thread. */
        float process (float x) noexcept
        {
            const auto size = static_cast<std::int32_t> (buffer.size());
            const auto whole = static_cast<std::int32_t> (position);
            auto readIndex = index - whole; // (S + index - whole) mod S, with 1 <= whole < S
            if (readIndex < 0)
                readIndex += size;
            float delayed = whole <= history ? buffer[static_cast<std::size_t> (readIndex)] : 0.0f;
            if (const auto fraction = position - static_cast<float> (whole); fraction > 0.0f)
            {
                const auto older = readIndex == 0 ? size - 1 : readIndex - 1;
                const auto olderValue = whole < history ? buffer[static_cast<std::size_t> (older)] : 0.0f;
                delayed += (olderValue - delayed) * fraction;
            }
            const float v = x + coefficient * delayed;
            write (v);
            return delayed - coefficient * v;
        }

        /** `count` allpass steps on `x` in place, as many calls of process() would give. */
        void process (float* x, std::int32_t count) noexcept;

    private:
        void write (float v) noexcept
        {
            buffer[static_cast<std::size_t> (index)] = v;
            if (++index == static_cast<std::int32_t> (buffer.size()))
                index = 0;
            history += history < static_cast<std::int32_t> (buffer.size()) ? 1 : 0;
        }
    };

    /** A stereo pair of allpass chains, four sections per side, that smears transients without
        colouring the spectrum. Used on the input in Diffuse mode and in front of the space network.

        prepare() allocates (message thread, audio stopped); setScale(), clear() and process() run on
        the audio thread and never allocate. */
    struct Diffuser
    {
        static constexpr int sectionsPerSide = 4;

        /** Section delays in milliseconds at scale 1, in chain order. The right side's are
            detuned by about 9 % so the two chains decorrelate. */
        static constexpr std::array<double, sectionsPerSide> baseDelaysMsLeft { 4.3, 6.7, 9.1, 12.9 };
        static constexpr std::array<double, sectionsPerSide> baseDelaysMsRight { 4.687, 7.303, 9.919, 14.061 };

        /** The longest delay a section can be given, in seconds. */
        static constexpr double maxDelaySeconds = 0.075;

        /** Time constant of a section's glide to a new length. */
        static constexpr double glideSeconds = 0.2;

        double sampleRate = 48000.0;
        /** The section delays this diffuser scales, milliseconds, in chain order: the base delays
            unless its owner gives others before the first setScale(). */
        std::array<double, sectionsPerSide> delaysMsLeft = baseDelaysMsLeft;
        std::array<double, sectionsPerSide> delaysMsRight = baseDelaysMsRight;
        std::array<std::array<AllpassLine, sectionsPerSide>, 2> chains {};
        float glideCoef = 1.0f; // one-pole coefficient of the length glide, per sample
        int32_t glideLeft = 0;  // samples until every section is placed exactly on its length

        /** Sizes every section for 75 ms at `newSampleRate` and zeroes it; every length starts at 1,
            as in a new diffuser, until the next setScale(). Allocates. */
        void prepare (double newSampleRate);

        /** Zeroes every section and restarts its write position. */
        void clear() noexcept;

        /** Sets each section to its delay times `scale`, truncated to whole samples and kept
            within 1 .. S-1. At once, or with `glide` over about 200 ms (for a change while sound
            passes, so that the smear bends instead of jumping). */
        void setScale (double scale, bool glide = false) noexcept;

        /** Runs the left sample through the left chain and the right one through the right chain. */
        void process (float& left, float& right) noexcept
        {
            if (glideLeft > 0)
                glideLengths();
            for (auto& section : chains[0])
                left = section.process (left);
            for (auto& section : chains[1])
                right = section.process (right);
        }

        /** The same for `count` samples of each side, in place. */
        void process (float* left, float* right, std::int32_t count) noexcept;

    private:
        void glideLengths() noexcept;
    };

} // namespace morvin::dsp
