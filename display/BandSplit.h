#pragma once

#include <array>
#include <cmath>

/** A three-way split of one channel into low, middle and high bands at 200 Hz and 2 kHz, each
    crossover a Linkwitz-Riley pair of second-order Butterworth sections (24 dB an octave), the
    high side of the first split again at the second: for the waveform coloured by the balance
    of its bands. Each sample's three outputs' squares are added to a column's energies. Plain;
    what is not a finite sample within +-1e6 counts as silence, so nothing poisons its state. */
class BandSplit
{
public:
    static constexpr double lowCrossoverHz = 200.0;
    static constexpr double highCrossoverHz = 2000.0;

    void prepare (double sampleRate) noexcept
    {
        const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
        for (int i = 0; i < 2; ++i)
        {
            lowPass[i].design (lowCrossoverHz, rate, false);
            lowHigh[i].design (lowCrossoverHz, rate, true);
            midPass[i].design (highCrossoverHz, rate, false);
            highPass[i].design (highCrossoverHz, rate, true);
        }
        reset();
    }

    void reset() noexcept
    {
        for (auto* s : { &lowPass, &lowHigh, &midPass, &highPass })
            for (auto& b : *s)
                b.z1 = b.z2 = 0.0;
    }

    /** One sample: its low, middle and high bands' squares added to energy[0], [1] and [2]. */
    void add (float sample, float* energy) noexcept
    {
        const double x = std::abs (sample) <= 1.0e6f ? (double) sample : 0.0; // NaN fails the test too
        const double low = lowPass[1].run (lowPass[0].run (x));
        const double rest = lowHigh[1].run (lowHigh[0].run (x));
        const double mid = midPass[1].run (midPass[0].run (rest));
        const double high = highPass[1].run (highPass[0].run (rest));
        energy[0] += (float) (low * low);
        energy[1] += (float) (mid * mid);
        energy[2] += (float) (high * high);
    }

private:
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0, z1 = 0.0, z2 = 0.0;

        // A Butterworth low or high pass (Q = 1/sqrt 2) by the bilinear transform.
        void design (double hz, double rate, bool high) noexcept
        {
            const double w = 2.0 * 3.141592653589793 * hz / rate, c = std::cos (w), alpha = std::sin (w) / std::sqrt (2.0);
            const double a0 = 1.0 + alpha;
            b0 = (high ? 1.0 + c : 1.0 - c) / 2.0 / a0;
            b1 = (high ? -(1.0 + c) : 1.0 - c) / a0;
            b2 = b0;
            a1 = -2.0 * c / a0;
            a2 = (1.0 - alpha) / a0;
        }

        double run (double x) noexcept
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    std::array<Section, 2> lowPass, lowHigh, midPass, highPass;
};
