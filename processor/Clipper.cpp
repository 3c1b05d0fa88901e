#include "processor/Clipper.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if ORVEL_HAS_HWY && defined (__x86_64__) && defined (__GNUC__)
 #define ORVEL_SOFT_SIMD 1
// SoftStepAvx2.cpp: the soft curve's step for samples from .. to - 1.
void orvelSoftStepAvx2 (const float* input, float* output, int from, int to,
                        float threshold, float k, float linearZone, float makeUpGain) noexcept;
#else
 #define ORVEL_SOFT_SIMD 0
#endif

// On x86-64 Linux the block path is also built for AVX2 and picked at load time where the CPU
// has it. The arithmetic is the same either way (no fused multiply-add is enabled). Not under
// ThreadSanitizer: its instrumented picker would run while the library is still being loaded,
// before the sanitizer's own functions can be reached.
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__) && defined (__linux__) && ! defined (__SANITIZE_THREAD__)
 #define ORVEL_CLIPPER_TARGET_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define ORVEL_CLIPPER_TARGET_CLONES
#endif

#if defined (__GNUC__)
 #define ORVEL_ALWAYS_INLINE inline __attribute__ ((always_inline))
 #define ORVEL_LAMBDA_ALWAYS_INLINE __attribute__ ((always_inline))
#else
 #define ORVEL_ALWAYS_INLINE inline
 #define ORVEL_LAMBDA_ALWAYS_INLINE
#endif

namespace
{
    constexpr float minimumColour = 0.001f;

    // NaN reads as silence; everything else is limited to the largest input. Branch-free.
    ORVEL_ALWAYS_INLINE float sanitise (float v) noexcept
    {
        constexpr float largestInput = largestClipperInput;
        const float limited = v > largestInput ? largestInput : (v < -largestInput ? -largestInput : v);
        return std::isnan (v) ? 0.0f : limited;
    }

    float clampUnit (float v) noexcept
    {
        return v < -1.0f ? -1.0f : std::min (v, 1.0f);
    }

    // One functor per curve, each made once per block and shared by the per-sample and the
    // block paths, so both compute the very same expressions. All but `soft` are free of
    // branches and calls, which lets the block loop run in SIMD registers.
    struct HardShape
    {
        float t;
        float operator() (float x) const noexcept { return t * clampUnit (x / t); }

        // Below the threshold the curve is the identity: the input itself, bit for bit.
        float belowZone (float x) const noexcept { return x; }
    };

    struct SoftShape
    {
        float t, k;
        float operator() (float x) const noexcept { return t * (std::tanh (k * (x / t)) / k); }
        float belowZone (float x) const noexcept { return (*this) (x); }
    };

    struct TapeShape
    {
        float t, c;

        float operator() (float x) const noexcept
        {
            const float u = x / t;
            float v = u / (1.0f + 2.0f * c * std::abs (u));
            v = v - 0.06f * c * (v * v);
            return t * clampUnit (v);
        }

        float belowZone (float x) const noexcept { return (*this) (x); }
    };

    struct AsatShape
    {
        float t, c, peakInput;

        // Past its peak at 1/sqrt(0.999 c) the cubic falls again and would turn loud peaks
        // over; holding |u| at the peak keeps the curve monotonic and the polarity intact.
        AsatShape (float threshold, float colour) noexcept
            : t (threshold), c (colour), peakInput (1.0f / std::sqrt (0.999f * colour)) {}

        float operator() (float x) const noexcept
        {
            const float u = x / t;
            const float limited = u < -peakInput ? -peakInput : std::min (u, peakInput);
            const float v = limited - ((limited * limited) * limited) * c * 0.333f;
            return t * clampUnit (v);
        }

        float belowZone (float x) const noexcept { return (*this) (x); }
    };

    struct LimitShape
    {
        static constexpr float knee = 0.85f;
        static constexpr float range = 1.0f - knee;
        float t;

        float operator() (float x) const noexcept
        {
            const float u = x / t;
            const float a = std::abs (u);
            const float k = (a - knee) / range;
            const float y = knee + range * k / (k + 1.0f);
            const float bent = u >= 0.0f ? y : -y;
            return t * (a <= knee ? u : bent);
        }

        // The identity up to the knee (the input itself there), the knee's bend above it.
        float belowZone (float x) const noexcept
        {
            return std::abs (x / t) <= knee ? x : (*this) (x);
        }
    };

    template <typename Function>
    ORVEL_ALWAYS_INLINE auto withShape (const ClipSettings& s, Function&& function) noexcept
    {
        const float t = s.thresholdGain;
        const float c = s.colour;

        switch (s.mode)
        {
            case (int) ClipMode::tape:
                return c >= minimumColour ? function (TapeShape { t, c }) : function (HardShape { t });
            case (int) ClipMode::asat:
                return c >= minimumColour ? function (AsatShape { t, c }) : function (HardShape { t });
            case (int) ClipMode::limit:
                return function (LimitShape { t });
            case (int) ClipMode::hard:
                return function (HardShape { t });
            default:
                return c >= minimumColour ? function (SoftShape { t, 3.0f * c + 1.0f }) : function (HardShape { t });
        }
    }

    // A NaN input comes out as 0 and is carried as 0, so it never reaches the next sample.
    template <typename Shape>
    ORVEL_ALWAYS_INLINE float stepSample (const Shape& shape, float linearZone, float makeUpGain, float input, float& previous) noexcept
    {
        const float x = sanitise (input);
        const float p = sanitise (previous);
        previous = x;

        if (std::isnan (input))
            return 0.0f;

        // Away from the threshold a sample is shaped on its own, without the averaging (which
        // would low-pass quiet material); the curves meet the averaged step at the zone's edge.
        if (linearZone > std::abs (x) && linearZone > std::abs (p))
            return shape.belowZone (x) * makeUpGain;

        return (shape ((x + p) * 0.5f) + shape (x)) * 0.5f * makeUpGain;
    }

    template <typename Shape>
    ORVEL_ALWAYS_INLINE void stepBlock (const Shape& shape, float linearZone, float makeUpGain,
                    const float* __restrict input, float* __restrict output, int numSamples) noexcept
    {
        // Both paths are computed and one is selected, so the loop has no branch;
        // the results are those of stepSample.
        for (int i = 1; i < numSamples; ++i)
        {
            const float raw = input[i];
            const float x = sanitise (raw);
            const float p = sanitise (input[i - 1]);
            const float linear = shape.belowZone (x) * makeUpGain;
            const float stepped = (shape ((x + p) * 0.5f) + shape (x)) * 0.5f * makeUpGain;
            const bool inLinearZone = (linearZone > std::abs (x)) & (linearZone > std::abs (p));
            const float result = inLinearZone ? linear : stepped;
            output[i] = std::isnan (raw) ? 0.0f : result;
        }
    }
}

//==============================================================================
// The soft curve's block path: on CPUs with AVX2, eight samples at a time with Highway's vector
// Tanh (within 3 ULP of the exact value; SoftStepAvx2.cpp); elsewhere the C library's tanhf
// sample by sample.
namespace
{
   #if ORVEL_SOFT_SIMD
    bool hasAvx2AndFma() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("bmi")
            && __builtin_cpu_supports ("bmi2") && __builtin_cpu_supports ("f16c");
    }

    const bool useAvx2 = hasAvx2AndFma();
   #endif

    // The step of stepSample for samples 1 .. n-1; sample 0 is done by the caller.
    void softStepBlock (const SoftShape& shape, float linearZone, float makeUpGain,
                        const float* input, float* output, int numSamples) noexcept
    {
       #if ORVEL_SOFT_SIMD
        if (useAvx2)
        {
            orvelSoftStepAvx2 (input, output, 1, numSamples, shape.t, shape.k, linearZone, makeUpGain);
            return;
        }
       #endif

        float p = input[0];
        for (int i = 1; i < numSamples; ++i)
            output[i] = stepSample (shape, linearZone, makeUpGain, input[i], p);
    }
}

const char* getClipModeLabel (int modeIndex) noexcept
{
    static constexpr const char* labels[numClipModes] { "SOFT", "TAPE", "ASAT", "LIMT", "HARD" };
    return labels[std::clamp (modeIndex, 0, numClipModes - 1)];
}

ClipSettings makeClipSettings (bool enabled, float modeValue, float thresholdDb, float colour) noexcept
{
    ClipSettings settings;
    settings.mode = std::clamp ((int) std::nearbyint (modeValue), 0, numClipModes - 1);
    settings.thresholdGain = powf (10.0f, thresholdDb / 20.0f);

    const float makeUpDb = enabled ? std::clamp (-thresholdDb * 0.083f, 0.0f, 1.5f) : 0.0f;
    settings.makeUpGain = powf (10.0f, makeUpDb / 20.0f);
    settings.colour = colour;
    return settings;
}

float clipShape (const ClipSettings& settings, float x) noexcept
{
    const float input = sanitise (x);
    return withShape (settings, [input] (const auto& shape) { return shape (input); });
}

float clipSample (const ClipSettings& settings, float x, float& previous) noexcept
{
    return withShape (settings, [&] (const auto& shape)
    {
        return stepSample (shape, 0.95f * settings.thresholdGain, settings.makeUpGain, x, previous);
    });
}

namespace
{
    ORVEL_ALWAYS_INLINE void clipBlockInZone (const ClipSettings& settings, const float* input, float* output,
                                              int numSamples, float& previous, float linearZone) noexcept
    {
        if (numSamples <= 0)
            return;

        const float makeUpGain = settings.makeUpGain;

        withShape (settings, [&] (const auto& shape) ORVEL_LAMBDA_ALWAYS_INLINE
        {
            using Shape = std::decay_t<decltype (shape)>;
            float first = previous;
            output[0] = stepSample (shape, linearZone, makeUpGain, input[0], first);

            if constexpr (std::is_same_v<Shape, SoftShape>)
                softStepBlock (shape, linearZone, makeUpGain, input, output, numSamples);
            else
                stepBlock (shape, linearZone, makeUpGain, input, output, numSamples);
        });

        previous = sanitise (input[numSamples - 1]);
    }
}

ORVEL_CLIPPER_TARGET_CLONES
void clipBlock (const ClipSettings& settings, const float* input, float* output, int numSamples, float& previous) noexcept
{
    clipBlockInZone (settings, input, output, numSamples, previous, 0.95f * settings.thresholdGain);
}

// No input is inside a zone of zero: every sample takes the averaged step.
ORVEL_CLIPPER_TARGET_CLONES
void clipBlockAveraged (const ClipSettings& settings, const float* input, float* output, int numSamples, float& previous) noexcept
{
    clipBlockInZone (settings, input, output, numSamples, previous, 0.0f);
}

ORVEL_CLIPPER_TARGET_CLONES
float maxMagnitudeSum (const float* a, const float* b, int numSamples, float peak) noexcept
{
    // Non-negative floats order like their bit patterns read as integers, and an integer
    // maximum vectorises where a float one does not. A NaN or infinite sum counts as 0: it
    // is left out, and the readout stays finite.
    auto bitsOf = [] (float v) noexcept { int32_t i; std::memcpy (&i, &v, sizeof (i)); return i; };
    int32_t best = bitsOf (std::max (peak, 0.0f));

    for (int i = 0; i < numSamples; ++i)
    {
        const float sum = std::abs (a[i]) + std::abs (b[i]);
        const int32_t candidate = std::isfinite (sum) ? bitsOf (sum) : 0;
        best = std::max (best, candidate);
    }

    float result;
    std::memcpy (&result, &best, sizeof (result));
    return result;
}

float clipReductionFromPeaks (bool enabled, float peakInSum, float peakOutSum) noexcept
{
    if (! enabled || ! (peakInSum > 0.000001f))
        return 0.0f;

    // Never below -120 dB, so an output peak of 0 still gives a finite readout.
    const float ratio = peakOutSum / peakInSum;
    return ratio < 1.0f ? 20.0f * std::log10 (std::max (ratio, 1.0e-6f)) : 0.0f;
}
