#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The stereo field's picture, shared by the display's field view and orvel-render: a
    goniometer (mid up, side across: a sound in the left channel only leans up to the left, one
    in phase stands upright, one out of phase lies flat), its trace kept as a brightness per
    physical pixel that fades with age; under it the correlation meter (-1 to +1) and the
    balance meter (left to right). Everything in physical pixels at the scale given. */
namespace FieldPainter
{
    /** Where the parts sit in a view of width x height logical pixels. */
    struct Layout
    {
        juce::Rectangle<float> scope;       // the goniometer's square
        juce::Rectangle<float> correlation; // the meters' bars
        juce::Rectangle<float> balance;
    };
    Layout layoutFor (float width, float height);

    /** The goniometer's square in physical pixels, as the trace image must be. */
    juce::Rectangle<int> traceArea (const Layout& layout, float scale);

    /** Each tick the trace keeps this share of its brightness, and lets go of what falls below
        an eighth: a sample's pixel fades out over a fifth of a second at the display's 20 ticks
        a second. */
    constexpr int keepPer256 = 179;

    /** The trace's brightness within `area` (where every lit pixel lies) times keep / 256 (a
        single-channel image). Returns the bounds of the pixels still lit. */
    juce::Rectangle<int> fade (juce::Image& trace, juce::Rectangle<int> area, int keep = keepPer256);

    /** The trace is tracked in bands of this many rows: each band's lit pixels within a box of
        their own, so that a thin or crossed trace is not drawn again square by square. */
    constexpr int bandRows = 16;
    inline int numBands (const juce::Image& trace) { return (trace.getHeight() + bandRows - 1) / bandRows; }

    /** Adds the sample pairs to the trace, each lighting the pixel it falls on; a pair not a
        finite number is left out. The bounds of the pixels lit go into `lit`, band by band
        (numBands boxes, each joined with what it held). */
    void plot (juce::Image& trace, const float* left, const float* right, int count, std::vector<juce::Rectangle<int>>& lit);

    /** The background, the goniometer's frame and axes with their letters, the meters' scales. */
    void paintBackdrop (juce::Image& target, float scale, const Layout& layout);

    /** The trace, whose first pixel lies at `origin` of the target, over the backdrop, within
        `within` (in the trace's pixels; target and backdrop alike in size). */
    void paintTrace (juce::Image& target, const juce::Image& backdrop, const juce::Image& trace, juce::Point<int> origin,
                     juce::Rectangle<int> within);

    /** The meters' bars, markers and values over the backdrop; the balance's value as
        `balanceLabel` where one is given. */
    void paintMeters (juce::Image& target, const juce::Image& backdrop, float scale, const Layout& layout,
                      double correlation, double balance, const juce::String& balanceLabel = {});

    /** Where a meter's marker stands for a value from -1 to +1, in whole physical pixels. */
    int markerX (juce::Rectangle<float> bar, double value, float scale);

    /** Where a meter's value is written, beside its bar (logical pixels). */
    juce::Rectangle<float> valueArea (juce::Rectangle<float> bar);

    /** The meters' area in physical pixels (what paintMeters draws). */
    juce::Rectangle<int> metersArea (const Layout& layout, float scale);

    /** The values' texts: the correlation "+0.85", "-1.00"; the balance (the right's share of
        the energy less the left's) as the louder side and by how much, "C", "L 2.3 dB", "R only". */
    juce::String correlationText (double correlation);
    juce::String balanceText (double balance);
    /** A left-right difference of level (positive: the left louder) in a unit: "C", "L 0.6 LU". */
    juce::String levelText (double leftOverRight, const char* unit);
}
