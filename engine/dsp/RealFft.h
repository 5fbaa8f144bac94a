#pragma once

#include "engine/dsp/Vector.h"

#include <cstdint>
#include <vector>

namespace morvin::dsp
{

    /** Fast Fourier transform of a real frame of N samples (N a power of two, at least 16), in
        single precision.

        The frame is packed into a complex sequence of N / 2 points (even samples real, odd samples
        imaginary), transformed (decimation in time: the points read in bit-reversed order straight
        into the first two stages, then two radix-2 stages per pass, on separate real and imaginary
        arrays, four butterflies at a time), and unpacked into the N / 2 + 1 bins of the half
        spectrum, two bins at a time (Numerical Recipes' "realft"). The inverse runs the same steps
        backwards (decimation in frequency, the last two stages writing the frame straight from
        bit-reversed order); neither is scaled, so inverse (forward (x)) = N x.

        prepare() allocates (message thread, audio stopped); forward() and inverse() run on the
        audio thread without allocating. */
    class RealFft
    {
    public:
        /** Sizes the tables for frames of `frameSize` samples. Allocates. */
        void prepare (int32_t frameSize);

        int32_t size() const noexcept { return n; }
        int32_t bins() const noexcept { return n / 2 + 1; }

        /** The half spectrum of `frame` (size() samples): bins() values into `re` and `im`. */
        void forward (const float* frame, float* re, float* im) noexcept;

        /** The real frame (size() samples) of a half spectrum; the imaginary parts of the first
            and last bins are taken as 0. */
        void inverse (const float* re, const float* im, float* frame) noexcept;

    private:
        /** The stages of the complex transform of `m` points (e^-i) after the first two, in place:
            from the first two stages' output to the transform in natural order. */
        void stagesForward (float* re, float* im) const noexcept;

        /** Those stages undone, unscaled (the transform with e^+i): from a spectrum in natural
            order to what the first two stages of the inverse take. */
        void stagesBackward (float* re, float* im) const noexcept;

        int32_t n = 0;                    // frame size
        int32_t m = 0;                    // complex points, n / 2
        std::vector<int32_t> blockStarts; // per r < m / 4, where points r, r + m/2, r + m/4, r + 3m/4 sit in bit-reversed order
        std::vector<float> twiddleRe;     // e^(-2 pi i j / s) for each stage of span s, j < s / 2, stage after stage
        std::vector<float> twiddleIm;
        std::vector<float> packRe, packIm; // e^(-2 pi i k / n), k <= m, for packing and unpacking
        std::vector<float> workRe, workIm; // the m complex points
    };

} // namespace morvin::dsp
