#include "measure/TruePeak.h"
#include "render/DemoSignal.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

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
