#pragma once

#include <juce_graphics/juce_graphics.h>

// The named colours every editor component draws with.
namespace Palette
{
    inline const juce::Colour windowFill { 0xff070f0e };
    inline const juce::Colour background { 0xff030a0a };
    inline const juce::Colour accent     { 0xff00ffb2 };
    inline const juce::Colour border     { 0xff1a3535 };
    inline const juce::Colour textDim    { 0xff7ab8a8 };
    inline const juce::Colour textBright { 0xffc8ffe8 };
    inline const juce::Colour glitchCyan { 0xaa00ffcc };
    inline const juce::Colour glitchRed  { 0x88ff0033 };
}
