#pragma once

#include "editor/ToggleControl.h"
#include "processor/RiriduvazAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The loudness strip under the waveform: momentary, short-term and integrated loudness, the
    loudness range and the highest true peak, as the processor's live meter publishes them;
    with a delivery target, also the integrated loudness's distance from it ("TGT") and the
    peak-to-loudness ratio ("PLR"), the distance and the integrated loudness green within the
    target's tolerance and red outside it, the true peak red over its limit. A click on the
    readouts measures afresh. At its right end a lamp with "RESET ON PLAY" shows, and a click on it
    switches, whether the host's transport starting does too; the standalone has no transport,
    so there it reads "CLICK TO RESET" and is reset by hand only. */
class LoudnessPanel final : public juce::Component
{
public:
    static constexpr int numReadouts = 7; // the last two only with a target
    enum Readout { momentary, shortTerm, integrated, range, truePeak, fromTarget, peakToLoudness };

    explicit LoudnessPanel (RiriduvazAudioProcessor& processor, bool hostHasTransport);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    /** Polls the published readings (the editor's clock calls it) and repaints only the parts
        that changed. False when nothing did. */
    bool tick();

    /** A reading as shown: one decimal, or "--.-" while there is not enough audio yet; a level
        over full scale (the true peak) with its plus sign. */
    static juce::String valueText (float value, bool signedLevel = false);

    /** What a readout shows now. */
    const juce::String& shownValue (int readout) const { return shownLook.values[(size_t) readout]; }
    /** How a readout is coloured: 0 plainly, 1 within the target, 2 outside it (or over its limit). */
    int shownVerdict (int readout) const { return shownLook.verdicts[(size_t) readout]; }
    /** The readouts laid out: 5 without a target, 7 with one where the strip has room. */
    int shownReadouts() const noexcept { return laidOut; }
    bool showsGap() const noexcept { return shownLook.behind; }

    static const char* label (int readout);
    static const char* unit (int readout);

    /** Where each part is drawn, for the current size. Units are left out where they do not
        fit (the value's meaning stays in its label). */
    std::array<juce::Rectangle<int>, numReadouts> readoutBounds;
    juce::Rectangle<int> switchBounds;  // the lamp and its text
    juce::Rectangle<int> behindBounds;  // "GAP": the meter fell behind and missed audio
    bool unitsShown = true;

    static constexpr const char* notYet = "--.-"; // not enough audio yet

    const bool hostHasTransport;

    // With a host's transport: whether its start resets the loudness. (Without one, the strip
    // says that a click on it resets.)
    static constexpr const char* resetOnPlayText = "RESET ON PLAY";
    ToggleControl resetOnPlaySwitch;

private:
    struct Look
    {
        std::array<juce::String, numReadouts> values;
        std::array<int, numReadouts> verdicts {};
        int target = 0;
        bool resetOnPlay = false, behind = false;
    };

    Look currentLook() const;
    juce::Font font() const;
    juce::String switchText() const;
    void paintReadout (juce::Graphics& g, int index, const juce::String& value) const;
    void paintSwitch (juce::Graphics& g) const;

    RiriduvazAudioProcessor& audioProcessor;
    Look shownLook;
    // Text widths in the strip's font, measured when it is laid out rather than on every paint.
    std::array<int, numReadouts> labelWidths {};
    int valueWidth = 0;
    int lastPublication = -1;
    int laidOut = numReadouts - 2;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessPanel)
};
