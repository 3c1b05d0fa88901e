// The fault detectors on programme with faults planted at known places (each must find at least
// 95 % of them, within 5 ms), and on an hour of clean programme of six kinds (none may report a
// fault: at most one an hour is the goal).

#include "measure/BalanceMeter.h"
#include "measure/ClickDetector.h"
#include "measure/DropoutDetector.h"
#include "measure/FlatTopDetector.h"
#include "measure/LoudnessMeter.h"
#include "render/DemoSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr double twoPi = 6.283185307179586;
    constexpr long long within = 240; // 5 ms

    // A programme a sample at a time, any number of channels.
    using Programme = std::function<void (long long frame, float* channels)>;

    // Music-like: a piano-like tone struck every 1.3 s (decaying harmonics) over a pink-ish bed.
    struct Music
    {
        juce::Random random { 7 };
        double pink[3] {};
        float level = 1.0f;

        float next (long long i)
        {
            const double t = (double) i / rate, since = std::fmod (t, 1.3);
            const double f = 110.0 * std::pow (2.0, (double) ((i / 62400) % 12) / 12.0);
            double tone = 0.0;
            for (int h = 1; h <= 6; ++h)
                tone += std::sin (twoPi * f * h * since) * std::exp (-since * (1.5 + h)) / h;
            // Three one-pole stages of white noise: a bed that is never still.
            const double white = random.nextDouble() * 2.0 - 1.0;
            pink[0] = 0.997 * pink[0] + 0.029 * white;
            pink[1] = 0.985 * pink[1] + 0.032 * white;
            pink[2] = 0.95 * pink[2] + 0.048 * white;
            return level * (float) (0.35 * tone + 0.6 * (pink[0] + pink[1] + pink[2]));
        }
    };

    template <typename Detector>
    void feed (Detector& d, int channels, long long frames, const Programme& programme)
    {
        constexpr int block = 4096;
        std::vector<float> buffer ((size_t) block * (size_t) channels);
        for (long long start = 0; start < frames; start += block)
        {
            const int n = (int) std::min<long long> (block, frames - start);
            for (int i = 0; i < n; ++i)
                programme (start + i, buffer.data() + (size_t) i * (size_t) channels);
            d.add (buffer.data(), n);
        }
    }

    // How many planted places an event lies within 5 ms of.
    int found (const std::vector<FaultEvent>& events, const std::vector<long long>& planted)
    {
        int hits = 0;
        for (const auto at : planted)
            for (const auto& e : events)
                if (std::llabs (e.start - at) <= within)
                {
                    ++hits;
                    break;
                }
        return hits;
    }
}

TEST (FaultDetectorTests, DropoutsOfOneTo200MsFoundWhereTheyAre)
{
    // 60 gaps, one every 2 s, lengths from 1 to 200 ms, every other one to silence and the
    // rest holding the sample the gap starts on.
    std::vector<long long> planted;
    std::vector<long long> lengths;
    for (int k = 0; k < 60; ++k)
    {
        planted.push_back ((long long) ((2.0 * k + 1.0 + 0.37 * (k % 3)) * rate));
        lengths.push_back ((long long) ((0.001 + 0.199 * k / 59.0) * rate));
    }

    Music music;
    float held = 0.0f;
    DropoutDetector detector (1, rate);
    feed (detector, 1, (long long) (121 * rate), [&] (long long i, float* out)
    {
        float x = music.next (i);
        for (size_t k = 0; k < planted.size(); ++k)
            if (i >= planted[k] && i < planted[k] + lengths[k])
            {
                if (i == planted[k])
                    held = x;
                x = k % 2 == 0 ? 0.0f : held;
            }
        out[0] = x;
    });
    detector.finish();

    const auto events = detector.events().first();
    EXPECT_GE (found (events, planted), 57) << "95 % of 60";
    EXPECT_LE (detector.events().count(), 60) << "and nothing else";
    for (const auto& e : events)
        EXPECT_EQ (e.kind, (std::find (planted.begin(), planted.end(), e.start) - planted.begin()) % 2 == 0 ? DropoutDetector::silence
                                                                                                       : DropoutDetector::held);
}

TEST (FaultDetectorTests, ClicksOfOneToTwentySamplesFoundWhereTheyAre)
{
    // A piano-like tone struck every 1.3 s; 60 clicks, one every 2 s, 1 to 20 samples long, at
    // -40 to -6 dB against the programme's level around them (its RMS over 10 ms), each a
    // rectangular pulse of alternating sign.
    const auto tone = [] (long long i)
    {
        const double t = (double) i / rate, since = std::fmod (t, 1.3);
        const double f = 220.0 * std::pow (2.0, (double) ((i / 62400) % 12) / 12.0);
        double x = 0.0;
        for (int h = 1; h <= 8; ++h)
            x += std::sin (twoPi * f * h * since) * std::exp (-since * (1.0 + 0.5 * h)) / h;
        return 0.4 * x;
    };
    const long long frames = (long long) (121 * rate);
    std::vector<float> samples ((size_t) frames);
    for (long long i = 0; i < frames; ++i)
        samples[(size_t) i] = (float) tone (i);

    std::vector<long long> planted;
    for (int k = 0; k < 60; ++k)
    {
        // Not on a note's onset, which a click inside it cannot be told from.
        double seconds = 2.0 * k + 1.0 + 0.41 * (k % 3);
        if (std::fmod (seconds, 1.3) < 0.02 || std::fmod (seconds, 1.3) > 1.28)
            seconds += 0.1;
        const auto at = (long long) (seconds * rate);
        const int length = 1 + (k * 19) / 59;
        const double relativeDb = -40.0 + 34.0 * ((k * 7) % 60) / 59.0;
        double square = 0.0;
        for (long long i = at - 240; i < at + 240; ++i)
            square += (double) samples[(size_t) i] * samples[(size_t) i];
        const double amplitude = std::sqrt (square / 480.0) * std::pow (10.0, relativeDb / 20.0) * (k % 2 == 0 ? 1.0 : -1.0);
        for (int j = 0; j < length; ++j)
            samples[(size_t) (at + j)] += (float) amplitude;
        planted.push_back (at);
    }

    ClickDetector detector (1, rate);
    feed (detector, 1, frames, [&] (long long i, float* out) { out[0] = samples[(size_t) i]; });
    detector.finish();

    // The same clicks, however the audio arrives.
    ClickDetector byOne (1, rate);
    for (long long start = 0; start < frames; start += 37)
        byOne.add (samples.data() + start, (int) std::min<long long> (37, frames - start));
    byOne.finish();
    ASSERT_EQ (byOne.events().count(), detector.events().count());
    for (size_t k = 0; k < detector.events().first().size(); ++k)
        EXPECT_EQ (byOne.events().first()[k].start, detector.events().first()[k].start);

    const auto events = detector.events().first();
    for (int k = 0; k < 60; ++k)
    {
        bool hit = false;
        for (auto& e : events) hit = hit || std::llabs (e.start - planted[(size_t) k]) <= within;
        if (! hit) std::printf ("missed %d: length %d, %.1f dB\n", k, 1 + (k * 19) / 59, -40.0 + 34.0 * ((k * 7) % 60) / 59.0);
    }
    for (auto& e : events)
    {
        bool near = false;
        for (auto at : planted) near = near || std::llabs (e.start - at) <= within;
        if (! near) std::printf ("false at %.4f s (%.1f)\n", e.start / rate, e.level);
    }
    EXPECT_GE (found (events, planted), 57) << "95 % of 60";
    EXPECT_LE (detector.events().count(), 60) << "and nothing else";
}

TEST (FaultDetectorTests, FlatTopsOfAProgrammeClippedThenTurnedDown)
{
    // The music clipped 4 dB under its peaks, then turned down so that the clip sits at each
    // level from -0.1 to -12 dBFS: every run of 3 or more held samples is a planted flat top.
    for (const double levelDb : { -0.1, -3.0, -6.0, -12.0 })
    {
        SCOPED_TRACE (levelDb);
        Music music;
        std::vector<float> samples ((size_t) (60 * rate));
        float peak = 0.0f;
        for (size_t i = 0; i < samples.size(); ++i)
            peak = std::max (peak, std::abs (samples[i] = music.next ((long long) i)));
        const float clip = peak * (float) std::pow (10.0, -4.0 / 20.0), gain = (float) std::pow (10.0, levelDb / 20.0) / clip;
        for (auto& x : samples)
            x = juce::jlimit (-clip, clip, x) * gain;

        std::vector<long long> planted;
        for (size_t i = 0; i < samples.size();)
        {
            size_t j = i;
            while (j < samples.size() && samples[j] == samples[i])
                ++j;
            if (j - i >= 3 && std::abs (samples[i]) >= clip * gain * 0.9999f)
                planted.push_back ((long long) i);
            i = std::max (j, i + 1);
        }
        ASSERT_GE (planted.size(), 20u);

        FlatTopDetector detector (1);
        feed (detector, 1, (long long) samples.size(), [&] (long long i, float* out) { out[0] = samples[(size_t) i]; });
        detector.finish();

        const auto events = detector.events().first();
        const auto listed = std::min<size_t> (planted.size(), FaultEvents::listed);
        EXPECT_GE (found (events, std::vector<long long> (planted.begin(), planted.begin() + (long) listed)), (int) std::ceil (0.95 * listed));
        EXPECT_GE (detector.events().count(), (long long) std::ceil (0.95 * planted.size()));
        EXPECT_LE (detector.events().count(), (long long) planted.size());
        for (const auto& e : events)
            EXPECT_NEAR (20.0 * std::log10 (std::abs (e.level)), levelDb, 0.01);

        // One fault, one name: what was clipped is flat tops, neither clicks at their corners nor
        // dropouts where a value is held at the ceiling.
        ClickDetector clicks (1, rate);
        DropoutDetector dropouts (1, rate);
        feed (clicks, 1, (long long) samples.size(), [&] (long long i, float* out) { out[0] = samples[(size_t) i]; });
        feed (dropouts, 1, (long long) samples.size(), [&] (long long i, float* out) { out[0] = samples[(size_t) i]; });
        clicks.finish();
        dropouts.finish();
        EXPECT_EQ (clicks.events().count(), 0);
        EXPECT_EQ (dropouts.events().count(), 0);
    }
}

TEST (FaultDetectorTests, BalanceOfAChannelOneToSixLuQuieter)
{
    for (const double quieter : { 1.0, 2.5, 4.0, 6.0 })
    {
        SCOPED_TRACE (quieter);
        Music music;
        const float gain = (float) std::pow (10.0, -quieter / 20.0);
        // Through the loudness meter, which weighs each channel's steps for the balance.
        auto meter = LoudnessMeter::create (2, rate);
        ASSERT_NE (meter, nullptr);
        meter->measureChannels ({ 0, 1 });
        juce::Random random (3);
        feed (*meter, 2, (long long) (30 * rate), [&] (long long i, float* out)
        {
            const float x = music.next (i);
            out[0] = x + 0.01f * (float) (random.nextDouble() - 0.5);
            out[1] = gain * x;
        });
        const auto pairs = BalanceMeter::fromSteps ({ { 0, 1 } }, meter->channelStepEnergies());
        ASSERT_EQ (pairs.size(), 1u);
        ASSERT_TRUE (pairs[0].programmeLu.has_value() && pairs[0].worstLu.has_value());
        EXPECT_NEAR (*pairs[0].programmeLu, quieter, 0.1);
        EXPECT_NEAR (*pairs[0].worstLu, quieter, 0.2);
    }
}

TEST (FaultDetectorTests, AnHourOfCleanProgrammeHasNoFaults)
{
    // Six kinds of clean programme, ten minutes each, stereo.
    const long long length = (long long) (600 * rate);
    Music music;
    juce::Random random (11);
    double pink[2] {};
    DemoSignal demo (600.0);
    std::vector<float> demoFrame (2);

    auto sixteenBit = [] (double x) { return (float) (std::round (x * 32767.0) / 32767.0); };
    const std::vector<std::pair<const char*, Programme>> programmes {
        { "pink noise", [&] (long long, float* out)
          {
              for (int c = 0; c < 2; ++c)
              {
                  pink[c] = 0.98 * pink[c] + 0.1 * (random.nextDouble() * 2.0 - 1.0);
                  out[c] = (float) pink[c];
              }
          } },
        { "the demo programme", [&] (long long, float* out)
          {
              demo.read (out, 1);
          } },
        { "a sine sweep, 16-bit", [&] (long long i, float* out)
          {
              // 20 Hz to 20 kHz over each minute, logarithmic.
              const double t = std::fmod ((double) i / rate, 60.0), k = std::log (1000.0) / 60.0;
              const double phase = twoPi * 20.0 * (std::exp (k * t) - 1.0) / k;
              out[0] = out[1] = sixteenBit (0.5 * std::sin (phase));
          } },
        { "a piano-like tone", [&] (long long i, float* out)
          {
              const double t = (double) i / rate, since = std::fmod (t, 4.0);
              double x = 0.0;
              for (int h = 1; h <= 8; ++h)
                  x += std::sin (twoPi * 261.6 * h * since) * std::exp (-since * h) / (h * h);
              out[0] = out[1] = (float) (0.6 * x);
          } },
        { "speech-like bursts", [&] (long long i, float* out)
          {
              const double t = (double) i / rate, phase = std::fmod (t, 0.4);
              const double envelope = phase < 0.25 ? std::sin (juce::MathConstants<double>::pi * phase / 0.25) : 0.0;
              pink[0] += 0.2 * (random.nextDouble() * 2.0 - 1.0 - pink[0]);
              out[0] = out[1] = (float) (0.3 * envelope * pink[0]);
          } },
        { "music", [&] (long long i, float* out) { out[0] = out[1] = music.next (i); } },
    };

    for (const auto& [name, programme] : programmes)
    {
        SCOPED_TRACE (name);
        DropoutDetector dropouts (2, rate);
        FlatTopDetector flatTops (2);
        ClickDetector clicks (2, rate);
        struct All
        {
            DropoutDetector& d;
            FlatTopDetector& f;
            ClickDetector& c;
            void add (const float* x, int n) { d.add (x, n); f.add (x, n); c.add (x, n); }
        } all { dropouts, flatTops, clicks };
        feed (all, 2, length, programme);
        dropouts.finish();
        flatTops.finish();
        clicks.finish();
        EXPECT_EQ (dropouts.events().count(), 0);
        EXPECT_EQ (flatTops.events().count(), 0);
        EXPECT_EQ (clicks.events().count(), 0);
        for (const auto& e : clicks.events().first())
            ADD_FAILURE() << "click at " << e.start / rate << " s, " << e.length << " samples, " << e.level << " over";
        for (const auto& e : dropouts.events().first())
            ADD_FAILURE() << "dropout at " << e.start / rate << " s, " << e.length << " samples";
        for (const auto& e : flatTops.events().first())
            ADD_FAILURE() << "flat top at " << e.start / rate << " s, " << e.length << " samples at " << e.level;
    }
}

TEST (FaultDetectorTests, SameEventsWhateverSizeTheBlocksCome)
{
    // Stereo programme clipped at a level its peaks pass (flat tops), with gaps to silence and
    // held, and a click, fed in blocks of 1 to 5 frames (which every detector walks sample by
    // sample), in blocks of varied sizes and in blocks of 4096.
    const long long length = (long long) (12 * rate);
    std::vector<float> programme ((size_t) length * 2);
    Music music;
    for (long long i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            programme[(size_t) (2 * i + c)] = std::clamp (c == 0 ? music.next (i) : 0.8f * programme[(size_t) (2 * i)], -0.3f, 0.3f);
    const auto gap = [&] (double at, double seconds, int channel, bool hold)
    {
        const auto from = (long long) (at * rate);
        for (long long i = from; i < from + (long long) (seconds * rate); ++i)
            programme[(size_t) (2 * i + channel)] = hold ? programme[(size_t) (2 * from + channel)] : 0.0f;
    };
    gap (2.0, 0.05, 0, false);
    gap (4.5, 0.01, 1, true);
    gap (6.25, 0.002, 0, true);
    programme[(size_t) (2 * (long long) (8.5 * rate) + 1)] += 0.2f;

    const auto detect = [&] (const std::function<int (int)>& blockSize)
    {
        DropoutDetector dropouts (2, rate);
        FlatTopDetector flatTops (2);
        ClickDetector clicks (2, rate);
        for (long long at = 0, k = 0; at < length; ++k)
        {
            const int n = (int) std::min<long long> (blockSize ((int) k), length - at);
            const float* x = programme.data() + 2 * at;
            dropouts.add (x, n);
            flatTops.add (x, n);
            clicks.add (x, n);
            at += n;
        }
        dropouts.finish();
        flatTops.finish();
        clicks.finish();
        std::vector<FaultEvent> all;
        for (const auto* events : { &dropouts.events(), &flatTops.events(), &clicks.events() })
        {
            const auto first = events->first();
            all.insert (all.end(), first.begin(), first.end());
        }
        return all;
    };

    const auto bySample = detect ([] (int k) { return 1 + k % 5; });
    ASSERT_GE (bySample.size(), 4u) << "the gaps, the click and some flat tops";
    for (const auto& [name, blockSize] : std::vector<std::pair<const char*, std::function<int (int)>>> {
             { "4096", [] (int) { return 4096; } },
             { "varied", [] (int k) { return 1 + (k * 7919) % 1500; } },
         })
    {
        SCOPED_TRACE (name);
        const auto events = detect (blockSize);
        ASSERT_EQ (events.size(), bySample.size());
        for (size_t i = 0; i < events.size(); ++i)
        {
            EXPECT_EQ (events[i].start, bySample[i].start);
            EXPECT_EQ (events[i].channel, bySample[i].channel);
            EXPECT_EQ (events[i].length, bySample[i].length);
            EXPECT_EQ (events[i].kind, bySample[i].kind);
            EXPECT_NEAR (events[i].level, bySample[i].level, 1.0e-6 * std::abs (bySample[i].level));
        }
    }
}
