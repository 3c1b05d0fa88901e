#pragma once

#include "editor/ControlButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** A strip button that opens a menu of a choice parameter's values and shows the current one
    ("OS 4x"), its label bright while off the first value. A choice tells the host only when it
    changes. A screen reader reads it as a combo box with the current value. */
class MenuControl final : public ControlButton
{
public:
    MenuControl (juce::AudioParameterChoice& parameter, const juce::String& title, const juce::String& prefix);

    /** The menu shown: item id = index + 1, the current one ticked. */
    std::function<juce::PopupMenu()> makeMenu;

    /** Opens the menu under the control; a choice sets the parameter. */
    void showMenu();

    /** Sets the parameter to a value, as a choice from the menu does. */
    void choose (int index);

    /** "OS 4x": the prefix and the current value's name. */
    juce::String text() const;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::AudioParameterChoice& parameter;

private:
    using juce::Button::clicked;
    void clicked() override { showMenu(); }
    void paintControl (juce::Graphics& g, ControlLook& look, juce::Rectangle<int> box) override;

    const juce::String prefix;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuControl)
};
