#include "editor/LoudnessGraph.h"
#include "editor/RiriduvazEditor.h"
#include "processor/Clipper.h"
#include "support/EditorTestSupport.h"
#include "support/IncrementalScreen.h"
#include "support/ProcessorFixture.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>

// The editor repaints only what changed; what it shows must still be, pixel for pixel, what a
// full repaint of the same state shows. Real signals through the real processor, the editor's
// timers ticked by hand, the repaints they ask for accumulated on one screen.
namespace
{
    class RepaintTests : public ::testing::Test
    {
    protected:
        std::unique_ptr<RiriduvazAudioProcessor> processor = std::make_unique<RiriduvazAudioProcessor>();
        std::unique_ptr<RiriduvazEditor> editor;
        FakePlayHead playHead; // a host's transport at 120 bpm, stopped until a stage rolls it
        IncrementalScreen* screen = nullptr;
        float scale = 1.0f;
        juce::MidiBuffer midi;
        int phase = 0;
        int steps = 0;

        void SetUp() override
        {
            processor->setPlayHead (&playHead);
            processor->prepareToPlay (48000.0, 512);
            *processor->window = 30000.0f;
            *processor->sync = false; // free-running until a stage follows the host
            editor = std::make_unique<RiriduvazEditor> (*processor);
            editor->clock.stopTimer();
            processor->setLiveLoudnessFollowed (false);
            for (juce::Timer* t : std::initializer_list<juce::Timer*> { &editor->envelopeDisplay, &editor->clipperPanel,
                                                                       &editor->titleBar.clipLed, &editor->titleBar,
                                                                       &editor->loudnessGraph })
                t->stopTimer();
            editor->titleBar.random = juce::Random (7); // the same glitch frames on every run
            screen = &IncrementalScreen::attachTo (*editor);
        }

        void TearDown() override
        {
            editor.reset();
            processor->setPlayHead (nullptr);
        }

        // 50 ms at 48 kHz of a tone at the given level (right channel a little quieter and at
        // another pitch), in the host's blocks.
        void record (float level, int samples = 2400)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            for (int done = 0; done < samples; done += 512)
            {
                const int n = juce::jmin (512, samples - done);
                buffer.setSize (2, n, false, false, true);
                for (int i = 0; i < n; ++i, ++phase)
                {
                    buffer.setSample (0, i, level * std::sin (0.021f * (float) phase));
                    buffer.setSample (1, i, 0.8f * level * std::sin (0.013f * (float) phase + 1.0f));
                }
                processor->processBlock (buffer, midi);
                if (playHead.playing)
                    playHead.ppq += (double) n * 120.0 / (60.0 * 48000.0);
            }
        }

        // One display tick with its panel, lamp and title ticks (about 1.5 of theirs per 50 ms).
        void tick()
        {
            if (editor->loudnessGraph.isVisible())
            {
                processor->loudness.catchUp();
                editor->loudnessGraph.tick();
                editor->loudnessGraph.stopTimer(); // shown again: its timer started
            }
            else
            {
                editor->envelopeDisplay.timerCallback();
            }
            editor->envelopeDisplay.stopTimer();
            for (int k = 0; k < 1 + (steps % 2); ++k)
            {
                editor->clipperPanel.timerCallback();
                editor->titleBar.clipLed.timerCallback();
                if (editor->titleBar.glitchAmount > 0.0f)
                    editor->titleBar.timerCallback();
            }
            ++steps;
        }

        juce::RectangleList<int> stepAndCompare (float level, const std::string& what)
        {
            record (level);
            tick();
            return compare (what);
        }

        juce::RectangleList<int> compare (const std::string& what)
        {
            const auto painted = screen->update();
            const auto full = IncrementalScreen::fullRepaint (*editor, scale);
            juce::Rectangle<int> where;
            const int differing = IncrementalScreen::differingPixels (screen->image, full, &where);
            EXPECT_EQ (differing, 0) << what << ", scale " << scale << ", step " << steps << ", within " << where.toString()
                                     << ", repainted " << painted.getBounds().toString();
            if (differing != 0)
            {
                saveForInspection (screen->image, "incremental");
                saveForInspection (full, "full");
            }
            return painted;
        }

        // A stretch of the run: what happens first, then steps of a level that swells within the
        // stretch, so that held peaks and colours move too; stops at the first difference.
        struct Stretch { const char* what; int steps; float level; std::function<void()> before; };

        void runThrough (std::initializer_list<Stretch> run)
        {
            for (const auto& stretch : run)
            {
                if (stretch.before != nullptr)
                    stretch.before();

                for (int i = 0; i < stretch.steps; ++i)
                {
                    stepAndCompare (stretch.level * (0.7f + 0.3f * std::sin (0.7f * (float) i)), stretch.what);
                    if (::testing::Test::HasFailure())
                        return;
                }
            }
        }

        // A screen at another pixel scale, as a HiDPI window paints.
        void useScale (float s)
        {
            scale = s;
            screen = &IncrementalScreen::attachTo (*editor, s);
        }

        // A press on the strip's control in r, as the pointer gives it.
        void press (juce::Rectangle<int> r)
        {
            auto& panel = editor->clipperPanel;
            auto* control = panel.getComponentAt (r.getCentre());
            ASSERT_NE (control, nullptr);
            ASSERT_NE (control, &panel);
            const auto at = control->getLocalPoint (&panel, r.getCentre());
            control->mouseDown (pressAt (*control, at));
            control->mouseUp (pressAt (*control, at));
        }
    };
}

TEST_F (RepaintTests, IncrementalScreenEqualsAFullRepaintThroughARun)
{
    runThrough ({
        { "quiet, 30 s page",              12, 0.3f,  nullptr },
        { "crossing 0.82",                 12, 0.86f, nullptr },
        { "past full scale",               10, 1.3f,  nullptr },
        { "clipper switched on",            8, 1.3f,  [this] { press (editor->clipperPanel.switchBounds); } },
        { "threshold moved",                6, 1.3f,  [this] { *processor->clipThresh = -9.0f; } },
        { "mode changed",                   6, 1.3f,  [this] { press (editor->clipperPanel.modeBounds[3]); } },
        { "true-peak ceiling on",           8, 1.3f,  [this] { press (editor->clipperPanel.truePeakBounds); } },
        { "threshold moved with it",        4, 1.3f,  [this] { *processor->clipThresh = -4.0f; } },
        { "delta on",                       6, 1.3f,  [this] { press (editor->clipperPanel.deltaBounds); } },
        { "delta and ceiling off",          6, 1.3f,  [this] { press (editor->clipperPanel.deltaBounds);
                                                               press (editor->clipperPanel.truePeakBounds); } },
        { "clipper switched off",           8, 0.5f,  [this] { press (editor->clipperPanel.switchBounds); } },
        { "quiet again",                   30, 0.2f,  nullptr },
        { "wider and taller",               8, 0.9f,  [this] { editor->setSize (1000, 480); } },
        { "1 s pages complete and advance", 50, 0.95f, [this] { *processor->window = 1000.0f; } },
        { "100 ms pages",                  24, 1.1f,  [this] { *processor->window = 100.0f; } },
        { "silence",                       12, 0.0f,  nullptr },
        { "host rolling: 2-beat pages",    30, 0.9f,  [this] { playHead.playing = true; *processor->sync = true; *processor->syncLength = 3; } },
        { "1/4-beat pages",                12, 1.2f,  [this] { *processor->syncLength = 0; } },
        { "transport stopped",              6, 0.5f,  [this] { playHead.playing = false; } },
        { "rolling from bar 9, 1-bar pages", 24, 0.7f, [this] { playHead.ppq = 33.3; playHead.playing = true; *processor->syncLength = 4; } },
        { "sync switched off",              6, 0.7f,  [this] { *processor->sync = false; } },
    });
}

TEST_F (RepaintTests, IncrementalScreenEqualsAFullRepaintAtHiDpiScales)
{
    for (float s : { 1.5f, 2.0f })
    {
        useScale (s);
        runThrough ({
            { "quiet, 30 s page",     6, 0.3f,  [this] { *processor->window = 30000.0f; } },
            { "past full scale",      6, 1.3f,  nullptr },
            { "clipper switched on",  4, 1.3f,  [this] { press (editor->clipperPanel.switchBounds); } },
            { "ceiling and delta on", 4, 1.3f,  [this] { press (editor->clipperPanel.truePeakBounds);
                                                         press (editor->clipperPanel.deltaBounds); } },
            { "odd size",             4, 0.9f,  [this] { editor->setSize (737, 411); } },
            { "1 s pages",           24, 0.95f, [this] { *processor->window = 1000.0f; } },
            { "100 ms pages",        10, 1.1f,  [this] { *processor->window = 100.0f; } },
            { "host rolling: 1-bar pages", 24, 0.9f, [this] { playHead.playing = true; *processor->sync = true; *processor->syncLength = 4; } },
            { "1/2-beat pages",      10, 1.2f,  [this] { *processor->syncLength = 1; } },
            { "back to the default",  2, 0.4f,  [this] { playHead.playing = false; *processor->sync = false; editor->setSize (680, 360);
                                                         press (editor->clipperPanel.switchBounds);
                                                         press (editor->clipperPanel.truePeakBounds);
                                                         press (editor->clipperPanel.deltaBounds); } },
        });
        if (HasFailure())
            return;
    }
}

// The scope's choices: the input behind a clipped output, lanes, zoom, headroom and the
// spectrum's colours changed while pages fill, held, and with a mark; at scales 1 and 2.
TEST_F (RepaintTests, IncrementalScreenEqualsAFullRepaintWithTheScopesChoices)
{
    auto& display = editor->envelopeDisplay;
    for (float s : { 1.0f, 2.0f })
    {
        useScale (s);
        runThrough ({
            { "1 s pages, clipped",    8, 1.3f,  [this] { *processor->window = 1000.0f; *processor->clipThresh = -9.0f;
                                                          press (editor->clipperPanel.switchBounds); } },
            { "input behind",         10, 1.3f,  [this] { *processor->scopeInput = true; } },
            { "left and right lanes", 10, 1.1f,  [this] { *processor->scopeLanes = 1; } },
            { "mid and side, x3",     10, 0.9f,  [this] { *processor->scopeLanes = 2; *processor->scopeZoom = 3.0f; } },
            { "headroom, overs",      10, 1.8f,  [this] { *processor->scopeHeadroom = true; *processor->scopeZoom = 1.0f; } },
            { "spectrum's colours",   10, 0.8f,  [this] { *processor->scopeSpectrum = true; } },
            { "held, zoomed in",       4, 0.9f,  [&display, this] { display.setHeld (true); *processor->scopeZoom = 8.0f; } },
            { "held, overlay",         4, 0.9f,  [this] { *processor->scopeLanes = 0; } },
            { "clipper off",          10, 0.6f,  [&display, this] { display.setHeld (false); press (editor->clipperPanel.switchBounds); } },
            { "back to the default",   4, 0.4f,  [this] { *processor->scopeInput = false; *processor->scopeHeadroom = false;
                                                          *processor->scopeSpectrum = false;
                                                          *processor->scopeZoom = 1.0f; } },
        });
        if (HasFailure())
            return;
    }
}

// The loudness graph in the display's place: filling a 1-minute span (only the new steps'
// columns asked for), with a target, held and let go, the whole measurement as the span, and
// the waveform back; at scales 1 and 2.
TEST_F (RepaintTests, IncrementalScreenEqualsAFullRepaintWithTheLoudnessGraph)
{
    for (float s : { 1.0f, 2.0f })
    {
        useScale (s);
        runThrough ({
            { "graph shown, 1 min span", 80, 0.5f, [this] { *processor->loudnessSpan = 0; *processor->loudnessGraph = true; } },
            { "louder",                  40, 1.1f, nullptr },
            { "a target",                20, 0.9f, [this] { *processor->loudnessTarget = 1; } },
            { "past the minute: scrolling in jumps", 90, 0.6f, [this] { record (0.6f, 60 * 48000); } },
            { "held",                    10, 0.3f, [this] { editor->envelopeDisplay.setHeld (true); } },
            { "let go",                  10, 0.3f, [this] { editor->envelopeDisplay.setHeld (false); } },
            { "all since the reset",     20, 0.7f, [this] { *processor->loudnessSpan = 4; } },
            { "wider",                    6, 0.7f, [this] { editor->setSize (1000, 480); } },
            { "the waveform again",       6, 0.7f, [this] { *processor->loudnessGraph = false; editor->setSize (680, 360); } },
        });
        if (HasFailure())
            return;
        *processor->loudnessTarget = 0;
    }
}

// The graph's layer, drawn again only where new steps land, equals a graph drawn whole from the
// same history: while a span fills, past a minute as it scrolls in jumps, and for the whole
// measurement; at scales 1 and 2.
TEST_F (RepaintTests, TheGraphDrawnInPiecesEqualsOneDrawnWhole)
{
    for (float s : { 1.0f, 2.0f })
    {
        useScale (s);
        *processor->loudnessSpan = 0;
        *processor->loudnessTarget = 2;
        *processor->loudnessGraph = true;
        // 50 s (within what the rings hold before the meter catches up), then a few steps a tick.
        for (int part = 0; part < 2; ++part)
        {
            record (0.5f, 25 * 48000);
            processor->loudness.catchUp (3600.0);
        }
        for (int i = 0; i < 260; ++i)
        {
            if (i == 200)
                *processor->loudnessSpan = 4; // all since the reset
            record (0.3f + 0.5f * (float) ((i / 7) % 3), 14400);
            tick();
            compare ("steps");
            if (i % 20 != 19)
                continue;

            ViewDeck freshDeck (*processor); // a graph drawn afresh, with the same switches to the other views
            auto& whole = freshDeck.graph();
            whole.setBounds (editor->loudnessGraph.getBounds());
            whole.tick();
            const auto pieces = renderComponent (editor->loudnessGraph, s);
            const auto fresh = renderComponent (whole, s);
            juce::Rectangle<int> where;
            ASSERT_EQ (IncrementalScreen::differingPixels (pieces, fresh, &where), 0) << "step " << i << " at scale " << s
                                                                                     << " within " << where.toString();
        }
        processor->prepareToPlay (48000.0, 512); // afresh for the next scale
    }
}

// While the span fills, a new step asks for its own columns only.
TEST_F (RepaintTests, TheGraphRepaintsOnlyItsNewColumnsWhileItFills)
{
    playHead.playing = true; // measured: the host's transport rolls
    *processor->loudnessSpan = 0;
    *processor->loudnessGraph = true;
    for (int i = 0; i < 70; ++i) // past 3 s: a short-term loudness
        stepAndCompare (0.6f, "filling");

    ASSERT_TRUE (editor->loudnessGraph.isVisible());
    ASSERT_FALSE (editor->envelopeDisplay.isVisible());
    const auto painted = stepAndCompare (0.6f, "one more step").getBounds().getUnion (stepAndCompare (0.6f, "and another").getBounds());
    const auto graph = editor->loudnessGraph.getBounds();
    saveForInspection (screen->image, "loudness-graph-filling");

    // The short-term line where its loudness puts it, in the accent colour.
    const auto plot = LoudnessGraphPainter::plotArea ((float) graph.getWidth(), (float) graph.getHeight());
    const auto& history = processor->loudness.history();
    const auto newest = history.step (history.steps() - 1);
    ASSERT_FALSE (std::isnan (newest.shortTerm));
    const int y = graph.getY() + (int) std::round (LoudnessGraphPainter::yFor (newest.shortTerm, plot));
    int accentPixels = 0;
    for (int x = graph.getX() + (int) plot.getX(); x < graph.getX() + (int) plot.getRight(); ++x)
        for (int dy = -1; dy <= 1; ++dy)
            accentPixels += screen->image.getPixelAt (x, y + dy).getGreen() > 200 ? 1 : 0;
    EXPECT_GE (accentPixels, 3); // the few steps since 3 s, a column or so each
    EXPECT_FALSE (painted.isEmpty());
    EXPECT_LT (painted.getWidth(), graph.getWidth() / 20) << painted.toString();
}

TEST_F (RepaintTests, OnlyTheSweepHeadIsRepaintedOnALongPage)
{
    for (int i = 0; i < 4; ++i)
        stepAndCompare (0.6f, "warm-up");

    // At a 30 s window a tick adds a column or two: the display asks for a narrow strip.
    const auto painted = stepAndCompare (0.6f, "steady");
    const auto displayBounds = editor->envelopeDisplay.getBounds();
    const auto displayPart = painted.getBounds().getIntersection (displayBounds);
    EXPECT_GT (displayPart.getWidth(), 0);
    EXPECT_LT (displayPart.getWidth(), 30);
}

TEST_F (RepaintTests, NothingIsRepaintedWhileNoAudioArrives)
{
    *processor->clipEnabled = true;
    for (int i = 0; i < 10; ++i)
        stepAndCompare (1.2f, "clipping");

    // The stream stops: once the meter has settled on the last readout, ticks ask for nothing.
    for (int i = 0; i < 200; ++i)
        tick();
    compare ("settling");

    for (int i = 0; i < 30; ++i)
    {
        tick();
        EXPECT_TRUE (compare ("no audio").isEmpty()) << i;
    }
}

TEST_F (RepaintTests, SilenceRepaintsNothing)
{
    // The first ticks start the page and show the strip's state.
    stepAndCompare (0.0f, "first silence");
    stepAndCompare (0.0f, "first silence");

    // Flat lines stay flat, through page ends too (40 ticks are two 1 s pages).
    *processor->window = 1000.0f;
    stepAndCompare (0.0f, "new window");
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE (stepAndCompare (0.0f, "silence").isEmpty()) << i;
}

// The clipper's threshold marks follow every change of the knob, also when the wheel turns it
// several steps between two ticks of the display and the window paints in between.
TEST_F (RepaintTests, TheThresholdMarksFollowAKnobTurnedFasterThanTheTick)
{
    press (editor->clipperPanel.switchBounds);
    for (const float s : { 1.0f, 2.0f })
    {
        useScale (s);
        *processor->clipThresh = -3.0f;

        stepAndCompare (1.2f, "clipper on");
        auto& knob = editor->clipKnob.slider;
        for (const float db : { -9.0f, -9.5f, -10.0f, -10.4f })
        {
            knob.setValue (db, juce::sendNotificationSync);
            screen->update(); // the window paints what it was asked for (the knob) before the display's next tick
        }
        record (1.2f);
        tick();
        compare ("the tick after");
        EXPECT_NEAR (processor->clipThresh->get(), -10.4f, 0.05f);

        // A tick asks for its new columns; the knob turns before the window paints them: the paint
        // draws the marks anew in the layer, and the window must show them, not only those columns.
        record (1.2f);
        tick();
        knob.setValue (-12.0f, juce::sendNotificationSync);
        screen->update();
        record (1.2f);
        tick();
        compare ("a turn between a tick and its paint");
        for (int k = 0; k < 3; ++k)
            stepAndCompare (1.2f, "ticks after");
    }
}

