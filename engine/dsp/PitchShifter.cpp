#include "engine/dsp/PitchShifter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvin::dsp
{

namespace
{
    /** Among splice places of nearly equal match, the one nearest the middle of the range wins:
        a place at the edge of the range must match this much better (in correlation). */
    constexpr double edgePenalty = 0.05;

    /** Sum of a[k] b[k] over k = 0, step, 2 step, ... below n, with four running sums so that
        the additions need not wait for one another. */
    double dot (const float* a, const float* b, int32_t n, int32_t step) noexcept
    {
        float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
        int32_t k = 0;
        for (; k + 3 * step < n; k += 4 * step)
        {
            s0 += a[k] * b[k];
            s1 += a[k + step] * b[k + step];
            s2 += a[k + 2 * step] * b[k + 2 * step];
            s3 += a[k + 3 * step] * b[k + 3 * step];
        }
        for (; k < n; k += step)
            s0 += a[k] * b[k];
        return static_cast<double> ((s0 + s1) + (s2 + s3));
    }
}

void PitchShifter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    window = windowSeconds * sampleRate;
    line.resize (lineSeconds, sampleRate);

    fadeLength = std::max (1, static_cast<int32_t> (std::lround (crossfadeSeconds * sampleRate)));
    fadeShape.resize (static_cast<std::size_t> (fadeLength) + 1);
    for (int32_t k = 0; k <= fadeLength; ++k)
        fadeShape[static_cast<std::size_t> (k)] = static_cast<float> (-0.5 * std::cos (std::numbers::pi * k / fadeLength));

    compareLength = std::max (16, static_cast<int32_t> (std::lround (searchSeconds * sampleRate)));
    searchWidth = compareLength;
    coarseStep = std::max (1, static_cast<int32_t> (std::lround (sampleRate / 12000.0)));
    oldStretch.resize (static_cast<std::size_t> (compareLength));
    candidates.resize (static_cast<std::size_t> (searchWidth + compareLength + 2 * coarseStep + 4));
    oldCoarse.resize (static_cast<std::size_t> ((compareLength + coarseStep - 1) / coarseStep));
    candidateCoarse.resize (static_cast<std::size_t> (searchWidth / coarseStep) + oldCoarse.size() + 2);
    fineRho.resize (static_cast<std::size_t> (2 * coarseStep + 3));

    bandRatio = 0.0;
    reset();
}

void PitchShifter::reset() noexcept
{
    line.clear();
    written = 0;
    fadePosition = 0;
    restarting = true;
    resting = false;
}

void PitchShifter::resume (const DelayLine& loop) noexcept
{
    if (! resting)
        return;

    // As far back as grains and splices at this ratio reach, oldest first, so that each sample
    // lands at the delay it has in the loop; nothing older is ever read.
    const auto b = bandFor (ratio);
    const auto reach = std::max (b.targetHigh, b.spliceDelay + std::abs (b.slope) * fadeLength) + compareLength + coarseStep + 8.0;
    const auto count = std::min (line.mask, static_cast<int32_t> (std::ceil (reach)));
    for (auto k = count; k >= 1; --k)
        line.write (loop.sampleAt (k));
    written = count;
    fadePosition = 0;
    restarting = true;
    resting = false;
}

double PitchShifter::meanDelay() const noexcept
{
    return bandFor (ratio).mean;
}

PitchShifter::Band PitchShifter::bandFor (double forRatio) const noexcept
{
    Band b;
    b.slope = 1.0 - forRatio;
    const auto rate = std::abs (b.slope);
    const auto fadeTravel = rate * fadeLength;
    const auto halfWidth = 0.5 * searchWidth;
    // The jump, at the middle of its range; its low end leaves each grain a crossfade's time.
    const auto jump = std::max (rate * (window - fadeLength), halfWidth + fadeTravel);

    if (b.slope < 0.0)
    {
        b.spliceDelay = minimumDelay + halfWidth + fadeTravel;
        b.targetLow = b.spliceDelay + jump - halfWidth;
        b.targetHigh = b.spliceDelay + jump + halfWidth;
    }
    else
    {
        b.spliceDelay = minimumDelay + jump + halfWidth;
        b.targetLow = minimumDelay;
        b.targetHigh = minimumDelay + searchWidth;
    }
    b.mean = minimumDelay + 0.5 * (searchWidth + fadeTravel + jump);
    return b;
}

void PitchShifter::splice() noexcept
{
    // The old grain's read point, and the offsets from it at which the new grain may start.
    const auto base = static_cast<int32_t> (std::lround (delay));
    const auto step = coarseStep;
    auto lowest = static_cast<int32_t> (std::ceil (band.targetLow - delay));
    auto highest = static_cast<int32_t> (std::floor (band.targetHigh - delay));
    // A new grain starts inside what the line holds of the loop: soon after a clear it lands as
    // far back as there is sound rather than in the silence before it.
    highest = std::min (highest, static_cast<int32_t> (std::floor (static_cast<double> (written - 2) - delay)));
    if (highest < lowest)
        lowest = highest - searchWidth;
    // Every sample compared lies inside the line.
    lowest = std::max (lowest, 2 + step - base);
    highest = std::min (highest, line.mask - 8 - compareLength - step - base);
    if (highest < lowest)
        return; // nowhere to go yet: the grain plays on and the splice is tried again

    // The samples compared, newest first: the old grain's stretch, and the stretches of every
    // offset searched (with a coarse step and one sample to spare on either side).
    for (int32_t k = 0; k < compareLength; ++k)
        oldStretch[static_cast<std::size_t> (k)] = line.sampleAt (base + k);
    const auto candidateBase = lowest - step - 1;
    const auto candidateCount = highest + step + 1 + compareLength - candidateBase;
    for (int32_t k = 0; k < candidateCount; ++k)
        candidates[static_cast<std::size_t> (k)] = line.sampleAt (base + candidateBase + k);
    const auto stretchAt = [&] (int32_t offset) { return candidates.data() + (offset - candidateBase); };
    const auto square = [] (float x) { return static_cast<double> (x) * static_cast<double> (x); };
    const auto normalised = [] (double cross, double energyA, double energyB)
    { return energyA > 0.0 && energyB > 0.0 ? cross / std::sqrt (energyA * energyB) : 0.0; };

    // Coarse: every step-th offset compared on every step-th sample, preferring the middle of
    // the range. Taken every step-th, the stretches of successive offsets follow one another
    // in one array, whose energy slides along with them.
    const auto coarseLength = (compareLength + step - 1) / step;
    const auto coarseOffsets = (highest - lowest) / step + 1;
    for (int32_t k = 0; k < coarseLength; ++k)
        oldCoarse[static_cast<std::size_t> (k)] = oldStretch[static_cast<std::size_t> (k * step)];
    for (int32_t m = 0; m < coarseOffsets + coarseLength - 1; ++m)
        candidateCoarse[static_cast<std::size_t> (m)] = stretchAt (lowest)[m * step];

    const auto middle = 0.5 * (band.targetLow + band.targetHigh) - delay;
    const auto halfWidth = 0.5 * searchWidth;
    const auto oldCoarseEnergy = dot (oldCoarse.data(), oldCoarse.data(), coarseLength, 1);
    auto energy = dot (candidateCoarse.data(), candidateCoarse.data(), coarseLength, 1);
    auto coarse = lowest;
    auto bestScore = -1.0e9;
    for (int32_t m = 0; m < coarseOffsets; ++m)
    {
        const auto offset = lowest + m * step;
        const auto* stretch = candidateCoarse.data() + m;
        const auto rho = normalised (dot (oldCoarse.data(), stretch, coarseLength, 1), oldCoarseEnergy, energy);
        if (const auto score = rho - edgePenalty * std::abs (offset - middle) / halfWidth; score > bestScore)
        {
            bestScore = score;
            coarse = offset;
        }
        if (m + 1 < coarseOffsets)
            energy = std::max (0.0, energy + square (stretch[coarseLength]) - square (stretch[0]));
    }

    // Fine: every offset within a coarse step of that, on every sample, and one offset more on
    // either side for the parabola.
    const auto from = std::max (lowest, coarse - step) - 1;
    const auto to = std::min (highest, coarse + step) + 1;
    const auto oldEnergy = dot (oldStretch.data(), oldStretch.data(), compareLength, 1);
    energy = dot (stretchAt (from), stretchAt (from), compareLength, 1);
    for (auto offset = from; offset <= to; ++offset)
    {
        const auto* stretch = stretchAt (offset);
        fineRho[static_cast<std::size_t> (offset - from)] = normalised (dot (oldStretch.data(), stretch, compareLength, 1), oldEnergy, energy);
        energy = std::max (0.0, energy + square (stretch[compareLength]) - square (stretch[0]));
    }
    const auto rhoAt = [&] (int32_t offset) { return fineRho[static_cast<std::size_t> (offset - from)]; };

    auto best = coarse;
    for (auto offset = from + 1; offset < to; ++offset)
        if (rhoAt (offset) > rhoAt (best))
            best = offset;

    // A parabola through the peak and its neighbours places the splice between samples.
    const auto before = rhoAt (best - 1), peak = rhoAt (best), after = rhoAt (best + 1);
    const auto curvature = before - 2.0 * peak + after;
    auto shift = 0.0;
    auto rho = peak;
    if (curvature < 0.0)
    {
        shift = std::clamp (0.5 * (before - after) / curvature, -0.5, 0.5);
        rho = peak - 0.25 * (before - after) * shift;
    }

    fadingDelay = delay;
    delay += static_cast<double> (best) + shift;
    fadePosition = 1;

    // Crossfade gains for this correlation: e^2 = (1 - 2 (1 - rho) o^2) / (2 (1 + rho)). A grain
    // in antiphase is taken as unrelated rather than boosted.
    const auto r = std::clamp (rho, 0.0, 1.0);
    fadeEven = static_cast<float> (0.5 / (1.0 + r));
    fadeOdd = static_cast<float> ((1.0 - r) / (1.0 + r));
}

} // namespace morvin::dsp
