#pragma once

#include <cmath>
#include <cstdint>

/** The GUI benchmark's loud, varied programme: a tone whose level swells between about -10 dBFS
    and past full scale over a few seconds and whose pitch glides, drum-like bursts four times a
    second, a little noise, and a right channel of its own (other pitch, other swell). */
struct LoudProgramme
{
    double rate = 48000.0;
    float gain = 1.0f;
    long long position = 0;
    std::uint32_t noise = 12345;

    void next (float& left, float& right) noexcept
    {
        const double t = (double) position++ / rate;
        noise = noise * 1664525u + 1013904223u;
        const double n = ((double) (noise >> 8) / 8388608.0 - 1.0) * 0.05;
        const double beat = std::fmod (t, 0.25);
        const double burst = std::exp (-beat * 30.0) * std::sin (2.0 * M_PI * 60.0 * beat);
        const double swellL = 0.55 + 0.5 * std::sin (2.0 * M_PI * 0.23 * t);
        const double swellR = 0.5 + 0.45 * std::sin (2.0 * M_PI * 0.17 * t + 1.0);
        const double toneL = std::sin (2.0 * M_PI * (220.0 * t + 40.0 * std::sin (0.5 * t)));
        const double toneR = std::sin (2.0 * M_PI * (331.0 * t + 25.0 * std::sin (0.3 * t)));
        left = gain * (float) (swellL * toneL * 0.8 + 0.45 * burst + n);
        right = gain * (float) (swellR * toneR * 0.8 + 0.35 * burst - n);
    }
};
