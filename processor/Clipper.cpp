#include "processor/Clipper.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float minimumColour = 0.001f;

    float clampUnit (float v) noexcept
    {
        return v < -1.0f ? -1.0f : std::min (v, 1.0f);
    }

    float softCurve (float u, float c) noexcept
    {
        if (c < minimumColour)
            return clampUnit (u);

        const float k = 3.0f * c + 1.0f;
        return std::tanh (k * u) / k;
    }

    float tapeCurve (float u, float c) noexcept
    {
        float v = u;

        if (c >= minimumColour)
        {
            v = u / (1.0f + 2.0f * c * std::abs (u));
            v = v - 0.06f * c * (v * v);
        }

        return clampUnit (v);
    }

    float asatCurve (float u, float c) noexcept
    {
        float v = u;

        if (c >= minimumColour)
        {
            // Past its peak the cubic falls again and would turn loud peaks over;
            // holding |u| at the peak keeps the curve monotonic and the polarity intact.
            const float peakInput = 1.0f / std::sqrt (0.999f * c);
            const float limited = std::clamp (u, -peakInput, peakInput);
            v = limited - ((limited * limited) * limited) * c * 0.333f;
        }

        return clampUnit (v);
    }

    float limitCurve (float u) noexcept
    {
        constexpr float knee = 0.85f;
        constexpr float range = 1.0f - knee;
        const float a = std::abs (u);

        if (a <= knee)
            return u;

        const float t = (a - knee) / range;
        const float y = knee + range * t / (t + 1.0f);
        return u >= 0.0f ? y : -y;
    }
}

const char* getClipModeLabel (int modeIndex) noexcept
{
    static constexpr const char* labels[numClipModes] { "SOFT", "TAPE", "ASAT", "LIMT", "HARD" };
    return labels[std::clamp (modeIndex, 0, numClipModes - 1)];
}

ClipSettings makeClipSettings (bool enabled, float modeValue, float thresholdDb, float colour) noexcept
{
    ClipSettings settings;
    settings.mode = std::clamp ((int) std::nearbyint (modeValue), 0, numClipModes - 1);
    settings.thresholdGain = powf (10.0f, thresholdDb / 20.0f);

    const float makeUpDb = enabled ? std::clamp (-thresholdDb * 0.083f, 0.0f, 1.5f) : 0.0f;
    settings.makeUpGain = powf (10.0f, makeUpDb / 20.0f);
    settings.colour = colour;
    return settings;
}

float clipShape (const ClipSettings& settings, float x) noexcept
{
    const float t = settings.thresholdGain;
    const float u = x / t;

    switch (settings.mode)
    {
        case (int) ClipMode::tape:  return t * tapeCurve (u, settings.colour);
        case (int) ClipMode::asat:  return t * asatCurve (u, settings.colour);
        case (int) ClipMode::limit: return t * limitCurve (u);
        case (int) ClipMode::hard:  return t * clampUnit (u);
        default:                    return t * softCurve (u, settings.colour);
    }
}

float clipSample (const ClipSettings& settings, float x, float& previous) noexcept
{
    const float linearZone = 0.95f * settings.thresholdGain;

    if (linearZone > std::abs (x) && linearZone > std::abs (previous))
    {
        previous = x;
        return x * settings.makeUpGain;
    }

    const float p = previous;
    previous = x;
    return (clipShape (settings, (x + p) * 0.5f) + clipShape (settings, x)) * 0.5f * settings.makeUpGain;
}

float clipReductionFromPeaks (bool enabled, float peakInSum, float peakOutSum) noexcept
{
    if (! enabled || ! (peakInSum > 0.000001f))
        return 0.0f;

    const float ratio = peakOutSum / peakInSum;
    return ratio < 1.0f ? 20.0f * std::log10 (ratio) : 0.0f;
}
