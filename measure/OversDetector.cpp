#include "measure/OversDetector.h"

#include "measure/Reconstruction.h"

#include <algorithm>
#include <cmath>

OversDetector::OversDetector (int count)
    : Detector (count), channels ((size_t) count), taps ((size_t) (points * 2 * half), 0.0f)
{
    // A Kaiser-windowed sinc (beta 8: within about 0.02 dB up to 0.45 of the rate), each point's
    // taps scaled to sum to 1 so that slow signals keep their level.
    for (int p = 1; p < points; ++p)
    {
        double sum = 0.0;
        float* row = taps.data() + p * 2 * half;
        for (int j = 0; j < 2 * half; ++j)
        {
            row[j] = (float) reconstruction::windowedSinc ((double) (j - half + 1) - (double) p / points, 0.5, half, 8.0);
            sum += row[j];
        }
        for (int j = 0; j < 2 * half; ++j)
            row[j] = (float) (row[j] / sum);
    }

    for (auto& ch : channels)
        ch.samples.assign ((size_t) half, 0.0f); // silence before the signal
}

// One more sample (interval) over: the open run goes on, or, `joined` or more after its last,
// ends and a new one starts.
void OversDetector::over (FaultEvent& run, bool& inRun, long long& last, FaultEvents& events, long long at, int channel, double level)
{
    if (inRun && at - last >= joined)
        close (run, inRun, events);
    if (! inRun)
        run = { at, channel, 0, 0.0 };
    inRun = true;
    last = at;
    run.length = at - run.start + 1;
    run.level = std::max (run.level, level);
}

void OversDetector::close (FaultEvent& run, bool& inRun, FaultEvents& events)
{
    if (inRun)
        events.add (run);
    inRun = false;
}

void OversDetector::addPlanar (const float* const* planar, int frames)
{
    const int n = (int) channels.size();
    for (int c = 0; c < n; ++c)
    {
        auto& ch = channels[(size_t) c];
        for (int i = 0; i < frames; ++i)
        {
            const float x = planar[c][i];
            const float level = std::isfinite (x) ? std::abs (x) : 0.0f;
            ch.samples.push_back (std::isfinite (x) ? x : 0.0f);

            if (level >= 1.0f)
                over (ch.onRun, ch.inOnRun, ch.lastOn, onEvents, position + i, c, level);
        }
        examine (ch, c);
    }
    position += frames;
}

void OversDetector::finish()
{
    for (size_t c = 0; c < channels.size(); ++c)
    {
        auto& ch = channels[c];
        ch.samples.insert (ch.samples.end(), (size_t) half, 0.0f); // silence after the signal
        examine (ch, (int) c);
        close (ch.onRun, ch.inOnRun, onEvents);
        close (ch.interRun, ch.inInterRun, interEvents);
    }
}

// Every interval whose neighbourhood is whole: from samples[half - 1] to the one `half` before
// the end. The last 2 × half - 1 samples stay, so that the next block starts at the next interval.
void OversDetector::examine (Channel& ch, int channel)
{
    const auto& s = ch.samples;
    const int end = (int) s.size() - half;
    for (int i = half - 1; i < end; ++i)
    {
        const float a = std::abs (s[(size_t) i]), b = std::abs (s[(size_t) i + 1]);
        double highest = 0.0;

        // Between two samples under full scale: reconstructed where it can come near it.
        if (a < 1.0f && b < 1.0f
            && std::max ({ a, b, std::abs (s[(size_t) i - 1]), std::abs (s[(size_t) i + 2]) }) >= candidate)
        {
            const float* window = s.data() + i - half + 1;
            for (int p = 1; p < points; ++p)
                highest = std::max (highest, (double) std::abs (reconstruction::dot (taps.data() + p * 2 * half, window, 2 * half)));
        }

        if (highest > 1.0)
            over (ch.interRun, ch.inInterRun, ch.lastInter, interEvents, ch.first + i, channel, highest);
    }

    const int keep = std::min ((int) s.size(), 2 * half - 1);
    const int drop = (int) s.size() - keep;
    ch.samples.erase (ch.samples.begin(), ch.samples.begin() + drop);
    ch.first += drop;
}
