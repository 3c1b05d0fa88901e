#include "render/Analysis.h"

#include "processor/RiriduvazAudioProcessor.h"

#include <cmath>
#include <limits>
#include <memory>

namespace
{
    constexpr int blockSize = 512;      // the processor's blocks, as a host would send them
    constexpr int chunkFrames = 8192;   // read, measured and passed on at a time
    constexpr float clipLevel = 0.999f; // the clip lamp's rule

    juce::String applySettings (RiriduvazAudioProcessor& p, const RenderOptions& o)
    {
        if (! o.state.isEmpty()) // checked to be a saved state before any file was opened
            p.setStateInformation (o.state.getData(), (int) o.state.getSize()); // leaves the clip switch off

        if (o.threshGiven)
            *p.clipThresh = o.threshDb;
        if (o.colourGiven)
            *p.clipColor = o.colour;
        if (o.clipMode >= 0)
        {
            *p.clipMode = o.clipMode;
            *p.clipEnabled = true;
        }
        if (o.oversampleIndex >= 0)
            *p.oversampling = o.oversampleIndex;
        if (o.truePeakCeiling)
            *p.truePeak = true;
        if (o.delta)
            *p.delta = true;
        return {};
    }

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

    auto processor = std::make_unique<RiriduvazAudioProcessor>();
    processor->setLiveLoudnessFollowed (false); // measured here, on every channel

    if (auto error = applySettings (*processor, options); error.isNotEmpty())
        return error;

    // Prepared once the settings are in, so that the oversampling chosen is the one used.
    processor->prepareToPlay (input.sampleRate, blockSize);
    const int latency = processor->getLatencySamples();
    r.oversampleFactor = 1 << processor->getActiveOversampling();
    r.latencySamples = latency;

    r.clipperOn = processor->clipEnabled->get();
    r.clipMode = processor->clipMode->get();
    r.threshDb = processor->clipThresh->get();
    r.colour = processor->clipColor->get();
    r.truePeakCeiling = processor->isTruePeakActive();
    r.delta = processor->delta->get();
    r.ceilingDbfs = 20.0 * std::log10 ((double) RiriduvazAudioProcessor::ceilingFor (r.threshDb));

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
    std::vector<float> processedOut ((size_t) chunkFrames * (size_t) processed);
    std::vector<float> lateInput ((size_t) chunkFrames * (size_t) processed); // per channel, for the picture
    juce::AudioBuffer<float> chunk (processed, chunkFrames), block (processed, blockSize);
    std::vector<double> samplePeak ((size_t) channels, 0.0);
    ClipRunTracker runs { std::vector<juce::int64> ((size_t) channels, -1) };
    juce::MidiBuffer midi;
    double reductionSum = 0.0, inputPeak = 0.0, outputPeak = 0.0;
    juce::int64 position = 0, blocks = 0;

    // The processed channels come out `latency` frames late: the other channels wait as long,
    // the first `latency` frames are dropped and as many frames of silence push out the end,
    // so that everything stays aligned with the input and as long.
    std::vector<float> waiting ((size_t) latency * (size_t) channels, 0.0f), combined;
    int framesToDrop = latency;
    bool flushed = latency == 0;

    for (;;)
    {
        const auto reading = juce::Time::getMillisecondCounterHiRes();
        juce::String error;
        int n = input.read (interleaved.data(), chunkFrames, error);
        r.readingSeconds += (juce::Time::getMillisecondCounterHiRes() - reading) / 1000.0;

        if (n < 0)
            return error;
        if (n == 0)
        {
            if (flushed)
                break;
            flushed = true;
            n = latency;
            std::fill (interleaved.begin(), interleaved.begin() + n * channels, 0.0f);
        }
        else
        {
            // Damage is the file's own, counted before the clipper can absorb it.
            for (int i = 0; i < n * channels; ++i)
                if (! std::isfinite (interleaved[(size_t) i]))
                    ++r.nonFiniteSamples[(size_t) (i % channels)];
        }

        // The processor, on the first two channels, in the host's blocks.
        const auto processing = juce::Time::getMillisecondCounterHiRes();
        chunk.setSize (processed, n, false, false, true);
        for (int c = 0; c < processed; ++c)
        {
            float* d = chunk.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                d[i] = interleaved[(size_t) (i * channels + c)];
        }

        for (int start = 0; start < n; start += blockSize)
        {
            const int m = juce::jmin (blockSize, n - start);
            block.setSize (processed, m, false, false, true);
            for (int c = 0; c < processed; ++c)
            {
                block.copyFrom (c, 0, chunk, c, start, m);
                inputPeak = juce::jmax (inputPeak, (double) block.getMagnitude (c, 0, m));
            }

            processor->processBlock (block, midi);

            for (int c = 0; c < processed; ++c)
            {
                chunk.copyFrom (c, start, block, c, 0, m);
                outputPeak = juce::jmax (outputPeak, (double) block.getMagnitude (c, 0, m));
            }

            const double reduction = processor->clipReductionDb.load();
            r.maxReductionDb = juce::jmin (r.maxReductionDb, reduction);
            reductionSum += reduction;
            ++blocks;
        }

        if (latency > 0)
        {
            // The input as late as the processed channels: the frames that waited, then these.
            combined.assign (waiting.begin(), waiting.end());
            combined.insert (combined.end(), interleaved.begin(), interleaved.begin() + n * channels);
            std::copy (combined.begin(), combined.begin() + n * channels, interleaved.begin());
            std::copy (combined.begin() + n * channels, combined.end(), waiting.begin());

            if (const int drop = juce::jmin (framesToDrop, n); drop > 0)
            {
                framesToDrop -= drop;
                n -= drop;
                std::copy (interleaved.begin() + drop * channels, interleaved.begin() + (drop + n) * channels, interleaved.begin());
                for (int c = 0; c < processed; ++c)
                {
                    float* d = chunk.getWritePointer (c);
                    std::copy (d + drop, d + drop + n, d);
                }
            }
        }

        for (int c = 0; c < processed; ++c)
        {
            const float* s = chunk.getReadPointer (c);
            float* late = lateInput.data() + (size_t) c * (size_t) chunkFrames;
            for (int i = 0; i < n; ++i)
            {
                late[i] = interleaved[(size_t) (i * channels + c)]; // the input, aligned, before the output takes its place
                interleaved[(size_t) (i * channels + c)] = s[i];
                processedOut[(size_t) (i * processed + c)] = s[i];
            }
        }
        r.processingSeconds += (juce::Time::getMillisecondCounterHiRes() - processing) / 1000.0;

        if (n == 0)
            continue;

        const auto analysing = juce::Time::getMillisecondCounterHiRes();

        if (outputs.audio != nullptr)
            outputs.audio (processedOut.data(), n);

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
            const float* late = lateInput.data();
            outputs.picture (chunk.getReadPointer (0), chunk.getReadPointer (processed > 1 ? 1 : 0), late,
                             late + (processed > 1 ? (size_t) chunkFrames : 0), n);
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
    r.meanReductionDb = blocks > 0 ? reductionSum / (double) blocks : 0.0;
    r.inputPeakDbfs = decibels (inputPeak);
    r.outputPeakDbfs = decibels (outputPeak);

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
