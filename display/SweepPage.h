#pragma once

#include "display/ColumnBands.h"
#include "display/ColumnExtremes.h"
#include "processor/HistoryReader.h"

/** The page a waveform display sweeps through the capture rings: where it starts, how long it
    is, how much of it has arrived; each column's exact extremes, and the bands as shown,
    eased from tick to tick with held peaks. Advanced by one tick at a time. */
class SweepPage final
{
public:
    static constexpr int maxColumns = 500;
    static constexpr int minPageLength = 64;
    static constexpr int maxPageLength = 0x100000; // half the ring

    explicit SweepPage (const RiriduvazAudioProcessor& processor) noexcept : history (processor) {}

    /** One tick for a display `width` pixels wide showing pages of `windowMs`: folds in what was
        recorded since the previous tick. False when no audio block completed since then (nothing
        recomputed). */
    bool tick (double windowMs, int width);

    /** After a pause in the ticks (a held picture): the page the sweep would show now, its
        columns taken at once, not eased from what was shown. */
    void resume();

    /** The same page in columns for a display `width` pixels wide, read again from the rings.
        False (and nothing changed) when the rings no longer hold all of its samples. */
    bool recolumn (int width);

    /** Samples of the page shown, from its start; the newest shown is the one before this. */
    int filledSamples() const noexcept { return fillCount; }

    /** The rate the page was measured at, in Hz. */
    double sampleRate() const noexcept { return rate; }

    /** The first sample of column `column` within the page (the page's end for the count). */
    int columnStart (int column) const noexcept;

    ColumnBands columns; // each column's exact extremes; silent beyond the fill point
    ColumnBands shown;   // the band edges as drawn and the held peaks that colour them

    int lastWriteIndex = -1;
    int lastColumnCount = 0;
    int pageStart = -1;
    int pageLength = 0;

private:
    static int columnsFor (int width, int length) noexcept;
    void rescan (int fill, int numColumns);

    HistoryReader history;
    int fillCount = 0;
    double rate = HistoryReader::fallbackSampleRate;
    ColumnExtremes extremes;
    int lastFilledColumns = 0; // columns shown complete on the previous tick
    bool pageComplete = false; // the previous tick showed the whole page; the next one moves on
};
