/*
 * Turns sample frames into decibel curves and a list of tones. Each frame goes through the
 * windowed transform into a power buffer, which feeds a running average and a held highest. Both
 * readouts then pass through one routine that smooths, converts to dB and tilts, in that order,
 * while tone finding works from the unsmoothed average. The readouts are const yet overwrite the
 * shared running sums, so two of them must not run at once.
 */
#include "measure/SpectrumAnalyser.h"

#include <algorithm>
#include <cmath>

SpectrumAnalyser::SpectrumAnalyser (double sampleRate, const Settings& s)
    : rate (sampleRate > 0.0 ? sampleRate : 48000.0), chosen (s), spectrum (s.order, s.window),
      framePower ((size_t) spectrum.bins()),
      averaged ((size_t) spectrum.bins(), { s.averageSeconds, s.sinceReset, s.holdFallDbPerSecond }), prefix ((size_t) spectrum.bins() + 1)
{
}

void SpectrumAnalyser::reset() { averaged.reset(); }

void SpectrumAnalyser::addFrame (const float* samples, double secondsSinceLast)
{
    spectrum.analysePower (samples, framePower.data());
    averaged.add (framePower.data(), secondsSinceLast);
}

void SpectrumAnalyser::average (std::vector<float>& levelsDb) const { shown (averaged.average(), levelsDb); }
void SpectrumAnalyser::highest (std::vector<float>& levelsDb) const { shown (averaged.highest(), levelsDb); }

void SpectrumAnalyser::shown (const std::vector<double>& power, std::vector<float>& out) const
{
    const int n = (int) power.size();
    out.resize ((size_t) n);
    const double hz = binHz();

    // Smoothing: each bin the mean power of the bins within its fraction of an octave, from
    // running sums (the same work at every width).
    const double half = chosen.smoothing > 0 ? std::exp2 (0.5 / (double) chosen.smoothing) : 1.0;
    if (chosen.smoothing > 0)
    {
        // Entry k holds the sum of bins 0 to k - 1, so bins lo to hi sum to prefix[hi + 1] -
        // prefix[lo].
        prefix[0] = 0.0;
        for (int k = 0; k < n; ++k)
            prefix[(size_t) k + 1] = prefix[(size_t) k] + power[(size_t) k];
    }

    for (int k = 0; k < n; ++k)
    {
        double p = power[(size_t) k];
        if (chosen.smoothing > 0 && k > 0)
        {
            // At k = 100 and a third of an octave, half is about 1.122, giving bins 89 to 112.
            // Starting at 1 keeps DC out of its neighbours' means.
            const int lo = std::max (1, (int) std::ceil ((double) k / half - 0.5));
            const int hi = std::min (n - 1, (int) std::floor ((double) k * half + 0.5));
            p = (prefix[(size_t) hi + 1] - prefix[(size_t) lo]) / (double) (hi - lo + 1);
        }
        if (p <= 0.0)
        {
            out[(size_t) k] = Spectrum::floorDb;
            continue;
        }
        double db = 10.0 * std::log10 (p);
        // DC is left untilted, as log2 of 0 is minus infinity. A slope of 3 adds 3 dB at 2 kHz and
        // takes 3 dB off at 500 Hz.
        if (chosen.slopeDbPerOctave != 0.0 && k > 0)
            db += chosen.slopeDbPerOctave * std::log2 ((double) k * hz / 1000.0);
        out[(size_t) k] = (float) db;
    }
}

std::vector<std::pair<double, float>> SpectrumAnalyser::lines() const
{
    std::vector<std::pair<double, float>> found;
    if (averaged.frames() == 0)
        return found;
    const auto& averagePower = averaged.average();
    std::vector<float> measured (averagePower.size());
    for (size_t k = 0; k < measured.size(); ++k)
        measured[k] = averagePower[k] > 1.0e-20 ? (float) (10.0 * std::log10 (averagePower[k])) : Spectrum::floorDb;
    // The end bins are skipped because a line needs a neighbour on both sides.
    for (int k = 1; k < bins() - 1; ++k)
        if (const auto line = spectrum.lineAt (measured.data(), k))
            found.push_back ({ line->bin * binHz(), line->levelDb });
    std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b) { return a.second > b.second; });
    return found;
}
