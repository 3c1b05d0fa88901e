#include "editor/EnvelopeDisplay.h"

#include "editor/QrlLookAndFeel.h"

#include <cmath>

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
    setOpaque (false);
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
        return;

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

    repaint();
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
            heldPeakLeft[j]  = columnPeakLeft[j]  > heldPeakLeft[j]  ? columnPeakLeft[j]  : heldPeakLeft[j]  * decay;
            heldPeakRight[j] = columnPeakRight[j] > heldPeakRight[j] ? columnPeakRight[j] : heldPeakRight[j] * decay;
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
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const auto area = plotArea (w, h);

    g.setColour (Palette::background);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);

    drawGrid (g, area);

    if (! shownMinLeft.empty())
    {
        // The first channel last, on top.
        drawTraceLayer (g, area, shownMinRight, shownMaxRight, heldPeakRight, rightBase, 0.45f);
        drawTraceLayer (g, area, shownMinLeft, shownMaxLeft, heldPeakLeft, leftBase, 0.75f);
    }

    drawEdgeShade (g, area);

    if (audioProcessor.clipEnabled->get())
        drawThresholdMarks (g, area);

    g.setColour (Palette::border);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 3.0f, 1.0f);
}

void EnvelopeDisplay::drawGrid (juce::Graphics& g, juce::Rectangle<float> a) const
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
                                      juce::Colour base, float opacity) const
{
    const int n = (int) mins.size();

    if (n < 2)
        return;

    const float cy = a.getY() + 0.5f * a.getHeight();
    const float scale = bandScale * a.getHeight();
    auto xAt = [&] (int j) { return a.getX() + (float) j * a.getWidth() / (float) (n - 1); };
    auto yAt = [&] (float v) { return cy - juce::jlimit (-1.0f, 1.0f, v) * scale; };

    juce::Path upper, lower;
    upper.startNewSubPath (xAt (0), yAt (maxs[0]));
    lower.startNewSubPath (xAt (0), yAt (mins[0]));

    for (int j = 1; j < n; ++j)
    {
        upper.lineTo (xAt (j), yAt (maxs[(size_t) j]));
        lower.lineTo (xAt (j), yAt (mins[(size_t) j]));
    }

    juce::Path band (upper);

    for (int j = n - 1; j >= 0; --j)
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
        for (int l = 0; l < n - 1; ++l)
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

void EnvelopeDisplay::drawEdgeShade (juce::Graphics& g, juce::Rectangle<float> a) const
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

void EnvelopeDisplay::drawThresholdMarks (juce::Graphics& g, juce::Rectangle<float> a) const
{
    const float thresholdDb = audioProcessor.clipThresh->get();
    const float gain = powf (10.0f, thresholdDb / 20.0f);
    const float d = bandScale * a.getHeight() * juce::jlimit (0.0f, 1.0f, gain);
    const float cy = a.getCentreY();
    const float yTop = cy - d;
    const float yBottom = cy + d;
    const float right = a.getRight();

    g.setColour (thresholdRed.withAlpha (0.7f));

    for (float x = a.getX(); x < right; x += 10.0f)
    {
        const float dashEnd = juce::jmin (right, x + 6.0f);
        drawShortLine (g, x, yTop, dashEnd, yTop, 1.0f);
        drawShortLine (g, x, yBottom, dashEnd, yBottom, 1.0f);
    }

    const float fontHeight = juce::jlimit (7.0f, 10.0f, 0.035f * a.getHeight());
    g.setFont (makeIcelandFont (fontHeight));
    g.setColour (thresholdRed.withAlpha (0.85f));
    g.drawText (juce::String ((double) thresholdDb, 1) + " dB",
                juce::Rectangle<int> ((int) (right - 44.0f), (int) (yTop - fontHeight - 1.0f), 42, (int) (fontHeight + 2.0f)),
                juce::Justification::centredRight, true);
}
