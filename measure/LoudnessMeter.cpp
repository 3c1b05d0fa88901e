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

    auto* state = ebur128_init ((unsigned) channels, (unsigned long) std::lround (sampleRate),
                                EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_HISTOGRAM);
    if (state == nullptr)
        return nullptr;

    for (int c = 0; c < (int) speakers.size() && c < channels; ++c)
        ebur128_set_channel (state, (unsigned) c, speakers[(size_t) c]);

    return std::unique_ptr<LoudnessMeter> (new LoudnessMeter (state, channels, sampleRate));
}

LoudnessMeter::LoudnessMeter (ebur128_state* m, int c, double rate)
    : meter (m), channels (c), sampleRate (rate),
      hop (std::max (1LL, (long long) std::llround (rate / 10.0))),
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

    for (int c = 0; c < channels; ++c)
        truePeaks[(size_t) c].add (interleaved + c, frames, channels);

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
    stepEnergies[(size_t) (steps % 30)] = step.has_value() ? std::pow (10.0, (*step + 0.691) / 10.0) : 0.0;
    ++steps;

    auto loudnessOver = [this] (int count) -> std::optional<double>
    {
        if (steps < count)
            return std::nullopt;
        double sum = 0.0;
        for (int k = 1; k <= count; ++k)
            sum += stepEnergies[(size_t) ((steps - k) % 30)];
        if (! (sum > 0.0))
            return std::nullopt;
        return 10.0 * std::log10 (sum / count) - 0.691;
    };

    momentary = loudnessOver (4);
    shortTerm = loudnessOver (30);
}

std::optional<double> LoudnessMeter::integratedLufs() const
{
    return reading (meter, ebur128_loudness_global);
}

std::optional<double> LoudnessMeter::loudnessRangeLu() const
{
    if (! integratedLufs().has_value())
        return std::nullopt;
    return reading (meter, ebur128_loudness_range);
}

double LoudnessMeter::truePeak (int channel) const noexcept
{
    return truePeaks[(size_t) channel].current();
}

double LoudnessMeter::finishTruePeak (int channel)
{
    return truePeaks[(size_t) channel].finish();
}
