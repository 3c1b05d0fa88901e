#pragma once

#include <optional>
#include <utility>
#include <vector>

/** How much louder one channel of a pair is than the other, in LU: each channel K-weighted as
    ITU-R BS.1770 weighs it, over the whole programme (its 400 ms blocks gated as the integrated
    loudness gates them, on the pair's own loudness) and over its loudest-differing 3 s window
    (every 3 s window, 100 ms apart, where both channels are over -70 LUFS). Positive where the
    first channel of the pair is the louder. */
class BalanceMeter final
{
public:
    static constexpr double windowSeconds = 3.0, hopSeconds = 0.1;

    struct Pair
    {
        int first = 0, second = 1;
        std::optional<double> programmeLu; // empty where either channel has no loudness
        std::optional<double> worstLu;     // the window that differs most, signed
        double worstAtSeconds = 0.0;       // that window's start
    };

    /** pairs: the channels compared, (0, 1) for stereo. */
    BalanceMeter (int channels, double sampleRate, std::vector<std::pair<int, int>> pairs);

    void add (const float* interleaved, int frames);
    std::vector<Pair> finish();

    /** The same from each channel's K-weighted mean square over every 100 ms step, already
        measured (a loudness meter's: LoudnessMeter::measureChannels); steps[c] for channel c. */
    static std::vector<Pair> fromSteps (const std::vector<std::pair<int, int>>& pairs, const std::vector<std::vector<double>>& steps);

private:
    struct Filter
    {
        double b[3] {}, a[3] {}, z1 = 0.0, z2 = 0.0;
        double run (double x)
        {
            const double y = b[0] * x + z1;
            z1 = b[1] * x - a[1] * y + z2;
            z2 = b[2] * x - a[2] * y;
            return y;
        }
    };

    void endStep();

    int channels;
    std::vector<std::pair<int, int>> pairs;
    std::vector<int> used; // the channels of the pairs, each once
    std::vector<Filter> shelf, highPass;
    std::vector<double> stepEnergy;              // this 100 ms step's sum of squares, per channel
    std::vector<std::vector<double>> steps;      // every step's mean square per channel (8 bytes a channel a step)
    long long hop, inStep = 0;
};
