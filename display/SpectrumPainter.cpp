/*
 * Turns spectrum data into pixels and draws them with JUCE. The functions keep no state between
 * calls: the plot rectangle, the scale and the pixel density are passed in, and the pieces line up
 * only when the caller gives the same ones throughout. For a spectrum, columnsOf reduces bins to
 * one level per pixel column and paintCurve strokes the result; for a spectrogram, rowsOf does the
 * like for pixel rows and heatFor gives colours. The two backdrops fill the whole picture, so they
 * go first and curves, bands and line tops go over them.
 */
#include "display/SpectrumPainter.h"

#include "display/IcelandTypeface.h"
#include "display/Palette.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    const juce::Colour gridColour { 0xff0b3030 };
    const juce::Colour labelColour { 0xff3f7a6c };

    // A decimal place is asked for only below 10 kHz and when the value is more than 1 Hz past a
    // whole thousand: 1500 gives "1.5k", 2000 gives "2k", and 500 stays "500".
    juce::String hzText (double hz)
    {
        return hz >= 1000.0 ? juce::String (hz / 1000.0, hz < 10000.0 && std::fmod (hz, 1000.0) > 1.0 ? 1 : 0) + "k"
                            : juce::String ((int) std::lround (hz));
    }
}

juce::Rectangle<float> SpectrumPainter::plotArea (float width, float height)
{
    // The margins are 44 on the left, 8 above, 6 on the right and 16 below. The label boxes drawn
    // by the other functions are sized to fit them.
    return juce::Rectangle<float> (44.0f, 8.0f, width - 50.0f, height - 24.0f);
}

float SpectrumPainter::xFor (double hz, juce::Rectangle<float> plot, const Scale& s)
{
    // Equal frequency ratios take equal widths: from 20 to 24000 Hz, 1000 Hz lands at ln 50 / ln
    // 1200, about 0.55 of the way. The floor of 1e-6 keeps the logarithm finite at 0 Hz. The
    // result is not clamped, so frequencies outside the scale fall outside the plot.
    const double t = std::log (std::max (hz, 1.0e-6) / s.lowHz) / std::log (s.highHz / s.lowHz);
    return plot.getX() + (float) t * plot.getWidth();
}

double SpectrumPainter::hzAt (float x, juce::Rectangle<float> plot, const Scale& s)
{
    // The inverse of xFor, also unclamped. The plot's width must not be zero, as it is the
    // divisor.
    return s.lowHz * std::pow (s.highHz / s.lowHz, (double) ((x - plot.getX()) / plot.getWidth()));
}

float SpectrumPainter::yFor (float db, juce::Rectangle<float> plot, const Scale& s)
{
    // Levels beyond the scale are pinned to the plot's top or bottom edge: with 0 to -150 dB, -75
    // sits half way down and -200 on the bottom. A NaN passes through, so paintCurve sorts those
    // out first.
    const float t = (s.topDb - juce::jlimit (s.bottomDb, s.topDb, db)) / (s.topDb - s.bottomDb);
    return plot.getY() + t * plot.getHeight();
}

namespace
{
    // The level over a span of bins [f0, f1) (fractional bins): the highest bin in it, or where
    // the bins are wider than the span, the level between the two nearest at its middle.
    float levelOver (const std::vector<float>& levels, double f0, double f1)
    {
        const int bins = (int) levels.size();
        // The end is exclusive, so a bin exactly on a shared edge belongs to the next span only.
        // For [3.2, 5.0) both first and last are 4; for [3.2, 3.6) first is 4 and last is 3,
        // meaning that no bin lies inside.
        const int first = (int) std::ceil (f0), last = std::min (bins - 1, (int) std::ceil (f1) - 1);
        if (first > bins - 1)
            return std::numeric_limits<float>::quiet_NaN();
        if (first <= last)
            return *std::max_element (levels.begin() + first, levels.begin() + last + 1);
        const double at = 0.5 * (f0 + f1);
        // With [3.2, 3.6) the middle is 3.4, giving 0.6 of bin 3 plus 0.4 of bin 4. The clamp
        // keeps k + 1 a valid index, and needs at least two bins, which columnsOf checks before
        // calling.
        const int k = std::clamp ((int) std::floor (at), 0, bins - 2);
        const double t = at - k;
        return (float) ((1.0 - t) * levels[(size_t) k] + t * levels[(size_t) k + 1]);
    }
}

std::vector<float> SpectrumPainter::rowsOf (const std::vector<float>& power, double binHz, int rows, const Scale& s)
{
    std::vector<float> out ((size_t) std::max (0, rows), 0.0f);
    const int bins = (int) power.size();
    if (bins < 2 || binHz <= 0.0)
        return out;
    const double span = std::log (s.highHz / s.lowHz);
    for (int r = 0; r < rows; ++r)
    {
        // Row r's lower edge is computed by the same expression as row r + 1's upper edge, so
        // neighbouring rows neither share a bin nor leave one out between them. With 20 to 20480
        // Hz over 10 rows each row is an octave: row 0 spans 10240 to 20480 Hz, row 9 spans 20 to
        // 40 Hz.
        const double f0 = s.lowHz * std::exp (span * (double) (rows - r - 1) / rows) / binHz;
        const double f1 = s.lowHz * std::exp (span * (double) (rows - r) / rows) / binHz;
        const int first = (int) std::ceil (f0), last = std::min (bins - 1, (int) std::ceil (f1) - 1);
        if (first > bins - 1)
            break;
        if (first <= last)
        {
            double sum = 0.0;
            for (int k = first; k <= last; ++k)
                sum += power[(size_t) k];
            out[(size_t) r] = (float) (sum / (last - first + 1));
        }
        else
        {
            // No bin falls inside the row, so the two around its middle are blended as in
            // levelOver, but here on linear power rather than on decibels.
            const double at = 0.5 * (f0 + f1);
            const int k = std::clamp ((int) std::floor (at), 0, bins - 2);
            const double t = at - k;
            out[(size_t) r] = (float) ((1.0 - t) * power[(size_t) k] + t * power[(size_t) k + 1]);
        }
    }
    return out;
}

juce::Colour SpectrumPainter::heatFor (float db)
{
    // The ramps meet at their ends, so the colour has no jumps: both sides of -80 dB give this
    // dimmed accent and both sides of -40 the full one. Half way points are -100, -60 and -23 dB.
    const auto dim = Palette::accent.withMultipliedBrightness (0.35f);
    if (db < -80.0f)
        return Palette::background.interpolatedWith (dim, juce::jlimit (0.0f, 1.0f, (db + 120.0f) / 40.0f));
    if (db < -40.0f)
        return dim.interpolatedWith (Palette::accent, (db + 80.0f) / 40.0f);
    return Palette::accent.interpolatedWith (juce::Colours::white, juce::jlimit (0.0f, 1.0f, (db + 40.0f) / 34.0f));
}

std::vector<float> SpectrumPainter::columnsOf (const std::vector<float>& levels, double binHz, juce::Rectangle<float> plot,
                                               const Scale& s, float pixelsPerUnit)
{
    // One column per device pixel: a plot 200 units wide at 2 pixels per unit gives 400 columns,
    // each half a unit wide. paintCurve must get the same density to put them back in place.
    const int count = std::max (0, (int) std::round (plot.getWidth() * pixelsPerUnit));
    std::vector<float> out ((size_t) count, std::numeric_limits<float>::quiet_NaN());
    if (levels.size() < 2 || binHz <= 0.0)
        return out;
    for (int c = 0; c < count; ++c)
    {
        // A column's right edge is worked out exactly as the next one's left edge, so a bin
        // between them is counted once.
        const float x0 = plot.getX() + (float) c / pixelsPerUnit, x1 = plot.getX() + (float) (c + 1) / pixelsPerUnit;
        out[(size_t) c] = levelOver (levels, hzAt (x0, plot, s) / binHz, hzAt (x1, plot, s) / binHz);
    }
    return out;
}

void SpectrumPainter::paintBackdrop (juce::Graphics& g, float w, float h, const Scale& s)
{
    const auto plot = plotArea (w, h);
    g.setColour (Palette::windowFill);
    g.fillAll();
    g.setColour (Palette::background);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);

    g.setFont (makeIcelandFont (9.0f));
    // The small tolerance keeps the bottom line when repeated float subtraction ends a hair under
    // bottomDb.
    for (float db = s.topDb; db >= s.bottomDb - 0.01f; db -= 10.0f)
    {
        // Rounded to whole units so that the one-unit line does not smear over two rows at a scale
        // of 1.
        const float y = std::round (yFor (db, plot, s));
        g.setColour (gridColour);
        g.fillRect (plot.getX(), y, plot.getWidth(), 1.0f);
        if ((int) std::lround (db) % 30 == 0)
        {
            g.setColour (labelColour);
            const int level = (int) std::lround (db);
            g.drawText (level == 0 ? juce::String ("0 dBFS") : juce::String (level),
                        juce::Rectangle<float> (0.0f, y - 5.0f, plot.getX() - 4.0f, 10.0f), juce::Justification::centredRight, false);
        }
    }
    // Starting from 10 brings in 20 and 50 Hz; 10 Hz itself is skipped when the scale begins at
    // 20.
    for (double decade = 10.0; decade < s.highHz; decade *= 10.0)
        for (const double m : { 1.0, 2.0, 5.0 })
        {
            const double hz = decade * m;
            if (hz < s.lowHz || hz > s.highHz)
                continue;
            const float x = std::round (xFor (hz, plot, s));
            g.setColour (gridColour);
            g.fillRect (x, plot.getY(), 1.0f, plot.getHeight());
            g.setColour (labelColour);
            // The unit once, on the axis's first figure.
            const bool first = hz < s.lowHz * 1.01;
            // The first figure starts at its grid line, while the others are centred on theirs in
            // a box 40 wide.
            g.drawText (hzText (hz) + (first ? " Hz" : ""), juce::Rectangle<float> (x - (first ? 0.0f : 20.0f), plot.getBottom() + 2.0f, 40.0f, 12.0f),
                        first ? juce::Justification::centredLeft : juce::Justification::centred, false);
        }
    g.setColour (Palette::border);
    // The half-unit inset keeps the one-unit stroke wholly inside the picture.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 3.0f, 1.0f);
}

// Builds the stroke and the fill side by side. Each unbroken run of levels becomes its own
// sub-path, so a NaN column leaves a gap in both instead of a line bridging it.
void SpectrumPainter::paintCurve (juce::Graphics& g, const std::vector<float>& columns, juce::Rectangle<float> plot, const Scale& s,
                                  juce::Colour colour, bool filled, float pixelsPerUnit)
{
    juce::Path line, area;
    bool open = false;
    float lastX = 0.0f;
    for (size_t c = 0; c < columns.size(); ++c)
    {
        if (std::isnan (columns[c]))
        {
            open = false;
            continue;
        }
        // Points sit at the middle of their column, hence the half.
        const float x = plot.getX() + ((float) c + 0.5f) / pixelsPerUnit, y = yFor (columns[c], plot, s);
        if (! open)
        {
            line.startNewSubPath (x, y);
            if (filled)
            {
                // The run before the gap is brought down to the bottom at its last drawn column
                // before a new one starts; otherwise its fill would be cut off by a slanting edge.
                if (! area.isEmpty())
                    area.lineTo (lastX, plot.getBottom());
                area.startNewSubPath (x, plot.getBottom());
                area.lineTo (x, y);
            }
            open = true;
        }
        else
        {
            line.lineTo (x, y);
            if (filled)
                area.lineTo (x, y);
        }
        lastX = x;
    }
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (plot.toNearestInt());
    if (filled && ! area.isEmpty())
    {
        // The last run has no successor to bring it down, so that is done here.
        area.lineTo (lastX, plot.getBottom());
        area.closeSubPath();
        g.setColour (colour.withAlpha (0.25f));
        g.fillPath (area);
    }
    g.setColour (colour);
    // Bevelled joints: a stroke never reaches further than its half-width from its points (a
    // mitred joint's spike would), which the view's partial repaints count on.
    g.strokePath (line, juce::PathStrokeType (1.2f, juce::PathStrokeType::beveled));
}

void SpectrumPainter::paintSpectrogramAxes (juce::Graphics& g, juce::Rectangle<float> plot, const Scale& s, const juce::String& startTime,
                                            const juce::String& endTime)
{
    g.setFont (makeIcelandFont (9.0f));
    const juce::Colour label { 0xff3f7a6c };
    g.setColour (label);
    for (const double hz : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        if (hz > s.highHz)
            continue;
        const float t = (float) (std::log (hz / s.lowHz) / std::log (s.highHz / s.lowHz));
        // The same log mapping as xFor, turned upright: low frequencies at the bottom, so the
        // share of the height is taken off the bottom edge.
        const float y = plot.getBottom() - t * plot.getHeight();
        g.drawText (hz >= 1000.0 ? juce::String ((int) (hz / 1000.0)) + " kHz" : juce::String ((int) hz) + " Hz",
                    juce::Rectangle<float> (0.0f, y - 5.0f, plot.getX() - 4.0f, 10.0f), juce::Justification::centredRight, false);
    }
    g.drawText (startTime, juce::Rectangle<float> (plot.getX(), plot.getBottom() + 2.0f, 80.0f, 12.0f), juce::Justification::centredLeft, false);
    g.drawText (endTime, juce::Rectangle<float> (plot.getRight() - 80.0f, plot.getBottom() + 2.0f, 80.0f, 12.0f),
                juce::Justification::centredRight, false);
}

void SpectrumPainter::paintSpectrogramBackdrop (juce::Graphics& g, float w, float h, const Scale& s, double seconds)
{
    g.setColour (Palette::windowFill);
    g.fillAll();
    g.setColour (Palette::background);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    const auto plot = plotArea (w, h);
    // The plot starts in the colour of the quietest level, so parts with no picture over them look
    // like silence.
    g.setColour (heatFor (floorDbOfHeat));
    g.fillRect (plot);
    paintSpectrogramAxes (g, plot, s, "0 s", juce::String (seconds, seconds < 10.0 ? 1 : 0) + " s");
    g.setColour (Palette::border);
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 3.0f, 1.0f);
}

double SpectrumPainter::spectrogramHzAt (float y, juce::Rectangle<float> plot, const Scale& s)
{
    // Clamped, unlike hzAt: a height above or below the plot gives the scale's high or low end.
    // Half way up 20 to 24000 Hz is their geometric mean, about 693 Hz.
    const double t = juce::jlimit (0.0, 1.0, (double) (plot.getBottom() - y) / plot.getHeight());
    return s.lowHz * std::exp (t * std::log (s.highHz / s.lowHz));
}

void SpectrumPainter::paintBands (juce::Graphics& g, const std::vector<Band>& bands, juce::Rectangle<float> plot, const Scale& s,
                                  juce::Colour colour, bool highest, bool outline)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (plot.toNearestInt());
    for (const auto& b : bands)
    {
        const float left = xFor (b.lowHz, plot, s) + 1.0f, right = xFor (b.highHz, plot, s) - 1.0f;
        // The inset uses up a band two units wide or less, which is then not drawn at all, its
        // highest mark included.
        if (right <= left)
            continue;
        const float top = juce::jmax (plot.getY(), yFor (b.db, plot, s));
        const juce::Rectangle<float> bar (left, top, right - left, juce::jmax (0.0f, plot.getBottom() - top));
        if (outline)
        {
            g.setColour (colour);
            g.drawRect (bar, 1.0f);
        }
        else
        {
            g.setColour (colour.withAlpha (0.55f));
            g.fillRect (bar);
            g.setColour (colour);
            // A solid edge on top of the translucent body, never taller than the bar, so a band at
            // the bottom of the scale draws nothing below the plot.
            g.fillRect (bar.withHeight (juce::jmin (1.5f, bar.getHeight())));
        }
        // yFor would pin a highest level at or under the scale's bottom to the bottom edge and
        // show a mark there, so it is left out.
        if (highest && b.highestDb > s.bottomDb)
        {
            g.setColour (colour.withAlpha (0.8f));
            g.fillRect (juce::Rectangle<float> (left, yFor (b.highestDb, plot, s) - 1.0f, right - left, 2.0f).getIntersection (plot));
        }
    }
}

// Must use the same offsets and side as paintLineTop: a change to the dot or text box in one has
// to be made in the other, or the bounds no longer cover what is drawn.
juce::Rectangle<float> SpectrumPainter::lineTopBounds (double hz, float db, juce::Rectangle<float> plot, const Scale& s)
{
    const float x = xFor (hz, plot, s), y = yFor (db, plot, s);
    const bool left = x > plot.getCentreX();
    return juce::Rectangle<float> (left ? x - 124.0f : x + 4.0f, y - 12.0f, 120.0f, 10.0f)
        .getUnion (juce::Rectangle<float> (x - 2.0f, y - 2.0f, 4.0f, 4.0f));
}

void SpectrumPainter::paintLineTop (juce::Graphics& g, double hz, float db, juce::Rectangle<float> plot, const Scale& s)
{
    const float x = xFor (hz, plot, s), y = yFor (db, plot, s);
    g.setColour (Palette::textBright);
    g.fillEllipse (x - 2.0f, y - 2.0f, 4.0f, 4.0f);
    g.setFont (makeIcelandFont (9.0f));
    // The text gives the level as passed in, even where yFor has pinned the dot to the plot's
    // edge.
    const auto text = (hz >= 1000.0 ? juce::String (hz / 1000.0, 2) + " kHz" : juce::String (hz, 1) + " Hz") + "  "
                    + juce::String (db, 1) + " dBFS";
    // In the right half of the plot the text goes to the left of the dot, so that it does not run
    // off the picture's right side.
    const bool left = x > plot.getCentreX();
    g.drawText (text, juce::Rectangle<float> (left ? x - 124.0f : x + 4.0f, y - 12.0f, 120.0f, 10.0f),
                left ? juce::Justification::centredRight : juce::Justification::centredLeft, false);
}
