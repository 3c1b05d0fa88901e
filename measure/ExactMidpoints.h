#pragma once

#include <array>
#include <vector>

/** The midpoints between a stream's samples in its band-limited reconstruction, as a 3072-tap
    Kaiser-windowed sinc gives them (flat to within 0.0013 dB up to 0.499 of the rate: its
    transition band is the 0.002 of the rate each side of the Nyquist frequency), at a small
    part of that sinc's cost.

    A 256-tap sinc is already exact up to 0.488 of the rate; the two differ only in the band
    near the Nyquist frequency. So the difference is worked out apart, on that band alone:
    turned down to the lowest frequencies (every other sample negated), low-passed and kept at
    a sixteenth of the rate, filtered there (about 200 taps), and brought back to the full
    rate. A few dozen multiplications a sample instead of 1536; what that path leaves out lies
    80 dB under the signal.

    Fed in whole blocks of `decimation` samples; the band is kept at the low rate as it comes,
    and the rest of the path is worked out only for the intervals asked for (the meter asks only
    where it reconstructs), whose corrections need `lag` samples after the interval's start. */
class ExactMidpoints final
{
public:
    static constexpr int half = 1536;        // the exact sinc's taps each side
    static constexpr int coarseHalf = 128;   // the short sinc's
    static constexpr int decimation = 16;
    static constexpr int bandHalf = 72;      // taps each side of the band's low-pass, at the full rate
    static constexpr int bandTaps = 2 * bandHalf + 1;
    static constexpr int spare = 4;          // low-rate taps of room each side of the band's filter
    static constexpr int delay = 2 * bandHalf + decimation * spare; // the band's path, in samples
    static constexpr int lag = half + delay;
    static constexpr int lowTaps = (2 * half - 1 + decimation * spare) / decimation + 2 * spare + 2;

    ExactMidpoints();

    /** The next block: `window` holds the bandTaps - 1 samples before it, then its
        `decimation` samples (the first block starts at the stream's sample 0). */
    void push (const float* window);

    /** What the exact sinc's midpoint adds to the short sinc's, for `count` intervals from the
        one starting at stream sample `first` (at least -lag: the stream counts as silence
        before its start); each needs the blocks up to `lag` samples after its start pushed.
        Where the band is so quiet that no correction can reach `negligible`, they are all 0. */
    void corrections (long long first, int count, float negligible, float* out);

    /** Forgets what no interval from `first` on needs. */
    void forget (long long first);

    /** The short sinc's midpoints: out[k] for the interval from base[k + coarseHalf] to the
        next (base holds count + 2 × coarseHalf samples). */
    static void coarse (const float* base, int count, float* out) noexcept;

    void reset();

    /** The filters, worked out once for every instance. */
    struct Design
    {
        Design();
        std::vector<float> band;          // the band's low-pass, alternating in sign, reversed
        std::vector<float> lowFilter;     // the filter at the low rate, reversed
        std::vector<float> interpolation; // [tap][phase]: the band's low-pass times `decimation`
        double gain = 0.0; // the most a correction can be, per unit of the band's level
    };

private:
    static constexpr int backTaps = (bandTaps + decimation - 1) / decimation;
    // Blocks of silence kept before the stream: all the first blocks' outputs reach, in whole runs.
    static constexpr int padBlocks = (lowTaps + backTaps - 2 + decimation - 1) / decimation * decimation;
    float low (long long block); // the filter at the low rate's output for a block, kept once worked out

    const Design& design;
    std::vector<float> bands;  // the band at the low rate, from block bandsStart on
    std::vector<float> lows;   // the low-rate filter's outputs, NaN until worked out
    std::vector<float> peaks;  // the band's highest level in each run of `decimation` blocks
    long long bandsStart = 0;  // a whole number of runs, negative while the silence before the stream is kept
};

/** The exact sinc's taps: 2 × half of them, tap t weighing the sample t - half + 1 from the
    interval's start, summing to 1. */
const std::vector<float>& exactMidpointTaps();
