#pragma once

#include <cmath>

/** The waveform display's lanes and vertical scale: what the scope parameters mean, shared by
    the processor (their ranges), the display, its painter and orvel-render. */
namespace ScopeScale
{
    /** The lanes: both channels overlaid in one (as the display always drew them), left and
        right in a lane each, or mid ((L + R) / 2) and side ((L - R) / 2) in a lane each. */
    enum class Lanes
    {
        overlay = 0,
        leftRight = 1,
        midSide = 2
    };
    constexpr int numLanes = 3;

    constexpr float minZoom = 1.0f;
    constexpr float maxZoom = 16.0f;
    constexpr float headroomDb = 6.0f;

    /** Full scale spans 92 % of a lane's height at x1 with no headroom. */
    constexpr float laneScale = 0.46f;

    /** The amplitude at a lane's outer scale line (0.46 of its height from its centre): 1 at x1,
        less zoomed in, about 2 with the headroom. Larger samples are drawn there. */
    inline float outerAmplitude (float zoom, bool headroom) noexcept
    {
        const float z = zoom >= minZoom ? (zoom <= maxZoom ? zoom : maxZoom) : minZoom;
        return (headroom ? std::pow (10.0f, headroomDb / 20.0f) : 1.0f) / z;
    }

    /** Whether the scale is the display's first: x1, no headroom, one lane (its plain grid). */
    inline bool isPlain (float zoom, bool headroom, Lanes lanes) noexcept
    {
        return ! (zoom > minZoom) && ! headroom && lanes == Lanes::overlay;
    }
}
