#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace morvin::dsp
{

/** One Schroeder allpass section: a circular buffer of S samples and a delay of `length`
    samples (1 .. S-1) with the fixed coefficient 0.62. H(z) = (z^-L - g) / (1 - g z^-L). */
struct AllpassLine
{
    static constexpr float coefficient = 0.62f;

    std::vector<float> buffer;
    std::int32_t index = 0;  // slot written next
    std::int32_t length = 1; // allpass delay in samples

    /** One allpass step; audio thread. */
    float process (float x) noexcept
    {
        const auto size = static_cast<std::int32_t> (buffer.size());
        auto readIndex = index - length; // (S + index - length) mod S, with 1 <= length < S
        if (readIndex < 0)
            readIndex += size;
        const float delayed = buffer[static_cast<std::size_t> (readIndex)];
        const float v = x + coefficient * delayed;
        buffer[static_cast<std::size_t> (index)] = v;
        if (++index == size)
            index = 0;
        return delayed - coefficient * v;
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

    double sampleRate = 48000.0;
    std::array<std::array<AllpassLine, sectionsPerSide>, 2> chains {};

    /** Sizes every section for 75 ms at `newSampleRate` and zeroes it. Allocates. */
    void prepare (double newSampleRate);

    /** Zeroes every section and restarts its write position. */
    void clear() noexcept;

    /** Sets each section to its base delay times `scale`, truncated to whole samples and kept
        within 1 .. S-1. */
    void setScale (double scale) noexcept;

    /** Runs the left sample through the left chain and the right one through the right chain. */
    void process (float& left, float& right) noexcept
    {
        for (auto& section : chains[0])
            left = section.process (left);
        for (auto& section : chains[1])
            right = section.process (right);
    }
};

} // namespace morvin::dsp
