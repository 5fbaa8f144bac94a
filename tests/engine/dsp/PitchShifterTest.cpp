#include "engine/dsp/PitchShifter.h"
#include "tests/engine/dsp/SignalChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using morvin::dsp::PitchShifter;

namespace
{
    constexpr double shifterRate = 48000.0;

    double ratioFor (double semitones)
    {
        return std::pow (2.0, semitones / 12.0);
    }

    std::vector<float> sine (double frequencyHz, std::size_t length, float amplitude = 0.5f)
    {
        std::vector<float> x (length);
        for (std::size_t i = 0; i < length; ++i)
            x[i] = amplitude * static_cast<float> (std::sin (2.0 * std::numbers::pi * frequencyHz * static_cast<double> (i) / shifterRate));
        return x;
    }

    std::vector<float> shift (PitchShifter& shifter, const std::vector<float>& input)
    {
        std::vector<float> out (input.size());
        for (std::size_t i = 0; i < input.size(); ++i)
            out[i] = shifter.process (input[i]);
        return out;
    }

    PitchShifter preparedShifter (double ratio, double framePhase = 0.0)
    {
        PitchShifter shifter;
        shifter.prepare (shifterRate, framePhase);
        shifter.ratio = ratio;
        return shifter;
    }

    std::span<const float> lastPart (const std::vector<float>& x, std::size_t length)
    {
        return { x.data() + x.size() - length, length };
    }

    float largestStep (std::span<const float> x)
    {
        float step = 0.0f;
        for (std::size_t i = 1; i < x.size(); ++i)
            step = std::max (step, std::fabs (x[i] - x[i - 1]));
        return step;
    }
} // namespace

// A sine of f is one peak whose region moves by (ratio - 1) f and turns by exactly the phase of
// that shift at each frame's middle, so it comes out as one sine at exactly ratio x f; the level
// a fractional move loses in the overlapped frames is made up exactly, and sine x sine frames (a
// Hann window) every quarter frame add up to a constant. What remains: the blend of two
// whole-bin moves leaves a ripple at the hop rate, four bins away, where the Hann window's
// response is below -40 dB, and the region's edges cut the window's far sidelobes. Hence, for
// every interval and every tone from 100 Hz to 8 kHz: the level within 1 dB, the pitch within
// 2 cents, the loudness of stretches of whole periods within 0.5 dB of one another, and less
// than -30 dB of anything besides the tone.
TEST (PitchShifter, SteadySinesKeepTheirLevelAndMoveByExactlyTheInterval)
{
    constexpr float amplitude = 0.5f;
    for (const double semitones : { -12.0, -7.0, -5.0, 1.0, 5.0, 7.0, 12.0 })
    {
        for (const double hz : { 100.0, 250.0, 630.0, 1000.0, 2500.0, 5000.0, 8000.0 })
        {
            auto shifter = preparedShifter (ratioFor (semitones));
            const auto out = shift (shifter, sine (hz, 36000, amplitude));
            const auto tone = morvin::test::readTone (lastPart (out, 12000), shifterRate, ratioFor (semitones) * hz, amplitude);

            EXPECT_NEAR (tone.levelDb, 0.0, 1.0) << semitones << " semitones, " << hz << " Hz";
            EXPECT_NEAR (tone.cents, 0.0, 2.0) << semitones << " semitones, " << hz << " Hz";
            EXPECT_LT (tone.rippleDb, 0.5) << semitones << " semitones, " << hz << " Hz";
            EXPECT_LT (tone.residualDb, -30.0) << semitones << " semitones, " << hz << " Hz";
        }
    }
}

// A tone's region spans the spectrum from its lowest bin to its highest, and is moved whole.
// Where the tone lands beyond the half sample rate, the region leaves the spectrum: nothing of
// it may come back folded or wrapped (what remains is rounding, far below -100 dB). Where it
// lands just inside either end, the bins of the region moved past that end are dropped and the
// rest make the tone at its level and pitch: within 1 dB and 2 cents, as for the tones in the
// middle.
TEST (PitchShifter, TonesMovedToEitherEndOfTheSpectrumStayWholeOrLeaveNothing)
{
    constexpr float amplitude = 0.5f;
    struct Case
    {
        double hz, semitones;
        bool lands; // ratio x hz below the half sample rate
    };
    for (const auto& c : { Case { 20000.0, 12.0, false }, Case { 15000.0, 12.0, false }, Case { 23000.0, 7.0, false },
                           Case { 11000.0, 12.0, true }, Case { 11900.0, 12.0, true }, Case { 30.0, -12.0, true } })
    {
        auto shifter = preparedShifter (ratioFor (c.semitones));
        const auto shifted = shift (shifter, sine (c.hz, 48000, amplitude));
        const auto out = lastPart (shifted, 24000);
        if (! c.lands)
        {
            const auto levelDb = 20.0 * std::log10 (morvin::test::rms (out) / (static_cast<double> (amplitude) / std::numbers::sqrt2) + 1.0e-30);
            EXPECT_LT (levelDb, -100.0) << c.hz << " Hz, " << c.semitones << " semitones";
            continue;
        }
        const auto tone = morvin::test::readTone (out, shifterRate, ratioFor (c.semitones) * c.hz, amplitude);
        EXPECT_NEAR (tone.levelDb, 0.0, 1.0) << c.hz << " Hz, " << c.semitones << " semitones";
        EXPECT_NEAR (tone.cents, 0.0, 2.0) << c.hz << " Hz, " << c.semitones << " semitones";
    }
}

// A constant is the peak at 0 Hz, which no ratio moves (0 x ratio = 0): its region is passed
// through unturned, and the overlapped frames add up to 1. So a constant input comes out at the
// same constant level once the first frame that holds it only has passed (a quarter of a
// second is plenty).
TEST (PitchShifter, ConstantInputKeepsItsLevel)
{
    for (const double semitones : { 12.0, -12.0, 7.0, -1.0, 0.5 })
    {
        auto shifter = preparedShifter (ratioFor (semitones));
        const auto out = shift (shifter, std::vector<float> (48000, 0.5f));
        for (std::size_t i = 12000; i < out.size(); ++i)
            ASSERT_NEAR (out[i], 0.5f, 1.0e-5f) << semitones << " semitones, sample " << i;
    }
}

// The engine shortens each repeat by meanDelay(), so a short sound must come out of the shifter
// exactly that much later, whatever the interval and wherever it falls among the frames. A tone
// burst (a Hann envelope of 10 ms around a tone) is one region moved as a whole: its envelope,
// and with it its energy centre, comes out where it went in, meanDelay() later, and a pitch
// shift keeps a sine's power, so the burst keeps its energy. 37 bursts at places spread over a
// frame's length (3001 samples apart against the hop of 1024) and at tones from 250 Hz to 4 kHz,
// with the frames where they fall after a reset and half a hop later: each one's energy centre
// within 0.5 ms of where it went in plus meanDelay(), and its energy within 0.5 dB.
TEST (PitchShifter, ToneBurstsComeOutAfterTheMeanDelayWithTheirEnergy)
{
    constexpr std::size_t spacing = 12001, count = 37, length = 480;
    std::vector<float> input (spacing * count, 0.0f);
    std::vector<double> centres;
    for (std::size_t b = 0; b < count; ++b)
    {
        const auto hz = 250.0 * std::pow (2.0, 4.0 * static_cast<double> (b % 9) / 8.0);
        const auto start = b * spacing + (b * 3001) % 4096;
        for (std::size_t i = 0; i < length; ++i)
        {
            const auto envelope = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * static_cast<double> (i) / length);
            input[start + i] = static_cast<float> (0.5 * envelope * std::sin (2.0 * std::numbers::pi * hz * static_cast<double> (i) / shifterRate));
        }
        centres.push_back (static_cast<double> (start) + 0.5 * length);
    }

    for (const double framePhase : { 0.0, 0.5 })
        for (const double semitones : { 12.0, 7.0, 1.0, -5.0, -12.0 })
        {
            auto shifter = preparedShifter (ratioFor (semitones), framePhase);
            const auto out = shift (shifter, input);
            for (std::size_t b = 0; b + 1 < count; ++b)
            {
                double inEnergy = 0.0, outEnergy = 0.0, moment = 0.0;
                for (auto i = b * spacing; i < (b + 1) * spacing; ++i)
                    inEnergy += static_cast<double> (input[i]) * static_cast<double> (input[i]);
                const auto from = static_cast<std::size_t> (centres[b] + shifter.meanDelay()) - 2000;
                for (auto i = from; i < from + 4000; ++i)
                {
                    const auto e = static_cast<double> (out[i]) * static_cast<double> (out[i]);
                    outEnergy += e;
                    moment += e * static_cast<double> (i);
                }
                EXPECT_NEAR (moment / outEnergy - centres[b], shifter.meanDelay(), 24.0) << semitones << " semitones, burst " << b << ", frame phase " << framePhase;
                EXPECT_NEAR (morvin::test::toDb (outEnergy / inEnergy) / 2.0, 0.0, 0.5) << semitones << " semitones, burst " << b << ", frame phase " << framePhase;
            }
        }
}

// The shifted signal leaves a frame less one sample after it came in: the frame that ends with
// a sample is shifted as soon as that sample is written, and its first sample is due at once.
// The frame is the smallest power of two of at least 80 ms: 4096 samples at 44.1 and 48 kHz
// (3528 and 3840), 8192 at 96 kHz, 16384 at 192 kHz; the same for every interval, so that
// turning the pitch knob never moves the repeat.
TEST (PitchShifter, MeanDelayIsAFrameLessASampleForEveryInterval)
{
    struct Case
    {
        double rate;
        double expected;
    };
    for (const auto& c : { Case { 44100.0, 4095.0 }, Case { 48000.0, 4095.0 }, Case { 96000.0, 8191.0 }, Case { 192000.0, 16383.0 } })
    {
        for (const double semitones : { -12.0, -7.0, 1.0, 12.0 })
        {
            PitchShifter shifter;
            shifter.prepare (c.rate);
            shifter.ratio = ratioFor (semitones);
            EXPECT_EQ (shifter.meanDelay(), c.expected) << c.rate << " Hz, " << semitones << " semitones";
        }
    }
}

// While the engine does not shift, the shifter only listens. When shifting starts again it runs
// what it heard through its frames first: after listening to a tone the shifted tone is there
// from the first sample, at its level (no gap), and without a step where what it heard meets
// what comes next (no step above the shifted tone's own, 2 pi f ratio A / 48000, with 10 % for
// the crossing of the frames), wherever its frames fall; a used shifter does this exactly as a
// fresh one that heard the same, and after hearing silence it gives silence: nothing from
// before what it heard returns.
TEST (PitchShifter, ShiftingAgainCarriesOnFromWhatWasHeardWithoutAGapOrAStep)
{
    const auto tone = sine (523.0, 24000);
    const auto ratio = ratioFor (12.0);
    const std::vector<float> rest (tone.begin() + 12000, tone.end());

    for (const double framePhase : { 0.0, 0.5 })
    {
        auto used = preparedShifter (2.0, framePhase);
        shift (used, sine (300.0, 24000, 0.9f));
        auto fresh = preparedShifter (2.0, framePhase);
        for (auto* shifter : { &used, &fresh })
        {
            shifter->ratio = ratio;
            for (std::size_t i = 0; i < 12000; ++i) // 250 ms, more than the two frames and a hop it runs again
                shifter->listen (tone[i]);
        }
        const auto out = shift (used, rest);
        EXPECT_EQ (out, shift (fresh, rest)) << "frame phase " << framePhase;

        const auto steady = morvin::test::rms (lastPart (out, 4800));
        EXPECT_NEAR (morvin::test::toDb (morvin::test::rms ({ out.data(), 480 }) / steady), 0.0, 0.5) << "the first 10 ms, frame phase " << framePhase;
        const auto ownStep = 2.0 * std::numbers::pi * 523.0 * ratio * 0.5 / shifterRate;
        EXPECT_LT (largestStep (out), 1.1 * ownStep) << "frame phase " << framePhase;
    }

    for (const bool listened : { true, false })
    {
        auto shifter = preparedShifter (2.0);
        shift (shifter, sine (300.0, 24000, 0.9f));
        shifter.ratio = ratioFor (7.0);
        if (listened)
            for (int i = 0; i < 12000; ++i)
                shifter.listen (0.0f);
        else
            shifter.reset();
        const auto silenceOut = shift (shifter, std::vector<float> (8000, 0.0f));
        for (std::size_t i = 0; i < silenceOut.size(); ++i)
            ASSERT_EQ (silenceOut[i], 0.0f) << "stale audio at sample " << i << (listened ? " after listening" : " after a reset");
    }
}

// A change of interval is taken over within a hop: the output still to come is made again at the
// new ratio and crossfaded from the old with gains for the two hops' correlation, which keep the
// level whether the two are alike or not. So the tone never stops, its loudness in 5 ms stretches
// stays within 1.5 dB (a 5 ms stretch holds whole and part periods of a 440 Hz tone moved by up
// to an octave: the part alone sways it by less than 1 dB), and each new interval is in tune
// within 2 cents 200 ms after the change.
TEST (PitchShifter, IntervalChangesKeepTheToneGoingAndInTune)
{
    const double intervals[] { 12.0, -12.0, 5.0, -7.0, 1.0, 12.0, -1.0 };
    constexpr std::size_t segment = 14400; // 300 ms
    const auto input = sine (440.0, segment * std::size (intervals), 0.5f);
    PitchShifter shifter;
    shifter.prepare (shifterRate);
    std::vector<float> out;
    for (std::size_t k = 0; k < std::size (intervals); ++k)
    {
        shifter.ratio = ratioFor (intervals[k]);
        for (std::size_t i = k * segment; i < (k + 1) * segment; ++i)
            out.push_back (shifter.process (input[i]));

        const std::span<const float> settled { out.data() + (k + 1) * segment - 4800, 4800 };
        const auto tone = morvin::test::readTone (settled, shifterRate, 440.0 * ratioFor (intervals[k]), 0.5);
        EXPECT_NEAR (tone.cents, 0.0, 2.0) << intervals[k] << " semitones";
        EXPECT_NEAR (tone.levelDb, 0.0, 1.0) << intervals[k] << " semitones";
    }

    const auto steady = 0.5 / std::sqrt (2.0);
    for (std::size_t start = 9600; start + 240 <= out.size(); start += 240)
        ASSERT_NEAR (morvin::test::toDb (morvin::test::rms ({ out.data() + start, 240 }) / steady), 0.0, 1.5)
            << "at sample " << start;
}

TEST (PitchShifter, ResetFlushesWhatItHeard)
{
    auto shifter = preparedShifter (0.5);
    shift (shifter, morvin::test::whiteNoise (9600, 1.0f, 21));
    shifter.reset();
    for (const auto v : shift (shifter, std::vector<float> (9600, 0.0f)))
        ASSERT_EQ (v, 0.0f);
}

TEST (PitchShifter, NoNanInfOrDenormalAtExtremeSettings)
{
    const morvin::test::FlushToZeroScope ftz;
    for (const double semitones : { 12.0, -12.0, 0.01 })
    {
        PitchShifter shifter;
        shifter.prepare (192000.0);
        shifter.ratio = ratioFor (semitones);

        // Full-scale noise, then a tail decaying through the denormal range.
        auto input = morvin::test::whiteNoise (192000, 1.0f, 23);
        float tail = 1.0f;
        for (int i = 0; i < 192000; ++i)
            input.push_back (tail *= 0.999f);

        for (const auto v : shift (shifter, input))
            ASSERT_TRUE (morvin::test::isCleanSample (v)) << semitones << " semitones";
    }
}
