#pragma once

#include "measure/Detector.h"

#include <vector>

/** Audio clipped before it arrived: runs of three or more consecutive samples held at one value
    at the channel's extreme (its highest, or its lowest), at whatever level that is (a file
    clipped and then turned down shows them below full scale). A run counts where the wave
    turns a corner into it: a sample beside it lies at least `corner` of the run's level below it
    (and 4 steps of 16-bit audio), as where a waveform was cut off. The top of a slow wave that
    rounding happens to hold for a few samples has neighbours within a step or two of it, and
    does not count. */
class FlatTopDetector final : public Detector
{
public:
    static constexpr int shortest = 3;
    static constexpr double corner = 0.002;             // of the run's level: 0.017 dB
    static constexpr double smallestCorner = 4.0 / 32768.0;

    explicit FlatTopDetector (int channels);

    void addPlanar (const float* const* channels, int frames) override;
    void finish() override;

    /** The runs at each channel's final extremes (level: the run's, linear, signed). */
    const FaultEvents& events (int = 0) const noexcept override { return found; }

private:
    struct Side
    {
        float extreme = 0.0f; // the highest (or lowest) so far
        FaultEvents runs;     // the flat runs at it
    };

    struct Channel
    {
        float before = 0.0f;  // the sample before the open run
        bool hasBefore = false;
        float value = 0.0f;
        long long runStart = 0, runLength = 0;
        Side top, bottom;
    };

    // The open run and the extremes while a block streams by.
    struct Run
    {
        float value, top, bottom;
        long long length, start;
    };
    void step (Channel& ch, int channel, Run& r, float x, long long at);
    void keepLastRun (Channel& ch, Run& r, const float* x, int from, int frames) const;
    void judge (Channel& ch, int channel, float after);

    std::vector<Channel> channels;
    long long position = 0;
    FaultEvents found;
};
