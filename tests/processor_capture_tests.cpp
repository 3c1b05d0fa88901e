#include "processor/Clipper.h"
#include "processor/ReductionHold.h"
#include "support/ProcessorFixture.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    constexpr int ringSize = HistoryBuffer::size;

    juce::AudioBuffer<float> noiseBlock (int channels, int samples, float amplitude, int seed = 1)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * amplitude);
        return buffer;
    }

    bool buffersIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
    {
        return std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel),
                            sizeof (float) * (size_t) a.getNumSamples()) == 0;
    }

    class CaptureTests : public ProcessorFixture
    {
    protected:
        juce::MidiBuffer midi;

        void process (juce::AudioBuffer<float>& buffer) { processor->processBlock (buffer, midi); }

        void enableClipper (ClipMode mode, float thresholdDb, float colour = 0.0f)
        {
            *processor->clipMode = (int) mode;
            *processor->clipThresh = thresholdDb;
            *processor->clipColor = colour;
            *processor->clipEnabled = true;
        }

        // The settings the processor derives from its (snapped) parameter values.
        ClipSettings currentSettings() const
        {
            return makeClipSettings (true, (float) processor->clipMode->get(),
                                     processor->clipThresh->get(), processor->clipColor->get());
        }
    };
}

TEST_F (CaptureTests, ClipperOffPassesBitExactAndRecordsTheInput)
{
    processor->engine.clipStateLeft = 0.3f;
    processor->engine.clipStateRight = -0.2f;
    processor->clipReductionDb = -4.0f;

    auto buffer = noiseBlock (2, 512, 1.7f);
    const auto original = buffer;
    process (buffer);

    EXPECT_TRUE (buffersIdentical (buffer, original, 0));
    EXPECT_TRUE (buffersIdentical (buffer, original, 1));
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ (ringLeft (i), original.getSample (0, i));
        ASSERT_EQ (ringRight (i), original.getSample (1, i));
        ASSERT_EQ (inputRingLeft (i), original.getSample (0, i));
        ASSERT_EQ (inputRingRight (i), original.getSample (1, i));
    }
    EXPECT_EQ (processor->history.writeIndex.load(), 512);
    EXPECT_EQ (processor->clipReductionDb.load(), 0.0f);
    EXPECT_EQ (processor->engine.clipStateLeft, 0.3f);
    EXPECT_EQ (processor->engine.clipStateRight, -0.2f);
}

// A plug-in passes its audio on; where the output is not passed (the standalone's default) the
// block leaves silent, and is recorded and measured all the same.
TEST_F (CaptureTests, AnOutputNotPassedIsSilentAndStillRecorded)
{
    EXPECT_TRUE (processor->isOutputPassed());
    processor->setOutputPassed (false);
    auto buffer = noiseBlock (2, 512, 1.7f);
    const auto original = buffer;
    process (buffer);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (buffer.getMagnitude (ch, 0, 512), 0.0f) << ch;
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ (ringLeft (i), original.getSample (0, i));
        ASSERT_EQ (ringRight (i), original.getSample (1, i));
    }

    processor->setOutputPassed (true);
    buffer = original;
    process (buffer);
    EXPECT_TRUE (buffersIdentical (buffer, original, 0));
}

TEST_F (CaptureTests, HardClipOnALoudSineGivesPeakAndReadout)
{
    enableClipper (ClipMode::hard, -6.0f);

    juce::AudioBuffer<float> buffer (2, 4800);
    for (int i = 0; i < 4800; ++i)
    {
        const float s = std::sin (juce::MathConstants<float>::twoPi * 100.0f * (float) i / 48000.0f);
        buffer.setSample (0, i, s);
        buffer.setSample (1, i, s);
    }
    process (buffer);

    EXPECT_NEAR (buffer.getMagnitude (0, 0, 4800), 0.531f, 0.001f);
    EXPECT_NEAR (buffer.getMagnitude (1, 0, 4800), 0.531f, 0.001f);
    EXPECT_NEAR (processor->clipReductionDb.load(), -5.50f, 0.01f);

    // What is recorded is what was written back.
    for (int i = 0; i < 4800; ++i)
    {
        ASSERT_EQ (ringLeft (i), buffer.getSample (0, i));
        ASSERT_EQ (ringRight (i), buffer.getSample (1, i));
    }
}

// Well below the threshold the hard curve, and the limiter below its knee, are the identity:
// only the make-up gain applies. A coloured curve bends from zero up, so it shapes even there.
TEST_F (CaptureTests, BlockInsideTheLinearZoneIsOnlyMadeUp)
{
    for (auto [mode, colour] : { std::pair { ClipMode::hard, 0.8f }, std::pair { ClipMode::limit, 0.8f },
                                 std::pair { ClipMode::tape, 0.8f } })
    {
        processor = std::make_unique<RiriduvazAudioProcessor>();
        enableClipper (mode, -3.0f, colour);
        const auto settings = currentSettings();

        auto buffer = noiseBlock (2, 256, 0.5f);
        const auto original = buffer;
        process (buffer);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
            {
                const float x = original.getSample (c, i);
                const float expected = mode == ClipMode::tape ? clipShape (settings, x) * settings.makeUpGain : x * settings.makeUpGain;
                ASSERT_EQ (buffer.getSample (c, i), expected) << getClipModeLabel ((int) mode);
            }

        if (mode != ClipMode::tape)
            EXPECT_EQ (processor->clipReductionDb.load(), 0.0f);
    }
}

TEST_F (CaptureTests, SilentBlockReadsNoReduction)
{
    enableClipper (ClipMode::hard, -18.0f);
    processor->clipReductionDb = -3.0f;
    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    process (buffer);
    EXPECT_EQ (processor->clipReductionDb.load(), 0.0f);
}

TEST_F (CaptureTests, RingWrapsAtItsEnd)
{
    processor->history.writeIndex = ringSize - 52;
    auto buffer = noiseBlock (2, 100, 0.9f);
    process (buffer);

    for (int i = 0; i < 100; ++i)
    {
        const int slot = (ringSize - 52 + i) % ringSize;
        ASSERT_EQ (ringLeft (slot), buffer.getSample (0, i)) << i;
        ASSERT_EQ (ringRight (slot), buffer.getSample (1, i)) << i;
    }
    EXPECT_EQ (processor->history.writeIndex.load(), 48);
    EXPECT_EQ (ringLeft (48), 0.0f);
}

TEST_F (CaptureTests, OneChannelBlockFeedsBothRingsAndClipsOnce)
{
    enableClipper (ClipMode::hard, -6.0f);
    auto buffer = noiseBlock (1, 300, 1.2f);
    const auto original = buffer;
    process (buffer);

    const auto settings = currentSettings();
    float previous = 0.0f;
    for (int i = 0; i < 300; ++i)
    {
        const float expected = clipSample (settings, original.getSample (0, i), previous);
        ASSERT_EQ (buffer.getSample (0, i), expected) << i;
        ASSERT_EQ (ringLeft (i), expected) << i;
        ASSERT_EQ (ringRight (i), expected) << i;
        ASSERT_EQ (inputRingLeft (i), original.getSample (0, i)) << i;
        ASSERT_EQ (inputRingRight (i), original.getSample (0, i)) << i;
    }
    EXPECT_EQ (processor->engine.clipStateLeft, original.getSample (0, 299));
    EXPECT_EQ (processor->engine.clipStateRight, original.getSample (0, 299));
    EXPECT_LT (processor->clipReductionDb.load(), 0.0f);
}

TEST_F (CaptureTests, ChannelsBeyondTheSecondAreUntouched)
{
    for (bool clip : { false, true })
    {
        *processor->clipEnabled = clip;
        auto buffer = noiseBlock (3, 256, 1.5f, clip ? 7 : 8);
        const auto original = buffer;
        process (buffer);
        EXPECT_TRUE (buffersIdentical (buffer, original, 2)) << "clip " << clip;
        EXPECT_EQ (buffersIdentical (buffer, original, 0), ! clip);
    }
}

TEST_F (CaptureTests, EmptyBlocksChangeNothing)
{
    auto first = noiseBlock (2, 64, 0.5f);
    process (first);
    processor->clipReductionDb = -2.5f;
    *processor->clipEnabled = true;
    processor->engine.clipStateLeft = 0.7f;

    juce::AudioBuffer<float> noSamples (2, 0);
    process (noSamples);
    juce::AudioBuffer<float> noChannels (0, 64);
    process (noChannels);

    EXPECT_EQ (processor->history.writeIndex.load(), 64);
    EXPECT_EQ (processor->clipReductionDb.load(), -2.5f);
    EXPECT_EQ (processor->engine.clipStateLeft, 0.7f);
    EXPECT_EQ (ringLeft (63), first.getSample (0, 63));
    EXPECT_EQ (ringLeft (64), 0.0f);
}

TEST_F (CaptureTests, PrepareResetsCaptureAndKeepsTheClipperSwitch)
{
    enableClipper (ClipMode::limit, -6.0f);
    auto buffer = noiseBlock (2, 1000, 1.0f);
    process (buffer);
    ASSERT_NE (processor->clipReductionDb.load(), 0.0f);

    NotificationCounter counter (*processor);
    processor->prepareToPlay (96000.0, 512);

    EXPECT_EQ (processor->history.writeIndex.load(), 0);
    EXPECT_EQ (processor->history.currentSampleRate.load(), 96000.0);
    EXPECT_EQ (processor->clipReductionDb.load(), 0.0f);
    EXPECT_EQ (processor->engine.clipStateLeft, 0.0f);
    EXPECT_EQ (processor->engine.clipStateRight, 0.0f);
    for (int i = 0; i < 1000; ++i)
    {
        ASSERT_EQ (ringLeft (i), 0.0f);
        ASSERT_EQ (ringRight (i), 0.0f);
    }

    // The switch stays on through prepares at another rate and at the same one, unannounced,
    // and the next block is clipped as before.
    EXPECT_TRUE (processor->clipEnabled->get());
    processor->prepareToPlay (96000.0, 4096);
    EXPECT_TRUE (processor->clipEnabled->get());
    EXPECT_EQ (counter.count, 0);
    auto again = noiseBlock (2, 1000, 1.0f);
    process (again);
    EXPECT_LT (processor->clipReductionDb.load(), 0.0f);
    EXPECT_LE (again.getMagnitude (0, 1000), 0.6f);
}

TEST_F (CaptureTests, FirstLoudSampleAfterPrepareStepsFromZero)
{
    processor->prepareToPlay (48000.0, 64);
    enableClipper (ClipMode::hard, -3.0f);
    const auto settings = currentSettings();

    juce::AudioBuffer<float> buffer (2, 1);
    buffer.setSample (0, 0, 0.9f);
    buffer.setSample (1, 0, -0.9f);
    process (buffer);

    const float expected = (clipShape (settings, 0.45f) + clipShape (settings, 0.9f)) * 0.5f * settings.makeUpGain;
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), expected);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 0), -expected);
}

TEST_F (CaptureTests, EveryModeMatchesTheSampleStepPerChannel)
{
    for (int mode = 0; mode < numClipModes; ++mode)
    {
        processor = std::make_unique<RiriduvazAudioProcessor>();
        enableClipper ((ClipMode) mode, -9.0f, 0.6f);
        const auto settings = currentSettings();

        auto buffer = noiseBlock (2, 512, 1.3f, mode + 20);
        const auto original = buffer;
        process (buffer);

        // Bit for bit, but for the soft curve, whose block path takes its tanh from a vector
        // library (within 2 ULP; the clipper tests sweep it).
        const float tolerance = mode == (int) ClipMode::soft ? 3.0e-7f : 0.0f;
        float prevL = 0.0f, prevR = 0.0f;
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_NEAR (buffer.getSample (0, i), clipSample (settings, original.getSample (0, i), prevL), tolerance) << mode;
            ASSERT_NEAR (buffer.getSample (1, i), clipSample (settings, original.getSample (1, i), prevR), tolerance) << mode;
        }
    }
}

// The input rings hold what reached the clipper exactly as late as the output came out: at
// every factor, with and without the ceiling, across blocks and the ring's wrap. With the
// clipper off and nothing else on, they equal the output rings.
TEST_F (CaptureTests, InputRingsHoldTheClipperInputAlignedWithTheOutput)
{
    struct Case { int oversampling; bool ceiling; bool clip; };
    const Case cases[] { { 0, false, true }, { 0, true, true }, { 2, false, true }, { 4, true, true },
                         { 3, false, false }, { 0, false, false } };

    for (const auto& c : cases)
    {
        processor = std::make_unique<RiriduvazAudioProcessor>();
        *processor->oversampling = c.oversampling;
        *processor->truePeak = c.ceiling;
        processor->prepareToPlay (48000.0, 512);
        if (c.clip)
            enableClipper (ClipMode::hard, -9.0f);
        const int latency = processor->getLatencySamples();
        const auto where = ::testing::Message() << "oversampling " << c.oversampling << " ceiling " << c.ceiling << " clip " << c.clip;

        // Start 700 slots before the ring's end, so that the blocks cross it.
        processor->history.writeIndex = ringSize - 700;
        std::vector<float> inL, inR;
        for (int block = 0; block < 4; ++block)
        {
            auto buffer = noiseBlock (2, 333, 1.5f, 10 + block);
            for (int i = 0; i < 333; ++i)
            {
                inL.push_back (buffer.getSample (0, i));
                inR.push_back (buffer.getSample (1, i));
            }
            process (buffer);
        }

        bool differs = false;
        for (int i = 0; i < (int) inL.size(); ++i)
        {
            const int slot = (ringSize - 700 + i) & (ringSize - 1);
            const float wantL = i >= latency ? inL[(size_t) (i - latency)] : 0.0f;
            const float wantR = i >= latency ? inR[(size_t) (i - latency)] : 0.0f;
            ASSERT_EQ (inputRingLeft (slot), wantL) << where << " at " << i;
            ASSERT_EQ (inputRingRight (slot), wantR) << where << " at " << i;
            differs = differs || ! juce::exactlyEqual (ringLeft (slot), inputRingLeft (slot))
                              || ! juce::exactlyEqual (ringRight (slot), inputRingRight (slot));
        }

        // The clipper took something (or, off, the output is exactly the late input).
        EXPECT_EQ (differs, c.clip || c.ceiling) << where;
    }
}

TEST (ReductionHoldTests, TheMeterTakesTheDeepestSinceItLastLooked)
{
    ReductionHold hold;
    EXPECT_FALSE (hold.take().has_value()) << "nothing published yet";
    hold.publish (-2.0f);
    hold.publish (-7.5f);
    hold.publish (0.0f);
    EXPECT_EQ (hold.peek().value_or (1.0f), -7.5f);
    EXPECT_EQ (hold.take().value_or (1.0f), -7.5f);
    EXPECT_FALSE (hold.take().has_value()) << "taken: nothing until the next block";
    hold.publish (0.0f);
    EXPECT_EQ (hold.take().value_or (1.0f), 0.0f);

    // One thread publishing while another takes (a race for the sanitiser to see): each take is
    // a reduction that was published, and the deepest ones show.
    constexpr int blocks = 200000;
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        for (int i = 0; i < blocks; ++i)
            hold.publish (i % 1000 == 999 ? -12.0f : -(float) (i % 7));
        done.store (true);
    });
    int deepestTakes = 0, strays = 0;
    while (! done.load())
        if (const auto taken = hold.take(); taken.has_value())
        {
            deepestTakes += *taken == -12.0f ? 1 : 0;
            strays += *taken != -12.0f && (*taken > 0.0f || *taken < -6.0f || *taken != std::round (*taken)) ? 1 : 0;
        }
    audio.join();
    if (const auto taken = hold.take(); taken.has_value() && *taken == -12.0f)
        ++deepestTakes;
    EXPECT_EQ (strays, 0);
    EXPECT_GE (deepestTakes, 1);
    EXPECT_LE (deepestTakes, blocks / 1000);
}
