#include "processor/TransportGrid.h"

#include <algorithm>
#include <cmath>

bool TransportGrid::readPosition (const juce::AudioPlayHead::PositionInfo& info, Position& out) noexcept
{
    const auto ppq = info.getPpqPosition();
    const auto bpm = info.getBpm();

    if (! info.getIsPlaying() || ! ppq.hasValue() || ! bpm.hasValue())
        return false;

    if (! std::isfinite (*ppq) || ! std::isfinite (*bpm) || *bpm < 1.0 || *bpm > 10000.0 || std::abs (*ppq) > 1.0e9)
        return false;

    const auto signature = info.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {});
    if (signature.numerator < 1 || signature.numerator > 64 || signature.denominator < 1 || signature.denominator > 64)
        return false;

    out.ppq = *ppq;
    out.bpm = *bpm;
    out.numerator = signature.numerator;
    out.denominator = signature.denominator;

    // Hosts that give no bar line get one counted from the timeline's start in this signature.
    const double barLength = 4.0 * signature.numerator / signature.denominator;
    const auto barStart = info.getPpqPositionOfLastBarStart();
    out.barStartPpq = barStart.hasValue() && std::isfinite (*barStart) && *barStart <= out.ppq + 1.0e-6
                              && out.ppq - *barStart < barLength + 1.0e-6
                          ? *barStart
                          : std::floor (out.ppq / barLength + 1.0e-9) * barLength;

    const auto bars = info.getBarCount();
    out.bar = bars.hasValue() ? (int) std::clamp<juce::int64> (*bars, -(1 << 30), 1 << 30)
                              : (int) std::llround (out.barStartPpq / barLength);
    return true;
}

void TransportGrid::restart() noexcept
{
    runStart.store (written.load (std::memory_order_relaxed), std::memory_order_release);
    rolling.store (false, std::memory_order_release);
    rolledTo.store (0, std::memory_order_release);
    pending = false;
}

// The block before ends here, its song time carried on at `position` (a tempo change on the
// way at most): its lines between the two positions, on a cubic through both ends with both
// tempos (exact for a steady ramp) where it rises all the way, a straight line otherwise.
// False where the song time jumped (a loop, a relocation) or stopped.
bool TransportGrid::carryOn (const Position* position, juce::int64 at, double rate) noexcept
{
    const double span = (double) (at - previousAt);
    const double slope0 = previous.bpm / (60.0 * previousRate); // quarter notes per sample
    const double p0 = previous.ppq;
    if (position == nullptr || span <= 0.0 || position->numerator != previous.numerator || position->denominator != previous.denominator)
        return false;

    // Where it would be at either tempo: anything between is a tempo change on the way.
    const double slope1 = position->bpm / (60.0 * rate);
    const double atOld = p0 + slope0 * span, atNew = p0 + slope1 * span;
    const double tolerance = 4.0 * std::max (slope0, slope1) + 1.0e-9;
    if (! (position->ppq >= std::min (atOld, atNew) - tolerance && position->ppq <= std::max (atOld, atNew) + tolerance))
        return false;

    const double p1 = position->ppq;
    const double secant = (p1 - p0) / span;
    const double a = secant > 0.0 ? slope0 / secant : -1.0;
    const double b = secant > 0.0 ? slope1 / secant : -1.0;
    const bool cubic = a >= 0.0 && b >= 0.0 && a * a + b * b <= 9.0;
    const double m0 = slope0 * span, m1 = slope1 * span;

    auto ppqAt = [&] (double u)
    {
        if (! cubic)
            return p0 + (p1 - p0) * u;
        const double u2 = u * u, u3 = u2 * u;
        return (2.0 * u3 - 3.0 * u2 + 1.0) * p0 + (u3 - 2.0 * u2 + u) * m0 + (-2.0 * u3 + 3.0 * u2) * p1 + (u3 - u2) * m1;
    };

    markLines (p0, p1, pendingFirstMarked, [&] (double q)
    {
        double lo = 0.0, hi = 1.0;
        for (int i = 0; i < 48; ++i)
        {
            const double mid = 0.5 * (lo + hi);
            (ppqAt (mid) < q ? lo : hi) = mid;
        }
        return hi * span;
    });
    return true;
}

// Song time ended with the block before: its lines at its own tempo, then where it ended.
void TransportGrid::endPrevious() noexcept
{
    const double slope0 = previous.bpm / (60.0 * previousRate);
    const double p0 = previous.ppq;
    if (slope0 > 0.0)
        markLines (p0, p0 + slope0 * (double) previousLength, pendingFirstMarked, [&] (double q) { return (q - p0) / slope0; });

    GridMark end;
    end.sample = previousAt + previousLength;
    end.ppq = p0 + slope0 * (double) previousLength;
    end.bpm = previous.bpm;
    end.bar = previous.bar;
    end.numerator = previous.numerator;
    end.denominator = previous.denominator;
    end.stop = true;
    write (end);
}

// A new stretch of song time: the page starts here, whatever the grid says.
void TransportGrid::startAt (const Position& position, juce::int64 at) noexcept
{
    const double tickLength = 1.0 / position.denominator;
    const double ticks = (position.ppq - position.barStartPpq) / tickLength;
    const double nearest = std::round (ticks);
    const bool onGrid = std::abs (ticks - nearest) < 1.0e-6;

    GridMark mark;
    mark.sample = at;
    mark.ppq = position.ppq;
    mark.bpm = position.bpm;
    mark.tickInBar = onGrid ? nearest : ticks;
    mark.bar = position.bar;
    mark.numerator = position.numerator;
    mark.denominator = position.denominator;
    mark.start = true;
    write (mark);
    pendingFirstMarked = onGrid;
}

void TransportGrid::follow (const Position* position, double hostTempo, juce::int64 at, int numSamples, double rate) noexcept
{
    lastTempo.store (std::isfinite (hostTempo) && hostTempo > 0.0 ? hostTempo : 0.0, std::memory_order_release);
    bool continuous = false;
    if (pending)
    {
        continuous = carryOn (position, at, rate);
        if (! continuous)
            endPrevious();
    }

    if (position == nullptr)
    {
        pending = false;
        rolling.store (false, std::memory_order_release);
        return;
    }

    pendingFirstMarked = false;
    if (! continuous)
        startAt (*position, at);

    previous = *position;
    previousAt = at;
    previousLength = numSamples;
    previousRate = rate;
    pending = true;
    rolledTo.store (at + numSamples, std::memory_order_release);
    rolling.store (true, std::memory_order_release);
}

template <typename SampleAt>
void TransportGrid::markLines (double fromPpq, double toPpq, bool skipFirst, SampleAt&& sampleAt) noexcept
{
    const double tickLength = 1.0 / previous.denominator;
    const int perBar = 4 * previous.numerator;
    const double origin = previous.barStartPpq;

    auto k = (juce::int64) std::ceil ((fromPpq - origin) / tickLength - 1.0e-9);
    if (skipFirst && std::abs (origin + (double) k * tickLength - fromPpq) < 1.0e-6 * tickLength)
        ++k;

    for (;; ++k)
    {
        const double q = origin + (double) k * tickLength;
        if (q >= toPpq - 1.0e-9 * tickLength)
            break;

        const auto barOffset = (juce::int64) std::floor ((double) k / perBar);
        GridMark mark;
        // The first sample at or after the line.
        mark.sample = previousAt + (juce::int64) std::ceil (sampleAt (q) - 1.0e-6);
        mark.ppq = q;
        mark.bpm = previous.bpm;
        mark.tickInBar = (double) (k - barOffset * perBar);
        mark.bar = previous.bar + (int) barOffset;
        mark.numerator = previous.numerator;
        mark.denominator = previous.denominator;
        write (mark);
    }
}

void TransportGrid::write (const GridMark& mark) noexcept
{
    const auto index = written.load (std::memory_order_relaxed);
    auto& slot = slots[(size_t) (index & (capacity - 1))];

    // A reader that sees any of these stores also sees the count that says the slot's old
    // mark is gone.
    std::atomic_thread_fence (std::memory_order_release);
    slot.sample.store (mark.sample, std::memory_order_relaxed);
    slot.ppq.store (mark.ppq, std::memory_order_relaxed);
    slot.bpm.store (mark.bpm, std::memory_order_relaxed);
    slot.tickInBar.store (mark.tickInBar, std::memory_order_relaxed);
    slot.bar.store (mark.bar, std::memory_order_relaxed);
    slot.packed.store ((juce::uint32) mark.numerator | ((juce::uint32) mark.denominator << 8) | (mark.start ? 1u << 16 : 0u)
                           | (mark.stop ? 1u << 17 : 0u),
                       std::memory_order_relaxed);
    written.store (index + 1, std::memory_order_release);
}

bool TransportGrid::read (juce::int64 index, GridMark& mark) const noexcept
{
    if (index < firstMark() || index >= endMark())
        return false;

    const auto& slot = slots[(size_t) (index & (capacity - 1))];
    mark.sample = slot.sample.load (std::memory_order_relaxed);
    mark.ppq = slot.ppq.load (std::memory_order_relaxed);
    mark.bpm = slot.bpm.load (std::memory_order_relaxed);
    mark.tickInBar = slot.tickInBar.load (std::memory_order_relaxed);
    mark.bar = slot.bar.load (std::memory_order_relaxed);
    const auto packed = slot.packed.load (std::memory_order_relaxed);
    mark.numerator = (int) (packed & 0xff);
    mark.denominator = (int) ((packed >> 8) & 0xff);
    mark.start = (packed & (1u << 16)) != 0;
    mark.stop = (packed & (1u << 17)) != 0;

    // Still that mark only if the writer has not begun the one that takes its slot.
    std::atomic_thread_fence (std::memory_order_acquire);
    return index > written.load (std::memory_order_relaxed) - capacity;
}
