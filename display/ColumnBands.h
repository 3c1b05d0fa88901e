#pragma once

#include <cstddef>
#include <vector>

/** Per column of a page, each channel's band: its lowest and highest sample and its peak
    magnitude. The display keeps two of them (the columns' exact values and what it shows);
    the painter draws one. */
struct ColumnBands
{
    std::vector<float> minLeft, maxLeft, peakLeft, minRight, maxRight, peakRight;

    // With the colours of the spectrum: each channel's energy a column in its low, middle and
    // high bands (BandSplit's), three to a column; empty otherwise.
    std::vector<float> energyLeft, energyRight;

    bool coloured() const noexcept { return ! energyLeft.empty() && energyLeft.size() == 3 * minLeft.size(); }
    void copyColoursFrom (const ColumnBands& other)
    {
        energyLeft = other.energyLeft;
        energyRight = other.energyRight;
    }

    int size() const noexcept { return (int) minLeft.size(); }

    void resize (int columns)
    {
        for (auto* v : { &minLeft, &maxLeft, &peakLeft, &minRight, &maxRight, &peakRight })
            v->resize ((std::size_t) columns);
    }

    /** Whether both channels' band edges are those of `other`, column for column (what decides
        whether the input behind the output is drawn at all). */
    bool sameEdges (const ColumnBands& other) const
    {
        // Columns never hold NaN (a column with no valid sample is silent), so equality is exact.
        return minLeft == other.minLeft && maxLeft == other.maxLeft && minRight == other.minRight && maxRight == other.maxRight;
    }

    /** Every column silent: the bands flat on the centre line. */
    void clear (int columns)
    {
        for (auto* v : { &minLeft, &maxLeft, &peakLeft, &minRight, &maxRight, &peakRight })
            v->assign ((std::size_t) columns, 0.0f);
        energyLeft.clear();
        energyRight.clear();
    }
};
