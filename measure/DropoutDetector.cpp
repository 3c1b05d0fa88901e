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
            addSpan (channels[(size_t) c], c, planar[c] + i, span, position + i);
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

// One sample into the open run, or the run ended (judged where it is long enough) and a new one
// started with it.
inline void DropoutDetector::step (Channel& ch, int channel, Run& r, float sample, long long at)
{
    const float s = std::isfinite (sample) ? sample : 0.0f;
    r.sum += (double) s * s;
    if (r.length > 0 && s == r.value)
    {
        ++r.length;
        return;
    }
    if (r.length >= shortest)
    {
        if (! r.settled)
        {
            ch.edgeBefore = ch.edgeSum + r.startSum;
            ch.surroundBefore = ch.surroundSum + r.startSum;
        }
        ch.runLength = r.length;
        ch.runStart = r.start;
        ch.runValue = r.value;
        ch.top = r.top;
        ch.bottom = r.bottom;
        endRun (ch, channel);
    }
    // A new run: the level before it is the 10 and 100 whole milliseconds before this one,
    // with what this one has had so far (taken when it is needed, or when this millisecond ends).
    r.startSum = r.sum;
    r.settled = false;
    r.start = at;
    r.length = 1;
    r.value = s;
    r.top = std::max (r.top, s); // after the run it ends is judged
    r.bottom = std::min (r.bottom, s);
}

// Where no run can reach the shortest gap within this span (too few samples repeat the one
// before them), nothing ends a gap here: the sum of squares in SIMD lanes, and the run left open
// at the end found from the end backwards. Music is almost always so. False where it is not.
inline bool DropoutDetector::quietSpan (Run& r, const float* x, int span, long long first) const
{
    int repeats = r.length > 0 && x[0] == r.value ? 1 : 0;
    bool bad = ! (std::abs (x[0]) <= FLT_MAX);
    float spanTop = r.top, spanBottom = r.bottom; // taken only where no run ends in the span
    double spanSquares = 0.0;
    scan (x, span, repeats, bad, spanTop, spanBottom, spanSquares);
    if (bad || std::max (r.length, 1LL) + repeats >= shortest)
        return false;

    int t = span - 1; // where the last run starts
    while (t > 0 && x[t - 1] == x[t])
        --t;
    r.top = spanTop;
    r.bottom = spanBottom;
    if (t == 0 && r.length > 0 && x[0] == r.value)
    {
        r.length += span;
        r.sum += spanSquares;
        return true;
    }
    // As a run starts, the level before it takes in its first sample (the run after it is one
    // value: its squares are that value's, so many times).
    const double after = (double) (span - 1 - t) * ((double) x[t] * x[t]);
    r.startSum = r.sum + std::max (0.0, spanSquares - after);
    r.sum += spanSquares;
    r.settled = false;
    r.start = first + t;
    r.length = span - t;
    r.value = x[t];
    return true;
}

// A channel's samples up to the end of the millisecond under way, from the stream's `first`.
void DropoutDetector::addSpan (Channel& ch, int channel, const float* x, int span, long long first)
{
    // The run in locals while the millisecond streams by (they stay in registers).
    Run r { ch.current, ch.startSum, ch.runLength, ch.runStart, ch.runValue, ch.settled, ch.top, ch.bottom };
    if (! quietSpan (r, x, span, first))
        for (int k = 0; k < span; ++k)
            step (ch, channel, r, x[k], first + k);
    ch.current = r.sum;
    ch.top = r.top;
    ch.bottom = r.bottom;
    ch.startSum = r.startSum;
    ch.runLength = r.length;
    ch.runStart = r.start;
    ch.runValue = r.value;
    ch.settled = r.settled;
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
