#pragma once

#include "measure/SpectrumAnalyser.h"

#include <juce_core/juce_core.h>

#include <array>

/** The spectrum view's settings, each a choice parameter: what each choice reads and what it
    sets the analyser to, in the parameters' order. */
namespace SpectrumChoices
{
    inline constexpr std::array<int, 7> orders { 10, 11, 12, 13, 14, 15, 16 }; // 1,024 to 65,536 points
    inline constexpr int defaultResolution = 3;                                 // 8,192

    inline constexpr std::array<const char*, 3> windowNames { "Hann", "Blackman-Harris", "Flat top" };

    struct Averaging { const char* name; double seconds; bool sinceReset; };
    inline constexpr std::array<Averaging, 6> averagings { { { "Off", 0.0, false }, { "0.3 s", 0.3, false }, { "1 s", 1.0, false },
                                                            { "3 s", 3.0, false }, { "10 s", 10.0, false }, { "Infinite", 0.0, true } } };
    inline constexpr int defaultAveraging = 2;

    // The highest's fall in dB a second; "Off" draws no highest, "Held" never falls.
    struct Hold { const char* name; double fallDbPerSecond; bool shown; };
    inline constexpr std::array<Hold, 4> holds { { { "Off", 0.0, false }, { "3 dB/s", 3.0, true }, { "12 dB/s", 12.0, true },
                                                  { "Held", 0.0, true } } };
    inline constexpr int defaultHold = 2;

    struct Slope { const char* name; double dbPerOctave; };
    inline constexpr std::array<Slope, 3> slopes { { { "0 dB/oct", 0.0 }, { "3 dB/oct", 3.0 }, { "4.5 dB/oct", 4.5 } } };

    struct Smoothing { const char* name; int fraction; };
    inline constexpr std::array<Smoothing, 5> smoothings { { { "None", 0 }, { "1/24 oct", 24 }, { "1/12 oct", 12 },
                                                            { "1/6 oct", 6 }, { "1/3 oct", 3 } } };

    // The channels analysed: their sum ((L + R) / 2, one curve), left and right, or mid and side.
    inline constexpr std::array<const char*, 3> channelNames { "Sum", "L/R", "M/S" };

    // What is drawn: the transform's bins as a curve, a real-time analyser's bands as bars, or the
    // bins over time as a spectrogram sweeping across a page of the waveform's window.
    inline constexpr std::array<const char*, 4> displayNames { "Curve", "1/1 octave", "1/3 octave", "Spectrogram" };

    template <size_t N, typename T>
    juce::StringArray namesOf (const std::array<T, N>& list)
    {
        juce::StringArray names;
        for (const auto& item : list)
        {
            if constexpr (std::is_same_v<T, const char*>)
                names.add (item);
            else if constexpr (std::is_same_v<T, int>)
                names.add (juce::String (1 << item));
            else
                names.add (item.name);
        }
        return names;
    }

    /** The analyser's settings for the parameters' indices. */
    inline SpectrumAnalyser::Settings settingsFor (int resolution, int window, int averaging, int hold, int slope, int smoothing)
    {
        SpectrumAnalyser::Settings s;
        s.order = orders[(size_t) juce::jlimit (0, (int) orders.size() - 1, resolution)];
        s.window = (Spectrum::Window) juce::jlimit (0, (int) windowNames.size() - 1, window);
        const auto& a = averagings[(size_t) juce::jlimit (0, (int) averagings.size() - 1, averaging)];
        s.averageSeconds = a.seconds;
        s.sinceReset = a.sinceReset;
        s.holdFallDbPerSecond = holds[(size_t) juce::jlimit (0, (int) holds.size() - 1, hold)].fallDbPerSecond;
        s.slopeDbPerOctave = slopes[(size_t) juce::jlimit (0, (int) slopes.size() - 1, slope)].dbPerOctave;
        s.smoothing = smoothings[(size_t) juce::jlimit (0, (int) smoothings.size() - 1, smoothing)].fraction;
        return s;
    }
}
