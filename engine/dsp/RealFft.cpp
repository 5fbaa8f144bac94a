#include "engine/dsp/RealFft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace morvin::dsp
{

void RealFft::prepare (int32_t frameSize)
{
    n = frameSize;
    m = n / 2;

    swaps.clear();
    int32_t bits = 0;
    while ((1 << bits) < m)
        ++bits;
    for (int32_t i = 0; i < m; ++i)
    {
        int32_t r = 0;
        for (int32_t b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        if (i < r)
        {
            swaps.push_back (i);
            swaps.push_back (r);
        }
    }

    twiddleRe.assign (static_cast<std::size_t> (std::max (m - 1, 1)), 0.0f);
    twiddleIm.assign (twiddleRe.size(), 0.0f);
    for (int32_t half = 1; half < m; half *= 2)
        for (int32_t j = 0; j < half; ++j)
        {
            const auto angle = -std::numbers::pi * j / half;
            twiddleRe[static_cast<std::size_t> (half - 1 + j)] = static_cast<float> (std::cos (angle));
            twiddleIm[static_cast<std::size_t> (half - 1 + j)] = static_cast<float> (std::sin (angle));
        }

    packRe.assign (static_cast<std::size_t> (m) + 1, 0.0f);
    packIm.assign (packRe.size(), 0.0f);
    for (int32_t k = 0; k <= m; ++k)
    {
        const auto angle = -2.0 * std::numbers::pi * k / n;
        packRe[static_cast<std::size_t> (k)] = static_cast<float> (std::cos (angle));
        packIm[static_cast<std::size_t> (k)] = static_cast<float> (std::sin (angle));
    }

    workRe.assign (static_cast<std::size_t> (m), 0.0f);
    workIm.assign (static_cast<std::size_t> (m), 0.0f);
}

namespace
{
    FourSamples load (const float* p) noexcept
    {
        FourSamples v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    void store (float* p, FourSamples v) noexcept { std::memcpy (p, &v, sizeof (v)); }

    FourSamples reversed (FourSamples v) noexcept { return __builtin_shuffle (v, FourLaneMask { 3, 2, 1, 0 }); }
}

void RealFft::transform (float* re, float* im) noexcept
{
    for (std::size_t p = 0; p < swaps.size(); p += 2)
    {
        const auto i = swaps[p], r = swaps[p + 1];
        std::swap (re[i], re[r]);
        std::swap (im[i], im[r]);
    }

    // Spans 2 and 4 together: one radix-4 butterfly per four points (twiddles 1 and -i).
    for (int32_t b = 0; b + 3 < m; b += 4)
    {
        const auto ar = re[b] + re[b + 1], ai = im[b] + im[b + 1];
        const auto br = re[b] - re[b + 1], bi = im[b] - im[b + 1];
        const auto cr = re[b + 2] + re[b + 3], ci = im[b + 2] + im[b + 3];
        const auto dr = re[b + 2] - re[b + 3], di = im[b + 2] - im[b + 3];
        re[b] = ar + cr;
        im[b] = ai + ci;
        re[b + 2] = ar - cr;
        im[b + 2] = ai - ci;
        // d times -i is (di, -dr).
        re[b + 1] = br + di;
        im[b + 1] = bi - dr;
        re[b + 3] = br - di;
        im[b + 3] = bi + dr;
    }

    // Then two spans at a time (h and 2h), four lanes of j at a time: the points j, j + h,
    // j + 2h and j + 3h of each block of 4h pass both stages in registers. The second stage's
    // twiddle for j + h is -i times the one for j.
    int32_t half = 4;
    for (; 4 * half <= m; half *= 4)
    {
        const auto* w1r = twiddleRe.data() + (half - 1);
        const auto* w1i = twiddleIm.data() + (half - 1);
        const auto* w2r = twiddleRe.data() + (2 * half - 1);
        const auto* w2i = twiddleIm.data() + (2 * half - 1);
        for (int32_t b = 0; b < m; b += 4 * half)
        {
            for (int32_t j = 0; j < half; j += 4)
            {
                const auto p0 = b + j, p1 = p0 + half, p2 = p1 + half, p3 = p2 + half;
                const auto xr = load (w1r + j), xi = load (w1i + j);
                const auto ar = load (re + p0), ai = load (im + p0);
                const auto br0 = load (re + p1), bi0 = load (im + p1);
                const auto cr0 = load (re + p2), ci0 = load (im + p2);
                const auto dr0 = load (re + p3), di0 = load (im + p3);
                const auto br = xr * br0 - xi * bi0, bi = xr * bi0 + xi * br0;
                const auto dr = xr * dr0 - xi * di0, di = xr * di0 + xi * dr0;
                const auto a1r = ar + br, a1i = ai + bi, b1r = ar - br, b1i = ai - bi;
                const auto c1r = cr0 + dr, c1i = ci0 + di, d1r = cr0 - dr, d1i = ci0 - di;
                const auto yr = load (w2r + j), yi = load (w2i + j);
                const auto cr = yr * c1r - yi * c1i, ci = yr * c1i + yi * c1r;
                // (-i y) d = (yi d_r + yr d_i, yi d_i - yr d_r)
                const auto er = yi * d1r + yr * d1i, ei = yi * d1i - yr * d1r;
                store (re + p0, a1r + cr);
                store (im + p0, a1i + ci);
                store (re + p2, a1r - cr);
                store (im + p2, a1i - ci);
                store (re + p1, b1r + er);
                store (im + p1, b1i + ei);
                store (re + p3, b1r - er);
                store (im + p3, b1i - ei);
            }
        }
    }

    // A last single stage where the spans do not pair up.
    for (; half < m; half *= 2)
    {
        const auto* wr = twiddleRe.data() + (half - 1);
        const auto* wi = twiddleIm.data() + (half - 1);
        for (int32_t b = 0; b < m; b += 2 * half)
        {
            for (int32_t j = 0; j < half; j += 4)
            {
                const auto p0 = b + j, p1 = p0 + half;
                const auto xr = load (wr + j), xi = load (wi + j);
                const auto vr = load (re + p1), vi = load (im + p1);
                const auto tr = xr * vr - xi * vi, ti = xr * vi + xi * vr;
                const auto ur = load (re + p0), ui = load (im + p0);
                store (re + p1, ur - tr);
                store (im + p1, ui - ti);
                store (re + p0, ur + tr);
                store (im + p0, ui + ti);
            }
        }
    }
}

void RealFft::forward (const float* frame, float* re, float* im) noexcept
{
    auto* zr = workRe.data();
    auto* zi = workIm.data();
    for (int32_t j = 0; j < m; ++j)
    {
        zr[j] = frame[2 * j];
        zi[j] = frame[2 * j + 1];
    }
    transform (zr, zi);

    // X[k] = E[k] + W^k O[k], with E[k] = (Z[k] + conj Z[m - k]) / 2 the transform of the even
    // samples, O[k] = (Z[k] - conj Z[m - k]) / 2i that of the odd ones, W = e^(-2 pi i / n).
    // As E and O are transforms of real samples and W^(m - k) = -conj W^k, the same terms give
    // X[m - k] = conj (E[k] - W^k O[k]): bins k and m - k are made together, four pairs at a time.
    const auto half = m / 2;
    const auto pair = [&] (auto zkr, auto zki, auto zjr, auto zji, auto wr, auto wi, auto& xkr, auto& xki, auto& xjr, auto& xji)
    {
        const auto er = 0.5f * (zkr + zjr), ei = 0.5f * (zki - zji);
        const auto orr = 0.5f * (zki + zji), oi = -0.5f * (zkr - zjr);
        const auto tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
        xkr = er + tr;
        xki = ei + ti;
        xjr = er - tr;
        xji = ti - ei;
    };
    int32_t k = 1;
    for (; k + 3 < half; k += 4)
    {
        const auto j = m - k - 3;
        FourSamples xkr, xki, xjr, xji;
        pair (load (zr + k), load (zi + k), reversed (load (zr + j)), reversed (load (zi + j)),
              load (packRe.data() + k), load (packIm.data() + k), xkr, xki, xjr, xji);
        store (re + k, xkr);
        store (im + k, xki);
        store (re + j, reversed (xjr));
        store (im + j, reversed (xji));
    }
    for (; k < half; ++k)
        pair (zr[k], zi[k], zr[m - k], zi[m - k], packRe[static_cast<std::size_t> (k)], packIm[static_cast<std::size_t> (k)],
              re[k], im[k], re[m - k], im[m - k]);

    // Bins 0 and m from Z[0] (E and O real there, W^m = -1); bin m / 2 is conj Z[m / 2].
    re[0] = zr[0] + zi[0];
    im[0] = 0.0f;
    re[m] = zr[0] - zi[0];
    im[m] = 0.0f;
    re[half] = zr[half];
    im[half] = -zi[half];
}

void RealFft::inverse (const float* re, const float* im, float* frame) noexcept
{
    auto* zr = workRe.data();
    auto* zi = workIm.data();

    // The steps of forward() backwards: 2 E[k] = X[k] + conj X[m - k], 2 O[k] = (X[k] -
    // conj X[m - k]) W^-k, Z[k] = E[k] + i O[k] and Z[m - k] = conj E[k] + i conj O[k] (all
    // doubled, so that the result is n x), four pairs at a time.
    const auto half = m / 2;
    const auto pair = [&] (auto xkr, auto xki, auto xjr, auto xji, auto wr, auto wi, auto& zkr, auto& zki, auto& zjr, auto& zji)
    {
        const auto er = xkr + xjr, ei = xki - xji;
        const auto dr = xkr - xjr, di = xki + xji;
        const auto orr = dr * wr + di * wi, oi = di * wr - dr * wi;
        zkr = er - oi;
        zki = ei + orr;
        zjr = er + oi;
        zji = orr - ei;
    };
    int32_t k = 1;
    for (; k + 3 < half; k += 4)
    {
        const auto j = m - k - 3;
        FourSamples zkr, zki, zjr, zji;
        pair (load (re + k), load (im + k), reversed (load (re + j)), reversed (load (im + j)),
              load (packRe.data() + k), load (packIm.data() + k), zkr, zki, zjr, zji);
        store (zr + k, zkr);
        store (zi + k, zki);
        store (zr + j, reversed (zjr));
        store (zi + j, reversed (zji));
    }
    for (; k < half; ++k)
        pair (re[k], im[k], re[m - k], im[m - k], packRe[static_cast<std::size_t> (k)], packIm[static_cast<std::size_t> (k)],
              zr[k], zi[k], zr[m - k], zi[m - k]);

    // Z[0] from the real bins 0 and m; Z[m / 2] is 2 conj X[m / 2].
    zr[0] = re[0] + re[m];
    zi[0] = re[0] - re[m];
    zr[half] = 2.0f * re[half];
    zi[half] = -2.0f * im[half];

    // The inverse transform is the forward one with real and imaginary parts exchanged.
    transform (zi, zr);
    for (int32_t j = 0; j < m; ++j)
    {
        frame[2 * j] = zr[j];
        frame[2 * j + 1] = zi[j];
    }
}

} // namespace morvin::dsp
