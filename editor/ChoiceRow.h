#pragma once

#include "editor/ControlButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

/** A row of strip buttons, one for each value of a stepped parameter, the current one selected.
    A press selects its value, telling the host only when the value changes. A screen reader
    reads each as a radio button of the row's group. */
class ChoiceRow final : public juce::Component
{
public:
    ChoiceRow (juce::RangedAudioParameter& parameter, const juce::StringArray& labels, const juce::String& title);
    ~ChoiceRow() override;

    /** Each button's box, in the parent's coordinates. */
    void setBoxes (const std::vector<juce::Rectangle<int>>& boxes);

    /** The value the parameter holds now, as an index. */
    int selected() const;

    /** Selects a value, as a press does. */
    void choose (int index);

    int size() const noexcept { return (int) choices.size(); }
    ControlButton& button (int index);

    /** Called after every press, the selected one's too. */
    std::function<void (int)> onChoose;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    class Choice;

    juce::RangedAudioParameter& parameter;
    std::vector<std::unique_ptr<Choice>> choices;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceRow)
};
