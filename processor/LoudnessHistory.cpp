#include "processor/LoudnessHistory.h"

#include <algorithm>

namespace
{
    float highest (float a, float b) noexcept
    {
        if (std::isnan (a))
            return b;
        if (std::isnan (b))
            return a;
        return std::max (a, b);
    }
}

void LoudnessHistory::Slots::store (const Entry& e) noexcept
{
    momentary.store (e.momentary, std::memory_order_relaxed);
    shortTerm.store (e.shortTerm, std::memory_order_relaxed);
    integrated.store (e.integrated, std::memory_order_relaxed);
    truePeak.store (e.truePeak, std::memory_order_relaxed);
}

LoudnessHistory::Entry LoudnessHistory::Slots::load() const noexcept
{
    return { momentary.load (std::memory_order_relaxed), shortTerm.load (std::memory_order_relaxed),
             integrated.load (std::memory_order_relaxed), truePeak.load (std::memory_order_relaxed) };
}

LoudnessHistory::LoudnessHistory()
    : recent (std::make_unique<std::array<Slots, recentCapacity>>()),
      whole (std::make_unique<std::array<Slots, thinnedCapacity>>())
{
}

LoudnessHistory::Entry LoudnessHistory::combine (const Entry& a, const Entry& b) noexcept
{
    return { highest (a.momentary, b.momentary), highest (a.shortTerm, b.shortTerm),
             std::isnan (b.integrated) ? a.integrated : b.integrated, highest (a.truePeak, b.truePeak) };
}

void LoudnessHistory::clear() noexcept
{
    changes.fetch_add (1, std::memory_order_acq_rel);
    count.store (0, std::memory_order_release);
    runLength.store (firstThinnedLength, std::memory_order_release);
    building = {};
    changes.fetch_add (1, std::memory_order_acq_rel);
}

void LoudnessHistory::push (const Entry& step) noexcept
{
    const long long n = count.load (std::memory_order_relaxed);
    (*recent)[(size_t) (n % recentCapacity)].store (step);

    int length = runLength.load (std::memory_order_relaxed);
    long long entry = n / length;
    if (entry >= thinnedCapacity)
    {
        // Every entry used: pairs become one, runs twice as long.
        changes.fetch_add (1, std::memory_order_acq_rel);
        for (int k = 0; k < thinnedCapacity / 2; ++k)
            (*whole)[(size_t) k].store (combine ((*whole)[(size_t) (2 * k)].load(), (*whole)[(size_t) (2 * k + 1)].load()));
        length *= 2;
        runLength.store (length, std::memory_order_release);
        changes.fetch_add (1, std::memory_order_acq_rel);
        entry = n / length; // a step at the start of a run: capacity and length are even
    }

    building = n % length == 0 ? step : combine (building, step);
    (*whole)[(size_t) entry].store (building);
    count.store (n + 1, std::memory_order_release);
}

LoudnessHistory::Entry LoudnessHistory::step (long long index) const noexcept
{
    return (*recent)[(size_t) (index % recentCapacity)].load();
}

long long LoudnessHistory::oldestRecent() const noexcept
{
    return std::max (0LL, steps() - recentCapacity);
}

int LoudnessHistory::thinnedCount() const noexcept
{
    const long long n = steps();
    const int length = thinnedLength();
    return (int) std::min ((long long) thinnedCapacity, (n + length - 1) / length);
}

LoudnessHistory::Entry LoudnessHistory::thinned (int index) const noexcept
{
    return (*whole)[(size_t) index].load();
}
