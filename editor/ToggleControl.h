#pragma once

#include "editor/ControlButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** A switch bound to an on/off parameter: a press turns it over, in one gesture, and only a
    press calls onClick. A screen reader reads its title and "On" / "Off". */
class ToggleControl final : public ControlButton
{
public:
    enum class Style
    {
        stripSwitch, // the clipper's lamp switch
        stripButton, // a strip button, selected while on
        delta,       // a strip button with the delta's triangle
        corner,      // a corner switch over the display
        lamp         // a lamp and its text, in the loudness strip
    };

    ToggleControl (juce::AudioParameterBool& parameter, Style style, const juce::String& title, const juce::String& label = {});

    /** The label drawn, where it follows more than the switch (the ceiling's level). */
    std::function<juce::String()> labelText;

    juce::AudioParameterBool& parameter;

private:
    using juce::Button::clicked;
    void clicked() override;
    void paintControl (juce::Graphics& g, ControlLook& look, juce::Rectangle<int> box) override;

    const Style style;
    // The framework's button attachment clicks the button when the host changes the parameter;
    // here only a press is a click (the clipper's switch makes the title glitch on one).
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleControl)
};
