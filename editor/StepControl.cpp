#include "editor/StepControl.h"

namespace
{
    class StepAccessibility final : public juce::AccessibilityHandler
    {
    public:
        explicit StepAccessibility (StepControl& c)
            : juce::AccessibilityHandler (c, juce::AccessibilityRole::button,
                                          juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [&c] { c.triggerClick(); }),
                                          { std::make_unique<Value> (c) })
        {
        }

    private:
        class Value final : public juce::AccessibilityTextValueInterface
        {
        public:
            explicit Value (StepControl& c) : control (c) {}
            bool isReadOnly() const override { return true; }
            juce::String getCurrentValueAsString() const override { return control.text(); }
            void setValueAsString (const juce::String&) override {}

        private:
            StepControl& control;
        };
    };
}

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
    return std::make_unique<StepAccessibility> (*this);
}
