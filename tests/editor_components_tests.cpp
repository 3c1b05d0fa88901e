/*
 * Exercises the editor's clipper panel, clip lamp, title bar, shared tick and about overlay
 * without waiting on real timers. Most tests stop a component's timer, change parameters or push
 * blocks through the processor, then call timerCallback by hand and look at members, rendered
 * pixels or repaint counts. Audio reaches the panel meter and the lamp through state the processor
 * keeps, so the order of block and tick decides what a test proves. The tick tests use bare
 * counting views and a stepped clock instead of a processor.
 */
#include "editor/AboutOverlay.h"
#include "editor/ClipperPanel.h"
#include "editor/EditorTick.h"
#include "editor/QrlLookAndFeel.h"
#include "editor/TitleBar.h"
#include "support/EditorTestSupport.h"
#include "support/ProcessorFixture.h"

#include <cmath>

namespace
{
    // The two aliases below give the lamp and title bar tests suite names of their own while they
    // share this fixture. GoogleTest builds a new fixture for each test, so no processor state
    // carries over from one to the next.
    class PanelTests : public ProcessorFixture
    {
    protected:
        QrlLookAndFeel lookAndFeel;
        juce::MidiBuffer midi;

        // Records n samples of silence with one value at the given offset.
        void recordWithSample (int n, int offset, float value)
        {
            // Both channels are cleared, but the value goes into the left one only, so a lamp that
            // lights from it has found the clip in a single channel.
            juce::AudioBuffer<float> buffer (2, n);
            buffer.clear();
            // A negative offset leaves the whole block silent. The hold tests use that to let time
            // pass without a clip, and the value is then ignored.
            if (offset >= 0)
                buffer.setSample (0, offset, value);
            processor->processBlock (buffer, midi);
        }
    };

    using LampTests = PanelTests;
    using TitleBarTests = PanelTests;
}

//==============================================================================
TEST_F (PanelTests, LayoutAt680x46)
{
    ClipperPanel panel (*processor);
    panel.setSize (680, 46);

    // The parts run left to right with small gaps: the switch ends at 51, the meter covers 55 to
    // 109, the selector 117 to 157, true peak 161 to 222 and delta 225 to 248.
    EXPECT_EQ (panel.switchBounds, juce::Rectangle<int> (4, 13, 47, 20));
    EXPECT_EQ (panel.meterBounds(), juce::Rectangle<int> (55, 15, 54, 16));
    EXPECT_EQ (panel.oversamplingBounds, juce::Rectangle<int> (117, 13, 40, 20));
    EXPECT_EQ (panel.truePeakBounds, juce::Rectangle<int> (161, 13, 61, 20));
    EXPECT_EQ (panel.deltaBounds, juce::Rectangle<int> (225, 13, 23, 20));
    // The modes repeat every 85 pixels and are 82 wide, which leaves 3 between neighbours. The
    // last ends at 596 + 82 = 678, 2 short of the panel's edge.
    const int xs[] { 256, 341, 426, 511, 596 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (panel.modeBounds[(size_t) i], juce::Rectangle<int> (xs[i], 13, 82, 20)) << i;

    // -1: the switch, 0..4: a mode, 5: nothing, 6: oversampling, 7: true peak, 8: delta
    struct Case { juce::Point<int> p; int target; };
    // A rectangle includes its left and top edges but not its right and bottom ones. So (677, 32)
    // is still in the last mode, while x = 678 is in nothing. The points at 158, 223, 250 and 339
    // fall in the gaps, and (60, 20) is on the meter, which is no target.
    for (const auto& c : { Case { { 30, 20 }, -1 }, Case { { 120, 20 }, 6 }, Case { { 170, 20 }, 7 }, Case { { 230, 20 }, 8 },
                           Case { { 260, 20 }, 0 }, Case { { 60, 20 }, 5 }, Case { { 158, 20 }, 5 }, Case { { 223, 20 }, 5 },
                           Case { { 250, 20 }, 5 }, Case { { 339, 20 }, 5 }, Case { { 596, 13 }, 4 }, Case { { 677, 32 }, 4 },
                           Case { { 678, 20 }, 5 }, Case { { 679, 32 }, 5 } })
    {
        int found = panel.switchBounds.contains (c.p) ? -1 : (panel.oversamplingBounds.contains (c.p) ? 6 : 5);
        if (panel.truePeakBounds.contains (c.p))
            found = 7;
        if (panel.deltaBounds.contains (c.p))
            found = 8;
        // Modes are tried only while nothing else was hit, so an overlap with a mode would not
        // hide a hit on one of the switches.
        for (int i = 0; i < 5 && found == 5; ++i)
            if (panel.modeBounds[(size_t) i].contains (c.p))
                found = i;
        EXPECT_EQ (found, c.target) << c.p.toString();
    }
}

// From the smallest editor to a wide one: every control inside the strip, none on another,
// and the selector's text whole at both scales.
TEST_F (PanelTests, OversamplingSelectorFitsAtEverySize)
{
    *processor->oversampling = 4; // the longest text, "OS 16x"

    // The sizes cover a strip that is both narrow and low, the usual one, and one where only the
    // width grows.
    for (const auto& [w, h] : { std::pair { 400, 28 }, std::pair { 680, 46 }, std::pair { 1600, 46 } })
    {
        ClipperPanel panel (*processor);
        panel.setSize (w, h);
        const auto where = juce::String (w) + " x " + juce::String (h);

        std::vector<juce::Rectangle<int>> parts { panel.switchBounds, panel.meterBounds(), panel.oversamplingBounds,
                                                  panel.truePeakBounds, panel.deltaBounds };
        parts.insert (parts.end(), panel.modeBounds.begin(), panel.modeBounds.end());
        for (size_t i = 0; i < parts.size(); ++i)
        {
            EXPECT_TRUE (panel.getLocalBounds().contains (parts[i])) << where << ": part " << i;
            // Starting at i + 1 compares each pair once and never a part with itself. Parts that
            // merely touch do not intersect.
            for (size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE (parts[i].intersects (parts[j])) << where << ": parts " << i << " and " << j;
        }

        // The font height follows the selector's height between 6 and 10: a box 20 high gives 0.44
        // * 20 = 8.8. If the panel draws its text at another size, this formula has to follow or
        // the width check means nothing.
        const auto font = makeIcelandFont (juce::jlimit (6.0f, 10.0f, 0.44f * (float) panel.oversamplingBounds.getHeight()));
        // The 4 pixels taken off leave a margin of 2 on each side of the text.
        EXPECT_LE (juce::GlyphArrangement::getStringWidth (font, panel.oversamplingText()), (float) panel.oversamplingBounds.getWidth() - 4.0f)
            << where;

        for (float scale : { 1.0f, 2.0f })
        {
            const auto image = renderComponent (panel, scale);
            saveForInspection (image, "panel-oversampling-" + where.removeCharacters (" ") + "-x" + juce::String ((int) scale));
            // The accent text of an active factor tints some of the selector's pixels.
            int bright = 0;
            // The image is rendered at the scale, so the panel's bounds have to be scaled too
            // before they can index its pixels.
            const auto box = (panel.oversamplingBounds.toFloat() * scale).toNearestInt();
            for (int y = box.getY(); y < box.getBottom(); ++y)
                for (int x = box.getX(); x < box.getRight(); ++x)
                {
                    const auto c = image.getPixelAt (x, y);
                    // Asking for green well above red leaves out white and grey pixels, whose
                    // channels are nearly equal, so plain text does not count.
                    bright += c.getGreen() > 100 && c.getGreen() > c.getRed() + 60 ? 1 : 0;
                }
            // The limit grows with the pixel area: 3 at scale 1 and 12 at scale 2.
            EXPECT_GT (bright, 3 * (int) (scale * scale)) << where << " at scale " << scale;
        }
    }
}

// The ceiling's switch names the level it holds where it has room, in dBTP as the loudness strip's
// true peak reads; both switches light in the accent when on, at both scales.
TEST_F (PanelTests, TruePeakAndDeltaSwitches)
{
    *processor->clipThresh = -6.0f;

    for (const auto& [w, h] : { std::pair { 400, 28 }, std::pair { 680, 46 } })
    {
        ClipperPanel panel (*processor);
        panel.setSize (w, h);
        const auto where = juce::String (w) + " x " + juce::String (h);

        *processor->truePeak = false;
        EXPECT_EQ (panel.truePeakText(), "TP") << where;
        *processor->truePeak = true;
        const auto text = panel.truePeakText();
        // The wide panel has room for the level, and a threshold of -6 reads as -5.5 there, so the
        // text is not the raw parameter. The narrow panel is held only to the "TP" prefix and to
        // fitting its box.
        if (w == 680)
            EXPECT_EQ (text, "TP -5.5 dBTP");
        EXPECT_TRUE (text.startsWith ("TP")) << where;
        const auto font = makeIcelandFont (juce::jlimit (6.0f, 10.0f, 0.44f * (float) panel.truePeakBounds.getHeight()));
        EXPECT_LE (juce::GlyphArrangement::getStringWidth (font, text), (float) panel.truePeakBounds.getWidth() - 4.0f) << where;

        for (float scale : { 1.0f, 2.0f })
        {
            // Each call renders the panel anew, so the count reflects the parameter values set
            // just before it.
            auto accentPixels = [&] (juce::Rectangle<int> bounds)
            {
                const auto image = renderComponent (panel, scale);
                int bright = 0;
                const auto box = (bounds.toFloat() * scale).toNearestInt();
                for (int y = box.getY(); y < box.getBottom(); ++y)
                    for (int x = box.getX(); x < box.getRight(); ++x)
                    {
                        const auto c = image.getPixelAt (x, y);
                        // Stricter limits than in the selector's test, so that only strongly lit
                        // accent pixels count and dim ones do not.
                        bright += c.getGreen() > 150 && c.getGreen() > c.getRed() + 100 ? 1 : 0;
                    }
                return bright;
            };

            *processor->truePeak = false;
            *processor->delta = false;
            // Both switches are counted while off first, because an unlit one may already hold
            // some accent pixels. The checks below are on the increase, not on the total.
            const int truePeakOff = accentPixels (panel.truePeakBounds), deltaOff = accentPixels (panel.deltaBounds);
            *processor->truePeak = true;
            *processor->delta = true;
            const int truePeakOn = accentPixels (panel.truePeakBounds), deltaOn = accentPixels (panel.deltaBounds);
            saveForInspection (renderComponent (panel, scale), "panel-ceiling-" + where.removeCharacters (" ") + "-x" + juce::String ((int) scale));

            EXPECT_GT (truePeakOn, truePeakOff + 4 * (int) (scale * scale)) << where << " at scale " << scale;
            EXPECT_GT (deltaOn, deltaOff + 4 * (int) (scale * scale)) << where << " at scale " << scale << ": the triangle lights";
        }
    }
}

TEST_F (PanelTests, OversamplingMenuAndChoice)
{
    ClipperPanel panel (*processor);
    panel.setSize (680, 46);
    // The menu turns latency into milliseconds, so the sample rate must be known before the menu
    // is made.
    processor->prepareToPlay (48000.0, 512);
    EXPECT_EQ (panel.oversamplingText(), "OS 1x");

    const auto menu = panel.makeOversamplingMenu();
    juce::StringArray items;
    // Entries without a positive id cannot be chosen, so they are skipped. The tick is folded into
    // the text as " *", which lets one string comparison check both.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID > 0)
            items.add (it.getItem().text + (it.getItem().isTicked ? " *" : ""));
    ASSERT_EQ (items.size(), 5);
    EXPECT_EQ (items[0], "1x  (no latency) *");
    // Milliseconds are 1000 * samples / rate, to two places: at 48 kHz a latency of 48 samples
    // would read 1.00 ms.
    EXPECT_EQ (items[3], "8x  (" + juce::String (Oversampler::latencyFor (3)) + " samples, "
                             + juce::String (1000.0 * Oversampler::latencyFor (3) / 48000.0, 2) + " ms)");

    // Attached only now, so the preparation above is not counted and the choice below accounts for
    // each notification.
    NotificationCounter counter (*processor);
    panel.chooseOversampling (3);
    EXPECT_EQ (processor->oversampling->getIndex(), 3);
    // No block runs between the choice and this check: the processor must report the new latency
    // by the time chooseOversampling returns.
    EXPECT_EQ (processor->getLatencySamples(), Oversampler::latencyFor (3));
    EXPECT_EQ (counter.perParameter[6], 1);
    EXPECT_EQ (panel.oversamplingText(), "OS 8x");

    panel.chooseOversampling (3); // the same choice again tells the host nothing
    EXPECT_EQ (counter.perParameter[6], 1);
}

TEST_F (PanelTests, MeterSmoothingAndColours)
{
    ClipperPanel panel (*processor);
    // With the timer stopped, the meter moves only when the test calls timerCallback, which makes
    // the number of steps exact.
    panel.stopTimer();
    panel.setSize (680, 46);
    // A peak meter: down to a reduction at once, back a quarter of the way each tick.
    processor->clipReductionHold.publish (-6.0f);
    panel.timerCallback();
    EXPECT_FLOAT_EQ (panel.displayedReductionDb, -6.0f);
    // Published once for all twelve ticks: without a newer value the meter keeps heading for the
    // last one it read.
    processor->clipReductionHold.publish (0.0f);
    for (int n = 1; n <= 12; ++n)
    {
        panel.timerCallback();
        // Each tick leaves three quarters of the distance to zero: -4.5 after the first, -3.375
        // after the second.
        EXPECT_NEAR (panel.displayedReductionDb, -6.0f * std::pow (0.75f, (float) n), 1e-4f) << n;
    }

    const juce::Colour green (0xff00cc88), orange (0xffff8800), red (0xffff2020);
    EXPECT_EQ (ClipperPanel::meterColour (0.1f), green);
    // A quarter of the scale is still pure green, so the blend towards orange starts no earlier
    // than here.
    EXPECT_EQ (ClipperPanel::meterColour (0.25f), green);
    const auto half = ClipperPanel::meterColour (0.5f); // orange, a sixth of the way to green
    const auto expectedHalf = orange.interpolatedWith (green, 1.0f / 6.0f);
    // One step of tolerance per channel, since the blend is rounded to whole colour values and may
    // be reached by a different sum.
    EXPECT_NEAR (half.getRed(), expectedHalf.getRed(), 1);
    EXPECT_NEAR (half.getGreen(), expectedHalf.getGreen(), 1);
    EXPECT_NEAR (half.getBlue(), expectedHalf.getBlue(), 1);
    EXPECT_EQ (ClipperPanel::meterColour (1.0f), red);

    // A full meter draws a red bar; the readout decays back when the clipper rests.
    panel.displayedReductionDb = -12.0f;
    const auto full = renderComponent (panel);
    saveForInspection (full, "panel-full-meter");
    // The meter covers x 55 to 109 and y 15 to 31, so this point lies 5 pixels in from its left
    // edge at mid height.
    const auto bar = full.getPixelAt (60, 23);
    EXPECT_GT (bar.getRed(), 180);
    EXPECT_LT (bar.getGreen(), 80);

    processor->clipReductionHold.publish (0.0f);
    panel.timerCallback();
    // A quarter of the way from -12 to 0 in one tick: -12 * 0.75 = -9.
    EXPECT_FLOAT_EQ (panel.displayedReductionDb, -9.0f);
}

TEST_F (PanelTests, MeterShowsTheDeepestBlockSinceItsLastTick)
{
    // Clipped drums: a hit, then quieter blocks under the threshold, all between two ticks. The
    // meter moves towards the hit's reduction, whichever block came last.
    ClipperPanel panel (*processor);
    panel.stopTimer();
    *processor->clipEnabled = true;
    *processor->clipMode = 4; // HARD
    *processor->clipThresh = -12.0f;
    // Runs one block with a peak in both channels and returns the reduction of that block alone,
    // not the deepest one held for the meter. The later 0.1 is about -20 dB, below the -12 dB
    // threshold, so only the peak can be clipped.
    const auto block = [this] (float peak)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        buffer.setSample (0, 100, peak);
        buffer.setSample (1, 100, peak);
        buffer.setSample (0, 300, 0.1f); // under the threshold
        buffer.setSample (1, 300, 0.1f);
        processor->processBlock (buffer, midi);
        return processor->clipReductionDb.load();
    };
    const float hit = block (1.0f);
    ASSERT_LT (hit, -6.0f);
    // The quiet block runs after the hit and reports almost no reduction. A meter that read only
    // the latest block would therefore stay near zero at the tick below.
    ASSERT_GT (block (0.1f), -0.5f);
    panel.timerCallback();
    EXPECT_NEAR (panel.displayedReductionDb, hit, 0.01f);

    // No block between two ticks: the meter stays with the last it saw; a quiet block lets it
    // back.
    panel.timerCallback();
    EXPECT_NEAR (panel.displayedReductionDb, hit, 0.01f);
    const float quiet = block (0.1f);
    panel.timerCallback();
    // The earlier tick used up the held hit, so now the quiet block alone is the target. With a
    // hit of -12 and a quiet block at 0 the meter would stand at -9.
    EXPECT_NEAR (panel.displayedReductionDb, hit + 0.25f * (quiet - hit), 0.01f);
}

TEST_F (PanelTests, MeterIsLabelledWithItsScale)
{
    // "GR" and the figures of its scale over the meter, marks of every 3 dB in it: an empty
    // meter shows them too.
    ClipperPanel panel (*processor);
    // The panel only refers to the look-and-feel and does not own it, so the end of the test
    // detaches it again.
    panel.setLookAndFeel (&lookAndFeel);
    for (const int width : { 680, 1600 })
    {
        panel.setSize (width, 46);
        const auto image = renderComponent (panel);
        const auto meter = panel.meterBounds();
        // A point near the panel's top edge, above the strip that holds the labels, serves as the
        // plain background the text is compared with.
        const auto background = image.getPixelAt (meter.getCentreX(), 2);
        const auto drawnIn = [&] (juce::Rectangle<int> area)
        {
            int n = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    n += brightness (image.getPixelAt (x, y)) > brightness (background) + 60 ? 1 : 0;
            return n;
        };
        // The 10 pixels directly above the meter. Its first quarter must hold "GR" and its last
        // quarter the 12, so each label is checked in its own place.
        const juce::Rectangle<int> over (meter.getX(), meter.getY() - 10, meter.getWidth(), 10);
        EXPECT_GT (drawnIn (over.withWidth (meter.getWidth() / 4)), 4) << "GR at " << width;
        EXPECT_GT (drawnIn (over.withTrimmedLeft (3 * meter.getWidth() / 4)), 4) << "12 at " << width;
        // The scale runs to 12 dB, so its middle is 6 dB. Nothing has been clipped and the meter
        // is empty, so a difference between this column and the one 2 pixels on comes from the
        // mark.
        const int half = meter.getX() + juce::roundToInt (0.5f * (float) meter.getWidth());
        EXPECT_NE (image.getPixelAt (half, meter.getY() + 1), image.getPixelAt (half + 2, meter.getY() + 1)) << "6 dB's mark at " << width;
    }
    panel.setLookAndFeel (nullptr);
}

TEST_F (PanelTests, SwitchAndSelectedModeShow)
{
    ClipperPanel panel (*processor);
    panel.setSize (680, 46);
    *processor->clipMode = 2;

    auto dotColour = [&]
    {
        const auto image = renderComponent (panel);
        // The lamp dot of the switch at (x + 0.22 w, y + h / 2).
        return image.getPixelAt (4 + (int) (0.22f * 47.0f), 13 + 10);
    };

    // The dot is read at 4 + (int) (0.22 * 47) = 14 across and 23 down, first with the switch off
    // and then on, from a fresh render each time.
    const auto off = dotColour();
    *processor->clipEnabled = true;
    const auto on = dotColour();
    EXPECT_LT (off.getGreen(), 60);
    EXPECT_GT (on.getGreen(), 200);

    const auto image = renderComponent (panel);
    saveForInspection (image, "panel-on-asat");
    // The selected button's underline glow near its bottom edge; the others have none.
    const auto selected = image.getPixelAt (panel.modeBounds[2].getX() + 55, 13 + 17);
    // Taken at the same offset inside the neighbouring button, 3 pixels above its bottom edge, so
    // the two pixels differ by the selection and not by their place in a button.
    const auto other = image.getPixelAt (panel.modeBounds[1].getX() + 55, 13 + 17);
    EXPECT_GT (selected.getGreen(), other.getGreen() + 60);
}

//==============================================================================
TEST_F (LampTests, LightsHoldsAndFiresOncePerClip)
{
    ClipLed led (*processor);
    led.stopTimer();
    int starts = 0;
    led.onClipStart = [&] { ++starts; };
    // A tick before any audio, so that the block recorded next counts as new since the previous
    // tick. The other lamp tests begin the same way.
    led.timerCallback();

    recordWithSample (512, 100, 1.0f);
    led.timerCallback();
    EXPECT_TRUE (led.lit);
    EXPECT_EQ (starts, 1);

    // A continuous clip keeps it lit without firing again.
    recordWithSample (512, 10, -1.2f);
    led.timerCallback();
    EXPECT_EQ (starts, 1);

    // The hold counts from the last clip seen, not from the first: 59 silent ticks leave the lamp
    // lit and the 60th, below, puts it out.
    for (int tick = 1; tick <= 59; ++tick)
    {
        recordWithSample (512, -1, 0.0f);
        led.timerCallback();
        ASSERT_TRUE (led.lit) << tick;
    }

    recordWithSample (512, -1, 0.0f);
    led.timerCallback();
    EXPECT_FALSE (led.lit);

    recordWithSample (512, 3, 1.0f);
    led.timerCallback();
    // The lamp had gone dark by itself, so this clip is a new start and fires the callback a
    // second time.
    EXPECT_EQ (starts, 2);
}

TEST_F (LampTests, ExactlyTheClipLevelCounts)
{
    struct Case { float value; bool lights; };
    // The level is 0.999 in either direction, and the value itself counts. 0.9989 is just below
    // it.
    for (const auto& c : { Case { 0.999f, true }, Case { -0.999f, true }, Case { 0.9989f, false } })
    {
        // A new processor for each value, so no earlier clip can light the lamp. The previous lamp
        // went out of scope at the end of its pass, so it never refers to a processor that has
        // been replaced.
        processor = std::make_unique<RiriduvazAudioProcessor>();
        ClipLed led (*processor);
        led.stopTimer();
        led.timerCallback();
        recordWithSample (64, 5, c.value);
        led.timerCallback();
        EXPECT_EQ (led.lit, c.lights) << c.value;
    }
}

TEST_F (LampTests, SeesAClipAnywhereSinceThePreviousTick)
{
    ClipLed led (*processor);
    led.stopTimer();
    led.timerCallback();

    // 1,455 samples between two ticks (33 ms at 44.1 kHz); the clip lies 1,000 before the newest.
    recordWithSample (1455, 455, 1.0f);
    led.timerCallback();
    EXPECT_TRUE (led.lit);
}

// Hosts block the message thread for seconds; every slot recorded meanwhile is still looked at.
TEST_F (LampTests, SeesAClipInTheMiddleOfAStall)
{
    for (double seconds : { 1.5, 20.0 })
    {
        processor = std::make_unique<RiriduvazAudioProcessor>();
        processor->prepareToPlay (48000.0, 512);
        ClipLed led (*processor);
        led.stopTimer();
        led.timerCallback();

        // 1.5 s gives 72000 / 512 = 140 blocks with the clip in block 70; 20 s gives 1875 with the
        // clip in block 937. Only one tick follows them all, as after a blocked message thread.
        const int blocks = (int) (seconds * 48000.0) / 512;
        for (int b = 0; b < blocks; ++b)
            recordWithSample (512, b == blocks / 2 ? 17 : -1, 1.0f);
        led.timerCallback();
        EXPECT_TRUE (led.lit) << seconds;
    }
}

TEST_F (LampTests, PressDarkensUntilTheNextClipWithoutANewStart)
{
    ClipLed led (*processor);
    led.stopTimer();
    led.setSize (12, 12);
    int starts = 0;
    led.onClipStart = [&] { ++starts; };
    led.timerCallback();

    recordWithSample (256, 10, 1.0f);
    led.timerCallback();
    // Rendered before the press, since the press clears the lit state that this image has to show.
    const auto litImage = renderComponent (led);

    led.mouseDown (pressAt (led, { 6, 6 }));
    EXPECT_FALSE (led.lit);
    EXPECT_EQ (led.holdTicks, 0);
    const auto darkImage = renderComponent (led);
    EXPECT_GT (litImage.getPixelAt (6, 6).getRed(), 200);
    EXPECT_LT (darkImage.getPixelAt (6, 6).getRed(), 60);

    recordWithSample (256, 10, 1.0f);
    led.timerCallback();
    EXPECT_TRUE (led.lit);
    // A press darkens the lamp but does not end the run of clipping, so the next clip lights it
    // without a second start. After a full hold of silence it would count as one.
    EXPECT_EQ (starts, 1);
}

TEST_F (LampTests, AfterAPrepareOnlyTheNewestSlotsAreScanned)
{
    ClipLed led (*processor);
    led.stopTimer();
    led.timerCallback();
    // Moves the lamp's reading place well past the start before the processor is prepared again,
    // so the lamp has to notice that the recording was restarted.
    recordWithSample (4096, -1, 0.0f);
    led.timerCallback();

    processor->prepareToPlay (44100.0, 512);
    // Of 600 samples the newest 512 start at 88, so a clip at 50 is passed over.
    juce::AudioBuffer<float> buffer (2, 600);
    buffer.clear();
    buffer.setSample (1, 50, 1.0f); // 550 before the newest: outside the newest 512
    processor->processBlock (buffer, midi);
    led.timerCallback();
    EXPECT_FALSE (led.lit);

    buffer.setSample (1, 50, 0.0f);
    // This block comes after a normal tick, so it is scanned as usual. The old clip is cleared
    // first, which leaves this one in the right channel as the only cause for the lamp to light.
    buffer.setSample (1, 590, 1.0f);
    processor->processBlock (buffer, midi);
    led.timerCallback();
    EXPECT_TRUE (led.lit);
}

//==============================================================================
TEST_F (TitleBarTests, GlitchLimitsAndShapes)
{
    // The title bar keeps a pointer to the overlay, so the overlay is declared first and destroyed
    // last.
    AboutOverlay overlay;
    TitleBar bar (*processor, &overlay);

    // Strengths are held between 0.1 and 1: 0.05 is raised to 0.1, and 2 is cut to 1.
    bar.triggerGlitch (0.05f);
    EXPECT_FLOAT_EQ (bar.glitchAmount, 0.1f);
    EXPECT_TRUE (bar.isTimerRunning());
    bar.triggerGlitch (2.0f);
    EXPECT_FLOAT_EQ (bar.glitchAmount, 1.0f);
    // The step is an eighteenth of the full strength set here. The fade test expects at least 18
    // ticks from weaker starts as well, so the step has to shrink with the strength.
    EXPECT_FLOAT_EQ (bar.glitchDecay, 1.0f / 18.0f);

    const auto strong = TitleBar::glitchFor (0.85f);
    EXPECT_EQ (strong.cyanX, 5);
    EXPECT_EQ (strong.redX, -4);
    EXPECT_EQ (strong.slices, 3);
    const auto weak = TitleBar::glitchFor (0.1f);
    // A weak glitch no longer shifts the colours but still cuts one slice.
    EXPECT_EQ (weak.cyanX, 0);
    EXPECT_EQ (weak.redX, 0);
    EXPECT_EQ (weak.slices, 1);
}

TEST_F (TitleBarTests, GlitchFadesToThePlainTitle)
{
    AboutOverlay overlay;
    TitleBar bar (*processor, &overlay);
    bar.setSize (85, 40);

    // The strengths the editor uses, each under several fixed random sequences.
    for (float strength : { 0.4f, 0.55f, 0.85f })
        for (int seed = 1; seed <= 10; ++seed)
        {
            // A fixed seed makes each sequence repeatable, and a failure names the strength and
            // the seed that produced it.
            bar.random = juce::Random (seed);
            bar.triggerGlitch (strength);

            int ticks = 0;
            // The bar must stop its own timer. The limit turns a glitch that never ends into a
            // failure instead of a hang.
            while (bar.isTimerRunning() && ticks < 1000)
            {
                bar.timerCallback();
                ++ticks;
            }

            EXPECT_FALSE (bar.isTimerRunning()) << strength << " seed " << seed;
            // Compared exactly: a small remainder would leave the title slightly distorted after
            // the timer has stopped.
            EXPECT_EQ (bar.glitchAmount, 0.0f) << strength << " seed " << seed;
            EXPECT_GE (ticks, 18) << strength << " seed " << seed; // boosts only lengthen it
        }
}

TEST_F (TitleBarTests, LampPlacement)
{
    AboutOverlay overlay;
    TitleBar bar (*processor, &overlay);

    bar.setSize (85, 40);
    EXPECT_FLOAT_EQ (TitleBar::titleHeightFor (40), 22.0f);
    // Centred in height: (40 - 12) / 2 = 14.
    EXPECT_EQ (bar.clipLed.getBounds().getY(), 14);
    EXPECT_EQ (bar.clipLed.getWidth(), 12);
    EXPECT_EQ (bar.clipLed.getHeight(), 12);

    // The lamp starts four pixels right of the drawn title, inside the bar: in a wide bar beside
    // the centred title, in a narrow one (the editor's side panel) with the title moved left.
    for (int width : { 80, 85, 100, 140, 300 })
        for (int height : { 22, 30, 40 })
        {
            bar.setSize (width, height);
            // The lamp is hidden while the bar is rendered, so that only the title's pixels are
            // measured.
            bar.clipLed.setVisible (false);
            const auto image = renderComponent (bar);
            bar.clipLed.setVisible (true);
            // The limits start the wrong way round, so a bar that draws no text leaves textRight
            // at -1 and fails the assertion below.
            int textLeft = width, textRight = -1;
            for (int x = 0; x < width; ++x)
                for (int y = 0; y < height; ++y)
                    if (image.getPixelAt (x, y).getAlpha() > 60)
                    {
                        textLeft = juce::jmin (textLeft, x);
                        // Columns are visited left to right, so the last one that holds text stays
                        // as the right edge.
                        textRight = x;
                    }
            ASSERT_GT (textRight, width / 2) << width << " x " << height;
            EXPECT_NEAR (bar.clipLed.getX(), textRight + 1 + TitleBar::lampGap, 1) << width << " x " << height;
            EXPECT_LE (bar.clipLed.getRight(), width - 2) << width << " x " << height;
            EXPECT_GE (textLeft, 1) << width << " x " << height;
            // Equal margins make the two edges add up to about the width: text from 100 to 199
            // gives 299 in a bar of 300.
            if (width == 300)
                EXPECT_NEAR (textLeft + textRight, width, 3) << "centred where there is room";
        }
}

TEST_F (TitleBarTests, PressTogglesTheOverlayExceptOnTheLamp)
{
    AboutOverlay overlay;
    TitleBar bar (*processor, &overlay);
    bar.setSize (85, 40);

    bar.mouseDown (pressAt (bar, { 10, 10 }));
    EXPECT_TRUE (overlay.isVisible());
    // The event goes straight to the bar at the lamp's position, so the bar itself has to tell the
    // lamp's area from the title's.
    bar.mouseDown (pressAt (bar, bar.clipLed.getBounds().getCentre()));
    EXPECT_TRUE (overlay.isVisible());
    bar.mouseDown (pressAt (bar, { 10, 10 }));
    EXPECT_FALSE (overlay.isVisible());
}

TEST_F (TitleBarTests, ClipStartGlitchesTheTitle)
{
    AboutOverlay overlay;
    TitleBar bar (*processor, &overlay);
    bar.clipLed.stopTimer();
    bar.clipLed.timerCallback();
    recordWithSample (128, 7, 1.0f);
    bar.clipLed.timerCallback();
    // The bar's own timer has had no chance to run, so the strength is still the one the lamp's
    // start triggered, before any fading.
    EXPECT_FLOAT_EQ (bar.glitchAmount, 0.85f);
}

//==============================================================================
namespace
{
    // A polling view that counts its ticks; an idle one reports nothing to do on each.
    struct CountingView final : juce::Timer
    {
        // The pace is given the timer to drive and its interval in milliseconds. Only an idle view
        // reports back through ticked, so the others keep their full rate however long they run.
        CountingView (int ms, bool idleView = false) : pace (*this, ms), idle (idleView) {}
        void timerCallback() override
        {
            ++calls;
            if (idle)
                pace.ticked (false);
        }
        TimerPace pace;
        bool idle;
        int calls = 0;
    };
}

TEST (EditorTickTests, OneTimerCallsEachViewAtItsOwnRate)
{
    EditorTick tick;
    // The hidden view is attached to the tick like the rest but never started, which shows that
    // attaching alone causes no calls.
    CountingView strip (33), display (50), about (66), hidden (50), idle (50, true);

    for (auto* view : { &strip, &display, &about, &hidden, &idle })
        view->pace.driveFrom (tick);
    // Time is stepped by hand from here; the views start on the real clock a moment later (a
    // busy machine may make that moment long: a tick of each may fall outside the span).
    auto now = tick.now();
    for (auto* view : { &strip, &display, &about, &idle })
        view->pace.start();

    for (auto* view : { &strip, &display, &about, &idle })
        EXPECT_FALSE (view->isTimerRunning()) << "a view's own timer runs beside the tick";

    // Time stepped as the timer would fire: 6.6 s.
    const int spanMs = 6600;
    const auto end = now + (juce::uint32) spanMs;
    int wakeups = 0;

    for (;;)
    {
        // Asks for the time to the next due view, moves the clock exactly that far and lets the
        // tick call whoever is due. A wait of zero would never move the clock, so the test stops
        // there.
        const int wait = tick.nextCallInMs();
        ASSERT_GT (wait, 0);
        if (now + (juce::uint32) wait > end)
            break;
        now += (juce::uint32) wait;
        tick.tickAt (now);
        ++wakeups;
    }

    // In 6600 ms these rates give 200, 132 and 100 calls. The margin of 2 covers the late start on
    // the real clock and views that are called together.
    EXPECT_NEAR (strip.calls, spanMs / 33, 2);
    EXPECT_NEAR (display.calls, spanMs / 50, 2);
    EXPECT_NEAR (about.calls, spanMs / 66, 2);
    EXPECT_EQ (hidden.calls, 0);

    // Ten quiet ticks at its rate, then at the idle rate.
    const int quietSpan = TimerPace::idleTicksBeforeSlowing * 50;
    // With ten quiet ticks at 50 ms the first 500 ms pass at full rate, and the remaining 6100 ms
    // are divided by the idle interval.
    EXPECT_NEAR (idle.calls, TimerPace::idleTicksBeforeSlowing + (spanMs - quietSpan) / TimerPace::idleIntervalMs, 2);
    EXPECT_TRUE (idle.pace.isSlow());

    // Views due at nearly the same moment share a wake-up.
    EXPECT_LT (wakeups, strip.calls + display.calls);

    // Stopping them all stops the timer.
    for (auto* view : { &strip, &display, &about, &idle })
        view->pace.stop();
    // -1 means that no view is waiting, so there is nothing to set a timer for.
    EXPECT_EQ (tick.nextCallInMs(), -1);
}

TEST (EditorTickTests, ViewsAndTheTickMayGoInEitherOrder)
{
    // Declared outside the inner scope so that it outlives the tick that drives it, while the view
    // inside the scope goes before the tick does.
    CountingView view (50);
    {
        EditorTick tick;

        // A view that goes away leaves the tick: it is not called after.
        auto gone = std::make_unique<CountingView> (40);
        gone->pace.driveFrom (tick);
        gone->pace.start();
        gone.reset();
        EXPECT_EQ (tick.nextCallInMs(), -1);
        // A second later the removed view would be overdue. If the tick still held it, this would
        // call a destroyed object.
        tick.tickAt (tick.now() + 1000);

        view.pace.driveFrom (tick);
        view.pace.start();
        EXPECT_FALSE (view.isTimerRunning());
        EXPECT_GT (tick.nextCallInMs(), 0);
    }
    // Its tick is gone, so the view must fall back to its own timer and not reach for the old
    // tick.
    view.pace.start();
    EXPECT_TRUE (view.isTimerRunning());
    view.pace.stop();
    EXPECT_FALSE (view.isTimerRunning());
}

//==============================================================================
TEST (AboutOverlayTests, HiddenAtStartTimerOnlyWhileVisible)
{
    AboutOverlay overlay;
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isTimerRunning());

    overlay.setVisible (true);
    EXPECT_TRUE (overlay.isTimerRunning());
    // Showing the overlay starts its timer and its tick count together, so the opening sequence
    // begins from zero.
    EXPECT_EQ (overlay.ticksSinceShown, 0);

    overlay.mouseDown (pressAt (overlay, { 5, 5 }));
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isTimerRunning());
}

TEST (AboutOverlayTests, OpeningSequenceRepaintsFiveTimes)
{
    for (int seed : { 1, 2, 3 })
    {
        AboutOverlay overlay;
        overlay.setSize (680, 360);
        overlay.random = juce::Random (seed);
        auto& probe = RepaintProbe::attachTo (overlay);
        // The test makes the ticks itself, so each counted repaint belongs to one known call.
        overlay.stopTimer();

        for (int tick = 1; tick <= 5; ++tick)
        {
            overlay.timerCallback();
            // One repaint per tick, on the clean frames as well as the flickering ones: a flicker
            // that was not painted over would stay on screen.
            EXPECT_EQ (probe.count, tick) << seed;
            if (tick % 2 == 1)
                EXPECT_EQ (overlay.flicker, 0.0f);
            else
                EXPECT_GE (overlay.flicker, 0.1f);
        }
    }
}

TEST (AboutOverlayTests, GlitchFrameIsFollowedByACleanRepaint)
{
    AboutOverlay overlay;
    overlay.setSize (680, 360);
    auto& probe = RepaintProbe::attachTo (overlay);
    overlay.stopTimer();
    // Past the five ticks of the opening sequence, where a tick repaints only if it has something
    // to change.
    overlay.ticksSinceShown = 10;
    overlay.flicker = 0.3f;

    // Find a tick that does not start a new glitch (59 in 60 do not).
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        probe.count = 0;
        const float before = overlay.flicker;
        overlay.timerCallback();

        // The flicker set by hand stands for a glitch frame already on screen. The tick that
        // clears it must repaint once, or that frame would remain. A tick that starts another
        // glitch is no use here, so the flicker is set again for the next attempt.
        if (overlay.flicker < 0.01f && before > 0.01f)
        {
            EXPECT_EQ (probe.count, 1);
            return;
        }
        overlay.flicker = 0.3f;
    }
    FAIL() << "no clean tick in 20";
}

TEST (AboutOverlayTests, LinkBoundsAndTitleGlitch)
{
    AboutOverlay overlay;
    overlay.setSize (680, 360);
    // The link is a quarter of the width and centred: 680 gives 170 at x 255, and 400 gives 100 at
    // x 150. Its height shrinks less than the overlay's: in proportion, 25 at 360 would become 14
    // at 200, yet 16 is expected.
    EXPECT_EQ (overlay.link.getBounds(), juce::Rectangle<int> (255, 243, 170, 25));
    overlay.setSize (400, 200);
    EXPECT_EQ (overlay.link.getBounds(), juce::Rectangle<int> (150, 135, 100, 16));
    EXPECT_EQ (overlay.link.getButtonText(), juce::String (ORVEL_MAKER_DOMAIN));
    EXPECT_TRUE (overlay.link.getURL().toString (false).startsWith ("https://"));

    // Cyan and blue move right while red moves left. At low strength all three stay in place and a
    // single slice remains.
    const auto half = AboutOverlay::titleGlitchFor (0.5f);
    EXPECT_EQ (half.cyanX, 4);
    EXPECT_EQ (half.redX, -3);
    EXPECT_EQ (half.blueX, 1);
    EXPECT_EQ (half.slices, 4);
    const auto low = AboutOverlay::titleGlitchFor (0.1f);
    EXPECT_EQ (low.cyanX, 0);
    EXPECT_EQ (low.redX, 0);
    EXPECT_EQ (low.blueX, 0);
    EXPECT_EQ (low.slices, 1);
}

TEST (AboutOverlayTests, RendersItsTexts)
{
    QrlLookAndFeel lookAndFeel;
    AboutOverlay overlay;
    overlay.setLookAndFeel (&lookAndFeel);
    overlay.setSize (680, 360);
    overlay.setVisible (true);
    const auto image = renderComponent (overlay);
    saveForInspection (image, "about-680x360");

    // The title row (y 3 .. 103) holds bright glyph pixels at the centre.
    int bright = 0;
    // Only the middle 200 columns are counted, so the title has to be drawn around the centre and
    // not merely somewhere in its row.
    for (int y = 3; y < 103; ++y)
        for (int x = 240; x < 440; ++x)
            bright += brightness (image.getPixelAt (x, y)) > 500 ? 1 : 0;
    EXPECT_GT (bright, 500);
    overlay.setLookAndFeel (nullptr);
}

TEST (AboutOverlayTests, TheLinkShowsItHasTheKeyboard)
{
    QrlLookAndFeel lookAndFeel;
    AboutOverlay overlay;
    overlay.setLookAndFeel (&lookAndFeel);
    overlay.setSize (680, 360);
    // Keyboard focus needs a component that is showing on the desktop, so the overlay is put in a
    // window first.
    DesktopWindow window (overlay);
    // With no ticks and no flicker the two renders differ only by the focus, so a stray glitch
    // cannot add accent pixels.
    overlay.stopTimer();
    overlay.flicker = 0.0f;
    const auto area = overlay.link.getBounds();
    const auto accentIn = [&]
    {
        const auto image = renderComponent (overlay);
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getGreen() > 150 && image.getPixelAt (x, y).getRed() < 100 ? 1 : 0;
        return n;
    };
    const int without = accentIn();
    overlay.link.grabKeyboardFocus();
    // Without the focus the comparison below would say nothing about the frame, so the test ends
    // here if it was not given.
    ASSERT_TRUE (overlay.link.hasKeyboardFocus (false));
    EXPECT_GT (accentIn(), without + 100) << "a frame around the link";
    overlay.setLookAndFeel (nullptr);
}
