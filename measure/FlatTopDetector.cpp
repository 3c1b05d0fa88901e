#include "measure/FlatTopDetector.h"

#include "measure/SimdLanes.h"

#include <algorithm>
#include <cmath>

namespace
{
    using simd::Four;
    using simd::FourBits;

    // Whether every one of `count` samples is a finite number strictly between low and high,
    // four at a time in SIMD lanes.
    bool strictlyBetween (const float* x, int count, float low, float high) noexcept
    {
        const Four lows = low - Four {}, highs = high - Four {};
        FourBits outside {};
        int k = 0;
        for (; k + 4 <= count; k += 4)
        {
            const Four v = simd::loadFour (x + k);
            // Not (low < v < high): NaN fails both, infinities one.
            outside |= ~((v > lows) & (v < highs));
        }
        bool any = false;
        for (int j = 0; j < 4; ++j)
            any = any || outside[j] != 0;
        for (; k < count; ++k)
            any = any || ! (x[k] > low && x[k] < high);
        return ! any;
    }
}

FlatTopDetector::FlatTopDetector (int count) : Detector (count), channels ((size_t) count) {}

// A run that has ended, with the samples either side: a flat top if it is a peak (or trough)
// the wave turns a corner into, kept where it is at the channel's extreme so far.
void FlatTopDetector::judge (Channel& ch, int channel, float after)
{
    const double v = ch.value;
    if (ch.runLength < shortest || ! ch.hasBefore || v == 0.0)
        return;
    const double sign = v > 0.0 ? 1.0 : -1.0, level = std::abs (v);
    const double b = sign * ch.before, c = sign * after;
    if (b >= level || c >= level)
        return; // not a peak or trough

    if (level - std::min (b, c) < std::max (corner * level, smallestCorner))
        return;

    auto& side = v > 0.0 ? ch.top : ch.bottom;
    if ((float) v == side.extreme)
        side.runs.add ({ ch.runStart, channel, ch.runLength, v });
}

// One sample into the open run, or the run ended (judged where it is long enough) and a new one
// started with it; a new extreme clears the runs at the old one.
inline void FlatTopDetector::step (Channel& ch, int channel, Run& r, float x, long long at)
{
    if (! std::isfinite (x))
        return;

    // A new extreme: the runs at the old one were not at the channel's extreme.
    if (x > r.top)
    {
        r.top = ch.top.extreme = x;
        ch.top.runs.clear();
    }
    if (x < r.bottom)
    {
        r.bottom = ch.bottom.extreme = x;
        ch.bottom.runs.clear();
    }

    if (r.length > 0 && x == r.value)
    {
        ++r.length;
        return;
    }

    if (r.length >= shortest)
    {
        ch.value = r.value;
        ch.runLength = r.length;
        ch.runStart = r.start;
        judge (ch, channel, x);
    }
    if (r.length > 0)
    {
        ch.before = r.value;
        ch.hasBefore = true;
    }
    r.value = x;
    r.start = at;
    r.length = 1;
}

void FlatTopDetector::addPlanar (const float* const* planar, int frames)
{
    const int n = (int) channels.size();
    for (int c = 0; c < n; ++c)
    {
        auto& ch = channels[(size_t) c];
        const float* x = planar[c];
        // The run and the extremes in locals while the block streams by (they stay in registers),
        // back into the channel where a run ends on a judgement, and at the end.
        Run r { ch.value, ch.top.extreme, ch.bottom.extreme, ch.runLength, ch.runStart };

        // The open run first, up to the sample that ends it (which judges it).
        int i = 0;
        while (i < frames && r.length > 0 && (x[i] == r.value || ! std::isfinite (x[i])))
            step (ch, c, r, x[i], position + i), ++i;
        if (i < frames)
            step (ch, c, r, x[i], position + i), ++i;

        // The rest, where every sample is a finite number strictly between the channel's
        // extremes: no extreme moves, and no run in it can be at one, so nothing there is judged
        // or cleared; only the run left open at the end, and the sample before it, are kept.
        // Music is almost always so once its loudest moments have passed.
        if (r.length > 0 && i < frames && strictlyBetween (x + i, frames - i, r.bottom, r.top))
            keepLastRun (ch, r, x, i, frames);
        else
            for (; i < frames; ++i)
                step (ch, c, r, x[i], position + i);
        ch.value = r.value;
        ch.runLength = r.length;
        ch.runStart = r.start;
    }
    position += frames;
}

// Of samples [from, frames) where nothing is judged, the run left open at the end.
void FlatTopDetector::keepLastRun (Channel& ch, Run& r, const float* x, int from, int frames) const
{
    int t = frames - 1; // where the last run starts
    while (t > from && x[t - 1] == x[t])
        --t;
    if (t == from && x[t] == r.value)
    {
        r.length += frames - from;
        return;
    }
    ch.before = x[t - 1];
    ch.hasBefore = true;
    r.value = x[t];
    r.start = position + t;
    r.length = frames - t;
}

void FlatTopDetector::finish()
{
    // A run at the very end has no sample after it to judge it by: left out.
    found.clear();
    for (auto& ch : channels)
    {
        found.merge (ch.top.runs);
        found.merge (ch.bottom.runs);
    }
}
