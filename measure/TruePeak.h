#pragma once

#include <array>
#include <deque>
#include <vector>

/** A Kaiser-windowed sinc cut off at the Nyquist frequency, laid out [phase][tap]: phase p
    holds the 2 × half taps that weigh the samples from (1 - half) to half, relative to an
    interval's start, for the point p / phases into the interval. The band-limited
    reconstruction that the meter and the limiter's detector both evaluate. */
std::vector<float> makeReconstructionTaps (int half, int phases, double beta);

/** The peak of one channel's band-limited reconstruction (true peak), fed block by block.

    A long windowed sinc evaluates the signal at 32 points per sample interval, within 0.1 dB
    of the reconstruction, but only where that can raise the loudest so far: an estimate of
    every interval near the loudest (its midpoint by the same long sinc, three points in each
    half by a short one at twice the rate, a parabola through the highest) passes over the
    intervals that cannot rise more than 0.01 dB above it. So a steady tone, whose every cycle
    comes as near the loudest as the first, costs no more than music. */
class TruePeakMeter final
{
public:
    /** How the long sinc's evaluations are chosen: where an interval can raise the loudest
        (the meter), or at every interval near it (the slow reference the tests compare with). */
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

    /** The true peak of what has been examined so far (all but the last `reach` samples,
        whose neighbourhood is still to come), as a linear level: for a running display. */
    double current() const noexcept { return loudest; }

    /** The highest of the reconstruction over the intervals examined since the last call, as
        a linear level, and starts afresh: a step's own peak, for a history of the loudness.
        Within about 0.01 dB where the intervals come within 9 dB of the loudest so far (those
        are estimated); the samples' level below that. The intervals examined lag what was
        added by `reach` samples. */
    double takeRecentPeak() noexcept
    {
        const double r = recent;
        recent = 0.0;
        return r;
    }

    static constexpr int longHalf = 128; // taps each side of the long sinc
    static constexpr int finePoints = 32;
    static constexpr int reach = longHalf + 4; // samples an interval's estimate needs each side
    static constexpr int chunk = 64;           // intervals estimated at a time

private:
    void examineChunk (int from, int to); // the intervals from history[from] to history[to]
    void estimate (int from, int to, float refineFrom); // fills `estimates` for them
    void evaluate (int index);            // the long sinc at every point of an interval

    std::vector<float> history; // the samples still needed, oldest first
    long long historyStart = -(long long) reach; // the stream index of history[0]
    std::deque<long long> damaged; // stream indices of left-out samples still within reach
    double loudest = 0.0;
    double recent = 0.0; // the highest since takeRecentPeak
    Search search;
    const std::vector<float>& longTaps;  // [point][2 × longHalf]
    std::array<float, chunk> estimates {};
};
