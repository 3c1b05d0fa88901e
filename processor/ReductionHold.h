#pragma once

#include <atomic>
#include <optional>

/** The deepest gain reduction since the meter last looked. The audio thread deepens it after
    each block; the meter takes it on its tick. A meter that read only the newest block showed
    whichever block its tick fell on: between the hits of clipped drums, a sliver. */
class ReductionHold
{
public:
    /** Audio thread: a block's reduction in dB (zero or negative). */
    void publish (float db) noexcept
    {
        float held = deepest.load (std::memory_order_relaxed);
        // Lock-free: it fails only where the meter took the value meanwhile, and then once.
        while (! deepest.compare_exchange_weak (held, held > 0.0f || db < held ? db : held,
                                                std::memory_order_release, std::memory_order_relaxed))
        {
        }
    }

    /** Message thread: the deepest reduction since the last take, or nothing where no block came. */
    std::optional<float> take() noexcept
    {
        const float held = deepest.exchange (none, std::memory_order_acq_rel);
        return held > 0.0f ? std::nullopt : std::optional<float> (held);
    }

    /** What the next take would give, left in place. */
    std::optional<float> peek() const noexcept
    {
        const float held = deepest.load (std::memory_order_acquire);
        return held > 0.0f ? std::nullopt : std::optional<float> (held);
    }

    void reset() noexcept { deepest.store (none, std::memory_order_release); }

private:
    static constexpr float none = 1.0f; // above any reduction: nothing since the last take
    std::atomic<float> deepest { none };
};
