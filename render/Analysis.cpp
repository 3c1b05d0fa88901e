#include "render/Analysis.h"

#include "render/EngineStage.h"
#include "render/Measurers.h"

#include <cmath>
#include <limits>
#include <memory>

namespace
{
    constexpr int chunkFrames = 8192; // read, measured and passed on at a time

    // Seconds since `start` added to a timing.
    void addTime (double& seconds, double start)
    {
        seconds += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }
}

namespace
{
    // What the analysis holds before the audio: the file's shape and the engine's settings.
    void describe (Analysis& r, const AudioInput& input, const EngineStage& stage, const Parameters::Values& settings, int target)
    {
        r.sampleRate = input.sampleRate;
        r.fileChannels = input.channels;
        r.sampleFormat = sampleFormatOf (input.format);
        r.layout = input.layout;
        r.pairs = input.pairs;
        r.processedChannels = juce::jmin (2, input.channels);
        r.nonFiniteSamples.assign ((size_t) input.channels, 0);
        r.target = target;
        r.oversampleFactor = 1 << stage.oversampling();
        r.latencySamples = stage.latency();
        r.clipperOn = stage.settings().clipperOn;
        r.clipMode = (int) settings[Parameters::clipMode];
        r.threshDb = settings[Parameters::clipThresh];
        r.colour = settings[Parameters::clipColor];
        r.truePeakCeiling = stage.truePeakCeiling();
        r.delta = stage.settings().delta;
        r.ceilingDbfs = 20.0 * std::log10 ((double) clipCeiling (makeClipSettings (true, 0.0f, r.threshDb, 0.0f)));
    }

    // Once the stream has ended: its length and what the engine did.
    void conclude (Analysis& r, const AudioInput& input, const EngineStage& stage, juce::int64 frames)
    {
        r.durationSeconds = (double) frames / input.sampleRate;
        r.lengthNote = input.lengthNote;
        r.maxReductionDb = stage.maxReductionDb;
        r.meanReductionDb = stage.blocks > 0 ? stage.reductionSum / (double) stage.blocks : 0.0;
        r.inputPeakDbfs = decibels (stage.inputPeak);
        r.outputPeakDbfs = decibels (stage.outputPeak);
    }

    // The measurers of the file as read (`input`), or of what comes out of the engine, the
    // frames at hand; an error message, or empty.
    juce::String measure (const std::vector<std::unique_ptr<Measurer>>& measurers, bool input, const float* interleaved, int frames)
    {
        for (auto& m : measurers)
            if (m->judgesTheInput() == input)
                if (auto failed = m->add (interleaved, frames); failed.isNotEmpty())
                    return failed;
        return {};
    }

    // What came out of the engine (every channel of the file in `interleaved`) to the outputs and
    // the measurers of the output.
    juce::String deliver (const EngineStage& stage, const float* interleaved, int n, const AnalysisOutputs& outputs,
                          const std::vector<std::unique_ptr<Measurer>>& measurers, Analysis& r)
    {
        const auto analysing = juce::Time::getMillisecondCounterHiRes();
        if (outputs.audio != nullptr)
            outputs.audio (stage.interleavedOutput(), n);
        if (auto failed = measure (measurers, false, interleaved, n); failed.isNotEmpty())
            return failed;
        addTime (r.analysisSeconds, analysing);

        if (outputs.picture != nullptr)
        {
            const auto drawing = juce::Time::getMillisecondCounterHiRes();
            const int second = r.processedChannels > 1 ? 1 : 0;
            outputs.picture (stage.output (0), stage.output (second), stage.lateInput (0), stage.lateInput (second), n);
            addTime (r.drawingSeconds, drawing);
        }
        return {};
    }
}

juce::String analyse (AudioInput& input, const EngineOptions& engine, const CheckOptions& checks, Analysis& r,
                      const AnalysisOutputs& outputs, const std::function<void (double)>& progress)
{
    // The reader, the engine (its latency taken out), the measurers, the outputs.
    const int channels = input.channels;
    const auto settings = renderSettings (engine);
    EngineStage stage (settings, channels, input.sampleRate, chunkFrames);
    describe (r, input, stage, settings, checks.target);

    r.meter = LoudnessMeter::create (channels, input.sampleRate, input.speakers);
    if (r.meter == nullptr)
        return "cannot measure loudness at " + juce::String (input.sampleRate) + " Hz with " + juce::String (channels) + " channels";
    if (channels == 2)
        r.meter->measureMonoFold();
    const auto measurers = makeMeasurers (r, checks, outputs.steps);

    std::vector<float> interleaved ((size_t) chunkFrames * (size_t) channels);
    juce::int64 position = 0;
    for (;;)
    {
        const auto reading = juce::Time::getMillisecondCounterHiRes();
        juce::String error;
        int n = input.read (interleaved.data(), chunkFrames, error);
        addTime (r.readingSeconds, reading);
        if (n < 0)
            return error;
        if (n == 0 && stage.ended())
            break;

        // Damage is the file's own, counted before the clipper can absorb it; so are its faults.
        for (int i = 0; i < n * channels; ++i)
            if (! std::isfinite (interleaved[(size_t) i]))
                ++r.nonFiniteSamples[(size_t) (i % channels)];
        if (n > 0)
        {
            const auto judging = juce::Time::getMillisecondCounterHiRes();
            if (auto failed = measure (measurers, true, interleaved.data(), n); failed.isNotEmpty())
                return failed;
            addTime (r.analysisSeconds, judging);
        }

        const auto processing = juce::Time::getMillisecondCounterHiRes();
        n = stage.process (interleaved.data(), n);
        addTime (r.processingSeconds, processing);
        if (n == 0)
            continue;
        if (auto failed = deliver (stage, interleaved.data(), n, outputs, measurers, r); failed.isNotEmpty())
            return failed;

        position += n;
        if (progress != nullptr && input.frames > 0)
            progress ((double) position / (double) input.frames);
    }

    if (position == 0)
        return "holds no audio (zero frames)";
    conclude (r, input, stage, position);
    for (auto& m : measurers)
        m->finish (r);
    return {};
}

std::optional<double> Analysis::monoLossLu() const
{
    if (fileChannels != 2 || ! integratedLufs.has_value())
        return std::nullopt;
    if (! monoFoldLufs.has_value())
        return std::numeric_limits<double>::infinity();
    return *integratedLufs - *monoFoldLufs;
}

std::optional<double> Analysis::highestTruePeakDbtp() const
{
    std::optional<double> peak;
    for (const auto& p : truePeakDbtp)
        if (p.has_value())
            peak = peak ? std::max (*peak, *p) : *p;
    return peak;
}

std::optional<double> Analysis::plrLu() const
{
    const auto peak = highestTruePeakDbtp();
    if (! peak || ! integratedLufs)
        return std::nullopt;
    return *peak - *integratedLufs;
}
