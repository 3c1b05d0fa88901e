#include "measure/Reconstruction.h"

#include "measure/SimdLanes.h"
#include "measure/TruePeak.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

// The sums run over many intervals side by side, which vectorises without reordering any sum.
// Built for AVX2 as well where the CPU has it.
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__) && defined (__linux__) && ! defined (__SANITIZE_THREAD__)
 #define ORVEL_RECONSTRUCTION_TARGET_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define ORVEL_RECONSTRUCTION_TARGET_CLONES
#endif

namespace reconstruction
{
    namespace
    {
        using simd::Lanes;
        using simd::load;
        using simd::store;

        constexpr float refineAbove = 0.97f;

        // At twice the rate the signal fills only half the band: a short sinc reconstructs it to
        // within a few thousandths of a dB. [phase 1 to 3][2 × quarterHalf]. Made when the
        // library loads, so that the audio thread's first use allocates nothing.
        std::vector<float> makeQuarterTaps()
        {
            std::vector<float> all;
            for (int phase = 1; phase < 4; ++phase)
            {
                const auto p = normalisedPhase (quarterHalf, 4, phase, 6.0);
                all.insert (all.end(), p.begin(), p.end());
            }
            return all;
        }

        const std::vector<float> quarterTaps = makeQuarterTaps();

        // `Blocks` sums of eight side by side: independent chains, so that the additions overlap.
        template <int Blocks>
        inline void midpointBlock (const float* base, int k, const float* w, int half, float* out) noexcept
        {
            const float* early = base + 1 + k;
            const float* late = base + 2 * half + k;
            Lanes sums[Blocks] {};
            for (int t = 0; t < half; ++t)
                for (int j = 0; j < Blocks; ++j)
                    sums[j] += (load (early + t + 8 * j) + load (late - t + 8 * j)) * w[t];
            for (int j = 0; j < Blocks; ++j)
                store (out + k + 8 * j, sums[j]);
        }

        template <int Blocks>
        inline void centredBlock (const float* base, int k, const float* w, int half, float* out) noexcept
        {
            const float* centre = base + half + k;
            Lanes sums[Blocks];
            for (int j = 0; j < Blocks; ++j)
                sums[j] = load (centre + 8 * j) * w[0];
            for (int t = 1; t < half; ++t)
                for (int j = 0; j < Blocks; ++j)
                    sums[j] += (load (centre - t + 8 * j) + load (centre + t + 8 * j)) * w[t];
            for (int j = 0; j < Blocks; ++j)
                store (out + k + 8 * j, sums[j]);
        }
    }

    double sinc (double x) noexcept
    {
        const double pi = 3.14159265358979323846;
        return std::abs (x) < 1.0e-12 ? 1.0 : std::sin (pi * x) / (pi * x);
    }

    double windowedSinc (double d, double cutoff, double half, double beta) noexcept
    {
        // The modified Bessel function of the first kind and order 0, the Kaiser window's.
        auto bessel0 = [] (double x)
        {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 40; ++k)
            {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        };

        const double r = d / half;
        return std::abs (r) >= 1.0 ? 0.0 : sinc (2.0 * cutoff * d) * (bessel0 (beta * std::sqrt (1.0 - r * r)) / bessel0 (beta));
    }

    std::vector<float> normalisedPhase (int half, int phases, int phase, double beta)
    {
        const auto all = makeReconstructionTaps (half, phases, beta);
        const auto from = all.begin() + phase * 2 * half;
        std::vector<float> taps (from, from + 2 * half);
        double sum = 0.0;
        for (float t : taps)
            sum += t;
        for (auto& t : taps)
            t = (float) (t / sum);
        return taps;
    }

    ORVEL_RECONSTRUCTION_TARGET_CLONES
    void midpoints (const float* base, int count, const float* w, int half, float* out) noexcept
    {
        int k = 0;
        for (; k + 32 <= count; k += 32)
            midpointBlock<4> (base, k, w, half, out);
        for (; k + 8 <= count; k += 8)
            midpointBlock<1> (base, k, w, half, out);
        for (; k < count; ++k)
        {
            float sum = 0.0f;
            for (int t = 0; t < half; ++t)
                sum += (base[k + 1 + t] + base[k + 2 * half - t]) * w[t];
            out[k] = sum;
        }
    }

    ORVEL_RECONSTRUCTION_TARGET_CLONES
    float dot (const float* a, const float* b, int n) noexcept
    {
        Lanes sums[2] {};
        int t = 0;
        for (; t + 16 <= n; t += 16)
        {
            sums[0] += load (a + t) * load (b + t);
            sums[1] += load (a + t + 8) * load (b + t + 8);
        }
        for (; t + 8 <= n; t += 8)
            sums[0] += load (a + t) * load (b + t);
        float all[8];
        store (all, sums[0] + sums[1]);
        float sum = ((all[0] + all[1]) + (all[2] + all[3])) + ((all[4] + all[5]) + (all[6] + all[7]));
        for (; t < n; ++t)
            sum += a[t] * b[t];
        return sum;
    }

    ORVEL_RECONSTRUCTION_TARGET_CLONES
    void sixteenPhases (const float* taps, const float* w, int count, float* z) noexcept
    {
        Lanes low {}, high {};
        for (int q = 0; q < count; ++q)
        {
            low += load (taps + 16 * q) * w[q];
            high += load (taps + 16 * q + 8) * w[q];
        }
        store (z, low);
        store (z + 8, high);
    }

    ORVEL_RECONSTRUCTION_TARGET_CLONES
    void centred (const float* base, int count, const float* w, int half, float* out) noexcept
    {
        int k = 0;
        for (; k + 32 <= count; k += 32)
            centredBlock<4> (base, k, w, half, out);
        for (; k + 8 <= count; k += 8)
            centredBlock<1> (base, k, w, half, out);
        for (; k < count; ++k)
        {
            float sum = base[k + half] * w[0];
            for (int t = 1; t < half; ++t)
                sum += (base[k + half - t] + base[k + half + t]) * w[t];
            out[k] = sum;
        }
    }

    ORVEL_RECONSTRUCTION_TARGET_CLONES
    void intervalPeaks (const float* z, int n, float refineFrom, float* peaks) noexcept
    {
        constexpr int h = quarterHalf;
        const auto& taps = quarterTaps;

        // Quarter points of the doubled stream's intervals q = 7 to 2n + 7 (index q - 7), whose
        // windows start at z[q - 7], sixteen at a time.
        constexpr int most = 2 * 128 + 16;
        float quarter[3][most];
        for (int block = 0; block <= 2 * n && block + 16 <= most; block += 16)
        {
            Lanes sums[3][2] {};
            for (int t = 0; t < 2 * h; ++t)
            {
                const Lanes z0 = load (z + block + t), z1 = load (z + block + t + 8);
                for (int phase = 0; phase < 3; ++phase)
                {
                    const float w = taps[(size_t) (phase * 2 * h + t)];
                    sums[phase][0] += z0 * w;
                    sums[phase][1] += z1 * w;
                }
            }
            for (int phase = 0; phase < 3; ++phase)
            {
                store (quarter[phase] + block, sums[phase][0]);
                store (quarter[phase] + block + 8, sums[phase][1]);
            }
        }

        // Interval r: the point before it (the last quarter of the doubled interval q = 2r + 7),
        // its eight points, and the sample after it.
        const float worthRefining = refineAbove * refineFrom;
        for (int r = 0; r < n; ++r)
        {
            const float a[10] { std::abs (quarter[2][2 * r]),
                                std::abs (z[2 * r + 8]), std::abs (quarter[0][2 * r + 1]), std::abs (quarter[1][2 * r + 1]),
                                std::abs (quarter[2][2 * r + 1]), std::abs (z[2 * r + 9]), std::abs (quarter[0][2 * r + 2]),
                                std::abs (quarter[1][2 * r + 2]), std::abs (quarter[2][2 * r + 2]), std::abs (z[2 * r + 10]) };
            float highest = a[1];
            for (int j = 2; j <= 9; ++j)
                highest = std::max (highest, a[j]);

            if (highest >= worthRefining)
            {
                int top = 1;
                for (int j = 2; j <= 8; ++j)
                    if (a[j] > a[top])
                        top = j;

                const float left = a[top - 1], centre = a[top], right = a[top + 1];
                const float curvature = left - 2.0f * centre + right;
                if (centre >= left && centre >= right && curvature < 0.0f)
                    highest = std::max (highest, centre - 0.125f * (left - right) * (left - right) / curvature);
            }

            peaks[r] = std::max (peaks[r], highest);
        }
    }
}
