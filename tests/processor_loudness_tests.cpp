// The live loudness meter behind the processor: every recorded sample measured once, the
// transport's start as a reset, its stop as a pause, the processor's timer, and a meter that
// fell behind saying so.

#include "processor/LoudnessHistory.h"
#include "support/ProcessorFixture.h"

#include <juce_audio_utils/juce_audio_utils.h>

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
            // The fake transport stands still unless a test rolls it: measured all the same,
            // but where a test asks for the pause.
            *processor->loudnessPauseStopped = false;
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

// With the pause on, ten seconds of loud audio while the transport is stopped leave every reading
// where it was, and once it rolls again the readings are those of the audio that played with it
// rolling (the same meter fed only that audio); a start resets instead where Reset On Play is on.
// The user's pause does the same without a transport.
TEST_F (LiveLoudnessTests, AStoppedTransportPausesTheMeterAndItGoesOnAsIfTheStopWereNotThere)
{
    struct Case { bool hasPosition, resetOnPlay, pauseByHand; };
    for (const auto& c : { Case { true, false, false }, Case { true, true, false }, Case { false, false, true } })
    {
        SCOPED_TRACE (juce::String ("transport ") + (c.hasPosition ? "yes" : "no") + ", reset on play " + (c.resetOnPlay ? "on" : "off"));
        processor->prepareToPlay (48000.0, 512);
        played = 0;
        *processor->loudnessResetOnPlay = c.resetOnPlay;
        *processor->loudnessPauseStopped = true;
        *processor->loudnessPaused = false;
        playHead.hasPosition = c.hasPosition;
        playHead.playing = true;
        play (5.0, -20.0);
        processor->loudness.catchUp (3600.0);
        const auto before = processor->loudness.read();
        ASSERT_NEAR (before.measuredSeconds, 5.0, 1.0e-9);
        EXPECT_FALSE (before.paused);

        // Stopped (or paused) for ten seconds of audio 10 dB louder, read twice on the way.
        const auto stoppedFrom = played;
        playHead.playing = false;
        if (c.pauseByHand)
            *processor->loudnessPaused = true;
        for (int half = 0; half < 2; ++half)
        {
            play (5.0, -10.0);
            processor->loudness.catchUp (3600.0);
            const auto r = processor->loudness.read();
            EXPECT_TRUE (r.paused);
            EXPECT_EQ (r.measuredSeconds, before.measuredSeconds);
            EXPECT_EQ (r.integratedLufs, before.integratedLufs);
            EXPECT_EQ (r.shortTermLufs, before.shortTermLufs);
            EXPECT_EQ (r.maxMomentaryLufs, before.maxMomentaryLufs);
            EXPECT_EQ (r.truePeakDbtp, before.truePeakDbtp);
        }
        const auto stoppedTo = played;

        playHead.playing = true;
        *processor->loudnessPaused = false;
        play (5.0, -30.0);
        processor->loudness.catchUp (3600.0);
        const auto after = processor->loudness.read();
        EXPECT_FALSE (after.paused);

        // The reference: the same samples, without the stopped ones (or only those after the
        // start, where it resets), through a meter of its own.
        auto meter = LoudnessMeter::create (2, 48000.0);
        std::vector<float> frames;
        for (long long i = c.resetOnPlay ? stoppedTo : 0; i < played; ++i)
        {
            if (i >= stoppedFrom && i < stoppedTo)
                continue;
            const double dbfs = i < stoppedFrom ? -20.0 : -30.0;
            const auto x = (float) (std::pow (10.0, dbfs / 20.0) * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) i / 48000.0));
            frames.push_back (x);
            frames.push_back (x);
        }
        ASSERT_TRUE (meter->add (frames.data(), (int) (frames.size() / 2)));
        EXPECT_NEAR (after.measuredSeconds, c.resetOnPlay ? 5.0 : 10.0, 1.0e-9);
        EXPECT_NEAR (after.integratedLufs, *meter->integratedLufs(), 1.0e-4);
        EXPECT_NEAR (after.rangeLu, *meter->loudnessRangeLu(), 1.0e-4);
        EXPECT_NEAR (after.shortTermLufs, *meter->shortTermLufs(), 1.0e-4);
        EXPECT_NEAR (after.truePeakDbtp, *decibels (std::max (meter->truePeak (0), meter->truePeak (1))), 1.0e-4);
        // The highest momentary: that of the -20 dBFS part (the louder stopped part left out),
        // or of the -30 dBFS part alone after a reset.
        EXPECT_NEAR (after.maxMomentaryLufs, c.resetOnPlay ? -30.0 + (before.maxMomentaryLufs + 20.0) : before.maxMomentaryLufs, 0.05);
    }
}

// A play head that gives a time and nothing of a song (the framework's player in the standalone)
// is no transport: it never reads as stopped, so the meter measures. Checked with the framework's
// own player driving the processor as the standalone's does, and with a play head of that kind.
TEST_F (LiveLoudnessTests, AClockWithoutASongNeverPausesTheMeter)
{
    // Just what the player asks of a device.
    struct Device final : juce::AudioIODevice
    {
        Device() : juce::AudioIODevice ("test", "test") {}
        juce::StringArray getOutputChannelNames() override { return { "1", "2" }; }
        juce::StringArray getInputChannelNames() override { return { "1", "2" }; }
        juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
        int getDefaultBufferSize() override { return 512; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
        void close() override {}
        bool isOpen() override { return true; }
        void start (juce::AudioIODeviceCallback*) override {}
        void stop() override {}
        bool isPlaying() override { return true; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return 512; }
        double getCurrentSampleRate() override { return 48000.0; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return 3; }
        juce::BigInteger getActiveInputChannels() const override { return 3; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }
    };

    *processor->loudnessPauseStopped = true;
    processor->setPlayHead (nullptr);
    Device device;
    juce::AudioProcessorPlayer player;
    player.setProcessor (processor.get());
    player.audioDeviceAboutToStart (&device);

    std::vector<float> in (512), out (512);
    const float* inputs[] { in.data(), in.data() };
    float* outputs[] { out.data(), out.data() };
    for (int block = 0; block < 2 * 48000 / 512; ++block)
    {
        for (int i = 0; i < 512; ++i)
            in[(size_t) i] = (float) (0.1 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (block * 512 + i) / 48000.0));
        player.audioDeviceIOCallbackWithContext (inputs, 2, outputs, 2, 512, {});
    }
    player.audioDeviceStopped();
    player.setProcessor (nullptr);
    processor->loudness.catchUp (3600.0);
    auto r = processor->loudness.read();
    EXPECT_FALSE (r.paused);
    EXPECT_NEAR (r.measuredSeconds, 2.0, 0.02);
    EXPECT_NEAR (r.integratedLufs, -20.0, 0.1); // 1 kHz on both channels reads its level in dBFS

    // The same through a play head that gives only a clock.
    processor->prepareToPlay (48000.0, 512);
    processor->setPlayHead (&playHead);
    played = 0;
    playHead.clockOnly = true;
    play (2.0, -20.0);
    processor->loudness.catchUp (3600.0);
    r = processor->loudness.read();
    EXPECT_FALSE (r.paused);
    EXPECT_NEAR (r.measuredSeconds, 2.0, 1.0e-3);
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
    play ((double) HistoryBuffer::size / 48000.0 + 1.0, -23.0, 4096);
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

// The history keeps the newest hour of steps whole and everything since the reset thinned, in
// the same memory however long it runs: each thinned entry the highest readings of its run and
// the integrated loudness at its end.
TEST (LoudnessHistoryTests, TheNewestHourWholeAndEverythingThinned)
{
    LoudnessHistory history;
    // Step k reads k / 1000 as momentary, minus that as short-term, the true peak high at every
    // 997th step and none for the first 30 (no short-term loudness yet).
    auto stepAt = [] (long long k)
    {
        LoudnessHistory::Entry e;
        e.momentary = (float) k * 0.001f;
        e.shortTerm = k < 30 ? LoudnessHistory::none : -(float) k * 0.001f;
        e.integrated = (float) (k % 100);
        e.truePeak = k % 997 == 0 ? 1.0f : -10.0f;
        return e;
    };

    const long long total = 10LL * 36000 + 123; // ten hours and a little
    for (long long k = 0; k < total; ++k)
        history.push (stepAt (k));

    EXPECT_EQ (history.steps(), total);
    EXPECT_EQ (history.oldestRecent(), total - LoudnessHistory::recentCapacity);
    for (long long k : { history.oldestRecent(), total - 18000, total - 1 })
    {
        const auto e = history.step (k);
        EXPECT_FLOAT_EQ (e.momentary, stepAt (k).momentary) << k;
        EXPECT_FLOAT_EQ (e.shortTerm, stepAt (k).shortTerm) << k;
    }

    const int run = history.thinnedLength();
    EXPECT_EQ (run, 64) << "8 steps an entry at first, doubled three times past 8192 entries";
    EXPECT_LE (history.thinnedCount(), LoudnessHistory::thinnedCapacity);
    EXPECT_EQ (history.thinnedCount(), (int) ((total + run - 1) / run));
    for (int index : { 0, 1, 777, history.thinnedCount() - 1 })
    {
        LoudnessHistory::Entry expected = stepAt ((long long) index * run);
        for (long long k = (long long) index * run + 1; k < std::min (total, (long long) (index + 1) * run); ++k)
            expected = LoudnessHistory::combine (expected, stepAt (k));
        const auto e = history.thinned (index);
        EXPECT_FLOAT_EQ (e.momentary, expected.momentary) << index;
        EXPECT_FLOAT_EQ (e.shortTerm, expected.shortTerm) << index;
        EXPECT_FLOAT_EQ (e.integrated, expected.integrated) << index;
        EXPECT_FLOAT_EQ (e.truePeak, expected.truePeak) << index;
    }
    EXPECT_FLOAT_EQ (history.thinned (0).shortTerm, -0.03f) << "a run's steps without a reading count for nothing";

    // A reset starts it afresh, and says so to readers.
    const int generation = history.generation();
    history.clear();
    EXPECT_EQ (history.steps(), 0);
    EXPECT_GT (history.generation(), generation);
    EXPECT_EQ (history.generation() % 2, 0);
    EXPECT_LT (LoudnessHistory::bytes(), 800u * 1024u);
}
