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

    /** Non-finite samples from the host are taken as silence and finite ones are held within
        +-EchoEngine::inputLimit, so that nothing can overflow a line or a filter state and keep
        sounding (or keep it silent) until the next reset. */
    float saneInput (float x) noexcept
    {
        if (std::fabs (x) <= EchoEngine::inputLimit)
            return x;
        return std::isfinite (x) ? std::copysign (EchoEngine::inputLimit, x) : 0.0f;
    }

    /** One step of a switch's 0 .. 1 amount towards its target, placed exactly on it once
        within a millionth, so that a settled switch reproduces the plain path bit for bit. */
    void follow (float& amount, float target, float coef) noexcept
    {
        if (amount == target)
            return;
        amount += (target - amount) * coef;
        if (std::fabs (target - amount) < 1.0e-6f)
            amount = target;
    }

    /** How much of the feedback a loop may keep when the rest of it can lift its loudest
        frequency by `peakGain` (>= 1), as a factor on the feedback amount `feedback`.

        A loop decays at every frequency only while feedback x peakGain < 1. Below 100 % the
        factor is 1 / (1 + (peakGain - 1) feedback^p) with p = 1 + 0.5 / (peakGain - 1): near
        1 at low feedback, so that moderate settings keep their repeats, and bending down
        towards 100 %, where the loudest frequency reaches a loop gain of exactly 1. With p
        below peakGain / (peakGain - 1), feedback x factor x peakGain stays below 1 for every
        feedback below 100 %. From 100 % to 102 % the factor rises from 1 / peakGain back to 1
        (geometrically), so that above 100 % the loop grows as the feedback says, until the
        soft limiter holds it. */
    float feedbackScale (float feedback, float peakGain) noexcept
    {
        constexpr float plainFrom = 1.02f;
        if (peakGain <= 1.0f || feedback <= 0.0f)
            return 1.0f;
        if (feedback >= 1.0f)
            return std::pow (peakGain, -std::max (plainFrom - feedback, 0.0f) / (plainFrom - 1.0f));
        const auto lift = peakGain - 1.0f;
        const auto p = 1.0f + 0.5f / lift;
        return 1.0f / (1.0f + lift * std::pow (feedback, p));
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
    loopScaleCoef = onePoleCoefficient (0.001, sampleRate);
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
    filterPhase = 0;
    firstBlock = true;
}

void EchoEngine::startClear (const EngineSettings& s) noexcept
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
        feedLines (recentInput[left][j], recentInput[right][j], 0.0f, 0.0f, s);
    }
}

void EchoEngine::feedLines (float xL, float xR, float readL, float readR, const EngineSettings& s) noexcept
{
    // 8. Feedback and routing: Stereo and Dual keep each side to itself, ping-pong sends the
    // mono sum into the left line and every repeat across (crossfaded while it changes).
    const auto fb = feedbackAmount * loopScale;
    float feedL, feedR, loopL, loopR;
    if (pingAmount == 1.0f)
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
        if (pingAmount > 0.0f)
        {
            const auto pingFeedL = (xL + xR) * 0.5f + readR * fb;
            const auto pingFeedR = readL * fb;
            feedL += (pingFeedL - feedL) * pingAmount;
            feedR += (pingFeedR - feedR) * pingAmount;
            loopL += (readR - loopL) * pingAmount;
            loopR += (readL - loopR) * pingAmount;
        }
    }

    // 9. Tone: low cut, high cut, colour.
    auto yL = colourStages[left].processSample (highCutL.step (lowCutL.step (feedL).high).low);
    auto yR = colourStages[right].processSample (highCutR.step (lowCutR.step (feedR).high).low);

    // 10. Pitch on every pass (crossfaded with the unshifted pass while pitch comes or goes).
    if (shiftAmount > 0.0f)
    {
        const auto shiftedL = pitchShifters[left].process (yL);
        const auto shiftedR = pitchShifters[right].process (yR);
        yL += (shiftedL - yL) * shiftAmount;
        yR += (shiftedR - yR) * shiftAmount;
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
    const bool starting = firstBlock;
    firstBlock = false;
    const float* detectL = keyL != nullptr ? keyL : inL;
    const float* detectR = keyL != nullptr ? (keyR != nullptr ? keyR : keyL) : inR;

    const auto maxDelay = static_cast<double> (mainLines[left].mask - 12);
    const auto ratio = std::pow (2.0, static_cast<double> (s.pitch) / 12.0);
    const bool shifting = s.mode != modeReverse && std::fabs (s.pitch) > 0.01f;

    double d[2] { s.delayL, s.delayR };
    if (shifting || (shiftAmount > 0.0f && ! starting))
    {
        // Take the shifter's mean delay off the line, so the repeat stays where it was set; in
        // whole samples, so that the heads fall between samples no more than the set time does
        // (the shifted treble would lose more to the heads' interpolation than the unshifted).
        // Back from a rest, a shifter carries on from what the loop holds now. While pitch goes,
        // the shifter runs on at its last ratio until its share has faded out.
        for (int side = left; side <= right; ++side)
        {
            auto& shifter = pitchShifters[side];
            if (shifting)
                shifter.ratio = ratio;
            shifter.resume (mainLines[side]);
            if (shifting)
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
        // After a reset the network starts on its new tuning; later it glides there, so that a
        // change of size bends the ringing space instead of cutting it.
        lastSize = s.size;
        spaceNetwork.setSize (s.size, ! starting);
        inputDiffuser.setScale (std::sqrt (0.4 * std::pow (6.25, static_cast<double> (s.size))), ! starting);
    }

    const bool diffuse = s.mode == modeDiffuse;
    const auto spaceTarget = diffuse ? 0.35f + 0.65f * s.space : s.space;

    const int headMask = s.mode == modeTape ? (s.headMask & 7) : 1;
    const int headCount = (headMask & 1) + ((headMask >> 1) & 1) + ((headMask >> 2) & 1);
    const auto headNorm = 1.0f / std::sqrt (static_cast<float> (std::max (headCount, 1)));

    const auto gateTarget = s.active && ! s.freeze && (! s.throwArm || s.throwOn) ? 1.0f : 0.0f;
    const auto feedbackTarget = s.mode == modeBbd ? std::pow (s.feedback, 0.37f) : s.feedback;
    const auto freezeTarget = s.freeze ? 1.0f : 0.0f;

    const bool pingPong = s.routing == routingPingPong;
    const bool reverse = s.mode == modeReverse;

    // Each head's share of the read: 1 / sqrt(heads) for the heads in use; a frozen loop reads
    // head 1 alone at full level.
    std::array<float, headsPerSide> headTargets {};
    for (int k = 0; k < headsPerSide; ++k)
    {
        if (s.freeze)
            headTargets[static_cast<size_t> (k)] = k == 0 ? 1.0f : 0.0f;
        else
            headTargets[static_cast<size_t> (k)] = ((headMask >> k) & 1) != 0 ? headNorm : 0.0f;
    }
    const auto reverseTarget = reverse ? 1.0f : 0.0f;
    const auto shiftTarget = shifting ? 1.0f : 0.0f;
    const auto pingTarget = pingPong ? 1.0f : 0.0f;
    const auto diffuseTarget = diffuse ? 1.0f : 0.0f;

    if (starting)
    {
        for (int side = left; side <= right; ++side)
        {
            for (int k = 0; k < headsPerSide; ++k)
                readHeads[side][static_cast<size_t> (k)].setImmediately (std::min ((k + 1) * d[side], maxDelay));
            reverseReaders[side].start (mainLines[side], d[side], ratio, sampleRate);
            wowFlutters[side].settle();
        }
        spaceMix = spaceTarget;
        feedbackAmount = feedbackTarget;
        gateAmount = gateTarget;
        lowCutHz = s.lowCut;
        highCutHz = s.highCut;
        filterQ = s.q;
        headGains = headTargets;
        reverseAmount = reverseTarget;
        shiftAmount = shiftTarget;
        pingAmount = pingTarget;
        diffuseAmount = diffuseTarget;
    }

    bool switching = headGains != headTargets || reverseAmount != reverseTarget || shiftAmount != shiftTarget
                     || pingAmount != pingTarget || diffuseAmount != diffuseTarget;

    for (int side = left; side <= right; ++side)
    {
        colourStages[side].setup (s.mode, s.drive, s.age, s.bright, s.lofi, d[side] / sampleRate);
        wowFlutters[side].setDepths (s.mode, s.age, d[side]);
    }

    ducker.setBlock (s.duck, s.smart, s.duckRelease, s.clear);

    // A frozen loop reads at a whole-sample delay so that it repeats without interpolation loss.
    const double frozenDelay[2] { nearestWhole (std::min (d[left], maxDelay)),
                                  nearestWhole (std::min (d[right], maxDelay)) };

    for (int i = 0; i < n; ++i)
    {
        // 1. Cut-offs and Q, smoothed on a logarithmic frequency scale every 16 samples of the
        // stream; with them, the share of the feedback the loop may keep.
        if (filterPhase == 0)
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
            updateLoopScale();
            if (starting && i == 0)
                loopScale = loopScaleTarget;
        }
        filterPhase = (filterPhase + 1) & 15;

        // 2. Control smoothing.
        feedbackAmount += (feedbackTarget - feedbackAmount) * feedbackCoef;
        gateAmount += (gateTarget - gateAmount) * smooth4ms;
        freezeAmount += (freezeTarget - freezeAmount) * smooth4ms;
        spaceMix += (spaceTarget - spaceMix) * spaceCoef;
        if (spaceTarget <= 0.0f && spaceMix < 0.0001f)
            spaceMix = 0.0f;
        if (switching)
        {
            for (int k = 0; k < headsPerSide; ++k)
                follow (headGains[static_cast<size_t> (k)], headTargets[static_cast<size_t> (k)], smooth4ms);
            follow (reverseAmount, reverseTarget, smooth4ms);
            follow (shiftAmount, shiftTarget, smooth4ms);
            follow (pingAmount, pingTarget, smooth4ms);
            follow (diffuseAmount, diffuseTarget, smooth4ms);
            switching = headGains != headTargets || reverseAmount != reverseTarget || shiftAmount != shiftTarget
                        || pingAmount != pingTarget || diffuseAmount != diffuseTarget;
        }
        if (loopScale != loopScaleTarget)
            loopScale += (loopScaleTarget - loopScale) * loopScaleCoef;

        // 3. Ducking and clear. A clear wipes what the lines held before the onset that
        // triggered it and keeps that note, written into them since.
        const auto duck = ducker.process (saneInput (detectL[i]), saneInput (detectR[i]));
        if (duck.clearStarts)
            startClear (s);
        if (duck.clearLines)
            for (auto& line : mainLines)
                line.clearAllBut (writtenSinceClear);
        const bool clearing = ducker.clearing();

        // 4, 5. Read each side: the heads, each at its share (a frozen loop moving onto head 1
        // alone), crossfaded with the reverse grains while Reverse comes or goes.
        const bool frozen = freezeAmount > 0.5f;
        float read[2];
        for (int side = left; side <= right; ++side)
        {
            auto& wow = wowFlutters[side];
            double m = 0.0;
            // Without depth only the phases move on, which saves eight sines a sample.
            if (wow.moving())
                m = wow.next() * wow.scaleNow * static_cast<double> (1.0f - freezeAmount);
            else
                wow.advance();
            auto& line = mainLines[side];
            auto& heads = readHeads[side];

            float fromHeads = 0.0f;
            if (reverseAmount < 1.0f)
            {
                for (int k = 0; k < headsPerSide; ++k)
                {
                    const auto gain = headGains[static_cast<size_t> (k)];
                    if (gain == 0.0f)
                        continue;
                    auto& head = heads[static_cast<size_t> (k)];
                    auto target = std::min ((k + 1) * d[side], maxDelay);
                    if (k == 0 && frozen)
                    {
                        target = frozenDelay[side];
                        // Jump and fade leave a head within half a sample of its target where
                        // it is; a frozen loop would then lose treble on every pass. Sit it on
                        // the sample.
                        if (s.timeFx != timeFxGlide && ! head.crossfading && std::fabs (target - head.current) <= 0.5)
                            head.current = target;
                    }
                    fromHeads += gain * head.step (line, target, m, s.timeFx);
                }
            }

            read[side] = fromHeads;
            if (reverseAmount > 0.0f)
            {
                const auto backwards = reverseReaders[side].read (line, d[side], ratio, sampleRate);
                read[side] += (backwards - fromHeads) * reverseAmount;
            }
        }

        // 6. Echo output.
        outL[i] = read[left] * duck.wetGain;
        outR[i] = read[right] * duck.wetGain;

        // 7. Gated input, diffused in Diffuse mode. While the mode comes or goes the diffuser's
        // input and output are faded together, so that neither the running signal nor what the
        // diffuser held from its last use enters with a step.
        auto xL = gateAmount * saneInput (inL[i]);
        auto xR = gateAmount * saneInput (inR[i]);
        if (diffuseAmount > 0.0f)
        {
            auto dL = xL * diffuseAmount, dR = xR * diffuseAmount;
            inputDiffuser.process (dL, dR);
            xL += (dL - xL) * diffuseAmount;
            xR += (dR - xR) * diffuseAmount;
        }

        recentInput[left][static_cast<size_t> (recentIndex)] = xL;
        recentInput[right][static_cast<size_t> (recentIndex)] = xR;
        recentIndex = recentIndex + 1 < static_cast<int32_t> (recentInput[left].size()) ? recentIndex + 1 : 0;

        // 8-14. While a clear fades them out, the old repeats no longer circulate: what is
        // written meanwhile is the new note alone.
        if (clearing)
            feedLines (xL, xR, 0.0f, 0.0f, s);
        else
            feedLines (xL, xR, read[left], read[right], s);
    }

    duckReductionDb.store (ducker.reductionDb(), std::memory_order_relaxed);
}

void EchoEngine::updateLoopScale() noexcept
{
    // Everything in the loop besides the feedback, by the most it can lift one frequency: the
    // resonant cuts, the colour (Tape's head bump), the heads (all in phase at the comb's
    // teeth: the sum of their shares, or 1 for the reverse grains), the space's crossfade of
    // dry and lossless wet (cos + sin of its angle). The product bounds the whole loop.
    if (lowCutHz != cutPeakLow || highCutHz != cutPeakHigh || filterQ != cutPeakQ)
    {
        cutPeakLow = lowCutHz;
        cutPeakHigh = highCutHz;
        cutPeakQ = filterQ;
        cutPeakGain = std::max (1.0f, morvin::dsp::highLowPeakGain (lowCutL.g, highCutL.g, lowCutL.k));
    }

    float heads = 0.0f;
    for (const auto gain : headGains)
        heads += gain;
    heads += (1.0f - heads) * reverseAmount;

    const auto colour = std::max (colourStages[left].peakGain(), colourStages[right].peakGain());
    const auto peak = cutPeakGain * colour * std::max (heads, 1.0f) * morvin::dsp::SpaceNetwork::peakGain (spaceMix);
    loopScaleTarget = feedbackScale (feedbackAmount, peak);
}
