#include "support/ProcessorFixture.h"
#include "support/ReferenceTruePeak.h"

#include "measure/TruePeak.h"
#include "processor/Oversampler.h"
#include "processor/TruePeakLimiter.h"
#include "render/DemoSignal.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace
{
    using TruePeakCeilingTests = ProcessorFixture;

    struct Stereo
    {
        std::vector<float> left, right;
        size_t size() const { return left.size(); }
    };

    Stereo mono (std::vector<float> v)
    {
        return { v, v };
    }

    // Runs a stereo signal through the processor in blocks of the given sizes, in turn.
    Stereo run (RiriduvazAudioProcessor& p, const Stereo& input, std::vector<int> blockSizes = { 512 })
    {
        Stereo output;
        juce::MidiBuffer midi;
        size_t position = 0;

        for (size_t b = 0; position < input.size(); ++b)
        {
            const int n = (int) std::min ((size_t) blockSizes[b % blockSizes.size()], input.size() - position);
            juce::AudioBuffer<float> buffer (2, n);
            buffer.copyFrom (0, 0, input.left.data() + position, n);
            buffer.copyFrom (1, 0, input.right.data() + position, n);
            p.processBlock (buffer, midi);
            output.left.insert (output.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            output.right.insert (output.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
            position += (size_t) n;
        }

        return output;
    }

    struct Settings
    {
        int mode = (int) ClipMode::hard;
        float thresholdDb = -6.0f;
        float colour = 0.5f;
        int oversampling = 0;
        bool truePeak = true;
        bool delta = false;
        bool clip = true;
        double rate = 48000.0;
    };

    std::unique_ptr<RiriduvazAudioProcessor> makeProcessor (const Settings& s)
    {
        auto p = std::make_unique<RiriduvazAudioProcessor>();
        p->setLiveLoudnessFollowed (false);
        *p->oversampling = s.oversampling;
        *p->truePeak = s.truePeak;
        *p->clipMode = s.mode;
        *p->clipThresh = s.thresholdDb;
        *p->clipColor = s.colour;
        p->prepareToPlay (s.rate, 512);
        *p->clipEnabled = s.clip;
        *p->delta = s.delta;
        return p;
    }

    // The true peak of a channel as orvel-render's meter reads it, linear.
    double truePeakOf (const std::vector<float>& samples)
    {
        TruePeakMeter meter;
        meter.add (samples.data(), (int) samples.size(), 1);
        return meter.finish();
    }

    double db (double linear) { return 20.0 * std::log10 (linear); }


    //==============================================================================
    // The signals the ceiling must hold on, each short, with silence between them.
    std::vector<float> fadedTone (double shareOfRate, double phaseDegrees, double peak, int length)
    {
        // Faded in and out over 10 ms at 48 kHz: an abrupt start has a real overshoot of its own.
        const int fade = 480;
        std::vector<float> v ((size_t) length);
        for (int i = 0; i < length; ++i)
        {
            const int edge = std::min (i, length - 1 - i);
            const double gain = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos (M_PI * edge / fade);
            v[(size_t) i] = (float) (gain * peak * std::sin (2.0 * M_PI * shareOfRate * i + phaseDegrees * M_PI / 180.0));
        }
        return v;
    }

    struct Part
    {
        std::string name;
        size_t start, end; // followed by silence
    };

    struct Programme
    {
        Stereo audio;
        std::vector<Part> parts;
    };

    Programme testProgramme (double rate)
    {
        Programme programme;
        Stereo& all = programme.audio;
        std::string name;
        auto append = [&] (const Stereo& s)
        {
            programme.parts.push_back ({ name, all.size(), all.size() + s.size() });
            all.left.insert (all.left.end(), s.left.begin(), s.left.end());
            all.right.insert (all.right.end(), s.right.begin(), s.right.end());
            all.left.insert (all.left.end(), 2400, 0.0f);
            all.right.insert (all.right.end(), 2400, 0.0f);
        };

        // The demo programme 6 dB hot, from a kick into its swell over full scale.
        name = "demo programme +6 dB";
        const auto demo = makeDemoSignal (0.6);
        Stereo hot;
        for (int i = 0; i < demo.getNumSamples(); ++i)
        {
            hot.left.push_back (2.0f * demo.getSample (0, i));
            hot.right.push_back (2.0f * demo.getSample (1, i));
        }
        append (hot);

        // Pink noise (Kellet's filter) peaking near full scale, different on each channel.
        name = "pink noise";
        juce::Random random (30);
        Stereo pink;
        for (int ch = 0; ch < 2; ++ch)
        {
            double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
            auto& v = ch == 0 ? pink.left : pink.right;
            for (int i = 0; i < 7200; ++i)
            {
                const double w = random.nextDouble() * 2.0 - 1.0;
                b0 = 0.99886 * b0 + w * 0.0555179; b1 = 0.99332 * b1 + w * 0.0750759;
                b2 = 0.96900 * b2 + w * 0.1538520; b3 = 0.86650 * b3 + w * 0.3104856;
                b4 = 0.55000 * b4 + w * 0.5329522; b5 = -0.7616 * b5 - w * 0.0168980;
                v.push_back ((float) (0.25 * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362)));
                b6 = w * 0.115926;
            }
        }
        append (pink);

        // A 997 Hz square at full scale.
        name = "997 Hz square";
        std::vector<float> square (4800);
        for (size_t i = 0; i < square.size(); ++i)
            square[i] = std::fmod (997.0 * (double) i / rate, 1.0) < 0.5 ? 1.0f : -1.0f;
        append (mono (square));

        // A sine sweep from 20 Hz to 20 kHz at full scale (exponential, 0.3 s).
        name = "sweep";
        std::vector<float> sweep ((size_t) (0.3 * rate));
        const double k = std::log (1000.0) / (double) sweep.size();
        for (size_t i = 0; i < sweep.size(); ++i)
            sweep[i] = (float) std::sin (2.0 * M_PI * 20.0 * (std::exp (k * (double) i) - 1.0) / (k * rate))
;
        append (mono (sweep));

        // The EBU's true-peak tones (Tech 3341), at their levels.
        name = "3341 true-peak tones";
        const double half = std::pow (10.0, -6.0 / 20.0);
        append (mono (fadedTone (0.25, 0.0, half, 2400)));
        append (mono (fadedTone (0.25, 45.0, half, 2400)));
        append (mono (fadedTone (1.0 / 6.0, 60.0, half, 2400)));
        append (mono (fadedTone (0.125, 67.5, half, 2400)));
        append (mono (fadedTone (0.25, 45.0, std::sqrt (2.0), 2400)));

        // Single full-scale impulses, of both signs.
        name = "impulses";
        Stereo impulses { std::vector<float> (1200, 0.0f), std::vector<float> (1200, 0.0f) };
        impulses.left[100] = 1.0f;
        impulses.right[700] = -1.0f;
        append (impulses);

        return programme;
    }
}

//==============================================================================
// The goal: with the ceiling on, the output's true peak is at most the ceiling + 0.1 dB on every
// signal, curve, threshold, factor and rate, read by the product's meter and by a reference
// written here.
TEST_F (TruePeakCeilingTests, HeldOnEverySignalCurveThresholdFactorAndRate)
{
    double worstOverDb = -100.0, worstReferenceDb = -100.0;
    std::string worstCase, worstReferenceCase;

    // The reference itself on signals whose peaks are known: tones at a quarter of the rate at
    // 45 degrees and at 0.45 of the rate, peaking at 0.5 between their samples.
    for (double share : { 0.25, 0.45 })
    {
        const auto tone = fadedTone (share, 45.0, 0.5, 24000);
        EXPECT_NEAR (db (reference::TruePeak (tone).peak (0, tone.size())), db (0.5), 0.001) << share;
    }

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto programme = testProgramme (rate);

        for (int mode = 0; mode < numClipModes; ++mode)
            for (float thresholdDb : { -18.0f, -6.0f, -0.5f })
                for (int index = 0; index < Oversampler::numFactors; ++index)
                {
                    Settings s;
                    s.mode = mode;
                    s.thresholdDb = thresholdDb;
                    s.oversampling = index;
                    s.rate = rate;
                    auto p = makeProcessor (s);
                    const auto output = run (*p, programme.audio, { 512, 37, 1024 });
                    const auto latency = (size_t) p->getLatencySamples();
                    const double ceiling = RiriduvazAudioProcessor::ceilingFor (thresholdDb);
                    const reference::TruePeak referenceLeft (output.left), referenceRight (output.right);

                    // Each part on its own, from the silence before it to the silence after.
                    for (const auto& part : programme.parts)
                    {
                        const auto from = std::max (0L, (long) (part.start + latency) - 1200);
                        const auto to = std::min ((long) output.size(), (long) (part.end + latency) + 1200);
                        const std::vector<float> l (output.left.begin() + from, output.left.begin() + to);
                        const std::vector<float> r (output.right.begin() + from, output.right.begin() + to);
                        const double overDb = db (std::max (truePeakOf (l), truePeakOf (r)) / ceiling);
                        const auto where = part.name + ", " + getClipModeLabel (mode) + " at " + juce::String (thresholdDb, 1).toStdString()
                                           + " dB, " + std::to_string (1 << index) + "x, " + std::to_string ((int) rate) + " Hz";

                        EXPECT_LE (overDb, 0.1) << where;
                        if (overDb > worstOverDb)
                        {
                            worstOverDb = overDb;
                            worstCase = where;
                        }

                        // And by the reference, which the product's meter cannot share a blind spot with.
                        const double referenceOverDb = db (std::max (referenceLeft.peak ((size_t) from, (size_t) to),
                                                                     referenceRight.peak ((size_t) from, (size_t) to)) / ceiling);
                        EXPECT_LE (referenceOverDb, 0.1) << where << ", by the reference";
                        if (referenceOverDb > worstReferenceDb)
                        {
                            worstReferenceDb = referenceOverDb;
                            worstReferenceCase = where;
                        }
                    }
                }
    }

    std::cout << "[ ceiling  ] highest true peak " << worstOverDb << " dB against the ceiling (" << worstCase << ")\n";
    std::cout << "[ ceiling  ] by the reference: " << worstReferenceDb << " dB (" << worstReferenceCase << ")\n";
}

// Where the clipper's output stays 0.5 dB and more under the ceiling, the stage changes
// nothing: the output is the output without it, delayed by the look-ahead, bit for bit.
TEST_F (TruePeakCeilingTests, TransparentUnderTheCeiling)
{
    for (int index = 0; index < Oversampler::numFactors; ++index)
        for (double underDb : { 3.0, 0.6 })
        {
            Settings s;
            s.oversampling = index;
            // Faded in over 10 ms: an abrupt start would overshoot on its own.
            const double t = std::pow (10.0, s.thresholdDb / 20.0);
            const auto sine = fadedTone (1000.0 / s.rate, 0.0, t * std::pow (10.0, -underDb / 20.0), 12000);

            s.truePeak = false;
            auto without = makeProcessor (s);
            s.truePeak = true;
            auto with = makeProcessor (s);
            const int lookAhead = with->getLatencySamples() - without->getLatencySamples();
            ASSERT_EQ (lookAhead, TruePeakLimiter::latencyFor (s.rate));

            const auto a = run (*without, mono (sine), { 512, 100 });
            const auto b = run (*with, mono (sine), { 333 });
            ASSERT_LE (db (truePeakOf (a.left) / RiriduvazAudioProcessor::ceilingFor (s.thresholdDb)), -0.5);

            for (size_t i = (size_t) lookAhead; i < b.size(); ++i)
            {
                ASSERT_EQ (b.left[i], a.left[i - (size_t) lookAhead]) << (1 << index) << "x, " << underDb << " dB under, at " << i;
                ASSERT_EQ (b.right[i], a.right[i - (size_t) lookAhead]) << (1 << index) << "x, " << underDb << " dB under, at " << i;
            }
        }
}

// The delta is the input, as late as the output, less the output; with the clipper off it is silence.
TEST_F (TruePeakCeilingTests, DeltaIsWhatWasTaken)
{
    const auto demo = makeDemoSignal (1.0);
    Stereo input;
    for (int i = 0; i < demo.getNumSamples(); ++i)
    {
        input.left.push_back (2.0f * demo.getSample (0, i));
        input.right.push_back (2.0f * demo.getSample (1, i));
    }

    for (int index = 0; index < Oversampler::numFactors; ++index)
        for (bool ceiling : { false, true })
        {
            const auto where = std::to_string (1 << index) + "x" + (ceiling ? ", true peak" : "");
            Settings s;
            s.oversampling = index;
            s.truePeak = ceiling;
            const auto normal = run (*makeProcessor (s), input, { 512, 77 });
            s.delta = true;
            auto p = makeProcessor (s);
            const int latency = p->getLatencySamples();
            const auto delta = run (*p, input, { 256, 1000 });

            double largest = 0.0;
            for (size_t i = (size_t) latency; i < delta.size(); ++i)
            {
                largest = std::max (largest, (double) std::abs (delta.left[i]));
                ASSERT_NEAR (input.left[i - (size_t) latency] - delta.left[i], normal.left[i], 1.0e-6) << where << " at " << i;
                ASSERT_NEAR (input.right[i - (size_t) latency] - delta.right[i], normal.right[i], 1.0e-6) << where << " at " << i;
            }
            EXPECT_GT (largest, 0.1) << where << ": the clipper takes something from a hot programme";

            s.clip = false;
            const auto silence = run (*makeProcessor (s), input, { 512 });
            for (size_t i = 0; i < silence.size(); ++i)
            {
                ASSERT_EQ (silence.left[i], 0.0f) << where << ", clipper off, at " << i;
                ASSERT_EQ (silence.right[i], 0.0f) << where << ", clipper off, at " << i;
            }
        }
}

// The reported latency is the oversampler's plus the look-ahead, whenever either changes, and an
// impulse comes out there.
TEST_F (TruePeakCeilingTests, LatencyIncludesTheLookAhead)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int index = 0; index < Oversampler::numFactors; ++index)
        {
            processor = std::make_unique<RiriduvazAudioProcessor>();
            *processor->oversampling = index;
            processor->prepareToPlay (rate, 512);
            EXPECT_EQ (processor->getLatencySamples(), Oversampler::latencyFor (index));

            *processor->truePeak = true; // as the editor sets it, on the message thread
            const int latency = processor->getLatencySamples();
            EXPECT_EQ (latency, Oversampler::latencyFor (index) + TruePeakLimiter::latencyFor (rate));
            EXPECT_EQ (latency, RiriduvazAudioProcessor::latencyFor (index, true, rate));

            *processor->clipMode = (int) ClipMode::hard;
            *processor->clipThresh = -6.0f;
            *processor->clipEnabled = true;
            std::vector<float> input (3000, 0.0f);
            input[1000] = 0.25f;
            const auto output = run (*processor, mono (input), { 37, 512 });
            EXPECT_TRUE (processor->isTruePeakActive());

            size_t loudest = 0;
            for (size_t i = 0; i < output.size(); ++i)
                if (std::abs (output.left[i]) > std::abs (output.left[loudest]))
                    loudest = i;
            EXPECT_EQ (loudest, (size_t) (1000 + latency)) << (1 << index) << "x at " << rate << " Hz";

            *processor->truePeak = false;
            EXPECT_EQ (processor->getLatencySamples(), Oversampler::latencyFor (index));
        }
}

//==============================================================================
// The limiter on its own: the reduction fades in over the look-ahead without a step, is complete
// at the peak, and fades out slowly; nothing near the ceiling leaves the gain at exactly 1.
TEST (TruePeakLimiter, GainMovesSmoothlyAndIsCompleteAtThePeak)
{
    constexpr double rate = 48000.0;
    TruePeakLimiter limiter;
    limiter.prepare (rate);
    const int latency = limiter.getLatencySamples();
    const int lookAhead = latency - TruePeakLimiter::detectorDelay + 1;

    // A 1 kHz burst 6 dB over the ceiling, between stretches well under it.
    const float ceiling = 0.5f;
    std::vector<float> signal (72000);
    for (size_t i = 0; i < signal.size(); ++i)
    {
        const double level = (i >= 8000 && i < 8480) ? 1.0 : 0.25;
        signal[i] = (float) (level * std::sin (2.0 * M_PI * 1000.0 * (double) i / rate));
    }

    std::vector<float> gains, out (signal);
    for (size_t i = 0; i < out.size(); ++i)
    {
        float r = out[i];
        limiter.process (&out[i], &r, 1, ceiling, true);
        gains.push_back (limiter.getCurrentGain());
    }

    // Gain i applies to input sample i - latency.
    const float lowest = *std::min_element (gains.begin(), gains.end());
    EXPECT_LT (db (lowest), -6.0);
    EXPECT_GT (db (lowest), -6.4) << "the burst's abrupt start overshoots a little; no more";
    EXPECT_EQ (gains[(size_t) (8000 + latency - lookAhead - 1)], 1.0f) << "no reduction before the look-ahead";
    for (size_t i = 8000; i < 8480; ++i)
        EXPECT_LE (std::abs (out[i + (size_t) latency]), ceiling) << i;

    double steepest = 0.0;
    for (size_t i = 1; i < gains.size(); ++i)
        steepest = std::max (steepest, (double) std::abs (gains[i] - gains[i - 1]));
    EXPECT_LE (steepest, 2.2 * (1.0 - lowest) / lookAhead) << "an S-shaped ramp over the look-ahead, no step";

    // Released within about a second, and exactly 1 again.
    EXPECT_LT (gains[8480 + (size_t) latency + 480], 0.99f) << "held, not released at once";
    EXPECT_EQ (gains.back(), 1.0f);
}

// On a steady tone over the ceiling the gain settles and stays still (no pumping).
TEST (TruePeakLimiter, SteadyToneSteadyGain)
{
    constexpr double rate = 48000.0;
    TruePeakLimiter limiter;
    limiter.prepare (rate);
    std::vector<float> left (48000), right (48000);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = (float) std::sin (2.0 * M_PI * 97.0 * (double) i / rate);

    float lowest = 1.0f, highest = 0.0f;
    for (size_t start = 0; start < left.size(); start += 100)
    {
        limiter.process (left.data() + start, right.data() + start, 100, 0.5f, true);
        if (start > 24000)
        {
            lowest = std::min (lowest, limiter.getCurrentGain());
            highest = std::max (highest, limiter.getCurrentGain());
        }
    }
    EXPECT_LT (db (highest / lowest), 0.05) << "the gain moves on a steady tone";
}

// It catches overs, it does not compress: on the demo programme clipped HARD at -6 dB, 4x, the
// ceiling's average reduction is at most 1 dB.
TEST (TruePeakLimiter, AverageReductionOnTheDemoProgramme)
{
    Settings s;
    s.oversampling = 2;
    s.truePeak = false;
    s.colour = 0.0f;
    auto p = makeProcessor (s);
    const auto demo = makeDemoSignal (20.0);
    Stereo input;
    for (int i = 0; i < demo.getNumSamples(); ++i)
    {
        input.left.push_back (demo.getSample (0, i));
        input.right.push_back (demo.getSample (1, i));
    }
    auto clipped = run (*p, input);

    TruePeakLimiter limiter;
    limiter.prepare (s.rate);
    const float ceiling = RiriduvazAudioProcessor::ceilingFor (s.thresholdDb);
    double sumDb = 0.0, lowestDb = 0.0;
    for (size_t i = 0; i < clipped.size(); ++i)
    {
        limiter.process (&clipped.left[i], &clipped.right[i], 1, ceiling, true);
        sumDb += db (limiter.getCurrentGain());
        lowestDb = std::min (lowestDb, db (limiter.getCurrentGain()));
    }

    const double meanDb = sumDb / (double) clipped.size();
    std::cout << "[ ceiling  ] demo programme, HARD -6 dB, 4x: mean reduction " << meanDb << " dB, largest " << lowestDb << " dB\n";
    EXPECT_GE (meanDb, -1.0);
    EXPECT_LT (lowestDb, -0.5) << "the programme's overs are caught";
}

// Hostile input through the ceiling and the delta, at odd rates and block sizes: with the clipper
// on, the ceiling's output stays finite and under the ceiling's sample level; nothing crashes
// (the suite also runs under the address and undefined-behaviour sanitizers).
TEST_F (TruePeakCeilingTests, HostileInputAtOddRatesAndSizes)
{
    const float hostile[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1.0e30f, -3.0e38f, 1.0e-42f, 0.0f };

    for (double rate : { 8000.0, 44100.0, 384000.0, 768000.0, 1.0e6 })
        for (int index : { 0, 4 })
        {
            Settings s;
            s.oversampling = index;
            s.rate = rate;
            auto p = makeProcessor (s);
            Stereo input;
            juce::Random random (7);
            for (int i = 0; i < 20000; ++i)
            {
                const bool bad = random.nextInt (50) == 0;
                input.left.push_back (bad ? hostile[random.nextInt (7)] : random.nextFloat() * 4.0f - 2.0f);
                input.right.push_back (bad ? hostile[random.nextInt (7)] : random.nextFloat() * 4.0f - 2.0f);
            }
            const auto output = run (*p, input, { 1, 7, 4096, 333 });
            const float ceiling = RiriduvazAudioProcessor::ceilingFor (s.thresholdDb);
            for (size_t i = 0; i < output.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (output.left[i]) && std::isfinite (output.right[i])) << rate << " Hz, at " << i;
                ASSERT_LE (std::max (std::abs (output.left[i]), std::abs (output.right[i])), ceiling * 1.0001f) << rate << " Hz, at " << i;
            }

            s.delta = true;
            auto d = makeProcessor (s);
            run (*d, input, { 64, 5 }); // what was taken from a NaN is NaN, passed on as the clipper off passes it
        }
}
