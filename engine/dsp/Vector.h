#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace morvin::dsp
{

    /** The echo's two sides side by side in one SIMD register (GCC's vector extension): every
        arithmetic operator and comparison works on both lanes at once and gives, lane by lane,
        exactly what the same expression gives on two floats. Lane 0 is the left side. */
    using StereoSample = float __attribute__ ((vector_size (8)));
    /** The same for doubles, for the few stereo quantities kept in double precision. */
    using StereoDouble = double __attribute__ ((vector_size (16)));
    using StereoBits = std::uint32_t __attribute__ ((vector_size (8)));
    using StereoLaneMask = std::int32_t __attribute__ ((vector_size (8))); // comparisons of StereoSample
    /** Four lanes: two stereo samples side by side, for work that runs over a whole block. */
    using FourSamples = float __attribute__ ((vector_size (16)));
    using FourBits = std::uint32_t __attribute__ ((vector_size (16)));
    using FourLaneMask = std::int32_t __attribute__ ((vector_size (16)));

    inline StereoSample stereo (float left, float right) noexcept { return StereoSample { left, right }; }
    inline StereoSample stereo (float both) noexcept { return StereoSample { both, both }; }

    /** Four floats from memory of any alignment, and back. */
    inline FourSamples load (const float* p) noexcept
    {
        FourSamples v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }
    inline void store (float* p, FourSamples v) noexcept { std::memcpy (p, &v, sizeof (v)); }

    /** |x| lane by lane (the sign bit cleared, as std::fabs does). */
    inline float absolute (float x) noexcept { return std::fabs (x); }
    inline StereoSample absolute (StereoSample x) noexcept
    {
        return reinterpret_cast<StereoSample> (reinterpret_cast<StereoBits> (x) & 0x7fffffffu);
    }
    inline FourSamples absolute (FourSamples x) noexcept
    {
        return reinterpret_cast<FourSamples> (reinterpret_cast<FourBits> (x) & 0x7fffffffu);
    }

    /** `magnitude` with the sign of `sign`, lane by lane (std::copysign). */
    inline float withSign (float magnitude, float sign) noexcept { return std::copysign (magnitude, sign); }
    inline StereoSample withSign (StereoSample magnitude, StereoSample sign) noexcept
    {
        const auto bits = (reinterpret_cast<StereoBits> (magnitude) & 0x7fffffffu) | (reinterpret_cast<StereoBits> (sign) & 0x80000000u);
        return reinterpret_cast<StereoSample> (bits);
    }

    /** Towards zero, to a whole number, lane by lane. */
    inline float truncate (float x) noexcept { return std::trunc (x); }
    inline StereoSample truncate (StereoSample x) noexcept { return StereoSample { std::trunc (x[0]), std::trunc (x[1]) }; }

    /** True when `condition` holds in any lane. */
    inline bool anyLane (bool condition) noexcept { return condition; }
    inline bool anyLane (StereoLaneMask condition) noexcept { return (condition[0] | condition[1]) != 0; }

    /** x where `condition` holds, otherwise y, lane by lane. */
    inline float choose (bool condition, float x, float y) noexcept { return condition ? x : y; }
    inline StereoSample choose (StereoLaneMask condition, StereoSample x, StereoSample y) noexcept { return condition ? x : y; }

} // namespace morvin::dsp
