#pragma once

#include "display/BeatGrid.h"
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

    explicit SweepPage (const HistoryBuffer& capture) noexcept
        : history (capture), transport (capture.grid) {}

    /** What the columns hold: the channels as recorded or as mid ((L + R) / 2) and side
        ((L - R) / 2), and whether the clipper's input is read beside the output. */
    struct View
    {
        bool midSide = false;
        bool input = false;
        bool spectral = false; // each column's band energies too, for the colours of the spectrum

        bool operator== (const View& o) const noexcept { return midSide == o.midSide && input == o.input && spectral == o.spectral; }
        bool operator!= (const View& o) const noexcept { return ! operator== (o); }
    };

    /** A new view: the page's columns are read again from the rings at the next tick (or at
        once by recolumn(), for a held page). */
    void setView (View newView) noexcept;
    View view() const noexcept { return currentView; }

    /** Whether the input's columns differ from the output's anywhere on the page: with the
        clipper off they are the same, and only one is drawn. */
    bool inputDiffers() const noexcept { return inputDiffering; }

    /** A page mode for periodic signals: each page starts where the signal (the left channel,
        or the mid) rises through `level`, found between samples, so that a steady tone stands
        still. With no crossing within a window the pages run free. */
    struct Trigger
    {
        bool on = false;
        float level = 0.0f;

        bool operator== (const Trigger& o) const noexcept { return on == o.on && juce::exactlyEqual (level, o.level); }
        bool operator!= (const Trigger& o) const noexcept { return ! operator== (o); }
    };

    /** How far a column of a triggered page may differ from the same column of the page before
        and still be drawn as it was (a share of full scale, about -80 dB): a tone whose period
        is not a whole number of samples gives each page samples of its own, and their
        reconstruction differs in the last digits. */
    static constexpr float triggerDeadBand = 1.0e-4f;

    /** The longest a triggered page waits for its crossing before running free. */
    static constexpr double autoWaitSeconds = 0.1;

    /** One tick for a display `width` pixels wide showing pages of `windowMs`: folds in what was
        recorded since the previous tick. False when no audio block completed since then (nothing
        recomputed), or a triggered page waits for its crossing. */
    bool tick (double windowMs, int width, Trigger trigger);
    bool tick (double windowMs, int width) { return tick (windowMs, width, Trigger {}); }

    /** Whether the page shown started at a crossing of the trigger's level. */
    bool isTriggered() const noexcept { return triggered; }

    /** Where the page shown starts, in samples from pageStart (0 unless it starts between samples). */
    double pageOffset() const noexcept { return extremes.origin(); }

    /** The first rising crossing of `level` by x from x[from] to x[to - 1]: x[k - 1] < level <=
        x[k], at a position (in samples) between k - 1 and k found on the cubic through x[k - 2]
        to x[k + 1] (so k runs from max (from, 2) to to - 2). -1 when there is none. */
    template <typename Sample>
    static double risingCrossing (Sample&& x, int from, int to, float level);

    /** One tick of a page that follows the host's bars: pages of the MusicalLength
        `lengthIndex`, each starting on a boundary of that length counted from the bar lines
        (or where the song time started or jumped), as the processor recorded them. False when
        nothing changed; while the transport is stopped the last page stays. */
    bool tickSynced (int lengthIndex, int width);

    /** Whether the last tick was a synced one. */
    bool isSynced() const noexcept { return synced; }

    /** Where a sample of a synced page lies in the song: the host's bar count and the quarter
        beats since that bar's line. */
    struct SongPosition
    {
        int bar = 0;
        double tickInBar = 0.0;
        int ticksPerBar = 16;
    };

    /** Samples at the synced page's start before its song time began (the transport started or
        jumped part way into it); 0 on a free-running page. */
    int leadInSamples() const noexcept { return leadIn; }

    /** The song position `offset` samples into the synced page. */
    SongPosition songPositionAt (double offset) const noexcept;

    /** After a pause in the ticks (a held picture): the page the sweep would show now, its
        columns taken at once, not eased from what was shown. */
    void resume();

    /** The same page in columns for a display `width` pixels wide, read again from the rings.
        False (and nothing changed) when the rings no longer hold all of its samples. */
    bool recolumn (int width);

    /** Columns shown complete (every sample of them recorded). */
    int filledColumnsShown() const noexcept { return lastFilledColumns; }

    /** Samples of the page shown, from its start; the newest shown is the one before this. */
    int filledSamples() const noexcept { return fillCount; }

    /** The rate the page was measured at, in Hz. */
    double sampleRate() const noexcept { return rate; }

    /** The first sample of column `column` within the page (the page's end for the count). */
    int columnStart (int column) const noexcept;

    ColumnBands columns; // each column's exact extremes; silent beyond the fill point
    ColumnBands shown;   // the band edges as drawn and the held peaks that colour them
    ColumnBands inputColumns, inputShown; // the same for the clipper's input, with the view's input only
    BeatGrid grid;       // the synced page's bars and beats

    int lastWriteIndex = -1;
    int lastColumnCount = 0;
    int pageStart = -1;
    int pageLength = 0;

private:
    static int columnsFor (int width, int length) noexcept;
    void rescan (int fill, int numColumns);
    void fold (int fill, bool restart, int width, double pageSeconds);

    /** Folds the page's samples up to `end` into the columns; a synced page's lead-in (song
        time before the transport started) stays silent. */
    void scanPage (int end);
    void resetExtremes (int numColumns, int length);
    void copyColumns (int filled);

    // The triggered page.
    bool tickTriggered (int writeIndex, int length, int width, double pageSeconds, bool rescan);
    float triggerSample (int slot) const noexcept;
    void keepTriggeredPage();
    static void holdWithin (ColumnBands& bands, const ColumnBands& before, int filled) noexcept;

    // The synced page.
    bool isBoundary (const GridMark& mark) const noexcept;
    bool latestBoundary (juce::int64 end, GridMark& mark, juce::int64& index) const noexcept;
    bool firstBoundaryAfter (juce::int64 index, juce::int64 end, GridMark& mark, juce::int64& stoppedAt) const noexcept;
    void startSyncedPage (const GridMark& mark, juce::int64 index);
    void leaveSync() noexcept;

    HistoryReader history;
    const TransportGrid& transport;
    bool synced = false;
    int syncedLength = -1;
    juce::int64 lastRecorded = -1;
    juce::int64 pageOrigin = 0;     // recorded position of the page's first sample
    juce::int64 pageMarkIndex = -1; // the mark it started at
    int leadIn = 0;                 // samples of the page before the song time began
    int originBar = 0, ticksPerBar = 16;
    double originTick = 0.0, samplesPerTick = 1.0;
    int fillCount = 0;
    double rate = HistoryReader::fallbackSampleRate;
    ColumnExtremes extremes, inputExtremes;
    View currentView;
    bool viewChanged = false;
    bool inputDiffering = false;
    Trigger trigger;
    bool triggered = false;     // the page started at a crossing
    bool startsBetween = false; // the page's columns count from `betweenOrigin`, between samples
    double betweenOrigin = 1.0;
    int armedAt = -1;           // the slot the search for the next crossing starts at
    ColumnBands lastPage, lastInputPage; // the previous triggered page's columns, for the dead band
    int lastFilledColumns = 0; // columns shown complete on the previous tick
    bool pageComplete = false; // the previous tick showed the whole page; the next one moves on
};

template <typename Sample>
double SweepPage::risingCrossing (Sample&& x, int from, int to, float level)
{
    for (int k = juce::jmax (from, 2); k < to - 1; ++k)
    {
        const float before = x (k - 1), after = x (k);
        if (! (before < level && level <= after))
            continue;

        const float y[] { x (k - 2), before, after, x (k + 1) };
        auto cubic = [&y] (double t)
        {
            float w[4];
            ColumnExtremes::cubicWeights (t, w);
            return (double) w[0] * y[0] + (double) w[1] * y[1] + (double) w[2] * y[2] + (double) w[3] * y[3];
        };

        // Halving the interval: the cubic passes y1 < level at 0 and y2 >= level at 1.
        double low = 0.0, high = 1.0;
        for (int i = 0; i < 40; ++i)
        {
            const double mid = 0.5 * (low + high);
            (cubic (mid) < (double) level ? low : high) = mid;
        }
        return (double) (k - 1) + high;
    }

    return -1.0;
}
