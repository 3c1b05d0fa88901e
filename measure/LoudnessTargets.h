#pragma once

#include <array>

/** Delivery targets: the integrated loudness a platform or a broadcast standard asks for, the
    tolerance it allows around it and the highest true peak it accepts. */
struct LoudnessTarget
{
    const char* name; // as the editor and the reports show it
    const char* key;  // as orvel-render's --target takes it
    double lufs, toleranceLu, maxTruePeakDbtp;

    bool within (double integratedLufs) const noexcept
    {
        return integratedLufs >= lufs - toleranceLu - 1.0e-9 && integratedLufs <= lufs + toleranceLu + 1.0e-9;
    }
};

// In the order of the "Loudness Target" parameter's choices after "Off".
inline constexpr std::array<LoudnessTarget, 4> loudnessTargets { {
    { "Streaming", "streaming", -14.0, 1.0, -1.0 },
    { "Podcast", "podcast", -16.0, 1.0, -1.0 },
    { "EBU R128", "ebu-r128", -23.0, 0.5, -1.0 },
    { "ATSC A/85", "atsc-a85", -24.0, 2.0, -2.0 },
} };
