#include "render/Measurers.h"

#include "measure/DynamicRangeMeter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace
{
    // Loudness and true peak, with the 100 ms steps kept where the log or the picture needs them.
    class LoudnessMeasurer final : public Measurer
    {
    public:
        // The step handler refers to this measurer: gone with it, whatever became of the run.
        ~LoudnessMeasurer() override
        {
            if (meter != nullptr)
                meter->onStep = nullptr;
        }

        LoudnessMeasurer (Analysis& a, bool keepSteps) : analysis (a), meter (a.meter)
        {
            a.meter->onStep = [this, &a, keepSteps] (const LoudnessMeter::Step& step)
            {
                if (keepSteps)
                    a.steps.push_back (step.readings());
                // The peak-to-short-term-loudness ratio: the highest true peak of the 3 s the
                // short-term loudness reads, less that loudness, where there is one over the
                // absolute gate.
                recentPeaks[(size_t) (step.index % (long long) recentPeaks.size())] = step.truePeak;
                if (step.shortTermLufs.has_value() && *step.shortTermLufs > -70.0)
                {
                    const double peak = *std::max_element (recentPeaks.begin(), recentPeaks.end());
                    if (peak > 0.0)
                        psr.push_back ((float) (20.0 * std::log10 (peak) - *step.shortTermLufs));
                }
            };
        }

        juce::String add (const float* interleaved, int frames) override
        {
            return analysis.meter->add (interleaved, frames) ? juce::String() : juce::String ("cannot measure loudness");
        }

        void finish (Analysis& r) override
        {
            r.meter->onStep = nullptr; // it refers to r, which the caller may move
            if (! psr.empty())
            {
                std::sort (psr.begin(), psr.end());
                r.psrLowestLu = psr.front();
                r.psrMedianLu = psr.size() % 2 == 1 ? (double) psr[psr.size() / 2]
                                                    : 0.5 * ((double) psr[psr.size() / 2 - 1] + psr[psr.size() / 2]);
            }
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
        std::shared_ptr<LoudnessMeter> meter;
        std::array<double, 30> recentPeaks {}; // the last 3 s of 100 ms steps' true peaks
        std::vector<float> psr;                // a step each, 40 bytes a second
    };

    // The crest-factor dynamic range ("DR") of what came out.
    class DynamicRangeMeasurer final : public Measurer
    {
    public:
        DynamicRangeMeasurer (int channels, double rate) : meter (channels, rate) {}

        juce::String add (const float* interleaved, int frames) override
        {
            meter.add (interleaved, frames);
            return {};
        }

        void finish (Analysis& r) override
        {
            const auto result = meter.finish();
            r.dynamicRange = result.dr;
            r.dynamicRangeDb = result.perChannel;
        }

    private:
        DynamicRangeMeter meter;
    };

    // A surround file's stereo downmix, folded as ITU-R BS.775 gives it and measured as any
    // stereo programme is; made only where the file has a left, right, centre and two surrounds.
    class DownmixMeasurer final : public Measurer
    {
    public:
        static std::unique_ptr<DownmixMeasurer> forFile (const Analysis& a)
        {
            // Left, right, centre, left and right surround, in the order the layout puts them (a
            // file's channel mask gives its channels in this order).
            std::array<int, 5> at {};
            if (a.layout == "5.1" && a.fileChannels == 6)
                at = { 0, 1, 2, 4, 5 };
            else if (a.layout == "5.0" && a.fileChannels == 5)
                at = { 0, 1, 2, 3, 4 };
            else
                return nullptr;
            auto meter = LoudnessMeter::create (2, a.sampleRate);
            if (meter == nullptr)
                return nullptr;
            return std::unique_ptr<DownmixMeasurer> (new DownmixMeasurer (a.fileChannels, at, std::move (meter)));
        }

        juce::String add (const float* interleaved, int frames) override
        {
            constexpr float k = 0.70710678f; // -3 dB
            folded.resize ((size_t) frames * 2);
            for (int i = 0; i < frames; ++i)
            {
                const float* f = interleaved + (size_t) i * (size_t) channels;
                folded[(size_t) i * 2] = f[at[0]] + k * f[at[2]] + k * f[at[3]];
                folded[(size_t) i * 2 + 1] = f[at[1]] + k * f[at[2]] + k * f[at[4]];
            }
            return meter->add (folded.data(), frames) ? juce::String() : juce::String ("cannot measure the downmix's loudness");
        }

        void finish (Analysis& r) override { r.downmixLufs = meter->integratedLufs(); }

    private:
        DownmixMeasurer (int c, std::array<int, 5> places, std::unique_ptr<LoudnessMeter> m) : channels (c), at (places), meter (std::move (m)) {}

        int channels;
        std::array<int, 5> at;
        std::unique_ptr<LoudnessMeter> meter;
        std::vector<float> folded;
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

    // The catalogue's findings on one side of the engine: of the file as it arrived (what
    // Orvel's own clipper, ceiling or gain make of it is the clip and overs figures' business),
    // or of what came out.
    class FindingsMeasurer final : public Measurer
    {
    public:
        FindingsMeasurer (const Analysis& a, const FindingSettings& settings, bool input) : input (input), channels (a.fileChannels)
        {
            for (size_t id = 0; id < Findings::count; ++id)
                if (Findings::ofFile()[id].judgesTheInput == input)
                    detectors.emplace_back (id, Findings::ofFile()[id].make (settings));
        }

        bool judgesTheInput() const override { return input; }
        bool any() const { return ! detectors.empty(); }

        juce::String add (const float* interleaved, int frames) override
        {
            // One run of samples per channel, for all of them.
            const auto* planar = planes.split (interleaved, frames, channels);
            for (auto& [id, detector] : detectors)
                detector->addPlanar (planar, frames);
            return {};
        }

        void finish (Analysis& r) override
        {
            for (auto& [id, detector] : detectors)
            {
                const auto& finding = Findings::ofFile()[id];
                detector->finish();
                r.found[id] = detector->events (finding.kind);
                if (finding.alsoWrites != nullptr)
                    finding.alsoWrites (*detector, r);
            }
        }

    private:
        const bool input;
        const int channels;
        std::vector<std::pair<size_t, std::unique_ptr<Detector>>> detectors;
        Planes planes;
    };

    // The balance of each left-right pair, of the file as it arrived, from the loudness meter's
    // own K-weighted steps of each paired channel rather than weighting them a second time.
    class BalanceMeasurer final : public Measurer
    {
    public:
        explicit BalanceMeasurer (const Analysis& a)
        {
            for (const auto& [x, y] : a.pairs)
                for (const int c : { x, y })
                    if (std::find (paired.begin(), paired.end(), c) == paired.end())
                        paired.push_back (c);
            a.meter->measureChannels (paired);
        }

        bool judgesTheInput() const override { return true; }
        juce::String add (const float*, int) override { return {}; }

        void finish (Analysis& r) override
        {
            std::vector<std::vector<double>> steps ((size_t) r.fileChannels);
            for (size_t k = 0; k < paired.size(); ++k)
                steps[(size_t) paired[k]] = r.meter->channelStepEnergies()[k];
            r.balance = BalanceMeter::fromSteps (r.pairs, steps);
        }

    private:
        std::vector<int> paired;
    };

    // The valid samples' peaks.
    class SampleMeasurer final : public Measurer
    {
    public:
        SampleMeasurer (int numChannels) : channels (numChannels), peak ((size_t) numChannels, 0.0) {}

        juce::String add (const float* interleaved, int frames) override
        {
            // Most blocks are all finite: then the peaks are worked out in SIMD lanes.
            const int total = frames * channels;
            unsigned special = 0;
            for (int j = 0; j < total; ++j)
                special |= (unsigned) ! (std::abs (interleaved[j]) <= std::numeric_limits<float>::max());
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
                }
                return {};
            }

            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                    if (const float v = interleaved[(size_t) (i * channels + c)]; std::isfinite (v))
                        peak[(size_t) c] = juce::jmax (peak[(size_t) c], (double) std::abs (v));
            return {};
        }

        void finish (Analysis& r) override
        {
            for (int c = 0; c < channels; ++c)
                r.samplePeakDbfs.push_back (decibels (peak[(size_t) c]));
        }

    private:
        const int channels;
        std::vector<double> peak;
    };
}

std::vector<std::unique_ptr<Measurer>> makeMeasurers (Analysis& a, const CheckOptions& options, bool keepSteps)
{
    std::vector<std::unique_ptr<Measurer>> measurers;
    measurers.push_back (std::make_unique<LoudnessMeasurer> (a, keepSteps));
    measurers.push_back (std::make_unique<ChecksMeasurer> (a.fileChannels, a.sampleRate, options.programmeChecks()));
    measurers.push_back (std::make_unique<SampleMeasurer> (a.fileChannels));
    measurers.push_back (std::make_unique<DynamicRangeMeasurer> (a.fileChannels, a.sampleRate));
    if (auto downmix = DownmixMeasurer::forFile (a))
        measurers.push_back (std::move (downmix));
    const FindingSettings settings { a.fileChannels, a.sampleRate, options.clickSensitivityDb };
    for (const bool input : { false, true })
        if (auto findings = std::make_unique<FindingsMeasurer> (a, settings, input); findings->any())
            measurers.push_back (std::move (findings));
    measurers.push_back (std::make_unique<BalanceMeasurer> (a));
    return measurers;
}
