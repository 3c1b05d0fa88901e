#pragma once

#include "editor/ControlButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** A corner switch that steps its parameter on: a press sets what `next` gives for the value
    it holds (the next lanes, the next power of two of zoom, the loudness graph shown). Its text
    and whether it is lit follow the parameter. A screen reader reads its title, and its text
    as the value. */
class StepControl final : public ControlButton
{
public:
    StepControl (juce::RangedAudioParameter& parameter, const juce::String& title, std::function<float (float)> next,
                 std::function<juce::String()> text, std::function<bool()> lit);

    /** Sets the parameter to its next value, in one gesture. */
    void step();

    juce::String text() const { return textNow(); }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::RangedAudioParameter& parameter;

private:
    using juce::Button::clicked;
    void clicked() override { step(); }
    void paintControl (juce::Graphics& g, ControlLook& look, juce::Rectangle<int> box) override;

    std::function<float (float)> next;
    std::function<juce::String()> textNow;
    std::function<bool()> lit;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepControl)
};
