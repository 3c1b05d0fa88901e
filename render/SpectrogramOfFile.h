#pragma once

#include "measure/Spectrum.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The spectrogram of a whole file, as --spectrogram draws it: time across (the file from its
    first sample to its last), frequency up on a log axis from 20 Hz to the Nyquist frequency,
    each pixel's colour the level there. The mid of the first two channels in Hann frames of
    4,096 points, a quarter of a frame apart (closer where the picture has more columns than
    that gives); each pixel the average power of the frames whose middles fall in its column,
    and of the bins its row covers. */
class SpectrogramOfFile
{
public:
    static constexpr int order = 12;

    SpectrogramOfFile (double sampleRate, juce::int64 totalFrames, int width, int height);

    void add (const float* left, const float* right, int frames);

    /** The picture, PNG. An error message, or empty. */
    juce::String writePicture (const juce::File& target);

    /** Each pixel's level in the plot, a column at a time, top row first (for the tests). */
    float levelAt (int column, int row) const;
    int columns() const noexcept { return plotColumns; }
    int rows() const noexcept { return plotRows; }

private:
    void analyseFrame (juce::int64 centre);

    double rate;
    juce::int64 total;
    int width, height, plotColumns, plotRows, hop;
    Spectrum spectrum;
    std::vector<float> frame, levels, shaped;
    juce::int64 seen = 0; // samples taken in
    int filled = 0;
    std::vector<double> power; // columns x rows, summed
    std::vector<int> counts;   // frames summed in each column
};
