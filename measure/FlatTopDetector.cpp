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

void FlatTopDetector::addPlanar (const float* const* planar, int frames)
{
    const int n = (int) channels.size();
    for (int c = 0; c < n; ++c)
    {
        auto& ch = channels[(size_t) c];
        // The run and the extremes in locals while the block streams by (they stay in registers),
        // back into the channel where a run ends on a judgement, and at the end.
        float value = ch.value, top = ch.top.extreme, bottom = ch.bottom.extreme;
        long long runLength = ch.runLength, runStart = ch.runStart;
        const auto step = [&] (int i)
        {
            const float x = planar[c][i];
            if (! std::isfinite (x))
                return;

            // A new extreme: the runs at the old one were not at the channel's extreme.
            if (x > top)
            {
                top = ch.top.extreme = x;
                ch.top.runs.clear();
            }
            if (x < bottom)
            {
                bottom = ch.bottom.extreme = x;
                ch.bottom.runs.clear();
            }

            if (runLength > 0 && x == value)
            {
                ++runLength;
                return;
            }

            if (runLength >= shortest)
            {
                ch.value = value;
                ch.runLength = runLength;
                ch.runStart = runStart;
                judge (ch, c, x);
            }
            if (runLength > 0)
            {
                ch.before = value;
                ch.hasBefore = true;
            }
            value = x;
            runStart = position + i;
            runLength = 1;
        };
        // The open run first, up to the sample that ends it (which judges it).
        int i = 0;
        const auto at = [&] (int k) { return planar[c][k]; };
        while (i < frames && runLength > 0 && (at (i) == value || ! std::isfinite (at (i))))
            step (i++);
        if (i < frames)
            step (i++);

        // The rest, where every sample is a finite number strictly between the channel's
        // extremes: no extreme moves, and no run in it can be at one, so nothing there is judged
        // or cleared; only the run left open at the end, and the sample before it, are kept.
        // Music is almost always so once its loudest moments have passed.
        const bool inside = i < frames && strictlyBetween (planar[c] + i, frames - i, bottom, top);
        if (runLength > 0 && inside)
        {
            int t = frames - 1; // where the last run starts
            while (t > i && at (t - 1) == at (t))
                --t;
            if (t == i && at (t) == value)
            {
                runLength += frames - i;
            }
            else
            {
                ch.before = at (t - 1);
                ch.hasBefore = true;
                value = at (t);
                runStart = position + t;
                runLength = frames - t;
            }
        }
        else
        {
            for (; i < frames; ++i)
                step (i);
        }
        ch.value = value;
        ch.runLength = runLength;
        ch.runStart = runStart;
    }
    position += frames;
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
