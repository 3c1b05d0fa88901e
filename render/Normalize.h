#pragma once

#include "processor/TruePeakLimiter.h"
#include "render/CodecCheck.h"
#include "render/RenderOptions.h"
#include "render/SoundFile.h"
#include "render/StageLatency.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

/** What normalising made of a file: the gain, what the true-peak stage took, and the written
    file measured again. */
struct Normalization
{
    NormalizeTarget target;
    bool album = false;             // one gain for every file of the run
    double gainDb = 0.0;
    double maxLimitingDb = 0.0;     // the most the true-peak stage took (0: gain alone)
    double meanLimitingDb = 0.0;    // its mean over the time it took anything
    double limitingSeconds = 0.0;   // how long it took anything
    std::optional<double> resultLufs, resultTruePeakDbtp;
    OversFound overs;               // of the file written
    int passes = 0;                 // times the file went through the gain (a second to correct what limiting cost)
    juce::String failure;           // why nothing was written; empty when the file was
};

/** One gain on every channel, then, where it is asked for, the ceiling's true-peak limiter
    holding the result under a limit (channels limited in pairs, a pair's gain linked; the last
    of an odd count on its own), its delay taken out: what comes out lines up with what went in,
    frame for frame. Without the limiter the output is the input times the gain, exactly. */
class NormalizeStage final
{
public:
    static constexpr int gainStep = 32; // frames between readings of the limiter's gain

    NormalizeStage (int channels, double sampleRate, double gainDb, std::optional<double> limitDbtp, int maxFrames);

    int latency() const noexcept { return lag.frames(); }

    /** n frames (interleaved, every channel; at most maxFrames) through the stage, in place;
        n = 0 once the input has ended, for the frames still inside. Returns how many came out. */
    int process (float* interleaved, int n);

    bool ended() const noexcept { return lag.ended(); }

    // What the limiter took, read every gainStep frames of output.
    double maxReductionDb = 0.0, reductionSum = 0.0; // dB, and dB times frames
    juce::int64 limitedFrames = 0;

private:
    const int channels;
    const float gain;
    float ceiling = 1.0f;
    StageLatency lag;
    std::vector<std::unique_ptr<TruePeakLimiter>> limiters; // one a pair
    std::vector<std::vector<float>> planar;                 // one a channel, and a spare for an odd one
};

/** Where a normalised file goes and how it is measured. */
struct NormalizeJob
{
    juce::File input;           // empty: the demo programme
    double demoSeconds = 0.0;
    juce::File out;
    int outputFormat = 0;       // libsndfile's format for `out`
    double sourceLufs = 0.0;    // the loudness the gain is reckoned from (the file's, or the album's)
    double sourceTruePeakDbtp = -200.0;
    bool correct = true;        // a second pass when limiting cost loudness (not for an album's one gain)
    juce::String layout;        // --layout, for the loudness's weights
};

/** Reads the input again, sets its loudness to the target (limiting only where the gain alone
    would go over the limit, and no more than maxLimitingDb), writes it, and measures what was
    written. A file that cannot meet the target is not written: `result.failure` says why.
    Returns an error, or empty; `writing` tells whether it was the output's (else the input's).
    Given `held`, the written file is left there, closed and not yet in place, for a further
    check to read (the writer's path) before it is committed or dropped. */
juce::String normalizeFile (const NormalizeJob& job, const NormalizeTarget& target, double maxLimitingDb, bool album,
                            Normalization& result, bool& writing, std::unique_ptr<SoundWriter>* held = nullptr);

/** The format of a normalised file: the container its name asks for, with the input's sample
    format where that container holds it (a 16-bit WAV stays 16-bit), else the name's own. */
int normalizedFormatFor (const juce::File& target, int inputFormat);
