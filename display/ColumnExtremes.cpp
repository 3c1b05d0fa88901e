#include "display/ColumnExtremes.h"

int ColumnExtremes::columnBegin (int column, int numColumns, int length, float samplesPerColumn) noexcept
{
    // The last column ends exactly at the page's end, so no sample of the page is left out.
    return column >= numColumns ? length : (int) ((float) column * samplesPerColumn);
}

void ColumnExtremes::reset (int numColumns, int pageLength)
{
    left.assign ((size_t) juce::jmax (0, numColumns), {});
    right.assign ((size_t) juce::jmax (0, numColumns), {});
    length = pageLength;
    perColumn = numColumns > 0 ? (float) pageLength / (float) numColumns : 1.0f;
    scanned = 0;
}

int ColumnExtremes::columnOf (int sample) const noexcept
{
    // The estimate, then corrected against the boundaries.
    const int n = numColumns();
    int column = juce::jlimit (0, n - 1, (int) ((float) sample / perColumn));

    while (column > 0 && columnBegin (column, n, length, perColumn) > sample)
        --column;

    while (column < n - 1 && columnBegin (column + 1, n, length, perColumn) <= sample)
        ++column;

    return column;
}

int ColumnExtremes::filledColumns (int fillCount) const noexcept
{
    const int n = numColumns();

    if (n == 0 || length <= 0)
        return 0;

    int m = juce::jlimit (0, n, (int) ((float) fillCount / (float) length * (float) n));

    while (m > 0 && columnBegin (m, n, length, perColumn) > fillCount)
        --m;

    while (m < n && columnBegin (m + 1, n, length, perColumn) <= fillCount)
        ++m;

    return m;
}

void ColumnExtremes::copyTo (ColumnBands& bands, int filled) const
{
    const int n = numColumns();
    bands.resize (n);

    for (int i = 0; i < n; ++i)
    {
        const auto k = (size_t) i;
        const auto& l = left[k];
        const auto& r = right[k];
        const bool hasLeft = i < filled && l.hasSamples();
        const bool hasRight = i < filled && r.hasSamples();
        bands.minLeft[k]   = hasLeft ? l.min : 0.0f;
        bands.maxLeft[k]   = hasLeft ? l.max : 0.0f;
        bands.peakLeft[k]  = hasLeft ? l.peak : 0.0f;
        bands.minRight[k]  = hasRight ? r.min : 0.0f;
        bands.maxRight[k]  = hasRight ? r.max : 0.0f;
        bands.peakRight[k] = hasRight ? r.peak : 0.0f;
    }
}
