#pragma once

#include "measure/LoudnessTargets.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

/** Draws loudness over time: the short-term loudness as the main line, the momentary lighter
    behind it, the integrated loudness as it evolved, a LUFS scale, a target's line and
    tolerance band, and marks where the true peak went over the target's limit. Drawn straight
    into an image at its physical pixel scale, one column of readings per physical pixel of the
    plot, so that it is as sharp at scale 2 as at 1. The editor's loudness view and
    orvel-render's picture both draw with it. */
namespace LoudnessGraphPainter
{
    constexpr float topLufs = 0.0f, bottomLufs = -54.0f;

    constexpr float none = std::numeric_limits<float>::quiet_NaN();

    /** What one physical pixel column shows; `none` where there is no reading. */
    struct Column
    {
        float momentary = none, shortTerm = none, integrated = none;
        bool over = false; // the true peak went over the target's limit here
    };

    /** The vertical scale: the loudness at the plot's top and bottom, a line every `step` LU
        from the top down, labelled in LUFS or (`relative`) in LU from `reference`, signed. */
    struct Scale
    {
        float top = topLufs, bottom = bottomLufs;
        int step = 6;
        float reference = -23.0f;
        bool relative = false;
        bool operator== (const Scale& o) const noexcept
        {
            return juce::exactlyEqual (top, o.top) && juce::exactlyEqual (bottom, o.bottom) && step == o.step
                && juce::exactlyEqual (reference, o.reference) && relative == o.relative;
        }
    };

    /** The scale for a `Loudness Scale` choice: 0 the full LUFS scale (-54 to 0 LUFS), 1 EBU
        +9 (-18 to +9 LU around the reference, a line every 3 LU), 2 EBU +18 (-36 to +18 LU, a
        line every 6); labelled in LU from the reference where `relative`. */
    Scale scaleFor (int choice, float reference, bool relative);

    struct Style
    {
        Scale scale;
        const LoudnessTarget* target = nullptr;
        juce::String startText, endText; // the times at the plot's ends, drawn under it
    };

    /** The plot inside a graph of the given logical size: room for the scale on the left. */
    juce::Rectangle<float> plotArea (float width, float height);

    /** How many columns the plot takes at a scale: one per physical pixel. */
    int columnsFor (float width, float height, float scale);

    /** The height of a loudness in the plot, in logical pixels (clamped to the scale's range). */
    float yFor (float lufs, juce::Rectangle<float> plot, const Scale& scale = {});

    /** The columns for `n` pixel columns showing `span` entries from entry `first` on, of which
        those before `available` exist (the rest of the plot is left empty): each column takes the
        highest momentary and short-term loudness of its entries, the last integrated loudness,
        and whether a true peak (dBTP) went over `overLimit`. `at (index)` gives an entry, with
        momentary, shortTerm, integrated and truePeak members. */
    template <typename At>
    std::vector<Column> columnsOf (long long first, long long span, long long available, int n, float overLimit, At&& at)
    {
        std::vector<Column> columns;
        if (n <= 0 || span <= 0)
            return columns;
        columns.reserve ((size_t) n);
        auto higher = [] (float a, float b) { return std::isnan (a) ? b : (std::isnan (b) ? a : std::max (a, b)); };
        for (int i = 0; i < n; ++i)
        {
            long long from = first + (long long) ((double) i * (double) span / (double) n);
            long long to = std::max (from + 1, first + (long long) ((double) (i + 1) * (double) span / (double) n));
            if (from >= available)
                break;
            to = std::min (to, available);
            Column c;
            for (long long k = from; k < to; ++k)
            {
                const auto e = at (k);
                c.momentary = higher (c.momentary, e.momentary);
                c.shortTerm = higher (c.shortTerm, e.shortTerm);
                if (! std::isnan (e.integrated))
                    c.integrated = e.integrated;
                c.over = c.over || e.truePeak > overLimit;
            }
            columns.push_back (c);
        }
        return columns;
    }

    /** Draws a graph of width x height logical pixels into `target` (its pixel (0, 0) the
        graph's top left) at `scale`; `columns` has columnsFor (...) entries, oldest first (fewer:
        the rest of the plot is empty, to the right). */
    void paint (juce::Image& target, float scale, int width, int height, const std::vector<Column>& columns, const Style& style);

    /** The two parts of paint() under the target's label: what stays while only readings
        change (background, scale, target band, time labels, outline), which a caller may keep and copy, and the readings
        of the columns from `from` to `to` over it. Each column is drawn within its own pixel
        column, from its own readings and its left neighbour's. */
    void paintBackdrop (juce::Image& target, float scale, int width, int height, const Style& style);
    void paintColumns (juce::Image& target, float scale, int width, int height, const std::vector<Column>& columns,
                       int from, int to, const Scale& vertical = {});

    /** The target's name and level over its band ("STREAMING -14"), over the readings, on a
        plate of the background so that a curve through it does not hide it; its box, in
        logical pixels (empty without a target), and the label drawn there. */
    juce::Rectangle<int> targetLabelBox (int width, int height, const Style& style);
    void paintTargetLabel (juce::Graphics& g, int width, int height, const Style& style);

    /** The physical pixel column of the plot's first column. */
    int firstPixelColumn (float width, float height, float scale);
}
