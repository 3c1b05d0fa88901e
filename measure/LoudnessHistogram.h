#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

/** The gating blocks of a loudness measurement (ITU-R BS.1770's 400 ms blocks for the
    integrated loudness, EBU Tech 3342's 3 s blocks for the range), kept as a histogram of
    0.01 LU bins from the absolute gate (-70 LUFS) to +30 LUFS, each bin with its count and the
    exact sum of its blocks' energies. Its size never grows however long the measurement runs,
    and two of them add up to the histogram of both programmes: an album is the sum of its
    tracks. */
class LoudnessHistogram final
{
public:
    static constexpr double absoluteGateLufs = -70.0;
    static constexpr double topLufs = 30.0;
    static constexpr double binLu = 0.01;
    static constexpr int bins = 10000; // (topLufs - absoluteGateLufs) / binLu

    LoudnessHistogram();

    /** A block's mean-square energy, channel weights applied (loudness = 10 log10 (energy) -
        0.691). Below the absolute gate it counts for nothing; above the top it counts in the
        top bin, its energy exact. */
    void add (double energy) noexcept;
    void add (const LoudnessHistogram& other) noexcept;

    long long blocks() const noexcept { return total; }

    /** The bins that hold blocks, as text for a report, exact: "index:count:energy" separated
        by spaces, the energy sum to 17 significant digits (read back to the same double). A
        histogram read back adds up and reads exactly as this one. */
    std::string toText() const;
    /** The histogram written by toText; empty for anything else (a bin out of range or given
        twice, a count or energy that is not a positive number, stray text). */
    static std::optional<LoudnessHistogram> fromText (const std::string& text);

    /** The gated mean of the blocks within `relativeGateLu` of their own ungated mean (-10 for
        the integrated loudness); empty without a block over the absolute gate. */
    std::optional<double> gatedLufs (double relativeGateLu = -10.0) const;

    /** The spread between the 10th and 95th percentiles of the blocks within 20 LU of their
        mean (the loudness range, for short-term blocks); empty without a block. */
    std::optional<double> rangeLu() const;

    static double energyOf (double lufs) noexcept;
    static double lufsOf (double energy) noexcept;

private:
    int firstBinFrom (double gateEnergy) const noexcept;
    double centreLufs (int index) const noexcept { return absoluteGateLufs + ((double) index + 0.5) * binLu; }

    void count (int index, long long blocks, double energy) noexcept;
    // The sums of the bins from `first` to the top.
    std::pair<long long, double> sumFrom (int first) const noexcept;
    // The centre of the bin holding the block of `rank` (0 the quietest) from bin `first` up.
    double valueAt (int first, long long rank) const noexcept;

    // Each bin, and each run of binsPerGroup of them summed (1 LU), so that a reading walks
    // 100 groups and one group's bins rather than every bin.
    static constexpr int binsPerGroup = 100;
    static constexpr int groups = bins / binsPerGroup;
    std::vector<long long> counts, groupCounts;
    std::vector<double> energies, groupEnergies;
    long long total = 0;
    double totalEnergy = 0.0;
};
