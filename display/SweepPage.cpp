#include "display/SweepPage.h"

#include "display/ShownColumns.h"

bool SweepPage::tick (double windowMs, int width)
{
    const int c = history.writePosition();

    if (c == lastWriteIndex)
        return false;

    lastWriteIndex = c;

    const double windowSeconds = windowMs * 0.001;
    const double samples = windowSeconds * history.sampleRate();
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

    int fillCount = HistoryReader::distance (pageStart, c);

    if (fillCount >= length)
    {
        // Shown complete on this tick, tail included; the page moves on at the next one.
        // A writer still a page or more ahead is caught up one page per tick.
        fillCount = length;
        pageComplete = true;
    }

    const int n = juce::jmin (juce::jlimit (1, maxColumns, width - 24), length);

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
