#include "engine/dsp/SpaceNetwork.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvin::dsp
{

    void SpaceNetwork::prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        diffuser.prepare (sampleRate);
        spread.delaysMsLeft = spreadDelaysMsLeft;
        spread.delaysMsRight = spreadDelaysMsRight;
        spread.prepare (sampleRate);
        for (auto& line : lines)
            line.resize (lineSeconds, sampleRate);
        std::array<double, numLines> phases {}, rates {};
        for (std::size_t k = 0; k < phases.size(); ++k)
        {
            phases[k] = static_cast<double> (k) / static_cast<double> (numLines);
            rates[k] = modRatesHz[k] / sampleRate;
        }
        lfos.start (phases, rates);
        glideCoef = 1.0 - std::exp (-1.0 / (glideSeconds * sampleRate));
        // Delays in samples belong to the rate they were worked out for: untuned, as a new network
        // is, until the next setSize().
        delays = targetDelays = {};
        gains = targetGains = {};
        couplings = targetCouplings = {};
        modDepth = targetModDepth = 0.0;
        glideLeft = 0;
        resumeStep = static_cast<float> (1.0 / (resumeSeconds * sampleRate));
        resumeGain = 1.0f;
        std::array<double, numStages> turnPhases {}, turnRates {};
        for (std::size_t stage = 0; stage < numStages; ++stage)
            turnRates[stage] = turnRatesHz[stage] / sampleRate;
        turns.start (turnPhases, turnRates);
        turnEndA.fill (0.70710677f);
        turnEndB.fill (0.70710677f);
        turnClock = 0;
        clear();
    }

    void SpaceNetwork::clear() noexcept
    {
        diffuser.clear();
        spread.clear();
        for (auto& line : lines)
            line.clear();
    }

    void SpaceNetwork::setSize (float size, bool glide) noexcept
    {
        const auto s = static_cast<double> (size);
        const auto a = 0.4 * std::pow (6.25, s);         // 0.4, 1, 2.5 at size 0, 0.5, 1
        const auto t60Seconds = 0.4 * std::pow (8.0, s); // 0.4 s, 1.13 s, 3.2 s

        const auto diffusion = std::min (std::sqrt (a), 1.0);
        diffuser.setScale (diffusion, glide);
        spread.setScale (diffusion, glide);

        for (std::size_t k = 0; k < lines.size(); ++k)
        {
            targetDelays[k] = a * baseDelaysMs[k] * 0.001 * sampleRate;
            // Going round line k once scales a signal so that its stage falls 60 dB in its share
            // of T60.
            const auto g = std::pow (10.0, -3.0 * (targetDelays[k] / sampleRate) / (stageDecayShare * t60Seconds));
            targetGains[k] = static_cast<float> (g);
            targetCouplings[k] = static_cast<float> (std::sqrt (1.0 - g * g));
        }
        targetModDepth = modDepthSeconds * sampleRate;

        if (glide)
        {
            // Fifteen time constants leave under a millionth of the way; the rest is placed exactly.
            glideLeft = static_cast<int32_t> (15.0 * glideSeconds * sampleRate);
            return;
        }

        glideLeft = 0;
        delays = targetDelays;
        gains = targetGains;
        couplings = targetCouplings;
        modDepth = targetModDepth;
    }

    void SpaceNetwork::glide() noexcept
    {
        if (--glideLeft == 0)
        {
            delays = targetDelays;
            gains = targetGains;
            couplings = targetCouplings;
            modDepth = targetModDepth;
            return;
        }

        // Gains and couplings move in a straight line between two points of the unit circle, so
        // g^2 + c^2 dips a little below 1 on the way: a glide loses a trace, it never gains.
        const auto c = static_cast<float> (glideCoef);
        for (std::size_t k = 0; k < lines.size(); ++k)
        {
            delays[k] += (targetDelays[k] - delays[k]) * glideCoef;
            gains[k] += (targetGains[k] - gains[k]) * c;
            couplings[k] += (targetCouplings[k] - couplings[k]) * c;
        }
        modDepth += (targetModDepth - modDepth) * glideCoef;
    }

    void SpaceNetwork::nextTurnFrame() noexcept
    {
        // cos and sin of 45 degrees + u, for |u| <= turnDepth <= 1: the angle lies within
        // [-0.22, 1.79], where cos |angle| and cos |90 degrees - angle| are both in the fast
        // cosine's range.
        turns.advance (turnFrame);
        for (std::size_t stage = 0; stage < numStages; ++stage)
        {
            const auto angle = static_cast<float> (0.25 * std::numbers::pi + turnDepth * turns.sine (stage));
            const auto endA = maths::cos (std::abs (angle));
            const auto endB = maths::cos (std::abs (std::numbers::pi_v<float> * 0.5f - angle));
            turnA[stage] = turnEndA[stage];
            turnB[stage] = turnEndB[stage];
            turnEndA[stage] = endA;
            turnEndB[stage] = endB;
            turnStepA[stage] = (endA - turnA[stage]) / static_cast<float> (turnFrame);
            turnStepB[stage] = (endB - turnB[stage]) / static_cast<float> (turnFrame);
        }
    }

    float SpaceNetwork::loopLift (float mix) noexcept
    {
        if (mix <= 0.0f)
            return 1.0f;
        const float theta = mix * std::numbers::pi_v<float> * 0.5f;
        const auto across = std::clamp ((mix - 0.35f) / (0.5f - 0.35f), 0.0f, 1.0f);
        const auto share = liftShareLow + (liftShareHigh - liftShareLow) * across;
        return 1.0f + share * (std::cos (theta) + std::sin (theta) - 1.0f);
    }

    void SpaceNetwork::process (float* left, float* right, const float* mix, int32_t count) noexcept
    {
        int32_t j = 0;
        while (j < count)
        {
            if (mix[j] <= 0.0f)
            {
                resumeGain = 0.0f;
                ++j;
                continue;
            }

            // While it glides the network moves on sample by sample. Otherwise the samples go
            // through together, as long as every line's read lies before what they write.
            auto n = 1;
            if (glideLeft > 0)
            {
                glide();
            }
            else
            {
                const auto shortest = *std::min_element (delays.begin(), delays.end());
                const auto limit = std::clamp (static_cast<int32_t> (shortest) - 2, 1, blockLength);
                while (n < limit && j + n < count && mix[j + n] > 0.0f)
                    ++n;
            }
            processBlock (left + j, right + j, mix + j, n);
            j += n;
        }
    }

    void SpaceNetwork::processBlock (float* left, float* right, const float* mix, int32_t count) noexcept
    {
        std::array<float, blockLength> x0, x1;
        for (int32_t j = 0; j < count; ++j)
        {
            x0[static_cast<std::size_t> (j)] = left[j];
            x1[static_cast<std::size_t> (j)] = right[j];
            if (resumeGain < 1.0f)
            {
                resumeGain = std::min (resumeGain + resumeStep, 1.0f);
                x0[static_cast<std::size_t> (j)] *= resumeGain;
                x1[static_cast<std::size_t> (j)] *= resumeGain;
            }
        }
        diffuser.process (x0.data(), x1.data(), count);
        spread.process (x0.data(), x1.data(), count);

        // Each line's output for each sample: its modulated read, as if the samples before it had
        // been written (they only ever land beyond the shortest delay).
        std::array<std::array<double, blockLength>, numLines> position;
        for (std::size_t j = 0; j < static_cast<std::size_t> (count); ++j)
        {
            lfos.advance();
            for (std::size_t k = 0; k < lines.size(); ++k)
                position[k][j] = delays[k] + (lfos.sine (k) + 1.0) * modDepth;
        }
        std::array<std::array<float, blockLength>, numLines> y;
        for (std::size_t k = 0; k < lines.size(); ++k)
            lines[k].readCubicRun (position[k].data(), count, y[k].data());

        // Each stage's rotation: by 45 degrees + u on the way in (cos and sin a, b), 45 degrees - u
        // on the way out (b, a), along the line of the frame each sample lies in, at its place in
        // that frame (so that any split of the samples into calls gives the same values). A block
        // of at most 16 samples reaches into the next frame at most once, at sample `turnover`.
        if (turnClock == 0)
            nextTurnFrame();
        struct Line
        {
            float a, stepA, b, stepB;
            int32_t place; // of the block's first sample in the frame
        };
        std::array<Line, numStages> first, second;
        for (std::size_t stage = 0; stage < numStages; ++stage)
            first[stage] = { turnA[stage], turnStepA[stage], turnB[stage], turnStepB[stage], turnClock };
        const auto turnover = std::min (count, turnFrame - turnClock);
        second = first;
        if (turnover < count)
        {
            nextTurnFrame();
            for (std::size_t stage = 0; stage < numStages; ++stage)
                second[stage] = { turnA[stage], turnStepA[stage], turnB[stage], turnStepB[stage], -turnover };
        }
        turnClock = (turnClock + count) % turnFrame;

        auto into = [] (float v) { return std::abs (v) < 1.0e-20f ? 0.0f : v; };
        std::array<float, blockLength> w0, w1;
        for (std::size_t stage = 0; stage < numStages; ++stage)
        {
            const auto a = stage, b = stage + numStages;
            const auto ga = gains[a], ca = couplings[a], gb = gains[b], cb = couplings[b];
            auto junctions = [&] (const Line& turn, int32_t from, int32_t to) {
                for (auto j = static_cast<std::size_t> (from); j < static_cast<std::size_t> (to); ++j)
                {
                    const auto sa = y[a][j], sb = y[b][j];
                    const auto wa = ga * sa + ca * x0[j];
                    const auto xa = ca * sa - ga * x0[j];
                    const auto wb = gb * sb + cb * x1[j];
                    const auto xb = cb * sb - gb * x1[j];
                    const auto t = static_cast<float> (turn.place + static_cast<int32_t> (j));
                    const auto ra = turn.a + turn.stepA * t, rb = turn.b + turn.stepB * t;
                    w0[j] = into (ra * wa - rb * wb);
                    w1[j] = into (rb * wa + ra * wb);
                    // The mirrored rotation on the way out, so that each output hears both sides'
                    // lines early.
                    x0[j] = rb * xa - ra * xb;
                    x1[j] = ra * xa + rb * xb;
                }
            };
            junctions (first[stage], 0, turnover);
            junctions (second[stage], turnover, count);
            lines[a].write (w0.data(), count);
            lines[b].write (w1.data(), count);
        }

        for (int32_t j = 0; j < count; ++j)
        {
            if (mix[j] != gainsMix)
            {
                gainsMix = mix[j];
                const float theta = gainsMix * std::numbers::pi_v<float> * 0.5f;
                dryGain = maths::cos (theta);
                wetGain = maths::sin (theta);
            }
            left[j] = dryGain * left[j] + wetGain * x0[static_cast<std::size_t> (j)];
            right[j] = dryGain * right[j] + wetGain * x1[static_cast<std::size_t> (j)];
        }
    }

} // namespace morvin::dsp
