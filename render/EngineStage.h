#pragma once

#include "processor/Engine.h"
#include "render/StageLatency.h"
#include "processor/Parameters.h"
#include "render/RenderOptions.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** The plug-in's settings for a run: its defaults, then the saved state's, then the options',
    each held as the plug-in's parameters would hold them. */
Parameters::Values renderSettings (const EngineOptions& options);

/** The engine on a file's first one or two channels, its latency taken out: what comes out
    lines up with what went in, frame for frame, and is as long. The other channels wait as long
    as the processed ones. Blocks of 512 frames go through the engine, as a host would send them. */
class EngineStage final
{
public:
    static constexpr int blockSize = 512;

    EngineStage (const Parameters::Values& settings, int channels, double sampleRate, int maxFrames);

    int latency() const noexcept { return lag.frames(); }
    int oversampling() const noexcept { return engine.oversampling(); }
    bool truePeakCeiling() const noexcept { return engine.truePeakCeiling(); }
    const Engine::Settings& settings() const noexcept { return blockSettings; }

    /** Whether the frames inside have come out after the file's end (process with n = 0). */
    bool ended() const noexcept { return lag.ended(); }

    /** n frames of the file (interleaved, every channel; at most maxFrames) through the stage,
        in place; n = 0 once the file has ended, for the frames still inside. Returns how many
        frames came out: fewer than went in while the latency fills. */
    int process (float* interleaved, int n);

    /** Of the frames that last came out: the processed channels, one by one and interleaved,
        and the input that reached the engine as late as them. */
    const float* output (int channel) const noexcept { return processed.getReadPointer (channel); }
    const float* interleavedOutput() const noexcept { return processedOut.data(); }
    const float* lateInput (int channel) const noexcept { return late.data() + (size_t) channel * (size_t) capacity; }

    // The engine's blocks: their gain reduction and the peaks in and out of it.
    double maxReductionDb = 0.0, reductionSum = 0.0, inputPeak = 0.0, outputPeak = 0.0;
    juce::int64 blocks = 0;

private:
    struct Discard final : Engine::Sink
    {
        void take (const float*, const float*, const float*, const float*, int) noexcept override {}
    };

    Engine engine;
    Engine::Settings blockSettings;
    const int channels, processedChannels, capacity;
    StageLatency lag;
    juce::AudioBuffer<float> processed, block;
    std::vector<float> waiting, combined, processedOut, late;
};
