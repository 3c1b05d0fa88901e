#include "measure/LoudnessMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

std::optional<double> decibels (double level)
{
    if (! (level > 0.0) || ! std::isfinite (level))
        return std::nullopt;
    return 20.0 * std::log10 (level);
}

namespace
{
    // One of libebur128's readings: empty where it has none or gives no finite number.
    template <typename Read>
    std::optional<double> reading (ebur128_state* meter, Read read)
    {
        double value = 0.0;
        if (read (meter, &value) != EBUR128_SUCCESS || ! std::isfinite (value))
            return std::nullopt;
        return value;
    }
}

std::unique_ptr<LoudnessMeter> LoudnessMeter::create (int channels, double sampleRate, const std::vector<int>& speakers)
{
    if (channels <= 0 || ! (sampleRate >= 1.0) || ! std::isfinite (sampleRate))
        return nullptr;

    // Only the K-weighting and the last 400 ms: the blocks are made from the 100 ms steps here.
    auto* state = ebur128_init ((unsigned) channels, (unsigned long) std::lround (sampleRate), EBUR128_MODE_M);
    if (state == nullptr)
        return nullptr;

    for (int c = 0; c < (int) speakers.size() && c < channels; ++c)
        ebur128_set_channel (state, (unsigned) c, speakers[(size_t) c]);

    return std::unique_ptr<LoudnessMeter> (new LoudnessMeter (state, channels, sampleRate));
}

LoudnessMeter::LoudnessMeter (ebur128_state* m, int c, double rate)
    : meter (m), channels (c), sampleRate (rate),
      hop (std::max (1L, (std::lround (rate) + 5) / 10)), // libebur128's 100 ms
      truePeaks ((size_t) c)
{
}

LoudnessMeter::~LoudnessMeter()
{
    ebur128_destroy (&meter);
}

bool LoudnessMeter::add (const float* interleaved, int frames)
{
    if (frames <= 0)
        return true;

    const size_t count = (size_t) frames * (size_t) channels;
    finite.resize (std::max (finite.size(), count));
    std::transform (interleaved, interleaved + count, finite.begin(),
                    [] (float v) { return std::isfinite (v) ? v : 0.0f; });

    // In steps of a tenth of a second: the momentary (400 ms) and short-term (3 s) loudness
    // are read at the end of each, once that much audio has been measured.
    auto highest = [] (std::optional<double>& best, const std::optional<double>& value)
    {
        if (value.has_value())
            best = best ? std::max (*best, *value) : *value;
    };

    for (int done = 0; done < frames;)
    {
        const int step = (int) std::min ((long long) (frames - done), hop - (measured % hop));
        for (int c = 0; c < channels; ++c)
            truePeaks[(size_t) c].add (interleaved + (size_t) done * (size_t) channels + (size_t) c, step, channels);
        if (ebur128_add_frames_float (meter, finite.data() + (size_t) done * (size_t) channels, (size_t) step) != EBUR128_SUCCESS)
            return false;
        done += step;
        measured += step;

        if (measured % hop == 0)
        {
            stepEnded();
            highest (maxMomentary, momentary);
            highest (maxShortTerm, shortTerm);
        }
    }

    return true;
}

void LoudnessMeter::stepEnded()
{
    // libebur128's loudness of the last 100 ms, back to its energy (silence: none, 0).
    const auto step = reading (meter, [] (ebur128_state* m, double* out) { return ebur128_loudness_window (m, 100, out); });
    stepEnergies[(size_t) (steps % 30)] = step.has_value() ? LoudnessHistogram::energyOf (*step) : 0.0;
    ++steps;

    auto meanOver = [this] (int count)
    {
        double sum = 0.0;
        for (int k = 1; k <= count; ++k)
            sum += stepEnergies[(size_t) ((steps - k) % 30)];
        return sum / count;
    };
    auto loudness = [] (double energy) -> std::optional<double>
    {
        if (! (energy > 0.0))
            return std::nullopt;
        return LoudnessHistogram::lufsOf (energy);
    };

    momentary = steps >= 4 ? loudness (meanOver (4)) : std::nullopt;
    shortTerm = steps >= 30 ? loudness (meanOver (30)) : std::nullopt;

    if (steps >= 4)
        blocks.add (meanOver (4));
    if (steps >= 30 && steps % 10 == 0)
        shortTermBlocks.add (meanOver (30));

    if (foldMeasured)
    {
        double fold = 0.0;
        ebur128_fold_energy_window (meter, 100, 0, 1, &fold);
        foldEnergies[(steps - 1) % 4] = fold;
        if (steps >= 4)
            foldBlocks.add ((foldEnergies[0] + foldEnergies[1] + foldEnergies[2] + foldEnergies[3]) / 4.0);
    }

    // A channel's own energy is its fold with itself: ((c + c) / 2) squared, counted twice.
    for (size_t k = 0; k < keptChannels.size(); ++k)
    {
        double doubled = 0.0;
        ebur128_fold_energy_window (meter, 100, (unsigned) keptChannels[k], (unsigned) keptChannels[k], &doubled);
        channelSteps[k].push_back (0.5 * doubled);
    }

    double peak = 0.0;
    for (auto& meter : truePeaks)
        peak = std::max (peak, meter.takeRecentPeak());
    if (onStep)
        onStep ({ steps - 1, momentary, shortTerm, blocks.gatedLufs(), peak });
}

std::optional<double> LoudnessMeter::integratedLufs() const
{
    return blocks.gatedLufs();
}

std::optional<double> LoudnessMeter::loudnessRangeLu() const
{
    if (! integratedLufs().has_value())
        return std::nullopt;
    return shortTermBlocks.rangeLu();
}

double LoudnessMeter::truePeak (int channel) const noexcept
{
    return truePeaks[(size_t) channel].current();
}

double LoudnessMeter::finishTruePeak (int channel)
{
    return truePeaks[(size_t) channel].finish();
}

LoudnessReadings LoudnessMeter::Step::readings() const
{
    using R = LoudnessReadings;
    return { R::shown (momentaryLufs), R::shown (shortTermLufs), R::shown (integratedLufs), R::shown (decibels (truePeak)) };
}
