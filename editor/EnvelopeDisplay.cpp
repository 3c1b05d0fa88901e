#include "editor/EnvelopeDisplay.h"

#include "editor/QrlLookAndFeel.h"

#include <cmath>

namespace
{
    constexpr int ringMask = RiriduvazAudioProcessor::historyMask;
    constexpr float bandScale = 0.46f; // full scale spans 92 % of the plot height

    const juce::Colour gridColour { 0xff0b3030 };
    const juce::Colour centreColour { 0xff0f4040 };
    const juce::Colour leftBase { 0xff0099ff };
    const juce::Colour rightBase { 0xff00ffff };
    const juce::Colour warmColour { 0xffff8020 };
    const juce::Colour hotColour { 0xffff1010 };
    const juce::Colour thresholdRed { 0xffff4040 };

    int columnBegin (int column, float samplesPerColumn) noexcept
    {
        return (int) ((float) column * samplesPerColumn);
    }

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
    fill (minLeft, numColumns, 1.0f);
    fill (maxLeft, numColumns, -1.0f);
    fill (minRight, numColumns, 1.0f);
    fill (maxRight, numColumns, -1.0f);
    fill (peakLeft, numColumns, 0.0f);
    fill (peakRight, numColumns, 0.0f);
    columns = numColumns;
    scannedSamples = 0;
}

EnvelopeDisplay::EnvelopeDisplay (RiriduvazAudioProcessor& processor)
    : audioProcessor (processor)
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
    const int c = audioProcessor.writeIndex.load (std::memory_order_acquire);

    if (c == lastWriteIndex)
        return;

    lastWriteIndex = c;

    const double windowSeconds = (double) audioProcessor.window->get() * 0.001;
    const double rate = audioProcessor.currentSampleRate.load (std::memory_order_acquire);
    const auto samples = (juce::int64) (windowSeconds * rate);
    const int length = (int) juce::jlimit ((juce::int64) minPageLength, (juce::int64) maxPageLength, samples);

    bool rescan = false;

    if (pageStart < 0 || length != pageLength)
    {
        pageStart = c;
        pageLength = length;
        lastColumnCount = 0;
        rescan = true;
    }

    int fillCount = (c - pageStart) & ringMask;

    if (fillCount >= length)
    {
        // The page is complete: the next one starts where it ended, already holding the newest samples.
        pageStart = (pageStart + length) & ringMask;
        lastColumnCount = 0;
        fillCount = (c - pageStart) & ringMask;
        rescan = true;
    }

    const int n = juce::jmin (juce::jlimit (1, maxColumns, getWidth() - 24), length);
    const float samplesPerColumn = (float) length / (float) n;

    if (rescan || n != accumulators.columns)
        accumulators.reset (n);

    scanPage (fillCount, n, samplesPerColumn);

    const int filled = juce::jmin (n, (int) ((float) fillCount / (float) length * (float) n));

    for (auto* v : { &columnMinLeft, &columnMaxLeft, &columnMinRight, &columnMaxRight, &columnPeakLeft, &columnPeakRight })
        v->resize ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        const auto k = (size_t) i;
        const bool isFilled = i < filled;
        columnMinLeft[k]   = isFilled ? accumulators.minLeft[k]   : 0.0f;
        columnMaxLeft[k]   = isFilled ? accumulators.maxLeft[k]   : 0.0f;
        columnMinRight[k]  = isFilled ? accumulators.minRight[k]  : 0.0f;
        columnMaxRight[k]  = isFilled ? accumulators.maxRight[k]  : 0.0f;
        columnPeakLeft[k]  = isFilled ? accumulators.peakLeft[k]  : 0.0f;
        columnPeakRight[k] = isFilled ? accumulators.peakRight[k] : 0.0f;
    }

    const int previousCount = lastColumnCount;
    lastColumnCount = n;

    for (auto* v : { &shownMinLeft, &shownMaxLeft, &shownMinRight, &shownMaxRight, &heldPeakLeft, &heldPeakRight })
        v->resize ((size_t) n);

    if (n == previousCount)
    {
        const float u = juce::jlimit (0.1f, 0.55f, 0.55f - 0.15f * std::log10 ((float) windowSeconds + 0.1f));
        smoothColumns (filled, u);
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

void EnvelopeDisplay::scanPage (int fillCount, int numColumns, float samplesPerColumn)
{
    const int end = juce::jmin (fillCount, pageLength);
    int k = accumulators.scannedSamples;

    if (k >= end)
        return;

    // The column holding sample k, then column by column to the fill point.
    int column = juce::jlimit (0, numColumns - 1, (int) ((float) k / samplesPerColumn));

    while (column > 0 && columnBegin (column, samplesPerColumn) > k)
        --column;

    while (column < numColumns - 1 && columnBegin (column + 1, samplesPerColumn) <= k)
        ++column;

    const auto& left = audioProcessor.historyLeft;
    const auto& right = audioProcessor.historyRight;

    for (; column < numColumns && k < end; ++column)
    {
        const int stop = juce::jmin (end, columnBegin (column + 1, samplesPerColumn));
        const auto i = (size_t) column;
        float minL = accumulators.minLeft[i], maxL = accumulators.maxLeft[i], peakL = accumulators.peakLeft[i];
        float minR = accumulators.minRight[i], maxR = accumulators.maxRight[i], peakR = accumulators.peakRight[i];

        // Comparisons with NaN keep the previous value, so a NaN sample changes nothing.
        for (; k < stop; ++k)
        {
            const auto slot = (size_t) ((pageStart + k) & ringMask);
            const float l = left[slot].load (std::memory_order_relaxed);
            const float r = right[slot].load (std::memory_order_relaxed);
            minL = l < minL ? l : minL;
            maxL = l > maxL ? l : maxL;
            peakL = std::abs (l) > peakL ? std::abs (l) : peakL;
            minR = r < minR ? r : minR;
            maxR = r > maxR ? r : maxR;
            peakR = std::abs (r) > peakR ? std::abs (r) : peakR;
        }

        accumulators.minLeft[i] = minL;
        accumulators.maxLeft[i] = maxL;
        accumulators.peakLeft[i] = peakL;
        accumulators.minRight[i] = minR;
        accumulators.maxRight[i] = maxR;
        accumulators.peakRight[i] = peakR;
    }

    // Samples past the last column's end belong to no column.
    accumulators.scannedSamples = end;
}

void EnvelopeDisplay::smoothColumns (int filledColumns, float u)
{
    const float decay = 1.0f - 0.5f * u;

    for (size_t j = 0; j < shownMinLeft.size(); ++j)
    {
        if ((int) j >= filledColumns)
        {
            shownMinLeft[j] = shownMaxLeft[j] = shownMinRight[j] = shownMaxRight[j] = 0.0f;
            heldPeakLeft[j] = heldPeakRight[j] = 0.0f;
            continue;
        }

        shownMinLeft[j]  += (columnMinLeft[j]  - shownMinLeft[j])  * u;
        shownMaxLeft[j]  += (columnMaxLeft[j]  - shownMaxLeft[j])  * u;
        shownMinRight[j] += (columnMinRight[j] - shownMinRight[j]) * u;
        shownMaxRight[j] += (columnMaxRight[j] - shownMaxRight[j]) * u;
        heldPeakLeft[j]  = columnPeakLeft[j]  > heldPeakLeft[j]  ? columnPeakLeft[j]  : heldPeakLeft[j]  * decay;
        heldPeakRight[j] = columnPeakRight[j] > heldPeakRight[j] ? columnPeakRight[j] : heldPeakRight[j] * decay;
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
