#pragma once

#include "display/BeatGrid.h"
#include "display/ColumnBands.h"
#include "processor/ScopeScale.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Draws a waveform page: background, grid, both channels' bands in their level colours, the
    clipper's threshold marks, outline. Drawn straight into an image at its physical pixel
    scale, so that a page shown at 2x is drawn with twice the pixels, not enlarged. */
namespace PagePainter
{
    /** The plot area inside a page of the given size. */
    juce::Rectangle<float> plotArea (float width, float height);

    /** How many columns a page as wide as this is read in (before a caller's own limits): one
        a pixel, less the margins either side. */
    constexpr int columnsAcross (int width) noexcept { return width - 24; }

    /** How far a column's drawing reaches beyond its neighbours' x positions, in logical
        pixels: half the glow's width and its round ends, with a pixel to spare. */
    constexpr float strokeReach = 4.0f;

    /** The clipper's threshold marks, drawn when `shown`. */
    struct Marks
    {
        bool shown = false;
        float thresholdDb = 0.0f;
    };

    /** The lanes and the vertical scale. The plain one (one lane, x1, no headroom) has the even
        grid; any other has a grid of levels labelled in dBFS in each lane. */
    struct Scope
    {
        ScopeScale::Lanes lanes = ScopeScale::Lanes::overlay;
        float zoom = 1.0f;
        bool headroom = false;

        bool isPlain() const noexcept { return ScopeScale::isPlain (zoom, headroom, lanes); }
        float outer() const noexcept { return ScopeScale::outerAmplitude (zoom, headroom); }
        int numLanes() const noexcept { return lanes == ScopeScale::Lanes::overlay ? 1 : 2; }

        bool operator== (const Scope& o) const noexcept
        {
            return lanes == o.lanes && juce::exactlyEqual (zoom, o.zoom) && headroom == o.headroom;
        }
        bool operator!= (const Scope& o) const noexcept { return ! operator== (o); }
    };

    /** Lane `index` of the plot: the whole plot for one lane, else its upper or lower half. */
    juce::Rectangle<float> laneArea (juce::Rectangle<float> plot, const Scope& scope, int index);

    /** Where a sample value lies in a lane (limited to the lane's outer scale lines), and the
        value at a height. */
    float yOf (juce::Rectangle<float> lane, const Scope& scope, float value);
    float valueAt (juce::Rectangle<float> lane, const Scope& scope, float y);

    /** Where a level in dBFS lies above a lane's centre (not limited to the lane). */
    float yOfLevel (juce::Rectangle<float> lane, const Scope& scope, int db);

    /** The levels in dBFS that a lane's grid marks, outermost first: those inside the lane at
        least a label's height apart. */
    std::vector<int> gridLevels (juce::Rectangle<float> lane, const Scope& scope);

    /** The colour of the clipper's input drawn behind its output. */
    inline const juce::Colour inputColour { 0xffd8c8ff };

    /** Draws a page of width x height logical pixels into `target`, whose pixel (0, 0) is the
        page's top left, at `scale` physical pixels per logical pixel. Only the pixels inside
        `area` (in the target's pixels) are written, and each of them comes out the same
        whatever the area. `input`, when given, is drawn behind the bands. */
    void paint (juce::Image& target, juce::Rectangle<int> area, float scale, int width, int height,
                const ColumnBands& bands, Marks marks, const BeatGrid& beats = {}, const Scope& scope = {},
                const ColumnBands* input = nullptr);

    /** The two parts of paint(): what never changes for a size, scale, grid and scope
        (background, grid and its labels, outline), which a caller may keep and copy, and all that
        is drawn over it. A synced page's grid (its bars and beats) takes the place of the even
        vertical lines. */
    void paintBackdrop (juce::Image& target, juce::Rectangle<int> area, float scale, int width, int height,
                        const BeatGrid& beats = {}, const Scope& scope = {});
    void paintOverBackdrop (juce::Image& target, juce::Rectangle<int> area, float scale, int width, int height,
                            const ColumnBands& bands, Marks marks, const Scope& scope = {},
                            const ColumnBands* input = nullptr);

    /** The bands alone, over what the target holds: the part of paint() between the grid and
        the edge shade. `plot` is in logical pixels. */
    void paintBands (juce::Image& target, juce::Rectangle<int> area, float scale, juce::Rectangle<float> plot,
                     const ColumnBands& bands, const Scope& scope = {}, const ColumnBands* input = nullptr);
}
