#include "editor/KnobWidget.h"
#include "editor/QrlLookAndFeel.h"
#include "editor/RiriduvazEditor.h"
#include "processor/RiriduvazAudioProcessor.h"
#include "support/EditorTestSupport.h"

#include <cmath>
#include <memory>

namespace
{
    class KnobTests : public ::testing::Test
    {
    protected:
        std::unique_ptr<RiriduvazAudioProcessor> processor = std::make_unique<RiriduvazAudioProcessor>();
        QrlLookAndFeel lookAndFeel;
    };

    juce::Point<float> dotCentre (juce::Rectangle<int> ring, int index)
    {
        // Inside its box by the active dot's reach: its dot (0.072 of the radius) and halo (0.08).
        const float r = (0.5f * (float) juce::jmin (ring.getWidth(), ring.getHeight()) - 1.0f) / 1.152f;
        const float phi = ((float) index / 27.0f * 270.0f + 135.0f) * 0.0174532924f;
        return { (float) ring.getX() + 0.5f * (float) ring.getWidth() + r * std::cos (phi),
                 (float) ring.getY() + 0.5f * (float) ring.getHeight() + r * std::sin (phi) };
    }
}

TEST_F (KnobTests, LayoutExamples)
{
    struct Case { int w, h; juce::Rectangle<int> caption, dots, slider, value; };
    const Case cases[] {
        { 81, 89,   { 0, 0, 81, 12 },  { 7, 12, 66, 66 },   { 16, 21, 47, 47 },  { 0, 78, 81, 11 } },
        { 76, 47,   { 0, 0, 76, 10 },  { 24, 10, 27, 27 },  { 28, 14, 19, 19 },  { 0, 37, 76, 10 } },
        { 136, 202, { 0, 0, 136, 18 }, { 0, 18, 136, 136 }, { 19, 37, 97, 97 },  { 0, 154, 136, 16 } },
    };

    KnobWidget knob ("WINDOW", *processor->window, &lookAndFeel);
    for (const auto& c : cases)
    {
        knob.setSize (c.w, c.h);
        EXPECT_EQ (knob.caption.getBounds(), c.caption) << c.w << "x" << c.h;
        EXPECT_EQ (knob.dots.getBounds(), c.dots) << c.w << "x" << c.h;
        EXPECT_EQ (knob.slider.getBounds(), c.slider) << c.w << "x" << c.h;
        EXPECT_EQ (knob.valueLabel.getBounds(), c.value) << c.w << "x" << c.h;
    }
}

TEST_F (KnobTests, ValueTextRules)
{
    struct Case { float x, start, end; const char* text; };
    for (const auto& c : { Case { 30000.0f, 100.0f, 30000.0f, "30.0 s" }, Case { 1000.0f, 100.0f, 30000.0f, "1.0 s" },
                           Case { 999.0f, 100.0f, 30000.0f, "999 ms" },  Case { 100.0f, 100.0f, 30000.0f, "100 ms" },
                           Case { 250.0f, 100.0f, 30000.0f, "250 ms" },  Case { 57.5f, 20.0f, 30000.0f, "57.5 ms" },
                           Case { 0.0f, 0.0f, 1.0f, "0%" },              Case { 1.0f, 0.0f, 1.0f, "100%" },
                           Case { 0.57f, 0.0f, 1.0f, "57%" },
                           Case { 0.0f, -18.0f, 0.0f, "+0.0 dB" },       Case { -18.0f, -18.0f, 0.0f, "-18.0 dB" },
                           Case { -3.0f, -18.0f, 0.0f, "-3.0 dB" } })
        EXPECT_EQ (KnobWidget::formatValue (c.x, c.start, c.end), juce::String (c.text)) << c.text;
}

TEST_F (KnobTests, ShowsTheParameterAtConstruction)
{
    KnobWidget window ("WINDOW", *processor->window, &lookAndFeel);
    KnobWidget colour ("COLOR", *processor->clipColor, &lookAndFeel);
    KnobWidget clip ("CLIP", *processor->clipThresh, &lookAndFeel);

    EXPECT_EQ (window.valueLabel.getText(), "30.0 s");
    EXPECT_EQ (colour.valueLabel.getText(), "0%");
    EXPECT_EQ (clip.valueLabel.getText(), "-3.0 dB");
    EXPECT_EQ (window.caption.getText(), "WINDOW");
    EXPECT_FLOAT_EQ (window.dots.getValue(), 1.0f);
    bool ringTakesClicks = true, childrenTakeClicks = true;
    window.dots.getInterceptsMouseClicks (ringTakesClicks, childrenTakeClicks);
    EXPECT_FALSE (ringTakesClicks);
}

TEST_F (KnobTests, DotRingActiveIndex)
{
    EXPECT_EQ (KnobDotsComponent::activeIndexFor (0.0f), 0);
    EXPECT_EQ (KnobDotsComponent::activeIndexFor (1.0f), 27);
    EXPECT_EQ (KnobDotsComponent::activeIndexFor (0.5f), 14); // 13.5 rounds half to even

    KnobDotsComponent ring;
    ring.setSize (66, 66);
    ring.setValue (0.5f);
    const auto image = renderComponent (ring);

    const auto active = dotCentre (ring.getLocalBounds(), 14);
    const auto lit = dotCentre (ring.getLocalBounds(), 9);
    const auto dim = dotCentre (ring.getLocalBounds(), 18);
    EXPECT_GT (brightness (image.getPixelAt ((int) active.x, (int) active.y)), 3 * 225); // the small dot, white
    EXPECT_EQ (image.getPixelAt ((int) lit.x, (int) lit.y), juce::Colour (0xff00ffb2));
    EXPECT_EQ (image.getPixelAt ((int) dim.x, (int) dim.y), juce::Colour (0xff0f3535));

    ring.setValue (3.0f);
    EXPECT_EQ (ring.getValue(), 1.0f);
}

TEST_F (KnobTests, TheRingIsDrawnWholeInsideItsBox)
{
    // Wherever the active dot and its halo stand, nothing reaches the box's edge, where the
    // box (at the window's edge, at the largest sizes) would cut it.
    for (const int size : { 44, 66, 150 })
        for (const float scale : { 1.0f, 2.0f })
            for (int i = 0; i <= 20; ++i)
            {
                KnobDotsComponent ring;
                ring.setSize (size, size);
                ring.setValue ((float) i / 20.0f);
                const auto image = renderComponent (ring, scale);
                int onEdge = 0;
                for (int k = 0; k < image.getWidth(); ++k)
                    onEdge += (image.getPixelAt (k, 0).getAlpha() > 0) + (image.getPixelAt (k, image.getHeight() - 1).getAlpha() > 0)
                            + (image.getPixelAt (0, k).getAlpha() > 0) + (image.getPixelAt (image.getWidth() - 1, k).getAlpha() > 0);
                EXPECT_EQ (onEdge, 0) << size << " px at scale " << scale << ", value " << (float) i / 20.0f;
            }
}

TEST_F (KnobTests, HostChangeMovesSliderRingAndText)
{
    KnobWidget knob ("CLIP", *processor->clipThresh, &lookAndFeel);
    knob.setSize (81, 89);

    processor->clipThresh->setValueNotifyingHost (processor->clipThresh->convertTo0to1 (-12.0f));

    EXPECT_NEAR (knob.slider.getValue(), -12.0, 1e-4);
    EXPECT_NEAR (knob.dots.getValue(), processor->clipThresh->convertTo0to1 (-12.0f), 1e-6f);
    EXPECT_EQ (knob.valueLabel.getText(), "-12.0 dB");

    // And the other way: the knob moves the parameter.
    knob.slider.setValue (-6.0, juce::sendNotificationSync);
    EXPECT_NEAR (processor->clipThresh->get(), -6.0f, 1e-4f);
    EXPECT_EQ (knob.valueLabel.getText(), "-6.0 dB");

    const auto image = renderComponent (knob);
    saveForInspection (image, "knob-clip");
}

// The keys a knob takes besides the arrows: Page Up and Page Down a tenth of its travel (a list
// of steps at least one step), Home and End its range's ends; the parameter follows, as a host
// sees it. Other keys are left to the window.
TEST_F (KnobTests, PageKeysMoveATenthAndHomeAndEndGoToTheEnds)
{
    using K = juce::KeyPress;
    KnobWidget window ("WINDOW", *processor->window, &lookAndFeel);
    KnobWidget length ("SYNC", *processor->syncLength, &lookAndFeel);
    const auto& range = processor->window->getNormalisableRange();
    const auto tenthFrom = [&range] (float value, float direction)
    { return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (value) + 0.1f * direction))); };

    struct Case { KnobWidget* knob; int key; float expected; const char* what; };
    const Case cases[] {
        { &window, K::homeKey, 100.0f, "Home: the shortest window" },
        { &window, K::pageUpKey, tenthFrom (100.0f, 1.0f), "Page Up: a tenth of the travel up" },
        { &window, K::endKey, 30000.0f, "End: the longest" },
        { &window, K::pageDownKey, tenthFrom (30000.0f, -1.0f), "Page Down: a tenth down" },
        { &length, K::homeKey, 0.0f, "Home: the first length" },
        { &length, K::pageUpKey, 1.0f, "Page Up: one step, where a tenth is less" },
        { &length, K::endKey, 7.0f, "End: the last length" },
        { &length, K::pageDownKey, 6.0f, "Page Down: one step back" },
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE (c.knob->keyPressed (K (c.key), &c.knob->slider)) << c.what;
        const float now = c.knob == &window ? processor->window->get() : (float) processor->syncLength->getIndex();
        EXPECT_NEAR (now, c.expected, 1.0e-3f) << c.what;
    }
    EXPECT_NE (processor->window->get(), 30000.0f) << "a tenth down from the end is not the end";
    EXPECT_FALSE (window.keyPressed (K ('a'), &window.slider));
    EXPECT_FALSE (window.keyPressed (K (K::spaceKey), &window.slider)) << "the space bar holds the page";
}

// What the WINDOW knob says is what the page holds: the capture keeps 2^20 samples of a page,
// 21.8 s at 48 kHz and 10.9 s at 96 kHz, so a longer window reads as that, dimmed.
TEST_F (KnobTests, TheWindowReadsWhatThePageHoldsWhereTheCaptureLimitsIt)
{
    struct Case { double rate; float windowMs; const char* text; bool limited; };
    for (const auto& c : { Case { 48000.0, 30000.0f, "21.8 s", true }, Case { 96000.0, 30000.0f, "10.9 s", true },
                           Case { 96000.0, 5000.0f, "5.0 s", false }, Case { 44100.0, 20000.0f, "20.0 s", false } })
    {
        processor->prepareToPlay (c.rate, 512);
        *processor->window = c.windowMs;
        std::unique_ptr<juce::AudioProcessorEditor> created (processor->createEditor());
        auto& editor = dynamic_cast<RiriduvazEditor&> (*created);
        const auto& label = editor.windowKnob.valueLabel;
        EXPECT_EQ (label.getText(), juce::String (c.text)) << c.rate << " " << c.windowMs;
        EXPECT_EQ (label.findColour (juce::Label::textColourId), c.limited ? Palette::textDim : Palette::accent) << c.rate << " " << c.windowMs;
        created.reset();
    }
}

