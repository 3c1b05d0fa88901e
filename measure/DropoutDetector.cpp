#include "measure/DropoutDetector.h"

#include <algorithm>
#include <cmath>

DropoutDetector::DropoutDetector (int count, double sampleRate)
    : channels ((size_t) count),
      shortest (std::max (2LL, std::llround (shortestSeconds * sampleRate))),
      longest (std::llround (longestSeconds * sampleRate)),
      edge (std::max (1, (int) std::lround (edgeSeconds * sampleRate))),
      surround (std::max (2, (int) std::lround (surroundSeconds * sampleRate))),
      soundLevel (std::pow (10.0, soundDbfs / 10.0)),
      fadeRatio (std::pow (10.0, -fadeDb / 10.0))
{
    for (auto& ch : channels)
        ch.squares.assign ((size_t) surround, 0.0);
}

// The 10 ms beside a gap (mean square) against the 100 ms around it on that side.
bool DropoutDetector::sounding (double edgeMean, double surroundMean) const noexcept
{
    return edgeMean >= soundLevel && edgeMean >= fadeRatio * surroundMean;
}

// A run of one value ends: a gap if it lasted 1 to 200 ms with sound before it; then it waits
// for the 100 ms after it.
void DropoutDetector::endRun (Channel& ch, int channel)
{
    if (ch.runLength >= shortest && ch.runLength <= longest && ! ch.pending && sounding (ch.edgeBefore, ch.surroundBefore))
    {
        ch.pending = true;
        ch.gap = { ch.runStart, channel, ch.runLength, (double) std::abs (ch.runValue), ch.runValue == 0.0f ? silence : held };
        ch.afterSeen = 0;
        ch.edgeAfter = ch.surroundAfter = 0.0;
    }
}

void DropoutDetector::add (const float* interleaved, int frames)
{
    const int n = (int) channels.size();
    for (int c = 0; c < n; ++c)
    {
        auto& ch = channels[(size_t) c];
        for (int i = 0; i < frames; ++i)
        {
            float x = interleaved[(size_t) (i * n + c)];
            if (! std::isfinite (x))
                x = 0.0f;
            const double square = (double) x * x;

            if (ch.pending)
            {
                if (ch.afterSeen < edge)
                    ch.edgeAfter += square;
                ch.surroundAfter += square;
                if (++ch.afterSeen == surround)
                {
                    ch.pending = false;
                    if (sounding (ch.edgeAfter / edge, ch.surroundAfter / surround))
                        found.add (ch.gap);
                }
            }

            if (ch.runLength > 0 && x == ch.runValue)
            {
                ++ch.runLength;
            }
            else
            {
                endRun (ch, c);
                // A new run starts at this sample: the level before it is what led up to it.
                ch.edgeBefore = ch.edgeSum / edge;
                ch.surroundBefore = ch.surroundSum / surround;
                ch.runStart = position + i;
                ch.runLength = 1;
                ch.runValue = x;
            }

            // The rings: the square leaving the last 100 ms, and the one leaving the last 10 ms.
            const int leavingEdge = (ch.ring + surround - edge) % surround;
            ch.edgeSum += square - ch.squares[(size_t) leavingEdge];
            ch.surroundSum += square - ch.squares[(size_t) ch.ring];
            ch.squares[(size_t) ch.ring] = square;
            ch.ring = (ch.ring + 1) % surround;
        }
        // Rounding in the running sums can leave them a hair under zero after silence.
        ch.edgeSum = std::max (0.0, ch.edgeSum);
        ch.surroundSum = std::max (0.0, ch.surroundSum);
    }
    position += frames;
}

void DropoutDetector::finish()
{
    // A gap whose 100 ms after did not all arrive is judged on what did.
    for (auto& ch : channels)
    {
        if (ch.pending && ch.afterSeen > 0
            && sounding (ch.edgeAfter / (double) std::min<long long> (edge, ch.afterSeen), ch.surroundAfter / (double) ch.afterSeen))
            found.add (ch.gap);
        ch.pending = false;
    }
}
