#pragma once

#include "render/RenderOptions.h"
#include "render/SoundFile.h"

#include <functional>
#include <optional>
#include <vector>

/** One sample at or above 0.999 of full scale in the processed audio. */
struct ClipEvent
{
    double timeSeconds = 0.0;
    int channel = 0;
};

/** The file run through the processor, and what was measured on the way. Levels that are
    minus infinity (silence) are empty. */
struct Analysis
{
    double sampleRate = 0.0;
    double durationSeconds = 0.0;
    int fileChannels = 0;
    juce::AudioBuffer<float> processed; // one or two channels: what the plug-in would output

    std::vector<std::optional<double>> samplePeakDbfs, truePeakDbtp;
    std::optional<double> integratedLufs, loudnessRangeLu;
    std::vector<juce::int64> clippedSamples;
    std::vector<ClipEvent> clipEvents; // the first 100

    bool clipperOn = false;
    int clipMode = 0;
    float threshDb = 0.0f, colour = 0.0f;
    double maxReductionDb = 0.0, meanReductionDb = 0.0;
    std::optional<double> inputPeakDbfs, outputPeakDbfs;

    double processingSeconds = 0.0, analysisSeconds = 0.0;
};

constexpr int maxClipEvents = 100;

/** Runs the first two channels of the file through the processor in 512-sample blocks with
    the options' settings and measures the result. Returns an error message, or an empty string.
    progress is told the share done, 0 to 1. */
juce::String analyse (const SoundFile& file, const RenderOptions& options, Analysis& result,
                      const std::function<void (double)>& progress);

/** 20 log10 of a level; empty for 0. */
std::optional<double> decibels (double level);
