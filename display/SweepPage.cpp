#include "display/SweepPage.h"

#include "display/PagePainter.h"
#include "display/ShownColumns.h"
#include "processor/MusicalLength.h"

#include <utility>

bool SweepPage::tick (double windowMs, int width, Trigger newTrigger)
{
    if (synced)
        leaveSync();

    if (newTrigger != trigger)
    {
        // Another mode or level: the next page is found afresh.
        trigger = newTrigger;
        pageStart = -1;
        lastWriteIndex = -1;
        lastPage.clear (0);
        lastInputPage.clear (0);
    }

    const int c = history.writePosition();

    if (c == lastWriteIndex)
        return false;

    lastWriteIndex = c;

    const double windowSeconds = windowMs * 0.001;
    rate = history.sampleRate();
    const double samples = windowSeconds * rate;
    const int length = (int) juce::jlimit ((double) minPageLength, (double) maxPageLength, samples);

    bool rescan = std::exchange (viewChanged, false);

    if (trigger.on)
        return tickTriggered (c, length, width, windowSeconds, rescan);

    if (startsBetween)
    {
        startsBetween = triggered = false;
        pageStart = -1;
    }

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

    fold (fillCount, rescan, width, windowSeconds);
    return true;
}

void SweepPage::fold (int fill, bool restart, int width, double pageSeconds)
{
    const int n = columnsFor (width, pageLength);

    if (restart || n != extremes.numColumns())
        resetExtremes (n, pageLength);

    scanPage (fill);

    const int filled = extremes.filledColumns (fill);
    copyColumns (filled);

    const int previousCount = lastColumnCount;
    const int previousFilled = lastFilledColumns;
    lastColumnCount = n;
    lastFilledColumns = filled;

    if (n == previousCount)
    {
        const float u = ShownColumns::smoothingFor (pageSeconds);
        shown.resize (n);
        ShownColumns::smooth (shown, columns, juce::jmin (previousFilled, filled), filled, u);
        shown.copyColoursFrom (columns); // the colours as measured, not eased

        if (currentView.input)
        {
            inputShown.resize (n);
            ShownColumns::smooth (inputShown, inputColumns, juce::jmin (previousFilled, filled), filled, u);
        }
    }
    else
    {
        shown = columns;
        inputShown = inputColumns;
    }
}

void SweepPage::scanPage (int end)
{
    auto scan = [this, end] (ColumnExtremes& into, HistoryReader::Signal signal)
    {
        into.scanTo (end, [this, signal] (int first, int count, auto&& visit)
        {
            const int skipped = juce::jlimit (0, count, leadIn - first);
            const int start = HistoryReader::slotAt (pageStart, first + skipped);

            if (currentView.midSide)
                history.forEachPair (start, count - skipped, [&visit] (float l, float r) { ColumnExtremes::visitMidSide (l, r, visit); },
                                     signal);
            else
                history.forEachPair (start, count - skipped, visit, signal);
        });
    };

    scan (extremes, HistoryReader::Signal::output);
    if (currentView.input)
        scan (inputExtremes, HistoryReader::Signal::input);
}

void SweepPage::resetExtremes (int numColumns, int length)
{
    // Without the input nothing is kept for it: no columns, nothing scanned.
    const int inputColumnCount = currentView.input ? numColumns : 0;
    extremes.colourBySpectrum (currentView.spectral, rate);

    if (startsBetween)
    {
        extremes.resetBetween (numColumns, length, betweenOrigin);
        inputExtremes.resetBetween (inputColumnCount, currentView.input ? length : 0, betweenOrigin);
        return;
    }

    extremes.reset (numColumns, length);
    inputExtremes.reset (inputColumnCount, currentView.input ? length : 0);
}

void SweepPage::copyColumns (int filled)
{
    extremes.copyTo (columns, filled);
    inputDiffering = false;

    // A triggered page's columns that differ from the page before by less than the dead band
    // are drawn as they were, so that a steady tone's pages are the same picture.
    const bool holdEdges = startsBetween;

    if (holdEdges)
        holdWithin (columns, lastPage, filled);

    if (! currentView.input)
    {
        inputColumns.clear (0);
        return;
    }

    inputExtremes.copyTo (inputColumns, filled);

    if (holdEdges)
        holdWithin (inputColumns, lastInputPage, filled);

    inputDiffering = ! inputColumns.sameEdges (columns);
}

void SweepPage::holdWithin (ColumnBands& bands, const ColumnBands& before, int filled) noexcept
{
    if (before.size() != bands.size())
        return;

    auto hold = [filled] (std::vector<float>& values, const std::vector<float>& previous)
    {
        for (size_t j = 0; j < (size_t) filled && j < values.size(); ++j)
            if (std::abs (values[j] - previous[j]) < triggerDeadBand)
                values[j] = previous[j];
    };
    hold (bands.minLeft, before.minLeft);
    hold (bands.maxLeft, before.maxLeft);
    hold (bands.peakLeft, before.peakLeft);
    hold (bands.minRight, before.minRight);
    hold (bands.maxRight, before.maxRight);
    hold (bands.peakRight, before.peakRight);
}

//==============================================================================
float SweepPage::triggerSample (int slot) const noexcept
{
    const float l = HistoryReader::limited (history.left (slot));
    return currentView.midSide ? (l + HistoryReader::limited (history.right (slot))) * 0.5f : l;
}

bool SweepPage::tickTriggered (int c, int length, int width, double pageSeconds, bool rescan)
{
    const bool newSetting = pageStart < 0 || length != pageLength || ! startsBetween;

    if (newSetting)
    {
        // Look for the first crossing in the last window recorded.
        pageLength = length;
        armedAt = HistoryReader::slotAt (c, -(length + ColumnExtremes::tailSamples + 2));
        lastPage.clear (0);
        lastInputPage.clear (0);
    }

    if (newSetting || pageComplete)
    {
        // A writer far ahead (ticks held up) is caught up at once: the search starts a window back.
        if (HistoryReader::distance (armedAt, c) > 2 * length + 4096)
            armedAt = HistoryReader::slotAt (c, -(length + ColumnExtremes::tailSamples + 2));

        const int available = HistoryReader::distance (armedAt, c);
        const double crossing = risingCrossing ([this] (int k) { return triggerSample (HistoryReader::slotAt (armedAt, k)); },
                                                0, available, trigger.level);
        double origin = 0.0;

        if (crossing >= 0.0)
        {
            origin = crossing;
            triggered = true;
        }
        else if (available >= juce::jmin (length, (int) (autoWaitSeconds * rate)) + ColumnExtremes::tailSamples + 2 || newSetting)
        {
            // None within a window (or a tenth of a second, so that a long page does not stand
            // still): the page runs free from where the search began.
            origin = 0.0;
            triggered = false;
        }
        else
        {
            return false; // the page shown stays while the next crossing is awaited
        }

        // Read from the sample before the one the page starts at, for the reconstruction's taps.
        const int whole = (int) std::floor (origin);
        pageStart = HistoryReader::slotAt (armedAt, whole - 1);
        betweenOrigin = 1.0 + (origin - whole);
        startsBetween = true;
        armedAt = HistoryReader::slotAt (pageStart, (int) std::floor (betweenOrigin) + length);
        pageComplete = false;
        lastColumnCount = 0;
        rescan = true;
    }

    const int needed = (int) std::floor (betweenOrigin) + length + ColumnExtremes::tailSamples;
    fillCount = juce::jmin (HistoryReader::distance (pageStart, c), needed);
    pageComplete = fillCount >= needed;

    fold (fillCount, rescan, width, pageSeconds);

    if (pageComplete)
        keepTriggeredPage();

    return true;
}

void SweepPage::keepTriggeredPage()
{
    lastPage = columns;
    lastInputPage = inputColumns;
}

void SweepPage::setView (View newView) noexcept
{
    if (newView == currentView)
        return;

    currentView = newView;
    viewChanged = true;
    lastWriteIndex = -1; // the next tick reads the page again even with no new audio
    lastRecorded = -1;
    lastColumnCount = 0; // and shows its columns at once, not eased from the old view's
}

int SweepPage::columnsFor (int width, int length) noexcept
{
    return juce::jmin (juce::jlimit (1, maxColumns, PagePainter::columnsAcross (width)), length);
}

int SweepPage::columnStart (int column) const noexcept
{
    return extremes.numColumns() > 0 ? extremes.firstSampleOf (column) : 0;
}

void SweepPage::rescan (int fill, int numColumns)
{
    resetExtremes (numColumns, pageLength);
    scanPage (fill);

    const int filled = extremes.filledColumns (fill);
    copyColumns (filled);
    shown = columns;
    inputShown = inputColumns;
    lastColumnCount = numColumns;
    lastFilledColumns = filled;
}

void SweepPage::resume()
{
    if (synced)
    {
        // The newest page of the song, afresh.
        pageStart = -1;
        lastRecorded = -1;
    }
    else if (startsBetween)
    {
        pageStart = -1; // the next crossing from the newest window
    }
    else if (pageStart >= 0 && pageLength > 0)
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
    resetExtremes (0, 0);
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
    viewChanged = false;
    return true;
}

//==============================================================================
bool SweepPage::tickSynced (int lengthIndex, int width)
{
    if (! synced || lengthIndex != syncedLength)
    {
        synced = true;
        startsBetween = triggered = false;
        syncedLength = juce::jlimit (0, MusicalLength::count - 1, lengthIndex);
        pageStart = -1;
        lastRecorded = -1;
        lastWriteIndex = -1;
    }

    // Stopped, the recording goes on but the song does not: the page ends where it stopped.
    const auto now = history.recordedCount();
    const auto end = transport.isRolling() ? now : juce::jmin (now, transport.rollingEnd());

    if (end == lastRecorded)
        return false;

    if (end < lastRecorded)
        pageStart = -1; // a new stream

    lastRecorded = end;
    rate = history.sampleRate();
    bool restart = std::exchange (viewChanged, false);
    GridMark mark;
    juce::int64 index = 0;

    if (pageStart >= 0 && pageMarkIndex <= transport.endMark() - TransportGrid::capacity)
        pageStart = -1; // its mark is gone from the ring (ticks held up for minutes): start afresh

    if (pageStart >= 0 && pageComplete)
    {
        // Shown whole on the tick before: on to the newest boundary reached.
        pageStart = -1;
        pageComplete = false;
    }

    // The page ends at the next boundary once that is recorded (a block late), else it fills
    // up to its length and waits there; what was recorded while the song stood is not its.
    juce::int64 stoppedAt = end;
    bool ends = pageStart >= 0 && firstBoundaryAfter (pageMarkIndex, end, mark, stoppedAt);

    if (ends && mark.start)
        pageStart = -1; // the song time stopped or jumped (a loop, a relocation): its new page at once

    if (pageStart < 0)
    {
        if (! latestBoundary (end, mark, index))
            return false;

        startSyncedPage (mark, index);
        restart = true;
        stoppedAt = end;
        ends = firstBoundaryAfter (pageMarkIndex, end, mark, stoppedAt); // a stop after it, at most
    }

    pageComplete = ends;
    const auto fill = juce::jmin (ends ? mark.sample - pageOrigin : end - pageOrigin, stoppedAt - pageOrigin);
    fillCount = (int) juce::jlimit ((juce::int64) 0, (juce::int64) pageLength, fill);
    fold (fillCount, restart, width, pageLength / rate);
    return true;
}

bool SweepPage::isBoundary (const GridMark& mark) const noexcept
{
    if (mark.stop)
        return false;

    if (mark.start)
        return true;

    const auto tick = (int) std::llround (mark.tickInBar);
    if (const int bars = MusicalLength::bars (syncedLength); bars > 0)
        return tick == 0 && ((mark.bar % bars) + bars) % bars == 0;

    return tick % MusicalLength::ticks (syncedLength, mark.ticksPerBar()) == 0;
}

bool SweepPage::latestBoundary (juce::int64 end, GridMark& mark, juce::int64& index) const noexcept
{
    const auto first = juce::jmax (transport.firstMark(), transport.endMark() - TransportGrid::capacity + 1);

    for (auto i = transport.endMark() - 1; i >= first; --i)
    {
        if (! transport.read (i, mark) || mark.sample < end - HistoryReader::size / 2)
            return false;

        if (mark.sample <= end && isBoundary (mark))
        {
            index = i;
            return true;
        }
    }

    return false;
}

bool SweepPage::firstBoundaryAfter (juce::int64 index, juce::int64 end, GridMark& mark, juce::int64& stoppedAt) const noexcept
{
    const auto last = transport.endMark();

    for (auto i = index + 1; i < last; ++i)
    {
        if (! transport.read (i, mark) || mark.sample > end)
            return false;

        if (mark.stop)
            stoppedAt = juce::jmin (stoppedAt, mark.sample);
        else if (isBoundary (mark))
            return true;
    }

    return false;
}

void SweepPage::startSyncedPage (const GridMark& mark, juce::int64 index)
{
    ticksPerBar = mark.ticksPerBar();
    const int length = MusicalLength::ticks (syncedLength, ticksPerBar);
    double leadTicks = 0.0;

    // The page is the one of its length that holds the mark, counted from the bar lines: a
    // start between its boundaries comes in part way along.
    if (const int bars = MusicalLength::bars (syncedLength); bars > 0)
    {
        originBar = (int) std::floor ((double) mark.bar / bars) * bars;
        originTick = 0.0;
        leadTicks = (double) (mark.bar - originBar) * ticksPerBar + mark.tickInBar;
    }
    else
    {
        originBar = mark.bar;
        originTick = std::floor (mark.tickInBar / length + 1.0e-9) * length;
        leadTicks = juce::jmax (0.0, mark.tickInBar - originTick);
    }

    samplesPerTick = rate * 60.0 / (mark.bpm * mark.denominator);
    pageLength = (int) juce::jlimit ((double) minPageLength, (double) maxPageLength, std::round (length * samplesPerTick));
    leadIn = (int) juce::jlimit (0.0, (double) pageLength, std::round (leadTicks * samplesPerTick));
    pageOrigin = mark.sample - leadIn;
    pageStart = (int) (pageOrigin & HistoryReader::mask);
    pageMarkIndex = index;
    pageComplete = false;
    lastColumnCount = 0;

    // Bar lines, beats, and on pages of a beat or less the quarter beats, where the page's
    // tempo puts them.
    grid.synced = true;
    grid.lines.clear();

    for (int k = 1; k < length; ++k)
    {
        const float fraction = (float) (k * samplesPerTick / pageLength);
        if (fraction >= 1.0f)
            break;

        const auto tick = (juce::int64) std::llround (originTick) + k;
        if (tick % ticksPerBar == 0)
            grid.lines.push_back ({ fraction, BeatGrid::Strength::bar });
        else if (tick % 4 == 0)
            grid.lines.push_back ({ fraction, BeatGrid::Strength::beat });
        else if (length <= 4)
            grid.lines.push_back ({ fraction, BeatGrid::Strength::quarter });
    }
}

SweepPage::SongPosition SweepPage::songPositionAt (double offset) const noexcept
{
    const double ticks = originTick + offset / samplesPerTick;
    const double bars = std::floor (ticks / ticksPerBar);
    return { originBar + (int) bars, ticks - bars * ticksPerBar, ticksPerBar };
}

void SweepPage::leaveSync() noexcept
{
    synced = false;
    syncedLength = -1;
    pageStart = -1;
    leadIn = 0;
    grid = {};
}
