/*
 * Turns a stepped parameter into a row of buttons, one for each label, the label's position being
 * the parameter's value. A press goes through choose() to the attachment, whose callback sets the
 * toggle states and repaints; a change from the host arrives by the same callback. The buttons
 * paint from the parameter itself, not from their toggle state.
 */
#include "editor/ChoiceRow.h"

#include "display/Palette.h"

#include <cmath>

class ChoiceRow::Choice final : public ControlButton
{
public:
    Choice (ChoiceRow& r, int i, const juce::String& label) : ControlButton (label), row (r), index (i)
    {
        setButtonText (label);
        setToggleable (true);
        setRadioGroupId (1);
    }

    using juce::Button::clicked;
    void clicked() override { row.choose (index); }

private:
    void paintControl (juce::Graphics& g, ControlLook& look, juce::Rectangle<int> box) override
    {
        const bool selected = row.selected() == index;
        look.drawStripButton (g, box, getButtonText(), selected, selected ? Palette::accent : Palette::textDim.withAlpha (0.6f));
    }

    ChoiceRow& row;
    const int index;
};

ChoiceRow::ChoiceRow (juce::RangedAudioParameter& p, const juce::StringArray& labels, const juce::String& title)
    : parameter (p),
      attachment (p, [this] (float value)
                  {
                      // Rounded, not cut, so a value that arrives as 1.9999 still selects 2.
                      const int index = (int) std::nearbyint (value);
                      for (int i = 0; i < (int) choices.size(); ++i)
                          choices[(size_t) i]->setToggleState (i == index, juce::dontSendNotification);
                      repaint();
                  })
{
    setTitle (title);
    // Clicks in the gaps between buttons pass through the row to what lies behind it.
    setInterceptsMouseClicks (false, true);
    for (int i = 0; i < labels.size(); ++i)
    {
        choices.push_back (std::make_unique<Choice> (*this, i, labels[i]));
        addAndMakeVisible (*choices.back());
    }
    attachment.sendInitialUpdate();
}

// Defined here because destroying the choices needs the complete Choice class, which the header
// only declares.
ChoiceRow::~ChoiceRow() = default;

ControlButton& ChoiceRow::button (int index)
{
    return *choices[(size_t) index];
}

void ChoiceRow::setBoxes (const std::vector<juce::Rectangle<int>>& boxes)
{
    juce::Rectangle<int> area;
    // The margin is counted in because a child is clipped to its parent's bounds.
    for (const auto& b : boxes)
        area = area.isEmpty() ? b.expanded (ControlButton::margin) : area.getUnion (b.expanded (ControlButton::margin));
    setBounds (area);

    for (size_t i = 0; i < choices.size() && i < boxes.size(); ++i)
        choices[i]->setBox (boxes[i], area.getPosition());
}

int ChoiceRow::selected() const
{
    return (int) std::nearbyint (parameter.convertFrom0to1 (parameter.getValue()));
}

void ChoiceRow::choose (int index)
{
    // Pressing the selected button sends the host no gesture, but onChoose below still runs.
    if (selected() != index)
        attachment.setValueAsCompleteGesture ((float) index);
    if (onChoose != nullptr)
        onChoose (index);
}

std::unique_ptr<juce::AccessibilityHandler> ChoiceRow::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group);
}
