#pragma once

#include <optional>
#include <utility>
#include <vector>

/** How much louder one channel of a pair is than the other, in LU: each channel K-weighted as
    ITU-R BS.1770 weighs it (the loudness meter's own weighted samples, one mean square per
    channel for every 100 ms step: LoudnessMeter::measureChannels), over the whole programme
    (its 400 ms blocks gated as the integrated loudness gates them, on the pair's own loudness)
    and over its loudest-differing 3 s window (every 3 s window, 100 ms apart, where both
    channels are over -70 LUFS). Positive where the first channel of the pair is the louder. */
struct BalanceMeter final
{
    static constexpr double windowSeconds = 3.0, hopSeconds = 0.1;

    struct Pair
    {
        int first = 0, second = 1;
        std::optional<double> programmeLu; // empty where either channel has no loudness
        std::optional<double> worstLu;     // the window that differs most, signed
        double worstAtSeconds = 0.0;       // that window's start
    };

    /** Each pair's balance from the steps' mean squares; steps[c] for channel c. */
    static std::vector<Pair> fromSteps (const std::vector<std::pair<int, int>>& pairs, const std::vector<std::vector<double>>& steps);
};
