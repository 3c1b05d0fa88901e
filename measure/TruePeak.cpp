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

    // At twice the rate the signal fills at most half the band: a 32-tap sinc reconstructs it
    // to within about 0.0001 dB. [point 1 to 15 of a doubled interval][2 × fineHalf], made when
    // the library loads.
    std::vector<float> makeFineTaps()
    {
        constexpr int points = TruePeakMeter::finePoints / 2;
        std::vector<float> all ((size_t) (2 * TruePeakMeter::fineHalf), 0.0f); // point 0: unused
        for (int p = 1; p < points; ++p)
        {
            const auto taps = reconstruction::normalisedPhase (TruePeakMeter::fineHalf, points, p, 10.0);
            all.insert (all.end(), taps.begin(), taps.end());
        }
        return all;
    }

    const std::vector<float> fineTaps = makeFineTaps();

    constexpr double worthLooking = 0.35; // 9 dB: no interval rises that far above its samples here

    // An interval whose estimate is not above the loudest by this much is passed over: the
    // estimate reads within a few thousandths of a dB of the fine evaluation, so what it passes
    // over can raise the figure by at most about 0.01 dB.
    const double raisesBy = std::pow (10.0, 0.01 / 20.0);
}

TruePeakMeter::TruePeakMeter (Search s)
    : search (s)
{
    // Silence before the signal, so that its first samples have their full neighbourhood;
    // the midpoints of the first of it, which no interval examined reaches, are silence too.
    history.assign ((size_t) reach, 0.0f);
    mids.assign ((size_t) reach, 0.0f);
    midEnd = ExactMidpoints::half - 1;
}

// The fine sinc at 31 points of the chunk's interval `place` (the doubled stream's two halves of it, at
// sixteenths, and the midpoint between them), a parabola through the highest.
void TruePeakMeter::evaluate (int place)
{
    constexpr int points = finePoints / 2;
    const float* z = doubled.data() + 2 * (place + margin);

    float values[finePoints + 1];
    values[0] = std::abs (z[0]);
    values[points] = std::abs (z[1]);
    values[finePoints] = std::abs (z[2]);
    for (int half = 0; half < 2; ++half)
        for (int p = 1; p < points; ++p)
            values[half * points + p] = std::abs (dot (z + half - fineHalf + 1, fineTaps.data() + p * 2 * fineHalf, 2 * fineHalf));

    int top = 1;
    for (int p = 2; p < finePoints; ++p)
        if (values[p] > values[top])
            top = p;

    double highest = values[top];
    const double left = values[top - 1], centre = values[top], right = values[top + 1];
    const double curvature = left - 2.0 * centre + right;
    if (centre >= left && centre >= right && curvature < 0.0)
        highest = centre - 0.125 * (left - right) * (left - right) / curvature;

    loudest = std::max (loudest, highest);
    recent = std::max (recent, highest);
}

void TruePeakMeter::examineChunk (int from, int to)
{
    const float* x = history.data();
    const int n = to - from;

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

    // The chunk at twice the rate, `margin` intervals each side.
    const int first = from - margin;
    for (int k = 0; k < n + 2 * margin; ++k)
    {
        doubled[(size_t) (2 * k)] = x[first + k];
        doubled[(size_t) (2 * k + 1)] = mids[(size_t) (first + k)];
    }
    std::fill (doubled.begin() + 2 * (n + 2 * margin), doubled.end(), 0.0f);

    const bool bounded = search == Search::bounded;
    if (bounded) // refined where it can raise the loudest or the recent peak
    {
        std::fill (estimates.begin(), estimates.begin() + n, 0.0f);
        reconstruction::intervalPeaks (doubled.data() + doubledOffset, n, (float) std::min (raisesBy * loudest, recent), estimates.data());
    }

    for (int i = from; i < to; ++i)
    {
        // A left-out sample within reach: the reconstruction there would be of a signal with a
        // hole punched in it.
        const long long at = historyStart + i;
        while (! damaged.empty() && damaged.front() < at - ExactMidpoints::half)
            damaged.pop_front();
        if (! damaged.empty() && damaged.front() <= at + ExactMidpoints::half + 1)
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

        evaluate (i - from);
    }
}

// The midpoints of every interval whose sinc the samples reach, in whole transforms until the
// signal ends: so every run of the same signal computes the same blocks, however it is fed. A stretch whose samples all lie far under the loudest is left at silence:
// no interval there is reconstructed (examineChunk passes over it on its samples alone).
void TruePeakMeter::computeMidpoints (bool flushing)
{
    constexpr int h = ExactMidpoints::half;
    for (;;)
    {
        const int ready = (int) history.size() - h - midEnd;
        if (ready <= 0 || (! flushing && ready < ExactMidpoints::most))
            return;

        const int count = std::min (ready, ExactMidpoints::most);
        const float* window = history.data() + midEnd - h + 1;
        float level = 0.0f;
        for (int k = 0; k < count + 2 * h - 1; ++k)
            level = std::max (level, std::abs (window[k]));

        float* out = mids.data() + midEnd;
        if (level == 0.0f || (double) level < worthLooking * loudest)
            std::fill (out, out + count, 0.0f);
        else
            exact.compute (window, count, out);
        midEnd += count;
    }
}

void TruePeakMeter::work (bool flushing)
{
    mids.resize (history.size());
    computeMidpoints (flushing);

    // Intervals with their whole neighbourhood at twice the rate, a chunk at a time.
    while (nextInterval < midEnd - margin)
    {
        const int to = std::min (nextInterval + chunk, midEnd - margin);
        examineChunk (nextInterval, to);
        nextInterval = to;
    }

    // Keep what the next midpoints and intervals still need.
    const int drop = std::max (0, std::min (nextInterval - margin, midEnd - ExactMidpoints::half + 1));
    history.erase (history.begin(), history.begin() + drop);
    mids.erase (mids.begin(), mids.begin() + drop);
    midEnd -= drop;
    nextInterval -= drop;
    historyStart += drop;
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

    work (false);
}

double TruePeakMeter::finish()
{
    // The signal ends in silence: the intervals up to it and into it.
    history.insert (history.end(), (size_t) reach + 1, 0.0f);
    work (true);

    history.assign ((size_t) reach, 0.0f);
    mids.assign ((size_t) reach, 0.0f);
    midEnd = ExactMidpoints::half - 1;
    nextInterval = reach;
    historyStart = -(long long) reach;
    damaged.clear();
    return loudest;
}
