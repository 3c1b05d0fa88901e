#pragma once

// True-peak references that share nothing with the product's meter, to judge it and the ceiling
// by: a Kaiser-windowed sinc in double precision, and the signal taken to twice the rate by
// zero-padding its spectrum.

#include "Aliasing.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace reference
{
    /** taps[p][j]: the weight of sample (i - half + 1 + j) at point p / points past sample i,
        for p from 1 to points - 1 (row 0 unused): a sinc cut off at the Nyquist frequency,
        Kaiser-windowed over `half` samples each side. */
    inline std::vector<std::vector<double>> sincTaps (int half, int points, double beta)
    {
        std::vector<std::vector<double>> taps ((size_t) points, std::vector<double> ((size_t) (2 * half), 0.0));
        for (int p = 1; p < points; ++p)
            for (int j = 0; j < 2 * half; ++j)
            {
                const double d = (double) (j - half + 1) - (double) p / points, r = d / half;
                if (std::abs (r) < 1.0)
                    taps[(size_t) p][(size_t) j] = std::sin (M_PI * d) / (M_PI * d)
                                                   * aliasing::besselI0 (beta * std::sqrt (1.0 - r * r)) / aliasing::besselI0 (beta);
            }
        return taps;
    }

    /** The signal at twice the rate exactly (the spectrum of the whole signal, padded with
        silence to at least twice its length, zero-padded), then 16 points an interval by a
        48-tap sinc at twice the rate (where the signal fills only half the band, so the short
        sinc is exact to about 1e-6) and a parabola through the highest, wherever the doubled
        stream comes within 6 dB of its highest. */
    struct TruePeak
    {
        // Silence each side of the signal, so that the sinc near its first and last samples has
        // the ringing beyond them as neighbours rather than a cut.
        static constexpr size_t lead = 64;
        std::vector<double> doubled; // the signal at twice the rate, exactly, from `lead` samples before it

        explicit TruePeak (const std::vector<float>& x)
        {
            const size_t length = x.size() + 2 * lead;
            size_t n = 1024;
            while (n < 2 * length)
                n *= 2;
            std::vector<std::complex<double>> spectrum (n);
            for (size_t i = 0; i < x.size(); ++i)
                spectrum[lead + i] = x[i];
            aliasing::fft (spectrum);

            // The same spectrum at twice the length, the Nyquist bin shared by both halves.
            std::vector<std::complex<double>> wide (2 * n);
            for (size_t k = 0; k < n / 2; ++k)
                wide[k] = spectrum[k];
            for (size_t k = 1; k < n / 2; ++k)
                wide[2 * n - k] = spectrum[n - k];
            wide[n / 2] = wide[2 * n - n / 2] = 0.5 * spectrum[n / 2];
            aliasing::fft (wide, true);

            doubled.resize (2 * length);
            for (size_t m = 0; m < doubled.size(); ++m)
                doubled[m] = wide[m].real() / (double) n;
        }

        /** The highest of the reconstruction over the samples from `from` to `to`. */
        double peak (size_t from, size_t to) const
        {
            constexpr int half = 24, points = 8;
            static const auto taps = sincTaps (half, points, 12.0);

            const size_t first = 2 * (from + lead), last = std::min (2 * (to + lead), doubled.size() - 1);
            double highest = 0.0;
            for (size_t m = first; m <= last; ++m)
                highest = std::max (highest, std::abs (doubled[m]));

            const double top = highest;
            for (size_t m = first; m < last; ++m)
            {
                if (std::max (std::abs (doubled[m]), std::abs (doubled[m + 1])) < 0.5 * top)
                    continue;
                double v[points + 1] { std::abs (doubled[m]) };
                v[points] = std::abs (doubled[m + 1]);
                for (int p = 1; p < points; ++p)
                {
                    double sum = 0.0;
                    for (int j = 0; j < 2 * half; ++j)
                    {
                        const long k = (long) m - half + 1 + j;
                        if (k >= 0 && k < (long) doubled.size())
                            sum += doubled[(size_t) k] * taps[(size_t) p][(size_t) j];
                    }
                    v[p] = std::abs (sum);
                }
                for (int p = 1; p < points; ++p)
                {
                    const double curvature = v[p - 1] - 2.0 * v[p] + v[p + 1];
                    highest = std::max (highest, v[p]);
                    if (v[p] >= v[p - 1] && v[p] >= v[p + 1] && curvature < 0.0)
                        highest = std::max (highest, v[p] - 0.125 * (v[p - 1] - v[p + 1]) * (v[p - 1] - v[p + 1]) / curvature);
                }
            }
            return highest;
        }
    };
}
