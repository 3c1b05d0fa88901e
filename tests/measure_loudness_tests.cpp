// The loudness meter's gating, made from its 100 ms steps, against libebur128 keeping every
// block (its exact mode): the integrated loudness and the range of one programme and of an
// album, at the rates and channel layouts the meter meets; and the histogram that carries the
// blocks between runs.

#include "measure/LoudnessMeter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
    // A programme of sections, each a level and a kind (a tone, noise, silence), `channels`
    // interleaved, the later channels a little quieter so that they count for something.
    struct Section { double seconds, dbfs; char kind; };

    std::vector<float> programme (const std::vector<Section>& sections, int rate, int channels, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::vector<float> samples;
        long long i = 0;
        for (const auto& s : sections)
        {
            const double amplitude = std::pow (10.0, s.dbfs / 20.0);
            for (long long n = 0; n < (long long) (s.seconds * rate); ++n, ++i)
                for (int c = 0; c < channels; ++c)
                {
                    const double v = s.kind == 't' ? std::sin (2.0 * M_PI * (440.0 + 110.0 * c) * (double) i / rate)
                                   : s.kind == 'n' ? (double) noise (random)
                                                   : 0.0;
                    samples.push_back ((float) (amplitude * v * (1.0 - 0.1 * c)));
                }
        }
        return samples;
    }

    struct Reference
    {
        double integrated, range;
    };

    std::vector<ebur128_state*> exactMeters (const std::vector<std::vector<float>>& tracks, int rate, int channels)
    {
        std::vector<ebur128_state*> states;
        for (const auto& t : tracks)
        {
            auto* s = ebur128_init ((unsigned) channels, (unsigned long) rate, EBUR128_MODE_I | EBUR128_MODE_LRA);
            ebur128_add_frames_float (s, t.data(), t.size() / (size_t) channels);
            states.push_back (s);
        }
        return states;
    }

    Reference reference (std::vector<ebur128_state*>& states)
    {
        Reference r {};
        ebur128_loudness_global_multiple (states.data(), states.size(), &r.integrated);
        ebur128_loudness_range_multiple (states.data(), states.size(), &r.range);
        for (auto*& s : states)
            ebur128_destroy (&s);
        return r;
    }
}

TEST (LoudnessGating, ReadsAsEveryBlockKeptForAProgrammeAndAnAlbum)
{
    struct Case
    {
        const char* name;
        int rate, channels;
        std::vector<std::vector<Section>> tracks;
    };

    const std::vector<Case> cases {
        { "steps of tone", 48000, 2, { { { 10, -20, 't' }, { 10, -30, 't' }, { 7.3, -24, 't' } } } },
        { "noise with gaps, 44.1 kHz", 44100, 2, { { { 4, -18, 'n' }, { 2, 0, 's' }, { 9, -27, 'n' }, { 1.05, -60, 'n' }, { 6, -14, 't' } } } },
        { "quiet passages under the gates, 96 kHz", 96000, 2, { { { 8, -30, 'n' }, { 6, -75, 'n' }, { 8, -52, 't' }, { 5, -31, 'n' } } } },
        { "five channels, 32 kHz", 32000, 5, { { { 6, -26, 'n' }, { 6, -16, 't' }, { 6, -40, 'n' } } } },
        { "an album of three", 48000, 2, { { { 12, -16, 'n' } }, { { 3.7, -30, 't' }, { 9, -22, 'n' } }, { { 21, -11, 'n' }, { 5, -45, 't' } } } },
    };

    for (const auto& c : cases)
    {
        std::vector<std::vector<float>> audio;
        LoudnessHistogram blocks, shortTermBlocks;
        unsigned seed = 1;
        for (const auto& t : c.tracks)
        {
            audio.push_back (programme (t, c.rate, c.channels, seed++));
            auto meter = LoudnessMeter::create (c.channels, c.rate);
            ASSERT_NE (meter, nullptr);
            // In uneven blocks, as files and hosts deliver them.
            const auto& a = audio.back();
            const int frames = (int) (a.size() / (size_t) c.channels);
            for (int done = 0, n = 1000; done < frames; done += n, n = n * 7 % 9001 + 1)
                ASSERT_TRUE (meter->add (a.data() + (size_t) done * (size_t) c.channels, std::min (n, frames - done)));
            blocks.add (meter->integratedBlocks());
            shortTermBlocks.add (meter->rangeBlocks());
        }

        auto states = exactMeters (audio, c.rate, c.channels);
        const auto expected = reference (states);
        const auto integrated = blocks.gatedLufs();
        const auto range = shortTermBlocks.rangeLu();
        ASSERT_TRUE (integrated.has_value()) << c.name;
        ASSERT_TRUE (range.has_value()) << c.name;
        EXPECT_NEAR (*integrated, expected.integrated, 0.005) << c.name;
        EXPECT_NEAR (*range, expected.range, 0.015) << c.name;
    }
}

TEST (LoudnessGating, TheHistogramKeepsNoHostileBlockAndAddsUp)
{
    LoudnessHistogram h;
    for (double e : { 0.0, -1.0, std::nan (""), LoudnessHistogram::energyOf (-70.01) })
        h.add (e);
    EXPECT_EQ (h.blocks(), 0) << "silence, nonsense and blocks under the absolute gate count for nothing";
    EXPECT_FALSE (h.gatedLufs().has_value());
    EXPECT_FALSE (h.rangeLu().has_value());

    // Louder than the top bin: counted there, its energy exact.
    for (double lufs : { -23.0, -23.0, -18.5, 45.0, -69.99 })
        h.add (LoudnessHistogram::energyOf (lufs));
    EXPECT_EQ (h.blocks(), 5);

    // Added to an empty one (an album of one track): the same readings.
    LoudnessHistogram copy;
    copy.add (h);
    EXPECT_EQ (copy.blocks(), h.blocks());
    EXPECT_DOUBLE_EQ (*copy.gatedLufs(), *h.gatedLufs());
    EXPECT_DOUBLE_EQ (*copy.rangeLu(), *h.rangeLu());
    EXPECT_NEAR (*h.gatedLufs(), LoudnessHistogram::lufsOf (LoudnessHistogram::energyOf (45.0)), 1.0e-9)
        << "the others are more than 10 LU under the loudest block's energy";
}

TEST (LoudnessGating, TheHistogramReadBackFromItsTextIsTheSame)
{
    // Blocks spread over the whole range, the top bin's open end and repeats in a bin.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> lufs (-75.0, 35.0);
    LoudnessHistogram h;
    for (int i = 0; i < 5000; ++i)
        h.add (LoudnessHistogram::energyOf (lufs (random)));
    h.add (LoudnessHistogram::energyOf (-23.0));
    h.add (LoudnessHistogram::energyOf (-23.0));

    const auto back = LoudnessHistogram::fromText (h.toText());
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->blocks(), h.blocks());
    EXPECT_EQ (back->gatedLufs(), h.gatedLufs()); // exactly: the energies come back to the bit
    EXPECT_EQ (back->rangeLu(), h.rangeLu());
    EXPECT_EQ (back->toText(), h.toText());

    ASSERT_TRUE (LoudnessHistogram::fromText ("").has_value());
    EXPECT_EQ (LoudnessHistogram::fromText ("")->blocks(), 0);

    for (const char* damaged : { "5:1", "5:1:", "x", "5:1:2 ", " 5:1:2", "5:1:2  6:1:2", "10000:1:2", "-1:1:2", "5:0:2", "5:-3:2",
                                 "5:1:0", "5:1:-1", "5:1:nan", "5:1:inf", "5:1:2 5:1:2", "5:1:2;6:1:2", "5:99999999999999999999:2" })
        EXPECT_FALSE (LoudnessHistogram::fromText (damaged).has_value()) << damaged;
}
