// The soft curve's two-point step for CPUs with AVX2 (with FMA, BMI2 and F16C, which every
// AVX2 CPU has), eight samples at a time, with Highway's eight-lane Tanh (header-only, compiled
// into this unit: nothing to load at run time). Alone in this unit because the unit is built
// with those instructions enabled; nothing else may be, so that no shared inline code is ever
// compiled for them. Called only after the CPU has been asked (Clipper.cpp). The arithmetic is
// that of the sample path, operation for operation (no fused multiply-add: -ffp-contract=off).

#include "processor/Clipper.h"

#include <immintrin.h>

#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>

static_assert (HWY_STATIC_TARGET == HWY_AVX2, "this unit must be built for AVX2 (see CMakeLists.txt)");

namespace
{
    namespace hn = hwy::HWY_NAMESPACE;

    // Within 3 ULP of the exact value over the whole float range (the C library's: 2).
    inline __m256 tanh8 (__m256 v) noexcept
    {
        const hn::Full256<float> d;
        return hn::Tanh (d, hn::Vec256<float> { v }).raw;
    }

    struct SoftStep8
    {
        __m256 t, k, zone, gain;
        const __m256 largest = _mm256_set1_ps (largestClipperInput);
        const __m256 signBit = _mm256_set1_ps (-0.0f);
        const __m256 half = _mm256_set1_ps (0.5f), zero = _mm256_setzero_ps();

        // NaN reads as silence; everything else is limited to the largest input.
        __m256 sanitise (__m256 v, __m256 isNan) const noexcept
        {
            const __m256 limited = _mm256_min_ps (_mm256_max_ps (v, _mm256_xor_ps (largest, signBit)), largest);
            return _mm256_blendv_ps (limited, zero, isNan);
        }

        // Samples at in[0 .. 7], each with the one before it (in[-1] for the first).
        void operator() (const float* in, float* out) const noexcept
        {
            const __m256 raw = _mm256_loadu_ps (in);
            const __m256 rawNan = _mm256_cmp_ps (raw, raw, _CMP_UNORD_Q);
            const __m256 rawPrevious = _mm256_loadu_ps (in - 1);
            const __m256 x = sanitise (raw, rawNan);
            const __m256 p = sanitise (rawPrevious, _mm256_cmp_ps (rawPrevious, rawPrevious, _CMP_UNORD_Q));

            const __m256 linear = _mm256_and_ps (_mm256_cmp_ps (zone, _mm256_andnot_ps (signBit, x), _CMP_GT_OQ),
                                                 _mm256_cmp_ps (zone, _mm256_andnot_ps (signBit, p), _CMP_GT_OQ));
            // Away from the threshold the curve of the sample alone; near it, the averaged step.
            const __m256 shapeX = _mm256_mul_ps (t, _mm256_div_ps (tanh8 (_mm256_mul_ps (k, _mm256_div_ps (x, t))), k));
            __m256 result = _mm256_mul_ps (shapeX, gain);

            if (_mm256_movemask_ps (linear) != 0xff)
            {
                const __m256 mid = _mm256_mul_ps (_mm256_add_ps (x, p), half);
                const __m256 shapeMid = _mm256_mul_ps (t, _mm256_div_ps (tanh8 (_mm256_mul_ps (k, _mm256_div_ps (mid, t))), k));
                const __m256 stepped = _mm256_mul_ps (_mm256_mul_ps (_mm256_add_ps (shapeMid, shapeX), half), gain);
                result = _mm256_blendv_ps (stepped, result, linear);
            }

            _mm256_storeu_ps (out, _mm256_blendv_ps (result, zero, rawNan));
        }
    };
}

void orvelSoftStepAvx2 (const float* input, float* output, int from, int to,
                        float threshold, float k, float linearZone, float makeUpGain) noexcept
{
    SoftStep8 step;
    step.t = _mm256_set1_ps (threshold);
    step.k = _mm256_set1_ps (k);
    step.zone = _mm256_set1_ps (linearZone);
    step.gain = _mm256_set1_ps (makeUpGain);

    int i = from;
    for (; i + 8 <= to; i += 8)
        step (input + i, output + i);

    // The last few samples through the same path, padded to eight.
    if (const int rest = to - i; rest > 0)
    {
        // Plain loops: no library template may be instantiated in this unit.
        float paddedIn[9] {}, paddedOut[8] {};
        for (int j = 0; j <= rest; ++j)
            paddedIn[j] = input[i - 1 + j];
        step (paddedIn + 1, paddedOut);
        for (int j = 0; j < rest; ++j)
            output[i + j] = paddedOut[j];
    }
}
