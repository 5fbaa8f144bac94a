#pragma once

#include "engine/EngineSettings.h"
#include "engine/dsp/ColourStage.h"
#include "engine/dsp/DelayLine.h"
#include "engine/dsp/Diffuser.h"
#include "engine/dsp/DuckDetector.h"
#include "engine/dsp/PitchShifter.h"
#include "engine/dsp/ReadHead.h"
#include "engine/dsp/ReverseReader.h"
#include "engine/dsp/SpaceNetwork.h"
#include "engine/dsp/Svf.h"
#include "engine/dsp/WowFlutter.h"

#include <array>
#include <atomic>
#include <vector>

namespace morvin
{

    /** The stereo echo: turns a stereo input (and an optional sidechain key) into the wet signal
        that the processor mixes with the dry one.

        It owns one long line per side and everything a repeat meets on its way round the loop:
        up to three read heads with glide, jump or fade on time changes, wow and flutter, the input
        gate (bypass, throw, freeze), the ping-pong cross feed, resonant low and high cuts, the
        per-mode colour stage, pitch shifting of every repeat, the space network, a soft limiter and
        the freeze loop; at the output, ducking and clear. Below 100 % feedback every frequency
        dies away, whatever else in the loop could lift it; switches of mode, routing, heads,
        freeze, Reverse and pitch crossfade instead of jumping.

        The samples of a call go through in spans of up to 16 (never across the 16-sample steps of
        the cut-offs): the controls of a span first, then every read of the lines, then the input,
        then the loop that writes the lines. Every read lies before what the span writes (a span is
        shortened where a head or a reverse grain comes closer), so each sample is computed exactly
        as one at a time would; the two sides run together as one pair wherever they share their
        settings.

        prepare() allocates and must be called while audio is stopped; reset() and process() run on
        the audio thread (or with audio stopped) and never allocate, lock or call the system. The
        only member another thread may read is duckReductionDb. */
    class EchoEngine
    {
    public:
        /** Sizes every line and block for the sample rate, computes the coefficients, then resets.
            The only call that allocates. */
        void prepare (double newSampleRate);

        /** Empties the lines and filters and marks the next block as the first: it starts every
            head, grain, smoothed amount and filter from its target. */
        void reset() noexcept;

        /** Renders n samples of echo. keyL and keyR are both null when no sidechain key is used;
            the input is then the key. Settings apply per call; the cut-off smoothing steps every 16
            samples of the stream, counted across calls, so the output does not depend on how a
            stream is cut into calls, with moving settings too (changed at the same samples). */
        void process (const float* inL, const float* inR, float* outL, float* outR, int n,
                      const EngineSettings& s, const float* keyL, const float* keyR) noexcept;

        /** The ducking currently applied, in dB; read by the editor's meter. */
        std::atomic<float> duckReductionDb { 0.0f };

        static constexpr double lineSeconds = 8.3;

        /** Input and key samples are held within +-inputLimit (+12 dBFS) before they reach a filter
            or a line: the loop limits itself below 1.6 anyway, and a sample near the largest float
            would overflow a filter state to infinity and silence the echo until a reset. */
        static constexpr float inputLimit = 4.0f;

    private:
        using DelayLine = morvin::dsp::DelayLine;
        using StereoSample = morvin::dsp::StereoSample;

        static constexpr int left = 0;
        static constexpr int right = 1;
        static constexpr int headsPerSide = 3;
        /** Samples between two steps of the cut-offs, and the longest span. */
        static constexpr int frameLength = 16;
        /** Samples whose input and ducking are worked out together. */
        static constexpr int pieceLength = 64;
        /** How far back a clear rewrites the lines from the input alone: longer than the detector
            takes to find a note of -44 dB that starts at once. */
        static constexpr double clearLookbackSeconds = 0.002;

        /** The per-sample controls of a span: what each of its samples uses. */
        struct Span
        {
            int count = 0;
            std::array<float, frameLength> feedback; // feedback x loop scale
            std::array<float, frameLength> gate;
            std::array<float, frameLength> freezeRead; // the freeze amount the reads see
            std::array<float, frameLength> freezeMix;  // the freeze amount the loop mixes with
            std::array<float, frameLength> spaceMix;
            std::array<float, frameLength> ping;
            std::array<float, frameLength> shift;
            std::array<float, frameLength> reverse;
            std::array<float, frameLength> diffuse;
            std::array<std::array<float, frameLength>, headsPerSide> heads;
            std::array<float, frameLength> loopGain; // what the freeze loop keeps of a read
            // How many of the span's samples have each amount above 0, counted as the controls
            // are worked out, so that the stages they switch on need not look through them.
            int freezeMixing = 0, spaceMixing = 0, shifting = 0, diffusing = 0;
            // Every control stands still through the whole length of the arrays, at the values of
            // the last span that smoothControls() found standing.
            bool standing = false;
        };

        /** The input of up to pieceLength samples, held within the input limit, and its ducking. */
        struct Piece
        {
            int count = 0;
            std::array<float, pieceLength> inL, inR, keyL, keyR;
            std::array<float, pieceLength> wetGain;
            std::array<bool, pieceLength> clearing;
            std::array<morvin::dsp::DuckDetector::Event, pieceLength> events;
            bool anyClearing = false; // whether any sample has `clearing` set
        };

        /** What the block's settings work out to, for its spans. */
        struct BlockPlan
        {
            const EngineSettings* settings = nullptr;
            double d[2] {};           // each side's delay, samples
            double frozenDelay[2] {}; // the whole-sample delay a frozen loop reads at
            double maxDelay = 0.0;
            double ratio = 1.0;
            float feedbackTarget = 0.0f, gateTarget = 0.0f, freezeTarget = 0.0f, spaceTarget = 0.0f;
            std::array<float, headsPerSide> headTargets {};
            std::array<float, headsPerSide> frozenTargets {}; // head 1 alone, at the shares' sum
            double frozenLength = 0.0;                        // the longer side's frozen delay
            float reverseTarget = 0.0f, shiftTarget = 0.0f, pingTarget = 0.0f, diffuseTarget = 0.0f;
        };

        /** Every 16 samples of the stream: the cut-offs and Q, smoothed on a logarithmic
            frequency scale, and with them the share of the feedback the loop may keep. */
        void stepCutoffs (const EngineSettings& s, bool starting) noexcept;

        /** How many samples from here on may read the lines before any of them is written. */
        int readAheadLimit (const BlockPlan& plan) const noexcept;

        /** For each sample of the span: the smoothed controls. */
        void smoothControls (Span& span, const BlockPlan& plan) noexcept;

        /** The span, which starts at `offset` in the piece, once its controls are smoothed: the
            reads, the output, and the input and the repeats written back. */
        void renderSpan (Span& span, const BlockPlan& plan, const Piece& piece, int offset, float* outL, float* outR) noexcept;

        /** Each side's heads, each at its share, crossfaded with the reverse grains. */
        void readLines (const Span& span, const BlockPlan& plan, StereoSample* read) noexcept;

        /** The gated input and the reads, routed and fed back, through the cuts,
            colour, pitch, space, soft limit and freeze loop into the lines. `read` null: no
            repeats. */
        void feedLines (const Span& span, const StereoSample* input, const StereoSample* read) noexcept;

        /** For the span: the routing and the tone, with the colour stage standing
            still as `kind` says (or not: `moving`). */
        template <morvin::dsp::StereoColourStage::Steady kind>
        void feedTone (const Span& span, const StereoSample* input, const StereoSample* read, StereoSample* y, StereoSample* loop) noexcept;

        /** Empties what lies between the feedback and the lines: the cut filters, the colour, the
            pitch shifters and the space. */
        void resetLoopStages() noexcept;

        /** At the onset that triggers a clear: empties the blocks between the feedback and the
            lines, and rewrites the newest clearLookbackSeconds of the lines from the input alone
            (with the controls of the span's first sample). */
        void startClear (const Span& span) noexcept;

        void updateLoopScale() noexcept;

        double sampleRate = 48000.0;
        std::array<DelayLine, 2> mainLines {};
        std::array<std::array<morvin::dsp::ReadHead, headsPerSide>, 2> readHeads {};
        morvin::dsp::StereoSvf lowCut, highCut;         // the input's cuts, as set
        morvin::dsp::StereoSvf loopLowCut, loopHighCut; // the repeats' cuts, damped as the loop needs
        morvin::dsp::StereoColourStage colour;
        std::array<morvin::dsp::WowFlutter, 2> wowFlutters {};
        std::array<morvin::dsp::PitchShifter, 2> pitchShifters {};
        std::array<morvin::dsp::ReverseReader, 2> reverseReaders {};
        morvin::dsp::SpaceNetwork spaceNetwork;
        morvin::dsp::Diffuser inputDiffuser;
        morvin::dsp::DuckDetector ducker;

        float spaceMix = 0.0f;
        float spaceCoef = 0.0f;
        float lastSize = -1.0f;
        float smooth4ms = 0.0f;
        float freezeAmount = 0.0f;
        float feedbackAmount = 0.0f;
        float gateAmount = 1.0f;
        float lowCutHz = 20.0f;
        float highCutHz = 20000.0f;
        float filterQ = 0.7071f;
        float feedbackCoef = 0.0f;
        float filterCoef = 0.0f;
        bool firstBlock = true;
        int64_t frozenFor = 0;                         // samples since the freeze loop took the lines whole
        int32_t writtenSinceClear = 0;                 // samples written into the main lines since a clear began
        std::array<std::vector<float>, 2> recentInput; // the last gated input entering the loop, per side
        int32_t recentIndex = 0;                       // where the next one goes

        // Smoothing kept across calls, so that the output does not depend on the call size.
        int filterPhase = 0; // samples since the last cut-off step, 0 .. 15

        // Switches that would otherwise jump move over about 4 ms (the gate's and freeze's
        // coefficient): each head's share of the read, Reverse against the heads, the pitch
        // shifter against the unshifted pass, ping-pong against straight feedback, and the
        // Diffuse-mode input diffusion.
        std::array<float, headsPerSide> headGains { 1.0f, 0.0f, 0.0f };
        float reverseAmount = 0.0f;
        float shiftAmount = 0.0f;
        float pingAmount = 1.0f;
        float diffuseAmount = 0.0f;

        // No frequency gains on its way round the loop while the feedback is below 100 % (see
        // updateLoopScale()): the head bump and the repeats' cut damping give way first, then the
        // feedback is scaled. Worked out every 16 samples; the scale is followed over 1 ms.
        float loopScale = 1.0f;
        float loopScaleTarget = 1.0f;
        float loopScaleCoef = 1.0f;
        float loopDamping = 1.4142f;                                     // k of the repeats' cut sections
        bool cutsSplit = false;                                          // the repeats pass cut sections of their own (loopDamping differs)
        float cutPeakGain = 1.0f;                                        // largest gain of the low and high cut together, as set
        float cutPeakLow = -1.0f, cutPeakHigh = -1.0f, cutPeakQ = -1.0f; // what it was worked out for
        float spacePeakMix = -1.0f, spacePeak = 1.0f;                    // the space's lift in the loop, and its mix
        // What the loop's limits were worked out for.
        float scaleFeedback = -1.0f, scaleSpread = -1.0f, scaleSlope = -1.0f, scaleBump = -1.0f, scaleCutPeak = -1.0f, scaleDamping = -1.0f;

        // The cut-offs' smoothing reaches a value that its next step leaves unchanged; from there
        // on, until a target moves, it is not worked out again.
        bool cutoffsSettled = false;
        float settledLow = 0.0f, settledHigh = 0.0f, settledQ = 0.0f;                // the targets it settled on
        float tunedLow = -1.0f, tunedHigh = -1.0f, tunedQ = -1.0f;                   // what the cut sections are tuned to
        float loopTunedLow = -1.0f, loopTunedHigh = -1.0f, loopTunedDamping = -1.0f; // and the repeats' ones
    };

} // namespace morvin
