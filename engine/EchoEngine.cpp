#include "engine/EchoEngine.h"

#include "engine/dsp/Coefficients.h"
#include "engine/dsp/FastMaths.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvin
{

    namespace
    {
        using morvin::dsp::StereoSample;
        using morvin::dsp::absolute;
        using morvin::dsp::anyLane;
        using morvin::dsp::choose;
        using morvin::dsp::stereo;
        using morvin::dsp::withSign;
        namespace maths = morvin::dsp::maths;

        constexpr auto modeTape = EchoMode::tape;
        constexpr auto modeBbd = EchoMode::bbd;
        constexpr auto modeDiffuse = EchoMode::diffuse;
        constexpr auto modeReverse = EchoMode::reverse;
        constexpr auto routingPingPong = Routing::pingPong;
        constexpr auto timeFxGlide = TimeFx::glide;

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

        /** Above 100 % feedback the loop's limits below ease off, geometrically, until it runs at its
            plain gain from this feedback on: feedback past 100 % then grows as it says (until the
            soft limiter holds it), while exactly 100 % holds. */
        constexpr float plainFrom = 1.02f;

        /** Below 100 % the loop's loudest frequency keeps feedback^loudestShare of itself on each
            pass: it dies away, at this share of the decibels per repeat the knob sets for the rest. */
        constexpr float loudestShare = 0.5f;

        constexpr float widestDamping = 1.41421356f; // k = sqrt 2: a cut section lifts nothing

        /** The least damping k (>= `k`, at most sqrt 2) with which a high cut at `lowG` followed by
            a low cut at `highG` lifts no frequency by more than `allowed`, when with `k` they lift
            more. One section alone peaks at 1 / (k sqrt(1 - k^2 / 4)) (its resonance, for
            k < sqrt 2), so k^2 = 2 (1 - sqrt(1 - 1 / allowed^2)) is the answer for cut-offs far
            apart; cut-offs close together lift less or more than each alone, and the answer is
            found by halving the interval on that side (the pair's peak falls as k grows). */
        float dampingFor (float allowed, float lowG, float highG, float k) noexcept
        {
            if (allowed <= 1.0f)
                return std::max (k, widestDamping);
            const auto a = static_cast<double> (allowed);
            const auto alone = std::clamp (static_cast<float> (std::sqrt (2.0 * (1.0 - std::sqrt (1.0 - 1.0 / (a * a))))), k, widestDamping);
            const auto peak = morvin::dsp::highLowPeakGain (lowG, highG, alone);
            if (peak <= allowed && peak >= 0.99f * allowed)
                return alone;
            auto low = peak > allowed ? alone : k;
            auto high = peak > allowed ? widestDamping : alone;
            for (int i = 0; i < 14; ++i)
            {
                const auto middle = 0.5f * (low + high);
                if (morvin::dsp::highLowPeakGain (lowG, highG, middle) > allowed)
                    low = middle;
                else
                    high = middle;
            }
            return high;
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
        loopTunedLow = loopTunedHigh = loopTunedDamping = -1.0f;
        cutPeakLow = spacePeakMix = scaleFeedback = -1.0f;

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

            // Ducking and clear, which hear only the key. A clear wipes what the lines held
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

        if (lowCutHz != loopTunedLow || highCutHz != loopTunedHigh || loopDamping != loopTunedDamping)
        {
            loopTunedLow = lowCutHz;
            loopTunedHigh = highCutHz;
            loopTunedDamping = loopDamping;
            const auto rate = static_cast<float> (sampleRate);
            loopLowCut.setCutoff (lowCutHz, rate, loopDamping);
            loopHighCut.setCutoff (highCutHz, rate, loopDamping);
        }

        // While the repeats need no more damping than the input, one pair of sections filters both
        // (it is linear: the sum through one equals each through its own). Parting, the input's
        // sections keep the sum so far; joining, they take the repeats' states on.
        const bool split = loopDamping != lowCut.k[left];
        if (split != cutsSplit)
        {
            cutsSplit = split;
            if (! split)
            {
                lowCut.s1 += loopLowCut.s1;
                lowCut.s2 += loopLowCut.s2;
                highCut.s1 += loopHighCut.s1;
                highCut.s2 += loopHighCut.s2;
            }
            loopLowCut.reset();
            loopHighCut.reset();
        }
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
                const auto excursion = wow.moving() ? wow.largestExcursion (1.001) : 0.0;
                auto nearest = plan.frozenDelay[side];
                for (int k = 0; k < headsPerSide; ++k)
                {
                    const auto index = static_cast<size_t> (k);
                    if (headGains[index] == 0.0f && plan.headTargets[index] == 0.0f && plan.frozenTargets[index] == 0.0f)
                        continue;
                    const auto& head = readHeads[side][index];
                    nearest = std::min ({ nearest, head.nearestRead(), std::min ((k + 1) * plan.d[side], plan.maxDelay) });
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
        const auto nextSpaceMix = [&] (float mix) {
            mix += (plan.spaceTarget - mix) * spaceCoef;
            return plan.spaceTarget <= 0.0f && mix < 0.0001f ? 0.0f : mix;
        };
        // The loop takes the freeze amount on exactly once it has all but arrived.
        const auto settledFreeze = [&s] (float freeze) {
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

        // The echo output.
        for (std::size_t j = 0; j < count; ++j)
        {
            outL[j] = read[j][left] * wetGain[j];
            outR[j] = read[j][right] * wetGain[j];
        }

        // Gated input, diffused in Diffuse mode. While the mode comes or goes the diffuser's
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

        // Into the lines. While a clear fades them out, the old repeats no longer circulate: what is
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

            auto targetOf = [&] (int k, bool frozen) {
                auto& head = heads[static_cast<size_t> (k)];
                auto target = std::min ((k + 1) * plan.d[side], plan.maxDelay);
                if (k == 0 && frozen)
                {
                    target = plan.frozenDelay[side];
                    // Jump and fade leave a head within half a sample of its target where it is;
                    // a frozen loop would then lose treble on every pass. Sit it on the sample.
                    if (s.timeFx != timeFxGlide && head.restsAt (target, s.timeFx))
                        head.settleOn (target);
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
                        line.readCubicRun (head.position(), count, value.data());
                    }
                    else if (standing)
                    {
                        std::array<double, frameLength> position;
                        for (size_t j = 0; j < static_cast<size_t> (count); ++j)
                            position[j] = head.position() + m[j];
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
        auto low = lowCut, high = highCut, loopLow = loopLowCut, loopHigh = loopHighCut;
        const bool split = cutsSplit;
        for (std::size_t j = 0; j < count; ++j)
        {
            // Feedback and routing: Stereo and Dual keep each side to itself, ping-pong sends the
            // mono sum into the left line and every repeat across (crossfaded while it changes).
            // The input and the repeats fed back are kept apart until the cuts.
            const auto fb = span.feedback[j];
            const auto xL = input[j][left], xR = input[j][right];
            const auto readL = read[j][left], readR = read[j][right];
            float inL, inR, backL, backR, loopL, loopR;
            if (routing == 1)
            {
                inL = (xL + xR) * 0.5f;
                inR = 0.0f;
                backL = readR * fb;
                backR = readL * fb;
                loopL = readR;
                loopR = readL;
            }
            else
            {
                inL = xL;
                inR = xR;
                backL = readL * fb;
                backR = readR * fb;
                loopL = readL;
                loopR = readR;
                if (const auto ping = span.ping[j]; routing == 2 && ping > 0.0f)
                {
                    inL += ((xL + xR) * 0.5f - inL) * ping;
                    inR += (0.0f - inR) * ping;
                    backL += (readR * fb - backL) * ping;
                    backR += (readL * fb - backR) * ping;
                    loopL += (readR - loopL) * ping;
                    loopR += (readL - loopR) * ping;
                }
            }

            // Tone: low cut, high cut (the repeats through sections whose resonance the loop can
            // take, see updateLoopScale()), colour.
            const auto cut = split ? high.step (low.step (stereo (inL, inR)).high).low + loopHigh.step (loopLow.step (stereo (backL, backR)).high).low
                                   : high.step (low.step (stereo (inL + backL, inR + backR)).high).low;
            if constexpr (kind == morvin::dsp::StereoColourStage::Steady::moving)
                y[j] = colour.processSample (cut);
            else
                y[j] = cut;
            loop[j] = stereo (loopL, loopR);
        }
        lowCut = low;
        highCut = high;
        loopLowCut = loopLow;
        loopHighCut = loopHigh;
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

        // Pitch on every pass (crossfaded with the unshifted pass while pitch comes or goes).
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

        // Space.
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

        // Soft limit, where any sample of the span reaches the knee.
        morvin::dsp::StereoLaneMask aboveKnee {};
        for (std::size_t j = 0; j < count; ++j)
            aboveKnee |= absolute (y[j]) > softKnee;
        if (anyLane (aboveKnee))
            for (std::size_t j = 0; j < count; ++j)
                y[j] = softLimit (y[j]);

        // Freeze loop.
        if (span.freezeMixing > 0)
            for (std::size_t j = 0; j < count; ++j)
                if (const auto freeze = span.freezeMix[j]; freeze > 0.0f)
                    y[j] += (loop[j] * span.loopGain[j] - y[j]) * freeze;

        // Write back, with nothing tiny enough to become a denormal.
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
        loopLowCut.reset();
        loopHighCut.reset();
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
        // What the loop does to its loudest frequency on one pass, besides the feedback: the
        // product of what each of its parts lifts one frequency by. The heads in use (all in phase
        // at the comb's teeth: the sum of their shares, or 1 for the reverse grains) and the space
        // (what its dry part and lossless wet part give a frequency pass after pass, see
        // SpaceNetwork::loopLift()) lift frequencies a few hertz apart all along the spectrum, so
        // they meet the others' peaks: their product is the loop's gain there, not merely a bound.
        // The colour lifts by its bump over its slope, and the cuts by their resonance.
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
            spacePeak = morvin::dsp::SpaceNetwork::loopLift (spaceMix);
        }

        float heads = 0.0f;
        for (const auto gain : headGains)
            heads += gain;
        heads += (1.0f - heads) * reverseAmount;
        const auto spread = std::max (heads, 1.0f) * spacePeak;
        const auto slope = colour.loopSlope();
        const auto bump = colour.bumpLift();

        if (feedbackAmount == scaleFeedback && spread == scaleSpread && slope == scaleSlope && bump == scaleBump
            && cutPeakGain == scaleCutPeak && lowCut.k[left] == scaleDamping)
            return;
        scaleFeedback = feedbackAmount;
        scaleSpread = spread;
        scaleSlope = slope;
        scaleBump = bump;
        scaleCutPeak = cutPeakGain;
        scaleDamping = lowCut.k[left];

        // Below 100 % nothing may grow, and the knob should say how fast the repeats fall: the
        // repeats keep the feedback's share of their level on each pass (the colour's own slope
        // made up), and the loudest frequency keeps feedback^loudestShare of itself. So the parts
        // that lift single frequencies above the rest give way first, as far as needed and no
        // further: the head bump shrinks, then the repeats pass the cuts with more damping (the
        // first repeat keeps the resonance as set, see feedTone()); what the heads and the space
        // still lift takes the whole loop down. At 100 % the repeats hold, and so does the loudest
        // frequency.
        const auto feedback = std::max (feedbackAmount, 0.0f);
        const auto held = std::min (feedback, 1.0f);
        const auto plain = std::clamp ((feedback - 1.0f) / (plainFrom - 1.0f), 0.0f, 1.0f);
        const auto loudest = std::pow (held, loudestShare);                                    // the loudest frequency's gain per pass
        const auto allowed = held > 0.0f ? loudest / held : std::numeric_limits<float>::max(); // its lift over the rest

        const auto bumpHeld = std::clamp (allowed / spread - 1.0f, 0.0f, bump);
        const auto userDamping = lowCut.k[left];
        auto damping = userDamping;
        if (cutPeakGain > 1.0f)
            damping = dampingFor (allowed / (spread * (1.0f + bumpHeld)), lowCut.g[left], highCut.g[left], userDamping);
        const auto cutPeak = damping == userDamping ? cutPeakGain
                                                    : std::max (1.0f, morvin::dsp::highLowPeakGain (lowCut.g[left], highCut.g[left], damping));
        const auto lift = spread * (1.0f + bumpHeld) * cutPeak;
        const auto scaleHeld = (lift > allowed ? allowed / lift : 1.0f) / slope;

        colour.limitBump (bumpHeld + (bump - bumpHeld) * plain);
        loopDamping = damping + (userDamping - damping) * plain;
        loopScaleTarget = plain > 0.0f ? std::pow (scaleHeld, 1.0f - plain) : scaleHeld;
    }

} // namespace morvin
