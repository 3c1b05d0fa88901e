#include "editor/RiriduvazEditor.h"
#include "display/PagePainter.h"
#include "support/EditorTestSupport.h"
#include "support/IncrementalScreen.h"

#include <cmath>
#include <utility>
#include "support/ProcessorFixture.h"

namespace
{
    class EditorTests : public ProcessorFixture
    {
    protected:
        std::unique_ptr<RiriduvazEditor> makeEditor()
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
            auto* typed = dynamic_cast<RiriduvazEditor*> (editor.get());
            EXPECT_NE (typed, nullptr);
            editor.release();
            return std::unique_ptr<RiriduvazEditor> (typed);
        }
    };
}

TEST_F (EditorTests, CreatedByTheProcessorAt680x360AndResizable)
{
    auto editor = makeEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 680);
    EXPECT_EQ (editor->getHeight(), 360);
    EXPECT_TRUE (editor->isResizable());

    auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 400);
    EXPECT_EQ (limits->getMinimumHeight(), 200);
    EXPECT_EQ (limits->getMaximumWidth(), 9999);
    EXPECT_EQ (limits->getMaximumHeight(), 9999);

    // Stacking order, lowest first, with the hidden overlay on top.
    const juce::Component* expected[] { &editor->envelopeDisplay, &editor->loudnessGraph, &editor->fieldView, &editor->spectrumView,
                                        &editor->titleBar,
                                        &editor->windowKnob, &editor->lengthKnob, &editor->colorKnob, &editor->clipKnob,
                                        &editor->clipperPanel, &editor->loudnessPanel, &editor->aboutOverlay };
    ASSERT_EQ (editor->getNumChildComponents(), 13); // and the framework's resize corner
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (editor->getChildComponent (i), expected[i]) << i;
    EXPECT_FALSE (editor->aboutOverlay.isVisible());
    // The waveform until the loudness graph is asked for, in the same place.
    EXPECT_TRUE (editor->envelopeDisplay.isVisible());
    EXPECT_FALSE (editor->loudnessGraph.isVisible());
    EXPECT_EQ (editor->loudnessGraph.getBounds(), editor->envelopeDisplay.getBounds());
    EXPECT_EQ (&editor->getLookAndFeel(), &editor->lookAndFeel);
}

TEST_F (EditorTests, LayoutAtThreeSizes)
{
    struct Case
    {
        int w, h, s, t, b, r;
        juce::Rectangle<int> display, title, windowKnob, colorKnob, clipKnob, strip, loudness, separator;
        juce::Rectangle<float> caption;
        int corner;
    };

    const Case cases[] {
        { 680, 360, 85, 40, 46, 89, { 2, 2, 591, 289 }, { 595, 0, 85, 40 }, { 597, 40, 81, 89 }, { 597, 135, 81, 89 },
          { 597, 224, 81, 89 }, { 0, 314, 680, 46 }, { 0, 293, 595, 21 }, { 601, 132, 73, 1 }, { 595.0f, 123.0f, 85.0f, 9.0f }, 10 },
        { 400, 200, 80, 23, 28, 47, { 2, 2, 316, 152 }, { 320, 0, 80, 23 }, { 322, 23, 76, 47 }, { 322, 76, 76, 47 },
          { 322, 123, 76, 47 }, { 0, 172, 400, 28 }, { 0, 156, 320, 16 }, { 326, 73, 68, 1 }, { 320.0f, 64.0f, 80.0f, 9.0f }, 6 },
        { 1200, 700, 140, 40, 46, 202, { 2, 2, 1056, 624 }, { 1060, 0, 140, 40 }, { 1062, 40, 136, 202 },
          { 1062, 248, 136, 202 }, { 1062, 450, 136, 202 }, { 0, 654, 1200, 46 }, { 0, 628, 1060, 26 }, { 1066, 245, 128, 1 },
          { 1060.0f, 236.0f, 140.0f, 9.0f }, 10 },
    };

    auto editor = makeEditor();
    for (const auto& c : cases)
    {
        editor->setSize (c.w, c.h);
        const auto l = RiriduvazEditor::layoutFor (c.w, c.h);
        EXPECT_EQ (l.sidePanel, c.s);
        EXPECT_EQ (l.titleBar, c.t);
        EXPECT_EQ (l.clipperStrip, c.b);
        EXPECT_EQ (l.knobRow, c.r);
        EXPECT_EQ (editor->envelopeDisplay.getBounds(), c.display) << c.w;
        EXPECT_EQ (editor->titleBar.getBounds(), c.title) << c.w;
        EXPECT_EQ (editor->windowKnob.getBounds(), c.windowKnob) << c.w;
        EXPECT_EQ (editor->colorKnob.getBounds(), c.colorKnob) << c.w;
        EXPECT_EQ (editor->clipKnob.getBounds(), c.clipKnob) << c.w;
        EXPECT_EQ (editor->clipperPanel.getBounds(), c.strip) << c.w;
        EXPECT_EQ (editor->loudnessPanel.getBounds(), c.loudness) << c.w;
        EXPECT_EQ (editor->aboutOverlay.getBounds(), juce::Rectangle<int> (0, 0, c.w, c.h)) << c.w;
        EXPECT_EQ (l.separator, c.separator) << c.w;
        EXPECT_EQ (l.caption, c.caption) << c.w;
        EXPECT_EQ (l.cornerLength, c.corner) << c.w;
    }
}

// The "CLIP" caption never covers the first knob's value text, whatever its value and size.
TEST_F (EditorTests, CaptionBesideTheValueTextAtEverySize)
{
    auto editor = makeEditor();
    for (auto size : { juce::Point<int> (400, 200), juce::Point<int> (680, 360), juce::Point<int> (2560, 1440) })
    {
        editor->setSize (size.x, size.y);
        const auto l = RiriduvazEditor::layoutFor (size.x, size.y);
        const auto caption = editor->captionBounds;
        const auto valueText = editor->windowKnob.valueTextReach().translated (editor->windowKnob.getX(),
                                                                               editor->windowKnob.getY()).toFloat();
        const auto where = size.toString();

        ASSERT_FALSE (caption.isEmpty()) << where << " value text " << valueText.toString() << " caption " << l.caption.toString();
        EXPECT_FALSE (caption.intersects (valueText)) << where;
        EXPECT_GE (valueText.getWidth(), 20.0f) << where; // the reach is a real text width
        // Still above the separator and inside the side panel, above the knobs it names.
        EXPECT_EQ (caption.getBottom(), (float) l.separator.getY()) << where;
        EXPECT_GE (caption.getX(), (float) (size.x - l.sidePanel)) << where;
        EXPECT_LE (caption.getBottom(), (float) editor->colorKnob.getY()) << where;
        // The whole word fits its box: nothing is cut to an ellipsis.
        EXPECT_GE (caption.getWidth(), juce::GlyphArrangement::getStringWidth (makeIcelandFont (l.captionHeight), "CLIP")) << where;

        // The value text the window knob shows now lies inside the reach.
        auto& label = editor->windowKnob.valueLabel;
        const float shownWidth = juce::GlyphArrangement::getStringWidth (label.getLookAndFeel().getLabelFont (label), label.getText());
        EXPECT_LE (shownWidth, valueText.getWidth()) << where;
    }

    // At the default size the value text ends just above the separator: the caption moves aside.
    editor->setSize (680, 360);
    const auto image = renderComponent (*editor);
    saveForInspection (image, "editor-caption");
    EXPECT_EQ (editor->captionBounds.getX(), 598.0f);
}

TEST_F (EditorTests, FramePaint)
{
    auto editor = makeEditor();
    editor->aboutOverlay.setVisible (false);
    const auto image = renderComponent (*editor);
    saveForInspection (image, "editor-680x360");

    // Corner brackets (the bottom ones lie under the clipper strip): one-pixel lines on the
    // edge pixels, in the accent colour itself.
    for (auto p : { juce::Point<int> (0, 5), juce::Point<int> (5, 0), juce::Point<int> (679, 5), juce::Point<int> (674, 0) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y), Palette::accent) << p.toString();
    EXPECT_LT (image.getPixelAt (0, 15).getGreen(), 40); // the bracket is 10 long
    EXPECT_EQ (image.getPixelAt (0, 20), juce::Colour (0xff070f0e));    // window fill
    EXPECT_EQ (image.getPixelAt (620, 132), juce::Colour (0xff1a3535)); // separator
    EXPECT_EQ (image.getPixelAt (595, 300), juce::Colour (0xff1a3535)); // side panel divider
    EXPECT_EQ (image.getPixelAt (597, 131), juce::Colour (0xff0a1111)); // side panel
}

TEST_F (EditorTests, PressesOnTheClipperStrip)
{
    auto editor = makeEditor();
    DesktopWindow window (*editor);
    const int stripY = 314;
    NotificationCounter counter (*processor);

    // The switch toggles, each time with a 0.55 glitch.
    window.click ({ 30, stripY + 20 });
    EXPECT_TRUE (processor->clipEnabled->get());
    EXPECT_FLOAT_EQ (editor->titleBar.glitchAmount, 0.55f);
    window.click ({ 30, stripY + 20 });
    EXPECT_FALSE (processor->clipEnabled->get());
    EXPECT_EQ (counter.perParameter[2], 2);

    // A mode button selects its curve with a 0.4 glitch; the selected one tells the host nothing.
    editor->titleBar.glitchAmount = 0.0f;
    window.click ({ 270, stripY + 20 });
    EXPECT_EQ (processor->clipMode->get(), 0);
    EXPECT_EQ (counter.perParameter[3], 0);
    EXPECT_FLOAT_EQ (editor->titleBar.glitchAmount, 0.4f);

    window.click ({ 600, stripY + 20 });
    EXPECT_EQ (processor->clipMode->get(), 4);
    EXPECT_EQ (counter.perParameter[3], 1);

    // The meter, the gaps and the last column are nothing.
    editor->titleBar.glitchAmount = 0.0f;
    for (auto p : { juce::Point<int> (60, stripY + 20), juce::Point<int> (339, stripY + 20), juce::Point<int> (679, stripY + 20) })
        window.click (p);
    EXPECT_EQ (counter.count, 3);
    EXPECT_EQ (editor->titleBar.glitchAmount, 0.0f);

    // The oversampling selector opens its menu and changes nothing until a choice is made.
    window.click ({ 120, stripY + 20 });
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_EQ (counter.count, 3);
    EXPECT_EQ (editor->titleBar.glitchAmount, 0.0f);

    // A press on the editor's own area is not the strip's.
    window.click ({ 300, 100 });
    EXPECT_EQ (counter.count, 3);

    // The true-peak ceiling and the delta switch on and off, each telling the host; the ceiling's
    // look-ahead reaches the latency at once.
    window.click ({ 190, stripY + 20 });
    EXPECT_TRUE (processor->truePeak->get());
    EXPECT_EQ (processor->getLatencySamples(), RiriduvazAudioProcessor::latencyFor (0, true, processor->history.currentSampleRate.load()));
    window.click ({ 236, stripY + 20 });
    EXPECT_TRUE (processor->delta->get());
    window.click ({ 190, stripY + 20 });
    window.click ({ 236, stripY + 20 });
    EXPECT_FALSE (processor->truePeak->get());
    EXPECT_FALSE (processor->delta->get());
    EXPECT_EQ (processor->getLatencySamples(), 0);
    EXPECT_EQ (counter.perParameter[10], 2);
    EXPECT_EQ (counter.perParameter[11], 2);
}

TEST_F (EditorTests, TitlePressTogglesTheOverlayAndAClickOnItHidesIt)
{
    auto editor = makeEditor();
    DesktopWindow window (*editor);

    window.click ({ 610, 20 });
    EXPECT_TRUE (editor->aboutOverlay.isVisible());
    EXPECT_TRUE (editor->aboutOverlay.isTicking());

    window.click ({ 100, 100 }); // anywhere on the overlay but its link
    EXPECT_FALSE (editor->aboutOverlay.isVisible());
    EXPECT_FALSE (editor->aboutOverlay.isTicking());

    // A press on the lamp leaves the overlay alone.
    const auto lamp = editor->titleBar.clipLed.getBounds().getCentre() + editor->titleBar.getPosition();
    window.click (lamp);
    EXPECT_FALSE (editor->aboutOverlay.isVisible());
}

TEST_F (EditorTests, CornerBracketsInsideAndAlikeAtEveryScale)
{
    auto editor = makeEditor();
    editor->aboutOverlay.setVisible (true);

    // The window's resize corner lies over the bottom right one.
    const auto resizer = editor->getChildComponent (editor->getNumChildComponents() - 1)->getBounds();
    ASSERT_EQ (resizer.getBottomRight(), editor->getLocalBounds().getBottomRight());

    for (float scale : { 1.0f, 1.5f, 2.0f })
    {
        const auto image = IncrementalScreen::fullRepaint (*editor, scale);
        const auto underResizer = (resizer.toFloat() * scale).getSmallestIntegerContainer().expanded (1);
        // The overlay's four brackets, from two pixels inside the window's edges: every pixel of
        // each line is the accent itself, the same number of pixels thick at all four corners,
        // and the pixel outside it is not.
        const int t = juce::jmax (1, juce::roundToInt (1.2f * scale));
        const int left = juce::roundToInt (2.0f * scale), top = left;
        const int right = juce::roundToInt (678.0f * scale), bottom = juce::roundToInt (358.0f * scale);
        const int length = juce::roundToInt (juce::jlimit (8.0f, 16.0f, 0.022f * 680.0f) * scale);

        for (int i = 0; i < length; ++i)
            for (int k = 0; k < t; ++k)
            {
                const juce::Point<int> along[] { { left + i, top + k }, { left + k, top + i }, { right - 1 - i, top + k },
                                                 { right - 1 - k, top + i }, { left + i, bottom - 1 - k }, { left + k, bottom - 1 - i },
                                                 { right - 1 - i, bottom - 1 - k }, { right - 1 - k, bottom - 1 - i } };
                for (auto p : along)
                {
                    if (! underResizer.contains (p))
                    {
                        ASSERT_EQ (image.getPixelAt (p.x, p.y), Palette::accent) << scale << " at " << p.toString();
                    }
                }
            }

        for (auto p : { juce::Point<int> (left + 2 * t, top - 1), juce::Point<int> (left - 1, top + 2 * t),
                        juce::Point<int> (right, top + 2 * t), juce::Point<int> (left + 2 * t, bottom),
                        juce::Point<int> (left + 2 * t, top + t), juce::Point<int> (right - 1 - 2 * t, bottom - 1 - t) })
            EXPECT_NE (image.getPixelAt (p.x, p.y), Palette::accent) << scale << " at " << p.toString();
    }
}

TEST_F (EditorTests, DisplayIsDrawnAtThePhysicalScaleNotEnlarged)
{
    auto editor = makeEditor();
    editor->aboutOverlay.setVisible (false);
    editor->envelopeDisplay.stopTimer();
    processor->prepareToPlay (48000.0, 512);
    *processor->window = 1000.0f;
    editor->envelopeDisplay.timerCallback();
    juce::AudioBuffer<float> buffer (2, 24000);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, 0.7f * std::sin (0.01f * (float) i + (float) ch));
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    editor->envelopeDisplay.timerCallback();

    const auto one = IncrementalScreen::fullRepaint (*editor, 1.0f);
    const auto two = IncrementalScreen::fullRepaint (*editor, 2.0f);
    saveForInspection (two, "editor-scale-2");

    // The display's first vertical grid line, in a row clear of the bands and the edge shade:
    // one pixel of the grid colour at either scale, between pixels of the plain background.
    const auto d = editor->envelopeDisplay.getBounds();
    const auto plot = PagePainter::plotArea ((float) d.getWidth(), (float) d.getHeight());
    const float gridX = (float) d.getX() + plot.getX() + plot.getWidth() / 10.0f;
    const float rowY = (float) d.getY() + plot.getY() + 0.15f * plot.getHeight();
    const juce::Colour grid (0xff0b3030);

    for (auto [image, scale] : { std::pair<const juce::Image*, float> { &one, 1.0f }, { &two, 2.0f } })
    {
        const int y = (int) (rowY * scale);
        int gridPixels = 0, other = 0;
        for (int x = (int) ((gridX - 4.0f) * scale); x < (int) ((gridX + 4.0f) * scale); ++x)
        {
            const auto c = image->getPixelAt (x, y);
            gridPixels += c == grid ? 1 : 0;
            other += (c != grid && c != Palette::background) ? 1 : 0;
        }
        EXPECT_EQ (gridPixels, 1) << "scale " << scale;
        EXPECT_EQ (other, 0) << "scale " << scale;
    }

    // Across the display the 2x picture is no enlargement of the 1x one: enlarged, the grid
    // and band edges would spread over neighbouring pixels at reduced strength.
    const auto enlarged = one.rescaled (two.getWidth(), two.getHeight(), juce::Graphics::highResamplingQuality);
    int differing = 0, total = 0;
    for (int y = 2 * d.getY(); y < 2 * d.getBottom(); y += 3)
        for (int x = 2 * d.getX(); x < 2 * d.getRight(); x += 3, ++total)
        {
            const auto a = two.getPixelAt (x, y), b = enlarged.getPixelAt (x, y);
            differing += (std::abs (a.getGreen() - b.getGreen()) > 6 || std::abs (a.getBlue() - b.getBlue()) > 6) ? 1 : 0;
        }
    EXPECT_GT (differing, total / 50) << differing << " of " << total;
}

TEST_F (EditorTests, TimersSlowDownWhileNothingArrivesAndWakeAtOnce)
{
    processor->prepareToPlay (48000.0, 512);
    auto editor = makeEditor();
    auto& display = editor->envelopeDisplay;
    auto& clock = editor->clock;
    juce::MidiBuffer midi;
    auto block = [&] (float level)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        for (int i = 0; i < 512; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, level * std::sin (0.05f * (float) i));
        processor->processBlock (buffer, midi);
    };
    // Ticks by hand with the timers running, as their callbacks would come.
    auto tickBoth = [&] (int times)
    {
        for (int i = 0; i < times; ++i)
        {
            display.timerCallback();
            clock.timerCallback();
        }
    };

    // Audio arriving: full rate, however long it lasts.
    for (int i = 0; i < 30; ++i)
    {
        block (0.5f);
        tickBoth (1);
    }
    EXPECT_FALSE (display.isSlow());
    EXPECT_FALSE (clock.isSlow());

    // The stream stops: once the meter has settled both slow down, and stay running.
    tickBoth (TimerPace::idleTicksBeforeSlowing + 40);
    EXPECT_TRUE (display.isSlow());
    EXPECT_TRUE (clock.isSlow());
    EXPECT_TRUE (display.isTicking() && clock.isTicking());
    EXPECT_FALSE (display.isTimerRunning() || clock.isTimerRunning()) << "the views tick from the editor's one timer";
    EXPECT_GT (editor->editorTick.nextCallInMs(), 0);

    // A block arrives: the next tick of each comes back to the full rate.
    block (0.5f);
    tickBoth (1);
    EXPECT_FALSE (display.isSlow());
    EXPECT_FALSE (clock.isSlow());

    // Idle again, then a parameter changed on the message thread wakes both at once.
    tickBoth (TimerPace::idleTicksBeforeSlowing + 40);
    ASSERT_TRUE (display.isSlow() && clock.isSlow());
    processor->clipEnabled->setValueNotifyingHost (1.0f);
    EXPECT_FALSE (display.isSlow());
    EXPECT_FALSE (clock.isSlow());

    // A glitch keeps the clock at full rate while it fades.
    tickBoth (TimerPace::idleTicksBeforeSlowing + 40);
    ASSERT_TRUE (clock.isSlow());
    editor->titleBar.triggerGlitch (0.8f);
    EXPECT_FALSE (clock.isSlow());
    for (int i = 0; i < 5; ++i)
        clock.timerCallback();
    EXPECT_FALSE (clock.isSlow());
    EXPECT_GT (editor->titleBar.glitchAmount, 0.0f);
}

// The window's own Tab stop shows it has the keyboard: a ring around the display's place,
// gone when the keyboard is elsewhere.
TEST_F (EditorTests, TheWindowsTabStopShowsAFocusRing)
{
    auto editor = makeEditor();
    DesktopWindow window (*editor);
    const auto display = RiriduvazEditor::layoutFor (editor->getWidth(), editor->getHeight()).displayBounds;
    const juce::Point<int> margin (display.getX() - 1, display.getCentreY());
    const auto ringAt = [&]
    {
        const auto image = renderComponent (*editor, 1.0f);
        const auto c = image.getPixelAt (margin.x, margin.y);
        return c.getGreen() > 150 && c.getRed() < 120;
    };
    editor->grabKeyboardFocus();
    ASSERT_TRUE (editor->hasKeyboardFocus (false));
    EXPECT_TRUE (ringAt());
    editor->windowKnob.slider.grabKeyboardFocus();
    EXPECT_FALSE (ringAt());
}

