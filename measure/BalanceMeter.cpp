#include "measure/BalanceMeter.h"

#include <algorithm>
#include <cmath>

namespace
{
    double loudness (double meanSquare) { return -0.691 + 10.0 * std::log10 (meanSquare); }
}

std::vector<BalanceMeter::Pair> BalanceMeter::fromSteps (const std::vector<std::pair<int, int>>& pairs,
                                                         const std::vector<std::vector<double>>& steps)
{
    std::vector<Pair> result;
    const size_t block = 4, window = (size_t) std::lround (windowSeconds / hopSeconds);

    for (const auto& [x, y] : pairs)
    {
        Pair p { x, y };
        const auto& a = steps[(size_t) x];
        const auto& b = steps[(size_t) y];
        const size_t count = std::min (a.size(), b.size());

        // The 400 ms blocks, gated on the pair's own loudness (absolute -70, then relative -10).
        std::vector<std::pair<double, double>> blocks;
        for (size_t s = 0; s + block <= count; ++s)
        {
            double ea = 0.0, eb = 0.0;
            for (size_t k = s; k < s + block; ++k)
            {
                ea += a[k] / block;
                eb += b[k] / block;
            }
            blocks.emplace_back (ea, eb);
        }
        auto gatedMean = [&] (double gate)
        {
            double sa = 0.0, sb = 0.0;
            int n = 0;
            for (const auto& [ea, eb] : blocks)
                if (ea + eb > 0.0 && loudness (ea + eb) > gate)
                {
                    sa += ea;
                    sb += eb;
                    ++n;
                }
            return n > 0 ? std::pair { sa / n, sb / n } : std::pair { 0.0, 0.0 };
        };
        const auto [ma, mb] = gatedMean (-70.0);
        if (ma + mb > 0.0)
        {
            const auto [ga, gb] = gatedMean (loudness (ma + mb) - 10.0);
            if (ga > 0.0 && gb > 0.0)
                p.programmeLu = 10.0 * std::log10 (ga / gb);
        }

        // Every 3 s window where both channels have sound.
        for (size_t s = 0; s + window <= count; ++s)
        {
            double ea = 0.0, eb = 0.0;
            for (size_t k = s; k < s + window; ++k)
            {
                ea += a[k] / window;
                eb += b[k] / window;
            }
            if (ea <= 0.0 || eb <= 0.0 || loudness (ea) < -70.0 || loudness (eb) < -70.0)
                continue;
            const double lu = 10.0 * std::log10 (ea / eb);
            if (! p.worstLu.has_value() || std::abs (lu) > std::abs (*p.worstLu))
            {
                p.worstLu = lu;
                p.worstAtSeconds = (double) s * hopSeconds;
            }
        }
        result.push_back (p);
    }
    return result;
}
