#include "render/Measurers.h"

#include "measure/ClickDetector.h"
#include "measure/DropoutDetector.h"
#include "measure/FlatTopDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float clipLevel = 0.999f; // the clip lamp's rule

    // Loudness and true peak, with the 100 ms steps kept where the log or the picture needs them.
    class LoudnessMeasurer final : public Measurer
    {
    public:
        LoudnessMeasurer (Analysis& a, bool keepSteps) : analysis (a)
        {
            if (keepSteps)
                a.meter->onStep = [&a] (const LoudnessMeter::Step& step) { a.steps.push_back (step.readings()); };
        }

        juce::String add (const float* interleaved, int frames) override
        {
            return analysis.meter->add (interleaved, frames) ? juce::String() : juce::String ("cannot measure loudness");
        }

        void finish (Analysis& r) override
        {
            r.meter->onStep = nullptr; // it refers to r, which the caller may move
            r.integratedLufs = r.meter->integratedLufs();
            r.monoFoldLufs = r.meter->monoFoldLufs();
            // No range without a loudness to spread around (silence, under 0.4 s): none, not 0 LU.
            r.loudnessRangeLu = r.meter->loudnessRangeLu();
            r.maxMomentaryLufs = r.meter->maxMomentaryLufs();
            r.maxShortTermLufs = r.meter->maxShortTermLufs();
            for (int c = 0; c < r.fileChannels; ++c)
                r.truePeakDbtp.push_back (decibels (r.meter->finishTruePeak (c)));
        }

    private:
        Analysis& analysis;
    };

    // Silence, DC offset, phase, silent and identical channels.
    class ChecksMeasurer final : public Measurer
    {
    public:
        ChecksMeasurer (int channels, double rate, const ProgrammeCheckSettings& settings) : checks (channels, rate, settings) {}

        juce::String add (const float* interleaved, int frames) override
        {
            checks.add (interleaved, frames);
            return {};
        }

        void finish (Analysis& r) override { r.programme = checks.finish(); }

    private:
        ProgrammeChecks checks;
    };

    // Clicks, dropouts and flat tops of the file as it arrived (what Orvel's own clipper, ceiling
    // or gain make of it is the clip and overs figures' business), and the pairs' balance.
    class FaultsMeasurer final : public Measurer
    {
    public:
        bool judgesTheInput() const override { return true; }

        // The balance comes from the loudness meter's own K-weighted steps of each paired
        // channel, rather than weighting them a second time.
        FaultsMeasurer (const Analysis& a, double clickSensitivityDb)
            : clicks (a.fileChannels, a.sampleRate, clickSensitivityDb), dropouts (a.fileChannels, a.sampleRate), flatTops (a.fileChannels),
                                            channels (a.fileChannels)
        {
            for (const auto& [x, y] : a.pairs)
                for (const int c : { x, y })
                    if (std::find (paired.begin(), paired.end(), c) == paired.end())
                        paired.push_back (c);
            a.meter->measureChannels (paired);
        }

        juce::String add (const float* interleaved, int frames) override
        {
            // One run of samples per channel, for all three.
            const auto* planar = planes.split (interleaved, frames, channels);
            clicks.addPlanar (planar, frames);
            dropouts.addPlanar (planar, frames);
            flatTops.addPlanar (planar, frames);
            return {};
        }

        void finish (Analysis& r) override
        {
            clicks.finish();
            dropouts.finish();
            flatTops.finish();
            r.clicks = clicks.events();
            r.dropouts = dropouts.events();
            r.flatTops = flatTops.events();
            std::vector<std::vector<double>> steps ((size_t) r.fileChannels);
            for (size_t k = 0; k < paired.size(); ++k)
                steps[(size_t) paired[k]] = r.meter->channelStepEnergies()[k];
            r.balance = BalanceMeter::fromSteps (r.pairs, steps);
        }

    private:
        ClickDetector clicks;
        DropoutDetector dropouts;
        FlatTopDetector flatTops;
        Planes planes;
        const int channels;
        std::vector<int> paired;
    };

    // Clips as runs (carried across chunks) and the valid samples' peaks.
    class SampleMeasurer final : public Measurer
    {
    public:
        SampleMeasurer (Analysis& a, int numChannels)
            : analysis (a), channels (numChannels), runStart ((size_t) numChannels, -1), peak ((size_t) numChannels, 0.0)
        {
            a.clippedSamples.assign ((size_t) numChannels, 0);
        }

        juce::String add (const float* interleaved, int frames) override
        {
            // Most blocks have nothing at the clip level (and nothing that is not a number): then
            // only the peaks move, worked out in SIMD lanes, and any clip run open ends here.
            const int total = frames * channels;
            unsigned special = 0;
            for (int j = 0; j < total; ++j)
                special |= (unsigned) ! (std::abs (interleaved[j]) < clipLevel);
            if (special == 0)
            {
                for (int c = 0; c < channels; ++c)
                {
                    float lanes[8] {};
                    int i = 0;
                    for (; i + 8 <= frames; i += 8)
                        for (int j = 0; j < 8; ++j)
                            lanes[j] = std::max (lanes[j], std::abs (interleaved[(size_t) ((i + j) * channels + c)]));
                    for (; i < frames; ++i)
                        lanes[0] = std::max (lanes[0], std::abs (interleaved[(size_t) (i * channels + c)]));
                    peak[(size_t) c] = juce::jmax (peak[(size_t) c], (double) *std::max_element (std::begin (lanes), std::end (lanes)));
                    if (frames > 0)
                        track (c, position, false);
                }
                position += frames;
                return {};
            }

            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                {
                    const float v = interleaved[(size_t) (i * channels + c)];
                    const bool finite = std::isfinite (v);
                    track (c, position + i, finite ? std::abs (v) >= clipLevel : ! std::isnan (v));
                    if (finite)
                        peak[(size_t) c] = juce::jmax (peak[(size_t) c], (double) std::abs (v));
                }
            position += frames;
            return {};
        }

        void finish (Analysis& r) override
        {
            for (int c = 0; c < channels; ++c)
                close (c, position);
            for (int c = 0; c < channels; ++c)
                r.samplePeakDbfs.push_back (decibels (peak[(size_t) c]));
        }

    private:
        void track (int channel, juce::int64 frame, bool clipped)
        {
            auto& start = runStart[(size_t) channel];
            if (clipped)
            {
                ++analysis.clippedSamples[(size_t) channel];
                if (start < 0)
                    start = frame;
            }
            else if (start >= 0)
            {
                close (channel, frame);
            }
        }

        void close (int channel, juce::int64 end)
        {
            auto& start = runStart[(size_t) channel];
            if (start < 0)
                return;
            ++analysis.clipRunCount;
            if ((int) analysis.clipRuns.size() < maxClipRuns)
                analysis.clipRuns.push_back ({ (double) start / analysis.sampleRate, channel, end - start });
            start = -1;
        }

        Analysis& analysis;
        const int channels;
        std::vector<juce::int64> runStart; // -1: not in a run
        std::vector<double> peak;
        juce::int64 position = 0;
    };
}

std::vector<std::unique_ptr<Measurer>> makeMeasurers (Analysis& a, const RenderOptions& options)
{
    std::vector<std::unique_ptr<Measurer>> measurers;
    measurers.push_back (std::make_unique<LoudnessMeasurer> (a, options.loudnessLog.isNotEmpty() || options.png.isNotEmpty()));
    measurers.push_back (std::make_unique<ChecksMeasurer> (a.fileChannels, a.sampleRate, options.programmeChecks()));
    measurers.push_back (std::make_unique<SampleMeasurer> (a, a.fileChannels));
    measurers.push_back (std::make_unique<FaultsMeasurer> (a, options.clickSensitivityDb));
    return measurers;
}
