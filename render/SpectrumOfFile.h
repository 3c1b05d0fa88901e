#pragma once

#include "measure/OctaveBands.h"
#include "measure/SpectrumAnalyser.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The spectrum of a whole file, as --spectrum-csv writes it: the mid of the first two channels
    ((L + R) / 2; a mono file's one channel) in frames of 8,192 points under a Hann window, half
    a frame apart, each bin's average power over them and its highest, and the tops of the
    tones' lines corrected for where they fall between bins. */
class SpectrumOfFile
{
public:
    static constexpr int order = 13;

    /** `bandsPerOctave` 1 or 3: the CSV's rows are the real-time analyser's octave or third-octave
        bands instead of the bins (the picture stays the bins'). */
    explicit SpectrumOfFile (double sampleRate, int bandsPerOctave = 0);

    /** The processed output, as it comes (a mono file's one channel as both). */
    void add (const float* left, const float* right, int frames);

    /** A header and a row a bin: frequency_hz, average_dbfs, highest_dbfs, and where a tone's
        line has its top there, line_hz and line_dbfs. Levels to the hundredth; empty where
        nothing was measured (a file shorter than one frame has no rows). With bands, a row a
        band: band (its nominal midband), midband_hz, lower_hz, upper_hz, average_dbfs (the whole
        file's mean square through its filter) and highest_dbfs (its loudest 100 ms). */
    juce::String csv() const;

    /** The picture, PNG, `width` x `height`: the average filled, the highest as a line over it,
        on a log frequency axis from 20 Hz and a dB axis to -150 dBFS, the loudest tones' line
        tops named. An error message, or empty. */
    juce::String writePicture (const juce::File& target, int width, int height) const;

    /** The tones' lines of the average, loudest first: frequency (Hz) and level. */
    std::vector<std::pair<double, float>> lines() const { return spectrum.lines(); }

    const SpectrumAnalyser& analyser() const noexcept { return spectrum; }
    const OctaveBands* bands() const noexcept { return octaves.get(); }

private:
    SpectrumAnalyser spectrum;
    std::unique_ptr<OctaveBands> octaves;
    std::vector<float> mids;
    int sinceFrame = 0, bandFrame = 1;
    std::vector<float> frame;
    int filled = 0;
};
