#pragma once

#include "display/ColumnBands.h"
#include "display/LevelColours.h"

#include <juce_graphics/juce_graphics.h>

// The bands as the framework's path rasteriser draws them: the outlines as paths, filled and
// stroked with round joints and ends (on a hot page the line segment by segment). The page
// painter draws them column by column instead; this is what its pictures are held against.
inline void drawBandsWithPaths (juce::Graphics& g, juce::Rectangle<float> a, const ColumnBands& bands)
{
    auto layer = [&] (const std::vector<float>& mins, const std::vector<float>& maxs, const std::vector<float>& peaks,
                      juce::Colour base, float opacity)
    {
        const int n = (int) mins.size();
        if (n < 2)
            return;

        const float cy = a.getY() + 0.5f * a.getHeight();
        const float scale = 0.46f * a.getHeight();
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

        const auto colour = LevelColours::levelColour (base, pagePeak);
        const juce::PathStrokeType round (3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        g.setColour (colour.withAlpha (opacity * 0.18f));
        g.fillPath (band);
        g.setColour (colour.withAlpha (opacity * 0.22f));
        g.strokePath (upper, round);
        g.strokePath (lower, round);

        if (pagePeak > LevelColours::warmFrom)
        {
            for (int l = 0; l + 1 < n; ++l)
            {
                const auto i = (size_t) l;
                g.setColour (LevelColours::levelColour (base, juce::jmax (peaks[i], peaks[i + 1])).withAlpha (opacity * 0.85f));
                g.drawLine (xAt (l), yAt (maxs[i]), xAt (l + 1), yAt (maxs[i + 1]), 1.2f);
                g.drawLine (xAt (l), yAt (mins[i]), xAt (l + 1), yAt (mins[i + 1]), 1.2f);
            }
        }
        else
        {
            const juce::PathStrokeType line (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
            g.setColour (colour.withAlpha (opacity * 0.85f));
            g.strokePath (upper, line);
            g.strokePath (lower, line);
        }
    };

    layer (bands.minRight, bands.maxRight, bands.peakRight, LevelColours::rightBase, 0.45f);
    layer (bands.minLeft, bands.maxLeft, bands.peakLeft, LevelColours::leftBase, 0.75f);
}

// The plot's edge shade as the framework's gradient filler draws it: black from 0x55 at the top
// and bottom edges to nothing 12 % of the plot's height inside.
inline void drawEdgeShadeWithGradients (juce::Graphics& g, juce::Rectangle<float> a)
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
