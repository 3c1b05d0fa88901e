// The EBU's loudness and true-peak test cases (Tech 3341 and Tech 3342) made from their
// published definitions, measured by orvel-render and by the plug-in's live meter fed through
// processBlock in host-sized blocks; and the two read alike on the same audio.

#include "processor/RiriduvazAudioProcessor.h"
#include "support/RenderFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <iostream>
#include <optional>
#include <vector>

using namespace RenderFixture;

namespace
{
    constexpr int rate = 48000;

    // A 1 kHz sine on every channel, in steps of level (dBFS of its peak) that change abruptly
    // at a sample, as the EBU's files do.
    struct Step { double seconds, dbfs; };

    std::vector<Step> repeated (const std::vector<Step>& pattern, int times)
    {
        std::vector<Step> steps;
        for (int i = 0; i < times; ++i)
            steps.insert (steps.end(), pattern.begin(), pattern.end());
        return steps;
    }

    std::vector<float> toneSteps (const std::vector<Step>& steps)
    {
        std::vector<float> samples;
        long long i = 0;
        double end = 0.0;
        for (const auto& s : steps)
        {
            end += s.seconds;
            const double amplitude = std::pow (10.0, s.dbfs / 20.0);
            for (; (double) i < std::round (end * rate); ++i)
                samples.push_back ((float) (amplitude * std::sin (twoPi * 1000.0 * (double) i / rate)));
        }
        return samples;
    }

    // A steady tone for the true-peak cases: frequency as a share of the rate, a phase against
    // the sample grid, a peak level. It fades in and out over 20 ms (raised cosine): a tone that
    // starts or stops abruptly away from zero has a real overshoot at its edges in any
    // band-limited reconstruction, and the EBU's figures are for the steady tone.
    std::vector<float> steadyTone (double shareOfRate, double phaseDegrees, double peak, double seconds = 2.0)
    {
        const int n = (int) (seconds * rate), fade = rate / 50;
        std::vector<float> samples ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            const int edge = std::min (i, n - 1 - i);
            const double gain = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * edge / fade);
            samples[(size_t) i] = (float) (gain * peak * std::sin (twoPi * shareOfRate * i + phaseDegrees * juce::MathConstants<double>::pi / 180.0));
        }
        return samples;
    }

    struct Expected
    {
        std::optional<double> integrated, range, maxMomentary, maxShortTerm, truePeak;
        double tolerance = 0.1, rangeTolerance = 1.0, truePeakOver = 0.2, truePeakUnder = 0.4;
    };

    struct Case
    {
        const char* name;
        std::vector<float> mono; // the same on both channels
        Expected expected;
        bool everyBlockSize = false; // the long cases run through 512-sample blocks only
    };

    std::vector<Case> cases()
    {
        std::vector<Case> c;
        // Tech 3341: integrated loudness of steady and stepped tones.
        c.push_back ({ "3341-1", toneSteps ({ { 20, -23 } }), { -23.0, {}, -23.0, -23.0 }, true });
        c.push_back ({ "3341-2", toneSteps ({ { 20, -33 } }), { -33.0, {}, -33.0, -33.0 } });
        c.push_back ({ "3341-3", toneSteps ({ { 10, -36 }, { 60, -23 }, { 10, -36 } }), { -23.0 } });
        c.push_back ({ "3341-4", toneSteps ({ { 10, -72 }, { 10, -36 }, { 60, -23 }, { 10, -36 }, { 10, -72 } }), { -23.0 } });
        c.push_back ({ "3341-5", toneSteps ({ { 20, -26 }, { 20.1, -20 }, { 20, -26 } }), { -23.0 } });
        // Short-term and momentary: bursts whose windowed energy is that of -23 LUFS throughout.
        c.push_back ({ "short-term sequence", toneSteps (repeated ({ { 1.34, -20 }, { 1.66, -30 } }, 20)), { {}, {}, {}, -23.0 } });
        c.push_back ({ "momentary sequence", toneSteps (repeated ({ { 0.18, -20 }, { 0.22, -30 } }, 25)), { {}, {}, -23.0 }, true });
        // Tech 3342: loudness range.
        c.push_back ({ "3342-1", toneSteps ({ { 20, -20 }, { 20, -30 } }), { {}, 10.0 } });
        c.push_back ({ "3342-2", toneSteps ({ { 20, -20 }, { 20, -15 } }), { {}, 5.0 } });
        c.push_back ({ "3342-3", toneSteps ({ { 20, -40 }, { 20, -20 } }), { {}, 20.0 } });
        c.push_back ({ "3342-4", toneSteps ({ { 20, -50 }, { 20, -35 }, { 20, -20 }, { 20, -35 }, { 20, -50 } }), { {}, 15.0 } });
        // Tech 3341: true peak, at 48 kHz.
        const double half = std::pow (10.0, -6.0 / 20.0);
        c.push_back ({ "true peak 1/4 fs 0 deg", steadyTone (0.25, 0.0, half), { {}, {}, {}, {}, -6.0 }, true });
        c.push_back ({ "true peak 1/4 fs 45 deg", steadyTone (0.25, 45.0, half), { {}, {}, {}, {}, -6.0 }, true });
        c.push_back ({ "true peak 1/6 fs 60 deg", steadyTone (1.0 / 6.0, 60.0, half), { {}, {}, {}, {}, -6.0 }, true });
        c.push_back ({ "true peak 1/8 fs 67.5 deg", steadyTone (0.125, 67.5, half), { {}, {}, {}, {}, -6.0 }, true });
        c.push_back ({ "true peak 1/4 fs 45 deg +3 dB", steadyTone (0.25, 45.0, std::sqrt (2.0)), { {}, {}, {}, {}, 3.0 }, true });
        return c;
    }

    double number (const juce::var& v) { return v.isVoid() ? std::nan ("") : (double) v; }

    struct Readings
    {
        std::optional<double> integrated, range, maxMomentary, maxShortTerm, truePeak;
    };

    void check (const Readings& r, const Expected& e, const std::string& where)
    {
        auto near = [&] (const std::optional<double>& got, const std::optional<double>& want, double below, double above, const char* what)
        {
            if (! want.has_value())
                return;
            ASSERT_TRUE (got.has_value()) << where << " " << what;
            EXPECT_GE (*got, *want - below) << where << " " << what;
            EXPECT_LE (*got, *want + above) << where << " " << what;
        };
        near (r.integrated, e.integrated, e.tolerance, e.tolerance, "integrated");
        near (r.range, e.range, e.rangeTolerance, e.rangeTolerance, "range");
        near (r.maxMomentary, e.maxMomentary, e.tolerance, e.tolerance, "max momentary");
        near (r.maxShortTerm, e.maxShortTerm, e.tolerance, e.tolerance, "max short-term");
        near (r.truePeak, e.truePeak, e.truePeakUnder, e.truePeakOver, "true peak");
    }

    std::optional<double> given (float v) { return std::isfinite (v) ? std::optional<double> (v) : std::nullopt; }

    // The live meter: the processor (clipper off) fed in blocks of `blockSize`, the meter caught
    // up every 100 ms of audio, where the momentary and short-term readings are taken.
    // `kept`, when given, takes the processor afterwards (for its history).
    Readings live (const std::vector<float>& mono, int blockSize, std::vector<double>* momentary = nullptr,
                   std::vector<double>* shortTerm = nullptr, std::unique_ptr<RiriduvazAudioProcessor>* kept = nullptr)
    {
        auto processor = std::make_unique<RiriduvazAudioProcessor>();
        processor->setLiveLoudnessFollowed (false);
        processor->prepareToPlay (rate, blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        Readings r;
        auto highest = [] (std::optional<double>& best, float v)
        {
            if (std::isfinite (v))
                best = best ? std::max (*best, (double) v) : (double) v;
        };

        const int hop = rate / 10;
        for (size_t start = 0; start < mono.size(); start += (size_t) blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, mono.size() - start);
            block.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, mono.data() + start, n);
            processor->processBlock (block, midi);

            if ((start + (size_t) n) / (size_t) hop != start / (size_t) hop)
            {
                processor->loudness.catchUp (3600.0);
                const auto now = processor->loudness.read();
                highest (r.maxMomentary, now.momentaryLufs);
                highest (r.maxShortTerm, now.shortTermLufs);
                if (momentary != nullptr && std::isfinite (now.momentaryLufs))
                    momentary->push_back (now.momentaryLufs);
                if (shortTerm != nullptr && std::isfinite (now.shortTermLufs))
                    shortTerm->push_back (now.shortTermLufs);
            }
        }

        processor->loudness.catchUp (3600.0);
        const auto end = processor->loudness.read();
        if (kept != nullptr)
            *kept = std::move (processor);
        EXPECT_FALSE (end.fellBehind);
        EXPECT_NEAR (end.measuredSeconds, (double) mono.size() / rate, 1.0e-9);
        r.integrated = given (end.integratedLufs);
        r.range = given (end.rangeLu);
        r.truePeak = given (end.truePeakDbtp);
        return r;
    }

    using Conformance = RenderTests;
}

TEST_F (Conformance, EbuCasesFromOrvelRenderAndTheLiveMeterAlike)
{
    std::cout << "case | orvel-render I / LRA / max M / max S / TP | live (512) I / LRA / max M / max S / TP\n";
    auto shown = [] (const std::optional<double>& v) { return v ? juce::String (*v, 2) : juce::String ("-"); };
    auto line = [&] (const Readings& r)
    {
        return shown (r.integrated) + " / " + shown (r.range) + " / " + shown (r.maxMomentary) + " / " + shown (r.maxShortTerm)
             + " / " + shown (r.truePeak);
    };

    for (const auto& c : cases())
    {
        const auto stem = juce::String (c.name).replaceCharacter (' ', '-').replaceCharacter ('/', '_');
        const auto f = write (stem + ".wav", wavFloat, 2, rate, (int) c.mono.size(), [&] (int, int i) { return (double) c.mono[(size_t) i]; });
        // orvel-render runs beside the live meter's blocks.
        const auto json = file (stem + ".json");
        auto rendering = std::async (std::launch::async, [&] { return run ({ f.getFullPathName(), "--json", json.getFullPathName(), "--quiet" }); });
        const auto liveAt512 = live (c.mono, 512);
        const auto ran = rendering.get();
        ASSERT_EQ (ran.status, 0) << ran.output;
        const auto report = juce::JSON::parse (json);
        Readings rendered;
        rendered.integrated = given ((float) number (report["integrated_lufs"]));
        rendered.range = given ((float) number (report["loudness_range_lu"]));
        rendered.maxMomentary = given ((float) number (report["max_momentary_lufs"]));
        rendered.maxShortTerm = given ((float) number (report["max_short_term_lufs"]));
        rendered.truePeak = std::max (number (report["true_peak_dbtp"][0]), number (report["true_peak_dbtp"][1]));
        check (rendered, c.expected, std::string ("orvel-render ") + c.name);
        std::cout << c.name << " | " << line (rendered) << " | " << line (liveAt512) << "\n";

        for (int blockSize : { 1, 64, 512, 4096 })
        {
            if (! c.everyBlockSize && blockSize != 512)
                continue;
            const auto where = std::string ("live ") + c.name + " in blocks of " + std::to_string (blockSize);
            const auto r = blockSize == 512 ? liveAt512 : live (c.mono, blockSize);
            check (r, c.expected, where);

            // The same audio reads the same: the live meter against orvel-render, to the tenth.
            auto alike = [&] (const std::optional<double>& a, const std::optional<double>& b, const char* what)
            {
                ASSERT_EQ (a.has_value(), b.has_value()) << where << " " << what;
                if (a.has_value())
                    EXPECT_NEAR (*a, *b, 0.1) << where << " " << what;
            };
            alike (r.integrated, rendered.integrated, "integrated");
            alike (r.range, rendered.range, "range");
            alike (r.truePeak, rendered.truePeak, "true peak");
            // Read at other moments than orvel-render's 100 ms steps: near, not equal.
            if (c.expected.maxMomentary.has_value())
                alike (r.maxMomentary, rendered.maxMomentary, "max momentary");
        }
    }
}

// The short-term and momentary sequences hold their loudness once their window is full, at
// every moment the live meter is read.
TEST_F (Conformance, LiveMomentaryAndShortTermHoldTheirLevelThroughTheSequences)
{
    for (int blockSize : { 64, 4096 })
    {
        std::vector<double> momentary, shortTerm;
        live (toneSteps (repeated ({ { 0.18, -20 }, { 0.22, -30 } }, 25)), blockSize, &momentary, nullptr);
        live (toneSteps (repeated ({ { 1.34, -20 }, { 1.66, -30 } }, 4)), blockSize, nullptr, &shortTerm);
        ASSERT_GE (momentary.size(), 90u) << blockSize;
        ASSERT_GE (shortTerm.size(), 80u) << blockSize;
        for (double m : momentary)
            EXPECT_NEAR (m, -23.0, 0.1) << blockSize;
        for (double s : shortTerm)
            EXPECT_NEAR (s, -23.0, 0.1) << blockSize;
    }
}

// 5.0: L and R at -28 dBFS, C at -24, Ls and Rs at -30 read -23 LUFS (orvel-render only: the
// plug-in is stereo).
TEST_F (Conformance, FivePointZeroCase)
{
    const double levels[] { -28, -28, -24, -30, -30 };
    const auto f = write ("3341-6.wav", wavFloat, 5, rate, 20 * rate, [&] (int ch, int i)
                          { return std::pow (10.0, levels[ch] / 20.0) * std::sin (twoPi * 1000.0 * i / rate); });
    EXPECT_NEAR (number (report ({ f.getFullPathName() })["integrated_lufs"]), -23.0, 0.1);
}

// The graph's points, the log's rows and the meter's readings are the same steps: the EBU's
// momentary and short-term sequences and Tech 3342 case 1 through processBlock into the live
// meter's history, and through orvel-render --loudness-log; each step against the other (to the
// log's hundredth) and against the levels the cases are made for.
TEST_F (Conformance, TheHistoryAndTheLogAreTheSameSteps)
{
    struct Expected { double from; const char* column; double lufs; }; // from this time on, this reading
    struct Case { const char* name; std::vector<float> mono; std::vector<Expected> expected; };
    const std::vector<Case> sequences {
        { "momentary sequence", toneSteps (repeated ({ { 0.18, -20 }, { 0.22, -30 } }, 25)), { { 0.4, "momentary", -23.0 } } },
        { "short-term sequence", toneSteps (repeated ({ { 1.34, -20 }, { 1.66, -30 } }, 20)), { { 3.0, "short_term", -23.0 } } },
        // -20 dBFS then -30: each 3 s window wholly in one half reads its level.
        { "3342-1", toneSteps ({ { 20, -20 }, { 20, -30 } }), { { 3.0, "short_term", -20.0 } } },
    };

    for (const auto& c : sequences)
    {
        const auto stem = juce::String (c.name).replaceCharacter (' ', '-');
        const auto f = write (stem + ".wav", wavFloat, 2, rate, (int) c.mono.size(), [&] (int, int i) { return (double) c.mono[(size_t) i]; });
        const auto log = file (stem + ".csv");
        const auto ran = run ({ f.getFullPathName(), "--loudness-log", log.getFullPathName(), "--quiet" });
        ASSERT_EQ (ran.status, 0) << ran.output;
        juce::StringArray rows;
        rows.addLines (log.loadFileAsString().trim());
        ASSERT_EQ (rows[0], "time_s,momentary_lufs,short_term_lufs,integrated_lufs,true_peak_dbtp");

        std::unique_ptr<RiriduvazAudioProcessor> measured;
        live (c.mono, 512, nullptr, nullptr, &measured);
        const auto& history = measured->loudness.history();
        ASSERT_EQ (history.steps(), (long long) c.mono.size() / (rate / 10)) << c.name;
        ASSERT_EQ (rows.size() - 1, (int) history.steps()) << c.name;

        for (long long k = 0; k < history.steps(); ++k)
        {
            const auto where = std::string (c.name) + " step " + std::to_string (k);
            juce::StringArray fields;
            fields.addTokens (rows[(int) k + 1], ",", {});
            ASSERT_EQ (fields.size(), 5) << where;
            EXPECT_EQ (fields[0], juce::String ((double) (k + 1) / 10.0, 1)) << where;
            const auto step = history.step (k);
            const float values[] { step.momentary, step.shortTerm, step.integrated, step.truePeak };
            for (int v = 0; v < 4; ++v)
            {
                ASSERT_EQ (fields[v + 1].isEmpty(), std::isnan (values[v])) << where << " column " << v + 1;
                if (! std::isnan (values[v])) // the log's hundredths
                    EXPECT_NEAR (fields[v + 1].getDoubleValue(), values[v], 0.0051) << where << " column " << v + 1;
            }

            for (const auto& e : c.expected)
            {
                const double seconds = (double) (k + 1) / 10.0;
                const float reading = juce::String (e.column) == "momentary" ? step.momentary : step.shortTerm;
                const bool settled = seconds >= e.from - 1.0e-9 && (std::string (c.name) != "3342-1" || seconds <= 20.0 + 1.0e-9);
                if (settled)
                    EXPECT_NEAR (reading, e.lufs, 0.1) << where;
            }
        }
    }
}
