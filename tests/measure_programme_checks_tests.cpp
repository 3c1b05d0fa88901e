#include "measure/LoudnessMeter.h"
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

    // Blocks that split the checks' own blocks and the lanes anywhere.
    for (int blockFrames : { 1000, 4099, 13 })
    for (const auto& c : cases)
    {
        // Silence here is noise under -60 dBFS, not only zeros.
        const auto r = measure (2, c.seconds, [&] (int ch, double t) { return c.silentAt (t) ? (ch == 0 ? 0.0009f : -0.0005f) : tone (t); },
                                blockFrames);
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
        bool uncorrelated = false; // no window to correlate: none
    };
    const Case cases[] {
        { "DC of 0.01 on the left", [] (int c, double t) { return tone (t) + (c == 0 ? 0.01f : 0.0f); }, -40.0, std::nullopt, false, false },
        { "right inverted", [] (int c, double t) { return c == 0 ? tone (t) : -tone (t); }, std::nullopt, -1.0, false, false },
        { "right empty", [] (int c, double t) { return c == 0 ? tone (t) : 0.0f; }, std::nullopt, std::nullopt, true, false },
        { "dual mono", [] (int, double t) { return tone (t); }, std::nullopt, 1.0, false, true },
        // The same hum under the silence level on both: silent channels, not correlated ones.
        { "the same hum at -70 dBFS on both", [] (int c, double t) { return (c == 0 ? 0.0003f : 0.00031f) * (float) std::sin (twoPi * 50.0 * t); },
          std::nullopt, std::nullopt, true, false, true },
    };

    for (int blockFrames : { 1000, 4099, 13 })
    for (const auto& c : cases)
    {
        const auto r = measure (2, 4.0, c.signal, blockFrames);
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
        if (c.uncorrelated)
            EXPECT_FALSE (r.meanCorrelation.has_value() || r.lowestCorrelation.has_value()) << c.name;
        EXPECT_EQ (r.silentChannels[1], c.silentRight) << c.name;
        EXPECT_EQ (r.identicalChannels.size(), c.identical ? 1u : 0u) << c.name;
    }
}

TEST (ProgrammeChecksTests, TheMonoFoldIsTheFoldedProgrammeMeasured)
{
    // The meter folds its own K-weighted samples; the reference folds the audio and measures it
    // as one channel played on both speakers.
    struct Case { const char* name; std::function<float (int, int)> signal; std::optional<double> lossLu; };
    const Case cases[] {
        { "dual mono loses nothing", [] (int, int i) { return tone (i / rate); }, 0.0 },
        { "one side alone loses 3 dB", [] (int c, int i) { return c == 0 ? tone (i / rate) : 0.0f; }, 3.01 },
        { "unrelated noise loses about 3 dB", [] (int, int) { return 0.3f * (2.0f * (float) std::rand() / (float) RAND_MAX - 1.0f); }, std::nullopt },
        { "inverted cancels", [] (int c, int i) { return c == 0 ? tone (i / rate) : -tone (i / rate); }, std::nullopt },
        { "damaged bursts", [] (int c, int i) { return i % 9000 == 0 ? NAN : ((i / 11000) % 3 != 0 ? 0.0f : c == 0 ? tone (i / rate) : 0.3f * tone (i / 700.0)); }, std::nullopt },
    };

    for (const auto& c : cases)
    {
        constexpr int frames = 6 * 48000;
        std::vector<float> stereo (2 * frames), folded (frames);
        for (int i = 0; i < frames; ++i)
        {
            stereo[(size_t) (2 * i)] = c.signal (0, i);
            stereo[(size_t) (2 * i + 1)] = c.signal (1, i);
            const float l = std::isfinite (stereo[(size_t) (2 * i)]) ? stereo[(size_t) (2 * i)] : 0.0f;
            const float r = std::isfinite (stereo[(size_t) (2 * i + 1)]) ? stereo[(size_t) (2 * i + 1)] : 0.0f;
            folded[(size_t) i] = 0.5f * (l + r);
        }

        auto meter = LoudnessMeter::create (2, rate);
        meter->measureMonoFold();
        for (int start = 0; start < frames; start += 777)
            meter->add (stereo.data() + 2 * start, std::min (777, frames - start));

        auto reference = LoudnessMeter::create (1, rate, { EBUR128_DUAL_MONO });
        reference->add (folded.data(), frames);

        ASSERT_EQ (meter->monoFoldLufs().has_value(), reference->integratedLufs().has_value()) << c.name;
        if (! reference->integratedLufs().has_value())
            continue;
        EXPECT_NEAR (*meter->monoFoldLufs(), *reference->integratedLufs(), 0.001) << c.name;
        if (c.lossLu.has_value())
        {
            EXPECT_NEAR (*meter->integratedLufs() - *meter->monoFoldLufs(), *c.lossLu, 0.01) << c.name;
        }
    }

    // Not asked for, or one channel: none.
    EXPECT_FALSE (LoudnessMeter::create (2, rate)->monoFoldLufs().has_value());
    auto mono = LoudnessMeter::create (1, rate);
    mono->measureMonoFold();
    EXPECT_FALSE (mono->monoFoldLufs().has_value());
}
