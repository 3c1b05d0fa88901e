#include "editor/RiriduvazEditor.h"
#include "processor/Clipper.h"
#include "tests/support/IncrementalScreen.h"
#include "tests/support/RollingTransport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

// The editor's costs on the message thread: the waveform display's tick and paint, full
// editor frames, and one second of the editor's timers with the repaints they ask for.
namespace
{
    // Feeds n samples of a loud, clipping-level signal through the processor (clipper off, so
    // the rings record it as it is), in the host's blocks of 512.
    void record (RiriduvazAudioProcessor& p, int n, int& phase)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int done = 0; done < n;)
        {
            const int count = juce::jmin (512, n - done);
            buffer.setSize (2, count, false, false, true);
            for (int i = 0; i < count; ++i, ++phase)
            {
                // A loud tone whose level swells and falls over a few seconds, with a short burst now and then.
                const float level = 0.6f + 0.45f * std::sin (0.00002f * (float) phase) + (phase % 48000 < 200 ? 0.3f : 0.0f);
                const float s = level * std::sin (0.0131f * (float) phase);
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, -0.8f * s);
            }
            p.processBlock (buffer, midi);
            done += count;
        }
    }

    struct DisplayFixture
    {
        std::unique_ptr<RiriduvazAudioProcessor> processor = std::make_unique<RiriduvazAudioProcessor>();
        std::unique_ptr<EnvelopeDisplay> display;
        int phase = 0;

        DisplayFixture()
        {
            processor->prepareToPlay (48000.0, 512);
            *processor->window = 30000.0f;
            display = std::make_unique<EnvelopeDisplay> (*processor);
            display->stopTimer();
            display->setSize (591, 310);
            display->timerCallback();
        }

        // Nearly a full page, so that a rescan has the most to read.
        void fillPage()
        {
            record (*processor, 1000000, phase);
            display->timerCallback();
        }
    };

    void BM_DisplayTickSteady (benchmark::State& state)
    {
        DisplayFixture f;
        f.fillPage();

        for (auto _ : state)
        {
            state.PauseTiming();
            record (*f.processor, 2400, f.phase); // 50 ms at 48 kHz
            state.ResumeTiming();
            f.display->timerCallback();
        }
    }

    void BM_DisplayTickAfterColumnChange (benchmark::State& state)
    {
        DisplayFixture f;
        f.fillPage();
        bool wide = false;

        for (auto _ : state)
        {
            state.PauseTiming();
            f.display->setSize (wide ? 501 : 500, 310); // 477 or 476 columns: a full rescan
            wide = ! wide;
            record (*f.processor, 1, f.phase);
            state.ResumeTiming();
            f.display->timerCallback();
        }
    }

    void BM_DisplayPaintLoudPage (benchmark::State& state)
    {
        DisplayFixture f;
        f.fillPage();
        *f.processor->clipEnabled = true;
        juce::Image image (juce::Image::ARGB, 591, 310, true);

        for (auto _ : state)
        {
            juce::Graphics g (image);
            f.display->paintEntireComponent (g, false);
        }
    }

    // The same page held below 0.82: the whole line is one stroked path per outline.
    void BM_DisplayPaintQuietPage (benchmark::State& state)
    {
        DisplayFixture f;
        f.fillPage();
        for (auto* v : { &f.display->page.shown.peakLeft, &f.display->page.shown.peakRight })
            std::fill (v->begin(), v->end(), 0.5f);
        juce::Image image (juce::Image::ARGB, 591, 310, true);

        for (auto _ : state)
        {
            juce::Graphics g (image);
            f.display->paintEntireComponent (g, false);
        }
    }

    struct EditorFixture
    {
        std::unique_ptr<RiriduvazAudioProcessor> processor = std::make_unique<RiriduvazAudioProcessor>();
        std::unique_ptr<RiriduvazEditor> editor;
        int phase = 0;

        explicit EditorFixture (int w, int h, float windowMs = 30000.0f)
        {
            processor->prepareToPlay (48000.0, 512);
            *processor->window = windowMs;
            // The clipper on at 0 dB: the threshold marks show, the meter moves, and the loud
            // signal still reaches full scale for the hot colours and the lamp.
            *processor->clipEnabled = true;
            *processor->clipThresh = 0.0f;
            *processor->clipMode = (int) ClipMode::hard;
            editor = std::make_unique<RiriduvazEditor> (*processor);
            for (juce::Timer* t : std::initializer_list<juce::Timer*> { &editor->envelopeDisplay, &editor->clipperPanel,
                                                                       &editor->titleBar.clipLed })
                t->stopTimer();
            editor->setSize (w, h);
            editor->envelopeDisplay.timerCallback();
            record (*processor, 1000000, phase);
            editor->envelopeDisplay.timerCallback();
            for (int i = 0; i < 20; ++i)
                editor->clipperPanel.timerCallback();
        }
    };

    void BM_EditorFrame (benchmark::State& state)
    {
        EditorFixture f ((int) state.range (0), (int) state.range (1));
        juce::Image image (juce::Image::ARGB, f.editor->getWidth(), f.editor->getHeight(), true);

        for (auto _ : state)
        {
            juce::Graphics g (image);
            f.editor->paintEntireComponent (g, false);
        }
    }

    // The clipper strip, which repaints in full on every one of its 30 ticks a second.
    void BM_ClipperPanelPaint (benchmark::State& state)
    {
        EditorFixture f (680, 360);
        auto& panel = f.editor->clipperPanel;
        juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);

        for (auto _ : state)
        {
            juce::Graphics g (image);
            panel.paintEntireComponent (g, false);
        }
    }

    // One second of the editor's timers at its default size: 30 panel and lamp ticks of 33 ms,
    // the display ticking on 20 of them; after each tick, `paint` (told whether the display ticked).
    template <typename Paint>
    void oneSecondOfTimers (benchmark::State& state, EditorFixture& f, Paint&& paint)
    {
        for (auto _ : state)
        {
            for (int tick = 0; tick < 30; ++tick)
            {
                state.PauseTiming();
                record (*f.processor, 1600, f.phase); // 33 ms at 48 kHz
                state.ResumeTiming();

                f.editor->clipperPanel.timerCallback();
                f.editor->titleBar.clipLed.timerCallback();

                const bool displayTicked = tick % 3 != 2;
                if (displayTicked)
                    f.editor->envelopeDisplay.timerCallback();

                paint (displayTicked);
            }
        }

        state.counters["core %"] = benchmark::Counter (0.01, benchmark::Counter::kIsIterationInvariantRate
                                                                  | benchmark::Counter::kInvert);
    }

    void paintWhole (juce::Component& component, juce::Image& image)
    {
        juce::Graphics g (image);
        component.paintEntireComponent (g, false);
    }

    // Each component painted whole after each of its ticks.
    void BM_EditorOneSecondOfTimers (benchmark::State& state)
    {
        EditorFixture f (680, 360, (float) state.range (0));
        auto& display = f.editor->envelopeDisplay;
        auto& panel = f.editor->clipperPanel;
        auto& lamp = f.editor->titleBar.clipLed;
        juce::Image displayImage (juce::Image::ARGB, display.getWidth(), display.getHeight(), true);
        juce::Image panelImage (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
        juce::Image lampImage (juce::Image::ARGB, juce::jmax (1, lamp.getWidth()), juce::jmax (1, lamp.getHeight()), true);

        oneSecondOfTimers (state, f, [&] (bool displayTicked)
        {
            paintWhole (panel, panelImage);
            paintWhole (lamp, lampImage);
            if (displayTicked)
                paintWhole (display, displayImage);
        });
    }

    // The same second as a window paints it: the areas the timers ask for, and nothing else.
    // Arguments: the window in ms, the editor's size, the window's pixel scale in tenths.
    void BM_EditorOneSecondOfTimersIncremental (benchmark::State& state)
    {
        const int width = (int) state.range (1), height = (int) state.range (2);
        const float scale = (float) state.range (3) / 10.0f;
        EditorFixture f (width, height, (float) state.range (0));
        auto& screen = IncrementalScreen::attachTo (*f.editor, scale);
        double paintedPixels = 0.0;

        oneSecondOfTimers (state, f, [&] (bool)
        {
            for (const auto& r : screen.update())
                paintedPixels += (double) r.getWidth() * r.getHeight();
        });

        state.counters["painted %"] = 100.0 * paintedPixels / (30.0 * width * height * (double) state.iterations());
    }

    // The incremental second with pages that follow the host: 2-beat pages at 120 bpm (1 s, as
    // the 1 s window of the case above). Argument: the page's length index.
    void BM_EditorOneSecondSyncedIncremental (benchmark::State& state)
    {
        EditorFixture f (680, 360, 1000.0f);
        RollingTransport transport (*f.processor);
        f.processor->setPlayHead (&transport);
        *f.processor->sync = true;
        *f.processor->syncLength = (int) state.range (0);
        record (*f.processor, 96000, f.phase);
        f.editor->envelopeDisplay.timerCallback();
        auto& screen = IncrementalScreen::attachTo (*f.editor, 1.0f);
        double paintedPixels = 0.0;

        oneSecondOfTimers (state, f, [&] (bool)
        {
            for (const auto& r : screen.update())
                paintedPixels += (double) r.getWidth() * r.getHeight();
        });

        state.counters["painted %"] = 100.0 * paintedPixels / (30.0 * 680 * 360 * (double) state.iterations());
        if (! f.editor->envelopeDisplay.page.isSynced())
            state.SkipWithError ("the page did not follow the transport");
        f.processor->setPlayHead (nullptr);
    }
}

BENCHMARK (BM_DisplayTickSteady)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DisplayTickAfterColumnChange)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DisplayPaintLoudPage)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DisplayPaintQuietPage)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorFrame)->Args ({ 680, 360 })->Args ({ 1920, 1080 })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ClipperPanelPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EditorOneSecondOfTimers)->Arg (30000)->Arg (1000)->Arg (100)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorOneSecondOfTimersIncremental)
    ->ArgNames ({ "window", "w", "h", "scale10" })
    ->Args ({ 30000, 680, 360, 10 })->Args ({ 1000, 680, 360, 10 })->Args ({ 100, 680, 360, 10 })
    ->Args ({ 100, 1600, 900, 10 })->Args ({ 30000, 1600, 900, 20 })
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorOneSecondSyncedIncremental)->ArgName ("length")->Arg (3)->Arg (4)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceEnvironment;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
