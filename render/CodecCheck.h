#pragma once

#include "measure/LoudnessMeter.h"
#include "measure/OversDetector.h"
#include "render/RenderOptions.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

/** What a stream became through a codec: decoded, measured as the file was. */
struct CodecResult
{
    CodecChoice codec;
    int kbps = 0;
    double decodedRate = 0.0; // the rate it was encoded and decoded at (Opus: 48 kHz)
    std::optional<double> truePeakDbtp, integratedLufs;
    OversFound overs;
};

/** Encodes audio with libavcodec as it arrives, decodes every packet at once and measures
    what comes back (loudness, true peak, overs), all in memory a frame at a time: nothing is
    written and memory does not grow with length. The encoder's priming samples are left out
    of what is measured, as a player leaves them out. */
class CodecCheck final
{
public:
    CodecCheck (const CodecChoice& codec, int channels, double sampleRate, const std::vector<int>& speakers);
    ~CodecCheck();

    /** Empty when the codec is ready; else why not (no such encoder, a channel count or rate it refuses). */
    juce::String problem() const { return error; }

    /** frames of interleaved audio. Returns an error message, or empty. */
    juce::String add (const float* interleaved, int frames);

    /** After the last frames: drains the codec and gives what was measured. Returns an error message, or empty. */
    juce::String finish (CodecResult& result);

    struct State; // the library's contexts, known to the unit alone

private:
    std::unique_ptr<State> state;
    juce::String error;
};
