#include "engine/EchoEngine.h"

#include "engine/dsp/Coefficients.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int modeTape = 0;
    constexpr int modeBbd = 1;
    constexpr int modeDiffuse = 3;
    constexpr int modeReverse = 4;
    constexpr int routingPingPong = 1;
    constexpr int timeFxGlide = 0;

    // Colour-stage noise seeds and wow start-phase seeds, left and right.
    constexpr uint32_t colourSeeds[2] { morvin::dsp::ColourStage::leftNoiseSeed, morvin::dsp::ColourStage::rightNoiseSeed };
    constexpr double wowSeeds[2] { 0.13, 0.71 };

    /** The right-hand cut sections share the left ones' tuning; copying it saves two tans. */
    void copyCoefficients (const morvin::dsp::Svf& from, morvin::dsp::Svf& to) noexcept
    {
        to.g = from.g;
        to.k = from.k;
        to.a1 = from.a1;
    }

    /** Non-finite samples from the host are taken as silence, so that nothing non-finite can
        reach a line or a filter state and keep sounding until the next reset. */
    float finiteOrZero (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    /** Soft limit in the loop: transparent up to 0.9, then a tanh knee that never reaches 1.6. */
    float softLimit (float y) noexcept
    {
        constexpr float knee = 0.9f;
        constexpr float c = 1.6f - knee;
        const auto a = std::fabs (y);
        if (a <= knee)
            return y;
        return std::copysign (knee + c * std::tanh ((a - knee) / c), y);
    }

    /** Nearest whole number, halves away from zero. */
    double nearestWhole (double x) noexcept
    {
        return std::round (x);
    }
}

void EchoEngine::prepare (double newSampleRate)
{
    using morvin::dsp::onePoleCoefficient;

    sampleRate = newSampleRate;

    for (int side = left; side <= right; ++side)
    {
        mainLines[side].resize (lineSeconds, sampleRate);
        for (auto& head : readHeads[side])
            head.prepare (sampleRate);
        colourStages[side].prepare (sampleRate, colourSeeds[side]);
        wowFlutters[side].prepare (sampleRate, wowSeeds[side]);
        pitchShifters[side].prepare (sampleRate);
    }
    spaceNetwork.prepare (sampleRate);
    inputDiffuser.prepare (sampleRate);
    for (auto& recent : recentInput)
        recent.assign (static_cast<size_t> (std::max (1L, std::lround (clearLookbackSeconds * sampleRate))), 0.0f);
    ducker.prepare (sampleRate);

    spaceCoef = onePoleCoefficient (0.05, sampleRate);
    smooth4ms = onePoleCoefficient (0.004, sampleRate);
    feedbackCoef = onePoleCoefficient (0.02, sampleRate);
    // 30 ms, applied once every 16 samples.
    filterCoef = static_cast<float> (1.0 - std::exp (-16.0 / (0.03 * sampleRate)));

    reset();
}

void EchoEngine::reset() noexcept
{
    for (auto& line : mainLines)
        line.clear();
    for (auto* svf : { &lowCutL, &lowCutR, &highCutL, &highCutR })
        svf->reset();
    for (auto& stage : colourStages)
        stage.reset();
    for (auto& shifter : pitchShifters)
        shifter.reset();
    spaceNetwork.clear();
    inputDiffuser.clear();
    for (auto& recent : recentInput)
        std::fill (recent.begin(), recent.end(), 0.0f);
    freezeAmount = 0.0f;
    ducker.reset();
    lastSize = -1.0f;
    duckReductionDb.store (0.0f);
    firstBlock = true;
}

void EchoEngine::startClear (const EngineSettings& s, bool pingPong, bool shifting) noexcept
{
    // Everything between the feedback and the lines feeds nothing but the lines: what it
    // remembers of the repeats goes at once. The key is found active a little after a note
    // begins (the detector's attack), so the last moments of input are run through it again,
    // without the repeats, and written over what the lines received meanwhile: the note goes
    // into them whole, as into a fresh engine, while the heads play the old repeats out.
    for (auto* svf : { &lowCutL, &lowCutR, &highCutL, &highCutR })
        svf->reset();
    for (auto& stage : colourStages)
        stage.reset();
    for (auto& shifter : pitchShifters)
        shifter.reset();
    spaceNetwork.clear();

    const auto length = static_cast<int32_t> (recentInput[left].size());
    for (auto& line : mainLines)
        line.rewind (length);
    writtenSinceClear = 0;
    for (int32_t k = 0; k < length; ++k)
    {
        const auto j = static_cast<size_t> ((recentIndex + k) % length); // oldest first
        feedLines (recentInput[left][j], recentInput[right][j], 0.0f, 0.0f, s, pingPong, shifting);
    }
}

void EchoEngine::feedLines (float xL, float xR, float readL, float readR, const EngineSettings& s,
                            bool pingPong, bool shifting) noexcept
{
    // 8. Feedback and routing.
    const auto fb = feedbackAmount;
    float feedL, feedR, loopL, loopR;
    if (pingPong)
    {
        feedL = (xL + xR) * 0.5f + readR * fb;
        feedR = readL * fb;
        loopL = readR;
        loopR = readL;
    }
    else
    {
        feedL = xL + readL * fb;
        feedR = xR + readR * fb;
        loopL = readL;
        loopR = readR;
    }

    // 9. Tone: low cut, high cut, colour.
    auto yL = colourStages[left].processSample (highCutL.step (lowCutL.step (feedL).high).low);
    auto yR = colourStages[right].processSample (highCutR.step (lowCutR.step (feedR).high).low);

    // 10. Pitch on every pass.
    if (shifting)
    {
        yL = pitchShifters[left].process (yL);
        yR = pitchShifters[right].process (yR);
    }

    // 11. Space.
    spaceNetwork.process (yL, yR, spaceMix);

    // 12. Soft limit.
    yL = softLimit (yL);
    yR = softLimit (yR);

    // 13. Freeze loop.
    if (! s.freeze && freezeAmount < 0.0001f)
        freezeAmount = 0.0f;
    if (freezeAmount > 0.0f)
    {
        if (freezeAmount > 0.9999f && s.freeze)
            freezeAmount = 1.0f;
        yL += (loopL - yL) * freezeAmount;
        yR += (loopR - yR) * freezeAmount;
    }

    // 14. Write back, with nothing tiny enough to become a denormal.
    if (! (std::fabs (yL) >= 1.0e-20f))
        yL = 0.0f;
    if (! (std::fabs (yR) >= 1.0e-20f))
        yR = 0.0f;
    mainLines[left].write (yL);
    mainLines[right].write (yR);
    writtenSinceClear = std::min (writtenSinceClear + 1, mainLines[left].mask);
}

void EchoEngine::process (const float* inL, const float* inR, float* outL, float* outR, int n,
                          const EngineSettings& s, const float* keyL, const float* keyR) noexcept
{
    // Block preparation.
    const float* detectL = keyL != nullptr ? keyL : inL;
    const float* detectR = keyL != nullptr ? (keyR != nullptr ? keyR : keyL) : inR;

    const auto maxDelay = static_cast<double> (mainLines[left].mask - 12);
    const auto ratio = std::pow (2.0, static_cast<double> (s.pitch) / 12.0);
    const bool shifting = s.mode != modeReverse && std::fabs (s.pitch) > 0.01f;

    double d[2] { s.delayL, s.delayR };
    if (shifting)
    {
        // Take the shifter's mean delay off the line, so the repeat stays where it was set; in
        // whole samples, so that the heads fall between samples no more than the set time does
        // (the shifted treble would lose more to the heads' interpolation than the unshifted).
        // Back from a rest, a shifter carries on from what the loop holds now.
        for (int side = left; side <= right; ++side)
        {
            auto& shifter = pitchShifters[side];
            shifter.ratio = ratio;
            shifter.resume (mainLines[side]);
            d[side] = std::max (d[side] - std::round (shifter.meanDelay()), 2.0);
        }
    }
    else
    {
        for (auto& shifter : pitchShifters)
            shifter.rest();
    }

    if (std::fabs (s.size - lastSize) > 0.0001f)
    {
        lastSize = s.size;
        spaceNetwork.setSize (s.size);
        inputDiffuser.setScale (std::sqrt (0.4 * std::pow (6.25, static_cast<double> (s.size))));
    }

    const bool diffuse = s.mode == modeDiffuse;
    const auto spaceTarget = diffuse ? 0.35f + 0.65f * s.space : s.space;

    const int headMask = s.mode == modeTape ? (s.headMask & 7) : 1;
    const int headCount = (headMask & 1) + ((headMask >> 1) & 1) + ((headMask >> 2) & 1);
    const auto headNorm = 1.0f / std::sqrt (static_cast<float> (std::max (headCount, 1)));

    const auto gateTarget = s.active && ! s.freeze && (! s.throwArm || s.throwOn) ? 1.0f : 0.0f;
    const auto feedbackTarget = s.mode == modeBbd ? std::pow (s.feedback, 0.37f) : s.feedback;
    const auto freezeTarget = s.freeze ? 1.0f : 0.0f;

    if (firstBlock)
    {
        for (int side = left; side <= right; ++side)
        {
            for (int k = 0; k < headsPerSide; ++k)
                readHeads[side][static_cast<size_t> (k)].setImmediately (std::min ((k + 1) * d[side], maxDelay));
            reverseReaders[side].start (mainLines[side], d[side], ratio, sampleRate);
        }
        spaceMix = spaceTarget;
        feedbackAmount = feedbackTarget;
        gateAmount = gateTarget;
        lowCutHz = s.lowCut;
        highCutHz = s.highCut;
        filterQ = s.q;
        firstBlock = false;
    }

    for (int side = left; side <= right; ++side)
    {
        colourStages[side].setup (s.mode, s.drive, s.age, s.bright, s.lofi, d[side] / sampleRate);
        wowFlutters[side].setDepths (s.mode, s.age, d[side]);
    }

    ducker.setBlock (s.duck, s.smart, s.duckRelease, s.clear);

    const bool pingPong = s.routing == routingPingPong;
    const bool reverse = s.mode == modeReverse;
    // A frozen loop reads at a whole-sample delay so that it repeats without interpolation loss.
    const double frozenDelay[2] { nearestWhole (std::min (d[left], maxDelay)),
                                  nearestWhole (std::min (d[right], maxDelay)) };

    for (int i = 0; i < n; ++i)
    {
        // 1. Cut-offs and Q, smoothed on a logarithmic frequency scale every 16 samples.
        if ((i & 15) == 0)
        {
            lowCutHz = std::exp (std::log (lowCutHz) + (std::log (s.lowCut) - std::log (lowCutHz)) * filterCoef);
            highCutHz = std::exp (std::log (highCutHz) + (std::log (s.highCut) - std::log (highCutHz)) * filterCoef);
            filterQ += (s.q - filterQ) * filterCoef;
            const auto k = 1.0f / filterQ;
            const auto rate = static_cast<float> (sampleRate);
            lowCutL.setCutoff (lowCutHz, rate, k);
            highCutL.setCutoff (highCutHz, rate, k);
            copyCoefficients (lowCutL, lowCutR);
            copyCoefficients (highCutL, highCutR);
        }

        // 2. Control smoothing.
        feedbackAmount += (feedbackTarget - feedbackAmount) * feedbackCoef;
        gateAmount += (gateTarget - gateAmount) * smooth4ms;
        freezeAmount += (freezeTarget - freezeAmount) * smooth4ms;
        spaceMix += (spaceTarget - spaceMix) * spaceCoef;
        if (spaceTarget <= 0.0f && spaceMix < 0.0001f)
            spaceMix = 0.0f;

        // 3. Ducking and clear. A clear wipes what the lines held before the onset that
        // triggered it and keeps that note, written into them since.
        const auto duck = ducker.process (detectL[i], detectR[i]);
        if (duck.clearStarts)
            startClear (s, pingPong, shifting);
        if (duck.clearLines)
            for (auto& line : mainLines)
                line.clearAllBut (writtenSinceClear);
        const bool clearing = ducker.clearing();

        // 4, 5. Read each side.
        const bool frozen = freezeAmount > 0.5f;
        float read[2];
        for (int side = left; side <= right; ++side)
        {
            auto& wow = wowFlutters[side];
            double m = 0.0;
            // Without depth only the phases move on, which saves eight sines a sample.
            if (wow.scale > 0.0)
                m = wow.next() * wow.scale * static_cast<double> (1.0f - freezeAmount);
            else
                wow.advance();
            auto& line = mainLines[side];
            auto& heads = readHeads[side];

            if (reverse)
            {
                read[side] = reverseReaders[side].read (line, d[side], ratio, sampleRate);
            }
            else if (frozen)
            {
                auto& head = heads[0];
                const auto target = frozenDelay[side];
                // Jump and fade leave a head within half a sample of its target where it is;
                // a frozen loop would then lose treble on every pass. Sit it on the sample.
                if (s.timeFx != timeFxGlide && ! head.crossfading && std::fabs (target - head.current) <= 0.5)
                    head.current = target;
                read[side] = head.step (line, target, m, s.timeFx);
            }
            else
            {
                float sum = 0.0f;
                for (int k = 0; k < headsPerSide; ++k)
                    if ((headMask >> k) & 1)
                        sum += heads[static_cast<size_t> (k)].step (line, std::min ((k + 1) * d[side], maxDelay), m, s.timeFx);
                read[side] = headNorm * sum;
            }
        }

        // 6. Echo output.
        outL[i] = read[left] * duck.wetGain;
        outR[i] = read[right] * duck.wetGain;

        // 7. Gated input.
        auto xL = gateAmount * finiteOrZero (inL[i]);
        auto xR = gateAmount * finiteOrZero (inR[i]);
        if (diffuse)
            inputDiffuser.process (xL, xR);

        recentInput[left][static_cast<size_t> (recentIndex)] = xL;
        recentInput[right][static_cast<size_t> (recentIndex)] = xR;
        recentIndex = recentIndex + 1 < static_cast<int32_t> (recentInput[left].size()) ? recentIndex + 1 : 0;

        // 8-14. While a clear fades them out, the old repeats no longer circulate: what is
        // written meanwhile is the new note alone.
        if (clearing)
            feedLines (xL, xR, 0.0f, 0.0f, s, pingPong, shifting);
        else
            feedLines (xL, xR, read[left], read[right], s, pingPong, shifting);
    }

    duckReductionDb.store (ducker.reductionDb(), std::memory_order_relaxed);
}
