#pragma once

#include "display/LoudnessGraphPainter.h"
#include "editor/LiveView.h"
#include "editor/PointReadout.h"
#include "editor/StepControl.h"
#include "processor/RiriduvazAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The loudness graph, shown in the display's place instead of the waveform: the live meter's
    100 ms steps since the last reset, the newest `Loudness Span` of them across the width (or
    all of them; either moves in jumps of a sixteenth or an eighth), against the
    `Loudness Target`. It keeps its picture in a layer at the window's
    physical pixel scale, drawn again only when a step arrives or a setting changes, and asks
    the window for just the columns that changed while the plot fills. The pointer reads it;
    it holds with the waveform page (a click, the space bar). In its top right corner, the units,
    the scale, "SPAN", "TARGET" and the other views are switches. The scale is the
    full LUFS scale or EBU Mode's EBU +9 or EBU +18 around the target (-23 LUFS with none),
    labelled in LUFS or in LU from it. */
class LoudnessGraph final : public LiveView
{
public:
    static constexpr int tickIntervalMs = 50;

    explicit LoudnessGraph (RiriduvazAudioProcessor& processor);
    ~LoudnessGraph() override;

    void resized() override;
    void visibilityChanged() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override { mouseMove (e); }
    void mouseExit (const juce::MouseEvent& e) override;
    void paintOverChildren (juce::Graphics& g) override;

    /** Looks for new steps and changed settings; asks for a repaint of what they change. False
        when nothing did. */
    bool tick() override;

    /** What the graph shows: which steps, against what, at which size. */
    struct Shown
    {
        long long steps = -1;   // how many steps the graph shows (held: those when it was held)
        int generation = -1;    // the history's count of thinnings and resets
        int span = -1, target = -1, width = 0, height = 0;
        int scale = -1, units = -1; // the loudness scale and the readings' units
        bool held = false;
        bool operator== (const Shown& o) const noexcept
        {
            return steps == o.steps && generation == o.generation && span == o.span && target == o.target
                && width == o.width && height == o.height && held == o.held && scale == o.scale && units == o.units;
        }
    };
    Shown current() const;

    /** The columns of a state at a number of pixel columns; empty while the history changes
        under the reader (it reads again at the next tick). */
    std::vector<LoudnessGraphPainter::Column> columnsFor (const Shown& shown, int columns) const;

    /** The corner's switches, in the graph's coordinates (WAVE's and FIELD's for the views). */
    juce::Rectangle<int> spanBounds, targetBounds, waveBounds, scaleBounds, unitsBounds, fieldBounds;
    PointReadout readout;

    RiriduvazAudioProcessor& audioProcessor;

    // The switches, drawn over the plot and under the readout: the span, the target, the scale
    // ("FULL" for the LUFS scale, "EBU +9", "EBU +18") and the units ("LUFS", "LU") step through
    // their lists.
    StepControl spanSwitch, targetSwitch, scaleSwitch, unitsSwitch;

    static juce::String timeText (double seconds);

private:
    void layerMade() override;
    juce::Rectangle<int> updateLayer() override;
    void paintOverLayer (juce::Graphics& g) override;
    Shown shownNow() const { return askedShown.steps >= 0 ? askedShown : current(); }
    // Draws the layer for `shown`: whole, or (area not empty) only within the area's columns.
    void renderLayer (const Shown& shown, juce::Rectangle<int> area);
    // What differs between two states on screen: nothing, the new steps' columns, or everything.
    juce::Rectangle<int> changedArea (const Shown& from, const Shown& to) const;
    LoudnessGraphPainter::Style styleFor (const Shown& shown) const;
    // A reading in the units shown: LUFS, or LU from the target (-23 LUFS with none).
    juce::String readingText (float lufs, const Shown& shown) const;
    void updateReadout();
    // The first step and how many the plot's width stands for, for a state.
    std::pair<long long, long long> window (const Shown& shown) const;
    juce::String spanText() const;
    juce::String targetText() const;

    juce::Image backdrop;       // the background, scale, band and labels, copied in under the readings
    juce::String backdropKey;   // what the backdrop shows
    Shown layerShown;     // what the layer holds
    Shown askedShown;     // what the last tick asked the window for
    long long heldSteps = 0;
    std::optional<juce::Point<float>> pointer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGraph)
};
