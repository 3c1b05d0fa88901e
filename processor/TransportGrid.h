#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

/** One line of the host's musical grid as it fell in the recording: a quarter of a beat (a
    beat being the time signature's note value), or the place where the transport started,
    jumped, looped or changed its time signature. */
struct GridMark
{
    juce::int64 sample = 0;  // recorded-sample position (the capture count, latency included)
    double ppq = 0.0;        // the host's position in quarter notes there
    double bpm = 0.0;        // its tempo there
    double tickInBar = 0.0;  // quarter beats since the bar line: whole on the grid, any value at a start
    int bar = 0;             // the host's bar count from its timeline's beginning
    int numerator = 4, denominator = 4;
    bool start = false;      // a new stretch of song time begins here; the grid before it does not go on
    bool stop = false;       // a stretch of song time ended here (stopped, jumped away); not a line

    int ticksPerBar() const noexcept { return 4 * numerator; }
};

/** Where the host's bars and beats fall in the capture rings. The audio thread follows the
    play head once per block and records a mark for every quarter beat, in a ring the editor
    reads without a lock; a mark's position within a block is worked out from the positions at
    both its ends (tempo ramps included), so a mark is written one block late. */
class TransportGrid final
{
public:
    static constexpr int capacity = 1 << 13;

    /** What the play head says at the start of a block, when it is rolling with a tempo. */
    struct Position
    {
        double ppq = 0.0, bpm = 120.0, barStartPpq = 0.0;
        int bar = 0, numerator = 4, denominator = 4;
    };

    /** The play head's position as a Position, when the transport rolls with a usable tempo
        and time signature. */
    static bool readPosition (const juce::AudioPlayHead::PositionInfo& info, Position& out) noexcept;

    //==============================================================================
    // Audio thread.

    /** A new stream (a prepare): nothing recorded before counts any more. */
    void restart() noexcept;

    /** The block recorded from `at` on, `numSamples` long, at `rate`: `position` when rolling,
        null when stopped or without a tempo; `hostTempo` the play head's tempo whether rolling
        or not (0 for none). */
    void follow (const Position* position, double hostTempo, juce::int64 at, int numSamples, double rate) noexcept;

    //==============================================================================
    // Any thread.

    /** Marks written since the stream began; mark i is readable while i is one of the last
        capacity - 1 written. */
    juce::int64 firstMark() const noexcept { return runStart.load (std::memory_order_acquire); }
    juce::int64 endMark() const noexcept { return written.load (std::memory_order_acquire); }

    /** Mark `index` (firstMark() <= index < endMark()); false when it was overwritten meanwhile. */
    bool read (juce::int64 index, GridMark& mark) const noexcept;

    /** Whether the transport rolled with a tempo in the last block, and the recorded position
        where its rolling ended (the end of that block). */
    bool isRolling() const noexcept { return rolling.load (std::memory_order_acquire); }
    juce::int64 rollingEnd() const noexcept { return rolledTo.load (std::memory_order_acquire); }

    /** The play head's tempo at the last block, rolling or not; 0 when it gives none. */
    double tempo() const noexcept { return lastTempo.load (std::memory_order_acquire); }

private:
    struct Slot
    {
        std::atomic<juce::int64> sample { 0 };
        std::atomic<double> ppq { 0.0 }, bpm { 0.0 }, tickInBar { 0.0 };
        std::atomic<int> bar { 0 };
        std::atomic<juce::uint32> packed { 0 }; // numerator, denominator, start, stop
    };

    void write (const GridMark& mark) noexcept;
    bool carryOn (const Position* position, juce::int64 at, double rate) noexcept;
    void endPrevious() noexcept;
    void startAt (const Position& position, juce::int64 at) noexcept;

    /** Marks for the grid lines from `fromPpq` (inclusive unless `skipFirst`) up to `toPpq`, the
        samples where they fall given by `sampleAt`. */
    template <typename SampleAt>
    void markLines (double fromPpq, double toPpq, bool skipFirst, SampleAt&& sampleAt) noexcept;

    std::array<Slot, capacity> slots;
    std::atomic<juce::int64> written { 0 }, runStart { 0 };
    std::atomic<bool> rolling { false };
    std::atomic<juce::int64> rolledTo { 0 };
    std::atomic<double> lastTempo { 0.0 };

    // Audio thread only: the block before, whose marks are written once the next one is known.
    bool pending = false;
    bool pendingFirstMarked = false; // its first line, at its very start, is already a mark
    Position previous;
    juce::int64 previousAt = 0;
    int previousLength = 0;
    double previousRate = 44100.0;
};
