#include "editor/RiriduvazEditor.h"
#include "support/EditorTestSupport.h"
#include "support/IncrementalScreen.h"

#include <cmath>
#include <functional>
#include <memory>

// Holding the page and reading a point of it, through real mouse and key events on the
// virtual X server; the editor's timers ticked by hand.
namespace
{
    class InspectTests : public ::testing::Test
    {
    protected:
        std::unique_ptr<RiriduvazAudioProcessor> processor = std::make_unique<RiriduvazAudioProcessor>();
        std::unique_ptr<RiriduvazEditor> editor;
        juce::MidiBuffer midi;
        int recorded = 0;

        void SetUp() override
        {
            processor->prepareToPlay (48000.0, 512);
            *processor->window = 1000.0f;
            editor = std::make_unique<RiriduvazEditor> (*processor);
            editor->envelopeDisplay.stopTimer();
            editor->clock.stopTimer();
            display().timerCallback();
        }

        void TearDown() override { editor.reset(); }

        EnvelopeDisplay& display() { return editor->envelopeDisplay; }

        // Samples through the real block path, then one display tick.
        void record (int count, const std::function<float (int)>& signal)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            for (int done = 0; done < count; done += 512)
            {
                const int n = juce::jmin (512, count - done);
                buffer.setSize (2, n, false, false, true);
                for (int i = 0; i < n; ++i, ++recorded)
                    for (int c = 0; c < 2; ++c)
                        buffer.setSample (c, i, signal (recorded));
                processor->processBlock (buffer, midi);
            }
            display().timerCallback();
        }

        juce::Image displayImage() { return IncrementalScreen::fullRepaint (display(), 1.0f); }

        // A point of the display in the window's coordinates.
        juce::Point<int> inDisplay (float fx, float fy)
        {
            const auto b = display().getBounds();
            return { b.getX() + (int) (fx * (float) b.getWidth()), b.getY() + (int) (fy * (float) b.getHeight()) };
        }
    };
}

TEST_F (InspectTests, ClickAndSpaceHoldThePageWhileRecordingGoesOn)
{
    DesktopWindow window (*editor);
    record (24000, [] (int i) { return 0.3f * std::sin (0.01f * (float) i); });
    EXPECT_FALSE (display().isHeld());

    window.click (inDisplay (0.5f, 0.5f));
    ASSERT_TRUE (display().isHeld());
    const auto held = displayImage();
    const auto heldColumns = display().page.columns.maxLeft;

    // Loud audio arrives: the rings move on, the picture does not.
    const int writerBefore = processor->history.writeIndex.load();
    for (int k = 0; k < 10; ++k)
        record (4800, [] (int i) { return 0.95f * std::sin (0.05f * (float) i); });
    EXPECT_NE (processor->history.writeIndex.load(), writerBefore);
    EXPECT_EQ (display().page.columns.maxLeft, heldColumns);
    EXPECT_EQ (IncrementalScreen::differingPixels (held, displayImage()), 0);

    // The caption says so, above full scale at the plot's top left.
    const auto caption = display().holdCaptionBounds();
    int bright = 0;
    for (int y = caption.getY(); y < caption.getBottom(); ++y)
        for (int x = caption.getX(); x < caption.getRight(); ++x)
            bright += brightness (held.getPixelAt (x, y)) > 200 ? 1 : 0;
    EXPECT_GT (bright, 10);

    // Let go: the live page at once, its columns exactly what the rings hold now (no easing
    // from the held picture), the caption gone.
    window.click (inDisplay (0.5f, 0.5f));
    EXPECT_FALSE (display().isHeld());
    EXPECT_EQ (display().page.shown.maxLeft, display().page.columns.maxLeft);
    EXPECT_GT (display().page.columns.peakLeft[5], 0.9f);

    // The space bar does the same while the editor has the keyboard.
    EXPECT_TRUE (window.press (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (display().isHeld());
    EXPECT_TRUE (window.press (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (display().isHeld());
}

TEST_F (InspectTests, ANewWindowLetsGoAndHoldingCostsNothing)
{
    record (24000, [] (int i) { return 0.5f * std::sin (0.01f * (float) i); });
    display().setHeld (true);

    // Held and ticking while audio arrives: no repaint asked for, and the timer slows down
    // as it does with no audio at all.
    auto& probe = RepaintProbe::attachTo (display());
    display().startTimer (EnvelopeDisplay::tickIntervalMs);
    for (int k = 0; k < 20; ++k)
        record (2400, [] (int i) { return 0.9f * std::sin (0.02f * (float) i); });
    EXPECT_EQ (probe.count, 0);
    EXPECT_TRUE (display().isSlow());

    *processor->window = 100.0f;
    display().timerCallback();
    EXPECT_FALSE (display().isHeld());
    EXPECT_EQ (display().page.pageLength, 4800);
    display().stopTimer();
}

TEST_F (InspectTests, TheReadoutReadsTheColumnUnderThePointer)
{
    DesktopWindow window (*editor);

    // A page of a DC level of 0.5 on both channels, then half a page of a full-scale sine.
    record (24000, [] (int) { return 0.5f; });
    record (24000, [] (int i) { return std::sin (0.2f * (float) i); });

    window.move (inDisplay (0.25f, 0.5f));
    auto r = display().readout;
    ASSERT_GE (r.column, 0);
    ASSERT_EQ (r.lines.size(), 4);
    EXPECT_LT (r.lines[3].fromFirstOccurrenceOf ("pointer ", false, false).getDoubleValue(), -40.0) << r.lines[3]; // at the centre line
    // The highest and lowest samples signed, and their level: a DC of 0.5 is -6.0 dBFS.
    EXPECT_TRUE (r.lines[1].endsWith ("L  +0.500 to +0.500  -6.0 dBFS")) << r.lines[1];
    EXPECT_TRUE (r.lines[2].endsWith ("R  +0.500 to +0.500  -6.0 dBFS")) << r.lines[2];
    // About three quarters of a second before the newest sample.
    const double seconds = r.lines[0].upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
    EXPECT_NEAR (seconds, -0.75, 0.01) << r.lines[0];
    EXPECT_TRUE (r.line.getX() >= (int) (0.25f * (float) display().getWidth()) - 2);

    window.move (inDisplay (0.75f, 0.5f));
    r = display().readout;
    // A full-scale sine: the lowest sample is the negative one, not a magnitude that would read
    // as higher than the highest.
    EXPECT_TRUE (r.lines[1].contains ("-1.000 to +1.000  0.0 dBFS")) << r.lines[1];
    EXPECT_NEAR (r.lines[0].getDoubleValue(), -0.25, 0.01) << r.lines[0];

    // At the corners the box stays inside the display.
    for (auto corner : { inDisplay (0.99f, 0.99f), inDisplay (0.01f, 0.01f), inDisplay (0.99f, 0.02f), inDisplay (0.02f, 0.98f) })
    {
        window.move (corner);
        ASSERT_GE (display().readout.column, 0);
        EXPECT_TRUE (display().getLocalBounds().contains (display().readout.box)) << display().readout.box.toString();
    }

    // Off the display: gone.
    window.move ({ editor->getWidth() - 20, 100 });
    EXPECT_LT (display().readout.column, 0);
}

TEST_F (InspectTests, TheReadoutsBoxLeavesTheSwitchesClear)
{
    // Wherever the pointer is over the page, its box covers none of the display's switches
    // (it covered FIELD with the pointer above the switch row, at the right).
    DesktopWindow window (*editor);
    record (24000, [] (int i) { return 0.5f * std::sin (0.2f * (float) i); });
    for (int i = 0; i <= 12; ++i)
        for (int j = 0; j <= 10; ++j)
        {
            window.move (inDisplay (0.02f + 0.96f * (float) i / 12.0f, 0.02f + 0.96f * (float) j / 10.0f));
            const auto& r = display().readout;
            ASSERT_GE (r.column, 0);
            for (int k = 0; k < EnvelopeDisplay::numSwitches; ++k)
                EXPECT_FALSE (r.box.intersects (display().switchBounds ((EnvelopeDisplay::Switch) k)))
                    << "pointer at " << i << ", " << j << ": " << r.box.toString() << " over switch " << k;
        }
}

TEST_F (InspectTests, TheReadoutRepaintsOnlyItselfAndEqualsAFullRepaint)
{
    auto& screen = IncrementalScreen::attachTo (*editor);
    auto moveTo = [&] (float fx, float fy)
    {
        const juce::Point<float> p (fx * (float) display().getWidth(), fy * (float) display().getHeight());
        display().mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(),
                                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                               juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                               juce::MouseInputSource::defaultTiltY, &display(), &display(), juce::Time::getCurrentTime(),
                                               p, juce::Time::getCurrentTime(), 0, false));
    };
    auto compare = [&] (const char* what)
    {
        const auto painted = screen.update();
        EXPECT_EQ (IncrementalScreen::differingPixels (screen.image, IncrementalScreen::fullRepaint (*editor, 1.0f)), 0) << what;
        return painted;
    };

    record (24000, [] (int i) { return 0.6f * std::sin (0.01f * (float) i); });
    compare ("page");

    moveTo (0.3f, 0.4f);
    const auto shown = compare ("readout shown");
    EXPECT_LT (shown.getBounds().getWidth(), display().getWidth() / 2);

    moveTo (0.31f, 0.42f);
    compare ("readout moved a little");

    // Live, the readout follows its column as audio arrives; held, it stays.
    for (int k = 0; k < 6; ++k)
    {
        record (2400, [] (int i) { return 0.9f * std::sin (0.03f * (float) i); });
        compare ("live");
    }
    display().setHeld (true);
    compare ("held");
    moveTo (0.8f, 0.7f);
    const auto moved = compare ("held, moved");
    // The old and the new box and line, each on its own: not the rectangle around a box and its
    // line, which runs the display's height.
    double paintedPixels = 0.0;
    for (const auto& r : moved)
        paintedPixels += (double) r.getWidth() * r.getHeight();
    const auto around = display().readout.boxArea().getUnion (display().readout.lineArea());
    EXPECT_GT (paintedPixels, 0.0);
    EXPECT_LT (paintedPixels, 0.5 * around.getWidth() * around.getHeight());
    display().setHeld (false);
    compare ("let go");
    display().mouseExit (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys(),
                                           1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &display(), &display(), juce::Time::getCurrentTime(),
                                           {}, juce::Time::getCurrentTime(), 0, false));
    compare ("readout gone");
    EXPECT_LT (display().readout.column, 0);
}

// The scope's switches, the wheel and a double-click set the scope's parameters; the
// readout names the lanes it reads and reads the level at the pointer on the scale shown.
TEST_F (InspectTests, TheScopesControlsAndWhatTheReadoutReads)
{
    DesktopWindow window (*editor);
    record (24000, [] (int i) { return 0.5f * std::sin (0.2f * (float) i); });
    auto switchAt = [&] (EnvelopeDisplay::Switch which)
    {
        return display().switchBounds (which).getCentre() + display().getPosition();
    };

    window.click (switchAt (EnvelopeDisplay::Switch::lanes));
    EXPECT_EQ (processor->scopeLanes->getIndex(), (int) ScopeScale::Lanes::leftRight);
    window.click (switchAt (EnvelopeDisplay::Switch::lanes));
    EXPECT_TRUE (display().page.view().midSide);
    window.click (switchAt (EnvelopeDisplay::Switch::input));
    EXPECT_TRUE (processor->scopeInput->get());
    EXPECT_TRUE (display().page.view().input);
    window.click (switchAt (EnvelopeDisplay::Switch::headroom));
    EXPECT_TRUE (processor->scopeHeadroom->get());
    window.click (switchAt (EnvelopeDisplay::Switch::headroom));
    for (float expected : { 2.0f, 4.0f, 8.0f, 16.0f, 1.0f })
    {
        window.click (switchAt (EnvelopeDisplay::Switch::zoom));
        EXPECT_FLOAT_EQ (processor->scopeZoom->get(), expected);
    }
    EXPECT_FALSE (display().isHeld()) << "a switch is not a click on the page";

    // Mid and side of a signal the same in both channels: the side is silent.
    window.move (inDisplay (0.3f, 0.3f));
    auto r = display().readout;
    ASSERT_GE (r.lines.size(), 4);
    EXPECT_TRUE (r.lines[1].startsWith ("M  -0.") && r.lines[1].contains (" to +0.")) << r.lines[1];
    EXPECT_TRUE (r.lines[2].startsWith ("S  0.000 to 0.000  -inf dBFS")) << r.lines[2];
    EXPECT_TRUE (r.lines[3].endsWith ("(M)")) << r.lines[3];

    // The level at the pointer follows the zoom: a point read at x1 reads 12 dB lower at x4.
    *processor->scopeLanes = (int) ScopeScale::Lanes::overlay;
    display().timerCallback();
    window.move (inDisplay (0.3f, 0.2f));
    const double atOne = display().readout.lines[3].fromFirstOccurrenceOf ("pointer ", false, false).getDoubleValue();
    window.wheel (inDisplay (0.3f, 0.2f), 0.8f); // four notches of half an octave: x4
    EXPECT_NEAR (processor->scopeZoom->get(), 4.0f, 0.01f);
    window.move (inDisplay (0.3f, 0.21f));
    window.move (inDisplay (0.3f, 0.2f));
    const double atFour = display().readout.lines[3].fromFirstOccurrenceOf ("pointer ", false, false).getDoubleValue();
    EXPECT_NEAR (atFour, atOne - 12.04, 0.1);
    window.wheel (inDisplay (0.3f, 0.2f), 5.0f);
    EXPECT_FLOAT_EQ (processor->scopeZoom->get(), 16.0f);

    const bool heldBefore = display().isHeld();
    window.doubleClick (inDisplay (0.5f, 0.5f));
    EXPECT_FLOAT_EQ (processor->scopeZoom->get(), 1.0f);
    EXPECT_EQ (display().isHeld(), heldBefore);
}

// Shift-click marks a read column; the readout then gives the time from it and each channel's
// change of level. A click clears it (and does not hold the page), and so does Escape.
TEST_F (InspectTests, TwoPointsMeasureTimeAndLevelBetweenThem)
{
    DesktopWindow window (*editor);
    // Half a second at -12 dBFS, then half a second at -6 dBFS.
    record (24000, [] (int i) { return 0.25f * std::sin (0.2f * (float) i); });
    record (24000, [] (int i) { return 0.5f * std::sin (0.2f * (float) i); });
    display().setHeld (true);

    window.move (inDisplay (0.25f, 0.5f));
    window.click (inDisplay (0.25f, 0.5f), juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE (display().hasMark());
    EXPECT_TRUE (display().isHeld());
    EXPECT_FALSE (display().readout.markLine.isEmpty());

    window.move (inDisplay (0.75f, 0.5f));
    const auto r = display().readout;
    ASSERT_EQ (r.lines.size(), 5);
    const auto& line = r.lines[4];
    EXPECT_TRUE (line.startsWith ("from mark ")) << line;
    // Half the display's width apart: a little over half the second the plot spans.
    const double apart = 0.5 * display().getWidth() / (display().getWidth() - 20.0);
    EXPECT_NEAR (line.fromFirstOccurrenceOf ("from mark ", false, false).getDoubleValue(), apart, 0.01) << line;
    EXPECT_TRUE (line.contains ("L +6.0 dB") && line.contains ("R +6.0 dB")) << line;

    // A click clears the mark and leaves the hold alone; shift-click again, then Escape.
    window.click (inDisplay (0.5f, 0.5f));
    EXPECT_FALSE (display().hasMark());
    EXPECT_TRUE (display().isHeld());
    EXPECT_EQ (display().readout.lines.size(), 4);

    window.click (inDisplay (0.5f, 0.5f), juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE (display().hasMark());
    EXPECT_TRUE (window.press (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (display().hasMark());
    EXPECT_FALSE (window.press (juce::KeyPress (juce::KeyPress::escapeKey))) << "nothing left to clear";
}
