#pragma once

#include "display/PagePainter.h"
#include "display/SweepPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** What the pointer reads over the waveform page: the column under it, its time from the
    newest sample shown, each lane's highest and lowest sample in dBFS (with the linear peak
    when it passes full scale) and the level at the pointer's height on the scope's scale, in a
    box beside the pointer and never outside the display, with a thin line marking the column.
    With a second point marked, also the time from it and each lane's change of peak level. */
struct PointReadout
{
    int column = -1;           // -1: nothing shown
    juce::StringArray lines;
    juce::Rectangle<int> box;  // in the display's coordinates
    juce::Rectangle<int> line; // the cursor line
    juce::Rectangle<int> markLine; // the second point's line; empty without one

    /** The readout for a pointer at `pointer` over a display of `size` showing `page` on
        `scope`'s lanes and scale, measured from column `mark` (-1: none), its box clear of the
        areas in `keepClear` (the display's switches) where it can be. */
    static PointReadout at (juce::Point<float> pointer, juce::Rectangle<int> size, const SweepPage& page,
                            const PagePainter::Scope& scope = {}, int mark = -1,
                            const std::vector<juce::Rectangle<int>>& keepClear = {});

    /** With the pointer elsewhere: only the second point's line, if there is one. */
    static PointReadout markOnly (juce::Rectangle<int> size, const SweepPage& page, int mark);

    /** Puts the box beside a pointer for the lines it holds, inside a display of `size`: below
        and right of it, else on another side, the first that covers none of `keepClear`
        (where each covers some, the one that covers least). */
    void placeBox (juce::Point<float> pointer, juce::Rectangle<int> size, const std::vector<juce::Rectangle<int>>& keepClear = {});

    /** What a repaint must cover to show or remove its box, and its line: with a margin, since
        the renderer shades a shape's edge differently where a clip cuts right through it. Two
        areas, not the box around both: the line runs the display's height. */
    juce::Rectangle<int> boxArea() const { return column < 0 ? juce::Rectangle<int>() : box.expanded (2); }
    juce::Rectangle<int> lineArea() const { return column < 0 ? juce::Rectangle<int>() : line.expanded (1, 0); }
    juce::Rectangle<int> markArea() const { return markLine.isEmpty() ? juce::Rectangle<int>() : markLine.expanded (1, 0); }

    void paint (juce::Graphics& g) const;

    bool operator== (const PointReadout& o) const
    {
        return column == o.column && lines == o.lines && box == o.box && line == o.line && markLine == o.markLine;
    }
    bool operator!= (const PointReadout& o) const { return ! operator== (o); }

    static constexpr float textHeight = 11.0f;
};
