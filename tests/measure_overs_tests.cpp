#include "measure/OversDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

// Overs on signals whose level between the samples is known in closed form: a tone at a quarter
// of the rate, 45 degrees off its samples, reaches its amplitude halfway between samples that
// each sit at 0.7071 of it.
namespace
{
    constexpr double pi = 3.14159265358979323846;

    OversDetector detect (int channels, int frames, const std::function<float (int channel, int i)>& signal, int blockFrames)
    {
        OversDetector d (channels);
        std::vector<float> block;
        for (int start = 0; start < frames; start += blockFrames)
        {
            const int n = std::min (blockFrames, frames - start);
            block.resize ((size_t) (n * channels));
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    block[(size_t) (i * channels + c)] = signal (c, start + i);
            d.add (block.data(), n);
        }
        d.finish();
        return d;
    }

    // A burst of the quarter-rate tone, faded in and out over `fade` samples (so that its ends
    // do not ring): every sample at amplitude × 0.7071, every other interval's peak at the
    // amplitude, between the fades.
    constexpr int fade = 100;
    float quarterRate (int i, int from, int length, double amplitude)
    {
        if (i < from || i >= from + length)
            return 0.0f;
        const int edge = std::min (i - from, from + length - 1 - i);
        const double envelope = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos (pi * edge / fade);
        return (float) (amplitude * envelope * std::sin (pi * 0.5 * i + pi * 0.25));
    }
}

TEST (OversDetectorTests, InterSampleOversWhereOnlyTheReconstructionGoesOver)
{
    for (const int block : { 1, 37, 4096 }) // runs and the sinc's neighbourhood across block edges
    {
        SCOPED_TRACE (block);
        const auto d = detect (2, 20000, [] (int c, int i) { return c == 1 ? quarterRate (i, 5000, 1000, 1.2) : quarterRate (i, 5000, 1000, 0.9); },
                               block);

        // Every other interval peaks between its samples (the others cross zero): one event,
        // overs closer together than `joined` samples being one.
        EXPECT_EQ (d.onSampleCount(), 0) << "samples at 0.85 are under full scale";
        ASSERT_EQ (d.interSampleCount(), 1);
        const auto events = d.interSample();
        const auto& e = events.front();
        EXPECT_EQ (e.channel, 1);
        // Over where the fade has reached 1 / 1.2 of the tone: 74 samples into it.
        EXPECT_NEAR ((double) e.start, 5074.0, 4.0);
        EXPECT_NEAR ((double) e.length, 1000.0 - 2 * 74.0, 8.0);
        EXPECT_NEAR (20.0 * std::log10 (e.level), 20.0 * std::log10 (1.2), 0.05);
    }
}

TEST (OversDetectorTests, OnSampleRunsCountedAllListedFirstHundred)
{
    // 150 runs of three samples at full scale, one every 100 samples, and damaged samples
    // between some of them, which are no overs.
    const auto d = detect (1, 20000, [] (int, int i)
                           {
                               if (i % 100 < 3 && i / 100 < 150)
                                   return i % 100 == 1 ? -1.5f : 1.0f;
                               if (i % 100 == 50)
                                   return std::numeric_limits<float>::infinity();
                               return 0.1f;
                           },
                           512);

    EXPECT_EQ (d.onSampleCount(), 150);
    ASSERT_EQ ((int) d.onSample().size(), OversDetector::listed);
    for (int k = 0; k < OversDetector::listed; ++k)
    {
        EXPECT_EQ (d.onSample()[(size_t) k].start, 100 * k);
        EXPECT_EQ (d.onSample()[(size_t) k].length, 3);
        EXPECT_FLOAT_EQ ((float) d.onSample()[(size_t) k].level, 1.5f);
    }
}

TEST (OversDetectorTests, NothingOverInSignalsThatStayUnder)
{
    // A step to 0.85 (whose reconstruction rings 14 % over it, to 0.97, at each end) and a tone
    // that reaches 0.95 between its samples: under, by any reading.
    const auto d = detect (2, 48000, [] (int c, int i)
                           { return c == 0 ? (i > 1000 ? 0.85f : 0.0f) : quarterRate (i, 0, 48000, 0.95); },
                           1000);
    EXPECT_EQ (d.onSampleCount(), 0);
    EXPECT_EQ (d.interSampleCount(), 0);
}
