#pragma once

#include "measure/Detector.h"

#include <vector>

/** Dropouts: a channel falling to digital silence, or holding one sample value, for 1 to 200 ms
    inside sound, where a buffer was lost or a stream stalled. Inside sound and not at a fade:
    the 10 ms either side of the gap are each at least -50 dBFS (RMS) and no more than 10 dB
    under the 100 ms around them on that side, so a fade to silence, a gate closing on quiet, or
    the silence between phrases or takes are not dropouts: a dropout cuts sound off where it is.
    The levels either side are read in whole milliseconds (the millisecond a gap starts in, and
    the ones before it; the ones after the millisecond it ends in). A value held at the highest
    or lowest the channel has reached is a flat top (clipped), not a dropout. */
class DropoutDetector final : public Detector
{
public:
    static constexpr double shortestSeconds = 0.001, longestSeconds = 0.200;
    static constexpr int edgeMs = 10, surroundMs = 100;
    static constexpr double soundDbfs = -50.0, fadeDb = 10.0;
    // After the gap the music may take longer to regain its level (the gap ate a note's attack):
    // a fade in still rises by more.
    static constexpr double riseDb = 20.0;
    enum Kind { silence = 0, held = 1 };

    DropoutDetector (int channels, double sampleRate);

    void addPlanar (const float* const* channels, int frames) override;
    void finish() override;

    const FaultEvents& events (int = 0) const noexcept override { return found; }

private:
    struct Channel
    {
        double bins[surroundMs] {};  // the last 100 whole milliseconds' sums of squares, a ring
        int bin = 0;                 // the ring's next place
        double current = 0.0;        // the millisecond under way
        double edgeSum = 0.0, surroundSum = 0.0; // of the last 10 and 100 whole milliseconds
        long long runStart = 0, runLength = 0;
        float runValue = 0.0f;
        float top = 0.0f, bottom = 0.0f; // the highest and lowest sample so far
        double edgeBefore = 0.0, surroundBefore = 0.0; // sums of squares before the open run
        double startSum = 0.0;       // the millisecond's sum when the open run started
        bool settled = false;        // edgeBefore and surroundBefore taken for the open run
        // A gap waiting for the 100 ms after it.
        bool pending = false;
        FaultEvent gap;
        int binsAfter = -1;          // whole milliseconds after it so far (-1: the one it ends in)
        double edgeAfter = 0.0, surroundAfter = 0.0;
    };

    // The open run while a millisecond streams by.
    struct Run
    {
        double sum, startSum;
        long long length, start;
        float value;
        bool settled;
        float top, bottom;
    };
    void addSpan (Channel& ch, int channel, const float* x, int span, long long first);
    bool quietSpan (Run& r, const float* x, int span, long long first) const;
    void step (Channel& ch, int channel, Run& r, float sample, long long at);
    bool sounding (double edgeMean, double surroundMean, double ratio) const noexcept;
    void endRun (Channel& ch, int channel);
    void endBin (Channel& ch);

    std::vector<Channel> channels;
    long long shortest, longest;
    int binLength;
    int inBin = 0;
    double soundLevel, fadeRatio, riseRatio; // mean squares
    long long position = 0;
    FaultEvents found;
};
