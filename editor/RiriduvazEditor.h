#pragma once

#include "editor/AboutOverlay.h"
#include "editor/ClipperPanel.h"
#include "editor/EditorClock.h"
#include "editor/EditorTick.h"
#include "editor/EnvelopeDisplay.h"
#include "editor/KnobWidget.h"
#include "editor/FieldView.h"
#include "editor/SpectrumView.h"
#include "editor/LoudnessGraph.h"
#include "editor/LoudnessPanel.h"
#include "editor/QrlLookAndFeel.h"
#include "editor/TitleBar.h"
#include "editor/ViewDeck.h"
#include "processor/RiriduvazAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The plug-in's window: the display's place (the deck's views) with the loudness strip under it, the side panel
    with title bar and knobs, the clipper strip along the bottom and the about overlay over
    everything. */
class RiriduvazEditor final : public juce::AudioProcessorEditor,
                              private juce::AudioProcessorParameter::Listener
{
public:
    static constexpr int defaultWidth = 680;
    static constexpr int defaultHeight = 360;

    explicit RiriduvazEditor (RiriduvazAudioProcessor& p);
    ~RiriduvazEditor() override;

    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    // The window's own Tab stop (Space holds the page, Escape clears a mark): a ring around the
    // display's place shows it has the keyboard.
    void focusGained (FocusChangeType) override { repaintFocusRing(); }
    void focusLost (FocusChangeType) override { repaintFocusRing(); }

    /** Every position of the window's scheme for a size of w x h. */
    struct Layout
    {
        int sidePanel, titleBar, clipperStrip, loudnessStrip, knobRow;
        juce::Rectangle<int> clipperPanelBounds, loudnessPanelBounds, displayBounds, titleBarBounds;
        juce::Rectangle<int> windowKnobBounds, colorKnobBounds, clipKnobBounds;
        juce::Rectangle<int> separator;
        juce::Rectangle<float> caption;
        float captionHeight;
        int cornerLength;
    };

    static Layout layoutFor (int w, int h);

    /** The box the "CLIP" caption is drawn in: its place in the layout when no other text
        reaches it, else moved to the left or right end of the panel, else empty (not drawn). */
    juce::Rectangle<float> captionBounds;

    RiriduvazAudioProcessor& audioProcessor;
    QrlLookAndFeel lookAndFeel;
    EditorTick editorTick; // the one timer every polling view below ticks from; outlives them
    ViewDeck deck;               // the views of the display's place, one shown as "View" says
    EnvelopeDisplay& envelopeDisplay = deck.waveform();
    LoudnessGraph& loudnessGraph = deck.graph();
    FieldView& fieldView = deck.field();
    SpectrumView& spectrumView = deck.spectrum();
    TitleBar titleBar;
    AboutOverlay aboutOverlay;
    KnobWidget windowKnob;
    KnobWidget lengthKnob; // in windowKnob's place while pages follow the host's bars
    KnobWidget colorKnob;
    KnobWidget clipKnob;
    ClipperPanel clipperPanel;
    LoudnessPanel loudnessPanel;
    EditorClock clock; // ticks the strip, the lamp and the title together

private:
    // A parameter changed on the message thread (a knob, a press, a host's own thread-safe
    // call): the polling timers come back to their full rate at once. Changes on other
    // threads are picked up by the next tick.
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}

    juce::Rectangle<float> placeCaption (const Layout& l) const;
    void repaintFocusRing() { repaint (layoutFor (getWidth(), getHeight()).displayBounds.expanded (2)); }

    /** The WINDOW knob in milliseconds, or in bars and beats while the page follows the host. */
    void showPageControl (bool synced);


    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RiriduvazEditor)
};
