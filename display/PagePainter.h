#pragma once

#include "display/BeatGrid.h"
#include "display/ColumnBands.h"

#include <juce_graphics/juce_graphics.h>

/** Draws a waveform page: background, grid, both channels' bands in their level colours, the
    clipper's threshold marks, outline. Drawn straight into an image at its physical pixel
    scale, so that a page shown at 2x is drawn with twice the pixels, not enlarged. */
namespace PagePainter
{
    /** The plot area inside a page of the given size. */
    juce::Rectangle<float> plotArea (float width, float height);

    /** How far a column's drawing reaches beyond its neighbours' x positions, in logical
        pixels: half the glow's width and its round ends, with a pixel to spare. */
    constexpr float strokeReach = 4.0f;

    /** The clipper's threshold marks, drawn when `shown`. */
    struct Marks
    {
        bool shown = false;
        float thresholdDb = 0.0f;
    };

    /** Draws a page of width x height logical pixels into `target`, whose pixel (0, 0) is the
        page's top left, at `scale` physical pixels per logical pixel. Only the pixels inside
        `area` (in the target's pixels) are written, and each of them comes out the same
        whatever the area. */
    void paint (juce::Image& target, juce::Rectangle<int> area, float scale, int width, int height,
                const ColumnBands& bands, Marks marks, const BeatGrid& beats = {});

    /** The two parts of paint(): what never changes for a size, scale and grid (background,
        grid, outline), which a caller may keep and copy, and all that is drawn over it. A synced
        page's grid (its bars and beats) takes the place of the even vertical lines. */
    void paintBackdrop (juce::Image& target, juce::Rectangle<int> area, float scale, int width, int height,
                        const BeatGrid& beats = {});
    void paintOverBackdrop (juce::Image& target, juce::Rectangle<int> area, float scale, int width, int height,
                            const ColumnBands& bands, Marks marks);

    /** The bands alone, over what the target holds: the part of paint() between the grid and
        the edge shade. `plot` is in logical pixels. */
    void paintBands (juce::Image& target, juce::Rectangle<int> area, float scale, juce::Rectangle<float> plot,
                     const ColumnBands& bands);
}
