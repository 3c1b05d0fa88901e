#pragma once

// The clipper's curves, its two-point step and the reduction readout. Plain functions
// on plain data so that tests and benchmarks use them without a processor.

enum class ClipMode
{
    soft = 0,
    tape = 1,
    asat = 2,
    limit = 3,
    hard = 4
};

constexpr int numClipModes = 5;

/** Infinities and finite inputs too large for the curves' arithmetic (u = x / T, 2c|u|, x + p)
    are taken as an input of this size, so they come out at the curve's limit instead of as NaN.
    Well inside the float range: sums and quotients of two stay finite. */
constexpr float largestClipperInput = 1.0e30f;

/** A mode's name on orvel-render's command line and in its reports, index 0 to 4 in mode order. */
inline constexpr const char* clipModeKeys[numClipModes] { "soft", "tape", "asat", "limit", "hard" };

/** The label a mode carries in the clipper panel; index 0 to 4 in mode order. */
const char* getClipModeLabel (int modeIndex) noexcept;

/** Per-block settings, derived once at the start of a block. */
struct ClipSettings
{
    float thresholdGain = 1.0f; // linear threshold T
    float makeUpGain = 1.0f;    // linear
    int mode = 0;               // 0 to 4
    float colour = 0.0f;        // curve amount c, 0 to 1
};

/** The level the clipper's output stays under: the threshold times the make-up gain, where HARD's
    samples stop (what the true-peak ceiling holds). */
inline float clipCeiling (const ClipSettings& settings) noexcept
{
    return settings.thresholdGain * settings.makeUpGain;
}

/** Derives the block's settings from the parameter values (threshold in dB). */
ClipSettings makeClipSettings (bool enabled, float modeValue, float thresholdDb, float colour) noexcept;

/** The waveshaper of the selected curve. Infinities and huge inputs give the curve's limit, NaN gives 0. */
float clipShape (const ClipSettings& settings, float x) noexcept;

/** One sample through the two-point step; previous holds the stream's last input and is replaced.
    A NaN input comes out as 0 and is carried as 0. */
float clipSample (const ClipSettings& settings, float x, float& previous) noexcept;

/** The step over a block: output[i] is clipSample of input[i], with previous carried
    from call to call exactly as clipSample carries it. input and output must not overlap. */
void clipBlock (const ClipSettings& settings, const float* input, float* output, int numSamples, float& previous) noexcept;

/** The step for an oversampled stream: every sample averages the shaped midpoint of its
    input and the previous one with its own shaped input, at any level (no zone passes a
    sample on its own). Continuous in every curve and lower in aliasing than the plain curve;
    its small-signal response is 0.75 x + 0.25 p, a gentle low-pass at the oversampled rate. */
void clipBlockAveraged (const ClipSettings& settings, const float* input, float* output, int numSamples, float& previous) noexcept;

/** The largest |a[i]| + |b[i]| over the block, or peak when that is larger; non-finite sums are ignored. */
float maxMagnitudeSum (const float* a, const float* b, int numSamples, float peak) noexcept;

/** The block's gain reduction in dB (zero or negative, never below -120) from its input and output peak sums. */
float clipReductionFromPeaks (bool enabled, float peakInSum, float peakOutSum) noexcept;
