#pragma once

#include "editor/ControlLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** What every control of the editor is built on: a framework button, so that the keyboard
    focus, the accessibility layer's press and the host's gestures come with it. It acts on the
    press, as the editor's controls always have, and takes Space as well as Return. A control
    draws into its box; its bounds reach a few pixels further for its strokes and shadows, and
    only its box takes clicks. */
class ControlButton : public juce::Button
{
public:
    static constexpr int margin = 3;

    explicit ControlButton (const juce::String& title);

    /** Placed so that it draws into `box`, given in the coordinates of the component that lays
        it out: its parent, or an ancestor whose top-left lies at parentOrigin in them. */
    void setBox (juce::Rectangle<int> box, juce::Point<int> parentOrigin = {});

    /** Where it draws, in its own coordinates. */
    juce::Rectangle<int> box() const { return getLocalBounds().reduced (margin); }

    bool hitTest (int x, int y) override { return box().contains (x, y); }
    bool keyPressed (const juce::KeyPress& key) override;

protected:
    /** What a screen reader finds for a control that is more than on or off: its role, the
        text it reads as the value, a press that clicks it, and (for a menu) the action that
        shows the menu. */
    std::unique_ptr<juce::AccessibilityHandler> handlerReading (juce::AccessibilityRole role, std::function<juce::String()> value,
                                                                std::function<void()> showMenu = nullptr);

    /** Draws into `box`, in the coordinates of the component that laid it out: the same shape at
        the same numbers draws the same pixels wherever the control sits. */
    virtual void paintControl (juce::Graphics& g, ControlLook& look, juce::Rectangle<int> box) = 0;

private:
    void paintButton (juce::Graphics& g, bool, bool) final;

    juce::Rectangle<int> layoutBox;
    juce::Point<int> layoutOrigin;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlButton)
};
