#include "editor/EnvelopeDisplay.h"

#include "editor/QrlLookAndFeel.h"

#include <cmath>
#include <cstring>

namespace
{
    constexpr float bandScale = 0.46f; // full scale spans 92 % of the plot height

    const juce::Colour gridColour { 0xff0b3030 };
    const juce::Colour centreColour { 0xff0f4040 };
    const juce::Colour leftBase { 0xff0099ff };
    const juce::Colour rightBase { 0xff00ffff };
    const juce::Colour warmColour { 0xffff8020 };
    const juce::Colour hotColour { 0xffff1010 };
    const juce::Colour thresholdRed { 0xffff4040 };

    // The renderer sizes its work for a line to the whole clip region, so a short line is drawn
    // inside a clip of its own box: the same pixels for far less work.
    void drawShortLine (juce::Graphics& g, float x1, float y1, float x2, float y2, float thickness)
    {
        const auto box = juce::Rectangle<float>::leftTopRightBottom (juce::jmin (x1, x2), juce::jmin (y1, y2),
                                                                     juce::jmax (x1, x2), juce::jmax (y1, y2));
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (box.expanded (thickness + 1.0f).getSmallestIntegerContainer());
        g.drawLine (x1, y1, x2, y2, thickness);
    }

    void fill (std::vector<float>& v, int size, float value)
    {
        v.assign ((size_t) size, value);
    }
}

//==============================================================================
void EnvelopeDisplay::ColumnAccumulators::reset (int numColumns)
{
    const HistoryReader::Extremes none;
    fill (minLeft, numColumns, none.min);
    fill (maxLeft, numColumns, none.max);
    fill (minRight, numColumns, none.min);
    fill (maxRight, numColumns, none.max);
    fill (peakLeft, numColumns, 0.0f);
    fill (peakRight, numColumns, 0.0f);
    columns = numColumns;
    scannedSamples = 0;
}

EnvelopeDisplay::EnvelopeDisplay (RiriduvazAudioProcessor& processor)
    : audioProcessor (processor), history (processor)
{
    // Opaque: the window colour under the rounded corners is painted here, so a repaint of
    // the display never has to paint the editor behind it.
    setOpaque (true);
    startTimer (tickIntervalMs);
}

EnvelopeDisplay::~EnvelopeDisplay()
{
    stopTimer();
}

void EnvelopeDisplay::resized() {}

//==============================================================================
void EnvelopeDisplay::timerCallback()
{
    const int c = history.writePosition();

    if (c == lastWriteIndex)
    {
        // No new audio: nothing to recompute; only a switched clipper or a moved threshold shows.
        if (marksChanged())
            requestRepaint();

        return;
    }

    lastWriteIndex = c;

    const double windowSeconds = (double) audioProcessor.window->get() * 0.001;
    const double samples = windowSeconds * history.sampleRate();
    const int length = (int) juce::jlimit ((double) minPageLength, (double) maxPageLength, samples);

    bool rescan = false;

    if (pageStart < 0 || length != pageLength)
    {
        pageStart = c;
        pageLength = length;
        lastColumnCount = 0;
        pageComplete = false;
        rescan = true;
    }
    else if (pageComplete)
    {
        // The previous tick showed this page whole; the next one starts where it ended,
        // already holding the samples that arrived after its end.
        pageStart = HistoryReader::slotAt (pageStart, length);
        lastColumnCount = 0;
        pageComplete = false;
        rescan = true;
    }

    int fillCount = HistoryReader::distance (pageStart, c);

    if (fillCount >= length)
    {
        // Shown complete on this tick, tail included; the page moves on at the next one.
        // A writer still a page or more ahead is caught up one page per tick.
        fillCount = length;
        pageComplete = true;
    }

    const int n = juce::jmin (juce::jlimit (1, maxColumns, getWidth() - 24), length);
    const float samplesPerColumn = (float) length / (float) n;

    if (rescan || n != accumulators.columns)
        accumulators.reset (n);

    scanPage (fillCount, n, samplesPerColumn);

    const int filled = filledColumns (fillCount, n, samplesPerColumn);

    for (auto* v : { &columnMinLeft, &columnMaxLeft, &columnMinRight, &columnMaxRight, &columnPeakLeft, &columnPeakRight })
        v->resize ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        const auto k = (size_t) i;
        // A column with no valid sample (all NaN) shows silence, not its start values.
        const bool hasLeft = i < filled && accumulators.minLeft[k] <= accumulators.maxLeft[k];
        const bool hasRight = i < filled && accumulators.minRight[k] <= accumulators.maxRight[k];
        columnMinLeft[k]   = hasLeft ? accumulators.minLeft[k] : 0.0f;
        columnMaxLeft[k]   = hasLeft ? accumulators.maxLeft[k] : 0.0f;
        columnPeakLeft[k]  = hasLeft ? accumulators.peakLeft[k] : 0.0f;
        columnMinRight[k]  = hasRight ? accumulators.minRight[k] : 0.0f;
        columnMaxRight[k]  = hasRight ? accumulators.maxRight[k] : 0.0f;
        columnPeakRight[k] = hasRight ? accumulators.peakRight[k] : 0.0f;
    }

    const int previousCount = lastColumnCount;
    const int previousFilled = lastFilledColumns;
    lastColumnCount = n;
    lastFilledColumns = filled;

    for (auto* v : { &shownMinLeft, &shownMaxLeft, &shownMinRight, &shownMaxRight, &heldPeakLeft, &heldPeakRight })
        v->resize ((size_t) n);

    if (n == previousCount)
    {
        const float u = juce::jlimit (0.1f, 0.55f, 0.55f - 0.15f * std::log10 ((float) windowSeconds + 0.1f));
        smoothColumns (juce::jmin (previousFilled, filled), filled, u);
    }
    else
    {
        shownMinLeft = columnMinLeft;
        shownMaxLeft = columnMaxLeft;
        shownMinRight = columnMinRight;
        shownMaxRight = columnMaxRight;
        heldPeakLeft = columnPeakLeft;
        heldPeakRight = columnPeakRight;
    }

    requestRepaint();
}

//==============================================================================
void EnvelopeDisplay::Picture::capture (const EnvelopeDisplay& d)
{
    width = d.getWidth();
    height = d.getHeight();
    marks = d.audioProcessor.clipEnabled->get();
    marksDb = marks ? d.audioProcessor.clipThresh->get() : 0.0f;

    const size_t n = d.shownMinLeft.size();
    edges.resize (4 * n);
    colours.resize (2 * n);

    auto limit = [] (float v) { return juce::jlimit (-1.0f, 1.0f, v); };
    float pagePeak[2] { 0.0f, 0.0f };

    for (size_t j = 0; j < n; ++j)
    {
        edges[4 * j]     = limit (d.shownMinLeft[j]);
        edges[4 * j + 1] = limit (d.shownMaxLeft[j]);
        edges[4 * j + 2] = limit (d.shownMinRight[j]);
        edges[4 * j + 3] = limit (d.shownMaxRight[j]);
        colours[2 * j]     = levelColour (leftBase, d.heldPeakLeft[j]).getARGB();
        colours[2 * j + 1] = levelColour (rightBase, d.heldPeakRight[j]).getARGB();
        pagePeak[0] = juce::jmax (pagePeak[0], d.heldPeakLeft[j]);
        pagePeak[1] = juce::jmax (pagePeak[1], d.heldPeakRight[j]);
    }

    pageColour[0] = levelColour (leftBase, pagePeak[0]).getARGB();
    pageColour[1] = levelColour (rightBase, pagePeak[1]).getARGB();
    perSegment[0] = pagePeak[0] > 0.82f;
    perSegment[1] = pagePeak[1] > 0.82f;
}

bool EnvelopeDisplay::Picture::samePage (const Picture& o) const noexcept
{
    return width == o.width && height == o.height && marks == o.marks && juce::exactlyEqual (marksDb, o.marksDb)
        && pageColour[0] == o.pageColour[0] && pageColour[1] == o.pageColour[1]
        && perSegment[0] == o.perSegment[0] && perSegment[1] == o.perSegment[1]
        && edges.size() == o.edges.size();
}

bool EnvelopeDisplay::marksChanged() const
{
    const bool marks = audioProcessor.clipEnabled->get();
    return marks != layerPicture.marks || (marks && ! juce::exactlyEqual (audioProcessor.clipThresh->get(), layerPicture.marksDb));
}

juce::Rectangle<int> EnvelopeDisplay::changedArea (const Picture& from, const Picture& to) const
{
    const int n = (int) to.edges.size() / 4;

    if (! to.samePage (from) || n < 2)
        return getLocalBounds();

    // The columns whose band edges moved, or whose colours show in per-segment lines.
    int first = n, last = -1;

    for (int j = 0; j < n; ++j)
    {
        const auto e = (size_t) (4 * j);
        const auto k = (size_t) (2 * j);
        bool changed = false;

        for (size_t i = e; i < e + 4; ++i)
            changed = changed || ! juce::exactlyEqual (to.edges[i], from.edges[i]);

        changed = changed || (to.perSegment[0] && to.colours[k] != from.colours[k])
                          || (to.perSegment[1] && to.colours[k + 1] != from.colours[k + 1]);

        if (changed)
        {
            first = juce::jmin (first, j);
            last = j;
        }
    }

    if (last < 0)
        return {};

    // A column's band and strokes span from its left to its right neighbour.
    const auto area = plotArea ((float) to.width, (float) to.height);
    const float step = area.getWidth() / (float) (n - 1);
    const float x0 = area.getX() + (float) juce::jmax (first - 1, 0) * step - strokeReach;
    const float x1 = area.getX() + (float) juce::jmin (last + 1, n - 1) * step + strokeReach;
    return juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (x0), 0, (int) std::ceil (x1) + 1, to.height)
               .getIntersection (getLocalBounds());
}

void EnvelopeDisplay::requestRepaint()
{
    // Whatever differs from what the layer (and so the window) shows; areas asked for again
    // before the window paints merge with the pending ones.
    currentPicture.capture (*this);
    const auto area = changedArea (layerPicture, currentPicture);

    if (! area.isEmpty())
        repaint (area);
}

int EnvelopeDisplay::columnBegin (int column, int numColumns, int length, float samplesPerColumn) noexcept
{
    // The last column ends exactly at the page's end, so no sample of the page is left out.
    return column >= numColumns ? length : (int) ((float) column * samplesPerColumn);
}

int EnvelopeDisplay::filledColumns (int fillCount, int numColumns, float samplesPerColumn) const noexcept
{
    // Columns whose every sample has arrived: the estimate, then corrected against the boundaries.
    int m = juce::jlimit (0, numColumns, (int) ((float) fillCount / (float) pageLength * (float) numColumns));

    while (m > 0 && columnBegin (m, numColumns, pageLength, samplesPerColumn) > fillCount)
        --m;

    while (m < numColumns && columnBegin (m + 1, numColumns, pageLength, samplesPerColumn) <= fillCount)
        ++m;

    return m;
}

void EnvelopeDisplay::scanPage (int fillCount, int numColumns, float samplesPerColumn)
{
    const int end = juce::jmin (fillCount, pageLength);
    int k = accumulators.scannedSamples;

    if (k >= end)
        return;

    auto begin = [&] (int column) { return columnBegin (column, numColumns, pageLength, samplesPerColumn); };

    // The column holding sample k, then column by column to the fill point.
    int column = juce::jlimit (0, numColumns - 1, (int) ((float) k / samplesPerColumn));

    while (column > 0 && begin (column) > k)
        --column;

    while (column < numColumns - 1 && begin (column + 1) <= k)
        ++column;

    for (; column < numColumns && k < end; ++column)
    {
        const int stop = juce::jmin (end, begin (column + 1));
        const auto i = (size_t) column;
        HistoryReader::Extremes left { accumulators.minLeft[i], accumulators.maxLeft[i], accumulators.peakLeft[i] };
        HistoryReader::Extremes right { accumulators.minRight[i], accumulators.maxRight[i], accumulators.peakRight[i] };

        history.forEachPair (HistoryReader::slotAt (pageStart, k), stop - k, [&] (float l, float r)
        {
            left.add (l);
            right.add (r);
        });
        k = stop;

        accumulators.minLeft[i] = left.min;
        accumulators.maxLeft[i] = left.max;
        accumulators.peakLeft[i] = left.peak;
        accumulators.minRight[i] = right.min;
        accumulators.maxRight[i] = right.max;
        accumulators.peakRight[i] = right.peak;
    }

    accumulators.scannedSamples = end;
}

void EnvelopeDisplay::smoothColumns (int shownBefore, int filledColumns, float u)
{
    const float decay = 1.0f - 0.5f * u;

    for (size_t j = 0; j < shownMinLeft.size(); ++j)
    {
        const int column = (int) j;

        if (column >= filledColumns)
        {
            shownMinLeft[j] = shownMaxLeft[j] = shownMinRight[j] = shownMaxRight[j] = 0.0f;
            heldPeakLeft[j] = heldPeakRight[j] = 0.0f;
        }
        else if (column >= shownBefore)
        {
            // Filled since the previous tick: shown at its true size at once.
            shownMinLeft[j] = columnMinLeft[j];
            shownMaxLeft[j] = columnMaxLeft[j];
            shownMinRight[j] = columnMinRight[j];
            shownMaxRight[j] = columnMaxRight[j];
            heldPeakLeft[j] = columnPeakLeft[j];
            heldPeakRight[j] = columnPeakRight[j];
        }
        else
        {
            shownMinLeft[j]  += (columnMinLeft[j]  - shownMinLeft[j])  * u;
            shownMaxLeft[j]  += (columnMaxLeft[j]  - shownMaxLeft[j])  * u;
            shownMinRight[j] += (columnMinRight[j] - shownMinRight[j]) * u;
            shownMaxRight[j] += (columnMaxRight[j] - shownMaxRight[j]) * u;
            // Held peaks fall back towards the column's peak, never below it: a column whose
            // samples stay the same keeps its colour instead of flickering from tick to tick.
            heldPeakLeft[j]  = juce::jmax (columnPeakLeft[j],  heldPeakLeft[j]  * decay);
            heldPeakRight[j] = juce::jmax (columnPeakRight[j], heldPeakRight[j] * decay);
        }
    }
}

//==============================================================================
juce::Colour EnvelopeDisplay::levelColour (juce::Colour base, float v)
{
    if (v <= 0.82f)
        return base;

    if (v <= 1.0f)
        return base.interpolatedWith (warmColour, (v - 0.82f) / 0.18f);

    return warmColour.interpolatedWith (hotColour, juce::jlimit (0.0f, 1.0f, (v - 1.0f) / 1.5f));
}

juce::Rectangle<float> EnvelopeDisplay::plotArea (float width, float height)
{
    return { 10.0f, 6.0f, juce::jmax (width - 20.0f, 0.0f), juce::jmax (height - 12.0f, 0.0f) };
}

void EnvelopeDisplay::paint (juce::Graphics& g)
{
    // The picture is kept in a layer of the display's size and redrawn only where it changed;
    // painting copies it, so areas the host asks for again cost a copy and nothing more.
    if (layer.getWidth() != getWidth() || layer.getHeight() != getHeight())
    {
        layer = juce::Image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), false);
        scratch = juce::Image (juce::Image::ARGB, layer.getWidth(), layer.getHeight(), false);
        layerPicture = {};
    }

    currentPicture.capture (*this);
    const auto stale = changedArea (layerPicture, currentPicture);

    if (! stale.isEmpty())
    {
        renderLayer (stale);
        std::swap (layerPicture, currentPicture);
    }

    g.drawImageAt (layer, 0, 0);
}

void EnvelopeDisplay::renderLayer (juce::Rectangle<int> area)
{
    // The renderer moves path edges beyond a clip's right side just inside it, which darkens
    // the clip's last column by a step. So the area is drawn with a column to spare (none at
    // the display's own right edge, where a whole paint is clipped too) and only the area is kept.
    {
        juce::Graphics g (scratch);
        g.reduceClipRegion (area.withRight (juce::jmin (area.getRight() + 1, getWidth())));
        drawPicture (g);
    }

    const juce::Image::BitmapData from (scratch, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                        juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (layer, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                      juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (area.getWidth() * to.pixelStride));
}

void EnvelopeDisplay::drawPicture (juce::Graphics& g) const
{
    drawPage (g, getWidth(), getHeight(),
              { shownMinLeft, shownMaxLeft, heldPeakLeft, shownMinRight, shownMaxRight, heldPeakRight },
              audioProcessor.clipEnabled->get(), audioProcessor.clipThresh->get());
}

void EnvelopeDisplay::drawPage (juce::Graphics& g, int width, int height, const PageColumns& columns,
                                bool thresholdMarks, float thresholdDb)
{
    const float w = (float) width;
    const float h = (float) height;
    const auto area = plotArea (w, h);

    g.fillAll (Palette::windowFill);
    g.setColour (Palette::background);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);

    drawGrid (g, area);

    if (! columns.minLeft.empty())
    {
        // The first channel last, on top.
        drawTraceLayer (g, area, columns.minRight, columns.maxRight, columns.peakRight, rightBase, 0.45f);
        drawTraceLayer (g, area, columns.minLeft, columns.maxLeft, columns.peakLeft, leftBase, 0.75f);
    }

    drawEdgeShade (g, area);

    if (thresholdMarks)
        drawThresholdMarks (g, area, thresholdDb);

    g.setColour (Palette::border);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 3.0f, 1.0f);
}

void EnvelopeDisplay::drawGrid (juce::Graphics& g, juce::Rectangle<float> a)
{
    const float right = a.getRight();
    const float bottom = a.getBottom();

    g.setColour (gridColour);

    if (a.getHeight() > 0.0f)
        for (int i = 1; i <= 9; ++i)
            g.drawVerticalLine ((int) (a.getX() + (float) i * a.getWidth() / 10.0f), a.getY(), bottom);

    if (a.getWidth() > 0.0f)
        for (int i = 1; i <= 7; ++i)
            g.drawHorizontalLine ((int) (a.getY() + (float) i * a.getHeight() * 0.125f), a.getX(), right);

    g.setColour (centreColour);

    if (a.getHeight() > 0.0f)
        g.drawVerticalLine ((int) a.getCentreX(), a.getY(), bottom);

    if (a.getWidth() > 0.0f)
        g.drawHorizontalLine ((int) a.getCentreY(), a.getX(), right);
}

void EnvelopeDisplay::drawTraceLayer (juce::Graphics& g, juce::Rectangle<float> a, const std::vector<float>& mins,
                                      const std::vector<float>& maxs, const std::vector<float>& peaks,
                                      juce::Colour base, float opacity)
{
    const int n = (int) mins.size();

    if (n < 2)
        return;

    const float cy = a.getY() + 0.5f * a.getHeight();
    const float scale = bandScale * a.getHeight();
    auto xAt = [&] (int j) { return a.getX() + (float) j * a.getWidth() / (float) (n - 1); };
    auto yAt = [&] (float v) { return cy - juce::jlimit (-1.0f, 1.0f, v) * scale; };

    // Only the columns that can reach the area being painted, with a column and the strokes'
    // reach to spare on each side: inside the clip the pixels are those of the whole page.
    const auto clip = g.getClipBounds().toFloat();
    const float step = a.getWidth() / (float) (n - 1);
    int lo = 0, hi = n - 1;

    if (step > 0.0f)
    {
        const float margin = 2.0f * strokeReach;
        lo = juce::jlimit (0, n - 1, (int) std::floor ((clip.getX() - margin - a.getX()) / step) - 1);
        hi = juce::jlimit (0, n - 1, (int) std::ceil ((clip.getRight() + margin - a.getX()) / step) + 1);
    }

    if (hi <= lo)
        return;

    juce::Path upper, lower;
    upper.startNewSubPath (xAt (lo), yAt (maxs[(size_t) lo]));
    lower.startNewSubPath (xAt (lo), yAt (mins[(size_t) lo]));

    for (int j = lo + 1; j <= hi; ++j)
    {
        upper.lineTo (xAt (j), yAt (maxs[(size_t) j]));
        lower.lineTo (xAt (j), yAt (mins[(size_t) j]));
    }

    juce::Path band (upper);

    for (int j = hi; j >= lo; --j)
        band.lineTo (xAt (j), yAt (mins[(size_t) j]));

    band.closeSubPath();

    float pagePeak = 0.0f;
    for (float p : peaks)
        pagePeak = juce::jmax (pagePeak, p);

    const auto colour = levelColour (base, pagePeak);
    const juce::PathStrokeType roundStroke (3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    g.setColour (colour.withAlpha (opacity * 0.18f));
    g.fillPath (band);

    g.setColour (colour.withAlpha (opacity * 0.22f));
    g.strokePath (upper, roundStroke);
    g.strokePath (lower, roundStroke);

    if (pagePeak > 0.82f)
    {
        // A hot page: each segment takes the colour of its own peak, so quiet stretches stay cool.
        for (int l = lo; l < hi; ++l)
        {
            const auto i = (size_t) l;
            g.setColour (levelColour (base, juce::jmax (peaks[i], peaks[i + 1])).withAlpha (opacity * 0.85f));
            drawShortLine (g, xAt (l), yAt (maxs[i]), xAt (l + 1), yAt (maxs[i + 1]), 1.2f);
            drawShortLine (g, xAt (l), yAt (mins[i]), xAt (l + 1), yAt (mins[i + 1]), 1.2f);
        }
    }
    else
    {
        const juce::PathStrokeType lineStroke (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        g.setColour (colour.withAlpha (opacity * 0.85f));
        g.strokePath (upper, lineStroke);
        g.strokePath (lower, lineStroke);
    }
}

void EnvelopeDisplay::drawEdgeShade (juce::Graphics& g, juce::Rectangle<float> a)
{
    const float cx = a.getCentreX();
    const float shade = 0.12f * a.getHeight();
    const float bottom = a.getBottom();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x55000000), cx, a.getY(),
                                             juce::Colours::transparentBlack, cx, a.getY() + shade, false));
    g.fillRect (a.getX(), a.getY(), a.getWidth(), juce::jmax (shade, 0.0f));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x55000000), cx, bottom,
                                             juce::Colours::transparentBlack, cx, bottom - shade, false));
    g.fillRect (a.getX(), bottom - shade, a.getWidth(), juce::jmax (shade, 0.0f));
}

void EnvelopeDisplay::drawThresholdMarks (juce::Graphics& g, juce::Rectangle<float> a, float thresholdDb)
{
    const float gain = powf (10.0f, thresholdDb / 20.0f);
    const float d = bandScale * a.getHeight() * juce::jlimit (0.0f, 1.0f, gain);
    const float cy = a.getCentreY();
    const float yTop = cy - d;
    const float yBottom = cy + d;
    const float right = a.getRight();

    g.setColour (thresholdRed.withAlpha (0.7f));
    const auto clip = g.getClipBounds().toFloat();

    for (float x = a.getX(); x < right; x += 10.0f)
    {
        const float dashEnd = juce::jmin (right, x + 6.0f);

        if (dashEnd + 2.0f < clip.getX() || x - 2.0f > clip.getRight())
            continue; // wholly outside the area being painted

        drawShortLine (g, x, yTop, dashEnd, yTop, 1.0f);
        drawShortLine (g, x, yBottom, dashEnd, yBottom, 1.0f);
    }

    const float fontHeight = juce::jlimit (7.0f, 10.0f, 0.035f * a.getHeight());
    const juce::Rectangle<int> labelBox ((int) (right - 44.0f), (int) (yTop - fontHeight - 1.0f), 42, (int) (fontHeight + 2.0f));

    if (! g.clipRegionIntersects (labelBox.expanded (2)))
        return;

    g.setFont (makeIcelandFont (fontHeight));
    g.setColour (thresholdRed.withAlpha (0.85f));
    g.drawText (juce::String ((double) thresholdDb, 1) + " dB", labelBox, juce::Justification::centredRight, true);
}
