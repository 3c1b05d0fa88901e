#pragma once

#include "display/IcelandTypeface.h"
#include "display/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A switch drawn in a corner of the display over its picture: its text, dim, in a thin frame. */
namespace CornerSwitch
{
    constexpr float textHeight = 11.0f;
    constexpr int height = 15;

    inline int widthFor (const juce::String& text)
    {
        return (int) std::ceil (juce::GlyphArrangement::getStringWidth (makeIcelandFont (textHeight), text)) + 10;
    }

    /** An on/off switch's lamp, left of its text, and the room it takes. */
    constexpr int lampSize = 5;
    constexpr int lampRoom = lampSize + 4;

    inline int toggleWidthFor (const juce::String& text) { return widthFor (text) + lampRoom; }

    /** An area to repaint, taking in the switch whole where it cuts through it: the renderer
        shades a glyph's edge differently where a clip cuts it, so a switch drawn over a
        picture is repainted whole or not at all. */
    inline juce::Rectangle<int> coveringWhole (juce::Rectangle<int> area, juce::Rectangle<int> box)
    {
        return area.intersects (box) ? area.getUnion (box.expanded (1)) : area;
    }

    /** A switch that shows a value writes its text bright where the value is not the first. */
    inline void paint (juce::Graphics& g, juce::Rectangle<int> box, const juce::String& text, bool active = false)
    {
        g.setColour (Palette::background.withAlpha (0.85f));
        g.fillRect (box);
        g.setColour (Palette::border);
        g.drawRect (box);
        g.setFont (makeIcelandFont (textHeight));
        g.setColour (active ? Palette::textBright : Palette::textDim);
        g.drawText (text, box, juce::Justification::centred, false);
    }

    /** An on/off switch: a lamp, lit and framed in the accent while on; hollow, the frame and
        text dim, while off. Unlike a value's switch, its state does not hang on the text. */
    inline void paintToggle (juce::Graphics& g, juce::Rectangle<int> box, const juce::String& text, bool on)
    {
        g.setColour (Palette::background.withAlpha (0.85f));
        g.fillRect (box);
        if (on)
        {
            g.setColour (Palette::accent.withAlpha (0.16f));
            g.fillRect (box);
        }
        g.setColour (on ? Palette::accent : Palette::border);
        g.drawRect (box);

        const auto lamp = juce::Rectangle<float> ((float) box.getX() + 5.0f, (float) box.getCentreY() - 0.5f * lampSize,
                                                  (float) lampSize, (float) lampSize);
        g.setColour (on ? Palette::accent : Palette::textDim);
        if (on)
            g.fillRect (lamp);
        else
            g.drawRect (lamp, 1.0f);

        g.setFont (makeIcelandFont (textHeight));
        g.setColour (on ? Palette::textBright : Palette::textDim);
        g.drawText (text, box.withTrimmedLeft (lampRoom), juce::Justification::centred, false);
    }
}
