#pragma once

// The decay per repeat of the echo's loop, measured on a pink burst at a low rate, and what
// Reverse's spread of each repeat over two delays makes of a feedback.

#include "tests/engine/echo/EngineRig.h"

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace morvin::test
{
    // Long tails rendered at a low rate: what decides a loop's decay (its gain per pass at each
    // frequency) does not depend on the rate, the cost does.
    inline constexpr double loopRate = 16000.0;

    /** A burst of pink noise from 100 Hz to 4 kHz (equal energy per octave: the body of most
        music), `seconds` long at an RMS of `level`, with 10 ms fades; made as a spectrum of
        random phases and 1 / sqrt(f) magnitudes taken back through the FFT. */
    inline std::vector<float> pinkBurst (double seconds, double level)
    {
        const auto n = samples (seconds);
        std::size_t size = 1;
        while (size < static_cast<std::size_t> (n))
            size <<= 1;
        std::vector<std::complex<double>> spectrum (size);
        std::mt19937 random (5);
        std::uniform_real_distribution<double> phase (0.0, 2.0 * std::numbers::pi);
        for (std::size_t k = 1; k < size / 2; ++k)
            if (const auto hz = static_cast<double> (k) * sampleRate / static_cast<double> (size); hz >= 100.0 && hz <= 4000.0)
            {
                spectrum[k] = std::polar (1.0 / std::sqrt (hz), phase (random));
                spectrum[size - k] = std::conj (spectrum[k]);
            }
        fft (spectrum); // real and even in magnitude: the forward transform gives the signal reversed, as good
        std::vector<float> x (static_cast<std::size_t> (n));
        double energy = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
            energy += spectrum[i].real() * spectrum[i].real();
        const auto scale = level / std::sqrt (energy / static_cast<double> (x.size()));
        const auto fade = static_cast<double> (samples (0.01));
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const auto edge = std::min ({ 1.0, static_cast<double> (i) / fade, static_cast<double> (x.size() - 1 - i) / fade });
            x[i] = static_cast<float> (spectrum[i].real() * scale * edge);
        }
        return x;
    }

    /** How much quieter the echo gets per repeat, in dB: a pink burst at -30 dBFS (below where
        the colour stages saturate), then the energy of both sides in windows of one delay from
        the first repeat on, and the least-squares slope of windows 2 to 7 in dB per window
        (after the first repeats, whose spectrum the colour still reshapes). */
    inline double decayPerRepeatDb (const EngineSettings& s)
    {
        Rig rig (s);
        const auto d = static_cast<int> (s.delayL);
        const auto burst = pinkBurst (0.2, 0.0316);
        Stereo in (9 * d);
        for (std::size_t i = 0; i < burst.size(); ++i)
            in.left[i] = in.right[i] = burst[i];
        const auto out = rig.run (in);

        double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
        for (int w = 2; w <= 7; ++w)
        {
            const auto l = rms (out.left, w * d, (w + 1) * d), r = rms (out.right, w * d, (w + 1) * d);
            const auto db = 10.0 * std::log10 (l * l + r * r);
            sx += w;
            sy += db;
            sxx += w * w;
            sxy += w * db;
        }
        return -(6.0 * sxy - sx * sy) / (6.0 * sxx - sx * sx);
    }

    /** The decay per delay of reversed repeats with feedback g: a reversed grain of one delay
        plays each sample back after anything from 0 to 2 delays (evenly), so the energy E(t)
        of the tail obeys the renewal equation E(t) = g^2 E[E(t - tau)], tau uniform on [0, 2d];
        with E ~ e^(-lambda t), g^2 (e^x - 1) / x = 1 for x = 2 lambda d, solved by bisection.
        The decay per delay is then 10 log10(e) x / 2 dB: 5.08 dB at 50 % (not 6.02), 0.89 at
        90 %, tending to the knob's value as the feedback nears 100 %. */
    inline double reversedDecayPerDelayDb (double g)
    {
        if (g >= 1.0)
            return 0.0;
        double low = 1.0e-9, high = 50.0;
        for (int i = 0; i < 100; ++i)
        {
            const auto x = 0.5 * (low + high);
            (g * g * std::expm1 (x) / x > 1.0 ? high : low) = x;
        }
        const auto x = 0.5 * (low + high);
        return 10.0 * std::log10 (std::exp (1.0)) * x / 2.0;
    }
}
