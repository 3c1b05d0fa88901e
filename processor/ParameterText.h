#pragma once

#include <juce_core/juce_core.h>

// How the parameters read as text, for hosts (generic editors, automation lanes, typed-in
// values) and for the editor's knobs alike, and how typed text reads back as a value.
namespace ParameterText
{
    /** A level in dB with one decimal and its sign: "+0.0 dB", "-3.0 dB". */
    juce::String decibels (float db);

    /** A time span given in milliseconds: "250 ms", "57.5 ms" below 100 ms, "2.5 s" from 1 s. */
    juce::String milliseconds (float ms);

    /** An amount from 0 to 1 in whole percent: "40%". */
    juce::String percent (float amount);

    /** The clip switch: "On" or "Off". */
    juce::String onOff (bool on);

    /** The clipper curve's label, "SOFT" to "HARD". */
    juce::String clipMode (int index);

    /** The oversampling factors, index 0 to 4: "1x", "2x", "4x", "8x", "16x". */
    juce::StringArray oversamplingChoices();

    /** The synced page's lengths, a MusicalLength index each: "1/4 beat" to "8 bars". */
    juce::StringArray musicalLengthChoices();

    /** "Off" and the delivery targets' names. */
    juce::StringArray loudnessTargetChoices();

    /** The loudness graph's spans: the newest 1, 5, 15 or 60 minutes, or all since the reset. */
    juce::StringArray loudnessSpanChoices();
    /** A span choice in 100 ms steps; 0 for "All". */
    long long loudnessSpanSteps (int choice);

    /** The loudness scale: the full LUFS scale, EBU +9 (-9 to +9 LU around the target) or EBU
        +18 (-18 to +9 LU). */
    juce::StringArray loudnessScaleChoices();
    /** Readings in LUFS, or in LU relative to the target. */
    juce::StringArray loudnessUnitsChoices();

    /** The waveform display's lanes, a ScopeScale::Lanes index each. */
    juce::StringArray scopeLanesChoices();
    juce::StringArray viewChoices(); // the views' titles, in the list's order

    /** The trigger's level, a sample value from full scale down to full scale up: "+0.250",
        "0.000", "-0.500". */
    juce::String sampleLevel (float value);
    float parseSampleLevel (const juce::String& text);

    /** The vertical zoom: "1.0x" to "16.0x". */
    juce::String zoom (float factor);
    /** "4", "4x", "x4": the factor. */
    float parseZoom (const juce::String& text);

    /** "-6", "-6 dB", "-6dB": the number. */
    float parseDecibels (const juce::String& text);

    /** "250", "250 ms", "2.5 s", "2.5s": milliseconds (a bare number is taken as milliseconds). */
    float parseMilliseconds (const juce::String& text);

    /** "40", "40 %", "40%": the amount from 0 to 1 (a bare number is taken as percent). */
    float parsePercent (const juce::String& text);

    /** "on", "off", "true", "false", "yes", "no", or a number (on from 0.5). */
    bool parseOnOff (const juce::String& text);

    /** A curve's label in any case ("hard", "LIMT", also "limit"), or its index 0 to 4. */
    int parseClipMode (const juce::String& text);
}
