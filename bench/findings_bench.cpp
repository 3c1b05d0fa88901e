// The findings' cost on real music: every track of Debian's hyperrogue-music and drascula-music
// (scripts/install-deps.sh --real-music, which make bench runs, installs them; without them the benchmark says so and stops), through
// the click, dropout and flat-top detectors one at a time and together, as they are and with
// clicks and dropouts planted (a click every 3 s and a dropout every 3 s between them, so that
// the detectors' close looks are taken often). Decoding is left out of the time; each
// iteration is the whole corpus, one track in memory at a time. The counter `x_real_time` is
// audio seconds measured per second.

#include "measure/ClickDetector.h"
#include "measure/DropoutDetector.h"
#include "measure/FlatTopDetector.h"

#include <juce_core/juce_core.h>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <vector>

namespace
{
    juce::Array<juce::File> corpus()
    {
        juce::Array<juce::File> tracks;
        for (const auto* folder : { "/usr/share/hyperrogue/music", "/usr/share/scummvm/drascula/audio" })
            tracks.addArray (juce::File (folder).findChildFiles (juce::File::findFiles, false, "*.ogg"));
        tracks.sort();
        return tracks;
    }

    // A stereo track as libsndfile decodes it; empty where it is not stereo.
    std::vector<float> decode (const juce::File& f, double& rate)
    {
        std::vector<float> samples;
        SF_INFO info {};
        SNDFILE* sf = sf_open (f.getFullPathName().toRawUTF8(), SFM_READ, &info);
        if (sf == nullptr)
            return samples;
        rate = info.samplerate;
        if (info.channels == 2)
        {
            std::vector<float> block (2 * 8192);
            for (sf_count_t got; (got = sf_readf_float (sf, block.data(), 8192)) > 0;)
                samples.insert (samples.end(), block.begin(), block.begin() + 2 * got);
        }
        sf_close (sf);
        return samples;
    }

    void plant (std::vector<float>& samples, double rate)
    {
        juce::Random random (1);
        const auto frames = (long long) samples.size() / 2, step = (long long) (3.0 * rate);
        for (long long at = step; at + step < frames; at += step)
        {
            const int channel = random.nextInt (2);
            for (int j = 0, length = 1 + random.nextInt (20); j < length; ++j)
                samples[(size_t) (2 * (at + j) + channel)] += 0.05f;
            const auto gap = at + step / 2, length = (long long) ((0.001 + 0.199 * random.nextDouble()) * rate);
            for (long long j = 0; j < length; ++j)
                samples[(size_t) (2 * (gap + j) + channel)] = 0.0f;
        }
    }

    // state.range (0): 0 clicks, 1 dropouts, 2 flat tops, 3 all three; range (1): 1 with faults planted.
    void BM_FindingsOnRealMusic (benchmark::State& state)
    {
        const auto tracks = corpus();
        if (tracks.size() < 20)
        {
            state.SkipWithError ("the real music is not installed: Debian's hyperrogue-music and drascula-music");
            return;
        }
        const int which = (int) state.range (0);
        const bool planted = state.range (1) != 0;
        double seconds = 0.0;
        std::vector<float> samples;
        for (auto _ : state)
        {
            for (const auto& file : tracks)
            {
                // Decoding, planting and letting go of the track are not the findings' time.
                state.PauseTiming();
                double rate = 0.0;
                samples = decode (file, rate);
                if (planted && ! samples.empty())
                    plant (samples, rate);
                const auto frames = (long long) samples.size() / 2;
                seconds += (double) frames / rate;
                {
                    ClickDetector clicks (2, rate);
                    DropoutDetector dropouts (2, rate);
                    FlatTopDetector flatTops (2);
                    state.ResumeTiming();
                    for (long long at = 0; at < frames; at += 8192)
                    {
                        const int n = (int) std::min<long long> (8192, frames - at);
                        const float* x = samples.data() + 2 * at;
                        if (which == 0 || which == 3)
                            clicks.add (x, n);
                        if (which == 1 || which == 3)
                            dropouts.add (x, n);
                        if (which == 2 || which == 3)
                            flatTops.add (x, n);
                    }
                    clicks.finish();
                    dropouts.finish();
                    flatTops.finish();
                    benchmark::DoNotOptimize (clicks.events().count() + dropouts.events().count() + flatTops.events().count());
                    state.PauseTiming();
                }
                state.ResumeTiming();
            }
        }
        state.counters["x_real_time"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
    }
}

BENCHMARK (BM_FindingsOnRealMusic)->ArgsProduct ({ { 0, 1, 2, 3 }, { 0, 1 } })->Unit (benchmark::kMillisecond)->Iterations (1);

BENCHMARK_MAIN();
