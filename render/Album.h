#pragma once

#include "measure/LoudnessHistogram.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** Every file of a run, or of several runs' reports, as one programme: the loudness of all
    their gating blocks together, the highest true peak and the clips. The same sums whether
    the files were measured in one run or their reports merged. */
class Album final
{
public:
    void add (const LoudnessHistogram& blocks, const LoudnessHistogram& shortTermBlocks,
              const std::vector<std::optional<double>>& truePeakDbtp, juce::int64 clipRuns, juce::int64 clippedSamples);

    int files() const noexcept { return count; }
    std::optional<double> integratedLufs() const { return blocks.gatedLufs(); }
    std::optional<double> loudnessRangeLu() const;
    std::optional<double> truePeakDbtp() const noexcept { return peak; }
    juce::int64 clipRuns() const noexcept { return runs; }
    juce::int64 clippedSamples() const noexcept { return clipped; }

    /** The report's "album" object (without its checks), rounded as the files' figures are. */
    juce::var toJson() const;
    /** The table's lines, headed "Album (n of total files)". */
    juce::String table (int totalFiles) const;

private:
    LoudnessHistogram blocks, shortTermBlocks;
    std::optional<double> peak;
    juce::int64 runs = 0, clipped = 0;
    int count = 0;
};
