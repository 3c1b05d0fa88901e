#include "measure/ExactMidpoints.h"

#include "measure/Reconstruction.h"
#include "measure/TruePeak.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr int R = ExactMidpoints::decimation;

    double sinc (double x)
    {
        return std::abs (x) < 1.0e-12 ? 1.0 : std::sin (pi * x) / (pi * x);
    }

    const std::vector<float>& coarseTaps()
    {
        static const auto taps = reconstruction::normalisedPhase (ExactMidpoints::coarseHalf, 2, 1, 9.0);
        return taps;
    }

    // The band's low-pass: cut off at 1/32 of the rate (the low rate's Nyquist frequency),
    // flat to 0.013, down 75 dB from 0.05, where anything would fold onto the band kept.
    std::vector<double> bandLowPass()
    {
        constexpr int h = ExactMidpoints::bandHalf;
        std::vector<double> a ((size_t) ExactMidpoints::bandTaps);
        double sum = 0.0;
        for (int i = 0; i < ExactMidpoints::bandTaps; ++i)
        {
            const double d = i - h, r = d / (h + 1);
            a[(size_t) i] = sinc (2.0 * d / (2.0 * R)) * reconstruction::bessel0 (8.0 * std::sqrt (1.0 - r * r));
            sum += a[(size_t) i];
        }
        for (auto& v : a)
            v /= sum;
        return a;
    }
}

const std::vector<double>& exactMidpointTaps()
{
    static const auto taps = []
    {
        constexpr int h = ExactMidpoints::half;
        std::vector<double> t ((size_t) (2 * h));
        double sum = 0.0;
        for (int u = 0; u < 2 * h; ++u)
        {
            const double d = (double) (u - h + 1) - 0.5, r = d / h;
            t[(size_t) u] = sinc (d) * reconstruction::bessel0 (8.0 * std::sqrt (1.0 - r * r));
            sum += t[(size_t) u];
        }
        for (auto& v : t)
            v /= sum;
        return t;
    }();
    return taps;
}

ExactMidpoints::ExactMidpoints()
    : design ([]() -> const Design& { static const Design d; return d; }())
{
}

ExactMidpoints::Design::Design()
{
    constexpr int L = half, C = coarseHalf;

    // What the exact sinc adds to the short one, as a filter: e[n] = sum over k of d[k] x[n - k]
    // is the correction of the interval starting at n - L (the taps are symmetric).
    std::vector<double> difference (exactMidpointTaps());
    const auto& shortTaps = coarseTaps();
    for (int t = 0; t < 2 * C; ++t)
        difference[(size_t) (t + L - C)] -= (double) shortTaps[(size_t) t];

    // Turned down by (-1)^k, it lies under 0.012 of the rate: a filter at the low rate with the
    // same response there (band-limited resampling of it), `delay` samples later in all.
    std::vector<double> low ((size_t) lowTaps, 0.0);
    for (int m = 0; m < lowTaps; ++m)
    {
        double sum = 0.0;
        for (int k = 0; k < 2 * L; ++k)
            sum += ((k & 1) ? -difference[(size_t) k] : difference[(size_t) k]) * sinc ((double) (m - spare) - (double) k / R);
        low[(size_t) m] = sum;
    }
    for (int t = 0; t < lowTaps; ++t)
        lowFilter.push_back ((float) low[(size_t) (lowTaps - 1 - t)]);

    const auto a = bandLowPass();
    for (int t = 0; t < bandTaps; ++t)
    {
        const int i = bandTaps - 1 - t;
        band.push_back ((float) ((i & 1) ? -a[(size_t) i] : a[(size_t) i]));
    }

    interpolation.assign ((size_t) (R * backTaps), 0.0f);
    for (int q = 0; q < backTaps; ++q)
        for (int phase = 0; phase < R; ++phase)
            if (phase + R * q < bandTaps)
                interpolation[(size_t) (q * R + phase)] = (float) (R * a[(size_t) (phase + R * q)]);

    // |correction| <= (the largest sum of a phase's interpolation taps) x (the sum of the low
    // filter's taps) x the band's highest level within their reach.
    double lowSum = 0.0, mostInterpolation = 0.0;
    for (float t : lowFilter)
        lowSum += std::abs (t);
    for (int phase = 0; phase < R; ++phase)
    {
        double sum = 0.0;
        for (int q = 0; q < backTaps; ++q)
            sum += std::abs (interpolation[(size_t) (q * R + phase)]);
        mostInterpolation = std::max (mostInterpolation, sum);
    }
    gain = lowSum * mostInterpolation;
}

void ExactMidpoints::reset()
{
    bands.clear();
    lows.clear();
    peaks.clear();
    bandsStart = 0;
}

void ExactMidpoints::coarse (const float* base, int count, float* out) noexcept
{
    reconstruction::midpoints (base, count, coarseTaps().data(), coarseHalf, out);
}

void ExactMidpoints::push (const float* window)
{
    // The band at the low rate: the block's first sample and those before it.
    const float v = reconstruction::dot (design.band.data(), window, bandTaps);
    const long long block = bandsStart + (long long) bands.size();
    if (block % R == 0)
        peaks.push_back (0.0f);
    peaks.back() = std::max (peaks.back(), std::abs (v));
    bands.push_back (v);
    lows.push_back (std::numeric_limits<float>::quiet_NaN());
}

float ExactMidpoints::low (long long block)
{
    if (block < bandsStart)
        return 0.0f; // before the stream: silence
    auto& w = lows[(size_t) (block - bandsStart)];
    if (std::isnan (w))
    {
        // Blocks before those kept were silence or are no longer reached.
        const long long from = block - (lowTaps - 1);
        float sum = 0.0f;
        if (from >= bandsStart)
        {
            sum = reconstruction::dot (design.lowFilter.data(), bands.data() + (from - bandsStart), lowTaps);
        }
        else
        {
            for (int t = 0; t < lowTaps; ++t)
                if (from + t >= bandsStart)
                    sum += design.lowFilter[(size_t) t] * bands[(size_t) (from + t - bandsStart)];
        }
        w = sum;
    }
    return w;
}

void ExactMidpoints::corrections (long long first, int count, float negligible, float* out)
{
    // The band's highest level over every block these corrections reach.
    const long long lastBlock = (first + count - 1 + lag) / R;
    const long long firstBlock = std::max (bandsStart, (first + lag) / R - (backTaps - 1) - (lowTaps - 1));
    float level = 0.0f;
    for (long long run = firstBlock / R; run <= lastBlock / R && run - bandsStart / R < (long long) peaks.size(); ++run)
        level = std::max (level, peaks[(size_t) (run - bandsStart / R)]);
    if (first + lag < 0 || (double) level * design.gain < (double) negligible)
    {
        std::fill (out, out + count, 0.0f);
        return;
    }

    // Interval s's correction is the path's output at s + lag: phase (s + lag) mod R of its
    // block, from that block's low-rate output and those before it, turned up again.
    for (int k = 0; k < count;)
    {
        const long long n = first + k + lag;
        if (n < 0)
        {
            out[k++] = 0.0f;
            continue;
        }
        const long long block = n / R;
        float w[backTaps], z[R];
        for (int q = 0; q < backTaps; ++q)
            w[q] = low (block - q);
        static_assert (R == 16, "sixteen phases at once");
        reconstruction::sixteenPhases (design.interpolation.data(), w, backTaps, z);

        for (int phase = (int) (n % R); phase < R && k < count; ++phase, ++k)
            out[k] = (phase & 1) ? -z[phase] : z[phase];
    }
}

void ExactMidpoints::forget (long long first)
{
    // The oldest block an interval from `first` on reaches, through both filters.
    const long long oldest = (first + lag) / R - (backTaps - 1) - (lowTaps - 1);
    const long long drop = std::min ((long long) bands.size(), oldest - bandsStart) / R * R; // whole runs
    if (drop <= 0)
        return;
    bands.erase (bands.begin(), bands.begin() + drop);
    lows.erase (lows.begin(), lows.begin() + drop);
    peaks.erase (peaks.begin(), peaks.begin() + drop / R);
    bandsStart += drop;
}
