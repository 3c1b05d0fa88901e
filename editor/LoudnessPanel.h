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
    static constexpr int numReadouts = 9; // the target's two only with one; the highest two where there is room
    enum Readout { momentary, shortTerm, integrated, range, truePeak, fromTarget, peakToLoudness, maxMomentary, maxShortTerm };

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

    /** A true peak as the strip shows it: rounded up to the tenth, so that a peak over a limit
        never reads as at or under it (-0.96 dBTP reads -0.9, red against -1). */
    static float shownTruePeak (float dbtp);
    /** A level as the strip shows it: to the tenth, the verdicts judged on that figure. */
    static float shownLevel (float lufs);

    /** What a readout shows now. */
    const juce::String& shownValue (int readout) const { return shownLook.values[(size_t) readout]; }
    /** How a readout is coloured: 0 plainly, 1 within the target, 2 outside it (or over its limit). */
    int shownVerdict (int readout) const { return shownLook.verdicts[(size_t) readout]; }
    /** How many readouts are laid out: the first 5 always, the target's two with one, the
        highest two, each where the strip has room (a readout not laid out has empty bounds). */
    int shownReadouts() const noexcept { return laidOut; }
    /** Whether the readouts shown carry their units. */
    bool showsUnits() const noexcept { return unitsShown; }
    bool showsGap() const noexcept { return shownLook.behind; }
    bool showsPaused() const noexcept { return shownLook.paused && ! shownLook.behind; }

    static const char* label (int readout);
    /** A readout's unit: LU for the loudness readings where they are relative to the target. */
    static const char* unit (int readout, bool relative = false);

    /** The loudness readings' reference in LU: the target's, or -23 LUFS with none (0: none). */
    static float referenceLufs (int target);
    /** A loudness as read in the units chosen: "-14.2 LUFS", or relative to the target, "+8.8 LU". */
    static juce::String readingText (float lufs, bool relative, int target);

    /** Where each part is drawn, for the current size. Units are left out where they do not
        fit (the value's meaning stays in its label). */
    std::array<juce::Rectangle<int>, numReadouts> readoutBounds;
    juce::Rectangle<int> switchBounds;  // the lamp and its text
    juce::Rectangle<int> behindBounds;  // "GAP": the meter fell behind and missed audio; or the pause sign
    juce::Rectangle<int> pauseBounds;   // the standalone's pause lamp
    bool unitsShown = true;

    static constexpr const char* notYet = "--.-"; // not enough audio yet

    const bool hostHasTransport;

    // With a host's transport: whether its start resets the loudness. (Without one, the strip
    // says that a click on it resets.)
    static constexpr const char* resetOnPlayText = "RESET ON PLAY";
    ToggleControl resetOnPlaySwitch;
    // Without one: the user's pause.
    static constexpr const char* pauseText = "II"; // a pause sign, in the strip's letters
    ToggleControl pauseSwitch;

private:
    struct Look
    {
        std::array<juce::String, numReadouts> values;
        std::array<int, numReadouts> verdicts {};
        int target = 0;
        bool resetOnPlay = false, behind = false, paused = false, relative = false;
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
