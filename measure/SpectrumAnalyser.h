#pragma once

#include "measure/PowerAverage.h"
#include "measure/Spectrum.h"

#include <vector>

/** A programme's spectrum over time: frames in, each bin's average and highest level out, as
    the spectrum view and orvel-render show them. The average is of power (so noise reads as its
    energy does): exponential with a time constant, or over every frame since the last reset;
    the highest falls at a rate. What is read out can lean by a slope about 1 kHz and be
    smoothed over a fraction of an octave; the frames' own figures stay as measured. */
class SpectrumAnalyser
{
public:
    struct Settings
    {
        int order = 13;
        Spectrum::Window window = Spectrum::Window::hann;
        double averageSeconds = 1.0;   // the exponential average's time constant; 0: the last frame alone
        bool sinceReset = false;       // every frame since the last reset, alike
        double holdFallDbPerSecond = 12.0;
        double slopeDbPerOctave = 0.0; // 0, 3 or 4.5, about 1 kHz
        int smoothing = 0;             // 0: none; else 1/N of an octave: 24, 12, 6 or 3
    };

    SpectrumAnalyser (double sampleRate, const Settings& settings);

    const Settings& settings() const noexcept { return chosen; }
    int frameSize() const noexcept { return spectrum.size(); }
    int bins() const noexcept { return spectrum.bins(); }
    double binHz() const noexcept { return rate / (double) spectrum.size(); }

    /** One frame of `frameSize()` samples, `secondsSinceLast` after the one before. */
    void addFrame (const float* samples, double secondsSinceLast);
    void reset();
    int frames() const noexcept { return averaged.frames(); }

    /** Each bin's level in dB as shown: the average, and the highest, with the slope and the
        smoothing applied. Empty bins read Spectrum::floorDb. */
    void average (std::vector<float>& levelsDb) const;
    void highest (std::vector<float>& levelsDb) const;

    /** The tones' lines of the average as measured (no slope, no smoothing), each corrected for
        where it falls between bins: frequency in Hz and level, loudest first. */
    std::vector<std::pair<double, float>> lines() const;

    /** The newest frame's power per bin as measured (1: a full-scale sine at a bin's centre). */
    const std::vector<float>& lastFrame() const noexcept { return framePower; }
    const Spectrum& analysis() const noexcept { return spectrum; }

private:
    void shown (const std::vector<double>& power, std::vector<float>& out) const;

    double rate;
    Settings chosen;
    Spectrum spectrum;
    std::vector<float> framePower;
    PowerAverage averaged;
    mutable std::vector<double> prefix; // running sums of power, for the smoothing
};
