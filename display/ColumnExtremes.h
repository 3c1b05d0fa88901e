#pragma once

#include "display/BandSplit.h"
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

    /** Samples read after a page that starts between samples, for the reconstruction's taps. */
    static constexpr int tailSamples = 3;

    /** Lagrange's cubic through samples at -1, 0, 1 and 2: their weights at t, within [0, 1). */
    static void cubicWeights (double t, float* weights) noexcept;

    /** Starts a page that begins between two samples, `origin` samples (at least 1) after the
        first sample read: its columns span `length` samples from there, and take, beside the
        samples within them, the signal reconstructed (a cubic through four samples) at their
        edges and at every eighth of a sample counted from the origin. So a page that starts at the same point of a
        waveform finds the same extremes whatever fraction of a sample that point falls on.
        The samples to read run to origin + length + tailSamples. */
    void resetBetween (int numColumns, int length, double origin);

    /** Whether each column also takes its channels' energies in the low, middle and high bands,
        for the waveform coloured by its spectrum (the split's state runs on from page to page). */
    void colourBySpectrum (bool on, double sampleRate);
    bool coloursBySpectrum() const noexcept { return spectral; }

    int numColumns() const noexcept { return (int) left.size(); }
    bool startsBetween() const noexcept { return between; }
    double origin() const noexcept { return start; }
    /** The samples a page takes to be complete from its first read: its length, and for a page
        that starts between samples, the samples before its origin and the reconstruction's tail. */
    int samplesRead() const noexcept;
    /** The first sample (from the first read) at or after the start of column `column`. */
    int firstSampleOf (int column) const noexcept;
    int pageLength() const noexcept { return length; }
    float samplesPerColumn() const noexcept { return perColumn; }

    /** Folds in the page's samples from where the last call ended up to `end` (at most the page's
        length): read (firstSample, count, visit) must call visit (left, right) for each. */
    template <typename Read>
    void scanTo (int end, Read&& read)
    {
        if (between)
        {
            end = juce::jmin (end, samplesRead());
            if (scanned < end && ! left.empty())
                read (scanned, end - scanned, [this] (float a, float b) { feedBetween (a, b); });
            return;
        }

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
            if (spectral)
            {
                float* el = energyLeft.data() + 3 * column;
                float* er = energyRight.data() + 3 * column;
                read (k, stop - k, [&] (float a, float b)
                {
                    l.add (a);
                    r.add (b);
                    splitLeft.add (a, el);
                    splitRight.add (b, er);
                });
            }
            else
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
    int columnAt (double position) const noexcept;
    void feedBetween (float a, float b) noexcept;

    static constexpr int pointsPerSample = 8;

    // A page that starts between samples: where, the last four samples read, the cubic's
    // weights for the points in an interval, the first of those points' offset, and the next
    // column edge to reconstruct.
    bool between = false;
    double start = 0.0, width = 1.0;
    float lastLeft[4] {}, lastRight[4] {};
    float weights[pointsPerSample][4] {};
    double firstPoint = 0.0;
    int nextEdge = 0;

    std::vector<HistoryReader::Extremes> left, right;
    bool spectral = false;
    BandSplit splitLeft, splitRight;
    std::vector<float> energyLeft, energyRight; // three a column
    int length = 0;
    float perColumn = 1.0f;
    int scanned = 0;
};
