#include "engine/EchoEngine.h"

#include "engine/dsp/Coefficients.h"
#include "engine/dsp/FastMaths.h"

#include <algorithm>
#include <cmath>

namespace
{
    using morvin::dsp::StereoSample;
    using morvin::dsp::absolute;
    using morvin::dsp::anyLane;
    using morvin::dsp::choose;
    using morvin::dsp::stereo;
    using morvin::dsp::withSign;
    namespace maths = morvin::dsp::maths;

    constexpr int modeTape = 0;
    constexpr int modeBbd = 1;
    constexpr int modeDiffuse = 3;
    constexpr int modeReverse = 4;
    constexpr int routingPingPong = 1;
    constexpr int timeFxGlide = 0;

    // Wow start-phase seeds, left and right.
    constexpr double wowSeeds[2] { 0.13, 0.71 };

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

    constexpr float softKnee = 0.9f;

    /** Soft limit in the loop: transparent up to the knee (0.9), then a tanh knee that never
        reaches 1.6. */
    StereoSample softLimit (StereoSample y) noexcept
    {
        constexpr float knee = softKnee;
        constexpr float c = 1.6f - knee;
        const auto a = absolute (y);
        if (! anyLane (a > knee))
            return y;
        return choose (a <= knee, y, withSign (knee + c * maths::tanh ((a - knee) / c), y));
    }

    /** What the freeze loop writes back of a read that holds the heads at `headGains` (and the
        reverse grains at `reverse`): the read over the sum of their shares, so that the lines
        keep one head's worth of what was heard. */
    float loopGainOf (const std::array<float, 3>& headGains, float reverse) noexcept
    {
        const auto heads = headGains[0] + headGains[1] + headGains[2];
        const auto shares = heads + (1.0f - heads) * reverse;
        return shares > 0.0f ? 1.0f / shares : 1.0f;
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
        wowFlutters[side].prepare (sampleRate, wowSeeds[side]);
        // The right shifter's frames fall half a hop after the left's: no call does the frame
        // work of both.
        pitchShifters[side].prepare (sampleRate, side == right ? 0.5 : 0.0);
    }
    colour.prepare (sampleRate, morvin::dsp::StereoBits { morvin::dsp::StereoColourStage::leftNoiseSeed,
                                                          morvin::dsp::StereoColourStage::rightNoiseSeed });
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
    // The cut sections' tuning and the loop's peak gain follow from the cut-offs at this rate:
    // the next block works both out anew, whatever cut-offs it brings.
    tunedLow = tunedHigh = tunedQ = -1.0f;
    cutPeakLow = cutPeakHigh = cutPeakQ = -1.0f;

    reset();
}

void EchoEngine::reset() noexcept
{
    for (auto& line : mainLines)
        line.clear();
    resetLoopStages();
    inputDiffuser.clear();
    for (auto& recent : recentInput)
        std::fill (recent.begin(), recent.end(), 0.0f);
    recentIndex = 0;
    writtenSinceClear = 0;
    freezeAmount = 0.0f;
    frozenFor = 0;
    ducker.reset();
    lastSize = -1.0f;
    duckReductionDb.store (0.0f);
    filterPhase = 0;
    cutoffsSettled = false;
    firstBlock = true;
}

void EchoEngine::process (const float* inL, const float* inR, float* outL, float* outR, int n,
                          const EngineSettings& s, const float* keyL, const float* keyR) noexcept
{
    // Block preparation.
    const bool starting = firstBlock;
    firstBlock = false;
    const float* detectL = keyL != nullptr ? keyL : inL;
    const float* detectR = keyL != nullptr ? (keyR != nullptr ? keyR : keyL) : inR;

    BlockPlan plan;
    plan.settings = &s;
    plan.maxDelay = static_cast<double> (mainLines[left].mask - 12);
    plan.ratio = std::pow (2.0, static_cast<double> (s.pitch) / 12.0);
    const bool shifting = s.mode != modeReverse && std::fabs (s.pitch) > 0.01f;

    auto& d = plan.d;
    d[left] = s.delayL;
    d[right] = s.delayR;
    if (shifting)
    {
        // Take the shifter's delay off the line, so the repeat stays where it was set; in whole
        // samples, so that the heads fall between samples no more than the set time does (the
        // shifted treble would lose more to the heads' interpolation than the unshifted). The
        // delay is the same for every interval. While pitch goes, the shifter runs on at its
        // last ratio until its share has faded out.
        for (int side = left; side <= right; ++side)
        {
            auto& shifter = pitchShifters[side];
            shifter.ratio = plan.ratio;
            d[side] = std::max (d[side] - std::round (shifter.meanDelay()), 2.0);
        }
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
    plan.spaceTarget = diffuse ? 0.35f + 0.65f * s.space : s.space;

    const int headMask = s.mode == modeTape ? (s.headMask & 7) : 1;
    const int headCount = (headMask & 1) + ((headMask >> 1) & 1) + ((headMask >> 2) & 1);
    const auto headNorm = 1.0f / std::sqrt (static_cast<float> (std::max (headCount, 1)));

    plan.gateTarget = s.active && ! s.freeze && (! s.throwArm || s.throwOn) ? 1.0f : 0.0f;
    plan.feedbackTarget = s.mode == modeBbd ? std::pow (s.feedback, 0.37f) : s.feedback;
    plan.freezeTarget = s.freeze ? 1.0f : 0.0f;

    // Each head's share of the read: 1 / sqrt(heads) for the heads in use. A frozen loop reads
    // head 1 alone, at the shares' sum, once the lines hold what the heads played (see
    // smoothControls()).
    float shares = 0.0f;
    for (int k = 0; k < headsPerSide; ++k)
    {
        plan.headTargets[static_cast<size_t> (k)] = ((headMask >> k) & 1) != 0 ? headNorm : 0.0f;
        shares += plan.headTargets[static_cast<size_t> (k)];
    }
    plan.frozenTargets = { shares, 0.0f, 0.0f };
    plan.reverseTarget = s.mode == modeReverse ? 1.0f : 0.0f;
    plan.shiftTarget = shifting ? 1.0f : 0.0f;
    plan.pingTarget = s.routing == routingPingPong ? 1.0f : 0.0f;
    plan.diffuseTarget = diffuse ? 1.0f : 0.0f;

    if (starting)
    {
        for (int side = left; side <= right; ++side)
        {
            for (int k = 0; k < headsPerSide; ++k)
                readHeads[side][static_cast<size_t> (k)].setImmediately (std::min ((k + 1) * d[side], plan.maxDelay));
            reverseReaders[side].start (mainLines[side], d[side], plan.ratio, sampleRate);
            wowFlutters[side].settle();
        }
        spaceMix = plan.spaceTarget;
        feedbackAmount = plan.feedbackTarget;
        gateAmount = plan.gateTarget;
        lowCutHz = s.lowCut;
        highCutHz = s.highCut;
        filterQ = s.q;
        headGains = plan.headTargets;
        reverseAmount = plan.reverseTarget;
        shiftAmount = plan.shiftTarget;
        pingAmount = plan.pingTarget;
        diffuseAmount = plan.diffuseTarget;
    }

    colour.setup (s.mode, s.drive, s.age, s.bright, s.lofi, morvin::dsp::StereoDouble { d[left] / sampleRate, d[right] / sampleRate });
    for (int side = left; side <= right; ++side)
        wowFlutters[side].setDepths (s.mode, s.age, d[side]);

    ducker.setBlock (s.duck, s.smart, s.duckRelease, s.clear);

    // A frozen loop reads at a whole-sample delay so that it repeats without interpolation loss.
    for (int side = left; side <= right; ++side)
        plan.frozenDelay[side] = nearestWhole (std::min (d[side], plan.maxDelay));
    plan.frozenLength = std::max (plan.frozenDelay[left], plan.frozenDelay[right]);

    // The call goes through in pieces: first what needs only the piece's input, then its spans.
    // One span's controls serve the next where they stand still (see smoothControls()).
    Span span;
    for (int i = 0; i < n;)
    {
        Piece piece;
        piece.count = std::min (pieceLength, n - i);
        for (int j = 0; j < piece.count; ++j)
        {
            piece.inL[static_cast<size_t> (j)] = saneInput (inL[i + j]);
            piece.inR[static_cast<size_t> (j)] = saneInput (inR[i + j]);
        }
        const float* saneKeyL = piece.inL.data();
        const float* saneKeyR = piece.inR.data();
        if (keyL != nullptr)
        {
            for (int j = 0; j < piece.count; ++j)
            {
                piece.keyL[static_cast<size_t> (j)] = saneInput (detectL[i + j]);
                piece.keyR[static_cast<size_t> (j)] = saneInput (detectR[i + j]);
            }
            saneKeyL = piece.keyL.data();
            saneKeyR = piece.keyR.data();
        }

        // 3. Ducking and clear, which hear only the key. A clear wipes what the lines held
        // before the onset that triggered it and keeps that note, written into them since; the
        // sample at which it starts or empties the lines runs as a span of its own, the clear
        // between its controls and its reads.
        // A clear runs at a sample of the piece only if it ran before it or starts in it.
        piece.anyClearing = ducker.clearing();
        const bool events = ducker.process (saneKeyL, saneKeyR, piece.count, piece.wetGain.data(), piece.clearing.data(), piece.events.data());
        piece.anyClearing = piece.anyClearing || events;

        for (int j = 0; j < piece.count;)
        {
            if (filterPhase == 0)
                stepCutoffs (s, starting && i + j == 0);

            const auto event = piece.events[static_cast<size_t> (j)];
            span.count = event != morvin::dsp::DuckDetector::none ? 1 : std::min ({ frameLength - filterPhase, piece.count - j, readAheadLimit (plan) });
            if (events)
                for (int k = 1; k < span.count; ++k)
                    if (piece.events[static_cast<size_t> (j + k)] != morvin::dsp::DuckDetector::none)
                        span.count = k;

            smoothControls (span, plan);
            if (event == morvin::dsp::DuckDetector::clearStarts)
            {
                startClear (span);
                span.freezeRead[0] = freezeAmount; // the reads hear the freeze as the clear left it
                span.standing = false;
            }
            else if (event == morvin::dsp::DuckDetector::clearLines)
            {
                for (auto& line : mainLines)
                    line.clearAllBut (writtenSinceClear);
            }
            renderSpan (span, plan, piece, j, outL + i + j, outR + i + j);

            filterPhase = (filterPhase + span.count) & (frameLength - 1);
            j += span.count;
        }
        i += piece.count;
    }

    duckReductionDb.store (ducker.reductionDb(), std::memory_order_relaxed);
}

void EchoEngine::stepCutoffs (const EngineSettings& s, bool starting) noexcept
{
    if (! (cutoffsSettled && s.lowCut == settledLow && s.highCut == settledHigh && s.q == settledQ))
    {
        const auto low = std::exp (std::log (lowCutHz) + (std::log (s.lowCut) - std::log (lowCutHz)) * filterCoef);
        const auto high = std::exp (std::log (highCutHz) + (std::log (s.highCut) - std::log (highCutHz)) * filterCoef);
        const auto q = filterQ + (s.q - filterQ) * filterCoef;
        cutoffsSettled = low == lowCutHz && high == highCutHz && q == filterQ;
        settledLow = s.lowCut;
        settledHigh = s.highCut;
        settledQ = s.q;
        lowCutHz = low;
        highCutHz = high;
        filterQ = q;
    }

    if (lowCutHz != tunedLow || highCutHz != tunedHigh || filterQ != tunedQ)
    {
        tunedLow = lowCutHz;
        tunedHigh = highCutHz;
        tunedQ = filterQ;
        const auto k = 1.0f / filterQ;
        const auto rate = static_cast<float> (sampleRate);
        lowCut.setCutoff (lowCutHz, rate, k);
        highCut.setCutoff (highCutHz, rate, k);
    }

    updateLoopScale();
    if (starting)
        loopScale = loopScaleTarget;
}

int EchoEngine::readAheadLimit (const BlockPlan& plan) const noexcept
{
    int limit = frameLength;
    for (int side = left; side <= right; ++side)
    {
        if (reverseAmount < 1.0f || plan.reverseTarget < 1.0f)
        {
            // Where the heads can read during a span: between where they are and where they go
            // (jumps and fades read both ends), less the most the wow can take off.
            const auto& wow = wowFlutters[side];
            double excursion = 0.0;
            if (wow.moving())
            {
                for (std::size_t k = 0; k < wow.depth.size(); ++k)
                    excursion += std::max (wow.depth[k], wow.depthNow[k]);
                excursion *= std::max (wow.scale, wow.scaleNow) * 1.001;
            }
            auto nearest = plan.frozenDelay[side];
            for (int k = 0; k < headsPerSide; ++k)
            {
                const auto index = static_cast<size_t> (k);
                if (headGains[index] == 0.0f && plan.headTargets[index] == 0.0f && plan.frozenTargets[index] == 0.0f)
                    continue;
                const auto& head = readHeads[side][index];
                nearest = std::min ({ nearest, head.current, std::min ((k + 1) * plan.d[side], plan.maxDelay) });
                if (head.crossfading)
                    nearest = std::min ({ nearest, head.from, head.to });
            }
            // A read at delay d reaches the sample one newer than floor(d).
            if (const auto reach = nearest - excursion; reach < 17.0) // from 17 samples back a whole span is free
                limit = std::min (limit, static_cast<int> (std::clamp (std::floor (reach) - 1.0, 1.0, 16.0)));
        }
        if (reverseAmount > 0.0f || plan.reverseTarget > 0.0f)
            limit = std::min (limit, reverseReaders[side].readsBeforeNextGrain());
    }
    return std::max (limit, 1);
}

void EchoEngine::smoothControls (Span& span, const BlockPlan& plan) noexcept
{
    const auto& s = *plan.settings;
    // Freezing, the lines are first rewritten with what the heads play, scaled down by the
    // shares' sum (the loop gain below), for as long as the longer side's delay; from then on
    // head 1 alone reads that back at the shares' sum, so the frozen loop plays on what was
    // heard, at its level, whichever heads played it. Released, the heads share a read of
    // that loop as they shared the sound before.
    const auto& headTargets = s.freeze && static_cast<double> (frozenFor) >= plan.frozenLength ? plan.frozenTargets : plan.headTargets;
    bool switching = headGains != headTargets || reverseAmount != plan.reverseTarget || shiftAmount != plan.shiftTarget
                     || pingAmount != plan.pingTarget || diffuseAmount != plan.diffuseTarget;
    const auto count = static_cast<std::size_t> (span.count);

    // One step of each smoothed control, as every sample takes it.
    const auto nextSpaceMix = [&] (float mix)
    {
        mix += (plan.spaceTarget - mix) * spaceCoef;
        return plan.spaceTarget <= 0.0f && mix < 0.0001f ? 0.0f : mix;
    };
    // The loop takes the freeze amount on exactly once it has all but arrived.
    const auto settledFreeze = [&s] (float freeze)
    {
        if (! s.freeze && freeze < 0.0001f)
            return 0.0f;
        return freeze > 0.9999f && s.freeze ? 1.0f : freeze;
    };

    // Where every control already sits on a value that its next step leaves unchanged, each
    // sample of the span sees the same values (the arrays are filled whole: a fixed length
    // fills fastest).
    const auto freezeRead = freezeAmount + (plan.freezeTarget - freezeAmount) * smooth4ms;
    if (! switching
        && feedbackAmount + (plan.feedbackTarget - feedbackAmount) * feedbackCoef == feedbackAmount
        && gateAmount + (plan.gateTarget - gateAmount) * smooth4ms == gateAmount
        && settledFreeze (freezeRead) == freezeAmount
        && nextSpaceMix (spaceMix) == spaceMix
        && (loopScale == loopScaleTarget || loopScale + (loopScaleTarget - loopScale) * loopScaleCoef == loopScale))
    {
        // A span after one that stood still already holds these values: nothing has moved them
        // since (only the ramps below do, within a call).
        if (! span.standing)
        {
            span.standing = true;
            span.feedback.fill (feedbackAmount * loopScale);
            span.gate.fill (gateAmount);
            span.freezeRead.fill (freezeRead);
            span.freezeMix.fill (freezeAmount);
            span.spaceMix.fill (spaceMix);
            span.ping.fill (pingAmount);
            span.shift.fill (shiftAmount);
            span.reverse.fill (reverseAmount);
            span.diffuse.fill (diffuseAmount);
            for (std::size_t k = 0; k < headsPerSide; ++k)
                span.heads[k].fill (headGains[k]);
            span.loopGain.fill (loopGainOf (headGains, reverseAmount));
        }
        frozenFor = freezeAmount == 1.0f ? frozenFor + span.count : 0;
        span.freezeMixing = freezeAmount > 0.0f ? span.count : 0;
        span.spaceMixing = spaceMix > 0.0f ? span.count : 0;
        span.shifting = shiftAmount > 0.0f ? span.count : 0;
        span.diffusing = diffuseAmount > 0.0f ? span.count : 0;
        return;
    }

    span.standing = false;
    int freezeMixing = 0, spaceMixing = 0, shifting = 0, diffusing = 0;

    for (std::size_t j = 0; j < count; ++j)
    {
        feedbackAmount += (plan.feedbackTarget - feedbackAmount) * feedbackCoef;
        gateAmount += (plan.gateTarget - gateAmount) * smooth4ms;
        freezeAmount += (plan.freezeTarget - freezeAmount) * smooth4ms;
        spaceMix = nextSpaceMix (spaceMix);
        if (switching)
        {
            for (int k = 0; k < headsPerSide; ++k)
                follow (headGains[static_cast<size_t> (k)], headTargets[static_cast<size_t> (k)], smooth4ms);
            follow (reverseAmount, plan.reverseTarget, smooth4ms);
            follow (shiftAmount, plan.shiftTarget, smooth4ms);
            follow (pingAmount, plan.pingTarget, smooth4ms);
            follow (diffuseAmount, plan.diffuseTarget, smooth4ms);
            switching = headGains != headTargets || reverseAmount != plan.reverseTarget || shiftAmount != plan.shiftTarget
                        || pingAmount != plan.pingTarget || diffuseAmount != plan.diffuseTarget;
        }
        if (loopScale != loopScaleTarget)
            loopScale += (loopScaleTarget - loopScale) * loopScaleCoef;

        span.feedback[j] = feedbackAmount * loopScale;
        span.gate[j] = gateAmount;
        span.freezeRead[j] = freezeAmount;
        freezeAmount = settledFreeze (freezeAmount);
        span.freezeMix[j] = freezeAmount;
        span.spaceMix[j] = spaceMix;
        span.ping[j] = pingAmount;
        span.shift[j] = shiftAmount;
        span.reverse[j] = reverseAmount;
        span.diffuse[j] = diffuseAmount;
        for (std::size_t k = 0; k < headsPerSide; ++k)
            span.heads[k][j] = headGains[k];
        span.loopGain[j] = loopGainOf (headGains, reverseAmount);
        frozenFor = freezeAmount == 1.0f ? frozenFor + 1 : 0;
        freezeMixing += freezeAmount > 0.0f ? 1 : 0;
        spaceMixing += spaceMix > 0.0f ? 1 : 0;
        shifting += shiftAmount > 0.0f ? 1 : 0;
        diffusing += diffuseAmount > 0.0f ? 1 : 0;
    }
    span.freezeMixing = freezeMixing;
    span.spaceMixing = spaceMixing;
    span.shifting = shifting;
    span.diffusing = diffusing;
}

void EchoEngine::renderSpan (Span& span, const BlockPlan& plan, const Piece& piece, int offset, float* outL, float* outR) noexcept
{
    const auto count = static_cast<std::size_t> (span.count);
    const auto* inL = piece.inL.data() + offset;
    const auto* inR = piece.inR.data() + offset;
    const auto* wetGain = piece.wetGain.data() + offset;
    const auto* clearing = piece.clearing.data() + offset;
    std::array<StereoSample, frameLength> read;
    readLines (span, plan, read.data());

    // 6. Echo output.
    for (std::size_t j = 0; j < count; ++j)
    {
        outL[j] = read[j][left] * wetGain[j];
        outR[j] = read[j][right] * wetGain[j];
    }

    // 7. Gated input, diffused in Diffuse mode. While the mode comes or goes the diffuser's
    // input and output are faded together, so that neither the running signal nor what the
    // diffuser held from its last use enters with a step.
    std::array<StereoSample, frameLength> x;
    for (std::size_t j = 0; j < count; ++j)
        x[j] = span.gate[j] * stereo (inL[j], inR[j]);
    const auto diffusing = span.diffusing;
    if (diffusing == span.count)
    {
        std::array<float, frameLength> dL, dR;
        for (std::size_t j = 0; j < count; ++j)
        {
            dL[j] = x[j][left] * span.diffuse[j];
            dR[j] = x[j][right] * span.diffuse[j];
        }
        inputDiffuser.process (dL.data(), dR.data(), span.count);
        for (std::size_t j = 0; j < count; ++j)
            x[j] += (stereo (dL[j], dR[j]) - x[j]) * span.diffuse[j];
    }
    else if (diffusing > 0)
    {
        for (std::size_t j = 0; j < count; ++j)
        {
            if (span.diffuse[j] <= 0.0f)
                continue;
            auto dL = x[j][left] * span.diffuse[j], dR = x[j][right] * span.diffuse[j];
            inputDiffuser.process (dL, dR);
            x[j] += (stereo (dL, dR) - x[j]) * span.diffuse[j];
        }
    }

    const auto recentLength = static_cast<int32_t> (recentInput[left].size());
    for (std::size_t j = 0; j < count;)
    {
        const auto run = std::min (count - j, static_cast<std::size_t> (recentLength - recentIndex));
        auto* toL = recentInput[left].data() + recentIndex;
        auto* toR = recentInput[right].data() + recentIndex;
        for (std::size_t k = 0; k < run; ++k)
        {
            toL[k] = x[j + k][left];
            toR[k] = x[j + k][right];
        }
        j += run;
        recentIndex += static_cast<int32_t> (run);
        if (recentIndex == recentLength)
            recentIndex = 0;
    }

    // 8-14. While a clear fades them out, the old repeats no longer circulate: what is
    // written meanwhile is the new note alone.
    if (piece.anyClearing)
        for (std::size_t j = 0; j < count; ++j)
            if (clearing[j])
                read[j] = StereoSample {};
    feedLines (span, x.data(), read.data());
}

void EchoEngine::readLines (const Span& span, const BlockPlan& plan, StereoSample* read) noexcept
{
    const auto& s = *plan.settings;
    const auto count = span.count;
    const auto last = static_cast<size_t> (count - 1);

    // The switches move one way through a span: equal at its ends, they stand still.
    const bool reversed = span.reverse[0] == 1.0f && span.reverse[last] == 1.0f;
    bool steady = span.reverse[0] == 0.0f && span.reverse[last] == 0.0f
                  && (span.freezeRead[0] > 0.5f) == (span.freezeRead[last] > 0.5f);
    for (const auto& gains : span.heads)
        steady = steady && gains[0] == gains[last];

    for (int side = left; side <= right; ++side)
    {
        auto& wow = wowFlutters[side];
        auto& line = mainLines[side];
        auto& heads = readHeads[side];

        // The wow's offset for each sample (without depth only the phases move on).
        std::array<double, frameLength> m;
        const bool modulated = wow.moving();
        if (modulated)
        {
            for (size_t j = 0; j < static_cast<size_t> (count); ++j)
                m[j] = wow.next() * wow.scaleNow * static_cast<double> (1.0f - span.freezeRead[j]);
        }
        else
        {
            wow.advance (count);
            for (size_t j = 0; j < static_cast<size_t> (count); ++j)
                m[j] = 0.0;
        }

        auto targetOf = [&] (int k, bool frozen)
        {
            auto& head = heads[static_cast<size_t> (k)];
            auto target = std::min ((k + 1) * plan.d[side], plan.maxDelay);
            if (k == 0 && frozen)
            {
                target = plan.frozenDelay[side];
                // Jump and fade leave a head within half a sample of its target where it is;
                // a frozen loop would then lose treble on every pass. Sit it on the sample.
                if (s.timeFx != timeFxGlide && head.restsAt (target, s.timeFx))
                    head.current = target;
            }
            return target;
        };

        if (reversed)
        {
            // Reverse alone: the heads rest.
            std::array<float, frameLength> backwards;
            reverseReaders[side].read (line, plan.d[side], plan.ratio, sampleRate, count, backwards.data());
            for (size_t j = 0; j < static_cast<size_t> (count); ++j)
                read[j][side] = 0.0f + (backwards[j] - 0.0f) * span.reverse[j];
            continue;
        }

        if (steady)
        {
            // Each head in use reads at a share that holds for the span; a head that stands on
            // its target reads where it is, moved by the wow alone.
            const bool frozen = span.freezeRead[0] > 0.5f;
            std::array<float, frameLength> fromHeads, value;
            for (size_t j = 0; j < static_cast<size_t> (count); ++j)
                fromHeads[j] = 0.0f;
            for (int k = 0; k < headsPerSide; ++k)
            {
                const auto gain = span.heads[static_cast<size_t> (k)][0];
                if (gain == 0.0f)
                    continue;
                auto& head = heads[static_cast<size_t> (k)];
                const auto target = targetOf (k, frozen);
                const bool standing = head.restsAt (target, s.timeFx);
                if (standing && ! modulated)
                {
                    line.readCubicRun (head.current, count, value.data());
                }
                else if (standing)
                {
                    std::array<double, frameLength> position;
                    for (size_t j = 0; j < static_cast<size_t> (count); ++j)
                        position[j] = head.current + m[j];
                    line.readCubicRun (position.data(), count, value.data());
                }
                else
                {
                    for (int j = 0; j < count; ++j)
                        value[static_cast<size_t> (j)] = head.step (line, targetOf (k, frozen), m[static_cast<size_t> (j)], s.timeFx, j);
                }
                for (size_t j = 0; j < static_cast<size_t> (count); ++j)
                    fromHeads[j] += gain * value[j];
            }
            for (size_t j = 0; j < static_cast<size_t> (count); ++j)
                read[j][side] = fromHeads[j];
            continue;
        }

        // Heads, each at its share (a frozen loop moving onto head 1 alone), crossfaded with
        // the reverse grains while Reverse comes or goes.
        for (int j = 0; j < count; ++j)
        {
            const auto index = static_cast<size_t> (j);
            const bool frozen = span.freezeRead[index] > 0.5f;
            float fromHeads = 0.0f;
            if (span.reverse[index] < 1.0f)
            {
                for (int k = 0; k < headsPerSide; ++k)
                {
                    const auto gain = span.heads[static_cast<size_t> (k)][index];
                    if (gain == 0.0f)
                        continue;
                    const auto target = targetOf (k, frozen);
                    fromHeads += gain * heads[static_cast<size_t> (k)].step (line, target, m[index], s.timeFx, j);
                }
            }

            auto value = fromHeads;
            if (span.reverse[index] > 0.0f)
            {
                const auto backwards = reverseReaders[side].read (line, plan.d[side], plan.ratio, sampleRate, j);
                value += (backwards - fromHeads) * span.reverse[index];
            }
            read[index][side] = value;
        }
    }
}

template <morvin::dsp::StereoColourStage::Steady kind>
void EchoEngine::feedTone (const Span& span, const StereoSample* input, const StereoSample* read, StereoSample* y, StereoSample* loop) noexcept
{
    const auto count = static_cast<std::size_t> (span.count);
    const auto last = count - 1;
    // Ping-pong, straight, or (while it changes) both.
    const auto routing = span.ping[0] == 1.0f && span.ping[last] == 1.0f ? 1 : (span.ping[0] == 0.0f && span.ping[last] == 0.0f ? 0 : 2);
    // The filters as local copies, so that their states stay in registers from sample to sample
    // (the stores below could otherwise be theirs).
    auto low = lowCut, high = highCut;
    for (std::size_t j = 0; j < count; ++j)
    {
        // 8. Feedback and routing: Stereo and Dual keep each side to itself, ping-pong sends the
        // mono sum into the left line and every repeat across (crossfaded while it changes).
        const auto fb = span.feedback[j];
        const auto xL = input[j][left], xR = input[j][right];
        const auto readL = read[j][left], readR = read[j][right];
        float feedL, feedR, loopL, loopR;
        if (routing == 1)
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
            if (const auto ping = span.ping[j]; routing == 2 && ping > 0.0f)
            {
                const auto pingFeedL = (xL + xR) * 0.5f + readR * fb;
                const auto pingFeedR = readL * fb;
                feedL += (pingFeedL - feedL) * ping;
                feedR += (pingFeedR - feedR) * ping;
                loopL += (readR - loopL) * ping;
                loopR += (readL - loopR) * ping;
            }
        }

        // 9. Tone: low cut, high cut, colour.
        const auto cut = high.step (low.step (stereo (feedL, feedR)).high).low;
        if constexpr (kind == morvin::dsp::StereoColourStage::Steady::moving)
            y[j] = colour.processSample (cut);
        else
            y[j] = cut;
        loop[j] = stereo (loopL, loopR);
    }
    lowCut = low;
    highCut = high;
    if constexpr (kind != morvin::dsp::StereoColourStage::Steady::moving)
        colour.template steadyBlock<kind> (y, span.count);
}

void EchoEngine::feedLines (const Span& span, const StereoSample* input, const StereoSample* read) noexcept
{
    using Steady = morvin::dsp::StereoColourStage::Steady;
    const auto count = static_cast<std::size_t> (span.count);
    std::array<StereoSample, frameLength> y, loop;
    switch (colour.steadiness())
    {
        case Steady::tape: feedTone<Steady::tape> (span, input, read, y.data(), loop.data()); break;
        case Steady::bbd: feedTone<Steady::bbd> (span, input, read, y.data(), loop.data()); break;
        case Steady::limit: feedTone<Steady::limit> (span, input, read, y.data(), loop.data()); break;
        case Steady::limitLofi: feedTone<Steady::limitLofi> (span, input, read, y.data(), loop.data()); break;
        case Steady::moving: feedTone<Steady::moving> (span, input, read, y.data(), loop.data()); break;
    }

    // 10. Pitch on every pass (crossfaded with the unshifted pass while pitch comes or goes).
    // What is not shifted the shifters still hear, so that they carry on from it when shifting
    // starts again.
    if (span.shifting > 0)
    {
        for (int side = left; side <= right; ++side)
            for (std::size_t j = 0; j < count; ++j)
            {
                if (const auto amount = span.shift[j]; amount > 0.0f)
                {
                    const auto shifted = pitchShifters[side].process (y[j][side]);
                    y[j][side] += (shifted - y[j][side]) * amount;
                }
                else
                {
                    pitchShifters[side].listen (y[j][side]);
                }
            }
    }
    else
    {
        for (int side = left; side <= right; ++side)
            pitchShifters[side].listen (reinterpret_cast<const float*> (y.data()) + side, span.count, 2);
    }

    // 11. Space.
    if (span.spaceMixing > 0)
    {
        std::array<float, frameLength> spaceL, spaceR;
        for (std::size_t j = 0; j < count; ++j)
        {
            spaceL[j] = y[j][left];
            spaceR[j] = y[j][right];
        }
        spaceNetwork.process (spaceL.data(), spaceR.data(), span.spaceMix.data(), span.count);
        for (std::size_t j = 0; j < count; ++j)
            y[j] = stereo (spaceL[j], spaceR[j]);
    }
    else
    {
        spaceNetwork.pause();
    }

    // 12. Soft limit, where any sample of the span reaches the knee.
    morvin::dsp::StereoLaneMask aboveKnee {};
    for (std::size_t j = 0; j < count; ++j)
        aboveKnee |= absolute (y[j]) > softKnee;
    if (anyLane (aboveKnee))
        for (std::size_t j = 0; j < count; ++j)
            y[j] = softLimit (y[j]);

    // 13. Freeze loop.
    if (span.freezeMixing > 0)
        for (std::size_t j = 0; j < count; ++j)
            if (const auto freeze = span.freezeMix[j]; freeze > 0.0f)
                y[j] += (loop[j] * span.loopGain[j] - y[j]) * freeze;

    // 14. Write back, with nothing tiny enough to become a denormal.
    std::array<float, frameLength> writeL, writeR;
    for (std::size_t j = 0; j < count; ++j)
    {
        const auto v = choose (absolute (y[j]) >= 1.0e-20f, y[j], StereoSample {});
        writeL[j] = v[left];
        writeR[j] = v[right];
    }
    mainLines[left].write (writeL.data(), span.count);
    mainLines[right].write (writeR.data(), span.count);
    writtenSinceClear = std::min (writtenSinceClear + span.count, mainLines[left].mask);
}

void EchoEngine::resetLoopStages() noexcept
{
    lowCut.reset();
    highCut.reset();
    colour.reset();
    for (auto& shifter : pitchShifters)
        shifter.reset();
    spaceNetwork.clear();
}

void EchoEngine::startClear (const Span& span) noexcept
{
    // Everything between the feedback and the lines feeds nothing but the lines: what it
    // remembers of the repeats goes at once. The key is found active a little after a note
    // begins (the detector's attack), so the last moments of input are run through it again,
    // without the repeats, and written over what the lines received meanwhile: the note goes
    // into them whole, as into a fresh engine, while the heads play the old repeats out.
    resetLoopStages();

    const auto length = static_cast<int32_t> (recentInput[left].size());
    for (auto& line : mainLines)
        line.rewind (length);
    writtenSinceClear = 0;

    // The controls stand still meanwhile, at those of the onset's sample.
    Span again;
    again.feedback.fill (span.feedback[0]);
    again.freezeMix.fill (span.freezeMix[0]);
    again.loopGain.fill (span.loopGain[0]);
    again.spaceMix.fill (span.spaceMix[0]);
    again.ping.fill (span.ping[0]);
    again.shift.fill (span.shift[0]);
    const std::array<StereoSample, frameLength> silence {};
    std::array<StereoSample, frameLength> x;
    for (int32_t k = 0; k < length; k += frameLength)
    {
        again.count = std::min (frameLength, length - k);
        again.freezeMixing = span.freezeMix[0] > 0.0f ? again.count : 0;
        again.spaceMixing = span.spaceMix[0] > 0.0f ? again.count : 0;
        again.shifting = span.shift[0] > 0.0f ? again.count : 0;
        for (int j = 0; j < again.count; ++j)
        {
            const auto from = static_cast<size_t> ((recentIndex + k + j) % length); // oldest first
            x[static_cast<size_t> (j)] = stereo (recentInput[left][from], recentInput[right][from]);
        }
        feedLines (again, x.data(), silence.data());
    }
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
        cutPeakGain = std::max (1.0f, morvin::dsp::highLowPeakGain (lowCut.g[left], highCut.g[left], lowCut.k[left]));
    }
    if (spaceMix != spacePeakMix)
    {
        spacePeakMix = spaceMix;
        spacePeak = morvin::dsp::SpaceNetwork::peakGain (spaceMix);
    }

    float heads = 0.0f;
    for (const auto gain : headGains)
        heads += gain;
    heads += (1.0f - heads) * reverseAmount;

    const auto peak = cutPeakGain * colour.peakGain() * std::max (heads, 1.0f) * spacePeak;
    if (feedbackAmount != scaleFeedback || peak != scalePeak)
    {
        scaleFeedback = feedbackAmount;
        scalePeak = peak;
        loopScaleTarget = feedbackScale (feedbackAmount, peak);
    }
}
