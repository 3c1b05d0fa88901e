#pragma once

#include "editor/ChoiceRow.h"
#include "editor/MenuControl.h"
#include "editor/ToggleControl.h"
#include "measure/ClipRunDetector.h"
#include "processor/HistoryReader.h"
#include "processor/RiriduvazAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** The clipper strip: the on/off switch, the smoothed gain-reduction meter, the oversampling
    selector, the true-peak ceiling and delta switches and the five mode buttons. The controls
    are the kit's, laid out here; the strip draws its background and the meter. */
class ClipperPanel final : public juce::Component,
                           public juce::Timer
{
public:
    static constexpr int tickIntervalMs = 33;

    explicit ClipperPanel (RiriduvazAudioProcessor& processor);
    ~ClipperPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** The meter's bar colour for a level p (the share of 12 dB shown). */
    static juce::Colour meterColour (float p);

    /** The meter's rectangle for a panel of the current size. */
    juce::Rectangle<int> meterBounds() const;

    /** Whether the meter shows the published reduction and ticks can change nothing more. */
    bool isSettled() const;

    /** The oversampling choices with their latency, the current one ticked; item id = index + 1. */
    juce::PopupMenu makeOversamplingMenu() const;

    /** Sets the oversampling parameter (0 to 4 for 1x to 16x), telling the host. */
    void chooseOversampling (int index);

    /** The selector's text: "OS 4x". */
    juce::String oversamplingText() const;

    /** The true-peak switch's text: "TP" when off; on, with the ceiling it holds as far as the
        switch has room: "TP -5.5 dBTP", "TP -5.5" or "TP". */
    juce::String truePeakText() const;

    RiriduvazAudioProcessor& audioProcessor;

    // The controls, in the order the keyboard reaches them. Their boxes follow.
    ToggleControl clipSwitch;
    MenuControl oversamplingSelector;
    ToggleControl truePeakSwitch;
    ToggleControl deltaSwitch;
    ChoiceRow modes;

    juce::Rectangle<int> switchBounds;
    juce::Rectangle<int> oversamplingBounds;
    juce::Rectangle<int> truePeakBounds;
    juce::Rectangle<int> deltaBounds;
    std::array<juce::Rectangle<int>, 5> modeBounds;
    float displayedReductionDb = 0.0f;
    float targetReductionDb = 0.0f; // what the meter moves towards: the deepest block of the last tick that saw one

private:
    // What the strip shows; a tick repaints only where this changed.
    struct Look
    {
        struct Meter
        {
            float barLength = 0.0f;
            juce::uint32 barColour = 0;
            juce::String text; // the readout, empty when none is shown

            bool operator!= (const Meter& o) const noexcept
            {
                return ! juce::exactlyEqual (barLength, o.barLength) || barColour != o.barColour || text != o.text;
            }
        };

        bool on = false;
        int mode = -1;
        int oversampling = -1;
        bool truePeak = false, delta = false;
        float ceilingThresholdDb = 0.0f; // the threshold whose ceiling the TP switch reads, while on
        Meter meter;

        bool sameSwitches (const Look& o) const noexcept
        {
            return on == o.on && mode == o.mode && oversampling == o.oversampling && truePeak == o.truePeak
                && delta == o.delta && juce::exactlyEqual (ceilingThresholdDb, o.ceilingThresholdDb);
        }
    };

    Look currentLook() const;
    int selectedMode() const;
    float meterLevel() const;
    juce::String meterText() const;

    void paintMeter (juce::Graphics& g) const;
    juce::Font buttonFont() const;

    Look shownLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipperPanel)
};

/** The clip lamp: lights while the recorded signal reaches 0.999 of full scale (a clip's level) and holds for
    about two seconds after the last such sample. */
class ClipLed final : public juce::Component,
                      public juce::Timer
{
public:
    static constexpr int tickIntervalMs = 33;
    static constexpr int holdTicksAfterClip = 60;
    static constexpr float clipLevel = ClipRunDetector::level;
    static constexpr int fallbackScanLength = 512;
    static constexpr int writerMargin = 1 << 16; // slots the block in progress may be overwriting

    explicit ClipLed (RiriduvazAudioProcessor& processor);
    ~ClipLed() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    /** Lit, or still to go dark: its ticks have something to do. */
    bool isLitOrHolding() const noexcept { return lit || holdTicks > 0; }

    RiriduvazAudioProcessor& audioProcessor;
    std::function<void()> onClipStart;
    bool lit = false;
    bool clipActive = false;
    int holdTicks = 0;

private:
    bool scanForClip();
    void repaintWithWhatLiesBelow();

    HistoryReader history;
    int lastScannedIndex = -1; // writeIndex at the previous tick; -1 before the first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipLed)
};
