#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

/** Powers over time, one per bin or band: their average (exponential with a time constant, or of
    every frame since the last reset alike) and their highest, falling at a rate. Averaged as
    power, so noise reads as its energy does. */
class PowerAverage
{
public:
    struct Settings
    {
        double averageSeconds = 1.0;   // the exponential average's time constant; 0: the last frame alone
        bool sinceReset = false;       // every frame since the last reset, alike
        double holdFallDbPerSecond = 12.0;
    };

    PowerAverage (size_t size, const Settings& s) : chosen (s), mean (size), high (size) {}

    void reset()
    {
        std::fill (mean.begin(), mean.end(), 0.0);
        std::fill (high.begin(), high.end(), 0.0);
        count = 0;
        weighed = 0.0;
    }

    /** One frame's powers, `secondsSinceLast` after the one before; since the reset, each frame
        counts by `share` (the samples it measured, say), so that a short frame counts less. */
    template <typename Power>
    void add (const Power* power, double secondsSinceLast, double share = 1.0)
    {
        ++count;
        weighed += std::max (share, 1.0e-9);
        const double dt = std::max (0.0, secondsSinceLast);
        const double weight = chosen.sinceReset ? std::max (share, 1.0e-9) / weighed
                            : count == 1 || chosen.averageSeconds <= 0.0 ? 1.0
                            : 1.0 - std::exp (-dt / chosen.averageSeconds);
        const double fall = std::pow (10.0, -chosen.holdFallDbPerSecond * dt / 10.0);
        for (size_t k = 0; k < mean.size(); ++k)
        {
            const double p = power[k];
            mean[k] += (p - mean[k]) * weight;
            high[k] = std::max (high[k] * fall, p);
        }
    }

    int frames() const noexcept { return count; }
    const std::vector<double>& average() const noexcept { return mean; }
    const std::vector<double>& highest() const noexcept { return high; }

private:
    Settings chosen;
    std::vector<double> mean, high;
    int count = 0;
    double weighed = 0.0;
};
