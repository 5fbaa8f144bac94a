#include "engine/dsp/PitchShifter.h"

#include "engine/dsp/FastMaths.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>

namespace morvin::dsp
{

    namespace
    {
        constexpr double twoPi = 2.0 * std::numbers::pi;

        /** x less the whole turns nearest to it: within [-pi, pi]. The nearest whole number comes
            from adding and taking away 1.5 x 2^52, where doubles are whole numbers (round to
            nearest, as the floating-point unit does by default); x stays far below that. */
        double principal (double x) noexcept
        {
            constexpr double wholeNumbers = 6755399441055744.0;
            const auto turns = x * (1.0 / twoPi);
            return x - twoPi * ((turns + wholeNumbers) - wholeNumbers);
        }

        /** Bit j set where lane j of a comparison is true. */
        uint32_t laneBits (FourLaneMask found) noexcept
        {
#if defined(__SSE__)
            return static_cast<uint32_t> (__builtin_ia32_movmskps (reinterpret_cast<FourSamples> (found)));
#else
            return static_cast<uint32_t> ((found[0] & 1) | (found[1] & 2) | (found[2] & 4) | (found[3] & 8));
#endif
        }

        /** For each laneBits() value: its set lanes in order (the rest 0), and how many there are. */
        constexpr std::array<std::array<int32_t, 4>, 16> setLanes = [] {
            std::array<std::array<int32_t, 4>, 16> table {};
            for (int32_t bits = 0; bits < 16; ++bits)
            {
                int32_t count = 0;
                for (int32_t lane = 0; lane < 4; ++lane)
                    if ((bits >> lane) & 1)
                        table[static_cast<std::size_t> (bits)][static_cast<std::size_t> (count++)] = lane;
            }
            return table;
        }();
        constexpr std::array<int32_t, 16> setLaneCount { 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4 };

        /** The whole number at or below x, for |x| below 2^62 (std::floor costs a call where the
            processor has no rounding instruction). */
        double wholeBelow (double x) noexcept
        {
            const auto truncated = static_cast<double> (static_cast<int64_t> (x));
            return truncated > x ? truncated - 1.0 : truncated;
        }

        /** atan2 (y, x) in four lanes, within 3e-7 of the exact angle: the ratio of the
            smaller to the larger magnitude, reduced below tan(pi / 8) by atan z = pi / 4 +
            atan((z - 1) / (z + 1)), then the odd polynomial of Cephes' atanf, and the octant put
            back. 0 for (0, 0). */
        FourSamples arcTangent (FourSamples y, FourSamples x) noexcept
        {
            if constexpr (maths::reference)
            {
                return FourSamples { std::atan2 (y[0], x[0]), std::atan2 (y[1], x[1]), std::atan2 (y[2], x[2]), std::atan2 (y[3], x[3]) };
            }
            else
            {
                constexpr float halfPi = std::numbers::pi_v<float> / 2.0f;
                const auto ax = absolute (x), ay = absolute (y);
                const auto steep = ay > ax;
                const auto top = steep ? ax : ay, bottom = steep ? ay : ax;
                const auto z = bottom > 0.0f ? top / (bottom > 0.0f ? bottom : FourSamples {} + 1.0f) : FourSamples {};
                const auto far = z > 0.41421356f;
                const auto w = far ? (z - 1.0f) / (z + 1.0f) : z;
                const auto w2 = w * w;
                const auto atanW = w + w * w2 * (-0.333329491539f + w2 * (0.199777106478f + w2 * (-0.138776856032f + w2 * 0.0805374449538f)));
                auto angle = (far ? FourSamples {} + std::numbers::pi_v<float> / 4.0f : FourSamples {}) + atanW;
                angle = steep ? halfPi - angle : angle;
                angle = x < 0.0f ? std::numbers::pi_v<float> - angle : angle;
                return y < 0.0f ? -angle : angle;
            }
        }

        /** sin and cos in four lanes for angles within [-pi, pi], within about 1e-7: the angle less
            the nearest quarter turn (in two parts), the octant polynomials there, and the quarter
            put back. */
        void sineAndCosine (FourSamples angle, FourSamples& sine, FourSamples& cosine) noexcept
        {
            if constexpr (maths::reference)
            {
                for (int lane = 0; lane < 4; ++lane)
                {
                    sine[lane] = std::sin (angle[lane]);
                    cosine[lane] = std::cos (angle[lane]);
                }
            }
            else
            {
                constexpr float halfPiHigh = 1.57079637f, halfPiLow = -4.37113900e-8f;
                const auto quarters = __builtin_convertvector(angle * (2.0f / std::numbers::pi_v<float>) +(angle < 0.0f ? -0.5f : 0.5f), FourLaneMask);
                const auto q = __builtin_convertvector(quarters, FourSamples);
                const auto t = (angle - q * halfPiHigh) - q * halfPiLow;
                const auto z = t * t;
                const auto s = t + t * z * (-0.166666666637f + z * (0.00833333180281f + z * (-0.000198400482058f + z * 2.72449700188e-6f)));
                const auto c = 1.0f + z * (-0.5f + z * (0.0416666666355f + z * (-0.00138888849042f + z * (2.47998060135e-5f + z * -2.72319788829e-7f))));
                const auto odd = (quarters & 1) != 0;
                const auto sineBase = odd ? c : s, cosineBase = odd ? s : c;
                sine = (quarters & 2) != 0 ? -sineBase : sineBase;
                cosine = ((quarters + 1) & 2) != 0 ? -cosineBase : cosineBase;
            }
        }

        /** Bins quieter than this, against the loudest bin of the frame, are no peaks (-50 dB): the
            phase of so small a bin, amid the leakage of the loud ones, says little about its
            frequency, and a region of its own would be moved by chance. They move with the region
            around them. */
        constexpr float peakFloor = 1.0e-5f;
        /** Nor are bins below this power: what is left of a dying tail after the engine's flush. */
        constexpr float silentPower = 1.0e-18f;
        /** The last frame's phase is used for a peak's frequency only where the last frame held
            at least this share of its power (-60 dB); otherwise the bin did not sound yet. */
        constexpr float heardShare = 1.0e-6f;
    }

    void PitchShifter::prepare (double sampleRate, double framePhase)
    {
        frameSize = 16;
        while (frameSize < frameSeconds * sampleRate)
            frameSize *= 2;
        mask = frameSize - 1;
        inputMask = 4 * frameSize - 1;
        hop = frameSize / overlap;
        frameDelay = static_cast<int32_t> (std::clamp (framePhase, 0.0, 1.0) * (hop - 1));
        bins = frameSize / 2 + 1;
        fft.prepare (frameSize);

        const auto n = static_cast<std::size_t> (frameSize);
        const auto b = static_cast<std::size_t> (bins);
        input.assign (4 * n, 0.0f);
        output.assign (n, 0.0f);
        frame.assign (n, 0.0f);
        analysisWindow.assign (n, 0.0f);
        synthesisWindow.assign (n, 0.0f);

        // Sine windows (square roots of Hann windows) on both sides: their product, a Hann window,
        // overlapped every quarter frame, adds up to 2 everywhere; the inverse transform gives
        // frameSize x the frame. The sine window's main lobe (1.5 bins either side, against the
        // Hann window's 2) keeps close partials, a third apart in the small octave, in peaks and
        // regions of their own.
        double overlapSum = 0.0;
        std::vector<double> product (n);
        for (std::size_t i = 0; i < n; ++i)
        {
            const auto w = std::sin (std::numbers::pi * static_cast<double> (i) / static_cast<double> (n));
            analysisWindow[i] = static_cast<float> (w);
            product[i] = w * w;
            overlapSum += w * w;
        }
        overlapSum /= static_cast<double> (hop);
        for (std::size_t i = 0; i < n; ++i)
            synthesisWindow[i] = static_cast<float> (static_cast<double> (analysisWindow[i]) / (overlapSum * static_cast<double> (frameSize)));

        // A region is moved by a fraction t of a bin as the blend (1 - t) x (the move by the whole
        // bins below) + t x (the move by the whole bins above): within a frame, against the true
        // shift, that is (1 - t) e^(-2 pi i t u) + t e^(2 pi i (1 - t) u) at u = (i - n/2) / n (exact at
        // the frame's middle, where the phase is set). The overlapped frames then add up to
        // sum w(i) ((1 - t) cos(2 pi t u) + t cos(2 pi (1 - t) u)) / hop instead of sum w(i) / hop,
        // w the windows' product; the ratio of the two raises each region back to its level. The
        // blend changes smoothly with the shift, so the output does too.
        compensation.assign (static_cast<std::size_t> (compensationSteps) + 2, 1.0f);
        double whole = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            whole += product[i];
        for (int32_t s = 0; s <= compensationSteps; ++s)
        {
            // The cosines by rotation from u = -1/2: one complex step per sample for each angle.
            const auto t = static_cast<double> (s) / compensationSteps;
            const auto stepLow = std::polar (1.0, twoPi * t / static_cast<double> (n));
            const auto stepHigh = std::polar (1.0, twoPi * (1.0 - t) / static_cast<double> (n));
            auto low = std::polar (1.0, -std::numbers::pi * t), high = std::polar (1.0, -std::numbers::pi * (1.0 - t));
            double blended = 0.0;
            for (std::size_t i = 0; i < n; ++i)
            {
                blended += product[i] * ((1.0 - t) * low.real() + t * high.real());
                low *= stepLow;
                high *= stepHigh;
            }
            compensation[static_cast<std::size_t> (s)] = static_cast<float> (whole / blended);
        }
        compensation.back() = compensation[static_cast<std::size_t> (compensationSteps)];

        for (auto& spectrum : spectra)
        {
            spectrum.paddedRe.assign (Spectrum::lead + b + Spectrum::tail, 0.0f);
            spectrum.paddedIm.assign (Spectrum::lead + b + Spectrum::tail, 0.0f);
            spectrum.padded.assign (b + 8, -1.0f);
        }
        shiftedRe.assign (b + 8, 0.0f);
        shiftedIm.assign (b + 8, 0.0f);
        peaks.assign (b + 4, 0);
        regionEnds.assign (b, 0);
        advances.assign (b + 4, 0.0f);
        turnRe.assign (b + 4, 0.0f);
        turnIm.assign (b + 4, 0.0f);
        for (auto* r : { &regions, &lastRegions })
        {
            r->of.assign (b + 8, 0);
            r->shift.assign (b, 0.0);
            r->turn.assign (b, 0.0);
            r->count = 0;
        }

        fading.assign (static_cast<std::size_t> (hop), 0.0f);
        fadeShape.assign (static_cast<std::size_t> (hop), 0.0f);
        for (int32_t k = 0; k < hop; ++k)
            fadeShape[static_cast<std::size_t> (k)] = static_cast<float> (-0.5 * std::cos (std::numbers::pi * (k + 0.5) / hop));

        reset();
    }

    void PitchShifter::reset() noexcept
    {
        std::fill (input.begin(), input.end(), 0.0f);
        inputPosition = 0;
        restart();
    }

    void PitchShifter::restart() noexcept
    {
        std::fill (output.begin(), output.end(), 0.0f);
        lastRegions.count = 0;
        outputPosition = 0;
        sinceFrame = -frameDelay;
        written = 0;
        framesHeard = 0;
        frameRatio = 0.0;
        fadePosition = hop;
        listening = false;
    }

    void PitchShifter::wake() noexcept
    {
        // The last two frames and a hop of what was heard are written again in place, from the
        // oldest on. Of the frames that fall due meanwhile, the first with a whole frame of them
        // behind it is only analysed, for the phases the next one needs; the four after it reach
        // the samples still to come, so they are shifted too, and what they hold for those (the
        // newest frame, less one sample) stays in the output for the calls that follow.
        restart();
        const auto count = 2 * frameSize + hop;
        inputPosition = (inputPosition - count) & inputMask;
        for (int32_t index = 0; index < count; ++index)
            advance (input[static_cast<std::size_t> (inputPosition)], index >= count - frameSize + 1 - hop, index >= count - frameSize + 1);
    }

    double PitchShifter::peakFrequency (const Spectrum& now, const Spectrum* before, int32_t k, float advance) const noexcept
    {
        if (k == 0)
            return 0.0;

        if (before != nullptr && before->power()[k] > now.power()[k] * heardShare)
        {
            // The phase advance over a hop, against the one of the bin's own centre frequency.
            const auto expected = twoPi * static_cast<double> (k) * static_cast<double> (hop) / static_cast<double> (frameSize);
            return static_cast<double> (k) + principal (static_cast<double> (advance) - expected) * static_cast<double> (frameSize) / (twoPi * static_cast<double> (hop));
        }

        // A partial that has just started: the vertex of a parabola through the log magnitudes.
        if (k + 1 >= bins)
            return static_cast<double> (k);
        const auto* power = now.power();
        const auto a = std::log (static_cast<double> (power[k - 1]) + 1.0e-30);
        const auto b = std::log (static_cast<double> (power[k]) + 1.0e-30);
        const auto c = std::log (static_cast<double> (power[k + 1]) + 1.0e-30);
        const auto curvature = a - 2.0 * b + c;
        return static_cast<double> (k) + (curvature < 0.0 ? std::clamp (0.5 * (a - c) / curvature, -0.5, 0.5) : 0.0);
    }

    void PitchShifter::runFrame (bool shiftToo) noexcept
    {
        const auto n = static_cast<std::size_t> (frameSize);
        const auto b = static_cast<std::size_t> (bins);

        // The newest frameSize samples, oldest first.
        const auto start = static_cast<std::size_t> ((inputPosition - frameSize) & inputMask);
        const auto firstRun = std::min (n, input.size() - start);
        for (std::size_t i = 0; i < firstRun; ++i)
            frame[i] = input[start + i] * analysisWindow[i];
        for (std::size_t i = firstRun; i < n; ++i)
            frame[i] = input[i - firstRun] * analysisWindow[i];

        newest = (newest + 1) % keptFrames;
        auto& now = spectra[static_cast<std::size_t> (newest)];
        fft.forward (frame.data(), now.re(), now.im());
        // The power of each bin and the loudest, four bins at a time (the entries of -1 past the
        // last bin stay as they are).
        auto* power = now.power();
        const auto* re = now.re();
        const auto* im = now.im();
        FourSamples loudest {};
        std::size_t k = 0;
        for (; k + 4 <= b; k += 4)
        {
            const auto r = load (re + k), i = load (im + k);
            const auto p = r * r + i * i;
            store (power + k, p);
            loudest = loudest < p ? p : loudest;
        }
        now.loudest = std::max (std::max (loudest[0], loudest[1]), std::max (loudest[2], loudest[3]));
        for (; k < b; ++k)
        {
            power[k] = re[k] * re[k] + im[k] * im[k];
            now.loudest = std::max (now.loudest, power[k]);
        }
        framesHeard = std::min (framesHeard + 1, keptFrames);

        if (! shiftToo)
        {
            lastRegions.count = 0;
            return;
        }

        if (frameRatio != 0.0 && ratio != frameRatio)
            changeRatio();
        else
            synthesise (0, ratio, true);
        frameRatio = ratio;
    }

    void PitchShifter::changeRatio() noexcept
    {
        // The old ratio's output of the next hop, complete with the newest frame.
        synthesise (0, frameRatio, true);
        const auto h = static_cast<std::size_t> (hop);
        double oldEnergy = 0.0;
        for (std::size_t i = 0; i < h; ++i)
        {
            const auto slot = static_cast<std::size_t> ((outputPosition + static_cast<int32_t> (i)) & mask);
            fading[i] = output[slot];
            oldEnergy += static_cast<double> (fading[i]) * static_cast<double> (fading[i]);
        }

        // The new ratio's, from every frame that reaches into the future, each region starting
        // afresh in the oldest of them.
        std::fill (output.begin(), output.end(), 0.0f);
        const auto reach = std::min (overlap, framesHeard) - 1;
        for (auto back = reach; back >= 0; --back)
            synthesise (back, ratio, back != reach);

        // Crossfade gains a = e - o, b = e + o with a^2 + b^2 + 2 rho a b = 1 for the correlation rho
        // of the two hops: an amplitude crossfade where they are alike (rho 1), a power-complementary
        // one where they are unrelated (rho 0), so that the level holds either way.
        double newEnergy = 0.0, cross = 0.0;
        for (std::size_t i = 0; i < h; ++i)
        {
            const auto v = static_cast<double> (output[static_cast<std::size_t> ((outputPosition + static_cast<int32_t> (i)) & mask)]);
            newEnergy += v * v;
            cross += v * static_cast<double> (fading[i]);
        }
        const auto rho = oldEnergy > 0.0 && newEnergy > 0.0 ? std::clamp (cross / std::sqrt (oldEnergy * newEnergy), 0.0, 1.0) : 0.0;
        fadeEven = static_cast<float> (0.5 / (1.0 + rho));
        fadeOdd = static_cast<float> ((1.0 - rho) / (1.0 + rho));
        fadePosition = 0;
    }

    void PitchShifter::synthesise (int32_t back, double forRatio, bool carryOn) noexcept
    {
        const auto n = static_cast<std::size_t> (frameSize);
        const auto& now = spectrum (back);
        const auto* before = framesHeard > back + 1 ? &spectrum (back + 1) : nullptr;
        const auto* power = now.power();

        // Peaks: bins above both neighbours on either side (a plateau counts once, at its left),
        // four bins at a time; the entries of -1 around the spectrum are never above a bin.
        int32_t peakCount = 0;
        const auto floor = FourSamples {} + std::max (now.loudest * peakFloor, silentPower);
        for (int32_t k = 0; k < bins; k += 4)
        {
            const auto p = load (power + k);
            const auto found = (p > floor) & (p > load (power + k - 1)) & (p > load (power + k - 2))
                               & (p >= load (power + k + 1)) & (p >= load (power + k + 2));
            // The peaks of the four bins, in order, written where the next peak goes at once (no
            // branch to mispredict on a dense spectrum; peaks has room for the lanes past the last).
            const auto lanes = laneBits (found);
            FourLaneMask peakBins;
            std::memcpy (&peakBins, setLanes[lanes].data(), sizeof (peakBins));
            peakBins += k;
            std::memcpy (peaks.data() + peakCount, &peakBins, sizeof (peakBins));
            peakCount += setLaneCount[lanes];
        }

        regions.count = peakCount;
        if (peakCount == 0)
        {
            std::swap (regions, lastRegions);
            return;
        }

        std::fill (shiftedRe.begin(), shiftedRe.end(), 0.0f);
        std::fill (shiftedIm.begin(), shiftedIm.end(), 0.0f);
        auto* outRe = shiftedRe.data();
        auto* outIm = shiftedIm.data();
        const auto* inRe = now.re();
        const auto* inIm = now.im();

        // Each region runs to the lowest bin before the next peak (that bin included).
        for (int32_t i = 0; i < peakCount; ++i)
        {
            const auto peak = peaks[static_cast<std::size_t> (i)];
            auto to = bins - 1;
            if (i + 1 < peakCount)
            {
                const auto next = peaks[static_cast<std::size_t> (i + 1)];
                to = peak + 1;
                auto lowest = power[to];
                // Eight bins at a time (those from the next peak on count as infinitely loud): the
                // lowest of them, and the first bin that holds it, where it is lower than any before.
                for (auto k = peak + 2; k < next; k += 8)
                {
                    const auto lane = FourLaneMask { 0, 1, 2, 3 } + k;
                    const auto a = lane < next ? load (power + k) : FourSamples {} + std::numeric_limits<float>::infinity();
                    const auto b = lane + 4 < next ? load (power + k + 4) : FourSamples {} + std::numeric_limits<float>::infinity();
                    auto m = a < b ? a : b;
                    auto swapped = __builtin_shufflevector (m, m, 2, 3, 0, 1);
                    m = m < swapped ? m : swapped;
                    swapped = __builtin_shufflevector (m, m, 1, 0, 3, 2);
                    m = m < swapped ? m : swapped;
                    const auto least = m[0];
                    const auto first = k + std::countr_zero (laneBits (a == m) | (laneBits (b == m) << 4));
                    const bool lower = least < lowest;
                    lowest = lower ? least : lowest;
                    to = lower ? first : to;
                }
            }
            regionEnds[static_cast<std::size_t> (i)] = to;
        }

        // Each peak's phase advance since the frame before: the angle of now x conj(before), four
        // peaks at a time (the lanes past the last peak read bin 0).
        if (before != nullptr)
        {
            for (int32_t i = 0; i < peakCount; i += 4)
            {
                FourSamples cr, ci, br, bi;
                for (int32_t lane = 0; lane < 4; ++lane)
                {
                    const auto k = static_cast<std::size_t> (i + lane < peakCount ? peaks[static_cast<std::size_t> (i + lane)] : 0);
                    cr[lane] = inRe[k];
                    ci[lane] = inIm[k];
                    br[lane] = before->re()[k];
                    bi[lane] = before->im()[k];
                }
                store (advances.data() + i, arcTangent (ci * br - cr * bi, cr * br + ci * bi));
            }
        }

        // The shift, in bins, and the phase it has turned by at the frame's middle: carried on
        // from the region that held the peak's bin in the frame before (by the mean of the two
        // shifts over the hop), or, for a new region, as a shift that has run since the reset.
        const auto middle = static_cast<double> (written - frameSize / 2 - static_cast<int64_t> (back) * hop);
        const auto hopShare = twoPi * static_cast<double> (hop) / static_cast<double> (frameSize);
        const bool carrying = carryOn && lastRegions.count > 0;
        for (int32_t i = 0; i < peakCount; ++i)
        {
            const auto index = static_cast<std::size_t> (i);
            const auto peak = peaks[index];
            const auto shiftBins = (forRatio - 1.0) * peakFrequency (now, before, peak, advances[index]);
            double phase;
            if (carrying)
            {
                const auto held = static_cast<std::size_t> (lastRegions.of[static_cast<std::size_t> (peak)]);
                phase = principal (lastRegions.turn[held] + 0.5 * (lastRegions.shift[held] + shiftBins) * hopShare);
            }
            else
            {
                const auto cycles = shiftBins / static_cast<double> (frameSize) * middle;
                phase = principal (twoPi * (cycles - wholeBelow (cycles)));
            }
            regions.shift[index] = shiftBins;
            regions.turn[index] = phase;
            turnRe[index] = static_cast<float> (phase); // the angle, until it is turned into a factor below
        }
        for (int32_t i = 0; i < peakCount; i += 4)
        {
            FourSamples sine, cosine;
            sineAndCosine (load (turnRe.data() + i), sine, cosine);
            store (turnRe.data() + i, cosine);
            store (turnIm.data() + i, sine);
        }

        int32_t from = 0;
        for (int32_t i = 0; i < peakCount; ++i)
        {
            const auto index = static_cast<std::size_t> (i);
            const auto to = regionEnds[index];
            // Eight entries at a time: those past the region are written again by the next region
            // (or fall into the room after the last bin).
            const auto region = FourLaneMask {} + i;
            for (auto k = from; k <= to; k += 8)
            {
                std::memcpy (regions.of.data() + k, &region, sizeof (region));
                std::memcpy (regions.of.data() + k + 4, &region, sizeof (region));
            }

            // The region goes (1 - t) to the whole bins below the shift and t to those above;
            // a move by whole bins also turns the frame's middle by pi for each bin, undone here (the
            // move by one bin more turns it once more: its share is negated).
            const auto shiftBins = regions.shift[index];
            const auto below = wholeBelow (shiftBins);
            const auto lowBins = static_cast<int32_t> (below);
            const auto t = shiftBins - below;
            const auto gain = blendCompensation (t) * ((lowBins & 1) != 0 ? -1.0f : 1.0f);
            const auto cr = gain * turnRe[index], ci = gain * turnIm[index];
            const auto lowShare = static_cast<float> (1.0 - t), highShare = -static_cast<float> (t);
            const auto lr = cr * lowShare, li = ci * lowShare;
            const auto hr = cr * highShare, hi = ci * highShare;

            // Both moves in one pass over the bins they reach, eight at a time: bin q takes region
            // bin q - lowBins moved by lowBins, then bin q - lowBins - 1 moved by one more, each where
            // it lies in the region; the first and last bins take one of the two. A share that does
            // not reach a bin adds -0, which leaves every value as it is. Bins past the top of the
            // spectrum fall into the room after it; those below 0 are not visited.
            const auto firstQ = std::max (from + lowBins, 0);
            const auto lastQ = std::min (to + lowBins + 1, bins - 1);
            const auto lowRe = FourSamples {} + lr, lowIm = FourSamples {} + li;
            const auto highRe = FourSamples {} + hr, highIm = FourSamples {} + hi;
            const auto none = FourSamples { -0.0f, -0.0f, -0.0f, -0.0f };
            for (auto q = firstQ; q <= lastQ; q += 8)
            {
                for (auto at = q; at < q + 8; at += 4)
                {
                    const auto k = at - lowBins;
                    const auto lane = FourLaneMask { 0, 1, 2, 3 } + k;
                    const auto lowIn = (lane >= from) & (lane <= to);
                    const auto highIn = (lane > from) & (lane <= to + 1);
                    const auto ar = load (inRe + k), ai = load (inIm + k);
                    const auto br = load (inRe + k - 1), bi = load (inIm + k - 1);
                    const auto lowR = lowIn ? ar * lowRe - ai * lowIm : none;
                    const auto lowI = lowIn ? ar * lowIm + ai * lowRe : none;
                    const auto highR = highIn ? br * highRe - bi * highIm : none;
                    const auto highI = highIn ? br * highIm + bi * highRe : none;
                    store (outRe + at, (load (outRe + at) + lowR) + highR);
                    store (outIm + at, (load (outIm + at) + lowI) + highI);
                }
            }
            from = to + 1;
        }
        std::swap (regions, lastRegions);

        // The frame `back` frames ago began back x hop samples before the sample due now: only
        // what it holds from that sample on is still to come.
        fft.inverse (outRe, outIm, frame.data());
        const auto skip = static_cast<std::size_t> (back) * static_cast<std::size_t> (hop);
        const auto start = static_cast<std::size_t> (outputPosition);
        const auto wrap = std::min (n - skip, n - start); // samples before the output wraps round
        const auto* y = frame.data() + skip;
        const auto* w = synthesisWindow.data() + skip;
        for (std::size_t i = 0; i < wrap; ++i)
            output[start + i] += y[i] * w[i];
        for (std::size_t i = wrap; i < n - skip; ++i)
            output[start + i - n] += y[i] * w[i];
    }

} // namespace morvin::dsp
