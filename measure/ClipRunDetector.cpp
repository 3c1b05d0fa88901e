/*
 * Turns each channel's samples into runs of clipping and reports them in the order they end.
 * Samples go through track, which opens a run or closes it into a waiting list that is sorted and
 * emptied after each block. Open runs carry over between blocks, so finish must close the last
 * ones.
 */
#include "measure/ClipRunDetector.h"

#include <algorithm>
#include <cmath>

ClipRunDetector::ClipRunDetector (int count) : Detector (count), runStart ((size_t) count, -1), clipped ((size_t) count, 0) {}

void ClipRunDetector::addPlanar (const float* const* planar, int frames)
{
    for (size_t c = 0; c < runStart.size(); ++c)
    {
        const float* x = planar[c];
        // Most blocks have nothing at the clip level (and nothing that is not a number): then
        // only an open run ends here.
        unsigned special = 0;
        // The negated comparison also catches a sample that is not a number, since comparing it
        // gives false.
        for (int i = 0; i < frames; ++i)
            special |= (unsigned) ! (std::abs (x[i]) < level);
        if (special == 0)
        {
            if (frames > 0)
                track ((int) c, position, false);
            continue;
        }
        for (int i = 0; i < frames; ++i)
            track ((int) c, position + i, std::isfinite (x[i]) ? std::abs (x[i]) >= level : ! std::isnan (x[i]));
    }
    position += frames;
    list();
}

void ClipRunDetector::list()
{
    // Runs were gathered channel by channel; the stable sort keeps that order where ends tie.
    std::stable_sort (ended.begin(), ended.end(), [] (const FaultEvent& a, const FaultEvent& b) { return a.start + a.length < b.start + b.length; });
    for (const auto& e : ended)
        found.add (e);
    ended.clear();
}

void ClipRunDetector::finish()
{
    for (size_t c = 0; c < runStart.size(); ++c)
        close ((int) c, position);
    list();
}

void ClipRunDetector::track (int channel, long long at, bool isClipped)
{
    auto& start = runStart[(size_t) channel];
    if (isClipped)
    {
        ++clipped[(size_t) channel];
        if (start < 0)
            start = at;
    }
    else if (start >= 0)
    {
        close (channel, at);
    }
}

void ClipRunDetector::close (int channel, long long end)
{
    auto& start = runStart[(size_t) channel];
    if (start < 0)
        return;
    // The end is exclusive: a run from 100 closed at 148 has length 48.
    ended.push_back ({ start, channel, end - start, 0.0 });
    start = -1;
}
