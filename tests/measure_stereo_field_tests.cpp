// The stereo field's correlation and balance against their closed forms on a table of signals.

#include "measure/StereoField.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

TEST (StereoFieldTests, CorrelationAndBalanceAsTheirClosedForms)
{
    constexpr int n = 480000; // 10 s at 48 kHz: uncorrelated noise's correlation within 0.01 by far (1/sqrt n)
    constexpr double twoPi = 6.283185307179586;
    std::mt19937 noise (5);
    std::normal_distribution<float> gauss (0.0f, 0.2f);
    const auto tone = [&] (int i) { return (float) (0.5 * std::sin (twoPi * 997.0 * i / 48000.0)); };

    // A tone panned by the constant-power law, gains cos and sin of theta: correlation +1, balance
    // (sin^2 - cos^2) = -cos 2 theta.
    const double theta = 0.3;
    struct Case { const char* name; std::function<void (int, float&, float&)> make; double correlation, balance; };
    const std::vector<Case> cases {
        { "in phase", [&] (int i, float& l, float& r) { l = r = tone (i); }, 1.0, 0.0 },
        { "inverted", [&] (int i, float& l, float& r) { l = tone (i); r = -l; }, -1.0, 0.0 },
        { "left only", [&] (int i, float& l, float& r) { l = tone (i); r = 0.0f; }, 0.0, -1.0 },
        { "right only, 6 dB down", [&] (int i, float& l, float& r) { l = 0.0f; r = 0.5f * tone (i); }, 0.0, 1.0 },
        { "uncorrelated noise", [&] (int, float& l, float& r) { l = gauss (noise); r = gauss (noise); }, 0.0, 0.0 },
        { "a panned tone", [&] (int i, float& l, float& r) { l = (float) std::cos (theta) * tone (i); r = (float) std::sin (theta) * tone (i); },
          1.0, -std::cos (2.0 * theta) },
        { "silence", [&] (int, float& l, float& r) { l = r = 0.0f; }, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        std::vector<float> left (n), right (n);
        for (int i = 0; i < n; ++i)
            c.make (i, left[(size_t) i], right[(size_t) i]);
        // Fed in uneven pieces, as the capture gives them.
        StereoField field;
        for (int at = 0, k = 0; at < n; ++k)
        {
            const int piece = std::min (n - at, 1 + (k * 7919) % 4096);
            field.add (left.data() + at, right.data() + at, piece);
            at += piece;
        }
        EXPECT_NEAR (field.correlation(), c.correlation, 0.01) << c.name;
        EXPECT_NEAR (field.balance(), c.balance, 0.01) << c.name;
        EXPECT_EQ (field.frames(), n) << c.name;
    }
}

TEST (StereoFieldTests, SamplesThatAreNotNumbersAreLeftOut)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float left[] { 0.5f, nan, 0.5f, inf, 0.5f };
    const float right[] { 0.5f, 0.5f, 0.5f, 0.5f, -inf };
    StereoField field;
    field.add (left, right, 5);
    EXPECT_EQ (field.frames(), 2);
    EXPECT_DOUBLE_EQ (field.correlation(), 1.0);
    EXPECT_DOUBLE_EQ (field.balance(), 0.0);
    field.reset();
    EXPECT_EQ (field.frames(), 0);
    EXPECT_EQ (field.correlation(), 0.0);
}
