/*
 * Holds constant colours written as 0xAARRGGBB, where the top byte is opacity: ff covers what lies
 * beneath, and smaller values let it show through. Each is an inline const, so all files that
 * include the header share one object per colour and no source file has to define them.
 */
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
    // Alpha aa is 170 of 255, about 67% opaque; the red below, at 88, is about 53%. Both therefore
    // shift with the colour they are drawn over.
    inline const juce::Colour glitchCyan { 0xaa00ffcc };
    inline const juce::Colour glitchRed  { 0x88ff0033 };

    // orvel-render's marks of faults on a picture's time axis.
    namespace Marks
    {
        inline const juce::Colour click   { 0xff66ccff };
        inline const juce::Colour dropout { 0xffff4d6a };
        inline const juce::Colour flatTop { 0xffffc04d };
    }

    // The controls' bodies, edges, shadows and glosses.
    namespace Controls
    {
        inline const juce::Colour shadow            { 0xff020808 };
        inline const juce::Colour switchOnTop       { 0xff0d3030 };
        inline const juce::Colour switchOnBottom    { 0xff061818 };
        inline const juce::Colour switchOffTop      { 0xff0a1a1a };
        inline const juce::Colour switchOffBottom   { 0xff060e0e };
        inline const juce::Colour switchOffEdge     { 0xff2a4040 };
        inline const juce::Colour switchGloss       { 0x22ffffff };
        inline const juce::Colour lampHighlight     { 0xaaffffff };
        inline const juce::Colour lampOff           { 0xff0a2020 };
        // The on pair runs from dark to lighter and the off pair from lighter to dark, so swapping
        // top and bottom would turn the shading round.
        inline const juce::Colour buttonOnTop       { 0xff061414 };
        inline const juce::Colour buttonOnBottom    { 0xff0c2424 };
        inline const juce::Colour buttonOffTop      { 0xff0e2222 };
        inline const juce::Colour buttonOffBottom   { 0xff060f0f };
        inline const juce::Colour buttonOnShadow    { 0x80010606 };
        inline const juce::Colour buttonOnInnerEdge { 0x66082020 };
        // Same RGB as buttonOnShadow, but 90% opaque instead of 50%.
        inline const juce::Colour buttonShadow      { 0xe6010606 };
        inline const juce::Colour buttonOffHighlight{ 0x99244040 };
        inline const juce::Colour buttonOffEdge     { 0xb21e3838 };
        inline const juce::Colour buttonGloss       { 0x18ffffff };
    }
}
