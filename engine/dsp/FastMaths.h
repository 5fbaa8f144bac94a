#pragma once

#include "engine/dsp/Vector.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <type_traits>

/** The per-sample transcendental functions of the echo, for one float or a stereo pair.

    Each takes and returns single precision, as the loop computes, and works inside in double
    precision with plain arithmetic (range reduction and a polynomial, no table, no branch):
    the result is within about 1e-10 of the exact value before it is rounded to float, so it is
    the correctly rounded float nearly always and never more than one float step off. Both
    lanes of a pair are worked out at once, in the time of one.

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
    template <typename D> struct BitsFor;
    template <> struct BitsFor<double> { using type = std::uint64_t; };
    template <> struct BitsFor<StereoDouble> { using type = StereoDoubleBits; };
    template <typename D> using Bits = typename BitsFor<D>::type;

    template <typename D> Bits<D> bitsOf (D x) noexcept { return std::bit_cast<Bits<D>> (x); }
    template <typename D> D fromBits (Bits<D> b) noexcept { return std::bit_cast<D> (b); }
    template <typename D> D splat (double x) noexcept { return D {} + x; }

    inline double widen (float x) noexcept { return static_cast<double> (x); }
    inline StereoDouble widen (StereoSample x) noexcept { return __builtin_convertvector (x, StereoDouble); }
    inline float narrow (double x) noexcept { return static_cast<float> (x); }
    inline StereoSample narrow (StereoDouble x) noexcept { return __builtin_convertvector (x, StereoSample); }

    /** Lane by lane through a C library function: the reference forms. */
    template <typename F> float eachLane (float x, F f) noexcept { return f (x); }
    template <typename F> StereoSample eachLane (StereoSample x, F f) noexcept { return StereoSample { f (x[0]), f (x[1]) }; }

    inline double squareRoot (double x) noexcept { return std::sqrt (x); }
    inline StereoDouble squareRoot (StereoDouble x) noexcept
    {
#if defined(__SSE2__)
        return __builtin_ia32_sqrtpd (x);
#else
        return StereoDouble { std::sqrt (x[0]), std::sqrt (x[1]) };
#endif
    }

    constexpr std::uint64_t signBit = 0x8000000000000000u;
    constexpr double ln2High = 0x1.62e42feep-1;          // ln 2 in its leading 32 bits: n ln2High is exact
    constexpr double ln2Low = 0x1.a39ef35793c76p-33;     // the rest of ln 2
    constexpr double roundingShift = 0x1.8p52;           // x + this - this rounds x to a whole number
    constexpr double twoTo52 = 0x1.0p52;

    template <typename D> D absolute (D x) noexcept { return fromBits<D> (bitsOf (x) & ~signBit); }
    template <typename D> D withSignOf (D magnitude, D sign) noexcept { return fromBits<D> (bitsOf (magnitude) | (bitsOf (sign) & signBit)); }
    template <typename D> D smaller (D x, double limit) noexcept { return x < limit ? x : splat<D> (limit); }
    template <typename D> D larger (D x, double limit) noexcept { return x > limit ? x : splat<D> (limit); }

    /** 2^n for a whole number n in [-1022, 1023], built in the exponent bits. */
    template <typename D> D wholePowerOfTwo (D n) noexcept
    {
        const auto k = bitsOf (n + roundingShift) - bitsOf (splat<D> (roundingShift));
        return fromBits<D> ((k + 1023u) << 52);
    }

    /** e^x for |x| <= 700: x = n ln 2 + r with |r| <= ln 2 / 2, e^r from its Taylor series to
        r^9 (the next term is below 1e-11 of it), summed in Estrin's order so that the terms
        need not wait for one another. */
    template <typename D>
    [[gnu::always_inline]] inline D exp (D x) noexcept
    {
        x = larger (smaller (x, 700.0), -700.0);
        const auto n = (x * std::numbers::log2e + roundingShift) - roundingShift;
        const auto r = (x - n * ln2High) - n * ln2Low;
        const auto r2 = r * r;
        const auto r4 = r2 * r2;
        const auto low = (1.0 + r) + r2 * (1.0 / 2.0 + r * (1.0 / 6.0));
        const auto middle = (1.0 / 24.0 + r * (1.0 / 120.0)) + r2 * (1.0 / 720.0 + r * (1.0 / 5040.0));
        const auto high = 1.0 / 40320.0 + r * (1.0 / 362880.0);
        return (low + r4 * (middle + r4 * high)) * wholePowerOfTwo (n);
    }

    /** ln x for a positive normal x: x = 2^e m with sqrt(1/2) <= m < sqrt 2, and
        ln m = 2 atanh(s) with s = (m - 1) / (m + 1), |s| <= 0.1716, from its series to s^13. */
    template <typename D>
    [[gnu::always_inline]] inline D log (D x) noexcept
    {
        const auto bits = bitsOf (x);
        const auto biased = fromBits<D> ((bits >> 52) | bitsOf (splat<D> (twoTo52))) - twoTo52;
        auto m = fromBits<D> ((bits & 0x000fffffffffffffu) | 0x3ff0000000000000u);
        const auto high = m > std::numbers::sqrt2;
        m = high ? m * 0.5 : m;
        const auto e = (high ? biased + 1.0 : biased) - 1023.0;
        const auto s = (m - 1.0) / (m + 1.0);
        const auto z = s * s;
        const auto z2 = z * z;
        const auto z4 = z2 * z2;
        const auto p = ((1.0 + z * (1.0 / 3.0)) + z2 * (1.0 / 5.0 + z * (1.0 / 7.0)))
                       + z4 * ((1.0 / 9.0 + z * (1.0 / 11.0)) + z2 * (1.0 / 13.0));
        return e * ln2High + (e * ln2Low + 2.0 * s * p);
    }

    /** sin t for |t| <= pi / 2 + 0.01, from its Taylor series to t^15 (error below 7e-12). */
    template <typename D>
    [[gnu::always_inline]] inline D sinSmall (D t) noexcept
    {
        const auto z = t * t;
        const auto z2 = z * z;
        const auto z4 = z2 * z2;
        const auto p = ((-1.0 / 6.0 + z * (1.0 / 120.0)) + z2 * (-1.0 / 5040.0 + z * (1.0 / 362880.0)))
                       + z4 * ((-1.0 / 39916800.0 + z * (1.0 / 6227020800.0)) + z2 * (-1.0 / 1307674368000.0));
        return t + t * z * p;
    }

    /** tanh x: 1 - 2 / (e^2|x| + 1) with the sign of x; below 1e-4, x (1 - x^2 / 3). */
    template <typename D>
    [[gnu::always_inline]] inline D tanh (D x) noexcept
    {
        const auto a = absolute (x);
        const auto e = exp (2.0 * smaller (a, 20.0));
        const auto t = 1.0 - 2.0 / (e + 1.0);
        return withSignOf (a < 1.0e-4 ? a * (1.0 - a * a * (1.0 / 3.0)) : t, x);
    }
} // namespace detail

/** tanh x. */
template <typename T>
[[gnu::always_inline]] inline T tanh (T x) noexcept
{
    if constexpr (reference)
        return detail::eachLane (x, [] (float v) { return std::tanh (v); });
    else
        return detail::narrow (detail::tanh (detail::widen (x)));
}

/** x^y for x >= 0 and y > 0. */
template <typename T>
[[gnu::always_inline]] inline T pow (T x, float y) noexcept
{
    if constexpr (reference)
    {
        return detail::eachLane (x, [y] (float v) { return std::pow (v, y); });
    }
    else
    {
        const auto w = detail::widen (x);
        const auto positive = w > 0.0;
        const auto p = detail::exp (static_cast<double> (y) * detail::log (positive ? w : w + 1.0));
        return detail::narrow (positive ? p : w * 0.0);
    }
}

/** x^2.5 for x >= 0: x^2 sqrt x, exact in double before the rounding. */
template <typename T>
[[gnu::always_inline]] inline T powTwoAndAHalf (T x) noexcept
{
    if constexpr (reference)
    {
        return detail::eachLane (x, [] (float v) { return std::pow (v, 2.5f); });
    }
    else
    {
        const auto w = detail::widen (x);
        return detail::narrow (w * w * detail::squareRoot (w));
    }
}

/** e^x. */
[[gnu::always_inline]] inline float exp (float x) noexcept
{
    if constexpr (reference)
        return std::exp (x);
    else
        return detail::narrow (detail::exp (detail::widen (x)));
}

/** log10 x for x > 0. */
[[gnu::always_inline]] inline float log10 (float x) noexcept
{
    if constexpr (reference)
        return std::log10 (x);
    else
        return detail::narrow (detail::log (detail::widen (x)) * (1.0 / std::numbers::ln10));
}

/** cos x for 0 <= x <= pi + 0.01 (as sin (pi / 2 - x)). */
[[gnu::always_inline]] inline float cos (float x) noexcept
{
    if constexpr (reference)
        return std::cos (x);
    else
        return detail::narrow (detail::sinSmall (std::numbers::pi / 2.0 - detail::widen (x)));
}

/** sin x for |x| <= pi / 2 + 0.01. */
[[gnu::always_inline]] inline float sin (float x) noexcept
{
    if constexpr (reference)
        return std::sin (x);
    else
        return detail::narrow (detail::sinSmall (detail::widen (x)));
}

} // namespace morvin::dsp::maths
