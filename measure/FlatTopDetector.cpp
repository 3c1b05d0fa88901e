#include "measure/FlatTopDetector.h"

#include <algorithm>
#include <cmath>

FlatTopDetector::FlatTopDetector (int count) : channels ((size_t) count) {}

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

void FlatTopDetector::add (const float* interleaved, int frames)
{
    const int n = (int) channels.size();
    for (int c = 0; c < n; ++c)
    {
        auto& ch = channels[(size_t) c];
        // The run and the extremes in locals while the block streams by (they stay in registers),
        // back into the channel where a run ends on a judgement, and at the end.
        float value = ch.value, top = ch.top.extreme, bottom = ch.bottom.extreme;
        long long runLength = ch.runLength, runStart = ch.runStart;
        for (int i = 0; i < frames; ++i)
        {
            const float x = interleaved[(size_t) (i * n + c)];
            if (! std::isfinite (x))
                continue;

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
                continue;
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
