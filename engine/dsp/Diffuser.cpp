#include "engine/dsp/Diffuser.h"

#include <algorithm>
#include <cmath>

namespace morvin::dsp
{

    void Diffuser::prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        const auto size = std::max (2, static_cast<int> (std::ceil (maxDelaySeconds * sampleRate)) + 1);

        for (auto& chain : chains)
            for (auto& section : chain)
            {
                // Lengths in samples belong to the rate they were worked out for: a section starts
                // as a new one does, until the next setScale().
                section.buffer.assign (static_cast<std::size_t> (size), 0.0f);
                section.clear();
                section.length = 1;
                section.position = 1.0f;
            }
        glideCoef = static_cast<float> (1.0 - std::exp (-1.0 / (glideSeconds * sampleRate)));
        glideLeft = 0;
    }

    namespace
    {
        /** `count` allpass steps whose delayed samples all come before what they write. */
        void allpassRun (const float* __restrict from, float* __restrict to, float* __restrict io, std::int32_t count) noexcept
        {
            for (std::int32_t k = 0; k < count; ++k)
            {
                const auto delayed = from[k];
                const float v = io[k] + AllpassLine::coefficient * delayed;
                to[k] = v;
                io[k] = delayed - AllpassLine::coefficient * v;
            }
        }
    }

    void AllpassLine::process (float* x, std::int32_t count) noexcept
    {
        const auto size = static_cast<std::int32_t> (buffer.size());
        const auto whole = static_cast<std::int32_t> (position);
        if (position != static_cast<float> (whole) || whole < count || whole > history)
        {
            for (std::int32_t j = 0; j < count; ++j)
                x[j] = process (x[j]);
            return;
        }

        // A whole delay no shorter than the block: every read comes before the block's writes, so
        // the block goes through in runs where neither the reads nor the writes wrap.
        auto* data = buffer.data();
        std::int32_t j = 0;
        while (j < count)
        {
            auto readIndex = index - whole;
            if (readIndex < 0)
                readIndex += size;
            const auto run = std::min ({ count - j, size - index, size - readIndex });
            allpassRun (data + readIndex, data + index, x + j, run);
            j += run;
            index += run;
            if (index == size)
                index = 0;
        }
        history = std::min (history + count, size);
    }

    void Diffuser::clear() noexcept
    {
        for (auto& chain : chains)
            for (auto& section : chain)
                section.clear();
    }

    void Diffuser::process (float* left, float* right, std::int32_t count) noexcept
    {
        if (glideLeft > 0)
        {
            for (std::int32_t j = 0; j < count; ++j)
                process (left[j], right[j]);
            return;
        }

        // Each section sees only what the one before it gives, sample by sample, so the block can
        // go through one section after another.
        for (auto& section : chains[0])
            section.process (left, count);
        for (auto& section : chains[1])
            section.process (right, count);
    }

    void Diffuser::setScale (double scale, bool glide) noexcept
    {
        const auto setSide = [this, scale, glide] (std::array<AllpassLine, sectionsPerSide>& chain,
                                                   const std::array<double, sectionsPerSide>& delaysMs) {
            for (std::size_t i = 0; i < chain.size(); ++i)
            {
                auto& section = chain[i];
                const auto longest = static_cast<double> (section.buffer.size()) - 1.0;
                // Limit in double before the conversion so that no scale can overflow the integer.
                const auto samples = std::clamp (std::trunc (delaysMs[i] * scale * 0.001 * sampleRate), 1.0, std::max (longest, 1.0));
                section.length = static_cast<std::int32_t> (samples);
                if (! glide)
                    section.position = static_cast<float> (section.length);
            }
        };

        setSide (chains[0], delaysMsLeft);
        setSide (chains[1], delaysMsRight);
        // Fifteen time constants leave under a millionth of the way; the rest is placed exactly.
        glideLeft = glide ? static_cast<int32_t> (15.0 * glideSeconds * sampleRate) : 0;
    }

    void Diffuser::glideLengths() noexcept
    {
        const bool last = --glideLeft == 0;
        for (auto& chain : chains)
            for (auto& section : chain)
            {
                const auto target = static_cast<float> (section.length);
                section.position = last ? target : section.position + (target - section.position) * glideCoef;
            }
    }

} // namespace morvin::dsp
