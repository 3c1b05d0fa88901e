#pragma once

#include "measure/Reconstruction.h"

#include <array>
#include <vector>

/** A look-ahead peak limiter for two linked channels that holds the band-limited signal (its
    true peak, between the samples as well as on them) at or under a ceiling.

    What lies near the Nyquist frequency cannot be reconstructed by a short sinc (a sinc must
    span hundreds of samples to tell 0.499 of the rate from 0.501), so the stage splits the
    signal: a low band up to 0.46 of the rate (a 191-tap linear-phase low-pass, down 76 dB from
    0.485) that its detector reconstructs exactly, and the rest. The detector takes the low
    band and its midpoints straight from the samples (the low-pass at the sample and halfway to
    the next), then three points in each half by a short sinc, and refines each local maximum
    with a parabola. Two gains follow the needs: the limiter's, for the low band's peaks, and
    the high band's, which fades the rest out wherever the low band's peak and twice the rest's
    recent level could reach the ceiling, so that what comes out near the ceiling is the low
    band alone, whose every peak the detector sees. Each gain is the lowest need over the
    look-ahead, held, released slowly, and smoothed by two moving averages that together span
    the look-ahead, so that it fades in over it (an S-shaped ramp, no step) and is complete at
    the peak. Where nothing comes near the ceiling both gains are exactly 1 and the signal
    passes delayed, bit for bit.

    Everything is allocated at construction, for rates up to maxSampleRate: prepare and reset
    only clear what is there, so both may run on the audio thread. */
class TruePeakLimiter final
{
public:
    static constexpr int phases = 8;             // points reconstructed per sample interval
    static constexpr int bandHalf = 96;          // taps each side of the low band's filter
    static constexpr int detectorDelay = bandHalf + reconstruction::quarterHalf / 2; // samples the detector looks ahead
    static constexpr int maxChunk = 64;          // samples detected at a time
    static constexpr double lookAheadSeconds = 0.0015;
    static constexpr double holdSeconds = 0.010;
    static constexpr double releaseSeconds = 0.060; // time constant of the gain's return
    static constexpr double maxSampleRate = 768000.0;

    /** The detector aims this far under the ceiling: its reconstruction, the gain's own
        movement between samples and rounding stay inside it (the suite proves it on
        programme, noise, sweeps, squares, impulses and the standard true-peak signals). */
    static constexpr float detectorMarginDb = 0.05f;

    TruePeakLimiter();

    /** Sets the look-ahead for the rate and clears everything. */
    void prepare (double sampleRate) noexcept;

    /** Clears the delay, the detector and the gain (back to 1). */
    void reset() noexcept;

    /** The delay through the stage at a rate, in samples: the detector's half and the look-ahead. */
    static int latencyFor (double sampleRate) noexcept;
    int getLatencySamples() const noexcept { return latency; }

    /** numSamples of two channels in place, delayed by the latency, held under `ceiling` (a
        linear level). While not active the signal entering is not limited (the gain already
        under way still releases smoothly back to 1). Non-finite samples pass unchanged and
        count as silence to the detector. */
    void process (float* left, float* right, int numSamples, float ceiling, bool active) noexcept;

    /** The gain applied to the last sample that came out (1 when not limiting). */
    float getCurrentGain() const noexcept { return currentGain; }

    /** How much of what lies above the low band passed with the last sample (1 away from the
        ceiling, 0 where only the low band came out). */
    float getCurrentHighBand() const noexcept { return currentHighBand; }

private:
    static int lookAheadFor (double sampleRate) noexcept;
    void detect (int count, float aim, bool active) noexcept;
    void needsOf (int i, float aim, float& need, float& highNeed) noexcept;
    float delayedOut (int channel, float gain, float highBand) const noexcept;

    // Per channel: the detector's input (the samples its windows still need, then the chunk)
    // and the low band at twice the rate (its samples and the midpoints between them).
    static constexpr int keptInput = 2 * bandHalf;
    static constexpr int keptDoubled = 2 * reconstruction::quarterHalf;
    std::array<std::array<float, keptInput + maxChunk>, 2> input {};
    std::array<std::array<float, keptDoubled + reconstruction::doubledRoom (maxChunk)>, 2> doubled {};
    std::array<std::array<float, maxChunk>, 2> lowChunk {}; // the chunk's low band, `bandHalf` back
    std::array<float, maxChunk> peaks {}; // each interval's, both channels

    // The audio and its low band, delayed by the latency.
    static constexpr int delayCapacity = 4096; // a power of two above the latency at maxSampleRate
    std::array<std::vector<float>, 2> delayed, delayedLow;
    int delayPos = 0;

    /** A gain that meets every need by the time its sample comes out: the lowest need over the
        look-ahead, held, released, and smoothed by two moving averages spanning the look-ahead. */
    struct GainPath
    {
        // The lowest need over the look-ahead: a monotonic queue of (index, gain).
        std::vector<long long> minIndex;
        std::vector<float> minValue;
        int minHead = 0, minTail = 0;
        long long counter = 0;

        struct Average
        {
            std::vector<double> values;
            int length = 1, pos = 0, belowOne = 0;
            double sum = 1.0, reciprocal = 1.0;

            void reset (int newLength) noexcept;
            double push (double v) noexcept;
        };
        Average first, second;

        double envelope = 1.0; // held and released gain
        int holdLeft = 0;

        void allocate (int longest);
        void prepare (int lookAhead) noexcept;
        void reset() noexcept;
        float next (float need, int lookAhead, int holdSamples, double releaseCoefficient) noexcept;
    };
    GainPath gainPath, highBandPath;

    float previousPeak = 0.0f;     // the previous interval's peak, both channels
    float highLevel = 0.0f;        // the high band's recent level, both channels
    double releaseCoefficient = 0.0;
    int holdSamples = 0;
    int lookAhead = 1;
    int latency = detectorDelay;
    float currentGain = 1.0f, currentHighBand = 1.0f;
    const std::vector<float> lowTaps, lowMidpointTaps; // bandHalf each
};
