#include "display/SweepPage.h"

#include "display/ShownColumns.h"

bool SweepPage::tick (double windowMs, int width)
{
    const int c = history.writePosition();

    if (c == lastWriteIndex)
        return false;

    lastWriteIndex = c;

    const double windowSeconds = windowMs * 0.001;
    rate = history.sampleRate();
    const double samples = windowSeconds * rate;
    const int length = (int) juce::jlimit ((double) minPageLength, (double) maxPageLength, samples);

    bool rescan = false;

    if (pageStart < 0 || length != pageLength)
    {
        pageStart = c;
        pageLength = length;
        lastColumnCount = 0;
        pageComplete = false;
        rescan = true;
    }
    else if (pageComplete)
    {
        // The previous tick showed this page whole; the next one starts where it ended,
        // already holding the samples that arrived after its end.
        pageStart = HistoryReader::slotAt (pageStart, length);
        lastColumnCount = 0;
        pageComplete = false;
        rescan = true;
    }

    fillCount = HistoryReader::distance (pageStart, c);

    if (fillCount >= length)
    {
        // Shown complete on this tick, tail included; the page moves on at the next one.
        // A writer still a page or more ahead is caught up one page per tick.
        fillCount = length;
        pageComplete = true;
    }

    const int n = columnsFor (width, length);

    if (rescan || n != extremes.numColumns())
        extremes.reset (n, length);

    extremes.scanTo (fillCount, [this] (int first, int count, auto&& visit)
    {
        history.forEachPair (HistoryReader::slotAt (pageStart, first), count, visit);
    });

    const int filled = extremes.filledColumns (fillCount);
    extremes.copyTo (columns, filled);

    const int previousCount = lastColumnCount;
    const int previousFilled = lastFilledColumns;
    lastColumnCount = n;
    lastFilledColumns = filled;

    if (n == previousCount)
    {
        shown.resize (n);
        ShownColumns::smooth (shown, columns, juce::jmin (previousFilled, filled), filled,
                              ShownColumns::smoothingFor (windowSeconds));
    }
    else
    {
        shown = columns;
    }

    return true;
}

int SweepPage::columnsFor (int width, int length) noexcept
{
    return juce::jmin (juce::jlimit (1, maxColumns, width - 24), length);
}

int SweepPage::columnStart (int column) const noexcept
{
    const int n = extremes.numColumns();
    return n > 0 ? ColumnExtremes::columnBegin (column, n, pageLength, extremes.samplesPerColumn()) : 0;
}

void SweepPage::rescan (int fill, int numColumns)
{
    extremes.reset (numColumns, pageLength);
    extremes.scanTo (fill, [this] (int first, int count, auto&& visit)
    {
        history.forEachPair (HistoryReader::slotAt (pageStart, first), count, visit);
    });

    const int filled = extremes.filledColumns (fill);
    extremes.copyTo (columns, filled);
    shown = columns;
    lastColumnCount = numColumns;
    lastFilledColumns = filled;
}

void SweepPage::resume()
{
    if (pageStart >= 0 && pageLength > 0)
    {
        // Where the sweep stands now: whole pages on from the one shown, while the rings still
        // hold the way there; a page started afresh otherwise.
        const int c = history.writePosition();
        const int ahead = HistoryReader::distance (pageStart, c);

        if (ahead < HistoryReader::size / 2)
            pageStart = HistoryReader::slotAt (pageStart, (ahead / pageLength) * pageLength);
        else
            pageStart = -1;
    }

    pageComplete = false;
    lastWriteIndex = -1;  // the next tick reads the rings whatever the writer did
    lastColumnCount = 0;  // and takes the columns as they are
    extremes.reset (0, 0);
}

bool SweepPage::recolumn (int width)
{
    if (pageStart < 0 || pageLength <= 0)
        return false;

    // The samples from the page's start to the newest shown must all still be in the rings,
    // with room for the block being written.
    const int since = HistoryReader::distance (pageStart, history.writePosition());
    if (since > HistoryReader::size - (1 << 16) || since < fillCount)
        return false;

    rescan (fillCount, columnsFor (width, pageLength));
    return true;
}
