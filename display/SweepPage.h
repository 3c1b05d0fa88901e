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

    ColumnBands columns; // each column's exact extremes; silent beyond the fill point
    ColumnBands shown;   // the band edges as drawn and the held peaks that colour them

    int lastWriteIndex = -1;
    int lastColumnCount = 0;
    int pageStart = -1;
    int pageLength = 0;

private:
    HistoryReader history;
    ColumnExtremes extremes;
    int lastFilledColumns = 0; // columns shown complete on the previous tick
    bool pageComplete = false; // the previous tick showed the whole page; the next one moves on
};
