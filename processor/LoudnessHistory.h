#pragma once

#include "measure/LoudnessMeter.h"

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

/** The live meter's 100 ms steps since the last reset, for the loudness graph: the newest hour
    of them whole, and the whole measurement thinned to at most `thinnedCapacity` entries (each
    entry a run of steps, its length doubling whenever they are all used). Its size is fixed
    (about 0.7 MB) however long the meter runs.

    One writer (the meter, off the audio thread); readers anywhere, without a lock: the values
    are relaxed atomic floats, the step count is published with release order, and a counter
    that changes around every thinning and reset tells a reader that what it read may be mixed
    (odd while one is under way): it reads again at its next tick. */
class LoudnessHistory final
{
public:
    static constexpr int recentCapacity = 36000;    // one hour of 100 ms steps
    static constexpr int thinnedCapacity = 8192;
    static constexpr int firstThinnedLength = 8;    // steps an entry holds at first (0.8 s)

    static constexpr float none = LoudnessReadings::none;

    /** A step, or a run of them thinned: the highest momentary and short-term loudness and
        true peak (dBTP) in it and the integrated loudness at its end. */
    using Entry = LoudnessReadings;

    LoudnessHistory();

    // The writer's side.
    void clear() noexcept;
    void push (const Entry& step) noexcept;

    // The readers' side.
    long long steps() const noexcept { return count.load (std::memory_order_acquire); }
    int generation() const noexcept { return changes.load (std::memory_order_acquire); }
    /** Step `index`, which must lie within the newest recentCapacity steps. */
    Entry step (long long index) const noexcept;
    long long oldestRecent() const noexcept;
    int thinnedLength() const noexcept { return runLength.load (std::memory_order_acquire); }
    /** Entries in the thinned list: each covers thinnedLength() steps, the last perhaps fewer. */
    int thinnedCount() const noexcept;
    Entry thinned (int index) const noexcept;

    /** The highest of each reading over a run and the last integrated loudness. */
    static Entry combine (const Entry& earlier, const Entry& later) noexcept;

    static constexpr std::size_t bytes() noexcept { return sizeof (Slots) * (recentCapacity + thinnedCapacity); }

private:
    struct Slots
    {
        std::atomic<float> momentary { none }, shortTerm { none }, integrated { none }, truePeak { none };
        void store (const Entry& e) noexcept;
        Entry load() const noexcept;
    };

    std::unique_ptr<std::array<Slots, recentCapacity>> recent;
    std::unique_ptr<std::array<Slots, thinnedCapacity>> whole;
    std::atomic<long long> count { 0 };
    std::atomic<int> runLength { firstThinnedLength };
    std::atomic<int> changes { 0 };
    Entry building; // writer only: the thinned entry still taking steps

    static_assert (std::atomic<long long>::is_always_lock_free);
};
