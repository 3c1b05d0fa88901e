// The loudness strip under the waveform: where its parts sit at every size, what it shows as
// the live meter publishes, what it repaints, and its clicks.

#include "display/IcelandTypeface.h"
#include "editor/LoudnessGraph.h"
#include "editor/RiriduvazEditor.h"
#include "support/EditorTestSupport.h"
#include "support/ProcessorFixture.h"

#include <cmath>
#include <limits>

namespace
{
    class LoudnessStripTests : public ProcessorFixture
    {
    protected:
        juce::ScopedJuceInitialiser_GUI gui;
        // The strip's font, as an editor registers it: run on its own, no editor has yet.
        juce::SharedResourcePointer<IcelandTypeface> iceland;

        void SetUp() override
        {
            processor->setLiveLoudnessFollowed (false); // measured when the test says
            processor->prepareToPlay (48000.0, 512);
        }

        // A 1 kHz sine at `dbfs` on both channels, in 512-sample blocks, then measured.
        void play (double seconds, double dbfs)
        {
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            const double amplitude = std::pow (10.0, dbfs / 20.0);
            for (int done = 0; done < (int) (seconds * 48000.0); done += 512, played += 512)
            {
                for (int i = 0; i < 512; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        block.setSample (ch, i, (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) (played + i) / 48000.0)));
                processor->processBlock (block, midi);
            }
            processor->loudness.catchUp (3600.0);
        }

        long long played = 0; // the sine runs on across calls

        static float textWidth (const juce::Font& f, const juce::String& s)
        {
            return juce::GlyphArrangement::getStringWidth (f, s);
        }
    };

    // The brightest pixel's leaning: 'g' for green, 'r' for red.
    char dominantHue (const juce::Image& image, juce::Rectangle<int> area)
    {
        juce::Colour best;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto c = image.getPixelAt (x, y); brightness (c) > brightness (best))
                    best = c;
        return best.getGreen() > best.getRed() ? 'g' : 'r';
    }

    int brightestIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        int best = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                best = juce::jmax (best, brightness (image.getPixelAt (x, y)));
        return best;
    }
}

TEST (LoudnessStripTexts, OneDecimalNoSignForZeroAndAPlusOverFullScale)
{
    struct Case { float value; bool signedLevel; const char* text; };
    for (const auto& c : { Case { -23.04f, false, "-23.0" }, Case { -0.04f, true, "0.0" }, Case { 0.04f, true, "0.0" },
                           Case { 1.449f, true, "+1.4" }, Case { 6.3f, false, "6.3" }, Case { -70.0f, false, "-70.0" },
                           Case { std::numeric_limits<float>::quiet_NaN(), true, "--.-" },
                           Case { -std::numeric_limits<float>::infinity(), false, "--.-" } })
        EXPECT_EQ (LoudnessPanel::valueText (c.value, c.signedLevel), c.text) << c.value;
}

namespace
{
    // The readouts a strip has laid out, in order.
    std::vector<int> laidOut (const LoudnessPanel& panel)
    {
        std::vector<int> shown;
        for (int i = 0; i < LoudnessPanel::numReadouts; ++i)
            if (! panel.readoutBounds[(size_t) i].isEmpty())
                shown.push_back (i);
        return shown;
    }
}

// Every part inside the strip, none over another, each text whole in its box; units shown at
// the default size and up, where the text stands at least 11 px high. The first five readouts
// always; a target's two before the highest two where room is short; all of them when wide.
TEST_F (LoudnessStripTests, PartsSitApartAndWholeAtEverySize)
{
    for (int target : { 0, 3 }) // without a target, and with one (two readouts more)
    for (bool transport : { true, false })
        for (auto size : { juce::Point<int> (400, 200), juce::Point<int> (680, 360), juce::Point<int> (1600, 900) })
        {
            *processor->loudnessTarget = target;
            const auto bounds = RiriduvazEditor::layoutFor (size.x, size.y).loudnessPanelBounds;
            LoudnessPanel panel (*processor, transport);
            panel.setBounds (bounds);
            const auto where = size.toString() + (transport ? " in a host" : " standalone") + (target > 0 ? " with a target" : "");
            const auto shown = laidOut (panel);
            ASSERT_EQ ((int) shown.size(), panel.shownReadouts()) << where;
            const int all = target > 0 ? 9 : 7;
            if (size.x <= 400)
                EXPECT_EQ (panel.shownReadouts(), 5) << where;
            else if (size.x >= 1600)
                EXPECT_EQ (panel.shownReadouts(), all) << where;
            else
                EXPECT_GE (panel.shownReadouts(), 5) << where;
            // Every figure shown carries its unit, before any further figure is shown (with a
            // target in LU, M, S and I would otherwise read as TP's dBTP).
            if (size.x > 400)
                EXPECT_TRUE (panel.showsUnits()) << where;
            for (int i = 0; i < LoudnessPanel::fromTarget; ++i)
                EXPECT_EQ (shown[(size_t) i], i) << where;
            if (target > 0 && panel.shownReadouts() > 5)
                EXPECT_EQ (shown[5], (int) LoudnessPanel::fromTarget) << where;
            // The highest two together or not at all.
            EXPECT_EQ (panel.readoutBounds[LoudnessPanel::maxMomentary].isEmpty(), panel.readoutBounds[LoudnessPanel::maxShortTerm].isEmpty()) << where;
            const float fontHeight = juce::jlimit (9.0f, 15.0f, (float) bounds.getHeight() * 0.62f);
            const auto font = makeIcelandFont (fontHeight);

            std::vector<juce::Rectangle<int>> parts;
            for (const int i : shown)
                parts.push_back (panel.readoutBounds[(size_t) i]);
            parts.push_back (panel.switchBounds);
            parts.push_back (panel.behindBounds);
            if (! transport)
                parts.push_back (panel.pauseBounds);
            for (size_t i = 0; i < parts.size(); ++i)
            {
                EXPECT_TRUE (panel.getLocalBounds().contains (parts[i])) << where << " part " << i;
                for (size_t j = i + 1; j < parts.size(); ++j)
                    EXPECT_FALSE (parts[i].intersects (parts[j])) << where << " parts " << i << " and " << j << ": " << parts[i].toString() << ", " << parts[j].toString();
            }

            for (const int i : shown)
                for (const char* value : { " -88.8", " +88.8" })
                    for (const bool relative : { false, true })
                    {
                        juce::String widest = juce::String (LoudnessPanel::label (i)) + value;
                        if (panel.unitsShown)
                            widest << " " << LoudnessPanel::unit (i, relative);
                        EXPECT_GE ((float) panel.readoutBounds[(size_t) i].getWidth(), textWidth (font, widest) - 1.0f) << where << " " << i;
                    }
            // The standalone's hint gives way where the readings need its room.
            if (transport || size.x >= 680)
                EXPECT_GE ((float) panel.switchBounds.getWidth(),
                           textWidth (font, transport ? "RESET ON PLAY" : "CLICK TO RESET")) << where;

            if (size.x >= 680 && target == 0)
            {
                EXPECT_TRUE (panel.unitsShown) << where;
                EXPECT_GE (fontHeight, 11.0f) << where;
            }
        }
}

// "--.-" until there is audio enough; then the readings, rounded to a tenth; a click measures
// afresh.
TEST_F (LoudnessStripTests, ShowsTheReadingsAndStartsAfreshOnAClick)
{
    auto* editor = dynamic_cast<RiriduvazEditor*> (processor->createEditor());
    ASSERT_NE (editor, nullptr);
    std::unique_ptr<RiriduvazEditor> owner (editor);
    auto& panel = editor->loudnessPanel;

    panel.tick();
    for (const int i : laidOut (panel))
        EXPECT_EQ (panel.shownValue (i), "--.-") << i;
    const auto before = renderComponent (panel, 2.0f);

    play (0.5, -23.0); // the momentary window filled, the short-term one not yet
    EXPECT_TRUE (panel.tick());
    EXPECT_EQ (panel.shownValue (0), "-23.0");
    EXPECT_EQ (panel.shownValue (1), "--.-");

    play (3.0, -23.0);
    panel.tick();
    const char* expected[] { "-23.0", "-23.0", "-23.0", "0.0", "-23.0", "", "", "-23.0", "-23.0" };
    for (int i = 0; i < LoudnessPanel::numReadouts; ++i)
        EXPECT_EQ (panel.shownValue (i), expected[i]) << LoudnessPanel::label (i);
    EXPECT_FALSE (panel.showsGap());
    EXPECT_FALSE (panel.tick()); // nothing new: nothing to repaint

    // Painted sharp at scale 2: the values bright where the signs were dim.
    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = renderComponent (panel, scale);
        saveForInspection (image, "loudness-strip-x" + juce::String ((int) scale));
        const auto value = (panel.readoutBounds[2].toFloat() * scale).getSmallestIntegerContainer();
        EXPECT_GT (brightestIn (image, value), 600) << scale;
        if (scale == 2.0f)
            EXPECT_LT (brightestIn (before, value), 450);
    }

    // A click on the readouts: afresh from the newest sample.
    DesktopWindow window (*editor);
    const auto strip = panel.getBounds();
    window.click ({ strip.getX() + panel.readoutBounds[1].getCentreX(), strip.getCentreY() });
    processor->loudness.catchUp (3600.0);
    panel.tick();
    for (const int i : laidOut (panel))
        EXPECT_EQ (panel.shownValue (i), "--.-") << i;
    EXPECT_TRUE (processor->loudnessResetOnPlay->get());

    // A click on the lamp switches the reset on play, and measures on.
    play (0.5, -33.0);
    window.click ({ strip.getX() + panel.switchBounds.getCentreX(), strip.getCentreY() });
    EXPECT_FALSE (processor->loudnessResetOnPlay->get());
    processor->loudness.catchUp (3600.0);
    panel.tick();
    EXPECT_EQ (panel.shownValue (0), "-33.0");
}

// With a delivery target: the distance from it and the peak-to-loudness ratio, the integrated
// loudness and the distance coloured within or outside the tolerance, the true peak over the
// target's limit. The EBU's 1 kHz tone at -23 dBFS reads -23 LUFS with a true peak of -23 dBTP.
TEST_F (LoudnessStripTests, ReadsAgainstATarget)
{
    struct Case { int target; double dbfs; const char* distance; int verdictI, verdictTp; };
    for (const auto& c : { Case { 3, -23.0, "0.0", 1, 0 },     // EBU R128: within
                           Case { 1, -23.0, "-9.0", 2, 0 },    // streaming: 9 LU short
                           Case { 4, -22.5, "+1.5", 1, 0 },    // within ATSC's 2 LU
                           Case { 3, -22.3, "+0.7", 2, 0 },    // outside EBU R128's 0.5 LU
                           Case { 2, -0.5, "+15.5", 2, 2 } })  // podcast: loud, and over -1 dBTP
    {
        processor->prepareToPlay (48000.0, 512);
        *processor->loudnessTarget = c.target;
        LoudnessPanel panel (*processor, true);
        panel.setBounds (RiriduvazEditor::layoutFor (1600, 900).loudnessPanelBounds);
        play (3.5, c.dbfs);
        panel.tick();
        const auto where = juce::String (c.target) + " at " + juce::String (c.dbfs);
        EXPECT_EQ (panel.shownValue (LoudnessPanel::fromTarget), c.distance) << where;
        EXPECT_NEAR (panel.shownValue (LoudnessPanel::peakToLoudness).getDoubleValue(),
                     panel.shownValue (LoudnessPanel::truePeak).getDoubleValue() - panel.shownValue (LoudnessPanel::integrated).getDoubleValue(),
                     0.11) << where;
        EXPECT_EQ (panel.shownVerdict (LoudnessPanel::integrated), c.verdictI) << where;
        EXPECT_EQ (panel.shownVerdict (LoudnessPanel::fromTarget), c.verdictI) << where;
        EXPECT_EQ (panel.shownVerdict (LoudnessPanel::truePeak), c.verdictTp) << where;

        // Green or red where the value stands.
        const auto image = renderComponent (panel, 2.0f);
        const auto value = (panel.readoutBounds[LoudnessPanel::fromTarget].toFloat() * 2.0f).getSmallestIntegerContainer();
        EXPECT_EQ (dominantHue (image, value), c.verdictI == 1 ? 'g' : 'r') << where;
    }

    // Off again: without the target's readouts, laid out again.
    *processor->loudnessTarget = 0;
    LoudnessPanel panel (*processor, true);
    panel.setBounds (RiriduvazEditor::layoutFor (1600, 900).loudnessPanelBounds);
    EXPECT_TRUE (panel.readoutBounds[LoudnessPanel::fromTarget].isEmpty());
    *processor->loudnessTarget = 1;
    EXPECT_TRUE (panel.tick());
    EXPECT_GE (panel.shownReadouts(), 7);
    EXPECT_FALSE (panel.readoutBounds[LoudnessPanel::peakToLoudness].isEmpty());
}

// New readings repaint the readouts that changed and nothing else.
TEST_F (LoudnessStripTests, RepaintsOnlyTheReadoutsThatChanged)
{
    LoudnessPanel panel (*processor, true);
    panel.setBounds (RiriduvazEditor::layoutFor (680, 360).loudnessPanelBounds);
    play (3.5, -23.0);
    panel.tick();

    auto& probe = RepaintProbe::attachTo (panel);
    probe.count = 0;
    probe.wholeAsked = false;
    play (0.2, -23.0); // the same levels, the range and the peak unchanged
    EXPECT_FALSE (panel.tick());
    EXPECT_EQ (probe.count, 0);

    play (0.5, -14.0);
    EXPECT_TRUE (panel.tick());
    EXPECT_FALSE (probe.wholeAsked);
    ASSERT_FALSE (probe.areas.empty());
    for (const auto& area : probe.areas)
    {
        bool isAReadout = false;
        for (const auto& r : panel.readoutBounds)
            isAReadout = isAReadout || area == r;
        EXPECT_TRUE (isAReadout) << area.toString();
    }
}

// The graph in the display's place: LUFS on the waveform shows it, WAVE goes back; SPAN and
// TARGET step through their choices; a click elsewhere holds it with the waveform page; the
// pointer reads the time and the loudness where it points.
TEST_F (LoudnessStripTests, TheGraphIsFoundSwitchedReadAndHeld)
{
    auto* editor = dynamic_cast<RiriduvazEditor*> (processor->createEditor());
    ASSERT_NE (editor, nullptr);
    std::unique_ptr<RiriduvazEditor> owner (editor);
    DesktopWindow window (*editor);
    auto& graph = editor->loudnessGraph;
    const auto at = [] (const juce::Component& c, juce::Rectangle<int> r) { return c.getPosition() + r.getCentre(); };

    window.click (at (editor->envelopeDisplay, editor->envelopeDisplay.graphSwitchBounds()));
    EXPECT_TRUE (processor->loudnessGraph->get());
    EXPECT_TRUE (graph.isVisible());
    EXPECT_FALSE (editor->envelopeDisplay.isVisible());

    window.click (at (graph, graph.spanBounds));
    EXPECT_EQ (processor->loudnessSpan->getCurrentChoiceName(), "1 min") << "from All round to the first";
    window.click (at (graph, graph.targetBounds));
    window.click (at (graph, graph.targetBounds));
    EXPECT_EQ (processor->loudnessTarget->getCurrentChoiceName(), "Podcast");

    // 20 s of -23 dBFS, then 20 s of -33: the pointer over each half reads its level.
    play (20.0, -23.0);
    play (20.0, -33.0);
    graph.tick();
    const auto plot = LoudnessGraphPainter::plotArea ((float) graph.getWidth(), (float) graph.getHeight());
    for (auto [seconds, level] : { std::pair { 15.0, "-23.0" }, std::pair { 35.0, "-33.0" } })
    {
        const int x = (int) (plot.getX() + (float) (seconds / 60.0) * plot.getWidth());
        window.move (graph.getPosition() + juce::Point<int> (x, (int) plot.getCentreY()));
        ASSERT_EQ (graph.readout.lines.size(), 5) << seconds;
        EXPECT_TRUE (graph.readout.lines[0].startsWith (seconds < 20.0 ? "0:15" : "0:35")) << graph.readout.lines[0];
        EXPECT_EQ (graph.readout.lines[2], juce::String ("S  ") + level + " LUFS") << seconds;
        // The highest since the reset, wherever the pointer is: the louder half's.
        EXPECT_EQ (graph.readout.lines[3], "M MAX  -23.0 LUFS");
        EXPECT_EQ (graph.readout.lines[4], "S MAX  -23.0 LUFS");
    }

    // Held: the steps that come after do not show until it lets go.
    window.click (graph.getPosition() + juce::Point<int> ((int) plot.getX() + 10, (int) plot.getBottom() - 10));
    EXPECT_TRUE (editor->envelopeDisplay.isHeld());
    const auto heldShown = graph.current().steps;
    play (5.0, -20.0);
    graph.tick();
    EXPECT_EQ (graph.current().steps, heldShown);
    window.click (graph.getPosition() + juce::Point<int> ((int) plot.getX() + 10, (int) plot.getBottom() - 10));
    graph.tick();
    EXPECT_EQ (graph.current().steps, processor->loudness.history().steps());
    EXPECT_EQ (graph.current().steps, 450);

    // The scale and the units step through their lists; the readout reads in LU from the
    // target (Podcast: -16 LUFS).
    window.click (at (graph, graph.scaleBounds));
    EXPECT_EQ (processor->loudnessScale->getCurrentChoiceName(), "EBU +9");
    EXPECT_EQ (graph.scaleSwitch.text(), "EBU +9");
    window.click (at (graph, graph.unitsBounds));
    EXPECT_EQ (processor->loudnessUnits->getCurrentChoiceName(), "LU");
    window.move (graph.getPosition() + juce::Point<int> ((int) (plot.getX() + 0.25f * plot.getWidth()), (int) plot.getCentreY()));
    ASSERT_EQ (graph.readout.lines.size(), 5);
    EXPECT_EQ (graph.readout.lines[2], "S  -7.0 LU");
    EXPECT_EQ (graph.readout.lines[4], "S MAX  -4.0 LU");

    window.click (at (graph, graph.waveBounds));
    EXPECT_FALSE (processor->loudnessGraph->get());
    EXPECT_TRUE (editor->envelopeDisplay.isVisible());
    EXPECT_FALSE (graph.isVisible());
}

// Drawn at the window's scale: at scale 2 the lines are as thin in physical pixels as at 1,
// not doubled blurs; the target band where the target is.
TEST_F (LoudnessStripTests, TheGraphIsSharpAtScaleTwo)
{
    *processor->loudnessTarget = 1; // streaming: -14 LUFS within 1 LU
    *processor->loudnessSpan = 0;
    play (10.0, -14.0);
    LoudnessGraph graph (*processor);
    graph.setBounds (0, 0, 500, 300);
    graph.tick();
    const auto plot = LoudnessGraphPainter::plotArea (500.0f, 300.0f);

    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = renderComponent (graph, scale);
        saveForInspection (image, "loudness-graph-x" + juce::String ((int) scale));
        // Down a column in the middle of the measured stretch: the short-term line's bright rows.
        const int x = (int) ((plot.getX() + plot.getWidth() * 5.0f / 60.0f) * scale);
        int bright = 0, firstBright = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            if (const auto c = image.getPixelAt (x, y); c.getGreen() > 200 && c.getRed() < 100)
            {
                ++bright;
                if (firstBright < 0)
                    firstBright = y;
            }
        EXPECT_NEAR ((float) firstBright / scale, LoudnessGraphPainter::yFor (-14.0f, plot), 2.0f) << scale;
        EXPECT_LE (bright, (int) (3 * scale)) << "a line of 1.5 px: " << bright << " rows at scale " << scale;

        // Inside the band (within 1 LU of the target) the background is tinted; outside it is not.
        const int inside = (int) (LoudnessGraphPainter::yFor (-14.7f, plot) * scale);
        const int outside = (int) (LoudnessGraphPainter::yFor (-17.0f, plot) * scale);
        const int edge = (int) ((plot.getRight() - 4.0f) * scale);
        EXPECT_GT (image.getPixelAt (edge, inside).getGreen(), image.getPixelAt (edge, outside).getGreen() + 5) << scale;
    }
}

// EBU Mode's scales: EBU +9 from -18 to +9 LU around the target, a mark every 3 LU; EBU +18
// from -36 to +18 LU, a mark every 6; each mark's row where its LU puts it on the plot (to
// within a pixel) at scale 1 and 2, with none between, and the line at the reading's height.
TEST_F (LoudnessStripTests, TheEbuScalesMarksSitAtTheirLuHeights)
{
    *processor->loudnessTarget = 3; // EBU R128: -23 LUFS
    *processor->loudnessSpan = 0;
    play (10.0, -20.0); // 3 LU over the target
    struct Case { int scale; float top, bottom; int step; };
    for (const auto& c : { Case { 1, 9.0f, -18.0f, 3 }, Case { 2, 18.0f, -36.0f, 6 } })
    {
        *processor->loudnessScale = c.scale;
        *processor->loudnessUnits = 1;
        LoudnessGraph graph (*processor);
        graph.setBounds (0, 0, 500, 300);
        graph.tick();
        const auto plot = LoudnessGraphPainter::plotArea (500.0f, 300.0f);
        // The closed form: top at the plot's top, bottom at its bottom, linear in LU between.
        const auto rowOf = [&] (float lu) { return plot.getY() + (c.top - lu) / (c.top - c.bottom) * plot.getHeight(); };

        for (float scale : { 1.0f, 2.0f })
        {
            const auto image = renderComponent (graph, scale);
            saveForInspection (image, "loudness-graph-ebu" + juce::String (c.scale == 1 ? 9 : 18) + "-x" + juce::String ((int) scale));
            // Down a column near the plot's right edge, past the readings: the marks' rows.
            const int x = (int) ((plot.getRight() - 3.0f) * scale);
            std::vector<int> rows;
            for (int y = (int) (plot.getY() * scale) - 1; y <= (int) (plot.getBottom() * scale) + 1; ++y)
                if (image.getPixelAt (x, y) == juce::Colour (0xff0b3030))
                    rows.push_back (y);
            const int marks = (int) ((c.top - c.bottom) / (float) c.step) + 1;
            ASSERT_EQ ((int) rows.size(), marks) << c.scale << " at " << scale;
            for (int k = 0; k < marks; ++k)
                EXPECT_NEAR ((float) rows[(size_t) k], rowOf (c.top - (float) (k * c.step)) * scale, 1.0f)
                    << "EBU scale " << c.scale << ", mark " << c.top - (float) (k * c.step) << " LU at " << scale;

            // The short-term line at +3 LU.
            const int at = (int) ((plot.getX() + plot.getWidth() * 5.0f / 60.0f) * scale);
            int firstBright = -1;
            for (int y = 0; y < image.getHeight() && firstBright < 0; ++y)
                if (const auto p = image.getPixelAt (at, y); p.getGreen() > 200 && p.getRed() < 100)
                    firstBright = y;
            EXPECT_NEAR ((float) firstBright / scale, rowOf (3.0f), 2.0f) << c.scale << " at " << scale;
        }
    }
}

// Readings in LU from the target (or from -23 LUFS with none), signed, the unit LU; the highest
// momentary and short-term loudness since the reset beside them where there is room. A paused
// meter shows the pause sign where "GAP" would stand.
TEST_F (LoudnessStripTests, ReadsInLuFromTheTargetAndShowsThePause)
{
    struct Case { int target; const char* reading; };
    for (const auto& c : { Case { 0, "+3.0" }, Case { 1, "-6.0" }, Case { 3, "+3.0" } })
    {
        processor->prepareToPlay (48000.0, 512);
        *processor->loudnessTarget = c.target;
        *processor->loudnessUnits = 1;
        LoudnessPanel panel (*processor, true);
        panel.setBounds (RiriduvazEditor::layoutFor (1600, 900).loudnessPanelBounds);
        play (3.5, -20.0); // -20 LUFS: 3 LU over -23 LUFS, 6 LU under streaming's -14
        panel.tick();
        const auto where = juce::String (c.target);
        for (const int i : { (int) LoudnessPanel::momentary, (int) LoudnessPanel::shortTerm, (int) LoudnessPanel::integrated,
                             (int) LoudnessPanel::maxMomentary, (int) LoudnessPanel::maxShortTerm })
        {
            EXPECT_EQ (panel.shownValue (i), c.reading) << where << " " << LoudnessPanel::label (i);
            EXPECT_STREQ (LoudnessPanel::unit (i, true), "LU");
        }
        EXPECT_STREQ (LoudnessPanel::unit (LoudnessPanel::truePeak, true), "dBTP");
    }

    // Paused by hand: the sign, bright where the box was dark; back to measuring: gone.
    LoudnessPanel panel (*processor, false);
    panel.setBounds (RiriduvazEditor::layoutFor (680, 360).loudnessPanelBounds);
    panel.tick();
    const auto box = (panel.behindBounds.toFloat() * 2.0f).getSmallestIntegerContainer();
    EXPECT_LT (brightestIn (renderComponent (panel, 2.0f), box), 450);
    *processor->loudnessPaused = true;
    play (0.2, -20.0);
    EXPECT_TRUE (panel.tick());
    EXPECT_TRUE (panel.showsPaused());
    EXPECT_GT (brightestIn (renderComponent (panel, 2.0f), box), 600);
    *processor->loudnessPaused = false;
    play (0.2, -20.0);
    panel.tick();
    EXPECT_FALSE (panel.showsPaused());
}

// A colour never contradicts its figure: the true peak is rounded up (a peak over the limit
// never reads as at it), a level to the tenth, and the verdicts are judged on what is shown.
TEST (LoudnessStripFigures, TheColourAgreesWithTheFigureShown)
{
    struct Peak { float dbtp; const char* text; bool overMinusOne; };
    for (const auto& c : { Peak { -0.96f, "-0.9", true }, Peak { -1.0f, "-1.0", false }, Peak { -1.04f, "-1.0", false },
                           Peak { -1.1f, "-1.1", false }, Peak { 0.31f, "+0.4", true }, Peak { -0.999f, "-0.9", true } })
    {
        const float shown = LoudnessPanel::shownTruePeak (c.dbtp);
        EXPECT_EQ (LoudnessPanel::valueText (shown, true), juce::String (c.text)) << c.dbtp;
        EXPECT_EQ (shown > -1.0f + 1.0e-4f, c.overMinusOne) << c.dbtp;
    }
    // The streaming target, -14 LUFS within 1 LU: -15.04 reads -15.0, and is within as it reads.
    const auto& streaming = loudnessTargets[0];
    for (const auto& [lufs, within] : { std::pair { -15.04f, true }, std::pair { -15.06f, false }, std::pair { -12.96f, true } })
        EXPECT_EQ (streaming.within (LoudnessPanel::shownLevel (lufs)), within) << lufs;
}


TEST_F (LoudnessStripTests, TheTargetsLabelIsDrawnOverTheCurves)
{
    // A programme whose short-term line runs right through "STREAMING -14": the label stays
    // whole over it, on its plate, at both scales and at the window's smallest size.
    *processor->loudnessTarget = 1;
    *processor->loudnessSpan = 0;
    play (30.0, -11.8); // measured within what the capture holds
    play (29.0, -11.8); // the span's page nearly full
    LoudnessGraph graph (*processor);
    graph.setBounds (0, 0, 580, 270);
    graph.tick();
    const LoudnessGraphPainter::Style style { LoudnessGraphPainter::scaleFor (0, -14.0f, false), &loudnessTargets[0], {}, {} };
    const auto label = LoudnessGraphPainter::targetLabelBox (580, 270, style);
    ASSERT_FALSE (label.isEmpty());
    const auto plot = LoudnessGraphPainter::plotArea (580.0f, 270.0f);
    const float line = LoudnessGraphPainter::yFor (-11.8f, plot);
    ASSERT_GT (line, (float) label.getY());
    ASSERT_LT (line, (float) label.getBottom()) << "the line crosses the label";

    for (const float scale : { 1.0f, 2.0f })
    {
        const auto image = renderComponent (graph, scale);
        saveForInspection (image, "loudness-target-label-x" + juce::String ((int) scale));
        const auto inLabel = (label.toFloat() * scale).toNearestInt().reduced (1);
        const auto besideIt = inLabel.withX (inLabel.getX() - inLabel.getWidth() - 10);
        EXPECT_GT (brightestIn (image, besideIt), 380) << "the line, left of the label, at scale " << scale;
        EXPECT_LT (brightestIn (image, inLabel), 330) << "no line over the label at scale " << scale;
    }
}
