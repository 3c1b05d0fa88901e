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

    // Coloured by the spectrum: the low band (under 200 Hz) red, the middle green, the high
    // (over 2 kHz) blue, as DJ software draws it.
    inline const juce::Colour lowBand  { 0xffff2a1a };
    inline const juce::Colour midBand  { 0xff2aff3a };
    inline const juce::Colour highBand { 0xff2a6aff };
    inline const juce::Colour silentBand { 0xff6a7a7a };

    /** A column's colour from its energies in the three bands: their colours' mean, each weighed
        by its band's share of the energy, then brightened until its strongest component is full. */
    inline juce::Colour spectrumColour (const float* bands)
    {
        // The middle is the rest of a column's energy: below zero only by rounding.
        const float energy[3] { juce::jmax (0.0f, bands[0]), juce::jmax (0.0f, bands[1]), juce::jmax (0.0f, bands[2]) };
        const float sum = energy[0] + energy[1] + energy[2];
        if (! (sum > 1.0e-12f) || ! std::isfinite (sum))
            return silentBand;
        float rgb[3] {};
        for (int b = 0; b < 3; ++b)
        {
            const auto c = b == 0 ? lowBand : b == 1 ? midBand : highBand;
            const float w = energy[b] / sum;
            rgb[0] += w * (float) c.getRed();
            rgb[1] += w * (float) c.getGreen();
            rgb[2] += w * (float) c.getBlue();
        }
        const float top = juce::jmax (rgb[0], rgb[1], rgb[2], 1.0f);
        const auto channel = [top] (float v) { return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v * 255.0f / top)); };
        return juce::Colour (channel (rgb[0]), channel (rgb[1]), channel (rgb[2]));
    }
}
