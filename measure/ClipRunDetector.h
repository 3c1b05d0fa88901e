#pragma once

#include "measure/Detector.h"

#include <vector>

/** Clips: runs of consecutive samples at or above `level` of full scale on one channel (the
    clip lamp's rule), an infinite sample among them; a sample that is not a number ends a run.
    Each run is an event (its start, channel and length in samples); every clipped sample is
    counted per channel. */
class ClipRunDetector final : public Detector
{
public:
    static constexpr float level = 0.999f;

    explicit ClipRunDetector (int channels);

    void addPlanar (const float* const* channels, int frames) override;
    void finish() override;
    const FaultEvents& events (int = 0) const noexcept override { return found; }

    long long clippedSamples (int channel) const { return clipped[(size_t) channel]; }

private:
    void track (int channel, long long at, bool isClipped);
    void close (int channel, long long end);
    void list();

    std::vector<long long> runStart, clipped; // runStart -1: not in a run
    std::vector<FaultEvent> ended;            // the block's runs, listed by where they end, then by channel
    long long position = 0;
    FaultEvents found { true }; // the first runs to end, as the reports have always listed them
};
