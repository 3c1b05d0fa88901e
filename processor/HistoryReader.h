#pragma once

#include "processor/HistoryBuffer.h"

#include <atomic>
#include <cmath>
#include <limits>

/** The one way the editor (and tests and benchmarks) read the capture the audio thread writes:
    the write position with acquire order, slots through the mask as whole floats, distances
    modulo the ring, walks across the wrap, and what a non-finite sample counts as. */
class HistoryReader final
{
public:
    static constexpr int size = HistoryBuffer::size;
    static constexpr int mask = HistoryBuffer::mask;

    /** The rate assumed when the stream's own is not a finite positive number. */
    static constexpr double fallbackSampleRate = 44100.0;

    /** Infinities and finite values beyond this count as a sample of this magnitude: far past
        anything drawn or coloured, and small enough that differences of two stay finite. */
    static constexpr float largestMagnitude = 1.0e30f;

    explicit HistoryReader (const HistoryBuffer& buffer) noexcept : source (buffer) {}

    /** The slot the next sample will take. Take it once per pass and index backwards from it. */
    int writePosition() const noexcept { return source.writeIndex.load (std::memory_order_acquire) & mask; }

    /** Samples recorded since the stream began: the slot of the next is this & mask. */
    juce::int64 recordedCount() const noexcept { return source.samplesRecorded.load (std::memory_order_acquire); }

    /** The running stream's rate in Hz; a host's bad rate reads as the fallback. */
    double sampleRate() const noexcept
    {
        const double rate = source.currentSampleRate.load (std::memory_order_acquire);
        return std::isfinite (rate) && rate > 0.0 ? rate : fallbackSampleRate;
    }

    /** How many samples lie from slot `from` up to slot `to`, modulo the ring. */
    static int distance (int from, int to) noexcept { return (to - from) & mask; }

    /** The slot `offset` samples after `base` (negative offsets go back). */
    static int slotAt (int base, int offset) noexcept { return (base + offset) & mask; }

    /** Which pair of rings: what came out, or what reached the clipper (as late as the output). */
    enum class Signal
    {
        output,
        input
    };

    float left (int slot, Signal s = Signal::output) const noexcept  { return ring (s, 0)[(size_t) (slot & mask)].load (std::memory_order_relaxed); }
    float right (int slot, Signal s = Signal::output) const noexcept { return ring (s, 1)[(size_t) (slot & mask)].load (std::memory_order_relaxed); }

    /** Calls visit (left, right) for `count` slots from `start` on, oldest first, across the wrap. */
    template <typename Visitor>
    void forEachPair (int start, int count, Visitor&& visit, Signal s = Signal::output) const
    {
        const auto& l = ring (s, 0);
        const auto& r = ring (s, 1);

        for (int k = 0; k < count; ++k)
        {
            const auto slot = (size_t) ((start + k) & mask);
            visit (l[slot].load (std::memory_order_relaxed), r[slot].load (std::memory_order_relaxed));
        }
    }

    /** Whether any of the `count` slots before `position` holds a magnitude of at least `level`
        in either ring; looks from the newest backwards and stops at the first hit. NaN never counts. */
    bool anyAtOrAbove (int position, int count, float level) const noexcept
    {
        for (int k = 1; k <= count; ++k)
        {
            const auto slot = (size_t) ((position - k) & mask);

            if (std::abs (source.historyLeft[slot].load (std::memory_order_relaxed)) >= level
                || std::abs (source.historyRight[slot].load (std::memory_order_relaxed)) >= level)
                return true;
        }

        return false;
    }

    /** A sample as the readers count it: infinities and huge values limited to
        ±largestMagnitude; NaN stays NaN, for the comparisons that skip it. */
    static float limited (float v) noexcept
    {
        return v > largestMagnitude ? largestMagnitude : (v < -largestMagnitude ? -largestMagnitude : v);
    }

    /** Extremes of a run of samples: NaN is skipped, infinities count as beyond full scale.
        A run with no valid sample leaves min above max. */
    struct Extremes
    {
        float min = std::numeric_limits<float>::max();
        float max = -std::numeric_limits<float>::max();
        float peak = 0.0f;

        void add (float v) noexcept
        {
            const float s = limited (v);
            // Comparisons with NaN are false, so a NaN sample changes nothing.
            min = s < min ? s : min;
            max = s > max ? s : max;
            peak = std::abs (s) > peak ? std::abs (s) : peak;
        }

        bool hasSamples() const noexcept { return min <= max; }
    };

private:
    using Ring = std::array<std::atomic<float>, (size_t) size>;

    const Ring& ring (Signal s, int channel) const noexcept
    {
        if (s == Signal::input)
            return channel == 0 ? source.inputLeft : source.inputRight;
        return channel == 0 ? source.historyLeft : source.historyRight;
    }

    const HistoryBuffer& source;
};
