#include "measure/BalanceMeter.h"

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
    for (int i = 0; i < frames; ++i)
    {
        for (const auto& [x, y] : pairs)
            for (const int c : { x, y })
            {
                const float s = interleaved[(size_t) (i * channels + c)];
                const double w = highPass[(size_t) c].run (shelf[(size_t) c].run (std::isfinite (s) ? (double) s : 0.0));
                stepEnergy[(size_t) c] += w * w;
            }
        if (++inStep == hop)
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
    std::vector<Pair> result;
    const size_t count = steps.empty() ? 0 : steps[0].size();
    const size_t block = 4, window = (size_t) std::lround (windowSeconds / hopSeconds);

    for (const auto& [x, y] : pairs)
    {
        Pair p { x, y };
        const auto& a = steps[(size_t) x];
        const auto& b = steps[(size_t) y];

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
