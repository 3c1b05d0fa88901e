#include "render/Analysis.h"

#include "processor/RiriduvazAudioProcessor.h"

#include <ebur128.h>

#include <cmath>
#include <memory>

std::optional<double> decibels (double level)
{
    if (! (level > 0.0) || ! std::isfinite (level))
        return std::nullopt;
    return 20.0 * std::log10 (level);
}

namespace
{
    constexpr int blockSize = 512;
    constexpr float clipLevel = 0.999f; // the clip lamp's rule

    juce::String applySettings (RiriduvazAudioProcessor& p, const RenderOptions& o)
    {
        if (o.stateFile.isNotEmpty())
        {
            const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (o.stateFile);
            juce::MemoryBlock state;
            if (! file.existsAsFile() || file.getSize() > 4096 || ! file.loadFileAsData (state) || state.isEmpty())
                return o.stateFile + ": not a saved state (a file of 21 bytes is expected)";
            p.setStateInformation (state.getData(), (int) state.getSize()); // leaves the clip switch off
        }

        if (o.threshGiven)
            *p.clipThresh = o.threshDb;
        if (o.colourGiven)
            *p.clipColor = o.colour;
        if (o.clipMode >= 0)
        {
            *p.clipMode = o.clipMode;
            *p.clipEnabled = true;
        }
        return {};
    }
}

juce::String analyse (const SoundFile& file, const RenderOptions& options, Analysis& r,
                      const std::function<void (double)>& progress)
{
    const int channels = juce::jmin (2, file.fileChannels);
    const int frames = file.audio.getNumSamples();
    r.sampleRate = file.sampleRate;
    r.fileChannels = file.fileChannels;
    r.durationSeconds = (double) frames / file.sampleRate;
    r.processed.setSize (channels, frames);

    auto processor = std::make_unique<RiriduvazAudioProcessor>();
    processor->prepareToPlay (file.sampleRate, blockSize);

    if (auto error = applySettings (*processor, options); error.isNotEmpty())
        return error;

    r.clipperOn = processor->clipEnabled->get();
    r.clipMode = processor->clipMode->get();
    r.threshDb = processor->clipThresh->get();
    r.colour = processor->clipColor->get();

    // The processor, block by block, as a host would run it.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    double reductionSum = 0.0, inputPeak = 0.0, outputPeak = 0.0;
    int blocks = 0;

    for (int start = 0; start < frames; start += blockSize)
    {
        const int n = juce::jmin (blockSize, frames - start);
        block.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
        {
            block.copyFrom (c, 0, file.audio, c, start, n);
            inputPeak = juce::jmax (inputPeak, (double) block.getMagnitude (c, 0, n));
        }

        processor->processBlock (block, midi);

        for (int c = 0; c < channels; ++c)
        {
            r.processed.copyFrom (c, start, block, c, 0, n);
            outputPeak = juce::jmax (outputPeak, (double) block.getMagnitude (c, 0, n));
        }

        const double reduction = processor->clipReductionDb.load();
        r.maxReductionDb = juce::jmin (r.maxReductionDb, reduction);
        reductionSum += reduction;
        ++blocks;

        if (progress != nullptr && (blocks % 256) == 0)
            progress (0.5 * (double) start / (double) frames);
    }

    r.meanReductionDb = blocks > 0 ? reductionSum / blocks : 0.0;
    r.inputPeakDbfs = decibels (inputPeak);
    r.outputPeakDbfs = decibels (outputPeak);
    r.processingSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    // Clips, loudness and peaks of the processed audio.
    const auto analysing = juce::Time::getMillisecondCounterHiRes();
    r.clippedSamples.assign ((size_t) channels, 0);

    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            if (std::abs (r.processed.getSample (c, i)) >= clipLevel)
            {
                ++r.clippedSamples[(size_t) c];
                if ((int) r.clipEvents.size() < maxClipEvents)
                    r.clipEvents.push_back ({ (double) i / file.sampleRate, c });
            }

    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> meter (
        ebur128_init ((unsigned) channels, (unsigned long) file.sampleRate,
                      EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK),
        [] (ebur128_state* s) { ebur128_destroy (&s); });

    if (meter == nullptr)
        return "cannot measure loudness at " + juce::String (file.sampleRate) + " Hz";

    std::vector<float> interleaved ((size_t) (blockSize * 16 * channels));
    for (int start = 0; start < frames; start += blockSize * 16)
    {
        const int n = juce::jmin (blockSize * 16, frames - start);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[(size_t) (i * channels + c)] = r.processed.getSample (c, start + i);
        if (ebur128_add_frames_float (meter.get(), interleaved.data(), (size_t) n) != EBUR128_SUCCESS)
            return "cannot measure loudness";
        if (progress != nullptr && (start / (blockSize * 16)) % 64 == 0)
            progress (0.5 + 0.5 * (double) start / (double) frames);
    }

    double value = 0.0;
    if (ebur128_loudness_global (meter.get(), &value) == EBUR128_SUCCESS && std::isfinite (value))
        r.integratedLufs = value;
    if (ebur128_loudness_range (meter.get(), &value) == EBUR128_SUCCESS && std::isfinite (value))
        r.loudnessRangeLu = value;

    for (int c = 0; c < channels; ++c)
    {
        double peak = 0.0;
        ebur128_sample_peak (meter.get(), (unsigned) c, &peak);
        r.samplePeakDbfs.push_back (decibels (peak));
        ebur128_true_peak (meter.get(), (unsigned) c, &peak);
        r.truePeakDbtp.push_back (decibels (peak));
    }

    r.analysisSeconds = (juce::Time::getMillisecondCounterHiRes() - analysing) / 1000.0;
    return {};
}
