#include "measure/RealFft.h"

#include <cassert>
#include <cmath>
#include <utility>

// The butterflies run over many points side by side; built for AVX2 as well where the CPU has it.
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__) && defined (__linux__) && ! defined (__SANITIZE_THREAD__)
 #define ORVEL_FFT_TARGET_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define ORVEL_FFT_TARGET_CLONES
#endif

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // One radix-4 Stockham stage: n points left to combine in each of s interleaved transforms.
    // Point p of quarter r of transform q goes to y[q + s (4p + r)], turned by w^(p r); `count`
    // transforms side by side from q.
    inline void butterflies (const float* __restrict xr, const float* __restrict xi, float* __restrict yr, float* __restrict yi,
                             int n1, int s, int p, int count,
                             float w1r, float w1i, float w2r, float w2i, float w3r, float w3i) noexcept
    {
        const int stride = s * n1;
        const float* ar = xr + s * p; const float* ai = xi + s * p;
        const float* br = ar + stride; const float* bi = ai + stride;
        const float* cr = br + stride; const float* ci = bi + stride;
        const float* dr = cr + stride; const float* di = ci + stride;
        float* y0r = yr + 4 * s * p; float* y0i = yi + 4 * s * p;
        float* y1r = y0r + s; float* y1i = y0i + s;
        float* y2r = y1r + s; float* y2i = y1i + s;
        float* y3r = y2r + s; float* y3i = y2i + s;

        for (int q = 0; q < count; ++q)
        {
            const float apcR = ar[q] + cr[q], apcI = ai[q] + ci[q], amcR = ar[q] - cr[q], amcI = ai[q] - ci[q];
            const float bpdR = br[q] + dr[q], bpdI = bi[q] + di[q], bmdR = br[q] - dr[q], bmdI = bi[q] - di[q];

            y0r[q] = apcR + bpdR;
            y0i[q] = apcI + bpdI;

            const float t1r = amcR + bmdI, t1i = amcI - bmdR; // (a - c) - i (b - d)
            y1r[q] = t1r * w1r - t1i * w1i;
            y1i[q] = t1r * w1i + t1i * w1r;

            const float t2r = apcR - bpdR, t2i = apcI - bpdI;
            y2r[q] = t2r * w2r - t2i * w2i;
            y2i[q] = t2r * w2i + t2i * w2r;

            const float t3r = amcR - bmdI, t3i = amcI + bmdR; // (a - c) + i (b - d)
            y3r[q] = t3r * w3r - t3i * w3i;
            y3i[q] = t3r * w3i + t3i * w3r;
        }
    }

    // The first stage (s = 1), whose outputs lie four apart: the points side by side, eight at
    // a time, their results gathered and written out four by four.
    inline void firstButterflies (const float* __restrict xr, const float* __restrict xi, float* __restrict yr, float* __restrict yi,
                                  int n1, const float* w1r, const float* w1i, const float* w2r, const float* w2i,
                                  const float* w3r, const float* w3i) noexcept
    {
        constexpr int lanes = 8;
        for (int p0 = 0; p0 < n1; p0 += lanes)
        {
            float r[4][lanes], i[4][lanes];
            const int count = n1 - p0 < lanes ? n1 - p0 : lanes;
            for (int j = 0; j < lanes; ++j)
            {
                const int p = p0 + (j < count ? j : 0);
                const float apcR = xr[p] + xr[p + 2 * n1], apcI = xi[p] + xi[p + 2 * n1];
                const float amcR = xr[p] - xr[p + 2 * n1], amcI = xi[p] - xi[p + 2 * n1];
                const float bpdR = xr[p + n1] + xr[p + 3 * n1], bpdI = xi[p + n1] + xi[p + 3 * n1];
                const float bmdR = xr[p + n1] - xr[p + 3 * n1], bmdI = xi[p + n1] - xi[p + 3 * n1];
                r[0][j] = apcR + bpdR;
                i[0][j] = apcI + bpdI;
                const float t1r = amcR + bmdI, t1i = amcI - bmdR;
                r[1][j] = t1r * w1r[p] - t1i * w1i[p];
                i[1][j] = t1r * w1i[p] + t1i * w1r[p];
                const float t2r = apcR - bpdR, t2i = apcI - bpdI;
                r[2][j] = t2r * w2r[p] - t2i * w2i[p];
                i[2][j] = t2r * w2i[p] + t2i * w2r[p];
                const float t3r = amcR - bmdI, t3i = amcI + bmdR;
                r[3][j] = t3r * w3r[p] - t3i * w3i[p];
                i[3][j] = t3r * w3i[p] + t3i * w3r[p];
            }
            for (int j = 0; j < count; ++j)
                for (int k = 0; k < 4; ++k)
                {
                    yr[4 * (p0 + j) + k] = r[k][j];
                    yi[4 * (p0 + j) + k] = i[k][j];
                }
        }
    }

    ORVEL_FFT_TARGET_CLONES
    void stage (const float* __restrict xr, const float* __restrict xi, float* __restrict yr, float* __restrict yi, int n, int s,
                const float* wr, const float* wi) noexcept
    {
        const int n1 = n / 4;
        const float* w1r = wr; const float* w2r = wr + n1; const float* w3r = wr + 2 * n1;
        const float* w1i = wi; const float* w2i = wi + n1; const float* w3i = wi + 2 * n1;

        if (s == 1)
        {
            firstButterflies (xr, xi, yr, yi, n1, w1r, w1i, w2r, w2i, w3r, w3i);
            return;
        }

        for (int p = 0; p < n1; ++p)
            butterflies (xr, xi, yr, yi, n1, s, p, s, w1r[p], w1i[p], w2r[p], w2i[p], w3r[p], w3i[p]);
    }
}

RealFft::RealFft (int size)
    : half (size / 2)
{
    int n = half;
    while (n > 1 && n % 4 == 0)
        n /= 4;
    assert (size >= 8 && n == 1);

    for (n = half; n > 1; n /= 4)
    {
        const int n1 = n / 4;
        for (int power = 1; power <= 3; ++power)
            for (int p = 0; p < n1; ++p)
            {
                const double angle = -2.0 * pi * (double) (power * p) / (double) n;
                twiddleRe.push_back ((float) std::cos (angle));
                twiddleIm.push_back ((float) std::sin (angle));
            }
    }

    for (int k = 0; k <= half; ++k)
    {
        const double angle = -2.0 * pi * (double) k / (double) size;
        splitRe.push_back ((float) std::cos (angle));
        splitIm.push_back ((float) std::sin (angle));
    }

    for (auto* v : { &workRe, &workIm, &otherRe, &otherIm })
        v->assign ((size_t) half, 0.0f);
}

void RealFft::complexForward (float* re, float* im) noexcept
{
    float* xr = re; float* xi = im;
    float* yr = otherRe.data(); float* yi = otherIm.data();
    size_t twiddle = 0;
    for (int n = half, s = 1; n > 1; n /= 4, s *= 4)
    {
        stage (xr, xi, yr, yi, n, s, twiddleRe.data() + twiddle, twiddleIm.data() + twiddle);
        twiddle += (size_t) (3 * (n / 4));
        std::swap (xr, yr);
        std::swap (xi, yi);
    }

    if (xr != re)
        for (int k = 0; k < half; ++k)
        {
            re[k] = xr[k];
            im[k] = xi[k];
        }
}

void RealFft::forward (const float* in, float* re, float* im) noexcept
{
    // The even samples as the real parts, the odd ones as the imaginary.
    for (int k = 0; k < half; ++k)
    {
        workRe[(size_t) k] = in[2 * k];
        workIm[(size_t) k] = in[2 * k + 1];
    }
    complexForward (workRe.data(), workIm.data());

    // Apart again: E = (Z[k] + conj Z[N - k]) / 2, O = -i (Z[k] - conj Z[N - k]) / 2, X = E + w^k O.
    for (int k = 0; k <= half; ++k)
    {
        const int a = k == half ? 0 : k, b = k == 0 ? 0 : half - k;
        const float zr = workRe[(size_t) a], zi = workIm[(size_t) a];
        const float cr = workRe[(size_t) b], ci = -workIm[(size_t) b];
        const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
        const float orr = 0.5f * (zi - ci), oi = -0.5f * (zr - cr);
        const float wr = splitRe[(size_t) k], wi = splitIm[(size_t) k];
        re[k] = er + orr * wr - oi * wi;
        im[k] = ei + orr * wi + oi * wr;
    }
}

void RealFft::inverse (const float* re, const float* im, float* out) noexcept
{
    // Z[k] = E + i O with E = X[k] + conj X[N - k], O = (X[k] - conj X[N - k]) w^-k; the
    // inverse transform as the conjugate of the forward one of the conjugate.
    for (int k = 0; k < half; ++k)
    {
        const float xr = re[k], xi = k == 0 ? 0.0f : im[k];
        const float cr = re[half - k], ci = half - k == half ? 0.0f : -im[half - k];
        const float er = xr + cr, ei = xi + ci;
        const float dr = xr - cr, di = xi - ci;
        const float wr = splitRe[(size_t) k], wi = -splitIm[(size_t) k];
        const float orr = dr * wr - di * wi, oi = dr * wi + di * wr;
        workRe[(size_t) k] = er - oi;
        workIm[(size_t) k] = -(ei + orr);
    }
    complexForward (workRe.data(), workIm.data());

    for (int k = 0; k < half; ++k)
    {
        out[2 * k] = workRe[(size_t) k];
        out[2 * k + 1] = -workIm[(size_t) k];
    }
}
