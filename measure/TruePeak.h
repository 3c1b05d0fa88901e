#pragma once

#include <deque>
#include <vector>

/** The peak of one channel's band-limited reconstruction (true peak), fed block by block.
    A short 4x interpolator finds the places that can come near the loudest so far (samples
    far below it are passed over), and there a long windowed sinc evaluates the signal at 32
    points per sample interval: within 0.1 dB of the reconstruction where a 4x estimate alone
    reads up to about 0.7 dB low. */
/** A Kaiser-windowed sinc cut off at the Nyquist frequency, laid out [phase][tap]: phase p
    holds the 2 × half taps that weigh the samples from (1 - half) to half, relative to an
    interval's start, for the point p / phases into the interval. The band-limited
    reconstruction that the meter and the limiter's detector both evaluate. */
std::vector<float> makeReconstructionTaps (int half, int phases, double beta);

class TruePeakMeter final
{
public:
    TruePeakMeter();

    /** `count` samples, `stride` apart (a channel of interleaved audio). A sample that is not
        a finite number is left out: it counts as no level, and no interval within reach of
        it is reconstructed (its neighbours still count as samples). */
    void add (const float* samples, int count, int stride);

    /** After the last block: the true peak as a linear level (0 for silence), the signal taken
        to end in silence. */
    double finish();

    /** The true peak of what has been examined so far (all but the last `longHalf` samples,
        whose neighbourhood is still to come), as a linear level: for a running display. */
    double current() const noexcept { return loudest; }

    static constexpr int longHalf = 128; // taps each side of the long sinc
    static constexpr int shortHalf = 8;  // taps each side of the 4x finder
    static constexpr int finePoints = 32;

private:
    void examine (int index); // the interval from sample `index` to the next, in `history`

    std::vector<float> history; // the samples still needed, oldest first
    long long historyStart = -(long long) longHalf; // the stream index of history[0]
    std::deque<long long> damaged; // stream indices of left-out samples still within reach
    double loudest = 0.0;
    const std::vector<float>& shortTaps; // [phase][tap], shared by every meter
    const std::vector<float>& longTaps;
};
