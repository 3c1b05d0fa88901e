#pragma once

#include "measure/ExactMidpoints.h"
#include "measure/Reconstruction.h"

#include <array>
#include <deque>
#include <vector>

/** A Kaiser-windowed sinc cut off at the Nyquist frequency, laid out [phase][tap]: phase p
    holds the 2 × half taps that weigh the samples from (1 - half) to half, relative to an
    interval's start, for the point p / phases into the interval. The band-limited
    reconstruction that the meter and the limiter's detector both evaluate. */
std::vector<float> makeReconstructionTaps (int half, int phases, double beta);

/** The peak of one channel's band-limited reconstruction (true peak), fed block by block.

    The stream is first taken to twice the rate exactly: the midpoint of every interval as a
    3072-tap windowed sinc gives it (ExactMidpoints, flat to within 0.0013 dB up to 0.499 of the
    rate: a 256-tap sinc and the band near the Nyquist frequency worked out at a sixteenth of
    the rate), so that content up to 0.499 of the rate is reconstructed as it is, not only where
    the signal stays under 0.49. At twice the rate the signal fills only half the band, and
    short sincs reconstruct it: a 16-tap one evaluates
    an interval at 32 points (and a parabola through the highest), but only where that can raise
    the loudest so far. An estimate of every interval near the loudest (three points in each
    half by a 16-tap sinc, a parabola through the highest) passes over the intervals that
    cannot rise more than 0.01 dB above it. So a steady tone, whose every cycle comes as near
    the loudest as the first, costs no more than music, and the cost per sample does not depend
    on the signal. */
class TruePeakMeter final
{
public:
    /** How the fine evaluations are chosen: where an interval can raise the loudest (the
        meter), or at every interval near it (the slow reference the tests compare with). */
    enum class Search
    {
        bounded,
        exhaustive
    };

    explicit TruePeakMeter (Search search = Search::bounded);

    /** `count` samples, `stride` apart (a channel of interleaved audio). A sample that is not
        a finite number is left out: it counts as no level, and no interval within reach of
        it is reconstructed (its neighbours still count as samples). */
    void add (const float* samples, int count, int stride);

    /** After the last block: the true peak as a linear level (0 for silence), the signal taken
        to end in silence. */
    double finish();

    /** The true peak of what has been examined so far (all but the newest samples, at most
        `lag` of them, whose neighbourhood is still to come), as a linear level: for a running
        display. */
    double current() const noexcept { return loudest; }

    /** The highest of the reconstruction over the intervals examined since the last call, as
        a linear level, and starts afresh: a step's own peak, for a history of the loudness.
        Within about 0.01 dB where the intervals come within 9 dB of the loudest so far (those
        are estimated); the samples' level below that. The intervals examined lag what was
        added by `lag` - `block` to `lag` - 1 samples. */
    double takeRecentPeak() noexcept
    {
        const double r = recent;
        recent = 0.0;
        return r;
    }

    static constexpr int finePoints = 32;
    static constexpr int fineHalf = 8;    // taps each side of the fine sinc, at twice the rate
    static constexpr int margin = 4;      // intervals each side that an interval's estimate and evaluation need
    static constexpr int block = ExactMidpoints::decimation;
    // Silence before the signal: enough for the first intervals' neighbourhood and the band's
    // first block, a whole number of blocks.
    static constexpr int reach = (ExactMidpoints::bandTaps - 1 + block - 1) / block * block;
    // Samples added but not yet examined, at most: what an interval's exact midpoint waits for,
    // its neighbourhood and a block not yet whole.
    static constexpr int lag = ExactMidpoints::lag + margin + block;
    static constexpr int chunk = 64;      // intervals estimated at a time

private:
    void work();
    void examineChunk (int from, int to); // the intervals from history[from] to history[to]
    void evaluate (int place);            // the fine sinc at every point of the chunk's interval `place`

    std::vector<float> history;     // the samples still needed, oldest first
    int blocksEnd = reach;          // the first sample of the band's next block
    int nextInterval = reach;       // the first interval not yet examined
    long long historyStart = -(long long) reach; // the stream index of history[0], a whole number of blocks
    std::deque<long long> damaged;  // stream indices of left-out samples still within reach
    double loudest = 0.0;
    double recent = 0.0; // the highest since takeRecentPeak
    Search search;
    ExactMidpoints exact;

    // The chunk at twice the rate, from `margin` intervals before it to `margin` after it
    // (and room for the estimate's SIMD blocks), and each interval's estimate.
    static_assert (margin == reconstruction::quarterHalf / 2 && margin == fineHalf / 2, "both sincs reach `margin` intervals");
    std::array<float, 2 * (chunk + 2 * margin) + 64> doubled {};
    std::array<float, chunk> estimates {};
};
