// The spectrum's calibration, held to references that are not the code under test: a direct
// DFT in double precision of the window as its textbook coefficients define it, and the closed
// form of a sine's amplitude. A full-scale sine reads 0 dBFS at its line's top wherever it falls
// between bins, at every resolution, window and rate.

#include "measure/Spectrum.h"
#include "measure/SpectrumAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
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

namespace
{
    // Frames of a signal made by `next`, one after another without overlap.
    void feed (SpectrumAnalyser& analyser, int frames, const std::function<float()>& next)
    {
        std::vector<float> frame ((size_t) analyser.frameSize());
        const double dt = analyser.frameSize() / (analyser.binHz() * analyser.frameSize());
        for (int f = 0; f < frames; ++f)
        {
            for (auto& v : frame)
                v = next();
            analyser.addFrame (frame.data(), dt);
        }
    }

    double windowPowerGain (const WindowCase& w, int n)
    {
        // 4 sum (w^2) / (sum w)^2: what white noise of unit variance reads in each bin.
        double s = 0.0, s2 = 0.0;
        for (int t = 0; t < n; ++t)
        {
            double v = 0.0;
            for (size_t m = 0; m < w.a.size(); ++m)
                v += (m % 2 == 0 ? 1.0 : -1.0) * w.a[m] * std::cos (2.0 * pi * (double) m * t / n);
            s += v;
            s2 += v * v;
        }
        return 4.0 * s2 / (s * s);
    }
}

TEST (SpectrumAnalyserTests, WhiteNoiseAveragedReadsItsDensity)
{
    // Gaussian noise of variance 0.01 averaged since the reset: each bin, smoothed over a third of
    // an octave, within 0.2 dB of 10 log10 (4 var sum (w^2) / (sum w)^2), from 200 Hz to 20 kHz.
    for (const auto& w : windows)
    {
        SpectrumAnalyser::Settings s;
        s.order = 12;
        s.window = w.window;
        s.sinceReset = true;
        s.smoothing = 3;
        SpectrumAnalyser analyser (48000.0, s);
        std::mt19937 random (11);
        std::normal_distribution<float> noise (0.0f, 0.1f);
        feed (analyser, 600, [&] { return noise (random); });
        std::vector<float> levels;
        analyser.average (levels);
        const double expected = 10.0 * std::log10 (0.01 * windowPowerGain (w, analyser.frameSize()));
        for (int k = (int) (200.0 / analyser.binHz()); k < (int) (20000.0 / analyser.binHz()); k += 7)
            ASSERT_NEAR (levels[(size_t) k], expected, 0.2) << w.name << " at " << k * analyser.binHz() << " Hz";
    }
}

TEST (SpectrumAnalyserTests, PinkNoiseReadsFlatWithTheThreeDecibelSlope)
{
    // Pink noise from white through a filter within 0.05 dB of 1/f from 10 Hz up (a published
    // three-pole approximation), averaged: with 3 dB an octave about 1 kHz and third-octave
    // smoothing it reads flat within 0.5 dB from 100 Hz to 16 kHz; without the slope, it falls
    // 3 dB an octave.
    SpectrumAnalyser::Settings s;
    s.order = 13;
    s.sinceReset = true;
    s.smoothing = 3;
    s.slopeDbPerOctave = 3.0;
    SpectrumAnalyser sloped (48000.0, s);
    s.slopeDbPerOctave = 0.0;
    SpectrumAnalyser plain (48000.0, s);
    std::mt19937 random (5);
    std::normal_distribution<double> white (0.0, 1.0);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    std::vector<float> signal;
    for (int i = 0; i < 400 * 8192; ++i)
    {
        const double x = white (random);
        b0 = 0.99886 * b0 + x * 0.0555179;
        b1 = 0.99332 * b1 + x * 0.0750759;
        b2 = 0.96900 * b2 + x * 0.1538520;
        b3 = 0.86650 * b3 + x * 0.3104856;
        b4 = 0.55000 * b4 + x * 0.5329522;
        b5 = -0.7616 * b5 - x * 0.0168980;
        signal.push_back ((float) (0.05 * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + x * 0.5362)));
        b6 = x * 0.115926;
    }
    size_t at = 0, at2 = 0;
    feed (sloped, 400, [&] { return signal[at++]; });
    feed (plain, 400, [&] { return signal[at2++]; });
    std::vector<float> flat, falling;
    sloped.average (flat);
    plain.average (falling);
    const auto bin = [&] (double hz) { return (size_t) std::lround (hz / sloped.binHz()); };
    const float reference = flat[bin (1000.0)];
    for (double hz = 100.0; hz <= 16000.0; hz *= std::exp2 (1.0 / 6.0))
        EXPECT_NEAR (flat[bin (hz)], reference, 0.5) << hz << " Hz";
    EXPECT_NEAR (falling[bin (500.0)] - falling[bin (4000.0)], 9.0, 0.5) << "3 dB an octave over three octaves";
}

TEST (SpectrumAnalyserTests, TheAverageFollowsItsTimeConstantAndTheHighestFalls)
{
    SpectrumAnalyser::Settings s;
    s.order = 10;
    s.averageSeconds = 1.0;
    s.holdFallDbPerSecond = 12.0;
    SpectrumAnalyser analyser (48000.0, s);
    const int n = analyser.frameSize();
    const int bin = 64;
    const auto tone = sine (n, bin * analyser.binHz(), 48000.0, 1.0);
    const auto quiet = sine (n, bin * analyser.binHz(), 48000.0, 0.01);
    analyser.addFrame (tone.data(), 0.0);
    // One second of the quiet tone in frames of 0.1 s: the average's power goes e^-1 of the way
    // from the loud to the quiet; the highest falls 12 dB.
    for (int i = 0; i < 10; ++i)
        analyser.addFrame (quiet.data(), 0.1);
    std::vector<float> average, highest;
    analyser.average (average);
    analyser.highest (highest);
    const double expected = 10.0 * std::log10 (1.0e-4 + (1.0 - 1.0e-4) * std::exp (-1.0));
    EXPECT_NEAR (average[(size_t) bin], expected, 0.01);
    EXPECT_NEAR (highest[(size_t) bin], -12.0, 0.01);

    // Since the reset: every frame alike.
    s.sinceReset = true;
    SpectrumAnalyser all (48000.0, s);
    all.addFrame (tone.data(), 0.0);
    for (int i = 0; i < 3; ++i)
        all.addFrame (quiet.data(), 5.0);
    all.average (average);
    EXPECT_NEAR (average[(size_t) bin], 10.0 * std::log10 ((1.0 + 3.0e-4) / 4.0), 0.01);
    all.reset();
    EXPECT_EQ (all.frames(), 0);
}

TEST (SpectrumTests, AToneAtABinsVeryCentreIsALine)
{
    // Its neighbours read equal but for rounding, either side of the window's own ratio.
    for (const auto& w : windows)
        for (const int bin : { 64, 512, 1000 })
        {
            Spectrum spectrum (13, w.window);
            const auto x = sine (spectrum.size(), bin * 48000.0 / spectrum.size(), 48000.0, 0.5, 0.7 + 0.1 * bin);
            std::vector<float> levels ((size_t) spectrum.bins());
            spectrum.analyse (x.data(), levels.data());
            const auto line = spectrum.lineAt (levels.data(), bin);
            ASSERT_TRUE (line.has_value()) << w.name << " bin " << bin;
            EXPECT_NEAR (line->levelDb, 20.0 * std::log10 (0.5), 0.05) << w.name;
            EXPECT_NEAR (line->bin, bin, 0.02) << w.name;
        }
}
