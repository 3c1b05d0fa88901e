#include "measure/TruePeak.h"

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
    const std::vector<float>& finderTaps()
    {
        static const auto taps = makeReconstructionTaps (TruePeakMeter::shortHalf, 4, 6.0);
        return taps;
    }

    const std::vector<float>& sincTaps()
    {
        static const auto taps = makeReconstructionTaps (TruePeakMeter::longHalf, TruePeakMeter::finePoints, 7.0);
        return taps;
    }

    constexpr double nearLoudest = 0.7079; // 3 dB: where the 4x estimate may fall short
    constexpr double worthLooking = 0.35;  // 9 dB: no interval rises that far above its samples here
}

TruePeakMeter::TruePeakMeter()
    : shortTaps (finderTaps()), longTaps (sincTaps())
{
    // Silence before the signal, so that its first samples have their full neighbourhood.
    history.assign ((size_t) longHalf, 0.0f);
}

void TruePeakMeter::examine (int i)
{
    const float* x = history.data();
    const double level = std::max (std::abs (x[i]), std::abs (x[i + 1]));
    loudest = std::max (loudest, level);

    // A left-out sample within reach: the reconstruction there would be of a signal with a
    // hole punched in it.
    const long long at = historyStart + i;
    while (! damaged.empty() && damaged.front() < at - longHalf)
        damaged.pop_front();
    if (! damaged.empty() && damaged.front() <= at + longHalf + 1)
        return;

    // The neighbourhood's samples bound what the interval can reach.
    float around = 0.0f;
    for (int k = i - 2; k <= i + 3; ++k)
        around = std::max (around, std::abs (x[k]));

    // Silence all round (the loudest may still be 0 there) rises nowhere worth the long sinc.
    if (around == 0.0f || (double) around < worthLooking * loudest)
        return;

    float estimate = 0.0f;
    for (int p = 1; p < 4; ++p)
        estimate = std::max (estimate, std::abs (dot (x + i - shortHalf + 1, shortTaps.data() + p * 2 * shortHalf, 2 * shortHalf)));

    if ((double) estimate < nearLoudest * loudest)
        return;

    for (int p = 1; p < finePoints; ++p)
    {
        const double v = std::abs (dot (x + i - longHalf + 1, longTaps.data() + p * 2 * longHalf, 2 * longHalf));
        loudest = std::max (loudest, v);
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

    // Intervals with a full long neighbourhood on both sides.
    const int ready = (int) history.size() - longHalf;
    for (int i = longHalf; i < ready; ++i)
        examine (i);

    // Keep what the next intervals still need.
    const int drop = std::max (0, ready - longHalf);
    history.erase (history.begin(), history.begin() + drop);
    historyStart += drop;
}

double TruePeakMeter::finish()
{
    history.insert (history.end(), (size_t) longHalf + 1, 0.0f);
    const int ready = (int) history.size() - longHalf;
    for (int i = longHalf; i < ready; ++i)
        examine (i);
    history.assign ((size_t) longHalf, 0.0f);
    historyStart = -(long long) longHalf;
    damaged.clear();
    return loudest;
}
