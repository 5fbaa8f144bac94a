#include "engine/dsp/DelayLine.h"

#include <algorithm>
#include <cmath>

namespace morvin::dsp
{

int32_t DelayLine::lengthFor (double seconds, double sampleRate) noexcept
{
    const auto needed = static_cast<int64_t> (std::ceil (sampleRate * seconds)) + 8;
    int64_t length = 16;
    while (length < needed)
        length *= 2;
    return static_cast<int32_t> (length);
}

void DelayLine::resize (double seconds, double sampleRate)
{
    const auto length = lengthFor (seconds, sampleRate);
    buffer.assign (static_cast<std::size_t> (length), 0.0f);
    mask = length - 1;
    writeIndex = 0;
}

void DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
}

void DelayLine::clearAllBut (int32_t newest) noexcept
{
    // The oldest sample sits in the slot written next; the ones to clear follow it.
    const auto length = mask + 1;
    const auto count = length - std::clamp (newest, 0, length);
    const auto first = std::min (count, length - writeIndex);
    std::fill_n (buffer.begin() + writeIndex, first, 0.0f);
    std::fill_n (buffer.begin(), count - first, 0.0f);
}

float DelayLine::readCubic (double delaySamples) const noexcept
{
    const auto d = std::clamp (delaySamples, 2.0, static_cast<double> (mask - 4));
    const auto i = static_cast<int32_t> (d);
    const auto f = static_cast<float> (d - static_cast<double> (i));

    // p0 is one sample newer than delay i, p1 delay i, p2 delay i + 1, p3 delay i + 2.
    const auto base = writeIndex - i;
    const auto p0 = buffer[static_cast<std::size_t> ((base + 1) & mask)];
    const auto p1 = buffer[static_cast<std::size_t> (base & mask)];
    const auto p2 = buffer[static_cast<std::size_t> ((base - 1) & mask)];
    const auto p3 = buffer[static_cast<std::size_t> ((base - 2) & mask)];

    return (((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) + (1.5f * (p1 - p2) + 0.5f * (p3 - p0)) * f) * f
            + 0.5f * (p2 - p0))
               * f
           + p1;
}

} // namespace morvin::dsp
