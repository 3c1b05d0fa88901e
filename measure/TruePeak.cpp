#include "measure/TruePeak.h"

#include "measure/Reconstruction.h"

#include <algorithm>
#include <cmath>

std::vector<float> makeReconstructionTaps (int half, int phases, double beta)
{
    std::vector<float> taps ((size_t) (phases * 2 * half));
    for (int p = 0; p < phases; ++p)
        for (int t = 0; t < 2 * half; ++t)
        {
            // Tap t weighs the sample at (t - half + 1) relative to the interval's start;
            // the point lies at p / phases into the interval.
            const double x = (double) (t - half + 1) - (double) p / (double) phases;
            taps[(size_t) (p * 2 * half + t)] = (float) reconstruction::windowedSinc (x, 0.5, half, beta);
        }
    return taps;
}

namespace
{
    // At twice the rate the signal fills at most half the band: a 16-tap sinc reconstructs it
    // to within about 0.0013 dB. [point 1 to 15 of a doubled interval][2 × fineHalf], made when
    // the library loads.
    std::vector<float> makeFineTaps()
    {
        constexpr int points = TruePeakMeter::finePoints / 2;
        std::vector<float> all ((size_t) (2 * TruePeakMeter::fineHalf), 0.0f); // point 0: unused
        for (int p = 1; p < points; ++p)
        {
            const auto taps = reconstruction::normalisedPhase (TruePeakMeter::fineHalf, points, p, 8.0);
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

    // A correction under this share of the loudest (-80 dB) moves no reading by 0.001 dB.
    constexpr float negligible = 1.0e-4f;
}

TruePeakMeter::TruePeakMeter (Search s)
    : search (s)
{
    // Silence before the signal, so that its first samples have their full neighbourhood.
    history.assign ((size_t) reach, 0.0f);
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
            values[half * points + p] = std::abs (reconstruction::dot (z + half - fineHalf + 1, fineTaps.data() + p * 2 * fineHalf, 2 * fineHalf));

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

    // The chunk at twice the rate, `margin` intervals each side: the short sinc's midpoints
    // and what the exact one adds to them.
    const int first = from - margin;
    float mids[chunk + 2 * margin], corrections[chunk + 2 * margin];
    ExactMidpoints::coarse (x + first - ExactMidpoints::coarseHalf, n + 2 * margin, mids);
    exact.corrections (historyStart + first, n + 2 * margin, negligible * (float) loudest, corrections);
    for (int k = 0; k < n + 2 * margin; ++k)
    {
        doubled[(size_t) (2 * k)] = x[first + k];
        doubled[(size_t) (2 * k + 1)] = mids[k] + corrections[k];
    }
    std::fill (doubled.begin() + 2 * (n + 2 * margin), doubled.end(), 0.0f);

    const bool bounded = search == Search::bounded;
    if (bounded) // refined where it can raise the loudest or the recent peak
    {
        std::fill (estimates.begin(), estimates.begin() + n, 0.0f);
        reconstruction::intervalPeaks (doubled.data(), n, (float) std::min (raisesBy * loudest, recent), estimates.data());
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

void TruePeakMeter::work()
{
    // The band near the Nyquist frequency, a block at a time.
    for (; blocksEnd + block <= (int) history.size(); blocksEnd += block)
        exact.push (history.data() + blocksEnd - (ExactMidpoints::bandTaps - 1));

    // Intervals whose exact midpoints the blocks reach, with their whole neighbourhood at twice
    // the rate, a chunk at a time.
    const int ready = blocksEnd - ExactMidpoints::lag - margin;
    while (nextInterval < ready)
    {
        const int to = std::min (nextInterval + chunk, ready);
        examineChunk (nextInterval, to);
        nextInterval = to;
    }
    exact.forget (historyStart + nextInterval - margin);

    // Keep what the next intervals and blocks still need, a whole number of blocks.
    int drop = std::min (nextInterval - margin - ExactMidpoints::coarseHalf, blocksEnd - (ExactMidpoints::bandTaps - 1));
    drop = std::max (0, drop / block * block);
    history.erase (history.begin(), history.begin() + drop);
    blocksEnd -= drop;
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

    work();
}

double TruePeakMeter::finish()
{
    // The signal ends in silence: the intervals up to it and into it.
    history.insert (history.end(), (size_t) lag + 1, 0.0f);
    work();

    history.assign ((size_t) reach, 0.0f);
    blocksEnd = nextInterval = reach;
    historyStart = -(long long) reach;
    damaged.clear();
    exact.reset();
    return loudest;
}
