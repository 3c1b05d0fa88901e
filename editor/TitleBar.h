#pragma once

#include "editor/AboutOverlay.h"
#include "editor/ClipperPanel.h"
#include "editor/QrlLookAndFeel.h"
#include "processor/RiriduvazAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** The product title with the clip lamp beside it. A press shows or hides the about overlay;
    notable events make the title glitch for a moment. */
class TitleBar final : public juce::Component,
                       public juce::Timer
{
public:
    static constexpr int tickIntervalMs = 33;
    static constexpr int lampGap = 4; // from the title's right end to the lamp

    TitleBar (RiriduvazAudioProcessor& processor, AboutOverlay* overlay);
    ~TitleBar() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** Starts (or restarts) a glitch of the given strength, limited to 0.1 .. 1. */
    void triggerGlitch (float strength);

    /** Copy offsets and slice count of the glitch at strength g. */
    struct Glitch { int cyanX, redX, slices; };
    static Glitch glitchFor (float g);

    /** The title font height for a bar of height h. */
    static float titleHeightFor (int h);

    RiriduvazAudioProcessor& audioProcessor;
    AboutOverlay* overlay;
    ClipLed clipLed;
    std::function<void()> onGlitchStart; // set when a clock of the editor's ticks the glitch instead of the bar's own timer
    float glitchAmount = 0.0f;
    float glitchDecay = 0.0f;
    juce::Random random;
    juce::Font titleFont;

private:
    // The slices of the current glitch frame, chosen by the timer.
    void chooseSlices();

    std::array<GlitchSlice, 3> slices {};
    float titleShift = 0.0f; // the title's offset from the bar's centre, leftwards where the lamp needs room

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TitleBar)
};
