/*
 * Places the kit's buttons, paints them and handles their keys and screen-reader actions. setBox
 * stores the box and its grown rectangle's corner in the layout's coordinates; paintButton shifts
 * the canvas by that corner, so that paintControl can draw at the layout's own numbers. Keys and
 * the screen reader's press both go through triggerClick, and so reach the same click handling as
 * the mouse.
 */
#include "editor/ControlButton.h"

namespace
{
    class ReadOnlyText final : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit ReadOnlyText (std::function<juce::String()> t) : text (std::move (t)) {}
        bool isReadOnly() const override { return true; }
        // Runs the callback at every query, so the reader gets the present text; whatever the
        // callback captures must outlive the handler.
        juce::String getCurrentValueAsString() const override { return text(); }
        void setValueAsString (const juce::String&) override {}

    private:
        std::function<juce::String()> text;
    };
}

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
        // triggerClick posts the click as a message, so it runs after this method has returned.
        triggerClick();
        return true;
    }
    return juce::Button::keyPressed (key);
}

std::unique_ptr<juce::AccessibilityHandler> ControlButton::handlerReading (juce::AccessibilityRole role, std::function<juce::String()> value,
                                                                          std::function<void()> showMenu)
{
    auto actions = juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this] { triggerClick(); });
    if (showMenu != nullptr)
        actions.addAction (juce::AccessibilityActionType::showMenu, std::move (showMenu));
    return std::make_unique<juce::AccessibilityHandler> (*this, role, std::move (actions),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<ReadOnlyText> (std::move (value)) });
}

void ControlButton::setBox (juce::Rectangle<int> box, juce::Point<int> parentOrigin)
{
    // With box (10, 20, 40, 16) and parentOrigin (4, 5) the bounds become (3, 12, 46, 22), while
    // layoutOrigin stays (7, 17).
    setBounds (box.expanded (margin) - parentOrigin);
    layoutBox = box;
    layoutOrigin = box.expanded (margin).getPosition();
}

void ControlButton::paintButton (juce::Graphics& g, bool, bool)
{
    auto& look = ControlLook::of (*this);
    // For setBox's example this shifts by (-7, -17): the box's corner lands at local (3, 3), where
    // box() has it.
    g.setOrigin (-layoutOrigin);
    paintControl (g, look, layoutBox);
    if (hasKeyboardFocus (false))
        look.drawFocus (g, layoutBox);
}
