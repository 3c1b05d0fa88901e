#include "editor/ToggleControl.h"

#include "display/Palette.h"

ToggleControl::ToggleControl (juce::AudioParameterBool& p, Style s, const juce::String& title, const juce::String& label)
    : ControlButton (title), parameter (p), style (s),
      attachment (p, [this] (float value) { setToggleState (value >= 0.5f, juce::dontSendNotification); })
{
    setButtonText (label);
    setClickingTogglesState (true);
    attachment.sendInitialUpdate();
}

void ToggleControl::clicked()
{
    attachment.setValueAsCompleteGesture (getToggleState() ? 1.0f : 0.0f);
}

void ToggleControl::paintControl (juce::Graphics& g, ControlLook& look, juce::Rectangle<int> box)
{
    // The parameter as it stands now: the toggle state follows it a message later when a host
    // changes it from another thread.
    const bool on = parameter.get();
    const auto label = labelText != nullptr ? labelText() : getButtonText();

    switch (style)
    {
        case Style::stripSwitch:
            look.drawStripSwitch (g, box, on);
            break;
        case Style::stripButton:
            look.drawStripButton (g, box, label, on, on ? Palette::accent : Palette::textDim.withAlpha (0.6f));
            break;
        case Style::delta:
            look.drawStripButton (g, box, {}, on, {});
            look.drawDeltaGlyph (g, box, on);
            break;
        case Style::corner:
            look.drawCornerToggle (g, box, label, on);
            break;
        case Style::lamp:
            look.drawLampSwitch (g, box, label, on);
            break;
    }
}
