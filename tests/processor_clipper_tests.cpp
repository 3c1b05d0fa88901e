#include "processor/Clipper.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
    // How many floats lie between two values (0 for the same value).
    int64_t ulpDistance (float a, float b)
    {
        auto ordered = [] (float v)
        {
            int32_t i;
            std::memcpy (&i, &v, sizeof (i));
            return (int64_t) (i < 0 ? std::numeric_limits<int32_t>::min() - i : i);
        };
        return std::abs (ordered (a) - ordered (b));
    }

    ClipSettings settingsFor (int mode, float colour, float thresholdDb = 0.0f)
    {
        return makeClipSettings (true, (float) mode, thresholdDb, colour);
    }

    struct ShapeCase
    {
        const char* name;
        ClipMode mode;
        float colour;
        float u;             // input relative to the threshold
        float expectedRatio; // output relative to the threshold
        float tolerance;
    };

    class ClipShapeCurves : public ::testing::TestWithParam<ShapeCase> {};
}

TEST_P (ClipShapeCurves, MatchesTheCurveAtAThreshold)
{
    const auto& c = GetParam();

    for (float thresholdDb : { 0.0f, -6.0f, -18.0f })
    {
        const auto settings = settingsFor ((int) c.mode, c.colour, thresholdDb);
        const float t = settings.thresholdGain;
        EXPECT_NEAR (clipShape (settings, c.u * t) / t, c.expectedRatio, c.tolerance)
            << c.name << " at " << thresholdDb << " dB";
    }
}

INSTANTIATE_TEST_SUITE_P (Curves, ClipShapeCurves, ::testing::Values (
    ShapeCase { "soft c1 u1",          ClipMode::soft,  1.0f,     1.0f, 0.2498f,  0.0005f },
    ShapeCase { "soft c1 large",       ClipMode::soft,  1.0f,   100.0f, 0.25f,    0.0005f },
    ShapeCase { "soft c0.5 u0.2",      ClipMode::soft,  0.5f,     0.2f, std::tanh (2.5f * 0.2f) / 2.5f, 1e-5f },
    ShapeCase { "tape c1 u1",          ClipMode::tape,  1.0f,     1.0f, 0.3267f,  0.0005f },
    ShapeCase { "tape c1 u neg1",         ClipMode::tape,  1.0f,    -1.0f, -0.34f,   0.0005f },
    ShapeCase { "tape c1 large pos",      ClipMode::tape,  1.0f,  1000.0f, 0.485f,   0.001f },
    ShapeCase { "tape c1 large neg",      ClipMode::tape,  1.0f, -1000.0f, -0.515f,  0.001f },
    ShapeCase { "asat c1 u1",          ClipMode::asat,  1.0f,     1.0f, 0.667f,   0.0005f },
    ShapeCase { "asat c1 u0.5",        ClipMode::asat,  1.0f,     0.5f, 0.5f - 0.125f * 0.333f, 1e-5f },
    // Past the cubic's peak the output holds it instead of turning over.
    ShapeCase { "asat c1 u1.5",        ClipMode::asat,  1.0f,     1.5f, 0.667f,   0.0005f },
    ShapeCase { "asat c1 u2",          ClipMode::asat,  1.0f,     2.0f, 0.667f,   0.0005f },
    ShapeCase { "asat c1 u3",          ClipMode::asat,  1.0f,     3.0f, 0.667f,   0.0005f },
    ShapeCase { "asat c1 u neg2",         ClipMode::asat,  1.0f,    -2.0f, -0.667f,  0.0005f },
    ShapeCase { "asat c1 u neg3",         ClipMode::asat,  1.0f,    -3.0f, -0.667f,  0.0005f },
    ShapeCase { "limit u0.85",         ClipMode::limit, 0.0f,    0.85f, 0.85f,    1e-5f },
    ShapeCase { "limit u1",            ClipMode::limit, 0.0f,     1.0f, 0.925f,   1e-4f },
    ShapeCase { "limit u2",            ClipMode::limit, 0.0f,     2.0f, 0.9827f,  0.0005f },
    ShapeCase { "limit u10",           ClipMode::limit, 0.0f,    10.0f, 0.9976f,  0.0005f },
    ShapeCase { "limit u neg2",           ClipMode::limit, 0.0f,    -2.0f, -0.9827f, 0.0005f },
    ShapeCase { "limit ignores colour",ClipMode::limit, 1.0f,     2.0f, 0.9827f,  0.0005f },
    ShapeCase { "hard u0.5",           ClipMode::hard,  0.0f,     0.5f, 0.5f,     1e-6f },
    ShapeCase { "hard u2",             ClipMode::hard,  1.0f,     2.0f, 1.0f,     1e-6f },
    ShapeCase { "hard u neg2",            ClipMode::hard,  0.0f,    -2.0f, -1.0f,    1e-6f }),
    [] (const auto& testInfo)
    {
        std::string name = testInfo.param.name;
        for (auto& ch : name)
            if (! std::isalnum ((unsigned char) ch))
                ch = '_';
        return name;
    });

TEST (ClipShape, AsatAtLowColourAndDeepThresholdKeepsPolarity)
{
    // u is about 5.96 here: the uncorrected cubic would come out at -T.
    const auto settings = settingsFor ((int) ClipMode::asat, 0.1f, -18.0f);
    EXPECT_NEAR (clipShape (settings, 0.75f), settings.thresholdGain, 1e-6f);
    EXPECT_NEAR (clipShape (settings, -0.75f), -settings.thresholdGain, 1e-6f);
}

TEST (ClipShape, AsatIsMonotonicAcrossItsPeak)
{
    for (float colour : { 0.1f, 0.5f, 1.0f })
    {
        const auto settings = settingsFor ((int) ClipMode::asat, colour);
        float last = clipShape (settings, -20.0f);

        for (float x = -20.0f; x <= 20.0f; x += 0.01f)
        {
            const float y = clipShape (settings, x);
            ASSERT_GE (y, last) << "colour " << colour << " at x " << x;
            last = y;
        }
    }
}

TEST (ClipShape, ColouredCurvesAreHardBelowTheMinimumColour)
{
    for (float colour : { 0.0f, 0.0009f })
        for (auto mode : { ClipMode::soft, ClipMode::tape, ClipMode::asat })
            for (float x : { -3.0f, -0.9f, -0.2f, 0.0f, 0.3f, 0.7f, 1.5f })
            {
                const auto shaped = settingsFor ((int) mode, colour, -3.0f);
                const auto hard = settingsFor ((int) ClipMode::hard, colour, -3.0f);
                EXPECT_EQ (clipShape (shaped, x), clipShape (hard, x))
                    << "mode " << (int) mode << " colour " << colour << " x " << x;
            }
}

TEST (ClipShape, UnknownModeIndexUsesTheSoftCurve)
{
    auto settings = settingsFor ((int) ClipMode::soft, 1.0f);
    const float soft = clipShape (settings, 0.8f);
    settings.mode = 7;
    EXPECT_EQ (clipShape (settings, 0.8f), soft);
}

TEST (ClipSettingsDerivation, ThresholdAndMakeUpGain)
{
    struct Case { float db; float t; float makeUp; };
    for (const auto& c : { Case { -18.0f, 0.12589f, 1.1877f },
                           Case { -6.0f, 0.50119f, 1.0590f },
                           Case { -3.0f, 0.70795f, 1.0291f },
                           Case { 0.0f, 1.0f, 1.0f } })
    {
        const auto on = makeClipSettings (true, 0.0f, c.db, 0.0f);
        EXPECT_NEAR (on.thresholdGain, c.t, 1e-4f) << c.db;
        EXPECT_NEAR (on.makeUpGain, c.makeUp, 1e-4f) << c.db;

        const auto off = makeClipSettings (false, 0.0f, c.db, 0.0f);
        EXPECT_EQ (off.makeUpGain, 1.0f) << c.db;
    }
}

TEST (ClipSettingsDerivation, ModeIsRoundedHalfToEvenAndLimited)
{
    struct Case { float value; int mode; };
    for (const auto& c : { Case { 0.0f, 0 }, Case { 2.5f, 2 }, Case { 3.5f, 4 }, Case { 1.4f, 1 },
                           Case { -1.0f, 0 }, Case { 9.0f, 4 } })
        EXPECT_EQ (makeClipSettings (true, c.value, 0.0f, 0.0f).mode, c.mode) << c.value;

    EXPECT_EQ (makeClipSettings (true, 0.0f, 0.0f, 0.37f).colour, 0.37f);
}

TEST (ClipSample, LinearZoneAppliesOnlyTheMakeUpGain)
{
    const auto settings = settingsFor ((int) ClipMode::hard, 0.0f, -3.0f);
    float previous = 0.1f;

    EXPECT_FLOAT_EQ (clipSample (settings, 0.6f, previous), 0.6f * settings.makeUpGain);
    EXPECT_EQ (previous, 0.6f);
    EXPECT_FLOAT_EQ (clipSample (settings, -0.6f, previous), -0.6f * settings.makeUpGain);
    EXPECT_EQ (previous, -0.6f);
}

// Away from the threshold each curve is its own shape, with no averaging; only the hard curve
// (and the limiter below its knee) passes the input itself.
TEST (ClipSample, BelowTheZoneEveryCurveGivesItsOwnShape)
{
    for (int mode = 0; mode < numClipModes; ++mode)
        for (float colour : { 0.0f, 0.5f, 1.0f })
        {
            const auto settings = settingsFor (mode, colour, -6.0f);
            const float t = settings.thresholdGain;
            for (float u : { -0.9f, -0.5f, 0.1f, 0.8f, 0.9f })
            {
                float previous = 0.2f * t;
                const float x = u * t;
                const bool limit = mode == (int) ClipMode::limit;
                const bool identity = mode == (int) ClipMode::hard || (colour == 0.0f && ! limit) || (limit && std::abs (u) <= 0.85f);
                const float expected = identity
                                           ? x * settings.makeUpGain
                                           : clipShape (settings, x) * settings.makeUpGain;
                EXPECT_EQ (clipSample (settings, x, previous), expected) << "mode " << mode << ", colour " << colour << ", u " << u;
            }
        }
}

// A slow ramp from -1 to +1 through every curve: no output step is more than a small multiple
// of the input's (the shortcut of old jumped by up to 0.3 as the input crossed 0.95 T).
TEST (ClipBlock, EveryCurveIsContinuousOnASlowRamp)
{
    constexpr int length = 96000;
    std::vector<float> ramp (length), output (length);
    for (int i = 0; i < length; ++i)
        ramp[(size_t) i] = -1.0f + 2.0f * (float) i / (float) (length - 1);
    const float inputStep = 2.0f / (float) (length - 1);

    for (int mode = 0; mode < numClipModes; ++mode)
        for (float colour : { 0.0f, 0.1f, 0.5f, 1.0f })
            for (float thresholdDb : { -18.0f, -6.0f, -0.5f })
                for (bool averaged : { false, true })
                {
                    const auto settings = settingsFor (mode, colour, thresholdDb);
                    float previous = ramp[0];
                    (averaged ? clipBlockAveraged : clipBlock) (settings, ramp.data(), output.data(), length, previous);

                    float largestStep = 0.0f;
                    int where = 0;
                    for (int i = 1; i < length; ++i)
                        if (const float step = std::abs (output[(size_t) i] - output[(size_t) i - 1]); step > largestStep)
                            largestStep = step, where = i;

                    EXPECT_LE (largestStep, 3.0f * inputStep)
                        << getClipModeLabel (mode) << ", colour " << colour << ", " << thresholdDb << " dB"
                        << (averaged ? ", averaged" : "") << ": a step of " << largestStep << " at input " << ramp[(size_t) where];
                }
}

// The hard curve at any colour, and the coloured curves at colour 0 (where they are the hard
// curve), keep the step they always had, bit for bit: the input times the make-up gain inside
// the zone, the averaged hard shape outside it.
TEST (ClipBlock, HardCurveAndColourZeroUnchanged)
{
    juce::Random random (5);
    std::vector<float> input (4096), output (input.size());
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (random.nextFloat() * 2.0f - 1.0f) * (i < 2048 ? 0.6f : 1.4f);

    const std::pair<int, float> cases[] { { (int) ClipMode::hard, 0.0f }, { (int) ClipMode::hard, 0.7f },
                                          { (int) ClipMode::soft, 0.0f }, { (int) ClipMode::tape, 0.0f },
                                          { (int) ClipMode::asat, 0.0f } };
    for (const auto& [mode, colour] : cases)
        for (float thresholdDb : { -18.0f, -6.0f, 0.0f })
        {
            const auto settings = settingsFor (mode, colour, thresholdDb);
            const auto hard = settingsFor ((int) ClipMode::hard, 0.0f, thresholdDb);
            const float zone = 0.95f * settings.thresholdGain;
            float previous = 0.0f;
            clipBlock (settings, input.data(), output.data(), (int) input.size(), previous);

            float p = 0.0f;
            for (size_t i = 0; i < input.size(); ++i)
            {
                const float x = input[i];
                const float expected = zone > std::abs (x) && zone > std::abs (p)
                                           ? x * settings.makeUpGain
                                           : (clipShape (hard, (x + p) * 0.5f) + clipShape (hard, x)) * 0.5f * settings.makeUpGain;
                p = x;
                ASSERT_EQ (output[i], expected) << getClipModeLabel (mode) << " colour " << colour << " at " << i;
            }
        }
}

TEST (ClipSample, TwoPointStepNearAndAboveTheThreshold)
{
    const auto settings = settingsFor ((int) ClipMode::hard, 0.0f, -3.0f);
    const float t = settings.thresholdGain;
    const float g = settings.makeUpGain;

    // Below the threshold the hard step is 0.75 x + 0.25 p.
    float previous = 0.5f;
    EXPECT_NEAR (clipSample (settings, 0.69f, previous), (0.75f * 0.69f + 0.25f * 0.5f) * g, 1e-6f);
    EXPECT_EQ (previous, 0.69f);

    // A first loud sample after a reset averages the shaped half with the shaped sample.
    previous = 0.0f;
    EXPECT_NEAR (clipSample (settings, 0.9f, previous), (0.45f + t) * 0.5f * g, 1e-6f);

    // A quiet sample after a loud one still takes the step, and the state keeps the raw input.
    previous = 2.0f;
    EXPECT_NEAR (clipSample (settings, 0.1f, previous), (std::min (1.05f, t) + 0.1f) * 0.5f * g, 1e-6f);
    EXPECT_EQ (previous, 0.1f);
}

TEST (ClipReadout, ReductionFromPeakSums)
{
    EXPECT_EQ (clipReductionFromPeaks (false, 2.0f, 1.0f), 0.0f);
    EXPECT_EQ (clipReductionFromPeaks (true, 0.000001f, 0.0f), 0.0f);
    EXPECT_EQ (clipReductionFromPeaks (true, 1.0f, 1.0f), 0.0f);
    EXPECT_EQ (clipReductionFromPeaks (true, 1.0f, 1.2f), 0.0f);
    EXPECT_NEAR (clipReductionFromPeaks (true, 2.0f, 1.0f), -6.0206f, 1e-3f);
}

// Infinities and finite values too large for the curves' arithmetic come out as a very large
// ordinary input does; NaN comes out as 0 and is carried as 0.
TEST (ClipSample, NonFiniteAndHugeInputsInEveryMode)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float big = std::numeric_limits<float>::max();
    constexpr float ordinary = 1.0e30f; // a very large, ordinary input

    for (int mode = 0; mode < numClipModes; ++mode)
        for (float colour : { 0.0f, 0.5f, 1.0f })
            for (float thresholdDb : { -18.0f, -3.0f, 0.0f })
            {
                const auto s = settingsFor (mode, colour, thresholdDb);
                const auto where = std::to_string (mode) + " c" + std::to_string (colour) + " " + std::to_string (thresholdDb) + " dB";
                const float ceiling = s.thresholdGain * s.makeUpGain * 1.0001f;

                for (float sign : { 1.0f, -1.0f })
                {
                    float p = sign * ordinary;
                    const float reference = clipSample (s, sign * ordinary, p);
                    ASSERT_TRUE (std::isfinite (reference)) << where;
                    EXPECT_LE (std::abs (reference), ceiling) << where;
                    EXPECT_EQ (clipShape (s, sign * inf), clipShape (s, sign * ordinary)) << where;

                    for (float x : { inf, big })
                    {
                        float previous = sign * x;
                        EXPECT_EQ (clipSample (s, sign * x, previous), reference) << where << " x " << x;
                        EXPECT_TRUE (std::isfinite (previous)) << where;
                    }

                    if (mode == (int) ClipMode::hard)
                    {
                        EXPECT_FLOAT_EQ (reference, sign * s.thresholdGain * s.makeUpGain) << where;
                    }

                    // Opposite infinities in a row: the midpoint is 0, not NaN.
                    float previous = -sign * inf;
                    const float flipped = clipSample (s, sign * inf, previous);
                    EXPECT_TRUE (std::isfinite (flipped)) << where;
                    EXPECT_LE (std::abs (flipped), ceiling) << where;
                }

                float previous = 0.9f;
                EXPECT_EQ (clipSample (s, std::numeric_limits<float>::quiet_NaN(), previous), 0.0f) << where;
                EXPECT_EQ (previous, 0.0f) << where;
                EXPECT_EQ (clipShape (s, std::numeric_limits<float>::quiet_NaN()), 0.0f) << where;

                // The block path gives what the sample path gives, sample for sample, state included.
                const std::vector<float> input { 0.2f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 0.9f, big, -big,
                                                 1.0e-40f, -0.3f, std::numeric_limits<float>::quiet_NaN(), 0.1f };
                std::vector<float> blockOut (input.size());
                float blockState = -inf, sampleState = -inf;
                clipBlock (s, input.data(), blockOut.data(), (int) input.size(), blockState);
                for (size_t i = 0; i < input.size(); ++i)
                {
                    // The soft curve's block path takes its tanh from a vector library (swept below).
                    const float expected = clipSample (s, input[i], sampleState);
                    if (mode == (int) ClipMode::soft)
                        EXPECT_NEAR (blockOut[i], expected, 4.0e-7f) << where << " sample " << i;
                    else
                        EXPECT_EQ (ulpDistance (blockOut[i], expected), 0) << where << " sample " << i;
                    EXPECT_TRUE (std::isfinite (blockOut[i])) << where << " sample " << i;
                }
                EXPECT_EQ (blockState, sampleState) << where;
            }
}

// The soft curve's vectorised block path against the sample path (the C library's tanhf)
// over the whole float range, densely. The library's tanhf is itself up to 2 ULP from the
// correctly rounded value and the curve rounds twice more, so the block path is held to 3 ULP
// of the curve's scale (the threshold: the step's two terms can cancel, which makes ULPs of
// a small result meaningless), and to never being further from the exact step.
TEST (ClipBlock, SoftCurveBlockPathAgainstTheSamplePath)
{
    std::vector<float> sweep;
    for (uint32_t bits = 0; bits < 0x7f800000u; bits += 4099u) // every 4,099th float up to the largest
    {
        float v;
        std::memcpy (&v, &bits, sizeof (v));
        sweep.push_back (v);
        sweep.push_back (-v);
    }
    for (float v : { 1.0e-45f, 1.0e-40f, std::numeric_limits<float>::min(), std::numeric_limits<float>::max() })
        sweep.insert (sweep.end(), { v, -v });

    for (float colour : { 0.001f, 0.1f, 0.5f, 1.0f })
        for (float thresholdDb : { -18.0f, -3.0f, 0.0f })
        {
            const auto s = settingsFor ((int) ClipMode::soft, colour, thresholdDb);
            const auto where = "colour " + std::to_string (colour) + ", " + std::to_string (thresholdDb) + " dB";
            std::vector<float> input = sweep;

            // Both sides of the linear zone's edge, a float at a time.
            float edge = 0.95f * s.thresholdGain;
            for (int i = 0; i < 64; ++i, edge = std::nextafter (edge, 0.0f))
                input.insert (input.end(), { edge, -edge, std::nextafter (edge, 2.0f) });

            // In sweep order neighbours are alike; shuffled, the midpoint differs from the sample.
            std::vector<float> shuffled = input;
            juce::Random random (11);
            for (size_t i = shuffled.size() - 1; i > 0; --i)
                std::swap (shuffled[i], shuffled[(size_t) random.nextInt ((int) i + 1)]);
            input.insert (input.end(), shuffled.begin(), shuffled.end());

            std::vector<float> output (input.size());
            float blockState = 0.0f, sampleState = 0.0f;
            clipBlock (s, input.data(), output.data(), (int) input.size(), blockState);

            // The exact step, in double precision from the same single-precision midpoint.
            const double t = s.thresholdGain, k = 3.0 * colour + 1.0;
            auto exactShape = [&] (float v) { return t * (std::tanh (k * ((double) v / t)) / k); };

            const float scale = s.thresholdGain * s.makeUpGain;
            const double tolerance = 3.0 * (std::nextafter (scale, 2.0f) - scale);
            double blockFromExact = 0.0, sampleFromExact = 0.0;
            float previous = 0.0f;
            for (size_t i = 0; i < input.size(); ++i)
            {
                const float x = input[i];
                const float expected = clipSample (s, x, sampleState);
                ASSERT_LE (std::abs ((double) output[i] - expected), tolerance) << where << ", input " << x << ": " << output[i] << " against " << expected;

                const bool linear = 0.95f * s.thresholdGain > std::abs (x) && 0.95f * s.thresholdGain > std::abs (previous);
                const float mid = (x + previous) * 0.5f;
                const double exact = linear ? exactShape (x) * (double) s.makeUpGain
                                            : (exactShape (mid) + exactShape (x)) * 0.5 * (double) s.makeUpGain;
                previous = x;
                blockFromExact = std::max (blockFromExact, std::abs ((double) output[i] - exact));
                sampleFromExact = std::max (sampleFromExact, std::abs ((double) expected - exact));
            }

            EXPECT_EQ (blockState, sampleState) << where;
            EXPECT_LE (blockFromExact, sampleFromExact) << where;
        }
}

TEST (ClipReadout, StaysFiniteWhateverThePeaks)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float a[] { 0.5f, inf, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max(), 0.25f };
    const float b[] { 0.5f, 0.1f, 0.2f, std::numeric_limits<float>::max(), -inf };
    // Non-finite sums (an infinity, NaN, two huge values overflowing) are left out.
    EXPECT_EQ (maxMagnitudeSum (a, b, 5, 0.0f), 1.0f);

    for (const auto& [in, out] : { std::pair { 1.0f, 0.0f }, std::pair { 1.0f, 1.0e-30f }, std::pair { 3.0f, 1.0f } })
    {
        const float db = clipReductionFromPeaks (true, in, out);
        EXPECT_TRUE (std::isfinite (db)) << in << " " << out;
        EXPECT_LE (db, 0.0f);
        EXPECT_GE (db, -120.0f);
    }
}

TEST (ClipModeLabels, InModeOrder)
{
    const char* expected[] { "SOFT", "TAPE", "ASAT", "LIMT", "HARD" };
    for (int i = 0; i < numClipModes; ++i)
        EXPECT_STREQ (getClipModeLabel (i), expected[i]);
}
