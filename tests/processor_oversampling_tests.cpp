#include "support/Aliasing.h"
#include "support/ProcessorFixture.h"

#include "processor/Oversampler.h"

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
    using OversamplingTests = ProcessorFixture;

    // Runs a stereo signal (left and right the same) through the processor in blocks of the
    // given sizes, in turn; returns the left output.
    std::vector<float> run (RiriduvazAudioProcessor& p, const std::vector<float>& input, std::vector<int> blockSizes, int channels = 2)
    {
        std::vector<float> output;
        juce::MidiBuffer midi;
        size_t position = 0;

        for (size_t b = 0; position < input.size(); ++b)
        {
            const int n = (int) std::min ((size_t) blockSizes[b % blockSizes.size()], input.size() - position);
            juce::AudioBuffer<float> buffer (channels, n);
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, input.data() + position, n);
            p.processBlock (buffer, midi);
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            position += (size_t) n;
        }

        return output;
    }

    int loudestAt (const std::vector<float>& v)
    {
        int best = 0;
        for (int i = 1; i < (int) v.size(); ++i)
            if (std::abs (v[(size_t) i]) > std::abs (v[(size_t) best]))
                best = i;
        return best;
    }
}

TEST_F (OversamplingTests, LatencyIsReportedAndFollowsTheFactor)
{
    processor->prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor->getLatencySamples(), 0);

    int previous = 0;
    for (int index = 1; index < Oversampler::numFactors; ++index)
    {
        *processor->oversampling = index; // as the editor sets it, on the message thread
        const int latency = processor->getLatencySamples();
        EXPECT_EQ (latency, Oversampler::latencyFor (index));
        EXPECT_GT (latency, previous);
        EXPECT_LT (latency, 64) << "a millisecond and a bit at 48 kHz";
        previous = latency;

        // A prepare keeps it.
        processor->prepareToPlay (44100.0, 256);
        EXPECT_EQ (processor->getLatencySamples(), latency);
        EXPECT_EQ (processor->getActiveOversampling(), index);
    }

    *processor->oversampling = 0;
    EXPECT_EQ (processor->getLatencySamples(), 0);
}

// An impulse comes out exactly at the reported latency: with the clipper off, it is the input
// delayed bit for bit; with it on, below the threshold, the filtered impulse peaks there. Odd
// block sizes cross the oversampler's chunks anywhere.
TEST_F (OversamplingTests, ImpulseComesOutAtTheReportedLatency)
{
    for (int index = 0; index < Oversampler::numFactors; ++index)
        for (bool clip : { false, true })
            for (int channels : { 1, 2 })
            {
                processor = std::make_unique<RiriduvazAudioProcessor>();
                *processor->oversampling = index;
                *processor->clipMode = (int) ClipMode::hard;
                *processor->clipThresh = -6.0f;
                processor->prepareToPlay (48000.0, 512);
                *processor->clipEnabled = clip;
                const int latency = processor->getLatencySamples();

                std::vector<float> input (1000, 0.0f);
                input[300] = 0.25f;
                const auto output = run (*processor, input, { 37, 512, 1, 100 }, channels);
                const auto where = "factor index " + std::to_string (index) + (clip ? ", clipper on" : ", clipper off")
                                   + ", " + std::to_string (channels) + " channel(s)";

                EXPECT_EQ (loudestAt (output), 300 + latency) << where;
                if (! clip)
                    for (size_t i = 0; i < output.size(); ++i)
                        ASSERT_EQ (output[i], i == (size_t) (300 + latency) ? 0.25f : 0.0f) << where << " at " << i;
            }
}

// A constant passes the filters at its own level, and a tone in the audible band keeps its
// level to within a fraction of a dB (the averaged step's gentle low-pass included).
TEST_F (OversamplingTests, FlatInTheAudibleBand)
{
    for (int index = 1; index < Oversampler::numFactors; ++index)
    {
        Oversampler os;
        os.setFactorIndex (index);
        std::vector<float> constant (Oversampler::maxChunk, 0.3f), out (Oversampler::maxChunk);
        std::vector<float> work ((size_t) (Oversampler::maxChunk * Oversampler::maxFactor));
        for (int pass = 0; pass < 8; ++pass)
        {
            const float* up = os.upsample (0, constant.data(), Oversampler::maxChunk);
            std::copy (up, up + (Oversampler::maxChunk << index), work.begin());
            os.downsample (0, work.data(), out.data(), Oversampler::maxChunk);
        }
        for (float v : out)
            ASSERT_NEAR (v, 0.3f, 1.0e-5f) << "factor index " << index;
    }

    struct Case { int index; double hz; double toleranceDb; };
    for (const auto& c : { Case { 1, 1000.0, 0.05 }, Case { 4, 1000.0, 0.05 }, Case { 2, 15000.0, 0.3 },
                           Case { 3, 15000.0, 0.1 }, Case { 4, 19000.0, 0.1 } })
    {
        processor = std::make_unique<RiriduvazAudioProcessor>();
        *processor->oversampling = c.index;
        *processor->clipMode = (int) ClipMode::hard;
        *processor->clipThresh = 0.0f; // no make-up gain, nothing clipped at a tenth of full scale
        processor->prepareToPlay (48000.0, 512);
        *processor->clipEnabled = true;

        std::vector<float> input (8192);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = 0.1f * (float) std::sin (2.0 * M_PI * c.hz * (double) i / 48000.0);
        const auto output = run (*processor, input, { 512 });

        auto rms = [] (const std::vector<float>& v, size_t from)
        {
            double sum = 0.0;
            for (size_t i = from; i < v.size(); ++i)
                sum += (double) v[i] * v[i];
            return std::sqrt (sum / (double) (v.size() - from));
        };
        EXPECT_NEAR (20.0 * std::log10 (rms (output, 4096) / rms (input, 4096)), 0.0, c.toleranceDb)
            << "factor index " << c.index << " at " << c.hz << " Hz";
    }
}

// Aliasing of a full-scale tone through every curve (colour 0.5, threshold -6 dB), worst case
// of the table, against what each factor promises; with the true-peak ceiling on as well, within
// 3 dB of the figure without it.
TEST_F (OversamplingTests, AliasingOfEveryCurveAndToneWithinItsGoal)
{
    constexpr double rate = 48000.0;
    constexpr int measured = 1 << 15;
    const double tones[] { 997.0, 2999.0, 4987.0, 7993.0, 11987.0 };
    const std::pair<int, double> goals[] { { 2, -48.0 }, { 3, -60.0 }, { 4, -72.0 } };

    for (const auto& [index, goalDb] : goals)
    {
        double worst[2] { -1000.0, -1000.0 };
        juce::String worstCase[2];

        for (int ceiling = 0; ceiling < 2; ++ceiling)
            for (int mode = 0; mode < numClipModes; ++mode)
                for (double tone : tones)
                {
                    processor = std::make_unique<RiriduvazAudioProcessor>();
                    *processor->oversampling = index;
                    *processor->truePeak = ceiling == 1;
                    *processor->clipMode = mode;
                    *processor->clipThresh = -6.0f;
                    *processor->clipColor = 0.5f;
                    processor->prepareToPlay (rate, 512);
                    *processor->clipEnabled = true;

                    std::vector<float> input (measured + 4096);
                    for (size_t i = 0; i < input.size(); ++i)
                        input[i] = (float) std::sin (2.0 * M_PI * tone * (double) i / rate);
                    const auto output = run (*processor, input, { 512 });

                    const double db = aliasing::aliasingDb ({ output.end() - measured, output.end() }, tone, rate);
                    if (db > worst[ceiling])
                    {
                        worst[ceiling] = db;
                        worstCase[ceiling] = juce::String (getClipModeLabel (mode)) + " at " + juce::String (tone) + " Hz";
                    }
                }

        EXPECT_LE (worst[0], goalDb) << (1 << index) << "x: worst " << worst[0] << " dB, " << worstCase[0];
        EXPECT_LE (worst[1], worst[0] + 3.0) << (1 << index) << "x with the true-peak ceiling: worst " << worst[1]
                                             << " dB, " << worstCase[1] << ", against " << worst[0] << " dB without it";
        std::cout << "[ aliasing ] " << (1 << index) << "x: " << worst[0] << " dB (" << worstCase[0] << "), with the ceiling "
                  << worst[1] << " dB (" << worstCase[1] << ")\n";
    }
}
