#include "measure/TruePeak.h"
#include "render/DemoSignal.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace
{
    double meterReading (const std::vector<float>& samples, TruePeakMeter::Search search, int block)
    {
        TruePeakMeter meter (search);
        for (size_t start = 0; start < samples.size(); start += (size_t) block)
            meter.add (samples.data() + start, (int) std::min ((size_t) block, samples.size() - start), 1);
        return 20.0 * std::log10 (meter.finish());
    }
}

// The meter evaluates its long sinc only where an interval can raise the loudest: on every kind
// of signal it reads within 0.02 dB of the same sinc evaluated at every interval near the
// loudest, and never above it; steady tones, whose every cycle comes as near as the first,
// included.
TEST (TruePeakMeter, BoundedSearchReadsAsTheExhaustiveOne)
{
    struct Signal { const char* name; std::function<double (int, double)> at; };
    juce::Random random (31);
    const auto demo = makeDemoSignal (2.0);
    const Signal signals[] {
        { "steady 1 kHz sine", [] (int i, double rate) { return 0.5 * std::sin (2.0 * M_PI * 1000.0 * i / rate); } },
        { "sine at a quarter of the rate, 45 degrees", [] (int i, double) { return 0.5 * std::sin (M_PI * i / 2.0 + M_PI / 4.0); } },
        { "sine at 0.45 of the rate", [] (int i, double) { return 0.5 * std::sin (2.0 * M_PI * 0.45 * i + 0.3); } },
        { "sine at 0.49 of the rate", [] (int i, double) { return 0.5 * std::sin (2.0 * M_PI * 0.49 * i + 0.7); } },
        { "full-scale 997 Hz square", [] (int i, double rate) { return std::fmod (997.0 * i / rate, 1.0) < 0.5 ? 1.0 : -1.0; } },
        { "full-scale white noise", [&] (int, double) { return random.nextDouble() * 2.0 - 1.0; } },
        { "hard-clipped drum", [&] (int i, double rate)
          {
              const double t = std::fmod (i / rate, 0.125);
              const double v = 3.0 * std::exp (-t * 25.0) * std::sin (2.0 * M_PI * 70.0 * t) + 0.3 * (random.nextDouble() - 0.5);
              return juce::jlimit (-0.8, 0.8, v);
          } },
        { "demo programme", [&] (int i, double) { return demo.getSample (0, i % demo.getNumSamples()); } },
    };

    double worst = 0.0;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& s : signals)
        {
            std::vector<float> x ((size_t) (0.5 * rate));
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = (float) s.at ((int) i, rate);

            const double exhaustive = meterReading (x, TruePeakMeter::Search::exhaustive, 4096);
            for (int block : { 512, 37, 100000 })
            {
                const double bounded = meterReading (x, TruePeakMeter::Search::bounded, block);
                EXPECT_LE (bounded, exhaustive + 1.0e-9) << s.name << " at " << rate << " Hz";
                EXPECT_GE (bounded, exhaustive - 0.02) << s.name << " at " << rate << " Hz, blocks of " << block;
                worst = std::max (worst, exhaustive - bounded);
            }
        }
    std::cout << "[ true peak ] the bounded search reads at most " << worst << " dB under the exhaustive one\n";
}

// Silence reads as nothing; a left-out sample punches no hole into the reading of the rest.
TEST (TruePeakMeter, SilenceAndLeftOutSamples)
{
    std::vector<float> silence (48000, 0.0f);
    TruePeakMeter quiet;
    quiet.add (silence.data(), (int) silence.size(), 1);
    EXPECT_EQ (quiet.finish(), 0.0);

    // Faded in and out: an abrupt edge overshoots in any band-limited reconstruction.
    std::vector<float> tone (48000);
    for (size_t i = 0; i < tone.size(); ++i)
    {
        const double edge = std::min (1.0, (double) std::min (i, tone.size() - 1 - i) / 960.0);
        tone[i] = (float) (0.5 * edge * std::sin (2.0 * M_PI * 12000.0 * (double) i / 48000.0 + 0.4));
    }
    const double clean = meterReading (tone, TruePeakMeter::Search::bounded, 512);
    tone[20000] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NEAR (meterReading (tone, TruePeakMeter::Search::bounded, 512), clean, 0.02);
    EXPECT_NEAR (clean, 20.0 * std::log10 (0.5), 0.02);
}

//==============================================================================
namespace
{
    // A sum of sines, faded in and out over 4096 samples (a raised cosine, whose spectrum adds
    // less than 0.0005 of the rate to the partials') with a steady stretch between the fades
    // (where they met, the corner would add content far above the partials), known between the
    // samples.
    struct Partials
    {
        std::vector<double> frequency, amplitude, phase; // frequency as a share of the rate
        int length = 0;
        static constexpr int fade = 4096;

        double at (double t) const
        {
            if (t <= 0.0 || t >= length - 1)
                return 0.0;
            const double edge = std::min (t, length - 1 - t);
            const double gain = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos (M_PI * edge / fade);
            double sum = 0.0;
            for (size_t k = 0; k < frequency.size(); ++k)
                sum += amplitude[k] * std::sin (2.0 * M_PI * frequency[k] * t + phase[k]);
            return gain * sum;
        }

        // The peak of the continuous signal: 16 points an interval (a peak lies at most 1/32 of
        // an interval from one, where a partial under half the rate falls by under 0.5 %), then
        // every local maximum of those within 0.6 % of the highest refined by golden section.
        double peak() const
        {
            constexpr int points = 16;
            std::vector<double> grid ((size_t) (length * points));
            for (size_t j = 0; j < grid.size(); ++j)
                grid[j] = std::abs (at ((double) j / points));
            const double top = *std::max_element (grid.begin(), grid.end());

            double highest = top;
            for (size_t j = 1; j + 1 < grid.size(); ++j)
            {
                if (grid[j] < 0.994 * top || grid[j] < grid[j - 1] || grid[j] < grid[j + 1])
                    continue;
                double a = (double) (j - 1) / points, b = (double) (j + 1) / points;
                const double g = (std::sqrt (5.0) - 1.0) / 2.0;
                for (int k = 0; k < 40; ++k)
                {
                    const double c = b - g * (b - a), d = a + g * (b - a);
                    if (std::abs (at (c)) > std::abs (at (d)))
                        b = d;
                    else
                        a = c;
                }
                highest = std::max (highest, std::abs (at (0.5 * (a + b))));
            }
            return highest;
        }
    };
}

// The meter against signals whose continuous form is known: single tones up to 0.4989 of the
// rate, and mixtures with one partial between 0.49 and 0.499 of the rate beside lower ones
// (random phases and amplitudes), each within 0.05 dB of its peak, at 44.1, 48 and 96 kHz.
TEST (TruePeakMeter, ExactUpToNyquistOnTonesAndMixtures)
{
    juce::Random random (40);
    auto randomPhase = [&] { return random.nextDouble() * 2.0 * M_PI; };

    struct Case { std::string name; Partials partials; };
    std::vector<Case> cases;
    for (double f : { 0.1, 0.25, 0.4, 0.45, 0.49, 0.495, 0.4989 })
        cases.push_back ({ "tone at " + std::to_string (f), { { f }, { 0.5 }, { randomPhase() } } });
    cases.push_back ({ "1/6, 1/3 and 0.4989", { { 1.0 / 6.0, 1.0 / 3.0, 0.4989 }, { 0.3, 0.3, 0.3 }, { randomPhase(), randomPhase(), randomPhase() } } });
    cases.push_back ({ "1/4 and 0.4966", { { 0.25, 0.4966 }, { 0.45, 0.45 }, { randomPhase(), randomPhase() } } });
    for (int k = 0; k < 8; ++k)
    {
        Partials p;
        const int lower = 1 + random.nextInt (4);
        for (int j = 0; j < lower; ++j)
        {
            p.frequency.push_back (0.01 + 0.47 * random.nextDouble());
            p.amplitude.push_back (0.05 + 0.3 * random.nextDouble());
            p.phase.push_back (randomPhase());
        }
        p.frequency.push_back (0.49 + 0.009 * random.nextDouble());
        p.amplitude.push_back (0.05 + 0.3 * random.nextDouble());
        p.phase.push_back (randomPhase());
        cases.push_back ({ "mixture " + std::to_string (k) + " (" + std::to_string (lower) + " lower, top at " + std::to_string (p.frequency.back()) + ")", p });
    }

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        double worst = 0.0;
        for (auto& c : cases)
        {
            c.partials.length = (int) (0.25 * rate);
            std::vector<float> x ((size_t) c.partials.length);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = (float) c.partials.at ((double) i);

            const double expected = 20.0 * std::log10 (c.partials.peak());
            const double read = meterReading (x, TruePeakMeter::Search::bounded, 4800);
            EXPECT_NEAR (read, expected, 0.05) << c.name << " at " << rate << " Hz";
            worst = std::max (worst, std::abs (read - expected));
        }
        std::cout << "[ true peak ] " << rate << " Hz: worst error " << worst << " dB on tones and mixtures up to 0.499 of the rate\n";
    }
}

// The exact midpoints as the meter works them out (the short sinc, and the band near the Nyquist
// frequency at a sixteenth of the rate) against the 3072-tap sinc summed directly, on broadband
// noise and on tones up to 0.499 of the rate: what the low-rate path folds or leaves out stays
// under 1e-4 of full scale.
TEST (ExactMidpoints, AsTheLongSincSummedDirectly)
{
    constexpr int L = ExactMidpoints::half, R = ExactMidpoints::decimation, n = 24000;
    juce::Random random (41);
    struct Signal { const char* name; std::function<double (int)> at; };
    const Signal signals[] {
        { "full-scale white noise", [&] (int) { return random.nextDouble() * 2.0 - 1.0; } },
        { "tones at 0.3 and 0.4989 of the rate", [] (int i) { return 0.45 * std::sin (2.0 * M_PI * 0.3 * i) + 0.45 * std::sin (2.0 * M_PI * 0.4989 * i + 1.0); } },
        { "a tone at 0.495 of the rate", [] (int i) { return 0.9 * std::sin (2.0 * M_PI * 0.495 * i + 0.2); } },
    };

    for (const auto& s : signals)
    {
        // Silence before the stream, as the meter keeps it.
        std::vector<float> x ((size_t) (L + n + L), 0.0f);
        for (int i = 0; i < n; ++i)
            x[(size_t) (L + i)] = (float) s.at (i);
        const float* stream = x.data() + L;

        ExactMidpoints exact;
        std::vector<float> window ((size_t) (ExactMidpoints::bandTaps - 1 + R));
        for (int block = 0; (block + 1) * R <= n; ++block)
        {
            std::copy (stream + block * R - (ExactMidpoints::bandTaps - 1), stream + (block + 1) * R, window.begin());
            exact.push (window.data());
        }

        const auto& taps = exactMidpointTaps();
        double worst = 0.0;
        for (int interval = 4000; interval < n - ExactMidpoints::lag - R; interval += 7)
        {
            float coarse = 0.0f, correction = 0.0f;
            ExactMidpoints::coarse (stream + interval - ExactMidpoints::coarseHalf, 1, &coarse);
            exact.corrections (interval, 1, 0.0f, &correction);
            double direct = 0.0;
            for (int t = 0; t < 2 * L; ++t)
                direct += taps[(size_t) t] * stream[interval - L + 1 + t];
            worst = std::max (worst, std::abs (direct - (coarse + correction)));
        }
        EXPECT_LT (worst, 1.0e-4) << s.name;
    }
}
