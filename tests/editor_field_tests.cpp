#include "editor/FieldView.h"
#include "editor/QrlLookAndFeel.h"
#include "editor/RiriduvazEditor.h"
#include "support/EditorTestSupport.h"
#include "support/ProcessorFixture.h"

#include <cmath>
#include <functional>
#include <memory>

namespace
{
    class FieldTests : public ::testing::Test
    {
    protected:
        std::unique_ptr<RiriduvazAudioProcessor> processor = std::make_unique<RiriduvazAudioProcessor>();
        QrlLookAndFeel lookAndFeel;
        std::unique_ptr<EnvelopeDisplay> display;
        std::unique_ptr<FieldView> field;
        int recorded = 0;

        void SetUp() override
        {
            processor->prepareToPlay (48000.0, 512);
            field.reset();
            display = std::make_unique<EnvelopeDisplay> (*processor);
            display->stopTimer();
            field = std::make_unique<FieldView> (*processor);
            field->setSize (591, 289);
            field->setVisible (true);
            field->stopTimer();
        }

        void record (int count, const std::function<float (int)>& left, const std::function<float (int)>& right)
        {
            recordThrough (*processor, recorded, count, 512, left, right);
        }

        static float tone (int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / 48000.0); }

        // Lit pixels of the trace's colour within the goniometer's square: their mean distance,
        // in pixels, from the line through its centre along (ux, uy) on screen.
        static double spreadFrom (const juce::Image& image, juce::Rectangle<int> square, double ux, double uy, int& lit)
        {
            const auto c = square.toDouble().getCentre();
            const double norm = std::hypot (ux, uy);
            double sum = 0.0;
            lit = 0;
            // Away from the edges, where the axes' letters stand.
            const int margin = square.getWidth() / 8;
            for (int y = square.getY() + margin; y < square.getBottom() - margin; ++y)
                for (int x = square.getX() + margin; x < square.getRight() - margin; ++x)
                {
                    const auto p = image.getPixelAt (x, y);
                    if (p.getGreen() < 90 || p.getRed() > 100)
                        continue;
                    ++lit;
                    const double dx = x + 0.5 - c.x, dy = y + 0.5 - c.y;
                    sum += std::abs (dx * uy - dy * ux) / norm;
                }
            return lit > 0 ? sum / lit : 1.0e9;
        }
    };
}

// Mid up, side across: a sound in phase stands upright, one turned over lies flat, the left
// channel alone leans up to the left; the meters read the stretch's correlation and balance.
TEST_F (FieldTests, TheTraceLeansAsTheFieldAndTheMetersReadIt)
{
    // The line each draws on screen (y down): upright, flat, from the top left, from the top right.
    struct Case { const char* what; std::function<float (int)> left, right; double ux, uy, correlation, balance; };
    const Case cases[] {
        { "in phase", tone, tone, 0.0, 1.0, 1.0, 0.0 },
        { "turned over", tone, [] (int i) { return -tone (i); }, 1.0, 0.0, -1.0, 0.0 },
        { "left only", tone, [] (int) { return 0.0f; }, 1.0, 1.0, 0.0, -1.0 },
        { "right only", [] (int) { return 0.0f; }, tone, 1.0, -1.0, 0.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        for (const float scale : { 1.0f, 2.0f })
        {
            SetUp();
            renderComponent (*field, scale); // the layer and trace at this scale
            for (int t = 0; t < 8; ++t)
            {
                record (2400, c.left, c.right);
                field->tick();
            }
            const auto image = renderComponent (*field, scale);
            const auto square = FieldPainter::traceArea (FieldPainter::layoutFor (591.0f, 289.0f), scale);
            int lit = 0;
            // Within a few pixels of the line (a wrong orientation lies tens of pixels off).
            EXPECT_LT (spreadFrom (image, square, c.ux, c.uy, lit), 3.5) << c.what << " at " << scale;
            if (HasFailure())
                saveForInspection (image, juce::String ("field-") + c.what + ".png");
            EXPECT_GT (lit, 50 * scale) << c.what;
            EXPECT_NEAR (field->correlation(), c.correlation, 0.01) << c.what;
            EXPECT_NEAR (field->balance(), c.balance, 0.01) << c.what;
        }
    }
}

// The view repaints only the goniometer's square and the meters, and what it shows after many
// partial repaints is what a whole drawing of the same state shows, at scale 1 and 2. Silence
// fades the trace out; then nothing is repainted.
TEST_F (FieldTests, PartialRepaintsDrawWhatAWholeDrawingDraws)
{
    for (const float scale : { 1.0f, 2.0f })
    {
        SetUp();
        renderComponent (*field, scale); // the layer and trace at this scale
        auto* probe = &RepaintProbe::attachTo (*field);
        probe->wholeAsked = false;
        const auto layout = FieldPainter::layoutFor (591.0f, 289.0f);
        const auto allowed = layout.scope.getSmallestIntegerContainer().expanded (1)
                                 .getUnion (FieldPainter::metersArea (layout, 1.0f).expanded (1));

        for (int t = 0; t < 12; ++t)
        {
            record (1600, tone, [t] (int i) { return 0.3f * (float) std::sin (0.05 * i + t); });
            field->tick();
            if (t % 3 == 2)
            {
                // Painted now and then, as a window would: the probe stands aside meanwhile.
                ASSERT_FALSE (probe->wholeAsked);
                ASSERT_GT (probe->areas.size(), 0u);
                for (const auto& area : probe->areas)
                    EXPECT_TRUE (allowed.contains (area)) << area.toString();
                field->setCachedComponentImage (nullptr);
                renderComponent (*field, scale);
                probe = &RepaintProbe::attachTo (*field);
                probe->wholeAsked = false;
            }
        }
        field->setCachedComponentImage (nullptr);

        const auto shown = renderComponent (*field, scale);
        const auto whole = field->renderWhole (scale);
        // The corner's switches are children, drawn over the picture.
        const auto switches = (field->waveBounds.getUnion (field->lufsBounds).expanded (1).toFloat() * scale).getSmallestIntegerContainer();
        int differing = 0;
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
                if (! switches.contains (x, y))
                    differing += shown.getPixelAt (x, y).getARGB() != whole.getPixelAt (x, y).getARGB() ? 1 : 0;
        EXPECT_EQ (differing, 0) << "at scale " << scale;
        if (differing > 0)
        {
            saveForInspection (shown, "field-shown-" + juce::String (scale) + ".png");
            saveForInspection (whole, "field-whole-" + juce::String (scale) + ".png");
        }

        // Nothing more recorded: the trace fades out, and then the view rests.
        for (int t = 0; t < 60; ++t)
            field->tick();
        probe = &RepaintProbe::attachTo (*field);
        EXPECT_FALSE (field->tick());
        EXPECT_EQ (probe->count, 0);
        field->setCachedComponentImage (nullptr);
    }
}

// The field takes the display's place from the waveform's and the graph's FIELD switch, and
// gives it back to either; held with the page, it stands still.
TEST (FieldViewTests, SwitchedFromEveryViewAndHeldWithThePage)
{
    QrlLookAndFeel lookAndFeel;
    auto owned = std::make_unique<RiriduvazAudioProcessor>(); // its rings are too large for the stack
    auto& processor = *owned;
    processor.prepareToPlay (48000.0, 512);
    auto editor = std::unique_ptr<RiriduvazEditor> (dynamic_cast<RiriduvazEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);
    editor->setSize (680, 360);

    auto shown = [&] { return juce::String (editor->envelopeDisplay.isVisible() ? "wave" : "")
                            + (editor->loudnessGraph.isVisible() ? "graph" : "") + (editor->fieldView.isVisible() ? "field" : ""); };
    EXPECT_EQ (shown(), "wave");
    EXPECT_EQ (editor->fieldView.getBounds(), editor->envelopeDisplay.getBounds());

    // Each view's switches to the others, in the list's order.
    const auto toView = [] (LiveView& from, int k) { return from.viewSwitches()[(size_t) k].get(); };
    toView (editor->envelopeDisplay, 1)->step();
    EXPECT_EQ (shown(), "field");
    toView (editor->fieldView, 1)->step();
    EXPECT_EQ (shown(), "graph");
    toView (editor->loudnessGraph, 1)->step();
    EXPECT_EQ (shown(), "field");
    toView (editor->fieldView, 0)->step();
    EXPECT_EQ (shown(), "wave");
    EXPECT_FALSE (processor.stereoField->get());
    EXPECT_FALSE (processor.loudnessGraph->get());

    // A host (or an older caller) that sets a view's own switch shows that view.
    *processor.stereoField = true;
    editor->deck.show();
    EXPECT_EQ (shown(), "field");
    EXPECT_EQ (processor.view->getIndex(), 2);
    editor->envelopeDisplay.setHeld (true);
    juce::AudioBuffer<float> buffer (2, 4800);
    for (int i = 0; i < 4800; ++i)
        buffer.setSample (0, i, 0.5f * (float) std::sin (0.06 * i)), buffer.setSample (1, i, 0.0f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_FALSE (editor->fieldView.tick());
    editor->envelopeDisplay.setHeld (false);
    EXPECT_TRUE (editor->fieldView.tick());
}

// Every figure with its unit: the balance as the louder side and by how much (from the energy
// shares, a level ratio in dB; the report's K-weighted figure in LU), the centre where it rounds
// to nothing, a side alone where the other is silent.
TEST (FieldTexts, TheBalanceReadsAsALevelWithItsUnit)
{
    struct Case { double balance; const char* text; };
    // A share of 3/4 to the right: the right 10 log10 (3) = 4.77 dB louder.
    for (const auto& c : { Case { 0.5, "R 4.8 dB" }, Case { -0.5, "L 4.8 dB" }, Case { 0.0, "C" }, Case { 1.0e-4, "C" },
                           Case { 1.0, "R only" }, Case { -1.0, "L only" } })
        EXPECT_EQ (FieldPainter::balanceText (c.balance), juce::String (c.text)) << c.balance;
    struct Lu { double lu; const char* text; };
    for (const auto& c : { Lu { -0.61, "R 0.6 LU" }, Lu { 1.26, "L 1.3 LU" }, Lu { 0.04, "C" } })
        EXPECT_EQ (FieldPainter::levelText (c.lu, "LU"), juce::String (c.text)) << c.lu;
}

