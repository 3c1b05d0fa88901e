#include "measure/DropoutDetector.h"

#include "measure/SimdLanes.h"


#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
    using simd::Four;
    using simd::FourBits;

    // Adds how many of x[1] to x[count - 1] equal the sample before them, and whether any is
    // not a finite number, and takes the highest and lowest of them all into top and bottom,
    // four at a time in SIMD lanes.
    void scan (const float* x, int count, int& repeats, bool& bad, float& top, float& bottom, double& squares) noexcept
    {
        FourBits same {}, nonFinite {};
        const Four largest = FLT_MAX - Four {};
        Four highs = top - Four {}, lows = bottom - Four {}, energies {};
        double energy = 0.0;
        if (count > 0)
        {
            top = std::max (top, x[0]);
            bottom = std::min (bottom, x[0]);
            energy = (double) x[0] * x[0];
        }
        int k = 1;
        for (; k + 4 <= count; k += 4)
        {
            const Four v = simd::loadFour (x + k), before = simd::loadFour (x + k - 1);
            same -= v == before; // a lane's mask is -1 where equal
            nonFinite |= ~(simd::absOf (v) <= largest);
            highs = v > highs ? v : highs;
            lows = v < lows ? v : lows;
            energies += v * v; // a millisecond's worth in single precision is plenty for a level
        }
        for (int j = 0; j < 4; ++j)
        {
            repeats += same[j];
            bad = bad || nonFinite[j] != 0;
            top = std::max (top, highs[j]);
            bottom = std::min (bottom, lows[j]);
        }
        for (; k < count; ++k)
        {
            repeats += x[k] == x[k - 1] ? 1 : 0;
            bad = bad || ! (std::abs (x[k]) <= FLT_MAX);
            top = std::max (top, x[k]);
            bottom = std::min (bottom, x[k]);
            energy += (double) x[k] * x[k];
        }
        squares = energy + (double) simd::sumOf (energies);
    }
}

DropoutDetector::DropoutDetector (int count, double sampleRate)
    : Detector (count), channels ((size_t) count),
      shortest (std::max (2LL, std::llround (shortestSeconds * sampleRate))),
      longest (std::llround (longestSeconds * sampleRate)),
      binLength (std::max (1, (int) std::lround (sampleRate / 1000.0))),
      soundLevel (std::pow (10.0, soundDbfs / 10.0)),
      fadeRatio (std::pow (10.0, -fadeDb / 10.0)),
      riseRatio (std::pow (10.0, -riseDb / 10.0))
{
}

// The 10 ms beside a gap (mean square) against the 100 ms around it on that side.
bool DropoutDetector::sounding (double edgeMean, double surroundMean, double ratio) const noexcept
{
    return edgeMean >= soundLevel && edgeMean >= ratio * surroundMean;
}

// A run of one value ends: a gap if it lasted 1 to 200 ms with sound before it; then it waits
// for the 100 ms after it.
void DropoutDetector::endRun (Channel& ch, int channel)
{
    // A value held at the highest or lowest the channel has reached is a flat top: it was
    // clipped, not lost.
    const bool flatTop = ch.runValue != 0.0f && (ch.runValue >= ch.top || ch.runValue <= ch.bottom);
    if (ch.runLength >= shortest && ch.runLength <= longest && ! ch.pending && ! flatTop
        && sounding (ch.edgeBefore / (edgeMs * binLength), ch.surroundBefore / (surroundMs * binLength), fadeRatio))
    {
        ch.pending = true;
        ch.gap = { ch.runStart, channel, ch.runLength, (double) std::abs (ch.runValue), ch.runValue == 0.0f ? silence : held };
        ch.binsAfter = -1;
        ch.edgeAfter = ch.surroundAfter = 0.0;
    }
}

// A millisecond is whole: into the ring, and to a waiting gap's count of what follows it.
void DropoutDetector::endBin (Channel& ch)
{
    if (ch.pending && ++ch.binsAfter > 0) // the millisecond the gap ended in is not after it
    {
        if (ch.binsAfter <= edgeMs)
            ch.edgeAfter += ch.current;
        ch.surroundAfter += ch.current;
        if (ch.binsAfter == surroundMs)
        {
            ch.pending = false;
            if (sounding (ch.edgeAfter / (edgeMs * binLength), ch.surroundAfter / (surroundMs * binLength), riseRatio))
                found.add (ch.gap);
        }
    }
    // An open run that started in this millisecond takes its level before it now, before the
    // sums move on.
    if (! ch.settled && ch.runLength > 0)
    {
        ch.edgeBefore = ch.edgeSum + ch.startSum;
        ch.surroundBefore = ch.surroundSum + ch.startSum;
        ch.settled = true;
    }

    // The ring's sums: this millisecond in, the one 10 back out of the edge, the one 100 back out.
    const int tenBack = (ch.bin + surroundMs - edgeMs) % surroundMs;
    ch.edgeSum = std::max (0.0, ch.edgeSum + ch.current - ch.bins[tenBack]);
    ch.surroundSum = std::max (0.0, ch.surroundSum + ch.current - ch.bins[ch.bin]);
    ch.bins[ch.bin] = ch.current;
    ch.bin = ch.bin + 1 == surroundMs ? 0 : ch.bin + 1;
    ch.current = 0.0;
}

void DropoutDetector::addPlanar (const float* const* planar, int frames)
{
    const int n = (int) channels.size();
    int i = 0;
    while (i < frames)
    {
        // Up to the end of the millisecond under way, every channel.
        const int span = std::min (frames - i, binLength - inBin);
        for (int c = 0; c < n; ++c)
        {
            auto& ch = channels[(size_t) c];
            const float* x = planar[c] + i;
            // The run in locals while the millisecond streams by (they stay in registers).
            double sum = ch.current, startSum = ch.startSum;
            long long runLength = ch.runLength, runStart = ch.runStart;
            float runValue = ch.runValue;
            bool settled = ch.settled;
            float top = ch.top, bottom = ch.bottom;
            const auto step = [&] (int k)
            {
                const float s = std::isfinite (x[k]) ? x[k] : 0.0f;
                sum += (double) s * s;
                if (runLength > 0 && s == runValue)
                {
                    ++runLength;
                    return;
                }
                if (runLength >= shortest)
                {
                    if (! settled)
                    {
                        ch.edgeBefore = ch.edgeSum + startSum;
                        ch.surroundBefore = ch.surroundSum + startSum;
                    }
                    ch.runLength = runLength;
                    ch.runStart = runStart;
                    ch.runValue = runValue;
                    ch.top = top;
                    ch.bottom = bottom;
                    endRun (ch, c);
                }
                // A new run: the level before it is the 10 and 100 whole milliseconds before
                // this one, with what this one has had so far (taken when it is needed, or when
                // this millisecond ends).
                startSum = sum;
                settled = false;
                runStart = position + i + k;
                runLength = 1;
                runValue = s;
                top = std::max (top, s); // after the run it ends is judged
                bottom = std::min (bottom, s);
            };
            // Where no run can reach the shortest gap within this millisecond (too few samples
            // repeat the one before them), nothing ends a gap here: the sum of squares in SIMD
            // lanes, and the run left open at the end found from the end backwards. Music is
            // almost always so.
            const auto at = [&] (int k) { return x[k]; };
            int repeats = runLength > 0 && at (0) == runValue ? 1 : 0;
            bool bad = ! (std::abs (at (0)) <= FLT_MAX);
            float spanTop = top, spanBottom = bottom; // taken only where no run ends in the span
            double spanSquares = 0.0;
            scan (x, span, repeats, bad, spanTop, spanBottom, spanSquares);
            if (! bad && std::max (runLength, 1LL) + repeats < shortest)
            {
                int t = span - 1; // where the last run starts
                while (t > 0 && at (t - 1) == at (t))
                    --t;
                top = spanTop;
                bottom = spanBottom;
                if (t == 0 && runLength > 0 && at (0) == runValue)
                {
                    runLength += span;
                    sum += spanSquares;
                }
                else
                {
                    // As a run starts, the level before it takes in its first sample (the run
                    // after it is one value: its squares are that value's, so many times).
                    const double after = (double) (span - 1 - t) * ((double) at (t) * at (t));
                    startSum = sum + std::max (0.0, spanSquares - after);
                    sum += spanSquares;
                    settled = false;
                    runStart = position + i + t;
                    runLength = span - t;
                    runValue = at (t);
                }
            }
            else
            {
                for (int k = 0; k < span; ++k)
                    step (k);
            }
            ch.current = sum;
            ch.top = top;
            ch.bottom = bottom;
            ch.startSum = startSum;
            ch.runLength = runLength;
            ch.runStart = runStart;
            ch.runValue = runValue;
            ch.settled = settled;
        }
        i += span;
        inBin += span;
        if (inBin == binLength)
        {
            for (auto& ch : channels)
                endBin (ch);
            inBin = 0;
        }
    }
    position += frames;
}

void DropoutDetector::finish()
{
    // A gap whose 100 ms after did not all arrive is judged on what did.
    for (auto& ch : channels)
    {
        if (ch.pending && ch.binsAfter > 0
            && sounding (ch.edgeAfter / (std::min (ch.binsAfter, edgeMs) * binLength), ch.surroundAfter / (ch.binsAfter * binLength), riseRatio))
            found.add (ch.gap);
        ch.pending = false;
    }
}
