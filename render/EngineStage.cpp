#include "render/EngineStage.h"

#include <algorithm>

Parameters::Values renderSettings (const EngineOptions& o)
{
    using namespace Parameters;
    auto values = defaults();
    auto set = [&values] (Index index, float value) { values[index] = entry (index).held (values[index], value); };

    if (! o.state.isEmpty()) // checked to be a saved state before any file was opened
    {
        const auto saved = loadState (o.state.getData(), o.state.getSize()); // leaves the clip switch off
        for (int i = 0; i < count; ++i)
            set ((Index) i, saved[(size_t) i]);
    }

    if (o.threshGiven)
        set (clipThresh, o.threshDb);
    if (o.colourGiven)
        set (clipColor, o.colour);
    if (o.clipMode >= 0)
    {
        set (clipMode, (float) o.clipMode);
        set (clipEnabled, 1.0f);
    }
    if (o.oversampleIndex >= 0)
        set (oversampling, (float) o.oversampleIndex);
    if (o.truePeakCeiling)
        set (truePeak, 1.0f);
    if (o.delta)
        set (delta, 1.0f);
    return values;
}

EngineStage::EngineStage (const Parameters::Values& v, int numChannels, double sampleRate, int maxFrames)
    : channels (numChannels), processedChannels (std::min (2, numChannels)), capacity (maxFrames)
{
    namespace P = Parameters;
    blockSettings = Engine::Settings::from ([&v] (P::Index i) { return v[(size_t) i]; });

    engine.prepare (sampleRate, (int) v[P::oversampling], v[P::truePeak] >= 0.5f);
    lag = StageLatency (engine.latency());

    processed.setSize (processedChannels, capacity);
    block.setSize (processedChannels, blockSize);
    waiting.assign ((size_t) lag.frames() * (size_t) channels, 0.0f);
    processedOut.assign ((size_t) capacity * (size_t) processedChannels, 0.0f);
    late.assign ((size_t) capacity * (size_t) processedChannels, 0.0f);
}

int EngineStage::process (float* interleaved, int n)
{
    n = lag.framesToProcess (interleaved, n, channels);
    if (n == 0)
        return 0;

    processed.setSize (processedChannels, n, false, false, true);
    for (int c = 0; c < processedChannels; ++c)
    {
        float* d = processed.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            d[i] = interleaved[(size_t) (i * channels + c)];
    }

    Discard discard;
    for (int start = 0; start < n; start += blockSize)
    {
        const int m = std::min (blockSize, n - start);
        block.setSize (processedChannels, m, false, false, true);
        for (int c = 0; c < processedChannels; ++c)
        {
            block.copyFrom (c, 0, processed, c, start, m);
            inputPeak = std::max (inputPeak, (double) block.getMagnitude (c, 0, m));
        }

        const double reduction = engine.process (block.getWritePointer (0), processedChannels > 1 ? block.getWritePointer (1) : nullptr,
                                                 m, blockSettings, discard);

        for (int c = 0; c < processedChannels; ++c)
        {
            processed.copyFrom (c, start, block, c, 0, m);
            outputPeak = std::max (outputPeak, (double) block.getMagnitude (c, 0, m));
        }

        maxReductionDb = std::min (maxReductionDb, reduction);
        reductionSum += reduction;
        ++blocks;
    }

    if (lag.frames() > 0)
    {
        // Every channel of the input as late as the processed ones: the frames that waited, then
        // these; the first `lag` frames out are the engine's silence before the file, dropped.
        combined.assign (waiting.begin(), waiting.end());
        combined.insert (combined.end(), interleaved, interleaved + (size_t) n * (size_t) channels);
        std::copy (combined.begin(), combined.begin() + (ptrdiff_t) n * channels, interleaved);
        std::copy (combined.begin() + (ptrdiff_t) n * channels, combined.end(), waiting.begin());

        if (const int drop = lag.drop (n); drop > 0)
        {
            n -= drop;
            std::copy (interleaved + drop * channels, interleaved + (drop + n) * channels, interleaved);
            for (int c = 0; c < processedChannels; ++c)
            {
                float* d = processed.getWritePointer (c);
                std::copy (d + drop, d + drop + n, d);
            }
        }
    }

    for (int c = 0; c < processedChannels; ++c)
    {
        const float* s = processed.getReadPointer (c);
        float* l = late.data() + (size_t) c * (size_t) capacity;
        for (int i = 0; i < n; ++i)
        {
            l[i] = interleaved[(size_t) (i * channels + c)]; // the input, aligned, before the output takes its place
            interleaved[(size_t) (i * channels + c)] = s[i];
            processedOut[(size_t) (i * processedChannels + c)] = s[i];
        }
    }
    return n;
}
