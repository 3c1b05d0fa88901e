#pragma once

#include "display/PagePainter.h"
#include "display/SweepPage.h"
#include "editor/PointReadout.h"
#include "editor/StepControl.h"
#include "editor/ToggleControl.h"
#include "editor/LiveView.h"
#include "processor/RiriduvazAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

/** The sweeping waveform page on screen: ticks the page, keeps its picture in a layer at the
    physical pixel scale it is shown at, and asks the window for just the area that changed. */
class EnvelopeDisplay final : public LiveView
{
public:
    static constexpr int tickIntervalMs = 50;

    explicit EnvelopeDisplay (RiriduvazAudioProcessor& processor);
    ~EnvelopeDisplay() override;

    void resized() override;
    /** Advances the page; false when nothing on screen changed. Held (a click, the space bar;
        a new window lets go), the page stands as it is while the recording goes on, and let go
        it shows the live page at once. */
    bool tick() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override { mouseMove (e); }
    void mouseExit (const juce::MouseEvent& e) override;
    void paintOverChildren (juce::Graphics& g) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    /** The second point the readout measures from (set by a shift-click on a read column);
        false when there was none to clear. */
    bool clearMark();
    bool hasMark() const noexcept { return markColumn >= 0; }

    /** The lanes and vertical scale the parameters ask for, and what the page's columns read. */
    PagePainter::Scope currentScope() const;
    SweepPage::View currentView() const;
    SweepPage::Trigger currentTrigger() const;

    /** The switches along the plot's bottom edge, right to left: the first other view, the
        lanes, the vertical zoom, the headroom, the input behind, the trigger (its level moved by
        the wheel over it), the second other view (the view switches are the deck's). */
    enum class Switch
    {
        graph,
        lanes,
        zoom,
        headroom,
        input,
        trigger,
        colours,
        field
    };
    static constexpr int numSwitches = 8;
    juce::Rectangle<int> switchBounds (Switch which) const;
    juce::String switchText (Switch which) const;
    bool switchOn (Switch which) const;

    /** Whether pages follow the host's bars: sync on, the host gives a tempo, and its
        transport has rolled since the stream began. */
    static bool followsHost (const RiriduvazAudioProcessor& p);

    /** Where "HOLD" is written while the page is held: the plot's top left, above full scale. */
    juce::Rectangle<int> holdCaptionBounds() const;

    /** "LUFS" at the plot's bottom right: a click shows the loudness graph in the display's place. */
    juce::Rectangle<int> graphSwitchBounds() const { return switchBounds (Switch::graph); }

    void visibilityChanged() override;

    PointReadout readout; // what the pointer reads; empty while it is elsewhere

    /** Called when pages start or stop following the host's bars. */
    std::function<void (bool synced)> onSyncChanged;

    RiriduvazAudioProcessor& audioProcessor;
    SweepPage page; // read by paint (and by tests); advanced only by timerCallback

    // The switches, right to left as Switch numbers them; drawn over the page, under the readout.
    StepControl lanesSwitch, zoomSwitch;
    ToggleControl headroomSwitch, inputSwitch, triggerSwitch, coloursSwitch;

    /** The control of a switch of its own; null for a view's. */
    ControlButton* switchControl (Switch which);

private:
    // What the pixels show as far as a tick can change them: the drawn band edges, the level
    // colours and every page-wide property. Comparing two tells which area to repaint.
    struct Picture
    {
        int width = -1, height = -1;
        bool marks = false;
        float marksDb = 0.0f;
        PagePainter::Scope scope;
        bool input = false;                // the input drawn behind: its edges follow the output's
        juce::uint32 pageColour[2] {};
        bool perSegment[2] {};
        std::vector<float> edges;          // per column: the four band edges (and the input's four), limited to the scale
        std::vector<juce::uint32> colours; // per column: the two level colours
        BeatGrid beats;                    // a synced page's bars and beats

        void capture (const EnvelopeDisplay& display);
        bool samePage (const Picture& other) const noexcept;
    };

    juce::Rectangle<int> changedArea (const Picture& from, const Picture& to) const;
    void requestRepaint();
    PagePainter::Marks currentMarks() const;

    // What the page is set to: a window in milliseconds, or a musical length on the host's bars.
    struct PageSetting
    {
        bool synced = false;
        float windowMs = 0.0f;
        int length = 0;

        bool operator== (const PageSetting& o) const noexcept
        {
            return synced == o.synced && juce::exactlyEqual (windowMs, o.windowMs) && length == o.length;
        }
        bool operator!= (const PageSetting& o) const noexcept { return ! operator== (o); }
    };

    PageSetting pageSetting() const;
    void layerMade() override;
    void updateBackdrop();
    juce::Rectangle<int> updateLayer() override;
    void paintOverLayer (juce::Graphics& g) override;
    void holdChanged (bool held) override;
    void renderLayer (juce::Rectangle<int> area);
    static void copyPixels (juce::Image& source, juce::Image& target, juce::Rectangle<int> area);

    juce::Image scratch;          // room to redraw an area of the layer with the marks in
    juce::Image backdrop;         // the background and grid, the same for every page of a size, scale and grid
    BeatGrid backdropGrid;        // the grid the backdrop has
    PagePainter::Scope backdropScope; // and its lanes and levels
    Picture layerPicture;         // what the layer shows
    Picture currentPicture;       // the state now, compared with it
    PageSetting heldSetting;      // the page's setting when it was held
    bool wasSynced = false;       // the last tick followed the host's bars
    std::optional<juce::Point<float>> pointer;
    int markColumn = -1;          // the readout's second point, a column of the page; -1 none

    void updateReadout();
    const ColumnBands* drawnInput() const;
    void setParameter (juce::RangedAudioParameter& parameter, float value);
    void placeSwitches();
    std::array<int, numSwitches> switchWidths {};
    std::array<juce::Rectangle<int>, numSwitches> switchBoxes;
    void followScope();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvelopeDisplay)
};
