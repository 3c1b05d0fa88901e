#pragma once

#include "measure/FaultEvents.h"

#include <vector>

/** Dropouts: a channel falling to digital silence, or holding one sample value, for 1 to 200 ms
    inside sound, where a buffer was lost or a stream stalled. Inside sound and not at a fade:
    the 10 ms either side of the gap are each at least -50 dBFS (RMS) and no more than 10 dB
    under the 100 ms around them on that side, so a fade to silence, a gate closing on quiet, or
    the silence between phrases or takes are not dropouts: a dropout cuts sound off where it is. */
class DropoutDetector final
{
public:
    static constexpr double shortestSeconds = 0.001, longestSeconds = 0.200;
    static constexpr double edgeSeconds = 0.010, surroundSeconds = 0.100;
    static constexpr double soundDbfs = -50.0, fadeDb = 10.0;
    enum Kind { silence = 0, held = 1 };

    DropoutDetector (int channels, double sampleRate);

    void add (const float* interleaved, int frames);
    void finish();

    const FaultEvents& events() const noexcept { return found; }

private:
    struct Channel
    {
        std::vector<double> squares; // the last 100 ms of squares, a ring
        int ring = 0;
        double edgeSum = 0.0, surroundSum = 0.0; // of the last 10 ms and 100 ms
        long long runStart = 0, runLength = 0;
        float runValue = 0.0f;
        double edgeBefore = 0.0, surroundBefore = 0.0; // at the open run's start
        // A gap waiting for the 100 ms after it.
        bool pending = false;
        FaultEvent gap;
        long long afterSeen = 0;
        double edgeAfter = 0.0, surroundAfter = 0.0;
    };

    bool sounding (double edge, double surround) const noexcept;
    void endRun (Channel& ch, int channel);

    std::vector<Channel> channels;
    long long shortest, longest;
    int edge, surround;
    double soundLevel, fadeRatio; // mean squares
    long long position = 0;
    FaultEvents found;
};
