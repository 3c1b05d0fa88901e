#include "measure/ProgrammeChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

// Each check on a signal made for it, at 48 kHz: gaps of known length at known places, a known
// DC offset, a channel inverted, an empty one, a dual-mono programme.
namespace
{
    constexpr double rate = 48000.0;
    constexpr double twoPi = 6.283185307179586;

    ProgrammeChecks::Result measure (int channels, double seconds, const std::function<float (int channel, double t)>& signal,
                                     int blockFrames = 1000)
    {
        ProgrammeChecks checks (channels, rate);
        const auto frames = (long long) (seconds * rate);
        std::vector<float> block;
        for (long long start = 0; start < frames; start += blockFrames)
        {
            const int n = (int) std::min ((long long) blockFrames, frames - start);
            block.resize ((size_t) (n * channels));
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    block[(size_t) (i * channels + c)] = signal (c, (double) (start + i) / rate);
            checks.add (block.data(), n);
        }
        return checks.finish();
    }

    float tone (double t) { return (float) (0.5 * std::sin (twoPi * 440.0 * t)); }
}

TEST (ProgrammeChecksTests, SilenceAtTheHeadInsideAndAtTheTail)
{
    using Where = ProgrammeChecks::Gap::Where;
    struct Expected { Where where; double start, length; };
    struct Case { const char* name; double seconds; std::function<bool (double)> silentAt; std::vector<Expected> gaps; };
    const Case cases[] {
        { "a gap of 3 s at 4 s", 10.0, [] (double t) { return t >= 4.0 && t < 7.0; }, { { Where::middle, 4.0, 3.0 } } },
        { "too short to count", 10.0, [] (double t) { return t >= 4.0 && t < 5.9; }, {} },
        { "head and tail", 12.0, [] (double t) { return t < 2.5 || t >= 9.0; }, { { Where::head, 0.0, 2.5 }, { Where::tail, 9.0, 3.0 } } },
        { "silence throughout", 5.0, [] (double) { return true; }, { { Where::whole, 0.0, 5.0 } } },
        { "two gaps", 20.0, [] (double t) { return (t >= 3.0 && t < 5.5) || (t >= 12.0 && t < 16.0); },
          { { Where::middle, 3.0, 2.5 }, { Where::middle, 12.0, 4.0 } } },
    };

    for (const auto& c : cases)
    {
        // Silence here is noise under -60 dBFS, not only zeros.
        const auto r = measure (2, c.seconds, [&] (int ch, double t) { return c.silentAt (t) ? (ch == 0 ? 0.0009f : -0.0005f) : tone (t); });
        ASSERT_EQ (r.gaps.size(), c.gaps.size()) << c.name;
        EXPECT_EQ (r.gapCount, (long long) c.gaps.size()) << c.name;
        for (size_t i = 0; i < c.gaps.size(); ++i)
        {
            EXPECT_EQ (r.gaps[i].where, c.gaps[i].where) << c.name;
            EXPECT_NEAR (r.gaps[i].startSeconds, c.gaps[i].start, 0.001) << c.name;
            EXPECT_NEAR (r.gaps[i].lengthSeconds, c.gaps[i].length, 0.001) << c.name;
        }
    }
}

TEST (ProgrammeChecksTests, DcOffsetPhaseAndChannels)
{
    struct Case
    {
        const char* name;
        std::function<float (int, double)> signal;
        std::optional<double> dcLeft;      // dBFS
        std::optional<double> correlation; // mean and lowest alike
        bool silentRight, identical;
        bool foldCancels; // folded to mono, nothing is left
    };
    const Case cases[] {
        { "DC of 0.01 on the left", [] (int c, double t) { return tone (t) + (c == 0 ? 0.01f : 0.0f); }, -40.0, std::nullopt, false, false, false },
        { "right inverted", [] (int c, double t) { return c == 0 ? tone (t) : -tone (t); }, std::nullopt, -1.0, false, false, true },
        { "right empty", [] (int c, double t) { return c == 0 ? tone (t) : 0.0f; }, std::nullopt, std::nullopt, true, false, false },
        { "dual mono", [] (int, double t) { return tone (t); }, std::nullopt, 1.0, false, true, false },
    };

    for (const auto& c : cases)
    {
        const auto r = measure (2, 4.0, c.signal);
        if (c.dcLeft.has_value())
        {
            ASSERT_TRUE (r.dcDbfs[0].has_value()) << c.name;
            EXPECT_NEAR (*r.dcDbfs[0], *c.dcLeft, 0.05) << c.name;
        }
        if (c.correlation.has_value())
        {
            ASSERT_TRUE (r.meanCorrelation.has_value() && r.lowestCorrelation.has_value()) << c.name;
            EXPECT_NEAR (*r.meanCorrelation, *c.correlation, 1e-6) << c.name;
            EXPECT_NEAR (*r.lowestCorrelation, *c.correlation, 1e-6) << c.name;
        }
        EXPECT_EQ (r.silentChannels[1], c.silentRight) << c.name;
        EXPECT_EQ (r.identicalChannels.size(), c.identical ? 1u : 0u) << c.name;
        EXPECT_EQ (! r.monoFoldLufs.has_value(), c.foldCancels) << c.name;
    }

    // A dual-mono tone loses nothing folded to mono: the fold is the programme itself.
    const auto dual = measure (2, 4.0, [] (int, double t) { return tone (t); });
    ASSERT_TRUE (dual.monoFoldLufs.has_value());
    auto stereo = LoudnessMeter::create (2, rate);
    std::vector<float> frames (2 * 192000);
    for (size_t i = 0; i < 192000; ++i)
        frames[2 * i] = frames[2 * i + 1] = tone ((double) i / rate);
    stereo->add (frames.data(), 192000);
    EXPECT_NEAR (*dual.monoFoldLufs, *stereo->integratedLufs(), 0.01);
}
