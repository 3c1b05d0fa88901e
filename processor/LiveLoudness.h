#pragma once

#include "measure/LoudnessMeter.h"
#include "processor/LoudnessHistory.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <optional>
#include <limits>
#include <memory>
#include <vector>

class HistoryBuffer;

/** The loudness of every sample the processor records, measured off the audio thread: on the
    message thread, from the processor's timer every 100 ms and from the editor's clock while it
    is open (no thread of its own to wake). It follows the capture rings behind the audio thread
    (the rings hold 43 s at 48 kHz, so it may fall far behind and still miss nothing), takes
    each recorded sample once, in order, and publishes the readings as atomics. Should it ever
    fall a whole ring behind, what it missed is gone: it goes on from the newest sample and
    says so until the next reset. */
class LiveLoudness final
{
public:
    explicit LiveLoudness (const HistoryBuffer& source);

    /** From prepareToPlay, with the audio stopped and the rings empty: a fresh measurement at
        this rate, from the rings' first sample on. */
    void restart (double sampleRate);

    /** Measures what has been recorded and not yet measured, up to `maxSeconds` of it at a
        time, so that a caller on the message thread is never held long (a backlog is taken
        over the next calls). Not for the audio thread. */
    void catchUp (double maxSeconds = 1.0);

    /** Lock-free, the audio thread included: measure afresh from the recorded sample
        `position` on (counted from the last prepare). A later position than one pending wins. */
    void resetAt (juce::int64 position) noexcept;

    /** Afresh from the newest recorded sample: the user's reset. */
    void reset() noexcept;

    /** Lock-free, for the audio thread: the recorded samples from `position` on are left out of
        the measurement (the host's transport stopped, or the user's pause) until `resumeAt`,
        and it goes on from where it was, as if they had never come. */
    void pauseAt (juce::int64 position) noexcept;
    void resumeAt (juce::int64 position) noexcept;
    bool isPaused() const noexcept { return pausedFrom.load (std::memory_order_relaxed) >= 0; }

    static constexpr float none = std::numeric_limits<float>::quiet_NaN();

    /** The latest readings; `none` where there is not enough audio yet (or only silence). */
    struct Readings
    {
        float momentaryLufs = none, shortTermLufs = none, integratedLufs = none, rangeLu = none;
        float truePeakDbtp = none; // the highest of both channels
        float maxMomentaryLufs = none, maxShortTermLufs = none; // the highest since the reset
        double measuredSeconds = 0.0;
        bool fellBehind = false;
        bool paused = false;
    };

    Readings read() const noexcept;

    /** Every 100 ms step since the last reset, for the graph; read without a lock. */
    const LoudnessHistory& history() const noexcept { return steps; }

    /** Counts the passes that published anything: a reader's cue that readings changed. */
    int publications() const noexcept { return published.load (std::memory_order_acquire); }

private:
    struct Gap { juce::int64 from, to; }; // recorded samples left out: [from, to)

    void measure (juce::int64 from, juce::int64 to);
    void measureAround (juce::int64 to);
    juce::int64 measurableUpTo (juce::int64 to) const noexcept;
    void takeGaps();
    void publish (bool pausedNow);
    void startAfresh();

    const HistoryBuffer& source;
    juce::CriticalSection passLock; // a host may prepare on another thread than the message thread
    std::unique_ptr<LoudnessMeter> meter;
    double rate = 0.0;
    juce::int64 cursor = 0;        // the next recorded sample to measure
    juce::int64 handledReset = -1; // the last reset position acted on
    bool behind = false;
    std::vector<float> chunk;
    LoudnessHistory steps;
    std::vector<Gap> gapsTaken;    // from the audio thread, in order, not yet passed
    std::optional<double> highestMomentary, highestShortTerm; // since the reset

    // Pauses ended, from the audio thread to here; the one under way (-1: none).
    static constexpr int maxGaps = 64;
    std::array<Gap, maxGaps> gapSlots {};
    juce::AbstractFifo gapFifo { maxGaps };
    std::atomic<juce::int64> pausedFrom { -1 };

    std::atomic<juce::int64> resetPosition { -1 };
    std::atomic<float> momentary { none }, shortTerm { none }, integrated { none }, range { none }, truePeak { none };
    std::atomic<float> maxMomentary { none }, maxShortTerm { none };
    std::atomic<double> seconds { 0.0 };
    std::atomic<bool> fellBehind { false }, paused { false };
    std::atomic<int> published { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveLoudness)
};
