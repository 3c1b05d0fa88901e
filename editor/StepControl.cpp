#include "editor/StepControl.h"

StepControl::StepControl (juce::RangedAudioParameter& p, const juce::String& title, std::function<float (float)> nextValue,
                          std::function<juce::String()> text, std::function<bool()> isLit)
    : ControlButton (title), parameter (p), next (std::move (nextValue)), textNow (std::move (text)), lit (std::move (isLit)),
      attachment (p, [this] (float) { repaint(); })
{
}

void StepControl::step()
{
    attachment.setValueAsCompleteGesture (next (parameter.convertFrom0to1 (parameter.getValue())));
}

void StepControl::paintControl (juce::Graphics& g, ControlLook& look, juce::Rectangle<int> box)
{
    look.drawCornerSwitch (g, box, textNow(), lit());
}

std::unique_ptr<juce::AccessibilityHandler> StepControl::createAccessibilityHandler()
{
    return handlerReading (juce::AccessibilityRole::button, textNow);
}
