/*
 * Turns parameter values into the text hosts and the editor show, and typed text back into values.
 * The functions keep no state, and the parameter table in Parameters.cpp plugs them in as format
 * and parse pairs or as suppliers of choice names. The parsers read the number at the start of the
 * text and ignore what follows, so a unit only matters where the code tests for it. A choice's
 * position in its list is the parameter's value and goes into saved states, so reordering a list
 * changes what old sessions mean.
 */
#include "processor/ParameterText.h"

#include "processor/ViewList.h"

#include <cmath>

#include "measure/LoudnessTargets.h"

#include "processor/Clipper.h"

namespace ParameterText
{
    juce::String decibels (float db)
    {
        // A negative number brings its own minus sign, so only the plus has to be added.
        return (db >= 0.0f ? "+" : "") + juce::String ((double) db, 1) + " dB";
    }

    juce::String milliseconds (float ms)
    {
        if (ms >= 1000.0f)
            return juce::String ((double) (ms / 1000.0f), 1) + " s";

        if (ms < 100.0f)
            return juce::String ((double) ms, 1) + " ms";

        return juce::String ((int) ms) + " ms";
    }

    juce::String percent (float amount)
    {
        // Rounded: the amount moves in steps of 0.01, and 0.4 stored as 0.39999998 is 40 %.
        return juce::String (juce::roundToInt (amount * 100.0f)) + "%";
    }

    juce::String onOff (bool on)
    {
        return on ? "On" : "Off";
    }

    juce::String clipMode (int index)
    {
        return getClipModeLabel (index);
    }

    float parseDecibels (const juce::String& text)
    {
        return text.trim().getFloatValue();
    }

    float parseMilliseconds (const juce::String& text)
    {
        const auto t = text.trim().toLowerCase();
        const float number = t.getFloatValue();
        // "ms" ends in "s" too: without the second test "250 ms" would read as 250 seconds, 250000
        // ms.
        const bool seconds = t.endsWith ("s") && ! t.endsWith ("ms");
        return seconds ? number * 1000.0f : number;
    }

    float parsePercent (const juce::String& text)
    {
        return text.trim().getFloatValue() / 100.0f;
    }

    bool parseOnOff (const juce::String& text)
    {
        const auto t = text.trim().toLowerCase();

        if (t == "on" || t == "true" || t == "yes")
            return true;

        if (t == "off" || t == "false" || t == "no")
            return false;

        // Text without a number reads as 0, hence off.
        return t.getFloatValue() >= 0.5f;
    }

    int parseClipMode (const juce::String& text)
    {
        const auto t = text.trim().toUpperCase();

        for (int i = 0; i < numClipModes; ++i)
            if (t == getClipModeLabel (i))
                return i;

        if (t == "LIMIT")
            return (int) ClipMode::limit;

        // An index beyond the last curve is limited to it, and an unknown word reads as 0, the
        // first curve.
        return juce::jlimit (0, numClipModes - 1, t.getIntValue());
    }
}

juce::StringArray ParameterText::oversamplingChoices()
{
    return { "1x", "2x", "4x", "8x", "16x" };
}

juce::StringArray ParameterText::musicalLengthChoices()
{
    // Same order as MusicalLength::Index: "1 bar" is entry 4, oneBar.
    return { "1/4 beat", "1/2 beat", "1 beat", "2 beats", "1 bar", "2 bars", "4 bars", "8 bars" };
}

juce::StringArray ParameterText::loudnessTargetChoices()
{
    // "Off" takes index 0, so target i of loudnessTargets is choice i + 1.
    juce::StringArray choices { "Off" };
    for (const auto& t : loudnessTargets)
        choices.add (t.name);
    return choices;
}

juce::StringArray ParameterText::loudnessSpanChoices()
{
    return { "1 min", "5 min", "15 min", "60 min", "All" };
}

juce::StringArray ParameterText::loudnessScaleChoices()
{
    return { "LUFS", "EBU +9", "EBU +18" };
}

juce::StringArray ParameterText::loudnessUnitsChoices()
{
    return { "LUFS", "LU" };
}

juce::StringArray ParameterText::viewChoices()
{
    juce::StringArray titles;
    for (const auto& view : Views::names)
        titles.add (view.title);
    return titles;
}

juce::StringArray ParameterText::scopeLanesChoices()
{
    return { "Overlay", "Left/Right", "Mid/Side" };
}

juce::String ParameterText::sampleLevel (float value)
{
    // The magnitude is rounded before the sign is chosen, so -0.0004 reads "0.000" and not
    // "-0.000".
    const auto text = juce::String (std::abs ((double) value), 3);
    if (text == "0.000")
        return text;
    return (value < 0.0f ? "-" : "+") + text;
}

float ParameterText::parseSampleLevel (const juce::String& text)
{
    return text.trim().getFloatValue();
}

juce::String ParameterText::zoom (float factor)
{
    return juce::String ((double) factor, 1) + "x";
}

float ParameterText::parseZoom (const juce::String& text)
{
    // "x4" as well as "4x": the number wherever it stands.
    return text.trim().trimCharactersAtStart ("xX").getFloatValue();
}

long long ParameterText::loudnessSpanSteps (int choice)
{
    // In the order of loudnessSpanChoices; a minute is 600 steps of 100 ms, so choice 1 gives
    // 3000.
    constexpr long long minutes[] { 1, 5, 15, 60 };
    return choice >= 0 && choice < 4 ? minutes[choice] * 600 : 0;
}
