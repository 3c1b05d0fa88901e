#pragma once

#include "processor/TransportGrid.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

/** The capture: every processed sample and the input it came from, in rings the editor reads
    without a lock, with their write position, the stream's rate and where the host's bars fall.
    The audio thread is the only writer: scalars are written with release and read with acquire
    order; ring slots are relaxed atomics, so that every read sees a whole float. */
class HistoryBuffer final
{
public:
    // 2^21 slots a ring, addressed with the mask.
    static constexpr int size = 1 << 21;
    static constexpr int mask = size - 1;

    HistoryBuffer() noexcept { clear(); }

    /** A stream from its start, at this rate: silence in the rings, nothing recorded, no bars. */
    void restart (double sampleRate) noexcept;

    /** Records the output's sample pairs and the input's (as late as the output) from slot p
        on; returns the slot after the last. Seen by readers once published. */
    int record (const float* left, const float* right, const float* inLeft, const float* inRight, int numSamples,
                int p) noexcept
    {
        for (int i = 0; i < numSamples; ++i, ++p)
        {
            const auto slot = (size_t) (p & mask);
            historyLeft[slot].store (left[i], std::memory_order_relaxed);
            historyRight[slot].store (right[i], std::memory_order_relaxed);
            inputLeft[slot].store (inLeft[i], std::memory_order_relaxed);
            inputRight[slot].store (inRight[i], std::memory_order_relaxed);
        }
        return p;
    }

    /** The block recorded up to slot p, the count since the start now `recorded`. */
    void publish (int p, juce::int64 recorded) noexcept
    {
        writeIndex.store (p & mask, std::memory_order_release);
        samplesRecorded.store (recorded, std::memory_order_release);
    }

    std::array<std::atomic<float>, size> historyLeft;
    std::array<std::atomic<float>, size> historyRight;
    // What reached the clipper, as late as the output it became: slot k of these and of the
    // rings above belong to the same instant. Equal to them while nothing processes the audio.
    std::array<std::atomic<float>, size> inputLeft;
    std::array<std::atomic<float>, size> inputRight;
    std::atomic<int> writeIndex { 0 };
    std::atomic<juce::int64> samplesRecorded { 0 }; // since the start; the slot is this & mask
    std::atomic<double> currentSampleRate { 44100.0 };

    /** Where the host's bars and beats fall in the rings. */
    TransportGrid grid;

    static_assert (std::atomic<float>::is_always_lock_free, "ring slots must be lock-free");
    static_assert (std::atomic<int>::is_always_lock_free, "writeIndex must be lock-free");
    static_assert (std::atomic<juce::int64>::is_always_lock_free, "the sample count must be lock-free");
    static_assert (std::atomic<double>::is_always_lock_free, "the sample rate must be lock-free");

private:
    void clear() noexcept;

    JUCE_DECLARE_NON_COPYABLE (HistoryBuffer)
};
