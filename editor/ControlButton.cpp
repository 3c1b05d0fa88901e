#include "editor/ControlButton.h"

ControlButton::ControlButton (const juce::String& title)
    : juce::Button (title)
{
    setTitle (title);
    setTriggeredOnMouseDown (true);
    setWantsKeyboardFocus (true);
    // A click leaves the keyboard where it was: Space keeps holding the display.
    setMouseClickGrabsKeyboardFocus (false);
}

bool ControlButton::keyPressed (const juce::KeyPress& key)
{
    if (isEnabled() && (key.isKeyCode (juce::KeyPress::spaceKey) || key.isKeyCode (juce::KeyPress::returnKey)))
    {
        triggerClick();
        return true;
    }
    return juce::Button::keyPressed (key);
}

void ControlButton::setBox (juce::Rectangle<int> box, juce::Point<int> parentOrigin)
{
    setBounds (box.expanded (margin) - parentOrigin);
    layoutBox = box;
    layoutOrigin = box.expanded (margin).getPosition();
}

void ControlButton::paintButton (juce::Graphics& g, bool, bool)
{
    auto& look = ControlLook::of (*this);
    g.setOrigin (-layoutOrigin);
    paintControl (g, look, layoutBox);
    if (hasKeyboardFocus (false))
        look.drawFocus (g, layoutBox);
}
