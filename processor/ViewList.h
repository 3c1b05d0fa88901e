#pragma once

#include <array>

/** The views the display's place shows, one at a time, in the order of the "View" parameter's
    choices: the name its switch reads on the other views, and its title (the parameter's
    choice, and what a screen reader calls the switch). */
namespace Views
{
    enum Index
    {
        waveform,
        loudnessGraph,
        stereoField,
        spectrum,
        count
    };

    struct Name
    {
        const char* shortName;
        const char* title;
    };

    inline constexpr std::array<Name, count> names { {
        { "WAVE", "Waveform" },
        { "LUFS", "Loudness graph" },
        { "FIELD", "Stereo field" },
        { "FREQ", "Spectrum" },
    } };
}
