#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include <memory>

/** The ring of 28 dots around a knob, lit up to the knob's position. */
class KnobDotsComponent final : public juce::Component
{
public:
    static constexpr int numDots = 28;

    KnobDotsComponent();

    void setValue (float v);
    float getValue() const noexcept { return value; }

    /** The dot drawn white with a halo for a normalised position v. */
    static int activeIndexFor (float v) noexcept;

    void paint (juce::Graphics& g) override;

private:
    float value = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobDotsComponent)
};

/** A captioned rotary knob with its dot ring and value read-out, bound to one parameter. */
class KnobWidget final : public juce::Component,
                         private juce::KeyListener
{
public:
    KnobWidget (const juce::String& captionText, juce::RangedAudioParameter& parameter, juce::LookAndFeel* lookAndFeel);
    ~KnobWidget() override;

    void resized() override;

    /** The value text for x in a parameter whose range runs from start to end. */
    static juce::String formatValue (float x, float start, float end);

    /** Where the value text can reach inside this knob, for its widest possible value:
        its label's text area narrowed to that width, centred as the label draws it. */
    juce::Rectangle<int> valueTextReach() const;

    /** The knob's own keys, beside the arrows' fine steps: Page Up and Page Down move it a tenth
        of its travel (one step at least), Home and End to its range's ends. */
    bool keyPressed (const juce::KeyPress& key, juce::Component* from) override;
    using juce::Component::keyPressed;

    /** Where something else limits what a setting does (the capture's length limits the page):
        the value in effect for a value set. The value text then says what is in effect, dimmed
        ("21.8 s" for a 30 s window at 48 kHz), rather than what was set. */
    std::function<float (float)> inEffect;
    /** The value text again, for a limit that changed (the sample rate). */
    void refreshValueText() { updateValueText(); }

    juce::Label caption;
    KnobDotsComponent dots;
    juce::Slider slider;
    juce::Label valueLabel;

private:
    void updateValueText();
    juce::String textFor (float x) const;

    juce::RangedAudioParameter& parameter;
    juce::AudioParameterChoice* choices; // null unless the parameter is a list of named steps
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    juce::LookAndFeel* knobLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobWidget)
};
