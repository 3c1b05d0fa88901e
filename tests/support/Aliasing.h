#pragma once

// How much of a clipped tone is aliasing: the power of the output's spectrum from 20 Hz to
// 20 kHz away from the tone's harmonics, relative to the output's whole power, in dB. What
// folds into 20 to 24 kHz is out of hearing and left out.

#include <cmath>
#include <complex>
#include <vector>

namespace aliasing
{
    /** In place, unscaled; `inverse` turns the other way (n times the inverse transform). */
    inline void fft (std::vector<std::complex<double>>& a, bool inverse = false)
    {
        const size_t n = a.size();
        for (size_t i = 1, j = 0; i < n; ++i)
        {
            size_t bit = n >> 1;
            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (a[i], a[j]);
        }

        std::vector<std::complex<double>> w;
        for (size_t len = 2; len <= n; len <<= 1)
        {
            const double angle = (inverse ? 2.0 : -2.0) * M_PI / (double) len;
            w.resize (len / 2);
            for (size_t k = 0; k < len / 2; ++k)
                w[k] = std::complex<double> (std::cos (angle * (double) k), std::sin (angle * (double) k));
            for (size_t i = 0; i < n; i += len)
                for (size_t k = 0; k < len / 2; ++k)
                {
                    const auto u = a[i + k];
                    const auto v = a[i + k + len / 2] * w[k];
                    a[i + k] = u + v;
                    a[i + k + len / 2] = u - v;
                }
        }
    }

    inline double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 200 && term > 1.0e-20 * sum; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    }

    /** samples: a power-of-two count of the steady output; tone in Hz; rate in Hz. */
    inline double aliasingDb (const std::vector<float>& samples, double tone, double rate)
    {
        const size_t n = samples.size();
        constexpr double beta = 24.0; // sidelobes far below anything measured here
        std::vector<std::complex<double>> spectrum (n);
        for (size_t i = 0; i < n; ++i)
        {
            const double r = 2.0 * (double) i / (double) (n - 1) - 1.0;
            spectrum[i] = samples[i] * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r)));
        }
        fft (spectrum);

        const double binHz = rate / (double) n;
        const double guardHz = 24.0 * binHz; // the window's main lobe and then some
        double total = 0.0, aliased = 0.0;

        for (size_t k = 1; k < n / 2; ++k)
        {
            const double f = (double) k * binHz;
            const double power = std::norm (spectrum[k]);
            total += power;

            if (f < 20.0 || f > 20000.0)
                continue;
            const double nearest = std::max (1.0, std::round (f / tone)) * tone;
            if (std::abs (f - nearest) > guardHz)
                aliased += power;
        }

        return 10.0 * std::log10 (std::max (aliased, 1.0e-300) / total);
    }
}
