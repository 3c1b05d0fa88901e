#pragma once

#include "display/SweepPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** What the pointer reads over the waveform page: the column under it, its time from the
    newest sample shown, and each channel's highest and lowest sample in dBFS (with the linear
    peak when it passes full scale), in a box beside the pointer and never outside the display,
    with a thin line marking the column. */
struct PointReadout
{
    int column = -1;           // -1: nothing shown
    juce::StringArray lines;
    juce::Rectangle<int> box;  // in the display's coordinates
    juce::Rectangle<int> line; // the cursor line

    /** The readout for a pointer at `pointer` over a display of `size` showing `page`. */
    static PointReadout at (juce::Point<float> pointer, juce::Rectangle<int> size, const SweepPage& page);

    /** Puts the box beside a pointer for the lines it holds, inside a display of `size`. */
    void placeBox (juce::Point<float> pointer, juce::Rectangle<int> size);

    /** What a repaint must cover to show or remove its box, and its line: with a margin, since
        the renderer shades a shape's edge differently where a clip cuts right through it. Two
        areas, not the box around both: the line runs the display's height. */
    juce::Rectangle<int> boxArea() const { return column < 0 ? juce::Rectangle<int>() : box.expanded (2); }
    juce::Rectangle<int> lineArea() const { return column < 0 ? juce::Rectangle<int>() : line.expanded (1, 0); }

    void paint (juce::Graphics& g) const;

    bool operator== (const PointReadout& o) const { return column == o.column && lines == o.lines && box == o.box && line == o.line; }
    bool operator!= (const PointReadout& o) const { return ! operator== (o); }

    static constexpr float textHeight = 11.0f;
};
