#include "EngineRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace morvin::test;
using morvin::EchoMode;
using morvin::EngineSettings;
using morvin::Routing;
using morvin::TimeFx;

namespace
{
    constexpr float butterworthQ = 0.7071f;

    // Trapezoidal SVF tuning: g = tan(pi min(fc, 0.45 sr) / sr).
    double svfG (double fc)
    {
        return std::tan (pi * std::min (fc, 0.45 * sampleRate) / sampleRate);
    }

    // First output sample of a zero-state SVF section for a unit impulse:
    // band = g a1, low = g band = g^2 a1, high = 1 - k band - low = a1 (1 + g k + g^2) - (g k + g^2) a1 = a1,
    // with a1 = 1 / ((g + k) g + 1).
    double firstHighPass (double fc, double q)
    {
        const auto g = svfG (fc), k = 1.0 / q;
        return 1.0 / ((g + k) * g + 1.0);
    }

    double firstLowPass (double fc, double q)
    {
        const auto g = svfG (fc), k = 1.0 / q;
        return g * g / ((g + k) * g + 1.0);
    }

    // One pass through the low cut then the high cut: the first sample of the response h0.
    // A repeat is that response convolved with itself once per pass, so repeat r (r = 1, 2, ..)
    // begins with fb^(r-1) x h0^r (the first sample of a convolution of causal responses is
    // the product of their first samples).
    double firstSampleOfPass (const EngineSettings& s)
    {
        return firstHighPass (s.lowCut, s.q) * firstLowPass (s.highCut, s.q);
    }

    // Magnitude of the trapezoidal SVF at frequency f (bilinear, prewarped at fc):
    // with W = tan(pi f / sr) / g, |LP| = 1 / sqrt((1 - W^2)^2 + k^2 W^2), |HP| = W^2 |LP|.
    double lowPassGain (double f, double fc, double q)
    {
        const auto w = std::tan (pi * f / sampleRate) / svfG (fc), k = 1.0 / q;
        return 1.0 / std::sqrt ((1.0 - w * w) * (1.0 - w * w) + k * k * w * w);
    }

    double highPassGain (double f, double fc, double q)
    {
        const auto w = std::tan (pi * f / sampleRate) / svfG (fc);
        return w * w * lowPassGain (f, fc, q);
    }

}

// A 375 ms Stereo echo at 48 kHz: an impulse comes out exactly 18000 samples later, nothing
// before, then again after 36000 and 54000 samples, each pass scaled by the feedback.
TEST (EchoEngine, StereoImpulseReturnsAtTheDelayAndEachRepeatScalesByTheFeedback)
{
    auto s = cleanSettings (18000.0);
    s.feedback = 0.5f;
    Rig rig (s);
    const auto out = rig.run (impulse (60000, 0, 0.5f, 0.25f));

    const auto h0 = firstSampleOfPass (s);
    for (const auto& [channel, amplitude] : { std::pair { &out.left, 0.5 }, std::pair { &out.right, 0.25 } })
    {
        EXPECT_EQ (peak (*channel, 0, 18000), 0.0f);
        EXPECT_NEAR ((*channel)[18000], amplitude * h0, 1.0e-5);
        EXPECT_NEAR ((*channel)[36000], amplitude * 0.5 * h0 * h0, 1.0e-5);
        EXPECT_NEAR ((*channel)[54000], amplitude * 0.25 * h0 * h0 * h0, 1.0e-5);
    }
}

// Ping-pong with 250 ms left and ~167 ms right: an impulse on the right input enters the left
// line as half of the mono sum, comes out on the left after d_L, crosses to the right and
// comes out there after d_L + d_R, then back on the left after 2 d_L + d_R.
TEST (EchoEngine, PingPongAlternatesSidesStartingLeft)
{
    auto s = cleanSettings (0.0);
    s.routing = Routing::pingPong;
    s.delayL = 12000.0;
    s.delayR = 8000.0;
    s.feedback = 0.5f;
    Rig rig (s);
    const auto out = rig.run (impulse (40000, 0, 0.0f, 0.5f));

    const auto h0 = firstSampleOfPass (s);
    EXPECT_EQ (peak (out.left, 0, 12000), 0.0f);
    EXPECT_NEAR (out.left[12000], 0.25 * h0, 1.0e-5);
    EXPECT_EQ (peak (out.right, 0, 20000), 0.0f);
    EXPECT_NEAR (out.right[20000], 0.25 * 0.5 * h0 * h0, 1.0e-5);
    EXPECT_NEAR (out.left[32000], 0.25 * 0.25 * h0 * h0 * h0, 1.0e-5);
}

// Dual: each side at its own delay (right = left x ratio), no crossing.
TEST (EchoEngine, DualGivesEachSideItsOwnDelay)
{
    for (const auto ratio : { 0.5, 1.0, 2.0, 4.0 })
    {
        auto s = cleanSettings (0.0);
        s.routing = Routing::dual;
        s.delayL = 6000.0;
        s.delayR = 6000.0 * ratio;
        Rig rig (s);
        const auto out = rig.run (impulse (30000, 0, 0.5f, 0.5f));
        const auto h0 = firstSampleOfPass (s);
        const auto right = static_cast<int> (s.delayR);

        EXPECT_EQ (onset (out.left, 0, 30000, 1.0e-9f), 6000) << "ratio " << ratio;
        EXPECT_EQ (onset (out.right, 0, 30000, 1.0e-9f), right) << "ratio " << ratio;
        EXPECT_NEAR (out.right[static_cast<size_t> (right)], 0.5 * h0, 1.0e-5) << "ratio " << ratio;
    }
}

// Tape heads at 1x, 2x and 3x the delay, each combination scaled by 1 / sqrt(number of heads).
// A 1 kHz burst is measured in the middle of each tap's window against head 1 alone; the tape
// colour, wow and interpolation act on every tap alike, so the ratios are exact up to them.
// Outside Tape mode the heads choice is ignored: head 1 alone at full level.
TEST (EchoEngine, TapeHeadsGiveTheirTapsEachScaledByTheHeadCount)
{
    constexpr int d = 12000; // 250 ms
    constexpr int burst = 2400;
    auto base = cleanSettings (d);
    base.mode = EchoMode::tape; // Tape, age 0
    const auto input = sineBurst (4 * d, 0, burst, 1000.0, 0.1f);
    auto tapRms = [&] (const Stereo& out, int k) { return rms (out.left, k * d + 600, k * d + burst - 600); };

    Rig reference (base);
    const auto single = tapRms (reference.run (input), 1);
    ASSERT_GT (single, 0.05);

    constexpr auto tape = EchoMode::tape;
    // clang-format off
    struct Case { EchoMode mode; int mask; std::array<bool, 3> taps; double norm; };
    const Case cases[] {
        { tape, 1, { true, false, false }, 1.0 },        { tape, 2, { false, true, false }, 1.0 },
        { tape, 4, { false, false, true }, 1.0 },        { tape, 3, { true, true, false }, 1.0 / std::sqrt (2.0) },
        { tape, 5, { true, false, true }, 1.0 / std::sqrt (2.0) }, { tape, 6, { false, true, true }, 1.0 / std::sqrt (2.0) },
        { tape, 7, { true, true, true }, 1.0 / std::sqrt (3.0) },  { EchoMode::digital, 7, { true, false, false }, 1.0 },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        auto s = base;
        s.mode = c.mode;
        s.headMask = c.mask;
        Rig rig (s);
        const auto out = rig.run (input);
        const auto expected = c.mode == tape ? single : tapRms (Rig (cleanSettings (d)).run (input), 1);
        for (int k = 1; k <= 3; ++k)
        {
            if (c.taps[static_cast<size_t> (k - 1)])
            {
                EXPECT_NEAR (tapRms (out, k) / expected, c.norm, 0.01) << "mode " << code (c.mode) << " mask " << c.mask << " tap " << k;
                // The burst's second sample, 0.1 sin(2 pi / 48) / sqrt(3) = 0.0075, is the first
                // above 0.002; wow at age 0 moves a head by at most about 7 samples.
                EXPECT_NEAR (onset (out.left, k * d - 100, k * d + 100, 0.002f), k * d + 1, 10) << "mode " << code (c.mode) << " mask " << c.mask << " tap " << k;
            }
            else
                EXPECT_LT (tapRms (out, k), 1.0e-4) << "mode " << code (c.mode) << " mask " << c.mask << " tap " << k;
        }
    }
}

// A delay change from 375 ms to ~417 ms (a third of a cycle of 440 Hz apart, so a hard switch
// would step by up to 0.87) under a running 440 Hz sine of 0.5: the sine's own largest step is
// 0.5 x 2 pi 440 / 48000 = 0.029. Glide bends the pitch down (smaller steps); Jump and Fade
// add at most |b - a| x max dw = 1 x (pi / 2) / (0.004 x 48000) = 0.008. After the move the
// output equals that of an echo set to the new time from the start.
TEST (EchoEngine, TimeChangesAreClickFreeAndSettleOnTheNewTime)
{
    constexpr double from = 18000.0, to = 20000.0;
    const int half = samples (1.0);
    const auto input = sineBurst (4 * half, 0, 4 * half, 440.0, 0.5f);
    auto slice = [] (const Stereo& x, int start, int length) {
        Stereo y (length);
        std::copy_n (x.left.begin() + start, length, y.left.begin());
        std::copy_n (x.right.begin() + start, length, y.right.begin());
        return y;
    };

    Rig settled (cleanSettings (to));
    const auto target = settled.run (input);

    for (const auto fx : { TimeFx::glide, TimeFx::jump, TimeFx::fade })
    {
        auto s = cleanSettings (from);
        s.timeFx = fx;
        Rig rig (s);
        const auto before = rig.run (slice (input, 0, half));
        rig.settings.delayL = rig.settings.delayR = to;
        const auto after = rig.run (slice (input, half, 3 * half));

        EXPECT_LT (maxStep (before.left, 20000, half), 0.0290f) << "fx " << code (fx);
        EXPECT_LT (maxStep (after.left, 0, 3 * half), 0.040f) << "fx " << code (fx);
        // Glide: 2.5 s is 12.5 time constants of 200 ms; 2000 x exp(-12.5) = 0.007 samples left.
        for (int i = 3 * half - 2000; i < 3 * half; ++i)
            ASSERT_NEAR (after.left[static_cast<size_t> (i)], target.left[static_cast<size_t> (half + i)], 2.0e-4) << "fx " << code (fx) << " at " << i;
    }
}

// At the cut-off the trapezoidal SVF has a gain of exactly Q (|H| = 1 / k at W = 1); "reso"
// raises the Q of both cuts. Elsewhere the gain follows the Butterworth-like formula above.
// One pass (no feedback) of a 0.1 sine; the other cut sits far away at 20 Hz or 20 kHz and its
// own gain is part of the expected value.
TEST (EchoEngine, CutFiltersAndResonanceShapeEachRepeat)
{
    // clang-format off
    struct Case { float lowCut; float highCut; float q; double hz; };
    const Case cases[] {
        { 20.0f, 1000.0f, butterworthQ, 1000.0 }, { 20.0f, 1000.0f, 2.0f, 1000.0 }, { 20.0f, 1000.0f, 4.2426f, 1000.0 },
        { 20.0f, 1000.0f, butterworthQ, 2000.0 }, { 20.0f, 1000.0f, butterworthQ, 250.0 },
        { 300.0f, 20000.0f, butterworthQ, 300.0 }, { 300.0f, 20000.0f, 4.2426f, 300.0 }, { 300.0f, 20000.0f, butterworthQ, 150.0 },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        auto s = cleanSettings (9600.0);
        s.lowCut = c.lowCut;
        s.highCut = c.highCut;
        s.q = c.q;
        Rig rig (s);
        const auto out = rig.run (sineBurst (samples (0.5), 0, samples (0.5), c.hz, 0.1f));
        const auto measured = rms (out.left, samples (0.3), samples (0.5)) / (0.1 / std::sqrt (2.0));
        const auto expected = highPassGain (c.hz, c.lowCut, c.q) * lowPassGain (c.hz, c.highCut, c.q);
        EXPECT_NEAR (toDb (measured), toDb (expected), 0.05) << "cuts " << c.lowCut << "/" << c.highCut << " Q " << c.q << " at " << c.hz;
    }
}

// A frozen loop plays on what was heard, at the level it was heard, however many heads played
// it: the last whole loop before freezing and a whole loop while frozen have the same RMS (a
// loop repeats exactly, so both windows hold the same material heard once). Three heads of a
// steady chord add in phase (3 / sqrt 3 = sqrt 3 of one tap); head 1 alone at full level used
// to drop the loop by 20 log10 sqrt 3 = 4.8 dB, and releasing it lifted it back. Noise taps add
// in power instead. Released, the heads share the frozen loop as they shared the sound, so the
// level does not jump up (the wow, back again, reads between samples and takes a little of
// white noise's treble: about half a decibel, one head or three).
TEST (EchoEngine, FreezeKeepsTheLevelThatWasHeardWithOneTwoOrThreeHeads)
{
    constexpr int d = 9600; // 200 ms
    struct Material
    {
        const char* what;
        bool chord;
    };
    for (const int heads : { 1, 3, 7 })
        for (const auto material : { Material { "chord", true }, Material { "noise", false } })
        {
            auto s = cleanSettings (d);
            s.mode = EchoMode::tape;
            s.headMask = heads;
            s.feedback = 0.5f;
            Rig rig (s);

            std::mt19937 random (3);
            std::normal_distribution<float> noise (0.0f, 0.1f);
            int clock = 0;
            auto play = [&] (int n) {
                Stereo x (n);
                for (int i = 0; i < n; ++i, ++clock)
                {
                    float v = 0.0f;
                    if (material.chord)
                        for (const double hz : { 220.0, 277.18, 329.63 })
                            v += 0.1f * static_cast<float> (std::sin (2.0 * pi * hz * clock / sampleRate));
                    else
                        v = noise (random);
                    x.left[static_cast<size_t> (i)] = x.right[static_cast<size_t> (i)] = v;
                }
                return rig.run (x);
            };
            auto level = [] (const Stereo& x, int from, int to) { return std::hypot (rms (x.left, from, to), rms (x.right, from, to)); };

            const auto before = play (samples (3.0));
            rig.settings.freeze = true;
            const auto frozen = play (6 * d); // the input goes on, shut out
            rig.settings.freeze = false;
            const auto released = play (d / 2);

            const auto label = ::testing::Message() << "heads mask " << heads << ", " << material.what;
            const auto heard = level (before, before.size() - d, before.size());
            ASSERT_GT (heard, 0.01) << label;
            EXPECT_NEAR (toDb (level (frozen, 4 * d, 5 * d) / heard), 0.0, 0.5) << label;
            EXPECT_NEAR (toDb (level (frozen, 5 * d, 6 * d) / level (frozen, 4 * d, 5 * d)), 0.0, 0.05) << label << ": the loop holds";
            const auto releasedDb = toDb (level (released, samples (0.01), samples (0.05)) / level (frozen, 5 * d + samples (0.01), 5 * d + samples (0.05)));
            EXPECT_LT (releasedDb, 0.5) << label << ": released";
            EXPECT_GT (releasedDb, -1.0) << label << ": released";
        }
}

// The input gate: bypass, freeze and an armed throw shut the input out of the echo; an armed
// throw lets it in while "throw" is on (or a note is held); unarmed, "throw" changes nothing.
// The first block starts the gate at its target, so a shut gate lets nothing through at all.
TEST (EchoEngine, ThrowArmBypassAndFreezeGateTheInput)
{
    // clang-format off
    struct Case { bool active; bool throwArm; bool throwOn; bool freeze; bool heard; };
    const Case cases[] {
        { true, false, false, false, true },  { true, false, true, false, true },
        { true, true, false, false, false },  { true, true, true, false, true },
        { false, false, false, false, false }, { false, true, true, false, false },
        { true, false, false, true, false },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        auto s = cleanSettings (4800.0);
        s.active = c.active;
        s.throwArm = c.throwArm;
        s.throwOn = c.throwOn;
        s.freeze = c.freeze;
        s.feedback = 0.5f;
        Rig rig (s);
        const auto out = rig.run (sineBurst (20000, 0, 2000, 500.0, 0.3f));
        const auto level = peak (out.left, 0, 20000);
        if (c.heard)
            EXPECT_GT (level, 0.2f) << "active " << c.active << " arm " << c.throwArm << " throw " << c.throwOn << " freeze " << c.freeze;
        else
            EXPECT_EQ (level, 0.0f) << "active " << c.active << " arm " << c.throwArm << " throw " << c.throwOn << " freeze " << c.freeze;
    }

    // Throwing mid-stream: only the part of the input played while the throw is on repeats, and
    // the gate opens and closes over about 4 ms without a click.
    auto s = cleanSettings (4800.0);
    s.throwArm = true;
    Rig rig (s);
    const auto input = sineBurst (3 * 9600, 0, 3 * 9600, 500.0, 0.3f);
    Stereo out (3 * 9600);
    for (int part = 0; part < 3; ++part)
    {
        rig.settings.throwOn = part == 1;
        Stereo in (9600);
        std::copy_n (input.left.begin() + part * 9600, 9600, in.left.begin());
        std::copy_n (input.right.begin() + part * 9600, 9600, in.right.begin());
        const auto o = rig.run (in);
        std::copy_n (o.left.begin(), 9600, out.left.begin() + part * 9600);
    }
    EXPECT_EQ (peak (out.left, 0, 9600 + 4800), 0.0f);
    EXPECT_NEAR (rms (out.left, 9600 + 4800 + 960, 2 * 9600 + 4800), 0.3 / std::sqrt (2.0), 0.01);
    EXPECT_LT (rms (out.left, 2 * 9600 + 4800 + 960, 3 * 9600), 1.0e-3);
    // 500 Hz at 0.3 steps by at most 0.3 x 2 pi 500 / 48000 = 0.0196; a 4 ms gate adds little.
    EXPECT_LT (maxStep (out.left, 0, 3 * 9600), 0.0215f);
}

// Bypass mid-stream: the input gate closes over about 4 ms (a 4 ms one-pole: 40 ms later
// exp(-10) = 0.005 % is left) while what was already in the line keeps playing.
TEST (EchoEngine, BypassClosesTheInputWhileTheEchoesPlayOn)
{
    constexpr int d = 4800;
    const auto input = sineBurst (4 * d, 0, 4 * d, 500.0, 0.3f);
    Rig rig (cleanSettings (d));
    Stereo first (2 * d), second (2 * d);
    std::copy_n (input.left.begin(), 2 * d, first.left.begin());
    std::copy_n (input.right.begin(), 2 * d, first.right.begin());
    std::copy_n (input.left.begin() + 2 * d, 2 * d, second.left.begin());
    std::copy_n (input.right.begin() + 2 * d, 2 * d, second.right.begin());
    rig.run (first);
    rig.settings.active = false;
    const auto out = rig.run (second);

    EXPECT_NEAR (rms (out.left, 0, d), 0.3 / std::sqrt (2.0), 0.005); // played before the switch
    EXPECT_LT (rms (out.left, d + 1920, 2 * d), 0.3 * 1.0e-4);        // played after it
    EXPECT_LT (maxStep (out.left, 0, 2 * d), 0.0215f);                // no click
}

// Ducking with a sidechain key of known level lowers the wet signal by the curve's amount
// (12 dB depth: -20 dB key ducks fully, -42 dB key by half, 6 dB) and publishes it; when the
// key stops the echo comes back. Without a sidechain the input is the key.
TEST (EchoEngine, DuckingFollowsTheKeyAndReleases)
{
    const int n = samples (1.0);
    const auto input = sineBurst (n, 0, n, 1000.0, 0.25f);
    Rig plain (cleanSettings (4800.0));
    const auto reference = rms (plain.run (input).left, samples (0.5), n);

    struct Case
    {
        double keyDb;
        double expectedDb;
    };
    for (const auto [keyDb, expectedDb] : { Case { -20.0, 12.0 }, Case { -42.0, 6.0 }, Case { -60.0, 0.0 } })
    {
        auto s = cleanSettings (4800.0);
        s.duck = 12.0f;
        Rig rig (s);
        Stereo key (n);
        std::fill (key.left.begin(), key.left.end(), static_cast<float> (std::pow (10.0, keyDb / 20.0)));
        key.right = key.left;
        const auto ducked = rms (rig.run (input, 256, &key).left, samples (0.5), n);
        EXPECT_NEAR (toDb (ducked / reference), -expectedDb, 0.02) << "key " << keyDb;
        EXPECT_NEAR (rig.engine->duckReductionDb.load(), expectedDb, 0.01) << "key " << keyDb;

        // Key silent: the 200 ms release has left exp(-10) of the duck after 2 s.
        const Stereo quiet (2 * n);
        const auto released = rig.run (sineBurst (2 * n, 0, 2 * n, 1000.0, 0.25f), 256, &quiet);
        EXPECT_NEAR (toDb (rms (released.left, samples (1.8), 2 * n) / reference), 0.0, 0.01) << "key " << keyDb;
        EXPECT_LT (rig.engine->duckReductionDb.load(), 0.01f) << "key " << keyDb;
    }

    // No sidechain: the input (0.25, -12 dB) keys itself and ducks fully.
    auto s = cleanSettings (4800.0);
    s.duck = 12.0f;
    Rig self (s);
    EXPECT_NEAR (toDb (rms (self.run (input).left, samples (0.5), n) / reference), -12.0, 0.02);
}

// Clear: the first onset after more than 0.3 s of silence fades the repeats out linearly over
// 5 ms (gain 0.999 - j / 240 on the j-th sample, j from 1) and then empties the lines of
// everything they held before that onset: the output is exactly silent until the note that
// triggered the clear comes back one delay after it started. That note is kept whole, even the
// samples that came before the detector found it: the clear runs the last 2 ms of input through
// the emptied loop again, so from its first sample the note's echo, and every repeat after it,
// is exactly what an engine that starts 2 ms before the onset gives, with or without pitch (the
// shifter's grains starting afresh there). The first note after a reset starts a clear too (the
// silence count starts full) and is kept as whole: a sine from phase 0 that the detector finds
// only on its fifth sample.
TEST (EchoEngine, ClearFadesTheRepeatsAndKeepsTheNoteThatTriggersIt)
{
    constexpr int d = 9600;
    const int lookback = samples (0.002);
    const int noteStart = samples (0.1), secondNote = samples (1.5) + 1200, n = samples (2.0);
    Stereo input (n);
    for (int i = noteStart; i < noteStart + 2400; ++i)
        input.left[static_cast<size_t> (i)] = input.right[static_cast<size_t> (i)] = static_cast<float> (0.5 * std::sin (2.0 * pi * 700.0 * (i - noteStart) / sampleRate));
    // The second note falls in the middle of a repeat of the first and starts with a step: the detector (1 ms attack) passes -45 dB on
    // its very first sample, 0.5 x 0.0206 = 0.0103 > 0.0056.
    for (int i = secondNote; i < secondNote + 2400; ++i)
        input.left[static_cast<size_t> (i)] = input.right[static_cast<size_t> (i)] = 0.5f;

    // Where the detector starts a clear on this input, with clear on from `from`.
    auto onsetFrom = [&] (int from) {
        morvin::dsp::DuckDetector detector;
        detector.prepare (sampleRate);
        detector.setBlock (0.0f, false, 200.0f, true);
        for (int i = from; i < n; ++i)
            if (detector.process (input.left[static_cast<size_t> (i)], input.right[static_cast<size_t> (i)]).clearStarts)
                return i;
        return -1;
    };

    // Clear goes on at `from`, so that with it on during the pause both echoes are the same up to the second note.
    auto withClearFrom = [&] (const EngineSettings& s, int from) {
        Rig rig (s);
        Stereo head (from), tail (n - from);
        for (const auto channel : { &Stereo::left, &Stereo::right })
        {
            std::copy_n ((input.*channel).begin(), from, (head.*channel).begin());
            std::copy_n ((input.*channel).begin() + from, n - from, (tail.*channel).begin());
        }
        auto out = rig.run (head);
        rig.settings.clear = true;
        const auto rest = rig.run (tail);
        out.left.insert (out.left.end(), rest.left.begin(), rest.left.end());
        out.right.insert (out.right.end(), rest.right.begin(), rest.right.end());
        return out;
    };

    // What an engine that starts at `at` (with clear off) gives from there on.
    auto startingAt = [&] (const EngineSettings& s, int at) {
        Rig rig (s);
        Stereo note (n - at);
        std::copy (input.left.begin() + at, input.left.end(), note.left.begin());
        note.right = note.left;
        return rig.run (note);
    };
    // The first sample from `from` on at which `out` differs from `alone`, which starts at `at`.
    auto sameUntil = [&] (const Stereo& out, const Stereo& alone, int at, int from) {
        for (int i = from; i < n; ++i)
        {
            const auto u = static_cast<size_t> (i), v = static_cast<size_t> (i - at);
            if (out.left[u] != alone.left[v] || out.right[u] != alone.right[v])
                return i;
        }
        return n;
    };

    ASSERT_EQ (onsetFrom (samples (0.5)), secondNote);
    ASSERT_EQ (onsetFrom (0), noteStart + 4) << "the sine is found on its fifth sample";

    for (const float pitch : { 0.0f, 7.0f })
    {
        auto s = cleanSettings (d);
        s.feedback = 0.9f;
        s.pitch = pitch;

        // Repeats of the first note ringing, cleared by the second.
        const auto ringing = withClearFrom (s, n);
        const auto out = withClearFrom (s, samples (0.5));
        ASSERT_GT (peak (ringing.left, secondNote - d, secondNote), 0.05f) << pitch; // the repeats ring on
        for (int j = 0; j < 239; ++j)
        {
            const auto i = static_cast<size_t> (secondNote + j);
            EXPECT_NEAR (out.left[i], ringing.left[i] * (0.999f - static_cast<float> (j + 1) / 240.0f), 1.0e-5) << pitch << " semitones, " << j;
        }
        const int cleared = secondNote + 239;
        const auto alone = startingAt (s, secondNote - lookback);
        const int echo = onset (alone.left, 0, alone.size(), 0.0f) + secondNote - lookback;
        EXPECT_GT (echo, cleared) << pitch;
        EXPECT_EQ (peak (out.left, cleared, echo), 0.0f) << pitch;
        EXPECT_EQ (sameUntil (out, alone, secondNote - lookback, cleared), n) << pitch << " semitones: the note's echo differs from here";

        // The first note after a reset, clear on from the start.
        const auto first = withClearFrom (s, 0);
        const auto firstAt = noteStart + 4 - lookback;
        EXPECT_EQ (peak (first.left, 0, noteStart + d / 2), 0.0f) << pitch;
        EXPECT_EQ (sameUntil (first, startingAt (s, firstAt), firstAt, firstAt), secondNote) << pitch << " semitones: the note's echo differs from here";
    }
}

// The processor calls the engine in chunks of at most 256 samples, cut wherever the host's
// blocks end. With steady settings every cut gives identical output, here at heavy settings
// that touch every block, ragged cuts too (with moving settings: EchoEngineSwitch).
TEST (EchoEngine, OneLongBlockEqualsManySmallOnes)
{
    EngineSettings s;
    s.routing = Routing::pingPong;
    s.mode = EchoMode::tape;
    s.headMask = 7;
    s.delayL = 7000.3;
    s.delayR = 5000.7;
    s.feedback = 0.9f;
    s.pitch = 7.0f;
    s.space = 0.6f;
    s.drive = 12.0f;
    s.duck = 12.0f;
    s.q = 3.0f;
    s.lowCut = 120.0f;
    s.highCut = 6000.0f;

    std::mt19937 random (3);
    std::normal_distribution<float> noise (0.0f, 0.2f);
    const int n = samples (1.0) / 16 * 16;
    Stereo input (n);
    for (int i = 0; i < n; ++i)
        input.left[static_cast<size_t> (i)] = (i / 4800) % 2 == 0 ? noise (random) : 0.0f;
    input.right = input.left;

    Rig whole (s);
    const auto expected = whole.run (input, n);
    for (const int chunk : { 16, 64, 256, 1024, 100, 37 })
    {
        Rig rig (s);
        const auto out = rig.run (input, chunk);
        EXPECT_EQ (out.left, expected.left) << "chunk " << chunk;
        EXPECT_EQ (out.right, expected.right) << "chunk " << chunk;
    }
}

// Silence in gives silence out in the clean modes; Tape and BBD add only their noise floor
// (-100 and -98 dB at age 0, a little more once it circulates), and the first block after prepare is silent in every mode.
TEST (EchoEngine, SilenceInSilenceOut)
{
    for (const auto mode : allModes)
    {
        EngineSettings s;
        s.mode = mode;
        s.age = 0.0f;
        s.delayL = s.delayR = 18000.0;
        s.space = 0.3f;
        Rig rig (s);
        const auto first = rig.silence (256);
        EXPECT_EQ (peak (first.left, 0, 256), 0.0f) << "mode " << code (mode);
        const auto out = rig.silence (samples (3.0));
        const auto level = std::max (peak (out.left, 0, out.size()), peak (out.right, 0, out.size()));
        if (mode == EchoMode::tape || mode == EchoMode::bbd)
            EXPECT_LT (level, 1.0e-4f) << "mode " << code (mode);
        else
            EXPECT_EQ (level, 0.0f) << "mode " << code (mode);
    }
}

// Feedback above 100 % grows until the in-loop soft limiter holds it: the loop never reaches
// 1.6 and does not die away. Digital reads at a whole-sample delay, so the output is exactly
// what the limiter wrote.
TEST (EchoEngine, FeedbackAboveUnityIsHeldBelowTheLimit)
{
    auto s = cleanSettings (4800.0);
    s.feedback = 1.1f;
    Rig rig (s);
    rig.run (sineBurst (samples (0.2), 0, 2000, 300.0, 0.3f));
    const auto out = rig.silence (samples (30.0));
    EXPECT_LT (std::max (peak (out.left, 0, out.size()), peak (out.right, 0, out.size())), 1.6f);
    EXPECT_GT (peak (out.left, out.size() - 4800, out.size()), 0.9f);
}

// Each repeat of a 1 kHz burst is the one before times the feedback law and the pass's filter
// gain: as set in Digital, feedback^0.37 in BBD (40 % acts like 71 %). BBD's own low-passes at
// 1 kHz: at 100 ms they sit at 9600 Hz (Q 0.6) and 15360 Hz (Q 0.55).
TEST (EchoEngine, EachRepeatScalesByTheFeedbackLaw)
{
    constexpr int d = 4800;
    struct Case
    {
        EchoMode mode;
        float feedback;
        double law;
        double colourGain;
    };
    const Case cases[] {
        { EchoMode::digital, 0.4f, 0.4, 1.0 },
        { EchoMode::digital, 0.8f, 0.8, 1.0 },
        { EchoMode::bbd, 0.4f, std::pow (0.4, 0.37), lowPassGain (1000.0, 9600.0, 0.6) * lowPassGain (1000.0, 15360.0, 0.55) },
    };
    for (const auto& c : cases)
    {
        auto s = cleanSettings (d);
        s.mode = c.mode;
        s.feedback = c.feedback;
        Rig rig (s);
        const auto out = rig.run (sineBurst (4 * d, 0, 2400, 1000.0, 0.05f));
        const auto passGain = highPassGain (1000.0, s.lowCut, s.q) * lowPassGain (1000.0, s.highCut, s.q) * c.colourGain;
        const auto first = rms (out.left, d + 600, d + 1800), second = rms (out.left, 2 * d + 600, 2 * d + 1800),
                   third = rms (out.left, 3 * d + 600, 3 * d + 1800);
        EXPECT_NEAR (second / first, c.law * passGain, 0.003) << "mode " << code (c.mode) << " feedback " << c.feedback;
        EXPECT_NEAR (third / second, c.law * passGain, 0.003) << "mode " << code (c.mode) << " feedback " << c.feedback;
    }
}

// Pitch +12 with 375 ms: the first repeat of a 440 Hz burst arrives after about 375 ms (the
// shifter's mean delay is taken off the line) an octave up, the next one two octaves up.
// Goertzel energies in the middle of each repeat decide which pitch dominates.
TEST (EchoEngine, PitchShiftsEveryRepeatByTheInterval)
{
    auto goertzel = [] (const std::vector<float>& x, int from, int to, double hz) {
        const auto w = 2.0 * pi * hz / sampleRate, coeff = 2.0 * std::cos (w);
        double s1 = 0.0, s2 = 0.0;
        for (int i = from; i < to; ++i)
        {
            const auto s0 = static_cast<double> (x[static_cast<size_t> (i)]) + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - coeff * s1 * s2;
    };
    constexpr int d = 18000, burst = 4800;
    for (const auto& [semitones, factor] : { std::pair { 12.0f, 2.0 }, std::pair { -12.0f, 0.5 }, std::pair { 7.0f, std::pow (2.0, 7.0 / 12.0) } })
    {
        auto s = cleanSettings (d);
        s.pitch = semitones;
        s.feedback = 0.7f;
        Rig rig (s);
        const auto out = rig.run (sineBurst (3 * d + burst, 0, burst, 440.0, 0.2f));

        for (int r = 1; r <= 2; ++r)
        {
            const auto expected = 440.0 * std::pow (factor, r);
            const int from = r * d + 1000, to = r * d + burst - 1000;
            const auto on = goertzel (out.left, from, to, expected);
            for (const auto other : { 440.0, 440.0 * std::pow (factor, r - 1), 440.0 * std::pow (factor, r + 1) })
            {
                if (std::fabs (other - expected) > 1.0)
                {
                    EXPECT_GT (on, 20.0 * goertzel (out.left, from, to, other)) << semitones << " repeat " << r << " vs " << other;
                }
            }

            // Energy centre of the repeat: the burst's centre plus r delays, within 10 ms.
            double sum = 0.0, weighted = 0.0;
            for (int i = r * d - d / 2; i < r * d + d / 2; ++i)
            {
                const auto v = static_cast<double> (out.left[static_cast<size_t> (i)]);
                const auto e = v * v;
                sum += e;
                weighted += e * i;
            }
            EXPECT_NEAR (weighted / sum, r * d + burst / 2, 480.0) << semitones << " repeat " << r;
        }
    }
}

// Through the engine, the first repeat of a steady tone (feedback 0, Digital, so no colour at
// 0 dB drive) has passed the widest cuts, the shifter and a head. The Butterworth cuts at 20 Hz
// and 20 kHz pass 100 Hz to 8 kHz within 0.01 dB (|H|^2 = 1 / (1 + (fc / f)^4) and
// 1 / (1 + (f / fc)^4), prewarped), and the shifter's mean delay is taken off the line in whole
// samples, so at a whole-sample time the head reads the shifted tone without interpolating; so
// the repeat holds what the shifter alone promises: level within 1 dB, pitch within 2 cents of
// ratio x f, loudness steady and nothing but the tone above -30 dB.
TEST (EchoEngine, PitchedRepeatsOfSteadyTonesKeepTheirLevelAndAreInTune)
{
    constexpr float amplitude = 0.25f;
    constexpr int n = 30000;
    for (const float semitones : { -12.0f, -7.0f, -5.0f, 1.0f, 5.0f, 7.0f, 12.0f })
    {
        for (const double hz : { 100.0, 250.0, 630.0, 1000.0, 2500.0, 5000.0, 8000.0 })
        {
            auto s = cleanSettings (4800.0);
            s.pitch = semitones;
            Rig rig (s);
            const auto out = rig.run (sineBurst (n, 0, n, hz, amplitude));
            const auto expectedHz = hz * std::pow (2.0, static_cast<double> (semitones) / 12.0);
            const auto tone = readTone ({ out.left.data() + n - 12000, 12000 }, sampleRate, expectedHz, amplitude);

            EXPECT_NEAR (tone.levelDb, 0.0, 1.0) << semitones << " semitones, " << hz << " Hz";
            EXPECT_NEAR (tone.cents, 0.0, 2.0) << semitones << " semitones, " << hz << " Hz";
            EXPECT_LT (tone.rippleDb, 0.5) << semitones << " semitones, " << hz << " Hz";
            EXPECT_LT (tone.residualDb, -30.0) << semitones << " semitones, " << hz << " Hz";
        }
    }
}

// Changing the interval while a tone plays moves the heads by the change of the shifter's mean
// delay, with the time effect in use, and a shifter back from a rest carries on from what the
// loop holds: the repeats never fall silent. With Glide and Jump the loudness of 10 ms stretches stays within
// 3 dB of the steady level; Fade's 120 ms amplitude crossfade between two places of one tone can
// cancel them for a moment, as it does on any change of time, so there only the silence counts.
TEST (EchoEngine, AnIntervalChangeLeavesNoGapInTheRepeats)
{
    struct Change
    {
        float from, to;
    };
    const Change changes[] { { 0.0f, 12.0f }, { 12.0f, 0.0f }, { 0.0f, -12.0f }, { -12.0f, 12.0f }, { 5.0f, -7.0f }, { 1.0f, 12.0f } };
    constexpr float amplitude = 0.5f;
    const int half = samples (1.0);
    const auto steady = static_cast<double> (amplitude) / std::sqrt (2.0);
    for (const auto fx : { TimeFx::glide, TimeFx::jump, TimeFx::fade })
    {
        for (const auto& c : changes)
        {
            auto s = cleanSettings (9600.0);
            s.timeFx = fx;
            s.pitch = c.from;
            Rig rig (s);
            auto out = rig.run (sineBurst (half, 0, half, 440.0, amplitude));
            rig.settings.pitch = c.to;
            const auto tail = rig.run (sineBurst (half, 0, half, 440.0, amplitude));
            out.left.insert (out.left.end(), tail.left.begin(), tail.left.end());

            int silentRun = 0, longest = 0;
            for (int i = samples (0.3); i < out.size(); ++i)
                longest = std::max (longest, silentRun = out.left[static_cast<size_t> (i)] == 0.0f ? silentRun + 1 : 0);
            EXPECT_LE (longest, 1) << "fx " << code (fx) << ", " << c.from << " -> " << c.to;

            if (fx == TimeFx::fade)
                continue;
            for (int i = samples (0.3); i + 480 <= out.size(); i += 240)
                ASSERT_GT (toDb (rms (out.left, i, i + 480) / steady), -3.0)
                    << "fx " << code (fx) << ", " << c.from << " -> " << c.to << " at sample " << i;
        }
    }
}

// Reverse plays the recording backwards: with a 1 s delay at pitch 0 the second grain starts
// at sample 48000 and reads at delay 2 + 2 pos, that is the sample written at 47998 - pos; so
// the output at 95998 - t is the line's sample t. A clean Digital echo of delay D shows the
// line's sample t at t + D: the two agree sample for sample inside the grain.
TEST (EchoEngine, ReversePlaysTheRecordingBackwards)
{
    constexpr int d = 48000;
    Stereo input (3 * d);
    for (int i = 4800; i < 9600; ++i) // a rising 600 Hz tone
        input.left[static_cast<size_t> (i)] = input.right[static_cast<size_t> (i)] =
            static_cast<float> ((i - 4800) / 4800.0 * 0.5 * std::sin (2.0 * pi * 600.0 * i / sampleRate));

    auto s = cleanSettings (d);
    s.mode = EchoMode::reverse;
    Rig reverse (s);
    const auto backwards = reverse.run (input);
    Rig forward (cleanSettings (d));
    const auto line = forward.run (input);

    for (int t = 4000; t < 10000; ++t)
        ASSERT_NEAR (backwards.left[static_cast<size_t> (95998 - t)], line.left[static_cast<size_t> (t + d)], 1.0e-6) << t;
    EXPECT_GT (peak (backwards.left, 95998 - 9600, 95998 - 4800), 0.4f);
}

// Every mode renders an echo of a burst at about the set time and level, with nothing
// non-finite.
TEST (EchoEngine, AllFiveModesRender)
{
    constexpr int d = 9600;
    for (const auto mode : allModes)
    {
        EngineSettings s;
        s.routing = Routing::stereo;
        s.mode = mode;
        s.delayL = s.delayR = d;
        s.feedback = 0.4f;
        Rig rig (s);
        const auto out = rig.run (sineBurst (3 * d, 0, 2400, 800.0, 0.3f));
        for (const auto v : out.left)
            ASSERT_TRUE (std::isfinite (v)) << "mode " << code (mode);
        EXPECT_LT (peak (out.left, 0, d / 2), 1.0e-3f) << "mode " << code (mode);
        EXPECT_GT (rms (out.left, 0, 3 * d), 0.02) << "mode " << code (mode);
        EXPECT_LT (peak (out.left, 0, 3 * d), 1.0f) << "mode " << code (mode);
    }
}

// A NaN or infinite input or key sample is taken as silence: the echo is exactly that of the
// same signal with zeros in their place, and it goes on echoing (a non-finite sample written
// into a line or filter would sound, or keep the echo silent, until the next reset).
TEST (EchoEngine, NonFiniteInputAndKeySamplesAreTakenAsSilence)
{
    EngineSettings s;
    s.mode = EchoMode::tape;
    s.delayL = s.delayR = 4800.0;
    s.feedback = 0.8f;
    s.space = 0.5f;
    s.pitch = 5.0f;
    s.duck = 6.0f;
    auto clean = sineBurst (samples (1.0), 0, samples (0.2), 500.0, 0.3f);
    auto dirty = clean;
    auto key = sineBurst (samples (1.0), 0, samples (0.5), 200.0, 0.1f);
    auto dirtyKey = key;
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const int i : { 100, 2000, 5000 })
    {
        dirty.left[static_cast<size_t> (i)] = nan;
        dirty.right[static_cast<size_t> (i + 1)] = -inf;
        dirtyKey.left[static_cast<size_t> (i + 2)] = inf;
        dirtyKey.right[static_cast<size_t> (i)] = nan;
        clean.left[static_cast<size_t> (i)] = 0.0f;
        clean.right[static_cast<size_t> (i + 1)] = 0.0f;
        key.left[static_cast<size_t> (i + 2)] = 0.0f;
        key.right[static_cast<size_t> (i)] = 0.0f;
    }
    Rig a (s), b (s);
    const auto expected = a.run (clean, 256, &key);
    const auto out = b.run (dirty, 256, &dirtyKey);
    EXPECT_EQ (out.left, expected.left);
    EXPECT_EQ (out.right, expected.right);
    EXPECT_GT (rms (out.left, samples (0.8), samples (1.0)), 1.0e-3);
}

// One huge but finite input sample (3e38, near the largest float) used to overflow the high
// cut to infinity; the guard then wrote zeros into the line until the next reset, and the echo
// stayed silent. Input and key are held within +-4 (+12 dBFS) before they reach anything: the
// sample now acts exactly as a +12 dBFS one (a click at that moment and its repeats), and the
// sine played after it echoes as it would without it, from one delay on (compared over the
// second delay after it, away from the click's own repeat).
TEST (EchoEngine, AHugeInputSampleCostsOnlyItsMoment)
{
    constexpr int d = 4800, spike = 24000;
    auto s = cleanSettings (d);
    s.feedback = 0.5f;
    s.q = 2.0f;
    s.highCut = 5000.0f;
    s.space = 0.3f;
    s.duck = 6.0f;
    const int n = spike + 4 * d;
    const auto clean = sineBurst (n, 0, n, 440.0, 0.3f);
    auto withSpike = [&] (float value) {
        auto x = clean;
        x.left[static_cast<size_t> (spike)] = value;
        x.right[static_cast<size_t> (spike)] = -value;
        return x;
    };

    Rig huge (s), fullScale (s), none (s);
    const auto out = huge.run (withSpike (3.0e38f));
    const auto clamped = fullScale.run (withSpike (4.0f));
    const auto reference = none.run (clean);
    EXPECT_EQ (out.left, clamped.left);
    EXPECT_EQ (out.right, clamped.right);

    const int from = spike + d + d / 10, to = spike + 2 * d - d / 10;
    EXPECT_GT (rms (reference.left, from, to), 0.05);
    EXPECT_NEAR (toDb (rms (out.left, from, to) / rms (reference.left, from, to)), 0.0, 0.5);
    EXPECT_NEAR (toDb (rms (out.right, from, to) / rms (reference.right, from, to)), 0.0, 0.5);
    EXPECT_NEAR (toDb (rms (out.left, n - d, n) / rms (reference.left, n - d, n)), 0.0, 0.5);
}
