#include "measure/TruePeak.h"

#include "measure/Reconstruction.h"

#include <algorithm>
#include <cmath>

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
    inline float dot (const float* a, const float* b, int n) noexcept
    {
        float sum = 0.0f;
        for (int i = 0; i < n; ++i)
            sum += a[i] * b[i];
        return sum;
    }

    // Worked out once, for every meter of every file.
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
    : search (s), longTaps (sincTaps())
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
        recent = std::max (recent, v);
    }
}

// Each interval's estimate: the midpoints of the intervals from `from - 4` to `to + 3` by the
// long sinc (exact there), the stream at twice the rate they make with the samples, and the
// intervals' peaks from it.
void TruePeakMeter::estimate (int from, int to, float refineFrom)
{
    constexpr int margin = reconstruction::quarterHalf / 2;
    const int n = to - from;
    const int count = n + 2 * margin; // up to the midpoint of interval to + 3
    const float* first = history.data() + from - margin; // the sample that starts interval from - 4
    const float* mid = longTaps.data() + (finePoints / 2) * 2 * longHalf; // symmetric about the midpoint

    float m[chunk + 2 * margin];
    reconstruction::midpoints (first - longHalf, count, mid, longHalf, m);

    // z[2k] is the sample that starts interval from - 4 + k, z[2k + 1] its midpoint.
    float z[reconstruction::doubledRoom (chunk)] {};
    for (int k = 0; k < count; ++k)
    {
        z[2 * k] = first[k];
        z[2 * k + 1] = m[k];
    }

    std::fill (estimates.begin(), estimates.begin() + n, 0.0f);
    reconstruction::intervalPeaks (z, n, refineFrom, estimates.data());
}

void TruePeakMeter::examineChunk (int from, int to)
{
    const float* x = history.data();

    // Every sample counts as a level, whatever is reconstructed.
    float own = 0.0f, around = 0.0f;
    for (int k = from; k <= to; ++k)
        own = std::max (own, std::abs (x[k]));
    for (int k : { from - 2, from - 1, to + 1, to + 2, to + 3 })
        around = std::max (around, std::abs (x[k]));
    around = std::max (around, own);
    loudest = std::max (loudest, (double) own);
    recent = std::max (recent, (double) own);

    // Silence all round (the loudest may still be 0 there), or samples far below the loudest:
    // nothing here rises to it.
    if (around == 0.0f || (double) around < worthLooking * loudest)
        return;

    const bool bounded = search == Search::bounded;
    if (bounded) // refined where it can raise the loudest or the recent peak
        estimate (from, to, (float) std::min (raisesBy * loudest, recent));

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
            const double estimated = estimates[(size_t) (i - from)];
            recent = std::max (recent, estimated);
            if (estimated < raisesBy * loudest)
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
    const size_t had = history.size();
    history.resize (had + (size_t) std::max (0, count));
    float* to = history.data() + had;
    bool anyDamaged = false;
    for (int k = 0; k < count; ++k)
    {
        const float v = samples[(size_t) k * (size_t) stride];
        const bool finite = std::isfinite (v);
        to[k] = finite ? v : 0.0f;
        anyDamaged |= ! finite;
    }
    if (anyDamaged)
        for (int k = 0; k < count; ++k)
            if (! std::isfinite (samples[(size_t) k * (size_t) stride]))
                damaged.push_back (first + k);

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
