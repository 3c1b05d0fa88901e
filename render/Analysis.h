#pragma once

#include "measure/BalanceMeter.h"
#include "measure/FaultEvents.h"
#include "measure/LoudnessMeter.h"
#include "measure/ProgrammeChecks.h"
#include "render/Findings.h"
#include "render/Normalize.h"
#include "render/RenderOptions.h"
#include "render/SoundFile.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>


/** The file run through the engine, and what was measured on the way. Levels that cannot
    be had (silence, nothing but damaged samples) are empty. Per-channel lists hold every
    channel of the file. */
struct Analysis
{
    double sampleRate = 0.0;
    double durationSeconds = 0.0;
    juce::String lengthNote; // a compressed file that decoded to another length than its header's estimate
    int fileChannels = 0;
    juce::String sampleFormat; // sampleFormatOf the file's: "pcm_24", "float", ...; empty for the demo
    // A surround programme's stereo downmix (ITU-R BS.775: Lo = L + 0.707 C + 0.707 Ls, Ro alike,
    // the LFE left out), its integrated loudness; none for other layouts.
    std::optional<double> downmixLufs;
    int processedChannels = 0; // the first one or two: clipper, processed audio and picture
    juce::String layout;       // where the channels play, for the loudness's weights
    std::vector<std::pair<int, int>> pairs; // left-right pairs, for the balance

    std::vector<std::optional<double>> samplePeakDbfs, truePeakDbtp;
    std::optional<double> integratedLufs, loudnessRangeLu;
    // The loudest momentary (400 ms) and short-term (3 s) loudness, read every 100 ms; empty for
    // audio shorter than the window, or silence.
    std::optional<double> maxMomentaryLufs, maxShortTermLufs;
    // The highest true peak of the channels; empty for silence.
    std::optional<double> highestTruePeakDbtp() const;
    // The peak-to-loudness ratio: the highest true peak of the channels less the integrated
    // loudness; empty without both.
    std::optional<double> plrLu() const;
    // The crest-factor "DR" of the music tools (DynamicRangeMeter): the file's, a whole number,
    // and each channel's in dB; none for silence.
    std::optional<int> dynamicRange;
    // The peak-to-short-term-loudness ratio (PSR) over the file, read every 100 ms: the highest
    // true peak of the 3 s window less its short-term loudness. Its lowest (the least dynamic
    // 3 s) and its median; none without a short-term loudness over -70 LUFS.
    std::optional<double> psrLowestLu, psrMedianLu;
    std::vector<std::optional<double>> dynamicRangeDb;
    int target = -1; // the delivery target asked for (an index into loudnessTargets), or -1
    std::vector<juce::int64> clippedSamples, nonFiniteSamples;

    bool clipperOn = false;
    int clipMode = 0;
    float threshDb = 0.0f, colour = 0.0f;
    int oversampleFactor = 1;  // the clipper's, 1 to 16
    int latencySamples = 0;    // the engine's, taken out of the output
    bool truePeakCeiling = false; // the output held under the ceiling in true peak
    bool delta = false;           // the output is what the clipper and the ceiling took
    double ceilingDbfs = 0.0;     // the threshold times the make-up gain
    double maxReductionDb = 0.0, meanReductionDb = 0.0;
    std::optional<double> inputPeakDbfs, outputPeakDbfs;

    // Silence, DC offset, phase, silent and identical channels, of what came out.
    ProgrammeChecks::Result programme;
    std::optional<double> monoFoldLufs; // (L + R) / 2 on both speakers, for stereo

    // What was found, each finding of the catalogue (Findings::Id), and the balance of each
    // left-right pair.
    std::array<FaultEvents, Findings::count> found;
    const FaultEvents& events (Findings::Id id) const { return found[(size_t) id]; }
    const FaultEvents& eventsOf (const Finding& f) const { return found[Findings::indexOf (f)]; }
    std::vector<BalanceMeter::Pair> balance;
    // The integrated loudness a stereo file loses folded to mono ((L + R) / 2 on both channels):
    // empty for other channel counts or without a loudness, infinite where the fold cancels.
    std::optional<double> monoLossLu() const;

    // Every 100 ms step, kept for the loudness log and the picture's loudness lane (when either
    // is asked for): 16 bytes a step, 0.6 MB an hour.
    std::vector<LoudnessReadings> steps;
    // The loudness meter, kept for a batch's album loudness.
    std::shared_ptr<LoudnessMeter> meter;

    // --normalize: what became of the file (its figures above are the input's).
    std::optional<Normalization> normalization;
    // --codec: what would be delivered, through the codec and back.
    std::optional<CodecResult> codec;

    double readingSeconds = 0.0, processingSeconds = 0.0, analysisSeconds = 0.0, drawingSeconds = 0.0;
};

/** Where the processed first two channels go as they are made. */
struct AnalysisOutputs
{
    // The processed channels and the input as late as them (what reached the clipper).
    std::function<void (const float* left, const float* right, const float* inLeft, const float* inRight, int frames)> picture;
    std::function<void (const float* interleaved, int frames)> audio; // the processed channels, interleaved
    bool steps = false; // every 100 ms step kept (for the loudness log and the picture's loudness lane)
};

/** Reads the input block by block, runs its first two channels through the engine in
    512-sample blocks with the options' settings, and measures every channel of the result.
    Returns an error message, or an empty string. progress is told the share done, 0 to 1. */
juce::String analyse (AudioInput& input, const EngineOptions& engine, const CheckOptions& checks, Analysis& result,
                      const AnalysisOutputs& outputs, const std::function<void (double)>& progress);
