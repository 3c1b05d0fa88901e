#pragma once

#include <array>
#include <vector>

/** Up- and down-sampling by 2, 4, 8 or 16 around the clipper, for two channels: a cascade of
    linear-phase half-band FIR stages (Kaiser-windowed sinc, the first stage the sharpest),
    working on chunks of at most maxChunk samples at the host's rate.

    Everything is allocated at construction: choosing a factor and resetting only clear what
    is there, so both may run on the audio thread. The round trip delays the signal by a whole
    number of samples at the host's rate (getLatencySamples): where the stages' own delays add
    up to a fraction, the oversampled stream is delayed by the rest. */
class Oversampler
{
public:
    static constexpr int numFactors = 5; // 1x, 2x, 4x, 8x, 16x
    static constexpr int maxStages = numFactors - 1;
    static constexpr int maxFactor = 1 << maxStages;
    static constexpr int maxChunk = 64;
    static constexpr int numChannels = 2;

    Oversampler();

    /** 0 to 4 for 1x to 16x (limited to that range); clears every filter's memory. */
    void setFactorIndex (int index) noexcept;
    int getFactorIndex() const noexcept { return factorIndex; }
    int getFactor() const noexcept { return 1 << factorIndex; }

    /** The round trip's delay in samples at the host's rate; 0 at 1x. */
    int getLatencySamples() const noexcept { return latency; }
    static int latencyFor (int factorIndex) noexcept;

    /** Clears every filter's memory. */
    void reset() noexcept;

    /** numSamples (at most maxChunk) samples of a channel at the host's rate, up-sampled to
        numSamples × factor samples; valid until the channel's next upsample. */
    const float* upsample (int channel, const float* input, int numSamples) noexcept;

    /** numSamples × factor oversampled samples of a channel, down to numSamples samples at the
        host's rate (numSamples at most maxChunk). input may be what upsample returned; output
        may not overlap it. */
    void downsample (int channel, const float* input, float* output, int numSamples) noexcept;

private:
    struct Channel
    {
        // Per stage: the input history of the up-sampler, and the two phases of the down-sampler's.
        std::array<std::vector<float>, maxStages> upHistory, downEven, downOdd;
        std::vector<float> padHistory;
        std::vector<float> work[2]; // ping-pong buffers at up to the highest rate
        std::vector<float> sums;
    };

    std::array<Channel, numChannels> channels;
    int factorIndex = 0;
    int latency = 0; // at the host's rate, for the factor
    int pad = 0;     // the extra delay at the highest rate that makes the latency whole
};
