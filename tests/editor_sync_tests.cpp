// The synced page on screen: its bars and beats in place of the even grid, the page standing
// still while the transport does, the WINDOW knob in bars and beats, the readout's song position.

#include "editor/PointReadout.h"
#include "editor/RiriduvazEditor.h"
#include "support/EditorTestSupport.h"
#include "support/ProcessorFixture.h"
#include "support/RollingTransport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <memory>

namespace
{
    // Blocks of 256 frames, sample i of block n on channel ch as `signal` gives it, through
    // processBlock on a thread of its own until it goes.
    class AudioThread
    {
    public:
        AudioThread (RiriduvazAudioProcessor& p, std::function<float (int n, int i, int ch)> signal)
            : thread ([this, &p, signal]
                      {
                          juce::AudioBuffer<float> block (2, 256);
                          juce::MidiBuffer blockMidi;
                          for (int n = 0; running; ++n)
                          {
                              for (int i = 0; i < 256; ++i)
                                  for (int ch = 0; ch < 2; ++ch)
                                      block.setSample (ch, i, signal (n, i, ch));
                              p.processBlock (block, blockMidi);
                              std::this_thread::sleep_for (std::chrono::microseconds (500));
                          }
                      })
        {
        }

        ~AudioThread() { stop(); }

        void stop()
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }

    private:
        std::atomic<bool> running { true };
        std::thread thread;
    };

    class SyncDisplayTests : public ::testing::Test
    {
    protected:
        std::unique_ptr<RiriduvazAudioProcessor> processor = std::make_unique<RiriduvazAudioProcessor>();
        QrlLookAndFeel lookAndFeel; // registers the typeface
        FakePlayHead playHead;      // 120 bpm in 4/4 unless a test says otherwise
        juce::MidiBuffer midi;

        void SetUp() override
        {
            processor->setPlayHead (&playHead);
            processor->setLiveLoudnessFollowed (false);
            processor->prepareToPlay (48000.0, 512);
            *processor->sync = true;
        }

        void TearDown() override { processor->setPlayHead (nullptr); }

        // Silence in blocks of 512, the song moving on while the transport rolls.
        void play (double quarterNotes)
        {
            juce::AudioBuffer<float> block (2, 512);
            block.clear();
            const double perBlock = 512.0 * 120.0 / (60.0 * 48000.0);
            for (double done = 0.0; done < quarterNotes - 1.0e-9; done += perBlock)
            {
                processor->processBlock (block, midi);
                if (playHead.playing)
                    playHead.ppq += perBlock;
            }
        }

        std::unique_ptr<EnvelopeDisplay> makeDisplay()
        {
            auto display = std::make_unique<EnvelopeDisplay> (*processor);
            display->stopTimer();
            display->setSize (591, 310);
            return display;
        }
    };

    juce::Colour pixelAt (const juce::Image& image, float x, float y, float scale)
    {
        return image.getPixelAt ((int) (x * scale), (int) (y * scale));
    }
}

// Two-bar pages at 120 bpm: the bar line halfway, the beats between, each a line one physical
// pixel wide at scale 1 and 2, the bar line the brighter; no even grid line left.
TEST_F (SyncDisplayTests, BarsAndBeatsTakeThePlaceOfTheEvenGrid)
{
    *processor->syncLength = MusicalLength::twoBars;
    playHead.playing = true;
    auto display = makeDisplay();
    play (6.0);
    display->timerCallback();

    const auto& page = display->page;
    ASSERT_TRUE (page.isSynced());
    EXPECT_EQ (page.pageLength, 192000); // 8 quarter notes at 120 bpm, 48 kHz
    ASSERT_EQ (page.grid.lines.size(), 7u);
    for (size_t k = 0; k < 7; ++k)
    {
        EXPECT_FLOAT_EQ (page.grid.lines[k].fraction, (float) (k + 1) / 8.0f) << k;
        EXPECT_EQ (page.grid.lines[k].strength, k == 3 ? BeatGrid::Strength::bar : BeatGrid::Strength::beat) << k;
    }

    const auto plot = PagePainter::plotArea (591.0f, 310.0f);
    const float y = plot.getY() + 0.31f * plot.getHeight(); // between two level lines, away from the bands
    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = renderComponent (*display, scale);
        saveForInspection (image, "synced-page-" + juce::String (scale));
        const auto bar = pixelAt (image, plot.getX() + 0.5f * plot.getWidth(), y, scale);
        const auto beat = pixelAt (image, plot.getX() + 0.125f * plot.getWidth(), y, scale);
        const auto background = pixelAt (image, plot.getX() + 0.1f * plot.getWidth(), y, scale);
        EXPECT_EQ (bar, juce::Colour (0xff1d6262)) << scale;
        EXPECT_EQ (beat, juce::Colour (0xff0f4040)) << scale;
        EXPECT_EQ (background, Palette::background) << scale; // where the even grid had a line
        EXPECT_GT (brightness (bar), brightness (beat)) << scale;
        // One physical pixel wide.
        EXPECT_EQ (image.getPixelAt ((int) ((plot.getX() + 0.5f * plot.getWidth()) * scale) + 1, (int) (y * scale)), Palette::background) << scale;
    }

    // Free-running again, the even grid is back.
    *processor->sync = false;
    play (0.5);
    display->timerCallback();
    EXPECT_FALSE (display->page.isSynced());
    const auto image = renderComponent (*display);
    EXPECT_NE (pixelAt (image, plot.getX() + 0.1f * plot.getWidth(), y, 1.0f), Palette::background);
}

// In 7/8 a bar page has its seven beats and no bar line inside; the display's page is the bar.
TEST_F (SyncDisplayTests, SevenEightBarHasSevenBeats)
{
    struct SevenEight final : juce::AudioPlayHead
    {
        double ppq = 0.0;
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (120.0);
            info.setPpqPosition (ppq);
            info.setTimeSignature (TimeSignature { 7, 8 });
            return info;
        }
    } sevenEight;

    processor->setPlayHead (&sevenEight);
    *processor->syncLength = MusicalLength::oneBar;
    auto display = makeDisplay();
    juce::AudioBuffer<float> block (2, 480);
    block.clear();
    for (int i = 0; i < 100; ++i) // 1 s: a bar of 7/8 at 120 is 1.75 s
    {
        processor->processBlock (block, midi);
        sevenEight.ppq += 480.0 * 2.0 / 48000.0;
    }
    display->timerCallback();

    const auto& page = display->page;
    ASSERT_TRUE (page.isSynced());
    EXPECT_EQ (page.pageLength, 84000);
    ASSERT_EQ (page.grid.lines.size(), 6u);
    for (size_t k = 0; k < 6; ++k)
    {
        EXPECT_NEAR (page.grid.lines[k].fraction, (float) (k + 1) / 7.0f, 1.0e-6f) << k;
        EXPECT_EQ (page.grid.lines[k].strength, BeatGrid::Strength::beat) << k;
    }
    processor->setPlayHead (nullptr);
}

// Stopped, the recording goes on but the page stands as it was when the song stopped; rolling
// again from elsewhere, the page holding the new position comes in part way.
TEST_F (SyncDisplayTests, TheLastPageStaysWhileTheTransportIsStopped)
{
    *processor->syncLength = MusicalLength::oneBar;
    playHead.playing = true;
    auto display = makeDisplay();
    play (2.0);
    display->timerCallback();
    const int start = display->page.pageStart, fill = display->page.filledSamples();
    ASSERT_NEAR (fill, 48000, 512);

    playHead.playing = false;
    play (0.001); // the block in which it stops
    display->timerCallback();
    const int stoppedFill = display->page.filledSamples();
    EXPECT_LE (stoppedFill, 48000 + 512);

    for (int i = 0; i < 5; ++i)
    {
        play (1.0);
        EXPECT_FALSE (display->page.tickSynced (MusicalLength::oneBar, display->getWidth())) << i;
        display->timerCallback();
        EXPECT_EQ (display->page.pageStart, start);
        EXPECT_EQ (display->page.filledSamples(), stoppedFill);
    }

    // Relocated to bar 5, beat 3: that bar's page, its first half empty.
    playHead.ppq = 18.0;
    playHead.playing = true;
    play (0.5);
    display->timerCallback();
    EXPECT_EQ (display->page.leadInSamples(), 48000);
    EXPECT_NEAR (display->page.filledSamples(), 48000 + 12000, 512);
    EXPECT_EQ (display->page.songPositionAt (0.0).bar, 4);
}

// The readout gives the song position beside the time: bar, beat, hundredths of a beat.
TEST_F (SyncDisplayTests, ReadoutGivesBarBeatAndHundredths)
{
    *processor->syncLength = MusicalLength::oneBar;
    playHead.ppq = 4.0; // bar 2
    playHead.playing = true;
    auto display = makeDisplay();
    play (3.5);
    display->timerCallback();

    const auto plot = PagePainter::plotArea (591.0f, 310.0f);
    const auto at = [&] (float fraction)
    {
        return PointReadout::at ({ plot.getX() + fraction * plot.getWidth(), 100.0f }, display->getLocalBounds(), display->page).lines[0];
    };
    EXPECT_TRUE (at (0.0f).endsWith ("   2.1.00")) << at (0.0f);
    EXPECT_TRUE (at (0.55f).contains ("   2.3.")) << at (0.55f);
    EXPECT_TRUE (at (0.8f).contains ("   2.4.")) << at (0.8f);
    EXPECT_TRUE (at (0.5f).contains (" s ")) << at (0.5f); // the time still comes first

    // Free-running, the time alone.
    *processor->sync = false;
    display->timerCallback();
    play (1.0);
    display->timerCallback();
    EXPECT_TRUE (at (0.0f).endsWith (" s")) << at (0.0f);
}

// While the page follows the host the WINDOW knob steps through musical lengths under the caption
// "SYNC"; a press on the caption switches the sync; without a tempo, or before the transport
// first rolls, the page runs free and the knob is in milliseconds.
TEST_F (SyncDisplayTests, TheKnobShowsBarsAndBeatsWhileFollowingTheHost)
{
    playHead.hasPosition = false;
    RiriduvazEditor editor (*processor);
    auto& display = editor.envelopeDisplay;
    display.stopTimer();
    play (0.5);
    display.timerCallback();
    EXPECT_TRUE (editor.windowKnob.isVisible());
    EXPECT_FALSE (editor.lengthKnob.isVisible());

    // A tempo, but the transport has not rolled yet: the page runs free, showing what comes in.
    playHead.hasPosition = true;
    play (0.5);
    display.timerCallback();
    EXPECT_TRUE (editor.windowKnob.isVisible());
    EXPECT_FALSE (display.page.isSynced());
    EXPECT_GT (display.page.filledSamples(), 0);

    playHead.playing = true;
    play (0.5);
    display.timerCallback();
    EXPECT_TRUE (display.page.isSynced());
    EXPECT_FALSE (editor.windowKnob.isVisible());
    ASSERT_TRUE (editor.lengthKnob.isVisible());
    EXPECT_EQ (editor.lengthKnob.caption.getText(), "SYNC");
    EXPECT_EQ (editor.lengthKnob.valueLabel.getText(), "1 bar");

    for (auto [index, text] : { std::pair { 0, "1/4 beat" }, std::pair { 1, "1/2 beat" }, std::pair { 3, "2 beats" }, std::pair { 7, "8 bars" } })
    {
        editor.lengthKnob.slider.setValue (index, juce::sendNotificationSync);
        EXPECT_EQ (processor->syncLength->getIndex(), index);
        EXPECT_EQ (editor.lengthKnob.valueLabel.getText(), juce::String (text));
    }

    editor.mouseDown (pressAt (editor.lengthKnob.caption, { 5, 5 }));
    EXPECT_FALSE (processor->sync->get());
    display.timerCallback();
    EXPECT_TRUE (editor.windowKnob.isVisible());
    EXPECT_FALSE (editor.lengthKnob.isVisible());
    editor.mouseDown (pressAt (editor.windowKnob.caption, { 5, 5 }));
    EXPECT_TRUE (processor->sync->get());
}

// The editor as a host runs it: processBlock on a thread of its own, a transport rolling, the
// clipper and its oversampling switched, then the input behind the output in mid and side lanes,
// zoomed in, while the message thread ticks the display, the strips
// and the lamp and paints the window (at scale 1 and 2). What they share goes through atomics
// only (a ThreadSanitizer build of this test checks that); here: the page follows the song and
// shows the signal.
TEST_F (SyncDisplayTests, TheEditorTicksAndPaintsWhileAudioRunsOnItsOwnThread)
{
    RollingTransport transport (*processor);
    processor->setPlayHead (&transport);
    *processor->syncLength = MusicalLength::oneBeat;
    RiriduvazEditor editor (*processor);
    editor.clock.stopTimer();
    editor.envelopeDisplay.stopTimer();

    AudioThread audio (*processor, [] (int n, int i, int ch) { return 1.2f * std::sin (0.01f * (float) (n * 256 + i) + (float) ch); });

    for (int tick = 0; tick < 60; ++tick)
    {
        if (tick == 20)
            *processor->clipEnabled = true;
        if (tick == 30)
            *processor->oversampling = 2;
        if (tick == 40)
        {
            *processor->scopeInput = true;
            *processor->scopeLanes = (int) ScopeScale::Lanes::midSide;
            *processor->scopeZoom = 4.0f;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        editor.clock.tick();
        editor.envelopeDisplay.timerCallback();
        renderComponent (editor, tick % 2 == 0 ? 1.0f : 2.0f);
    }

    audio.stop();
    processor->setPlayHead (nullptr);

    EXPECT_TRUE (editor.envelopeDisplay.page.isSynced());
    const auto& shown = editor.envelopeDisplay.page.shown;
    float largest = 0.0f;
    for (int j = 0; j < shown.size(); ++j)
        largest = juce::jmax (largest, shown.maxLeft[(size_t) j]);
    EXPECT_GT (largest, 0.5f); // the signal is on the page
    // The clipper's input, read from its rings while they were written, differs from its output.
    EXPECT_TRUE (editor.envelopeDisplay.page.view().input);
    EXPECT_TRUE (editor.envelopeDisplay.page.inputDiffers());
}

// The same with the trigger, the stereo field, the loudness paused and let go by hand and the
// output passed and then not, all switched while the audio thread runs (for the
// ThreadSanitizer build): triggered pages of the tone, then its field.
TEST_F (SyncDisplayTests, TheTriggerTheFieldAndThePauseWhileAudioRunsOnItsOwnThread)
{
    RiriduvazEditor editor (*processor);
    editor.clock.stopTimer();
    editor.envelopeDisplay.stopTimer();
    editor.fieldView.stopTimer();
    *processor->trigger = true;
    *processor->window = 100.0f;

    AudioThread audio (*processor, [] (int n, int i, int ch) { return 0.8f * std::sin (0.03f * (float) (n * 256 + i) + 0.5f * (float) ch); });

    bool triggered = false;
    for (int tick = 0; tick < 60; ++tick)
    {
        if (tick == 10)
            *processor->loudnessPaused = true;
        if (tick == 20)
            *processor->loudnessPaused = false;
        if (tick == 25)
            processor->setOutputPassed (! processor->isOutputPassed());
        if (tick == 30)
            *processor->stereoField = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        editor.clock.tick();
        if (tick < 30)
        {
            editor.envelopeDisplay.timerCallback();
            triggered = triggered || editor.envelopeDisplay.page.isTriggered();
        }
        else
        {
            editor.fieldView.tick();
        }
        renderComponent (editor, tick % 2 == 0 ? 1.0f : 2.0f);
    }

    audio.stop();

    EXPECT_TRUE (triggered);
    EXPECT_TRUE (editor.fieldView.isVisible());
    // Two phases of one tone half a radian apart: correlation cos 0.5, balance 0.
    EXPECT_NEAR (editor.fieldView.correlation(), std::cos (0.5), 0.02);
    EXPECT_NEAR (editor.fieldView.balance(), 0.0, 0.02);
}
