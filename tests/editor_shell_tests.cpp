#include "editor/RiriduvazEditor.h"
#include "support/EditorTestSupport.h"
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
    const juce::Component* expected[] { &editor->envelopeDisplay, &editor->titleBar, &editor->windowKnob,
                                        &editor->colorKnob, &editor->clipKnob, &editor->clipperPanel, &editor->aboutOverlay };
    ASSERT_EQ (editor->getNumChildComponents(), 8); // and the framework's resize corner
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (editor->getChildComponent (i), expected[i]) << i;
    EXPECT_FALSE (editor->aboutOverlay.isVisible());
    EXPECT_EQ (&editor->getLookAndFeel(), &editor->lookAndFeel);
}

TEST_F (EditorTests, LayoutAtThreeSizes)
{
    struct Case
    {
        int w, h, s, t, b, r;
        juce::Rectangle<int> display, title, windowKnob, colorKnob, clipKnob, strip, separator;
        juce::Rectangle<float> caption;
        int corner;
    };

    const Case cases[] {
        { 680, 360, 85, 40, 46, 89, { 2, 2, 591, 310 }, { 595, 0, 85, 40 }, { 597, 40, 81, 89 }, { 597, 135, 81, 89 },
          { 597, 224, 81, 89 }, { 0, 314, 680, 46 }, { 601, 132, 73, 1 }, { 595.0f, 123.0f, 85.0f, 9.0f }, 10 },
        { 400, 200, 80, 23, 28, 47, { 2, 2, 316, 168 }, { 320, 0, 80, 23 }, { 322, 23, 76, 47 }, { 322, 76, 76, 47 },
          { 322, 123, 76, 47 }, { 0, 172, 400, 28 }, { 326, 73, 68, 1 }, { 320.0f, 64.0f, 80.0f, 9.0f }, 6 },
        { 1200, 700, 140, 40, 46, 202, { 2, 2, 1056, 650 }, { 1060, 0, 140, 40 }, { 1062, 40, 136, 202 },
          { 1062, 248, 136, 202 }, { 1062, 450, 136, 202 }, { 0, 654, 1200, 46 }, { 1066, 245, 128, 1 },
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
    // edge pixels, so half their colour shows there.
    for (auto p : { juce::Point<int> (0, 5), juce::Point<int> (5, 0), juce::Point<int> (679, 5), juce::Point<int> (674, 0) })
    {
        const auto c = image.getPixelAt (p.x, p.y);
        EXPECT_GT (c.getGreen(), 100) << p.toString();
        EXPECT_LT (c.getRed(), 60) << p.toString();
    }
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
    window.click ({ 120, stripY + 20 });
    EXPECT_EQ (processor->clipMode->get(), 0);
    EXPECT_EQ (counter.perParameter[3], 0);
    EXPECT_FLOAT_EQ (editor->titleBar.glitchAmount, 0.4f);

    window.click ({ 600, stripY + 20 });
    EXPECT_EQ (processor->clipMode->get(), 4);
    EXPECT_EQ (counter.perParameter[3], 1);

    // The meter, the gaps and the last column are nothing.
    editor->titleBar.glitchAmount = 0.0f;
    for (auto p : { juce::Point<int> (60, stripY + 20), juce::Point<int> (229, stripY + 20), juce::Point<int> (679, stripY + 20) })
        window.click (p);
    EXPECT_EQ (counter.count, 3);
    EXPECT_EQ (editor->titleBar.glitchAmount, 0.0f);

    // A press on the editor's own area is not the strip's.
    window.click ({ 300, 100 });
    EXPECT_EQ (counter.count, 3);
}

TEST_F (EditorTests, TitlePressTogglesTheOverlayAndAClickOnItHidesIt)
{
    auto editor = makeEditor();
    DesktopWindow window (*editor);

    window.click ({ 610, 20 });
    EXPECT_TRUE (editor->aboutOverlay.isVisible());
    EXPECT_TRUE (editor->aboutOverlay.isTimerRunning());

    window.click ({ 100, 100 }); // anywhere on the overlay but its link
    EXPECT_FALSE (editor->aboutOverlay.isVisible());
    EXPECT_FALSE (editor->aboutOverlay.isTimerRunning());

    // A press on the lamp leaves the overlay alone.
    const auto lamp = editor->titleBar.clipLed.getBounds().getCentre() + editor->titleBar.getPosition();
    window.click (lamp);
    EXPECT_FALSE (editor->aboutOverlay.isVisible());
}
