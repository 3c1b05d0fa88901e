#pragma once

#include "display/ColumnBands.h"
#include "processor/HistoryReader.h"

#include <vector>

/** The exact extremes of every column of one page, folded in as samples arrive: each sample
    of the page counted once, NaN skipped, infinities beyond full scale. The display feeds it
    from the capture rings tick by tick, the offline renderer from a file's blocks. */
class ColumnExtremes final
{
public:
    /** The first sample of a column of a page of `length` samples in `numColumns` columns of
        samplesPerColumn (= length / numColumns); column numColumns gives the page's end. */
    static int columnBegin (int column, int numColumns, int length, float samplesPerColumn) noexcept;

    /** A sample pair as mid ((L + R) / 2) and side ((L - R) / 2), for visit (mid, side). Each is
        limited first, as the columns count it, so that opposite infinities make a huge side, not NaN. */
    template <typename Visitor>
    static void visitMidSide (float left, float right, Visitor&& visit)
    {
        const float a = HistoryReader::limited (left), b = HistoryReader::limited (right);
        visit ((a + b) * 0.5f, (a - b) * 0.5f);
    }

    /** Starts a page of `length` samples in `numColumns` columns, nothing folded in. */
    void reset (int numColumns, int length);

    int numColumns() const noexcept { return (int) left.size(); }
    int pageLength() const noexcept { return length; }
    float samplesPerColumn() const noexcept { return perColumn; }

    /** Folds in the page's samples from where the last call ended up to `end` (at most the page's
        length): read (firstSample, count, visit) must call visit (left, right) for each. */
    template <typename Read>
    void scanTo (int end, Read&& read)
    {
        end = juce::jmin (end, length);
        int k = scanned;

        if (k >= end || left.empty())
            return;

        const int n = numColumns();
        int column = columnOf (k);

        for (; column < n && k < end; ++column)
        {
            const int stop = juce::jmin (end, columnBegin (column + 1, n, length, perColumn));
            auto& l = left[(size_t) column];
            auto& r = right[(size_t) column];
            read (k, stop - k, [&] (float a, float b) { l.add (a); r.add (b); });
            k = stop;
        }

        scanned = end;
    }

    /** Columns whose every sample lies within the first `fillCount` samples of the page. */
    int filledColumns (int fillCount) const noexcept;

    /** The first `filled` columns' extremes into `bands`, the rest silent; a column with no
        valid sample (all NaN) shows silence. */
    void copyTo (ColumnBands& bands, int filled) const;

private:
    int columnOf (int sample) const noexcept;

    std::vector<HistoryReader::Extremes> left, right;
    int length = 0;
    float perColumn = 1.0f;
    int scanned = 0;
};
