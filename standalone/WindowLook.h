#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The standalone window's look around the editor (the editor draws with its own): the
    framework's, with the Options button showing when it has the keyboard, and a dialog's icon
    drawn whole in the margin it is given (the framework's overhangs the dialog's corner and is
    cut by it). Dialogs the window opens draw with it too. */
class WindowLook final : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                               bool highlighted, bool down) override;

    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                          const juce::String& button2, const juce::String& button3,
                                          juce::MessageBoxIconType icon, int numButtons, juce::Component* associated) override;

    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override;

    /** Where a dialog of this size draws its icon. */
    static juce::Rectangle<float> iconBounds (juce::Rectangle<int> dialog);
};
