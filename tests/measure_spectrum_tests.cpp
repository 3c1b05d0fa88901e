// The spectrum's calibration, held to references that are not the code under test: a direct
// DFT in double precision of the window as its textbook coefficients define it, and the closed
// form of a sine's amplitude. A full-scale sine reads 0 dBFS at its line's top wherever it falls
// between bins, at every resolution, window and rate.

#include "measure/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
    constexpr double pi = 3.141592653589793238;

    struct WindowCase
    {
        Spectrum::Window window;
        const char* name;
        std::vector<double> a; // w[t] = a0 - a1 cos (2 pi t / N) + a2 cos (4 pi t / N) - ...
        int halfWidth;         // bins from a line's top to the edge of its main lobe
    };

    const std::vector<WindowCase> windows {
        { Spectrum::Window::hann, "Hann", { 0.5, 0.5 }, 2 },
        { Spectrum::Window::blackmanHarris, "Blackman-Harris", { 0.35875, 0.48829, 0.14128, 0.01168 }, 4 },
        { Spectrum::Window::flatTop, "flat top", { 0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368 }, 5 },
    };

    std::vector<float> sine (int n, double frequency, double rate, double amplitude, double phase = 0.3)
    {
        std::vector<float> x ((size_t) n);
        for (int t = 0; t < n; ++t)
            x[(size_t) t] = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) t / rate + phase));
        return x;
    }
}

TEST (SpectrumTests, EachBinIsTheDirectTransformOfTheWindowedFrame)
{
    std::mt19937 random (7);
    std::normal_distribution<double> noise (0.0, 0.2);
    for (const auto& w : windows)
        for (const int order : { 10, 12 })
        {
            Spectrum spectrum (order, w.window);
            const int n = spectrum.size();
            std::vector<float> x ((size_t) n);
            for (auto& v : x)
                v = (float) noise (random);
            std::vector<float> levels ((size_t) spectrum.bins());
            spectrum.analyse (x.data(), levels.data());

            double windowSum = 0.0;
            std::vector<double> window ((size_t) n);
            for (int t = 0; t < n; ++t)
            {
                for (size_t m = 0; m < w.a.size(); ++m)
                    window[(size_t) t] += (m % 2 == 0 ? 1.0 : -1.0) * w.a[m] * std::cos (2.0 * pi * (double) m * t / n);
                windowSum += window[(size_t) t];
            }
            for (const int k : { 1, 7, 100, n / 4 + 3, n / 2 - 1 })
            {
                std::complex<double> sum;
                for (int t = 0; t < n; ++t)
                    sum += (double) x[(size_t) t] * window[(size_t) t] * std::polar (1.0, -2.0 * pi * (double) k * t / n);
                const double expected = 20.0 * std::log10 (2.0 * std::abs (sum) / windowSum);
                EXPECT_NEAR (levels[(size_t) k], expected, 0.01) << w.name << ", " << n << " points, bin " << k;
            }
        }
}

TEST (SpectrumTests, ASineReadsItsLevelAtItsLinesTopWhereverItFalls)
{
    // From 20 Hz (where the resolution has room for its line clear of the frame's DC) to 0.45 of
    // the rate, at three rates, every resolution and window, at full scale and 40 dB under.
    int checked = 0;
    double worst = 0.0;
    for (const auto& w : windows)
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
            for (const int order : { 10, 11, 13, 16 })
            {
                Spectrum spectrum (order, w.window);
                const int n = spectrum.size();
                const double binHz = rate / n;
                std::vector<float> levels ((size_t) spectrum.bins());
                for (int f = 0; f < 24; ++f)
                {
                    // Spread on a log scale, each at its own fraction of a bin.
                    const double frequency = 20.0 * std::pow (0.45 * rate / 20.0, f / 23.0) + 0.37 * f * binHz / 23.0;
                    if (frequency / binHz < 2.0 * w.halfWidth)
                        continue; // under the resolution: its line and its mirror image at DC overlap
                    for (const double db : { 0.0, -40.0 })
                    {
                        const auto x = sine (n, frequency, rate, std::pow (10.0, db / 20.0), 0.1 * f);
                        spectrum.analyse (x.data(), levels.data());
                        const int top = (int) std::lround (frequency / binHz);
                        int peak = top;
                        for (int k = std::max (1, top - 1); k <= std::min (spectrum.bins() - 2, top + 1); ++k)
                            if (levels[(size_t) k] > levels[(size_t) peak])
                                peak = k;
                        const auto line = spectrum.lineAt (levels.data(), peak);
                        ASSERT_TRUE (line.has_value()) << w.name << " " << rate << " Hz " << n << " points, " << frequency << " Hz";
                        EXPECT_NEAR (line->levelDb, db, 0.1) << w.name << " " << rate << " Hz " << n << " points, " << frequency << " Hz";
                        EXPECT_NEAR (line->bin * binHz, frequency, 0.05 * binHz) << w.name << " " << frequency << " Hz";
                        worst = std::max (worst, std::abs (line->levelDb - db));
                        ++checked;
                    }
                }
            }
    EXPECT_GT (checked, 700);
    std::printf ("%d lines, the worst %.4f dB from its level\n", checked, worst);
}

TEST (SpectrumTests, TwoSinesThreeBinsApartAreToldApartAtTheFinestResolution)
{
    for (const auto& w : windows)
    {
        if (w.halfWidth > 2)
            continue; // wider windows need more bins between two tones to part them
        Spectrum spectrum (Spectrum::maxOrder, w.window);
        const int n = spectrum.size();
        const double rate = 48000.0, binHz = rate / n, first = 1000.0;
        auto x = sine (n, first, rate, 0.5);
        const auto y = sine (n, first + 3.0 * binHz, rate, 0.5, 1.1);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += y[i];
        std::vector<float> levels ((size_t) spectrum.bins());
        spectrum.analyse (x.data(), levels.data());
        const int a = (int) std::lround (first / binHz);
        const float dip = *std::min_element (levels.begin() + a, levels.begin() + a + 4);
        const float peaks = std::min (*std::max_element (levels.begin() + a - 1, levels.begin() + a + 2),
                                      *std::max_element (levels.begin() + a + 2, levels.begin() + a + 5));
        EXPECT_GT (peaks - dip, 3.0f) << w.name << ": two lines, a dip between them";
        EXPECT_NEAR (peaks, 20.0f * std::log10 (0.5f), 1.6f) << w.name;
    }
}
