#include "measure/ExactMidpoints.h"

#include "measure/Reconstruction.h"
#include "measure/TruePeak.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    constexpr int R = ExactMidpoints::decimation;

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
            a[(size_t) i] = reconstruction::windowedSinc (i - h, 0.5 / R, h + 1, 8.0);
            sum += a[(size_t) i];
        }
        for (auto& v : a)
            v /= sum;
        return a;
    }
}

const std::vector<float>& exactMidpointTaps()
{
    static const auto taps = reconstruction::normalisedPhase (ExactMidpoints::half, 2, 1, 8.0);
    return taps;
}

ExactMidpoints::ExactMidpoints()
    : design ([]() -> const Design& { static const Design d; return d; }())
{
    reset();
}

ExactMidpoints::Design::Design()
{
    constexpr int L = half, C = coarseHalf;

    // What the exact sinc adds to the short one, as a filter: e[n] = sum over k of d[k] x[n - k]
    // is the correction of the interval starting at n - L (the taps are symmetric).
    const auto& exactTaps = exactMidpointTaps();
    std::vector<double> difference (exactTaps.begin(), exactTaps.end());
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
            sum += ((k & 1) ? -difference[(size_t) k] : difference[(size_t) k]) * reconstruction::sinc ((double) (m - spare) - (double) k / R);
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
    // Silence before the stream, as far back as the first intervals' corrections reach.
    bands.assign ((size_t) padBlocks, 0.0f);
    lows.assign ((size_t) padBlocks, 0.0f);
    peaks.assign ((size_t) (padBlocks / R), 0.0f);
    bandsStart = -padBlocks;
}

void ExactMidpoints::coarse (const float* base, int count, float* out) noexcept
{
    reconstruction::midpoints (base, count, coarseTaps().data(), coarseHalf, out);
}

void ExactMidpoints::push (const float* window)
{
    // The band at the low rate: the block's first sample and those before it.
    const float v = reconstruction::dot (design.band.data(), window, bandTaps);
    if (bands.size() % R == 0)
        peaks.push_back (0.0f);
    peaks.back() = std::max (peaks.back(), std::abs (v));
    bands.push_back (v);
    lows.push_back (std::numeric_limits<float>::quiet_NaN());
}

float ExactMidpoints::low (long long block)
{
    const auto kept = (size_t) (block - bandsStart);
    auto& w = lows[kept];
    if (std::isnan (w))
        w = reconstruction::dot (design.lowFilter.data(), bands.data() + kept - (lowTaps - 1), lowTaps);
    return w;
}

void ExactMidpoints::corrections (long long first, int count, float negligible, float* out)
{
    // The band's highest level over every block these corrections reach.
    const long long from = (first + lag) / R - (backTaps - 1) - (lowTaps - 1) - bandsStart;
    const long long to = (first + count - 1 + lag) / R - bandsStart;
    float level = 0.0f;
    for (long long run = std::max (0LL, from) / R; run <= to / R && run < (long long) peaks.size(); ++run)
        level = std::max (level, peaks[(size_t) run]);
    if ((double) level * design.gain < (double) negligible)
    {
        std::fill (out, out + count, 0.0f);
        return;
    }

    // Interval s's correction is the path's output at s + lag: phase (s + lag) mod R of its
    // block, from that block's low-rate output and those before it, turned up again.
    for (int k = 0; k < count;)
    {
        const long long n = first + k + lag;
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
