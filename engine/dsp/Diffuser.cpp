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
            section.buffer.assign (static_cast<std::size_t> (size), 0.0f);
            section.index = 0;
            section.length = std::min (section.length, size - 1);
            section.position = static_cast<float> (section.length);
        }
    glideCoef = static_cast<float> (1.0 - std::exp (-1.0 / (glideSeconds * sampleRate)));
    glideLeft = 0;
}

void Diffuser::clear() noexcept
{
    for (auto& chain : chains)
        for (auto& section : chain)
        {
            std::fill (section.buffer.begin(), section.buffer.end(), 0.0f);
            section.index = 0;
        }
}

void Diffuser::setScale (double scale, bool glide) noexcept
{
    const auto setSide = [this, scale, glide] (std::array<AllpassLine, sectionsPerSide>& chain,
                                        const std::array<double, sectionsPerSide>& delaysMs)
    {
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

    setSide (chains[0], baseDelaysMsLeft);
    setSide (chains[1], baseDelaysMsRight);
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
