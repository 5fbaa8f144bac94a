#pragma once

#include "engine/dsp/Vector.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <type_traits>

/** The per-sample transcendental functions of the echo, for one float or several lanes at once
    (a StereoSample, or FourSamples: two stereo samples).

    Single precision throughout: range reduction to a short interval, a polynomial fitted there
    (minimax, error below 2e-9) and the exponent put back in the bits; no table and no branch, so
    that every lane goes the same way. The results lie within two float steps of the exact value
    (mostly within half a step).

    Built with MORVIN_REFERENCE_MATHS=1 every function is the C library's own instead: the
    reference the tests compare the fast forms with. */
#ifndef MORVIN_REFERENCE_MATHS
#define MORVIN_REFERENCE_MATHS 0
#endif

namespace morvin::dsp::maths
{

    inline constexpr bool reference = MORVIN_REFERENCE_MATHS != 0;

    namespace detail
    {
        template <typename F>
        struct LanesOf;
        template <>
        struct LanesOf<float>
        {
            using Bits = std::uint32_t;
            using Whole = std::int32_t;
        };
        template <>
        struct LanesOf<StereoSample>
        {
            using Bits = StereoBits;
            using Whole = StereoLaneMask;
        };
        template <>
        struct LanesOf<FourSamples>
        {
            using Bits = FourBits;
            using Whole = FourLaneMask;
        };
        template <typename F>
        using Bits = typename LanesOf<F>::Bits;
        template <typename F>
        using Whole = typename LanesOf<F>::Whole;

        template <typename F>
        Bits<F> bitsOf (F x) noexcept { return std::bit_cast<Bits<F>> (x); }
        template <typename F>
        F fromBits (Bits<F> b) noexcept { return std::bit_cast<F> (b); }
        template <typename F>
        F splat (float x) noexcept { return F {} + x; }

        /** Whole-number lanes as floats, and floats truncated towards zero. */
        template <typename F>
        F toFloat (Whole<F> n) noexcept
        {
            if constexpr (std::is_same_v<F, float>)
                return static_cast<float> (n);
            else
                return __builtin_convertvector(n, F);
        }
        template <typename F>
        Whole<F> truncated (F x) noexcept
        {
            if constexpr (std::is_same_v<F, float>)
                return static_cast<std::int32_t> (x);
            else
                return __builtin_convertvector(x, Whole<F>);
        }

        /** Lane by lane through a C library function: the reference forms. */
        template <typename F, typename G>
        F eachLane (F x, G f) noexcept
        {
            if constexpr (std::is_same_v<F, float>)
            {
                return f (x);
            }
            else
            {
                for (std::size_t k = 0; k < sizeof (F) / sizeof (float); ++k)
                    x[k] = f (x[k]);
                return x;
            }
        }

        inline float squareRoot (float x) noexcept { return std::sqrt (x); }
        inline FourSamples squareRoot (FourSamples x) noexcept
        {
#if defined(__SSE__)
            return __builtin_ia32_sqrtps (x);
#else
            return FourSamples { std::sqrt (x[0]), std::sqrt (x[1]), std::sqrt (x[2]), std::sqrt (x[3]) };
#endif
        }

        constexpr std::uint32_t signBit = 0x80000000u;
        constexpr float roundingShift = 0x1.8p23f; // x + this - this rounds x to a whole number

        template <typename F>
        F absolute (F x) noexcept { return fromBits<F> (bitsOf (x) & ~signBit); }
        template <typename F>
        F withSignOf (F magnitude, F sign) noexcept { return fromBits<F> (bitsOf (magnitude) | (bitsOf (sign) & signBit)); }
        template <typename F>
        F smaller (F x, float limit) noexcept { return x < limit ? x : splat<F> (limit); }
        template <typename F>
        F larger (F x, float limit) noexcept { return x > limit ? x : splat<F> (limit); }

        /** 2^n for a whole number n in [-126, 127], built in the exponent bits. */
        template <typename F>
        F wholePowerOfTwo (F n) noexcept
        {
            const auto k = bitsOf (n + roundingShift) - bitsOf (splat<F> (roundingShift));
            return fromBits<F> ((k + 127u) << 23);
        }

        /** e^x for -87 <= x <= 88: x = n ln 2 + r with |r| <= ln 2 / 2 (ln 2 in two parts, so that
            n ln 2 is exact), e^r a polynomial of degree 6. */
        template <typename F>
        [[gnu::always_inline]] inline F exp (F x) noexcept
        {
            x = larger (smaller (x, 88.0f), -87.0f);
            const auto n = (x * std::numbers::log2e_v<float> + roundingShift) - roundingShift;
            const auto r = (x - n * 0.693359375f) + n * 2.12194440e-4f;
            const auto r2 = r * r;
            const auto p = (1.0f + r * 1.00000003772f) + r2 * ((0.500000004712f + r * 0.166664155147f) + r2 * ((0.0416663528968f + r * 0.00837512639815f) + r2 * 0.0013941108434f));
            return p * wholePowerOfTwo (n);
        }

        /** 2^w for |w| <= 0.5, a polynomial of degree 6. */
        template <typename F>
        [[gnu::always_inline]] inline F exp2Small (F w) noexcept
        {
            const auto w2 = w * w;
            return (1.0f + w * 0.693147206703f) + w2 * ((0.240226509223f + w * 0.0555032722667f) + w2 * ((0.00961805667852f + w * 0.00134004281776f) + w2 * 0.000154614446986f));
        }

        /** x = 2^e m with sqrt(1/2) <= m < sqrt 2, for a positive normal x. */
        template <typename F>
        [[gnu::always_inline]] inline void split (F x, F& e, F& m) noexcept
        {
            const auto bits = bitsOf (x);
            Whole<F> exponent;
            if constexpr (std::is_same_v<F, float>)
                exponent = static_cast<std::int32_t> (bits >> 23);
            else
                exponent = reinterpret_cast<Whole<F>> (bits >> 23);
            const auto biased = toFloat<F> (exponent) - 127.0f;
            m = fromBits<F> ((bits & 0x007fffffu) | 0x3f800000u);
            const auto high = m > std::numbers::sqrt2_v<float>;
            m = high ? m * 0.5f : m;
            e = high ? biased + 1.0f : biased;
        }

        /** log2 m for sqrt(1/2) <= m < sqrt 2: 2 atanh(s) / ln 2 with s = (m - 1) / (m + 1),
            |s| <= 0.1716, from its series to s^9. */
        template <typename F>
        [[gnu::always_inline]] inline F log2Near1 (F m) noexcept
        {
            const auto s = (m - 1.0f) / (m + 1.0f);
            const auto z = s * s;
            const auto p = 1.0f + z * (1.0f / 3.0f + z * (1.0f / 5.0f + z * (1.0f / 7.0f + z * (1.0f / 9.0f))));
            return (2.0f * std::numbers::log2e_v<float>) *s * p;
        }

        /** sin t and cos t for |t| <= pi / 4 + 0.01: t + t^3 P(t^2) and 1 + t^2 Q(t^2), P of
            degree 3 and Q of degree 4; exactly 0 and 1 at t = 0. */
        inline float sinOctant (float t) noexcept
        {
            const auto z = t * t;
            return t + t * z * (-0.166666666637f + z * (0.00833333180281f + z * (-0.000198400482058f + z * 2.72449700188e-6f)));
        }
        inline float cosOctant (float t) noexcept
        {
            const auto z = t * t;
            return 1.0f + z * (-0.5f + z * (0.0416666666355f + z * (-0.00138888849042f + z * (2.47998060135e-5f + z * -2.72319788829e-7f))));
        }

        // pi / 2 and pi in two parts: the leading float and what it misses.
        constexpr float halfPiHigh = 1.57079637f, halfPiLow = -4.37113900e-8f;
        constexpr float piHigh = 3.14159274f, piLow = -8.74227800e-8f;

        /** tanh x: x + x^3 P(x^2) below 0.55 (P of degree 4), 1 - 2 / (e^2|x| + 1) above, with the
            sign of x. */
        template <typename F>
        [[gnu::always_inline]] inline F tanh (F x) noexcept
        {
            const auto a = absolute (x);
            const auto z = a * a;
            const auto p = -0.33333332008f + z * (0.13333113729f + z * (-0.0539094288275f + z * (0.0213093886644f + z * -0.00661022783111f)));
            const auto small = a + a * z * p;
            const auto large = 1.0f - 2.0f / (exp (2.0f * smaller (a, 9.0f)) + 1.0f);
            return withSignOf (a < 0.55f ? small : large, x);
        }

        /** x^y for x >= 0 and 0 < y <= 1: 2^(y e) 2^(y log2 m), y e split into a whole and a
            fraction exactly (y in two parts, its leading 12 bits times e exact). */
        template <typename F>
        [[gnu::always_inline]] inline F pow (F x, float y) noexcept
        {
            // Subnormal x are scaled up first.
            const auto tiny = x < 0x1.0p-126f;
            F e, m;
            split (tiny ? x * 0x1.0p24f : x, e, m);
            e = tiny ? e - 24.0f : e;

            const auto yHigh = std::bit_cast<float> (std::bit_cast<std::uint32_t> (y) & 0xfffff000u);
            const auto yLow = y - yHigh;
            const auto whole = yHigh * e; // exact
            auto q = toFloat<F> (truncated (whole));
            q = q > whole ? q - 1.0f : q; // floor
            auto w = (whole - q) + (yLow * e + y * log2Near1 (m));
            const auto k = (w + roundingShift) - roundingShift;
            w -= k;
            q = smaller (q + k, 127.0f);
            const auto result = exp2Small (w) * wholePowerOfTwo (larger (q, -126.0f));
            return x > 0.0f ? result : splat<F> (0.0f);
        }
        /** f on a pair, worked out in four lanes: the compiler's code for pairs of floats is
            slower (its constants and divisions take detours through memory). */
        template <typename T, typename G>
        [[gnu::always_inline]] inline T inFourLanes (T x, G f) noexcept
        {
            if constexpr (std::is_same_v<T, StereoSample>)
            {
                const auto four = f (__builtin_shufflevector (x, x, 0, 1, 0, 1));
                return __builtin_shufflevector (four, four, 0, 1);
            }
            else
            {
                return f (x);
            }
        }
    } // namespace detail

    /** tanh x. */
    template <typename T>
    [[gnu::always_inline]] inline T tanh (T x) noexcept
    {
        if constexpr (reference)
            return detail::eachLane (x, [] (float v) { return std::tanh (v); });
        else
            return detail::inFourLanes (x, [] (auto v) { return detail::tanh (v); });
    }

    /** x^y for x >= 0 and 0 < y <= 1. */
    template <typename T>
    [[gnu::always_inline]] inline T pow (T x, float y) noexcept
    {
        if constexpr (reference)
            return detail::eachLane (x, [y] (float v) { return std::pow (v, y); });
        else
            return detail::inFourLanes (x, [y] (auto v) { return detail::pow (v, y); });
    }

    /** x^2.5 for x >= 0: x^2 sqrt x. */
    template <typename T>
    [[gnu::always_inline]] inline T powTwoAndAHalf (T x) noexcept
    {
        if constexpr (reference)
        {
            return detail::eachLane (x, [] (float v) { return std::pow (v, 2.5f); });
        }
        else
        {
            return detail::inFourLanes (x, [] (auto v) { return v * v * detail::squareRoot (v); });
        }
    }

    /** e^x. */
    [[gnu::always_inline]] inline float exp (float x) noexcept
    {
        if constexpr (reference)
            return std::exp (x);
        else
            return detail::exp (x);
    }

    /** log10 x for a positive normal x. */
    [[gnu::always_inline]] inline float log10 (float x) noexcept
    {
        if constexpr (reference)
        {
            return std::log10 (x);
        }
        else
        {
            float e, m;
            detail::split (x, e, m);
            return (e + detail::log2Near1 (m)) * 0.301029995664f;
        }
    }

    /** cos x for 0 <= x <= pi + 0.01, from the octant x lies in: exactly 1 at 0 and -1 at the
        float nearest pi, so that raised-cosine fades start and end on their values. */
    [[gnu::always_inline]] inline float cos (float x) noexcept
    {
        using namespace detail;
        if constexpr (reference)
            return std::cos (x);
        else if (x <= 0.785398163f)
            return cosOctant (x);
        else if (x <= 2.35619449f)
            return sinOctant ((halfPiHigh - x) + halfPiLow);
        else
            return -cosOctant ((piHigh - x) + piLow);
    }

    /** sin x for 0 <= x <= pi / 2 + 0.01: exactly 1 at the float nearest pi / 2. */
    [[gnu::always_inline]] inline float sin (float x) noexcept
    {
        using namespace detail;
        if constexpr (reference)
            return std::sin (x);
        else if (x <= 0.785398163f)
            return sinOctant (x);
        else
            return cosOctant ((halfPiHigh - x) + halfPiLow);
    }

    /** curve (x) for each of `count` stereo samples, two at a time as FourSamples. `curve` takes
        and gives a StereoSample and FourSamples alike, lane by lane. */
    template <typename Curve>
    [[gnu::always_inline]] inline void overStereo (StereoSample* x, int32_t count, Curve curve) noexcept
    {
        int32_t j = 0;
        for (; j + 2 <= count; j += 2)
        {
            FourSamples four;
            std::memcpy (&four, x + j, sizeof (four));
            four = curve (four);
            std::memcpy (x + j, &four, sizeof (four));
        }
        if (j < count)
            x[j] = curve (x[j]);
    }

} // namespace morvin::dsp::maths
