#pragma once

#include "display/FieldPainter.h"
#include "editor/LiveView.h"
#include "processor/RiriduvazAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The stereo field, shown in the display's place instead of the waveform or the loudness
    graph: a goniometer of what the capture rings recorded since the last tick, over a trace
    that fades with age, and the correlation and balance of the last `meterSeconds`. Its
    picture is kept in a layer at the window's physical pixel scale; a tick asks the window
    for the goniometer's square while its trace moves, and for the meters only when their
    values move on screen. It holds with the waveform page (a click, the space bar). The other
    views' switches are in its top right corner. */
class FieldView final : public LiveView
{
public:
    static constexpr int tickIntervalMs = 50;
    static constexpr double meterSeconds = 0.3;
    static constexpr int maxTracePerTick = 8192; // the newest samples of a tick plotted, at most

    explicit FieldView (RiriduvazAudioProcessor& processor);
    ~FieldView() override;

    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void mouseDown (const juce::MouseEvent& e) override;

    /** Takes in what was recorded since the last tick; asks for a repaint of what it changes.
        False when nothing did. */
    bool tick() override;

    /** The picture of the state now drawn afresh at `scale`, whole: what the layer, drawn
        only where things changed, must equal. */
    juce::Image renderWhole (float scale) const;

    /** The meters' values as last measured. */
    double correlation() const noexcept { return measuredCorrelation; }
    double balance() const noexcept { return measuredBalance; }

    juce::Rectangle<int> waveBounds, lufsBounds; // where the other views' switches are

    RiriduvazAudioProcessor& audioProcessor;

private:
    // Where a meter's marker and text stand on screen: a change of value that moves neither is not drawn.
    struct MeterPicture
    {
        int correlationX = -1, balanceX = -1;
        juce::String correlationText, balanceText;
        bool operator== (const MeterPicture& o) const
        {
            return correlationX == o.correlationX && balanceX == o.balanceX && correlationText == o.correlationText && balanceText == o.balanceText;
        }
    };
    MeterPicture meterPicture() const;
    void readRings (int from, int count);
    void plotTrace (int since, int window);
    void repaintMovedMeters();
    void layerMade() override;
    juce::Rectangle<int> updateLayer() override;

    int lastWriteIndex = -1;
    std::vector<float> left, right;   // the samples read at a tick
    juce::Image trace;                // the goniometer's brightness, physical pixels
    juce::Image backdrop;
    bool traceLit = false;
    // Band by band of the trace's rows (its own pixels): where it has lit pixels, where it
    // changed since the layer was drawn, what a tick lit, and where it was lit before the tick
    // (members, so that a tick allocates nothing once they have their size).
    std::vector<juce::Rectangle<int>> litBands, staleBands, plotted, litBefore;
    double measuredCorrelation = 0.0, measuredBalance = 0.0;
    MeterPicture shownMeters, layerMeters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FieldView)
};
