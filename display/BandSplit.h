#pragma once

#include <array>
#include <algorithm>
#include <cmath>

/** Where one channel's energy lies, for the waveform coloured by its spectrum: a column's energy
    under 200 Hz (a fourth-order Butterworth low pass), over 2 kHz (a fourth-order Butterworth
    high pass) and between (the rest of its energy). A Butterworth pair is power complementary
    (|low|^2 + |high|^2 = 1 at every frequency), so a tone puts its whole energy into the three,
    shared as its frequency lies, and two filters a sample cost half of a three-way split.
    Plain; what is not a finite sample within +-1e6 counts as silence, so nothing poisons its state. */
class BandSplit
{
public:
    static constexpr double lowCrossoverHz = 200.0;
    static constexpr double highCrossoverHz = 2000.0;

    void prepare (double sampleRate) noexcept
    {
        const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
        // The fourth order's two sections: Q = 1 / (2 cos (pi/8)) and 1 / (2 cos (3 pi/8)).
        const double q[2] { 0.54119610014619698, 1.3065629648763766 };
        for (int i = 0; i < 2; ++i)
        {
            lowPass[(size_t) i].design (lowCrossoverHz, q[i], rate, false);
            highPass[(size_t) i].design (highCrossoverHz, q[i], rate, true);
        }
        reset();
    }

    void reset() noexcept
    {
        for (auto* s : { &lowPass, &highPass })
            for (auto& b : *s)
                b.z1 = b.z2 = 0.0;
    }

    /** One sample: its energy under 200 Hz, between and over 2 kHz added to energy[0], [1], [2].
        The middle's share is the sample's square less the filters' and may be negative for a
        sample (the filters' outputs lag): it is the column's sum that holds, clamped when read. */
    void add (float sample, float* energy) noexcept
    {
        const double x = std::abs (sample) <= 1.0e6f ? (double) sample : 0.0; // NaN fails the test too
        const double low = lowPass[1].run (lowPass[0].run (x));
        const double high = highPass[1].run (highPass[0].run (x));
        const double all = x * x, lowEnergy = low * low, highEnergy = high * high;
        energy[0] += (float) lowEnergy;
        energy[1] += (float) (all - lowEnergy - highEnergy);
        energy[2] += (float) highEnergy;
    }

private:
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0, z1 = 0.0, z2 = 0.0;

        // A second-order low or high pass of quality q by the bilinear transform.
        void design (double hz, double q, double rate, bool high) noexcept
        {
            const double w = 2.0 * 3.141592653589793 * hz / rate, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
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

    std::array<Section, 2> lowPass, highPass;
};
