#pragma once

#include "editor/QrlLookAndFeel.h"
#include "editor/EditorTick.h"
#include "editor/TimerPace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The product panel over the whole editor, with its flickering title and the maker's link.
    Hidden at start; a click anywhere but on the link hides it again. */
class AboutOverlay final : public juce::Component,
                           public juce::Timer
{
public:
    static constexpr int tickIntervalMs = 66;
    static constexpr int openingTicks = 5;

    AboutOverlay();
    ~AboutOverlay() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** In the editor: ticks from its one tick instead of this view's own timer. */
    void tickFrom (EditorTick& tick) { pace.driveFrom (tick); }
    bool isTicking() const noexcept { return pace.isRunning(); }

    /** Copy offsets and slice count of the title's glitch at strength f. */
    struct TitleGlitch { int cyanX, redX, blueX, slices; };
    static TitleGlitch titleGlitchFor (float f);

    /** The link's bounds in an overlay of w x h. */
    static juce::Rectangle<int> linkBoundsFor (int w, int h);

    /** The maker's link, framed while it has the keyboard (the framework's shows nothing). */
    struct Link final : juce::HyperlinkButton
    {
        using juce::HyperlinkButton::HyperlinkButton;
        void paintButton (juce::Graphics& g, bool over, bool down) override;
    };

    Link link;
    int ticksSinceShown = 0;
    float flicker = 0.0f;
    juce::Random random;

private:
    // The slices of the current flicker frame, chosen by the timer.
    std::array<GlitchSlice, 4> slices {};

    // Always at its full rate while shown: the flicker is random, so no tick is known to be idle.
    TimerPace pace { *this, tickIntervalMs };

    void drawTitle (juce::Graphics& g, float wf, float hf);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutOverlay)
};
