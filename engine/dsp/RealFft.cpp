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

        // Bit-reversed order puts the points r, r + m / 2, r + m / 4 and r + 3m / 4 side by side,
        // at 4 x (r reversed in the bits below m / 4), for every r below m / 4.
        blockStarts.assign (static_cast<std::size_t> (m / 4), 0);
        int32_t bits = 0;
        while ((4 << bits) < m)
            ++bits;
        for (int32_t r = 0; r < m / 4; ++r)
        {
            int32_t reversed = 0;
            for (int32_t b = 0; b < bits; ++b)
                reversed |= ((r >> b) & 1) << (bits - 1 - b);
            blockStarts[static_cast<std::size_t> (r)] = 4 * reversed;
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
        FourSamples reversed (FourSamples v) noexcept { return __builtin_shuffle (v, FourLaneMask { 3, 2, 1, 0 }); }

        /** Four complex points stored as (re, im) pairs from p on, into their real and imaginary parts. */
        void deinterleave (const float* p, FourSamples& re, FourSamples& im) noexcept
        {
            const auto low = load (p), high = load (p + 4);
            re = __builtin_shuffle (low, high, FourLaneMask { 0, 2, 4, 6 });
            im = __builtin_shuffle (low, high, FourLaneMask { 1, 3, 5, 7 });
        }

        /** The other way: four complex points stored as (re, im) pairs from p on. */
        void interleave (float* p, FourSamples re, FourSamples im) noexcept
        {
            store (p, __builtin_shuffle (re, im, FourLaneMask { 0, 4, 1, 5 }));
            store (p + 4, __builtin_shuffle (re, im, FourLaneMask { 2, 6, 3, 7 }));
        }

        /** The 4 x 4 matrix of rows a, b, c and d transposed in place. */
        void transpose (FourSamples& a, FourSamples& b, FourSamples& c, FourSamples& d) noexcept
        {
            const auto t0 = __builtin_shuffle (a, b, FourLaneMask { 0, 4, 1, 5 });
            const auto t1 = __builtin_shuffle (a, b, FourLaneMask { 2, 6, 3, 7 });
            const auto t2 = __builtin_shuffle (c, d, FourLaneMask { 0, 4, 1, 5 });
            const auto t3 = __builtin_shuffle (c, d, FourLaneMask { 2, 6, 3, 7 });
            a = __builtin_shuffle (t0, t2, FourLaneMask { 0, 1, 4, 5 });
            b = __builtin_shuffle (t0, t2, FourLaneMask { 2, 3, 6, 7 });
            c = __builtin_shuffle (t1, t3, FourLaneMask { 0, 1, 4, 5 });
            d = __builtin_shuffle (t1, t3, FourLaneMask { 2, 3, 6, 7 });
        }
    }

    void RealFft::stagesForward (float* re, float* im) const noexcept
    {
        // Two spans at a time (h and 2h), four lanes of j at a time: the points j, j + h, j + 2h
        // and j + 3h of each block of 4h pass both stages in registers. The second stage's twiddle
        // for j + h is -i times the one for j.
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

    void RealFft::stagesBackward (float* re, float* im) const noexcept
    {
        // The butterflies of stagesForward() undone, last stage first, each without its halving:
        // (u + w v, u - w v) gives back (2u, 2 conj(w) v), so that the whole is the transform with
        // e^+i, unscaled.
        int32_t pairedUpTo = 4;
        while (4 * pairedUpTo <= m)
            pairedUpTo *= 4;

        for (auto half = m / 2; half >= pairedUpTo; half /= 2)
        {
            const auto* wr = twiddleRe.data() + (half - 1);
            const auto* wi = twiddleIm.data() + (half - 1);
            for (int32_t b = 0; b < m; b += 2 * half)
            {
                for (int32_t j = 0; j < half; j += 4)
                {
                    const auto p0 = b + j, p1 = p0 + half;
                    const auto xr = load (wr + j), xi = load (wi + j);
                    const auto ur = load (re + p0), ui = load (im + p0);
                    const auto vr = load (re + p1), vi = load (im + p1);
                    const auto dr = ur - vr, di = ui - vi;
                    store (re + p0, ur + vr);
                    store (im + p0, ui + vi);
                    store (re + p1, xr * dr + xi * di);
                    store (im + p1, xr * di - xi * dr);
                }
            }
        }

        for (auto half = pairedUpTo / 4; half >= 4; half /= 4)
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
                    const auto q0r = load (re + p0), q0i = load (im + p0);
                    const auto q1r = load (re + p1), q1i = load (im + p1);
                    const auto q2r = load (re + p2), q2i = load (im + p2);
                    const auto q3r = load (re + p3), q3i = load (im + p3);
                    const auto yr = load (w2r + j), yi = load (w2i + j);
                    // The second stage: a1 = q0 + q2, c1 = conj(y) (q0 - q2), b1 = q1 + q3,
                    // d1 = conj(-i y) (q1 - q3) = (yi + i yr) (q1 - q3).
                    const auto a1r = q0r + q2r, a1i = q0i + q2i;
                    const auto sr = q0r - q2r, si = q0i - q2i;
                    const auto c1r = yr * sr + yi * si, c1i = yr * si - yi * sr;
                    const auto b1r = q1r + q3r, b1i = q1i + q3i;
                    const auto tr = q1r - q3r, ti = q1i - q3i;
                    const auto d1r = yi * tr - yr * ti, d1i = yi * ti + yr * tr;
                    // The first: (a1 + b1, conj(x) (a1 - b1)) and (c1 + d1, conj(x) (c1 - d1)).
                    const auto xr = load (w1r + j), xi = load (w1i + j);
                    const auto er = a1r - b1r, ei = a1i - b1i;
                    const auto fr = c1r - d1r, fi = c1i - d1i;
                    store (re + p0, a1r + b1r);
                    store (im + p0, a1i + b1i);
                    store (re + p1, xr * er + xi * ei);
                    store (im + p1, xr * ei - xi * er);
                    store (re + p2, c1r + d1r);
                    store (im + p2, c1i + d1i);
                    store (re + p3, xr * fr + xi * fi);
                    store (im + p3, xr * fi - xi * fr);
                }
            }
        }
    }

    void RealFft::forward (const float* frame, float* re, float* im) noexcept
    {
        // The samples packed as complex points z[j] = x[2j] + i x[2j + 1] go straight into
        // bit-reversed order through the first two stages (spans 2 and 4: one radix-4 butterfly,
        // twiddles 1 and -i, per block of four), four blocks at a time; then the other stages.
        auto* zr = workRe.data();
        auto* zi = workIm.data();
        const auto quarter = m / 4;
        const auto butterfly = [] (auto z0r, auto z0i, auto z1r, auto z1i, auto z2r, auto z2i, auto z3r, auto z3i,
                                   auto& o0r, auto& o0i, auto& o1r, auto& o1i, auto& o2r, auto& o2i, auto& o3r, auto& o3i) {
            const auto ar = z0r + z1r, ai = z0i + z1i;
            const auto br = z0r - z1r, bi = z0i - z1i;
            const auto cr = z2r + z3r, ci = z2i + z3i;
            const auto dr = z2r - z3r, di = z2i - z3i;
            o0r = ar + cr;
            o0i = ai + ci;
            o2r = ar - cr;
            o2i = ai - ci;
            // d times -i is (di, -dr).
            o1r = br + di;
            o1i = bi - dr;
            o3r = br - di;
            o3i = bi + dr;
        };
        int32_t r = 0;
        for (; r + 3 < quarter; r += 4)
        {
            FourSamples z0r, z0i, z1r, z1i, z2r, z2i, z3r, z3i;
            deinterleave (frame + 2 * r, z0r, z0i);
            deinterleave (frame + 2 * (r + 2 * quarter), z1r, z1i);
            deinterleave (frame + 2 * (r + quarter), z2r, z2i);
            deinterleave (frame + 2 * (r + 3 * quarter), z3r, z3i);
            FourSamples o0r, o0i, o1r, o1i, o2r, o2i, o3r, o3i;
            butterfly (z0r, z0i, z1r, z1i, z2r, z2i, z3r, z3i, o0r, o0i, o1r, o1i, o2r, o2i, o3r, o3i);
            transpose (o0r, o1r, o2r, o3r);
            transpose (o0i, o1i, o2i, o3i);
            const FourSamples rowsRe[] = { o0r, o1r, o2r, o3r }, rowsIm[] = { o0i, o1i, o2i, o3i };
            for (int32_t lane = 0; lane < 4; ++lane)
            {
                const auto b = blockStarts[static_cast<std::size_t> (r + lane)];
                store (zr + b, rowsRe[lane]);
                store (zi + b, rowsIm[lane]);
            }
        }
        for (; r < quarter; ++r)
        {
            const auto b = blockStarts[static_cast<std::size_t> (r)];
            const auto* z0 = frame + 2 * r;
            const auto* z1 = frame + 2 * (r + 2 * quarter);
            const auto* z2 = frame + 2 * (r + quarter);
            const auto* z3 = frame + 2 * (r + 3 * quarter);
            butterfly (z0[0], z0[1], z1[0], z1[1], z2[0], z2[1], z3[0], z3[1],
                       zr[b], zi[b], zr[b + 1], zi[b + 1], zr[b + 2], zi[b + 2], zr[b + 3], zi[b + 3]);
        }
        stagesForward (zr, zi);

        // X[k] = E[k] + W^k O[k], with E[k] = (Z[k] + conj Z[m - k]) / 2 the transform of the even
        // samples, O[k] = (Z[k] - conj Z[m - k]) / 2i that of the odd ones, W = e^(-2 pi i / n).
        // As E and O are transforms of real samples and W^(m - k) = -conj W^k, the same terms give
        // X[m - k] = conj (E[k] - W^k O[k]): bins k and m - k are made together, four pairs at a time.
        const auto half = m / 2;
        const auto pair = [&] (auto zkr, auto zki, auto zjr, auto zji, auto wr, auto wi, auto& xkr, auto& xki, auto& xjr, auto& xji) {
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
        const auto pair = [&] (auto xkr, auto xki, auto xjr, auto xji, auto wr, auto wi, auto& zkr, auto& zki, auto& zjr, auto& zji) {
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

        // The other stages undone, then the first two (spans 4 and 2) four blocks at a time, the
        // points leaving bit-reversed order straight into the frame's even and odd samples.
        stagesBackward (zr, zi);
        const auto quarter = m / 4;
        const auto butterfly = [] (auto q0r, auto q0i, auto q1r, auto q1i, auto q2r, auto q2i, auto q3r, auto q3i,
                                   auto& z0r, auto& z0i, auto& z1r, auto& z1i, auto& z2r, auto& z2i, auto& z3r, auto& z3i) {
            const auto ar = q0r + q2r, ai = q0i + q2i;
            const auto cr = q0r - q2r, ci = q0i - q2i;
            const auto br = q1r + q3r, bi = q1i + q3i;
            // (q1 - q3) is -2i d: d is i (q1 - q3) / 2, here doubled.
            const auto dr = q3i - q1i, di = q1r - q3r;
            z0r = ar + br;
            z0i = ai + bi;
            z1r = ar - br;
            z1i = ai - bi;
            z2r = cr + dr;
            z2i = ci + di;
            z3r = cr - dr;
            z3i = ci - di;
        };
        int32_t r = 0;
        for (; r + 3 < quarter; r += 4)
        {
            FourSamples q0r, q0i, q1r, q1i, q2r, q2i, q3r, q3i;
            FourSamples* rowsRe[] = { &q0r, &q1r, &q2r, &q3r };
            FourSamples* rowsIm[] = { &q0i, &q1i, &q2i, &q3i };
            for (int32_t lane = 0; lane < 4; ++lane)
            {
                const auto b = blockStarts[static_cast<std::size_t> (r + lane)];
                *rowsRe[lane] = load (zr + b);
                *rowsIm[lane] = load (zi + b);
            }
            transpose (q0r, q1r, q2r, q3r);
            transpose (q0i, q1i, q2i, q3i);
            FourSamples z0r, z0i, z1r, z1i, z2r, z2i, z3r, z3i;
            butterfly (q0r, q0i, q1r, q1i, q2r, q2i, q3r, q3i, z0r, z0i, z1r, z1i, z2r, z2i, z3r, z3i);
            interleave (frame + 2 * r, z0r, z0i);
            interleave (frame + 2 * (r + 2 * quarter), z1r, z1i);
            interleave (frame + 2 * (r + quarter), z2r, z2i);
            interleave (frame + 2 * (r + 3 * quarter), z3r, z3i);
        }
        for (; r < quarter; ++r)
        {
            const auto b = blockStarts[static_cast<std::size_t> (r)];
            auto* z0 = frame + 2 * r;
            auto* z1 = frame + 2 * (r + 2 * quarter);
            auto* z2 = frame + 2 * (r + quarter);
            auto* z3 = frame + 2 * (r + 3 * quarter);
            butterfly (zr[b], zi[b], zr[b + 1], zi[b + 1], zr[b + 2], zi[b + 2], zr[b + 3], zi[b + 3],
                       z0[0], z0[1], z1[0], z1[1], z2[0], z2[1], z3[0], z3[1]);
        }
    }

} // namespace morvin::dsp
