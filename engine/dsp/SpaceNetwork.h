#pragma once

#include "engine/dsp/DelayLine.h"
#include "engine/dsp/Diffuser.h"
#include "engine/dsp/SineBank.h"

#include <array>

namespace morvin::dsp
{

    /** The echo's small reverberator ("space"): two diffusers (eight allpass sections per side)
        feeding eight slowly modulated delay lines, crossfaded with equal power into each repeat by
        the mix amount; "size" scales every delay and the decay time together.

        The network sits inside the echo's feedback loop, so one pass through it must never lift
        any frequency: it is lossless. The lines work in four stereo stages in series, stage j on
        lines j (left) and j + 4 (right). In each stage a line's output s and the stage's input x
        meet in a lossless junction, w = g s + c x into the line and y = c s - g x out (g the line's
        gain, c = sqrt(1 - g^2)); the two lines' inputs are mixed by a 45 degree rotation, and so
        are the stage's two outputs. Every step is an orthogonal map of (line outputs, inputs) to
        (line inputs, outputs), so whatever goes in comes out, only spread in time, at every
        frequency (a multichannel allpass after Gerzon; see also Schlecht, "Allpass feedback delay
        networks"). A line's gain g = 10^(-3 d / (stageDecayShare T60)) makes all of its stage's
        modes decay at one rate; four stages in series ring on a little longer than each one
        alone, hence the share.

        A lossless network cannot let its modes overlap the way a lossy one does, and four stages
        in series multiply their mode patterns: left still, the late tail rings at single
        frequencies (up to 24 dB above its neighbours at the smallest sizes). So each stage's 45
        degree rotation swings by up to turnDepth radians either way, at 14 to 26 Hz (a
        time-varying feedback matrix, after Schlecht and Habets, "Time-varying feedback matrices in
        feedback delay networks and their application in artificial reverberation"): the rotation
        stays orthogonal at every sample, so the pass stays lossless, while the modes smear. The
        lines' own modulation has the same depth at every size for the same reason. The diffusers
        are never stretched beyond their base delays, so that the echoes are dense within a few
        tens of milliseconds at the largest size too.

        prepare() allocates (message thread, audio stopped); setSize(), clear() and process() run on
        the audio thread and never allocate. */
    struct SpaceNetwork
    {
        static constexpr int numLines = 8;
        static constexpr int numStages = numLines / 2;

        /** Line delays in milliseconds at size 0.5 (scale a = 1). */
        static constexpr std::array<double, numLines> baseDelaysMs { 31.1, 37.3, 41.9, 47.3, 53.1, 59.9, 67.7, 73.9 };
        /** Sine modulation rate of each line's read position, Hz. */
        static constexpr std::array<double, numLines> modRatesHz { 0.31, 0.43, 0.57, 0.67, 0.79, 0.89, 0.37, 0.61 };
        /** Each line holds this long: 2.5 x 73.9 ms plus the modulation and the read's margin. */
        static constexpr double lineSeconds = 0.1895;
        /** Half the peak-to-peak modulation of every line's delay, seconds, at every size. */
        static constexpr double modDepthSeconds = 0.000625;
        /** The second diffuser's section delays, milliseconds at scale 1: short ones that fill the
            first milliseconds, and one long one. */
        static constexpr std::array<double, Diffuser::sectionsPerSide> spreadDelaysMsLeft { 1.1, 1.7, 2.9, 17.7 };
        static constexpr std::array<double, Diffuser::sectionsPerSide> spreadDelaysMsRight { 1.24, 1.89, 3.13, 19.3 };
        /** How fast each stage's rotation swings, Hz. */
        static constexpr std::array<double, numStages> turnRatesHz { 14.0, 22.0, 26.0, 18.0 };
        /** Each stage decays in this share of the network's T60 (measured from the energy decay
            of the whole network, -5 to -35 dB, at every size). */
        static constexpr double stageDecayShare = 0.68;
        /** Time constant with which a size change moves the delays, gains and modulation: a bend
            like a tape's change of speed, as the echo's heads glide. */
        static constexpr double glideSeconds = 0.2;
        /** After a pause (mix 0) the network's input fades in over this long, so that the lines do
            not take the running signal in with a step. */
        static constexpr double resumeSeconds = 0.01;

        double sampleRate = 48000.0;
        double modDepth = 0.0;  // half the peak-to-peak line modulation, samples
        double turnDepth = 1.0; // how far each stage's rotation swings either way, radians
        Diffuser diffuser;
        Diffuser spread;
        std::array<DelayLine, numLines> lines {};
        std::array<double, numLines> delays {};   // samples
        SineBank<numLines> lfos;                  // the lines' modulation
        std::array<float, numLines> gains {};     // junction gain g of each line
        std::array<float, numLines> couplings {}; // junction coupling c = sqrt(1 - g^2)

        /** Sizes the diffusers and the lines for `newSampleRate`, sets the modulation phases to
            k / 8 and the rotations to 45 degrees and clears. Allocates. The network stays silent
            until setSize() is called. */
        void prepare (double newSampleRate);

        /** Zeroes the diffusers and the lines; the modulation phases run on. */
        void clear() noexcept;

        /** Re-tunes the network for `size` (0 .. 1) without clearing it: every line delay scales
            by a = 0.4 x 6.25^size and the diffusers by sqrt a (at most 1), the decay time is
            T60 = 0.4 x 8^size seconds.
            At once, or with `glide` over about 200 ms, for a change while the network rings. */
        void setSize (float size, bool glide = false) noexcept;

        /** Mixes the network into the pair with equal power: mix 0 leaves them untouched (and the
            network does no work, its lines keep their content), mix 1 gives the network alone.
            When it starts again after mix 0, its input fades in over 10 ms.
            At the frequencies where the network's output is in phase with its input the two add
            to cos + sin of the mix angle, at most sqrt 2, for a moment: see loopLift(). */
        void process (float& left, float& right, float mix) noexcept { process (&left, &right, &mix, 1); }

        /** The same for `count` samples of each side, in place, each with its own mix. */
        void process (float* left, float* right, const float* mix, int32_t count) noexcept;

        /** What process() does for a mix of 0: nothing but note the pause, so that the input fades
            in when the network is used again. */
        void pause() noexcept { resumeGain = 0.0f; }

        /** What one pass at `mix` lifts a frequency by, pass after pass, for the echo's loop:
            1 + share (cos + sin - 1) of the mix angle. The dry part and the lossless wet part add
            to cos + sin where they meet in phase, but the swinging rotations and the moving lines
            hold no frequency in phase with the dry part for long, so a loop gains only a share of
            that excess on each pass. Measured at 99 % feedback over loops of 10 ms to 2 s, sizes
            0 to 1 and mixes of 10 to 90 % (third-octave bands from 20 Hz, the slowest one's decay
            per pass): a frequency holds its level with a share of about 0.61 at mixes of 20 to
            35 % (40 Hz, 2 s loops) and 0.55 at 50 %, less above. The shares below keep the
            loudest frequency falling. */
        static float loopLift (float mix) noexcept;

        /** The share of cos + sin - 1 that loopLift() allows at mixes up to 35 %, and from 50 % on
            (in between it moves in a straight line). */
        static constexpr float liftShareLow = 0.64f;
        static constexpr float liftShareHigh = 0.6f;

    private:
        /** At most this many samples go through the lines together. */
        static constexpr int32_t blockLength = 16;

        void glide() noexcept;

        /** At the start of a frame of turnFrame samples: each stage's rotation at its end, from
            which its samples are interpolated. */
        void nextTurnFrame() noexcept;

        /** `count` samples with a mix above 0, at most blockLength, none of them gliding. */
        void processBlock (float* left, float* right, const float* mix, int32_t count) noexcept;

        // Where a size change is heading, and how far it has come.
        std::array<double, numLines> targetDelays {};
        std::array<float, numLines> targetGains {};
        std::array<float, numLines> targetCouplings {};
        double targetModDepth = 0.0;
        double glideCoef = 1.0;
        int32_t glideLeft = 0;
        // The stages' rotations: at the start of each frame of turnFrame samples the exact one,
        // a = cos and b = sin of 45 degrees + u, u = turnDepth sin(2 pi phase) (the way in turns
        // by (a, b), the way out by (b, a)); within the frame a straight line to the next frame's,
        // which never lengthens a vector (a chord of the unit circle). Counted in the network's own
        // samples, so calls of any length give the same.
        static constexpr int32_t turnFrame = 16;
        SineBank<numStages> turns;                                                   // sin(2 pi phase) of each stage's swing
        std::array<float, numStages> turnA {}, turnB {}, turnStepA {}, turnStepB {}; // the frame's start and step
        std::array<float, numStages> turnEndA {}, turnEndB {};                       // the frame's end
        int32_t turnClock = 0;                                                       // samples into the frame
        float resumeGain = 1.0f;                                                     // 0 .. 1, the input's fade-in after a pause
        float resumeStep = 1.0f;
        // The dry and wet gains of the last mix worked out.
        float gainsMix = -1.0f;
        float dryGain = 1.0f;
        float wetGain = 0.0f;
    };

} // namespace morvin::dsp
