#pragma once

#include <cmath>
#include <complex>
#include <numbers>

namespace morvin::test
{

    /** Complex gain of a per-sample process at `hz`: drives it with a sine of `amplitude`, lets it
        settle for `settleSeconds`, then correlates one second of output and input at `hz`. With a
        whole number of hertz the window holds whole cycles, so other components cancel. */
    template <typename Process>
    std::complex<double> complexGainAt (Process&& process, double hz, double sampleRate,
                                        double amplitude = 0.01, double settleSeconds = 0.5)
    {
        const auto w = 2.0 * std::numbers::pi * hz / sampleRate;
        const auto settle = static_cast<long> (settleSeconds * sampleRate);
        const auto window = static_cast<long> (sampleRate);
        std::complex<double> in {}, out {};
        for (long n = 0; n < settle + window; ++n)
        {
            const auto x = amplitude * std::sin (w * static_cast<double> (n));
            const auto y = static_cast<double> (process (static_cast<float> (x)));
            if (n >= settle)
            {
                const auto e = std::polar (1.0, -w * static_cast<double> (n));
                in += x * e;
                out += y * e;
            }
        }
        return out / in;
    }

    inline double decibels (std::complex<double> gain)
    {
        return 20.0 * std::log10 (std::abs (gain));
    }

} // namespace morvin::test
