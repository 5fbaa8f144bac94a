#pragma once

#include "engine/dsp/RealFft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace morvin::dsp
{

    /** Pitch shifter for one side of the echo's feedback path: a phase vocoder that moves each
        spectral peak, with the bins around it, to "ratio" times its frequency.

        Every quarter frame, the newest frame of about 80 ms (4096 samples at 44.1 or 48 kHz) is
        taken through a sine window into the frequency domain. Each peak of its magnitude spectrum
        owns the bins down to the lowest point between it and the next peak; the peak's true
        frequency f comes from the advance of its phase since the last frame, and the whole region
        is shifted by (ratio - 1) f and turned by the phase that a shift of exactly that frequency
        has reached by the middle of the frame (Laroche and Dolson, "New phase-vocoder techniques
        for pitch-shifting, harmonizing and other exotic effects", 1999). Each region is thus a
        single-sideband shift of its own band: a partial comes out as one sine at exactly ratio x f,
        whatever its neighbours do (a chord does not beat), and its envelope comes out where it went
        in, so an attack is neither moved, smeared into a second copy nor skipped. A shift by a
        fraction of a bin is a blend of the moves by the whole bins on either side, so that the
        output changes smoothly with the shift; the level the blend loses in the overlapped frames
        is made up exactly. The frames are added back through a second sine window.

        The shifted signal leaves meanDelay() samples after it came in (one frame less a sample),
        for every ratio: the engine shortens the repeat's delay by that whole number of samples so
        that the repeat time stays where the user set it, and a change of interval moves nothing.
        A new ratio takes over within a hop: the output still to come is made again from the
        frames that reach it, at the new ratio, and crossfaded from the old with gains shaped by how
        much the two are alike, so that the level holds.

        While the engine does not shift a sample it hands it to listen() instead of process(): the
        shifter keeps the samples but does no frame work. The next process() first runs the last
        two frames (and a hop) of what it heard through its frames, so that its output carries on at
        once from the sound as it is now: no gap, no step where the history meets the new input,
        and nothing from before what it heard.

        prepare() allocates (message thread, audio stopped); everything else runs on the audio
        thread without allocating. The frame work falls on one sample in every quarter frame. */
    class PitchShifter
    {
    public:
        /** The frame is the smallest power of two of at least this length. */
        static constexpr double frameSeconds = 0.08;
        /** Frames per frame length: a new frame every quarter frame. */
        static constexpr int32_t overlap = 4;

        /** Playback ratio 2^(semitones / 12), 0.5 to 2; the engine sets it per block. */
        double ratio = 1.0;

        /** Sizes the frame for the sample rate and every buffer with it, then resets. The frames
            fall `framePhase` (0 .. 1) of a hop later than they would otherwise, so that two shifters
            can take turns with their frame work. Allocates. */
        void prepare (double sampleRate, double framePhase = 0.0);

        /** Silence in every buffer; the frames start again from the next sample. */
        void reset() noexcept;

        /** Keeps x as the newest sample heard, without shifting it: for the samples the engine
            does not shift. Costs a store. */
        void listen (float x) noexcept { listen (&x, 1, 1); }

        /** listen() for `count` samples, `stride` floats apart from `samples` on. */
        void listen (const float* samples, int32_t count, int32_t stride) noexcept
        {
            auto* ring = input.data();
            auto at = inputPosition;
            for (int32_t j = 0; j < count; ++j)
            {
                ring[at] = samples[j * stride];
                at = (at + 1) & inputMask;
            }
            inputPosition = at;
            listening = true;
        }

        /** Writes x and returns the shifted sample from meanDelay() samples ago. */
        float process (float x) noexcept
        {
            if (listening)
                wake();
            return advance (x, true, true);
        }

        /** How long the shifted signal takes through the shifter, in samples: a frame less one,
            the same for every ratio. */
        double meanDelay() const noexcept { return static_cast<double> (frameSize - 1); }

    private:
        /** Stores x, runs a frame when one is due (analysed only, or shifted and added to the
            output as well), and returns the output that is complete. */
        float advance (float x, bool analyse, bool shiftToo) noexcept
        {
            input[static_cast<std::size_t> (inputPosition)] = x;
            inputPosition = (inputPosition + 1) & inputMask;
            outputPosition = (outputPosition + 1) & mask;
            ++written;
            if (++sinceFrame == hop)
            {
                sinceFrame = 0;
                if (analyse)
                    runFrame (shiftToo);
            }
            auto& slot = output[static_cast<std::size_t> (outputPosition)];
            auto y = slot;
            slot = 0.0f;
            if (fadePosition < hop)
            {
                const auto o = fadeShape[static_cast<std::size_t> (fadePosition)];
                const auto e = std::sqrt (fadeEven - fadeOdd * o * o);
                y = (e + o) * y + (e - o) * fading[static_cast<std::size_t> (fadePosition)];
                ++fadePosition;
            }
            return y;
        }

        /** After listening: starts the frames afresh and runs the last two frames and a hop of what
            was heard through them (the input written again in place), as if it had been shifted
            all along; the frames whose output is still to come are shifted, the one before them
            analysed for the phases, and the outputs of the past passed over. */
        void wake() noexcept;

        /** Everything but the input: the frames start again from the next sample. */
        void restart() noexcept;

        /** The spectrum of one of the last frames, with the power of each bin. */
        struct Spectrum
        {
            // The bins with `lead` zeros before and `tail` after, for the moves that read four bins
            // at a time past either end of a region.
            static constexpr std::size_t lead = 4, tail = 12;
            std::vector<float> paddedRe, paddedIm;
            std::vector<float> padded; // the power of each bin, between two and six entries of -1
            float loudest = 0.0f;

            float* re() noexcept { return paddedRe.data() + lead; }
            const float* re() const noexcept { return paddedRe.data() + lead; }
            float* im() noexcept { return paddedIm.data() + lead; }
            const float* im() const noexcept { return paddedIm.data() + lead; }
            float* power() noexcept { return padded.data() + 2; }
            const float* power() const noexcept { return padded.data() + 2; }
        };
        static constexpr int32_t keptFrames = overlap + 1;

        /** One frame: the newest frameSize samples into the spectrum; then (when `shiftToo`) its
            regions moved and added to the output, after a change of ratio with the frames before it
            again (see changeRatio()). */
        void runFrame (bool shiftToo) noexcept;

        /** The frame `back` frames ago (0 the newest), its regions moved for `forRatio` and added
            to the output from the sample that is due now on. `carryOn`: each region carries on the
            phase of the region that held its peak in the frame synthesised before. */
        void synthesise (int32_t back, double forRatio, bool carryOn) noexcept;

        /** A new ratio: the newest frame completes the next hop at the old ratio, which is kept
            aside; the output is made again from the frames that reach into the future at the new
            ratio; and the next hop crossfades from the old to the new, with gains shaped by how
            much the two are alike. */
        void changeRatio() noexcept;

        const Spectrum& spectrum (int32_t back) const noexcept
        {
            return spectra[static_cast<std::size_t> ((newest - back + keptFrames) % keptFrames)];
        }

        /** The true frequency of peak bin k of the spectrum `now`, in bins, from its phase advance
            since the frame `before` (or, where there is none or it was silent there, from the
            curvature of the magnitudes). */
        double peakFrequency (const Spectrum& now, const Spectrum* before, int32_t k, float advance) const noexcept;

        /** Steps of the blend compensation table over 0 .. 1 bin. */
        static constexpr int32_t compensationSteps = 64;

        /** The gain that makes up for a move by a fraction of a bin (0 .. 1) done as a blend of
            the moves by the whole bins on either side. */
        float blendCompensation (double fraction) const noexcept
        {
            const auto x = std::clamp (fraction, 0.0, 1.0) * compensationSteps;
            const auto s = static_cast<int32_t> (x);
            const auto t = static_cast<float> (x - s);
            const auto lo = compensation[static_cast<std::size_t> (s)];
            const auto hi = compensation[static_cast<std::size_t> (s + 1)];
            return lo + (hi - lo) * t;
        }

        int32_t frameSize = 4096;
        int32_t mask = 4095;        // of the output, frameSize samples
        int32_t inputMask = 16383;  // of the input, four frames
        int32_t hop = 1024;         // samples between frames
        int32_t bins = 2049;        // of the half spectrum
        int32_t inputPosition = 0;  // where the next input sample goes
        int32_t outputPosition = 0; // the slot of the output returned last
        int32_t sinceFrame = 0;     // samples since the last frame
        int32_t frameDelay = 0;     // samples the first frame after a restart falls later
        int64_t written = 0;        // samples written since the last reset
        int32_t framesHeard = 0;    // frames analysed since the last reset, at most keptFrames
        int32_t newest = 0;         // the slot of spectra that holds the newest frame
        double frameRatio = 0.0;    // the ratio the output was made for; 0 before any
        bool listening = false;     // samples were heard without being shifted since the last process()

        RealFft fft;
        std::vector<float> input;           // the last four frames of samples, circular
        std::vector<float> output;          // the shifted samples not yet returned, circular
        std::vector<float> analysisWindow;  // sine: sin(pi i / frameSize)
        std::vector<float> synthesisWindow; // sine, scaled for the transform and the overlap
        std::vector<float> compensation;    // blendCompensation() for fractions 0 .. 1
        std::vector<float> frame;
        std::array<Spectrum, keptFrames> spectra;
        std::vector<float> shiftedRe, shiftedIm; // the shifted spectrum, with room for eight bins past the last
        // Per peak of the frame being made: its bin, the last bin of its region, its phase advance
        // since the frame before, and its region's turn as a factor (cos and sin, with the gain).
        std::vector<int32_t> peaks, regionEnds;
        std::vector<float> advances, turnRe, turnIm;
        /** The regions of the frame made last, for the next to carry on from: the region each bin
            belonged to, and each region's shift (bins) and phase (radians) at its frame's middle. */
        struct Regions
        {
            std::vector<int32_t> of; // per bin, with room for eight entries past the last
            std::vector<double> shift, turn;
            int32_t count = 0; // 0: the frame was silent, or none was made
        };
        Regions regions, lastRegions;

        // The crossfade after a change of ratio: the old ratio's next hop, and how far into it.
        std::vector<float> fading;
        std::vector<float> fadeShape; // o for each sample of the hop: -0.5 cos(pi k / hop)
        int32_t fadePosition = 0;     // hop when no crossfade runs
        float fadeEven = 0.25f;       // e^2 = fadeEven - fadeOdd x o^2 for the running crossfade
        float fadeOdd = 0.0f;
    };

} // namespace morvin::dsp
