// Pitched repeats as a listener hears them: short pings keep their attacks, their level and
// their time, a chord moves without beating, and moving the interval fast does not click.

#include "EngineRig.h"
#include "engine/dsp/PitchShifter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using namespace morvin::test;

namespace
{

    double ratioFor (double semitones)
    {
        return std::pow (2.0, semitones / 12.0);
    }

    /** A ping: a sine of `hz` that starts at full amplitude 0.5 and decays with a 10 ms time
        constant, cut after 80 ms (where it has fallen by 70 dB). */
    void addPing (Stereo& s, int at, double hz)
    {
        for (int i = 0; i < samples (0.08); ++i)
        {
            const auto v = static_cast<float> (0.5 * std::exp (-i / (0.01 * sampleRate)) * std::sin (2.0 * pi * hz * i / sampleRate));
            s.left[static_cast<size_t> (at + i)] = s.right[static_cast<size_t> (at + i)] = v;
        }
    }

    double energy (const std::vector<float>& x, int from, int to)
    {
        double e = 0.0;
        for (int i = std::max (from, 0); i < std::min (to, static_cast<int> (x.size())); ++i)
            e += static_cast<double> (x[static_cast<size_t> (i)]) * static_cast<double> (x[static_cast<size_t> (i)]);
        return e;
    }

    /** What a listener would say of one pitched ping against the ping that went in. */
    struct PingReading
    {
        double lossDb = 0.0;    // energy of the repeat against the ping's
        double arrivalMs = 0.0; // where the repeat starts against where the ping started plus the delay
        bool doubled = false;   // a second attack after the first
    };

    /** The repeat of the ping that went in at `at` and should come out at `due`. Arrival: the
        first sample reaching a quarter of the repeat's peak, against the same for the ping. A
        ping's envelope only falls after its attack, and shifting keeps an envelope; so an
        envelope (RMS over 2 ms, every 1 ms) that rises again by 3 dB, 12 ms or more after its
        peak (where the ping itself has fallen by 10.4 dB), to within 6 dB of that peak, is a
        second copy of the attack. */
    PingReading readPing (const Stereo& in, const Stereo& out, int at, int due, int window)
    {
        PingReading r;
        r.lossDb = -10.0 * std::log10 (std::max (energy (out.left, due - samples (0.05), due + samples (0.15)), 1.0e-30) / energy (in.left, at, at + window));
        const auto inStart = onset (in.left, at, at + samples (0.01), 0.25f * peak (in.left, at, at + samples (0.01)));
        const auto outPeak = peak (out.left, due - samples (0.05), due + samples (0.1));
        const auto outStart = onset (out.left, due - samples (0.05), due + samples (0.1), 0.25f * outPeak);
        r.arrivalMs = 1000.0 * ((outStart - due) - (inStart - at)) / sampleRate;

        std::vector<double> envelope;
        for (int i = outStart; i + 96 <= outStart + samples (0.15); i += 48)
            envelope.push_back (std::sqrt (energy (out.left, i, i + 96) / 96.0));
        size_t top = 0;
        for (size_t j = 1; j < 8 && j < envelope.size(); ++j)
            if (envelope[j] > envelope[top])
                top = j;
        auto lowest = envelope[top];
        for (size_t j = top + 1; j < envelope.size(); ++j)
        {
            lowest = std::min (lowest, envelope[j]);
            if (j >= top + 12 && envelope[j] > 0.5 * envelope[top] && envelope[j] > std::sqrt (2.0) * lowest)
                r.doubled = true;
        }
        return r;
    }
}

// 40 pings 250 ms apart, each of its own pitch (400 Hz to 1.8 kHz), feedback 0, a 375 ms echo:
// each comes back once, shifted by the interval. A pitch shift keeps a ping's envelope and a
// sine's power, so each repeat has the ping's energy (none lost by more than 6 dB), one attack
// (none doubled), and starts 375 ms after the ping (the shifter's delay is taken off the line),
// within 3 ms. The pings fall at every place among the shifter's frames (12000 samples apart
// against a hop of 1024).
TEST (EchoEnginePitch, PingsKeepTheirAttacksLevelAndTime)
{
    constexpr int count = 40, spacing = 12000, first = 4800, d = 18000;
    const int n = first + count * spacing + d + spacing;
    Stereo in (n);
    for (int k = 0; k < count; ++k)
        addPing (in, first + k * spacing, 400.0 * std::pow (2.0, k * 2.2 / 39.0));

    for (const float semitones : { -12.0f, -7.0f, 7.0f, 12.0f })
    {
        auto s = cleanSettings (d);
        s.pitch = semitones;
        Rig rig (s);
        const auto out = rig.run (in);
        int lost = 0, doubled = 0;
        double earliest = 0.0, latest = 0.0;
        for (int k = 0; k < count; ++k)
        {
            const auto at = first + k * spacing;
            const auto ping = readPing (in, out, at, at + d, spacing);
            lost += ping.lossDb > 6.0 ? 1 : 0;
            doubled += ping.doubled ? 1 : 0;
            earliest = std::min (earliest, ping.arrivalMs);
            latest = std::max (latest, ping.arrivalMs);
        }
        EXPECT_EQ (lost, 0) << semitones << " semitones";
        EXPECT_EQ (doubled, 0) << semitones << " semitones";
        EXPECT_GT (earliest, -3.0) << semitones << " semitones";
        EXPECT_LT (latest, 3.0) << semitones << " semitones";
    }
}

// The shifter needs meanDelay() samples of its own before a shifted sound can leave it; the
// engine takes them off the line, which keeps at least its shortest delay. So a pitched repeat
// arrives at the set time where that is longer than the shifter's delay, and at the shifter's
// delay where it is shorter: at max(set delay, meanDelay()), within 3 ms.
// Pitched slapbacks of 40 to 60 ms at wide and narrow intervals, and one set longer than the
// shifter's delay; six pings 250 ms apart, feedback 0, each with its ping's energy within 6 dB.
TEST (EchoEnginePitch, AShortPitchedRepeatArrivesAtTheLaterOfItsTimeAndTheShiftersDelay)
{
    morvin::dsp::PitchShifter shifter;
    shifter.prepare (sampleRate);
    const auto shifterDelay = static_cast<int> (shifter.meanDelay());

    constexpr int count = 6, spacing = 12000, first = 4800;
    const int n = first + (count + 1) * spacing;
    Stereo in (n);
    for (int k = 0; k < count; ++k)
        addPing (in, first + k * spacing, 400.0 * std::pow (2.0, k * 2.2 / 5.0));

    struct Case
    {
        double delayMs;
        float semitones;
    };
    for (const auto& c : { Case { 60.0, 7.0f }, Case { 60.0, -12.0f }, Case { 40.0, 12.0f }, Case { 40.0, 1.0f }, Case { 120.0, 7.0f } })
    {
        const auto set = samples (0.001 * c.delayMs);
        auto s = cleanSettings (set);
        s.pitch = c.semitones;
        Rig rig (s);
        const auto out = rig.run (in);
        const auto arrives = std::max (set, shifterDelay);
        for (int k = 0; k < count; ++k)
        {
            const auto at = first + k * spacing;
            const auto ping = readPing (in, out, at, at + arrives, spacing);
            EXPECT_NEAR (ping.arrivalMs, 0.0, 3.0) << c.delayMs << " ms, " << c.semitones << " semitones, ping " << k;
            EXPECT_LT (ping.lossDb, 6.0) << c.delayMs << " ms, " << c.semitones << " semitones, ping " << k;
        }
    }
}

// Feedback 70 %, a 300 ms echo, 10 pings a second apart (300 Hz to 1 kHz, so that three octaves
// up stay below 8 kHz, where the 20 kHz cut takes 0.11 dB): the first three repeats of each
// ping, shifted once, twice, three times, still start a whole number of delays after the ping,
// within 3 ms, and carry the energy of the same repeats without pitch (the loop's gain is the
// same for both) within 2 dB.
TEST (EchoEnginePitch, LaterRepeatsStayOnTimeAndKeepTheirLevel)
{
    constexpr int count = 10, spacing = 48000, first = 4800, d = 14400;
    const int n = first + count * spacing;
    Stereo in (n);
    for (int k = 0; k < count; ++k)
        addPing (in, first + k * spacing, 300.0 * std::pow (2.0, k * 1.7 / 9.0));

    auto settings = cleanSettings (d);
    settings.feedback = 0.7f;
    Rig plainRig (settings);
    const auto plain = plainRig.run (in);

    for (const float semitones : { -12.0f, -7.0f, 7.0f, 12.0f })
    {
        auto s = settings;
        s.pitch = semitones;
        Rig rig (s);
        const auto out = rig.run (in);
        for (int k = 0; k < count; ++k)
            for (int r = 1; r <= 3; ++r)
            {
                const auto at = first + k * spacing, due = at + r * d;
                const auto ping = readPing (in, out, at, due, d);
                EXPECT_NEAR (ping.arrivalMs, 0.0, 3.0) << semitones << " semitones, ping " << k << ", repeat " << r;
                const auto levelDb = 10.0 * std::log10 (energy (out.left, due - samples (0.05), due + samples (0.15)) / energy (plain.left, due - samples (0.05), due + samples (0.15)));
                EXPECT_NEAR (levelDb, 0.0, 2.0) << semitones << " semitones, ping " << k << ", repeat " << r;
            }
    }
}

// A C major triad (0.2 each) held for 3 s, feedback 0: the repeat holds the three notes at
// exactly ratio x their frequencies and little else. Over 1.37 s of the steady repeat (65536
// samples, a Blackman-Harris window, whose main lobe is 2.9 Hz wide either side), the energy
// more than 6 Hz from ratio x each note is below -22 dB of the whole: a shifter that moves the
// notes in grains beats them at its grain rate, which lays sidebands 10 to 20 Hz either side.
// In the middle octave (C4, E4, G4) and in the small octave (C3, E3, G3), whose notes lie only
// 34 and 31 Hz apart.
TEST (EchoEnginePitch, AChordMovesWithoutBeating)
{
    constexpr int d = 18000, length = 65536;
    const int n = samples (3.5);
    for (const double octave : { 1.0, 0.5 })
    {
        const double notes[] { 261.63 * octave, 329.63 * octave, 392.0 * octave };
        Stereo in (n);
        for (int i = 0; i < samples (3.0); ++i)
        {
            double v = 0.0;
            for (const auto hz : notes)
                v += 0.2 * std::sin (2.0 * pi * hz * i / sampleRate);
            in.left[static_cast<size_t> (i)] = in.right[static_cast<size_t> (i)] = static_cast<float> (v);
        }

        for (const float semitones : { 7.0f, 12.0f, -7.0f, -12.0f })
        {
            auto s = cleanSettings (d);
            s.pitch = semitones;
            Rig rig (s);
            const auto out = rig.run (in);

            std::vector<std::complex<double>> spectrum (length);
            const int from = samples (1.2);
            for (int i = 0; i < length; ++i)
            {
                const auto a = 2.0 * pi * i / length;
                const auto w = 0.35875 - 0.48829 * std::cos (a) + 0.14128 * std::cos (2.0 * a) - 0.01168 * std::cos (3.0 * a);
                spectrum[static_cast<size_t> (i)] = w * static_cast<double> (out.left[static_cast<size_t> (from + i)]);
            }
            fft (spectrum);

            double total = 0.0, off = 0.0;
            for (int k = 1; k < length / 2; ++k)
            {
                const auto hz = k * sampleRate / length, p = std::norm (spectrum[static_cast<size_t> (k)]);
                bool onANote = false;
                for (const auto note : notes)
                    onANote = onANote || std::fabs (hz - ratioFor (semitones) * note) <= 6.0;
                total += p;
                off += onANote ? 0.0 : p;
            }
            EXPECT_LT (10.0 * std::log10 (off / total), -22.0) << "C" << (octave == 1.0 ? 4 : 3) << " triad, " << semitones << " semitones";
        }
    }
}

// A C3 sine of 0.5 through the space (30 %), feedback 0, while "pitch" jumps to another whole
// semitone from -12 to +12 after 10 to 120 ms, to 0 on every fourth move (the shifter then
// stops, and starts again on the next). A steady interval's repeat moves from sample to sample
// by about 2 pi f ratio x 0.5 / 48000, coloured a little by the space; the largest of these
// over all intervals is the steady step. However fast the interval moves, with Glide, Jump or
// Fade, no step may be more than twice that: a crossfade between two intervals adds two tones
// at gains that sum to at most sqrt 2.
TEST (EchoEnginePitch, FastPitchMovesDoNotClick)
{
    constexpr int block = 512;
    const int n = samples (6.0);
    const auto input = sineBurst (n, 0, n, 130.81, 0.5f);
    std::mt19937 random (29);
    std::uniform_int_distribution<int> semitone (-12, 12), blocks (1, 12);
    std::vector<float> pitchOfBlock;
    for (int move = 0; static_cast<int> (pitchOfBlock.size()) * block < n; ++move)
    {
        const auto value = move % 4 == 3 ? 0.0f : static_cast<float> (semitone (random));
        for (int b = blocks (random); b > 0; --b)
            pitchOfBlock.push_back (value);
    }

    for (const auto mode : { morvin::EchoMode::digital, morvin::EchoMode::diffuse })
    {
        auto s = cleanSettings (18000.0);
        s.mode = mode;
        s.space = 0.3f;

        float steadyStep = 0.0f;
        const auto held = sineBurst (samples (2.0), 0, samples (2.0), 130.81, 0.5f);
        for (int semitones = -12; semitones <= 12; ++semitones)
        {
            s.pitch = static_cast<float> (semitones);
            Rig steady (s);
            const auto out = steady.run (held);
            steadyStep = std::max (steadyStep, maxStep (out.left, samples (1.0), held.size()));
        }

        for (const auto fx : { morvin::TimeFx::glide, morvin::TimeFx::jump, morvin::TimeFx::fade })
        {
            s.timeFx = fx;
            s.pitch = 0.0f;
            Rig rig (s);
            Stereo out (n);
            for (int at = 0; at < n; at += block)
            {
                if (at >= samples (0.5))
                    rig.settings.pitch = pitchOfBlock[static_cast<size_t> (at / block)];
                Stereo piece (std::min (block, n - at));
                std::copy_n (input.left.begin() + at, piece.size(), piece.left.begin());
                std::copy_n (input.right.begin() + at, piece.size(), piece.right.begin());
                const auto y = rig.run (piece);
                std::copy (y.left.begin(), y.left.end(), out.left.begin() + at);
            }
            EXPECT_LT (maxStep (out.left, samples (0.5), n), 2.0f * steadyStep) << "mode " << code (mode) << ", time fx " << code (fx);
        }
    }
}
