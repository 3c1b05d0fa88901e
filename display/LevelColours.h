#pragma once

#include <juce_graphics/juce_graphics.h>

/** The colours of the waveform page: each channel's band in its base colour, turning towards
    orange as its held peak passes 0.82 and towards red beyond full scale. */
namespace LevelColours
{
    inline const juce::Colour leftBase  { 0xff0099ff };
    inline const juce::Colour rightBase { 0xff00ffff };
    inline const juce::Colour warm      { 0xffff8020 };
    inline const juce::Colour hot       { 0xffff1010 };

    /** Held peaks above this colour a band and draw its line segment by segment. */
    constexpr float warmFrom = 0.82f;

    /** The band colour for a held peak v: the base colour up to 0.82, then towards orange at
        1.0 and towards red at 2.5. */
    inline juce::Colour levelColour (juce::Colour base, float v)
    {
        if (v <= warmFrom)
            return base;

        if (v <= 1.0f)
            return base.interpolatedWith (warm, (v - warmFrom) / (1.0f - warmFrom));

        return warm.interpolatedWith (hot, juce::jlimit (0.0f, 1.0f, (v - 1.0f) / 1.5f));
    }
}
