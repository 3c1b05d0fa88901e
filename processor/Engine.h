#pragma once

#include "processor/Clipper.h"
#include "processor/Delta.h"
#include "processor/Oversampler.h"
#include "processor/Parameters.h"
#include "processor/TruePeakLimiter.h"

#include <array>
#include <vector>

/** The audio path on two streams: the clipper (at the stream's rate or oversampled), the
    true-peak ceiling and the delta, with nothing of a plug-in about it, so that the processor
    and orvel-render run the same one. The constructor and prepare allocate; everything else is
    safe on the audio thread. */
class Engine final
{
public:
    /** A block's settings, read by the caller from its parameters once a block. */
    struct Settings
    {
        ClipSettings clip;
        bool clipperOn = false;
        bool delta = false; // the output is what the clipper and the ceiling took

        /** What the parameters ask for, each read as a plain number by `value (Parameters::Index)`:
            the one mapping the processor and orvel-render share. */
        template <typename Value>
        static Settings from (Value&& value) noexcept
        {
            namespace P = Parameters;
            Settings s;
            s.clipperOn = value (P::clipEnabled) >= 0.5f;
            s.delta = value (P::delta) >= 0.5f;
            s.clip = makeClipSettings (s.clipperOn, value (P::clipMode), value (P::clipThresh), value (P::clipColor));
            return s;
        }
    };

    /** Given each run of output with the input as late as it (what reached the clipper), in
        order; the pointers hold for the call only. */
    struct Sink
    {
        virtual ~Sink() = default;
        virtual void take (const float* left, const float* right, const float* inLeft, const float* inRight,
                           int numSamples) noexcept = 0;
    };

    Engine();

    /** A stream at this rate from its start, with an oversampling (0 to 4 for 1x to 16x) and
        the true-peak ceiling or not. */
    void prepare (double sampleRate, int oversamplingIndex, bool truePeakCeiling);

    /** Another oversampling or ceiling, from the next block: the stages' memory starts afresh
        (cleared, never allocated). */
    void configure (int oversamplingIndex, bool truePeakCeiling) noexcept;

    int oversampling() const noexcept { return oversampler.getFactorIndex(); }
    bool truePeakCeiling() const noexcept { return ceilingOn; }

    /** The delay through the stages in use, in samples. */
    int latency() const noexcept;

    /** The delay for an oversampling, with or without the ceiling, at a rate, in samples. */
    static int latencyFor (int oversamplingIndex, bool truePeakCeiling, double sampleRate) noexcept;

    /** A block through the stages, in place. right may be null: a one-channel block's channel
        is then processed a second time as the second stream, and that stream is given to the
        sink only. Returns the block's gain reduction in dB (0 with the clipper off). */
    float process (float* left, float* right, int numSamples, const Settings& settings, Sink& sink) noexcept;

    // The clipper's memory of each stream (the previous input); carried across blocks.
    float clipStateLeft = 0.0f;
    float clipStateRight = 0.0f;

private:
    static constexpr int hostRateChunk = 256;

    void clipAtHostRate (const Settings& settings, const float* const* ins, float* const* outs, int length) noexcept;
    void clipOversampled (const Settings& settings, const float* const* ins, float* const* outs, int length) noexcept;

    Oversampler oversampler;
    std::array<std::vector<float>, 2> bypassDelay; // the clipper off: the input, delayed by the oversampler's latency
    std::vector<float> oversampledWork;
    TruePeakLimiter limiter;
    bool ceilingOn = false;
    Delta delta;
};
