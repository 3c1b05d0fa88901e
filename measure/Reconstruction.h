#pragma once

#include <vector>

/** The pieces of a band-limited reconstruction that the true-peak meter's estimate and the
    ceiling's detector share: eight points in every sample interval, from a stream at twice the
    rate (the samples and the midpoints between them) and three points in each of its intervals,
    then a parabola through the highest. Each works over many intervals at once, side by side
    in SIMD lanes. */
namespace reconstruction
{
    constexpr int quarterHalf = 8; // taps each side of the quarter points' sinc, at twice the rate

    /** sin (pi x) / (pi x), 1 at 0. */
    double sinc (double x) noexcept;

    /** A Kaiser-windowed sinc cut off at `cutoff` (a share of the rate; 0.5 is the Nyquist
        frequency), `d` samples from its centre: sinc (2 cutoff d) times the window, which
        reaches 0 at `half` samples each side. The one design every reconstruction and band
        filter here is made from. */
    double windowedSinc (double d, double cutoff, double half, double beta) noexcept;

    /** Phase `phase` of makeReconstructionTaps (half, phases, beta), scaled to sum to 1 so that
        slow signals keep their level. */
    std::vector<float> normalisedPhase (int half, int phases, int phase, double beta);

    /** out[k], for k from 0 to count - 1, is the midpoint of the interval from base[k + half] to
        the next, by a sinc symmetric about it whose first `half` taps are w: the sum over t of
        w[t] × (base[k + 1 + t] + base[k + 2 half - t]). */
    void midpoints (const float* base, int count, const float* w, int half, float* out) noexcept;

    /** out[k], for k from 0 to count - 1, is the sample base[k + half] filtered by taps
        symmetric about it, w[0] its own weight and w[t] that of the samples t either side:
        w[0] × base[k + half] + the sum over t from 1 to half - 1 of w[t] × (base[k + half - t]
        + base[k + half + t]). */
    void centred (const float* base, int count, const float* w, int half, float* out) noexcept;

    /** The sum of a[t] × b[t] for t from 0 to n - 1, in SIMD lanes (the order of the sum is
        the lanes'). */
    float dot (const float* a, const float* b, int n) noexcept;

    /** z[p] = the sum over q from 0 to count - 1 of taps[q × 16 + p] × w[q], p from 0 to 15:
        sixteen outputs of a polyphase filter at once. */
    void sixteenPhases (const float* taps, const float* w, int count, float* z) noexcept;

    /** Room a doubled stream needs for `intervals` intervals: the SIMD blocks read past the end. */
    constexpr int doubledRoom (int intervals) { return 2 * intervals + 48; }

    /** The peak of each of `n` intervals. z is the stream at twice the rate: z[2k] a sample,
        z[2k + 1] the midpoint after it; interval r runs from z[2r + 8] to z[2r + 10], and z holds
        doubledRoom (n) values. Each peak is the highest of its eight points (the sample, the
        quarter points, the midpoint) and the sample after it, refined by a parabola through the
        highest point where it reaches 0.97 × refineFrom (a refined peak rises at most about 2 %
        over the points around it). peaks[r] becomes the larger of its value and that peak. */
    void intervalPeaks (const float* z, int n, float refineFrom, float* peaks) noexcept;
}
