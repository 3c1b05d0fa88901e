#include "display/LevelColours.h"
#include "editor/EnvelopeDisplay.h"
#include "editor/QrlLookAndFeel.h"
#include "processor/HistoryReader.h"
#include "support/EditorTestSupport.h"
#include "support/ProcessorFixture.h"

#include <cmath>
#include <algorithm>
#include <functional>
#include <memory>

namespace
{
    class DisplayTests : public ::testing::Test
    {
    protected:
        std::unique_ptr<RiriduvazAudioProcessor> processor = std::make_unique<RiriduvazAudioProcessor>();
        QrlLookAndFeel lookAndFeel; // registers the typeface the label uses
        std::unique_ptr<EnvelopeDisplay> display;
        juce::MidiBuffer midi;

        void SetUp() override { makeDisplay (44100.0, 100.0f); }

        void makeDisplay (double rate, float windowMs, int width = 591, int height = 310)
        {
            display.reset();
            recorded = 0;
            processor->prepareToPlay (rate, 512);
            *processor->window = windowMs;
            display = std::make_unique<EnvelopeDisplay> (*processor);
            display->stopTimer(); // ticks are driven by hand
            display->setSize (width, height);
            display->timerCallback(); // the first page starts at the writer, empty
        }

        // Records samples through the real block path, in blocks of up to 4096.
        void record (int count, const std::function<float (int)>& left, const std::function<float (int)>& right)
        {
            recordThrough (*processor, recorded, count, 4096, left, right);
        }

        void recordConstant (int count, float value)
        {
            record (count, [value] (int) { return value; }, [value] (int) { return value; });
        }

        int recorded = 0;
    };

    juce::Rectangle<float> defaultArea() { return PagePainter::plotArea (591.0f, 310.0f); }
}

TEST_F (DisplayTests, PageLengthFollowsWindowAndRate)
{
    struct Case { double rate; float windowMs; int pageLength; };
    for (const auto& c : { Case { 44100.0, 100.0f, 4410 }, Case { 48000.0, 100.0f, 4800 },
                           Case { 44100.0, 30000.0f, 1048576 }, Case { 48000.0, 30000.0f, 1048576 },
                           Case { 96000.0, 30000.0f, 1048576 }, Case { 400.0, 100.0f, 64 } })
    {
        makeDisplay (c.rate, c.windowMs);
        recordConstant (16, 0.1f);
        display->timerCallback();
        EXPECT_EQ (display->page.pageLength, c.pageLength) << c.rate << " Hz, " << c.windowMs << " ms";
        EXPECT_EQ (display->page.pageStart, 0);
    }
}

TEST_F (DisplayTests, ColumnCountLimits)
{
    struct Case { int width; double rate; int columns; };
    for (const auto& c : { Case { 591, 44100.0, 500 }, Case { 30, 44100.0, 6 }, Case { 10, 44100.0, 1 },
                           Case { 591, 400.0, 64 } })
    {
        makeDisplay (c.rate, 100.0f, c.width);
        recordConstant (8, 0.1f);
        display->timerCallback();
        EXPECT_EQ (display->page.columns.maxLeft.size(), (size_t) c.columns) << c.width;
        EXPECT_EQ (display->page.shown.maxLeft.size(), (size_t) c.columns) << c.width;
    }
}

TEST_F (DisplayTests, FillPointPageEndAndAdvance)
{
    recordConstant (2205, 0.5f);
    display->timerCallback();

    ASSERT_EQ (display->page.pageLength, 4410);
    EXPECT_EQ (display->page.columns.maxLeft[249], 0.5f);
    EXPECT_EQ (display->page.columns.maxLeft[250], 0.0f);
    EXPECT_EQ (display->page.columns.minRight[250], 0.0f);

    // Past the page's end: this tick shows the page whole, tail included, at its true size.
    record (2305, [] (int i) { return i < 4409 ? 0.5f : (i == 4409 ? 0.75f : -0.25f); }, [] (int) { return 0.2f; });
    display->timerCallback();
    EXPECT_EQ (display->page.pageStart, 0);
    EXPECT_EQ (display->page.columns.maxLeft[499], 0.75f); // the page's very last sample is in its last column
    EXPECT_EQ (display->page.shown.maxLeft[499], 0.75f);
    EXPECT_EQ (display->page.shown.peakLeft[499], 0.75f);
    EXPECT_EQ (display->page.shown.minRight[300], 0.2f);

    // The next tick moves on by exactly one page and keeps what came after the end.
    recordConstant (1, -0.25f);
    display->timerCallback();
    EXPECT_EQ (display->page.pageStart, 4410);
    EXPECT_EQ (display->page.lastColumnCount, 500);
    const int filled = 11; // columns 0 to 10 end at or before sample 101 of the new page
    EXPECT_EQ (display->page.columns.minLeft[(size_t) filled - 1], -0.25f);
    EXPECT_EQ (display->page.shown.minLeft[0], -0.25f); // copied, not smoothed, on the advance
    EXPECT_EQ (display->page.columns.minLeft[(size_t) filled], 0.0f);
}

TEST_F (DisplayTests, CatchUpAfterPrepareAdvancesOnePagePerTick)
{
    recordConstant (10000, 0.3f);
    display->timerCallback();
    EXPECT_EQ (display->page.pageStart, 0); // shown complete first
    recordConstant (1, 0.3f);
    display->timerCallback();
    EXPECT_EQ (display->page.pageStart, 4410); // still a page ahead: complete again
    recordConstant (1, 0.3f);
    display->timerCallback();
    ASSERT_EQ (display->page.pageStart, 8820);

    processor->prepareToPlay (44100.0, 512); // same rate: the page is kept, the writer restarts at 0
    recordConstant (100, 0.3f);
    display->timerCallback();
    EXPECT_EQ (display->page.pageStart, 8820);
    EXPECT_EQ (display->page.pageLength, 4410);
    EXPECT_EQ (display->page.columns.maxLeft.back(), 0.0f); // a full page read from the zeroed rings
    EXPECT_EQ (display->page.columns.minLeft.back(), 0.0f);
    EXPECT_EQ (display->page.shown.maxLeft.back(), 0.0f);

    recordConstant (100, 0.3f);
    display->timerCallback();
    EXPECT_EQ (display->page.pageStart, 13230);

    // A changed rate restarts the page at the writer at once.
    processor->prepareToPlay (48000.0, 512);
    recordConstant (50, 0.3f);
    display->timerCallback();
    EXPECT_EQ (display->page.pageStart, 50);
    EXPECT_EQ (display->page.pageLength, 4800);
}

TEST_F (DisplayTests, NewColumnsExactAtOnceHeldPeaksDecay)
{
    struct Case { float windowMs; float u; };
    for (const auto& c : { Case { 100.0f, 0.55f }, Case { 30000.0f, 0.3282f } })
    {
        makeDisplay (48000.0, c.windowMs);
        const int quarter = display->page.pageLength / 4;

        recordConstant (quarter, 0.5f);
        display->timerCallback();
        EXPECT_EQ (display->page.shown.maxLeft[0], 0.5f) << c.windowMs;
        EXPECT_EQ (display->page.shown.minRight[0], 0.5f) << c.windowMs;
        EXPECT_EQ (display->page.shown.peakLeft[0], 0.5f) << c.windowMs;

        // A held peak above its column's falls back by 1 - u / 2 per tick, never below the column's peak.
        display->page.shown.peakLeft[0] = 0.9f;
        recordConstant (quarter, 0.5f);
        display->timerCallback();
        EXPECT_EQ (display->page.shown.maxLeft[0], 0.5f) << c.windowMs; // a column already shown keeps its exact extremes
        EXPECT_NEAR (display->page.shown.peakLeft[0], 0.9f * (1.0f - 0.5f * c.u), 1e-4f) << c.windowMs;
        EXPECT_EQ (display->page.shown.maxLeft[240], 0.5f) << c.windowMs; // filled since this tick
        EXPECT_EQ (display->page.shown.peakLeft[240], 0.5f) << c.windowMs;
        EXPECT_EQ (display->page.shown.maxLeft[260], 0.0f) << c.windowMs; // beyond the fill point

        // A steady column keeps its colour: its held peak stays at its own peak tick after tick.
        for (int tick = 0; tick < 6; ++tick)
        {
            recordConstant (16, 0.5f);
            display->timerCallback();
            ASSERT_EQ (display->page.shown.peakLeft[240], 0.5f) << c.windowMs << " tick " << tick;
            ASSERT_GE (display->page.shown.peakLeft[0], 0.5f) << c.windowMs << " tick " << tick;
        }
        EXPECT_EQ (display->page.shown.peakLeft[0], 0.5f) << c.windowMs;
    }
}

// Ticks at the timer's pace (and jittered) over several pages: every recorded sample must lie
// in a column that some tick shows with the exact extremes of all its samples.
// The output's columns, and the input's behind it: with the clipper on (HARD at -6 dB) the
// input columns hold what reached it, as exactly as the output's hold what came out.
TEST_F (DisplayTests, EverySampleIsShownWithItsColumnsExactExtremes)
{
    struct Case { float windowMs; bool jitter; bool input = false; };
    for (const auto& c : { Case { 100.0f, false }, Case { 150.0f, false }, Case { 1000.0f, false }, Case { 30000.0f, false },
                           Case { 100.0f, true }, Case { 150.0f, true }, Case { 1000.0f, true }, Case { 30000.0f, true },
                           Case { 100.0f, true, true }, Case { 1000.0f, false, true }, Case { 30000.0f, true, true } })
    {
        makeDisplay (48000.0, c.windowMs);
        if (c.input)
        {
            *processor->scopeInput = true;
            *processor->clipMode = 4;
            *processor->clipThresh = -6.0f;
            *processor->clipEnabled = true;
            display->timerCallback();
        }
        const auto& checked = c.input ? display->page.inputShown : display->page.shown;
        const int length = display->page.pageLength;
        const int pages = length > 100000 ? 3 : 5;
        const int total = pages * length + length / 3;
        juce::Random random (c.jitter ? 7 : 3);
        std::vector<float> left ((size_t) total), right ((size_t) total);
        for (int i = 0; i < total; ++i)
        {
            left[(size_t) i] = (random.nextFloat() * 2.0f - 1.0f) * (0.2f + 0.7f * random.nextFloat());
            right[(size_t) i] = (random.nextFloat() * 2.0f - 1.0f) * 0.9f;
        }

        std::vector<char> shown ((size_t) total, 0);
        std::vector<char> columnDone;
        int donePage = -1;
        int lastPageStart = 0;

        while (recorded < total)
        {
            const int step = c.jitter ? 300 + random.nextInt (4500) : 2400;
            const int n = juce::jmin (step, total - recorded);
            for (int done = 0; done < n; done += 512) // the host's blocks
            {
                const int b = juce::jmin (512, n - done);
                record (b, [&] (int i) { return left[(size_t) i]; }, [&] (int i) { return right[(size_t) i]; });
            }
            display->timerCallback();

            // The page's first sample in recording order.
            const int start = recorded - HistoryReader::distance (display->page.pageStart, processor->history.writeIndex.load());
            if (start != donePage)
            {
                donePage = start;
                columnDone.assign (display->page.columns.maxLeft.size(), 0);
            }
            lastPageStart = start;

            const int columns = (int) display->page.columns.maxLeft.size();
            const float s = (float) length / (float) columns;
            for (int j = 0; j < columns; ++j)
            {
                const int b = (int) ((float) j * s);
                const int e = j == columns - 1 ? length : (int) ((float) (j + 1) * s);
                if (columnDone[(size_t) j] || start + e > recorded)
                    continue;
                float minL = 1e9f, maxL = -1e9f, minR = 1e9f, maxR = -1e9f;
                for (int k = start + b; k < start + e; ++k)
                {
                    minL = juce::jmin (minL, left[(size_t) k]);
                    maxL = juce::jmax (maxL, left[(size_t) k]);
                    minR = juce::jmin (minR, right[(size_t) k]);
                    maxR = juce::jmax (maxR, right[(size_t) k]);
                }
                const auto i = (size_t) j;
                if (juce::exactlyEqual (checked.minLeft[i], minL) && juce::exactlyEqual (checked.maxLeft[i], maxL)
                    && juce::exactlyEqual (checked.minRight[i], minR) && juce::exactlyEqual (checked.maxRight[i], maxR))
                {
                    columnDone[i] = 1;
                    std::fill (shown.begin() + start + b, shown.begin() + start + e, (char) 1);
                }
            }
        }

        // Everything before the page in progress has had its pages shown complete.
        const auto missed = std::count (shown.begin(), shown.begin() + lastPageStart, (char) 0);
        EXPECT_GE (lastPageStart, (pages - 1) * length) << c.windowMs;
        EXPECT_EQ (missed, 0) << c.windowMs << " ms, jitter " << c.jitter << ", input " << c.input << ": "
                              << 100.0 * (1.0 - (double) missed / lastPageStart) << " % shown";
        if (c.input)
            EXPECT_TRUE (display->page.inputDiffers());
    }
}

// Mid and side columns against (L + R) / 2 and (L - R) / 2 of what was recorded, output and
// input alike, on a table of signals: the same in both channels (no side), opposite (no mid),
// unrelated noise, and hostile samples (infinities, NaN, huge values).
TEST_F (DisplayTests, MidSideColumnsHoldTheClosedForm)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { const char* name; std::function<float (int)> left, right; };
    juce::Random random (5);
    std::vector<float> noise (200000);
    for (auto& v : noise)
        v = random.nextFloat() * 2.0f - 1.0f;

    const Case cases[] {
        { "same", [] (int i) { return 0.6f * std::sin (0.013f * (float) i); }, [] (int i) { return 0.6f * std::sin (0.013f * (float) i); } },
        { "opposite", [] (int i) { return 0.7f * std::sin (0.02f * (float) i); }, [] (int i) { return -0.7f * std::sin (0.02f * (float) i); } },
        { "noise", [&] (int i) { return noise[(size_t) i]; }, [&] (int i) { return 0.5f * noise[(size_t) (199999 - i)]; } },
        { "hostile", [=] (int i) { return i % 997 == 0 ? inf : (i % 991 == 0 ? nan : 0.4f * std::sin (0.01f * (float) i)); },
                     [=] (int i) { return i % 997 == 0 ? -inf : (i % 983 == 0 ? 3.0e38f : 0.3f); } },
    };

    for (const auto& c : cases)
    {
        makeDisplay (48000.0, 1000.0f);
        *processor->scopeLanes = (int) ScopeScale::Lanes::midSide;
        *processor->scopeInput = true;
        *processor->clipMode = 4;
        *processor->clipThresh = -6.0f;
        *processor->clipEnabled = true;
        display->timerCallback();
        ASSERT_TRUE (display->page.view().midSide);

        record (30000, c.left, c.right);
        display->timerCallback();

        const auto& page = display->page;
        const HistoryReader reader (processor->history);
        const int filled = page.filledColumnsShown();
        ASSERT_GT (filled, 100) << c.name;

        for (auto signal : { HistoryReader::Signal::output, HistoryReader::Signal::input })
        {
            const auto& columns = signal == HistoryReader::Signal::input ? page.inputColumns : page.columns;
            for (int j = 0; j < filled; ++j)
            {
                float minM = 1e38f, maxM = -1e38f, minS = 1e38f, maxS = -1e38f;
                bool anyM = false, anyS = false;
                for (int k = page.columnStart (j); k < page.columnStart (j + 1); ++k)
                {
                    // The input rings hold exactly what was recorded; the output rings what the clipper made of it.
                    const float l = signal == HistoryReader::Signal::input ? c.left (k) : reader.left (k);
                    const float r = signal == HistoryReader::Signal::input ? c.right (k) : reader.right (k);
                    const float a = std::isinf (l) ? std::copysign (1.0e30f, l) : juce::jlimit (-1.0e30f, 1.0e30f, l);
                    const float b = std::isinf (r) ? std::copysign (1.0e30f, r) : juce::jlimit (-1.0e30f, 1.0e30f, r);
                    const float mid = 0.5f * (a + b), side = 0.5f * (a - b);
                    if (! std::isnan (mid)) { minM = std::min (minM, mid); maxM = std::max (maxM, mid); anyM = true; }
                    if (! std::isnan (side)) { minS = std::min (minS, side); maxS = std::max (maxS, side); anyS = true; }
                }
                const auto i = (size_t) j;
                ASSERT_EQ (columns.minLeft[i], anyM ? minM : 0.0f) << c.name << " column " << j;
                ASSERT_EQ (columns.maxLeft[i], anyM ? maxM : 0.0f) << c.name << " column " << j;
                ASSERT_EQ (columns.minRight[i], anyS ? minS : 0.0f) << c.name << " column " << j;
                ASSERT_EQ (columns.maxRight[i], anyS ? maxS : 0.0f) << c.name << " column " << j;
            }
        }

        if (juce::String (c.name) == "same")
            EXPECT_EQ (*std::max_element (page.columns.maxRight.begin(), page.columns.maxRight.end()), 0.0f);
        if (juce::String (c.name) == "opposite")
            EXPECT_EQ (*std::max_element (page.inputColumns.maxLeft.begin(), page.inputColumns.maxLeft.end()), 0.0f);
    }
}

TEST_F (DisplayTests, ConstantSignalDrawsFlatBandsInTheirBaseColours)
{
    recordConstant (4000, 0.5f);
    display->timerCallback();
    for (int tick = 0; tick < 30; ++tick) // let the smoothing settle on the page
    {
        recordConstant (1, 0.5f);
        display->timerCallback();
    }
    const auto image = renderComponent (*display);
    saveForInspection (image, "display-constant");

    const auto area = defaultArea();
    const int lineY = (int) std::lround (area.getCentreY() - 0.23f * area.getHeight());
    const auto line = image.getPixelAt (200, lineY);
    EXPECT_LT (line.getRed(), 40);
    EXPECT_GT (line.getBlue(), 150);
    EXPECT_GT (line.getGreen(), 100);

    // No band height: between the line and the centre only the background and grid show.
    EXPECT_LT (brightness (image.getPixelAt (203, lineY + 25)), 120);
    // Beyond the fill point the flat lines lie on the centre line.
    EXPECT_GT (image.getPixelAt (560, (int) area.getCentreY()).getBlue(), 150);
}

TEST_F (DisplayTests, LevelColourBands)
{
    const juce::Colour base (0xff0099ff);
    EXPECT_EQ (LevelColours::levelColour (base, 0.5f), base);
    EXPECT_EQ (LevelColours::levelColour (base, 0.82f), base);
    EXPECT_EQ (LevelColours::levelColour (base, 0.91f), base.interpolatedWith (juce::Colour (0xffff8020), 0.5f));
    EXPECT_EQ (LevelColours::levelColour (base, 1.0f), juce::Colour (0xffff8020));
    EXPECT_EQ (LevelColours::levelColour (base, 2.5f), juce::Colour (0xffff1010));
    EXPECT_EQ (LevelColours::levelColour (base, 9.0f), juce::Colour (0xffff1010));
}

TEST_F (DisplayTests, WithTheSpectrumsColoursALowHalfIsRedAndAHighHalfBlue)
{
    // A 1 s page: 60 Hz for its first half, 8 kHz for its second, 0.4 of full scale. With RGB on
    // the line over the first half is reddest and over the second bluest; with it off, neither
    // (the level colours: blue and cyan).
    makeDisplay (44100.0, 1000.0f);
    const auto tone = [] (int i) { return 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (i < 22050 ? 60.0 : 8000.0) * i / 44100.0); };
    const auto brightestDown = [] (const juce::Image& image, int x)
    {
        juce::Colour best;
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getBrightness() > best.getBrightness())
                best = image.getPixelAt (x, y);
        return best;
    };
    for (const bool on : { true, false })
    {
        *processor->scopeSpectrum = on;
        makeDisplay (44100.0, 1000.0f);
        record (44100 - 64, tone, tone);
        for (int tick = 0; tick < 20; ++tick)
            display->timerCallback();
        for (const float scale : { 1.0f, 2.0f })
        {
            const auto image = renderComponent (*display, scale);
            const auto area = defaultArea();
            const auto low = brightestDown (image, (int) ((area.getX() + 0.25f * area.getWidth()) * scale));
            const auto high = brightestDown (image, (int) ((area.getX() + 0.75f * area.getWidth()) * scale));
            if (on)
            {
                EXPECT_GT (low.getRed(), low.getBlue() + 60) << scale;
                EXPECT_GT (low.getRed(), low.getGreen() + 60) << scale;
                EXPECT_GT (high.getBlue(), high.getRed() + 60) << scale;
                EXPECT_GT (high.getBlue(), high.getGreen() + 20) << scale;
            }
            else
            {
                EXPECT_LT (low.getRed(), 120) << scale;
                EXPECT_LT (high.getRed(), 120) << scale;
            }
        }
    }
}

TEST_F (DisplayTests, ThresholdMarksOnlyWhileTheClipperIsOn)
{
    const auto area = defaultArea();
    const float d = 0.46f * area.getHeight() * std::pow (10.0f, -3.0f / 20.0f);
    const int yTop = (int) (area.getCentreY() - d);
    const int yBottom = (int) (area.getCentreY() + d);
    const int dashX = (int) area.getX() + 2;
    const int gapX = (int) area.getX() + 8;

    const auto off = renderComponent (*display);
    *processor->clipEnabled = true;
    const auto on = renderComponent (*display);
    saveForInspection (on, "display-threshold");

    // Red over the green-tinted background: how much red exceeds green, around a row.
    auto redness = [] (const juce::Image& image, int x, int y)
    {
        int most = -255;
        for (int row = y - 1; row <= y + 1; ++row)
        {
            const auto c = image.getPixelAt (x, row);
            most = juce::jmax (most, (int) c.getRed() - (int) c.getGreen());
        }
        return most;
    };

    for (int y : { yTop, yBottom })
    {
        EXPECT_GT (redness (on, dashX, y), 50) << y;
        EXPECT_LE (redness (off, dashX, y), 10) << y;
        EXPECT_LE (redness (on, gapX, y), 10) << y;
    }

    // The label sits right-aligned above the upper line.
    int redInLabel = 0;
    for (int y = yTop - 12; y < yTop; ++y)
        for (int x = (int) area.getRight() - 44; x < (int) area.getRight() - 2; ++x)
            redInLabel += on.getPixelAt (x, y).getRed() > 120 ? 1 : 0;
    EXPECT_GT (redInLabel, 10);
}

TEST_F (DisplayTests, NoRepaintWhileTheWriterStands)
{
    recordConstant (1000, 0.4f);
    display->timerCallback();
    auto& probe = RepaintProbe::attachTo (*display);

    display->timerCallback();
    EXPECT_EQ (probe.count, 0);

    recordConstant (100, 0.4f);
    display->timerCallback();
    EXPECT_EQ (probe.count, 1);
}

TEST_F (DisplayTests, ShortPeakInALongPageIsExact)
{
    makeDisplay (48000.0, 30000.0f);
    display->timerCallback();

    // Columns of about 2,097 samples: one sample of 0.95 inside column 47, between the
    // samples a strided look would examine.
    constexpr int spike = 98566 + 1437;
    auto signal = [] (int i) { return i == spike ? 0.95f : 0.01f; };

    record (60000, signal, [] (int) { return 0.0f; }); // an earlier tick saw part of the page
    display->timerCallback();
    record (540000, signal, [] (int) { return 0.0f; });
    display->timerCallback();

    ASSERT_EQ (display->page.pageLength, 1048576);
    ASSERT_EQ (display->page.pageStart, 0);
    EXPECT_EQ (display->page.columns.maxLeft[47], 0.95f);
    EXPECT_EQ (display->page.columns.peakLeft[47], 0.95f);
    EXPECT_EQ (display->page.columns.maxLeft[46], 0.01f);
    EXPECT_EQ (display->page.shown.peakLeft[47], 0.95f);

    // The band turns warm where the peak is.
    const auto image = renderComponent (*display);
    saveForInspection (image, "display-spike");
    const auto area = defaultArea();
    const int x = juce::roundToInt (area.getX() + 47.0f * area.getWidth() / 499.0f);
    const int y = juce::roundToInt (area.getCentreY() - 0.15f * 0.46f * area.getHeight());
    int warmest = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            warmest = juce::jmax (warmest, (int) image.getPixelAt (x + dx, y + dy).getRed());
    EXPECT_GT (warmest, 100);

    // A new width re-divides the page and finds the spike again by a full rescan.
    display->setSize (400, 310);
    recordConstant (10, 0.0f);
    display->timerCallback();
    ASSERT_EQ (display->page.columns.maxLeft.size(), 376u);
    const auto column = (size_t) (int) ((float) spike / (1048576.0f / 376.0f));
    EXPECT_EQ (display->page.columns.maxLeft[column], 0.95f);
}

//==============================================================================
// A page that starts between samples takes each column's extremes from the signal as it
// was, not as it happened to be sampled: against the closed form of a 997 Hz sine (its
// period no whole number of samples at 48 kHz), from origins all across a sample.
TEST (TriggeredColumns, ExtremesOfAToneFollowItsClosedFormWhereverThePageStarts)
{
    constexpr double rate = 48000.0, frequency = 997.0, amplitude = 0.5;
    const double w = juce::MathConstants<double>::twoPi * frequency / rate;
    constexpr int length = 4800, columns = 500;
    double worst = 0.0;

    for (int step = 0; step < 16; ++step)
    {
        const double origin = 1.0 + step / 16.0;
        const double phase = 0.3 - w * origin; // the same point of the wave at every origin
        auto x = [&] (double t) { return amplitude * std::sin (w * t + phase); };

        ColumnExtremes extremes;
        extremes.resetBetween (columns, length, origin);
        extremes.scanTo (extremes.samplesRead(), [&] (int first, int count, auto&& visit)
        {
            for (int k = first; k < first + count; ++k)
                visit ((float) x (k), (float) (0.25 * x (k)));
        });

        ASSERT_EQ (extremes.filledColumns (extremes.samplesRead()), columns);
        ColumnBands bands;
        extremes.copyTo (bands, columns);

        for (int j = 0; j < columns; ++j)
        {
            // The wave's extremes over the column, from its ends and any crest or trough within.
            const double t0 = origin + j * (double) length / columns, t1 = origin + (j + 1) * (double) length / columns;
            double high = juce::jmax (x (t0), x (t1)), low = juce::jmin (x (t0), x (t1));
            for (double crest = std::ceil ((w * t0 + phase - juce::MathConstants<double>::halfPi) / juce::MathConstants<double>::pi);; ++crest)
            {
                const double t = (crest * juce::MathConstants<double>::pi + juce::MathConstants<double>::halfPi - phase) / w;
                if (t >= t1)
                    break;
                high = juce::jmax (high, x (t));
                low = juce::jmin (low, x (t));
            }

            worst = juce::jmax (worst, std::abs (bands.maxLeft[(size_t) j] - high), std::abs (bands.minLeft[(size_t) j] - low));
            EXPECT_NEAR (bands.maxRight[(size_t) j], 0.25 * high, 1.0e-4) << origin << " column " << j;
        }
    }

    // Well inside the dead band within which a triggered page keeps the page before's edges.
    RecordProperty ("worstError", juce::String (worst, 8).toStdString());
    EXPECT_LT (worst, 0.7 * SweepPage::triggerDeadBand);
}

// The crossing is found between samples, where the wave itself crosses the level.
TEST (TriggeredColumns, RisingCrossingsBetweenSamples)
{
    const double w = juce::MathConstants<double>::twoPi * 997.0 / 48000.0;
    struct Case { double at; float level; };
    for (const auto c : { Case { 10.25, 0.0f }, Case { 30.7, 0.0f }, Case { 20.5, 0.25f }, Case { 40.999, -0.4f } })
    {
        // A wave at 0.5 that rises through the level at `at`.
        const double phase = std::asin (c.level / 0.5) - w * c.at;
        auto x = [&] (int k) { return (float) (0.5 * std::sin (w * k + phase)); };
        EXPECT_NEAR (SweepPage::risingCrossing (x, 0, 60, c.level), c.at, 2.0e-4) << c.at;
    }

    // None rising through it: a falling wave, a constant above it, a level out of reach.
    auto falling = [] (int k) { return 0.5f - 0.01f * (float) k; };
    EXPECT_LT (SweepPage::risingCrossing (falling, 0, 100, 0.0f), 0.0);
    EXPECT_LT (SweepPage::risingCrossing ([] (int) { return 0.3f; }, 0, 100, 0.0f), 0.0);
    EXPECT_LT (SweepPage::risingCrossing ([w] (int k) { return (float) (0.5 * std::sin (w * k)); }, 0, 1000, 0.75f), 0.0);
}

// A steady 997 Hz tone at 100 ms pages: with the trigger every whole page is the same picture,
// at scale 1 and 2, for two seconds; a change of level shows on the next page; a signal that
// never crosses the level still sweeps.
TEST_F (DisplayTests, TriggeredPagesOfAToneAreTheSamePicture)
{
    makeDisplay (48000.0, 100.0f);
    *processor->trigger = true;
    const double w = juce::MathConstants<double>::twoPi * 997.0 / 48000.0;
    float amplitude = 0.5f;
    auto left = [&] (int i) { return amplitude * (float) std::sin (w * i + 0.7); };
    auto right = [&] (int i) { return 0.3f * (float) std::sin (w * i + 2.1); };

    std::vector<juce::Image> first;
    int pages = 0, lastStart = -1;

    // Blocks as a host's, ticks as the editor's (about 30 a second).
    auto run = [&] (int ticks, const std::function<void (int)>& onWholePage)
    {
        for (int t = 0; t < ticks; ++t)
        {
            record (1600, left, right);
            display->timerCallback();
            const auto& page = display->page;
            if (page.filledColumnsShown() == page.columns.size() && page.pageStart != lastStart)
            {
                lastStart = page.pageStart;
                ASSERT_TRUE (page.isTriggered());
                onWholePage (pages++);
            }
        }
    };

    run (60, [&] (int)
    {
        std::vector<juce::Image> now { renderComponent (*display, 1.0f), renderComponent (*display, 2.0f) };
        if (first.empty())
        {
            first = now;
            return;
        }
        for (size_t s = 0; s < now.size(); ++s)
        {
            int differing = 0;
            const juce::Image::BitmapData a (first[s], juce::Image::BitmapData::readOnly), b (now[s], juce::Image::BitmapData::readOnly);
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x)
                    differing += a.getPixelColour (x, y) != b.getPixelColour (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0) << "page " << pages << " at scale " << s + 1;
        }
    });
    EXPECT_GE (pages, 15);

    // 1 dB down: the pages after show it.
    amplitude = 0.5f * std::pow (10.0f, -1.0f / 20.0f);
    int changedPages = 0;
    run (12, [&] (int)
    {
        const juce::Image now = renderComponent (*display, 1.0f);
        const juce::Image::BitmapData a (first[0], juce::Image::BitmapData::readOnly), b (now, juce::Image::BitmapData::readOnly);
        bool differs = false;
        for (int y = 0; y < a.height && ! differs; ++y)
            for (int x = 0; x < a.width && ! differs; ++x)
                differs = a.getPixelColour (x, y) != b.getPixelColour (x, y);
        changedPages += differs ? 1 : 0;
    });
    EXPECT_GE (changedPages, 2);

    // Nothing rises through the level: the pages run free, a window apart.
    std::vector<int> starts;
    for (int t = 0; t < 30; ++t)
    {
        record (1600, [] (int) { return 0.3f; }, [] (int) { return 0.3f; });
        display->timerCallback();
        if (display->page.filledColumnsShown() == display->page.columns.size() && (starts.empty() || starts.back() != display->page.pageStart))
            starts.push_back (display->page.pageStart);
        EXPECT_TRUE (display->page.pageStart < 0 || ! display->page.isTriggered() || t < 4) << t;
    }
    ASSERT_GE (starts.size(), 5u);
    for (size_t k = 2; k < starts.size(); ++k)
        EXPECT_EQ (HistoryReader::distance (starts[k - 1], starts[k]), 4800) << k;
}

// A triggered page held is read as any page: the column under the pointer, its extremes, and the
// time from a marked column (250 columns of 9.6 samples at 48 kHz: 50 ms).
TEST_F (DisplayTests, ATriggeredPageHeldIsReadAsAnyPage)
{
    makeDisplay (48000.0, 100.0f);
    *processor->trigger = true;
    const double w = juce::MathConstants<double>::twoPi * 997.0 / 48000.0;
    for (int t = 0; t < 12; ++t)
    {
        record (1600, [w] (int i) { return 0.5f * (float) std::sin (w * i); }, [] (int) { return 0.0f; });
        display->timerCallback();
    }
    ASSERT_TRUE (display->page.isTriggered());
    display->setHeld (true);

    const auto plot = defaultArea();
    const int n = display->page.columns.size();
    auto xOf = [&] (int column) { return plot.getX() + (float) column * plot.getWidth() / (float) (n - 1); };
    const auto r = PointReadout::at ({ xOf (350), plot.getCentreY() }, display->getLocalBounds(), display->page,
                                     display->currentScope(), 100);
    ASSERT_EQ (r.column, 350);
    ASSERT_GE (r.lines.size(), 5) << r.lines.joinIntoString (" | ");
    EXPECT_TRUE (r.lines[1].startsWith ("L")) << r.lines[1];
    EXPECT_TRUE (r.lines[4].startsWith ("from mark 0.050 s")) << r.lines[4];
}
