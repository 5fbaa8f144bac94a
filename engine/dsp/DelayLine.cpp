/*
 * Works out a power-of-two delay-line length and allocates a buffer of that size, so that indices
 * can wrap with a bit mask.
 */
#include "engine/dsp/DelayLine.h"

#include <cmath>

namespace morvin::dsp
{

    int32_t DelayLine::lengthFor (double seconds, double sampleRate) noexcept
    {
        // For example, 48000 Hz and 0.5 s need 24008 samples, so the loop below doubles 16 up to
        // 32768.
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
        // Because the length is a power of two, length - 1 has all its low bits set, and index &
        // mask wraps the index.
        mask = length - 1;
        clear();
    }

} // namespace morvin::dsp
