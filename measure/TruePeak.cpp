#include "measure/TruePeak.h"

#include "measure/SimdLanes.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

// The estimate's sums run over many intervals side by side. Built for AVX2 as well where the
// CPU has it.
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__) && defined (__linux__) && ! defined (__SANITIZE_THREAD__)
 #define ORVEL_TRUE_PEAK_TARGET_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define ORVEL_TRUE_PEAK_TARGET_CLONES
#endif

std::vector<float> makeReconstructionTaps (int half, int phases, double beta)
{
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

    const double pi = 3.14159265358979323846;
    std::vector<float> taps ((size_t) (phases * 2 * half));
    for (int p = 0; p < phases; ++p)
        for (int t = 0; t < 2 * half; ++t)
        {
            // Tap t weighs the sample at (t - half + 1) relative to the interval's start;
            // the point lies at p / phases into the interval.
            const double x = (double) (t - half + 1) - (double) p / (double) phases;
            const double sinc = std::abs (x) < 1.0e-12 ? 1.0 : std::sin (pi * x) / (pi * x);
            const double r = x / (double) half;
            const double window = std::abs (r) >= 1.0 ? 0.0 : bessel0 (beta * std::sqrt (1.0 - r * r)) / bessel0 (beta);
            taps[(size_t) (p * 2 * half + t)] = (float) (sinc * window);
        }
    return taps;
}

namespace
{
    using simd::Lanes;
    using simd::load;
    using simd::store;

    inline float dot (const float* a, const float* b, int n) noexcept
    {
        float sum = 0.0f;
        for (int i = 0; i < n; ++i)
            sum += a[i] * b[i];
        return sum;
    }

    // Worked out once, for every meter of every file.
    const std::vector<float>& quarterTaps()
    {
        // At twice the rate the signal fills only half the band: a short sinc reconstructs it
        // to within a few thousandths of a dB. Each phase sums to one, so slow signals keep
        // their level.
        static const auto taps = []
        {
            constexpr int half = TruePeakMeter::shortHalf;
            const auto all = makeReconstructionTaps (half, 4, 6.0);
            std::vector<float> phases;
            for (int p = 1; p < 4; ++p)
            {
                double sum = 0.0;
                for (int t = 0; t < 2 * half; ++t)
                    sum += all[(size_t) (p * 2 * half + t)];
                for (int t = 0; t < 2 * half; ++t)
                    phases.push_back ((float) (all[(size_t) (p * 2 * half + t)] / sum));
            }
            return phases;
        }();
        return taps;
    }

    const std::vector<float>& sincTaps()
    {
        static const auto taps = makeReconstructionTaps (TruePeakMeter::longHalf, TruePeakMeter::finePoints, 7.0);
        return taps;
    }

    constexpr double worthLooking = 0.35; // 9 dB: no interval rises that far above its samples here

    // An interval whose estimate is not above the loudest by this much is passed over: the
    // estimate reads within a few thousandths of a dB of the long sinc, so what it passes
    // over can raise the figure by at most about 0.01 dB.
    const double raisesBy = std::pow (10.0, 0.01 / 20.0);
}

TruePeakMeter::TruePeakMeter (Search s)
    : search (s), shortTaps (quarterTaps()), longTaps (sincTaps())
{
    // Silence before the signal, so that its first samples have their full neighbourhood.
    history.assign ((size_t) reach, 0.0f);
}

void TruePeakMeter::evaluate (int i)
{
    const float* x = history.data();
    for (int p = 1; p < finePoints; ++p)
    {
        const double v = std::abs (dot (x + i - longHalf + 1, longTaps.data() + p * 2 * longHalf, 2 * longHalf));
        loudest = std::max (loudest, v);
    }
}

// Each interval's estimate: the midpoints of the intervals from `from - 4` to `to + 3` by the
// long sinc (exact there), the stream at twice the rate they make with the samples, three
// points in each of its intervals by the short sinc, and a parabola through the highest of the
// eight points of each interval.
ORVEL_TRUE_PEAK_TARGET_CLONES
void TruePeakMeter::estimate (int from, int to, float worthRefining)
{
    constexpr int h1 = longHalf, h2 = shortHalf, margin = 4;
    static_assert (h2 == 2 * margin, "the doubled stream's window below");
    const int n = to - from;
    const int count = n + 2 * margin; // up to the midpoint of interval to + 3
    const float* x = history.data();
    const float* mid = longTaps.data() + (finePoints / 2) * 2 * h1; // symmetric about the midpoint

    // z[2k] is the sample that starts interval from - 4 + k, z[2k + 1] its midpoint; room is
    // left for the last block of quarter points to run past the end.
    float z[2 * (chunk + 2 * margin) + 32] {};
    float m[chunk + 2 * margin];
    auto midpoints = [&] (int start, auto blocks)
    {
        // `blocks` sums of eight side by side: independent chains, so that the additions overlap.
        constexpr int b = decltype (blocks)::value;
        const float* early = x + from - margin + start - h1 + 1;
        const float* late = x + from - margin + start + h1;
        Lanes sums[b] {};
        for (int t = 0; t < h1; ++t)
            for (int j = 0; j < b; ++j)
                sums[j] += (load (early + t + 8 * j) + load (late - t + 8 * j)) * mid[t];
        for (int j = 0; j < b; ++j)
            store (m + start + 8 * j, sums[j]);
    };

    int k = 0;
    for (; k + 32 <= count; k += 32)
        midpoints (k, std::integral_constant<int, 4>());
    for (; k + 8 <= count; k += 8)
        midpoints (k, std::integral_constant<int, 1>());
    for (; k < count; ++k)
    {
        const float* early = x + from - margin + k - h1 + 1;
        const float* late = x + from - margin + k + h1;
        float sum = 0.0f;
        for (int t = 0; t < h1; ++t)
            sum += (early[t] + late[-t]) * mid[t];
        m[k] = sum;
    }
    for (k = 0; k < count; ++k)
    {
        z[2 * k] = x[from - margin + k];
        z[2 * k + 1] = m[k];
    }

    // Quarter points of the doubled stream's intervals q = 7 to 2n + 7 (index q - 7), whose
    // windows start at z[q - 7].
    float quarter[3][2 * chunk + 16];
    for (int block = 0; block <= 2 * n; block += 16)
    {
        Lanes sums[3][2] {};
        for (int t = 0; t < 2 * h2; ++t)
        {
            const Lanes z0 = load (z + block + t), z1 = load (z + block + t + 8);
            for (int phase = 0; phase < 3; ++phase)
            {
                const float w = shortTaps[(size_t) (phase * 2 * h2 + t)];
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

    // Interval r runs from z[2r + 8] through its midpoint z[2r + 9] to z[2r + 10]; the point
    // before it is the last quarter of the doubled interval q = 2r + 7. A parabola lifts the
    // highest point by at most about 2 %: only where that could reach `worthRefining` is it drawn.
    for (int r = 0; r < n; ++r)
    {
        const float a[10] { std::abs (quarter[2][2 * r]),
                            std::abs (z[2 * r + 8]), std::abs (quarter[0][2 * r + 1]), std::abs (quarter[1][2 * r + 1]),
                            std::abs (quarter[2][2 * r + 1]), std::abs (z[2 * r + 9]), std::abs (quarter[0][2 * r + 2]),
                            std::abs (quarter[1][2 * r + 2]), std::abs (quarter[2][2 * r + 2]), std::abs (z[2 * r + 10]) };
        float highest = a[1];
        for (int j = 2; j <= 9; ++j)
            highest = std::max (highest, a[j]);

        if (highest * 1.03f >= worthRefining)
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

        estimates[(size_t) r] = highest;
    }
}

void TruePeakMeter::examineChunk (int from, int to)
{
    const float* x = history.data();

    // Every sample counts as a level, whatever is reconstructed.
    float around = 0.0f;
    for (int k = from - 2; k <= to + 3; ++k)
        around = std::max (around, std::abs (x[k]));
    for (int i = from; i <= to; ++i)
        loudest = std::max (loudest, (double) std::abs (x[i]));

    // Silence all round (the loudest may still be 0 there), or samples far below the loudest:
    // nothing here rises to it.
    if (around == 0.0f || (double) around < worthLooking * loudest)
        return;

    const bool bounded = search == Search::bounded;
    if (bounded)
        estimate (from, to, (float) (raisesBy * loudest));

    for (int i = from; i < to; ++i)
    {
        // A left-out sample within reach: the reconstruction there would be of a signal with a
        // hole punched in it.
        const long long at = historyStart + i;
        while (! damaged.empty() && damaged.front() < at - longHalf)
            damaged.pop_front();
        if (! damaged.empty() && damaged.front() <= at + longHalf + 1)
            continue;

        if (bounded)
        {
            if ((double) estimates[(size_t) (i - from)] < raisesBy * loudest)
                continue;
        }
        else
        {
            float near = 0.0f;
            for (int k = i - 2; k <= i + 3; ++k)
                near = std::max (near, std::abs (x[k]));
            if ((double) near < worthLooking * loudest)
                continue;
        }

        evaluate (i);
    }
}

void TruePeakMeter::add (const float* samples, int count, int stride)
{
    const long long first = historyStart + (long long) history.size();
    for (int k = 0; k < count; ++k)
    {
        const float v = samples[(size_t) k * (size_t) stride];
        const bool finite = std::isfinite (v);
        history.push_back (finite ? v : 0.0f);
        if (! finite)
            damaged.push_back (first + k);
    }

    // Intervals with their whole neighbourhood on both sides, a chunk at a time.
    const int ready = (int) history.size() - reach;
    for (int from = reach; from < ready; from += chunk)
        examineChunk (from, std::min (from + chunk, ready));

    // Keep what the next intervals still need.
    const int drop = std::max (0, ready - reach);
    history.erase (history.begin(), history.begin() + drop);
    historyStart += drop;
}

double TruePeakMeter::finish()
{
    // The signal ends in silence: the intervals up to it and into it.
    history.insert (history.end(), (size_t) reach + 1, 0.0f);
    const int ready = (int) history.size() - reach;
    for (int from = reach; from < ready; from += chunk)
        examineChunk (from, std::min (from + chunk, ready));

    history.assign ((size_t) reach, 0.0f);
    historyStart = -(long long) reach;
    damaged.clear();
    return loudest;
}
