/*
 * Feeds extreme samples, meter readings and sample rates to the processor and checks that its
 * output, the values held by the editor components and some drawn pixels stay sensible. The
 * fixture owns the processor; Views builds three components on it and stops their timers, so fresh
 * audio reaches them when a test ticks by hand. The order matters: prepare the processor, set its
 * parameters, build the views, record, tick, then paint or inspect. The longest test also follows
 * each bad run with a steady signal, to show that nothing bad lingers in the processor, the page
 * or the meter.
 */
#include "editor/ClipperPanel.h"
#include "display/LevelColours.h"
#include "editor/EnvelopeDisplay.h"
#include "editor/QrlLookAndFeel.h"
#include "processor/Clipper.h"
#include "processor/HistoryReader.h"
#include "support/EditorTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// What a broken upstream plug-in or a feedback blow-up hands over, through the processor in
// every mode with the clipper on and off, then into the display, the meter and the lamp.
namespace
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    // Finite, so it passes an isfinite check, yet doubling or squaring it overflows to infinity.
    constexpr float huge = std::numeric_limits<float>::max();
    constexpr int blockSize = 512;
    // Four blocks of 512 make 2048 samples, less than the 4410 of one page, so the whole bad run
    // fits on a single page.
    constexpr int blocks = 4;

    struct Hostile
    {
        const char* name;
        std::function<float (int)> left, right; // sample i of the run
        // True when a sample has magnitude 1 or more, infinities included; NaN and the 0.3 tone do
        // not count.
        bool reachesClipLevel;                  // with the clipper off
    };

    float tone (int i) { return 0.3f * std::sin (0.05f * (float) i); }

    // The spikes sit at different samples in the two channels of some rows, and the +inf row puts
    // one in each of the first two blocks (100 and 700). In the nan row every seventh left sample
    // is bad, so a column about 8.8 samples wide still holds valid ones; the all nan row leaves
    // none.
    const Hostile hostileInputs[] {
        { "+inf",      [] (int i) { return i == 100 ? inf : tone (i); },   [] (int i) { return i == 700 ? inf : tone (i); },   true },
        { "-inf",      [] (int i) { return i == 100 ? -inf : tone (i); },  [] (int i) { return tone (i); },                    true },
        { "nan",       [] (int i) { return i % 7 == 0 ? notANumber : tone (i); }, [] (int i) { return i == 5 ? notANumber : tone (i); },     false },
        { "all nan",   [] (int) { return notANumber; },                           [] (int) { return notANumber; },                           false },
        { "+max",      [] (int i) { return i == 300 ? huge : tone (i); },  [] (int i) { return i == 301 ? huge : tone (i); },  true },
        { "-max",      [] (int i) { return i == 300 ? -huge : tone (i); }, [] (int i) { return i == 300 ? -huge : tone (i); }, true },
        { "denormals", [] (int i) { return (i % 2 ? 1.0e-40f : -1.0e-42f); }, [] (int) { return std::numeric_limits<float>::denorm_min(); }, false },
        { "nyquist",   [] (int i) { return i % 2 ? 1.0f : -1.0f; },        [] (int i) { return i % 2 ? -1.0f : 1.0f; },        true },
    };

    bool finite (const std::vector<float>& v)
    {
        // NaN and both infinities fail; an empty vector passes.
        return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); });
    }

    class HostileInputTests : public ::testing::Test
    {
    protected:
        std::unique_ptr<RiriduvazAudioProcessor> processor = std::make_unique<RiriduvazAudioProcessor>();
        QrlLookAndFeel lookAndFeel;
        juce::MidiBuffer midi;
        int recorded = 0;

        // The editor's three polling components at their default sizes, ticked by hand.
        struct Views
        {
            EnvelopeDisplay display;
            ClipperPanel panel;
            ClipLed lamp;

            explicit Views (RiriduvazAudioProcessor& p) : display (p), panel (p), lamp (p)
            {
                // The list's type is spelled out because the three addresses have different class
                // types, from which no common pointer type could be deduced.
                for (juce::Timer* t : std::initializer_list<juce::Timer*> { &display, &panel, &lamp })
                    t->stopTimer();
                display.setSize (591, 310);
                panel.setSize (680, 46);
                lamp.setSize (12, 12);
                // This first tick comes after the sizes are set and before the test records
                // anything through these views.
                tick();
            }

            void tick()
            {
                display.timerCallback();
                panel.timerCallback();
                lamp.timerCallback();
            }

            void paintAll()
            {
                // The images are dropped: what counts here is that the paint code runs to its end
                // on whatever values the tick left behind.
                renderComponent (display);
                renderComponent (panel);
                renderComponent (lamp);
            }

            bool allFinite() const
            {
                // Both sets of columns are checked, those on show and those in page.columns, so a
                // bad value in either one is caught.
                for (auto* v : { &display.page.shown.minLeft, &display.page.shown.maxLeft, &display.page.shown.minRight, &display.page.shown.maxRight,
                                 &display.page.shown.peakLeft, &display.page.shown.peakRight, &display.page.columns.minLeft, &display.page.columns.maxLeft,
                                 &display.page.columns.peakLeft, &display.page.columns.minRight, &display.page.columns.maxRight, &display.page.columns.peakRight })
                    if (! finite (*v))
                        return false;
                return std::isfinite (panel.displayedReductionDb);
            }
        };

        // Sample numbers restart at 0 on each call, whatever was recorded before. The count must
        // be a multiple of blockSize, since whole blocks are always processed, and the optional
        // buffers need room for that many samples in two channels.
        void record (const std::function<float (int)>& left, const std::function<float (int)>& right, int count,
                     juce::AudioBuffer<float>* processed = nullptr, juce::AudioBuffer<float>* original = nullptr)
        {
            for (int done = 0; done < count; done += blockSize)
            {
                juce::AudioBuffer<float> buffer (2, blockSize);
                for (int i = 0; i < blockSize; ++i)
                {
                    buffer.setSample (0, i, left (done + i));
                    buffer.setSample (1, i, right (done + i));
                }
                // The input is copied first because processBlock writes its result into the same
                // buffer.
                if (original != nullptr)
                    for (int c = 0; c < 2; ++c)
                        original->copyFrom (c, done, buffer, c, 0, blockSize);
                processor->processBlock (buffer, midi);
                if (processed != nullptr)
                    for (int c = 0; c < 2; ++c)
                        processed->copyFrom (c, done, buffer, c, 0, blockSize);
            }
            recorded += count;
        }
    };
}

TEST_F (HostileInputTests, EveryModeOnAndOffThenAGoodSignalShowsAgain)
{
    for (const auto& input : hostileInputs)
        for (int mode = -1; mode < numClipModes; ++mode) // -1: the clipper off
        {
            const auto where = std::string (input.name) + (mode < 0 ? " off" : " mode " + std::to_string (mode));
            // A new processor for each input and mode, so no filter state, history or reading from
            // one case can colour the next. The previous pass's views, local to the loop body, are
            // already gone when the old processor is destroyed.
            processor = std::make_unique<RiriduvazAudioProcessor>();
            processor->prepareToPlay (44100.0, blockSize);
            *processor->window = 100.0f; // a page of 4,410 samples
            *processor->clipMode = juce::jmax (0, mode);
            *processor->clipColor = 1.0f;
            *processor->clipEnabled = mode >= 0;
            Views views (*processor);

            const auto settings = makeClipSettings (true, (float) juce::jmax (0, mode), processor->clipThresh->get(), 1.0f);
            // The loudest output allowed is the threshold gain times the make-up gain, with 0.01
            // percent of slack for float rounding.
            const float ceiling = settings.thresholdGain * settings.makeUpGain * 1.0001f;
            juce::AudioBuffer<float> processed (2, blocks * blockSize), original (2, blocks * blockSize);

            record (input.left, input.right, blocks * blockSize, &processed, &original);
            views.tick();
            views.paintAll();

            const float reduction = processor->clipReductionDb.load();
            EXPECT_TRUE (std::isfinite (reduction)) << where;
            EXPECT_LE (reduction, 0.0f) << where;

            for (int c = 0; c < 2; ++c)
            {
                // Bytes are compared because NaN never equals itself, so a comparison of float
                // values would fail on samples passed through untouched.
                if (mode < 0)
                {
                    // Off: bit for bit, NaN included.
                    EXPECT_EQ (std::memcmp (processed.getReadPointer (c), original.getReadPointer (c),
                                            sizeof (float) * (size_t) processed.getNumSamples()), 0) << where;
                    continue;
                }

                for (int i = 0; i < processed.getNumSamples(); ++i)
                {
                    const float out = processed.getSample (c, i);
                    ASSERT_TRUE (std::isfinite (out)) << where << " channel " << c << " sample " << i;
                    ASSERT_LE (std::abs (out), ceiling) << where << " channel " << c << " sample " << i;
                    // With the clipper on, a NaN sample must come out as exact silence, not as a
                    // held or neighbouring value.
                    if (std::isnan (original.getSample (c, i)))
                    {
                        ASSERT_EQ (out, 0.0f) << where << " channel " << c << " sample " << i;
                    }
                }
            }

            EXPECT_TRUE (views.allFinite()) << where;
            if (mode < 0)
            {
                // The flag describes the raw input, so it is compared with the lamp only when the
                // clipper leaves the samples alone.
                EXPECT_EQ (views.lamp.lit, input.reachesClipLevel) << where;
            }

            // Samples past full scale reach the plot limit and colour it hot; a column with no
            // valid sample shows silence.
            const auto& display = views.display;
            if (mode < 0 && std::string (input.name) == "+inf")
            {
                // 4410 samples over 500 columns is 8.82 each, and 100 / 8.82 = 11.3, so the spike
                // falls in column 11, which spans samples 97.02 to 105.84.
                const auto column = (size_t) (100.0f / (4410.0f / 500.0f));
                EXPECT_EQ (display.page.shown.maxLeft[column], HistoryReader::largestMagnitude) << where;
                EXPECT_EQ (LevelColours::levelColour (juce::Colour (0xff0099ff), display.page.shown.peakLeft[column]),
                           juce::Colour (0xffff1010));
                const auto image = renderComponent (views.display);
                saveForInspection (image, "display-infinity");
                const auto area = PagePainter::plotArea (591.0f, 310.0f);
                // 500 columns have 499 gaps between them, so column 0 lands on the left edge and
                // column 499 on the right.
                const int x = juce::roundToInt (area.getX() + (float) column * area.getWidth() / 499.0f);
                // Red over green, near the top of the plot where the spike ends.
                int reddest = -255;
                // The strongest red in a patch 3 pixels wide and 7 high is taken, so rounding or
                // smoothing of the thin spike cannot make the check miss. The patch's middle lies
                // 0.46 of the height above the centre, 4 percent below the top edge.
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -3; dy <= 3; ++dy)
                    {
                        const auto p = image.getPixelAt (x + dx, (int) (area.getCentreY() - 0.46f * area.getHeight()) + dy);
                        reddest = juce::jmax (reddest, (int) p.getRed() - (int) p.getGreen());
                    }
                EXPECT_GT (reddest, 40) << where;
            }
            if (mode < 0 && std::string (input.name) == "all nan")
            {
                // Column 10 spans samples 88.2 to 97.02, well inside the 2048 recorded, so its
                // zeros come from NaN input and not from an unwritten stretch.
                EXPECT_EQ (display.page.columns.maxLeft[10], 0.0f) << where;
                EXPECT_EQ (display.page.columns.minRight[10], 0.0f) << where;
                EXPECT_EQ (display.page.shown.peakLeft[10], 0.0f) << where;
            }

            // A good signal afterwards: two pages of a steady 0.5 with the clipper off.
            *processor->clipEnabled = false;
            auto steady = [] (int) { return 0.5f; };
            for (int k = 0; k < 8; ++k)
            {
                // Each step of 1024 samples is shorter than a page, so the display is ticked
                // several times within every page.
                record (steady, steady, 1024);
                views.tick();
            }
            views.paintAll();
            EXPECT_TRUE (views.allFinite()) << where;
            // The page on show lies wholly in the steady stretch once it has moved on twice.
            const int fill = HistoryReader::distance (display.page.pageStart, processor->history.writeIndex.load());
            ASSERT_LT (fill, 4410) << where;
            // Only columns filled to their right edge are checked. With pages counted from sample
            // 0, 10240 samples put the third page at 8820 and fill at 1420; column 159 ends at
            // 1411.2 and is the last one tested.
            for (int j = 0; j < 500 && (float) (j + 1) * (4410.0f / 500.0f) <= (float) fill; ++j)
            {
                ASSERT_EQ (display.page.shown.maxLeft[(size_t) j], 0.5f) << where << " column " << j;
                ASSERT_EQ (display.page.shown.minRight[(size_t) j], 0.5f) << where << " column " << j;
            }
            // The readout moves over several callbacks, so it is given 40 without new audio before
            // it is read.
            for (int k = 0; k < 40; ++k)
                views.panel.timerCallback();
            EXPECT_GT (views.panel.displayedReductionDb, -0.2f) << where; // back to the clean readout
        }
}

TEST_F (HostileInputTests, MeterRecoversFromAnythingPublished)
{
    ClipperPanel panel (*processor);
    panel.stopTimer();
    panel.setSize (680, 46);

    // One panel serves all three values, so damage left by the first would show in the later
    // rounds too.
    for (float bad : { -inf, inf, notANumber })
    {
        // An ordinary reading goes in first, so the bad one arrives while the panel holds a real
        // value.
        processor->clipReductionHold.publish (-6.0f);
        panel.timerCallback();
        processor->clipReductionHold.publish (bad);
        panel.timerCallback();
        EXPECT_TRUE (std::isfinite (panel.displayedReductionDb)) << bad;
        renderComponent (panel);
    }

    // NaN survives any further arithmetic, so settling within 0.001 dB of -6 after 60 callbacks
    // shows that none was kept in the panel's state.
    processor->clipReductionHold.publish (-6.0f);
    for (int i = 0; i < 60; ++i)
        panel.timerCallback();
    EXPECT_NEAR (panel.displayedReductionDb, -6.0f, 1e-3f);
}

TEST_F (HostileInputTests, BadSampleRatesReadAsTheFallback)
{
    struct Case { double rate; int pageLength; bool fallback; };
    // Zero, negative, NaN and infinite rates are read as 44100, where 100 ms is 4410 samples. The
    // rate 1.0e300 is finite and positive, so it is kept as it is, and the page length is capped
    // instead.
    for (const auto& c : { Case { 0.0, 4410, true }, Case { -48000.0, 4410, true },
                           Case { std::numeric_limits<double>::quiet_NaN(), 4410, true },
                           Case { std::numeric_limits<double>::infinity(), 4410, true },
                           Case { 1.0e300, SweepPage::maxPageLength, false } })
    {
        const double rate = c.rate;
        processor->prepareToPlay (rate, blockSize);
        *processor->window = 100.0f;
        Views views (*processor);
        // The single full-scale sample at 40 is there to light the lamp; the rest, at 0.1, lie far
        // below clip level.
        record ([] (int i) { return i == 40 ? 1.0f : 0.1f; }, [] (int) { return 0.1f; }, blockSize);
        views.tick();
        views.paintAll();

        EXPECT_EQ (views.display.page.pageLength, c.pageLength) << rate;
        // The expected value is chosen by the flag, because a NaN rate could never compare equal
        // to itself.
        EXPECT_DOUBLE_EQ (HistoryReader (processor->history).sampleRate(), c.fallback ? 44100.0 : rate) << rate;
        EXPECT_TRUE (views.lamp.lit) << rate;
        EXPECT_TRUE (views.allFinite()) << rate;
    }
}
