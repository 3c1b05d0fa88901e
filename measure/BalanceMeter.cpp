#include "measure/BalanceMeter.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    double loudness (double meanSquare) { return -0.691 + 10.0 * std::log10 (meanSquare); }
}

BalanceMeter::BalanceMeter (int count, double rate, std::vector<std::pair<int, int>> which)
    : channels (count), pairs (std::move (which)), shelf ((size_t) count), highPass ((size_t) count),
      stepEnergy ((size_t) count, 0.0), steps ((size_t) count), hop (std::max (1LL, std::llround (rate * hopSeconds)))
{
    for (const auto& [x, y] : pairs)
        for (const int c : { x, y })
            if (std::find (used.begin(), used.end(), c) == used.end())
                used.push_back (c);

    // BS.1770's two stages at any rate, by the bilinear transform of their analogue forms (the
    // standard gives them at 48 kHz; these are its published design values).
    {
        const double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan (pi * f0 / rate), vh = std::pow (10.0, gain / 20.0), vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        for (auto& f : shelf)
        {
            f.b[0] = (vh + vb * k / q + k * k) / a0;
            f.b[1] = 2.0 * (k * k - vh) / a0;
            f.b[2] = (vh - vb * k / q + k * k) / a0;
            f.a[1] = 2.0 * (k * k - 1.0) / a0;
            f.a[2] = (1.0 - k / q + k * k) / a0;
        }
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773, k = std::tan (pi * f0 / rate);
        const double a0 = 1.0 + k / q + k * k;
        for (auto& f : highPass)
        {
            f.b[0] = 1.0;
            f.b[1] = -2.0;
            f.b[2] = 1.0;
            f.a[1] = 2.0 * (k * k - 1.0) / a0;
            f.a[2] = (1.0 - k / q + k * k) / a0;
        }
    }
}

void BalanceMeter::add (const float* interleaved, int frames)
{
    if (pairs.empty())
        return;
    int i = 0;
    while (i < frames)
    {
        // Up to the end of the step under way, a channel at a time (its filters' state stays
        // in registers).
        const int span = (int) std::min<long long> (frames - i, hop - inStep);
        // Two channels at once: their filters' chains are independent, and run side by side.
        for (size_t u = 0; u < used.size(); u += 2)
        {
            const int c0 = used[u], c1 = u + 1 < used.size() ? used[u + 1] : used[u];
            Filter s0 = shelf[(size_t) c0], h0 = highPass[(size_t) c0], s1 = shelf[(size_t) c1], h1 = highPass[(size_t) c1];
            double e0 = stepEnergy[(size_t) c0], e1 = stepEnergy[(size_t) c1];
            const float* x = interleaved + (size_t) i * (size_t) channels;
            for (int k = 0; k < span; ++k)
            {
                const float v0 = x[k * channels + c0], v1 = x[k * channels + c1];
                const double w0 = h0.run (s0.run (std::isfinite (v0) ? (double) v0 : 0.0));
                const double w1 = h1.run (s1.run (std::isfinite (v1) ? (double) v1 : 0.0));
                e0 += w0 * w0;
                e1 += w1 * w1;
            }
            shelf[(size_t) c0] = s0;
            highPass[(size_t) c0] = h0;
            stepEnergy[(size_t) c0] = e0;
            if (c1 != c0)
            {
                shelf[(size_t) c1] = s1;
                highPass[(size_t) c1] = h1;
                stepEnergy[(size_t) c1] = e1;
            }
        }
        i += span;
        inStep += span;
        if (inStep == hop)
            endStep();
    }
}

void BalanceMeter::endStep()
{
    for (size_t c = 0; c < steps.size(); ++c)
    {
        steps[c].push_back (stepEnergy[c] / (double) hop);
        stepEnergy[c] = 0.0;
    }
    inStep = 0;
}

std::vector<BalanceMeter::Pair> BalanceMeter::finish()
{
    return fromSteps (pairs, steps);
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
