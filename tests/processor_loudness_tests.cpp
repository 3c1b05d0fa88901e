// The live loudness meter behind the processor: every recorded sample measured once, the
// transport's start as a reset, the processor's timer, and a meter that fell behind saying so.

#include "support/ProcessorFixture.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
    class LiveLoudnessTests : public ProcessorFixture
    {
    protected:
        FakePlayHead playHead;
        long long played = 0;

        void SetUp() override
        {
            processor->setPlayHead (&playHead);
            processor->setLiveLoudnessFollowed (false);
            processor->prepareToPlay (48000.0, 512);
        }

        void TearDown() override { processor->setPlayHead (nullptr); }

        void play (double seconds, double dbfs, int blockSize = 512)
        {
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            const double amplitude = std::pow (10.0, dbfs / 20.0);
            const long long end = played + (long long) (seconds * 48000.0);
            while (played < end)
            {
                const int n = (int) std::min ((long long) blockSize, end - played);
                block.setSize (2, n, false, false, true);
                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        block.setSample (ch, i, (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) (played + i) / 48000.0)));
                processor->processBlock (block, midi);
                played += n;
            }
        }
    };
}

// The transport starting resets the measurement at the block it starts in (with the switch on);
// stopping, playing on, or no transport at all do not.
TEST_F (LiveLoudnessTests, TheTransportStartingResetsWhenSwitchedOn)
{
    struct Case { bool resetOnPlay, hasPosition; bool expectReset; };
    for (const auto& c : { Case { true, true, true }, Case { false, true, false }, Case { true, false, false } })
    {
        processor->prepareToPlay (48000.0, 512);
        *processor->loudnessResetOnPlay = c.resetOnPlay;
        playHead.hasPosition = c.hasPosition;
        playHead.playing = false;
        play (2.0, -20.0);
        processor->loudness.catchUp (3600.0);
        ASSERT_NEAR (processor->loudness.read().measuredSeconds, 2.0, 1.0e-3);

        playHead.playing = true;
        play (1.0, -30.0);
        processor->loudness.catchUp (3600.0);
        const auto r = processor->loudness.read();
        if (c.expectReset)
        {
            // Only what came since the start: its level, its length to the sample.
            EXPECT_NEAR (r.measuredSeconds, 1.0, 1.0e-9);
            EXPECT_NEAR (r.integratedLufs, -30.0, 0.1);
            EXPECT_NEAR (r.truePeakDbtp, -30.0, 0.1);
        }
        else
        {
            EXPECT_NEAR (r.measuredSeconds, 3.0, 1.0e-3);
            EXPECT_NEAR (r.truePeakDbtp, -20.0, 0.1);
        }

        // Playing on and stopping reset nothing.
        play (0.5, -30.0);
        playHead.playing = false;
        play (0.5, -30.0);
        processor->loudness.catchUp (3600.0);
        EXPECT_NEAR (processor->loudness.read().measuredSeconds, c.expectReset ? 2.0 : 4.0, 1.0e-3);
    }
}

// Every sample once, whatever the block sizes and however seldom the meter catches up; a reset
// by hand starts from the newest sample.
TEST_F (LiveLoudnessTests, EverySampleMeasuredOnceAndAResetStartsAtTheNewest)
{
    for (int blockSize : { 1, 37, 4096 })
    {
        processor->prepareToPlay (48000.0, blockSize);
        play (0.3, -23.0, blockSize);
        processor->loudness.catchUp (3600.0);
        play (0.45, -23.0, blockSize);
        processor->loudness.catchUp (3600.0);
        processor->loudness.catchUp (3600.0);
        EXPECT_NEAR (processor->loudness.read().measuredSeconds, 0.75, 1.0e-9) << blockSize;

        processor->loudness.reset();
        play (0.25, -23.0, blockSize);
        processor->loudness.catchUp (3600.0);
        const auto r = processor->loudness.read();
        EXPECT_NEAR (r.measuredSeconds, 0.25, 1.0e-9) << blockSize;
        EXPECT_FALSE (std::isfinite (r.momentaryLufs)) << blockSize; // under 400 ms: not enough audio yet
        EXPECT_FALSE (r.fellBehind);
    }
}

// More than a ring's worth recorded before the meter caught up: what was lost is said, not
// hidden, until the next reset.
TEST_F (LiveLoudnessTests, AMeterThatFellARingBehindSaysSo)
{
    play (0.5, -23.0);
    processor->loudness.catchUp (3600.0);
    play ((double) RiriduvazAudioProcessor::historySize / 48000.0 + 1.0, -23.0, 4096);
    processor->loudness.catchUp (3600.0);
    auto r = processor->loudness.read();
    EXPECT_TRUE (r.fellBehind);
    EXPECT_LT (r.measuredSeconds, 1.0); // the lost audio is not counted as measured

    processor->loudness.reset();
    play (0.5, -23.0);
    processor->loudness.catchUp (3600.0);
    r = processor->loudness.read();
    EXPECT_FALSE (r.fellBehind);
    EXPECT_NEAR (r.momentaryLufs, -23.0, 0.1);
}

// In a host, the processor's timer keeps the meter measured, editor or not.
TEST_F (LiveLoudnessTests, TheProcessorsTimerFollowsWithoutBeingAsked)
{
    processor->setLiveLoudnessFollowed (true);
    processor->prepareToPlay (48000.0, 512);
    play (1.0, -23.0);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (processor->loudness.read().measuredSeconds < 1.0 && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        juce::Timer::callPendingTimersSynchronously();
    }

    const auto r = processor->loudness.read();
    EXPECT_NEAR (r.measuredSeconds, 1.0, 1.0e-9);
    EXPECT_NEAR (r.momentaryLufs, -23.0, 0.1);

    // A backlog is taken a second at a time.
    play (3.5, -23.0);
    processor->loudness.catchUp();
    EXPECT_NEAR (processor->loudness.read().measuredSeconds, 2.0, 1.0e-9);
}
