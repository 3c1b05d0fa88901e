#include "render/Analysis.h"

#include "render/EngineStage.h"

#include <cmath>
#include <limits>
#include <memory>

namespace
{
    constexpr int chunkFrames = 8192;   // read, measured and passed on at a time
    constexpr float clipLevel = 0.999f; // the clip lamp's rule

    // Clip runs on every channel, carried across blocks.
    struct ClipRunTracker
    {
        std::vector<juce::int64> runStart; // -1: not in a run

        void add (Analysis& r, int channel, juce::int64 frame, bool clipped)
        {
            auto& start = runStart[(size_t) channel];

            if (clipped)
            {
                ++r.clippedSamples[(size_t) channel];
                if (start < 0)
                    start = frame;
            }
            else if (start >= 0)
            {
                close (r, channel, frame);
            }
        }

        void close (Analysis& r, int channel, juce::int64 end)
        {
            auto& start = runStart[(size_t) channel];
            if (start < 0)
                return;
            ++r.clipRunCount;
            if ((int) r.clipRuns.size() < maxClipRuns)
                r.clipRuns.push_back ({ (double) start / r.sampleRate, channel, end - start });
            start = -1;
        }
    };
}

juce::String analyse (AudioInput& input, const RenderOptions& options, Analysis& r,
                      const AnalysisOutputs& outputs, const std::function<void (double)>& progress)
{
    const int channels = input.channels;
    const int processed = juce::jmin (2, channels);
    r.sampleRate = input.sampleRate;
    r.fileChannels = channels;
    r.processedChannels = processed;
    r.clippedSamples.assign ((size_t) channels, 0);
    r.nonFiniteSamples.assign ((size_t) channels, 0);

    const auto settings = renderSettings (options);
    EngineStage stage (settings, channels, input.sampleRate, chunkFrames);
    r.oversampleFactor = 1 << stage.oversampling();
    r.latencySamples = stage.latency();

    r.clipperOn = stage.settings().clipperOn;
    r.clipMode = (int) settings[Parameters::clipMode];
    r.threshDb = settings[Parameters::clipThresh];
    r.colour = settings[Parameters::clipColor];
    r.truePeakCeiling = stage.truePeakCeiling();
    r.delta = stage.settings().delta;
    r.ceilingDbfs = 20.0 * std::log10 ((double) clipCeiling (makeClipSettings (true, 0.0f, r.threshDb, 0.0f)));

    r.meter = LoudnessMeter::create (channels, input.sampleRate, input.speakers);
    if (r.meter == nullptr)
        return "cannot measure loudness at " + juce::String (input.sampleRate) + " Hz with " + juce::String (channels) + " channels";
    if (channels == 2)
        r.meter->measureMonoFold();
    if (options.loudnessLog.isNotEmpty() || options.png.isNotEmpty())
    {
        r.meter->onStep = [&r] (const LoudnessMeter::Step& step) { r.steps.push_back (step.readings()); };
    }

    ProgrammeChecks checks (channels, input.sampleRate, options.programmeChecks());

    std::vector<float> interleaved ((size_t) chunkFrames * (size_t) channels);
    std::vector<double> samplePeak ((size_t) channels, 0.0);
    ClipRunTracker runs { std::vector<juce::int64> ((size_t) channels, -1) };
    juce::int64 position = 0;

    for (;;)
    {
        const auto reading = juce::Time::getMillisecondCounterHiRes();
        juce::String error;
        int n = input.read (interleaved.data(), chunkFrames, error);
        r.readingSeconds += (juce::Time::getMillisecondCounterHiRes() - reading) / 1000.0;

        if (n < 0)
            return error;
        if (n == 0 && stage.ended())
            break;

        // Damage is the file's own, counted before the clipper can absorb it.
        for (int i = 0; i < n * channels; ++i)
            if (! std::isfinite (interleaved[(size_t) i]))
                ++r.nonFiniteSamples[(size_t) (i % channels)];

        const auto processing = juce::Time::getMillisecondCounterHiRes();
        n = stage.process (interleaved.data(), n);
        r.processingSeconds += (juce::Time::getMillisecondCounterHiRes() - processing) / 1000.0;

        if (n == 0)
            continue;

        const auto analysing = juce::Time::getMillisecondCounterHiRes();

        if (outputs.audio != nullptr)
            outputs.audio (stage.interleavedOutput(), n);

        if (! r.meter->add (interleaved.data(), n))
            return "cannot measure loudness";
        checks.add (interleaved.data(), n);

        // Damage counted, clips as runs, peaks of the valid samples.
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
            {
                float& v = interleaved[(size_t) (i * channels + c)];
                const bool finite = std::isfinite (v);
                runs.add (r, c, position + i, finite ? std::abs (v) >= clipLevel : ! std::isnan (v));

                if (finite)
                    samplePeak[(size_t) c] = juce::jmax (samplePeak[(size_t) c], (double) std::abs (v));
            }

        r.analysisSeconds += (juce::Time::getMillisecondCounterHiRes() - analysing) / 1000.0;

        if (outputs.picture != nullptr)
        {
            const auto drawing = juce::Time::getMillisecondCounterHiRes();
            const int second = processed > 1 ? 1 : 0;
            outputs.picture (stage.output (0), stage.output (second), stage.lateInput (0), stage.lateInput (second), n);
            r.drawingSeconds += (juce::Time::getMillisecondCounterHiRes() - drawing) / 1000.0;
        }

        position += n;

        if (progress != nullptr && input.frames > 0)
            progress ((double) position / (double) input.frames);
    }

    if (position == 0)
        return "holds no audio (zero frames)";

    for (int c = 0; c < channels; ++c)
        runs.close (r, c, position);

    r.durationSeconds = (double) position / input.sampleRate;
    r.maxReductionDb = stage.maxReductionDb;
    r.meanReductionDb = stage.blocks > 0 ? stage.reductionSum / (double) stage.blocks : 0.0;
    r.inputPeakDbfs = decibels (stage.inputPeak);
    r.outputPeakDbfs = decibels (stage.outputPeak);

    r.programme = checks.finish();
    r.meter->onStep = nullptr; // it refers to r, which the caller may move
    r.target = options.target;
    r.integratedLufs = r.meter->integratedLufs();
    r.monoFoldLufs = r.meter->monoFoldLufs();
    // No range without a loudness to spread around (silence, under 0.4 s): none, not 0 LU.
    r.loudnessRangeLu = r.meter->loudnessRangeLu();
    r.maxMomentaryLufs = r.meter->maxMomentaryLufs();
    r.maxShortTermLufs = r.meter->maxShortTermLufs();

    for (int c = 0; c < channels; ++c)
    {
        r.samplePeakDbfs.push_back (decibels (samplePeak[(size_t) c]));
        r.truePeakDbtp.push_back (decibels (r.meter->finishTruePeak (c)));
    }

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
