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

    /** An area to repaint, taking in the switch whole where it cuts through it: the renderer
        shades a glyph's edge differently where a clip cuts it, so a switch drawn over a
        picture is repainted whole or not at all. */
    inline juce::Rectangle<int> coveringWhole (juce::Rectangle<int> area, juce::Rectangle<int> box)
    {
        return area.intersects (box) ? area.getUnion (box.expanded (1)) : area;
    }

    /** An active switch (one that is on) writes its text bright. */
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
}
