#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** How the editor's controls are drawn: one place for the look of every switch and button, each
    given the box it fills (its strokes and shadows reach a pixel or two out of it). The editor's
    look-and-feel is one; a control without it draws with the default implementation. */
class ControlLook
{
public:
    virtual ~ControlLook() = default;

    /** The clipper's big switch: a lamp and "ON" / "OFF". */
    virtual void drawStripSwitch (juce::Graphics& g, juce::Rectangle<int> box, bool on);

    /** A button of the clipper strip: its body, edges, gloss or (selected) underline glow, and
        its label with a shadow. */
    virtual void drawStripButton (juce::Graphics& g, juce::Rectangle<int> box, const juce::String& label, bool selected,
                                  juce::Colour labelColour);

    /** The delta's triangle (the typeface has no Greek) over a strip button, capital-sized. */
    virtual void drawDeltaGlyph (juce::Graphics& g, juce::Rectangle<int> box, bool on);

    /** A switch in a corner of the display that shows a value, over its picture: its text in a
        thin frame, bright where the value is not the first. */
    virtual void drawCornerSwitch (juce::Graphics& g, juce::Rectangle<int> box, const juce::String& text, bool on);

    /** An on/off switch in a corner of the display: a lamp before its text, lit and framed in the
        accent while on. */
    virtual void drawCornerToggle (juce::Graphics& g, juce::Rectangle<int> box, const juce::String& text, bool on);

    /** A lamp at the box's left, lit while on, and the text right-aligned after it, as the
        loudness strip writes. */
    virtual void drawLampSwitch (juce::Graphics& g, juce::Rectangle<int> box, const juce::String& text, bool on);

    /** The keyboard focus, around a control's box. */
    virtual void drawFocus (juce::Graphics& g, juce::Rectangle<int> box);

    /** The font of a strip button of this height. */
    static juce::Font stripButtonFont (int height);

    /** The look a component is drawn with: its look-and-feel's, or the default. */
    static ControlLook& of (juce::Component& c);
};
