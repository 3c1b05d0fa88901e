/*
 * Folds the samples of one page into each column's lowest and highest value and peak, and with
 * spectral colouring into three band energies, keeping a running position, scanned, so that a
 * later call goes on where the last one ended. A page is begun by reset or resetBetween, filled
 * through scanTo and read out by filledColumns and copyTo. A page that starts on a sample is cut
 * at whole-sample boundaries. One that starts between samples goes through feedBetween, which also
 * folds in points of a cubic through the last four samples.
 */
#include "display/ColumnExtremes.h"

#include <cmath>

int ColumnExtremes::columnBegin (int column, int numColumns, int length, float samplesPerColumn) noexcept
{
    // The last column ends exactly at the page's end, so no sample of the page is left out.
    return column >= numColumns ? length : (int) ((float) column * samplesPerColumn);
}

void ColumnExtremes::reset (int numColumns, int pageLength)
{
    between = false;
    start = 0.0;
    left.assign ((size_t) juce::jmax (0, numColumns), {});
    right.assign ((size_t) juce::jmax (0, numColumns), {});
    length = pageLength;
    perColumn = numColumns > 0 ? (float) pageLength / (float) numColumns : 1.0f;
    scanned = 0;
    energyLeft.assign (spectral ? 3 * left.size() : 0, 0.0f);
    energyRight.assign (energyLeft.size(), 0.0f);
}

void ColumnExtremes::colourBySpectrum (bool on, double sampleRate)
{
    // The filters are designed only when colouring goes from off to on, so a repeated call with it
    // on leaves their running state alone, though it clears the page's energies.
    if (on && ! spectral)
    {
        splitLeft.prepare (sampleRate);
        splitRight.prepare (sampleRate);
    }
    spectral = on;
    energyLeft.assign (spectral ? 3 * left.size() : 0, 0.0f);
    energyRight.assign (energyLeft.size(), 0.0f);
}

void ColumnExtremes::resetBetween (int numColumns, int pageLength, double origin)
{
    reset (numColumns, pageLength);
    between = true;
    // The cubic needs a sample before the interval it reconstructs, so the first interval it can
    // do runs from sample 1 to 2.
    start = juce::jmax (1.0, origin);
    width = numColumns > 0 ? (double) pageLength / (double) numColumns : 1.0;

    // The points counted from the origin fall at the same offsets in every interval.
    const double f = start - std::floor (start), step = 1.0 / pointsPerSample;
    // This lies within [0, 1/8) and makes the origin itself one of the points: origin 1.3 gives f
    // = 0.3 and firstPoint = 0.05, so the points fall at 0.05, 0.175, 0.3 and so on in every
    // interval, and one table of weights serves them all.
    firstPoint = f - std::floor (f * pointsPerSample) * step;
    nextEdge = 0;

    for (int m = 0; m < pointsPerSample; ++m)
        cubicWeights (firstPoint + step * m, weights[m]);
}

void ColumnExtremes::cubicWeights (double t, float* w) noexcept
{
    // Lagrange's cubic through the samples at -1, 0, 1, 2, at t within [0, 1).
    w[0] = (float) (-t * (t - 1.0) * (t - 2.0) / 6.0);
    w[1] = (float) ((t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0);
    w[2] = (float) (-(t + 1.0) * t * (t - 2.0) / 2.0);
    w[3] = (float) ((t + 1.0) * t * (t - 1.0) / 6.0);
}

int ColumnExtremes::samplesRead() const noexcept
{
    // With origin 1.3 and length 100 the last edge is at 101.3; its cubic takes samples 100 to
    // 103, which makes 104 read: 1 + 100 + 3.
    return between ? (int) std::floor (start) + length + tailSamples : length;
}

int ColumnExtremes::firstSampleOf (int column) const noexcept
{
    if (! between)
        return columnBegin (column, numColumns(), length, perColumn);

    return (int) std::ceil (start + width * juce::jlimit (0, numColumns(), column));
}

int ColumnExtremes::columnAt (double position) const noexcept
{
    // -1 before the page, numColumns() after it.
    const double from = position - start;
    if (from < 0.0)
        return -1;
    if (from >= (double) length)
        return numColumns();
    // Rounding in the division could give numColumns() for a position just short of the end, so
    // the result is held to the last column.
    return juce::jmin (numColumns() - 1, (int) (from / width));
}

void ColumnExtremes::feedBetween (float a, float b) noexcept
{
    const int k = scanned++;
    a = HistoryReader::limited (a);
    b = HistoryReader::limited (b);

    if (const int c = columnAt ((double) k); c >= 0 && c < numColumns())
    {
        left[(size_t) c].add (a);
        right[(size_t) c].add (b);
        if (spectral)
        {
            splitLeft.add (a, energyLeft.data() + 3 * c);
            splitRight.add (b, energyRight.data() + 3 * c);
        }
    }
    else if (spectral)
    {
        float spare[3] {}; // before or after the page: the split runs on
        splitLeft.add (a, spare);
        splitRight.add (b, spare);
    }

    for (int t = 0; t < 3; ++t)
    {
        lastLeft[t] = lastLeft[t + 1];
        lastRight[t] = lastRight[t + 1];
    }
    lastLeft[3] = a;
    lastRight[3] = b;

    // Samples k - 3 to k in hand: the interval from k - 2 to k - 1 is reconstructed.
    if (k < 3)
        return;

    // x[1] is sample k - 2, where t = 0, so an offset from `from` serves directly as the cubic's
    // t.
    auto at = [] (const float* w, const float* x) { return w[0] * x[0] + w[1] * x[1] + w[2] * x[2] + w[3] * x[3]; };
    const double from = (double) (k - 2);

    for (int m = 0; m < pointsPerSample; ++m)
    {
        const int c = columnAt (from + firstPoint + m / (double) pointsPerSample);
        if (c < 0 || c >= numColumns())
            continue;

        left[(size_t) c].add (at (weights[m], lastLeft));
        right[(size_t) c].add (at (weights[m], lastRight));
    }

    // The column edges within the interval, each in the columns either side of it.
    const int n = numColumns();
    // nextEdge is kept between calls, so each edge is done once and in order: with start 1.3 and
    // width 2.5, edge 1 at 3.8 waits for sample 5, then takes t = 0.8. An edge exactly on the
    // interval's end is left to the next one, as t must stay under 1.
    for (; nextEdge <= n; ++nextEdge)
    {
        const double edge = start + width * nextEdge;
        if (edge >= from + 1.0)
            break;

        float w[4];
        cubicWeights (edge - from, w);
        const float l = at (w, lastLeft), r = at (w, lastRight);
        for (const int c : { nextEdge - 1, nextEdge })
            if (c >= 0 && c < n)
            {
                left[(size_t) c].add (l);
                right[(size_t) c].add (r);
            }
    }
}

// There must be at least one column. With 10 samples in 4 columns, sample 2 is estimated at column
// 0 (2 / 2.5), but column 1 begins at 2, so the second loop moves it there.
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

    if (between)
    {
        // A column is complete once the sample after its end and the cubic's taps past that are in.
        auto complete = [this, fillCount] (int columns)
        {
            // With start 1.3 and width 2.5 the first column ends at 3.8 and is complete at 3 + 3 =
            // 6 samples. The estimate below leaves the tail out, so it may have to step back.
            return (int) std::floor (start + width * columns) + tailSamples <= fillCount;
        };
        int m = juce::jlimit (0, n, (int) (((double) fillCount - start) / width));
        while (m > 0 && ! complete (m))
            --m;
        while (m < n && complete (m + 1))
            ++m;
        return m;
    }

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
        // A column past `filled` may already hold part of its samples; it stays silent until it is
        // whole.
        const bool hasLeft = i < filled && l.hasSamples();
        const bool hasRight = i < filled && r.hasSamples();
        bands.minLeft[k]   = hasLeft ? l.min : 0.0f;
        bands.maxLeft[k]   = hasLeft ? l.max : 0.0f;
        bands.peakLeft[k]  = hasLeft ? l.peak : 0.0f;
        bands.minRight[k]  = hasRight ? r.min : 0.0f;
        bands.maxRight[k]  = hasRight ? r.max : 0.0f;
        bands.peakRight[k] = hasRight ? r.peak : 0.0f;
    }

    // The energies of the filled columns; silence after them.
    bands.energyLeft.assign (spectral ? 3 * (size_t) n : 0, 0.0f);
    bands.energyRight.assign (bands.energyLeft.size(), 0.0f);
    if (spectral)
        for (size_t i = 0; i < 3 * (size_t) juce::jlimit (0, n, filled); ++i)
        {
            bands.energyLeft[i] = energyLeft[i];
            bands.energyRight[i] = energyRight[i];
        }
}
