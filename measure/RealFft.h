#pragma once

#include <vector>

/** A discrete Fourier transform of real blocks of one fixed size: twice a power of four (8192
    for the true-peak meter's midpoints), by a radix-4 Stockham transform of half the size on
    split real and imaginary arrays, whose inner loops run in SIMD lanes, and the usual split
    of two real halves packed into one complex block.

    Written here rather than taken from a library: the FFT libraries in the archive are either
    under the GPL (which the plug-ins cannot link) or several times too slow for the meter's
    budget. Nothing is allocated after construction, and one object may be used by one thread
    at a time. */
class RealFft final
{
public:
    /** `size` real values a block: 2 × 4^k, at least 8. */
    explicit RealFft (int size);

    int getSize() const noexcept { return 2 * half; }
    int getBins() const noexcept { return half + 1; }

    /** The bins 0 to size / 2 of `in` (size values), unscaled: re and im hold getBins() each. */
    void forward (const float* in, float* re, float* im) noexcept;

    /** The real block whose bins are re and im (getBins() each, the imaginary parts of the
        first and last ignored), times size: forward then inverse gives size × the input. */
    void inverse (const float* re, const float* im, float* out) noexcept;

private:
    void complexForward (float* re, float* im) noexcept; // in place, through the scratch arrays

    int half; // complex points of the inner transform
    std::vector<float> twiddleRe, twiddleIm;   // each stage's three twiddles, stage after stage
    std::vector<float> splitRe, splitIm;       // e^(-2 pi i k / size), k from 0 to half
    std::vector<float> workRe, workIm, otherRe, otherIm;
};
