#include "display/ColumnExtremes.h"
#include "display/LevelColours.h"
#include "display/PagePainter.h"
#include "display/Palette.h"
#include "support/EditorTestSupport.h"
#include "support/IncrementalScreen.h"
#include "support/PathPageDrawing.h"

#include <cmath>
#include <functional>
#include <limits>

// The page painter draws the bands column by column; the framework's path rasteriser drew
// them as stroked paths. Both must look the same to the eye on every kind of page.
namespace
{
    // A page of `columns` columns whose band edges and peaks follow the given functions of the
    // column's place on the page (0 to 1); columns beyond `filled` (a share) stay silent.
    ColumnBands makePage (int columns, const std::function<float (float)>& level, float filled = 1.0f,
                          const std::function<float (float)>& peak = nullptr)
    {
        ColumnBands b;
        b.clear (columns);
        for (int j = 0; j < (int) ((float) columns * filled); ++j)
        {
            const float t = (float) j / (float) columns;
            const float v = level (t);
            const auto k = (size_t) j;
            b.maxLeft[k] = v;
            b.minLeft[k] = -0.8f * v + 0.1f * std::sin (40.0f * t);
            b.maxRight[k] = 0.7f * v + 0.05f;
            b.minRight[k] = -0.9f * v;
            b.peakLeft[k] = peak != nullptr ? peak (t) : std::abs (v);
            b.peakRight[k] = 0.9f * b.peakLeft[k];
        }
        return b;
    }

    juce::Image drawn (const ColumnBands& bands, int width, int height, float scale, bool withPaths)
    {
        const int pw = (int) std::ceil ((float) width * scale), ph = (int) std::ceil ((float) height * scale);
        juce::Image image (juce::Image::ARGB, pw, ph, true);
        image.clear (image.getBounds(), Palette::background);
        const auto plot = PagePainter::plotArea ((float) width, (float) height);

        if (withPaths)
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            drawBandsWithPaths (g, plot, bands);
        }
        else
        {
            PagePainter::paintBands (image, image.getBounds(), scale, plot, bands);
        }
        return image;
    }

    struct Difference
    {
        double mean = 0.0;    // per colour channel, in 1/255
        double largeShare = 0.0; // share of the band pixels that differ by more than 48/255 in a channel
        int bandPixels = 0;
    };

    Difference compare (const juce::Image& a, const juce::Image& b)
    {
        Difference d;
        double sum = 0.0;
        int large = 0;
        const auto ground = Palette::background;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                if (p == ground && q == ground)
                    continue;
                ++d.bandPixels;
                const int dr = std::abs (p.getRed() - q.getRed()), dg = std::abs (p.getGreen() - q.getGreen()),
                          db = std::abs (p.getBlue() - q.getBlue());
                sum += (dr + dg + db) / 3.0;
                large += juce::jmax (dr, dg, db) > 48 ? 1 : 0;
            }
        d.mean = d.bandPixels > 0 ? sum / d.bandPixels : 0.0;
        d.largeShare = d.bandPixels > 0 ? (double) large / d.bandPixels : 0.0;
        return d;
    }
}

TEST (PagePainterTests, BandsLookAsThePathDrawingDid)
{
    struct Case { const char* name; int columns; int width; std::function<float (float)> level; float filled; std::function<float (float)> peak; };
    const auto tone = [] (float f, float a) { return [f, a] (float t) { return a * (0.6f + 0.4f * std::sin (f * t)); }; };
    const Case cases[] {
        { "quiet",            500, 591, tone (9.0f, 0.3f), 1.0f, nullptr },
        { "loud",             500, 591, tone (9.0f, 0.78f), 1.0f, nullptr },
        { "overs, hot",       500, 591, tone (13.0f, 1.3f), 1.0f, [] (float t) { return t > 0.5f ? 2.0f : 0.5f; } },
        { "warm",             500, 591, tone (5.0f, 0.9f), 1.0f, nullptr },
        { "half filled",      500, 591, tone (20.0f, 0.6f), 0.5f, nullptr },
        { "silence",          500, 591, [] (float) { return 0.0f; }, 1.0f, nullptr },
        { "100 ms page",      500, 591, [] (float t) { return 0.9f * std::abs (std::sin (300.0f * t)); }, 1.0f, nullptr },
        { "1 s page, dense",  500, 591, [] (float t) { return 0.2f + 0.7f * std::abs (std::sin (2100.0f * t * t)); }, 1.0f, nullptr },
        { "wide window",      500, 1550, tone (30.0f, 0.7f), 1.0f, nullptr },
        { "few columns",       40, 591, tone (3.0f, 0.7f), 1.0f, nullptr },
    };

    for (const auto& c : cases)
        for (float scale : { 1.0f, 2.0f })
        {
            const auto page = makePage (c.columns, c.level, c.filled, c.peak);
            const auto now = drawn (page, c.width, 310, scale, false);
            const auto before = drawn (page, c.width, 310, scale, true);
            const auto d = compare (now, before);
            const juce::String name = juce::String (c.name) + " at " + juce::String (scale, 1);
            ASSERT_GT (d.bandPixels, 1000) << name;
            // Edges differ by the anti-aliasing of a fraction of a pixel, most where dense pages
            // overlap many strokes in one pixel column (4/255 on average there); the bands, their
            // colours and their weights not.
            EXPECT_LT (d.mean, 5.0) << name;
            EXPECT_LT (d.largeShare, 0.015) << name;
            if (HasFailure() || std::getenv ("ORVEL_SAVE_PAGES") != nullptr)
            {
                saveForInspection (now, "painter-" + name.replaceCharacter (' ', '-') + "-columns");
                saveForInspection (before, "painter-" + name.replaceCharacter (' ', '-') + "-paths");
            }
            std::printf ("%-20s x%.0f: mean %.2f/255, %.3f %% over 48/255, %d pixels\n", c.name, scale, d.mean,
                         100.0 * d.largeShare, d.bandPixels);
        }
}

TEST (PagePainterTests, AnyAreaPaintsTheSamePixelsAsTheWholePage)
{
    const auto page = makePage (500, [] (float t) { return 1.2f * std::abs (std::sin (50.0f * t)); }, 0.8f);
    for (float scale : { 1.0f, 1.5f, 2.0f })
    {
        const int pw = (int) std::ceil (591.0f * scale), ph = (int) std::ceil (310.0f * scale);
        juce::Image whole (juce::Image::ARGB, pw, ph, true), pieces (juce::Image::ARGB, pw, ph, true);
        PagePainter::paintBands (whole, whole.getBounds(), scale, PagePainter::plotArea (591.0f, 310.0f), page);
        for (int x = 0; x < pw; x += 37)
            for (int y = 0; y < ph; y += 101)
                PagePainter::paintBands (pieces, { x, y, 37, 101 }, scale, PagePainter::plotArea (591.0f, 310.0f), page);
        EXPECT_EQ (IncrementalScreen::differingPixels (whole, pieces), 0) << scale;
    }
}

TEST (PagePainterTests, EdgeShadeIsTheGradientTheRendererDrew)
{
    // Over the backdrop alone (a silent page, no marks), in both pixel formats the painter
    // draws into.
    ColumnBands silent;
    for (auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (auto [width, height] : { std::pair { 591, 310 }, std::pair { 1550, 860 }, std::pair { 333, 201 } })
            for (float scale : { 1.0f, 1.5f, 2.0f })
            {
                const int pw = (int) std::ceil ((float) width * scale), ph = (int) std::ceil ((float) height * scale);
                juce::Image now (format, pw, ph, true), before (format, pw, ph, true);
                PagePainter::paint (now, now.getBounds(), scale, width, height, silent, {});
                PagePainter::paintBackdrop (before, before.getBounds(), scale, width, height);
                {
                    juce::Graphics g (before);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    drawEdgeShadeWithGradients (g, PagePainter::plotArea ((float) width, (float) height));
                }

                int worst = 0, shaded = 0;
                for (int y = 0; y < ph; ++y)
                    for (int x = 0; x < pw; ++x)
                    {
                        const auto p = now.getPixelAt (x, y), q = before.getPixelAt (x, y);
                        worst = juce::jmax (worst, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                            std::abs (p.getBlue() - q.getBlue()));
                        shaded += q.getGreen() < before.getPixelAt (x, ph / 2).getGreen() ? 1 : 0;
                    }

                const auto name = juce::String (width) + " x " + juce::String (height) + " at " + juce::String (scale, 1)
                                + (format == juce::Image::RGB ? " RGB" : " ARGB");
                ASSERT_GT (shaded, pw * 4) << name; // the shade is there to compare
                // Exact but where the plot's side falls inside a pixel (591 wide at 1.5): a level there.
                EXPECT_LE (worst, 1) << name;
            }
}

namespace
{
    ColumnBands scaled (ColumnBands b, float factor)
    {
        for (auto* v : { &b.minLeft, &b.maxLeft, &b.minRight, &b.maxRight })
            for (auto& x : *v)
                x *= factor;
        return b;
    }

    juce::Image bandsOnly (const ColumnBands& bands, float scale, const PagePainter::Scope& scope,
                           const ColumnBands* input = nullptr)
    {
        const int pw = (int) std::ceil (591.0f * scale), ph = (int) std::ceil (310.0f * scale);
        juce::Image image (juce::Image::ARGB, pw, ph, true);
        image.clear (image.getBounds(), Palette::background);
        PagePainter::paintBands (image, image.getBounds(), scale, PagePainter::plotArea (591.0f, 310.0f), bands, scope, input);
        return image;
    }

    // The rows of a column where the page differs from its background.
    std::pair<int, int> inkedRows (const juce::Image& image, int x)
    {
        int top = -1, bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y) != Palette::background)
            {
                top = top < 0 ? y : top;
                bottom = y;
            }
        return { top, bottom };
    }
}

// Zoomed in by z, a page draws as the page z times as loud at x1 (quiet enough to stay in the
// base colours and inside full scale), at both scales and in both kinds of lane.
TEST (PagePainterTests, AZoomedPageIsTheUnzoomedPageScaled)
{
    const auto quiet = makePage (500, [] (float t) { return 0.045f * std::abs (std::sin (31.0f * t)) + 0.004f; }, 0.9f);

    for (auto lanes : { ScopeScale::Lanes::overlay, ScopeScale::Lanes::leftRight })
        for (float zoom : { 2.0f, 5.5f, 16.0f })
            for (float scale : { 1.0f, 2.0f })
            {
                const auto zoomed = bandsOnly (quiet, scale, { lanes, zoom, false });
                const auto louder = bandsOnly (scaled (quiet, zoom), scale, { lanes, 1.0f, false });
                const auto d = compare (zoomed, louder);
                EXPECT_GT (d.bandPixels, 1000);
                EXPECT_LT (d.mean, 0.5) << "zoom " << zoom << " scale " << scale;
                EXPECT_EQ (d.largeShare, 0.0) << "zoom " << zoom << " scale " << scale;
            }

    // And it is not the unzoomed page: the check can tell.
    EXPECT_GT (compare (bandsOnly (quiet, 1.0f, { ScopeScale::Lanes::overlay, 4.0f, false }),
                        bandsOnly (quiet, 1.0f, {})).largeShare, 0.1);
}

// Overs: cut at the full-scale line without headroom, drawn up to +6 dB with it; the levels'
// grid marks what the scale shows.
TEST (PagePainterTests, HeadroomDrawsOversAndTheGridMarksTheLevels)
{
    const auto plot = PagePainter::plotArea (591.0f, 310.0f);
    auto page = makePage (500, [] (float) { return 1.5f; });
    const int x = 300;

    const auto plain = inkedRows (bandsOnly (page, 1.0f, {}), x);
    const auto roomy = inkedRows (bandsOnly (page, 1.0f, { ScopeScale::Lanes::overlay, 1.0f, true }), x);
    const float fullScale = plot.getCentreY() - 0.46f * plot.getHeight();
    const float over = PagePainter::yOf (plot, { ScopeScale::Lanes::overlay, 1.0f, true }, 1.5f);
    EXPECT_NEAR ((float) plain.first, fullScale, 3.0f);
    EXPECT_NEAR ((float) roomy.first, over, 3.0f);
    EXPECT_GT ((float) roomy.first, plot.getY());
    EXPECT_NEAR (PagePainter::valueAt (plot, { ScopeScale::Lanes::overlay, 1.0f, true }, over), 1.5f, 1e-4f);

    struct Case { float zoom; bool headroom; ScopeScale::Lanes lanes; int outermost; int count; };
    const Case cases[] {
        { 1.0f,  true,  ScopeScale::Lanes::overlay,   6,   6 }, // +6 +3 0 -3 -6 -12
        { 1.0f,  false, ScopeScale::Lanes::leftRight, 0,   4 }, // 0 -3 -6 -12 in a lane half as high
        { 16.0f, false, ScopeScale::Lanes::overlay,   -24, 4 }, // -24 -30 -36 -42
        { 2.0f,  true,  ScopeScale::Lanes::midSide,   0,   4 },
    };
    for (const auto& c : cases)
    {
        const PagePainter::Scope scope { c.lanes, c.zoom, c.headroom };
        const auto lane = PagePainter::laneArea (plot, scope, 0);
        const auto levels = PagePainter::gridLevels (lane, scope);
        ASSERT_FALSE (levels.empty());
        EXPECT_EQ (levels.front(), c.outermost) << c.zoom;
        EXPECT_EQ ((int) levels.size(), c.count) << c.zoom;
        for (size_t i = 1; i < levels.size(); ++i)
            EXPECT_GE (PagePainter::yOfLevel (lane, scope, levels[i]) - PagePainter::yOfLevel (lane, scope, levels[i - 1]), 12.0f);
    }
}

// Two lanes: the first channel only in the upper, the second only in the lower; the input
// behind shows in its own colour where the output does not reach.
TEST (PagePainterTests, LanesKeepTheirChannelsAndTheInputShowsBehind)
{
    const auto plot = PagePainter::plotArea (591.0f, 310.0f);
    ColumnBands page;
    page.clear (500);
    std::fill (page.maxLeft.begin(), page.maxLeft.end(), 0.3f);
    std::fill (page.minLeft.begin(), page.minLeft.end(), 0.2f);
    std::fill (page.peakLeft.begin(), page.peakLeft.end(), 0.3f);

    const PagePainter::Scope lanes { ScopeScale::Lanes::leftRight, 1.0f, false };
    const auto image = bandsOnly (page, 1.0f, lanes);
    const auto upper = PagePainter::laneArea (plot, lanes, 0), lower = PagePainter::laneArea (plot, lanes, 1);
    const auto rows = inkedRows (image, 300);
    EXPECT_NEAR ((float) rows.first, PagePainter::yOf (upper, lanes, 0.3f), 3.0f);
    // The silent second channel: a flat line on the lower lane's centre, nothing between.
    EXPECT_NEAR ((float) rows.second, lower.getCentreY(), 3.0f);
    EXPECT_EQ (image.getPixelAt (300, (int) upper.getBottom()), Palette::background);

    // The input reaching 0.6 above an output clipped at 0.3: the band between is the input's
    // colour (blue-violet over the background, not the first channel's blue).
    auto input = page;
    std::fill (input.maxLeft.begin(), input.maxLeft.end(), 0.6f);
    std::fill (input.peakLeft.begin(), input.peakLeft.end(), 0.6f);
    const auto both = bandsOnly (page, 1.0f, {}, &input);
    const int between = (int) PagePainter::yOf (plot, {}, 0.45f);
    const auto p = both.getPixelAt (300, between);
    EXPECT_EQ (bandsOnly (page, 1.0f, {}).getPixelAt (300, between), Palette::background);
    EXPECT_GT (p.getRed(), Palette::background.getRed() + 10) << p.toString();
    EXPECT_GT (p.getBlue(), p.getGreen()) << p.toString();
}

// Two lanes are named at their bottom left (L and R, or M and S); one lane is not. Judged by the
// text's own pixels: in the name's box, brighter than the background, grid and level labels.
TEST (PagePainterTests, TwoLanesAreNamed)
{
    constexpr int w = 600, h = 300;
    const auto plot = PagePainter::plotArea ((float) w, (float) h);
    const auto brightIn = [&] (ScopeScale::Lanes lanes, int index)
    {
        juce::Image image (juce::Image::RGB, w, h, true);
        const PagePainter::Scope scope { lanes, 1.0f, false };
        PagePainter::paintBackdrop (image, image.getBounds(), 1.0f, w, h, {}, scope);
        const auto lane = PagePainter::laneArea (plot, PagePainter::Scope { ScopeScale::Lanes::leftRight, 1.0f, false }, index);
        int bright = 0;
        for (int y = (int) lane.getBottom() - 16; y < (int) lane.getBottom() - 2; ++y)
            for (int x = (int) lane.getX() + 3; x < (int) lane.getX() + 14; ++x)
                bright += image.getPixelAt (x, y).getBrightness() > 0.45f ? 1 : 0;
        return bright;
    };
    for (const auto lanes : { ScopeScale::Lanes::leftRight, ScopeScale::Lanes::midSide })
        for (int i = 0; i < 2; ++i)
            EXPECT_GT (brightIn (lanes, i), 3) << (int) lanes << " lane " << i;
    EXPECT_EQ (brightIn (ScopeScale::Lanes::overlay, 0), 0);
    EXPECT_EQ (brightIn (ScopeScale::Lanes::overlay, 1), 0);
}


namespace
{
    // Column after column of tones (Hz, amplitude), two columns of each (the second settled),
    // through the columns with the spectrum's colours on: each column's band energies.
    ColumnBands colouredColumns (const std::vector<std::vector<std::pair<double, float>>>& mixtures, int perColumn, double rate)
    {
        const int columns = 2 * (int) mixtures.size(), length = columns * perColumn;
        std::vector<float> x ((size_t) length);
        for (int i = 0; i < length; ++i)
            for (const auto& [hz, amplitude] : mixtures[(size_t) (i / perColumn / 2)])
                x[(size_t) i] += amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
        ColumnExtremes extremes;
        extremes.colourBySpectrum (true, rate);
        extremes.reset (columns, length);
        extremes.scanTo (length, [&] (int first, int count, auto&& visit)
        {
            for (int i = first; i < first + count; ++i)
                visit (x[(size_t) i], x[(size_t) i]);
        });
        ColumnBands bands;
        extremes.copyTo (bands, columns);
        return bands;
    }
}

TEST (SpectrumColourTests, EachColumnTakesItsBandsColourAndAMixtureTheirBlend)
{
    // Reference energies from the tones themselves (a sine of amplitude A puts A^2/2 a sample in
    // its band, the crossovers at least an octave from each tone); the colour is the shares' blend
    // of the bands' colours brightened to full, as the README describes it.
    const double rate = 48000.0;
    const int perColumn = 9600; // 0.2 s
    struct Case { const char* name; std::vector<std::pair<double, float>> tones; std::array<double, 3> shares; };
    const std::vector<Case> cases {
        { "60 Hz", { { 60.0, 0.5f } }, { 1.0, 0.0, 0.0 } },
        { "1 kHz", { { 1000.0, 0.5f } }, { 0.0, 1.0, 0.0 } },
        { "8 kHz", { { 8000.0, 0.5f } }, { 0.0, 0.0, 1.0 } },
        { "60 Hz and 8 kHz alike", { { 60.0, 0.4f }, { 8000.0, 0.4f } }, { 0.5, 0.0, 0.5 } },
        { "60 Hz, 1 kHz at half, 8 kHz", { { 60.0, 0.4f }, { 1000.0, 0.2f }, { 8000.0, 0.4f } }, { 0.16 / 0.36, 0.04 / 0.36, 0.16 / 0.36 } },
    };
    std::vector<std::vector<std::pair<double, float>>> mixtures;
    for (const auto& c : cases)
        mixtures.push_back (c.tones);
    const auto bands = colouredColumns (mixtures, perColumn, rate);
    ASSERT_TRUE (bands.coloured());

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        const float* e = bands.energyLeft.data() + 3 * (2 * i + 1);
        // The three hold the column's energy, each band its share.
        double total = 0.0;
        for (const auto& [hz, a] : c.tones)
            total += 0.5 * a * a * perColumn;
        EXPECT_NEAR ((e[0] + e[1] + e[2]) / total, 1.0, 0.01) << c.name;
        for (int b = 0; b < 3; ++b)
            EXPECT_NEAR (e[b] / total, c.shares[(size_t) b], 0.02) << c.name << ", band " << b;

        double rgb[3] {};
        for (int b = 0; b < 3; ++b)
        {
            const auto colour = b == 0 ? LevelColours::lowBand : b == 1 ? LevelColours::midBand : LevelColours::highBand;
            rgb[0] += c.shares[(size_t) b] * colour.getRed();
            rgb[1] += c.shares[(size_t) b] * colour.getGreen();
            rgb[2] += c.shares[(size_t) b] * colour.getBlue();
        }
        const double top = std::max ({ rgb[0], rgb[1], rgb[2] });
        const auto colour = LevelColours::spectrumColour (e);
        EXPECT_NEAR (colour.getRed(), rgb[0] * 255.0 / top, 8.0) << c.name;
        EXPECT_NEAR (colour.getGreen(), rgb[1] * 255.0 / top, 8.0) << c.name;
        EXPECT_NEAR (colour.getBlue(), rgb[2] * 255.0 / top, 8.0) << c.name;
    }

    // Drawn: the line over a 60 Hz column reddest, over an 8 kHz column bluest, at both scales.
    for (const float scale : { 1.0f, 2.0f })
    {
        const auto image = drawn (bands, 400, 200, scale, false);
        const auto plot = PagePainter::plotArea (400.0f, 200.0f);
        const auto lineAt = [&] (int column)
        {
            // Down the column's middle, the brightest pixel: the band's line.
            const float x = plot.getX() + plot.getWidth() * ((float) column + 0.5f) / (float) (bands.size() - 1);
            juce::Colour best;
            for (int y = 0; y < image.getHeight(); ++y)
            {
                const auto p = image.getPixelAt ((int) (x * scale), y);
                if (p.getBrightness() > best.getBrightness())
                    best = p;
            }
            return best;
        };
        const auto low = lineAt (0), high = lineAt (4); // segments between two columns of one tone
        EXPECT_GT (low.getRed(), low.getBlue() + 60) << scale;
        EXPECT_GT (low.getRed(), low.getGreen() + 60) << scale;
        EXPECT_GT (high.getBlue(), high.getRed() + 60) << scale;
    }
}

TEST (SpectrumColourTests, WhatIsNotASampleLeavesTheSplitSound)
{
    // NaN and infinities count as silence: the column after them is what it is without them.
    const auto columns = [] (bool withBad)
    {
        ColumnExtremes extremes;
        extremes.colourBySpectrum (true, 48000.0);
        extremes.reset (3, 3 * 4800);
        extremes.scanTo (3 * 4800, [&] (int first, int count, auto&& visit)
        {
            for (int i = first; i < first + count; ++i)
            {
                const bool bad = withBad && i >= 4800 && i < 4810;
                const float v = bad ? (i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity())
                                    : 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0);
                visit (v, v);
            }
        });
        ColumnBands bands;
        extremes.copyTo (bands, 3);
        return bands;
    };
    const auto bad = columns (true), clean = columns (false);
    for (const float e : bad.energyLeft)
        EXPECT_TRUE (std::isfinite (e));
    for (int b = 0; b < 3; ++b)
        EXPECT_NEAR (bad.energyLeft[(size_t) (6 + b)], clean.energyLeft[(size_t) (6 + b)], 0.01 * clean.energyLeft[7]);
}
