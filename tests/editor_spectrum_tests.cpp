// The spectrum view, live: a full-scale tone reads 0 dBFS at its line's top at every resolution
// and window, as orvel-render's --spectrum-csv reads it; its switches set its parameters; it
// holds with the other views; the pointer names the note.

#include "display/SpectrumPainter.h"
#include "editor/SpectrumView.h"
#include "processor/SpectrumChoices.h"
#include "render/SpectrumOfFile.h"
#include "support/EditorTestSupport.h"
#include "support/IncrementalScreen.h"
#include "support/ProcessorFixture.h"

#include <cmath>
#include <optional>

namespace
{
    class SpectrumViewTests : public ProcessorFixture
    {
    protected:
        void SetUp() override
        {
            ProcessorFixture::SetUp();
            processor->prepareToPlay (48000.0, 512);
        }

        // A sine of peak `amplitude` on both channels (and a second, if given), in blocks of 512;
        // handed to `also` too.
        void play (double seconds, double hz, double amplitude = 1.0, SpectrumOfFile* also = nullptr, double hz2 = 0.0, double amplitude2 = 0.0)
        {
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            for (int done = 0; done < (int) (seconds * 48000.0); done += 512, played += 512)
            {
                for (int i = 0; i < 512; ++i)
                {
                    const double t = (double) (played + i) / 48000.0;
                    const auto v = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * hz * t)
                                            + amplitude2 * std::sin (juce::MathConstants<double>::twoPi * hz2 * t));
                    block.setSample (0, i, v);
                    block.setSample (1, i, v);
                }
                if (also != nullptr)
                    also->add (block.getReadPointer (0), block.getReadPointer (1), 512);
                processor->processBlock (block, midi);
            }
        }

        long long played = 0;
    };
}

TEST_F (SpectrumViewTests, AFullScaleToneReadsZeroAtItsLinesTopAtEveryResolutionAndWindow)
{
    for (const int resolution : { 0, 3, 6 })
        for (const int window : { 0, 1, 2 })
        {
            *processor->spectrumResolution = resolution;
            *processor->spectrumWindow = window;
            SpectrumView view (*processor);
            view.setSize (680, 300);
            play (1.5, 997.0);
            ASSERT_TRUE (view.tick());
            EXPECT_EQ (view.analyser (0).frameSize(), 1 << SpectrumChoices::orders[(size_t) resolution]);
            const auto tops = view.lineTops();
            ASSERT_FALSE (tops.empty()) << resolution << " " << window;
            EXPECT_NEAR (tops.front().first, 997.0, 0.05 * view.analyser (0).binHz()) << resolution << " " << window;
            EXPECT_NEAR (tops.front().second, 0.0, 0.1) << resolution << " " << window;
        }
}

TEST_F (SpectrumViewTests, TheViewAndTheFilesSpectrumReadTheSameLine)
{
    // The same audio through the live view (8,192 points, averaged) and --spectrum-csv's measure:
    // a tone 12 dB down at a frequency between bins, the two within 0.05 dB and a tenth of a bin.
    SpectrumView view (*processor);
    view.setSize (680, 300);
    SpectrumOfFile file (48000.0);
    for (int i = 0; i < 20; ++i)
    {
        play (0.1, 3141.7, 0.25, &file);
        view.tick();
    }
    const auto live = view.lineTops();
    const auto offline = file.lines();
    ASSERT_FALSE (live.empty());
    ASSERT_FALSE (offline.empty());
    EXPECT_NEAR (live.front().second, offline.front().second, 0.05);
    EXPECT_NEAR (live.front().second, 20.0 * std::log10 (0.25), 0.1);
    EXPECT_NEAR (live.front().first, offline.front().first, 0.1 * view.analyser (0).binHz());
}

TEST_F (SpectrumViewTests, TheViewsBandsAndTheFilesBandsReadTheSame)
{
    // A 1 kHz tone 6 dB down through the live thirds (averaged since they began) and through
    // --spectrum-csv's: each band within 0.05 dB of the other where it reads over -100 dBFS, and
    // the 1k band the tone's level.
    *processor->spectrumDisplay = 2;
    *processor->spectrumAveraging = 5;
    SpectrumView view (*processor);
    view.setSize (680, 300);
    view.tick();
    SpectrumOfFile file (48000.0, 3);
    for (int i = 0; i < 40; ++i)
    {
        play (0.05, 1000.0, 0.5, &file);
        view.tick();
    }
    const auto rows = juce::StringArray::fromLines (file.csv().trim());
    ASSERT_EQ (rows[0], "band,midband_hz,lower_hz,upper_hz,average_dbfs,highest_dbfs");
    const auto& bands = view.bandsOf (0);
    ASSERT_EQ (rows.size(), bands.bands() + 1);
    std::vector<float> live;
    bands.average (live);
    for (int b = 0; b < bands.bands(); ++b)
    {
        const auto fields = juce::StringArray::fromTokens (rows[b + 1], ",", "");
        EXPECT_EQ (fields[0], bands.nominalName (b));
        if (live[(size_t) b] > -100.0f)
            EXPECT_NEAR (fields[4].getFloatValue(), live[(size_t) b], 0.05) << fields[0];
        if (fields[0] == "1k")
            EXPECT_NEAR (fields[4].getFloatValue(), -6.02f, 0.1f);
    }
}

TEST_F (SpectrumViewTests, ItsSwitchesStepItsSettingsAndItHoldsWithTheOthers)
{
    SpectrumView view (*processor);
    view.setSize (680, 300);
    play (0.5, 440.0);
    view.tick();
    ASSERT_EQ (view.curves(), 1);

    view.settingSwitches[0]->step(); // resolution: 8,192 to 16,384 points
    EXPECT_EQ (processor->spectrumResolution->getIndex(), 4);
    view.settingSwitches[6]->step(); // channels: left and right, a curve each
    EXPECT_EQ (processor->spectrumChannels->getIndex(), 1);
    play (0.5, 440.0);
    view.tick();
    EXPECT_EQ (view.curves(), 2);
    EXPECT_EQ (view.analyser (0).frameSize(), 16384);
    for (const auto& s : view.settingSwitches)
        EXPECT_FALSE (s->getBounds().isEmpty());

    // Held: new audio adds no frame; let go, it does.
    view.setHeld (true);
    const int frames = view.analyser (0).frames();
    play (0.2, 440.0);
    view.tick();
    EXPECT_EQ (view.analyser (0).frames(), frames);
    view.setHeld (false);
    play (0.2, 440.0);
    view.tick();
    EXPECT_EQ (view.analyser (0).frames(), frames + 1);
}

TEST_F (SpectrumViewTests, ThePointerReadsTheFrequencyItsNoteAndTheLevel)
{
    struct Case { double hz; const char* note; };
    for (const auto& c : { Case { 440.0, "A4" }, Case { 261.6256, "C4" }, Case { 27.5, "A0" }, Case { 450.0, "A4 +39" },
                           Case { 4186.009, "C8" }, Case { 430.0, "A4 -40" } })
        EXPECT_EQ (SpectrumView::noteFor (c.hz), c.note) << c.hz;

    SpectrumView view (*processor);
    view.setSize (680, 300);
    DesktopWindow window (view);
    play (0.5, 440.0);
    view.tick();
    SpectrumPainter::Scale scale;
    const auto plot = SpectrumPainter::plotArea (680.0f, 300.0f);
    window.move ({ (int) std::lround (SpectrumPainter::xFor (440.0, plot, scale)), 150 });
    EXPECT_TRUE (view.readoutText().contains ("A4")) << view.readoutText();
    EXPECT_TRUE (view.readoutText().contains ("dBFS")) << view.readoutText();

    // Drawn at both scales: the tone's line bright over 440 Hz.
    for (const float s : { 1.0f, 2.0f })
    {
        const auto image = renderComponent (view, s);
        const int x = (int) std::lround (SpectrumPainter::xFor (440.0, plot, scale) * s);
        int bright = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            bright += image.getPixelAt (x, y).getGreen() > 200 ? 1 : 0;
        EXPECT_GT (bright, 3) << "scale " << s;
    }
}

TEST_F (SpectrumViewTests, PaintedOnlyWhereItChangesItEqualsAFullRepaint)
{
    // Each tick asks for its plot alone, or only where its curves moved; what the screen then
    // holds is the view drawn whole, pixel for pixel, at scale 1 and 2, through new audio, a
    // steady tone, a pointer, a hold and a setting.
    for (const float scale : { 1.0f, 2.0f })
    {
        SpectrumView view (*processor);
        view.setSize (680, 300);
        auto& screen = IncrementalScreen::attachTo (view, scale);
        DesktopWindow window (view);
        const auto check = [&] (const char* what)
        {
            // Against the view drawn afresh: its layer made anew (as a new size makes it), not
            // the layer the ticks drew in parts.
            screen.update();
            const auto incremental = screen.image.createCopy();
            view.resized();
            EXPECT_EQ (IncrementalScreen::differingPixels (incremental, IncrementalScreen::fullRepaint (view, scale)), 0)
                << what << " at scale " << scale;
            screen.update();
        };
        play (0.5, 997.0);
        view.tick();
        check ("a frame");
        play (0.1, 2500.0, 0.3);
        view.tick();
        check ("a new frame");
        // The same tone again: only the box around what moves near its line is asked for.
        for (int i = 0; i < 3; ++i)
        {
            play (0.1, 2500.0, 0.3);
            view.tick();
            long long asked = 0;
            for (const auto& r : screen.update())
                asked += (long long) r.getWidth() * r.getHeight();
            const auto plot = SpectrumPainter::plotArea (680.0f, 300.0f);
            EXPECT_LT (asked, (long long) (plot.getWidth() * plot.getHeight()) * 3 / 4) << "steady, at scale " << scale;
            EXPECT_GT (asked, 0) << "steady, at scale " << scale;
            check ("steady");
        }
        // Unaveraged, a loud tone (whose top stays named) and a quieter one that then stops: its
        // line falls to the floor, and where it stood is drawn again too.
        *processor->spectrumAveraging = 0;
        *processor->spectrumHold = 0;
        play (0.2, 5000.0, 0.5, nullptr, 700.0, 0.2);
        view.tick();
        check ("unaveraged");
        play (0.2, 5000.0, 0.5, nullptr, 700.0, 0.2);
        view.tick();
        check ("unaveraged, again");
        play (0.2, 5000.0, 0.5);
        view.tick();
        check ("the quieter tone gone");
        *processor->spectrumAveraging = SpectrumChoices::defaultAveraging;
        *processor->spectrumHold = SpectrumChoices::defaultHold;
        window.move ({ 300, 150 });
        check ("the pointer");
        view.setHeld (true);
        view.tick();
        check ("held");
        view.setHeld (false);
        view.settingSwitches[5]->step();
        play (0.1, 2500.0, 0.3);
        view.tick();
        check ("smoothed");
    }
}

TEST_F (SpectrumViewTests, WithTheInputOnItShowsWhatTheClipperTook)
{
    // HARD at -6 dB on a full-scale tone: the input's line reads the tone's 0 dBFS; what the
    // clipper took has the output's third harmonic at its level (the input has none there),
    // and the output's line is the lower for it.
    *processor->clipEnabled = true;
    *processor->clipMode = 4;
    *processor->clipThresh = -6.0f;
    *processor->scopeInput = true;
    SpectrumView view (*processor);
    view.setSize (680, 300);
    play (1.0, 1000.0);
    ASSERT_TRUE (view.tick());
    ASSERT_NE (view.inputAnalyser(), nullptr);
    ASSERT_NE (view.deltaAnalyser(), nullptr);

    const auto near = [] (const std::vector<std::pair<double, float>>& lines, double hz) -> std::optional<float>
    {
        for (const auto& [f, db] : lines)
            if (std::abs (f - hz) < 6.0)
                return db;
        return std::nullopt;
    };
    const auto in = view.inputAnalyser()->lines(), out = view.lineTops(), took = view.deltaAnalyser()->lines();
    ASSERT_TRUE (near (in, 1000.0).has_value());
    EXPECT_NEAR (*near (in, 1000.0), 0.0, 0.1);
    ASSERT_TRUE (near (out, 1000.0).has_value());
    EXPECT_LT (*near (out, 1000.0), -1.0);
    ASSERT_TRUE (near (out, 3000.0).has_value());
    ASSERT_TRUE (near (took, 3000.0).has_value());
    EXPECT_NEAR (*near (took, 3000.0), *near (out, 3000.0), 0.1);
    EXPECT_FALSE (near (in, 3000.0).has_value() && *near (in, 3000.0) > -100.0f);

    // Left and right apart: each its own input and what the clipper took from it.
    *processor->spectrumChannels = 1;
    play (0.1, 1000.0);
    view.tick();
    play (1.0, 1000.0);
    ASSERT_TRUE (view.tick());
    for (const int channel : { 0, 1 })
    {
        ASSERT_NE (view.inputAnalyser (channel), nullptr) << channel;
        ASSERT_NE (view.deltaAnalyser (channel), nullptr) << channel;
        const auto channelIn = view.inputAnalyser (channel)->lines(), channelTook = view.deltaAnalyser (channel)->lines();
        ASSERT_TRUE (near (channelIn, 1000.0).has_value()) << channel;
        EXPECT_NEAR (*near (channelIn, 1000.0), 0.0, 0.1) << channel;
        ASSERT_TRUE (near (channelTook, 3000.0).has_value()) << channel;
        const auto out3 = near (view.analyser (channel).lines(), 3000.0);
        ASSERT_TRUE (out3.has_value()) << channel;
        EXPECT_NEAR (*near (channelTook, 3000.0), *out3, 0.1) << channel;
    }

    // Off again: no input curves.
    *processor->scopeInput = false;
    view.tick();
    EXPECT_EQ (view.inputAnalyser(), nullptr);
}

TEST_F (SpectrumViewTests, AsBandsEachBandIsABarAtItsLevel)
{
    // A tone at 1 kHz, 6 dB down, through ticks of about a frame each: the 1k third reads -6 dBFS
    // and its neighbours two bands off far under it. Drawn at both scales: each band's bar is lit
    // just under its level's height and dark just over it.
    *processor->spectrumDisplay = 2;
    *processor->spectrumAveraging = 5; // since the reset
    *processor->spectrumHold = 0;      // no lids over the bars
    SpectrumView view (*processor);
    view.setSize (680, 300);
    view.tick();
    double seconds = 0.0;
    for (int i = 0; i < 30; ++i)
    {
        play (0.032, 1000.0, 0.5);
        seconds += 0.032;
        view.tick();
    }
    ASSERT_EQ (view.curves(), 0);
    ASSERT_EQ (view.bandSets(), 1);
    const auto& bands = view.bandsOf (0);
    int at = -1;
    for (int b = 0; b < bands.bands(); ++b)
        if (juce::String (bands.nominalName (b)) == "1k")
            at = b;
    ASSERT_GE (at, 0);
    std::vector<float> levels;
    bands.average (levels);
    EXPECT_NEAR (levels[(size_t) at], -6.02, 0.25); // the filters' start, averaged in
    EXPECT_LT (levels[(size_t) at - 2], -30.0f);
    EXPECT_LT (levels[(size_t) at + 2], -30.0f);

    const SpectrumPainter::Scale scale;
    const auto plot = SpectrumPainter::plotArea (680.0f, 300.0f);
    for (const float s : { 1.0f, 2.0f })
    {
        const auto image = renderComponent (view, s);
        const auto lit = [&] (int band, float dbFromLevel)
        {
            const auto x = SpectrumPainter::xFor (bands.midbandHz (band), plot, scale);
            const auto y = SpectrumPainter::yFor (levels[(size_t) band] + dbFromLevel, plot, scale);
            return image.getPixelAt ((int) std::lround (x * s), (int) std::lround (y * s)).getGreen() > 100;
        };
        for (const int band : { at, bands.bands() - 1 })
        {
            EXPECT_TRUE (lit (band, -3.0f)) << bands.nominalName (band) << " at scale " << s;
            EXPECT_FALSE (lit (band, 4.0f)) << bands.nominalName (band) << " at scale " << s;
        }
    }

    // The pointer over the 1k band names it, its edges and its level.
    {
        DesktopWindow window (view);
        window.move ({ (int) std::lround (SpectrumPainter::xFor (1000.0, plot, scale)), 150 });
        EXPECT_TRUE (view.readoutText().startsWith ("1k band  891-1122 Hz  -6.")) << view.readoutText();
        EXPECT_TRUE (view.readoutText().endsWith (" dBFS")) << view.readoutText();
    }

    // Back to the curve: the analysers again, the bands gone.
    *processor->spectrumDisplay = 0;
    play (0.2, 1000.0, 0.5);
    view.tick();
    EXPECT_EQ (view.bandSets(), 0);
    EXPECT_EQ (view.curves(), 1);
}

TEST_F (SpectrumViewTests, TheSpectrogramSweepsDrawingOnlyItsNewColumns)
{
    // A 1 kHz tone, then a 5 kHz tone, across a 2 s page, in ticks of 32 ms, at scale 1 and 2:
    // the newest column is bright at 5 kHz and dark at 1 kHz, a column of the first second the
    // other way round; each tick repaints a few columns (and the switches over them), under an
    // eighth of the plot, and what the screen then holds is the view drawn whole.
    *processor->spectrumDisplay = 3;
    *processor->window = 2000.0f;
    for (const float scale : { 1.0f, 2.0f })
    {
        SpectrumView view (*processor);
        view.setSize (680, 300);
        auto& screen = IncrementalScreen::attachTo (view, scale);
        DesktopWindow window (view);
        view.tick();
        screen.update(); // the layer made: the sweep's columns at this scale
        const auto plot = SpectrumPainter::plotArea (680.0f, 300.0f);
        SpectrumPainter::Scale s;
        const auto rowOf = [&] (double hz)
        {
            const double t = std::log (hz / s.lowHz) / std::log (s.highHz / s.lowHz);
            return (int) ((1.0 - t) * plot.getHeight() * scale);
        };
        int firstSecondColumn = -1;
        for (int i = 0; i < 50; ++i)
        {
            play (0.032, i < 25 ? 1000.0 : 5000.0, 0.5);
            ASSERT_TRUE (view.tick()) << i;
            const auto painted = screen.update();
            if (i == 20)
                firstSecondColumn = view.spectrogramNewestColumn();
            long long area = 0;
            for (const auto& r : painted)
                area += (long long) r.getWidth() * r.getHeight();
            if (i > 2)
                EXPECT_LT (area, (long long) (plot.getWidth() * plot.getHeight()) / 8) << "tick " << i << " at scale " << scale;
        }
        juce::Rectangle<int> where;
        EXPECT_EQ (IncrementalScreen::differingPixels (screen.image, IncrementalScreen::fullRepaint (view, scale), &where), 0)
            << scale << " " << where.toString();
        const int newest = view.spectrogramNewestColumn();
        ASSERT_GE (newest, 0);
        ASSERT_GE (firstSecondColumn, 0);
        EXPECT_EQ (view.spectrogramColumns(), juce::roundToInt (plot.getWidth() * scale));
        EXPECT_GT (view.spectrogramLevelAt (newest, rowOf (5000.0)), -40.0f);
        EXPECT_LT (view.spectrogramLevelAt (newest, rowOf (1000.0)), -80.0f);
        EXPECT_GT (view.spectrogramLevelAt (firstSecondColumn, rowOf (1000.0)), -40.0f);
        EXPECT_LT (view.spectrogramLevelAt (firstSecondColumn, rowOf (5000.0)), -80.0f);
        // The pointer reads the frequency of its height and the level drawn there.
        window.move ({ (int) std::lround (plot.getX() + (float) newest / scale), (int) std::lround (plot.getY() + (float) rowOf (5000.0) / scale) });
        EXPECT_TRUE (view.readoutText().contains (" kHz  D#8")) << view.readoutText();
        EXPECT_TRUE (view.readoutText().endsWith (" dBFS")) << view.readoutText();
        played = 0;
    }
}
