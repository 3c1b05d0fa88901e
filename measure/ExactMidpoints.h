#pragma once

#include "measure/RealFft.h"

#include <vector>

/** The midpoints between a stream's samples in its band-limited reconstruction, flat to within
    0.0013 dB up to 0.499 of the rate (a Kaiser-windowed sinc of 2 × half taps, whose
    transition band is the 0.002 of the rate each side of the Nyquist frequency), worked out a
    block at a time by overlap-save FFT convolution: a few multiplications a midpoint where the
    sinc itself would take 1536.

    Nothing is allocated after construction; one object serves one thread at a time. */
class ExactMidpoints final
{
public:
    static constexpr int half = 1536;      // taps each side of the midpoint
    static constexpr double beta = 8.0;    // the Kaiser window's
    static constexpr int fftSize = 8192;
    static constexpr int most = fftSize - 2 * half + 1; // midpoints a transform gives

    ExactMidpoints();

    /** out[k], for k from 0 to count - 1 (count at most `most`), becomes the midpoint of the
        interval from x[k + half - 1] to x[k + half]; x holds count + 2 × half - 1 samples. */
    void compute (const float* x, int count, float* out) noexcept;

private:
    RealFft fft;
    std::vector<float> block, filterRe, filterIm, binsRe, binsIm;
};

/** The taps of the midpoint's sinc above: 2 × half of them, tap t weighing the sample
    t - half + 1 from the interval's start, summing to 1. */
const std::vector<float>& exactMidpointTaps();
