#include "measure/LoudnessHistogram.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

LoudnessHistogram::LoudnessHistogram()
    : counts ((size_t) bins, 0), groupCounts ((size_t) groups, 0),
      energies ((size_t) bins, 0.0), groupEnergies ((size_t) groups, 0.0)
{
}

void LoudnessHistogram::count (int index, long long blocks, double energy) noexcept
{
    counts[(size_t) index] += blocks;
    energies[(size_t) index] += energy;
    groupCounts[(size_t) (index / binsPerGroup)] += blocks;
    groupEnergies[(size_t) (index / binsPerGroup)] += energy;
    total += blocks;
    totalEnergy += energy;
}

std::pair<long long, double> LoudnessHistogram::sumFrom (int first) const noexcept
{
    long long n = 0;
    double e = 0.0;
    const int group = first / binsPerGroup;
    for (int i = first; i < (group + 1) * binsPerGroup && i < bins; ++i)
    {
        n += counts[(size_t) i];
        e += energies[(size_t) i];
    }
    for (int g = group + 1; g < groups; ++g)
    {
        n += groupCounts[(size_t) g];
        e += groupEnergies[(size_t) g];
    }
    return { n, e };
}

double LoudnessHistogram::valueAt (int first, long long rank) const noexcept
{
    long long seen = 0;
    int i = first;
    // Within the first group, then whole groups while the rank lies beyond them.
    for (; i < bins && i % binsPerGroup != 0; ++i)
        if ((seen += counts[(size_t) i]) > rank)
            return centreLufs (i);
    while (i < bins && seen + groupCounts[(size_t) (i / binsPerGroup)] <= rank)
    {
        seen += groupCounts[(size_t) (i / binsPerGroup)];
        i += binsPerGroup;
    }
    for (; i < bins; ++i)
        if ((seen += counts[(size_t) i]) > rank)
            return centreLufs (i);
    return centreLufs (bins - 1);
}

double LoudnessHistogram::energyOf (double lufs) noexcept
{
    return std::pow (10.0, (lufs + 0.691) / 10.0);
}

double LoudnessHistogram::lufsOf (double energy) noexcept
{
    return 10.0 * std::log10 (energy) - 0.691;
}

void LoudnessHistogram::add (double energy) noexcept
{
    // Also what keeps NaN out: it compares false.
    if (! (energy >= energyOf (absoluteGateLufs)))
        return;

    const double lufs = lufsOf (energy);
    const int index = std::clamp ((int) std::floor ((lufs - absoluteGateLufs) / binLu), 0, bins - 1);
    count (index, 1, energy);
}

void LoudnessHistogram::add (const LoudnessHistogram& other) noexcept
{
    for (int i = 0; i < bins; ++i)
        if (other.counts[(size_t) i] > 0)
            count (i, other.counts[(size_t) i], other.energies[(size_t) i]);
}

// The first bin counted above a relative gate: one whose centre is at or above it (the blocks
// of the bin the gate falls in lie within 0.005 LU of it).
int LoudnessHistogram::firstBinFrom (double gateEnergy) const noexcept
{
    const double gateLufs = lufsOf (gateEnergy);
    int index = std::clamp ((int) std::floor ((gateLufs - absoluteGateLufs) / binLu), 0, bins - 1);
    if (centreLufs (index) < gateLufs)
        ++index;
    return index;
}

std::optional<double> LoudnessHistogram::gatedLufs (double relativeGateLu) const
{
    if (total == 0)
        return std::nullopt;

    const double gate = totalEnergy / (double) total * std::pow (10.0, relativeGateLu / 10.0);
    const auto [gatedCount, gatedSum] = sumFrom (firstBinFrom (gate));
    if (gatedCount == 0 || ! (gatedSum > 0.0))
        return std::nullopt;
    return lufsOf (gatedSum / (double) gatedCount);
}

std::optional<double> LoudnessHistogram::rangeLu() const
{
    if (total == 0)
        return std::nullopt;

    const int first = firstBinFrom (totalEnergy / (double) total * std::pow (10.0, -20.0 / 10.0));
    const long long gated = sumFrom (first).first;
    if (gated == 0)
        return std::nullopt;

    // The blocks in order of loudness: each percentile is the value of the block at its rank.
    const auto low = (long long) ((double) (gated - 1) * 0.10 + 0.5);
    const auto high = (long long) ((double) (gated - 1) * 0.95 + 0.5);
    return valueAt (first, high) - valueAt (first, low);
}

std::string LoudnessHistogram::toText() const
{
    std::string out;
    char bin[64];
    for (int i = 0; i < bins; ++i)
        if (counts[(size_t) i] > 0)
        {
            std::snprintf (bin, sizeof (bin), "%s%d:%lld:%.17g", out.empty() ? "" : " ", i, counts[(size_t) i], energies[(size_t) i]);
            out += bin;
        }
    return out;
}

std::optional<LoudnessHistogram> LoudnessHistogram::fromText (const std::string& text)
{
    LoudnessHistogram h;
    const char* p = text.c_str();
    const char* const end = p + text.size();

    while (p < end)
    {
        // Each field starts with a digit (strtoll and strtod would skip spaces and take signs)
        // and ends where the next separator stands.
        const auto digit = [] (const char* at) { return *at >= '0' && *at <= '9'; };
        if (! digit (p))
            return std::nullopt;
        char* next = nullptr;
        errno = 0;
        const long long index = std::strtoll (p, &next, 10);
        if (next == p || *next != ':' || errno != 0 || index < 0 || index >= bins || h.counts[(size_t) index] != 0)
            return std::nullopt;
        p = next + 1;
        if (! digit (p))
            return std::nullopt;
        const long long n = std::strtoll (p, &next, 10);
        if (next == p || *next != ':' || errno != 0 || n <= 0 || n > (1LL << 50))
            return std::nullopt;
        p = next + 1;
        if (! digit (p))
            return std::nullopt;
        const double energy = std::strtod (p, &next);
        if (next == p || errno != 0 || ! std::isfinite (energy) || ! (energy > 0.0))
            return std::nullopt;
        p = next;
        if (p < end && *p++ != ' ')
            return std::nullopt;
        if (p == end && p[-1] == ' ')
            return std::nullopt;

        h.count ((int) index, n, energy);
    }

    return h;
}
