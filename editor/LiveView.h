#pragma once

#include "editor/EditorTick.h"
#include "editor/StepControl.h"
#include "editor/TimerPace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class LiveView;

/** Whether the views hold what they show: one for all the views of a deck, so that a click on
    any of them, or the space bar, holds them together (the recording goes on underneath). A
    view standing alone has its own. */
class ViewHold final
{
public:
    bool isHeld() const noexcept { return held; }
    /** Tells every view that shares it, once it has changed. */
    void set (bool shouldHold);

private:
    friend class LiveView;
    bool held = false;
    std::vector<LiveView*> views;
};

/** A view in the display's place that polls what the audio thread records: it ticks at its own
    pace (slower while nothing moves) from the editor's one tick, keeps its picture in a layer
    at the window's physical pixel scale, which painting copies pixel for pixel (areas the host
    asks for again cost a copy and nothing more; a new scale draws it afresh), and shows the
    switches to the other views where it places them. */
class LiveView : public juce::Component,
                 public juce::Timer
{
public:
    LiveView (int tickIntervalMs);
    ~LiveView() override;

    /** Takes in what arrived since the last tick; asks the window for what it changes. False
        when nothing did. */
    virtual bool tick() = 0;

    void timerCallback() override { pace.ticked (tick()); }
    /** In the editor: ticks from its one tick instead of the view's own timer. */
    void tickFrom (EditorTick& tick) { pace.driveFrom (tick); }
    bool isTicking() const noexcept { return pace.isRunning(); }
    /** Ticks at the full rate again at once. */
    void wake() { pace.wake(); }
    bool isSlow() const noexcept { return pace.isSlow(); }

    /** Holds what it shows, or lets it go; shared with the views of its deck. */
    void setHeld (bool shouldHold) { hold->set (shouldHold); }
    bool isHeld() const noexcept { return hold->isHeld(); }
    void shareHold (ViewHold& shared);

    void paint (juce::Graphics& g) final;

    /** A switch that shows another view, placed by `placeViewSwitches`. */
    void addViewSwitch (std::unique_ptr<StepControl> control);
    const std::vector<std::unique_ptr<StepControl>>& viewSwitches() const noexcept { return switchesToViews; }

    /** Physical pixels for a logical length at a scale: what the layer is made at. */
    static int physical (int logical, float scale) { return juce::jmax (1, (int) std::ceil ((float) logical * scale - 0.001f)); }

protected:
    /** The layer was made afresh (a new size or scale): all of it is to draw. */
    virtual void layerMade() = 0;
    /** Brings the layer up to date with what the view shows now; returns the area it drew
        again (logical pixels), which the window is then asked for where it is not painting it
        already (a setting changed between a tick and the paint it asked for). */
    virtual juce::Rectangle<int> updateLayer() = 0;
    /** Over the layer, under the children: what comes and goes without redrawing it. */
    virtual void paintOverLayer (juce::Graphics&) {}
    /** The hold changed (for every view that shares it). */
    virtual void holdChanged (bool) {}

    /** A press on the view itself (not on one of its switches) holds it or lets go, and gives
        the editor the keyboard (the space bar holds, Escape clears a mark). False for a
        switch's own press, which is the switch's. */
    bool holdOnPress (const juce::MouseEvent& e);

    /** The view switches in these boxes, in the order they were added; those past the last
        box in a row leftwards from it, each as wide as its text. */
    void placeViewSwitches (const std::vector<juce::Rectangle<int>>& boxes);

    juce::Image layer;       // the whole picture in physical pixels
    float layerScale = 0.0f; // physical pixels per logical pixel of the layer
    TimerPace pace;

private:
    friend class ViewHold;
    ViewHold ownHold;
    ViewHold* hold = &ownHold;
    std::vector<std::unique_ptr<StepControl>> switchesToViews;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveView)
};
