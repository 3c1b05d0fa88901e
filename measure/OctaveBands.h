#pragma once

#include "measure/PowerAverage.h"

#include <vector>

/** A real-time analyser's bands: 1/1- or 1/3-octave band-pass filters on the base-ten series
    (midbands 1 kHz x 10^(3x/10b)), from 25 Hz (thirds) or 31.5 Hz (octaves) up to the last band
    whose upper edge is below 0.45 of the rate (the warping bends those above). Each band is an eighth-order Butterworth band
    pass, made by the bilinear transform with its edges prewarped, and its width set so that it
    passes white noise's power exactly as an ideal band of the nominal edges would; a sine at a
    band's midband reads its peak level (a full-scale sine 0 dBFS), as the spectrum's bins do.
    Samples in, each band's mean square since the last frame taken as that frame's power, and
    the frames averaged and held as the spectrum's are. Plain and single-threaded. */
class OctaveBands
{
public:
    enum class Width
    {
        octave = 1,
        third = 3
    };

    OctaveBands (double sampleRate, Width width, const PowerAverage::Settings& averaging);

    int bands() const noexcept { return (int) midbands.size(); }
    Width width() const noexcept { return chosen; }
    double midbandHz (int band) const { return midbands[(size_t) band]; }
    double lowerEdgeHz (int band) const;
    double upperEdgeHz (int band) const;
    /** What a band is called: "31.5", "1k", "12.5k". */
    const char* nominalName (int band) const;

    /** Samples through every band's filter. */
    void process (const float* samples, int count);
    /** The mean square of each band since the last frame becomes a frame, `secondsSinceLast`
        after the one before; nothing happens if no sample came since. */
    void endFrame (double secondsSinceLast);
    void reset();
    int frames() const noexcept { return averaged.frames(); }

    /** Each band's level in dB, the average and the highest; empty bands read -200. */
    void average (std::vector<float>& levelsDb) const { shown (averaged.average(), levelsDb); }
    void highest (std::vector<float>& levelsDb) const { shown (averaged.highest(), levelsDb); }

private:
    static constexpr int sections = 4; // the prototype's order: four biquads a band
    void design (size_t band, double rate);
    static void shown (const std::vector<double>& power, std::vector<float>& out);

    Width chosen;
    std::vector<int> indices;     // x of 1 kHz x G^(x/b)
    std::vector<double> midbands;
    // Per section, per band (bands innermost, so a sample runs through every band at once).
    std::vector<double> a1, a2, s1, s2;
    std::vector<double> gain, sum;
    long long summed = 0;
    std::vector<double> framePower, scratch;
    PowerAverage averaged;
};
