#include "processor/Engine.h"

#include <algorithm>
#include <cstring>

Engine::Engine()
{
    const int largestLatency = Oversampler::latencyFor (Oversampler::maxStages);
    for (auto& d : bypassDelay)
        d.assign ((size_t) (largestLatency + Oversampler::maxChunk), 0.0f);
    oversampledWork.assign ((size_t) (Oversampler::maxChunk * Oversampler::maxFactor), 0.0f);
}

void Engine::prepare (double sampleRate, int oversamplingIndex, bool truePeakCeiling)
{
    clipStateLeft = 0.0f;
    clipStateRight = 0.0f;
    limiter.prepare (sampleRate);
    configure (oversamplingIndex, truePeakCeiling);
}

void Engine::configure (int oversamplingIndex, bool truePeakCeiling) noexcept
{
    oversampler.setFactorIndex (oversamplingIndex);
    for (auto& d : bypassDelay)
        std::fill (d.begin(), d.end(), 0.0f);

    ceilingOn = truePeakCeiling;
    limiter.reset();
    delta.reset();
}

int Engine::latency() const noexcept
{
    return oversampler.getLatencySamples() + (ceilingOn ? limiter.getLatencySamples() : 0);
}

int Engine::latencyFor (int oversamplingIndex, bool truePeakCeiling, double sampleRate) noexcept
{
    return Oversampler::latencyFor (oversamplingIndex) + (truePeakCeiling ? TruePeakLimiter::latencyFor (sampleRate) : 0);
}

float Engine::process (float* left, float* right, int numSamples, const Settings& settings, Sink& sink) noexcept
{
    const bool oversampled = oversampler.getFactorIndex() > 0;

    // With nothing to do, the block passes untouched and is not copied.
    if (! settings.clipperOn && ! oversampled && ! ceilingOn && ! settings.delta && right != nullptr)
    {
        sink.take (left, right, left, right, numSamples);
        return clipReductionFromPeaks (false, 0.0f, 0.0f);
    }

    const int lag = latency();
    float peakInSum = 0.0f;
    float peakOutSum = 0.0f;

    // In chunks on the stack: the stages read the raw inputs while the block is written in
    // place, and a one-channel block's second stream has nowhere else to go.
    const int chunkSize = oversampled ? Oversampler::maxChunk : hostRateChunk;
    float inL[hostRateChunk], inR[hostRateChunk], secondPass[hostRateChunk];
    static_assert (Oversampler::maxChunk <= hostRateChunk, "an oversampled chunk fits the stack buffers");

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int length = std::min (chunkSize, numSamples - start);
        float* const outs[2] { left + start, right != nullptr ? right + start : secondPass };

        std::copy (outs[0], outs[0] + length, inL);
        if (right != nullptr)
            std::copy (outs[1], outs[1] + length, inR);

        // A one-channel block clips its channel-0 input a second time for the second stream.
        const float* const ins[2] { inL, right != nullptr ? inR : inL };

        if (oversampled)
            clipOversampled (settings, ins, outs, length);
        else
            clipAtHostRate (settings, ins, outs, length);

        if (ceilingOn)
            limiter.process (outs[0], outs[1], length, clipCeiling (settings.clip), settings.clipperOn);

        if (settings.clipperOn)
        {
            peakInSum = maxMagnitudeSum (ins[0], ins[1], length, peakInSum);
            peakOutSum = maxMagnitudeSum (outs[0], outs[1], length, peakOutSum);
        }

        // The input is kept while the delta is off too, so that switching it on takes nothing stale.
        if (lag > 0 || settings.delta)
        {
            delta.push (ins, length);
            if (settings.delta)
                delta.replaceWithTaken (outs, length, lag);
        }

        // The input as late as the output, straight from the delta's line: in two runs where
        // the chunk's late input wraps in it.
        if (lag > 0)
        {
            const int from = delta.lateStart (lag);
            const int first = std::min (length, Delta::capacity - from);
            const float* lineL = delta.line (0);
            const float* lineR = delta.line (1);
            sink.take (outs[0], outs[1], lineL + from, lineR + from, first);
            if (length > first)
                sink.take (outs[0] + first, outs[1] + first, lineL, lineR, length - first);
        }
        else
        {
            sink.take (outs[0], outs[1], ins[0], ins[1], length);
        }
        delta.advance (length);
    }

    return clipReductionFromPeaks (settings.clipperOn, peakInSum, peakOutSum);
}

void Engine::clipAtHostRate (const Settings& settings, const float* const* ins, float* const* outs, int length) noexcept
{
    if (! settings.clipperOn)
    {
        for (int ch = 0; ch < 2; ++ch)
            if (outs[ch] != ins[ch])
                std::copy (ins[ch], ins[ch] + length, outs[ch]);
        return;
    }

    clipBlock (settings.clip, ins[0], outs[0], length, clipStateLeft);
    clipBlock (settings.clip, ins[1], outs[1], length, clipStateRight);
}

void Engine::clipOversampled (const Settings& settings, const float* const* ins, float* const* outs, int length) noexcept
{
    // With the clipper off the filters still run, so that switching it on is seamless, and the
    // input comes out delayed by the same latency.
    const int factor = oversampler.getFactor();
    const int lag = oversampler.getLatencySamples();
    float* states[2] { &clipStateLeft, &clipStateRight };

    for (int ch = 0; ch < 2; ++ch)
    {
        const float* up = oversampler.upsample (ch, ins[ch], length);
        auto& d = bypassDelay[(size_t) ch];
        std::copy (ins[ch], ins[ch] + length, d.data() + lag);

        if (settings.clipperOn)
        {
            float* clipped = oversampledWork.data();
            clipBlockAveraged (settings.clip, up, clipped, length * factor, *states[ch]);
            oversampler.downsample (ch, clipped, outs[ch], length);
        }
        else
        {
            float discarded[Oversampler::maxChunk];
            oversampler.downsample (ch, up, discarded, length);
            std::copy (d.data(), d.data() + length, outs[ch]);
        }

        std::memmove (d.data(), d.data() + length, (size_t) lag * sizeof (float));
    }
}
